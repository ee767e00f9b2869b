// Sample conversion and resampling of one second of 48 kHz stereo audio
// (96000 values) against a plain copy of the same second. The counter
// "realtime" is seconds of audio made per second: the goal is at least 50
// on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "instruments/sound/convert.h"
#include "instruments/sound/sound.h"

namespace {

using namespace bvsnd;

constexpr uint32_t kOutRate = 48000;
constexpr uint32_t kOut = kOutRate * 2;  // one second, stereo

template <class T>
std::vector<uint8_t> Source(uint32_t count, double (*shape)(double)) {
  std::vector<uint8_t> bytes(size_t(count) * sizeof(T));
  for (uint32_t i = 0; i < count; ++i) {
    const T v = T(shape(std::sin(double(i) * 0.05)));
    std::memcpy(bytes.data() + size_t(i) * sizeof(T), &v, sizeof(T));
  }
  return bytes;
}

double AsWord(double x) { return 20000 * x; }
double AsByte(double x) { return 128 + 100 * x; }
double AsUnit(double x) { return 0.5 + 0.45 * x; }

void Realtime(benchmark::State& state) {
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(state.iterations()) * kOut);
}

void BM_PlainCopy(benchmark::State& state) {
  const std::vector<uint8_t> src = Source<int16_t>(kOut, AsWord);
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  Realtime(state);
}
BENCHMARK(BM_PlainCopy);

// Arguments: sample type, output bits, source rate (48000: the copy path).
void BM_Convert(benchmark::State& state) {
  const uint32_t type = uint32_t(state.range(0));
  const uint32_t bits = uint32_t(state.range(1));
  const uint32_t sourceCount = uint32_t(state.range(2)) * 2;
  std::vector<uint8_t> src;
  switch (type) {
    case Fmt_Signed16: src = Source<int16_t>(sourceCount, AsWord); break;
    case Fmt_Unsigned8: src = Source<uint8_t>(sourceCount, AsByte); break;
    case Fmt_Float32: src = Source<float>(sourceCount, AsUnit); break;
    default: src = Source<double>(sourceCount, AsUnit); break;
  }
  std::vector<uint8_t> dst(size_t(kOut) * bits / 8);
  for (auto _ : state) {
    ConvertBlock(src.data(), type, sourceCount, dst.data(), kOut, bits);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  Realtime(state);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"type", "bits", "from"})
    ->Args({Fmt_Signed16, 16, 48000})
    ->Args({Fmt_Float32, 16, 48000})
    ->Args({Fmt_Float64, 16, 48000})
    ->Args({Fmt_Signed16, 16, 44100})
    ->Args({Fmt_Float32, 16, 44100})
    ->Args({Fmt_Float64, 16, 44100})
    ->Args({Fmt_Unsigned8, 16, 22050})
    ->Args({Fmt_Signed16, 8, 96000});

// A device that takes blocks and keeps them until a reset.
class HoldingWaveOut final : public bvaudio::WaveOut {
 public:
  HoldingWaveOut(bvaudio::WaveOutProc cb, uintptr_t instance) : cb_(cb), instance_(instance) {}
  uint32_t PrepareHeader(bvaudio::WAVEHDR*) override { return 0; }
  uint32_t UnprepareHeader(bvaudio::WAVEHDR* h) override {
    return (h->dwFlags.load() & bvaudio::WHDR_INQUEUE) ? bvaudio::WAVERR_STILLPLAYING : 0;
  }
  uint32_t Write(bvaudio::WAVEHDR* h) override {
    h->dwFlags.fetch_or(bvaudio::WHDR_INQUEUE);
    held_.push_back(h);
    return 0;
  }
  uint32_t Reset() override {
    for (bvaudio::WAVEHDR* h : held_) {
      h->dwFlags.store(bvaudio::WHDR_DONE);
      cb_(this, bvaudio::WOM_DONE, instance_, h);
    }
    held_.clear();
    return 0;
  }
  uint32_t Close() override { return 0; }
  uint32_t GetVolume(uint32_t* v) override {
    *v = 0xFFFF;
    return 0;
  }
  uint32_t SetVolume(uint32_t) override { return 0; }
  bool Withdrawing() const override { return false; }

 private:
  std::vector<bvaudio::WAVEHDR*> held_;
  bvaudio::WaveOutProc cb_;
  uintptr_t instance_;
};

uint32_t OpenHolding(std::unique_ptr<bvaudio::WaveOut>& device, const bvaudio::WAVEFORMATEX&,
                     bvaudio::WaveOutProc cb, uintptr_t instance) {
  device = std::make_unique<HoldingWaveOut>(cb, instance);
  return 0;
}

// The whole Queue of a sound object: a second in 20 blocks of 50 ms of
// 44.1 kHz floats, resampled to 48 kHz stereo, blocks reused after a flush.
void BM_QueueSecond(benchmark::State& state) {
  SetWaveOutOpener(&OpenHolding);
  {
    BvSndObject sound;
    sound.Open(kOutRate, 16, true);
    const uint32_t perBlock = 44100 / 20 * 2;
    const std::vector<uint8_t> src = Source<float>(perBlock, AsUnit);
    const float rateMul = float(kOutRate) / 44100.0f;
    for (auto _ : state) {
      for (int b = 0; b < 20; ++b) sound.Queue(src.data(), Fmt_Float32 | Fmt_Stereo, perBlock, rateMul);
      state.PauseTiming();
      sound.Flush(false);
      state.ResumeTiming();
    }
  }
  SetWaveOutOpener(nullptr);
  Realtime(state);
}
BENCHMARK(BM_QueueSecond);

}  // namespace
