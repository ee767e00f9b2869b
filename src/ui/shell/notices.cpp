/*
 * Turns each notice the queue reports into a window message of the same code, until Stop removes
 * the hook.
 */
#include "ui/shell/notices.h"

#include "ui/win/window.h"

namespace bvshell {

NoticeForwarder::NoticeForwarder(bvsim::NoticeQueue& queue, HWND target) : queue_(&queue) {
  queue.SetPostedHook([target](uint32_t code) { bvui::PostMessage(target, code, 0, 0); });
}

NoticeForwarder::~NoticeForwarder() { Stop(); }

void NoticeForwarder::Stop() {
  if (queue_) queue_->SetPostedHook(nullptr);
  // A later Stop, such as the destructor's, then leaves the queue alone.
  queue_ = nullptr;
}

}  // namespace bvshell
