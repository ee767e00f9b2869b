// Lookups in the own trie and hash map against std::unordered_map on the
// same 100,000 text keys ("cmpnt_<c>.prop_<p>", 1,000 components of 100
// properties each), probed in a fixed shuffled order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/containers/bvhashmap.h"
#include "base/containers/triemap.h"

namespace {

constexpr int kKeys = 100000;

const std::vector<std::string>& NarrowKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    k.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i)
      k.push_back("cmpnt_" + std::to_string(i / 100) + ".prop_" + std::to_string(i % 100));
    return k;
  }();
  return keys;
}

const std::vector<std::wstring>& WideKeys() {
  static const std::vector<std::wstring> keys = [] {
    std::vector<std::wstring> k;
    for (const auto& s : NarrowKeys()) k.emplace_back(s.begin(), s.end());
    return k;
  }();
  return keys;
}

// Probe order: every key once, shuffled with a fixed seed.
const std::vector<int>& ProbeOrder() {
  static const std::vector<int> order = [] {
    std::vector<int> o(kKeys);
    for (int i = 0; i < kKeys; ++i) o[i] = i;
    std::shuffle(o.begin(), o.end(), std::mt19937(12345));
    return o;
  }();
  return order;
}

template <class Map, class Keys, class FindFn>
void RunLookups(benchmark::State& state, const Map& map, const Keys& keys, FindFn find) {
  const auto& order = ProbeOrder();
  size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    found += find(map, keys[order[i]]);
    if (++i == order.size()) i = 0;
  }
  if (found != static_cast<long>(state.iterations())) state.SkipWithError("key not found");
  state.SetItemsProcessed(state.iterations());
}

void BM_TrieMap_Find(benchmark::State& state) {
  static const TrieMap<int>* map = [] {
    auto* m = new TrieMap<int>;
    for (int i = 0; i < kKeys; ++i) m->Add(NarrowKeys()[i], i);
    return m;
  }();
  RunLookups(state, *map, NarrowKeys(), [](const TrieMap<int>& m, const std::string& k) {
    const int* v = m.Find(k);
    benchmark::DoNotOptimize(v);
    return v != nullptr;
  });
}
BENCHMARK(BM_TrieMap_Find);

void BM_BvHashMap_Find(benchmark::State& state) {
  static const BvHashMap<std::wstring, int>* map = [] {
    auto* m = new BvHashMap<std::wstring, int>;
    for (int i = 0; i < kKeys; ++i) m->Add(WideKeys()[i], i);
    return m;
  }();
  RunLookups(state, *map, WideKeys(), [](const BvHashMap<std::wstring, int>& m, const std::wstring& k) {
    const int* v = m.Find(k);
    benchmark::DoNotOptimize(v);
    return v != nullptr;
  });
}
BENCHMARK(BM_BvHashMap_Find);

void BM_UnorderedMap_Find(benchmark::State& state) {
  static const std::unordered_map<std::string, int>* map = [] {
    auto* m = new std::unordered_map<std::string, int>;
    for (int i = 0; i < kKeys; ++i) m->emplace(NarrowKeys()[i], i);
    return m;
  }();
  RunLookups(state, *map, NarrowKeys(),
             [](const std::unordered_map<std::string, int>& m, const std::string& k) {
               auto it = m.find(k);
               benchmark::DoNotOptimize(it);
               return it != m.end();
             });
}
BENCHMARK(BM_UnorderedMap_Find);

// The same with wide keys, the hash map's own key type.
void BM_UnorderedMapWide_Find(benchmark::State& state) {
  static const std::unordered_map<std::wstring, int>* map = [] {
    auto* m = new std::unordered_map<std::wstring, int>;
    for (int i = 0; i < kKeys; ++i) m->emplace(WideKeys()[i], i);
    return m;
  }();
  RunLookups(state, *map, WideKeys(),
             [](const std::unordered_map<std::wstring, int>& m, const std::wstring& k) {
               auto it = m.find(k);
               benchmark::DoNotOptimize(it);
               return it != m.end();
             });
}
BENCHMARK(BM_UnorderedMapWide_Find);

// A component-sized member map: 40 names, walked chains without the index.
void BM_BvHashMap_FindSmall(benchmark::State& state) {
  BvHashMap<std::wstring, int> m;
  std::vector<std::wstring> keys;
  for (int i = 0; i < 40; ++i) keys.push_back(WideKeys()[i * 37]);
  for (int i = 0; i < 40; ++i) m.Add(keys[i], i);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.Find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_BvHashMap_FindSmall);

void BM_TrieMap_Build(benchmark::State& state) {
  for (auto _ : state) {
    TrieMap<int> m;
    for (int i = 0; i < kKeys; ++i) m.Add(NarrowKeys()[i], i);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_TrieMap_Build)->Unit(benchmark::kMillisecond);

void BM_BvHashMap_Build(benchmark::State& state) {
  for (auto _ : state) {
    BvHashMap<std::wstring, int> m;
    for (int i = 0; i < kKeys; ++i) m.Add(WideKeys()[i], i);
    benchmark::DoNotOptimize(m.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BvHashMap_Build)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap_Build(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::string, int> m;
    for (int i = 0; i < kKeys; ++i) m.emplace(NarrowKeys()[i], i);
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMap_Build)->Unit(benchmark::kMillisecond);

}  // namespace
