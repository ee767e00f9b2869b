// What a project of many sibling shapes costs the program: packages of
// 10,000 and 100,000 shapes below the panel root (each a box with its shape
// code and colour, as a user's panel holds them), written into the
// temporary folder, opened by the program itself on the offscreen platform
// with a profile of its own, asked to end once its graphics have been
// built (its resident memory no longer grows), as a desktop session asks.
// The resident memory is read from /proc every few milliseconds from the
// start to the end; an empty panel's peak, measured the same way, is the
// constant subtracted. Counters:
//   kb_per_component   (peak - the empty panel's peak) / shapes
//   peak_mb            the peak resident memory
//   unpacked_mb        the size of the project's archive text
//   peak_over_unpacked (peak - the empty panel's peak) / that size
//   open_s, close_s    start to "opened", SIGTERM to the end
//
// BELVOR_BENCH_PROGRAM names another build of the program to start;
// BELVOR_BENCH_SHAPES adds a run of that many shapes (500000 take some
// 2.5 GB; a million sibling shapes written this way unpack past what a
// package may hold, and the program refuses them).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packwriter/packwriter.h"
#include "platform/sys/process.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Program() {
  const char* other = std::getenv("BELVOR_BENCH_PROGRAM");
  return other && *other ? other : BELVOR_PROGRAM_PATH;
}

constexpr const char* kDevice =
    "<description><device product='SCADA' family='SCADA' name='Panel' file='Panel' bits='32' proglang='C'>"
    "<adc bits='10'/><clock master_divider='1' max_speed='20000000' prescale_bits='1' fixed='0' "
    "default='1000000' value='1000000'/></device></description>";

std::string Project(int shapes) {
  std::string s =
      "<root><document schema='102' scada='1' target='SCADA.SCADA.Panel' panel2DSCADA='6' "
      "ShouldAutoStartSCADA='0' title='Shapes'>"
      "<config data='' clkspd='1000000' simspd='1' usewdt='0' constif='1'/><components>"
      "<component class_type='root' codename='panel' x='0' y='0' z='0' xsz='1' ysz='1' zsz='1' xquat='0' "
      "yquat='0' zquat='0' wquat='1'><properties/><values/><events/><apis/><variables/>";
  const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(shapes)))));
  for (int i = 0; i < shapes; ++i) {
    s += "<component class_type='shape' codename='s" + std::to_string(i) + "' x='" + std::to_string(i % side * 3) +
         "' y='" + std::to_string(i / side * 3) +
         "' z='0' xsz='2' ysz='2' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' layer='1'><properties/>"
         "<values><value target='Shape' data='101'/><value target='Color' data='" +
         std::to_string(i * 37 % 0xFFFFFF) + "'/></values><events/><apis/><variables/></component>";
  }
  s += "</component></components><flowline class_type='flowline' name='Main' description=''/></document></root>";
  return s;
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Run {
  bool ok = false;
  long peakKb = 0;
  double openSeconds = 0, closeSeconds = 0;
};

// Runs the program on the package; asks it to end once it has opened the
// project and its resident memory has not grown for a second.
Run RunProgram(const std::string& package, const std::string& profile) {
  Run run;
  bvsys::SpawnOptions options;
  options.argv = {Program(), package};
  options.environment = {"QT_QPA_PLATFORM=offscreen", "BELVOR_REGISTRY_DIR=" + profile};
  for (const char* name : {"PATH", "HOME", "XDG_RUNTIME_DIR", "LANG"})
    if (const char* value = std::getenv(name)) options.environment.push_back(std::string(name) + "=" + value);
  options.inherit_environment = false;
  options.pipe_output = true;
  int error = 0;
  const auto start = Clock::now();
  auto process = bvsys::Process::Spawn(options, &error);
  if (!process) return run;
  std::string output, chunk;
  bool opened = false, asked = false;
  Clock::time_point grew = start, askedAt = start;
  for (;;) {
    const auto state = process->ReadOutput(chunk, 5);
    if (state == bvsys::Process::Output::kData) output += chunk;
    const long kb = ResidentKb(process->Pid());
    const auto now = Clock::now();
    if (kb > run.peakKb) {
      run.peakKb = kb;
      grew = now;
    }
    if (!opened && output.find("opened") != std::string::npos) {
      opened = true;
      run.openSeconds = std::chrono::duration<double>(now - start).count();
    }
    const bool settled = opened && now - grew > std::chrono::seconds(1);
    if (!asked && (settled || now - start > std::chrono::seconds(120))) {
      asked = true;
      askedAt = now;
      ::kill(process->Pid(), SIGTERM);
    }
    if (state == bvsys::Process::Output::kEnded || process->Ended()) break;
  }
  process->WaitEnd(60000);
  run.closeSeconds = std::chrono::duration<double>(Clock::now() - askedAt).count();
  run.ok = opened && process->ExitCode() == 0;
  return run;
}

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/belvor-bench-memory-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~Folder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Writes the package of `shapes` shapes; its project text's size in
// `unpacked`.
bool WritePackage(int shapes, const std::string& path, size_t& unpacked) {
  bvpack::PackContents contents;
  contents.project = Project(shapes);
  contents.device = kDevice;
  contents.options = {"version:65536"};
  unpacked = contents.project.size();
  std::string payload, error;
  if (!bvpack::BuildPayload(contents, payload, &error)) return false;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bvpack::WrapPayload(payload);
  return true;
}

// The empty panel's peak, measured once.
long EmptyPeakKb(const Folder& folder) {
  static long peak = -1;
  if (peak >= 0) return peak;
  size_t unpacked = 0;
  const std::string package = folder.Path() + "/empty.bscada";
  if (!WritePackage(0, package, unpacked)) return peak = 0;
  long best = 0;
  for (int i = 0; i < 3; ++i) {
    const Run run = RunProgram(package, folder.Path() + "/profile-empty");
    if (run.ok) best = best ? std::min(best, run.peakKb) : run.peakKb;
  }
  return peak = best;
}

void BM_SiblingShapes(benchmark::State& state) {
  const int shapes = static_cast<int>(state.range(0));
  Folder folder;
  if (folder.Path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const long emptyKb = EmptyPeakKb(folder);
  size_t unpacked = 0;
  const std::string package = folder.Path() + "/shapes.bscada";
  if (!WritePackage(shapes, package, unpacked)) {
    state.SkipWithError("the package could not be written");
    return;
  }
  Run last;
  for (auto _ : state) {
    last = RunProgram(package, folder.Path() + "/profile");
    if (!last.ok) {
      state.SkipWithError("the program did not open the project and end with 0");
      break;
    }
    state.SetIterationTime(last.openSeconds + last.closeSeconds);
  }
  if (!last.ok) return;
  const double grown = static_cast<double>(last.peakKb - emptyKb) * 1024.0;
  state.counters["kb_per_component"] = grown / shapes / 1024.0;
  state.counters["peak_mb"] = static_cast<double>(last.peakKb) / 1024.0;
  state.counters["empty_peak_mb"] = static_cast<double>(emptyKb) / 1024.0;
  state.counters["unpacked_mb"] = static_cast<double>(unpacked) / (1024.0 * 1024.0);
  state.counters["peak_over_unpacked"] = grown / static_cast<double>(unpacked);
  state.counters["open_s"] = last.openSeconds;
  state.counters["close_s"] = last.closeSeconds;
}

BENCHMARK(BM_SiblingShapes)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The run of BELVOR_BENCH_SHAPES shapes, when it is set.
const bool kMoreShapes = [] {
  const char* shapes = std::getenv("BELVOR_BENCH_SHAPES");
  const long count = shapes ? std::strtol(shapes, nullptr, 10) : 0;
  if (count > 0 && count <= 10000000)
    benchmark::RegisterBenchmark("BM_SiblingShapes", BM_SiblingShapes)
        ->Arg(count)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  return count > 0;
}();

}  // namespace
