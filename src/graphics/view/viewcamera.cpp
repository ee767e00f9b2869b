// The view context's camera: transitions, history, the camera operations,
// and the conversions between window points, rays and world points.
#include <algorithm>
#include <cmath>

#include "graphics/view/viewcontext.h"

namespace {

CPoint3D Unit(CPoint3D v) {
  v.Normalize();
  return v;
}

double Distance(const CPoint3D& a, const CPoint3D& b) { return (a - b).Length(); }

// Exactly the same camera (no tolerance: any change is drawn).
bool SameCamera(const BvCmpntGfxCtxt::Camera& a, const BvCmpntGfxCtxt::Camera& b) {
  return a.orientation.x == b.orientation.x && a.orientation.y == b.orientation.y &&
         a.orientation.z == b.orientation.z && a.orientation.w == b.orientation.w && a.eye.x == b.eye.x &&
         a.eye.y == b.eye.y && a.eye.z == b.eye.z && a.target.x == b.target.x && a.target.y == b.target.y &&
         a.target.z == b.target.z;
}

// Where a ray's line meets a plane; the ray's start when it runs parallel.
CPoint3D Hit(const CRay3D& ray, const CPlane3D& plane) {
  double t = 0;
  if (ray.IntersectPlane(plane, t) != 1) t = 0;
  return ray.PointAt(t);
}

// Divides by w unless it is exactly 0.
CPoint3D Divided(const CPoint4D& p) {
  if (p.w == 0.0) return CPoint3D(p.x, p.y, p.z);
  return CPoint3D(p.x / p.w, p.y / p.w, p.z / p.w);
}

}  // namespace

// --- Transitions and history ---

void BvCmpntGfxCtxt::CompleteTransition() {
  // The camera operations call this first: a running animation jumps to its end, so that they
  // compute from a settled start and change only where the camera is going. The exact 1.0 marks
  // the camera as at rest.
  current = start = destination;
  progress = 1.0;
}

void BvCmpntGfxCtxt::BeginTransition(bool animateOn, bool keepDistanceOn) {
  // Starts from the camera as it is shown, so an undo in the middle of an animation goes on
  // without a jump. The destination must be set by the time the next step runs.
  start = current;
  animate = animateOn;
  keepDistance = keepDistanceOn;
  progress = 0.0;
}

bool BvCmpntGfxCtxt::AnimateStep() {
  if (progress == 1.0) return false;
  // Ten additions of 0.1 to a double reach only 0.9999999999999999, so an animation takes ten
  // blended steps and an eleventh that completes it. Without animation the first step completes.
  progress += 0.1;
  if (progress >= 1.0 || !animate) {
    CompleteTransition();
    return true;
  }

  const CQuaternion& a = start.orientation;
  const CQuaternion& b = destination.orientation;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z, dw = b.w - a.w;
  // The squared distance between the two quaternions: for unit ones 0.001 is a turn of about 3.6
  // degrees. Smaller turns are taken at once instead of being blended.
  const bool turned = dx * dx + dy * dy + dz * dz + dw * dw > 0.001;
  if (turned) {
    a.Slerp(current.orientation, b, progress);
  } else {
    current.orientation = b;
  }

  bool eyeMoved = false, targetMoved = false;
  // Moves of up to one unit are not animated but taken at once, here and for the target below.
  if ((destination.eye - start.eye).LengthSquared() > 1.0) {
    CPoint3D eye;
    if (turned) {
      start.eye.Slerp(destination.eye, progress, eye);
    } else {
      start.eye.Lerp(destination.eye, progress, eye);
    }
    // Eye and target must not coincide, as the view would have no direction. The eye is checked
    // against the target of the previous step, the target below against the eye just set.
    if (eye == current.target) {
      current.eye = destination.eye;
    } else {
      current.eye = eye;
      eyeMoved = true;
    }
  } else {
    current.eye = destination.eye;
  }

  if ((destination.target - start.target).LengthSquared() > 1.0) {
    CPoint3D target;
    start.target.Lerp(destination.target, progress, target);
    if (target == current.eye) {
      current.target = destination.target;
    } else {
      current.target = target;
      targetMoved = true;
    }
  } else {
    current.target = destination.target;
  }

  // Blending the two ends separately can bring them closer together midway. The eye is put back on
  // its line from the target at the blended distance: from 100 to 200 at progress 0.3 that is 0.7
  // * 100 + 0.3 * 200 = 130.
  if (keepDistance && (eyeMoved || targetMoved)) {
    const double distance = (1.0 - progress) * Distance(start.eye, start.target) +
                            progress * Distance(destination.eye, destination.target);
    current.eye = current.target + Unit(current.eye - current.target) * distance;
  }
  return true;
}

bool BvCmpntGfxCtxt::StepCamera() {
  const bool stepped = AnimateStep();
  // A camera at rest still counts as changed when current was set without a transition and differs
  // from viewCamera.
  if (!stepped && SameCamera(current, viewCamera)) return false;
  UpdateViewFromOrientation();
  return true;
}

void BvCmpntGfxCtxt::PushCameraHistory() {
  historyIndex = (historyIndex + 1) % kHistory;
  // Stores the camera the latest transition set out from, or the present one when at rest. The
  // slots form a ring, so once it is full the oldest entry is overwritten.
  history[historyIndex] = start;
  historyCount = std::min(historyCount + 1, kHistory);
}

bool BvCmpntGfxCtxt::UndoCamera() {
  if (historyCount < 1) return false;
  --historyCount;
  destination = history[historyIndex < 0 ? 0 : historyIndex];
  // Steps back round the ring: from slot 0 to the last one, after which the next push writes slot
  // 0 again.
  historyIndex = historyIndex - 1 < 0 ? kHistory - 1 : historyIndex - 1;
  BeginTransition(true, true);
  return true;
}

// Turns the destination's orientation by the angle between the old and new directions from target
// to eye. It needs the destination's eye and target already set and start still holding the
// directions from before.
void BvCmpntGfxCtxt::UpdateOrientation(const CPlane3D* constraint) {
  CPoint3D o = start.eye - start.target;
  CPoint3D n = destination.eye - destination.target;
  CPoint3D axis;
  if (constraint == nullptr) {
    o.Normalize();
    n.Normalize();
    axis.Cross(o, n);
  } else {
    const CPoint3D& a = constraint->normal;
    // Takes out the parts along the normal, so that a tilt towards it does not add to the angle.
    o -= a * o.Dot(a);
    n -= a * n.Dot(a);
    o.Normalize();
    n.Normalize();
    axis = a;
    CPoint3D turn;
    turn.Cross(n, o);
    if (turn.Dot(a) < 0) axis = -axis;
  }
  // Parallel directions give no axis, and the orientation stays as it was.
  if (axis.IsZero()) return;
  // Rounding can take the dot product of two unit vectors just past 1, where acos gives NaN, which
  // would then spread into the orientation.
  const double angle = std::acos(std::clamp(n.Dot(o), -1.0, 1.0));
  axis.Normalize();
  CQuaternion r;
  r.SetAxisAngle(axis, -angle);
  destination.orientation.Multiply(r, destination.orientation);
  destination.orientation.Normalize();
}

// Makes a direction given relative to the camera a world direction, by the orientation the
// operation began with.
CPoint3D BvCmpntGfxCtxt::StartDirection(const CPoint3D& direction) const {
  CPoint3D world;
  start.orientation.RotateInverse(direction, world);
  return world;
}

// --- Camera operations ---

void BvCmpntGfxCtxt::SetEyeAtLeast(double minimum, const CPoint3D& point) {
  if (Distance(point, destination.target) < minimum) {
    destination.eye = start.target + Unit(point - start.target) * minimum;
  } else {
    destination.eye = point;
  }
}

void BvCmpntGfxCtxt::SetEye(const CPoint3D& point, double minimum, bool force, bool noAnimation,
                            const CPlane3D* constraint) {
  CompleteTransition();
  // A point too near the target gives only the direction; the eye keeps its old distance. With
  // minimum 10, old distance 50 and a point 4 away, it ends 50 out. With force this holds for any
  // point, which makes the move a pure orbit.
  if (force || Distance(point, destination.target) < minimum) {
    const double distance = std::max(minimum, Distance(start.eye, start.target));
    destination.eye = start.target + Unit(point - start.target) * distance;
  } else {
    destination.eye = point;
  }
  UpdateOrientation(constraint);
  BeginTransition(!noAnimation, true);
}

void BvCmpntGfxCtxt::MoveEye(double amount, double minimum, const CPoint3D& direction, bool keep,
                             bool towardCursor) {
  CompleteTransition();
  if (towardCursor) {
    const CPlane3D plane(start.target, Unit(start.eye - start.target));
    const CPoint3D hit = Hit(mouseRay, plane);
    const double share = amount < 0 ? 0.15 : 0.1;
    const CPoint3D drift = (start.target - hit) * share;
    // Moves eye and target alike towards the point under the cursor, leaving direction and
    // distance as they are: with the target at 0, the hit at 100 and a share of 0.1, both move by
    // 10. The change to start serves only the sums below, as BeginTransition sets it again from
    // current.
    start.eye -= drift;
    start.target -= drift;
    destination.target -= drift;
  }
  CPoint3D eye = start.eye + StartDirection(direction) * amount;
  const double distance = Distance(start.eye, start.target);
  // A step that would end nearer than the minimum leaves the distance as it was instead of
  // stopping at the minimum: from 12 with minimum 10, a step of 5 inwards stays at 12.
  if (keep || Distance(eye, start.target) < minimum) {
    eye = start.target + Unit(eye - start.target) * std::max(minimum, distance);
  }
  destination.eye = eye;
  UpdateOrientation(nullptr);
  BeginTransition(false, true);
}

void BvCmpntGfxCtxt::OrbitEye(double amount, double minimum, const CPoint3D& direction) {
  CompleteTransition();
  const CPoint3D offset = start.eye - start.target;
  const double distance = std::max(minimum, offset.Length());
  // Steps off sideways and pulls the eye back onto the sphere round the target, so the turn is
  // less than amount / distance for large steps: 10 at distance 100 gives about 5.7 degrees.
  destination.eye = start.target + Unit(offset + StartDirection(direction) * amount) * distance;
  UpdateOrientation(nullptr);
  BeginTransition(false, true);
}

void BvCmpntGfxCtxt::PanCamera(double amount, double minimum, const CPoint3D& direction, bool moveEye,
                               bool noAnimation) {
  CompleteTransition();
  destination.target = start.target + StartDirection(direction) * amount;
  // Without moveEye the eye stays and the camera turns to the new target, unless that brings the
  // two nearer than the minimum; then the eye moves along.
  if (moveEye || Distance(destination.eye, destination.target) < minimum) {
    SetEyeAtLeast(minimum, start.eye + (destination.target - start.target));
  }
  UpdateOrientation(nullptr);
  BeginTransition(!noAnimation, true);
}

void BvCmpntGfxCtxt::PanByPixels(const CPoint2D& offset, const CPoint2D& point, double nearValue) {
  CompleteTransition();
  const CPoint3D backward = start.eye - start.target;
  CPoint3D through = start.target;
  if (nearValue * nearValue > backward.Length()) through = start.eye - backward * 150.0;
  const CPlane3D plane(through, Unit(backward));
  CRay3D r0, r1, r2;
  RayFromWindowPoint(point.x, point.y, 0, r0);
  RayFromWindowPoint(point.x + 1, point.y, 0, r1);
  RayFromWindowPoint(point.x, point.y + 1, 0, r2);
  // Measures on the plane what one pixel to the right and one down are worth in the world. At 0.5
  // units a pixel, an offset of 20 moves the camera 10 units the other way, so the scene follows
  // the pointer.
  const CPoint3D h0 = Hit(r0, plane), h1 = Hit(r1, plane), h2 = Hit(r2, plane);
  const CPoint3D move = (h1 - h0) * offset.x + (h2 - h0) * offset.y;
  destination.eye -= move;
  destination.target -= move;
  UpdateOrientation(nullptr);
  BeginTransition(false, true);
}

void BvCmpntGfxCtxt::CentreOn(double minimum, const CPoint3D& point) {
  CompleteTransition();
  destination.target = point;
  // The eye keeps its offset from the target, so the view direction stays and UpdateOrientation
  // finds next to nothing to turn.
  SetEyeAtLeast(minimum, start.eye - start.target + point);
  UpdateOrientation(nullptr);
  BeginTransition(true, true);
}

void BvCmpntGfxCtxt::SetOrientation(const CQuaternion& q, bool noAnimation) {
  CompleteTransition();
  destination.orientation = q;
  destination.orientation.Normalize();
  BeginTransition(!noAnimation, true);
}

void BvCmpntGfxCtxt::SetCamera(const CPoint3D& eye, const CPoint3D& target, const CQuaternion& q,
                               bool noAnimation) {
  CompleteTransition();
  destination.orientation = q;
  destination.orientation.Normalize();
  destination.eye = eye;
  destination.target = target;
  // Eye and target are both given, so each follows its own path and the distance between them is
  // not corrected on the way.
  BeginTransition(!noAnimation, false);
}

void BvCmpntGfxCtxt::SetCameraValues(double qx, double qy, double qz, double qw, double ex, double ey, double ez,
                                     double tx, double ty, double tz) {
  SetCamera(CPoint3D(ex, ey, ez), CPoint3D(tx, ty, tz), CQuaternion(qx, qy, qz, qw), false);
}

void BvCmpntGfxCtxt::ZoomToRays(bool perspectiveMode, bool free, double minimum, const CPoint2D& depths,
                                const CRay3D& r1, const CRay3D& r2, const CRay3D& r3, const CRay3D& r4) {
  CompleteTransition();
  CPoint3D eye, target;
  double size;
  if (perspectiveMode) {
    const CPoint3D u = Unit(start.target - start.eye);
    // u points ahead, so a negative depths.y puts the plane in front of the eye. Eye and target
    // then shift together within that plane, which keeps the view direction.
    const CPlane3D plane(start.eye - u * depths.y, -u);
    const CPoint3D q1 = Hit(r1, plane), q2 = Hit(r2, plane), q3 = Hit(r3, plane), q4 = Hit(r4, plane);
    target = (q1 + q2 + q3 + q4) * 0.25;
    eye = start.eye + (target - plane.point);
    size = std::max(Distance(q1, q2), Distance(q1, q4));
  } else {
    CPoint2D w;
    WorldToWindow(start.target, w);
    const CPoint3D k = (r1.start + r2.start + r3.start + r4.start) * 0.25;
    CRay3D through;
    RayFromPoint(w.x, w.y, through);
    eye = start.eye - through.start + k;
    target = eye - (start.eye - start.target);
    size = std::max(std::fabs(r1.start.y - r2.start.y), std::fabs(r1.start.x - r2.start.x));
  }
  // A wide view steps back further: a size of 10 in a 1200 x 800 view becomes 15, and the distance
  // 15 * 606 / 500 = 18.18.
  if (viewHeight < viewWidth) size *= viewWidth / viewHeight;
  const CPoint3D u = Unit(target - eye);
  eye = target - u * (size * 606.0 / 500.0);
  if (Distance(eye, target) < minimum) eye = target - u * minimum;
  // Unless free, the eye keeps only its z and stands straight above or below the target, so the
  // view ends up along the z axis.
  if (!free) {
    eye.x = target.x;
    eye.y = target.y;
  }
  destination.eye = eye;
  destination.target = target;
  UpdateOrientation(nullptr);
  BeginTransition(true, true);
}

// --- Window points and rays ---

void BvCmpntGfxCtxt::WindowToDevice(double x, double y, double depth, CPoint3D& out) const {
  // Depth is a distance between nearLimit and farLimit here, mapped evenly to -1..1, and values
  // outside are pulled in. Window y runs down and device y up: (600, 150) in an 800 x 600 view
  // gives (0.5, 0.5). The two limits must differ.
  const double d = std::clamp(depth, nearLimit, farLimit);
  out = CPoint3D(2.0 * x / viewWidth - 1.0, 2.0 * (viewHeight - y) / viewHeight - 1.0,
                 2.0 * (d - nearLimit) / (farLimit - nearLimit) - 1.0);
}

void BvCmpntGfxCtxt::WindowToDeviceNear(double x, double y, CPoint3D& out) const {
  WindowToDevice(x, y, nearLimit, out);
  out.z = -1.0;
}

void BvCmpntGfxCtxt::RayFromWindowPoint(double x, double y, double depth, CRay3D& out) const {
  CPoint3D device;
  WindowToDevice(x, y, depth, device);
  CPoint4D from, to;
  inverseViewProjection.Transform(CPoint4D(device, 1.0), from);
  // The ray ends on the far plane (device z = 1) and starts at the given depth, so the start
  // differs with depth but the end does not.
  inverseViewProjection.Transform(CPoint4D(device.x, device.y, 1.0, 1.0), to);
  out = CRay3D(Divided(from), Divided(to));
}

void BvCmpntGfxCtxt::RayFromPoint(double x, double y, CRay3D& out) const {
  // Blends the four corner rays by position instead of using the inverse matrix, so cornerRays
  // must match the present camera. In the middle of the view each corner weighs 0.25; a point
  // outside the view extrapolates.
  const double u = x / viewWidth, v = y / viewHeight;
  // Corner rays: 0 at (0, 0), 1 at (W, 0), 2 at (W, H), 3 at (0, H).
  auto blend = [&](const CPoint3D& s00, const CPoint3D& sW0, const CPoint3D& sWH, const CPoint3D& s0H) {
    return (s0H * (1.0 - u) + sWH * u) * v + (sW0 * u + s00 * (1.0 - u)) * (1.0 - v);
  };
  out = CRay3D(blend(cornerRays[0].start, cornerRays[1].start, cornerRays[2].start, cornerRays[3].start),
               blend(cornerRays[0].end, cornerRays[1].end, cornerRays[2].end, cornerRays[3].end));
}

void BvCmpntGfxCtxt::WorldToWindow(const CPoint3D& p, CPoint2D& out) const {
  CPoint4D clip;
  viewProjection.Transform(CPoint4D(p, 1.0), clip);
  // Undoes WindowToDevice for x and y: device x 0.5 in a view 800 wide gives 600. Points out of
  // sight give positions outside the window.
  out.x = (clip.x / clip.w + 1.0) * viewWidth / 2.0;
  out.y = viewHeight - (clip.y / clip.w + 1.0) * viewHeight / 2.0;
}

void BvCmpntGfxCtxt::ClipToWindow(const CPoint4D& clip, CPoint3D& out) const {
  out.x = (clip.x / clip.w + 1.0) * viewWidth / 2.0;
  out.y = viewHeight - (clip.y / clip.w + 1.0) * viewHeight / 2.0;
  // This depth runs from 0 at the near plane to 1 at the far plane, unlike the distance that
  // WindowToDevice takes.
  out.z = (clip.z / clip.w + 1.0) / 2.0;
}

void BvCmpntGfxCtxt::ClipToWindow(const CPoint4D& clip, int width, int height, CPoint3D& out) {
  // Same mapping for a size given by the caller, with no use of the view's own; the sums are in
  // doubles, so odd sizes lose no half pixel.
  out.x = (clip.x / clip.w + 1.0) * width / 2.0;
  out.y = height - (clip.y / clip.w + 1.0) * height / 2.0;
  out.z = (clip.z / clip.w + 1.0) / 2.0;
}
