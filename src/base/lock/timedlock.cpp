#include "base/lock/timedlock.h"

#include <algorithm>
#include <chrono>

#include "platform/sys/sync.h"
#include "platform/sys/thread.h"

TimedLock::~TimedLock() {
#if BELVOR_LOCK_TSAN
  __tsan_mutex_destroy(this, 0);
#endif
}

void TimedLock::WakeOne() { bvsys::WakeOnWord(state_, 1); }

bool TimedLock::TakeWaiting(uint32_t timeout_ms) {
  // The state goes to "sleepers" before the thread sleeps, so that the
  // owner's leave wakes one; a thread that takes the lock after a sleep
  // leaves it marked so, as others may still sleep (one wake-up too many
  // at worst).
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Every return of false follows an exchange that marked the taken state
  // as slept on, so the owner then wakes another sleeper when it leaves:
  // a wake-up this thread took before its time ran out is not lost.
  const bool limited = timeout_ms != kNoLimit;
  uint32_t seen = state_.exchange(kSleepers, std::memory_order_acquire);
  while (seen != kFree) {
    if (!limited) {
      bvsys::WaitOnWord(state_, kSleepers);
    } else {
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      bvsys::WaitOnWord(state_, kSleepers, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
    seen = state_.exchange(kSleepers, std::memory_order_acquire);
  }
  return true;
}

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
  const void* me = Caller();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  BeforeTake(false);
  if (!TakeFree()) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    TakeWaiting(kNoLimit);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  AfterTake(false, true);
  BecomeOwner(me);
}

void TimedLock::UnlockLast() {
  if (CallerLetThrough()) return;
  // A leave by a thread that does not hold the lock changes nothing.
  if (owner_.load(std::memory_order_relaxed) != Caller()) return;
  if (depth_ > 1) {
    --depth_;
    return;
  }
  LetGo();
}

bool TimedLock::TryEnterBehind(uint32_t timeout_ms) { return TryEnterCounted(timeout_ms, behind_); }

bool TimedLock::TryEnterCounted(uint32_t timeout_ms, std::atomic<uint32_t>& count) {
  if (CallerLetThrough()) return true;
  const void* me = Caller();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  BeforeTake(true);
  bool entered = TakeFree();
  if (!entered && timeout_ms != 0) {
    count.fetch_add(1, std::memory_order_relaxed);
    entered = TakeWaiting(timeout_ms);
    count.fetch_sub(1, std::memory_order_relaxed);
  }
  AfterTake(true, entered);
  if (entered) BecomeOwner(me);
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

uint32_t TimedLock::LeaveAll() {
  if (CallerLetThrough() || owner_.load(std::memory_order_relaxed) != Caller()) return 0;
  const uint32_t entries = depth_;
  LetGo();
  return entries;
}

void TimedLock::EnterAgain(uint32_t entries) {
  if (entries == 0) return;
  Lock();
  depth_ = entries;
}

bool TimedLock::TryEnterAgain(uint32_t entries, uint32_t timeout_ms) {
  if (entries == 0) return true;
  if (!TryEnter(timeout_ms)) return false;
  depth_ = entries;
  return true;
}

bool TimedLock::LetThroughOn() const { return listed_.load(std::memory_order_relaxed) != 0; }

size_t TimedLock::LetThroughCount() const { return listed_.load(std::memory_order_relaxed); }
