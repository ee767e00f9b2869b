// Events on the three dispatcher threads at once, running macros of nested
// components that call each other's macros: every runtime is used by one
// thread at a time, and every run completes with the values it computed.
#include <gtest/gtest.h>

#include "components/events/events.h"
#include "expression/values/types.h"
#include "panel_fixture.h"

namespace rttest {
namespace {

// outer contains middle, middle contains inner; outer's macro calls
// middle's, which calls inner's.
CmpntText Chain() {
  CmpntText inner{"inner"};
  inner.apis = {"Step"};
  inner.events = {"System/User=OnUser"};
  inner.variables = {Variable("runs", "u32")};
  inner.macros = {Macro("Step", {{"n", "u32*"}}, "", EnterRuntime() + Calc(".n = .n + 1") + LeaveRuntime()),
                  Macro("OnUser", {}, "", EnterRuntime() + Calc("runs = runs + 1") + LeaveRuntime() + Note("inner"))};
  CmpntText middle{"middle"};
  middle.apis = {"Step"};
  middle.events = {"System/User=OnUser"};
  middle.variables = {Variable("runs", "u32"), Variable("x", "u32")};
  middle.macros = {
      Macro("Step", {{"n", "u32*"}}, "", EnterRuntime() + Calc(".n = .n + 1") + Calc("inner::Step(.n)") + LeaveRuntime()),
      Macro("OnUser", {}, "",
            EnterRuntime() + Calc("x = 0") + Calc("inner::Step(x)") + Calc("runs = runs + x") + LeaveRuntime() +
                Note("middle"))};
  middle.children = {inner};
  CmpntText outer{"outer"};
  outer.events = {"System/Timer=OnTimer"};
  outer.variables = {Variable("total", "u32"), Variable("x", "u32")};
  outer.macros = {Macro("OnTimer", {{"v", "u32"}}, "",
                        EnterRuntime() + Calc("x = .v") + Calc("middle::Step(x)") + Calc("total = total + x") +
                            LeaveRuntime() + Note("outer"))};
  outer.children = {middle};
  return outer;
}

TEST_F(MacroPanel, MacrosOfNestedComponentsRunOnTheThreeDispatcherThreadsOneThreadPerRuntimeAtATime) {
  Load({Chain()});
  BvCmpnt* outer = Find("panel.outer");
  BvCmpnt* middle = Find("panel.outer.middle");
  BvCmpnt* inner = Find("panel.outer.middle.inner");
  ASSERT_TRUE(outer && middle && inner);
  BvEventObject* user = FindEvent("System", "User");
  constexpr size_t kRuns = 40;
  for (size_t i = 0; i < kRuns; ++i) {
    ASSERT_TRUE(Dispatcher().StartTimer(0, outer, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
    ASSERT_TRUE(Dispatcher().Post(0, middle, user, ""));
    ASSERT_TRUE(Dispatcher().Broadcast(0, inner, 1, user, ""));
  }
  ASSERT_TRUE(signals.WaitFor("outer", kRuns));
  ASSERT_TRUE(signals.WaitFor("middle", kRuns));
  ASSERT_TRUE(signals.WaitFor("inner", kRuns));
  const std::vector<std::string> notes = signals.Notes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "overlap"), 0);
  // Each timer run adds 1 + 2 (middle's and inner's steps).
  EXPECT_EQ(Global(outer, L"total"), int64_t(3 * kRuns));
  EXPECT_EQ(Global(middle, L"runs"), int64_t(kRuns));
  EXPECT_EQ(Global(inner, L"runs"), int64_t(kRuns));
}

}  // namespace
}  // namespace rttest
