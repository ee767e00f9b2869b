/*
 * Passes notice codes between threads through a deque under one mutex; posts append at the back,
 * takes remove from the front, and a condition variable wakes the waiting takers.
 */
#include "flowchart/sim/notices.h"

#include <algorithm>
#include <chrono>

namespace bvsim {

void NoticeQueue::Post(uint32_t code) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_queue.push_back(code);
    // Copied here and called after the lock is released, so the hook can take from this queue
    // without deadlock.
    hook = m_hook;
  }
  // Wakes all, since a single wake-up could go to a WaitFor whose code is still absent.
  m_posted.notify_all();
  if (hook) hook(code);
}

void NoticeQueue::SetPostedHook(std::function<void(uint32_t code)> hook) {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_hook = std::move(hook);
}

bool NoticeQueue::TryTake(uint32_t& code) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_queue.empty()) return false;
  code = m_queue.front();
  m_queue.pop_front();
  return true;
}

std::vector<uint32_t> NoticeQueue::Drain() {
  std::lock_guard<std::mutex> hold(m_mutex);
  std::vector<uint32_t> out(m_queue.begin(), m_queue.end());
  m_queue.clear();
  return out;
}

bool NoticeQueue::WaitTake(uint32_t& code, uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(m_mutex);
  if (!m_posted.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return !m_queue.empty(); }))
    return false;
  code = m_queue.front();
  m_queue.pop_front();
  return true;
}

bool NoticeQueue::WaitFor(uint32_t code, uint32_t timeout_ms, std::vector<uint32_t>* taken) {
  std::unique_lock<std::mutex> hold(m_mutex);
  auto it = m_queue.end();
  const bool found = m_posted.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
    it = std::find(m_queue.begin(), m_queue.end(), code);
    return it != m_queue.end();
  });
  // On a time-out the queue keeps all its notices.
  if (!found) return false;
  // Steps past the match to include it: with 9460, 9464, 9462 queued, waiting for 9464 leaves only
  // 9462.
  ++it;
  if (taken) taken->insert(taken->end(), m_queue.begin(), it);
  m_queue.erase(m_queue.begin(), it);
  return true;
}

size_t NoticeQueue::Count() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_queue.size();
}

}  // namespace bvsim
