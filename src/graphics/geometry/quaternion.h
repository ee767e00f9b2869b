// Rotation quaternions: CQuaternion, vector part (x, y, z) first and the
// scalar part w last; the identity is (0, 0, 0, 1). A quaternion q turns a
// vector v as q·v·q* (q* the conjugate), the same rotation as the matrix of
// ToRotation. Angles are radians.
#pragma once

#include <cmath>

#include "graphics/geometry/matrix.h"
#include "graphics/geometry/point.h"

class CQuaternion {
 public:
  double x = 0.0, y = 0.0, z = 0.0, w = 1.0;

  CQuaternion() = default;
  CQuaternion(double qx, double qy, double qz, double qw) : x(qx), y(qy), z(qz), w(qw) {}

  void SetIdentity() { *this = CQuaternion(); }
  // Divides all four by the length unless it is exactly 0.
  void Normalize() {
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    if (len != 0.0) {
      x /= len;
      y /= len;
      z /= len;
      w /= len;
    }
  }

  // out = this·b, the Hamilton product; out may be this or b.
  void Multiply(const CQuaternion& b, CQuaternion& out) const {
    out = CQuaternion(w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
                      w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z);
  }
  void Conjugate(CQuaternion& out) const { out = CQuaternion(-x, -y, -z, w); }
  // out = this·b·this*: b turned by this rotation.
  void Transform(const CQuaternion& b, CQuaternion& out) const {
    CQuaternion t, conjugate;
    Multiply(b, t);
    Conjugate(conjugate);
    t.Multiply(conjugate, out);
  }
  // out = the vector part of this·(v, 0)·this*; out may be v.
  void Rotate(const CPoint3D& v, CPoint3D& out) const {
    // this·(v, 0) written out, without the terms that multiply the zero
    // scalar part of (v, 0).
    TimesConjugate(w * v.x + y * v.z - z * v.y, w * v.y - x * v.z + z * v.x, w * v.z + x * v.y - y * v.x,
                   -x * v.x - y * v.y - z * v.z, out);
  }
  // The images of (1, 0, 0), (0, 1, 0) and (0, 0, 1): the columns of the
  // rotation, each the same as Rotate gives for that axis.
  void RotateAxes(CPoint3D out[3]) const {
    TimesConjugate(w, z, -y, -x, out[0]);
    TimesConjugate(-z, w, x, -y, out[1]);
    TimesConjugate(y, -x, w, -z, out[2]);
  }
  // out = the vector part of this*·(v, 0)·this: the inverse rotation of a
  // unit quaternion.
  void RotateInverse(const CPoint3D& v, CPoint3D& out) const { CQuaternion(-x, -y, -z, w).Rotate(v, out); }
  // The image of (0, 0, 1).
  void GetZAxis(CPoint3D& out) const {
    out = CPoint3D(2.0 * (x * z + w * y), 2.0 * (y * z - w * x), w * w - x * x - y * y + z * z);
  }

  // The rotation by `angle` about `axis`, which is taken as it is (not
  // normalised).
  void SetAxisAngle(const CPoint3D& axis, double angle) {
    const double s = std::sin(angle / 2.0);
    *this = CQuaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0));
  }
  // The rotation about `axis` by the angle between the unit vectors u and v,
  // negated when axis·(v × u) > 0.
  void SetAxisBetween(const CPoint3D& u, const CPoint3D& v, const CPoint3D& axis);
  // The orientation of a viewer that looks along `forward` with `up` above:
  // this rotation takes forward to -z and the part of up at right angles to
  // forward to +y. False, and the quaternion keeps its value, when the two
  // are parallel.
  bool SetLookRotation(const CPoint3D& forward, const CPoint3D& up);
  // The unit axis (zero when the vector part is zero) and the angle 2·acos(w).
  void ToAxisAngle(CPoint3D& axis, double& angle) const;

  // Euler angles in radians. SetEuler builds qy·qx·qz (a vector is turned
  // about z, then x, then y); ToEuler and GetEulerX/Y/Z invert qz·qy·qx. The
  // two agree for a rotation about one axis only; component positions build
  // and read their stored angles with exactly these formulas.
  void SetEuler(const CPoint3D& angles);
  void ToEuler(CPoint3D& angles) const;
  double GetEulerX() const;
  double GetEulerY() const;
  double GetEulerZ() const;

  // The rotation matrix, no translation; nothing is written to a null out.
  void ToRotation(CMatrix4D* out) const {
    if (!out) return;
    double* m = out->m;
    m[0] = 1.0 - 2.0 * y * y - 2.0 * z * z;
    m[1] = 2.0 * x * y + 2.0 * w * z;
    m[2] = 2.0 * x * z - 2.0 * w * y;
    m[3] = 0.0;
    m[4] = 2.0 * x * y - 2.0 * w * z;
    m[5] = 1.0 - 2.0 * x * x - 2.0 * z * z;
    m[6] = 2.0 * y * z + 2.0 * w * x;
    m[7] = 0.0;
    m[8] = 2.0 * x * z + 2.0 * w * y;
    m[9] = 2.0 * y * z - 2.0 * w * x;
    m[10] = 1.0 - 2.0 * x * x - 2.0 * y * y;
    m[11] = 0.0;
    m[12] = m[13] = m[14] = 0.0;
    m[15] = 1.0;
  }
  // The quaternion of the upper-left rotation of m, not normalised.
  void FromRotation(const CMatrix4D& m);

  // Spherical interpolation from this (t = 0) to b (t = 1) into out; a
  // normalised linear blend when the two are within acos(0.9995). b is not
  // flipped for a negative dot product, so the longer arc is taken then.
  void Slerp(CQuaternion& out, const CQuaternion& b, double t) const;

  // True when every component differs by less than 2^-22.
  bool NearlyEqual(const CQuaternion& a) const {
    return bvgeom::Near(x, a.x) && bvgeom::Near(y, a.y) && bvgeom::Near(z, a.z) && bvgeom::Near(w, a.w);
  }
  bool operator==(const CQuaternion& a) const { return NearlyEqual(a); }
  bool operator!=(const CQuaternion& a) const { return !NearlyEqual(a); }

 private:
  // out = the vector part of t·this*.
  void TimesConjugate(double tx, double ty, double tz, double tw, CPoint3D& out) const {
    out = CPoint3D(-tw * x + tx * w - ty * z + tz * y, -tw * y + tx * z + ty * w - tz * x,
                   -tw * z - tx * y + ty * x + tz * w);
  }
};
