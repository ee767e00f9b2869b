/*
 * Runs a text-input box through the installed back end, or answers it with no display. AppInputBox
 * is the entry: while a test script runs it logs the prompt and returns OK at once, otherwise it
 * brackets the back end's Ask with the progress window's hide and show. The installed back end is
 * one atomic pointer, where null stands for the built-in headless one.
 */
#include "uiseam/inputbox.h"

#include <atomic>

#include "uiseam/progresswindow.h"
#include "uiseam/scriptlog.h"

namespace {

HeadlessInputBox& BuiltInBackend() {
  static HeadlessInputBox backend;
  return backend;
}

std::atomic<InputBoxBackend*> g_backend{nullptr};

}  // namespace

InputBoxBackend* SetInputBoxBackend(InputBoxBackend* backend) {
  InputBoxBackend* previous = g_backend.exchange(backend);
  // Never null, so a caller can pass the result back later to restore what was there.
  return previous ? previous : &BuiltInBackend();
}

InputBoxBackend& CurrentInputBoxBackend() {
  InputBoxBackend* backend = g_backend.load();
  return backend ? *backend : BuiltInBackend();
}

InputBoxEnd HeadlessInputBox::Ask(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) {
  AnswerFunc answer;
  Box box{caption, prompt};
  {
    std::lock_guard lock(mutex_);
    boxes_.push_back(box);
    // Copied under the lock but called after its release, so the function may itself call
    // SetAnswer or Boxes without deadlock.
    answer = answer_;
  }
  entered.clear();
  return answer ? answer(box, entered) : InputBoxEnd::Ok;
}

void HeadlessInputBox::SetAnswer(AnswerFunc answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<HeadlessInputBox::Box> HeadlessInputBox::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

InputBoxEnd AppInputBox(const std::wstring& caption, const std::wstring& prompt, std::wstring& entered) {
  entered.clear();
  if (ActiveAteEngine.load()) {
    AteWriteLog(L"InputBox: " + prompt, L':');
    return InputBoxEnd::Ok;
  }
  ProgressWindowBoxOpened();
  // A destructor does the closing, so the hide count drops even if Ask throws.
  struct Closed {
    ~Closed() { ProgressWindowBoxClosed(); }
  } closed;
  return CurrentInputBoxBackend().Ask(caption, prompt, entered);
}
