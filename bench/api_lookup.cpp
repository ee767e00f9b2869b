// Finding an API call by its dotted path, as the compiler does for every
// call of a macro: the tree's walk (each element compared ignoring case
// among a directory's children) against a hash map keyed by the lower-cased
// path; and building a whole tree with all its tables.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "api/tree.h"
#include "platform/sys/ascii.h"

namespace {

// Every call's path, in tree order, written as macros write them (mixed case).
std::vector<std::wstring> CallPaths() {
  std::vector<std::wstring> paths;
  std::vector<const BvQuorvantApi*> pending = {&BvQuorvantApiRoot::Get()};
  while (!pending.empty()) {
    const BvQuorvantApi* node = pending.back();
    pending.pop_back();
    for (const BvQuorvantApi* c = node->FirstChild(); c; c = c->NextSibling()) {
      if (c->IsLeaf()) paths.push_back(BvQuorvantApi::GetFullPath(c));
      pending.push_back(c);
    }
  }
  return paths;
}

void BM_FindByPathTree(benchmark::State& state) {
  const std::vector<std::wstring> paths = CallPaths();
  const BvQuorvantApi* root = &BvQuorvantApiRoot::Get();
  for (auto _ : state)
    for (const std::wstring& p : paths) benchmark::DoNotOptimize(BvQuorvantApi::FindByPath(root, p));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_FindByPathTree);

// The comparison: one hash lookup of the lower-cased path per call.
void BM_FindByPathHashMap(benchmark::State& state) {
  const std::vector<std::wstring> paths = CallPaths();
  std::unordered_map<std::wstring, BvQuorvantApi*> byPath;
  for (const std::wstring& p : paths)
    byPath[bvsys::AsciiLowerText(p)] = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), p);
  for (auto _ : state)
    for (const std::wstring& p : paths) benchmark::DoNotOptimize(byPath.find(bvsys::AsciiLowerText(p)));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}
BENCHMARK(BM_FindByPathHashMap);

// A whole tree: 30 directories, 302 calls with their parameter tables and
// 122 constants (goal: under 1 ms).
void BM_BuildTree(benchmark::State& state) {
  for (auto _ : state) {
    BvQuorvantApiRoot root;
    bvapi::RegisterApiTree(root);
    benchmark::DoNotOptimize(root.FirstChild());
  }
}
BENCHMARK(BM_BuildTree)->Unit(benchmark::kMicrosecond);

}  // namespace
