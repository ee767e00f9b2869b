// The data recorder calls under concurrency: components' event macros make
// recorder calls on the dispatcher's threads while another thread makes
// them as the simulation task does (no calling component, packet decodes
// whose events go to the owner), the idle pass samples and purges, and a
// view reads the recorder holding the component tree first, as the panes
// do. Every path takes the component tree's lock before the recorder's;
// one that took them the other way round would deadlock here, and the
// watchdog ends the program with a failure rather than hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../api/direct_calls.h"
#include "../../components/runtime/panel_fixture.h"
#include "api/simapi.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "device/chipstate.h"
#include "device/portref.h"
#include "expression/compiler/services.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/recordersource.h"
#include "instruments/scope/componentevents.h"
#include "instruments/scope/group.h"
#include "instruments/scope/manager.h"
#include "instruments/scope/packetevents.h"
#include "instruments/scope/stream.h"
#include "support/scoped_install.h"

namespace {

using apitest::Float;
using apitest::Handle;
using apitest::Perform;
using apitest::S32;
using apitest::Text;
using apitest::U32;
using apitest::UnsignedOf;
using rttest::Calc;
using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;
using rttest::Variable;


// Deadlocked threads cannot be joined: the test ends the program with the
// failure.
[[noreturn]] void Deadlocked(const char* what) {
  std::fprintf(stderr, "deadlock: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

// Ends the program with a failure unless Done() comes within the limit.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; }))
            Deadlocked("the recorder calls did not finish in time");
        }) {}
  ~Watchdog() {
    Done();
    thread_.join();
  }
  void Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// A view that counts the notices it is told.
class CountingView : public bvscope::BvScopeView {
 public:
  void PostNotice(uint32_t, uint32_t) override { notices.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<uint32_t> notices{0};
};

// A component that records its ports: "System"/"User" makes its group and a
// stream of port 0; each "System"/"Timer" adds a stream and makes the
// other calls on the first one.
CmpntText Recording(const std::string& name) {
  CmpntText c{name};
  c.events = {"System/User=Make", "System/Timer=OnTimer"};
  c.variables = {Variable("group", "handle"), Variable("stream", "handle"), Variable("more", "handle"),
                 Variable("snap", "float[16]"), Variable("n", "u32"), Variable("at", "s32")};
  c.macros = {
      Macro("Make", {}, "",
            Calc("group = ::DataRecorder.AddGroup(\"" + name + "\")") +
                Calc("stream = ::DataRecorder.AddStream(group, \"bits\")") +
                Calc("::DataRecorder.AddPort(stream, 0, -1, 1, 0)") + Note("made")),
      Macro("OnTimer", {{"ident", "u32"}}, "",
            Calc("more = ::DataRecorder.AddStream(group, \"more\")") +
                Calc("::DataRecorder.AddPort(more, 1, 1, 1, 0)") + Calc("::DataRecorder.SetCustom(group, 0, 2.5)") +
                Calc("n = ::DataRecorder.GetSnapshot(stream, -400, 10, 16, snap)") +
                Calc("::DataRecorder.AddPacket(stream, -300, 100, \"p\", 0)") +
                Calc("at = ::DataRecorder.FindOutput(stream, -2000, 2000, 0.5, 0)") + Note("tick")),
  };
  return c;
}

class RecorderLockOrder : public rttest::MacroPanel, public bvinst::RecorderSource {
 protected:
  void SetUp() override {
    MacroPanel::SetUp();
    manager.SetChip({4, 4, 8});
    manager.SetTickPeriod(1.0 / 4000000.0);
    manager.SetSampleStep(16);
    previousPorts_ = PortRef::GetPortCount();
    PortRef::SetPortCount(4);
    previous_ = bvinst::SetRecorderSource(this);
    previousEvents_ = bvscope::SetPacketEvents(&bvscope::ProgramPacketEvents());
    Load({Recording("a"), Recording("b"), Recording("c")});
    ASSERT_TRUE(SetCmpntMan(man.get()));
    manager.RegisterView(&view);
  }
  void TearDown() override {
    manager.UnregisterView(&view);
    SetCmpntMan(nullptr);
    for (uint32_t h : made_) delete BvHandleObject::FromHandle(h);
    // The components' wrappers end their groups while the recorder exists.
    MacroPanel::TearDown();
    manager.PurgeRetired();
    bvscope::SetPacketEvents(previousEvents_);
    bvinst::SetRecorderSource(previous_);
    PortRef::SetPortCount(previousPorts_);
  }

  bvscope::BvScopeManager* Recorder() override { return &manager; }
  bool Device(bvinst::RecorderDevice& out) override {
    out.now = now.load(std::memory_order_acquire);
    out.ports = &ports;
    out.analogs = &analogs;
    out.portCount = 4;
    out.analogCount = 4;
    out.registerBits = 8;
    return true;
  }

  // A handle a call made for no component: referenced, so that no sweep
  // takes it, and ended by the test.
  uint32_t Made(BVE_Var v) {
    const uint32_t h = uint32_t(UnsignedOf(v));
    if (h) {
      HandleAddRef(h);
      made_.push_back(h);
    }
    return h;
  }

  // One step of the simulation task: time moves on, port 0 toggles, and
  // the program's flowchart makes recorder calls on its own group.
  void SimulationStep(uint32_t group, uint32_t stream, uint32_t i) {
    const uint64_t t = now.fetch_add(100, std::memory_order_acq_rel) + 100;
    ports.SetPortValue(t, PortRef::FromIndex(0), i & 1);
    ports.SetPortValue(t, PortRef::FromIndex(1), (i >> 1) & 1);
    const uint32_t more = Made(Perform(L"DataRecorder.AddStream", {Handle(group), Text("sim")}));
    Perform(L"DataRecorder.AddPort", {Handle(more), U32(1), U32(1), U32(1), U32(0)});
    Perform(L"DataRecorder.SetCustom", {Handle(group), U32(0), Float(double(i))});
    std::vector<BVE_Var> snapshot{Handle(stream), S32(-400), U32(10), S32(16),
                                  BVE_Var(bve::kTypeFloat | bve::kFlagArray, 0u)};
    snapshot[4].AddDimension(16);
    Perform(L"DataRecorder.GetSnapshot", snapshot);
    Perform(L"DataRecorder.AddPacket", {Handle(stream), S32(-300), U32(100), Text("sim"), U32(0)});
    Perform(L"DataRecorder.FindOutput", {Handle(stream), S32(-2000), S32(2000), Float(0.5), U32(0)});
    // A decode sends its events to the owner with the recorder's lock let go.
    Perform(L"DataRecorder.AddStepPackets",
            {Handle(stream), S32(-1000), U32(800), Float(100.0), U32(1), U32(8), U32(0), U32(0)});
  }

  // Calls for a calling component from outside its macros (a native
  // caller, holding nothing): the calls' own hold takes the component tree
  // and then the recorder.
  void ComponentCalls(BvCmpnt* caller, uint32_t group, uint32_t stream, uint32_t i) {
    bve::ComponentView* view = caller->View();
    std::vector<BVE_Var> custom{Handle(group), U32(1), Float(double(i))};
    Perform(L"DataRecorder.SetCustom", custom, view);
    std::vector<BVE_Var> snapshot{Handle(stream), S32(-400), U32(10), S32(16),
                                  BVE_Var(bve::kTypeFloat | bve::kFlagArray, 0u)};
    snapshot[4].AddDimension(16);
    Perform(L"DataRecorder.GetSnapshot", snapshot, view);
    std::vector<BVE_Var> packet{Handle(stream), S32(-200), U32(50), Text("native"), U32(0)};
    Perform(L"DataRecorder.AddPacket", packet, view);
    std::vector<BVE_Var> find{Handle(stream), S32(-2000), S32(2000), Float(0.5), U32(0)};
    Perform(L"DataRecorder.FindOutput", find, view);
    std::vector<BVE_Var> decode{Handle(stream), S32(-1000), U32(800), Float(100.0), U32(1), U32(8), U32(0), U32(0)};
    Perform(L"DataRecorder.AddStepPackets", decode, view);
  }

  // What a view reads: every group's streams, their names and newest
  // samples, with the component tree held first.
  void ViewRead() {
    ScopedLock tree(man->TreeLock());
    ScopedLock hold(manager.Lock());
    double sum = 0;
    for (int32_t g = 0; g < manager.GetGroupCount(); ++g) {
      bvscope::BvScopeGroup* group = manager.GetGroupAt(g);
      for (int32_t s = 0; s < group->GetStreamCount(); ++s) {
        const bvscope::BvScopeStream* stream = group->GetStreamAt(s);
        uint32_t length = 0;
        if (const double* segment = stream->GetRingSegment(true, length); segment && length)
          sum += segment[length - 1] + double(stream->GetName().size()) + double(stream->Packets().size());
      }
    }
    viewSum_ = sum;
  }

  ChipStateTable ports{4, ChipStateTable::kPorts};
  ChipStateTable analogs{4, ChipStateTable::kAdc};
  bvscope::BvScopeManager manager;
  std::atomic<uint64_t> now{10000};
  CountingView view;
  testsupport::ScopedInstall api{bve::GetCompilerServices().api, &bvapi::ProgramSimulationApi()};
  // The handles made on the test's thread stay out of the collector's
  // sweeps until they hold a reference (see Made).
  bvcmp::KeepNewHandles keepNewHandles_;

 private:
  bvinst::RecorderSource* previous_ = nullptr;
  bvscope::PacketEvents* previousEvents_ = nullptr;
  int previousPorts_ = 0;
  std::vector<uint32_t> made_;
  double viewSum_ = 0;
};

TEST_F(RecorderLockOrder, MacrosSimulationSamplingAndAViewTogetherEndWithoutDeadlock) {
  std::vector<BvCmpnt*> recording{Find("panel.a"), Find("panel.b"), Find("panel.c")};
  for (BvCmpnt* c : recording) ASSERT_NE(c, nullptr);
  BvEventObject* user = FindEvent("System", "User");
  ASSERT_NE(user, nullptr);

  Watchdog watchdog(std::chrono::seconds(90));
  for (BvCmpnt* c : recording) ASSERT_TRUE(Dispatcher().Post(0, c, user, ""));
  ASSERT_TRUE(signals.WaitFor("made", recording.size()));

  const uint32_t simGroup = Made(Perform(L"DataRecorder.AddGroup", {Text("program")}));
  ASSERT_NE(simGroup, 0u);
  const uint32_t simStream = Made(Perform(L"DataRecorder.AddStream", {Handle(simGroup), Text("bits")}));
  ASSERT_NE(simStream, 0u);
  ASSERT_EQ(UnsignedOf(Perform(L"DataRecorder.AddPort", {Handle(simStream), U32(0), U32(1), U32(1), U32(0)})), 1u);

  const uint32_t aGroup = uint32_t(Global(recording[0], L"group"));
  const uint32_t aStream = uint32_t(Global(recording[0], L"stream"));
  ASSERT_NE(aGroup, 0u);
  ASSERT_NE(aStream, 0u);

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> simSteps{0}, samples{0}, reads{0}, native{0};
  std::thread simulation([&] {
    bvcmp::KeepNewHandles keep;
    for (uint32_t i = 0; !stop.load(); ++i) {
      SimulationStep(simGroup, simStream, i);
      simSteps.fetch_add(1);
    }
  });
  // The document's idle pass: sampling at the simulation's time, retired
  // objects purged.
  std::thread idle([&] {
    while (!stop.load()) {
      manager.Sample(&ports, &analogs, now.load(std::memory_order_acquire));
      manager.PurgeRetired();
      samples.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::thread outside([&] {
    for (uint32_t i = 0; !stop.load(); ++i) {
      ComponentCalls(recording[0], aGroup, aStream, i);
      native.fetch_add(1);
    }
  });
  std::thread viewer([&] {
    while (!stop.load()) {
      ViewRead();
      reads.fetch_add(1);
      std::this_thread::yield();
    }
  });

  // Timers for the three components, one round at a time, for a while.
  size_t rounds = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    for (BvCmpnt* c : recording)
      ASSERT_TRUE(Dispatcher().StartTimer(0, c, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
    ++rounds;
    if (!signals.WaitFor("tick", rounds * recording.size())) Deadlocked("the components' macros stopped");
  }
  stop = true;
  simulation.join();
  idle.join();
  outside.join();
  viewer.join();
  watchdog.Done();

  EXPECT_GT(simSteps.load(), 0u);
  EXPECT_GT(samples.load(), 0u);
  EXPECT_GT(reads.load(), 0u);
  EXPECT_GT(native.load(), 0u);
  EXPECT_GT(view.notices.load(), 0u);
  // Every macro run added its stream to its component's group, beside the
  // first one; the simulation's group has its first stream and one a step.
  ScopedLock tree(man->TreeLock());
  ScopedLock hold(manager.Lock());
  ASSERT_EQ(manager.GetGroupCount(), 4);
  for (int32_t g = 0; g < manager.GetGroupCount(); ++g) {
    const bvscope::BvScopeGroup* group = manager.GetGroupAt(g);
    if (group->GetOwner() == 0)
      EXPECT_EQ(uint32_t(group->GetStreamCount()), 1 + simSteps.load());
    else
      EXPECT_EQ(size_t(group->GetStreamCount()), 1 + rounds);
  }
}

}  // namespace
