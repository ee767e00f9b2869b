#include <QCoreApplication>
#include <QEvent>

#include "ui/win/internal/pump.h"
#include "ui/win/window.h"

namespace bvui::detail {

int DrainEventType() {
  static const int type = QEvent::registerEventType();
  return type;
}

Pump& Pump::Instance() {
  static Pump* pump = new Pump();  // outlives every window and every poster
  return *pump;
}

HWND Pump::Register(Window* window) {
  std::lock_guard lock(mutex_);
  // Handles count up and skip 0 and any live one, so a handle kept after its
  // window ended does not name a new window for as long as numbers last.
  do {
    ++next_;
  } while (next_ == 0 || windows_.count(next_));
  windows_.emplace(next_, window);
  return next_;
}

void Pump::Unregister(HWND hwnd) {
  std::lock_guard lock(mutex_);
  windows_.erase(hwnd);
}

Window* Pump::Find(HWND hwnd) {
  // Only the interface thread changes the table, so it reads it unlocked.
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? nullptr : it->second;
}

bool Pump::IsLive(HWND hwnd) {
  std::lock_guard lock(mutex_);
  return windows_.count(hwnd) != 0;
}

void Pump::WakeLocked() {
  if (wake_pending_ || !waker_) return;
  wake_pending_ = true;
  QCoreApplication::postEvent(waker_, new QEvent(static_cast<QEvent::Type>(DrainEventType())));
}

bool Pump::Post(Posted item) {
  std::lock_guard lock(mutex_);
  if (item.hwnd != 0 && !windows_.count(item.hwnd)) return false;
  queue_.push_back(std::move(item));
  WakeLocked();
  return true;
}

LRESULT Pump::SendAcross(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  SentMessage sent;
  std::unique_lock lock(mutex_);
  if (!windows_.count(hwnd) || !waker_) return 0;
  queue_.push_back({hwnd, msg, wparam, lparam, &sent, {}});
  WakeLocked();
  sent_done_.wait(lock, [&] { return sent.done; });
  return sent.result;
}

void Pump::Drain() {
  // A handler may run a modal loop that drains again: each drain works on
  // its own batch.
  std::vector<Posted> batch;
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
    batch.swap(queue_);
  }
  // Items queued while these are delivered wait for the next wake-up, so a
  // handler that posts to itself cannot keep this loop going.
  for (Posted& item : batch) {
    if (item.task) {
      std::function<void()> task = std::move(item.task);
      task();
      continue;
    }
    Window* window = Find(item.hwnd);
    const LRESULT result = window ? DispatchToWindow(*window, item.msg, item.wparam, item.lparam) : 0;
    if (item.sent) {
      std::lock_guard lock(mutex_);
      item.sent->result = result;
      item.sent->done = true;
      sent_done_.notify_all();
    }
  }
}

void Pump::SetWaker(QObject* waker) {
  std::lock_guard lock(mutex_);
  waker_ = waker;
  wake_pending_ = false;
  if (waker_) {
    if (!queue_.empty()) WakeLocked();
    return;
  }
  // No interface thread any more: nobody would answer a waiting sender.
  for (Posted& item : queue_) {
    if (item.sent) {
      item.sent->result = 0;
      item.sent->done = true;
    }
  }
  std::erase_if(queue_, [](const Posted& item) { return item.sent != nullptr; });
  sent_done_.notify_all();
}

}  // namespace bvui::detail
