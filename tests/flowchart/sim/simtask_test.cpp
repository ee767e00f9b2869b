#include "flowchart/sim/simtask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "flowchart/sim/notices.h"
#include "platform/sys/clock.h"
#include "support/sim_fixture.h"

namespace {

using simtest::Icon;
using simtest::Program;
using simtest::TestRun;

TEST(CpuClock, ReadFromCpuinfoElseSysfsElseDefault) {
  struct Case {
    const char* cpuinfo;  // null: cannot be read
    const char* sysfs;
    uint32_t mhz;
    uint32_t speed;
  } cases[] = {
      {"processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2995.202\ncache size\t: 1 KB\n", "3600000\n", 2995,
       30982},
      {"processor\t: 0\ncpu MHz\t\t: 3000.000\n", nullptr, 3000, 31034},
      {"processor\t: 0\n", "3000000\n", 3000, 31034},
      {nullptr, "400000\n", 400, 5172},
      {"cpu MHz\t\t: 0.000\n", nullptr, 600, 6206},
      {"cpu MHz\t\t: -5\n", "0\n", 600, 6206},
      {nullptr, nullptr, 600, 6206},
      {"cpu MHz : nonsense\n", "garbage", 600, 6206},
  };
  for (const Case& c : cases) {
    auto read = [&](const std::string& path, std::string& text) {
      const char* src = path == "/proc/cpuinfo" ? c.cpuinfo : c.sysfs;
      if (path != "/proc/cpuinfo" && path.find("cpuinfo_max_freq") == std::string::npos) return false;
      if (!src) return false;
      text = src;
      return true;
    };
    const uint32_t mhz = bvsim::CpuMhzFrom(read);
    EXPECT_EQ(mhz, c.mhz) << (c.cpuinfo ? c.cpuinfo : "-");
    EXPECT_EQ(bvsim::SpeedForMhz(mhz), c.speed);
  }
  EXPECT_GT(GetCpuMhz(), 0u);
}

TEST(CpuClock, BudgetsFollowTheSlicingMode) {
  bvsim::NoticeQueue notices;
  BvSimulationTask task(&notices, 600);
  EXPECT_EQ(task.GetSpeed(), 6206u);
  EXPECT_EQ(task.Budget(), 6206u * 1024 / 256);
  EXPECT_EQ(task.SliceMs(), 20u);
  task.SetFineSlicing(true);
  EXPECT_EQ(task.Budget(), 1551u);
  EXPECT_EQ(task.SliceMs(), 10u);
  task.SetFineSlicing(false);
  task.SetDelay(250);
  EXPECT_EQ(task.Budget(), 1551u) << "a delay slices finely too";
}

// A clock whose time moves only as the task sleeps, by just the time each
// sleep asks for, and only as far as the test lets it: the test knows what
// the task did over a stretch of its time, whatever the machine's load.
class StepClock : public bvsim::TaskClock {
 public:
  int64_t Counter() override { return m_ms.load() * (bvsys::kPerfFrequency / 1000); }
  uint32_t Ticks() override { return uint32_t(m_ms.load()); }
  void Sleep(uint32_t ms) override {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_waiting = true;
    m_changed.notify_all();
    m_changed.wait(hold, [&] { return m_open || m_ms.load() < m_until; });
    m_waiting = false;
    m_ms += ms;
  }
  // Lets the task's time run on by `ms` and waits until the task sleeps
  // again once it has (at once for 0, when the task sleeps). False when that
  // takes more than a few seconds.
  bool RunFor(int64_t ms) {
    std::unique_lock<std::mutex> hold(m_mutex);
    m_until = m_ms.load() + ms;
    m_changed.notify_all();
    return m_changed.wait_for(hold, std::chrono::seconds(10),
                              [&] { return m_waiting && m_ms.load() >= m_until; });
  }
  // Lets every sleep pass from now on, as the task is stopped.
  void Open() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  int64_t Ms() const { return m_ms.load(); }

 private:
  std::atomic<int64_t> m_ms{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int64_t m_until = 0;
  bool m_waiting = false;
  bool m_open = false;
};

// A program on a run that the task steps, with the document's part played by
// the test: starting, resuming, halting and stopping the run.
class SimTaskTest : public ::testing::Test {
 protected:
  SimTaskTest() : program(run.engine) {
    x = program.Global(L"x", 0);
    y = program.Global(L"y", 0);
  }
  ~SimTaskTest() override {
    clock.Open();
    task.StopRun();
  }

  void Loop() {
    first = &program.Increment(x);
    second = &program.Increment(y);
    program.LoopBack();
    program.Finish();
  }
  void Start() {
    run.engine.PushMacroFrame(&program.macro, nullptr);
    run.Halt();
    task.SetFineSlicing(true);
    ASSERT_TRUE(task.StartRun(&run, &flags));
    Go();
  }
  // The run command.
  void Go() {
    run.Continue();
    run.SetRunning(true);
    task.ResumeRun();
  }
  // Waits until `done` holds (polled every millisecond).
  template <class F>
  bool WaitUntil(F done, int ms = 3000) {
    for (int i = 0; i < ms; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  bvsim::NoticeQueue notices;
  bvsim::RunFlags flags;
  StepClock clock;  // the task's clock where a test sets it
  BvSimulationTask task{&notices, 600};
  TestRun run;
  Program program;
  BVE_Var* x;
  BVE_Var* y;
  Icon* first = nullptr;
  Icon* second = nullptr;
};

TEST_F(SimTaskTest, ProgramThatEndsEndsTheTask) {
  program.Increment(x, 5);
  program.Increment(x, 2);
  program.Finish();
  Start();
  std::vector<uint32_t> seen;
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 3000, &seen));
  EXPECT_EQ(seen, std::vector<uint32_t>{bvsim::kNoticeEnded});
  EXPECT_TRUE(WaitUntil([&] { return !task.IsActive(); }));
  EXPECT_EQ(run.Read(x), 7);
  EXPECT_FALSE(flags.inRun);
}

TEST_F(SimTaskTest, BreakpointHaltsOnceAndResumesPastIt) {
  Loop();
  BVE_Instr* mark = program.FirstOf(*second);
  mark->breakFlags = 2;
  mark->stopStamp = -1;
  Start();
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeHalted, 3000));
  ASSERT_TRUE(WaitUntil([&] { return task.IsSelfSuspended(); }));
  EXPECT_TRUE(run.IsHalted());
  const int64_t x1 = run.Read(x), y1 = run.Read(y);
  EXPECT_EQ(x1, y1 + 1) << "stopped before the marked icon";
  const uint32_t steps = run.steps;
  // The task wakes and looks at its halted run again, and stays suspended.
  const uint32_t checks = task.SuspendedChecks();
  ASSERT_TRUE(WaitUntil([&] { return task.SuspendedChecks() >= checks + 2; }));
  EXPECT_TRUE(task.IsSelfSuspended());
  EXPECT_EQ(run.steps, steps) << "a suspended task steps nothing";
  EXPECT_EQ(notices.Count(), 0u) << "one notice per halt";

  // Something else ran on the engine meanwhile (a watch edit, a mapped key):
  // the step count moved on, yet the paused instruction must not stop again.
  run.engine.AddSteps(17);
  Go();
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeHalted, 3000));
  EXPECT_EQ(run.Read(x), x1 + 1) << "one more round, then the breakpoint again";
  EXPECT_EQ(run.Read(y), y1 + 1);
}

TEST_F(SimTaskTest, StopWhileRunningPostsEnded) {
  Loop();
  Start();
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > 1000; }));
  EXPECT_TRUE(task.StopRun());
  std::vector<uint32_t> seen;
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100, &seen));
  EXPECT_EQ(seen.back(), bvsim::kNoticeEnded);
  EXPECT_FALSE(task.IsActive());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), bvsim::kNoticeRefresh), 0) << "no refresh without a delay";
}

// While the program is inside a component macro (a scope above the base
// one), the task steps on within the pass instead of one step per slice, and
// a stop still ends it at the next check.
struct CountingClock : bvsim::TaskClock {
  void Sleep(uint32_t ms) override {
    ++sleeps;
    TaskClock::Sleep(ms);
  }
  std::atomic<int> sleeps{0};
} g_counting;

TEST_F(SimTaskTest, ComponentMacroIsSteppedThroughTheSliceAndStops) {
  Loop();
  task.SetClock(&g_counting);
  run.engine.PushScope(&run.engine, false);  // a scope above the program's own
  Start();
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > 0; }));
  // Steps per slice, counted against the task's own sleeps so that a loaded
  // machine cannot fail it: a slice steps the macro many times.
  const uint32_t s0 = run.steps;
  const int p0 = g_counting.sleeps;
  ASSERT_TRUE(WaitUntil([&] { return g_counting.sleeps - p0 >= 10; }));
  const uint32_t steps = run.steps - s0;
  const int sleeps = g_counting.sleeps - p0;
  EXPECT_GT(steps, uint32_t(sleeps) * 5) << "more than one step per slice";
  EXPECT_TRUE(flags.inRun);
  EXPECT_TRUE(task.StopRun());
  EXPECT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100));
  EXPECT_FALSE(flags.inRun);
}

TEST_F(SimTaskTest, RefreshNoticesOnlyWithADelayAndWhenHandled) {
  Loop();
  task.SetDelay(20);
  task.SetClock(&clock);
  Start();
  ASSERT_TRUE(clock.RunFor(200));
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeRefresh, 3000));
  EXPECT_TRUE(flags.refreshPending);
  ASSERT_TRUE(clock.RunFor(250));
  EXPECT_EQ(notices.Count(), 0u) << "the previous refresh is not handled yet";
  flags.refreshPending = false;
  ASSERT_TRUE(clock.RunFor(20));
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeRefresh, 3000));
  // With a delay of 20 ms, passes come about every 20 ms: few steps.
  EXPECT_LT(run.steps.load(), 60u);
}

// A pause and an immediate run command, again and again: a resume that lands
// while the task is about to suspend itself must not be lost.
TEST_F(SimTaskTest, ResumeRacingTheSelfSuspendIsNeverLost) {
  Loop();
  Start();
  for (int round = 0; round < 200; ++round) {
    run.Halt();
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(round * 13 % 500));
    Go();
    const int64_t before = run.Read(x);
    ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > before; }, 2000)) << "stalled in round " << round;
  }
}

// The interface thread evaluates on the live engine while the task runs it.
TEST_F(SimTaskTest, ImmediateRunsInterleaveWithTheTask) {
  Loop();
  Start();
  BVE_InstrList read;
  Program::Sum(read, x, 0);
  int64_t last = 0;
  for (int i = 0; i < 200; ++i) {
    BVE_Var result;
    ASSERT_EQ(RunInstructionsNow(run.engine, nullptr, read, result), BVE_RUN_ENDED);
    const int64_t v = result.GetSigned(0, false, false);
    EXPECT_GE(v, last);
    last = v;
    if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > last + 100; })) << "the run goes on";
  task.StopRun();
  EXPECT_EQ(run.engine.FrameCount(), 1u);
}

// The task's sleeps between slices look at where the run paused.
std::atomic<BVE_Core*> g_watched{nullptr};
std::atomic<int> g_pauses{0};
std::atomic<int> g_pausesInsideStatement{0};
struct WatchingClock : bvsim::TaskClock {
  void Sleep(uint32_t ms) override {
    if (BVE_Core* engine = g_watched.load()) {
      BVE_ScopeLock hold(engine);
      ++g_pauses;
      if (engine->StackDepth() != 0) ++g_pausesInsideStatement;
    }
    TaskClock::Sleep(ms);
  }
} g_watching;

// Budgets end anywhere in the loop (16 instructions a pass), but a slice
// finishes the statement at hand: an immediate assignment made between
// slices is never overwritten by a value computed before it.
TEST_F(SimTaskTest, SlicesPauseBetweenStatements) {
  program.Increment(x);
  program.Increment(y);
  program.Increment(x);
  program.LoopBack();
  program.Finish();
  g_pauses = 0;
  g_pausesInsideStatement = 0;
  g_watched = &run.engine;
  task.SetClock(&g_watching);
  Start();
  EXPECT_TRUE(WaitUntil([&] { return g_pauses >= 30; }));
  task.StopRun();
  g_watched = nullptr;
  EXPECT_EQ(g_pausesInsideStatement, 0);
}

// A run ended by EndRun leaves its thread waiting: the next run is handed
// to the same thread, and a run never begun still posts its end.
TEST_F(SimTaskTest, EndedRunLeavesTheThreadForTheNextRun) {
  Loop();
  Start();
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > 1000; }));
  const uint32_t thread = task.ThreadId();
  ASSERT_TRUE(task.EndRun(1000));
  EXPECT_TRUE(task.IsBetweenRuns());
  EXPECT_FALSE(task.IsActive());
  EXPECT_FALSE(flags.inRun);
  std::vector<uint32_t> seen;
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100, &seen));

  const int64_t x1 = run.Read(x);
  run.Halt();
  ASSERT_TRUE(task.StartRun(&run, &flags));
  EXPECT_FALSE(task.IsBetweenRuns());
  EXPECT_TRUE(task.IsActive());
  Go();
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > x1 + 1000; }));
  EXPECT_EQ(task.ThreadId(), thread);
  ASSERT_TRUE(task.EndRun(1000));
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100));

  // Handed over, then ended before the run command.
  run.Halt();
  ASSERT_TRUE(task.StartRun(&run, &flags));
  const int64_t x2 = run.Read(x);
  ASSERT_TRUE(task.EndRun(1000));
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100));
  EXPECT_EQ(run.Read(x), x2);
  EXPECT_TRUE(task.IsBetweenRuns());
  EXPECT_EQ(task.ThreadId(), thread);
}

// A parked thread waits before any run: parking posts nothing, the first
// start hands its run to that thread as a later start would, and a parked
// task that never ran stops at once.
TEST_F(SimTaskTest, AParkedThreadTakesTheFirstRun) {
  for (bool runs : {true, false}) {
    SCOPED_TRACE(runs ? "started" : "never started");
    BvSimulationTask parked{&notices, 600};
    ASSERT_TRUE(parked.Park());
    EXPECT_TRUE(parked.IsBetweenRuns());
    EXPECT_FALSE(parked.IsActive());
    const uint32_t thread = parked.ThreadId();
    EXPECT_NE(thread, 0u);
    ASSERT_TRUE(parked.Park());
    EXPECT_EQ(parked.ThreadId(), thread);
    EXPECT_EQ(notices.Count(), 0u);
    if (!runs) {
      EXPECT_TRUE(parked.StopRun());
      EXPECT_EQ(notices.Count(), 0u);
      continue;
    }
    Loop();
    run.engine.PushMacroFrame(&program.macro, nullptr);
    run.Halt();
    parked.SetFineSlicing(true);
    ASSERT_TRUE(parked.StartRun(&run, &flags));
    EXPECT_FALSE(parked.IsBetweenRuns());
    run.Continue();
    run.SetRunning(true);
    parked.ResumeRun();
    ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > 1000; }));
    EXPECT_EQ(parked.ThreadId(), thread);
    ASSERT_TRUE(parked.EndRun(1000));
    EXPECT_TRUE(parked.IsBetweenRuns());
    ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 1000));
    EXPECT_TRUE(parked.StopRun());
  }
}

TEST_F(SimTaskTest, ResumeWithoutARunWaitsAgain) {
  ASSERT_TRUE(task.StartRun(nullptr, nullptr));
  task.ResumeRun();
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeHalted, 3000));
  ASSERT_TRUE(WaitUntil([&] { return task.IsSelfSuspended(); }));
  task.ResumeRun();
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeHalted, 3000));
  EXPECT_TRUE(task.StopRun());
  EXPECT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 1000));
}

// Paced by its clock: with no delay, one budget a pass and a millisecond's
// sleep between passes, whatever the slice length.
TEST_F(SimTaskTest, RunsOneBudgetPerPassAMillisecondApart) {
  Loop();
  task.SetClock(&clock);
  Start();
  auto stepCount = [&] {
    BVE_ScopeLock hold(&run.engine);
    return run.engine.StepCount();
  };
  ASSERT_TRUE(clock.RunFor(0));
  const int64_t t0 = clock.Ms();
  const uint32_t s0 = stepCount();
  EXPECT_GT(s0, 0u);
  ASSERT_TRUE(clock.RunFor(500));
  const uint32_t s1 = stepCount();
  EXPECT_EQ(clock.Ms() - t0, 500) << "every pass sleeps one millisecond";
  const double perMs = double(s1 - s0) / double(clock.Ms() - t0);
  // Loose bounds: this is a check of the pacing, not a measurement.
  EXPECT_GT(perMs, task.Budget() * 0.5);
  EXPECT_LT(perMs, task.Budget() * 1.5);
}

}  // namespace
