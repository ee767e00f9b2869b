// Writes to the device's port state table as the simulation makes them: bit
// writes of one pin at a new time stamp each (history grows, then reuses its
// oldest block), and whole-port writes within one time stamp.
#include <benchmark/benchmark.h>

#include "device/chipstate.h"

static void BM_PortBitsNewTime(benchmark::State& state) {
  ChipStateTable table(8, ChipStateTable::kPorts);
  PortRef pin = PortRef::MakePin(1, 3);
  uint64_t time = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.SetPortBits(time, pin, static_cast<uint32_t>(time & 1), 1));
    ++time;
  }
}
BENCHMARK(BM_PortBitsNewTime);

static void BM_PortValueSameTime(benchmark::State& state) {
  ChipStateTable table(8, ChipStateTable::kPorts);
  uint32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(table.SetPortValue(100, PortRef::FromIndex(2), ++value));
}
BENCHMARK(BM_PortValueSameTime);

static void BM_TakeBits(benchmark::State& state) {
  ChipStateTable table(8, ChipStateTable::kPorts);
  table.SetPortValue(0, PortRef::FromIndex(1), 0x5A);
  PortRef pin = PortRef::MakePin(1, 3);
  for (auto _ : state) benchmark::DoNotOptimize(table.TakeBits(pin));
}
BENCHMARK(BM_TakeBits);
