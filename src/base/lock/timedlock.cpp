#include "base/lock/timedlock.h"

#include <algorithm>

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"

bool TimedLock::IsLetThrough(uint32_t tid) {
  guard_.Enter();
  bool through = let_through_ && std::find(threads_.begin(), threads_.end(), tid) != threads_.end();
  guard_.Leave();
  return through;
}

void TimedLock::Lock() {
  if (IsLetThrough(bvsys::GetCurrentThreadId())) return;
  main_.Enter();
}

void TimedLock::Unlock() {
  if (IsLetThrough(bvsys::GetCurrentThreadId())) return;
  main_.Leave();
}

bool TimedLock::TryEnter(uint32_t timeout_ms) {
  if (IsLetThrough(bvsys::GetCurrentThreadId())) return true;
  const uint32_t start = bvsys::GetTickCount();
  for (;;) {
    if (main_.TryEnter()) return true;
    if (timeout_ms == 0) return false;
    bvsys::Sleep(1);
    if (static_cast<uint32_t>(bvsys::GetTickCount() - start) >= timeout_ms) {
      return main_.TryEnter();
    }
  }
}

void TimedLock::LetThrough(bool on) {
  const uint32_t tid = bvsys::GetCurrentThreadId();
  guard_.Enter();
  auto it = std::find(threads_.begin(), threads_.end(), tid);
  if (on) {
    let_through_ = true;
    if (it == threads_.end()) threads_.push_back(tid);
  } else if (it != threads_.end()) {
    threads_.erase(it);
    if (threads_.empty()) let_through_ = false;
  }
  guard_.Leave();
}

bool TimedLock::LetThroughOn() const {
  guard_.Enter();
  bool on = let_through_;
  guard_.Leave();
  return on;
}

size_t TimedLock::LetThroughCount() const {
  guard_.Enter();
  size_t n = threads_.size();
  guard_.Leave();
  return n;
}
