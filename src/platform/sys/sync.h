// Critical sections and semaphores.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bvsys {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Sleeps while `word` holds `expected`, at most `timeout_ns` nanoseconds
// when it is not negative. Returns at once when the word differs, and may
// return early (a signal, a spurious wake-up): callers look again.
void WaitOnWord(std::atomic<uint32_t>& word, uint32_t expected, int64_t timeout_ns = -1);
// Wakes at most `count` threads asleep in WaitOnWord on `word`.
void WakeOnWord(std::atomic<uint32_t>& word, int count);

// A re-entrant lock: the owning thread may enter again and must leave as
// often as it entered.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  // One attempt, no waiting.
  bool TryEnter() { return mutex_.try_lock(); }
  // Waits at most `ms` milliseconds (kInfinite: without limit), polling
  // every millisecond.
  bool TryEnterFor(uint32_t ms);

 private:
  std::recursive_mutex mutex_;
};

// A counting semaphore with a maximum count. A unit is taken and given
// back in user space; the mutex and condition are used only by a waiter
// that finds none and by a release that finds a waiter.
class Semaphore {
 public:
  Semaphore(long initial, long maximum);
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one unit; waits at most `ms` milliseconds. Returns false on time-out.
  // Wait(0) answers without a system call.
  bool Wait(uint32_t ms = kInfinite);
  // Adds `count` units. Returns false, adding nothing, when the maximum would
  // be exceeded. `previous` receives the count before the release.
  bool Release(long count = 1, long* previous = nullptr);
  long Count() const;

 private:
  // Takes a unit when there is one.
  bool TryTake();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::atomic<long> count_;
  // Threads between their last look at the count and their wake-up; a
  // release notifies only when there are some.
  std::atomic<int> waiters_{0};
  const long maximum_;
};

}  // namespace bvsys
