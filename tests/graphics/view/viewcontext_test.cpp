/*
 * Checks a view context's matrix and picking arithmetic, its display lists and its window
 * surfaces, in rising order of what they need. The arithmetic tests build a view on a null window
 * and compare projections, rays and window points with values worked out by hand or by a second
 * route. The list tests run on a recorder in place of OpenGL and look lists up on the context that
 * made them. The surface test drives a hidden window through creation, resizing and sharing; its
 * steps build on one another, so their order matters.
 */
#include "graphics/view/viewcontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "graphics/context/gfxcontext.h"
#include "graphics/context/immediate.h"
#include "graphics/context/inspect.h"
#include "graphics/context/surface.h"
#include "support/glrecorder.h"

namespace {

constexpr double kEps = 1e-9;

// Uses EXPECT rather than ASSERT, so one run reports every differing element, each with its index
// in m.
void ExpectMatrixNear(const CMatrix4D& a, const CMatrix4D& b, double eps, const char* what) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << what << " m" << i;
}

// OpenGL's perspective matrix for a horizontal field of view.
CMatrix4D GlPerspective(double fovX, double width, double height, double n, double f) {
  // Dividing by 360 rather than 180 halves the angle while turning it into radians: 45 degrees
  // gives the cotangent of 22.5 degrees, about 2.414.
  const double cot = 1.0 / std::tan(fovX * bvgeom::kPi / 360.0);
  CMatrix4D m;
  m.SetZero();
  m.m[0] = cot;
  // The field of view is horizontal, so the vertical scale carries the aspect ratio: 320 x 240
  // makes it 4/3 of m[0].
  m.m[5] = cot * width / height;
  m.m[10] = (n + f) / (n - f);
  m.m[11] = -1;
  m.m[14] = 2 * f * n / (n - f);
  return m;
}

TEST(ViewContextTest, NewContextLooksDownTheZAxisAtTheOrigin) {
  BvCmpntGfxCtxt view(nullptr);
  EXPECT_EQ(view.GetEye(), CPoint3D(0, 0, 300));
  EXPECT_EQ(view.GetTarget(), CPoint3D(0, 0, 0));
  EXPECT_EQ(view.GetOrientation(), CQuaternion());
  EXPECT_EQ(view.nearLimit, -10000);
  EXPECT_EQ(view.farLimit, 10000);
  EXPECT_EQ(view.fieldOfView, 45);
  // Progress 1 is a finished transition, so a new view has none running.
  EXPECT_EQ(view.progress, 1.0);
  EXPECT_EQ(view.historyIndex, -1);
  double w, h;
  view.GetViewSize(w, h);
  EXPECT_EQ(w, 128);
  EXPECT_EQ(h, 128);

  // Through the centre, along -z: in orthographic mode from the eye's plane
  // to the far limit.
  CRay3D ray;
  view.RayFromPoint(64, 64, ray);
  EXPECT_EQ(ray.direction, CPoint3D(0, 0, -1));
  EXPECT_NEAR(ray.start.x, 0, kEps);
  EXPECT_NEAR(ray.start.y, 0, kEps);
  EXPECT_NEAR(ray.start.z, 300, 1e-6);
  // The far limit counts from the eye, not from the origin, so the ray ends at z = -9700.
  EXPECT_NEAR(ray.end.z, 300 - 10000, 1e-6);

  CPoint2D centre;
  view.WorldToWindow(view.GetTarget(), centre);
  EXPECT_NEAR(centre.x, 64, kEps);
  EXPECT_NEAR(centre.y, 64, kEps);
}

TEST(ViewContextTest, ViewSizesNotAboveZeroBecomeOne) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(0, -5);
  double w, h;
  view.GetViewSize(w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  // The projection divides by the view's size, so a zero kept here would show up as an infinity or
  // NaN in the inverse.
  for (double value : view.GetInverseViewProjection().m) EXPECT_TRUE(std::isfinite(value));
}

TEST(ViewContextTest, PerspectiveIsOpenGLsMatrixAndOrthographicKeepsTheTargetPlaneSize) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(320, 240);
  // A point in the target plane, off the centre.
  const CPoint3D p(40, 25, 0);
  CPoint2D ortho;
  // Taken in orthographic mode as the reference for both later switches. The x scale is cot / 300
  // here, and in perspective cot is divided by the depth 300, so both put x = 40 at about pixel
  // 211.5.
  view.WorldToWindow(p, ortho);

  view.SetPerspective(1);
  // Changing the projection also changes the near limit: perspective needs it in front of the eye,
  // while orthographic goes back to -10000 below.
  EXPECT_EQ(view.nearLimit, 2);
  EXPECT_EQ(view.farLimit, 10000);
  ExpectMatrixNear(view.GetProjection(), GlPerspective(45, 320, 240, 2, 10000), 1e-12, "perspective");
  CPoint2D persp;
  view.WorldToWindow(p, persp);
  EXPECT_NEAR(persp.x, ortho.x, 1e-9);
  EXPECT_NEAR(persp.y, ortho.y, 1e-9);

  view.SetPerspective(0);
  EXPECT_EQ(view.nearLimit, -10000);
  CPoint2D back;
  view.WorldToWindow(p, back);
  EXPECT_NEAR(back.x, ortho.x, 1e-9);
  // The orthographic depth mapping of OpenGL.
  EXPECT_NEAR(view.GetProjection().m[10], -2.0 / 20000, 1e-15);
  // The limits -10000 and 10000 are symmetrical about the eye, so the depth offset cancels out.
  EXPECT_NEAR(view.GetProjection().m[14], 0, 1e-15);
}

TEST(ViewContextTest, ComputeProjectionReplacesDegenerateDivisors) {
  struct Case {
    double p, width, height, distance, n, f;
    double m0, m5;  // expected
  };
  const double cot = 1.0 / std::tan(45 * bvgeom::kPi / 360.0);
  const Case cases[] = {
      // A zero distance and a zero height become 0.001.
      {0, 100, 0, 0, -1, 1, cot / 0.001, 100 / 0.001 * cot / 0.001},
      // Negative small values keep their sign.
      {0, 100, -0.0001, -0.0002, -1, 1, -cot / 0.001, 100 / 0.001 * cot / 0.001},
      // Full perspective ignores the distance.
      {1, 200, 100, 0, 2, 100, cot, 2 * cot},
      // Half way between.
      {0.5, 100, 100, 10, 2, 100, cot * 0.5 / 10 + cot * 0.5, cot * 0.5 / 10 + cot * 0.5},
  };
  for (const Case& c : cases) {
    CMatrix4D m, farLess;
    // The second matrix differs in its depth terms only; the loop checks that it shares the x
    // scale.
    BvCmpntGfxCtxt::ComputeProjection(&m, &farLess, c.p, c.width, c.height, c.distance, c.n, c.f, 45);
    EXPECT_NEAR(m.m[0], c.m0, std::fabs(c.m0) * 1e-12) << c.p;
    EXPECT_NEAR(m.m[5], c.m5, std::fabs(c.m5) * 1e-12) << c.p;
    EXPECT_EQ(m.m[11], -c.p);
    // Together with m[11] this makes w = (1 - p) - p * z: constant 1 in orthographic mode, the
    // depth in front of the eye in full perspective, a linear mix between.
    EXPECT_EQ(m.m[15], 1 - c.p);
    EXPECT_EQ(farLess.m[0], m.m[0]);
    EXPECT_NEAR(farLess.m[10], -0.0001 * (1 - c.p) - 0.9999 * c.p, 1e-15);
    // With p = 1 and n = 2 this is -3.9998. A point at z = -2 then gets clip z 1.9998 - 3.9998 =
    // -2 and w = 2, so the near plane still maps to -1, while depth tends to 0.9999 with distance.
    EXPECT_NEAR(farLess.m[14], -0.9999 * (1 - c.p) - 1.9999 * c.n * c.p, 1e-12);
  }
  // Equal limits: the depth range becomes 0.001.
  CMatrix4D m;
  BvCmpntGfxCtxt::ComputeProjection(&m, nullptr, 0, 10, 10, 10, 5, 5, 45);
  // The replacement for a zero divisor is positive, so the term is +2000, though limits in the
  // usual order make it negative.
  EXPECT_NEAR(m.m[10], 2 / 0.001, 1e-9);
}

TEST(ViewContextTest, LookAtPutsTheTargetOnTheNegativeZAxis) {
  struct Case {
    CPoint3D eye, target, up;
  };
  const Case cases[] = {
      {{0, 0, 300}, {0, 0, 0}, {0, 1, 0}},
      {{10, -20, 5}, {3, 4, -7}, {0, 1, 0}},
      // Looking along the up vector: another up is chosen.
      {{0, 0, 0}, {0, 50, 0}, {0, 1, 0}},
      {{1, 2, 3}, {1, -8, 3}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    CMatrix4D m;
    BvCmpntGfxCtxt::LookAtTransform(m, c.eye, c.target, c.up);
    CPoint3D eye, target;
    m.TransformPoint(c.eye, eye);
    m.TransformPoint(c.target, target);
    EXPECT_EQ(eye, CPoint3D(0, 0, 0));
    EXPECT_NEAR(target.x, 0, 1e-9);
    EXPECT_NEAR(target.y, 0, 1e-9);
    // Only the sign is checked: the view looks along -z, so a target with positive z would be
    // behind the eye.
    EXPECT_LT(target.z, 0);
  }
}

TEST(ViewContextTest, PlaneProjectionMovesPointsAlongTheDirectionOntoThePlane) {
  const CPlane3D plane(CPoint3D(0, 0, 5), CPoint3D(0, 0, 1));
  CMatrix4D m;
  // From z = 10 the direction (1, 0, -1) needs five lengths to reach z = 5, which also shifts x by
  // 5.
  BvCmpntGfxCtxt::PlaneProjection(m, plane, CPoint3D(1, 0, -1));
  CPoint3D p;
  m.TransformPoint(CPoint3D(0, 0, 10), p);
  EXPECT_EQ(p, CPoint3D(5, 0, 5));
  // A direction along the plane leaves points where they are.
  BvCmpntGfxCtxt::PlaneProjection(m, plane, CPoint3D(1, 0, 0));
  m.TransformPoint(CPoint3D(3, 4, 10), p);
  EXPECT_EQ(p, CPoint3D(3, 4, 10));
}

TEST(ViewContextTest, WindowProjectionMapsPixelsFromTheCentre) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(200, 100);
  CMatrix4D m;
  view.GetWindowProjection(m, false);
  CPoint4D corner;
  // Pixels count from the centre with y upwards, so (100, 50) is the top right corner of a 200 x
  // 100 view.
  m.Transform(CPoint4D(100, 50, 0, 1), corner);
  EXPECT_EQ(corner, CPoint4D(1, 1, 0, 1));
  EXPECT_NEAR(m.m[10], -2.0 / 20000, 1e-15);
  view.GetWindowProjection(m, true);
  EXPECT_EQ(m.m[10], -0.0001);
  EXPECT_EQ(m.m[14], -0.9999);
}

// Picking blends the corner rays: the same ray as the full unprojection, in
// either projection.
TEST(ViewContextTest, RayFromPointMatchesTheUnprojectedRay) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(320, 240);
  view.SetEye(CPoint3D(100, -200, 150), 5, false, true, nullptr);
  // The step moves the current camera and the update rebuilds the view from it. Without both, the
  // rays would come from the starting camera, straight down z, and test much less.
  view.AnimateStep();
  view.UpdateViewFromOrientation();
  for (double p : {0.0, 1.0, 0.3}) {
    view.SetPerspective(p);
    for (const CPoint2D& at : {CPoint2D(0, 0), CPoint2D(160, 120), CPoint2D(17, 233), CPoint2D(300, 5)}) {
      CRay3D blended, exact;
      view.RayFromPoint(at.x, at.y, blended);
      view.RayFromWindowPoint(at.x, at.y, 0, exact);
      for (int k = 0; k < 3; ++k) {
        // The tolerance grows with the coordinate, since far ends lie thousands of units away:
        // near 9700 it allows about 0.01.
        EXPECT_NEAR(blended.start[k], exact.start[k], 1e-6 * (1 + std::fabs(exact.start[k]))) << p;
        EXPECT_NEAR(blended.end[k], exact.end[k], 1e-6 * (1 + std::fabs(exact.end[k]))) << p;
      }
    }
  }
}

TEST(ViewContextTest, WindowAndDevicePoints) {
  BvCmpntGfxCtxt view(nullptr);
  view.SetViewSize(200, 100);
  CPoint3D device;
  // Window y runs downwards and device y upwards, so the bottom left pixel corner (0, 100) becomes
  // (-1, -1).
  view.WindowToDevice(0, 100, -10000, device);
  EXPECT_EQ(device, CPoint3D(-1, -1, -1));
  // Depths beyond the limits are clamped.
  view.WindowToDevice(200, 0, 1e9, device);
  EXPECT_EQ(device, CPoint3D(1, 1, 1));
  view.WindowToDeviceNear(100, 50, device);
  EXPECT_EQ(device, CPoint3D(0, 0, -1));
  CPoint3D window;
  // Dividing by w = 2 gives (1, -1, 0); y is then flipped to the bottom edge, and depth 0 lands
  // halfway in the range 0 to 1.
  BvCmpntGfxCtxt::ClipToWindow(CPoint4D(2, -2, 0, 2), 200, 100, window);
  EXPECT_EQ(window, CPoint3D(200, 100, 0.5));
}

// --- Lists and surfaces, on the recording stand-in for OpenGL ---

class ViewListTest : public testing::Test {
 protected:
  // Declared before the context, so it is constructed first and destroyed last.
  GlRecorder gl;
  InspectImmediate context;
};

TEST_F(ViewListTest, ListSlotsAreMadeOnDemandAndIgnoreIndicesBeyondFifteen) {
  BvCmpntGfxCtxt view(nullptr);
  // Without the create flag an empty slot answers 0 and stays empty.
  EXPECT_EQ(view.GetList(context, 3, false), 0);
  const int first = view.GetList(context, 3, true);
  EXPECT_NE(first, 0);
  EXPECT_EQ(view.GetList(context, 3, true), first);
  const int second = view.RecreateList(context, 3);
  EXPECT_NE(second, first);
  EXPECT_EQ(view.GetList(context, 16, true), 0);
  EXPECT_EQ(view.RecreateList(context, -1), 0);
  // Deleting outside the slots 0 to 15 must do nothing; slot 3 still holds its list until the
  // release below.
  view.DeleteList(16);
  view.ReleaseLists();
  EXPECT_EQ(view.GetList(context, 3, false), 0);
  // The list itself must be gone from the context, not just its number from the slot.
  EXPECT_EQ(context.List(second), nullptr);
}

// A view's lists go with it, on the context that made them.
TEST_F(ViewListTest, AViewDeletesItsListsWhenItGoes) {
  int list = 0;
  {
    // The inner block ends the view's life while the fixture's context is still there to be asked
    // about the list.
    BvCmpntGfxCtxt view(nullptr);
    list = view.GetList(context, 5, true);
    ASSERT_NE(context.List(list), nullptr);
  }
  EXPECT_EQ(context.List(list), nullptr);
}

// --- Real surfaces on Mesa ---

TEST(ViewSurfaceTest, MakeCurrentCreatesTheSurfaceOnlyWhenAskedAndSetsTheStateUpOnce) {
  std::unique_ptr<GfxContextImmediate> context(GfxContext::Create("glsw"));
  CHiddenWindow window;
  ASSERT_TRUE(window.Create(40, 30));
  {
    // Declared inside the block so that the view goes before the window and the context it uses.
    BvCmpntGfxCtxt view(&window);
    EXPECT_FALSE(view.MakeCurrent(*context, false));
    // The refused call still leaves a surface object behind, so a non-null surface does not mean
    // that the view can be drawn to; the state set-up waits for the successful call.
    EXPECT_NE(view.GetSurface(), nullptr);
    EXPECT_FALSE(view.initialised);
    ASSERT_TRUE(view.MakeCurrent(*context, true));
    EXPECT_TRUE(view.initialised);
    EXPECT_EQ(view.surfaceWidth, 40);
    EXPECT_EQ(view.surfaceHeight, 30);
    EXPECT_GT(BvCmpntGfxCtxt::GetGLVersion(), 100);
    view.SwapBuffers();
    EXPECT_EQ(window.LastFrame().GetWidth(), 40);

    // A new client size reaches the frame at the next MakeCurrent.
    window.SetClientSize(64, 48);
    ASSERT_TRUE(view.ResizeAndMakeCurrent(*context, 64, 48));
    view.SwapBuffers();
    EXPECT_EQ(window.LastFrame().GetWidth(), 64);
    EXPECT_EQ(window.LastFrame().GetHeight(), 48);

    // The window resized on another thread after the surface was made
    // current: the frame's projection keeps the surface's size, and the
    // next frame takes the new one.
    window.SetClientSize(80, 20);
    view.ApplyProjection(*context, nullptr);
    EXPECT_EQ(view.viewWidth, 64);
    EXPECT_EQ(view.viewHeight, 48);
    // Recording the size is not enough by itself: MakeCurrent brings the surface to it, and
    // ApplyProjection then gives it to the view.
    view.SetSurfaceSize(80, 20);
    ASSERT_TRUE(view.MakeCurrent(*context, true));
    view.ApplyProjection(*context, nullptr);
    EXPECT_EQ(view.viewWidth, 80);
    EXPECT_EQ(view.viewHeight, 20);

    // Another view shares lists and textures.
    CHiddenWindow other;
    ASSERT_TRUE(other.Create(16, 16));
    BvCmpntGfxCtxt second(&other);
    EXPECT_TRUE(second.ShareLists(*context, &view, false));
    view.ReleaseCurrent();
  }
}

}  // namespace
