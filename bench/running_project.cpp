// What a running project costs the processor while its program mostly
// waits: the example (examples/tank: ten steps of a 200 ms delay, the panel
// showing each level) packed with its automatic start switched on, opened
// by the program itself on the offscreen platform with a profile of its
// own, and measured for RUNNING_SECONDS seconds (5 by default) once its run
// has begun ("Status: Running" in its log) and settled for a second. The
// processor time of each of its threads is read from /proc (the kernel's
// run-time figures, in nanoseconds); the threads are told apart by their
// names. Counters, each in percent of one core over the measured time:
//   sim_pct        the simulation task ("SimTask")
//   gfx_pct        the component manager's graphics task ("Cmpnt: Gfx")
//   interface_pct  the interface thread (the process's first)
//   process_pct    the whole process (every thread, those that ended too)
//
// BELVOR_BENCH_PROGRAM names another build of the program to start (to
// compare two builds under the same load, run them in turns).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packwriter/packwriter.h"
#include "platform/sys/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Program() {
  const char* other = std::getenv("BELVOR_BENCH_PROGRAM");
  return other && *other ? other : BELVOR_PROGRAM_PATH;
}

double Seconds() {
  const char* e = std::getenv("RUNNING_SECONDS");
  return e ? std::strtod(e, nullptr) : 5.0;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example as a package that starts its run as it opens.
bool WriteAutoStartExample(const std::string& output, std::string& error) {
  bvpack::PackContents contents;
  if (!bvpack::ReadPackageFolder(BELVOR_EXAMPLE_FOLDER, contents, &error)) return false;
  const std::string off = "ShouldAutoStartSCADA=\"0\"";
  const size_t at = contents.project.find(off);
  if (at == std::string::npos) {
    error = "the example's project does not say whether it starts by itself";
    return false;
  }
  contents.project.replace(at, off.size(), "ShouldAutoStartSCADA=\"1\"");
  std::string payload;
  if (!bvpack::BuildPayload(contents, payload, &error)) return false;
  std::ofstream out(output, std::ios::binary);
  out << bvpack::WrapPayload(payload);
  return bool(out);
}

// Processor time so far of each thread of the process, by thread id, with
// its name; and of the whole process (ended threads included).
struct CpuTimes {
  std::map<int, std::pair<std::string, double>> threads;  // seconds
  double process = 0;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

CpuTimes ReadCpuTimes(pid_t pid) {
  CpuTimes out;
  const std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base + "/task", ec)) {
    const int tid = std::atoi(entry.path().filename().c_str());
    // schedstat: time on the processor (ns), time waiting for it, slices.
    std::istringstream stat(ReadFile(entry.path().string() + "/schedstat"));
    double ns = 0;
    if (!(stat >> ns)) continue;
    out.threads[tid] = {Trimmed(ReadFile(entry.path().string() + "/comm")), ns * 1e-9};
  }
  // utime and stime (fields 14 and 15) count the threads that ended too.
  const std::string stat = ReadFile(base + "/stat");
  const size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; fields >> field && n <= 15; ++n)
      if (n >= 14) ticks += std::strtod(field.c_str(), nullptr);
    out.process = ticks / double(sysconf(_SC_CLK_TCK));
  }
  return out;
}

// The processor time between two readings of the threads named `name`
// (the first thread: `name` empty and `first` set).
double Used(const CpuTimes& a, const CpuTimes& b, const std::string& name, pid_t first = 0) {
  double used = 0;
  for (const auto& [tid, thread] : b.threads) {
    if (first != 0 ? tid != first : thread.first != name) continue;
    const auto before = a.threads.find(tid);
    used += thread.second - (before != a.threads.end() ? before->second.second : 0.0);
  }
  return used;
}

bool LogHolds(const std::string& log, const std::string& text) {
  return ReadFile(log).find(text) != std::string::npos;
}

void BM_RunningExample(benchmark::State& state) {
  char folder[] = "/tmp/belvor-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no profile folder");
    return;
  }
  const std::string package = std::string(folder) + "/tank.bscada", log = std::string(folder) + "/log.txt";
  std::string error;
  if (!WriteAutoStartExample(package, error)) {
    state.SkipWithError(error.c_str());
    fs::remove_all(folder);
    return;
  }
  const double seconds = Seconds();
  for (auto _ : state) {
    bvsys::SpawnOptions options;
    options.argv = {Program(), "--log", log, package};
    options.environment = {"QT_QPA_PLATFORM=offscreen", std::string("BELVOR_REGISTRY_DIR=") + folder};
    for (const std::string& entry : bvsys::CurrentEnvironment())
      if (!entry.starts_with("QT_QPA_PLATFORM=") && !entry.starts_with("BELVOR_REGISTRY_DIR=") &&
          !entry.starts_with("BELVOR_BENCH_PROGRAM="))
        options.environment.push_back(entry);
    options.inherit_environment = false;
    options.pipe_output = true;
    int spawnError = 0;
    auto process = bvsys::Process::Spawn(options, &spawnError);
    if (!process) {
      state.SkipWithError("the program did not start");
      break;
    }
    std::string output, chunk;
    const auto pump = [&](uint32_t ms) {
      if (process->ReadOutput(chunk, ms) == bvsys::Process::Output::kData) output += chunk;
    };
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!LogHolds(log, "Status: Running") && Clock::now() < limit && !process->Ended()) pump(20);
    if (!LogHolds(log, "Status: Running")) {
      state.SkipWithError(("the run did not start: " + output).c_str());
      break;
    }
    for (const auto settled = Clock::now() + std::chrono::seconds(1); Clock::now() < settled;) pump(20);
    const CpuTimes before = ReadCpuTimes(process->Pid());
    const auto t0 = Clock::now();
    for (const auto end = t0 + std::chrono::duration<double>(seconds); Clock::now() < end;) pump(20);
    const CpuTimes after = ReadCpuTimes(process->Pid());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    ::kill(process->Pid(), SIGTERM);
    while (!process->Ended()) pump(100);
    process->WaitEnd(60000);

    state.SetIterationTime(wall);
    state.counters["sim_pct"] = 100.0 * Used(before, after, "SimTask") / wall;
    state.counters["gfx_pct"] = 100.0 * Used(before, after, "Cmpnt: Gfx") / wall;
    state.counters["interface_pct"] = 100.0 * Used(before, after, "", process->Pid()) / wall;
    state.counters["process_pct"] = 100.0 * (after.process - before.process) / wall;
  }
  fs::remove_all(folder);
}

BENCHMARK(BM_RunningExample)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
