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
//    queued broadcast over the whole panel until every component ran it
//    (a flat panel, and one chain as deep as the panel is large);
//  - four threads posting at once, against four producers on the plain
//    queue, and a timer started and stopped among 1,000 and 10,000
//    pending ones;
//  - what one Post costs the thread that makes it, with one and with four
//    threads posting, against one push onto the plain queue made in the
//    same rounds (p50 and p99 of the single calls, and their ratios);
//  - deleting every component of a panel of 1,000 and 10,000 while 1,000
//    posts and 1,000 broadcasts wait in the queues, as closing a busy
//    panel does;
//  - what an idle panel costs: the processor time of the whole program
//    while nothing is posted, for a panel of one component (the workers'
//    own polling) and of 10,000 (the handle collector's rounds on the idle
//    message worker as well), as a share of the wall time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "support/hosted_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// A component that counts its runs (and the panel's) and notes when the
// last one started.
class CountingCmpnt : public BvCmpnt {
 public:
  explicit CountingCmpnt(std::atomic<uint64_t>& panelRuns) : panelRuns_(panelRuns) {}
  bool RunEventMacro(uint32_t, const std::wstring&, BVE_Var*, uint32_t, BVE_Var*) override {
    started.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    runs.fetch_add(1, std::memory_order_release);
    panelRuns_.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<uint64_t> runs{0};
  std::atomic<int64_t> started{0};

 private:
  std::atomic<uint64_t>& panelRuns_;
};

// A component manager with the real dispatcher and `count` bound
// components: children of its root, or with `chain` each below the one
// made before it.
struct Panel {
  explicit Panel(int count, bool chain = false) {
    RegisterBuiltInEvents();
    event = FindEvent("System", "User");
    BvEventObject* timer = FindEvent("System", "Timer");
    for (int i = 0; i < count; ++i) {
      auto* c = new CountingCmpnt(runs);
      for (auto [bound, name] : {std::pair{event, L"OnUser"}, std::pair{timer, L"OnTimer"}}) {
        auto* binding = new BvCmpntEv;
        binding->event = bound;
        binding->target = name;
        c->Events().Add(binding);
      }
      man.LinkChild(c, chain && !components.empty() ? static_cast<BvCmpnt*>(components.back()) : man.GetRoot());
      components.push_back(c);
    }
    dispatcher = &static_cast<bvcmp::DispatcherEvents&>(man.Events()).Dispatcher();
  }
  uint64_t TotalRuns() const { return runs.load(std::memory_order_acquire); }

  // Every component's runs: the waits of the bench read this one counter
  // rather than every component, whose lines the worker is writing.
  std::atomic<uint64_t> runs{0};
  testsupport::HostedManager man{bvcmp::RealDispatcher()};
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

// A queued broadcast over the whole panel until every component ran it;
// the second argument 1 makes the panel one chain as deep as it is large.
void BM_PanelBroadcast(benchmark::State& state) {
  Panel panel(int(state.range(0)), state.range(1) != 0);
  uint64_t expected = 0;
  for (auto _ : state) {
    panel.dispatcher->Broadcast(0, nullptr, -1, panel.event, "%d", {1});
    expected += panel.components.size();
    while (panel.TotalRuns() < expected) std::this_thread::yield();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(panel.components.size()));
}
BENCHMARK(BM_PanelBroadcast)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Posts from several threads at once, each to a component of its own,
// against as many producers on the plain queue.
constexpr int kPosters = 4;

void BM_PostFromThreads(benchmark::State& state) {
  Panel panel(kPosters);
  uint64_t expected = 0;
  for (auto _ : state) {
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosters; ++t)
      posters.emplace_back([&, t] {
        for (int i = 0; i < kBatch; ++i) panel.dispatcher->Post(0, panel.components[t], panel.event, "%d", {i});
      });
    for (auto& p : posters) p.join();
    expected += kPosters * kBatch;
    WaitUntil(panel.runs, expected);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPosters * kBatch);
}
BENCHMARK(BM_PostFromThreads)->UseRealTime();

void BM_PlainQueueFromThreads(benchmark::State& state) {
  PlainQueue queue;
  uint64_t expected = 0;
  for (auto _ : state) {
    std::vector<std::thread> producers;
    for (int t = 0; t < kPosters; ++t)
      producers.emplace_back([&] {
        for (int i = 0; i < kBatch; ++i) queue.Push(uint32_t(i));
      });
    for (auto& p : producers) p.join();
    expected += kPosters * kBatch;
    WaitUntil(queue.runs, expected);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPosters * kBatch);
}
BENCHMARK(BM_PlainQueueFromThreads)->UseRealTime();

// A timer for single calls: the processor's time-stamp counter where
// there is one (a few nanoseconds to read), else the steady clock; Ticks()
// counts in its units and TickNanoseconds() converts them.
#if defined(__x86_64__) || defined(__i386__)
inline int64_t Ticks() { return int64_t(__builtin_ia32_rdtsc()); }
#else
inline int64_t Ticks() { return Clock::now().time_since_epoch().count(); }
#endif

double TickNanoseconds() {
  static const double ns = [] {
    const auto wall = Clock::now();
    const int64_t start = Ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t ticks = Ticks() - start;
    return std::chrono::duration<double, std::nano>(Clock::now() - wall).count() / double(ticks);
  }();
  return ns;
}

// What one call costs its caller: `threads` threads, started together,
// each make kBatch posts, each thread to a component of its own, while the
// message worker handles them; then as many threads make as many pushes
// onto the plain queue, whose consumer takes them meanwhile. Each call is
// timed on its own, the timer's own cost included ("timer_ns", the median
// of two reads back to back); the percentiles are of every call of the
// run, and "ratio_p50" and "ratio_p99" are the post's over the push's.
void BM_PostCost(benchmark::State& state) {
  const int threads = int(state.range(0));
  Panel panel(threads);
  PlainQueue queue;
  const double ns = TickNanoseconds();
  std::vector<int64_t> timer;
  for (int i = 0; i < 10000; ++i) {
    const int64_t a = Ticks();
    timer.push_back(Ticks() - a);
  }
  std::sort(timer.begin(), timer.end());
  std::vector<std::vector<int64_t>> posts(static_cast<size_t>(threads)), pushes(static_cast<size_t>(threads));
  const auto round = [&](auto call, std::vector<std::vector<int64_t>>& samples) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
      callers.emplace_back([&, t] {
        std::vector<int64_t>& mine = samples[size_t(t)];
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (int i = 0; i < kBatch; ++i) {
          const int64_t start = Ticks();
          call(t, i);
          mine.push_back(Ticks() - start);
        }
      });
    while (ready.load() < threads) std::this_thread::yield();
    go.store(true, std::memory_order_release);
    for (auto& c : callers) c.join();
  };
  uint64_t expected = 0;
  for (auto _ : state) {
    expected += uint64_t(threads) * kBatch;
    round([&](int t, int i) { panel.dispatcher->Post(0, panel.components[size_t(t)], panel.event, "%d", {i}); },
          posts);
    WaitUntil(panel.runs, expected);
    round([&](int, int i) { queue.Push(uint32_t(i)); }, pushes);
    WaitUntil(queue.runs, expected);
  }
  const auto percentiles = [ns](std::vector<std::vector<int64_t>>& samples) {
    std::vector<int64_t> all;
    for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    if (all.empty()) return std::pair{0.0, 0.0};
    const auto at = [&](size_t k) { return double(all[std::min(all.size() - 1, k)]) * ns; };
    return std::pair{at(all.size() / 2), at(all.size() * 99 / 100)};
  };
  const auto [post50, post99] = percentiles(posts);
  const auto [push50, push99] = percentiles(pushes);
  state.counters["post_p50_ns"] = post50;
  state.counters["post_p99_ns"] = post99;
  state.counters["push_p50_ns"] = push50;
  state.counters["push_p99_ns"] = push99;
  state.counters["ratio_p50"] = push50 > 0 ? post50 / push50 : 0;
  state.counters["ratio_p99"] = push99 > 0 ? post99 / push99 : 0;
  state.counters["timer_ns"] = double(timer[timer.size() / 2]) * ns;
}
BENCHMARK(BM_PostCost)->Arg(1)->Arg(kPosters)->UseRealTime()->Unit(benchmark::kMillisecond);

// Starting and stopping one timer while as many others as the argument
// are pending (due in an hour), one per component of the panel.
void BM_TimerAmongPending(benchmark::State& state) {
  Panel panel(int(state.range(0)));
  for (size_t i = 0; i < panel.components.size(); ++i)
    panel.dispatcher->StartTimer(0, panel.components[i], 3'600'000, BVE_Var(unsigned(i + 1)));
  CountingCmpnt* target = panel.components[0];
  for (auto _ : state) {
    panel.dispatcher->StartTimer(0, target, 3'600'000, BVE_Var(0u));
    panel.dispatcher->StopTimer(target, 0);
  }
}
BENCHMARK(BM_TimerAmongPending)->Arg(1000)->Arg(10000);

// Deleting every component of the panel, each removing its queued work,
// while the workers are kept from their queues: 1,000 posts and 1,000
// queued broadcasts wait, each for one of the first components.
void BM_DeleteWithQueuedWork(benchmark::State& state) {
  constexpr int kQueued = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    auto panel = std::make_unique<Panel>(int(state.range(0)));
    ScopedLock hold(panel->man.TreeLock());
    const size_t n = panel->components.size();
    for (int i = 0; i < kQueued; ++i) {
      panel->dispatcher->Post(0, panel->components[size_t(i) % n], panel->event, "%d", {i});
      panel->dispatcher->Broadcast(0, panel->components[size_t(i) % n], bvcmp::kScopeSelf, panel->event, "%d", {i});
    }
    state.ResumeTiming();
    for (size_t i = n; i-- > 0;) panel->man.DeleteSubtree(panel->components[i]);
    state.PauseTiming();
    panel->components.clear();
    hold.Release();
    panel.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteWithQueuedWork)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The processor time of the program while the panel idles for 200 ms per
// iteration (the calling thread asleep), as a share of the wall time.
void BM_IdlePanel(benchmark::State& state) {
  Panel panel(int(state.range(0)));
  const auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  // The panel settles first: the collector's first rounds over new
  // components are work, not idling.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuStart = cpuNow();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu += cpuNow() - cpuStart;
    wall += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
}
BENCHMARK(BM_IdlePanel)->Arg(1)->Arg(10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
