// The texts of a calculation icon whose one line holds many terms
// ("x = y + y + ... + y"): the C text the reformer writes for it (the
// tooltip of kind 0, as the flowchart shows it), its label tooltip (kind 1)
// and its pseudo-code (kind 2). Each is reported per term at several
// sizes up to a million terms, so that a cost that grows faster than the
// line shows as a rising figure per term.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/text/convert.h"
#include "expression/compiler/threadengine.h"
#include "expression/machine/core.h"
#include "expression/reformer/rule_loader.h"
#include "flowchart/icons/calculation.h"
#include "support/flowchart_run.h"

namespace {

// The reformer's rules for the terms of the line, in a folder of their own.
class BenchRules {
 public:
  BenchRules() : m_dir(std::filesystem::temp_directory_path() / ("bvcalcbench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_dir);
    std::ofstream(m_dir / "bench.xml") << R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="glhs" args="1" types="**" only="%opn0"/>
  <rule name="=" args="2" types="***" only="%opn0 = %opn1"/>
  <rule name="+" args="2" types="***" only="(%opn0 + %opn1)"/>
</reformer>)~";
    bve::SetReformerRuleFolder(Utf8ToUtf16(m_dir.string()));
    m_previous = bve::SetCodeGeneratorSource(std::make_shared<Generator>());
  }
  ~BenchRules() {
    bve::SetCodeGeneratorSource(m_previous);
    FreeReformerRules();
    bve::SetReformerRuleFolder(L"");
    std::filesystem::remove_all(m_dir);
  }

 private:
  struct Generator : bve::CodeGeneratorSource {
    bool GetGeneratorFile(std::wstring& out) override {
      out = L"bench.xml";
      return true;
    }
  };
  std::filesystem::path m_dir;
  std::shared_ptr<bve::CodeGeneratorSource> m_previous;
};

// A program of one macro holding one calculation icon with a line of
// `terms` terms.
struct LongLine {
  explicit LongLine(int64_t terms) {
    harness.Install();
    std::string line = "x = y";
    for (int64_t i = 1; i < terms; ++i) line += " + y";
    std::string error;
    if (!harness.LoadMacros("<root><flowline class_type='flowline' name='Main' description=''>"
                            "<command class_type='calculation' title='long'><exp exp='" +
                                line + "'/></command></flowline></root>",
                            error))
      throw std::runtime_error(error);
    icon = harness.Icon(L"long");
    if (!icon) throw std::runtime_error("no icon");
  }
  ~LongLine() { harness.Uninstall(); }
  runtest::RunHarness harness;
  PMCommand* icon = nullptr;
};

void Tooltip(benchmark::State& state, int32_t kind) {
  BenchRules rules;
  LongLine program(state.range(0));
  BVE_Core engine;
  engine.Reset(&program.harness.panel, true);
  ThreadEngineScope scope(&engine);
  size_t length = 0;
  for (auto _ : state) {
    std::wstring text = program.icon->GetTooltip(kind, nullptr);
    length = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["chars"] = double(length);
}

void BM_CalculationCText(benchmark::State& state) { Tooltip(state, 0); }
void BM_CalculationLabelTooltip(benchmark::State& state) { Tooltip(state, 1); }
void BM_CalculationPseudoCode(benchmark::State& state) { Tooltip(state, 2); }

}  // namespace

BENCHMARK(BM_CalculationCText)->RangeMultiplier(10)->Range(10, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculationLabelTooltip)->RangeMultiplier(10)->Range(10, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculationPseudoCode)->RangeMultiplier(10)->Range(10, 1000000)->Unit(benchmark::kMillisecond);
