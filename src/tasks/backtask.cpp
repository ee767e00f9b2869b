/*
 * Runs one command at a time on a worker thread: a process, a shell launch, a timed wait or a
 * progress dialog. A Start call stores the parameters under mutex_, sets command_ and wakes
 * ThreadProc, which runs the command, stores result_ and sets command_ back to idle. command_ is
 * also the stop signal: the worker's loops leave once it no longer holds their command.
 * RunWithProgress shows a BvBackTaskDlg through the current host while the command runs, and
 * Shutdown stops the command and joins the thread.
 */
#include "tasks/backtask.h"

#include <cmath>
#include <exception>
#include <thread>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/sys/sync.h"
#include "platform/sys/thread.h"
#include "tasks/taskman.h"

namespace {

// Null stands for the built-in host, which is made only when first needed.
std::atomic<ProgressDialogHost*> g_host{nullptr};
std::atomic<bool> g_busy{false};

// Guards the opener's name, which one thread may set while a worker reads it.
std::mutex g_opener_mutex;
std::string& DocumentOpener() {
  static std::string opener = "xdg-open";
  return opener;
}

HeadlessProgressHost& BuiltInHost() {
  static HeadlessProgressHost host;
  return host;
}

// The case of the ending does not matter: "RUN.BAT" matches. The length check keeps size() - 4
// from wrapping on short paths.
bool EndsWithBat(const std::string& path) {
  if (path.size() < 4) return false;
  return bvsys::AsciiLowerText(std::string_view(path).substr(path.size() - 4)) == ".bat";
}

// A path handed to another program as an operand must not read as an option.
std::string Operand(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// Moves the command field to "stop requested" when a command is running.
void RequestStop(std::atomic<uint32_t>& command) {
  // A failed exchange reloads c, so the loop sees a command that ended meanwhile and leaves the
  // field idle. A plain store could overwrite that idle state, and the worker would then take up a
  // stop with nothing to stop and replace the finished command's result.
  uint32_t c = command.load();
  while (c != BvBackTask::kIdle && c != BvBackTask::kStopRequested &&
         !command.compare_exchange_weak(c, BvBackTask::kStopRequested)) {
  }
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------

std::vector<std::wstring> SplitArguments(const std::wstring& text) {
  std::vector<std::wstring> args;
  std::wstring current;
  // Set by a quote as well as by a character, so that a pair of quotes with nothing between them
  // gives an empty argument.
  bool in_arg = false;
  bool quoted = false;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const wchar_t c = text[i];
    if (!quoted && (c == L' ' || c == L'\t')) {
      if (in_arg) args.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next argument
      // starts.
      current.clear();
      in_arg = false;
      ++i;
      continue;
    }
    in_arg = true;
    if (c == L'\\') {
      size_t slashes = 0;
      while (i < n && text[i] == L'\\') ++slashes, ++i;
      // Backslashes are special only before a quote. Two and a quote give one backslash and toggle
      // quoting; three and a quote give one backslash and a literal quote. Elsewhere, as in
      // C:\dir, they stay as they are.
      if (i < n && text[i] == L'"') {
        current.append(slashes / 2, L'\\');
        if (slashes % 2) {
          current += L'"';
          ++i;
        }
        // An even count leaves the quote to toggle quoting below.
      } else {
        current.append(slashes, L'\\');
      }
      continue;
    }
    if (c == L'"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  // Ends the last argument, also when its closing quote is absent.
  if (in_arg) args.push_back(std::move(current));
  return args;
}

std::vector<std::string> BuildChildEnvironment(const std::vector<std::string>& parent,
                                               const std::string& working_dir) {
  std::vector<std::string> env;
  env.reserve(parent.size());
  // A colon separates the folders of PATH, so a folder with one in its name cannot be added.
  const bool append = !working_dir.empty() && working_dir.find(':') == std::string::npos;
  for (const std::string& entry : parent) {
    if (append && entry.compare(0, 5, "PATH=") == 0) {
      // The working folder goes last and the parent's folders are searched before it:
      // PATH=/usr/bin with /opt/t becomes PATH=/usr/bin:/opt/t. Without a PATH entry in the parent
      // nothing is added.
      env.push_back(entry + ":" + working_dir);
    } else {
      env.push_back(entry);
    }
  }
  return env;
}

std::wstring FormatSystemError(int error) { return Utf8ToUtf16(bvsys::SystemErrorText(error)); }

bool BackTaskBusy() { return g_busy.load(); }

// Returns the built-in host in place of null, so the caller can pass the result back later to
// restore the earlier state.
ProgressDialogHost* SetProgressDialogHost(ProgressDialogHost* host) {
  ProgressDialogHost* previous = g_host.exchange(host);
  return previous ? previous : &BuiltInHost();
}

ProgressDialogHost& CurrentProgressDialogHost() {
  ProgressDialogHost* host = g_host.load();
  return host ? *host : BuiltInHost();
}

// ---- BvBackTaskDlg ----------------------------------------------------------------------

BvBackTaskDlg::BvBackTaskDlg(BvBackTask& task, std::wstring message, bool cancel_allowed)
    : task_(task), message_(std::move(message)), cancel_allowed_(cancel_allowed) {}

BvBackTaskDlg::~BvBackTaskDlg() {
  // Comes first because the worker calls the wake function under the same mutex: this waits for a
  // call in progress and prevents later ones from reaching a destroyed dialog.
  SetCommandEndWake(nullptr);
  timer_running_ = false;
  // Never leave message boxes a window that is gone.
  if (CurrentProgressWindow() == this) ClearProgressWindow();
}

void BvBackTaskDlg::OnInitDialog() {
  SetProgressWindow(this);
  timer_running_ = true;
}

void BvBackTaskDlg::SetCommandEndWake(std::function<void()> wake) {
  std::lock_guard lock(task_.end_wake_mutex_);
  task_.end_wake_ = std::move(wake);
}

// A requested stop counts as not running, so the dialog can close while the worker is still
// winding up.
bool BvBackTaskDlg::CommandRunning() const {
  const uint32_t command = task_.CommandState();
  return command != BvBackTask::kIdle && command != BvBackTask::kStopRequested;
}

// Returns whether the timer should go on. Each tick turns the arrow by 20 degrees, a full turn in
// 18 ticks.
bool BvBackTaskDlg::OnTimer() {
  if (CommandRunning()) {
    angle_ -= 20;
    return true;
  }
  ended_ = true;
  timer_running_ = false;
  return false;
}

void BvBackTaskDlg::OnCancel() {
  if (!cancel_allowed_) return;
  ended_ = true;
  timer_running_ = false;
  // A limit of 0 requests the stop and returns without waiting; RunWithProgress does the waiting
  // after the dialog has closed.
  task_.StopAndWait(0);
}

void BvBackTaskDlg::HideWindow() {
  visible_ = false;
  if (on_visibility) on_visibility(false);
}

void BvBackTaskDlg::ShowWindow() {
  visible_ = true;
  if (on_visibility) on_visibility(true);
}

// Places an 80 by 80 square, centred across the window and 14 above its bottom edge. A 200 by 120
// window gives left 60, top 26 and the centre (100, 66).
BvBackTaskDlg::ArrowGeometry BvBackTaskDlg::Arrow(int width, int height) const {
  ArrowGeometry g{};
  const double left = 8, right = width - 8.0;
  g.square_size = 80;
  g.square_left = std::floor((left + right) / 2) - 40;
  g.square_top = height - 14.0 - 80;
  // The cast keeps the remainder from being negative. An angle of -20 becomes 4294967276, whose
  // remainder 236 gives a start of 124; -40 gives 216 and 144, so the start rises as the angle
  // falls.
  const uint32_t angle = static_cast<uint32_t>(angle_.load());
  g.start_degrees = 360.0 - static_cast<double>(angle % 360);
  g.sweep_degrees = 270;
  const double radians = g.start_degrees * 0.017444445;
  const double cs = std::cos(radians), sn = std::sin(radians);
  const double cx = g.square_left + 40, cy = g.square_top + 40;
  // Corners of the arrow head relative to the centre before turning. They lie around y = -40, on
  // the circle's top edge, and are rotated by the start angle so that the head stays at that end
  // of the arc.
  const double px[3] = {5, -3, -3}, py[3] = {-40, -48, -32};
  for (int i = 0; i < 3; ++i) {
    g.head_x[i] = cx + px[i] * cs - py[i] * sn;
    g.head_y[i] = cy + px[i] * sn + py[i] * cs;
  }
  return g;
}

void HeadlessProgressHost::RunModal(BvBackTaskDlg& dlg, void* /*parent*/) {
  dlg.OnInitDialog();
  while (!dlg.Ended()) {
    // Waits in steps of 1 ms so that a command's end or a cancel cuts the period short.
    for (uint32_t waited = 0; waited < period_ms_ && !dlg.Ended() && dlg.CommandRunning(); ++waited)
      bvsys::Sleep(1);
    if (dlg.Ended()) break;
    dlg.OnTimer();
  }
}

// ---- BvBackTask -------------------------------------------------------------------------

BvBackTask::BvBackTask() {
  // Created suspended so that worker_id_ is set before the thread runs. If creation fails, thread_
  // stays null and each Start call returns 1.
  thread_ = bvsys::Thread::CreateSuspended([this] { return ThreadProc(); });
  if (thread_) {
    worker_id_ = thread_->Id();
    thread_->Resume();
  }
}

BvBackTask::~BvBackTask() { Shutdown(); }

void BvBackTask::Shutdown() {
  // A second call does nothing, so the destructor may follow an explicit Shutdown.
  if (shut_down_) return;
  shut_down_ = true;
  if (command_.load() != kIdle) StopAndWait(1000);
  {
    // Set under mutex_, or the worker could check quit_, miss the change and go to sleep after the
    // notification.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_) {
    // Has no limit: a command that outlasted the 1000 ms above is still waited for, because the
    // thread uses this object.
    thread_->Wait(bvsys::kInfinite);
    thread_.reset();
  }
}

void BvBackTask::SetDocumentOpener(const std::string& program) {
  std::lock_guard lock(g_opener_mutex);
  DocumentOpener() = program;
}

void BvBackTask::OnOutput(const std::string&) {}
uint32_t BvBackTask::OnWaitStart() { return 0; }
void BvBackTask::OnWaitEnd(uint32_t) {}
uint32_t BvBackTask::OnWaitPoll(uint32_t) { return kEndedByPoll; }
bool BvBackTask::OnIdleCheck(uint32_t) { return true; }
// The first idle check comes after 3000 ms without output, later ones every 250 ms.
uint32_t BvBackTask::IdleInterval(uint32_t idle_count) { return idle_count == 0 ? 3000 : 250; }

int BvBackTask::Begin(uint32_t command) {
  // Called with mutex_ held, after the parameters were written.
  command_ = command;
  wake_.notify_all();
  return 0;
}

int BvBackTask::StartShellExecute(const std::wstring& file, const std::wstring& parameters,
                                  const std::wstring& directory, const std::wstring& verb) {
  std::lock_guard lock(mutex_);
  // Checked under mutex_, so of two threads starting at once one gets 0 and the other finds the
  // field taken and gets 1. It also keeps the parameters unchanged while a command runs.
  if (command_.load() != kIdle || !thread_ || shut_down_) return 1;
  file_ = file;
  parameters_ = parameters;
  directory_ = directory;
  verb_ = verb;
  have_argv_ = false;
  timeout_ms_ = kShellExecuteTimeoutMs;
  exit_code_ = -1;
  return Begin(kShellExecute);
}

int BvBackTask::StartProcess(const std::wstring& executable, const std::wstring& arguments,
                             const std::wstring& directory, uint32_t timeout_ms) {
  std::lock_guard lock(mutex_);
  if (command_.load() != kIdle || !thread_ || shut_down_) return 1;
  file_ = executable;
  parameters_ = arguments;
  directory_ = directory;
  verb_.clear();
  have_argv_ = false;
  timeout_ms_ = timeout_ms;
  exit_code_ = -1;
  return Begin(kRunProcess);
}

int BvBackTask::StartProcessArgs(const std::wstring& executable, std::vector<std::wstring> arguments,
                                 const std::wstring& directory, uint32_t timeout_ms) {
  std::lock_guard lock(mutex_);
  if (command_.load() != kIdle || !thread_ || shut_down_) return 1;
  file_ = executable;
  parameters_.clear();
  argv_ = std::move(arguments);
  // The arguments reach the process one by one without being split, so one with spaces or quotes
  // needs no quoting.
  have_argv_ = true;
  directory_ = directory;
  verb_.clear();
  timeout_ms_ = timeout_ms;
  exit_code_ = -1;
  return Begin(kRunProcess);
}

int BvBackTask::StartWait(uint32_t timeout_ms) {
  std::lock_guard lock(mutex_);
  if (command_.load() != kIdle || !thread_ || shut_down_) return 1;
  timeout_ms_ = timeout_ms;
  // exit_code_ is left alone, so it still holds the value of the last process.
  return Begin(kTimedWait);
}

int BvBackTask::StartShowDialog(const std::wstring& message) {
  std::lock_guard lock(mutex_);
  if (command_.load() != kIdle || !thread_ || shut_down_) return 1;
  // No time limit applies here: the dialog stays until a stop is requested.
  timeout_ms_ = 0;
  message_ = message;
  return Begin(kShowDialog);
}

// Returns true when the command is still running at the end of the limit, false once it is idle.
bool BvBackTask::StopAndWait(uint32_t timeout_ms) {
  if (command_.load() == kIdle) return false;
  RequestStop(command_);
  const uint32_t start = bvsys::GetTickCount();
  while (command_.load() != kIdle) {
    // Unsigned subtraction stays right when the tick count wraps: from 4294967290 to 5 gives 11.
    if (bvsys::GetTickCount() - start >= timeout_ms) return true;
    bvsys::Sleep(1);
  }
  return false;
}

uint32_t BvBackTask::RunWithProgress(void* parent, const std::wstring& message, bool cancel_allowed,
                                     bool disable_before, bool enable_after) {
  // The two flags let a series of commands stay busy throughout: the first call sets the flag and
  // the last one clears it.
  if (disable_before) g_busy = true;
  // A command that has already ended needs no dialog, and its stored result is returned directly.
  if (command_.load() != kIdle) {
    {
      BvBackTaskDlg dlg(*this, message, cancel_allowed);
      CurrentProgressDialogHost().RunModal(dlg, parent);
      ClearProgressWindow();
    }
    // A cancelled command is still ending: its result is not stored yet.
    if (command_.load() != kIdle && StopAndWait(1000)) {
      if (enable_after) g_busy = false;
      return kStopped;
    }
  }
  if (enable_after) g_busy = false;
  return result_.load();
}

// A limit of 0 has expired at once; kNoTimeout never expires.
bool BvBackTask::TimedOut(uint32_t start) const {
  return timeout_ms_ != kNoTimeout && bvsys::GetTickCount() - start >= timeout_ms_;
}

uint32_t BvBackTask::ThreadProc() {
  for (;;) {
    uint32_t command;
    {
      std::unique_lock lock(mutex_);
      // The condition is tested before sleeping, so a command set while the worker was busy ending
      // the last one is not lost.
      wake_.wait(lock, [this] { return quit_ || command_.load() != kIdle; });
      if (quit_) break;
      command = command_.load();
    }
    uint32_t result = 0;
    bool ran = true;
    try {
      switch (command) {
        case kShellExecute: result = RunShellExecute(); break;
        case kRunProcess: result = RunProcess(); break;
        case kTimedWait: result = WaitLoop(); break;
        case kShowDialog: result = ShowProgressDialog(); break;
        case kStopRequested:
          // Stopped before it was taken up: the command did not run.
          result = kStopped;
          break;
        default: ran = false; break;
      }
    } catch (const std::exception& e) {
      BvTask::ExceptionFilter(nullptr, "backtask", BvTask::kCppExceptionCode, e.what());
    } catch (...) {
      BvTask::ExceptionFilter(nullptr, "backtask", BvTask::kCppExceptionCode, "unknown exception");
    }
    // The result is stored before the field turns idle, because a caller that sees idle reads
    // result_ straight away.
    if (ran) result_ = result;
    command_ = kIdle;
    // Called after the field is idle, so a dialog woken by it finds the command ended.
    std::lock_guard lock(end_wake_mutex_);
    if (end_wake_) end_wake_();
  }
  return 0;
}

uint32_t BvBackTask::RunShellExecute() {
  const uint32_t start = bvsys::GetTickCount();
  std::string file, directory;
  std::vector<std::wstring> params;
  {
    // Copies are taken under the lock, and the launch itself runs without it.
    std::lock_guard lock(mutex_);
    file = Utf16ToUtf8(file_);
    directory = Utf16ToUtf8(directory_);
    params = SplitArguments(parameters_);
  }

  bvsys::SpawnOptions options;
  options.working_dir = directory;
  const bool is_file = bvsys::GetPathKind(file) == bvsys::PathKind::kFile;
  // A .bat file is run by the shell and needs no execute permission. Other files run directly when
  // executable, and the rest go to the opener without the parameters.
  if (is_file && EndsWithBat(file)) {
    options.argv = {"/bin/sh", Operand(file)};
  } else if (is_file && bvsys::IsExecutable(file)) {
    options.argv = {file};
  } else {
    // A document: the desktop's opener decides what shows it.
    std::lock_guard lock(g_opener_mutex);
    options.argv = {DocumentOpener(), Operand(file)};
    params.clear();
  }
  // Without a file name there is nothing to open, so the opener is not started with an empty
  // operand.
  if (file.empty()) options.argv.clear();
  for (const std::wstring& p : params) options.argv.push_back(Utf16ToUtf8(p));

  int error = 0;
  std::unique_ptr<bvsys::Process> process = bvsys::Process::Spawn(options, &error);
  if (!process) {
    OnOutput("ERROR: ShellExecuteEx(): " + bvsys::SystemErrorText(error) + "\r\n");
    return kLaunchFailed;
  }
  uint32_t result = kSuccess;
  for (;;) {
    if (process->Ended()) break;
    if (TimedOut(start) || command_.load() != kShellExecute) {
      // Asks again because the process may have ended since the check above; that counts as
      // success, not as a timeout.
      result = process->Ended() ? kSuccess : kTimedOut;
      break;
    }
    bvsys::Sleep(1);
  }
  process->Terminate();
  exit_code_ = process->ExitCode();
  // A stop outranks both success and timeout.
  if (command_.load() != kShellExecute) result = kStopped;
  return result;
}

uint32_t BvBackTask::RunProcess() {
  const uint32_t start = bvsys::GetTickCount();
  std::string executable, directory;
  std::vector<std::wstring> args;
  {
    std::lock_guard lock(mutex_);
    executable = Utf16ToUtf8(file_);
    directory = Utf16ToUtf8(directory_);
    args = have_argv_ ? argv_ : SplitArguments(parameters_);
  }

  int missing = 0;
  // Only a name with a slash is checked here, as a bare name is not a path. A missing file is
  // reported and its folder becomes the working folder if none was given ("/opt/t/run" gives
  // "/opt/t"), but the launch is still tried.
  if (executable.find('/') != std::string::npos &&
      bvsys::GetPathKind(executable, true, &missing) == bvsys::PathKind::kNone) {
    OnOutput("ERROR: GetShortPathName(): " + bvsys::SystemErrorText(missing) + "\r\n");
    if (directory.empty()) {
      const size_t slash = executable.rfind('/');
      if (slash != std::string::npos) directory = executable.substr(0, slash);
    }
  }

  bvsys::SpawnOptions options;
  if (EndsWithBat(executable)) {
    options.argv = {"/bin/sh", Operand(executable)};
  } else {
    options.argv = {executable};
  }
  for (const std::wstring& a : args) options.argv.push_back(Utf16ToUtf8(a));
  options.working_dir = directory;
  options.inherit_environment = false;
  options.environment = BuildChildEnvironment(bvsys::CurrentEnvironment(), directory);
  options.pipe_input = true;
  options.pipe_output = true;

  std::unique_ptr<bvsys::Process> process;
  int error = 0;
  bvsys::SpawnPipeErrors pipe_errors;
  // Up to five attempts, with pipe errors reported after each one and the launch error only after
  // the last.
  for (int attempt = 0; attempt < 5 && !process; ++attempt) {
    process = bvsys::Process::Spawn(options, &error, &pipe_errors);
    if (pipe_errors.input)
      OnOutput("ERROR: CreatePipe(IN): " + bvsys::SystemErrorText(pipe_errors.input) + "\r\n");
    if (pipe_errors.output)
      OnOutput("ERROR: CreatePipe(OUT): " + bvsys::SystemErrorText(pipe_errors.output) + "\r\n");
  }
  if (!process) {
    OnOutput("ERROR: Can not launch process: " + bvsys::SystemErrorText(error) + "\r\n");
    exit_code_ = -1;
    return kLaunchFailed;
  }

  std::string output;
  // Without an output pipe the loop starts as if the output had ended and just waits for the
  // process.
  bool eof = process->OutputFd() < 0;
  uint32_t idle_count = 0;
  uint32_t last_check = bvsys::GetTickCount();
  // Bounds the wait after the process has ended while its pipe is still open, for instance because
  // a child of its own holds it. Only passes without output count, and the loop leaves at the
  // 500th.
  int countdown = 500;
  while (command_.load() == kRunProcess && !TimedOut(start)) {
    bool got_output = false;
    if (!eof) {
      switch (process->ReadOutput(output, 1)) {
        case bvsys::Process::Output::kData:
          OnOutput(output);
          idle_count = 0;
          last_check = bvsys::GetTickCount();
          got_output = true;
          break;
        case bvsys::Process::Output::kNothing: break;
        case bvsys::Process::Output::kEnded: eof = true; break;
      }
    } else {
      bvsys::Sleep(1);
    }
    if (!got_output) {
      const uint32_t now = bvsys::GetTickCount();
      if (now - last_check >= IdleInterval(idle_count)) {
        // A refusal ends the process but not the loop, which goes on to collect the remaining
        // output.
        if (!OnIdleCheck(idle_count)) process->Terminate();
        ++idle_count;
        last_check = now;
      }
    }
    std::this_thread::yield();
    if (process->Ended()) {
      // Output still on its way is collected; a closed pipe has no more.
      if (eof) break;
      if (!got_output && --countdown <= 0) break;
    }
  }

  // Taken before Terminate, so the time spent ending the process cannot turn a success into a
  // timeout.
  const bool timed_out = TimedOut(start);
  process->Terminate();
  exit_code_ = process->ExitCode();
  uint32_t result = timed_out ? kTimedOut : kSuccess;
  if (command_.load() != kRunProcess) result = kStopped;
  return result;
}

uint32_t BvBackTask::WaitLoop() {
  const uint32_t first = OnWaitStart();
  // A nonzero answer is the result at once; there is no polling, and OnWaitEnd is not called.
  if (first != 0) return first;
  const uint32_t start = bvsys::GetTickCount();
  uint32_t last = 0;
  uint32_t index = 0;
  while (command_.load() == kTimedWait && last == 0 && !TimedOut(start)) {
    last = OnWaitPoll(index++);
    bvsys::Sleep(1);
  }
  uint32_t result;
  // The order matters when several apply: a stop comes before a timeout, and a timeout before the
  // answer of the last poll.
  if (command_.load() != kTimedWait) {
    result = kStopped;
  } else if (TimedOut(start)) {
    result = kTimedOut;
  } else {
    result = last;
  }
  OnWaitEnd(result);
  return result;
}

uint32_t BvBackTask::ShowProgressDialog() {
  std::wstring message;
  {
    std::lock_guard lock(mutex_);
    message = message_;
  }
  // Cancelling is off, so the dialog closes only when another thread requests a stop.
  auto dlg = std::make_unique<BvBackTaskDlg>(*this, message, false);
  worker_dialog_ = dlg.get();
  CurrentProgressDialogHost().RunModal(*dlg, nullptr);
  ClearProgressWindow();
  // The pointer is borrowed from dlg, so it is cleared before dlg is destroyed on return.
  worker_dialog_ = nullptr;
  return kSuccess;
}
