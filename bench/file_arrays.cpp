// File.ReadArray and File.WriteArray of 1 MB arrays through the calls, next
// to the plain pread/pwrite of the same bytes on the same kind of file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/filespace.h"
#include "api/tree.h"
#include "components/handles/handles.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "platform/sys/folders.h"
#include "support/scoped_install.h"

namespace {

constexpr uint32_t kBytes = 1 << 20;

class BenchSpace final : public bvapi::FileSpace {
 public:
  BenchSpace() {
    std::string pattern = bvsys::TempFolder() + "/belvor-bench-XXXXXX";
    folder = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~BenchSpace() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string ProjectFolder() const override { return folder; }
  std::string DataFolder() const override { return {}; }
  std::string folder;
};

BVE_Var Perform(const wchar_t* path, std::vector<BVE_Var>& args) {
  static BVE_Core runtime;
  BvQuorvantApi* node = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path);
  std::vector<BVE_Cell> cells;
  for (BVE_Var& v : args) cells.emplace_back(&v);
  BVE_Var result;
  return node->Perform(result, runtime, int32_t(cells.size()), cells.data());
}

BVE_Var Text(const std::string& text) {
  BVE_Var v;
  v.InitString(0, text);
  return v;
}

BVE_Var U32(uint32_t v) { return BVE_Var(bve::kTypeU32, BVE_Value(v)); }

BVE_Var Array() {
  BVE_Var v(bve::kTypeU32 | bve::kFlagArray, 0u);
  v.AddDimension(kBytes / 4);
  return v;
}

void BM_WriteArrayCall(benchmark::State& state) {
  BenchSpace space;
  testsupport::ScopedInstall install{bvapi::GetFileSpaceServices().space, static_cast<bvapi::FileSpace*>(&space)};
  bvcmp::KeepNewHandles keep;
  std::vector<BVE_Var> open{Text("w.bin"), U32(1), U32(0)};
  const BVE_Var handle = Perform(L"File.Create", open);
  std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(handle.GetUnsigned(0, false)))), Array(),
                            U32(0xFFFFFFFFu)};
  std::vector<BVE_Var> rewind{args[0], U32(0), U32(0)};
  for (auto _ : state) {
    Perform(L"File.SetPos", rewind);
    benchmark::DoNotOptimize(Perform(L"File.WriteArray", args));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_WriteArrayCall);

void BM_ReadArrayCall(benchmark::State& state) {
  BenchSpace space;
  testsupport::ScopedInstall install{bvapi::GetFileSpaceServices().space, static_cast<bvapi::FileSpace*>(&space)};
  bvcmp::KeepNewHandles keep;
  {
    const std::string bytes(kBytes, 'x');
    const int fd = ::open((space.folder + "/r.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) state.SkipWithError("no file");
    ::close(fd);
  }
  std::vector<BVE_Var> open{Text("r.bin"), U32(1), U32(0), U32(0)};
  const BVE_Var handle = Perform(L"File.Open", open);
  std::vector<BVE_Var> args{BVE_Var(bve::kTypeHandle, BVE_Value(uint32_t(handle.GetUnsigned(0, false)))), Array(),
                            U32(0xFFFFFFFFu)};
  std::vector<BVE_Var> rewind{args[0], U32(0), U32(0)};
  for (auto _ : state) {
    Perform(L"File.SetPos", rewind);
    benchmark::DoNotOptimize(Perform(L"File.ReadArray", args));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_ReadArrayCall);

// The same bytes with the system's calls alone.
void BM_PlainWrite(benchmark::State& state) {
  BenchSpace space;
  const int fd = ::open((space.folder + "/p.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<char> bytes(kBytes, 'y');
  for (auto _ : state) benchmark::DoNotOptimize(::pwrite(fd, bytes.data(), bytes.size(), 0));
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PlainWrite);

void BM_PlainRead(benchmark::State& state) {
  BenchSpace space;
  const int fd = ::open((space.folder + "/p.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::vector<char> bytes(kBytes, 'y');
  if (::pwrite(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) state.SkipWithError("no file");
  for (auto _ : state) benchmark::DoNotOptimize(::pread(fd, bytes.data(), bytes.size(), 0));
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_PlainRead);

}  // namespace
