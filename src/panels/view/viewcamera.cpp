/*
 * Turns mouse and command input into camera moves on a drawing context, which keeps the camera
 * itself. The wheel path picks a zoom point, derives a notch length from its distance, bounds the
 * move and hands it to the context. Orbit has two modes: one computes a whole new camera around a
 * fixed eye, the other only gives the context a direction and an amount. Functions that read the
 * eye or orientation to compute a jump first complete any running transition, so they start from a
 * settled camera.
 */
#include "panels/view/viewcamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "components/graphics/picking.h"
#include "components/manager/cmpntman.h"
#include "graphics/geometry/ray.h"
#include "graphics/view/viewcontext.h"

namespace bvpnl {

namespace {

constexpr double kPi = std::numbers::pi;
// The wheel's hit test on the view axis: the least half extent of a box.
constexpr double kWheelTolerance = 2.0;

}  // namespace

CQuaternion AxisTurn(const CPoint3D& axis, double angle) {
  CQuaternion q;
  q.SetAxisAngle(axis, angle);
  return q;
}

double WheelStep(double distance, double nearValue) {
  // With nearValue 5, a distance of 400 gives 50 - 0.625 = 49.375, a distance of 1000 is capped at
  // 100, and a distance of 60 falls through to 8.
  if (distance / 8 > nearValue / 8 + 8) return std::min(100.0, std::max(8.0, distance / 8 - nearValue / 8));
  return 8;
}

double WheelMove(double amount, double step, double length, double nearValue, double farValue, bool shift) {
  const double dir = amount >= 0 ? 1.0 : -1.0;
  double d = std::fabs(amount) * dir * step;
  if (!shift) {
    // The far bound is applied first and the near bound last, so the near one wins. At length 6
    // with nearValue 5, a move of -8 would pass the target; it becomes 0.625 - 6 = -5.375.
    if (length + d > farValue) d = farValue - length;
    if (nearValue / 8 > length + d) d = nearValue / 8 - length;
  }
  return d;
}

void WheelZoom(BvCmpntGfxCtxt& context, double amount, const WheelZoomEnv& env) {
  if (amount == 0 || !std::isfinite(amount)) return;
  context.CompleteTransition();
  const CPoint3D eye = context.GetEye();
  const CRay3D axis(eye, context.GetTarget());
  const double length = axis.length;
  const double nearValue = std::max(kCameraMinimum, context.nearLimit);
  const double farValue = context.farLimit / 1.5;
  CPoint3D zoomPoint = context.GetTarget();
  if (amount < 0 && env.manager != nullptr) {
    // The tolerance is the least half extent of a component's box, as the
    // view's picks take it; boxes are not grown.
    bvcmp::HitPoint hit;
    // The hit only changes the length of the step, not its direction: a surface nearer than the
    // target shortens the notch. The hit distance is squared, hence length * length.
    if (bvcmp::HitTestNearest(*env.manager, env.layer, axis, true, hit, 0.0, kWheelTolerance) &&
        length * length > hit.distanceSquared)
      zoomPoint = hit.point;
  }
  const double step = WheelStep((zoomPoint - eye).Length(), nearValue);
  const double d = WheelMove(amount, step, length, nearValue, farValue, env.shift);
  const CPoint3D back(0, 0, 1);
  context.MoveEye(d, kCameraMinimum, back, false, true);
  if (env.shift) context.PanCamera(d, kCameraMinimum, back, false, true);
}

void OrbitStep(BvCmpntGfxCtxt& context, double dx, double dy, bool shift) {
  if (shift) {
    // Look around: the eye stays, the view turns about it.
    context.CompleteTransition();
    const CPoint3D eye = context.GetEye();
    const double dist = (context.GetTarget() - eye).Length();
    // The divisor runs from 3232 at distances of 100 or more up to nearly 6432 close to the
    // target, so the view turns more slowly there. At 3232, a drag of 3232 pixels is half a turn.
    const double o = (201 - std::min(100.0, dist)) * 32;
    CQuaternion q = context.GetOrientation();
    AxisTurn(CPoint3D(1, 0, 0), dy * kPi / o).Multiply(q, q);
    AxisTurn(CPoint3D(0, 1, 0), dx * kPi / o).Multiply(q, q);
    CPoint3D w;
    q.RotateInverse(CPoint3D(0, 0, dist), w);
    // w is the new back axis scaled to the old distance, so the target swings round the eye and
    // stays equally far away.
    context.SetCamera(eye, eye - w, q, true);
    return;
  }
  double w = 0, h = 0;
  context.GetViewSize(w, h);
  if (w <= 0 || h <= 0) return;
  CPoint3D direction(-dx / w, dy / h, 0);
  if (direction.Length() == 0) return;
  direction.Normalize();
  // The direction is normalized, so the mouse movement sets only where the eye goes. Each step
  // asks for 15% of the distance, 30 at distance 200, however many pixels were moved.
  const double amount = 0.15 * (context.GetEye() - context.GetTarget()).Length();
  context.OrbitEye(amount, kCameraMinimum, direction);
}

void PanStep(BvCmpntGfxCtxt& context, double dx, double dy, const CPoint2D& cursor) {
  context.PanByPixels(CPoint2D(dx, dy), cursor, kCameraMinimum);
}

void ZoomToRectangle(BvCmpntGfxCtxt& context, const CPoint2D& press, const CPoint2D& release,
                     const CPoint2D& depths, bool is3D) {
  CRay3D r1, r2, r3, r4;
  context.RayFromPoint(press.x, release.y, r1);
  context.RayFromPoint(release.x, release.y, r2);
  context.RayFromPoint(press.x, press.y, r3);
  context.RayFromPoint(release.x, press.y, r4);
  context.ZoomToRays(context.perspective != 0, is3D, kCameraMinimum, depths, r1, r2, r3, r4);
}

CQuaternion SnapTurn(int type, const CPoint3D& back, const CQuaternion& base, const CQuaternion& current) {
  const CPoint3D x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  const CQuaternion down = AxisTurn(x, -kPi / 2);
  // The turn of each side: first the side the eye is on, then the other.
  auto pick = [&](const CQuaternion& first, const CQuaternion& second) {
    CQuaternion o;
    first.Multiply(base, o);
    // The candidate is compared with the base applied, as the current orientation includes it.
    return o.NearlyEqual(current) ? second : first;
  };
  auto tilted = [&](double angle) {
    CQuaternion q;
    down.Multiply(AxisTurn(z, angle), q);
    return q;
  };
  switch (type) {
    case 1: {
      const double s = back.Dot(x) < 0 ? -1 : 1;
      return pick(tilted(-s * kPi / 2), tilted(s * kPi / 2));
    }
    case 2: {
      // The -0.1 margin keeps a view that is almost level with the axis on its positive side:
      // back.y of -0.05 still gives s = 1.
      const double s = back.Dot(y) > -0.1 ? 1 : -1;
      return pick(tilted((s + 1) / 2 * kPi), tilted((1 - s) / 2 * kPi));
    }
    case 3: {
      const double s = back.Dot(z) < -0.1 ? -1 : 1;
      return pick(AxisTurn(y, kPi / 2 - s * kPi / 2), AxisTurn(y, kPi / 2 + s * kPi / 2));
    }
    default:
      return CQuaternion();
  }
}

bool SnapToAxis(BvCmpntGfxCtxt& context, int type, const CQuaternion& base) {
  if (type < 1 || type > 3) return false;
  context.CompleteTransition();
  CPoint3D back;
  context.GetOrientation().RotateInverse(CPoint3D(0, 0, 1), back);
  CQuaternion o;
  SnapTurn(type, back, base, context.GetOrientation()).Multiply(base, o);
  CPoint3D d;
  o.RotateInverse(CPoint3D(0, 0, 1), d);
  context.SetEye(context.destination.target + d, 0, true, false, nullptr);
  o.Normalize();
  // Written after SetEye, so this exact orientation is the one the transition heads for.
  context.destination.orientation = o;
  context.BeginTransition(true, true);
  return true;
}

}  // namespace bvpnl
