// A controller's macro, run by a timer event, works a loaded panel through
// the calls: finds a lamp by name, sets its colour, clones it at a position
// handle, deletes the clone (refused once, then accepted), draws on a shape
// and clicks a part of the lamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "components/runtime/stacks.h"
#include "panel_calls.h"

namespace apitest {
namespace {

// Counts the redraws posted to one component.
struct RedrawCount {
  BvCmpnt* component = nullptr;
  std::atomic<int> posted{0};
};

void CountRedraws(uint32_t, BvCmpnt* component, BvEventObject*, uint32_t nativeFlags, BVE_Var*, uint32_t,
                  const BVE_Var*, uint32_t, uint32_t kind, uint32_t, void* user) {
  auto* count = static_cast<RedrawCount*>(user);
  if (component == count->component && kind == bvcmp::kTracePosted && (nativeFlags & bvcmp::kNativeRedraw) != 0)
    ++count->posted;
}

TEST_F(PanelCalls, AControllerMacroWorksThePanel) {
  CmpntText ctrl{"ctrl"};
  ctrl.events = {"System/Timer=OnTimer"};
  ctrl.variables = {Variable("lamp", "handle"), Variable("copy", "handle"), Variable("refused", "u32"),
                    Variable("accepted", "u32")};
  ctrl.macros = {Macro(
      "OnTimer", {{"v", "u32"}}, "u32",
      Calc("lamp = ::Component.FindChild(::Component.GetParent(this), \"LAMP1\")") +
          Calc("::Component.Property.SetValue(lamp, \"Color\", \"255\")") +
          Calc("copy = ::Component.Clone(lamp, ::Component.GetParent(this), ::Mouse.GetPosition())") +
          Calc("refused = ::Component.Delete(copy)") + Calc("accepted = ::Component.Delete(copy)") +
          Calc("::Panel.Graphics.DrawBegin(\"shape\")") + Calc("::Panel.Graphics.DrawText(1, 2, \"full\", 5)") +
          Calc("::Panel.Graphics.DrawRect(0, 0, 8, 4)") + Calc("::Panel.Graphics.DrawEnd()") +
          Calc("::Mouse.SimClick(::Component.FindChild(lamp, \"lens\"), 1, 2, 3)") + Note("timer"))};
  CmpntText lamp{"lamp1"};
  lamp.properties = {"Color=0"};
  lamp.events = {"Components/Property=OnProp", "Mouse/Click=OnClick", "Graphics/Redraw=OnRedraw"};
  lamp.variables = {Variable("clicked", "u32")};
  lamp.macros = {Macro("OnProp", {}, "", Note("property")), Macro("OnRedraw", {}, "", ""),
                 Macro("OnClick", {{"c", "handle"}, {"x", "float"}, {"y", "float"}, {"z", "float"}}, "u32",
                       Calc("clicked = .c") + Note("click"))};
  CmpntText watch{"watch"};
  watch.events = {"Components/Adding=OnAdding", "Components/Added=OnAdded", "Components/Removing=OnRemoving",
                  "Components/Removed=OnRemoved"};
  watch.variables = {Variable("tries", "u32")};
  watch.macros = {Macro("OnAdding", {{"h", "handle"}}, "u32", Note("adding")),
                  Macro("OnAdded", {{"h", "handle"}}, "u32", Note("added")),
                  Macro("OnRemoving", {{"h", "handle"}}, "u32",
                        Calc("tries = tries + 1") + Calc(".return = tries == 1") + Note("removing")),
                  Macro("OnRemoved", {{"h", "handle"}}, "u32", Note("removed"))};
  Load({ctrl, lamp, CmpntText{"lamp2"}, watch});
  BvCmpnt* controller = Find("panel.ctrl");
  BvCmpnt* lamp1 = Find("panel.lamp1");
  ASSERT_TRUE(controller && lamp1);
  ShapePart* shape = AddShape(controller, "shape");
  auto* lens = new BvCmpnt;
  lens->SetName("lens");
  man->LinkChild(lens, lamp1);
  BvMouseState mouse;
  mouse.position.x = 7;
  man->SetMouseState(mouse);
  // The redraw that loading posted has run, and the throttle lets the
  // lamp's next one through.
  const auto loaded = std::chrono::steady_clock::now();
  for (;;) {
    {
      ScopedLock hold(man->TreeLock());
      if (!lamp1->IsRedrawPending() && std::chrono::steady_clock::now() - loaded > std::chrono::milliseconds(20))
        break;
    }
    std::this_thread::yield();
  }
  RedrawCount redraws;
  redraws.component = lamp1;
  Dispatcher().SetTraceHook(&CountRedraws, &redraws);

  ASSERT_TRUE(Dispatcher().StartTimer(0, controller, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("timer"));
  ASSERT_TRUE(signals.WaitFor("property"));
  ASSERT_TRUE(signals.WaitFor("click"));
  ASSERT_TRUE(signals.WaitFor("removed"));
  Dispatcher().ClearTraceHook();
  EXPECT_EQ(Stored(lamp1, "Color"), "255");
  EXPECT_EQ(redraws.posted.load(), 1);
  EXPECT_EQ(Global(controller, L"refused"), 0);
  EXPECT_EQ(Global(controller, L"accepted"), 1);
  EXPECT_EQ(Global(lamp1, L"clicked"), int64_t(lens->GetHandle()));

  // The events in their order: the clone was added, refused once and
  // removed; "Added" and "Removed" were queued, and ran after the macro.
  std::vector<std::string> life;
  for (const std::string& n : signals.Notes())
    if (n == "adding" || n == "added" || n == "removing" || n == "removed") life.push_back(n);
  EXPECT_EQ(life, (std::vector<std::string>{"adding", "removing", "removing", "added", "removed"}));

  ScopedLock hold(man->TreeLock());
  // The clone sits in the garbage bin until the purge, placed where the
  // mouse was.
  BvCmpnt* copy = BvCmpnt::FromHandleOrPosition(uint32_t(Global(controller, L"copy")));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Parent(), man->GarbageBin());
  EXPECT_EQ(copy->GetLocalPositionRecord().x, 7);
  // The drawing's commands.
  std::vector<uint32_t> kinds;
  for (const BvCmpntGfxNode* n = shape->shape.firstChild; n; n = n->next) kinds.push_back(n->kind);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{BvCmpntRuntimeStacks::kText, BvCmpntRuntimeStacks::kRectangle,
                                          BvCmpntRuntimeStacks::kEndDrawing}));
  EXPECT_EQ(shape->shape.firstChild->text, "Arial|full");
  shape->shape.Clear();
}

}  // namespace
}  // namespace apitest
