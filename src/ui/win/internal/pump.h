// The one path by which messages and tasks reach the interface thread from
// any thread, and the table of live windows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ui/win/types.h"

class QObject;

namespace bvui {

class Window;

namespace detail {

// A message sent from another thread: the sender waits for `done`.
struct SentMessage {
  LRESULT result = 0;
  bool done = false;
};

struct Posted {
  HWND hwnd;
  uint32_t msg;
  WPARAM wparam;
  LPARAM lparam;
  SentMessage* sent;            // non-null for a cross-thread send
  std::function<void()> task;  // a task instead of a message (hwnd 0)
};

class Pump {
 public:
  static Pump& Instance();

  // The window table. Changed only on the interface thread, under the lock;
  // other threads read it under the lock.
  HWND Register(Window* window);
  void Unregister(HWND hwnd);
  Window* Find(HWND hwnd);  // interface thread only
  bool IsLive(HWND hwnd);   // any thread

  // Queues one item; the first item of an empty queue wakes the event loop.
  // Posts to a handle that is not live at the time are refused (false).
  bool Post(Posted item);
  // A send from another thread: queued like a post, then waited for.
  LRESULT SendAcross(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam);

  // Delivers everything queued so far, in order. On the interface thread.
  void Drain();

  // The object whose event wakes the interface thread; set by the
  // interface application, null when it ends (queued sends are then
  // answered with 0).
  void SetWaker(QObject* waker);

  // Takes and leaves the lock: what a thread did under it before is seen
  // by the caller.
  void Sync() { std::lock_guard lock(mutex_); }

 private:
  void WakeLocked();

  std::mutex mutex_;
  std::condition_variable sent_done_;
  std::vector<Posted> queue_;
  bool wake_pending_ = false;
  QObject* waker_ = nullptr;
  std::unordered_map<HWND, Window*> windows_;
  HWND next_ = 0;
};

// The Qt event type that asks the waker to drain the queue.
int DrainEventType();

}  // namespace detail
}  // namespace bvui
