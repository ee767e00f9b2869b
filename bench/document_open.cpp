// Opening and closing a generated project package with the document: the
// package loader, the options, the header and the second half on their two
// workers under the (headless) progress window, then closing. Projects of
// 1,000 and 10,000 components (ten to a group below the panel root, each
// with three properties and their values) and macros of 10,000 and 100,000
// calculation icons (100 icons to a macro), with one global variable per
// macro and a key map. The counter "ratio" is the open time over the time
// libexpat takes to parse the same project XML in this run. The benchmark's
// own CPU column counts the calling thread only, while the project is read
// on the document's workers: "open_cpu_ms" is the CPU time of the whole
// process while opening, so that it can be set against "open_ms" (a gap
// between the two is time spent waiting).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "base/text/convert.h"
#include "document/pellmarkdoc.h"
#include "packwriter/packwriter.h"
#include "platform/sys/host.h"
#include "project/package/scadapackage.h"
#include "tasks/backtask.h"
#include "uiseam/appmessagebox.h"

namespace {

// The heap as the program sets it up before anything else runs.
[[maybe_unused]] const bool kOneHeapArena = (bvsys::UseOneHeapArena(), true);

constexpr const char* kDevice =
    "<description><device product='SCADA' family='SCADA' name='Panel' file='Panel' bits='32' proglang='C'>"
    "<adc bits='10'/><clock master_divider='1' max_speed='20000000' prescale_bits='1' fixed='0' "
    "default='1000000' value='1000000'/></device></description>";
constexpr const char* kPlace =
    " x='1' y='2' z='0' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1' ";

void AppendComponent(std::string& s, int n) {
  const std::string id = std::to_string(n);
  s += "<component class_type='group' codename='c" + id + "'" + kPlace + "layer='1'>";
  s += "<properties><property name='Settings'>"
       "<property name='Colour' target='colour' hidden='0' locked='0' typeid='1' info='the colour'/>"
       "<property name='Pin' target='pin' hidden='0' locked='0' typeid='5' info=''/>"
       "<property name='Label' target='label' hidden='0' locked='0' typeid='10' info=''/>"
       "</property></properties>";
  s += "<values><value target='colour' data='" + std::to_string(n * 37 % 0xFFFFFF) +
       "'/><value target='pin' data='PORTA.1'/><value target='label' data='component " + id + "'/></values>";
  s += "<events/><apis/><variables/></component>";
}

std::string Project(int components, int icons) {
  std::string s =
      "<root><document schema='102' scada='1' target='SCADA.SCADA.Panel' panel2DSCADA='6'>"
      "<config data='' clkspd='1000000' simspd='1' usewdt='0' constif='1'/>";
  s += "<components><component class_type='root' codename='panel'" + std::string(kPlace) +
       "><properties/><values/><events/><apis/><variables/>";
  for (int n = 0; n < components; n += 10) {
    s += "<component class_type='group' codename='g" + std::to_string(n) + "'" + kPlace +
         "><properties/><values/><events/><apis/><variables/>";
    for (int k = n; k < n + 10 && k < components; ++k) AppendComponent(s, k);
    s += "</component>";
  }
  s += "</component></components>";
  s += "<keymap><key code='0x20'><event path='c0'/></key><key code='0x52' flags='1'><exp exp='v0 = 0'/></key>"
       "</keymap>";
  const int macros = std::max(1, icons / 100);
  s += "<variables>";
  for (int m = 0; m < macros; ++m)
    s += "<def class_type='variable' name='v" + std::to_string(m) +
         "' type='s32' description='' isconst='0' isinit='1' usrinit='0' "
         "setinit=''/>";
  s += "</variables>";
  for (int m = 0; m < macros; ++m) {
    const std::string v = "v" + std::to_string(m);
    s += "<flowline class_type='flowline' name='M" + std::to_string(m) +
         "' description='' locked='0' hidden='0'>";
    for (int i = 0; i < icons / macros; ++i)
      s += "<command class_type='calculation' title='Step " + std::to_string(i) + "'><exp exp='" + v + " = " +
           v + " + " + std::to_string(i) + "'/></command>";
    s += "</flowline>";
  }
  s += "</document></root>";
  return s;
}

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ExpatSeconds(const std::string& xml) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    XML_Parser parser = XML_ParserCreate(nullptr);
    int elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetStartElementHandler(
        parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<int*>(data); });
    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
    XML_ParserFree(parser);
    benchmark::DoNotOptimize(elements);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_OpenAndClose(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  const int icons = static_cast<int>(state.range(1));
  HeadlessMessageBox boxes;
  MessageBoxBackend* previousBoxes = SetMessageBoxBackend(&boxes);
  HeadlessProgressHost progress(1);
  ProgressDialogHost* previousProgress = SetProgressDialogHost(&progress);
  ScadaPackage::SetAppVersionNumber(65536);

  const std::string xml = Project(components, icons);
  bvpack::PackContents contents;
  contents.project = xml;
  contents.device = kDevice;
  contents.options = {"version:65536", "testdebug:yes"};
  std::string payload, error;
  const std::string path = "/tmp/bench-document-open-" + std::to_string(::getpid()) + ".bscada";
  if (!bvpack::BuildPayload(contents, payload, &error)) {
    state.SkipWithError(error.c_str());
  } else {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bvpack::WrapPayload(payload);
    const double expat = ExpatSeconds(xml);
    {
      CPellmarkDoc document;
      double opening = 0, openingCpu = 0;
      for (auto _ : state) {
        const double cpuStart = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int opened = document.LoadFiles({Utf8ToUtf16(path)});
        const auto loaded = std::chrono::steady_clock::now();
        openingCpu += ProcessCpuSeconds() - cpuStart;
        document.OnCloseDocument();
        const auto closed = std::chrono::steady_clock::now();
        if (opened != 1) {
          state.SkipWithError("the project did not open");
          break;
        }
        opening += std::chrono::duration<double>(loaded - start).count();
        state.SetIterationTime(std::chrono::duration<double>(closed - start).count());
      }
      if (state.iterations() > 0) {
        state.counters["open_ms"] = 1000 * opening / static_cast<double>(state.iterations());
        state.counters["open_cpu_ms"] = 1000 * openingCpu / static_cast<double>(state.iterations());
        state.counters["expat_ms"] = 1000 * expat;
        state.counters["ratio"] = opening / static_cast<double>(state.iterations()) / expat;
      }
    }
    std::remove(path.c_str());
  }
  SetProgressDialogHost(previousProgress);
  SetMessageBoxBackend(previousBoxes);
}
BENCHMARK(BM_OpenAndClose)
    ->Args({1000, 10000})
    ->Args({10000, 100000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
