// The option set: reading a loaded option (what consoles and data-recorder
// streams do on worker threads), building a set with a machine-wide file of
// 158 defaults, copying a set, and saving a whole set to the profile file
// (one save, flushed to disk). Files live in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "settings/options/appoptions.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"

namespace {

// A temporary registry folder with a machine-wide default for every option
// and a selected per-user profile.
struct Profiles {
  Profiles() {
    std::string pattern = (std::filesystem::temp_directory_path() / "belvor-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    setenv(bvprofile::kRegistryDirVariable, root.c_str(), 1);
    auto machine =
        bvprofile::ProfileStore::Open(bvprofile::MachineProfileFile(bvprofile::ApplicationProfileKey()),
                                      bvprofile::ProfileStore::Access::ReadWrite);
    {
      bvprofile::ProfileBatch batch(machine);
      for (const AppOptionSpec& row : AppOptionCatalogue()) {
        if (row.kind == AppOptionKind::Integer) {
          machine->WriteProfileInt(L"Options", row.key, row.intDefault);
        } else {
          machine->WriteProfileString(L"Options", row.key, row.textDefault);
        }
      }
    }
    bvprofile::SelectApplicationProfile(bvprofile::ApplicationProfileKey());
  }
  ~Profiles() {
    bvprofile::SelectProfile(nullptr);
    std::filesystem::remove_all(root);
  }
  std::string root;
};

Profiles& TheProfiles() {
  static Profiles profiles;
  return profiles;
}

void BM_GetLoadedInteger(benchmark::State& state) {
  TheProfiles();
  AppOptions options(nullptr);
  options.ConsoleMaxLines.Get();
  for (auto _ : state) benchmark::DoNotOptimize(options.ConsoleMaxLines.Get());
}
BENCHMARK(BM_GetLoadedInteger);

void BM_GetLoadedText(benchmark::State& state) {
  TheProfiles();
  AppOptions options(nullptr);
  options.CurrentVoltage.Get();
  for (auto _ : state) benchmark::DoNotOptimize(options.CurrentVoltage.Get());
}
BENCHMARK(BM_GetLoadedText);

void BM_BuildSetWithMachineDefaults(benchmark::State& state) {
  TheProfiles();
  for (auto _ : state) {
    AppOptions options;
    benchmark::DoNotOptimize(options.Temp5Name.GetDefault());
  }
}
BENCHMARK(BM_BuildSetWithMachineDefaults)->Unit(benchmark::kMicrosecond);

void BM_CopyFrom(benchmark::State& state) {
  TheProfiles();
  AppOptions source(nullptr), dest(nullptr);
  source.ResetAll();
  for (auto _ : state) dest.CopyFrom(source);
}
BENCHMARK(BM_CopyFrom)->Unit(benchmark::kMicrosecond);

void BM_SaveAllToDisk(benchmark::State& state) {
  TheProfiles();
  AppOptions options(nullptr);
  options.ResetAll();
  for (auto _ : state) options.SaveAll();
}
BENCHMARK(BM_SaveAllToDisk)->Unit(benchmark::kMillisecond);

}  // namespace
