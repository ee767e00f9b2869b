// Loading a flowchart macro of 100,000 icons from an archive in memory:
// parsing, making and linking the icons, registering their ids, and
// destroying the macro again. Reports icons per second and the process's
// peak resident memory. A second benchmark walks the loaded tree. A third
// destroys a macro holding one compound icon of many branches (as a switch
// of many cases is), each branch with one icon, at two sizes. The last ones
// load, compile and close whole programs at two sizes each (calculation
// icons, macros calling each other, one switch of many cases) and report the
// heap they hold per item and against their archive's size (from just
// before the load, and over what stays once they are closed), the time of
// each phase, the blocks the load and the compile allocate per item, the
// blocks the compiled program holds per item and the page faults of the
// last round, and the heap, time, system time and page faults of the first
// round. Run with --benchmark_repetitions=2 to see rounds after the first
// where a program's size runs only once.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/group.h"
#include "flowchart/model/modelstorage.h"
#include "flowchart/model/treeman.h"
#include "support/flowchart_run.h"

// Every allocation through operator new made by this program, and every
// release, counted so that the phases below can report how many blocks they
// ask for and how many the program holds per item. The blocks of the model
// storage (taken from the heap directly) are counted with them.
namespace {
uint64_t g_allocations = 0;
uint64_t g_releases = 0;

// Blocks allocated and not yet released.
double HeldBlocks() {
  return double(g_allocations) - double(g_releases) + double(bvflow::ModelStorage::BlocksInUse());
}
}  // namespace

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  if (p) ++g_releases;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  if (p) ++g_releases;
  std::free(p);
}

namespace {

class BenchIcon : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BenchIcon);
  const char* GetArchiveClass() const override { return "b_calc"; }
  int32_t GetTypeId() const override { return kIconCalculation; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(BenchIcon, "flowline", "b_calc");

constexpr int kIcons = 100000;

// A macro of kIcons icons: runs of plain icons and every tenth a group of
// four icons, some with a comment, a colour or a text area.
const std::string& MacroText() {
  static const std::string text = [] {
    std::string s = "<root><flowline class_type='flowline' name='Main' description='bench'>";
    s += "<param name='x' type='u8' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
    int made = 0;
    for (int i = 0; made < kIcons; ++i) {
      if (i % 10 == 9 && made + 5 <= kIcons) {
        s += "<command class_type='group' title='group " + std::to_string(i) + "'><flowline>";
        for (int k = 0; k < 4; ++k) s += "<command class_type='b_calc' title='g'/>";
        s += "</flowline></command>";
        made += 5;
      } else {
        s += "<command class_type='b_calc' title='icon " + std::to_string(i) + "'";
        if (i % 3 == 0) s += " comment='a comment'";
        if (i % 7 == 0) s += " cmdcolor='0x80FF' cmdcustom_color='1'";
        if (i % 5 == 0) s += " textarea='10,20,110,70'";
        s += "/>";
        ++made;
      }
    }
    s += "</flowline></root>";
    return s;
  }();
  return text;
}

std::unique_ptr<PMFlowline> Load() {
  CBvArchive ar;
  if (!ar.AttachBuffer(MacroText().c_str(), CBvArchive::kLoad)) return nullptr;
  return std::unique_ptr<PMFlowline>(dynamic_cast<PMFlowline*>(ar.LoadObject(L"flowline", "flowline")));
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void BM_LoadMacro(benchmark::State& state) {
  const double before = PeakRssMiB();
  for (auto _ : state) {
    std::unique_ptr<PMFlowline> macro = Load();
    if (!macro || macro->GetSafeIdMap().GetCount() < kIcons) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(macro.get());
  }
  state.SetItemsProcessed(state.iterations() * kIcons);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.counters["rss_before_MiB"] = before;
}
BENCHMARK(BM_LoadMacro)->Unit(benchmark::kMillisecond);

class CountingWalk : public PMCmdTreeMan {
 public:
  int32_t VisitIcon(PMCommand*) override {
    ++icons;
    return kContinue;
  }
  size_t icons = 0;
};

void BM_WalkMacro(benchmark::State& state) {
  std::unique_ptr<PMFlowline> macro = Load();
  size_t icons = 0;
  for (auto _ : state) {
    CountingWalk walk;
    walk.Walk(macro.get(), false);
    icons = walk.icons;
    benchmark::DoNotOptimize(icons);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * icons));
}
BENCHMARK(BM_WalkMacro)->Unit(benchmark::kMillisecond);

// A compound icon of any number of branches, each holding one icon.
class BenchCases : public PMCommand {
 public:
  explicit BenchCases(int count) {
    for (int i = 0; i < count; ++i) {
      m_branches.push_back(std::make_unique<PMFlowline>());
      m_branches.back()->AttachTo(this);
      m_branches.back()->Append(new BenchIcon);
    }
  }
  ~BenchCases() override {
    for (auto& b : m_branches) {
      b->DeleteIcons();
      b->Detach();
    }
  }
  int32_t GetTypeId() const override { return kIconSwitch; }
  int32_t GetBranchCount() const override { return int32_t(m_branches.size()); }
  PMFlowline* GetBranch(int32_t i) const override {
    return i >= 0 && size_t(i) < m_branches.size() ? m_branches[size_t(i)].get() : nullptr;
  }

 private:
  std::vector<std::unique_ptr<PMFlowline>> m_branches;
};

void BM_CloseCases(benchmark::State& state) {
  const int cases = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto macro = std::make_unique<PMFlowline>();
    macro->Append(new BenchCases(cases));
    state.ResumeTiming();
    macro.reset();
  }
  state.SetItemsProcessed(state.iterations() * cases);
}
BENCHMARK(BM_CloseCases)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Bytes of heap in use, as the allocator counts them.
double HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd);
}

// Page faults the process has taken that the kernel served without I/O.
double MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

// Milliseconds the kernel has spent on the process's behalf (mostly serving
// fresh pages, in a load).
double SystemMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The three phases of a round, each a function of its own that is never
// inlined, so that a profile (callgrind's inclusive costs, or its
// --toggle-collect) shows what each phase costs, cache misses included,
// without the others.
[[gnu::noinline]] bool LoadPhase(runtest::RunHarness& harness, const std::string& text, std::string& error) {
  return harness.LoadMacros(text, error);
}

[[gnu::noinline]] std::unique_ptr<PMExecContext> CompilePhase(runtest::RunHarness& harness) {
  return harness.NewRun();
}

// Closes the run, then the program's macros.
[[gnu::noinline]] void ClosePhase(std::unique_ptr<PMExecContext>& run, runtest::RunHarness& harness) {
  run.reset();
  harness.Uninstall();
}

// Loads the program of an archive text, compiles it by a run context and
// closes it again (the run, then its macros), `count` items of it. Reports
// the heap it holds per item and against its archive's size, each phase's
// time and allocations, and the blocks held once compiled, of the last
// round.
//
// The heap a round leaves allocated after its close (caches kept for the
// next load, tables that keep their capacity) is taken again by the rounds
// that follow, so the heap measured from just before their load does not
// show it: `loaded_per_item` and `compiled_per_item` hold it in the first
// round only. The held figures (`held_*`) measure against the heap once the
// round has closed instead, and are the same in every round: what the
// program holds, loaded and compiled, over and above what stays when it is
// gone. What stays is `kept_per_item`, of the first round of the program in
// the process (the benchmark library runs the function more than once),
// with that round's time and page faults.
void LoadCompileClose(benchmark::State& state, const std::string& text, int count) {
  using Clock = std::chrono::steady_clock;
  double loaded = 0, compiled = 0, loadMs = 0, compileMs = 0, closeMs = 0, faults = 0;
  double loadAllocs = 0, compileAllocs = 0, heldBlocks = 0;
  double heldLoaded = 0, heldCompiled = 0;
  // The first round of each program in the process, by its archive's size.
  struct FirstRound {
    double kept = 0, ms = 0, faults = 0, loaded = 0, compiled = 0, systemMs = 0;
  };
  static std::map<size_t, FirstRound> firstRounds;
  const bool first = firstRounds.find(text.size()) == firstRounds.end();
  FirstRound& firstRound = firstRounds[text.size()];
  bool firstPending = first;
  for (auto _ : state) {
    const double faultsBefore = MinorFaults();
    const double systemBefore = SystemMs();
    const double roundStart = HeapBytes();
    const Clock::time_point t0 = Clock::now();
    double afterLoad = 0, afterCompile = 0;
    Clock::time_point t1, t2;
    {
      runtest::RunHarness harness;
      harness.Install();
      const double start = HeapBytes();
      const uint64_t allocsStart = g_allocations;
      const double heldStart = HeldBlocks();
      const size_t storageStart = bvflow::ModelStorage::BlocksInUse();
      std::string error;
      if (!LoadPhase(harness, text, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      afterLoad = HeapBytes();
      const uint64_t allocsLoaded = g_allocations;
      const size_t storageLoaded = bvflow::ModelStorage::BlocksInUse();
      t1 = Clock::now();
      auto run = CompilePhase(harness);
      if (run->Refused()) {
        state.SkipWithError("the program does not compile");
        return;
      }
      afterCompile = HeapBytes();
      // The model storage gives no block back while a program loads or
      // compiles, so the blocks it holds more are the blocks it made.
      loadAllocs = double(allocsLoaded - allocsStart) + double(storageLoaded - storageStart);
      compileAllocs =
          double(g_allocations - allocsLoaded) + double(bvflow::ModelStorage::BlocksInUse() - storageLoaded);
      heldBlocks = HeldBlocks() - heldStart;
      t2 = Clock::now();
      loaded = afterLoad - start;
      compiled = afterCompile - start;
      ClosePhase(run, harness);
    }
    const Clock::time_point t3 = Clock::now();
    const double afterClose = HeapBytes();
    heldLoaded = afterLoad - afterClose;
    heldCompiled = afterCompile - afterClose;
    loadMs = Ms(t1 - t0);
    compileMs = Ms(t2 - t1);
    closeMs = Ms(t3 - t2);
    faults = MinorFaults() - faultsBefore;
    const double systemMs = SystemMs() - systemBefore;
    if (firstPending) {
      firstPending = false;
      firstRound = {afterClose - roundStart, Ms(t3 - t0), faults, loaded, compiled, systemMs};
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["archive_bytes"] = double(text.size());
  state.counters["loaded_per_item"] = loaded / count;
  state.counters["compiled_per_item"] = compiled / count;
  state.counters["compiled_x_archive"] = compiled / double(text.size());
  state.counters["held_loaded_per_item"] = heldLoaded / count;
  state.counters["held_compiled_per_item"] = heldCompiled / count;
  state.counters["held_x_archive"] = heldCompiled / double(text.size());
  state.counters["kept_per_item"] = firstRound.kept / count;
  state.counters["first_round_ms"] = firstRound.ms;
  state.counters["first_system_ms"] = firstRound.systemMs;
  state.counters["first_page_faults_per_item"] = firstRound.faults / count;
  state.counters["first_loaded_per_item"] = firstRound.loaded / count;
  state.counters["first_compiled_per_item"] = firstRound.compiled / count;
  state.counters["first_compiled_x_archive"] = firstRound.compiled / double(text.size());
  state.counters["load_ms"] = loadMs;
  state.counters["compile_ms"] = compileMs;
  state.counters["close_ms"] = closeMs;
  state.counters["page_faults_per_item"] = faults / count;
  state.counters["load_allocs_per_item"] = loadAllocs / count;
  state.counters["compile_allocs_per_item"] = compileAllocs / count;
  state.counters["held_blocks_per_item"] = heldBlocks / count;
}

// A program of `count` calculation icons of one or two lines, as a user
// writes them.
void BM_CompiledCalculations(benchmark::State& state) {
  const int count = int(state.range(0));
  std::string text = "<root><flowline class_type='flowline' name='Main' description=''>";
  for (int i = 0; i < count; ++i) {
    const std::string k = std::to_string(i % 97);
    text += "<command class_type='calculation' title='calc'><exp exp='x = x + " + k + "'/>";
    if (i % 3 == 0) text += "<exp exp='y = (x * 3 - " + k + ") / 2'/>";
    text += "</command>";
  }
  text += "</flowline></root>";
  LoadCompileClose(state, text, count);
}
BENCHMARK(BM_CompiledCalculations)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A program of `count` label points, their ids from the highest down, each
// before a calculation and a decision whose goto jumps to another label.
void BM_CompiledLabels(benchmark::State& state) {
  const int count = int(state.range(0));
  std::string text = "<root><flowline class_type='flowline' name='Main' description=''>";
  for (int i = 0; i < count; ++i) {
    text += "<command class_type='label' title='label' labelid='" + std::to_string(count - 1 - i) +
            "' labelname=''/><command class_type='calculation' title='calc'><exp exp='x = x + 1'/></command>"
            "<command class_type='decision' title='dec' exp='x > 100000000' swap='0'><flowline>"
            "<command class_type='goto' title='goto' labelid='" +
            std::to_string(i) + "' labelname=''/></flowline><flowline></flowline></command>";
  }
  text += "</flowline></root>";
  LoadCompileClose(state, text, count);
}
BENCHMARK(BM_CompiledLabels)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A program of `count` macros, each with a parameter, a calculation and a
// call of another macro (spread over the table, not the next one).
void BM_CompiledMacros(benchmark::State& state) {
  const int count = int(state.range(0));
  std::string text =
      "<root><flowline class_type='flowline' name='Main' description=''>"
      "<command class_type='call' title='call' macro='Step_0'><argument exp='1'/></command>"
      "</flowline>";
  for (int i = 0; i < count; ++i) {
    const std::string callee = "Step_" + std::to_string((int64_t(i) * 7919 + 1) % count);
    text += "<flowline class_type='flowline' name='Step_" + std::to_string(i) +
            "' description=''><param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' "
            "setinit=''/><command class_type='calculation' title='calc'><exp exp='x = x + .n'/></command>"
            "<command class_type='call' title='call' macro='" +
            callee + "'><argument exp='.n - 1'/></command></flowline>";
  }
  text += "</root>";
  LoadCompileClose(state, text, count);
}
BENCHMARK(BM_CompiledMacros)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A program of one switch of `count` cases, each case a calculation icon.
void BM_CompiledSwitch(benchmark::State& state) {
  const int count = int(state.range(0));
  std::string text =
      "<root><flowline class_type='flowline' name='Main' description=''>"
      "<command class_type='switch' title='sw' exp='x'><case><flowline>"
      "<command class_type='calculation' title='calc'><exp exp='y = 0'/></command>"
      "</flowline></case>";
  for (int i = 0; i < count; ++i) {
    const std::string v = std::to_string(i);
    text += "<case exp='" + v + "'><flowline><command class_type='calculation' title='calc'><exp exp='y = " +
            std::to_string(i % 97) + "'/></command></flowline></case>";
  }
  text += "</command></flowline></root>";
  LoadCompileClose(state, text, count);
}
BENCHMARK(BM_CompiledSwitch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
