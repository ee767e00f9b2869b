// Property values of components:
//  - reading a value by target (GetPropertyValue, kind -1) against
//    std::unordered_map<std::wstring, std::string>::find plus the UTF-8 to
//    wide conversion of the found text, over the same 64 targets probed in
//    a fixed shuffled order;
//  - a changed value written with SetPropertyTextA to a component at depth
//    4 of panels of 1,000 and 10,000 components (the write goes up to every
//    ancestor under its qualified target), under the tree lock of a tree
//    host that drops the events and redraws it is handed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text/convert.h"
#include "components/model/cmpnt.h"
#include "support/cmpnt_doubles.h"

namespace {

constexpr int kTargets = 64;

// The tree host of the tests, without recording what it is handed.
class QuietHost : public cmpnttest::TreeHostDouble {
 public:
  void PostPropertyEvent(BvCmpnt*) override {}
  void PostSubtreeRedraw(BvCmpnt*) override {}
  void NotifyPropertyCallbacks(uint32_t, BvCmpnt*) override {}
  void InvalidateSubtree(BvCmpnt*) override {}
};

std::wstring Target(int i) { return L"Property_" + std::to_wstring(i); }

void Give(BvCmpnt* c, const std::wstring& target, const std::string& value) {
  auto* d = new BvCmpntProperty;
  d->isProperty = 1;
  d->target = target;
  c->PropertyRoot().AppendChild(d);
  c->InsertProperty(d, value);
}

std::vector<int> Shuffled(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(2024));
  return order;
}

void BM_GetPropertyValue(benchmark::State& state) {
  QuietHost host;
  cmpnttest::InstalledTreeHost installed(&host);
  BvCmpnt c;
  std::vector<std::wstring> targets;
  for (int i = 0; i < kTargets; ++i) {
    targets.push_back(Target(i));
    Give(&c, targets.back(), "value " + std::to_string(i));
  }
  const std::vector<int> order = Shuffled(kTargets);
  size_t k = 0;
  for (auto _ : state) {
    std::wstring text = c.GetPropertyValue(targets[order[k]], -1);
    benchmark::DoNotOptimize(text);
    k = (k + 1) % kTargets;
  }
}
BENCHMARK(BM_GetPropertyValue);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::wstring, std::string> values;
  std::vector<std::wstring> targets;
  for (int i = 0; i < kTargets; ++i) {
    targets.push_back(Target(i));
    values.emplace(targets.back(), "value " + std::to_string(i));
  }
  const std::vector<int> order = Shuffled(kTargets);
  size_t k = 0;
  for (auto _ : state) {
    auto it = values.find(targets[order[k]]);
    std::wstring text = it == values.end() ? std::wstring() : Utf8ToUtf16(it->second);
    benchmark::DoNotOptimize(text);
    k = (k + 1) % kTargets;
  }
}
BENCHMARK(BM_UnorderedMapFind);

// A panel of `count` components: a chain of four below the root ending in
// the written one, the rest spread under the root in groups of 10.
void BM_SetPropertyTextAtDepth4(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  QuietHost host;
  cmpnttest::InstalledTreeHost installed(&host);
  auto root = std::make_unique<BvCmpnt>();
  root->SetName("panel");
  BvCmpnt* parent = root.get();
  std::string qualified = "v";
  std::vector<BvCmpnt*> chain;
  for (int depth = 1; depth <= 4; ++depth) {
    auto* c = new BvCmpnt;
    c->SetName("c" + std::to_string(depth));
    c->links.LinkAfter(parent, nullptr);
    chain.push_back(c);
    parent = c;
  }
  // Each ancestor re-exposes the value under its qualified target.
  for (int i = 3; i >= 0; --i) {
    Give(chain[i], Utf8ToUtf16(qualified), "0");
    qualified = chain[i]->GetName() + "::" + qualified;
  }
  Give(root.get(), Utf8ToUtf16(qualified), "0");
  BvCmpnt* group = nullptr;
  for (int i = 5; i < count; ++i) {
    if (i % 10 == 5) {
      group = new BvCmpnt;
      group->SetName("g" + std::to_string(i));
      group->links.LinkAfter(root.get(), nullptr);
      continue;
    }
    auto* c = new BvCmpnt;
    c->SetName("n" + std::to_string(i));
    Give(c, L"v", "0");
    c->links.LinkAfter(group, nullptr);
  }
  BvCmpnt* written = chain.back();
  const std::string texts[2] = {"1", "2"};
  int k = 0;
  for (auto _ : state) {
    written->SetPropertyTextA(L"v", -1, texts[k], true);
    k ^= 1;
  }
  state.counters["components"] = count;
}
BENCHMARK(BM_SetPropertyTextAtDepth4)->Arg(1000)->Arg(10000);

}  // namespace
