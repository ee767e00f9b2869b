// Cold starts of the program, each a new process on the offscreen platform
// with a profile of its own: the process alone (--version), start-up to the
// main window shown (with a test switch, so no prompt comes), and start-up
// with the example project opened. The two interface starts are asked to
// end as soon as they are up (SIGTERM closes the main window), so each also
// holds the shut-down; the difference to --version is the program's own
// start.
//
// BELVOR_BENCH_PROGRAM names another build of the program to start (to
// compare two builds under the same load, run them in turns).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/process.h"

namespace {

std::string Program() {
  const char* other = std::getenv("BELVOR_BENCH_PROGRAM");
  return other && *other ? other : BELVOR_PROGRAM_PATH;
}

std::vector<std::string> Environment(const std::string& profile) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "BELVOR_REGISTRY_DIR=" + profile};
  for (const std::string& entry : bvsys::CurrentEnvironment())
    if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("BELVOR_REGISTRY_DIR=") &&
        !entry.starts_with("BELVOR_BENCH_PROGRAM="))
      env.push_back(entry);
  return env;
}

// Runs the program once; with `ask`, asks it to end once its output holds
// `until`. `seconds`: from the start to that output (or to the end without
// `ask`). False when it did not end with 0.
bool RunOnce(const std::vector<std::string>& args, const std::string& profile, bool ask, const std::string& until,
             double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  bvsys::SpawnOptions options;
  options.argv = {Program()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = Environment(profile);
  options.inherit_environment = false;
  options.pipe_output = true;
  int error = 0;
  auto process = bvsys::Process::Spawn(options, &error);
  if (!process) return false;
  std::string output, chunk;
  bool asked = !ask;
  for (;;) {
    const auto state = process->ReadOutput(chunk, 1000);
    if (state == bvsys::Process::Output::kEnded) break;
    if (state == bvsys::Process::Output::kData) output += chunk;
    if (!asked && output.find(until) != std::string::npos) {
      asked = true;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ::kill(process->Pid(), SIGTERM);
    }
  }
  process->WaitEnd(60000);
  if (!ask) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return process->ExitCode() == 0;
}

void Run(benchmark::State& state, const std::vector<std::string>& args, bool ask, const std::string& until) {
  char folder[] = "/tmp/belvor-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no profile folder");
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    if (!RunOnce(args, folder, ask, until, seconds)) {
      state.SkipWithError("the program did not end with 0");
      break;
    }
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove_all(folder);
}

void BM_ProcessAlone(benchmark::State& state) { Run(state, {"--version"}, false, ""); }
void BM_ToMainWindow(benchmark::State& state) { Run(state, {"-ate", "script.xml"}, true, "started"); }
void BM_ToProjectOpen(benchmark::State& state) { Run(state, {BELVOR_EXAMPLE_PACKAGE}, true, "opened"); }

BENCHMARK(BM_ProcessAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ToMainWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ToProjectOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
