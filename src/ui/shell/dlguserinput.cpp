/*
 * Asks the user for one line of text, from whichever thread needs it. Ask runs the dialog directly
 * on the interface thread; from another thread it queues the dialog there and sleeps until the
 * answer arrives or the UserInputBox is destroyed. The dialog's end codes, 1 for OK and 2 for
 * Cancel, become InputBoxEnd values in RunInputDialog.
 */
#include "ui/shell/dlguserinput.h"

#include <condition_variable>
#include <mutex>

#include "ui/win/window.h"

DlgUserInput::DlgUserInput(const std::wstring& caption, const std::wstring& prompt, bvui::Window* parent)
    : Dialog(kTemplateId, parent), caption_(caption), prompt_(prompt) {}

bool DlgUserInput::OnInitDialog() {
  SetWindowText(caption_);
  SetDlgItemText(kPromptControl, prompt_);
  // The edit field takes the focus once the box is shown.
  if (bvui::ControlWindow* edit = Control(kEditControl)) PostMessage(WM_NEXTDLGCTL, edit->GetSafeHwnd(), 1);
  return true;
}

void DlgUserInput::OnOK() {
  result_ = GetDlgItemText(kEditControl);
  EndDialog(1);
}

void DlgUserInput::OnCancel() { EndDialog(2); }

namespace bvshell {

// Held by shared_ptr in the box, in waiting Ask calls and in queued closures, so the mutex
// outlives the box itself. The mutex also guards the result fields of each Request.
struct UserInputBox::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  bool closing = false;
};

namespace {

InputBoxEnd RunInputDialog(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) {
  DlgUserInput dialog(caption, prompt);
  switch (dialog.DoModal()) {
    case 1: entered = dialog.Result(); return InputBoxEnd::Ok;
    case 2: return InputBoxEnd::Cancel;
    default: return InputBoxEnd::Failed;
  }
}

}  // namespace

UserInputBox::UserInputBox() : shared_(std::make_shared<Shared>()) {}

UserInputBox::~UserInputBox() {
  std::lock_guard lock(shared_->mutex);
  shared_->closing = true;
  shared_->answered.notify_all();
}

InputBoxEnd UserInputBox::Ask(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) {
  // Waiting here would block the very thread that has to show the dialog.
  if (bvui::OnInterfaceThread()) return RunInputDialog(caption, prompt, entered);
  struct Request {
    std::wstring caption, prompt, entered;
    InputBoxEnd end = InputBoxEnd::Failed;
    bool done = false;
  };
  // Shared with the closure because Ask may return early on closing while the dialog is still open
  // and will write its answer later.
  auto request = std::make_shared<Request>();
  request->caption = caption;
  request->prompt = prompt;
  std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard lock(shared->mutex);
    if (shared->closing) return InputBoxEnd::Failed;
  }
  bvui::RunOnInterfaceThread([shared, request] {
    {
      std::lock_guard lock(shared->mutex);
      if (shared->closing) return;
    }
    // The dialog runs without the lock; otherwise the destructor and other askers would be stuck
    // until the user answers.
    std::wstring text;
    const InputBoxEnd end = RunInputDialog(request->caption, request->prompt, text);
    std::lock_guard lock(shared->mutex);
    request->entered = std::move(text);
    request->end = end;
    request->done = true;
    shared->answered.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  shared->answered.wait(lock, [&] { return request->done || shared->closing; });
  if (!request->done) return InputBoxEnd::Failed;
  entered = request->entered;
  return request->end;
}

}  // namespace bvshell
