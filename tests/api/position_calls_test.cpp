// The directories "Panel.Position", "Panel.Position.Math",
// "Panel.Position.Camera" and "Panel.Collision" on a small panel: a
// controller with a moved parent, shapes on layers 0 and 3, position
// handles made by the calls themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/events/events.h"
#include "components/graphics/primitives.h"
#include "components/model/managedpos.h"
#include "graphics/view/viewcontext.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;

constexpr double kHalfTurn = 0.70710678118654752;

BvCmpntPosition At(double x, double y, double z) {
  BvCmpntPosition p;
  p.SetPosition(CPoint3D(x, y, z));
  return p;
}

class PositionCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText ctrl{"ctrl"};
    ctrl.events = {"Graphics/Animated=OnAnimated", "System/User=OnUser"};
    ctrl.macros = {Macro("OnAnimated", {}, "u32", Note("animated")), Macro("OnUser", {}, "u32", Note("user"))};
    Load({CmpntText{"base"}, ctrl});
    base_ = Find("panel.base");
    ctrl_ = Find("panel.ctrl");
    ASSERT_NE(base_, nullptr);
    ASSERT_NE(ctrl_, nullptr);
    base_->SetLocalPosition(10, 0, 0);
    // A part of the moved base at local (1, 2, 3), its world (11, 2, 3).
    part_ = AddShape(base_, "part");
    part_->SetLocalPosition(1, 2, 3);
    mover_ = AddShape(Find("panel"), "mover");
  }

  BVE_Var Pos(const wchar_t* call, BvCmpnt* caller, std::vector<Arg> args = {}) {
    return Call((std::wstring(L"Panel.Position.") + call).c_str(), caller, std::move(args));
  }
  static std::vector<double> Floats(BVE_Var v) {
    std::vector<double> out;
    for (uint32_t i = 0; i < v.GetElementCount(); ++i) out.push_back(v.GetElement(i).d);
    return out;
  }
  // The handle a call answered, held for the test as a macro's variable
  // would hold it (the collector releases what nothing holds).
  static uint32_t Handle(const BVE_Var& v) {
    const uint32_t h = uint32_t(v.GetUnsigned(0, false));
    HandleAddRef(h);
    return h;
  }
  BvCmpntPosition Local(BvCmpnt* c) {
    ScopedLock hold(man->TreeLock());
    return c->GetLocalPositionRecord();
  }
  BvCmpntPosition World(BvCmpnt* c) {
    ScopedLock hold(man->TreeLock());
    return c->GetWorldPositionRecord();
  }
  BvCmpntPosition Record(uint32_t h) {
    ScopedLock hold(man->TreeLock());
    BvCmpntPositionManaged* m = BvCmpntPositionManaged::FromHandle(h);
    return m ? m->position : BvCmpntPosition();
  }
  // A new unbound position handle at (x, y, z).
  uint32_t Point(double x, double y, double z) {
    const uint32_t h = Handle(Pos(L"GetOrigin", ctrl_));
    Pos(L"MoveTo", ctrl_, {Arg::Handle(h), x, y, z});
    return h;
  }

  BvCmpnt* base_ = nullptr;
  BvCmpnt* ctrl_ = nullptr;
  BvCmpnt* part_ = nullptr;
  BvCmpnt* mover_ = nullptr;
};

TEST_F(PositionCalls, HandlesCopiesAndReadsInEachSpace) {
  // Get: a snapshot bound to the component, its local record.
  const uint32_t got = Handle(Pos(L"Get", ctrl_, {H(part_)}));
  ASSERT_NE(got, 0u);
  EXPECT_EQ(BvCmpntPositionManaged::FromHandle(got)->ownerHandle, part_->GetHandle());
  EXPECT_EQ(Record(got).Position(), CPoint3D(1, 2, 3));
  part_->SetLocalPosition(5, 5, 5);
  EXPECT_EQ(Record(got).Position(), CPoint3D(1, 2, 3)) << "a snapshot";
  EXPECT_TRUE(Pos(L"Set", ctrl_, {H(part_), Arg::Handle(got)}).GetUnsigned(0, false));
  EXPECT_TRUE(Local(part_).NearlyEqual(At(1, 2, 3))) << "set back exactly";

  // Readers: the default target is the handle's own space; 0 is the world.
  EXPECT_EQ(Floats(Pos(L"GetCoords", ctrl_, {H(part_), H(part_)})), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(Floats(Pos(L"GetCoords", ctrl_, {H(part_), Arg::Handle(0)})), (std::vector<double>{11, 2, 3}));
  EXPECT_EQ(Floats(Pos(L"GetQuat", ctrl_, {H(part_), H(part_)})), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(Floats(Pos(L"GetScale", ctrl_, {H(part_), H(part_)})).size(), 3u);
  EXPECT_EQ(Floats(Pos(L"GetEuler", ctrl_, {H(part_), H(part_)})).size(), 3u);
  // The default target is the calling component: part in ctrl's space
  // (the panel's), and ctrl reading itself.
  EXPECT_EQ(Floats(Pos(L"GetCoords", ctrl_, {H(part_)})), (std::vector<double>{11, 2, 3}));
  EXPECT_EQ(Floats(Pos(L"GetCoords", base_)), (std::vector<double>{10, 0, 0}));

  // Set(this, 0): the world origin in the parent's frame.
  Pos(L"Set", ctrl_, {H(part_), Arg::Handle(0)});
  EXPECT_TRUE(World(part_).NearlyEqual(BvCmpntPosition()));
  EXPECT_EQ(Local(part_).Position(), CPoint3D(-10, 0, 0));

  // A Dest that names nothing changes nothing and answers false.
  EXPECT_FALSE(Pos(L"Set", ctrl_, {"nobody", H(base_)}).GetUnsigned(0, false));
  EXPECT_FALSE(Pos(L"SetCoords", ctrl_, {Arg::Handle(12345), H(base_)}).GetUnsigned(0, false));

  // Copies into a position handle follow its binding.
  const uint32_t p = Point(0, 0, 0);
  EXPECT_TRUE(Pos(L"SetCoords", ctrl_, {Arg::Handle(p), H(base_)}).GetUnsigned(0, false));
  EXPECT_EQ(Record(p).Position(), CPoint3D(10, 0, 0));
  Pos(L"MoveTo", ctrl_, {Arg::Handle(got), 7.0, 8.0, 9.0});
  EXPECT_EQ(Record(got).Position(), CPoint3D(7, 8, 9)) << "MoveTo on a handle whatever its binding";

  // GetBox: the box centre and size in world space, unbound.
  const uint32_t box = Handle(Pos(L"GetBox", ctrl_, {H(part_)}));
  EXPECT_EQ(BvCmpntPositionManaged::FromHandle(box)->ownerHandle, 0u);
  EXPECT_EQ(Record(box).Position(), CPoint3D(0, 0, 0));
}

TEST_F(PositionCalls, MovingAndScaling) {
  struct Case {
    const wchar_t* call;
    double x, y, z;
    CPoint3D position, scale;
  };
  const Case cases[] = {
      {L"MoveBy", 1, -1, 0.5, {2, 1, 3.5}, {2, 2, 2}},
      {L"MoveTo", 4, 5, 6, {4, 5, 6}, {2, 2, 2}},
      {L"ScaleTo", 0.1, 0.1, 0.1, {1, 2, 3}, {0.1, 0.1, 0.1}},
      {L"ScaleUp", 2, 3, 0, {1, 2, 3}, {4, 6, 0}},
      // An axis divided by exactly 0 keeps its value.
      {L"ScaleDown", 0, 2, 0, {1, 2, 3}, {2, 1, 2}},
  };
  for (const Case& c : cases) {
    for (const bool handle : {false, true}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(c.call)) << " handle " << handle);
      part_->SetLocalPositionRecord(At(1, 2, 3));
      part_->SetLocalScale(2, 2, 2);
      const uint32_t h = handle ? Handle(Pos(L"Get", ctrl_, {H(part_)})) : part_->GetHandle();
      Pos(c.call, ctrl_, {Arg::Handle(h), c.x, c.y, c.z});
      const BvCmpntPosition r = handle ? Record(h) : Local(part_);
      EXPECT_EQ(r.Position(), c.position);
      EXPECT_EQ(r.Scale(), c.scale);
    }
  }
  // MoveAlong turns the offset by the axis' orientation in the object's space.
  part_->SetLocalPositionRecord(At(0, 0, 0));
  ctrl_->SetLocalQuaternion(CQuaternion(0, 0, kHalfTurn, kHalfTurn));
  Pos(L"MoveAlong", ctrl_, {H(part_), H(ctrl_), 1.0, 0.0, 0.0});
  EXPECT_EQ(Local(part_).Position(), CPoint3D(0, 1, 0));
  Pos(L"MoveAlong", ctrl_, {H(part_), Arg::Handle(0), 1.0, 0.0, 0.0});
  EXPECT_EQ(World(part_).Position(), CPoint3D(11, 1, 0)) << "axis 0: along the world's X";
}

TEST_F(PositionCalls, BlendingTurningAndDifferences) {
  const uint32_t a = Point(0, 0, 0), b = Point(2, 4, 6);
  const uint32_t d = Point(9, 9, 9);
  struct Case {
    double step;
    CPoint3D expected;
  };
  // Not clamped: a step of 2 extrapolates.
  for (const Case& c : {Case{0.5, {1, 2, 3}}, Case{2, {4, 8, 12}}, Case{0, {0, 0, 0}}}) {
    Pos(L"Morph", ctrl_, {Arg::Handle(d), Arg::Handle(a), Arg::Handle(b), c.step, 0u});
    EXPECT_EQ(Record(d).Position(), c.expected) << c.step;
  }

  // RotateZ by 0 changes nothing, not even the angles-kept flag; 90 turns
  // in place about the own Z axis.
  part_->SetLocalEuler(0, 0, 0);
  Pos(L"RotateZ", ctrl_, {H(part_), Arg::Handle(0), 0.0});
  EXPECT_EQ(Local(part_).anglesKept, 1);
  Pos(L"RotateZ", ctrl_, {H(part_), Arg::Handle(0), 90.0});
  const BvCmpntPosition turned = Local(part_);
  EXPECT_EQ(turned.Position(), CPoint3D(1, 2, 3));
  EXPECT_EQ(turned.anglesKept, 0);
  EXPECT_EQ(turned.orientation, CQuaternion(0, 0, kHalfTurn, kHalfTurn));
  // About a pivot: half a turn about Z through the base's origin.
  part_->SetLocalPositionRecord(At(1, 0, 0));
  Pos(L"RotateZ", ctrl_, {H(part_), H(base_), 180.0});
  EXPECT_EQ(World(part_).Position(), CPoint3D(9, 0, 0));

  // RotateTo keeps the pivot at its distance, on the new local -Z axis.
  const uint32_t pivot = Point(10, 0, 5);
  const auto pivotSeen = [&] {
    ScopedLock hold(man->TreeLock());
    CPoint3D p;
    BvCmpnt::PositionRelativeTo(p, pivot, part_->GetHandle());
    return p;
  };
  part_->SetLocalPositionRecord(At(0, 0, 0));
  const double distance = pivotSeen().Length();
  Pos(L"RotateTo", ctrl_, {H(part_), Arg::Handle(pivot), Arg::Handle(0), 90.0, 0.0, 0.0});
  EXPECT_EQ(pivotSeen(), CPoint3D(0, 0, -distance));
  EXPECT_EQ(Local(part_).orientation, CQuaternion(kHalfTurn, 0, 0, kHalfTurn));
  Pos(L"RotateTo", ctrl_, {H(part_), Arg::Handle(0), Arg::Handle(0), 0.0, 0.0, 0.0});
  EXPECT_EQ(Local(part_).orientation, CQuaternion());
  // RotateAlong about the object itself turns it in place.
  const CPoint3D before = Local(part_).Position();
  Pos(L"RotateAlong", ctrl_, {H(part_), Arg::Handle(0), Arg::Handle(0), 0.0, 90.0, 0.0});
  EXPECT_EQ(Local(part_).Position(), before);
  EXPECT_EQ(Local(part_).orientation, CQuaternion(0, kHalfTurn, 0, kHalfTurn));

  // GetDiff(p, p): no offset, unit scale, no turn; Sub minus Pos otherwise.
  const uint32_t same = Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_, {Arg::Handle(b), Arg::Handle(b), Arg::Handle(0)}));
  EXPECT_TRUE(Record(same).NearlyEqual(BvCmpntPosition()));
  const uint32_t diff = Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_, {Arg::Handle(a), Arg::Handle(b), Arg::Handle(0)}));
  EXPECT_EQ(Record(diff).Position(), CPoint3D(2, 4, 6));
  Pos(L"ScaleTo", ctrl_, {Arg::Handle(a), 0.0, 2.0, 1.0});
  EXPECT_EQ(Record(Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_,
                               {Arg::Handle(a), Arg::Handle(b), Arg::Handle(0)})))
                .Scale(),
            CPoint3D(1, 0.5, 1))
      << "a scale of 0 keeps Sub's";
  const double apart =
      Call(L"Panel.Position.Math.GetDistance", ctrl_, {Arg::Handle(b), Arg::Handle(a), Arg::Handle(0)}).GetFloat(0, false);
  EXPECT_NEAR(apart, std::sqrt(56.0), 1e-6);
}

// ---- animation ---------------------------------------------------------------------------

TEST_F(PositionCalls, AnAnimationLandsOnItsEndThenRaisesAnimatedOnce) {
  const uint32_t a = Point(1, 1, 1), b = Point(3, 6, 9);
  Pos(L"Animate", ctrl_, {H(mover_), Arg::Handle(a), Arg::Handle(b), 500u});
  EXPECT_EQ(Local(mover_).Position(), CPoint3D(1, 1, 1)) << "the start at once";
  Pos(L"MoveTo", ctrl_, {Arg::Handle(b), 0.0, 0.0, 0.0});
  ASSERT_TRUE(signals.WaitFor("animated"));
  // Exactly on the end as it was when the animation started.
  const BvCmpntPosition end = Local(mover_);
  EXPECT_EQ(end.x, 3.0);
  EXPECT_EQ(end.y, 6.0);
  EXPECT_EQ(end.z, 9.0);
  Dispatcher().Post(0, ctrl_, FindEvent("System", "User"), "");
  ASSERT_TRUE(signals.WaitFor("user"));
  int animated = 0;
  for (const std::string& n : signals.Notes()) animated += n == "animated";
  EXPECT_EQ(animated, 1);
}

TEST_F(PositionCalls, StoppingLandsOnTheEndWithoutTheEvent) {
  const uint32_t a = Point(0, 0, 0), b = Point(10, 0, 0);
  Pos(L"Animate", ctrl_, {H(mover_), Arg::Handle(a), Arg::Handle(b), 2000u});
  // Waits for a step past the start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Local(mover_).x == 0.0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_GT(Local(mover_).x, 0.0);
  // Another component's StopAnimate leaves it running.
  Pos(L"StopAnimate", base_);
  EXPECT_LT(Local(mover_).x, 10.0);
  Pos(L"StopAnimate", ctrl_);
  EXPECT_EQ(Local(mover_).x, 10.0);
  Dispatcher().Post(0, ctrl_, FindEvent("System", "User"), "");
  ASSERT_TRUE(signals.WaitFor("user"));
  for (const std::string& n : signals.Notes()) EXPECT_NE(n, "animated");
  // The reference the animation took on its dest was given back.
  bvcmp::HandleRecord record;
  ASSERT_TRUE(bvcmp::HandleRegistry::Instance().Record(mover_->GetHandle(), record));
  EXPECT_EQ(record.refs, 1u);
}

}  // namespace
}  // namespace apitest
