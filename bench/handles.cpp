// Handles and the component tree against plain standard containers:
//  - resolving a component handle (CmpntFromHandle) against
//    std::unordered_map<uint32_t, void*>::find, on the same 100,000 handles
//    probed in a fixed shuffled order;
//  - a full mark and sweep of N handle objects, half of them held by an
//    engine's variables, against marking the held keys of an
//    std::unordered_map and erasing (and deleting) the others;
//  - walking N whole components with NextInTree against a plain
//    first-child/next-sibling walk over the same tree, both in groups and
//    packs and all directly below the root.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "components/handles/collector.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"

namespace {

constexpr int kHandles = 100000;

std::vector<int> Shuffled(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  return order;
}

// 100,000 objects registered as components.
struct Registered {
  std::vector<int> objects = std::vector<int>(kHandles);
  std::vector<uint32_t> handles;
  std::vector<int> order = Shuffled(kHandles);
  Registered() {
    handles.reserve(kHandles);
    for (int& o : objects) handles.push_back(HandleAlloc(&o, bvcmp::HandleTag::Component));
  }
  ~Registered() {
    for (uint32_t h : handles) HandleFree(h);
  }
};

void BM_CmpntFromHandle(benchmark::State& state) {
  Registered r;
  size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    found += CmpntFromHandle(r.handles[r.order[i]]) != nullptr;
    if (++i == r.order.size()) i = 0;
  }
  if (found != static_cast<long>(state.iterations())) state.SkipWithError("handle not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CmpntFromHandle);

void BM_UnorderedMapFind(benchmark::State& state) {
  Registered r;
  std::unordered_map<uint32_t, void*> map;
  for (int k = 0; k < kHandles; ++k) map[r.handles[k]] = &r.objects[k];
  size_t i = 0;
  long found = 0;
  for (auto _ : state) {
    auto it = map.find(r.handles[r.order[i]]);
    found += it != map.end() && it->second != nullptr;
    if (++i == r.order.size()) i = 0;
  }
  if (found != static_cast<long>(state.iterations())) state.SkipWithError("handle not found");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFind);

// ---------------------------------------------------------------------------
// Mark and sweep.

class Plain : public BvHandleObject {};

struct Unsignalled : bvcmp::CollectorHost {
  bool EventSignalled(uint32_t) override { return false; }
  bool StopRequested() override { return false; }
  TimedLock& TreeLock() override { return lock; }
  BvCmpnt* PanelRoot() override { return nullptr; }
  TimedLock lock;
};

// The engine's variable holding every other handle.
BVE_Var* HeldHandles(const std::vector<uint32_t>& all) {
  std::vector<uint32_t> held;
  for (size_t i = 0; i < all.size(); i += 2) held.push_back(all[i]);
  auto* v = new BVE_Var;
  v->InitBytes(bve::kTypeHandle | bve::kFlagArray, held.data(), static_cast<uint32_t>(held.size()));
  return v;
}

void BM_MarkAndSweep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  bvcmp::HandleRegistry& registry = bvcmp::HandleRegistry::Instance();
  Unsignalled host;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<uint32_t> handles;
    handles.reserve(n);
    for (int i = 0; i < n; ++i) handles.push_back((new Plain)->Register());
    BVE_Core engine;
    engine.OwnGlobals().vars.Add(HeldHandles(handles));
    const uint32_t g = registry.Generation() + 1;
    state.ResumeTiming();

    registry.Lock();
    bvcmp::MarkEngine(g, &host, engine, bvcmp::kRootScanScope);
    registry.Unlock();
    uint32_t cursor = 0;
    registry.Sweep(g, cursor, bvcmp::kSweepAll, false);
    registry.DeleteReleased();

    state.PauseTiming();
    registry.SetGeneration(g);
    uint32_t all = 0;
    registry.Sweep(0, all, bvcmp::kSweepAll, true);
    registry.DeleteReleased();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MarkAndSweep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapMarkAndErase(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  struct Entry {
    Plain* object;
    uint32_t mark;
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::unordered_map<uint32_t, Entry> map;
    std::vector<uint32_t> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
      const uint32_t key = 2 * static_cast<uint32_t>(i) + 1;
      keys.push_back(key);
      map[key] = Entry{new Plain, 0};
    }
    std::unique_ptr<BVE_Var> held(HeldHandles(keys));
    state.ResumeTiming();

    const BVE_ElemBuffer& elements = held->Buffer();
    for (uint32_t i = elements.Count(); i-- > 0;) {
      auto it = map.find(static_cast<uint32_t>(elements.LoadRaw(i)));
      if (it != map.end()) it->second.mark = 1;
    }
    for (auto it = map.begin(); it != map.end();) {
      if (it->second.mark == 1) {
        ++it;
      } else {
        delete it->second.object;
        it = map.erase(it);
      }
    }

    state.PauseTiming();
    for (auto& [key, entry] : map) delete entry.object;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UnorderedMapMarkAndErase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Tree walks. The panel: whole components in groups of 100, the groups in
// packs of 10 below the root. NextInTree finds the whole components; the
// plain walk goes over the same nodes by their links alone.

class Whole : public BvCmpnt {
 public:
  bool IsComponent() const override { return true; }
};

// The other shape: every component directly below the root.
std::unique_ptr<BvCmpnt> BuildFlatPanel(int components) {
  auto root = std::make_unique<Whole>();
  for (int i = 0; i < components; ++i) (new Whole)->links.LinkAfter(root.get(), nullptr);
  return root;
}

std::unique_ptr<BvCmpnt> BuildPanel(int components) {
  auto root = std::make_unique<Whole>();
  BvCmpnt* pack = nullptr;
  BvCmpnt* group = nullptr;
  for (int i = 0; i < components; ++i) {
    if (i % 1000 == 0) {
      pack = new BvCmpnt;
      pack->links.LinkAfter(root.get(), nullptr);
    }
    if (i % 100 == 0) {
      group = new BvCmpnt;
      group->links.LinkAfter(pack, nullptr);
    }
    (new Whole)->links.LinkAfter(group, nullptr);
  }
  return root;
}

// Argument 2: 0 for the panel of groups and packs, 1 for the flat one.
void BM_NextInTree(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BvCmpnt> root = state.range(1) ? BuildFlatPanel(n) : BuildPanel(n);
  long visited = 0;
  for (auto _ : state) {
    for (BvCmpnt* c = root->NextInTree(root.get(), true); c; c = c->NextInTree(root.get(), false)) ++visited;
    benchmark::DoNotOptimize(visited);
  }
  if (visited != static_cast<long>(state.iterations()) * n) state.SkipWithError("wrong count");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NextInTree)->ArgsProduct({{10000, 100000}, {0, 1}});

void BM_PlainWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BvCmpnt> root = state.range(1) ? BuildFlatPanel(n) : BuildPanel(n);
  long visited = 0;
  for (auto _ : state) {
    // Pre-order by first child and next sibling; the leaves are the
    // components.
    const BvCmpnt* top = root.get();
    const BvCmpnt* c = top->links.firstChild;
    while (c) {
      if (const BvCmpnt* down = c->links.firstChild) {
        c = down;
        continue;
      }
      ++visited;
      while (c != top && !c->links.next) c = c->links.parent;
      c = c == top ? nullptr : c->links.next;
    }
    benchmark::DoNotOptimize(visited);
  }
  if (visited != static_cast<long>(state.iterations()) * n) state.SkipWithError("wrong count");
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainWalk)->ArgsProduct({{10000, 100000}, {0, 1}});

}  // namespace
