#include "base/lock/timedlock.h"

#include <algorithm>

#include "platform/sys/clock.h"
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
  if (CallerLetThrough() || main_.TryEnter()) return;
  waiting_.fetch_add(1, std::memory_order_relaxed);
  main_.Enter();
  waiting_.fetch_sub(1, std::memory_order_relaxed);
}

void TimedLock::Unlock() {
  if (CallerLetThrough()) return;
  main_.Leave();
}

bool TimedLock::TryEnter(uint32_t timeout_ms) {
  if (CallerLetThrough()) return true;
  if (main_.TryEnter()) return true;
  if (timeout_ms == 0) return false;
  const uint32_t start = bvsys::GetTickCount();
  waiting_.fetch_add(1, std::memory_order_relaxed);
  bool entered = false;
  for (;;) {
    bvsys::Sleep(1);
    if (main_.TryEnter()) {
      entered = true;
      break;
    }
    if (static_cast<uint32_t>(bvsys::GetTickCount() - start) >= timeout_ms) break;
  }
  waiting_.fetch_sub(1, std::memory_order_relaxed);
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
