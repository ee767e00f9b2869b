#include "tasks/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t FakeTick() { return g_now.load(); }

struct AbortCall {
  int code = 0;
  uint32_t thread_id = 0;
  void* user = nullptr;
  int count = 0;
};
AbortCall g_abort;

void Describe(std::wstring& text, uint32_t, void* user) { text = static_cast<const wchar_t*>(user); }
void Abort(int code, uint32_t tid, void* user) {
  g_abort.code = code;
  g_abort.thread_id = tid;
  g_abort.user = user;
  ++g_abort.count;
}

const WatchdogHooks kHooks{Describe, Abort};

class WatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bvtasks::testing::Reset();
    installs_.Add(&bvtasks::testing::SetTickSource, FakeTick, nullptr);
    installs_.Add(&bvtasks::testing::SetWatching, true, false);
    SetWatchdogTitle(L"Hang");
    g_now = 100000;
    g_abort = {};
    installs_.Add(&SetMessageBoxBackend, &boxes_);
    // Every prompt takes the user `answer_ms_` and is answered `answer_`.
    boxes_.SetAnswer([this](const std::wstring&, uint32_t) {
      g_now += answer_ms_;
      return answer_;
    });
  }
  void TearDown() override {
    installs_.Clear();
    bvtasks::testing::Reset();
  }

  // Advances the clock in watchdog periods for `ms`, running a pass after
  // each step; returns the tick of every prompt shown meanwhile.
  std::vector<uint32_t> Run(uint32_t ms) {
    std::vector<uint32_t> prompts;
    for (uint32_t t = 0; t < ms; t += kWatchdogPeriodMs) {
      g_now += kWatchdogPeriodMs;
      const size_t before = boxes_.Boxes().size();
      WatchdogCheck();
      if (boxes_.Boxes().size() > before) prompts.push_back(g_now.load());
    }
    return prompts;
  }

  HeadlessMessageBox boxes_;
  testsupport::InstallList installs_;
  int answer_ = IDNO;
  uint32_t answer_ms_ = 0;
};

TEST_F(WatchdogTest, PromptsOnlyForOperationsOverTheirLimit) {
  struct Case {
    uint32_t duration_ms;
    size_t prompts;
  } cases[] = {{4000, 0}, {5000, 0}, {5250, 1}, {6000, 1}};
  for (const Case& c : cases) {
    boxes_.Clear();
    EXPECT_NE(WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"op")), 0u);
    Run(c.duration_ms);
    WatchdogLeave();
    Run(10000);  // nothing left to ask about
    EXPECT_EQ(boxes_.Boxes().size(), c.prompts) << c.duration_ms << " ms";
  }
}

TEST_F(WatchdogTest, RefusalsTripleTheLimitAndStopAfterTwo) {
  answer_ = IDNO;
  answer_ms_ = 3000;  // the user's thinking time must not count
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"Component X is busy"));
  const uint32_t start = g_now;
  std::vector<uint32_t> prompts = Run(120000);
  WatchdogLeave();

  ASSERT_EQ(prompts.size(), 2u);
  const auto boxes = boxes_.Boxes();
  EXPECT_EQ(boxes[0].text, L"Hang\r\n\r\nComponent X is busy");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[1].type, MB_YESNO | MB_ICONWARNING);
  // First after just over 5 s; the second 15 s after the first answer.
  EXPECT_GT(prompts[0] - answer_ms_ - start, 5000u);
  EXPECT_LE(prompts[0] - answer_ms_ - start, 5250u);
  EXPECT_GT(prompts[1] - answer_ms_ - prompts[0], 15000u);
  EXPECT_LE(prompts[1] - answer_ms_ - prompts[0], 15250u);
  EXPECT_EQ(g_abort.count, 0);
}

TEST_F(WatchdogTest, YesCallsTheAbortHook) {
  answer_ = IDYES;
  int user_value = 0;
  WatchdogHooks hooks{nullptr, Abort};
  WatchdogEnter(&hooks, &user_value);
  Run(5500);
  WatchdogLeave();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Hang");  // no describe hook: title alone
  EXPECT_EQ(g_abort.count, 1);
  EXPECT_EQ(g_abort.code, 1);
  EXPECT_EQ(g_abort.thread_id, bvsys::GetCurrentThreadId());
  EXPECT_EQ(g_abort.user, &user_value);
}

TEST_F(WatchdogTest, PausedTimeDoesNotCount) {
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"op"));
  Run(1000);
  WatchdogPause();
  WatchdogPause();  // nested: only the outermost pair counts
  Run(5000);
  WatchdogResume();
  Run(5000);
  WatchdogResume();
  Run(1000);
  WatchdogLeave();
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(WatchdogTest, InnerOperationsAreNotChargedToTheOuter) {
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"outer"));
  Run(1500);
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"inner"));
  Run(4000);
  WatchdogLeave();
  Run(1500);
  WatchdogLeave();
  EXPECT_TRUE(boxes_.Boxes().empty());

  // Restart forgets the time run so far.
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"op"));
  Run(4000);
  WatchdogRestart();
  Run(4000);
  WatchdogLeave();
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(WatchdogTest, OnePromptPerPassAndPromptTimeIsNotCharged) {
  answer_ = IDNO;
  answer_ms_ = 2000;
  std::thread other([] { WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"first")); });
  other.join();
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"second"));

  g_now += 5500;
  WatchdogCheck();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Hang\r\n\r\nfirst");
  // The second thread was already over its limit; the prompt's 2000 ms are
  // not counted, and it is asked in the next pass.
  WatchdogCheck();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, L"Hang\r\n\r\nsecond");
  WatchdogLeave();
}

TEST_F(WatchdogTest, ScopesKeepEnterAndLeaveBalanced) {
  {
    WatchdogScope outer(&kHooks, const_cast<wchar_t*>(L"outer"));
    Run(1000);
    bvtasks::testing::SetWatching(false);
    {
      WatchdogScope unwatched(&kHooks, nullptr);  // entered while off
      EXPECT_EQ(unwatched.Sequence(), 0u);
      bvtasks::testing::SetWatching(true);
    }  // must not end "outer"
    {
      WatchdogPauseScope pause;
      Run(8000);
    }
    Run(4500);  // 5500 ms of its own: over the limit
  }
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Hang\r\n\r\nouter");
}

TEST_F(WatchdogTest, OtherThreadsGoOnWhileThePromptIsUp) {
  answer_ = IDYES;
  int user_value = 0;
  std::atomic<bool> other_ran{false};
  boxes_.SetAnswer([&](const std::wstring&, uint32_t) {
    // The interface thread may enter and leave operations while the box is
    // up (it shows the box); it must not wait for the answer.
    std::thread ui([&] {
      EXPECT_NE(WatchdogEnter(&kHooks, nullptr), 0u);
      WatchdogLeave();
      other_ran = true;
    });
    ui.join();
    // The operation asked about ends before the user answers Yes.
    WatchdogLeave();
    return IDYES;
  });
  WatchdogHooks hooks{nullptr, Abort};
  WatchdogEnter(&hooks, &user_value);
  Run(5500);
  EXPECT_TRUE(other_ran);
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(g_abort.count, 0);  // it is gone: nothing to abort
}

TEST_F(WatchdogTest, NothingIsWatchedWhileWatchingIsOff) {
  const uint32_t a = WatchdogEnter(&kHooks, nullptr);
  const uint32_t b = WatchdogEnter(&kHooks, nullptr);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);
  WatchdogLeave();
  WatchdogLeave();
  WatchdogLeave();  // unbalanced: ignored
  WatchdogResume();

  bvtasks::testing::SetWatching(false);
  EXPECT_EQ(WatchdogEnter(&kHooks, nullptr), 0u);
  bvtasks::testing::SetWatching(true);
  Run(10000);
  EXPECT_TRUE(boxes_.Boxes().empty());

  // A forgotten thread is not asked about.
  WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"op"));
  WatchdogForgetThread();
  Run(10000);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// Watching begins with the task, so that an operation of the program's
// first second (a project's macro that runs as soon as it opens) is asked
// about once the checks begin; it ends with the task.
TEST(WatchdogTaskTest, WatchingStartsAndEndsWithTheTask) {
  bvtasks::testing::Reset();
  HeadlessMessageBox boxes;
  testsupport::InstallList installs;
  installs.Add(&SetMessageBoxBackend, &boxes);
  installs.Add(&bvtasks::testing::SetTickSource, FakeTick, nullptr);
  g_now = 100000;
  StartWatchdog();
  EXPECT_TRUE(WatchdogWatching());
  EXPECT_NE(WatchdogEnter(&kHooks, const_cast<wchar_t*>(L"first second")), 0u);
  g_now += kWatchdogFirstLimitMs + 1;
  for (int i = 0; i < 1000 && boxes.Boxes().empty(); ++i) bvsys::Sleep(10);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_NE(boxes.Boxes()[0].text.find(L"first second"), std::wstring::npos);
  WatchdogLeave();
  StopWatchdog();
  EXPECT_FALSE(WatchdogWatching());
  EXPECT_EQ(WatchdogEnter(&kHooks, nullptr), 0u);
}

// ---- Killer --------------------------------------------------------------------------

std::atomic<int> g_exit_code{-1};
void RecordExit(int code) { g_exit_code = code; }

class KillerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_exit_code = -1;
    exit_.emplace(&bvtasks::testing::SetKillerExit, RecordExit, nullptr);
  }
  void TearDown() override {
    StopKiller();
    exit_.reset();
    bvtasks::testing::SetKillerTiming(kKillerPolls, kKillerPollMs);
  }
  std::optional<testsupport::ScopedInstall> exit_;
};

TEST_F(KillerTest, EndsTheProcessWithCode75WhenNotStopped) {
  bvtasks::testing::SetKillerTiming(5, 1);
  StartKiller();
  for (int i = 0; i < 5000 && g_exit_code == -1; ++i) bvsys::Sleep(2);
  EXPECT_EQ(g_exit_code, kKillerExitCode);
}

TEST_F(KillerTest, StoppingInTimeLeavesTheProcessAlone) {
  bvtasks::testing::SetKillerTiming(100000, 1);
  StartKiller();
  for (int i = 0; i < 10000 && !KillerRunning(); ++i) bvsys::Sleep(1);
  ASSERT_TRUE(KillerRunning());
  StartKiller();  // already running: nothing happens
  EXPECT_TRUE(KillerRunning());
  StopKiller();
  EXPECT_FALSE(KillerRunning());
  EXPECT_EQ(g_exit_code, -1);
}

// A request to end starts the killer at once, whatever holds up the thread
// that handles the request: the watch only looks at the descriptor, and
// the request stays there for that thread.
TEST_F(KillerTest, ARequestToEndStartsTheKiller) {
  bvtasks::testing::SetKillerTiming(100000, 1);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  StartEndRequestWatch(fds[0]);
  bvsys::Sleep(20);
  EXPECT_FALSE(KillerRunning());
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  for (int i = 0; i < 10000 && !KillerRunning(); ++i) bvsys::Sleep(1);
  EXPECT_TRUE(KillerRunning());
  char request = 0;
  EXPECT_EQ(::read(fds[0], &request, 1), 1);
  StopEndRequestWatch();
  StopKiller();
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(g_exit_code, -1);
}

TEST(KillerDeathTest, RealExitCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bvtasks::testing::SetKillerTiming(3, 1);
        StartKiller();
        bvsys::Sleep(5000);
      },
      ::testing::ExitedWithCode(kKillerExitCode), "");
}

}  // namespace
