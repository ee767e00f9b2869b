#include "base/lock/timedlock.h"

#include <algorithm>
#include <chrono>

#include "platform/sys/thread.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BELVOR_CLANG_TSAN 1
#endif
#endif
#ifndef BELVOR_CLANG_TSAN
#define BELVOR_CLANG_TSAN 0
#endif

bool TimedLock::CallerLetThrough() {
  if (listed_.load(std::memory_order_relaxed) == 0) return false;
  const uint32_t tid = bvsys::GetCurrentThreadId();
  guard_.Enter();
  bool through = std::find(threads_.begin(), threads_.end(), tid) != threads_.end();
  guard_.Leave();
  return through;
}

void TimedLock::LockFirst() {
  if (CallerLetThrough()) return;
  if (owner_.load(std::memory_order_relaxed) == Caller()) {
    ++depth_;
    return;
  }
  if (!main_.try_lock()) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    main_.lock();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  BecomeOwner();
}

void TimedLock::UnlockLast() {
  if (CallerLetThrough()) return;
  // A leave by a thread that does not hold the lock changes nothing.
  if (owner_.load(std::memory_order_relaxed) != Caller()) return;
  if (--depth_ > 0) return;
  owner_.store(nullptr, std::memory_order_relaxed);
  main_.unlock();
}

bool TimedLock::WaitFor(uint32_t timeout_ms) {
  // The thread sleeps in the lock until it is let go or the deadline
  // passes. The deadline is on the steady clock, which a change of the
  // wall clock does not move; the thread checker knows only the timed lock
  // on the wall clock, which its builds use instead.
#if defined(__SANITIZE_THREAD__) || BELVOR_CLANG_TSAN
  using WaitClock = std::chrono::system_clock;
#else
  using WaitClock = std::chrono::steady_clock;
#endif
  return main_.try_lock_until(WaitClock::now() + std::chrono::milliseconds(timeout_ms));
}

bool TimedLock::TryEnter(uint32_t timeout_ms) { return TryEnterCounted(timeout_ms, waiting_); }

bool TimedLock::TryEnterBehind(uint32_t timeout_ms) { return TryEnterCounted(timeout_ms, behind_); }

bool TimedLock::TryEnterCounted(uint32_t timeout_ms, std::atomic<uint32_t>& count) {
  if (CallerLetThrough()) return true;
  if (owner_.load(std::memory_order_relaxed) == Caller()) {
    ++depth_;
    return true;
  }
  bool entered = main_.try_lock();
  if (!entered && timeout_ms != 0) {
    count.fetch_add(1, std::memory_order_relaxed);
    entered = WaitFor(timeout_ms);
    count.fetch_sub(1, std::memory_order_relaxed);
  }
  if (entered) BecomeOwner();
  return entered;
}

void TimedLock::LetThrough(bool on) {
  const uint32_t tid = bvsys::GetCurrentThreadId();
  guard_.Enter();
  auto it = std::find(threads_.begin(), threads_.end(), tid);
  if (on && it == threads_.end()) {
    threads_.push_back(tid);
  } else if (!on && it != threads_.end()) {
    threads_.erase(it);
  }
  listed_.store(uint32_t(threads_.size()), std::memory_order_relaxed);
  guard_.Leave();
}

bool TimedLock::LetThroughOn() const { return listed_.load(std::memory_order_relaxed) != 0; }

size_t TimedLock::LetThroughCount() const { return listed_.load(std::memory_order_relaxed); }
