// The directories "Panel.Position", "Panel.Position.Math",
// "Panel.Position.Camera" and "Panel.Collision" on a small panel: a
// controller with a moved parent, shapes on layers 0 and 3, position
// handles made by the calls themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/events/events.h"
#include "components/graphics/gfxwnd.h"
#include "components/graphics/mangfx.h"
#include "components/graphics/primitives.h"
#include "components/model/kinds.h"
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
    ctrl.macros = {Macro("OnAnimated", {}, "u32", Note("animated")),
                   Macro("OnUser", {}, "u32", Note("user"))};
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
      SCOPED_TRACE(testing::Message()
                   << testing::PrintToString(std::wstring(c.call)) << " handle " << handle);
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
  const uint32_t same =
      Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_, {Arg::Handle(b), Arg::Handle(b), Arg::Handle(0)}));
  EXPECT_TRUE(Record(same).NearlyEqual(BvCmpntPosition()));
  const uint32_t diff =
      Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_, {Arg::Handle(a), Arg::Handle(b), Arg::Handle(0)}));
  EXPECT_EQ(Record(diff).Position(), CPoint3D(2, 4, 6));
  Pos(L"ScaleTo", ctrl_, {Arg::Handle(a), 0.0, 2.0, 1.0});
  EXPECT_EQ(Record(Handle(Call(L"Panel.Position.Math.GetDiff", ctrl_,
                               {Arg::Handle(a), Arg::Handle(b), Arg::Handle(0)})))
                .Scale(),
            CPoint3D(1, 0.5, 1))
      << "a scale of 0 keeps Sub's";
  const double apart =
      Call(L"Panel.Position.Math.GetDistance", ctrl_, {Arg::Handle(b), Arg::Handle(a), Arg::Handle(0)})
          .GetFloat(0, false);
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

TEST_F(PositionCalls, AnAnimationThatCannotBeQueuedGivesItsReferencesBack) {
  const uint32_t a = Point(0, 0, 0), b = Point(1, 0, 0);
  // Without a calling component nothing would ever step it.
  Pos(L"Animate", nullptr, {H(mover_), Arg::Handle(a), Arg::Handle(b), 100u});
  bvcmp::HandleRecord record;
  ASSERT_TRUE(bvcmp::HandleRegistry::Instance().Record(mover_->GetHandle(), record));
  EXPECT_EQ(record.refs, 1u);
}

// Animations step on the timer thread while macros of other threads start,
// stop, move and read the same component and position handles.
TEST_F(PositionCalls, AnimationsMovesAndStopsFromSeveralThreads) {
  const uint32_t a = Point(0, 0, 0), b = Point(5, 5, 5);
  std::atomic<bool> done{false};
  std::thread starter([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      Pos(L"Animate", ctrl_, {H(mover_), Arg::Handle(a), Arg::Handle(b), 30u});
      std::this_thread::yield();
    }
  });
  std::thread mover([&] {
    for (int i = 0; i < 2000 && !done; ++i) {
      Pos(L"MoveBy", base_, {H(mover_), 0.001, 0.0, 0.0});
      Pos(L"MoveTo", base_, {Arg::Handle(b), 5.0, 5.0, double(i % 7)});
      EXPECT_EQ(Floats(Pos(L"GetCoords", base_, {Arg::Handle(a), Arg::Handle(0)})).size(), 3u);
    }
  });
  std::thread stopper([&] {
    for (int i = 0; i < 200 && !done; ++i) {
      Pos(L"StopAnimate", ctrl_);
      std::this_thread::yield();
    }
  });
  starter.join();
  mover.join();
  done = true;
  stopper.join();
  Pos(L"StopAnimate", ctrl_);
  // Every animation, stopped or ended, gave its references back.
  bvcmp::HandleRecord record;
  ASSERT_TRUE(bvcmp::HandleRegistry::Instance().Record(mover_->GetHandle(), record));
  EXPECT_EQ(record.refs, 1u);
}

// ---- unit scaling of a macro's array -----------------------------------------------------

TEST_F(PositionCalls, UnitScaleRescalesTheChosenElementsInPlace) {
  struct Case {
    std::vector<double> array;
    uint32_t offset;
    int32_t step;
    uint32_t elements;
    std::vector<double> after;
    double centre, range;
  };
  const Case cases[] = {
      {{2, 4, 6}, 0, 1, 3, {-1, 0, 1}, 4, 4},
      {{5, 5}, 0, 1, 2, {0, 0}, 5, 0},
      {{0, 9, 10, 9, 20}, 0, 2, 3, {-1, 9, 0, 9, 1}, 10, 20},
      // An offset past the end works on the whole array.
      {{2, 4, 6, 8, 10}, 7, 1, 5, {-1, -0.5, 0, 0.5, 1}, 6, 8},
      {{1, 2, 3}, 1, 1, 9, {1, -1, 1}, 2.5, 1},
      // A count whose product with the step wraps in 32 bits is still cut
      // to what the step reaches in the array.
      {{0, 9, 10, 9, 20}, 0, 2, 0x80000000u, {-1, 9, 0, 9, 1}, 10, 20},
      // A step below 1 or no elements: nothing.
      {{1, 2}, 0, 0, 2, {1, 2}, -7, -7},
      {{1, 2}, 0, -1, 2, {1, 2}, -7, -7},
      {{1, 2}, 0, 1, 0, {1, 2}, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.array.size() << " step " << c.step << " elements " << c.elements);
    std::vector<BVE_Var> vars(6);
    vars[0] = BVE_Var(bve::kTypeFloat, BVE_Value(0.0));
    vars[0].AddDimension(uint32_t(c.array.size()));
    for (size_t i = 0; i < c.array.size(); ++i) vars[0].SetElement(uint32_t(i), BVE_Value(c.array[i]));
    vars[1] = BVE_Var(bve::kTypeU32, BVE_Value(c.offset));
    vars[2] = BVE_Var(bve::kTypeS32, BVE_Value(c.step));
    vars[3] = BVE_Var(bve::kTypeU32, BVE_Value(c.elements));
    vars[4] = BVE_Var(bve::kTypeFloat, BVE_Value(-7.0));
    vars[5] = BVE_Var(bve::kTypeFloat, BVE_Value(-7.0));
    CallWith(L"Panel.PCloud.UnitScale", ctrl_, vars);
    EXPECT_EQ(vars[0].GetElementCount(), c.array.size());
    EXPECT_EQ(Floats(vars[0]), c.after);
    EXPECT_EQ(vars[4].GetFloat(0, false), c.centre);
    EXPECT_EQ(vars[5].GetFloat(0, false), c.range);
  }
}

// ---- collision --------------------------------------------------------------------------

class CollisionCalls : public PositionCalls {
 protected:
  // A solid cube of edge `size` centred at (x, y, z) on the layer; the
  // fixture's other components lie near the origin.
  BvCmpnt* Cube(const std::string& name, double x, double y, double z, double size, int32_t layer = 0) {
    // Built under the tree lock, as a load builds components: the panel's
    // message worker runs the property events a new shape posts.
    ScopedLock hold(man->TreeLock());
    auto* c = new BvCmpnt_Shape;
    c->SetName(name);
    man->LinkChild(c, Find("panel"));
    c->SetLocalScale(size, size, size);
    c->SetLocalPosition(x, y, z);
    if (layer != 0) c->SetLayer(layer);
    return c;
  }
  BVE_Var Hit(const wchar_t* call, std::vector<Arg> args) {
    return Call((std::wstring(L"Panel.Collision.") + call).c_str(), ctrl_, std::move(args));
  }
  // A call with X, Y and Z by reference after `before` arguments.
  std::pair<bool, CPoint3D> Axis(const wchar_t* call, std::vector<Arg> before, std::vector<Arg> after = {}) {
    std::vector<BVE_Var> vars;
    for (Arg& a : before) vars.push_back(a.var);
    const size_t first = vars.size();
    for (int k = 0; k < 3; ++k) vars.push_back(BVE_Var(bve::kTypeFloat, BVE_Value(99.0)));
    for (Arg& a : after) vars.push_back(a.var);
    const BVE_Var r = CallWith((std::wstring(L"Panel.Collision.") + call).c_str(), ctrl_, vars);
    return {r.GetUnsigned(0, false) != 0,
            CPoint3D(vars[first].GetFloat(0, false), vars[first + 1].GetFloat(0, false),
                     vars[first + 2].GetFloat(0, false))};
  }
};

TEST_F(CollisionCalls, TheTableAndTwoOverlappingCubes) {
  BvCmpnt* a = Cube("a", 0, 100, -2, 1);
  EXPECT_DOUBLE_EQ(Hit(L"TestTable", {H(a)}).GetFloat(0, false), 2.5);
  const uint32_t box = Point(0, 100, 3);
  EXPECT_DOUBLE_EQ(Hit(L"TestTable", {Arg::Handle(box)}).GetFloat(0, false), -2.5);
  EXPECT_DOUBLE_EQ(Hit(L"TestTable", {"nobody"}).GetFloat(0, false), 0.0);

  // Edge 4 (half 2, shrunk to 1.75 when moving): 3 apart on X overlap.
  a->SetLocalPosition(0, 100, 0);
  a->SetLocalScale(4, 4, 4);
  BvCmpnt* b = Cube("b", 3, 100, 0, 4);
  BvCmpnt* far = Cube("far", 3, 100, 0, 4, 3);
  EXPECT_TRUE(Hit(L"TestSingle", {H(a), H(b)}).GetUnsigned(0, false));
  EXPECT_FALSE(Hit(L"TestSingle", {H(a), H(far)}).GetUnsigned(0, false))
      << "only the moving part's layer counts";
  const auto [hit, v] = Axis(L"GetSingleAxis", {H(a), H(b)});
  EXPECT_TRUE(hit);
  EXPECT_LT(v.x, 0.0) << "out of b, away from it";
  EXPECT_EQ(v.y, 0.0);

  // Against everything on its layer: the cube on layer 3 does not count;
  // the answered position separates the two.
  const uint32_t freed = Handle(Hit(L"GetMultiPos", {H(a)}));
  ASSERT_NE(freed, 0u);
  EXPECT_EQ(BvCmpntPositionManaged::FromHandle(freed)->ownerHandle, 0u);
  Pos(L"Set", ctrl_, {H(a), Arg::Handle(freed)});
  EXPECT_FALSE(Hit(L"TestSingle", {H(a), H(b)}).GetUnsigned(0, false));
  EXPECT_EQ(Hit(L"GetMultiPos", {H(a)}).GetUnsigned(0, false), 0u);
  const auto [none, zero] = Axis(L"GetMultiAxis", {H(a)});
  EXPECT_FALSE(none);
  EXPECT_EQ(zero, CPoint3D(0, 0, 0));

  // With a MoveAxis the freeing move lies along its local Z axis.
  a->SetLocalPosition(0, 100, 0);
  const uint32_t up = Point(0, 0, 0);
  const uint32_t lifted = Handle(Hit(L"GetSinglePos", {H(a), H(b), Arg::Handle(up)}));
  ASSERT_NE(lifted, 0u);
  EXPECT_EQ(Record(lifted).x, 0.0);
  EXPECT_EQ(Record(lifted).y, 100.0);
  EXPECT_NE(Record(lifted).z, 0.0);
}

TEST_F(CollisionCalls, APosThatNamesNothingNeverCollides) {
  BvCmpnt* origin = Cube("origin", 0, 0, 0, 4);
  EXPECT_FALSE(Hit(L"TestSingle", {"nobody", H(origin)}).GetUnsigned(0, false));
  EXPECT_EQ(Hit(L"GetSinglePos", {Arg::Handle(7777), H(origin)}).GetUnsigned(0, false), 0u);
  EXPECT_EQ(Hit(L"GetMultiPos", {"nobody"}).GetUnsigned(0, false), 0u);
  const auto [single, v1] = Axis(L"GetSingleAxis", {"nobody", H(origin)});
  const auto [multi, v2] = Axis(L"GetMultiAxis", {"nobody"});
  EXPECT_FALSE(single);
  EXPECT_FALSE(multi);
  EXPECT_EQ(v1, CPoint3D(0, 0, 0));
  EXPECT_EQ(v2, CPoint3D(0, 0, 0));
  // A position handle there does collide, from either side.
  const uint32_t there = Point(1, 0, 0);
  mover_->SetLocalPosition(0, -100, 0);
  EXPECT_TRUE(Hit(L"TestSingle", {Arg::Handle(there), H(origin)}).GetUnsigned(0, false));
  EXPECT_TRUE(Hit(L"GetMultiAxis", {Arg::Handle(there), 0.0, 0.0, 0.0}).GetUnsigned(0, false));
}

TEST_F(CollisionCalls, TheMoveVectorInATargetSpaceIsTurnedAndScaledNotMoved) {
  BvCmpnt* a = Cube("a", 0, 100, 0, 4);
  BvCmpnt* b = Cube("b", 3, 100, 0, 4);
  const auto [hit, world] = Axis(L"GetSingleAxis", {H(a), H(b)});
  ASSERT_TRUE(hit);
  // A frame far away, turned a quarter about Z and scaled 2.
  const uint32_t frame = Point(100, 50, 0);
  Pos(L"RotateTo", ctrl_, {Arg::Handle(frame), Arg::Handle(0), Arg::Handle(0), 0.0, 0.0, 90.0});
  Pos(L"ScaleTo", ctrl_, {Arg::Handle(frame), 2.0, 2.0, 2.0});
  for (const wchar_t* call : {L"GetSingleAxis", L"GetMultiAxis"}) {
    const auto [again, local] = std::wstring(call) == L"GetSingleAxis"
                                    ? Axis(call, {H(a), H(b)}, {Arg::Handle(frame)})
                                    : Axis(call, {H(a)}, {Arg::Handle(frame)});
    EXPECT_TRUE(again);
    EXPECT_EQ(local, CPoint3D(0, -world.x / 2, 0)) << testing::PrintToString(std::wstring(call));
  }
}

// ---- camera -------------------------------------------------------------------------------

// A panel view: a fixed client size, nothing drawn.
class ViewDouble : public CGfxWnd {
 public:
  bvgl::ClientSize GetClientSize() const override { return {64, 64}; }
  void Present(const bvgfx::CImage&) override {}
  void RequestRepaint() override {}
  int32_t GetLayer() const override { return 0; }
  bool IsShown() const override { return true; }
};

class CameraCalls : public PositionCalls {
 protected:
  void TearDown() override {
    for (ViewDouble& v : views_) man->Gfx().ReleaseViewCtxt(&v);
    PositionCalls::TearDown();
  }
  // Opens the views of slots 0 and 1; the camera of slot 1.
  BvCmpntGfxCtxt* OpenViews() {
    man->Gfx().GetViewCtxt(&views_[0], 1000);
    BvCmpntGfxCtxt* view = man->Gfx().GetViewCtxt(&views_[1], 1000);
    ScopedLock hold(man->ManagerLock());
    view->SetCamera(CPoint3D(0, -10, 0), CPoint3D(0, 0, 0), CQuaternion(), true);
    view->AnimateStep();
    return view;
  }
  BVE_Var Cam(const wchar_t* call, std::vector<Arg> args = {}) {
    return Call((std::wstring(L"Panel.Position.Camera.") + call).c_str(), ctrl_, std::move(args));
  }
  // Where the camera goes.
  BvCmpntGfxCtxt::Camera Destination(BvCmpntGfxCtxt* view) {
    ScopedLock hold(man->ManagerLock());
    return view->destination;
  }

  ViewDouble views_[2];
};

TEST_F(CameraCalls, WithoutAViewInSlotOneNothingHappens) {
  man->Gfx().GetViewCtxt(&views_[0], 1000);
  EXPECT_EQ(Cam(L"GetEye").GetUnsigned(0, false), 0u);
  EXPECT_EQ(Cam(L"GetTarget").GetUnsigned(0, false), 0u);
  Cam(L"PanBy", {1.0, 2.0, 3.0, 0u});
  Cam(L"Spin", {30.0, 0u});
}

TEST_F(CameraCalls, PlacingPanningAndSpinning) {
  BvCmpntGfxCtxt* view = OpenViews();
  const uint32_t eye = Handle(Cam(L"GetEye"));
  const uint32_t target = Handle(Cam(L"GetTarget"));
  EXPECT_EQ(Record(eye).Position(), CPoint3D(0, -10, 0));
  EXPECT_EQ(Record(target).Position(), CPoint3D(0, 0, 0));

  // SetView puts the target the focal range along the eye's own +Z axis; a
  // range of about 0 changes nothing.
  const uint32_t from = Point(1, 2, 3);
  Cam(L"SetView", {Arg::Handle(from), 1e-9, 0u});
  EXPECT_EQ(Destination(view).eye, CPoint3D(0, -10, 0));
  Cam(L"SetView", {Arg::Handle(from), 100.0, 0u});
  EXPECT_EQ(Destination(view).eye, CPoint3D(1, 2, 3));
  EXPECT_EQ(Destination(view).target, CPoint3D(1, 2, 103));

  // Looking at a point from straight above along the eye's Z axis takes
  // the eye's Y axis as the up hint.
  const uint32_t above = Point(0, 0, 10);
  Cam(L"SetLookAt", {Arg::Handle(above), Arg::Handle(target), 0u});
  EXPECT_EQ(Destination(view).eye, CPoint3D(0, 0, 10));
  EXPECT_EQ(Destination(view).target, CPoint3D(0, 0, 0));
  // Eye and target at one point: unchanged.
  Cam(L"SetLookAt", {Arg::Handle(target), Arg::Handle(target), 0u});
  EXPECT_EQ(Destination(view).eye, CPoint3D(0, 0, 10));

  // A spin replaces the previous one.
  Cam(L"Spin", {30.0, 0u});
  const CQuaternion once = Destination(view).orientation;
  Cam(L"Spin", {30.0, 0u});
  EXPECT_EQ(Destination(view).orientation, once);

  // Panning moves target and eye together.
  {
    ScopedLock hold(man->ManagerLock());
    view->AnimateStep();
  }
  const BvCmpntGfxCtxt::Camera before = Destination(view);
  Cam(L"PanBy", {1.0, 0.0, 0.0, 0u});
  const BvCmpntGfxCtxt::Camera after = Destination(view);
  EXPECT_NEAR((after.target - before.target).Length(), 1.0, 1e-9);
  EXPECT_EQ(after.eye - before.eye, after.target - before.target);
}

}  // namespace
}  // namespace apitest
