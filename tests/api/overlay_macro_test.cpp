// A controller's macro, run by a timer event, puts overlays into a loaded
// panel: a link bar with a cone cap joining two of its parts (one of which
// it then moves), a label on one part, and a point-cloud grid filled from
// its own float array.
#include <gtest/gtest.h>

#include <string>

#include "api/overlays.h"
#include "base/lock/timedlock.h"
#include "panel_calls.h"

namespace apitest {
namespace {

TEST_F(PanelCalls, AControllerMacroPutsOverlaysIntoThePanel) {
  CmpntText ctrl{"ctrl"};
  ctrl.events = {"System/Timer=OnTimer"};
  ctrl.variables = {Variable("bar", "handle"), Variable("label", "handle"), Variable("cloud", "handle"),
                    Variable("xyz", "float[12]")};
  // A grid of 2 x 2 points at heights 0, 1, 2, 3.
  std::string fill;
  for (int k = 0; k < 4; ++k) {
    fill += Calc("xyz[" + std::to_string(3 * k) + "] = " + std::to_string(k % 2));
    fill += Calc("xyz[" + std::to_string(3 * k + 1) + "] = " + std::to_string(k / 2));
    fill += Calc("xyz[" + std::to_string(3 * k + 2) + "] = " + std::to_string(k));
  }
  ctrl.macros = {Macro("OnTimer", {{"v", "u32"}}, "u32",
                       Calc("bar = ::Panel.LinkBar.Create(\"a\", \"b\")") +
                           Calc("::Panel.LinkBar.SetEndGfx(bar, ::Panel.LinkBar.Cap_Cone, 255, 1, 2)") +
                           Calc("::Panel.Position.MoveBy(\"b\", 0, 3, 0)") +
                           Calc("label = ::Panel.TextLabel.Create(\"a\", \"hello\", 255, -1, 0)") +
                           Calc("cloud = ::Panel.PCloud.Create(this, ::Panel.PCloud.Mode_Solid, 255)") + fill +
                           Calc("::Panel.PCloud.SetGrid(cloud, xyz, 2, 4)") + Note("timer"))};
  Load({ctrl});
  BvCmpnt* controller = Find("panel.ctrl");
  ASSERT_NE(controller, nullptr);
  ShapePart* a = AddShape(controller, "a");
  ShapePart* b = AddShape(controller, "b");
  b->SetLocalPosition(4, 0, 0);
  b->SetLayer(3);
  a->SetLayer(3);

  ASSERT_TRUE(Dispatcher().StartTimer(0, controller, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("timer"));

  bvcmp::BvCmpntLinkBar* bar = BvQuorvantApi_LinkBar_Handle::FromHandle(uint32_t(Global(controller, L"bar")));
  bvcmp::BvCmpntLabelText* label =
      BvQuorvantApi_TextLabel_Handle::FromHandle(uint32_t(Global(controller, L"label")));
  bvcmp::BvCmpntPointCloud* cloud = BvQuorvantApi_PCloud_Handle::FromHandle(uint32_t(Global(controller, L"cloud")));
  ASSERT_TRUE(bar && label && cloud);

  // The bar follows b to where the macro moved it, on the parts' layer.
  EXPECT_EQ(bar->GetPartPos(bvcmp::BvCmpntLinkBar::Part_End).Position(), CPoint3D(4, 3, 0));
  EXPECT_EQ(label->Tracked(), a->GetHandle());
  ScopedLock hold(man->TreeLock());
  EXPECT_EQ(bar->Layer(), 3);
  EXPECT_EQ(bar->GetPart(bvcmp::BvCmpntLinkBar::Part_End).mode, 3u);
  EXPECT_EQ(bar->GetPart(bvcmp::BvCmpntLinkBar::Part_End).width, 2.0);
  EXPECT_EQ(label->Layer(), 3);
  EXPECT_EQ(label->Text(), "hello");
  // One strip of the two rows.
  EXPECT_EQ(cloud->Count(), 4u);
  EXPECT_EQ(cloud->Stride(), 4u);
  EXPECT_EQ(cloud->Mode(), 2u);
  EXPECT_EQ(cloud->Point(1), CPoint3D(0, 1, 2));
  EXPECT_EQ(cloud->Point(2), CPoint3D(1, 0, 1));
}

}  // namespace
}  // namespace apitest
