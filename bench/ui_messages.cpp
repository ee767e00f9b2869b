// Messages posted from a worker thread to a window, against Qt's own
// postEvent to a QObject: throughput (a burst of posts drained by the
// interface thread) and latency (one post at a time, p50 and p99 of the
// time from the post to the window procedure). And the string lookup of the
// language library.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "ui/language/library.h"
#include "ui/win/app.h"
#include "ui/win/window.h"
#include "uiseam/appmessagebox.h"

namespace {

using Clock = std::chrono::steady_clock;
// The posting lambdas and Counter::WindowProc must agree on this number; other messages go to the
// base class uncounted.
constexpr uint32_t WM_BENCH = WM_APP + 7;

// argc and argv are static because the application object made from them outlives this call.
bvui::InterfaceApp& App() {
  static int argc = 1;
  static char name[] = "bench_ui_messages";
  static char* argv[] = {name, nullptr};
  static bvui::InterfaceApp* app = new bvui::InterfaceApp(argc, argv);
  return *app;
}

// Counts messages; records the arrival time of the last.
class Counter : public bvui::Window {
 public:
  std::atomic<int64_t> count{0};
  Clock::time_point last;
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_BENCH) {
      // The time is stored before the count goes up, so whoever sees the new count through an
      // acquire load also sees the matching time in this plain field.
      last = Clock::now();
      count.fetch_add(1, std::memory_order_release);
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
};

// Qt hands out the number, so it can't clash with another registered event type.
const QEvent::Type kBenchEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Does the same work per event as Counter, so that the two sides differ in delivery and not in
// handling.
class QtCounter : public QObject {
 public:
  std::atomic<int64_t> count{0};
  Clock::time_point last;
  bool event(QEvent* e) override {
    if (e->type() == kBenchEvent) {
      last = Clock::now();
      count.fetch_add(1, std::memory_order_release);
      return true;
    }
    return QObject::event(e);
  }
};

// Must run on the thread that receives the messages, since processEvents is what delivers them.
// The target is a running total, not a number of new messages, and the loop ends only when that
// total is reached.
void DrainUntil(const std::atomic<int64_t>& count, int64_t target) {
  while (count.load(std::memory_order_acquire) < target)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

constexpr int kBurst = 10000;

void BM_PostMessageThroughput(benchmark::State& state) {
  App();
  Counter window;
  window.Create(nullptr, {0, 0, 10, 10});
  const HWND hwnd = window.GetSafeHwnd();
  int64_t expected = 0;
  for (auto _ : state) {
    std::thread worker([hwnd] {
      for (int i = 0; i < kBurst; ++i) bvui::PostMessage(hwnd, WM_BENCH, i, 0);
    });
    // The counter is never reset, so the target grows with it: 10000 after the first burst, 20000
    // after the second.
    expected += kBurst;
    DrainUntil(window.count, expected);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
// Real time is used because the work is split between two threads, and the CPU time of the
// interface thread alone would leave out the posting.
BENCHMARK(BM_PostMessageThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtPostEventThroughput(benchmark::State& state) {
  App();
  QtCounter target;
  int64_t expected = 0;
  for (auto _ : state) {
    std::thread worker([&target] {
      // postEvent takes ownership and deletes the event after delivery, so each one needs its own
      // heap allocation, which is part of the measured cost.
      for (int i = 0; i < kBurst; ++i) QCoreApplication::postEvent(&target, new QEvent(kBenchEvent));
    });
    expected += kBurst;
    DrainUntil(target.count, expected);
    worker.join();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_QtPostEventThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// One post at a time from a worker; the interface thread waits for each.
template <class Post, class Target>
void Latency(benchmark::State& state, Target& target, Post post) {
  constexpr int kRounds = 2000;
  std::vector<double> micros;
  micros.reserve(kRounds);
  for (auto _ : state) {
    // Each iteration starts afresh, so the percentiles describe the 2000 rounds of the last
    // iteration only.
    micros.clear();
    std::mutex mutex;
    std::condition_variable cv;
    int turn = 0;
    Clock::time_point sent;
    std::thread worker([&] {
      for (int i = 0; i < kRounds; ++i) {
        std::unique_lock lock(mutex);
        // Holds the worker until the interface thread has finished the previous round, so "sent"
        // isn't overwritten before its latency is worked out. Round 0 may start at once, as turn
        // is already 0.
        cv.wait(lock, [&] { return turn == i; });
        sent = Clock::now();
        // Unlocked before posting, so the interface thread never waits for the mutex while the
        // post is under way.
        lock.unlock();
        post();
      }
    });
    // Safe to read after the worker has started: the count rises only while this thread processes
    // events, which begins in DrainUntil below.
    const int64_t base = target.count.load();
    for (int i = 0; i < kRounds; ++i) {
      {
        std::lock_guard lock(mutex);
        turn = i;
      }
      cv.notify_one();
      DrainUntil(target.count, base + i + 1);
      std::lock_guard lock(mutex);
      micros.push_back(std::chrono::duration<double, std::micro>(target.last - sent).count());
    }
    worker.join();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  // With 2000 samples this is index 1980 of the sorted list, leaving 19 samples above it; p50 is
  // index 1000.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_PostMessageLatency(benchmark::State& state) {
  App();
  Counter window;
  window.Create(nullptr, {0, 0, 10, 10});
  const HWND hwnd = window.GetSafeHwnd();
  Latency(state, window, [hwnd] { bvui::PostMessage(hwnd, WM_BENCH, 0, 0); });
}
BENCHMARK(BM_PostMessageLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_QtPostEventLatency(benchmark::State& state) {
  App();
  QtCounter target;
  Latency(state, target, [&target] { QCoreApplication::postEvent(&target, new QEvent(kBenchEvent)); });
}
BENCHMARK(BM_QtPostEventLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The string lookup that every layer reaches through LoadStringText, with
// the ids of the English library in random order.
void BM_StringLookup(benchmark::State& state) {
  const bvui::ResourceModule* english =
      bvui::LoadResourceModule(std::string(BELVOR_LANGUAGES_DIR) + "/QuorENGB.res");
  if (!english) {
    state.SkipWithError("no English library");
    return;
  }
  bvui::SetResourceModule(english);
  std::vector<uint32_t> ids;
  for (const auto& [id, text] : english->Data().strings) ids.push_back(id);
  // The fixed seed repeats the same order on each run, while the shuffle keeps lookups from
  // walking the table in sequence.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
  size_t i = 0, chars = 0;
  for (auto _ : state) {
    const std::wstring text = LoadStringText(ids[i]);
    chars += text.size();
    benchmark::DoNotOptimize(text.data());
    // Starts over after the last id, so the number of iterations may exceed the number of strings.
    if (++i == ids.size()) i = 0;
  }
  benchmark::DoNotOptimize(chars);
}
BENCHMARK(BM_StringLookup);

}  // namespace
