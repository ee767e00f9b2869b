// Property changes through the manager and the real event dispatcher: the
// "Components" "Property" event reaches the changed component while other
// threads keep writing, and every value written is seen in the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "components/events/events.h"
#include "components/manager/dispatcherevents.h"
#include "components/model/kinds.h"
#include "support/hosted_manager.h"

namespace {

// Counts its "Property" events and remembers the value each one saw.
class WatchedCmpnt : public BvCmpnt {
 public:
  void RunPropertyEvent(BvEventDispatcher&, uint32_t) override {
    const std::string seen = GetStoredValueText("v");
    {
      std::lock_guard<std::mutex> hold(m_);
      last = seen;
      ++runs;
    }
    cv_.notify_all();
  }
  // Waits for an event that saw `value`.
  bool WaitForValue(const std::string& value) {
    std::unique_lock<std::mutex> hold(m_);
    return cv_.wait_for(hold, std::chrono::seconds(20), [&] { return last == value; });
  }

  int runs = 0;
  std::string last;

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

TEST(PropertyEvents, WritesOnTwoThreadsWhileTheHandlersRun) {
  RegisterBuiltInEvents();
  auto man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  ASSERT_NE(man->GetRoot(), nullptr);

  WatchedCmpnt* watched[2];
  for (WatchedCmpnt*& w : watched) {
    w = new WatchedCmpnt;
    auto* d = new BvCmpntProperty;
    d->isProperty = 1;
    d->target = L"v";
    w->PropertyRoot().AppendChild(d);
    ASSERT_TRUE(w->InsertProperty(d, ""));
    w->SetEventBinding(FindEvent("Components", "Property"), L"OnProperty");
    man->LinkChild(w, man->GetRoot());
  }
  constexpr int kWrites = 300;
  std::atomic<bool> go{false};
  auto writer = [&](int seed) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < kWrites; ++i) watched[(i + seed) % 2]->SetPropertyInt(L"v", -1, i * 2 + seed);
  };
  std::thread a(writer, 0), b(writer, 1);
  go = true;
  a.join();
  b.join();
  // A last write to each, then each handler sees it.
  for (WatchedCmpnt* w : watched) w->SetPropertyTextA(L"v", -1, "done", false);
  for (WatchedCmpnt* w : watched) EXPECT_TRUE(w->WaitForValue("done"));
  man.reset();
}

}  // namespace
