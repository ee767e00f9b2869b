// The simulation task's sleep through a wait of the running program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bvsim {

// How the simulation task sleeps through a wait of the program and is woken
// early: by whatever the run must see at once (its state bits change, a
// device table it watches changes, the task is asked to end or go on). A
// wake-up comes in while the task is busy too, and ends its next sleep at
// once; the task clears it as it begins a step.
class WaitWake {
 public:
  void Wake() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_woken = true;
    }
    m_changed.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_woken = false;
  }
  // Sleeps until `until` or a wake-up; true when woken.
  bool SleepUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_until(hold, until, [this] { return m_woken; });
  }
  bool Woken() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_woken;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_woken = false;
};

}  // namespace bvsim
