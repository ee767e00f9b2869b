#include "graphics/geometry/quaternion.h"

#include <algorithm>
#include <cmath>

namespace {

double Clamp1(double v) { return std::clamp(v, -1.0, 1.0); }

// +1 for v >= 0, else -1.
double Sign(double v) { return v >= 0.0 ? 1.0 : -1.0; }

}  // namespace

// The cosine is clamped: unit vectors whose dot product rounds a hair beyond
// ±1 still give an angle.
void CQuaternion::SetAxisBetween(const CPoint3D& u, const CPoint3D& v, const CPoint3D& axis) {
  double angle = std::acos(Clamp1(u.Dot(v)));
  CPoint3D vu;
  vu.Cross(v, u);
  if (axis.Dot(vu) > 0.0) angle = -angle;
  SetAxisAngle(axis, angle);
}

bool CQuaternion::SetLookRotation(const CPoint3D& forward, const CPoint3D& up) {
  const CPoint3D& f = forward;
  CPoint3D u = up, n;
  if (!u.OrthonormalPair(f, n)) return false;
  // The rotation whose rows are n, u and -f, converted to a quaternion.
  CQuaternion q(0.5 * std::sqrt(std::max(0.0, 1.0 + n.x - u.y + f.z)) * Sign(-f.y - u.z),
                0.5 * std::sqrt(std::max(0.0, 1.0 - n.x + u.y + f.z)) * Sign(n.z + f.x),
                0.5 * std::sqrt(std::max(0.0, 1.0 - n.x - u.y - f.z)) * Sign(u.x - n.y),
                0.5 * std::sqrt(std::max(0.0, 1.0 + n.x + u.y - f.z)));
  q.Normalize();
  *this = q;
  return true;
}

void CQuaternion::ToAxisAngle(CPoint3D& axis, double& angle) const {
  CPoint3D a(x, y, z);
  a.Normalize();
  axis = a;
  // w of a quaternion normalised in floating point may lie a hair beyond
  // ±1, where acos has no value: clamped, it still gives the angle.
  angle = 2.0 * std::acos(Clamp1(w));
}

void CQuaternion::SetEuler(const CPoint3D& angles) {
  const double sx = std::sin(angles.x / 2.0), cx = std::cos(angles.x / 2.0);
  const double sy = std::sin(angles.y / 2.0), cy = std::cos(angles.y / 2.0);
  const double sz = std::sin(angles.z / 2.0), cz = std::cos(angles.z / 2.0);
  x = cx * sy * sz + sx * cy * cz;
  y = cx * sy * cz - sx * cy * sz;
  z = cx * cy * sz - sx * sy * cz;
  w = sx * sy * sz + cx * cy * cz;
}

void CQuaternion::ToEuler(CPoint3D& angles) const { angles.Set(GetEulerX(), GetEulerY(), GetEulerZ()); }

double CQuaternion::GetEulerX() const {
  return std::atan2(2.0 * (w * x + y * z), w * w - x * x - y * y + z * z);
}

// The sine is clamped, as in SetAxisBetween.
double CQuaternion::GetEulerY() const { return std::asin(Clamp1(2.0 * (w * y - x * z))); }

double CQuaternion::GetEulerZ() const {
  return std::atan2(2.0 * (w * z + x * y), w * w + x * x - y * y - z * z);
}

// The arguments of the square roots are raised to 0: for a half turn (w = 0)
// the rounded elements of an exact rotation put one a hair below 0.
void CQuaternion::FromRotation(const CMatrix4D& matrix) {
  const double* m = matrix.m;
  x = std::sqrt(std::max(0.0, m[0] / 4.0 - m[5] / 4.0 - m[10] / 4.0 + 0.25)) * Sign(m[6] - m[9]);
  y = std::sqrt(std::max(0.0, -m[0] / 4.0 + m[5] / 4.0 - m[10] / 4.0 + 0.25)) * Sign(m[8] - m[2]);
  z = std::sqrt(std::max(0.0, -m[0] / 4.0 - m[5] / 4.0 + m[10] / 4.0 + 0.25)) * Sign(m[1] - m[4]);
  w = std::sqrt(std::max(0.0, m[0] / 4.0 + m[5] / 4.0 + m[10] / 4.0 + 0.25));
}

void CQuaternion::Slerp(CQuaternion& out, const CQuaternion& b, double t) const {
  const double d = x * b.x + y * b.y + z * b.z + w * b.w;
  if (d > 0.9995) {
    CQuaternion r(x + (b.x - x) * t, y + (b.y - y) * t, z + (b.z - z) * t, w + (b.w - w) * t);
    r.Normalize();
    out = r;
    return;
  }
  // Clamped as above: two unit quaternions' dot product may round past ±1.
  const double c = Clamp1(d);
  const double theta = std::acos(c);
  CQuaternion r(b.x - x * c, b.y - y * c, b.z - z * c, b.w - w * c);
  r.Normalize();
  const double ct = std::cos(theta * t), st = std::sin(theta * t);
  out = CQuaternion(x * ct + r.x * st, y * ct + r.y * st, z * ct + r.z * st, w * ct + r.w * st);
}
