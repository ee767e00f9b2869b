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
//   BM_DelayLateness: a program that waits in a delay icon of
//     DELAY_MS milliseconds (200 by default) over and over, run by the task
//     for SIM_TASK_SECONDS: how late each delay ends (the next delay's start
//     against the previous one's start plus its length: the program goes
//     straight from one to the next), in milliseconds, and the processor
//     time of the task's thread in percent of one core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flowchart/icons/delay.h"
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

// A run that notes, after each step, when the delay's current wait began.
class DelayWatch : public PMExecContext {
 public:
  DelayWatch(bvflow::ProjectDocument* document, const DelayTiming& timing)
      : PMExecContext(document), m_timing(timing) {}
  bool Step(uint32_t budget, bool& breakpointHit) override {
    const bool ok = PMExecContext::Step(budget, breakpointHit);
    const double cpu = ThreadCpuSeconds();
    if (firstCpu < 0) firstCpu = cpu;
    lastCpu = cpu;
    if (m_timing.counterStart != lastStart) {
      if (lastStart != 0) lateness.push_back(double(m_timing.counterStart - lastStart - lastDuration) / 1e4);
      lastStart = m_timing.counterStart;
      lastDuration = m_timing.counterDuration;
    }
    return ok;
  }
  double firstCpu = -1, lastCpu = 0;
  int64_t lastStart = 0, lastDuration = 0;
  std::vector<double> lateness;  // ms

 private:
  const DelayTiming& m_timing;
};

void BM_DelayLateness(benchmark::State& state) {
  const char* e = std::getenv("DELAY_MS");
  const std::string delayMs = e ? e : "200";
  for (auto _ : state) {
    runtest::RunHarness harness;
    harness.Install();
    std::string error;
    if (!harness.LoadMacros("<root><flowline class_type='flowline' name='Main' description=''>"
                            "<command class_type='delay' title='wait' exp='" +
                                delayMs +
                                "' type='1'/><command class_type='t_back' title='again'/></flowline></root>",
                            error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    auto* wait = dynamic_cast<PMDelayCmd*>(harness.Icon(L"wait"));
    if (!wait) {
      state.SkipWithError("no delay icon");
      return;
    }
    auto run = std::make_unique<DelayWatch>(&harness.document, wait->Timing());
    bvsim::TaskClock system;
    const TaskRun r = DriveTask(*run, kSeconds, system, [&] {
      run->Continue();
      run->SetRunning(true);
    });
    std::vector<double> late = run->lateness;
    state.SetIterationTime(r.wall);
    if (late.empty()) {
      state.SkipWithError("no delay ended");
    } else {
      std::sort(late.begin(), late.end());
      double sum = 0;
      for (double l : late) sum += l;
      state.counters["delays"] = double(late.size());
      state.counters["late_mean_ms"] = sum / double(late.size());
      state.counters["late_p50_ms"] = late[late.size() / 2];
      state.counters["late_max_ms"] = late.back();
      state.counters["sim_cpu_pct"] = 100.0 * (run->lastCpu - run->firstCpu) / r.wall;
    }
    run.reset();
    harness.Uninstall();
  }
}
BENCHMARK(BM_DelayLateness)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
