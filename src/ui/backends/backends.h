// The interface's implementations of what the layers below ask of it: real
// message boxes, the progress window of background tasks and the crash
// report prompt, all shown on the interface thread whichever thread asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "tasks/backtask.h"
#include "ui/win/dialog.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/crashprompt.h"

class QMessageBox;

namespace bvui {

// A message box on the interface thread: a Qt message box with the type's
// buttons, icon and default button; Escape answers Cancel, No or OK as the
// button set has them. Call Show on the interface thread (InterfaceBackends
// puts the cross-thread queue in front of it).
class QtMessageBox : public MessageBoxBackend {
 public:
  int Show(const std::wstring& text, uint32_t type, int help_id) override;
  int ShowCaptioned(const std::wstring& text, const std::wstring& caption, uint32_t type, int help_id) override;
  // The caption of every box (the program's name).
  static std::wstring Caption();
  // The box now open (tests answer it), or null.
  static QMessageBox* Current();
};

// The progress window of a background task: a small window without caption
// with the message and a turning arrow, repainted by its 500 ms timer until
// the task's command has ended. Cancel (Escape) ends it only when cancel is
// allowed.
class ProgressWindow : public Dialog {
 public:
  ProgressWindow(BvBackTaskDlg& state, Window* parent);
  BvBackTaskDlg& State() { return state_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void Paint();
  BvBackTaskDlg& state_;
};

// Runs progress windows: modally on the interface thread, centred on the
// parent (a bvui::Window*, or null); from another thread (a task that shows
// the window itself) the window is made on the interface thread and the
// caller waits until it has ended. Without an interface application the
// headless host runs the dialog.
class QtProgressHost : public ProgressDialogHost {
 public:
  void RunModal(BvBackTaskDlg& dlg, void* parent) override;
};

// The crash prompt: the texts of the language library, a warning box with
// Yes and No (No by default), an information box. From another thread the
// box is shown on the interface thread and waited for at most the limits
// (120 s for the question, then No; 10 s for information), since the
// interface thread may be the one that crashed.
class QtCrashReportUi : public CrashReportUi {
 public:
  explicit QtCrashReportUi(uint32_t ask_limit_ms = 120000, uint32_t inform_limit_ms = 10000)
      : ask_limit_ms_(ask_limit_ms), inform_limit_ms_(inform_limit_ms) {}
  bool AskYesNo(const std::wstring& prompt) override;
  void Inform(const std::wstring& text) override;

 private:
  int Box(const std::wstring& text, uint32_t type, uint32_t limit_ms, int fallback);
  uint32_t ask_limit_ms_, inform_limit_ms_;
};

// Installs the three back ends (message boxes through the interface thread's
// queue) for its lifetime and restores the previous ones after. Made on the
// interface thread once the interface application exists.
class InterfaceBackends {
 public:
  InterfaceBackends();
  ~InterfaceBackends();
  InterfaceBackends(const InterfaceBackends&) = delete;
  InterfaceBackends& operator=(const InterfaceBackends&) = delete;

 private:
  QtMessageBox boxes_;
  std::shared_ptr<InterfaceThreadMessageBox> queued_;
  QtProgressHost progress_;
  QtCrashReportUi crash_;
  MessageBoxBackend* previous_boxes_;
  ProgressDialogHost* previous_progress_;
};

}  // namespace bvui
