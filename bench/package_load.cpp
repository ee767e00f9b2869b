// Opening a project package of about 10 MB (a generated project archive and
// resources) through the package loader, against inflating the same payload
// with zlib's and with libdeflate's raw inflate alone, in the same run (the
// goal: the open within 1.5 times libdeflate's inflate; that inflate writes
// to a buffer it reuses, and a second one shows it into fresh memory with
// the checksum an open needs). Beside them the
// CRC-32 of whole buffers, with zlib and with libdeflate, and the refusal of
// small packages that are costly to refuse and of deflate bombs, in time
// per megabyte of the package file (the goal: within a second per megabyte)
// and in peak resident growth (the goal: within ten times the file's size
// beyond a small constant; a bomb within the inflate limit). Run one of the
// refusals alone (--benchmark_filter) for its peak in a process of its own.
// Wall-clock time; shared machines slow single runs down at random, so the
// fastest of a few repetitions is the figure to compare.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archvalue.h"
#include "packwriter/packwriter.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"
#include "support/costlypackages.h"
#include "support/peakmemory.h"

namespace {

std::string ProjectXml(size_t size) {
  std::mt19937 rng(7);
  std::string s = "<root><document schema='102' scada='1' target='SCADA.SCADA.Panel'>\n";
  int id = 0;
  while (s.size() < size) {
    s += "<command class_type='calculation' title='Calculation " + std::to_string(id++) +
         "' textarea='36,0," + std::to_string(rng() % 400) + ",40'>\n  <exp exp='level" +
         std::to_string(rng() % 50) + " = level + " + std::to_string(rng() % 13) + "'/>\n</command>\n";
  }
  return s + "</document></root>\n";
}

// A resource like an image or a mesh: smooth runs with noise, which deflate
// shrinks to about half.
std::string Resource(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  uint8_t v = 0;
  for (size_t i = 0; i < size; ++i) {
    if (rng() % 4 == 0) v = static_cast<uint8_t>(v + rng() % 7 - 3);
    s[i] = static_cast<char>(v);
  }
  return s;
}

struct Fixture {
  std::string payload;
  std::string file;    // the package file's path
  std::string stream;  // the payload as one raw deflate stream (level 9)

  Fixture() {
    std::vector<std::string> entries;
    for (unsigned i = 0; i < 12; ++i) entries.push_back(Resource(512 * 1024, i));
    std::string options = "version:65536";
    for (unsigned i = 0; i < entries.size(); ++i)
      options += ";res" + std::to_string(i + 1) + ":images\\r" + std::to_string(i) + ".bmp";
    payload = bvpack::BuildPayload(ProjectXml(4u << 20),
                                   "<description><device product='SCADA'/></description>", options, entries);
    file = "/tmp/bv-bench-package-" + std::to_string(::getpid()) + ".bscada";
    const std::string bytes = bvpack::WrapPayload(payload);
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    BvByteBuffer deflated;
    deflated.Deflate(payload.data(), payload.size());
    stream.assign(reinterpret_cast<const char*>(deflated.Data()), deflated.Size());
  }
  ~Fixture() { std::remove(file.c_str()); }
};

const Fixture& Data() {
  static const Fixture fixture;
  return fixture;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().payload.size()));
  state.counters["payload_MB"] = static_cast<double>(Data().payload.size()) / (1 << 20);
  state.counters["stream_MB"] = static_cast<double>(Data().stream.size()) / (1 << 20);
}

void BM_LoadPackage(benchmark::State& state) {
  const std::wstring path(Data().file.begin(), Data().file.end());
  for (auto _ : state) {
    ScadaPackage package;
    ScadaPackage::SetCurrent(&package);
    ScadaPackageLoader loader(path);
    if (!loader.Run()) state.SkipWithError(loader.Error().c_str());
    benchmark::DoNotOptimize(package.GetResourceCount());
    ScadaPackage::SetCurrent(nullptr);
  }
  Finish(state);
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib's raw inflate of the payload into a buffer allocated once.
void BM_ZlibRawInflate(benchmark::State& state) {
  std::string out(Data().payload.size(), '\0');
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data().stream.data()));
    z.avail_in = static_cast<uInt>(Data().stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}
BENCHMARK(BM_ZlibRawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibdeflateRawInflate(benchmark::State& state) {
  std::string out(Data().payload.size(), '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, Data().stream.data(), Data().stream.size(), out.data(), out.size(),
                                      &produced) != LIBDEFLATE_SUCCESS)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(d);
  Finish(state);
}
BENCHMARK(BM_LibdeflateRawInflate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same inflate, as an open has to run it: into memory of its own that
// the process has not touched yet (an opened package keeps its payload, so
// the next open cannot reuse it), backed by huge pages where the system
// offers them, and followed by the payload's CRC-32. Not the goal's anchor:
// it shows what the open costs beyond inflating and checking fresh memory.
void BM_LibdeflateInflateFreshChecked(benchmark::State& state) {
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t size = (Data().payload.size() + kHuge - 1) & ~(kHuge - 1);
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    void* out = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (out == MAP_FAILED) {
      state.SkipWithError("no memory");
      break;
    }
    ::madvise(out, size, MADV_HUGEPAGE);
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, Data().stream.data(), Data().stream.size(), out, size, &produced) !=
        LIBDEFLATE_SUCCESS)
      state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(libdeflate_crc32(0, out, produced));
    ::munmap(out, size);
  }
  libdeflate_free_decompressor(d);
  Finish(state);
}
BENCHMARK(BM_LibdeflateInflateFreshChecked)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZlibCrc32(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(Data().payload.data()),
                                   static_cast<uInt>(Data().payload.size())));
  Finish(state);
}
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

void BM_LibdeflateCrc32(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(libdeflate_crc32(0, Data().payload.data(), Data().payload.size()));
  Finish(state);
}
BENCHMARK(BM_LibdeflateCrc32)->Unit(benchmark::kMillisecond);

// A package file written once for the refusals below.
struct RefusedFile {
  std::string path;
  size_t size = 0;
  explicit RefusedFile(const std::string& bytes, int n)
      : path("/tmp/bv-bench-refused-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".bscada"),
        size(bytes.size()) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  ~RefusedFile() { std::remove(path.c_str()); }
};

void Refuse(benchmark::State& state, const RefusedFile& file) {
  const std::wstring path(file.path.begin(), file.path.end());
  const PeakMemory peak;
  for (auto _ : state) {
    ScadaPackage package;
    ScadaPackage::SetCurrent(&package);
    ScadaPackageLoader loader(path);
    if (loader.Run()) state.SkipWithError("the package loaded");
    ScadaPackage::SetCurrent(nullptr);
  }
  const double growth = static_cast<double>(peak.Growth());
  state.counters["file_KB"] = static_cast<double>(file.size) / 1024;
  state.counters["peak_MiB"] = growth / (1 << 20);
  state.counters["peak_per_file_byte"] = growth / static_cast<double>(file.size);
  // Seconds per megabyte of the package file.
  state.counters["s_per_MB"] =
      benchmark::Counter(static_cast<double>(file.size) / (1 << 20),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RefuseCostlyPackage(benchmark::State& state) {
  static const std::vector<costly::Package> packages = costly::Packages();
  static std::vector<std::unique_ptr<RefusedFile>> files;
  const size_t i = static_cast<size_t>(state.range(0));
  if (files.size() <= i) files.resize(i + 1);
  if (!files[i]) files[i] = std::make_unique<RefusedFile>(packages[i].file, int(i));
  state.SetLabel(packages[i].what);
  Refuse(state, *files[i]);
}
BENCHMARK(BM_RefuseCostlyPackage)->DenseRange(0, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A directory of a million sections, in a package file of a few kilobytes.
void BM_RefuseMillionSections(benchmark::State& state) {
  static const RefusedFile file(costly::Sections(1000000), 98);
  state.SetLabel("a million sections");
  Refuse(state, file);
}
BENCHMARK(BM_RefuseMillionSections)->Unit(benchmark::kMillisecond)->UseRealTime();

// Packages of a few hundred kilobytes that unpack to 200 MB (within the
// loader's limit, refused for their checksum) and to 300 MB (beyond it).
void BM_RefuseDeflateBomb(benchmark::State& state) {
  const size_t megabytes = static_cast<size_t>(state.range(0));
  // The file of the last size asked for; the one before goes first.
  static std::unique_ptr<RefusedFile> file;
  static size_t made = 0;
  if (made != megabytes) {
    file.reset();
    file = std::make_unique<RefusedFile>(bvpack::WrapPayload(std::string(megabytes << 20, '\0')), 99);
    made = megabytes;
  }
  Refuse(state, *file);
}
BENCHMARK(BM_RefuseDeflateBomb)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
