// The notices of a simulation run: what the simulation thread tells the
// document and the interface thread. They are queued here in the order they
// were posted; the receivers (and headless tests) drain the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace bvsim {

// The run has halted (pause or breakpoint) and the task suspends itself.
inline constexpr uint32_t kNoticeHalted = 9460;
// A runtime error made a new entry in the error list.
inline constexpr uint32_t kNoticeRuntimeError = 9461;
// The task's loop has ended.
inline constexpr uint32_t kNoticeEnded = 9462;
// A refresh of the run's display is due (only while a delay is set).
inline constexpr uint32_t kNoticeRefresh = 9464;

class NoticeQueue {
 public:
  NoticeQueue() = default;
  NoticeQueue(const NoticeQueue&) = delete;
  NoticeQueue& operator=(const NoticeQueue&) = delete;

  // Any thread. After the notice is queued, the posted hook (when set) is
  // called with its code on the posting thread, outside the queue's lock.
  void Post(uint32_t code);
  // The receiver's wake-up: the interface forwards each notice to the window
  // that drains the queue, so that nobody polls. Null removes it.
  void SetPostedHook(std::function<void(uint32_t code)> hook);
  // The oldest notice, or false when there is none.
  bool TryTake(uint32_t& code);
  // Every queued notice, oldest first; the queue is left empty.
  std::vector<uint32_t> Drain();
  // Waits at most `timeout_ms` for a notice and takes the oldest.
  bool WaitTake(uint32_t& code, uint32_t timeout_ms);
  // Waits at most `timeout_ms` until a notice with that code is queued and
  // takes everything up to and including it (into `taken` when given).
  bool WaitFor(uint32_t code, uint32_t timeout_ms, std::vector<uint32_t>* taken = nullptr);
  size_t Count() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<uint32_t> m_queue;
  std::function<void(uint32_t)> m_hook;
};

}  // namespace bvsim
