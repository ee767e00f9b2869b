#include "flowchart/sim/simtask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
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

// A program on a run that the task steps, with the document's part played by
// the test: starting, resuming, halting and stopping the run.
class SimTaskTest : public ::testing::Test {
 protected:
  SimTaskTest() : program(run.engine) {
    x = program.Global(L"x", 0);
    y = program.Global(L"y", 0);
  }
  ~SimTaskTest() override { task.StopRun(); }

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
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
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
std::atomic<int> g_sleeps{0};
void CountingSleep(uint32_t ms) {
  ++g_sleeps;
  bvsys::Sleep(ms);
}

TEST_F(SimTaskTest, ComponentMacroIsSteppedThroughTheSliceAndStops) {
  Loop();
  task.SetSleepFunction(CountingSleep);
  run.engine.PushScope(&run.engine, false);  // a scope above the program's own
  Start();
  ASSERT_TRUE(WaitUntil([&] { return run.Read(x) > 0; }));
  // Steps per slice, counted against the task's own sleeps so that a loaded
  // machine cannot fail it: a slice steps the macro many times.
  const uint32_t s0 = run.steps;
  const int p0 = g_sleeps;
  ASSERT_TRUE(WaitUntil([&] { return g_sleeps - p0 >= 10; }));
  const uint32_t steps = run.steps - s0;
  const int sleeps = g_sleeps - p0;
  EXPECT_GT(steps, uint32_t(sleeps) * 5) << "more than one step per slice";
  EXPECT_TRUE(flags.inRun);
  EXPECT_TRUE(task.StopRun());
  EXPECT_TRUE(notices.WaitFor(bvsim::kNoticeEnded, 100));
  EXPECT_FALSE(flags.inRun);
}

TEST_F(SimTaskTest, RefreshNoticesOnlyWithADelayAndWhenHandled) {
  Loop();
  task.SetDelay(20);
  Start();
  ASSERT_TRUE(notices.WaitFor(bvsim::kNoticeRefresh, 3000));
  EXPECT_TRUE(flags.refreshPending);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(notices.Count(), 0u) << "the previous refresh is not handled yet";
  flags.refreshPending = false;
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
void WatchingSleep(uint32_t ms) {
  if (BVE_Core* engine = g_watched.load()) {
    BVE_ScopeLock hold(engine);
    ++g_pauses;
    if (engine->StackDepth() != 0) ++g_pausesInsideStatement;
  }
  bvsys::Sleep(ms);
}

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
  task.SetSleepFunction(WatchingSleep);
  Start();
  EXPECT_TRUE(WaitUntil([&] { return g_pauses >= 30; }));
  task.StopRun();
  g_watched = nullptr;
  EXPECT_EQ(g_pausesInsideStatement, 0);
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

TEST_F(SimTaskTest, RunsAboutOneBudgetPerSlice) {
  Loop();
  Start();
  auto stepCount = [&] {
    BVE_ScopeLock hold(&run.engine);
    return run.engine.StepCount();
  };
  ASSERT_TRUE(WaitUntil([&] { return stepCount() > 0; }));
  const auto t0 = std::chrono::steady_clock::now();
  const uint32_t s0 = stepCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const uint32_t s1 = stepCount();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double perSlice = double(s1 - s0) / (seconds * 1000.0 / task.SliceMs());
  // Loose bounds: this is a check of the pacing, not a measurement.
  EXPECT_GT(perSlice, task.Budget() * 0.5);
  EXPECT_LT(perSlice, task.Budget() * 1.5);
}

}  // namespace
