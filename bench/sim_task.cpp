// The simulation task "SimTask" stepping a looping program at the fine
// slicing of a run, in two shapes: a loop built by hand over two counter
// icons (x = x + 1; y = y + 1), and the counter of calculation icons that
// tests/data/flowchart/calccounter.xml holds, loaded from its archive text
// and compiled by a run context as a project's program is.
//   BM_SimTaskRate*: instructions executed over SIM_TASK_SECONDS seconds (10
//     by default), against one budget per millisecond (a pass steps once and
//     sleeps 1 ms; the run context's step runs budgets for up to 10 ms);
//   BM_SimTaskOverhead*: the task's own processor time per pass (locks,
//     checks, notices) outside the run's step, and without the processor
//     time that its sleeps cost the thread (kernel entry, wake-up). For the
//     run context the step also holds its own bookkeeping around the
//     machine's instructions (step record, icon mark).
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "flowchart/sim/notices.h"
#include "platform/sys/clock.h"
#include "support/flowchart_run.h"
#include "support/sim_fixture.h"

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

// A run with the processor time of the task thread measured inside and
// around each step.
template <class Run>
class Timed : public Run {
 public:
  using Run::Run;
  bool Step(uint32_t budget, bool& breakpointHit) override {
    const double t0 = ThreadCpuSeconds();
    if (firstCpu < 0) firstCpu = t0;
    const bool ok = Run::Step(budget, breakpointHit);
    const double t1 = ThreadCpuSeconds();
    inStep += t1 - t0;
    lastCpu = t1;
    ++calls;
    return ok;
  }
  double firstCpu = -1, lastCpu = 0, inStep = 0;
  uint64_t calls = 0;  // steps; read once the task has ended
};

// What a run of the task gave.
struct TaskRun {
  double wall = 0;
  uint32_t budget = 0;
};

// Runs the task over `run` for `seconds` at fine slicing; `start` sets the
// run going once the task holds it.
template <class Start>
TaskRun DriveTask(bvsim::RunContext& run, double seconds, bvsim::TaskClock& clock, Start start) {
  bvsim::NoticeQueue notices;
  bvsim::RunFlags flags;
  BvSimulationTask task(&notices, GetCpuMhz());
  task.SetFineSlicing(true);
  task.SetClock(&clock);
  TaskRun out;
  out.budget = task.Budget();
  task.StartRun(&run, &flags);
  start();
  const auto t0 = std::chrono::steady_clock::now();
  task.ResumeRun();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  task.StopRun();
  out.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

// The loop built by hand on a bare run.
struct HandBuiltLoop {
  HandBuiltLoop() : program(run.engine) {
    BVE_Var* x = program.Global(L"x", 0);
    BVE_Var* y = program.Global(L"y", 0);
    program.Increment(x);
    program.Increment(y);
    program.LoopBack();
    program.Finish();
    run.engine.PushMacroFrame(&program.macro, nullptr);
  }
  bool Ready(benchmark::State&) { return true; }
  TaskRun Drive(double seconds, bvsim::TaskClock& clock) {
    return DriveTask(run, seconds, clock, [&] { run.SetRunning(true); });
  }

  Timed<simtest::TestRun> run;
  simtest::Program program;
};

// The calculation-icon counter loaded from its archive and compiled by a
// run context.
struct CalculationLoop {
  CalculationLoop() {
    harness.Install();
    std::string xml;
    if (!runtest::RunHarness::ReadDataFile("calccounter.xml", xml)) {
      error = "calccounter.xml cannot be read";
      return;
    }
    if (!harness.LoadMacros(xml, error)) return;
    run = std::make_unique<Timed<PMExecContext>>(&harness.document);
    if (run->Refused()) error = "the program does not compile";
  }
  ~CalculationLoop() {
    run.reset();
    harness.Uninstall();
  }
  bool Ready(benchmark::State& state) {
    if (error.empty()) return true;
    state.SkipWithError(error.c_str());
    return false;
  }
  TaskRun Drive(double seconds, bvsim::TaskClock& clock) {
    return DriveTask(*run, seconds, clock, [&] {
      run->Continue();
      run->SetRunning(true);
    });
  }

  runtest::RunHarness harness;
  std::unique_ptr<Timed<PMExecContext>> run;
  std::string error;
};

PMExecCore& EngineOf(HandBuiltLoop& loop) { return loop.run.engine; }
PMExecCore& EngineOf(CalculationLoop& loop) { return loop.run->Engine(); }
auto& TimedRunOf(HandBuiltLoop& loop) { return loop.run; }
auto& TimedRunOf(CalculationLoop& loop) { return *loop.run; }

template <class Loop>
void BM_SimTaskRate(benchmark::State& state) {
  for (auto _ : state) {
    Loop loop;
    if (!loop.Ready(state)) return;
    bvsim::TaskClock system;
    const TaskRun r = loop.Drive(kSeconds, system);
    const double executed = double(EngineOf(loop).StepCount());
    const double nominal = double(r.budget) * r.wall * 1000.0;
    state.SetIterationTime(r.wall);
    state.counters["budget"] = r.budget;
    state.counters["instr_per_s"] = executed / r.wall;
    state.counters["nominal_per_s"] = nominal / r.wall;
    state.counters["achieved_pct"] = 100.0 * executed / nominal;
  }
}
BENCHMARK_TEMPLATE(BM_SimTaskRate, HandBuiltLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_SimTaskRate, CalculationLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Processor time that the task thread spends in its sleeps, and how many
// it slept (one a pass).
std::atomic<double> g_sleepCpu{0};
std::atomic<uint64_t> g_sleeps{0};
struct MeasuredClock : bvsim::TaskClock {
  void Sleep(uint32_t ms) override {
    const double t0 = ThreadCpuSeconds();
    TaskClock::Sleep(ms);
    g_sleepCpu = g_sleepCpu + (ThreadCpuSeconds() - t0);
    ++g_sleeps;
  }
};

template <class Loop>
void BM_SimTaskOverhead(benchmark::State& state) {
  for (auto _ : state) {
    g_sleepCpu = 0;
    g_sleeps = 0;
    Loop loop;
    if (!loop.Ready(state)) return;
    MeasuredClock measured;
    const TaskRun r = loop.Drive(2.0, measured);
    const auto& run = TimedRunOf(loop);
    // A pass may step more than once (to finish a statement): count passes
    // by their sleeps.
    const double slices = double(g_sleeps.load());
    // The sleep after the last step does not lie between the first and the
    // last step: count those before it only.
    const double sleeps = slices > 0 ? g_sleepCpu * (slices - 1) / slices : 0;
    const double own = (run.lastCpu - run.firstCpu) - run.inStep - sleeps;
    state.SetIterationTime(r.wall);
    state.counters["slices"] = slices;
    state.counters["steps_per_slice"] = slices > 0 ? double(run.calls) / slices : 0;
    state.counters["task_us_per_slice"] = slices > 1 ? own * 1e6 / (slices - 1) : 0;
    state.counters["sleep_cpu_us_per_slice"] = slices > 0 ? g_sleepCpu * 1e6 / slices : 0;
    state.counters["step_us_per_slice"] = slices > 0 ? run.inStep * 1e6 / slices : 0;
  }
}
BENCHMARK_TEMPLATE(BM_SimTaskOverhead, HandBuiltLoop)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_SimTaskOverhead, CalculationLoop)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
