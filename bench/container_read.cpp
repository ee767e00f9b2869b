// Reading the compressed archive container against plain raw inflate of the
// same deflate stream. The payload is a generated project-like XML text of
// about 4 MB, in one chunk as the archive writes it. Wall-clock time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/container.h"

namespace {

const uint8_t kKey[16] = {'b', 'e', 'n', 'c', 'h', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5'};

const std::string& Payload() {
  static const std::string payload = [] {
    std::mt19937 rng(42);
    std::string s;
    s.reserve(4u << 20);
    int id = 0;
    while (s.size() < (4u << 20)) {
      s += "<icon class_type='PMCommand' id='" + std::to_string(id++) + "' x='" +
           std::to_string(rng() % 2000) + "' y='" + std::to_string(rng() % 2000) + "' text='Calculation " +
           std::to_string(rng() % 97) + "'>\n  <exp value='count = count + " + std::to_string(rng() % 13) +
           "'/>\n</icon>\n";
    }
    return s;
  }();
  return payload;
}

const std::string& RawStream() {
  static const std::string stream = [] {
    const std::string& payload = Payload();
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, payload.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
    z.avail_in = static_cast<uInt>(payload.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }();
  return stream;
}

// One raw inflate of the whole stream into `out` (the payload's size).
bool PlainInflate(char* out) {
  const std::string& stream = RawStream();
  z_stream i{};
  inflateInit2(&i, -15);
  i.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  i.avail_in = static_cast<uInt>(stream.size());
  i.next_out = reinterpret_cast<Bytef*>(out);
  i.avail_out = static_cast<uInt>(Payload().size());
  int r = inflate(&i, Z_FINISH);
  inflateEnd(&i);
  return r == Z_STREAM_END && i.total_out == Payload().size();
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Payload().size()));
}

// Plain zlib into an output buffer allocated once (the most favourable case).
void BM_PlainInflate(benchmark::State& state) {
  std::string out(Payload().size(), '\0');
  for (auto _ : state) {
    if (!PlainInflate(out.data())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
  state.counters["compressed"] = static_cast<double>(RawStream().size());
}

// Plain zlib into a new buffer each time, as a loader that keeps the result must.
void BM_PlainInflateNewBuffer(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<char[]> out(new char[Payload().size()]);
    if (!PlainInflate(out.get())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.get());
  }
  Finish(state);
}

// Plain zlib followed by the CRC-32 that the container format requires.
void BM_PlainInflateThenCrc(benchmark::State& state) {
  std::string out(Payload().size(), '\0');
  for (auto _ : state) {
    if (!PlainInflate(out.data())) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(
        crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())));
  }
  Finish(state);
}

void ReadContainer(benchmark::State& state, const uint8_t* key, bool reuse_output) {
  CMemFile input(WriteBvContainer(Payload(), key));
  CMemFile kept;
  for (auto _ : state) {
    input.SeekToBegin();
    CMemFile fresh;
    CMemFile& output = reuse_output ? kept : fresh;
    output.SetLength(0);
    CBvArchiveZlib reader;
    reader.SetKey(key, key ? 32 : 0);
    int r = reader.Read(&input, &output);
    if (r != 0 || output.GetLength() != Payload().size()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(output.Data().data());
  }
  Finish(state);
}

// A new memory file for every read, as the archive does.
void BM_ContainerRead(benchmark::State& state) { ReadContainer(state, nullptr, false); }
// One memory file kept across reads: its memory is already mapped.
void BM_ContainerReadReusedOutput(benchmark::State& state) { ReadContainer(state, nullptr, true); }
void BM_ContainerReadEnciphered(benchmark::State& state) { ReadContainer(state, kKey, false); }

// Shared machines slow single runs down at random; the fastest repetition
// ("_min") is the figure to compare.
void Setup(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
  });
}

BENCHMARK(BM_PlainInflate)->Apply(Setup);
BENCHMARK(BM_PlainInflateNewBuffer)->Apply(Setup);
BENCHMARK(BM_PlainInflateThenCrc)->Apply(Setup);
BENCHMARK(BM_ContainerRead)->Apply(Setup);
BENCHMARK(BM_ContainerReadReusedOutput)->Apply(Setup);
BENCHMARK(BM_ContainerReadEnciphered)->Apply(Setup);

}  // namespace
