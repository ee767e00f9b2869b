// The "System" calls under load, made as the machine's API-call instruction
// makes them (the call's node performs it for a runtime bound to the
// calling component), on a component manager with its real dispatcher:
//  - timer lateness: 1,000 components each keep a 10 ms timer going with
//    System.TimerStart, started again from every timer event, for a
//    second; the lateness of each firing past its due time (p50, p99 and
//    the worst, in ms). Run it on two cores (taskset -c 0,1) to see the
//    goal's case;
//  - events posted per second through System.Notify, a batch of 1,000 for
//    one receiver waited out, against the same batch posted straight with
//    the dispatcher's own Post.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "api/tree.h"
#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "expression/machine/core.h"
#include "expression/machine/services.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "support/hosted_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

// One API call ready to be made again and again for one caller.
class ApiCall {
 public:
  ApiCall(const wchar_t* path, BvCmpnt* caller, std::vector<BVE_Var> args)
      : node_(BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), path)), args_(std::move(args)) {
    runtime_.BindComponent(caller->View());
    for (BVE_Var& v : args_) cells_.emplace_back(&v);
  }
  bool Found() const { return node_ != nullptr; }
  void Make() {
    BVE_Var result;
    node_->Perform(result, runtime_, int32_t(cells_.size()), cells_.data());
  }

 private:
  BvQuorvantApi* node_;
  BVE_Core runtime_;
  std::vector<BVE_Var> args_;
  std::vector<BVE_Cell> cells_;
};

// A component whose "System" "Timer" event notes how late it came and
// starts its timer again through System.TimerStart while the run lasts.
class TimedCmpnt : public BvCmpnt {
 public:
  static constexpr uint32_t kDelayMs = 10;

  void Start() {
    if (!call_) call_ = std::make_unique<ApiCall>(
                    L"System.TimerStart", this,
                    std::vector<BVE_Var>{BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1))),
                                         BVE_Var(bve::kTypeU32, BVE_Value(kDelayMs))});
    due_ = Clock::now() + std::chrono::milliseconds(kDelayMs);
    call_->Make();
  }
  bool RunEventMacro(uint32_t, const std::wstring&, BVE_Var*, uint32_t, BVE_Var*) override {
    const auto now = Clock::now();
    late.push_back(std::chrono::duration<double, std::milli>(now - due_).count());
    fired.fetch_add(1, std::memory_order_release);
    if (running->load(std::memory_order_acquire)) Start();
    return true;
  }
  std::vector<double> late;
  std::atomic<uint64_t> fired{0};
  const std::atomic<bool>* running = nullptr;

 private:
  std::unique_ptr<ApiCall> call_;
  Clock::time_point due_;
};

// A component that counts its runs.
class CountingCmpnt : public BvCmpnt {
 public:
  bool RunEventMacro(uint32_t, const std::wstring&, BVE_Var*, uint32_t, BVE_Var*) override {
    runs.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::atomic<uint64_t> runs{0};
};

void Bind(BvCmpnt* c, BvEventObject* event, const wchar_t* macro) {
  auto* binding = new BvCmpntEv;
  binding->event = event;
  binding->target = macro;
  c->Events().Add(binding);
}

// The manager, with its component tree as the machine's while it lives.
struct Manager {
  Manager() {
    RegisterBuiltInEvents();
    saved = bve::GetServices().components;
    bve::GetServices().components = &man;
    dispatcher = &static_cast<bvcmp::DispatcherEvents&>(man.Events()).Dispatcher();
  }
  ~Manager() { bve::GetServices().components = saved; }
  testsupport::HostedManager man{bvcmp::RealDispatcher()};
  BvEventDispatcher* dispatcher = nullptr;
  bve::ComponentTree* saved = nullptr;
};

double Percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size())));
  return sorted[i];
}

void BM_TimerLateness(benchmark::State& state) {
  const int count = int(state.range(0));
  Manager m;
  BvEventObject* timer = FindEvent("System", "Timer");
  std::atomic<bool> running{true};
  std::vector<TimedCmpnt*> components;
  for (int i = 0; i < count; ++i) {
    auto* c = new TimedCmpnt;
    c->running = &running;
    Bind(c, timer, L"OnTimer");
    m.man.LinkChild(c, m.man.GetRoot());
    components.push_back(c);
  }
  for (auto _ : state) {
    running = true;
    for (TimedCmpnt* c : components) {
      c->late.clear();
      c->late.reserve(256);
    }
    const auto started = Clock::now();
    {
      // As a macro makes its calls: under the tree lock.
      ScopedLock hold(m.man.TreeLock());
      for (TimedCmpnt* c : components) c->Start();
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    {
      ScopedLock hold(m.man.TreeLock());
      running = false;
      for (TimedCmpnt* c : components) m.dispatcher->StopTimer(c, 1);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  std::vector<double> late;
  uint64_t fired = 0;
  {
    ScopedLock hold(m.man.TreeLock());
    for (TimedCmpnt* c : components) {
      late.insert(late.end(), c->late.begin(), c->late.end());
      fired += c->fired.load();
    }
  }
  std::sort(late.begin(), late.end());
  state.counters["late_p50_ms"] = Percentile(late, 0.50);
  state.counters["late_p99_ms"] = Percentile(late, 0.99);
  state.counters["late_max_ms"] = late.empty() ? 0 : late.back();
  state.counters["fired_per_s"] =
      benchmark::Counter(double(fired), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimerLateness)->Arg(1000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kBatch = 1000;

void WaitUntil(const std::atomic<uint64_t>& counter, uint64_t target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// `viaApi`: System.Notify made for the sender; else the dispatcher's Post
// with the same event, sender and arguments.
void PostBatches(benchmark::State& state, bool viaApi) {
  Manager m;
  BvEventObject* user = FindEvent("System", "User");
  auto* sender = new CountingCmpnt;
  auto* receiver = new CountingCmpnt;
  Bind(receiver, user, L"OnUser");
  m.man.LinkChild(sender, m.man.GetRoot());
  m.man.LinkChild(receiver, m.man.GetRoot());
  ApiCall notify(L"System.Notify", sender,
                 {BVE_Var(bve::kTypeHandle, BVE_Value(receiver->GetHandle())),
                  BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(3))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(4)))});
  if (!notify.Found()) {
    state.SkipWithError("no System.Notify");
    return;
  }
  uint64_t expected = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      if (viaApi)
        notify.Make();
      else
        m.dispatcher->Post(sender->GetHandle(), receiver, user, "%u %u", {3u, 4u});
    }
    expected += kBatch;
    WaitUntil(receiver->runs, expected);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void BM_NotifyThroughput(benchmark::State& state) { PostBatches(state, true); }
BENCHMARK(BM_NotifyThroughput)->UseRealTime();

void BM_DispatcherPostThroughput(benchmark::State& state) { PostBatches(state, false); }
BENCHMARK(BM_DispatcherPostThroughput)->UseRealTime();

}  // namespace
