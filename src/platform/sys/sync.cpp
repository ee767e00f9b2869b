#include "platform/sys/sync.h"

#include <chrono>
#include <thread>

namespace bvsys {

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

bool Semaphore::Wait(uint32_t ms) {
  std::unique_lock lock(mutex_);
  auto ready = [this] { return count_ > 0; };
  if (ms == kInfinite) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
    return false;
  }
  --count_;
  return true;
}

bool Semaphore::Release(long count, long* previous) {
  std::lock_guard lock(mutex_);
  if (previous) *previous = count_;
  if (count <= 0 || count > maximum_ - count_) return false;
  count_ += count;
  if (count == 1) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
  return true;
}

long Semaphore::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

}  // namespace bvsys
