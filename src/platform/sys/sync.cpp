#include "platform/sys/sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace bvsys {

// The word is a futex of this process only.
void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeout_ns) {
  timespec wait{};
  if (timeout_ns >= 0) wait = {time_t(timeout_ns / 1'000'000'000), long(timeout_ns % 1'000'000'000)};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
          timeout_ns >= 0 ? &wait : nullptr, nullptr, 0);
}

void WakeOnWord(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

bool CriticalSection::TryEnterFor(uint32_t ms) {
  if (ms == kInfinite) {
    mutex_.lock();
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (mutex_.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Semaphore::Semaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}

bool Semaphore::TryTake() {
  long count = count_.load();
  while (count > 0)
    if (count_.compare_exchange_weak(count, count - 1)) return true;
  return false;
}

bool Semaphore::Wait(uint32_t ms) {
  if (TryTake()) return true;
  if (ms == 0) return false;
  std::unique_lock lock(mutex_);
  // Counted before the count is looked at again: a release either sees the
  // waiter and notifies under the mutex, or made its unit visible to that
  // look (both sides use sequentially consistent operations).
  waiters_.fetch_add(1);
  auto ready = [this] { return TryTake(); };
  bool got = true;
  if (ms == kInfinite)
    cv_.wait(lock, ready);
  else
    got = cv_.wait_for(lock, std::chrono::milliseconds(ms), ready);
  waiters_.fetch_sub(1);
  return got;
}

bool Semaphore::Release(long count, long* previous) {
  long current = count_.load();
  do {
    if (previous) *previous = current;
    if (count <= 0 || count > maximum_ - current) return false;
  } while (!count_.compare_exchange_weak(current, current + count));
  if (waiters_.load() > 0) {
    // Once the mutex was taken here, a waiter is either before its look at
    // the count or inside its wait. The notice goes after the mutex is let
    // go, so that the woken waiter does not at once block on it again.
    { std::lock_guard lock(mutex_); }
    if (count == 1) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
  }
  return true;
}

long Semaphore::Count() const { return count_.load(); }

}  // namespace bvsys
