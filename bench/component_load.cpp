// Loading a generated panel through the class registry against the XML
// reader parsing the same bytes alone, at 1,000, 10,000 and 100,000
// components. Each component is a group (every tenth a built component)
// with a folder of three properties, their values, an API entry, a
// variable and a macro with a parameter and a return value; components
// stand ten to a group below the panel root. The counter "ratio" is the
// load time over the parse time of the same bytes in the same run.
//
// The first load of each size in the process (untimed, before the timed
// rounds) reports its time, components per second, system time (mostly the
// kernel serving fresh pages), page faults and heap per component as
// "first_*": in a fresh process, the first size's first load is what a user
// opening a panel gets, and the first loads of the sizes compare with each
// other as the timed rounds do. The timed rounds' page faults are
// "page_faults_per_component". Run with --benchmark_repetitions=2 to see the
// rounds of a size that has been loaded before.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "../tests/components/model/load_doubles.h"
#include "../tests/support/cmpnt_doubles.h"
#include "archive/archive.h"
#include "archive/xmltokens.h"
#include "components/events/events.h"
#include "components/model/kinds.h"

namespace {

const char* kPlace = " x='1' y='2' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' ";

void AppendComponent(std::string& s, int n) {
  const std::string id = std::to_string(n);
  const bool built = n % 10 == 9;
  s += std::string("<component class_type='") + (built ? "built" : "group") + "' codename='c" + id + "'" + kPlace +
       "layer='1'>";
  s += "<properties><property name='Settings'>"
       "<property name='Colour' target='colour' hidden='0' locked='0' typeid='1' info='the colour'/>"
       "<property name='Mode' target='mode' hidden='0' locked='0' typeid='16' info='' filter='000Off&#10;001On'/>"
       "<property name='Label' target='label' hidden='0' locked='0' typeid='10' info=''/>"
       "</property></properties>";
  s += "<values><value target='colour' data='" + std::to_string(n * 37 % 0xFFFFFF) +
       "'/><value target='mode' data='001'/><value target='label' data='component " + id + "'/></values>";
  s += "<events/><apis><api name='Set' alt='' type='1'/></apis>";
  s += "<variables><variable public='1'><def class_type='variable' name='level' type='s16' description='' "
       "isconst='0' isinit='0' usrinit='' setinit=''/></variable></variables>";
  s += "<macros><macro><flowline class_type='flowline' name='Set' description=''>"
       "<return name='r' type='s16' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
       "<param name='v' type='s16' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
       "</flowline></macro></macros>";
  if (built) s += "<definition guid='g" + id + "' vmin='1' vmaj='1' visiblename='b' description=''/>";
  s += "</component>";
}

const std::string& Panel(int count) {
  static std::map<int, std::string> panels;
  std::string& s = panels[count];
  if (!s.empty()) return s;
  s = "<root><component class_type='root' codename='panel'" + std::string(kPlace) +
      "><properties/><values/><events/><apis/><variables/>";
  for (int n = 0; n < count; n += 10) {
    s += "<component class_type='group' codename='g" + std::to_string(n) + "'" + kPlace +
         "><properties/><values/><events/><apis/><variables/>";
    for (int k = n; k < n + 10 && k < count; ++k) AppendComponent(s, k);
    s += "</component>";
  }
  s += "</component></root>";
  return s;
}

// The parse alone, timed: the tree is made and freed as a load makes and
// frees it.
double ParseSeconds(const std::string& xml) {
  const auto start = std::chrono::steady_clock::now();
  {
    CBvArchive ar;
    ar.AttachBuffer(xml.data(), xml.size(), CBvArchive::kLoad);
    benchmark::DoNotOptimize(ar.GetXMLTree());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Page faults the process has taken that the kernel served without I/O.
double MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Milliseconds the kernel has spent on the process's behalf.
double SystemMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) * 1e3 + static_cast<double>(usage.ru_stime.tv_usec) / 1e3;
}

// The first load of a panel in the process, by its size.
struct FirstLoad {
  double ms = 0, faults = 0, held = 0, systemMs = 0;
};

// One load of the panel, timed; the panel is freed untimed. `held`: the
// heap the loaded panel holds once the archive is gone.
double LoadSeconds(const std::string& xml, size_t* held = nullptr) {
  const size_t before = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<CBvArchiveObj> panel;
  {
    CBvArchive ar;
    ar.AttachBuffer(xml.data(), xml.size(), CBvArchive::kLoad);
    panel.reset(ar.LoadObject(L"component", "component"));
    benchmark::DoNotOptimize(panel.get());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!panel) throw std::runtime_error("the panel did not load");
  if (held) *held = HeapInUse() - before;
  return seconds;
}

// The tree host double records what components hand it; a load's records
// are dropped before the next, as a component manager hands them on, so
// that they do not pile up over the rounds.
void ForgetRecords(cmpnttest::TreeHostDouble& tree) {
  tree.invalidated.clear();
  tree.releasedKinds.clear();
  tree.releasedLists.clear();
  tree.definitionRefsRemoved.clear();
  tree.definitionEntriesRemoved.clear();
  tree.removedFromDispatcher.clear();
  tree.propertyPosts.clear();
  tree.redrawPosts.clear();
  tree.resizes.clear();
  tree.callbacks.clear();
}

// Every size is measured in the same memory state, as a load and a parse
// alone of the same bytes, so "ratio" (load over parse) compares like with
// like. `fresh`: freed memory goes back to the system before each load and
// each parse, so every page they use is touched for the first time, as when
// a program opens its first panel; otherwise the heap is warm from an
// untimed load of the same panel, as when a panel is opened again (though
// the allocator may give back what that load freed). "heap_per_component"
// is the heap a loaded panel holds, over its components.
void RunLoad(benchmark::State& state, bool fresh) {
  RegisterBuiltInEvents();
  cmpnttest::TreeHostDouble tree;
  cmpnttest::InstalledTreeHost installed(&tree);
  const std::string& xml = Panel(static_cast<int>(state.range(0)));
  const double count = static_cast<double>(state.range(0));
  static std::map<int64_t, FirstLoad> firstLoads;
  const bool first = firstLoads.find(state.range(0)) == firstLoads.end();
  size_t held = 0;
  const double faultsBefore = MinorFaults();
  const double systemBefore = SystemMs();
  const double seconds = LoadSeconds(xml, &held);
  if (first)
    firstLoads[state.range(0)] = {seconds * 1000, MinorFaults() - faultsBefore, static_cast<double>(held),
                                  SystemMs() - systemBefore};
  ForgetRecords(tree);
  const FirstLoad& firstLoad = firstLoads[state.range(0)];
  double loading = 0, parsing = 0, faults = 0;
  for (auto _ : state) {
    if (fresh) ::malloc_trim(0);
    const double faultsStart = MinorFaults();
    const double load = LoadSeconds(xml);
    faults += MinorFaults() - faultsStart;
    ForgetRecords(tree);
    if (fresh) ::malloc_trim(0);
    parsing += ParseSeconds(xml);
    loading += load;
    state.SetIterationTime(load);
  }
  state.counters["ratio"] = parsing > 0 ? loading / parsing : 0;
  state.counters["heap_per_component"] = static_cast<double>(held) / count;
  state.counters["page_faults_per_component"] = faults / static_cast<double>(state.iterations()) / count;
  state.counters["first_ms"] = firstLoad.ms;
  state.counters["first_components_per_second"] = firstLoad.ms > 0 ? count * 1000 / firstLoad.ms : 0;
  state.counters["first_system_ms"] = firstLoad.systemMs;
  state.counters["first_page_faults_per_component"] = firstLoad.faults / count;
  state.counters["first_heap_per_component"] = firstLoad.held / count;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}

void BM_LoadPanel(benchmark::State& state) { RunLoad(state, false); }
BENCHMARK(BM_LoadPanel)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadPanelFresh(benchmark::State& state) { RunLoad(state, true); }
BENCHMARK(BM_LoadPanelFresh)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  const std::string& xml = Panel(static_cast<int>(state.range(0)));
  ParseSeconds(xml);
  for (auto _ : state) state.SetIterationTime(ParseSeconds(xml));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Panels of other shapes, measured warm as BM_LoadPanel: "deep" nests each
// component in the previous one, 64 to a chain; "wide" puts every
// component straight below the panel root; "refs" are references to one
// definition (a group of five children with the same members), each
// becoming an instance of it.

std::string Deep(int count) {
  std::string s = "<root><component class_type='root' codename='panel'" + std::string(kPlace) +
                  "><properties/><values/><events/><apis/><variables/>";
  constexpr int kChain = 64;
  for (int n = 0; n < count; n += kChain) {
    const int end = std::min(count, n + kChain);
    for (int k = n; k < end; ++k) {
      std::string one;
      AppendComponent(one, k);
      s += one.substr(0, one.size() - std::string("</component>").size());
    }
    for (int k = n; k < end; ++k) s += "</component>";
  }
  return s + "</component></root>";
}

std::string Wide(int count) {
  std::string s = "<root><component class_type='root' codename='panel'" + std::string(kPlace) +
                  "><properties/><values/><events/><apis/><variables/>";
  for (int n = 0; n < count; ++n) AppendComponent(s, n);
  return s + "</component></root>";
}

std::string References(int count) {
  std::string s = "<root><component class_type='root' codename='panel'" + std::string(kPlace) +
                  "><properties/><values/><events/><apis/><variables/>";
  for (int n = 0; n < count; ++n)
    s += "<component class_type='ref' codename='r" + std::to_string(n) + "' guid='shared' vmin='1' vmaj='1'" +
         kPlace + "><properties/><values><value target='colour' data='" + std::to_string(n) +
         "'/></values><events/><apis/><variables/></component>";
  return s + "</component></root>";
}

// Answers one definition for every reference.
class DefinitionHost : public cmpnttest::LoadHostDouble {
 public:
  DefinitionHost() {
    std::string xml = "<root><component class_type='group' codename='def'" + std::string(kPlace) +
                      "><properties/><values/><events/><apis/><variables/>";
    for (int k = 0; k < 5; ++k) AppendComponent(xml, k);
    xml += "</component></root>";
    definition_ = cmpnttest::LoadComponent(xml);
  }
  BvCmpnt* GetDefinition(const std::wstring&, bool& failed) override {
    failed = !definition_;
    return definition_.get();
  }

 private:
  std::unique_ptr<BvCmpnt> definition_;
};

void LoadShape(benchmark::State& state, std::string (*make)(int)) {
  RegisterBuiltInEvents();
  cmpnttest::TreeHostDouble tree;
  cmpnttest::InstalledTreeHost installed(&tree);
  DefinitionHost definitions;
  const std::string xml = make(static_cast<int>(state.range(0)));
  size_t held = 0;
  LoadSeconds(xml, &held);
  ForgetRecords(tree);
  double loading = 0, parsing = 0;
  for (auto _ : state) {
    const double load = LoadSeconds(xml);
    ForgetRecords(tree);
    parsing += ParseSeconds(xml);
    loading += load;
    state.SetIterationTime(load);
  }
  state.counters["ratio"] = parsing > 0 ? loading / parsing : 0;
  state.counters["heap_per_component"] = static_cast<double>(held) / static_cast<double>(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadDeep(benchmark::State& state) { LoadShape(state, Deep); }
BENCHMARK(BM_LoadDeep)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_LoadWide(benchmark::State& state) { LoadShape(state, Wide); }
BENCHMARK(BM_LoadWide)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_LoadReferences(benchmark::State& state) { LoadShape(state, References); }
BENCHMARK(BM_LoadReferences)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
