#include "platform/sys/sync.h"

#include <chrono>

namespace bvsys {

bool CriticalSection::TryEnterFor(uint32_t ms) {
  if (ms == kInfinite) {
    mutex_.lock();
    return true;
  }
  return mutex_.try_lock_for(std::chrono::milliseconds(ms));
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
