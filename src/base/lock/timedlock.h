// The lock object of the whole program and its helpers.
//
// A TimedLock is a re-entrant lock with a timed try-enter and a list of
// threads that pass through it without taking it. A worker that runs on
// behalf of a thread which holds the lock and waits for that worker (a
// project load behind a modal progress window) marks itself on the lock so
// that it is not held back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/sys/sync.h"

class TimedLock {
 public:
  TimedLock() = default;
  TimedLock(const TimedLock&) = delete;
  TimedLock& operator=(const TimedLock&) = delete;

  // Blocks until the calling thread owns the lock; returns at once for a
  // thread that is let through.
  void Lock();
  // Leaves the lock once; does nothing for a thread that is let through.
  void Unlock();
  // True when the calling thread may go on as owner (it then calls Unlock
  // once). Waits at most the time-out, woken as soon as the lock is let go;
  // with a time-out of 0 tries exactly once. The waiter counts as
  // contention (see Contended).
  bool TryEnter(uint32_t timeout_ms);
  // As TryEnter for background work that takes the lock when it falls free
  // and does not ask the holder to let go: the wait does not count as
  // contention.
  bool TryEnterBehind(uint32_t timeout_ms);
  // Adds (on) or removes (off) the calling thread from the let-through list.
  void LetThrough(bool on);

  // Whether another thread is waiting in Lock or TryEnter. A holder that
  // can stop at a point of its choosing lets go when it sees this.
  bool Contended() const { return waiting_.load(std::memory_order_relaxed) != 0; }
  // Threads waiting in TryEnterBehind.
  uint32_t WaitingBehind() const { return behind_.load(std::memory_order_relaxed); }

  // For inspection: whether the switch is on and how many threads are listed.
  bool LetThroughOn() const;
  size_t LetThroughCount() const;

 private:
  // Whether the calling thread is on the list. Only a thread itself adds
  // or removes its own entry, so while `listed_` reads 0 the caller is not
  // listed, whatever other threads do meanwhile: the common case takes one
  // relaxed load and neither the guard nor the thread id.
  bool CallerLetThrough();
  // Waits for the lock until the time-out, asleep until it is let go.
  bool WaitFor(uint32_t timeout_ms);

  // Re-entrant; a timed wait sleeps on the lock itself.
  std::recursive_timed_mutex main_;
  bvsys::CriticalSection guard_;
  std::vector<uint32_t> threads_;
  std::atomic<uint32_t> listed_{0};
  // Threads that found the lock taken and wait for it.
  std::atomic<uint32_t> waiting_{0};
  std::atomic<uint32_t> behind_{0};
};

// Holds a TimedLock for the life of a block. Code that releases early calls
// Release() (or Unlock on the lock and clears `held` itself).
class ScopedLock {
 public:
  explicit ScopedLock(TimedLock& lock) : lock_(lock), held(true) { lock_.Lock(); }
  ~ScopedLock() {
    if (held) lock_.Unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

  void Release() {
    if (held) {
      held = false;
      lock_.Unlock();
    }
  }

 private:
  TimedLock& lock_;

 public:
  bool held;
};

struct ThreadMarker {
  // Marks (on) or unmarks (off) the calling thread on `lock`.
  static void Mark(TimedLock& lock, bool on) { lock.LetThrough(on); }
};
