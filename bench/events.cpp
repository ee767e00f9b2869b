// Event delivery on a component manager with its real dispatcher, against a
// plain hand-over queue:
//  - throughput: posting a batch of events for one component and waiting
//    until its handler has run them all, against pushing the same number
//    of items through an std::mutex + std::condition_variable queue to a
//    consumer thread;
//  - latency: one post at a time to an idle receiver, the time from Post
//    to the handler's start (p50 and p99 as counters), against the same
//    hand-over through the plain queue;
//  - the cost of one Post on a panel of 1,000 and 10,000 components, and a
//    queued broadcast over the whole panel until every component ran it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"

namespace {

using Clock = std::chrono::steady_clock;

// A component that counts its runs and notes when the last one started.
class CountingCmpnt : public BvCmpnt {
 public:
  bool RunEventMacro(uint32_t, const std::wstring&, BVE_Var*, uint32_t, BVE_Var*) override {
    started.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    runs.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<uint64_t> runs{0};
  std::atomic<int64_t> started{0};
};

// A component manager with the real dispatcher and `count` bound
// components below its root.
struct Panel {
  explicit Panel(int count) {
    RegisterBuiltInEvents();
    event = FindEvent("System", "User");
    for (int i = 0; i < count; ++i) {
      auto* c = new CountingCmpnt;
      auto* binding = new BvCmpntEv;
      binding->event = event;
      binding->target = L"OnUser";
      c->Events().Add(binding);
      man.LinkChild(c, man.GetRoot());
      components.push_back(c);
    }
    dispatcher = &static_cast<bvcmp::DispatcherEvents&>(man.Events()).Dispatcher();
  }
  uint64_t TotalRuns() const {
    uint64_t n = 0;
    for (CountingCmpnt* c : components) n += c->runs.load(std::memory_order_acquire);
    return n;
  }

  BvCmpntMan man{bvcmp::RealDispatcher()};
  BvEventObject* event = nullptr;
  BvEventDispatcher* dispatcher = nullptr;
  std::vector<CountingCmpnt*> components;
};

void WaitUntil(const std::atomic<uint64_t>& counter, uint64_t target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// The plain queue: a consumer thread takes items and counts them.
struct PlainQueue {
  PlainQueue() {
    consumer = std::thread([this] {
      std::unique_lock<std::mutex> hold(m);
      for (;;) {
        cv.wait(hold, [this] { return stop || !items.empty(); });
        if (items.empty()) return;
        items.pop_front();
        started.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        runs.fetch_add(1, std::memory_order_release);
      }
    });
  }
  ~PlainQueue() {
    {
      std::lock_guard<std::mutex> hold(m);
      stop = true;
    }
    cv.notify_all();
    consumer.join();
  }
  void Push(uint32_t v) {
    {
      std::lock_guard<std::mutex> hold(m);
      items.push_back(v);
    }
    cv.notify_one();
  }

  std::mutex m;
  std::condition_variable cv;
  std::deque<uint32_t> items;
  bool stop = false;
  std::atomic<uint64_t> runs{0};
  std::atomic<int64_t> started{0};
  std::thread consumer;
};

constexpr int kBatch = 1000;

void BM_PostThroughput(benchmark::State& state) {
  Panel panel(1);
  CountingCmpnt* target = panel.components[0];
  uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) panel.dispatcher->Post(0, target, panel.event, "%d", {i});
    expected += kBatch;
    WaitUntil(target->runs, expected);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_PostThroughput)->UseRealTime();

void BM_PlainQueueThroughput(benchmark::State& state) {
  PlainQueue queue;
  uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) queue.Push(uint32_t(i));
    expected += kBatch;
    WaitUntil(queue.runs, expected);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}
BENCHMARK(BM_PlainQueueThroughput)->UseRealTime();

// One hand-over at a time; the percentiles of the hand-over times.
template <class Send, class Runs, class Started>
void MeasureLatency(benchmark::State& state, Send send, Runs& runs, Started& started) {
  std::vector<double> micros;
  uint64_t expected = runs.load();
  for (auto _ : state) {
    const int64_t sent = Clock::now().time_since_epoch().count();
    send();
    WaitUntil(runs, ++expected);
    micros.push_back(double(started.load(std::memory_order_relaxed) - sent) / 1000.0);
    // Let the receiver finish and go idle, as between events of a live
    // panel, so that the next hand-over starts from a waiting receiver.
    const auto idle = Clock::now() + std::chrono::microseconds(200);
    while (Clock::now() < idle) std::this_thread::yield();
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
}

void BM_PostLatency(benchmark::State& state) {
  Panel panel(1);
  CountingCmpnt* target = panel.components[0];
  MeasureLatency(
      state, [&] { panel.dispatcher->Post(0, target, panel.event, "%d", {1}); }, target->runs, target->started);
}
BENCHMARK(BM_PostLatency)->UseRealTime()->Iterations(20000);

void BM_PlainQueueLatency(benchmark::State& state) {
  PlainQueue queue;
  MeasureLatency(state, [&] { queue.Push(1); }, queue.runs, queue.started);
}
BENCHMARK(BM_PlainQueueLatency)->UseRealTime()->Iterations(20000);

// The cost of one Post on panels of two sizes (the worker drains
// meanwhile); posts go round the panel's components.
void BM_PostOnPanel(benchmark::State& state) {
  Panel panel(int(state.range(0)));
  size_t i = 0;
  uint64_t posted = 0;
  for (auto _ : state) {
    panel.dispatcher->Post(0, panel.components[i], panel.event, "%d", {1});
    if (++i == panel.components.size()) i = 0;
    ++posted;
  }
  // Outside the timed loop: the worker finishes before the panel goes.
  while (panel.TotalRuns() < posted) std::this_thread::yield();
}
BENCHMARK(BM_PostOnPanel)->Arg(1000)->Arg(10000);

// A queued broadcast over the whole panel until every component ran it.
void BM_PanelBroadcast(benchmark::State& state) {
  Panel panel(int(state.range(0)));
  uint64_t expected = 0;
  for (auto _ : state) {
    panel.dispatcher->Broadcast(0, nullptr, -1, panel.event, "%d", {1});
    expected += panel.components.size();
    while (panel.TotalRuns() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(panel.components.size()));
}
BENCHMARK(BM_PanelBroadcast)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
