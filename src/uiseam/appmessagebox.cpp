/*
 * Turns a request for a message box into a button id. While a test-script engine is active, the
 * text is only logged and a fixed answer returned; otherwise the progress window is told of the
 * box and the current back end shows it. One atomic pointer selects that back end, null meaning
 * the built-in headless one. InterfaceThreadMessageBox wraps another back end: askers on other
 * threads queue a pointer to a request on their own stack, wake the interface thread and sleep
 * until Pump or the destructor marks the request done.
 */
#include "uiseam/appmessagebox.h"

#include <atomic>

#include "platform/sys/thread.h"
#include "uiseam/progresswindow.h"
#include "uiseam/scriptlog.h"
#include "uiseam/texts.h"

namespace {

HeadlessMessageBox& BuiltInBackend() {
  static HeadlessMessageBox backend;
  return backend;
}

std::atomic<MessageBoxBackend*> g_backend{nullptr};

// Number of buttons of each button set.
int ButtonCount(uint32_t set) {
  switch (set) {
    case MB_OK: return 1;
    case MB_OKCANCEL:
    case MB_YESNO:
    case MB_RETRYCANCEL: return 2;
    case MB_ABORTRETRYIGNORE:
    case MB_YESNOCANCEL:
    case MB_CANCELTRYCONTINUE: return 3;
    default: return 1;
  }
}

// The set's number picks the row, so the rows must stay in the order of the MB_ values. Rows of
// sets with fewer than three buttons are padded with their first button. The index is not checked
// here; DefaultButtonOf limits it first.
int ButtonOf(uint32_t set, int index) {
  static const int kButtons[7][3] = {
      {IDOK, IDOK, IDOK},
      {IDOK, IDCANCEL, IDOK},
      {IDABORT, IDRETRY, IDIGNORE},
      {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO, IDYES},
      {IDRETRY, IDCANCEL, IDRETRY},
      {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
  };
  if (set > 6) return IDOK;
  return kButtons[set][index];
}

// Restores the progress window when a box closes, also when the back end
// throws.
struct ProgressHider {
  ProgressHider() { ProgressWindowBoxOpened(); }
  ~ProgressHider() { ProgressWindowBoxClosed(); }
  ProgressHider(const ProgressHider&) = delete;
  ProgressHider& operator=(const ProgressHider&) = delete;
};

// A silent box during a test-script run: log the text, answer OK for an
// OK-only box and Yes for every other button set.
int SilentBox(const std::wstring& text, uint32_t type) {
  AteWriteLog(L"AfxMessageBox: " + text, L':');
  return (type & 7) == 0 ? IDOK : IDYES;
}

int ShownBox(const std::wstring& text, const std::wstring& caption, uint32_t type, int help_id) {
  // A program asked to keep a log records what it tells the user.
  if (AteLogFileOpen()) {
    // One line a box: its line ends written as "\n".
    std::wstring line;
    // Carriage returns are dropped, so a Windows line end gives one "\n" rather than two marks.
    for (wchar_t c : text) {
      if (c == L'\r') continue;
      line += c == L'\n' ? std::wstring(L"\\n") : std::wstring(1, c);
    }
    AteWriteLog(L"MessageBox: " + line, L':');
  }
  // Lives until the back end has returned its answer, so the progress window is told of the
  // closing only after the box is gone.
  ProgressHider hider;
  if (!caption.empty()) return CurrentMessageBoxBackend().ShowCaptioned(text, caption, type, help_id);
  return CurrentMessageBoxBackend().Show(text, type, help_id);
}

}  // namespace

MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend) {
  MessageBoxBackend* previous = g_backend.exchange(backend);
  // Never null: the built-in back end stands in, so a caller can pass the result back later to
  // restore what was there.
  return previous ? previous : &BuiltInBackend();
}

MessageBoxBackend& CurrentMessageBoxBackend() {
  MessageBoxBackend* backend = g_backend.load();
  return backend ? *backend : BuiltInBackend();
}

int DefaultButtonOf(uint32_t type) {
  const uint32_t set = type & MB_TYPEMASK;
  // The default button sits in bits 8 and up: MB_YESNO | MB_DEFBUTTON2 gives index 1, IDNO; with
  // MB_DEFBUTTON3 index 2 is past the two buttons and becomes 0, IDYES.
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  if (index >= ButtonCount(set)) index = 0;
  return ButtonOf(set, index);
}

// ---- HeadlessMessageBox -------------------------------------------------------

int HeadlessMessageBox::Show(const std::wstring& text, uint32_t type, int help_id) {
  return ShowCaptioned(text, std::wstring(), type, help_id);
}

int HeadlessMessageBox::ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type,
                                      int help_id) {
  AnswerFunc answer;
  {
    std::lock_guard lock(mutex_);
    boxes_.push_back({text, type, help_id, caption});
    // Copied so that it runs without the lock; an answer function may then call Boxes or SetAnswer
    // without deadlock.
    answer = answer_;
  }
  return answer ? answer(text, type) : DefaultButtonOf(type);
}

void HeadlessMessageBox::SetAnswer(AnswerFunc answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<HeadlessMessageBox::Box> HeadlessMessageBox::Boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

void HeadlessMessageBox::Clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
}

// ---- InterfaceThreadMessageBox ---------------------------------------------------

InterfaceThreadMessageBox::InterfaceThreadMessageBox(MessageBoxBackend& inner, uint32_t interface_thread_id,
                                                     WakeFunc wake)
    : inner_(inner), interface_thread_(interface_thread_id), wake_(std::move(wake)) {}

InterfaceThreadMessageBox::~InterfaceThreadMessageBox() {
  std::unique_lock lock(mutex_);
  closing_ = true;
  for (Request* r : queue_) {
    r->result = IDCANCEL;
    r->done = true;
  }
  queue_.clear();
  // Askers and this destructor wait on the same condition variable, so every notification must
  // reach all of them.
  answered_.notify_all();
  // Askers still need the lock to return; wait until all have left.
  answered_.wait(lock, [this] { return waiters_ == 0; });
}

int InterfaceThreadMessageBox::Show(const std::wstring& text, uint32_t type, int help_id) {
  return ShowCaptioned(text, std::wstring(), type, help_id);
}

int InterfaceThreadMessageBox::ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type,
                                             int help_id) {
  // Queueing here would make the interface thread wait for its own Pump and hang.
  if (bvsys::GetCurrentThreadId() == interface_thread_)
    return caption.empty() ? inner_.Show(text, type, help_id) : inner_.ShowCaptioned(text, caption, type, help_id);
  Request request{text, caption, type, help_id, IDCANCEL, false};
  {
    std::lock_guard lock(mutex_);
    if (closing_) return IDCANCEL;
    queue_.push_back(&request);
    ++waiters_;
  }
  // Called with the mutex released, so the wake function may itself call Pending.
  if (wake_) wake_();
  std::unique_lock lock(mutex_);
  // The test of done also covers an answer that came before the wait began.
  answered_.wait(lock, [&] { return request.done; });
  --waiters_;
  answered_.notify_all();
  return request.result;
}

size_t InterfaceThreadMessageBox::Pump() {
  size_t shown = 0;
  for (;;) {
    Request* request;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;
      request = queue_.front();
      queue_.pop_front();
    }
    // Stays Cancel if the back end throws. The box is shown without the lock, so other threads can
    // queue more meanwhile.
    int result = IDCANCEL;
    try {
      result = request->caption.empty()
                   ? inner_.Show(request->text, request->type, request->help_id)
                   : inner_.ShowCaptioned(request->text, request->caption, request->type, request->help_id);
    } catch (...) {
      // The asking thread gets Cancel; the interface thread carries on.
    }
    ++shown;
    // Once done is set and the lock released, the asker may return and its request vanish, so
    // nothing may touch the request after this block.
    std::lock_guard lock(mutex_);
    request->result = result;
    request->done = true;
    answered_.notify_all();
  }
  return shown;
}

size_t InterfaceThreadMessageBox::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// ---- Wrappers ---------------------------------------------------------------------

int AppMessageBox(const std::wstring& text, uint32_t type, int help_id) {
  if (ActiveAteEngine.load()) return SilentBox(text, type);
  return ShownBox(text, std::wstring(), type, help_id);
}

int AppMessageBoxCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type) {
  if (ActiveAteEngine.load()) return SilentBox(text, type);
  return ShownBox(text, caption, type, 0);
}

int AppMessageBoxId(uint32_t string_id, uint32_t type) {
  const std::wstring text = LoadStringText(string_id);
  // The text is loaded before this test because the silent path logs it too.
  if (ActiveAteEngine.load()) return SilentBox(text, type);
  return ShownBox(text, std::wstring(), type, -1);
}
