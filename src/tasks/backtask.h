// Background tasks: a worker thread that runs one command at a time for the
// interface thread, which meanwhile shows a small modal progress window.
//
// Commands: launch a document or program through the shell and wait for it,
// run a program with its standard input and output on pipes and hand its
// output to a hook, a timed wait driven by hooks, or show the progress window
// from the worker itself. Subclasses customise a task through its hooks.
//
// Programs are always started from an argument vector, never through a shell
// text. Where a caller hands the arguments as one text, SplitArguments
// divides it (see there). A ".bat" command file runs under /bin/sh with the
// file as its first argument.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uiseam/progresswindow.h"

namespace bvsys {
class Thread;
}

class BvBackTask;

// The progress dialog's state and behaviour. The window itself is a
// ProgressDialogHost's business: it runs the dialog modally, calls OnTimer
// every TimerPeriodMs, passes Cancel on and draws from Angle and Message.
class BvBackTaskDlg : public ProgressWindowHandle {
 public:
  static constexpr uint32_t kTimerId = 1;
  static constexpr uint32_t kTimerPeriodMs = 500;
  // Background colours (ARGB) of the light and dark themes; the arrow's grey.
  static constexpr uint32_t kLightBackground = 0xFFF8FCFC;
  static constexpr uint32_t kDarkBackground = 0xFF171A1B;
  static constexpr uint32_t kArrowColour = 0xFF999999;
  static constexpr uint32_t kArrowPenWidth = 8;
  // Fonts: the caption's, and the message drawn at the top left corner.
  static constexpr const wchar_t* kCaptionFont = L"Tahoma";
  static constexpr int kCaptionPoints = 9;
  static constexpr const wchar_t* kMessageFont = L"Arial";
  static constexpr int kMessageSize = 16;

  BvBackTaskDlg(BvBackTask& task, std::wstring message, bool cancel_allowed);
  ~BvBackTaskDlg() override;

  // Called by the host when the window is up: it becomes the progress window
  // that message boxes hide, and its timer starts.
  void OnInitDialog();
  // One timer tick. While the task's command runs, turns the arrow (angle
  // -20) and returns true; otherwise ends the dialog and returns false.
  bool OnTimer();
  // The Cancel button or Escape: only when cancel is allowed, ends the
  // dialog and asks a running command to stop.
  void OnCancel();

  bool Ended() const { return ended_.load(); }
  bool TimerRunning() const { return timer_running_.load(); }
  int Angle() const { return angle_.load(); }
  const std::wstring& Message() const { return message_; }
  bool CancelAllowed() const { return cancel_allowed_; }
  // Whether the window is shown (message boxes hide it while they are up).
  bool Visible() const { return visible_.load(); }
  // Called with the new visibility when a message box hides or shows the
  // window; the host applies it to the real window.
  std::function<void(bool visible)> on_visibility;
  // Called on the task's thread when its command ends, so the host can take
  // the next tick at once rather than at the timer's period; null to stop.
  // Cleared when the dialog goes.
  void SetCommandEndWake(std::function<void()> wake);
  // Whether the task's command is still running (what a tick looks at).
  bool CommandRunning() const;

  void HideWindow() override;
  void ShowWindow() override;

  // Geometry of the turning arrow in a client area of `width` x `height`
  // pixels: an arc of 270 degrees in an 80 x 80 square centred horizontally
  // whose bottom edge is 14 pixels above the client area's bottom, starting
  // at `start_degrees`, and the arrow head's three corners.
  struct ArrowGeometry {
    double square_left, square_top, square_size;
    double start_degrees, sweep_degrees;
    double head_x[3], head_y[3];
  };
  ArrowGeometry Arrow(int width, int height) const;

 private:
  BvBackTask& task_;
  const std::wstring message_;
  const bool cancel_allowed_;
  std::atomic<int> angle_{-1};
  std::atomic<bool> ended_{false};
  std::atomic<bool> timer_running_{false};
  std::atomic<bool> visible_{true};
};

// Runs a progress dialog modally until it has ended. The shell installs one
// that opens a real window; the built-in one has no window and only runs the
// timer.
class ProgressDialogHost {
 public:
  virtual ~ProgressDialogHost() = default;
  // `parent` is the owner window, null for none. Returns when dlg.Ended().
  virtual void RunModal(BvBackTaskDlg& dlg, void* parent) = 0;
};

// The built-in host: calls OnInitDialog, then OnTimer every period.
class HeadlessProgressHost : public ProgressDialogHost {
 public:
  explicit HeadlessProgressHost(uint32_t period_ms = BvBackTaskDlg::kTimerPeriodMs) : period_ms_(period_ms) {}
  void RunModal(BvBackTaskDlg& dlg, void* parent) override;

 private:
  uint32_t period_ms_;
};

// Installs the host and returns the previous one (null: the built-in one).
ProgressDialogHost* SetProgressDialogHost(ProgressDialogHost* host);
ProgressDialogHost& CurrentProgressDialogHost();

// Set while RunWithProgress runs with "disable before": the main window then
// refuses to close (the progress window is modal: it takes no other input).
bool BackTaskBusy();

class BvBackTask {
 public:
  enum Command : uint32_t {
    kIdle = 0,
    kShellExecute = 1,
    kRunProcess = 2,
    kTimedWait = 3,
    kShowDialog = 4,
    kStopRequested = 5,
  };
  enum Result : uint32_t {
    kSuccess = 0,
    kEndedByPoll = 2,
    kLaunchFailed = 3,
    kTimedOut = 5,
    kStopped = 6,
  };
  static constexpr uint32_t kNoTimeout = 0xFFFFFFFFu;
  static constexpr uint32_t kShellExecuteTimeoutMs = 5000000;

  BvBackTask();
  // Stops a running command (waiting up to 1000 ms), then ends the worker,
  // waiting without limit. A subclass whose hooks may be running calls
  // Shutdown() in its own destructor, while its hooks still exist.
  virtual ~BvBackTask();
  BvBackTask(const BvBackTask&) = delete;
  BvBackTask& operator=(const BvBackTask&) = delete;

  // Each start operation returns 1 when a command is already running
  // (nothing is started) and 0 when it started one.

  // Opens `file` as the desktop would: an executable file runs with
  // `parameters`; any other file (a document) is opened with the document
  // opener (xdg-open). The verb is kept for the record; "open" is the only
  // action there is. Time-out 5000000 ms.
  int StartShellExecute(const std::wstring& file, const std::wstring& parameters,
                        const std::wstring& directory, const std::wstring& verb);
  // Runs `executable` with the arguments SplitArguments makes of
  // `arguments`, its standard input and output on pipes.
  int StartProcess(const std::wstring& executable, const std::wstring& arguments,
                   const std::wstring& directory, uint32_t timeout_ms = kNoTimeout);
  // The same with the arguments already divided.
  int StartProcessArgs(const std::wstring& executable, std::vector<std::wstring> arguments,
                       const std::wstring& directory, uint32_t timeout_ms = kNoTimeout);
  int StartWait(uint32_t timeout_ms = kNoTimeout);
  int StartShowDialog(const std::wstring& message);

  // Asks a running command to stop and waits in 1 ms sleeps until it has
  // (or `timeout_ms` passed). True when it is still busy.
  bool StopAndWait(uint32_t timeout_ms);

  // On the interface thread, after a start operation: shows the progress
  // dialog while the command runs and returns the command's result.
  uint32_t RunWithProgress(void* parent, const std::wstring& message, bool cancel_allowed,
                           bool disable_before, bool enable_after);

  // Stops a running command (up to 1000 ms) and ends the worker thread.
  void Shutdown();

  uint32_t CommandState() const { return command_.load(); }
  uint32_t LastResult() const { return result_.load(); }
  // The launched process's exit code, -1 before any.
  int ExitCode() const { return exit_code_.load(); }
  uint32_t WorkerThreadId() const { return worker_id_; }

  // The program that opens documents for StartShellExecute (tests replace it).
  static void SetDocumentOpener(const std::string& program);

 protected:
  // Output of the process of StartProcess and that command's "ERROR: ..."
  // lines. The base does nothing.
  virtual void OnOutput(const std::string& text);
  // First step of a timed wait, on the worker: 0 goes on, anything else ends
  // the command with that result. The base returns 0.
  virtual uint32_t OnWaitStart();
  // Last step of a timed wait. The base does nothing.
  virtual void OnWaitEnd(uint32_t result);
  // 0 keeps waiting; anything else ends the wait with that result. The base
  // returns 2.
  virtual uint32_t OnWaitPoll(uint32_t poll_index);
  // The process has been silent for an idle interval; false kills it. The
  // base returns true.
  virtual bool OnIdleCheck(uint32_t idle_count);
  // The silence before the next idle check: 3000 ms for idle count 0, then
  // 250 ms.
  virtual uint32_t IdleInterval(uint32_t idle_count);

  // The command field, as hooks see it.
  bool CommandIs(uint32_t command) const { return command_.load() == command; }

 private:
  uint32_t ThreadProc();
  int Begin(uint32_t command);
  uint32_t RunShellExecute();
  uint32_t RunProcess();
  uint32_t WaitLoop();
  uint32_t ShowProgressDialog();
  bool TimedOut(uint32_t start) const;

  // Launch parameters: file or executable, parameters, working directory,
  // verb, and the divided arguments of StartProcessArgs.
  std::wstring file_;
  std::wstring parameters_;
  std::wstring directory_;
  std::wstring verb_;
  std::vector<std::wstring> argv_;
  bool have_argv_ = false;

  std::atomic<int> exit_code_{-1};
  BvBackTaskDlg* worker_dialog_ = nullptr;
  std::wstring message_;
  uint32_t timeout_ms_ = 0;
  std::atomic<uint32_t> command_{kIdle};
  std::unique_ptr<bvsys::Thread> thread_;
  uint32_t worker_id_ = 0;
  std::atomic<uint32_t> result_{0};
  bool quit_ = false;
  bool shut_down_ = false;

  std::mutex mutex_;  // guards the launch parameters, quit_ and wake-ups
  std::condition_variable wake_;

  friend class BvBackTaskDlg;
  // What a progress dialog over this task asked to be called with when the
  // command ends.
  std::mutex end_wake_mutex_;
  std::function<void()> end_wake_;
};

// Divides a command-line text into arguments. Blanks and tabs separate
// arguments; a double quote starts or ends a quoted stretch in which blanks
// are kept; a backslash is literal except before a double quote, where 2n
// backslashes and a quote give n backslashes and a quote that opens or closes
// a stretch, and 2n+1 backslashes and a quote give n backslashes and a
// literal quote. `""` empty in quotes makes an empty argument.
std::vector<std::wstring> SplitArguments(const std::wstring& text);

// The child's environment: a copy of `parent` in which PATH gets ":" and the
// working directory appended (nothing appended for an empty directory or one
// that contains ":"; an environment without PATH stays without it).
std::vector<std::string> BuildChildEnvironment(const std::vector<std::string>& parent,
                                               const std::string& working_dir);

// The system's text for an error code, or "*Unknown error*".
std::wstring FormatSystemError(int error);
