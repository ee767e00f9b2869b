// The lock object of the whole program and its helpers.
//
// A TimedLock is a re-entrant lock with a timed try-enter and a list of
// threads that pass through it without taking it. A worker that runs on
// behalf of a thread which holds the lock and waits for that worker (a
// project load behind a modal progress window) marks itself on the lock so
// that it is not held back.
#pragma once

#include <cstdint>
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
  // once). Polls every millisecond; with a time-out of 0 tries exactly once.
  bool TryEnter(uint32_t timeout_ms);
  // Adds (on) or removes (off) the calling thread from the let-through list.
  void LetThrough(bool on);

  // For inspection: whether the switch is on and how many threads are listed.
  bool LetThroughOn() const;
  size_t LetThroughCount() const;

 private:
  bool IsLetThrough(uint32_t tid);

  bvsys::CriticalSection main_;
  mutable bvsys::CriticalSection guard_;
  std::vector<uint32_t> threads_;
  bool let_through_ = false;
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
