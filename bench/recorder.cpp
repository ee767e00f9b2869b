// The data recorder: the sampling cycle of a panel with 64 streams in 8
// groups over a running simulation's port and analogue histories, and the
// output search over long histories.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/chipstate.h"
#include "device/portref.h"
#include "instruments/scope/history.h"
#include "instruments/scope/manager.h"

namespace {

using namespace bvscope;

// The simulation runs at 1 MHz; the pane samples every 100 ms, that is
// every 100000 ticks, with the default step of 1024 ticks per sample.
constexpr uint64_t kTicksPerCycle = 100000;

struct Panel {
  ChipStateTable ports{8, ChipStateTable::kPorts};
  ChipStateTable analogs{8, ChipStateTable::kAdc};
  BvScopeManager manager;
  uint64_t now = 0;
  uint32_t counter = 0;

  Panel() {
    manager.SetChip({8, 8, 8});
    for (int g = 0; g < 8; ++g) {
      BvScopeGroup* group = manager.AddGroup(L"group", 0);
      for (int s = 0; s < 8; ++s) {
        BvScopeStream* stream = group->AddStream(L"stream");
        if (s < 6) {
          stream->AddPort(uint32_t(s) | (1u << 17) | (uint32_t(g) << 24), 1, false, false);  // one bit
        } else {
          stream->AddAnalog(uint32_t(g), false);
          stream->AddOp(Op_Mul, 5);
        }
      }
    }
  }
  // One pane cycle of simulated time: every port changes every 250 ticks,
  // every analogue channel every 1000.
  void Run() {
    for (uint64_t t = now; t < now + kTicksPerCycle; t += 250) {
      ++counter;
      for (uint32_t p = 0; p < 8; ++p) ports.SetPortValue(t, PortRef::FromIndex(p), counter * (p + 1));
      if (t % 1000 == 0)
        for (uint32_t a = 0; a < 8; ++a) analogs.SetAdcValue(t, a, float(counter % 100) / 100.0f);
    }
    now += kTicksPerCycle;
  }
};

// The cost of one sampling cycle; the fraction of the 100 ms between two
// cycles that it takes is what recording adds to a running program.
void BM_SampleCycle64Streams(benchmark::State& state) {
  Panel panel;
  panel.Run();
  panel.manager.Sample(&panel.ports, &panel.analogs, panel.now);
  for (auto _ : state) {
    state.PauseTiming();
    panel.Run();
    state.ResumeTiming();
    panel.manager.Sample(&panel.ports, &panel.analogs, panel.now);
  }
  state.counters["per_tick_ns"] =
      benchmark::Counter(double(state.iterations()) * kTicksPerCycle,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["share_of_100ms"] = benchmark::Counter(double(state.iterations()) * 0.1,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SampleCycle64Streams)->Unit(benchmark::kMicrosecond);

// The simulation's own writes of the same cycle, for comparison.
void BM_SimulationWritesOfACycle(benchmark::State& state) {
  Panel panel;
  for (auto _ : state) panel.Run();
}
BENCHMARK(BM_SimulationWritesOfACycle)->Unit(benchmark::kMicrosecond);

// A forward search over a buffer of 10^7 samples that never meets its
// target: every sample is evaluated once.
void BM_FindOutputBuffer1e7(benchmark::State& state) {
  BvScopeManager manager;
  BvScopeGroup* group = manager.AddGroup(L"g", 0);
  BvScopeStream* stream = group->AddStream(L"s");
  constexpr uint32_t kSamples = 10000000;
  stream->MakeBuffer(1, kSamples);
  std::vector<float> values(kSamples);
  for (uint32_t i = 0; i < kSamples; ++i) values[i] = float(i % 100) / 200.0f;  // below 0.5
  stream->SetBufferFloats(values.data(), 0, 1, kSamples);
  const uint64_t now = uint64_t(kSamples) + 1000;
  for (auto _ : state) {
    bool found = true;
    benchmark::DoNotOptimize(
        FindOutput(*stream, {}, now, now - kSamples, int32_t(kSamples), 0.5f, Find_Higher, &found));
    if (found) state.SkipWithError("the target was met");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_FindOutputBuffer1e7)->Unit(benchmark::kMillisecond);

// A forward search over the longest port history a channel keeps
// (512 blocks of 256 changes).
void BM_FindOutputFullPortHistory(benchmark::State& state) {
  ChipStateTable ports{1, ChipStateTable::kPorts};
  constexpr uint32_t kChanges = 512 * 256;
  for (uint32_t i = 0; i < kChanges; ++i) ports.SetPortValue(uint64_t(i) * 10 + 10, PortRef::FromIndex(0), i & 1 ? 0 : 2);
  BvScopeManager manager;
  manager.SetChip({1, 0, 8});
  BvScopeStream* stream = manager.AddGroup(L"g", 0)->AddStream(L"s");
  stream->AddPort(0 | (1u << 17), 1, false, false);  // bit 0: never set
  const uint64_t now = uint64_t(kChanges) * 10 + 100;
  for (auto _ : state) {
    bool found = true;
    benchmark::DoNotOptimize(FindOutput(*stream, {&ports, nullptr}, now, 5, int32_t(now), 0.5f, Find_Higher, &found));
    if (found) state.SkipWithError("the target was met");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChanges);
}
BENCHMARK(BM_FindOutputFullPortHistory)->Unit(benchmark::kMillisecond);

}  // namespace
