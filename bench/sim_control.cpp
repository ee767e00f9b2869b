// Starting and stopping a run as the document does (start checks aside), on
// two projects: the example "tank" (its macro loaded from the example's
// project folder) and a generated project of 1,000 macros of ten counter
// icons each with 10,000 components below the panel's root.
//   start_ratio: the time from StartSimulation and the run command to the
//     first instruction the task executes (a breakpoint on the first icon
//     of "Main" stops the task's first step there), over the time of
//     building the run context alone (the compile of the project) in the
//     same pass; goal at most 1.2.
//   stop_ratio: the time from the stop of the freely running program to
//     the run halted, its task closed and its context deleted, over one
//     fine slice of the task (10 ms); goal at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "document/engineservices.h"
#include "document/run/simcontrol.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "support/runhost_doubles.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string ExampleProgram() {
  std::ifstream in(BELVOR_EXAMPLE_FOLDER "/project.xml");
  std::stringstream text;
  text << in.rdbuf();
  const std::string xml = text.str();
  const size_t from = xml.find("<flowline"), to = xml.rfind("</document>");
  if (from == std::string::npos || to == std::string::npos || to < from) return {};
  return "<root>" + xml.substr(from, to - from) + "</root>";
}

std::string GeneratedProgram(int macros, int icons) {
  std::string xml = "<root><flowline class_type='flowline' name='Main' description=''>"
                    "<command class_type='t_add' title='count' var='x' k='1'/>"
                    "<command class_type='t_back' title='again'/></flowline>";
  for (int m = 0; m < macros; ++m) {
    xml += "<flowline class_type='flowline' name='M" + std::to_string(m) + "' description=''>";
    for (int i = 0; i < icons; ++i) xml += "<command class_type='t_add' title='step' var='y' k='1'/>";
    xml += "</flowline>";
  }
  return xml + "</root>";
}

struct Project {
  bvdoc::ScopedEngineServices engine;
  runtest::RunHarness harness;
  std::unique_ptr<runtest::RunHostDouble> host;
  runtest::ChecksDouble checks;
  std::unique_ptr<bvdoc::SimulationControl> control;

  bool Load(const std::string& xml, int components) {
    harness.Install();
    for (const wchar_t* name : {L"level", L"cycles", L"step"}) harness.panel.AddVar(name);
    harness.panel.vars.back().initial.integer = 10;
    std::string error;
    if (!harness.LoadMacros(xml, error)) return false;
    host = std::make_unique<runtest::RunHostDouble>(harness);
    for (int i = 0; i < components; ++i) host->AddProbe("c" + std::to_string(i));
    control = std::make_unique<bvdoc::SimulationControl>(*host, checks);
    return true;
  }
  ~Project() {
    control.reset();
    host.reset();
    harness.Uninstall();
  }
};

void StartStop(benchmark::State& state, const std::string& xml, const wchar_t* firstIcon, int components) {
  Project project;
  if (xml.empty() || !project.Load(xml, components)) {
    state.SkipWithError("the program does not load");
    return;
  }
  bvdoc::SimulationControl& control = *project.control;
  double start = 0, compile = 0, stop = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!control.StartSimulation()) {
      state.SkipWithError("the run does not start");
      return;
    }
    control.Context()->SetBreakpoint(project.harness.Icon(firstIcon), false, true);
    control.OnSimRun();
    while (control.Context()->StepCount() == 0) {
    }
    const auto t1 = Clock::now();
    // Let go from the breakpoint, the program runs freely until the stop.
    control.Context()->SetBreakpoint(project.harness.Icon(firstIcon), false, false);
    project.harness.document.notices.WaitFor(bvsim::kNoticeHalted, 5000);
    control.OnSimRun();
    while (control.Context()->StepCount() < 3) {
    }
    const auto t2 = Clock::now();
    control.StopForClose();
    const auto t3 = Clock::now();
    {
      const auto c0 = Clock::now();
      PMExecContext alone(&project.harness.document);
      compile += Seconds(c0, Clock::now());
    }
    start += Seconds(t0, t1);
    stop += Seconds(t2, t3);
  }
  state.counters["start_ratio"] = start / compile;
  state.counters["stop_ratio"] = stop / (double(state.iterations()) * BvSimulationTask::kFineSliceMs / 1000.0);
  state.counters["compile_ms"] = compile * 1000.0 / double(state.iterations());
}

void BM_Example(benchmark::State& state) { StartStop(state, ExampleProgram(), L"Start empty", 0); }
void BM_Generated(benchmark::State& state) { StartStop(state, GeneratedProgram(1000, 10), L"count", 10000); }

BENCHMARK(BM_Example)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Generated)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
