// The simulation's notices (halted 9460, runtime error 9461, ended 9462,
// refresh 9464) reach a window of the interface thread as messages of the
// same codes, through the one cross-thread post path: the queue's posted
// hook posts the code to the window, which then takes the notices from the
// queue. Nobody polls; a notice posted after the window is gone is dropped.
#pragma once

#include "flowchart/sim/notices.h"
#include "ui/win/types.h"

namespace bvshell {

// Forwards every notice posted to `queue` to `target` (PostMessage with the
// notice's code as the message, wparam and lparam 0) until Stop or the
// forwarder's end.
class NoticeForwarder {
 public:
  NoticeForwarder(bvsim::NoticeQueue& queue, HWND target);
  ~NoticeForwarder();
  NoticeForwarder(const NoticeForwarder&) = delete;
  NoticeForwarder& operator=(const NoticeForwarder&) = delete;
  void Stop();

 private:
  bvsim::NoticeQueue* queue_;
};

}  // namespace bvshell
