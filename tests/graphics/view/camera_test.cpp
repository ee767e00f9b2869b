// The view context's camera: transitions, history and the operations that
// the panel view and component macros drive.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/view/viewcontext.h"

namespace {

// Runs a transition to its end and rebuilds the view from it, as the
// component manager's graphics task does tick by tick.
int Finish(BvCmpntGfxCtxt& view) {
  int steps = 0;
  while (view.AnimateStep()) ++steps;
  view.UpdateViewFromOrientation();
  return steps;
}

double Distance(const CPoint3D& a, const CPoint3D& b) { return (a - b).Length(); }

TEST(CameraTest, HistoryKeepsTenCameras) {
  BvCmpntGfxCtxt view(nullptr);
  for (int i = 0; i < 11; ++i) {
    view.SetCamera(CPoint3D(i, 0, 300), CPoint3D(i, 0, 0), CQuaternion(), true);
    Finish(view);
    view.PushCameraHistory();
  }
  EXPECT_EQ(view.historyCount, 10);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(view.UndoCamera()) << i;
    // Newest first: the cameras pushed last come back first.
    EXPECT_EQ(view.destination.eye, CPoint3D(10 - i, 0, 300)) << i;
    Finish(view);
  }
  EXPECT_FALSE(view.UndoCamera());
}

TEST(CameraTest, AnimatedTransitionsTakeElevenSteps) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetCamera(CPoint3D(0, 0, 100), CPoint3D(50, 0, 0), CQuaternion(), false);
  for (int i = 1; i <= 10; ++i) {
    ASSERT_TRUE(view.AnimateStep()) << i;
    EXPECT_LT(view.progress, 1.0) << i;
  }
  // A hair short of the destination after ten steps.
  EXPECT_EQ(view.progress, 0.9999999999999999);
  EXPECT_NE(view.current.target.x, 50);
  EXPECT_NEAR(view.current.target.x, 50, 1e-12);
  EXPECT_TRUE(view.AnimateStep());
  EXPECT_EQ(view.progress, 1.0);
  EXPECT_EQ(view.current.target.x, 50);
  EXPECT_FALSE(view.AnimateStep());

  // Without animation the first step completes it.
  view.SetCamera(CPoint3D(0, 0, 300), CPoint3D(0, 0, 0), CQuaternion(), true);
  EXPECT_TRUE(view.AnimateStep());
  EXPECT_EQ(view.current.eye, CPoint3D(0, 0, 300));
  EXPECT_FALSE(view.AnimateStep());
}

// The graphics task's step builds the view from every change of the camera
// it draws: a step of a transition, a transition completed at once, a
// camera set outright; with nothing changed it leaves the view alone.
TEST(CameraTest, TheTasksStepBuildsTheViewFromTheCameraItDraws) {
  const struct {
    const char* what;
    void (*change)(BvCmpntGfxCtxt&);
  } cases[] = {
      {"set without animation",
       [](BvCmpntGfxCtxt& v) { v.SetCamera(CPoint3D(40, 0, 300), CPoint3D(40, 0, 0), CQuaternion(), true); }},
      {"animated, then completed at once",
       [](BvCmpntGfxCtxt& v) {
         v.SetCamera(CPoint3D(40, 0, 300), CPoint3D(40, 0, 0), CQuaternion(), false);
         v.CompleteTransition();
       }},
      {"set outright",
       [](BvCmpntGfxCtxt& v) {
         v.current.eye = v.destination.eye = v.start.eye = CPoint3D(40, 0, 300);
         v.current.target = v.destination.target = v.start.target = CPoint3D(40, 0, 0);
       }},
      {"moved by the wheel", [](BvCmpntGfxCtxt& v) { v.MoveEye(-60, 5, CPoint3D(0, 0, 1), false, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BvCmpntGfxCtxt view(nullptr);
    view.SetViewSize(200, 100);
    EXPECT_FALSE(view.StepCamera());
    const CMatrix4D before = view.GetView();
    c.change(view);
    // Until the step the view shows the camera as it was.
    EXPECT_EQ(view.GetView().m[12], before.m[12]);
    int steps = 0;
    while (view.StepCamera()) ++steps;
    EXPECT_GE(steps, 1);
    // The target shows at the centre, the eye is the inverse view's origin.
    CPoint2D at;
    view.WorldToWindow(view.GetTarget(), at);
    EXPECT_NEAR(at.x, 100, 1e-9);
    EXPECT_NEAR(at.y, 50, 1e-9);
    const CMatrix4D& inverse = view.GetInverseView();
    EXPECT_NEAR((CPoint3D(inverse.m[12], inverse.m[13], inverse.m[14]) - view.GetEye()).Length(), 0, 1e-9);
    EXPECT_FALSE(view.StepCamera());
  }
}

// Every operation completes a running transition before it starts its own.
TEST(CameraTest, OperationsCompleteTheRunningTransitionFirst) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetCamera(CPoint3D(0, 0, 100), CPoint3D(50, 0, 0), CQuaternion(), false);
  view.AnimateStep();
  view.PanCamera(10, 5, CPoint3D(0, 1, 0), true, false);
  EXPECT_EQ(view.start.target, CPoint3D(50, 0, 0));
  EXPECT_EQ(view.destination.target, CPoint3D(50, 10, 0));
  EXPECT_EQ(view.destination.eye, CPoint3D(0, 10, 100));
}

TEST(CameraTest, OrbitNeverComesNearerThanTheMinimumOrThanBefore) {
  BvCmpntGfxCtxt view(nullptr);
  const double minimum = 5;
  for (const CPoint3D& d : {CPoint3D(1, 0, 0), CPoint3D(0, 1, 0), CPoint3D(0, 0, -1), CPoint3D(0.3, -0.7, 1)}) {
    for (double amount : {1.0, 40.0, -500.0}) {
      const double before = Distance(view.current.eye, view.current.target);
      view.OrbitEye(amount, minimum, d);
      Finish(view);
      const double after = Distance(view.current.eye, view.current.target);
      EXPECT_GE(after, minimum);
      EXPECT_NEAR(after, std::max(before, minimum), 1e-9);
    }
  }
  // From nearer than the minimum the orbit moves out to it.
  view.SetCamera(CPoint3D(0, 0, 1), CPoint3D(0, 0, 0), CQuaternion(), true);
  Finish(view);
  view.OrbitEye(0.5, minimum, CPoint3D(1, 0, 0));
  Finish(view);
  EXPECT_NEAR(Distance(view.current.eye, view.current.target), minimum, 1e-9);
}

TEST(CameraTest, MoveEyeWithKeepDistanceMovesSidewaysAtAConstantDistance) {
  BvCmpntGfxCtxt view(nullptr);
  const double distance = Distance(view.current.eye, view.current.target);
  CPoint3D previous = view.current.eye;
  for (int i = 0; i < 5; ++i) {
    view.MoveEye(20, 5, CPoint3D(1, 0, 0), true, false);
    Finish(view);
    EXPECT_NEAR(Distance(view.current.eye, view.current.target), distance, 1e-9);
    EXPECT_NE(view.current.eye, previous);
    previous = view.current.eye;
  }
  // Without it, a move along the view axis (the wheel) zooms; a step that
  // would come within the minimum leaves the distance as it was.
  view.MoveEye(-100, 5, CPoint3D(0, 0, 1), false, false);
  Finish(view);
  EXPECT_NEAR(Distance(view.current.eye, view.current.target), distance - 100, 1e-9);
  view.MoveEye(-198, 5, CPoint3D(0, 0, 1), false, false);
  Finish(view);
  EXPECT_NEAR(Distance(view.current.eye, view.current.target), distance - 100, 1e-9);
}

// After the eye moves, the orientation follows: the target stays in the
// middle of the view, and the view keeps its roll.
TEST(CameraTest, TheTargetStaysInTheMiddleWhateverMoves) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(320, 240);
  auto centred = [&](const char* what) {
    CPoint2D w;
    view.WorldToWindow(view.current.target, w);
    EXPECT_NEAR(w.x, 160, 1e-6) << what;
    EXPECT_NEAR(w.y, 120, 1e-6) << what;
  };
  view.SetEye(CPoint3D(200, -150, 80), 5, false, false, nullptr);
  Finish(view);
  centred("SetEye");
  view.OrbitEye(120, 5, CPoint3D(0, 1, 0));
  Finish(view);
  centred("OrbitEye");
  view.CentreOn(5, CPoint3D(40, 40, 10));
  Finish(view);
  centred("CentreOn");
  EXPECT_EQ(view.current.target, CPoint3D(40, 40, 10));
  view.PanCamera(30, 5, CPoint3D(1, 0, 0), false, false);
  Finish(view);
  centred("PanCamera");
  // A constraint plane keeps the turn about its normal: the view axis keeps
  // its height.
  const double height = view.GetViewAxis().z;
  const CPlane3D floor(CPoint3D(), CPoint3D(0, 0, 1));
  view.SetEye(view.current.target + CPoint3D(100, 0, 50), 5, false, true, &floor);
  Finish(view);
  EXPECT_NEAR(view.GetViewAxis().z, height, 1e-9);
}

TEST(CameraTest, PanByPixelsMovesTheSceneWithTheMouse) {
  for (double p : {0.0, 1.0}) {
    BvCmpntGfxCtxt view(nullptr);
    view.SetViewSize(200, 100);
    view.SetPerspective(p);
    const CPoint3D target = view.current.target;
    view.PanByPixels(CPoint2D(10, -4), CPoint2D(100, 50), 0);
    Finish(view);
    CPoint2D w;
    view.WorldToWindow(target, w);
    EXPECT_NEAR(w.x, 110, 1e-6) << p;
    EXPECT_NEAR(w.y, 46, 1e-6) << p;
  }
}

TEST(CameraTest, SetEyeKeepsTheMinimumDistance) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetEye(CPoint3D(0, 1, 1), 5, false, true, nullptr);
  Finish(view);
  // Closer than the minimum: on the ray through the point, at the old
  // distance.
  EXPECT_NEAR(Distance(view.current.eye, view.current.target), 300, 1e-9);
  view.SetEye(CPoint3D(0, 0, 50), 5, true, true, nullptr);
  Finish(view);
  EXPECT_NEAR(Distance(view.current.eye, view.current.target), 300, 1e-9);
  view.SetEye(CPoint3D(0, 0, 50), 5, false, true, nullptr);
  Finish(view);
  EXPECT_EQ(view.current.eye, CPoint3D(0, 0, 50));
}

TEST(CameraTest, SetCameraValuesAnimatesToTheTenNumbers) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetCameraValues(0, 0, 0, 2, 1, 2, 3, 4, 5, 6);
  EXPECT_TRUE(view.animate);
  EXPECT_FALSE(view.keepDistance);
  EXPECT_EQ(view.destination.orientation, CQuaternion());
  EXPECT_EQ(view.destination.eye, CPoint3D(1, 2, 3));
  EXPECT_EQ(view.destination.target, CPoint3D(4, 5, 6));
  EXPECT_EQ(Finish(view), 11);
  EXPECT_EQ(view.current.eye, CPoint3D(1, 2, 3));
}

// The rays of a rectangle's corners frame it: the new target is its middle,
// seen straight along z unless the view is free.
TEST(CameraTest, ZoomToRaysFramesTheRectangle) {
  for (double p : {0.0, 1.0}) {
    BvCmpntGfxCtxt view(nullptr);
    view.SetViewSize(200, 200);
    view.SetPerspective(p);
    CRay3D rays[4];
    const CPoint2D corners[4] = {{120, 120}, {160, 120}, {160, 160}, {120, 160}};
    for (int i = 0; i < 4; ++i) view.RayFromPoint(corners[i].x, corners[i].y, rays[i]);
    CPoint3D middle;
    {
      CRay3D ray;
      view.RayFromPoint(140, 140, ray);
      double t;
      ray.IntersectPlane(CPlane3D(CPoint3D(), CPoint3D(0, 0, 1)), t);
      middle = ray.PointAt(t);
    }
    // The nearest depth of what is inside: the plane z = 0, 300 in front.
    view.ZoomToRays(p != 0, false, 5, CPoint2D(0, -300), rays[0], rays[1], rays[2], rays[3]);
    Finish(view);
    EXPECT_NEAR(view.current.target.x, middle.x, 1e-6) << p;
    EXPECT_NEAR(view.current.target.y, middle.y, 1e-6) << p;
    EXPECT_EQ(view.current.eye.x, view.current.target.x);
    EXPECT_EQ(view.current.eye.y, view.current.target.y);
    EXPECT_LT(Distance(view.current.eye, view.current.target), 300);
    EXPECT_GE(Distance(view.current.eye, view.current.target), 5);
  }
}

TEST(CameraTest, MouseRayAndOverlayPoints) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetMouseRayAt(64, 64);
  EXPECT_EQ(view.GetMouseRay().direction, CPoint3D(0, 0, -1));
  view.SetOverlayPoints({{1, 2, 3, 0.5, 8}});
  ASSERT_EQ(view.GetOverlayPoints().size(), 1u);
  EXPECT_EQ(view.GetOverlayPoints()[0].size, 8);
}

// Zooming toward the cursor drifts the view toward the point under it.
TEST(CameraTest, MoveEyeTowardTheCursorDriftsTheTarget) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetMouseRayAt(100, 64);  // right of the centre
  view.MoveEye(-50, 5, CPoint3D(0, 0, 1), false, true);
  Finish(view);
  EXPECT_GT(view.current.target.x, 0);
  EXPECT_EQ(view.current.target.y, 0);
}

}  // namespace
