// The matrices: CMat3D (3x3) and CMatrix4D (4x4), both column-major, element
// (row r, column c) at m[3c + r] and m[4c + r]. A CMatrix4D holds its
// translation in m12, m13, m14: the element order OpenGL loads. A matrix
// multiplies a column vector from the left; in A·B the transform B acts first.
//
// The inverses work by cofactors and leave a matrix whose determinant is
// exactly 0 as it is (in place) or write zeros (into an output).
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/geometry/point.h"

namespace bvgeom {

// Writes the 3x3 rotation by `angle` radians about the axis (x, y, z) into
// `m`, column c at m[c * stride]: the rotation OpenGL's rotate operation
// builds. The axis is normalised unless its squared length lies strictly
// between 0.999 and 1 (or is 0); a zero axis gives cos(angle) on the diagonal.
inline void RotationColumns(double angle, double x, double y, double z, double* m, int stride) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double n = x * x + y * y + z * z;
  if (n >= 1.0 || n <= 0.999) {
    const double len = std::sqrt(n);
    if (len != 0.0) {
      x /= len;
      y /= len;
      z /= len;
    }
  }
  double* c0 = m;
  double* c1 = m + stride;
  double* c2 = m + 2 * stride;
  c0[0] = t * x * x + c;
  c0[1] = t * x * y + s * z;
  c0[2] = t * x * z - s * y;
  c1[0] = t * x * y - s * z;
  c1[1] = t * y * y + c;
  c1[2] = t * y * z + s * x;
  c2[0] = t * x * z + s * y;
  c2[1] = t * y * z - s * x;
  c2[2] = t * z * z + c;
}

}  // namespace bvgeom

class CMat3D {
 public:
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  // Element (row r, column c).
  double& At(int r, int c) { return m[3 * c + r]; }
  double At(int r, int c) const { return m[3 * c + r]; }

  void SetIdentity() { *this = CMat3D(); }
  void SetZero() {
    for (double& e : m) e = 0.0;
  }
  void Transpose() {
    std::swap(m[1], m[3]);
    std::swap(m[2], m[6]);
    std::swap(m[5], m[7]);
  }

  double Determinant() const {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) +
           m[6] * (m[1] * m[5] - m[2] * m[4]);
  }
  // The signed cofactor of (r, c); the cyclic order of the rows and columns
  // after r and c gives its sign.
  double Cofactor(int r, int c) const {
    const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
    return At(r1, c1) * At(r2, c2) - At(r2, c1) * At(r1, c2);
  }

  // The inverse (adjugate over determinant) into `out`, which may be this
  // matrix; all zero when the determinant is exactly 0. Returns the
  // determinant.
  double GetInverse(CMat3D& out) const {
    const double det = Determinant();
    if (det == 0.0) {
      out.SetZero();
      return 0.0;
    }
    CMat3D r;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) r.At(row, col) = Cofactor(col, row) / det;
    out = r;
    return det;
  }
  // Replaces the matrix by its inverse and returns the determinant; a matrix
  // whose determinant is exactly 0 stays as it is.
  double Invert() {
    CMat3D inverse;
    const double det = GetInverse(inverse);
    if (det != 0.0) *this = inverse;
    return det;
  }

  void SetRotation(double degrees, double x, double y, double z) {
    SetRotationRad(degrees * bvgeom::kRadiansPerDegree, CPoint3D(x, y, z));
  }
  void SetRotationRad(double radians, const CPoint3D& axis) {
    bvgeom::RotationColumns(radians, axis.x, axis.y, axis.z, m, 3);
  }

  // out = a·b; out may be a or b.
  static void Multiply(const CMat3D& a, const CMat3D& b, CMat3D& out) {
    CMat3D r;
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row)
        r.At(row, c) = a.At(row, 0) * b.At(0, c) + a.At(row, 1) * b.At(1, c) + a.At(row, 2) * b.At(2, c);
    out = r;
  }
  // out = M·v; out may be v.
  void Transform(const CPoint3D& v, CPoint3D& out) const {
    out = CPoint3D(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                   m[2] * v.x + m[5] * v.y + m[8] * v.z);
  }
};

class CMatrix4D {
 public:
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // Element (row r, column c).
  double& At(int r, int c) { return m[4 * c + r]; }
  double At(int r, int c) const { return m[4 * c + r]; }

  void SetIdentity() { *this = CMatrix4D(); }
  void SetZero() {
    for (double& e : m) e = 0.0;
  }
  void Transpose() {
    for (int r = 0; r < 4; ++r)
      for (int c = r + 1; c < 4; ++c) std::swap(At(r, c), At(c, r));
  }

  // The 3x3 matrix left when row r and column c are removed, the remaining
  // rows and columns in their order.
  void Minor(int r, int c, CMat3D& out) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out.At(i, j) = At(i < r ? i : i + 1, j < c ? j : j + 1);
  }
  double MinorDeterminant(int r, int c) const {
    CMat3D minor;
    Minor(r, c, minor);
    return minor.Determinant();
  }
  // Expansion along row 0.
  double Determinant() const {
    return m[0] * MinorDeterminant(0, 0) - m[4] * MinorDeterminant(0, 1) + m[8] * MinorDeterminant(0, 2) -
           m[12] * MinorDeterminant(0, 3);
  }

  // The inverse by cofactors into `out`, which may be this matrix:
  // inverse(r, c) = (-1)^(r+c)·det(Minor(c, r)) / determinant; all zero when
  // the determinant is exactly 0. Returns the determinant.
  double GetInverse(CMatrix4D& out) const {
    double minors[16];  // minors[4c + r] = det(Minor(r, c))
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) minors[4 * c + r] = MinorDeterminant(r, c);
    const double det = m[0] * minors[0] - m[4] * minors[4] + m[8] * minors[8] - m[12] * minors[12];
    if (det == 0.0) {
      out.SetZero();
      return 0.0;
    }
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) {
        const double cofactor = ((r + c) & 1) ? -minors[4 * r + c] : minors[4 * r + c];
        out.m[4 * c + r] = cofactor / det;
      }
    return det;
  }
  // Replaces the matrix by its inverse and returns the determinant; a matrix
  // whose determinant is exactly 0 stays as it is.
  double Invert() {
    CMatrix4D inverse;
    const double det = GetInverse(inverse);
    if (det != 0.0) *this = inverse;
    return det;
  }

  // The rotation in the upper left, no translation, m15 = 1.
  void SetRotation(double degrees, double x, double y, double z) {
    SetRotationRad(degrees * bvgeom::kRadiansPerDegree, CPoint3D(x, y, z));
  }
  void SetRotationRad(double radians, const CPoint3D& axis) {
    SetIdentity();
    bvgeom::RotationColumns(radians, axis.x, axis.y, axis.z, m, 4);
  }
  void SetTranslation(const CPoint3D& t) {
    SetIdentity();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
  }

  // True when the first three columns form a left-handed frame.
  bool IsMirrored() const {
    CPoint3D n;
    n.Cross(CPoint3D(m[0], m[1], m[2]), CPoint3D(m[4], m[5], m[6]));
    return n.Dot(CPoint3D(m[8], m[9], m[10])) < 0.0;
  }

  // out = a·b; out may be a or b.
  static void Multiply(CMatrix4D& out, const CMatrix4D& a, const CMatrix4D& b) {
    // Into a local first: the compiler then knows the result overlaps
    // neither factor and keeps whole columns in vector registers.
    double r[16];
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row)
        r[4 * c + row] = a.m[row] * b.m[4 * c] + a.m[4 + row] * b.m[4 * c + 1] +
                         a.m[8 + row] * b.m[4 * c + 2] + a.m[12 + row] * b.m[4 * c + 3];
    std::copy(r, r + 16, out.m);
  }

  // out = M·v; out may be v.
  void Transform(const CPoint4D& v, CPoint4D& out) const {
    out = CPoint4D(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
                   m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                   m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
  }
  // The first three rows of M·(v, 1), not divided by w; out may be v.
  void TransformPoint(const CPoint3D& v, CPoint3D& out) const {
    out = CPoint3D(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12], m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                   m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
  }
};
