// Camera navigation on a view context: the wheel's step and limits, orbit
// and look-around steps, and the axis snaps that turn to the opposite side
// on a second press.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/view/viewcontext.h"
#include "panels/view/viewcamera.h"

namespace bvpnl {
namespace {

// A context looking down from `height` above the origin.
void LookDown(BvCmpntGfxCtxt& c, double height) {
  c.current.eye = c.destination.eye = c.start.eye = CPoint3D(0, 0, height);
  c.current.target = c.destination.target = c.start.target = CPoint3D(0, 0, 0);
  c.current.orientation = c.destination.orientation = c.start.orientation = CQuaternion();
  c.progress = 1.0;
  c.SetViewSize(400, 300);
  c.UpdateViewFromOrientation();
}

double Distance(const BvCmpntGfxCtxt& c) { return (c.destination.eye - c.destination.target).Length(); }

TEST(WheelStep, AnEighthOfTheDistanceBetween8And100) {
  struct Row {
    double distance, nearValue, step;
  };
  const Row rows[] = {
      {400, 5, 49.375},   // 400/8 - 5/8
      {72, 5, 8.375},     // just past the near rule
      {69, 5, 8},         // 69/8 is not beyond 5/8 + 8
      {50, 5, 8},         // close to the zoom point
      {2000, 5, 100},     // never more than 100
      {800, 80, 90},      // near counts too
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(WheelStep(r.distance, r.nearValue), r.step) << r.distance;
}

TEST(WheelMove, WithoutShiftTheDistanceStaysWithinTheLimits) {
  struct Row {
    const char* name;
    double amount, step, length;
    bool shift;
    double move;
  };
  const double nearValue = 5, farValue = 1000;
  const Row rows[] = {
      {"away", 1, 49, 400, false, 49},
      {"closer", -1, 49, 400, false, -49},
      {"two notches", 2, 10, 400, false, 20},
      {"not beyond far", 1, 100, 950, false, 50},
      {"not nearer than near/8", -1, 8, 4, false, 0.625 - 4},
      {"shift ignores the limits", -1, 8, 4, true, -8},
      {"half a notch of a zoom drag", -0.5, 8, 400, false, -4},
  };
  for (const Row& r : rows)
    EXPECT_DOUBLE_EQ(WheelMove(r.amount, r.step, r.length, nearValue, farValue, r.shift), r.move) << r.name;
}

TEST(WheelZoom, ANotchMovesTheEyeAlongTheViewAxisByTheStep) {
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 400);
  WheelZoom(c, 1, {});
  EXPECT_NEAR(Distance(c), 400 + 49.375, 1e-9);
  c.CompleteTransition();
  WheelZoom(c, -1, {});
  // From 449.375 the step is 449.375/8 - 5/8.
  EXPECT_NEAR(Distance(c), 449.375 - (449.375 / 8 - 0.625), 1e-9);
  EXPECT_NEAR(c.destination.eye.x, 0, 1e-9);
  EXPECT_NEAR(c.destination.eye.y, 0, 1e-9);
  const CPoint3D before = c.destination.eye;
  WheelZoom(c, 0, {});
  EXPECT_EQ(c.destination.eye.z, before.z);
}

TEST(WheelZoom, ShiftMovesTheWholeCamera) {
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 400);
  WheelZoomEnv env;
  env.shift = true;
  WheelZoom(c, -1, env);
  c.CompleteTransition();
  EXPECT_NEAR(Distance(c), 400, 1e-6);
  EXPECT_NEAR(c.current.target.z, -49.375, 1e-6);
}

TEST(OrbitStep, TurnsTheEyeAboutTheTargetKeepingTheDistance) {
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 300);
  OrbitStep(c, 40, 0, false);
  c.CompleteTransition();
  EXPECT_NEAR(Distance(c), 300, 1e-6);
  EXPECT_GT(std::fabs(c.current.eye.x), 1.0);
  EXPECT_NEAR(c.current.target.Length(), 0, 1e-9);
}

TEST(OrbitStep, WithShiftTheEyeStaysAndTheViewTurns) {
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 300);
  OrbitStep(c, 0, 30, true);
  c.CompleteTransition();
  EXPECT_NEAR(c.current.eye.z, 300, 1e-9);
  EXPECT_NEAR(Distance(c), 300, 1e-6);
  EXPECT_GT(std::fabs(c.current.target.y), 1.0);
}

TEST(SnapToAxis, LooksAlongTheAxisThenFromTheOppositeSide) {
  struct Row {
    int type;
    int axis;  // 0 x, 1 y, 2 z
  };
  const Row rows[] = {{1, 0}, {2, 1}, {3, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    BvCmpntGfxCtxt c(nullptr);
    LookDown(c, 200);
    // Leave the start view off every axis first.
    c.current.orientation = c.destination.orientation = AxisTurn(CPoint3D(1, 1, 0) * std::sqrt(0.5), 0.3);
    c.current.eye = c.destination.eye = CPoint3D(20, -30, 190);
    ASSERT_TRUE(SnapToAxis(c, r.type, CQuaternion()));
    c.CompleteTransition();
    const CPoint3D first = c.current.eye - c.current.target;
    const double firstLength = first.Length();
    const double along[3] = {first.x, first.y, first.z};
    EXPECT_NEAR(std::fabs(along[r.axis]), firstLength, 1e-6);
    // The orientation turns the axis into the view's back axis.
    CPoint3D back;
    c.current.orientation.RotateInverse(CPoint3D(0, 0, 1), back);
    EXPECT_NEAR(back.Dot(first) / firstLength, 1, 1e-9);

    ASSERT_TRUE(SnapToAxis(c, r.type, CQuaternion()));
    c.CompleteTransition();
    const CPoint3D second = c.current.eye - c.current.target;
    const double along2[3] = {second.x, second.y, second.z};
    EXPECT_NEAR(along2[r.axis], -along[r.axis], 1e-6);
  }
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 200);
  EXPECT_FALSE(SnapToAxis(c, 4, CQuaternion()));
}

TEST(SnapToAxis, TheBaseOrientationTurnsTheAxes) {
  BvCmpntGfxCtxt c(nullptr);
  LookDown(c, 100);
  c.current.eye = c.destination.eye = CPoint3D(0, 30, 90);
  // A base turned a quarter about x: its z axis is the world's y axis.
  const CQuaternion base = AxisTurn(CPoint3D(1, 0, 0), -M_PI / 2);
  ASSERT_TRUE(SnapToAxis(c, 3, base));
  c.CompleteTransition();
  const CPoint3D d = c.current.eye - c.current.target;
  EXPECT_NEAR(std::fabs(d.y), d.Length(), 1e-6);
}

}  // namespace
}  // namespace bvpnl
