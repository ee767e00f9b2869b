/*
 * Drives BvBackTask, which runs one command at a time on a worker: a process, a shell execute, a
 * timed wait or a progress window. A test starts a command, where 0 means accepted, waits until
 * CommandState() is kIdle and then reads LastResult() and, for processes, ExitCode(). Subclasses
 * override the hooks that the worker calls, so data shared with them is atomic, guarded by a
 * mutex, set before the start or read after the end. The progress tests put doubles behind the
 * dialog host. The last tests call the helpers for arguments, environment and error texts
 * directly, without a task.
 */
#include "tasks/backtask.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/text/convert.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/progresswindow.h"

namespace fs = std::filesystem;

namespace {

// Collects the output of its processes.
class CaptureTask : public BvBackTask {
 public:
  // The worker may still call OnOutput, which needs mutex_ and output_. Shutting down here ends
  // the command while the override and both members still exist; the base destructor would be too
  // late.
  ~CaptureTask() override { Shutdown(); }
  std::string Output() {
    // The worker may be appending at this moment, so the text is copied under the lock. Nothing
    // clears it between commands: a task that is started again goes on collecting into the same
    // string.
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Waits for the running command to end; false after `ms`.
  bool WaitIdle(uint32_t ms = 10000) {
    const uint32_t start = bvsys::GetTickCount();
    while (CommandState() != kIdle) {
      // The unsigned difference stays right when the tick counter wraps: from 4294967290 to 10 it
      // gives 16 ms.
      if (bvsys::GetTickCount() - start > ms) return false;
      bvsys::Sleep(1);
    }
    return true;
  }

 protected:
  void OnOutput(const std::string& text) override {
    std::lock_guard lock(mutex_);
    output_ += text;
  }

 private:
  std::mutex mutex_;
  std::string output_;
};

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/backtask_XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so the template has to be a writable
    // array; path_ keeps a copy of it.
    path_ = mkdtemp(tmpl);
  }
  // Tests declare the directory before the task, so the task is destroyed first and its command
  // has ended before the files go.
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  // Writes a file; `mode` 0755 makes it executable.
  std::string Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
    const std::string p = path_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the content is complete
    // before the mode is set and before anyone runs the file.
    std::ofstream(p) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }

 private:
  std::string path_;
};

std::wstring W(const std::string& s) { return Utf8ToUtf16(s); }

// Waits until `done` holds; false after `ms` (a failure limit only).
template <class F>
bool WaitFor(F done, uint32_t ms = 10000) {
  const uint32_t start = bvsys::GetTickCount();
  // The condition is tested before the clock, so one that already holds passes whatever the limit
  // is.
  while (!done()) {
    if (bvsys::GetTickCount() - start > ms) return false;
    bvsys::Sleep(1);
  }
  return true;
}

// ---- Process runner -------------------------------------------------------------

TEST(BackTaskProcessTest, CapturesOutputAndExitCode) {
  CaptureTask task;
  ASSERT_EQ(task.StartProcess(L"/bin/sh", L"-c \"echo hello; echo oops >&2; exit 7\"", L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  // The result tells how the command ended, not what the program thought of it: exit status 7 is
  // still kSuccess, and the status is found in ExitCode() alone.
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  EXPECT_EQ(task.ExitCode(), 7);
  EXPECT_EQ(task.Output(), "hello\noops\n");
}

TEST(BackTaskProcessTest, StartWhileRunningIsRefused) {
  CaptureTask task;
  // exec replaces the shell by sleep, so the process that gets killed is the sleep itself and no
  // child is left behind holding the output pipe.
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sh", {L"-c", L"echo up; exec sleep 5"}, L""), 0);
  // A start of either kind answers 1 while a command runs and leaves that command alone, as the
  // output awaited below shows.
  EXPECT_EQ(task.StartWait(), 1);
  EXPECT_EQ(task.StartProcess(L"/bin/true", L"", L""), 1);
  ASSERT_TRUE(WaitFor([&] { return task.Output() == "up\n"; }));  // the process runs
  // False goes with a stop that worked: the task is idle again, since the loop below can start its
  // next command.
  EXPECT_FALSE(task.StopAndWait(5000));
  EXPECT_EQ(task.LastResult(), BvBackTask::kStopped);
  EXPECT_EQ(task.ExitCode(), 255);  // killed

  // Stopped before or after the worker took it up: reported as stopped,
  // never as the previous command's result.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(task.StartProcess(L"/bin/sleep", L"5", L""), 0);
    EXPECT_FALSE(task.StopAndWait(5000));
    EXPECT_EQ(task.LastResult(), BvBackTask::kStopped);
  }
}

TEST(BackTaskProcessTest, ArgumentsAreNeverInterpretedByAShell) {
  TempDir dir;
  const std::string marker = dir.path() + "/injected";
  CaptureTask task;
  // printf receives the text as one argument; the ; and $( ) stay text.
  const std::wstring args = W("\"%s|\" \"a b\" \"x; touch " + marker + "\" \"$(touch " + marker + ")\"");
  // The text splits into four arguments: the format %s| and three values. printf repeats its
  // format for each value, so every value comes out followed by a bar, which shows where one
  // argument ends and the next begins.
  ASSERT_EQ(task.StartProcess(L"/usr/bin/printf", args, L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.Output(), "a b|x; touch " + marker + "|$(touch " + marker + ")|");
  // Had a shell read the text, either touch would have made this file.
  EXPECT_FALSE(fs::exists(marker));
}

TEST(BackTaskProcessTest, BatFileRunsUnderTheShell) {
  TempDir dir;
  // A blank in the path and an upper-case extension; no execute permission.
  const std::string bat = dir.Write("my script.BAT", "echo \"[$1][$2]\"\nexit 3\n", 0644);
  CaptureTask task;
  ASSERT_EQ(task.StartProcess(W(bat), L"\"one two\" three", L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  // The file cannot be executed itself, so this output shows that a shell read it. The quoted pair
  // arrives as $1, blank included, and the script's own exit status comes through.
  EXPECT_EQ(task.Output(), "[one two][three]\n");
  EXPECT_EQ(task.ExitCode(), 3);
}

TEST(BackTaskProcessTest, WorkingDirectoryAndPath) {
  TempDir dir;
  CaptureTask task;
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sh", {L"-c", L"pwd; echo \"$PATH\""}, W(dir.path())), 0);
  ASSERT_TRUE(task.WaitIdle());
  const char* path = std::getenv("PATH");
  // The working directory goes to the end of PATH, so a program found in the inherited directories
  // wins over one of the same name there.
  EXPECT_EQ(task.Output(), dir.path() + "\n" + std::string(path ? path : "") + ":" + dir.path() + "\n");
}

TEST(BackTaskProcessTest, ChildGetsNoDescriptorsButItsPipes) {
  // A descriptor opened without close-on-exec must still not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  // The script lists 0, 1 and 2 besides this descriptor, so a lower number would be tested twice
  // and spoil the expected text.
  ASSERT_GE(leaky, 3);
  CaptureTask task;
  // Prints the numbers that are open in the shell itself. With leaky 5 it tries 0 1 2 5, and 5
  // must not appear.
  const std::wstring script = W("for fd in 0 1 2 " + std::to_string(leaky) +
                                "; do [ -e /proc/self/fd/$fd ] && printf '%s ' $fd; done");
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sh", {L"-c", script}, L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  ::close(leaky);
  EXPECT_EQ(task.Output(), "0 1 2 ");
}

TEST(BackTaskProcessTest, LaunchFailures) {
  TempDir dir;
  CaptureTask task;
  const std::string missing = dir.path() + "/missing/tool";
  // The start is accepted although the program does not exist: launching is the worker's job, so
  // the failure shows up later, as kLaunchFailed, as exit code -1 and as error lines in the
  // output.
  ASSERT_EQ(task.StartProcess(W(missing), L"", L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.LastResult(), BvBackTask::kLaunchFailed);
  EXPECT_EQ(task.ExitCode(), -1);
  EXPECT_EQ(task.Output(),
            "ERROR: GetShortPathName(): No such file or directory\r\n"
            "ERROR: Can not launch process: No such file or directory\r\n");

  CaptureTask bad_dir;
  ASSERT_EQ(bad_dir.StartProcess(L"/bin/true", L"", W(dir.path() + "/nowhere")), 0);
  ASSERT_TRUE(bad_dir.WaitIdle());
  EXPECT_EQ(bad_dir.LastResult(), BvBackTask::kLaunchFailed);
  // rfind with position 0 tests for a prefix and leaves the system's wording open. The program
  // exists here, so the text begins with the launch error, without the GetShortPathName line of
  // the case above.
  EXPECT_EQ(bad_dir.Output().rfind("ERROR: Can not launch process: ", 0), 0u);
}

TEST(BackTaskProcessTest, TimeOutEndsTheProcess) {
  CaptureTask task;
  // The last argument is the limit in milliseconds. It leaves the shell time to print its line,
  // and sleep would outlast it by far; what was printed before the limit is kept.
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sh", {L"-c", L"echo started; exec sleep 10"}, L"", 1000), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.LastResult(), BvBackTask::kTimedOut);
  EXPECT_EQ(task.ExitCode(), 255);
  EXPECT_EQ(task.Output(), "started\n");
}

TEST(BackTaskProcessTest, OutputHeldOpenByAGrandchildDoesNotHoldTheRunner) {
  TempDir dir;
  const std::string pid_file = dir.path() + "/grandchild";
  CaptureTask task;
  const uint32_t start = bvsys::GetTickCount();
  // The background sleep keeps the output pipe open after the shell ends,
  // far longer than the runner takes to collect the last output.
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sh",
                                  {L"-c", W("sleep 120 & echo $! > '" + pid_file + "'; echo done")}, L""),
            0);
  // The limit lies below the 120 seconds of the sleep: a runner that read until the pipe closed
  // would exceed it and fail here.
  ASSERT_TRUE(task.WaitIdle(60000));
  EXPECT_LT(bvsys::GetTickCount() - start, 60000u);
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  EXPECT_EQ(task.ExitCode(), 0);
  EXPECT_EQ(task.Output(), "done\n");
  int grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  // The sleep outlives its shell, so the test ends it. The number stays 0 if the file could not be
  // read, and kill with 0 would signal the test's own process group.
  if (grandchild > 0) ::kill(grandchild, SIGKILL);
}

// Short idle intervals; the third idle check kills the process.
class IdleTask : public CaptureTask {
 public:
  // Plain vectors will do: the worker fills them, and the test reads them after WaitIdle.
  std::vector<uint32_t> checks;
  std::vector<uint32_t> ticks;

 protected:
  bool OnIdleCheck(uint32_t idle_count) override {
    checks.push_back(idle_count);
    ticks.push_back(bvsys::GetTickCount());
    return idle_count < 2;
  }
  uint32_t IdleInterval(uint32_t idle_count) override { return idle_count == 0 ? 60 : 20; }
};

TEST(BackTaskProcessTest, IdleChecksCanKillASilentProcess) {
  IdleTask task;
  const uint32_t start = bvsys::GetTickCount();
  ASSERT_EQ(task.StartProcessArgs(L"/bin/sleep", {L"10"}, L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  // A kill by the idle check counts neither as a stop nor as a timeout; exit code 255 is what
  // tells it from a normal end.
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  EXPECT_EQ(task.ExitCode(), 255);
  // The check that answers false kills the process; checks may go on until
  // the runner sees that it has ended.
  ASSERT_GE(task.checks.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(task.checks.begin(), task.checks.begin() + 3),
            (std::vector<uint32_t>{0, 1, 2}));
  // Each check comes an interval after the runner's previous decision; the
  // hook reads the clock a little later than the runner did, so only the
  // time since the start is certain: 60 ms, then 20 ms more per check.
  EXPECT_GE(task.ticks[0] - start, 60u);
  EXPECT_GE(task.ticks[1] - start, 80u);
  EXPECT_GE(task.ticks[2] - start, 100u);
}

TEST(BackTaskProcessTest, BaseIdleIntervals) {
  // The using declarations make the protected hooks public, so the base answers can be checked
  // without starting a command.
  struct Probe : BvBackTask {
    using BvBackTask::IdleInterval;
    using BvBackTask::OnIdleCheck;
    using BvBackTask::OnWaitPoll;
  } probe;
  EXPECT_EQ(probe.IdleInterval(0), 3000u);
  EXPECT_EQ(probe.IdleInterval(1), 250u);
  EXPECT_EQ(probe.IdleInterval(7), 250u);
  EXPECT_TRUE(probe.OnIdleCheck(0));
  // An answer other than 0 ends a timed wait and becomes its result. This is why a plain
  // BvBackTask ends its wait at the first poll, with kEndedByPoll.
  EXPECT_EQ(probe.OnWaitPoll(0), 2u);
}

// ---- Shell execute -----------------------------------------------------------------

TEST(BackTaskShellTest, ExecutablesRunAndDocumentsGoToTheOpener) {
  TempDir dir;
  const std::string log = dir.path() + "/opened";
  const std::string opener = dir.Write("opener", "#!/bin/sh\necho \"$#:$1\" > '" + log + "'\nexit 4\n", 0755);
  // The opener is a static setting shared by all tasks, so the end of the test sets xdg-open
  // again.
  BvBackTask::SetDocumentOpener(opener);
  const std::string doc = dir.Write("report one.pdf", "%PDF");
  const std::string tool = dir.Write("tool", "#!/bin/sh\n[ \"$1\" = 'a b' ] && exit 9\nexit 1\n", 0755);

  CaptureTask task;
  ASSERT_EQ(task.StartShellExecute(W(doc), L"ignored", L"", L"open"), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  EXPECT_EQ(task.ExitCode(), 4);
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  // The count 1 shows two things: the blank in the name does not split the path, and the
  // parameters given for a document are not passed on.
  EXPECT_EQ(line, "1:" + doc);

  ASSERT_EQ(task.StartShellExecute(W(tool), L"\"a b\"", W(dir.path()), L""), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  // The script exits with 9 only if its first argument is exactly "a b", and with 1 otherwise.
  EXPECT_EQ(task.ExitCode(), 9);

  // A document whose name starts with "-" reaches the opener as a path, not
  // as an option.
  ASSERT_EQ(task.StartShellExecute(L"--help", L"", L"", L"open"), 0);
  ASSERT_TRUE(task.WaitIdle());
  std::ifstream again(log);
  std::getline(again, line);
  EXPECT_EQ(line, "1:./--help");

  BvBackTask::SetDocumentOpener(dir.path() + "/no-opener");
  ASSERT_EQ(task.StartShellExecute(W(doc), L"", L"", L"open"), 0);
  ASSERT_TRUE(task.WaitIdle());
  EXPECT_EQ(task.LastResult(), BvBackTask::kLaunchFailed);
  // The task has collected output since its first command, so this prefix also requires that the
  // three commands before left none.
  EXPECT_EQ(task.Output().rfind("ERROR: ShellExecuteEx(): ", 0), 0u);
  BvBackTask::SetDocumentOpener("xdg-open");
}

TEST(BackTaskShellTest, StopEndsTheLaunchedProgram) {
  TempDir dir;
  const std::string started = dir.path() + "/started";
  // The marker is made before the sleep, so once it exists the stop meets a running program and
  // not a command still waiting for the worker.
  const std::string tool = dir.Write("slow", "#!/bin/sh\ntouch '" + started + "'\nexec sleep 10\n", 0755);
  CaptureTask task;
  ASSERT_EQ(task.StartShellExecute(W(tool), L"", L"", L""), 0);
  ASSERT_TRUE(WaitFor([&] { return fs::exists(started); }));  // the program runs
  EXPECT_FALSE(task.StopAndWait(5000));
  EXPECT_EQ(task.LastResult(), BvBackTask::kStopped);
  EXPECT_EQ(task.ExitCode(), 255);
}

// ---- Timed wait -------------------------------------------------------------------

class WaitTask : public BvBackTask {
 public:
  ~WaitTask() override { Shutdown(); }
  uint32_t start_answer = 0;
  // This and the two answers are plain fields that the worker reads, so tests set them before
  // StartWait.
  uint32_t finish_after = 3;  // polls answering 0 before `finish_answer`
  uint32_t finish_answer = 9;
  std::atomic<int> end_calls{0};
  std::atomic<uint32_t> end_result{0};
  std::atomic<uint32_t> polls{0};

 protected:
  uint32_t OnWaitStart() override { return start_answer; }
  uint32_t OnWaitPoll(uint32_t index) override {
    // Polls are numbered from 0 without gaps. The counter is not set back, so this holds for the
    // first wait of a task; the tests here start each WaitTask once.
    EXPECT_EQ(index, polls.load());
    ++polls;
    // With finish_after 3, indexes 0 and 1 answer 0 and the wait goes on; index 2 gives 3 >= 3 and
    // answers 9, so three polls are made.
    return index + 1 >= finish_after ? finish_answer : 0;
  }
  void OnWaitEnd(uint32_t result) override {
    // Stored before the count goes up, so a reader that sees the call counted also sees its
    // result.
    end_result = result;
    ++end_calls;
  }
};

void WaitIdle(BvBackTask& task) {
  while (task.CommandState() != BvBackTask::kIdle) bvsys::Sleep(1);
}

TEST(BackTaskWaitTest, BaseHooksEndAtOnceWithResult2) {
  BvBackTask task;
  ASSERT_EQ(task.StartWait(), 0);
  WaitIdle(task);
  EXPECT_EQ(task.LastResult(), BvBackTask::kEndedByPoll);
}

TEST(BackTaskWaitTest, HookResults) {
  WaitTask polled;
  ASSERT_EQ(polled.StartWait(), 0);
  WaitIdle(polled);
  EXPECT_EQ(polled.LastResult(), 9u);
  EXPECT_EQ(polled.polls, 3u);
  EXPECT_EQ(polled.end_calls, 1);
  EXPECT_EQ(polled.end_result, 9u);

  WaitTask refused;
  // An answer other than 0 from OnWaitStart ends the command before any poll and becomes its
  // result.
  refused.start_answer = 11;
  ASSERT_EQ(refused.StartWait(), 0);
  WaitIdle(refused);
  EXPECT_EQ(refused.LastResult(), 11u);
  EXPECT_EQ(refused.polls, 0u);
  EXPECT_EQ(refused.end_calls, 0);  // no end call after a refused start

  WaitTask timed;
  // So many polls that the 30 ms limit comes first; the end hook must then receive kTimedOut as
  // well.
  timed.finish_after = 1000000;
  ASSERT_EQ(timed.StartWait(30), 0);
  WaitIdle(timed);
  EXPECT_EQ(timed.LastResult(), BvBackTask::kTimedOut);
  EXPECT_EQ(timed.end_result, BvBackTask::kTimedOut);

  WaitTask stopped;
  stopped.finish_after = 1000000;
  ASSERT_EQ(stopped.StartWait(), 0);
  // Stopped once the wait runs (a stop before the worker takes the command
  // up ends it without the hooks).
  ASSERT_TRUE(WaitFor([&] { return stopped.polls > 0; }));
  EXPECT_FALSE(stopped.StopAndWait(5000));
  EXPECT_EQ(stopped.LastResult(), BvBackTask::kStopped);
  EXPECT_EQ(stopped.end_result, BvBackTask::kStopped);
}

// A hook that ignores stop requests: it returns 1300 ms after the shutdown
// began.
class StubbornTask : public BvBackTask {
 public:
  ~StubbornTask() override { Shutdown(); }
  std::atomic<bool> in_poll{false};
  std::atomic<bool> shutting_down{false};
  std::atomic<uint32_t> shutdown_start{0};

 protected:
  uint32_t OnWaitPoll(uint32_t) override {
    in_poll = true;
    while (!shutting_down || bvsys::GetTickCount() - shutdown_start < 1300) bvsys::Sleep(1);
    // 0 asks for another poll, so the end comes from the stop request and the result is kStopped.
    return 0;
  }
};

TEST(BackTaskWaitTest, DestructionWaitsForAHangingCommand) {
  uint32_t elapsed;
  {
    StubbornTask task;
    ASSERT_EQ(task.StartWait(), 0);
    ASSERT_TRUE(WaitFor([&] { return task.in_poll.load(); }));
    const uint32_t start = bvsys::GetTickCount();
    // The start time must be set before the flag. The hook reads it as soon as the flag is true,
    // and with the initial 0 it would measure the whole tick count and could return at once.
    task.shutdown_start = start;
    task.shutting_down = true;
    task.Shutdown();
    elapsed = bvsys::GetTickCount() - start;
    EXPECT_EQ(task.CommandState(), BvBackTask::kIdle);
    EXPECT_EQ(task.LastResult(), BvBackTask::kStopped);
  }
  EXPECT_GE(elapsed, 1300u);  // gave up waiting politely after a second, then waited for the end
}

// ---- Progress window -----------------------------------------------------------------

class ProgressTest : public ::testing::Test {
 protected:
  HeadlessProgressHost host_{10};
  // Declared after host_, so it is destroyed first and puts the previous host back while host_
  // still exists.
  testsupport::ScopedInstall installed_host_{&SetProgressDialogHost, &host_};
};

// Waits until released; records whether the progress window was up.
class GatedTask : public BvBackTask {
 public:
  ~GatedTask() override { Shutdown(); }
  std::atomic<bool> release{false};
  std::atomic<bool> saw_window{false};
  std::atomic<bool> saw_busy{false};

 protected:
  // The whole command happens in the start hook, whose answer other than 0 ends the wait without
  // polls. A hook is not interrupted from outside, so both loops watch the command's state
  // themselves; otherwise a stop, such as one from Cancel, would wait for them without end.
  uint32_t OnWaitStart() override {
    // As the project load does: wait for the window to be on screen.
    while (!CurrentProgressWindow() && !CommandIs(kStopRequested)) bvsys::Sleep(1);
    saw_window = CurrentProgressWindow() != nullptr;
    saw_busy = BackTaskBusy();
    while (!release && CommandIs(kTimedWait)) bvsys::Sleep(1);
    return CommandIs(kTimedWait) ? 42u : static_cast<uint32_t>(kStopped);
  }
};

TEST_F(ProgressTest, RunWithProgressShowsTheWindowUntilTheCommandEnds) {
  GatedTask task;
  ASSERT_EQ(task.StartWait(), 0);
  // RunWithProgress holds this thread until the command ends, so another thread has to release it,
  // a little after the hook has seen the window.
  std::thread releaser([&] {
    while (!task.saw_window) bvsys::Sleep(1);
    bvsys::Sleep(30);
    task.release = true;
  });
  EXPECT_EQ(task.RunWithProgress(nullptr, L"Loading", true, true, true), 42u);
  releaser.join();
  EXPECT_TRUE(task.saw_window);
  EXPECT_TRUE(task.saw_busy);
  EXPECT_FALSE(BackTaskBusy());
  EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(ProgressTest, QuickCommandReturnsItsStoredResult) {
  BvBackTask task;
  ASSERT_EQ(task.StartWait(), 0);
  const uint32_t start = bvsys::GetTickCount();
  // The command may be over before the dialog is asked for. Its stored result must still come
  // back, and without a noticeable delay.
  EXPECT_EQ(task.RunWithProgress(nullptr, L"", false, false, false), BvBackTask::kEndedByPoll);
  EXPECT_LE(bvsys::GetTickCount() - start, 1000u);
  EXPECT_FALSE(BackTaskBusy());
}

// A host that presses Cancel at the first timer tick.
class CancellingHost : public ProgressDialogHost {
 public:
  void RunModal(BvBackTaskDlg& dlg, void*) override {
    dlg.OnInitDialog();
    while (!dlg.Ended()) {
      bvsys::Sleep(5);
      // A tick answers false when no command runs any more; leaving here keeps the count to
      // presses made during the command.
      if (!dlg.OnTimer()) break;
      dlg.OnCancel();
      ++cancels;
    }
  }
  std::atomic<int> cancels{0};
};

TEST_F(ProgressTest, CancelStopsTheCommandOnlyWhenAllowed) {
  CancellingHost host;
  // Replaces the fixture's host for this test; installed_host_ still puts back the one from before
  // the fixture.
  SetProgressDialogHost(&host);

  GatedTask allowed;
  ASSERT_EQ(allowed.StartWait(), 0);
  // The first flag after the text allows cancelling. One press is enough then: it stops the
  // command and ends the dialog, so the count stays at 1.
  EXPECT_EQ(allowed.RunWithProgress(nullptr, L"", true, false, false), BvBackTask::kStopped);
  EXPECT_EQ(allowed.CommandState(), BvBackTask::kIdle);
  EXPECT_EQ(host.cancels.load(), 1);

  GatedTask refused;
  ASSERT_EQ(refused.StartWait(), 0);
  std::thread releaser([&] {
    // The count goes on from the 1 of the first task, so more than 2 means at least two refused
    // presses. If they fail to come, WaitFor gives up after its limit and the command is released
    // anyway, so the test fails at its last check instead of hanging.
    WaitFor([&] { return host.cancels > 2; });
    refused.release = true;
  });
  EXPECT_EQ(refused.RunWithProgress(nullptr, L"", false, false, false), 42u);
  releaser.join();
  EXPECT_GT(host.cancels.load(), 2);  // pressed on every tick, to no effect
}

TEST_F(ProgressTest, WorkerShowsTheWindowItself) {
  struct Window : ProgressWindowHandle {};
  BvBackTask task;
  ASSERT_EQ(task.StartShowDialog(L"Please wait"), 0);
  while (!CurrentProgressWindow()) bvsys::Sleep(1);
  EXPECT_EQ(task.CommandState(), BvBackTask::kShowDialog);
  // A message box meanwhile hides the worker's window and shows it again.
  auto* dlg = dynamic_cast<BvBackTaskDlg*>(CurrentProgressWindow());
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->Message(), L"Please wait");
  EXPECT_FALSE(dlg->CancelAllowed());
  std::vector<bool> seen;
  HeadlessMessageBox boxes;
  {
    testsupport::ScopedInstall installed(&SetMessageBoxBackend, &boxes);
    // The answer function runs while the box is up, so it sees the dialog as it is at that moment.
    // One box must leave exactly one entry, and that entry is false.
    boxes.SetAnswer([&](const std::wstring&, uint32_t) {
      seen.push_back(dlg->Visible());
      return IDOK;
    });
    AppMessageBox(L"meanwhile");
  }
  EXPECT_EQ(seen, (std::vector<bool>{false}));
  EXPECT_TRUE(dlg->Visible());

  EXPECT_FALSE(task.StopAndWait(5000));
  // Being stopped is the normal end of a shown window, so the result is kSuccess and not kStopped
  // as for the other commands.
  EXPECT_EQ(task.LastResult(), BvBackTask::kSuccess);
  EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST(BackTaskDlgTest, TimerTurnsTheArrowWhileTheCommandRuns) {
  WaitTask task;
  task.finish_after = 1000000;
  BvBackTaskDlg dlg(task, L"", true);
  dlg.OnInitDialog();
  EXPECT_EQ(CurrentProgressWindow(), &dlg);
  EXPECT_EQ(dlg.Angle(), -1);
  EXPECT_FALSE(dlg.OnTimer());  // nothing running: the dialog ends
  EXPECT_TRUE(dlg.Ended());

  BvBackTaskDlg second(task, L"", true);
  ASSERT_EQ(task.StartWait(), 0);
  EXPECT_TRUE(second.OnTimer());
  EXPECT_TRUE(second.OnTimer());
  // The angle starts at -1 and each tick takes 20 off: -1, -21, -41.
  EXPECT_EQ(second.Angle(), -41);
  // Angle -41 read unsigned: 4294967255 mod 360 = 215, so the arc starts at 145.
  const auto g = second.Arrow(200, 120);
  EXPECT_DOUBLE_EQ(g.start_degrees, 145.0);
  // The centre is (100, 66) and the square reaches 40 to each side: 100 - 40 = 60 and 66 - 40 =
  // 26.
  EXPECT_DOUBLE_EQ(g.square_left, 60.0);
  EXPECT_DOUBLE_EQ(g.square_top, 26.0);
  // The head's tip (5, -40) from the centre, turned by 145 degrees.
  const double r = 145.0 * 0.017444445;
  // The factor must be this one and not the exact pi / 180: at 145 degrees the two differ by about
  // 0.0013 radians, which moves a tip 40 away by about 0.05, far beyond the tolerance of 1e-9.
  EXPECT_NEAR(g.head_x[0], 100 + 5 * std::cos(r) + 40 * std::sin(r), 1e-9);
  EXPECT_NEAR(g.head_y[0], 66 + 5 * std::sin(r) - 40 * std::cos(r), 1e-9);
  task.StopAndWait(5000);
}

TEST(BackTaskDlgTest, TheCommandsEndWakesTheDialogOnceItHasEnded) {
  GatedTask task;
  BvBackTaskDlg dlg(task, L"", false);
  std::mutex m;
  std::condition_variable woken;
  int wakes = 0;
  bool running_at_wake = true;
  dlg.SetCommandEndWake([&] {
    std::lock_guard lock(m);
    ++wakes;
    // Reading the state inside the wake is the point of the test: the command must already count
    // as ended when the wake comes, or the tick that follows would find it running and keep the
    // dialog open.
    running_at_wake = dlg.CommandRunning();
    woken.notify_all();
  });
  // Makes the dialog the current progress window, which GatedTask's start hook waits for; without
  // it the command would not get as far as looking at release.
  dlg.OnInitDialog();
  ASSERT_EQ(task.StartWait(), 0);
  EXPECT_TRUE(dlg.CommandRunning());
  task.release = true;
  std::unique_lock lock(m);
  // The wake may come before this thread waits. The predicate is tested first, under the lock, so
  // an early wake is not lost.
  ASSERT_TRUE(woken.wait_for(lock, std::chrono::seconds(10), [&] { return wakes > 0; }));
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(running_at_wake);
  EXPECT_FALSE(dlg.OnTimer());  // the tick the wake asks for ends the dialog
}

// ---- Argument splitting and environment -------------------------------------------------

TEST(SplitArgumentsTest, QuotingRules) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> args;
  } cases[] = {
      {L"", {}},
      {L"  a  b\tc ", {L"a", L"b", L"c"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"x\"a b\"y", {L"xa by"}},
      {L"\"\"", {L""}},
      {L"a\\\\b", {L"a\\\\b"}},
      {L"a\\\"b", {L"a\"b"}},
      {L"\"a\\\\\" b", {L"a\\", L"b"}},
      {L"\"a\\\\\\\" b\"", {L"a\\\" b"}},
      {L"\"unterminated arg", {L"unterminated arg"}},
      {L"C:\\dir\\file.txt", {L"C:\\dir\\file.txt"}},
  };
  // A backslash is plain text unless a run of them stands before a quote. Each pair in such a run
  // gives one backslash; a single one left over makes the quote plain text, otherwise the quote
  // opens or closes. So two before a quote give one backslash and end the quoted part, while three
  // give one backslash and a literal quote.
  for (const Case& c : cases) EXPECT_EQ(SplitArguments(c.text), c.args) << Utf16ToUtf8(c.text);
}

TEST(ChildEnvironmentTest, WorkingDirectoryJoinsPath) {
  const std::vector<std::string> env = {"HOME=/h", "PATH=/a:/b", "Path=x"};
  // Names are compared with their case, so Path stays as it is.
  EXPECT_EQ(BuildChildEnvironment(env, "/w"),
            (std::vector<std::string>{"HOME=/h", "PATH=/a:/b:/w", "Path=x"}));
  EXPECT_EQ(BuildChildEnvironment(env, ""), env);
  // A colon separates the entries of PATH, so a directory with one in its name cannot be added and
  // the environment stays unchanged. Without a PATH, as in the next case, none is made up.
  EXPECT_EQ(BuildChildEnvironment(env, "/odd:dir"), env);
  EXPECT_EQ(BuildChildEnvironment({"HOME=/h"}, "/w"), (std::vector<std::string>{"HOME=/h"}));
}

TEST(FormatSystemErrorTest, KnownAndUnknownCodes) {
  EXPECT_EQ(FormatSystemError(ENOENT), L"No such file or directory");
  // A code without a system text gets this fixed one, which does not contain the number.
  EXPECT_EQ(FormatSystemError(99999), L"*Unknown error*");
}

}  // namespace
