/*
 * Runs small flowchart programs on PMExecCore and checks three areas: runtime errors, interrupt
 * triggers, and instructions run in the midst of another run. A reported error becomes one entry
 * per icon in the error list, with a notice when the entry is new, and the run goes on. Triggers
 * compare changes in the port and analogue tables, or the step count for a timer, with what they
 * watch, then post an event or push a macro's frame. The fixtures own the lists and tables that
 * the engines reach through PMExecLinks pointers, so an engine must not outlive its fixture.
 */
#include "flowchart/sim/execcore.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>
#include <vector>

#include "device/chipstate.h"
#include "device/portref.h"
#include "flowchart/sim/notices.h"
#include "support/scoped_install.h"
#include "support/sim_fixture.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

using simtest::Icon;
using simtest::Program;

std::wstring FakeText(uint32_t id) {
  switch (id) {
    case 20459: return L"Index out of range";
    case 20460: return L"Division by zero";
    // This pattern has %1 twice, and both places take the code: code 7 has no text of its own
    // here, so it reads Runtime error 7 (code 7).
    case 20746: return L"Runtime error %1 (code %1)";
    case 20788: return L"Variable has no value";
    case 20999: return L"Library function cannot be called";
  }
  return L"";
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { SetStringLookup(FakeText); }
  void TearDown() override { SetStringLookup(nullptr); }

  bvsim::ErrorListStore errors;
  bvsim::NoticeQueue notices;
  PMExecLinks Links() {
    PMExecLinks l;
    l.errors = &errors;
    l.notices = &notices;
    return l;
  }
};

TEST_F(EngineTest, RuntimeErrorTextsByCode) {
  BVE_Var named(L"speed", bve::kTypeS32, BVE_Value(int64_t(0)));
  BVE_Var unnamed;
  BVE_Var index(L"", bve::kTypeS32, BVE_Value(int64_t(12)));
  BVE_Var wide(L"", bve::kTypeLiteral, BVE_Value(int64_t(0x1FFFFFFFFll)));
  struct Case {
    int32_t code;
    BVE_Var* var;
    std::wstring text;
  } cases[] = {
      {5, nullptr, L"Division by zero"},
      {6, &named, L"Variable has no value : speed"},
      {6, &unnamed, L"Variable has no value"},
      {6, nullptr, L"Variable has no value"},
      {10, nullptr, L"Library function cannot be called"},
      {15, &index, L"Index out of range : 12"},
      {15, &wide, L"Index out of range : -1"},  // the low 32 bits, printed signed
      {15, nullptr, L"Index out of range"},
      {7, nullptr, L"Runtime error 7 (code 7)"},
  };
  for (const Case& c : cases) {
    BVE_Cell cell = c.var ? BVE_Cell(c.var) : BVE_Cell();
    EXPECT_EQ(PMExecCore::RuntimeErrorText(c.code, cell), c.text) << c.code;
  }
}

TEST_F(EngineTest, DivisionByZeroMakesOneEntryPerIconAndGoesOn) {
  PMExecCore engine(nullptr, Links());
  Program p(engine);
  BVE_Var* x = p.Global(L"x", 0);
  BVE_Var* zero = p.Global(L"zero", 0);
  BVE_Var* after = p.Global(L"after", 0);
  Icon& first = p.Divide(x, x, zero);
  Icon& second = p.Divide(x, x, zero);
  p.Increment(after);
  Icon& third = p.Divide(x, after, zero);
  p.Finish();
  engine.PushMacroFrame(&p.macro, nullptr);
  EXPECT_EQ(engine.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(after->GetSigned(0, false, false), 1) << "the run goes on after a reported error";

  auto entries = errors.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].icon, &first);
  EXPECT_EQ(entries[1].icon, &second);
  EXPECT_EQ(entries[2].icon, &third);
  EXPECT_EQ(entries[0].text, L"Division by zero");
  // Drain empties the queue, so a notice found after the second run could come from that run
  // alone. Entries are keyed by icon, which keeps the count at 3 when the same icons fail again.
  EXPECT_EQ(notices.Drain(), (std::vector<uint32_t>{9461, 9461, 9461}));

  // The same icons fail again: their texts are replaced, no new notice.
  engine.PushMacroFrame(&p.macro, nullptr);
  EXPECT_EQ(engine.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(errors.Count(), 3u);
  EXPECT_TRUE(notices.Drain().empty());
}

TEST_F(EngineTest, ErrorWithoutFrameIsNotHandled) {
  PMExecCore engine(nullptr, Links());
  // With no frame on the stack and position -1 there is no icon to charge the error to, so the
  // call returns false and adds neither entry nor notice.
  EXPECT_FALSE(engine.OnRuntimeError(5, -1, BVE_Cell()));
  EXPECT_EQ(errors.Count(), 0u);
  EXPECT_EQ(notices.Count(), 0u);
}

// Errors raised at once on several threads for the same icons: every new
// entry is announced exactly once.
TEST_F(EngineTest, RacingErrorsPostOneNoticePerNewEntry) {
  // Six threads raise 40 errors each, on their own engines but into the same list and queue: 240
  // errors, yet 40 entries and 40 notices, one per shared icon.
  constexpr int kThreads = 6, kIcons = 40;
  std::vector<std::unique_ptr<PMExecCore>> engines;
  std::vector<std::unique_ptr<Program>> programs;
  for (int t = 0; t < kThreads; ++t) {
    engines.push_back(std::make_unique<PMExecCore>(nullptr, Links()));
    programs.push_back(std::make_unique<Program>(*engines.back()));
    BVE_Var* x = programs.back()->Global(L"x", 0);
    for (int i = 0; i < kIcons; ++i) programs.back()->Increment(x);
    programs.back()->Finish();
    engines.back()->PushMacroFrame(&programs.back()->macro, nullptr);
  }
  // Icons shared by every thread: entry i is keyed by the same object.
  std::vector<Icon> icons(kIcons);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIcons; ++i) {
        // Rebind the frame's list so that position 0 falls into icon i.
        PMExecCore& e = *engines[size_t(t)];
        BVE_InstrList list;
        BVE_InstrList one;
        // The start is shifted by the thread number, so at step 0 thread 5 reports icon 5. The
        // threads come to the same icon at different steps, and which of them adds its entry is
        // left to chance.
        one.SetCommand(&icons[size_t((i + t) % kIcons)], 0);
        one.Add(new BVE_Instr_Nop);
        // MergeSourceMap carries the icon of the small list over to the other one, so position 0
        // is charged to that icon.
        list.MergeSourceMap(one, false);
        BVE_VarBlock* top = e.GetTopState();
        // The frame's own list is put back before the local one is destroyed, or the frame would
        // keep a dangling pointer.
        BVE_InstrList* keep = top->list;
        top->list = &list;
        EXPECT_TRUE(e.OnRuntimeError(5, 0, BVE_Cell()));
        top->list = keep;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(errors.Count(), size_t(kIcons));
  EXPECT_EQ(notices.Drain().size(), size_t(kIcons));
}

// ---- triggers ---------------------------------------------------------------

class TriggerTest : public ::testing::Test {
 protected:
  // The dispatcher: events by name, posts recorded.
  struct Events : bve::ComponentTree {
    std::map<std::wstring, EventId> known{{L"PinChange", 11}, {L"AnChange", 12}};
    std::vector<std::pair<EventId, uint32_t>> posts;
    int lookups = 0;
    EventId FindEvent(const std::wstring& group, const std::wstring& name) override {
      ++lookups;
      auto it = known.find(name);
      return group == L"Connection" && it != known.end() ? it->second : 0;
    }
    void Post(EventId event, uint32_t handle) override { posts.emplace_back(event, handle); }
  };
  struct Node : bve::ComponentView {
    using Property = bve::TargetProperty;
    uint32_t handle = 0;
    bool pinEvent = false, anEvent = false;
    std::vector<Property> props;
    std::vector<std::unique_ptr<Node>> children;
    Node* next = nullptr;
    std::wstring GetName() const override { return L"c" + std::to_wstring(handle); }
    BVE_Core* GetRuntime() override { return nullptr; }
    bve::ComponentView* FirstChild() const override { return children.empty() ? nullptr : children[0].get(); }
    bve::ComponentView* NextSibling() const override { return next; }
    uint32_t GetHandle() const override { return handle; }
    bool BindsEvent(const std::wstring& group, const std::wstring& name) const override {
      return group == L"Connection" &&
             ((name == L"PinChange" && pinEvent) || (name == L"AnChange" && anEvent));
    }
    std::vector<Property> GetTargetProperties() const override { return props; }
    Node& Add(uint32_t h, bool pin, bool an, std::vector<Property> p) {
      auto n = std::make_unique<Node>();
      n->handle = h;
      n->pinEvent = pin;
      n->anEvent = an;
      n->props = std::move(p);
      // The former last child is linked to the new one before the push. Nodes are held by
      // unique_ptr, so growth of the vector moves the pointers and not the nodes, and the sibling
      // links and returned references stay valid.
      if (!children.empty()) children.back()->next = n.get();
      children.push_back(std::move(n));
      return *children.back();
    }
  };

  // Five ports of eight bits match the port table below: PORTA to PORTE are indexes 0 to 4, and
  // PORTF is beyond the device.
  void SetUp() override {
    PortRef::SetRegisterBits(8);
    PortRef::SetPortCount(5);
  }
  testsupport::ScopedInstall bits_{&PortRef::SetRegisterBits, &PortRef::GetRegisterBits};
  testsupport::ScopedInstall portCount_{&PortRef::SetPortCount, &PortRef::GetPortCount};
  PMExecLinks Links() {
    PMExecLinks l;
    l.device.ports = &ports;
    l.device.analogue = &adc;
    l.events = &events;
    return l;
  }
  // Changes one pin as a component would.
  void SetPin(uint32_t port, uint32_t bit, bool on) {
    ports.SetPortBits(0, PortRef::MakePin(port, bit), on ? 1 : 0, 1);
  }

  ChipStateTable ports{5, ChipStateTable::kPorts};
  ChipStateTable adc{16, ChipStateTable::kAdc};
  Events events;
};

TEST_F(TriggerTest, PinChangeFiresForWatchedPinsOnly) {
  PMExecCore engine(nullptr, Links());
  Node root;
  root.Add(7, true, false, {{4, L"PORTB.3"}});
  std::wstring error;
  ASSERT_TRUE(engine.HookConnectionEvents(&root, error)) << error;
  ASSERT_EQ(engine.Triggers().size(), 1u);

  // PORTB is index 1. Bit 4 is on the watched port but is not the watched pin, so the trigger must
  // look at the changed bit as well as the port.
  SetPin(1, 4, true);
  EXPECT_FALSE(engine.CheckTriggers());
  EXPECT_TRUE(events.posts.empty());

  SetPin(1, 3, true);
  EXPECT_TRUE(engine.CheckTriggers());
  SetPin(1, 3, false);  // a fall counts as well
  EXPECT_TRUE(engine.CheckTriggers());
  EXPECT_FALSE(engine.CheckTriggers()) << "a change fires once";
  EXPECT_EQ(events.posts, (std::vector<std::pair<uintptr_t, uint32_t>>{{11, 7}, {11, 7}}));
}

TEST_F(TriggerTest, EveryComponentOnAPortSeesItsChange) {
  PMExecCore engine(nullptr, Links());
  Node root;
  Node& group = root.Add(1, false, false, {});
  // This component sits one level down, under a group that binds no event, so hooking has to go
  // below the root's direct children. Component 30 binds two events and gets a trigger for each,
  // which makes three in total.
  group.Add(20, true, false, {{5, L"PORTA"}});
  root.Add(30, true, true, {{19, L"PORTA.0"}, {6, L"3"}});
  std::wstring error;
  ASSERT_TRUE(engine.HookConnectionEvents(&root, error));
  ASSERT_EQ(engine.Triggers().size(), 3u);

  SetPin(0, 0, true);
  EXPECT_TRUE(engine.CheckTriggers());
  std::vector<uint32_t> handles;
  for (auto& p : events.posts) handles.push_back(p.second);
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles, (std::vector<uint32_t>{20, 30}));

  events.posts.clear();
  adc.SetAdcValue(0, 3, 1.5f);
  adc.SetAdcValue(0, 4, 1.5f);  // not watched by anyone
  EXPECT_TRUE(engine.CheckTriggers());
  EXPECT_EQ(events.posts, (std::vector<std::pair<uintptr_t, uint32_t>>{{12, 30}}));
}

TEST_F(TriggerTest, IndexesBeyondTheDeviceOrTheMasksAreSkipped) {
  PMExecCore engine(nullptr, Links());
  Node root;
  // PORTF would be the sixth of five ports, and the channels run from 0 to 15, so 16 is just
  // beyond them. Entries that lead to nothing that can be watched are dropped quietly: the call
  // still returns true, and no trigger with empty masks is left in the list.
  root.Add(5, true, true,
           {{4, L"PORTF.1"}, {4, L"nonsense"}, {6, L"16"}, {6, L"4095"}, {6, L""}, {6, L"volts"}});
  std::wstring error;
  ASSERT_TRUE(engine.HookConnectionEvents(&root, error));
  EXPECT_TRUE(engine.Triggers().empty());
}

// A device larger than the masks keeps the triggers of what they can watch;
// the message says what is left out.
TEST_F(TriggerTest, DevicesLargerThanTheMasksKeepWhatTheyCanWatch) {
  struct Case {
    uint32_t ports, channels;
    const wchar_t* word;
  } cases[] = {{33, 8, L"33 ports"}, {8, 257, L"257 analogue channels"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ChipStateTable bigPorts(c.ports, ChipStateTable::kPorts), bigAdc(c.channels, ChipStateTable::kAdc);
    PMExecLinks l = Links();
    l.device.ports = &bigPorts;
    l.device.analogue = &bigAdc;
    PMExecCore engine(nullptr, l);
    Node root;
    root.Add(5, true, true, {{4, L"PORTA.1"}, {6, L"1"}});
    std::wstring error;
    EXPECT_FALSE(engine.HookConnectionEvents(&root, error));
    EXPECT_NE(error.find(c.word), std::wstring::npos) << error;
    EXPECT_NE(error.find(L"left out"), std::wstring::npos) << error;
    ASSERT_EQ(engine.Triggers().size(), 2u) << "port A and channel 1 are watched";
    for (const auto& t : engine.Triggers()) EXPECT_NE(t->portMask | t->analogueWordMask, 0u) << t->name;
  }
}

TEST_F(TriggerTest, TriggersAreFoundAgainByNameAndHandle) {
  PMExecCore engine(nullptr, Links());
  InterruptTrigger* a = engine.GetConnectionTrigger("PinChange", 1);
  InterruptTrigger* b = engine.GetConnectionTrigger("PinChange", 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(engine.GetConnectionTrigger("PinChange", 1), a);
  BVE_Macro m1, m2;
  InterruptTrigger* t = engine.GetInterruptTrigger("TMR0", &engine, &m1);
  // Asking again under the same name returns the existing trigger and gives it the new macro, so a
  // later request redirects the interrupt.
  EXPECT_EQ(engine.GetInterruptTrigger("TMR0", &engine, &m2), t);
  EXPECT_EQ(t->macro, &m2);
  EXPECT_EQ(engine.Triggers().front().get(), t) << "the newest trigger comes first";
}

// A timer interrupt whose macro counts its calls; the program loops.
class TimerTest : public TriggerTest {
 protected:
  // Both programs are built on the engine, so it must be declared before them: members are
  // constructed in the order of their declaration. The base class is constructed earlier still, so
  // Links can already take the addresses of its tables.
  TimerTest() : engine(nullptr, Links()), program(engine), handler(engine, L"isr") {
    counter = program.Global(L"n", 0);
    calls = program.Global(L"calls", 0);
    program.Increment(counter);
    program.LoopBack();
    program.Finish();
    handler.Increment(calls);
    handler.End();
    handler.Finish();
    engine.PushMacroFrame(&program.macro, nullptr);
  }
  // The period and limits are set first, because arming plans the next check from the trigger: a
  // period of 1000 gives a poll interval of 1000. A nesting limit of 1 lets the macro run but not
  // interrupt itself.
  InterruptTrigger* Arm(uint32_t period) {
    InterruptTrigger* t = engine.GetInterruptTrigger("TMR0", &engine, &handler.macro);
    t->timerPeriod = period;
    t->nestingLimit = 1;
    t->threshold = 1;
    engine.ArmTrigger(t);
    return t;
  }

  PMExecCore engine;
  Program program;
  Program handler;
  BVE_Var* counter;
  BVE_Var* calls;
};

TEST_F(TimerTest, TimerRunsTheInterruptMacroOnSchedule) {
  Arm(1000);
  EXPECT_EQ(engine.PollInterval(), 1000u);
  EXPECT_EQ(engine.Run(10000, 0, nullptr), BVE_RUN_MORE);
  // One call about every 1000 steps (plus the macro's own steps).
  const int64_t n = calls->GetSigned(0, false, false);
  EXPECT_GE(n, 8);
  EXPECT_LE(n, 10);
  EXPECT_EQ(engine.FrameCount(), 1u);
}

TEST_F(TimerTest, TimerRestartsWhenItsMacroReturns) {
  InterruptTrigger* t = Arm(1000);
  // The macro returns 2500 steps after the timer last fired.
  t->timerLast = 0;
  engine.AddSteps(2500);
  t->nesting = 1;
  // OnLeave is called by hand in place of a returning frame. The period starts again at step 2500,
  // so the next firing is due at 3500, and those missed at 1000 and 2000 are not made up.
  t->tracker.OnLeave(&engine);
  EXPECT_EQ(t->nesting, 0u);
  EXPECT_EQ(t->timerLast, 2500u);
  EXPECT_EQ(engine.LastPollStep(), 2500u);
  EXPECT_EQ(engine.PollInterval(), 1000u);
}

TEST_F(TimerTest, OverdueTimerIsPlannedFromItsPeriod) {
  InterruptTrigger* t = Arm(1000);
  t->nestingLimit = 2;  // may nest: still planned while its macro runs
  t->timerLast = 0;
  engine.AddSteps(3300);  // due at 1000: passed by 2300 steps
  EXPECT_TRUE(engine.PollInterrupts(false, true));
  EXPECT_EQ(t->timerLast, 1000u) << "one firing per check";
  EXPECT_EQ(engine.FrameCount(), 2u) << "the interrupt macro runs next";
  EXPECT_EQ(engine.LastPollStep(), 3300u);
  // Planning keeps the rhythm of the timer: from 1000 to 3300 are 2300 steps, 300 into a period,
  // so 1000 - 300 = 700 steps remain until 4000.
  EXPECT_EQ(engine.PollInterval(), 700u);

  // At its limit the trigger is busy and plans nothing.
  t->nestingLimit = 1;
  engine.AddSteps(5000);
  EXPECT_FALSE(engine.PollInterrupts(false, true));
  EXPECT_EQ(engine.PollInterval(), 0u);
}

TEST_F(TimerTest, RemovingAnUnknownTriggerReplans) {
  Arm(1000);
  // A false interval is planted, so the 1000 below shows that RemoveTrigger plans anew even when
  // no trigger has the given name.
  engine.SetPollInterval(5);
  engine.RemoveTrigger("nothing");
  EXPECT_EQ(engine.Triggers().size(), 1u);
  EXPECT_EQ(engine.PollInterval(), 1000u);
  engine.RemoveTrigger("TMR0");
  EXPECT_TRUE(engine.Triggers().empty());
  EXPECT_EQ(engine.PollInterval(), 0xFFFFFFFFu) << "never due without a timer";
  EXPECT_EQ(engine.InterruptMask(), 0u);
}

// Removing the trigger from inside its own interrupt macro: the macro's frame
// still refers to the trigger's tracker, which must outlive the frame.
TEST_F(TimerTest, TriggerRemovedWhileItsMacroRunsIsDeletedAfterItReturns) {
  Arm(200);
  // Run until the interrupt macro is on the stack.
  for (int i = 0; i < 2000 && engine.FrameCount() < 2; ++i) engine.Run(1, 0, nullptr);
  ASSERT_EQ(engine.FrameCount(), 2u);
  // The run has stopped inside the interrupt macro, so the trigger leaves the list but is kept as
  // retired: the macro's frame still needs its tracker when it returns.
  engine.RemoveTrigger("TMR0");
  EXPECT_TRUE(engine.Triggers().empty());
  EXPECT_EQ(engine.RetiredTriggerCount(), 1u);
  const int64_t before = calls->GetSigned(0, false, false);
  // These 5000 steps hold 25 periods of 200, so a trigger still firing would raise the count far
  // beyond the one call in progress.
  EXPECT_EQ(engine.Run(5000, 0, nullptr), BVE_RUN_MORE);  // the macro returns
  EXPECT_EQ(engine.FrameCount(), 1u);
  EXPECT_EQ(calls->GetSigned(0, false, false), before + 1) << "removed: it fires no more";
  // The next RemoveTrigger clears out the retired trigger, now that its macro has returned, even
  // though the name given here matches nothing.
  engine.RemoveTrigger("again");
  EXPECT_EQ(engine.RetiredTriggerCount(), 0u);
}

TEST_F(TriggerTest, PendingFiringsAreConsumedOneByOne) {
  PMExecCore engine(nullptr, Links());
  InterruptTrigger* t = engine.GetConnectionTrigger("PinChange", 9);
  t->nestingLimit = 1;
  t->threshold = 1;
  // Each set bit is one firing, used up from the lowest: 0b101 becomes 0b100, then 0, and the
  // third test finds none.
  t->pendingFirings = 0b101;
  DeviceChanges none;
  EXPECT_TRUE(t->Test(none, 0));
  EXPECT_EQ(t->pendingFirings, 0b100u);
  EXPECT_TRUE(t->Test(none, 0));
  EXPECT_FALSE(t->Test(none, 0));
  t->pendingFirings = 1;
  t->nestingLimit = 0;
  EXPECT_FALSE(t->Test(none, 0)) << "a disabled trigger keeps its firings";
  EXPECT_EQ(t->pendingFirings, 1u);
}

TEST_F(TriggerTest, ThresholdCountsMatchesPerFiring) {
  InterruptTrigger t;
  t.nestingLimit = 1;
  t.threshold = 3;
  // The second argument is the mask for rising edges and the third the one for falling edges; the
  // latter is 0, so a fall must not add to the counter. Three rises reach the threshold, and the
  // firing sets the counter back to 0.
  t.WatchPort(2, 0x1, 0);  // rising edge of pin 0 only
  DeviceChanges rise;
  rise.changedPorts = 1u << 2;
  rise.changedBits[2] = 1;
  rise.values[2] = 1;
  DeviceChanges fall = rise;
  fall.values[2] = 0;
  EXPECT_FALSE(t.Test(fall, 0));
  EXPECT_FALSE(t.Test(rise, 0));
  EXPECT_FALSE(t.Test(rise, 0));
  EXPECT_TRUE(t.Test(rise, 0));
  EXPECT_EQ(t.matchCounter, 0u);
}

TEST_F(TriggerTest, DeviceChangesWakeTheEngineThroughItsLock) {
  PMExecCore engine(nullptr, Links());
  engine.SetPendingInterrupts(0);
  // Nothing has changed yet, so this lock must leave the pending word at 0. Later a port change
  // sets bit 0 and an analogue change bit 1, hence the 3 after both.
  engine.Lock();
  engine.Unlock();
  EXPECT_EQ(engine.PendingInterrupts(), 0u);
  SetPin(3, 1, true);
  adc.SetAdcValue(0, 2, 0.5f);
  engine.Lock();
  engine.Unlock();
  EXPECT_EQ(engine.PendingInterrupts(), 3u);
  EXPECT_FALSE(engine.PollInterrupts(true, false));
  EXPECT_EQ(engine.PendingInterrupts(), 0u);
  engine.Lock();
  engine.Unlock();
  EXPECT_EQ(engine.PendingInterrupts(), 0u) << "the check took the changes";
}

// A change sets the pending bits at once when the writer can have the run
// lock: the engine's own thread while it runs, or any thread while the run
// waits. A change made while another thread holds the lock is taken up at
// the engine's next lock.
TEST_F(TriggerTest, DeviceChangesSetThePendingBitsAtOnce) {
  PMExecCore engine(nullptr, Links());
  engine.SetPendingInterrupts(0);
  SetPin(3, 1, true);
  EXPECT_EQ(engine.PendingInterrupts(), 1u);
  adc.SetAdcValue(0, 2, 0.5f);
  EXPECT_EQ(engine.PendingInterrupts(), 3u);
  EXPECT_FALSE(engine.PollInterrupts(true, false));
  ASSERT_EQ(engine.PendingInterrupts(), 0u);

  // One promise tells this thread that the lock is taken, the other lets the holder go. The pin
  // change therefore falls while another thread has the lock, without relying on a wait of some
  // length.
  std::promise<void> held, release;
  std::thread holder([&] {
    ScopedLock hold(engine.RunLock());
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  SetPin(3, 1, false);
  release.set_value();
  holder.join();
  EXPECT_EQ(engine.PendingInterrupts(), 0u) << "the holder's engine words are left alone";
  engine.Lock();
  engine.Unlock();
  EXPECT_EQ(engine.PendingInterrupts(), 1u);
}

// ---- immediate runs -----------------------------------------------------------

TEST_F(EngineTest, RunInstructionsNowLeavesTheRunAsItWas) {
  PMExecCore engine(nullptr, Links());
  Program p(engine);
  BVE_Var* x = p.Global(L"x", 4);
  p.Increment(x);
  p.LoopBack();
  p.Finish();
  engine.PushMacroFrame(&p.macro, nullptr);
  ASSERT_EQ(engine.Run(7, 0, nullptr), BVE_RUN_MORE);
  const uint32_t position = engine.GetTopState()->position;

  BVE_InstrList list;
  Program::Sum(list, x, 10);
  BVE_Var result;
  EXPECT_EQ(RunInstructionsNow(engine, nullptr, list, result), BVE_RUN_ENDED);
  EXPECT_EQ(result.GetSigned(0, false, false), x->GetSigned(0, false, false) + 10);
  EXPECT_EQ(engine.FrameCount(), 1u);
  EXPECT_EQ(engine.GetTopState()->position, position);

  BVE_InstrList failing;  // reads a variable that holds no value, unhandled
  BVE_Var empty;
  Program::Sum(failing, &empty, 1);
  BVE_Core plain;
  plain.PushMacroFrame(&p.macro, nullptr);
  // This engine is a bare BVE_Core, so nothing turns the error into a report and the run fails.
  // The result held the sum from before; its void type shows that it was cleared, and the frame
  // count shows that the failed run leaves no frame behind.
  EXPECT_EQ(RunInstructionsNow(plain, nullptr, failing, result), BVE_RUN_NONE);
  EXPECT_EQ(result.Type(), bve::kTypeVoid);
  EXPECT_EQ(plain.FrameCount(), 1u);
}

}  // namespace
