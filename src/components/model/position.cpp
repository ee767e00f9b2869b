/*
 * Does the arithmetic of placements: loading and storing them, turning them about a pivot,
 * blending two, passing between a parent's frame and a child's, and building the matrix. Small
 * helpers return quaternion and vector results by value, so the formulas can be nested. A
 * conjugate stands for the inverse throughout, which holds only for quaternions of unit length.
 * Operations that replace the orientation mostly just mark the angles stale, so a caller must run
 * UpdateEuler before reading them.
 */
#include "components/model/position.h"

#include <cmath>

#include "archive/archive.h"
#include "components/model/elementreader.h"
#include "components/model/placementreader.h"
#include "uiseam/appmessagebox.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// The sign is lost for tiny factors: -1e-9 becomes +2^-22, while -2 stays -2.
double SafeFactor(double f) { return std::fabs(f) <= BvCmpntPosition::kSmallScale ? BvCmpntPosition::kSmallScale : f; }

CQuaternion Conjugate(const CQuaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The turn b is applied first, then a; swapping the arguments gives a different turn.
CQuaternion Product(const CQuaternion& a, const CQuaternion& b) {
  CQuaternion out;
  a.Multiply(b, out);
  return out;
}

CPoint3D Turned(const CQuaternion& q, const CPoint3D& v) {
  CPoint3D out;
  q.Rotate(v, out);
  return out;
}

CPoint3D Times(CPoint3D a, const CPoint3D& b) {
  a.MultiplyComponents(b);
  return a;
}

// a divided per axis by b, a component whose divisor is exactly 0 left as
// it is.
CPoint3D Over(CPoint3D a, const CPoint3D& b) {
  a.DivideComponents(b);
  return a;
}

// In this form finite inputs give exactly b at t = 1. Outside 0 to 1 it extrapolates.
CPoint3D Lerp(const CPoint3D& a, const CPoint3D& b, double t) { return a * (1.0 - t) + b * t; }

}  // namespace

bool IsZeroQuaternion(const CQuaternion& q) {
  return std::fabs(q.x) < bvgeom::kTolerance && std::fabs(q.y) < bvgeom::kTolerance &&
         std::fabs(q.z) < bvgeom::kTolerance && std::fabs(q.w) < bvgeom::kTolerance;
}

// ---------------------------------------------------------------------------
// The archive form.

void BvCmpntPosition::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    static constexpr bvcmp::AttrTable kAttributes(bvcmp::kPlacementAttributes);
    bvcmp::ElementReader attributes(archive, kAttributes);
    bvcmp::LoadPlacement(*this, attributes, 0);
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  // Stale angles must be derived before the table below copies them, or the stored angles would
  // not belong to the stored orientation.
  UpdateEuler();
  // The keys must match those of kPlacementAttributes, by which loading looks them up.
  const struct {
    const char* key;
    double value;
  } attributes[] = {
      {"x", x},           {"y", y},           {"z", z},           {"xsz", scaleX},        {"ysz", scaleY},
      {"zsz", scaleZ},    {"xang", angleX},   {"yang", angleY},   {"zang", angleZ},       {"xquat", orientation.x},
      {"yquat", orientation.y}, {"zquat", orientation.z}, {"wquat", orientation.w},
  };
  for (const auto& a : attributes) archive.WriteAttribute(a.key, a.value);
}

// ---------------------------------------------------------------------------
// Orientation and angles.

void BvCmpntPosition::SetEuler(double ax, double ay, double az) {
  // Kept as given, so 370 stays 370 and is not reduced to 10; only the quaternion sees radians.
  angleX = ax;
  angleY = ay;
  angleZ = az;
  orientation.SetEuler(CPoint3D(ax * kRadiansPerDegree, ay * kRadiansPerDegree, az * kRadiansPerDegree));
  orientation.Normalize();
  anglesKept = 1;
}

void BvCmpntPosition::SetQuaternion(const CQuaternion& q, bool derive) {
  orientation = q;
  orientation.Normalize();
  // Must precede UpdateEuler, which returns at once while the angles count as kept.
  anglesKept = 0;
  if (derive) UpdateEuler();
}

void BvCmpntPosition::UpdateEuler() {
  if (anglesKept) return;
  // An orientation without a turn (x, y and z +0, w positive and finite), as
  // most components stand, gives +0 for every angle, as the formulas do.
  const auto plusZero = [](double v) { return v == 0.0 && !std::signbit(v); };
  if (plusZero(orientation.x) && plusZero(orientation.y) && plusZero(orientation.z) && orientation.w > 0.0 &&
      std::isfinite(orientation.w)) {
    angleX = angleY = angleZ = 0.0;
    anglesKept = 1;
    return;
  }
  angleX = orientation.GetEulerX() * kDegreesPerRadian;
  angleY = orientation.GetEulerY() * kDegreesPerRadian;
  angleZ = orientation.GetEulerZ() * kDegreesPerRadian;
  anglesKept = 1;
}

// ---------------------------------------------------------------------------
// Turning.

void BvCmpntPosition::Rotate(const CQuaternion& r, const CPoint3D& pivot, bool absolute, bool pivotRelative) {
  const CQuaternion q = orientation;
  // The offset from the position to the pivot, in the parent's axes.
  const CPoint3D d = pivotRelative ? pivot : pivot - Position();
  CPoint3D p = Position();
  if (absolute) {
    // The change of orientation in the parent's frame; the pivot keeps its
    // place.
    const CQuaternion delta = Product(r, Conjugate(q));
    // Moves the position by just what the pivot would otherwise shift. From the origin, a half
    // turn about z with the pivot at (1,0,0) has d = (1,0,0) turned to (-1,0,0), so the position
    // becomes (2,0,0).
    p += d - Turned(delta, d);
    orientation = r;
  } else {
    // r acts in the record's own axes, so the offset is taken there, turned, and the difference
    // brought back to the parent's axes.
    const CPoint3D local = Turned(Conjugate(q), d);
    p -= Turned(q, Turned(r, local) - local);
    orientation = Product(q, r);
  }
  SetPosition(p);
  orientation.Normalize();
  anglesKept = 0;
}

void BvCmpntPosition::RotateAboutAxis(double angle, const CPoint3D& axis, const CPoint3D& point) {
  CQuaternion r;
  r.SetAxisAngle(axis, angle);
  const CPoint3D d = point - Position();
  // With r on the right, the axis counts in the record's own axes.
  const CQuaternion turned = Product(orientation, r);
  SetPosition(Position() + Turned(orientation, d) - Turned(turned, d));
  orientation = turned;
  orientation.Normalize();
  anglesKept = 0;
}

// ---------------------------------------------------------------------------
// Blending and composing.

void BvCmpntPosition::Interpolate(BvCmpntPosition& out, double t, const BvCmpntPosition& start,
                                  const BvCmpntPosition& end, bool arc) {
  // Built apart and copied at the end, since `out` may be one of the two inputs.
  BvCmpntPosition r;
  // Nearly equal orientations are not blended: the end's is taken for every t, and the positions
  // move in a straight line even with `arc`.
  const bool differ = !start.orientation.NearlyEqual(end.orientation);
  if (differ)
    start.orientation.Slerp(r.orientation, end.orientation, t);
  else
    r.orientation = end.orientation;
  if (arc && differ) {
    CPoint3D p;
    start.Position().Slerp(end.Position(), t, p);
    r.SetPosition(p);
  } else {
    r.SetPosition(Lerp(start.Position(), end.Position(), t));
  }
  r.SetScale(Lerp(start.Scale(), end.Scale(), t));
  // A new record counts its zero angles as kept; without this they would pass for the blend's
  // angles.
  r.anglesKept = 0;
  out = r;
}

void BvCmpntPosition::Concatenate(const BvCmpntPosition& parent) {
  // These refer to the live members, so scale and position must be worked out before the
  // orientation is overwritten.
  const CQuaternion& qc = orientation;
  const CQuaternion& qp = parent.orientation;
  const CPoint3D sp = parent.Scale();
  // The parent's scale acts along the parent's axes, so the child's is turned there, multiplied
  // and turned back. A child turned 90 degrees about z with scale (2,1,1) under a parent of
  // (3,1,1) goes through (-1,2,1) and (-3,2,1) to (2,3,1): the stretch lands on its y.
  const CPoint3D scale = Turned(Conjugate(qc), Times(Turned(qc, Scale()), sp));
  const CPoint3D position = parent.Position() + Turned(qp, Times(sp, Position()));
  orientation = Product(qp, qc);
  orientation.Normalize();
  SetScale(scale);
  SetPosition(position);
  anglesKept = 0;
}

void BvCmpntPosition::MakeRelativeTo(const BvCmpntPosition& frame) {
  const CQuaternion inverse = Conjugate(frame.orientation);
  CQuaternion q = Product(inverse, orientation);
  q.Normalize();
  const CPoint3D sf = frame.Scale();
  // Undoes Concatenate's steps in reverse: with a frame at x = 10 scaled by 2 and not turned, x =
  // 16 becomes 3.
  const CPoint3D position = Over(Turned(inverse, Position() - frame.Position()), sf);
  // Uses the new relative orientation q, the one Concatenate would turn the scale by.
  const CPoint3D scale = Turned(Conjugate(q), Over(Turned(q, Scale()), sf));
  orientation = q;
  SetPosition(position);
  SetScale(scale);
  anglesKept = 0;
}

void BvCmpntPosition::ConcatenateChild(const BvCmpntPosition& child) {
  // Concatenate rewrites the child's side, so it works on a copy, which then replaces this record.
  BvCmpntPosition composed = child;
  composed.Concatenate(*this);
  *this = composed;
}

void BvCmpntPosition::RelativeOf(const BvCmpntPosition& other) {
  const CQuaternion inverse = Conjugate(orientation);
  const CPoint3D s = Scale();
  const CQuaternion& qa = other.orientation;
  const CPoint3D position = Over(Turned(inverse, other.Position() - Position()), s);
  const CPoint3D scale = Turned(qa, Over(Turned(Conjugate(qa), other.Scale()), s));
  orientation = Product(inverse, qa);
  SetPosition(position);
  SetScale(scale);
  anglesKept = 0;
}

// ---------------------------------------------------------------------------
// Results.

void BvCmpntPosition::ToTransform(CMatrix4D& out) const {
  // w is left out: with x, y and z all zero there is no turn, whatever w is.
  const bool turned = orientation.x != 0.0 || orientation.y != 0.0 || orientation.z != 0.0;
  if (turned)
    orientation.ToRotation(&out);
  else
    out.SetIdentity();
  // Elements 12 to 14 hold the translation. They are set after the rotation or identity is
  // written, which would overwrite them.
  out.m[12] = x;
  out.m[13] = y;
  out.m[14] = z;
  if (scaleX == 1.0 && scaleY == 1.0 && scaleZ == 1.0) return;
  // Only an exact 0 is replaced, which keeps the matrix invertible; tiny or negative factors
  // stand.
  auto nonZero = [](double f) { return f == 0.0 ? kSmallScale : f; };
  const double s[3] = {nonZero(scaleX), nonZero(scaleY), nonZero(scaleZ)};
  // Without a turn the product would merely put the factors on the diagonal, so the multiplication
  // is skipped.
  if (!turned) {
    out.m[0] = s[0];
    out.m[5] = s[1];
    out.m[10] = s[2];
    return;
  }
  CMatrix4D scale;
  scale.m[0] = s[0];
  scale.m[5] = s[1];
  scale.m[10] = s[2];
  // The scale stands on the right, so points are scaled before they are turned, and the
  // translation already in `out` is not scaled.
  CMatrix4D::Multiply(out, out, scale);
}

bool BvCmpntPosition::NearlyEqual(const BvCmpntPosition& o) const {
  return bvgeom::Near(x, o.x) && bvgeom::Near(y, o.y) && bvgeom::Near(z, o.z) && bvgeom::Near(scaleX, o.scaleX) &&
         bvgeom::Near(scaleY, o.scaleY) && bvgeom::Near(scaleZ, o.scaleZ) && orientation.NearlyEqual(o.orientation);
}

// An orientation with w = -1 fails the test, although it turns nothing either.
bool BvCmpntPosition::IsIdentity() const {
  return x == 0.0 && y == 0.0 && z == 0.0 && scaleX == 1.0 && scaleY == 1.0 && scaleZ == 1.0 &&
         orientation.x == 0.0 && orientation.y == 0.0 && orientation.z == 0.0 && orientation.w == 1.0;
}

CPoint3D BvCmpntPosition::GetSafeScale() const {
  return {SafeFactor(scaleX), SafeFactor(scaleY), SafeFactor(scaleZ)};
}

// Shares GetSafeScale with UnscalePoint, so the two undo each other even for a factor of 0: 4
// becomes 4 times 2^-22 and comes back as 4.
void BvCmpntPosition::ScalePoint(CPoint3D& point) const { point.MultiplyComponents(GetSafeScale()); }

void BvCmpntPosition::UnscalePoint(CPoint3D& point) const { point.DivideComponents(GetSafeScale()); }
