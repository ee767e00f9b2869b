// The interface thread's message loop: running and ending it, the work done
// each time it is about to wait (idle time), timers that belong to no
// window, and file descriptors watched for input. Everything here runs on
// the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;
class QSocketNotifier;

namespace bvui {

// Runs the loop until QuitMessageLoop; its exit code.
int RunMessageLoop();
// Ends the running loop (the next one a later RunMessageLoop starts runs
// again).
void QuitMessageLoop(int code = 0);

// Called each time the loop has handled what was there and is about to
// wait for more (null: nothing).
void SetIdleHandler(std::function<void()> handler);

// A timer of no window: `tick` runs when it elapses (once, or every period
// until stopped). Ends with the object.
class Timer {
 public:
  explicit Timer(std::function<void()> tick);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  // Starts it again from now.
  void Start(uint32_t ms, bool once = true);
  void Stop();
  bool IsActive() const;
  // Runs `task` once after `ms` (0: on the loop's next pass).
  static void Once(uint32_t ms, std::function<void()> task);

 private:
  std::unique_ptr<QTimer> timer_;
};

// Watches a file descriptor: `ready` runs whenever it has input to read.
// Ends with the object; the descriptor stays the caller's.
class ReadWatch {
 public:
  ReadWatch(int fd, std::function<void()> ready);
  ~ReadWatch();
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace bvui
