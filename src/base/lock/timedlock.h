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
  // thread that is let through. A thread that owns the lock already only
  // counts the entry.
  void Lock() {
    if (OwnedByCaller()) [[likely]] {
      ++depth_;
      return;
    }
    LockFirst();
  }
  // Leaves the lock once; does nothing for a thread that is let through or
  // that does not own the lock. The last leave lets it go.
  void Unlock() {
    if (OwnedByCaller() && depth_ > 1) [[likely]] {
      --depth_;
      return;
    }
    UnlockLast();
  }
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
  // A mark that tells the calling thread from every other live thread.
  static const void* Caller() {
    static thread_local char mark;
    return &mark;
  }
  // True when the calling thread owns the lock and is not let through:
  // only the owner writes its own mark into `owner_`, so a thread reads its
  // mark there exactly while it holds the lock, and the entries it adds
  // need neither the mutex nor the guard.
  bool OwnedByCaller() const {
    return listed_.load(std::memory_order_relaxed) == 0 && owner_.load(std::memory_order_relaxed) == Caller();
  }
  // Lock and Unlock for a thread that is let through or is not the owner
  // yet, and for the last leave.
  void LockFirst();
  void UnlockLast();
  // Makes the calling thread the owner after it has taken `main_`.
  void BecomeOwner() {
    owner_.store(Caller(), std::memory_order_relaxed);
    depth_ = 1;
  }
  // Whether the calling thread is on the list. Only a thread itself adds
  // or removes its own entry, so while `listed_` reads 0 the caller is not
  // listed, whatever other threads do meanwhile: the common case takes one
  // relaxed load and neither the guard nor the thread id.
  bool CallerLetThrough();
  // Waits for the lock until the time-out, asleep until it is let go.
  bool WaitFor(uint32_t timeout_ms);
  // A try that, while it waits, counts itself in `count` (waiting_ or behind_).
  bool TryEnterCounted(uint32_t timeout_ms, std::atomic<uint32_t>& count);

  // Taken once by the owner, whose further entries are counted in
  // `depth_`; a timed wait sleeps on the mutex itself.
  std::timed_mutex main_;
  // The owner's mark (see Caller), null while nobody holds the lock.
  std::atomic<const void*> owner_{nullptr};
  // The owner's entries; read and written by the owner alone.
  uint32_t depth_ = 0;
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
  // Takes over a lock the caller has just entered.
  ScopedLock(TimedLock& lock, std::adopt_lock_t) : lock_(lock), held(true) {}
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
