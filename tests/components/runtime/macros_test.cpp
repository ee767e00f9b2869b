// Component macros on a running panel: events run the bound macro on the
// component's own runtime with its arguments and sender; macros read
// properties, call nested components' macros and write properties; a stuck
// macro is ended by the hang watchdog; calls with the wrong shape are
// refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/text/convert.h"
#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "flowchart/model/modelservices.h"
#include "components/runtime/runtime.h"
#include "components/runtime/stacks.h"
#include "expression/values/types.h"
#include "panel_fixture.h"
#include "tasks/taskman.h"
#include "tasks/watchdog.h"

namespace rttest {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

CmpntText Pump() {
  CmpntText valve{"valve"};
  valve.apis = {"Double"};
  valve.macros = {Macro("Double", {{"n", "u32*"}}, "", Calc(".n = .n * 2"))};
  CmpntText pump{"pump"};
  pump.events = {"System/Timer=OnTimer", "Components/Property=OnProp"};
  pump.properties = {"Level=5"};
  pump.variables = {Variable("total", "u32"), Variable("arg", "u32"), Variable("seen", "u32")};
  pump.macros = {
      Macro("OnTimer", {{"v", "u32"}}, "u32",
            Calc("total = Level + .v") + Calc("arg = 7") + Calc("valve::Double(arg)") + SetProperty("Level", "arg") +
                Note("timer")),
      Macro("OnProp", {}, "", Calc("seen = Level") + Note("property")),
  };
  pump.children = {valve};
  return pump;
}

TEST_F(MacroPanel, TimerMacroReadsAPropertyCallsANestedMacroByReferenceAndWritesAProperty) {
  Load({Pump()});
  BvCmpnt* pump = Find("panel.pump");
  ASSERT_NE(pump, nullptr);
  ASSERT_TRUE(Dispatcher().StartTimer(0, pump, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(3)))));
  ASSERT_TRUE(signals.WaitFor("timer"));
  ASSERT_TRUE(signals.WaitFor("property"));
  // Level 5 read through its variable plus the timer's argument.
  EXPECT_EQ(Global(pump, L"total"), 8);
  // Doubled in place by the nested component's macro.
  EXPECT_EQ(Global(pump, L"arg"), 14);
  // The written value reached the property and, in code form, the runtime
  // that the "Property" event's macro read it from.
  EXPECT_EQ(Global(pump, L"seen"), 14);
  ScopedLock hold(man->TreeLock());
  const BvCmpntValue* level = pump->FindPropertyValue(L"Level");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->data, "14");
  // The nested call ran on the caller's frames: the called component's own
  // runtime was built for its code, and is left without frames.
  BVE_Core* valve = Find("panel.pump.valve")->RuntimeIfBuilt();
  ASSERT_NE(valve, nullptr);
  EXPECT_EQ(valve->FrameCount(), 0u);
  EXPECT_EQ(pump->RuntimeIfBuilt()->FrameCount(), 0u);
}

// Two instances of one definition with their own Level: a macro of the
// definition called on each instance runs on that instance's runtime and
// reads that instance's property and variable, never the definition's.
TEST_F(MacroPanel, AMacroCalledOnAnInstanceSeesTheInstancesProperties) {
  CmpntText tank{"tank"};
  tank.apis = {"Read"};
  tank.properties = {"Level=5"};
  tank.variables = {Variable("calls", "u32")};
  tank.macros = {Macro("Read", {{"n", "u32*"}}, "", Calc("calls = calls + 1") + Calc(".n = Level * 100 + calls"))};
  CmpntText pump{"pump"};
  pump.events = {"System/Timer=OnTimer"};
  pump.variables = {Variable("a", "u32"), Variable("b", "u32"), Variable("c", "u32")};
  pump.macros = {Macro("OnTimer", {{"v", "u32"}}, "",
                       Calc("tank::Read(a)") + Calc("second::Read(b)") + Calc("second::Read(c)") + Note("timer"))};
  pump.children = {tank};
  Load({pump});
  BvCmpnt* definition = Find("panel.pump.tank");
  ASSERT_NE(definition, nullptr);
  {
    ScopedLock hold(man->TreeLock());
    auto* second = new BvCmpnt_Ref;
    second->CopyFromLocked(*definition, true);
    ASSERT_EQ(second->GetDefinition(), definition);
    second->SetName("second");
    man->LinkChild(second, Find("panel.pump"));
    ASSERT_TRUE(second->SetPropertyTextA(L"Level", bvcmp::kAttrProperty, "9", false));
  }
  ASSERT_TRUE(Dispatcher().StartTimer(0, Find("panel.pump"), 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("timer"));
  BvCmpnt* pumpC = Find("panel.pump");
  EXPECT_EQ(Global(pumpC, L"a"), 501);
  // The instance's Level and its own count of calls.
  EXPECT_EQ(Global(pumpC, L"b"), 901);
  EXPECT_EQ(Global(pumpC, L"c"), 902);
  EXPECT_EQ(Global(definition, L"calls"), 1);
  EXPECT_EQ(Global(Find("panel.pump.second"), L"calls"), 2);
}

TEST_F(MacroPanel, CurrentEventInsideANestedSendIsTheInnerOne) {
  CmpntText c{"c"};
  c.events = {"System/Timer=OnTimer", "System/User=OnUser"};
  c.macros = {Macro("OnTimer", {{"v", "u32"}}, "", NoteEvent() + SendUser() + NoteEvent() + Note("done")),
              Macro("OnUser", {}, "", NoteEvent())};
  Load({c});
  ASSERT_TRUE(Dispatcher().StartTimer(0, Find("panel.c"), 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("done"));
  const std::vector<std::string> expected = {"event:System.Timer", "event:System.User", "event:System.Timer",
                                             "done"};
  EXPECT_EQ(signals.Notes(), expected);
}

std::atomic<uint32_t> g_now{0};
uint32_t FakeTick() { return g_now.load(); }

bool TraceHas(const char* function, const std::string& message) {
  for (const TraceEntry& e : TraceRingSnapshot().entries)
    if (e.function && std::string(e.function) == function && message == e.message) return true;
  return false;
}

TEST_F(MacroPanel, StuckMacroIsEndedByTheWatchdogsAbortAndTheFailureIsTraced) {
  bvtasks::testing::Reset();
  installs.Add(&bvtasks::testing::SetTickSource, FakeTick, nullptr);
  installs.Add(&bvtasks::testing::SetWatching, true, false);
  g_now = 100000;
  boxes.SetAnswer([](const std::wstring&, uint32_t) { return IDYES; });
  CmpntText c{"stuck"};
  c.events = {"System/User=Spin"};
  c.macros = {Macro("Spin", {}, "", Spin())};
  Load({c});
  BvCmpnt* stuck = Find("panel.stuck");
  ASSERT_TRUE(Dispatcher().Post(0, stuck, FindEvent("System", "User"), ""));
  ASSERT_TRUE(signals.WaitFor("spinning"));
  g_now += kWatchdogFirstLimitMs + kWatchdogPeriodMs;
  WatchdogCheck();
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(L"Component:\tstuck\r\nEvent type:\tSystem.User"), std::wstring::npos)
      << std::string(shown[0].text.begin(), shown[0].text.end());
  // The run ends and is recorded as failed; the error is the last of the
  // three lines traced.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!TraceHas("component macro failed: error", "aborted") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_TRUE(TraceHas("component macro failed", "stuck"));
  EXPECT_TRUE(TraceHas("component macro failed: event", "System.User"));
  EXPECT_TRUE(TraceHas("component macro failed: error", "aborted"));
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(stuck->RuntimeIfBuilt()->FrameCount(), 0u);
  bvtasks::testing::Reset();
}

// A close that a macro holds up: the macros that run are aborted without
// the tree lock they hold, and the manager goes while one spins, aborting
// it once it has had its moment. Without watching: the hang watchdog plays
// no part in it.
TEST_F(MacroPanel, RunningMacrosAreAbortedForACloseAndTheManagerGoesWhileOneSpins) {
  CmpntText c{"stuck"};
  c.events = {"System/User=Spin"};
  c.macros = {Macro("Spin", {}, "", Spin())};
  Load({c});
  BvCmpnt* stuck = Find("panel.stuck");
  EXPECT_EQ(man->AbortRunningMacros(), 0u);
  ASSERT_TRUE(Dispatcher().Post(0, stuck, FindEvent("System", "User"), ""));
  ASSERT_TRUE(signals.WaitFor("spinning"));
  EXPECT_FALSE(man->TreeLock().TryEnter(0));
  EXPECT_EQ(man->AbortRunningMacros(), 1u);
  ASSERT_TRUE(man->TreeLock().TryEnter(20000)) << "the macro did not end";
  EXPECT_EQ(stuck->RuntimeIfBuilt()->FrameCount(), 0u);
  man->TreeLock().Unlock();
  EXPECT_EQ(man->AbortRunningMacros(), 0u);

  ASSERT_TRUE(Dispatcher().Post(0, stuck, FindEvent("System", "User"), ""));
  ASSERT_TRUE(signals.WaitFor("spinning", 2));
  man.reset();
}

// Direct runs of a component's macros under the tree lock.
class MacroCalls : public MacroPanel {
 protected:
  void SetUp() override {
    MacroPanel::SetUp();
    CmpntText c{"calc"};
    c.events = {"System/User=Add"};
    c.variables = {Variable("i", "u32"), Variable("total", "u32")};
    c.macros = {
        Macro("Add", {{"a", "u32"}, {"b", "u32"}}, "u32", Calc(".return = .a + .b")),
        Macro("SetScalar", {{"p", "u32"}}, "", Calc(".p = 9")),
        Macro("SetRef", {{"p", "u32*"}}, "", Calc(".p = 9")),
        Macro("SetArray", {{"p", "u8[4]"}}, "", Calc(".p[0] = 9")),
        Macro("SetText", {{"p", "c8[4]"}}, "", Calc(".p[0] = 9")),
        Macro("SetGrid", {{"p", "c8[2][3]"}}, "", Calc(".p[0][0] = 9")),
        Macro("PastTheEnd", {{"p", "u8[4]"}}, "", Calc("i = 10") + Calc(".p[i] = 5") + Calc("total = .p[i + 3]")),
        Macro("Store", {{"a", "u32*"}, {"b", "u32"}}, "", Calc(".a = .b")),
        Macro("Accumulate", {{"a", "u32"}}, "u32", Calc(".a = .a + 1") + Calc(".return = .return + .a")),
    };
    // Each runs a macro of its own component while it runs, then goes on
    // with its own parameter and a variable it set before.
    for (const char* called : {"Add", "Store", "Missing"})
      c.macros.push_back(Macro(std::string("Nest") + called, {{"x", "u32"}}, "u32",
                               Calc("total = .x") + NestedCall(called, 40, 2) + Calc(".return = .x + total")));
    Load({c});
    calc = Find("panel.calc");
    ASSERT_NE(calc, nullptr);
  }

  BvCmpnt* calc = nullptr;
};

TEST_F(MacroCalls, AddReturnsTheSumIntoTheResult) {
  ScopedLock hold(man->TreeLock());
  BVE_Var args[2] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(40))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(2)))};
  BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(0)));
  ASSERT_TRUE(calc->RunEventMacro(0, L"Add", &result, 2, args));
  EXPECT_EQ(result.GetUnsignedAny(0, false), 42u);
  EXPECT_EQ(calc->RuntimeIfBuilt()->FrameCount(), 0u);
}

// Each call starts from the macro's own values, whatever the call before
// left in its parameters and return value; arguments of other types are
// converted as the assignment converts them, and one marked for passing is
// changed through its reference.
TEST_F(MacroCalls, EveryCallStartsFromTheMacrosOwnValues) {
  struct Case {
    uint32_t type;
    BVE_Value value;
    uint32_t flags;     // argument flags added
    uint64_t argAfter;  // 4 when passed by reference
  } cases[] = {
      {bve::kTypeU32, BVE_Value(uint32_t(3)), 0, 3},
      {bve::kTypeS32, BVE_Value(int64_t(3)), bve::kVarConst, 3},
      {bve::kTypeU32, BVE_Value(uint32_t(3)), bve::kVarPassTest, 4},
      {bve::kTypeFloat, BVE_Value(3.0), 0, 3},
      {bve::kTypeU8, BVE_Value(uint32_t(3)), 0, 3},
      {bve::kTypeS16, BVE_Value(int64_t(3)), 0, 3},
      {bve::kTypeLiteral, BVE_Value(int64_t(3)), 0, 3},
  };
  ScopedLock hold(man->TreeLock());
  for (const Case& c : cases) {
    for (int call = 0; call < 3; ++call) {
      BVE_Var arg(c.type, c.value);
      arg.AddFlags(c.flags);
      BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(0)));
      ASSERT_TRUE(calc->RunEventMacro(0, L"Accumulate", &result, 1, &arg));
      EXPECT_EQ(result.GetUnsignedAny(0, false), 4u) << "type " << c.type << " call " << call;
      EXPECT_EQ(arg.GetUnsignedAny(0, false), c.argAfter) << "type " << c.type;
    }
  }
  EXPECT_EQ(calc->RuntimeIfBuilt()->FrameCount(), 0u);
}

// A macro run while another macro of the same runtime is running (an event
// sent from inside it) answers as the same call on the idle runtime does,
// and the running macro goes on with its own values.
TEST_F(MacroCalls, ACallIntoARunningRuntimeAnswersAsOnAnIdleOne) {
  ScopedLock hold(man->TreeLock());
  for (const char* called : {"Add", "Store", "Missing"}) {
    SCOPED_TRACE(called);
    BVE_Var args[2] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(40))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(2)))};
    BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(7)));
    const bool ran = calc->RunEventMacro(0, Utf8ToUtf16(called), &result, 2, args);
    const std::string idle = "nested:" + std::to_string(ran) + ":" + std::to_string(result.GetUnsignedAny(0, false)) +
                             ":" + std::to_string(args[0].GetUnsignedAny(0, false));

    const size_t before = signals.Notes().size();
    BVE_Var x(bve::kTypeU32, BVE_Value(uint32_t(5)));
    BVE_Var outer(bve::kTypeU32, BVE_Value(uint32_t(0)));
    ASSERT_TRUE(calc->RunEventMacro(0, L"Nest" + Utf8ToUtf16(called), &outer, 1, &x));
    EXPECT_EQ(outer.GetUnsignedAny(0, false), 10u);
    const std::vector<std::string> notes = signals.Notes();
    ASSERT_EQ(notes.size(), before + 1);
    EXPECT_EQ(notes.back(), idle);
    EXPECT_EQ(calc->RuntimeIfBuilt()->FrameCount(), 0u);
  }
}

// The lookup of an event's macro follows every change of the runtime's
// table: a removed macro is not found again, and one added under the name
// is the one found.
TEST_F(MacroCalls, TheMacroLookupFollowsTheTable) {
  ScopedLock hold(man->TreeLock());
  auto* r = static_cast<BvCmpntRuntime*>(calc->GetRuntime());
  BVE_ObjPtrs<BVE_Macro>& table = r->OwnGlobals().macros;
  BVE_Macro* add = r->FindOwnMacro(L"Add", 2);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(r->FindOwnMacro(L"Add", 2), add);
  EXPECT_EQ(r->FindOwnMacro(L"aDD", 2), add);
  EXPECT_EQ(r->FindOwnMacro(L"Add", 1), nullptr);
  table.RemoveAt(size_t(table.FindName(L"Add")));
  EXPECT_EQ(r->FindOwnMacro(L"Add", 2), nullptr);
  auto* other = new BVE_Macro;
  other->name = L"Add";
  other->params.Add(new BVE_Var(L"x", bve::kTypeU32, BVE_Value(uint32_t(0))));
  table.Add(other);
  EXPECT_EQ(r->FindOwnMacro(L"Add", 2), nullptr);
  EXPECT_EQ(r->FindOwnMacro(L"Add", 1), other);
  table.RemoveAll();
  EXPECT_EQ(r->FindOwnMacro(L"Add", 1), nullptr);
}

// A macro is found by any spelling of its name that differs in the case of
// ASCII letters; a name it does not have leaves the result alone.
TEST_F(MacroCalls, AMacroIsFoundByAnySpellingOfItsName) {
  ScopedLock hold(man->TreeLock());
  BVE_Var args[2] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(40))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(2)))};
  BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(0)));
  struct Case {
    const wchar_t* name;
    bool found;
  } cases[] = {{L"aDD", true}, {L"ADD", true}, {L"Add ", false}, {L"Ad", false}, {L"", false}};
  for (const Case& c : cases) {
    result.SetElement(0, BVE_Value(uint32_t(7)));
    EXPECT_EQ(calc->RunEventMacro(0, c.name, &result, 2, args), c.found);
    EXPECT_EQ(result.GetUnsignedAny(0, false), c.found ? 42u : 7u);
  }
  EXPECT_EQ(calc->RuntimeIfBuilt()->FrameCount(), 0u);
}

TEST_F(MacroCalls, ACallOfTheWrongShapeIsRefusedBeforeAnythingRuns) {
  ScopedLock hold(man->TreeLock());
  BVE_Var one[1] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))};
  BVE_Var result(bve::kTypeS16, BVE_Value(int64_t(77)));
  // Through the event: the result's type becomes 0x420, its value stays.
  EXPECT_FALSE(calc->RunEvent(Dispatcher(), 0, FindEvent("System", "User"), &result, 1, one));
  EXPECT_EQ(result.Type(), bve::kTypeU32);
  EXPECT_EQ(result.GetUnsignedAny(0, false), 77u);
  EXPECT_FALSE(calc->RunEventMacro(0, L"NoSuchMacro", nullptr, 0, nullptr));
  EXPECT_EQ(calc->RuntimeIfBuilt()->FrameCount(), 0u);
  const BvCmpntRuntimeStacks* stacks = calc->GetRuntimeStacks();
  EXPECT_TRUE(!stacks || stacks->SenderCount() == 0);
}

TEST_F(MacroCalls, ArgumentsAreBoundByValueOrByReferenceByTheCallRules) {
  struct Case {
    const wchar_t* macro;
    uint32_t type;
    std::vector<uint32_t> dims;
    uint32_t flags;  // argument flags added
    bool byReference;
  } cases[] = {
      {L"SetScalar", bve::kTypeU32, {}, 0, false},
      {L"SetScalar", bve::kTypeU32, {}, bve::kVarPassTest, true},
      {L"SetRef", bve::kTypeU32, {}, 0, true},
      {L"SetRef", bve::kTypeU32, {}, bve::kVarConst, false},
      {L"SetArray", bve::kTypeU8, {4}, 0, true},
      {L"SetArray", bve::kTypeU8, {4}, bve::kVarConst, false},
      {L"SetText", bve::kTypeChar, {4}, 0, false},
      {L"SetGrid", bve::kTypeChar, {2, 3}, 0, true},
  };
  ScopedLock hold(man->TreeLock());
  for (const Case& c : cases) {
    BVE_Var arg(c.type | (c.dims.empty() ? 0u : bve::kFlagArray), BVE_ID_GLOBAL);
    for (uint32_t d : c.dims) arg.AddDimension(d);
    arg.SetElement(0, BVE_Value(uint64_t(1)));
    arg.AddFlags(bve::kVarAssigned | c.flags);
    ASSERT_TRUE(calc->RunEventMacro(0, c.macro, nullptr, 1, &arg)) << c.macro;
    EXPECT_EQ(arg.GetUnsignedAny(0, false), c.byReference ? 9u : 1u) << c.macro << " flags " << c.flags;
  }
}

// A calculation line is a statement wherever it runs: in a loop of a
// component's macro, a line that calls and leaves the call's value unused
// leaves the value stack as it found it on every pass.
TEST_F(MacroPanel, CalculationLinesInALoopLeaveTheValueStackEmpty) {
  constexpr int kPasses = 50;
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    uint32_t total;  // afterwards
  } cases[] = {
      {"assignment", {"total = total + 1"}, kPasses},
      {"bare call of an own macro", {"Add(1, 2)"}, 0},
      {"bare call of a nested component's macro", {"valve::Double(total)"}, 0},
      {"call, then assignment", {"Add(1, 2)", "total = total + 1"}, kPasses},
      {"assignment, then call", {"total = total + 1", "Add(total, 2)"}, kPasses},
      {"value of a call assigned", {"total = Add(total, 1)"}, kPasses},
  };
  int made = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string calc = "<command class_type='calculation' title=''>";
    for (const std::string& line : k.lines) calc += "<exp exp='" + line + "'/>";
    calc += "</command>";
    CmpntText valve{"valve"};
    valve.apis = {"Double"};
    valve.macros = {Macro("Double", {{"n", "u32*"}}, "u32", Calc(".n = .n * 2") + Calc(".return = .n"))};
    const std::string name = "looping" + std::to_string(made++);
    CmpntText c{name};
    c.variables = {Variable("total", "u32")};
    c.macros = {
        Macro("Add", {{"a", "u32"}, {"b", "u32"}}, "u32", Calc(".return = .a + .b")),
        Macro("Run", {}, "",
              "<command class_type='loop' title='' type='2' count='" + std::to_string(kPasses) + "'><flowline>" +
                  calc + NoteDepth() + "</flowline></command>"),
    };
    c.children = {valve};
    Load({c});
    BvCmpnt* looping = Find("panel." + name);
    ASSERT_NE(looping, nullptr);
    const size_t before = signals.Notes().size();
    {
      ScopedLock hold(man->TreeLock());
      ASSERT_TRUE(looping->RunEventMacro(0, L"Run", nullptr, 0, nullptr));
    }
    const std::vector<std::string> notes = signals.Notes();
    ASSERT_EQ(notes.size(), before + kPasses);
    for (size_t i = before; i < notes.size(); ++i) ASSERT_EQ(notes[i], "depth:0") << "pass " << i - before;
    EXPECT_EQ(Global(looping, L"total"), k.total);
  }
}

TEST_F(MacroCalls, IndexingPastAnArrayIsToleratedOnceAndTouchesNothingOutside) {
  ScopedLock hold(man->TreeLock());
  for (int run = 0; run < 3; ++run) {
    BVE_Var arg(bve::kTypeU8 | bve::kFlagArray, BVE_ID_GLOBAL);
    arg.AddDimension(4);
    arg.AddFlags(bve::kVarAssigned);
    ASSERT_TRUE(calc->RunEventMacro(0, L"PastTheEnd", nullptr, 1, &arg));
    EXPECT_EQ(arg.GetElementCount(), 4u);
  }
  EXPECT_EQ(Global(calc, L"total"), 0);
  auto* runtime = dynamic_cast<BvCmpntRuntime*>(calc->RuntimeIfBuilt());
  ASSERT_NE(runtime, nullptr);
  // One record per macro and code, however often it happened.
  EXPECT_EQ(runtime->ToleratedErrors().size(), 1u);
}

}  // namespace
}  // namespace rttest

namespace rttest {
namespace {

TEST_F(MacroPanel, AStaleRuntimeInUseIsRebuiltOnlyOnceIdle) {
  // Rebuilding a runtime frees its frames and compiled macros: a macro that
  // asks for its own runtime, or for one whose macro it is running, must
  // get the runtime as it is.
  Load({Pump()});
  BvCmpnt* pump = Find("panel.pump");
  BvCmpnt* valve = Find("panel.pump.valve");
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(valve, nullptr);
  ScopedLock hold(man->TreeLock());
  BVE_Core* r = pump->GetRuntime();
  BVE_Core* v = valve->GetRuntime();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(v, nullptr);
  BVE_Globals& own = r->OwnGlobals();
  const int32_t timer = own.macros.FindName(L"OnTimer");
  ASSERT_GE(timer, 0);
  const uint64_t built = own.macros.Version();

  // Running a macro of its own.
  r->PushMacroFrame(own.macros.Get(size_t(timer)), nullptr);
  pump->MarkRuntimeStale();
  EXPECT_EQ(pump->GetRuntime(), r);
  EXPECT_EQ(r->FrameCount(), 1u);
  EXPECT_EQ(own.macros.Version(), built) << "the running macro's tables are kept";
  EXPECT_TRUE(pump->IsRuntimeStale());
  r->PopFrame();

  // Lending its tables to another engine that runs one of its macros.
  const uint64_t valveBuilt = v->OwnGlobals().macros.Version();
  r->PushScope(v, false);
  valve->MarkRuntimeStale();
  EXPECT_EQ(valve->GetRuntime(), v);
  EXPECT_EQ(v->OwnGlobals().macros.Version(), valveBuilt);
  EXPECT_TRUE(valve->IsRuntimeStale());
  r->PopScope();

  // Idle again: the next call rebuilds both.
  EXPECT_EQ(pump->GetRuntime(), r);
  EXPECT_FALSE(pump->IsRuntimeStale());
  EXPECT_NE(own.macros.Version(), built);
  EXPECT_GE(own.macros.FindName(L"OnTimer"), 0);
  EXPECT_EQ(valve->GetRuntime(), v);
  EXPECT_FALSE(valve->IsRuntimeStale());
  EXPECT_NE(v->OwnGlobals().macros.Version(), valveBuilt);
}

TEST_F(MacroPanel, TheRootsRuntimeHoldsTheProjectsProgramWhileADocumentIsOpen) {
  CmpntText root;
  root.variables = {Variable("g", "u32")};
  root.macros = {Macro("Main", {}, "", Calc("g = 5"))};
  Load({CmpntText("pump")}, root);
  BvCmpnt_Root* panel = man->GetRoot();
  {
    ScopedLock hold(man->TreeLock());
    EXPECT_EQ(panel->GetRuntime(), nullptr);
  }
  runtest::Document document;
  testsupport::ScopedInstall open(bvflow::GetModelServices().document, &document);
  ScopedLock hold(man->TreeLock());
  BVE_Core* r = panel->GetRuntime();
  ASSERT_NE(r, nullptr);
  // Built once, and kept until it is marked stale.
  EXPECT_EQ(panel->GetRuntime(), r);
  BVE_Globals& g = r->OwnGlobals();
  const int32_t child = g.vars.FindName(L"pump");
  ASSERT_GE(child, 0);
  EXPECT_EQ(g.vars.Get(size_t(child))->GetUnsignedAny(0, false), Find("panel.pump")->GetHandle());
  EXPECT_GE(g.vars.FindName(L"g"), 0);
  EXPECT_GE(g.vars.FindName(L"this"), 0);
  const int32_t main = g.macros.FindName(L"Main");
  ASSERT_GE(main, 0);
  EXPECT_GT(g.macros.Get(size_t(main))->list.GetLength(), 1u);
}

}  // namespace
}  // namespace rttest
