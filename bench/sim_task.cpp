// The simulation task "SimTask" stepping a program that loops over two
// calculation icons (x = x + 1; y = y + 1) at the fine slicing of a run:
//   BM_SimTaskRate: instructions executed against the nominal budget of one
//     budget per 10 ms slice, over SIM_TASK_SECONDS seconds (10 by default);
//   BM_SimTaskOverhead: the task's own processor time per slice (locks,
//     checks, notices) without the program's instructions and without the
//     processor time that its sleeps cost the thread (kernel entry, wake-up).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../tests/flowchart/sim/sim_fixture.h"
#include "flowchart/sim/notices.h"
#include "platform/sys/clock.h"

namespace {

const double kSeconds = [] {
  const char* e = std::getenv("SIM_TASK_SECONDS");
  return e ? std::strtod(e, nullptr) : 10.0;
}();

double ThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The run, with the processor time of the task thread measured inside and
// around each step.
class TimedRun : public simtest::TestRun {
 public:
  bool Step(uint32_t budget, bool& breakpointHit) override {
    const double t0 = ThreadCpuSeconds();
    if (firstCpu < 0) firstCpu = t0;
    const bool ok = TestRun::Step(budget, breakpointHit);
    const double t1 = ThreadCpuSeconds();
    inStep += t1 - t0;
    lastCpu = t1;
    return ok;
  }
  double firstCpu = -1, lastCpu = 0, inStep = 0;
};

struct LoopRun {
  LoopRun() : program(run.engine) {
    BVE_Var* x = program.Global(L"x", 0);
    BVE_Var* y = program.Global(L"y", 0);
    program.Increment(x);
    program.Increment(y);
    program.LoopBack();
    program.Finish();
    run.engine.PushMacroFrame(&program.macro, nullptr);
  }
  // Runs the task for `seconds` at fine slicing; returns the wall time.
  double RunTask(double seconds, BvSimulationTask::SleepFunc sleep = bvsys::Sleep) {
    bvsim::NoticeQueue notices;
    bvsim::RunFlags flags;
    BvSimulationTask task(&notices, GetCpuMhz());
    budget = task.Budget();
    task.SetFineSlicing(true);
    task.SetSleepFunction(sleep);
    budget = task.Budget();
    slice = task.SliceMs();
    task.StartRun(&run, &flags);
    run.SetRunning(true);
    const auto t0 = std::chrono::steady_clock::now();
    task.ResumeRun();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    task.StopRun();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  TimedRun run;
  simtest::Program program;
  uint32_t budget = 0, slice = 0;
};

void BM_SimTaskRate(benchmark::State& state) {
  for (auto _ : state) {
    LoopRun loop;
    const double wall = loop.RunTask(kSeconds);
    const double executed = double(loop.run.engine.StepCount());
    const double nominal = double(loop.budget) * wall * 1000.0 / loop.slice;
    state.SetIterationTime(wall);
    state.counters["budget"] = loop.budget;
    state.counters["instr_per_s"] = executed / wall;
    state.counters["nominal_per_s"] = nominal / wall;
    state.counters["achieved_pct"] = 100.0 * executed / nominal;
  }
}
BENCHMARK(BM_SimTaskRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Processor time that the task thread spends in its sleeps.
std::atomic<double> g_sleepCpu{0};
void MeasuredSleep(uint32_t ms) {
  const double t0 = ThreadCpuSeconds();
  bvsys::Sleep(ms);
  g_sleepCpu = g_sleepCpu + (ThreadCpuSeconds() - t0);
}

void BM_SimTaskOverhead(benchmark::State& state) {
  for (auto _ : state) {
    g_sleepCpu = 0;
    LoopRun loop;
    const double wall = loop.RunTask(2.0, MeasuredSleep);
    const double passes = double(loop.run.steps.load());
    // The sleeps after the last step do not lie between the first and the
    // last step: count those before it only (all but one slice's worth).
    const double sleeps = g_sleepCpu * (passes - 1) / passes;
    const double own = (loop.run.lastCpu - loop.run.firstCpu) - loop.run.inStep - sleeps;
    state.SetIterationTime(wall);
    state.counters["slices"] = passes;
    state.counters["task_us_per_slice"] = passes > 1 ? own * 1e6 / (passes - 1) : 0;
    state.counters["sleep_cpu_us_per_slice"] = passes > 0 ? g_sleepCpu * 1e6 / passes : 0;
    state.counters["step_us_per_slice"] = passes > 0 ? loop.run.inStep * 1e6 / passes : 0;
  }
}
BENCHMARK(BM_SimTaskOverhead)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
