#include "base/lock/timedlock.h"

#include <algorithm>
#include <chrono>

#include "platform/sys/thread.h"

bool TimedLock::CallerLetThrough() {
  if (listed_.load(std::memory_order_relaxed) == 0) return false;
  const uint32_t tid = bvsys::GetCurrentThreadId();
  guard_.Enter();
  bool through = std::find(threads_.begin(), threads_.end(), tid) != threads_.end();
  guard_.Leave();
  return through;
}

void TimedLock::Lock() {
  if (CallerLetThrough() || main_.try_lock()) return;
  waiting_.fetch_add(1, std::memory_order_relaxed);
  main_.lock();
  waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void TimedLock::Unlock() {
  if (CallerLetThrough()) return;
  main_.unlock();
}

bool TimedLock::WaitFor(uint32_t timeout_ms) {
  // The wall clock's deadline makes the wait a timed lock the thread
  // sleeps in (and that race checkers know), not a poll.
  return main_.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(timeout_ms));
}

bool TimedLock::TryEnter(uint32_t timeout_ms) {
  if (CallerLetThrough()) return true;
  if (main_.try_lock()) return true;
  if (timeout_ms == 0) return false;
  waiting_.fetch_add(1, std::memory_order_relaxed);
  const bool entered = WaitFor(timeout_ms);
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  return entered;
}

bool TimedLock::TryEnterBehind(uint32_t timeout_ms) {
  if (CallerLetThrough()) return true;
  if (main_.try_lock()) return true;
  if (timeout_ms == 0) return false;
  behind_.fetch_add(1, std::memory_order_relaxed);
  const bool entered = WaitFor(timeout_ms);
  behind_.fetch_sub(1, std::memory_order_relaxed);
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
