// The point types of every 2D and 3D computation: CPoint2D (texture
// coordinates, window points, sizes), CPoint3D (positions, directions, scale
// factors, Euler angles) and CPoint4D (homogeneous points, colours as red,
// green, blue, alpha, spheres as centre and radius). Plain values of doubles.
//
// Points compare equal when every component differs by less than the family's
// tolerance, 2^-22; a division by exactly 0 gives the zero vector (new value)
// or changes nothing (in place).
//
// The text form is "x,y[,z[,w]]", each component written with six significant
// digits in the shorter of fixed and exponent notation (printf's "%g"); see
// pointtext.cpp for how texts are read. Both ignore the user's locale.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace bvgeom {

// The equality tolerance of the geometry family, per component: 2^-22.
inline constexpr double kTolerance = 1.0 / 4194304.0;

inline bool Near(double a, double b) { return std::fabs(a - b) < kTolerance; }

// pi, and the factor that turns degrees into radians.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kRadiansPerDegree = kPi / 180.0;

// Reads up to `count` components from a point's text into `out` (see
// pointtext.cpp); the components not read are 0.
void ParseComponents(std::wstring_view text, double* out, int count);
// The text of `count` components, joined by commas.
std::wstring FormatComponents(const double* values, int count);

}  // namespace bvgeom

class CPoint2D {
 public:
  double x = 0.0, y = 0.0;

  CPoint2D() = default;
  CPoint2D(double px, double py) : x(px), y(py) {}

  double LengthSquared() const { return x * x + y * y; }
  double Length() const { return std::sqrt(LengthSquared()); }

  CPoint2D operator+(const CPoint2D& a) const { return {x + a.x, y + a.y}; }
  CPoint2D operator-(const CPoint2D& a) const { return {x - a.x, y - a.y}; }
  CPoint2D operator-() const { return {-x, -y}; }
  CPoint2D operator*(double f) const { return {x * f, y * f}; }
  CPoint2D operator/(double d) const { return d == 0.0 ? CPoint2D() : CPoint2D(x / d, y / d); }
  // Component-wise product.
  CPoint2D& operator*=(const CPoint2D& a) {
    x *= a.x;
    y *= a.y;
    return *this;
  }

  bool operator==(const CPoint2D& a) const { return bvgeom::Near(x, a.x) && bvgeom::Near(y, a.y); }
  bool operator!=(const CPoint2D& a) const { return !(*this == a); }

  void Parse(std::wstring_view text) {
    double v[2];
    bvgeom::ParseComponents(text, v, 2);
    x = v[0];
    y = v[1];
  }
  std::wstring Format() const {
    const double v[2] = {x, y};
    return bvgeom::FormatComponents(v, 2);
  }
};

class CPoint3D {
 public:
  double x = 0.0, y = 0.0, z = 0.0;

  CPoint3D() = default;
  CPoint3D(double px, double py, double pz) : x(px), y(py), z(pz) {}
  CPoint3D(const CPoint2D& p, double pz) : x(p.x), y(p.y), z(pz) {}

  void Set(double px, double py, double pz) {
    x = px;
    y = py;
    z = pz;
  }

  // Component 0, 1 or 2.
  double operator[](int k) const { return k == 0 ? x : k == 1 ? y : z; }
  double& operator[](int k) { return k == 0 ? x : k == 1 ? y : z; }

  double LengthSquared() const { return x * x + y * y + z * z; }
  double Length() const { return std::sqrt(LengthSquared()); }
  // Divides by the length unless it is exactly 0; returns the length the
  // vector had.
  double Normalize() {
    const double len = Length();
    if (len != 0.0) {
      x /= len;
      y /= len;
      z /= len;
    }
    return len;
  }

  CPoint3D operator+(const CPoint3D& a) const { return {x + a.x, y + a.y, z + a.z}; }
  CPoint3D operator-(const CPoint3D& a) const { return {x - a.x, y - a.y, z - a.z}; }
  CPoint3D operator-() const { return {-x, -y, -z}; }
  CPoint3D operator*(double f) const { return {x * f, y * f, z * f}; }
  CPoint3D operator/(double d) const { return d == 0.0 ? CPoint3D() : CPoint3D(x / d, y / d, z / d); }
  CPoint3D& operator+=(const CPoint3D& a) {
    x += a.x;
    y += a.y;
    z += a.z;
    return *this;
  }
  CPoint3D& operator-=(const CPoint3D& a) {
    x -= a.x;
    y -= a.y;
    z -= a.z;
    return *this;
  }
  CPoint3D& operator*=(double f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  CPoint3D& operator/=(double d) {
    if (d != 0.0) {
      x /= d;
      y /= d;
      z /= d;
    }
    return *this;
  }

  void MultiplyComponents(const CPoint3D& a) {
    x *= a.x;
    y *= a.y;
    z *= a.z;
  }
  // A component whose divisor is exactly 0 stays as it is.
  void DivideComponents(const CPoint3D& a) {
    if (a.x != 0.0) x /= a.x;
    if (a.y != 0.0) y /= a.y;
    if (a.z != 0.0) z /= a.z;
  }

  double Dot(const CPoint3D& a) const { return x * a.x + y * a.y + z * a.z; }
  // This point becomes a × b (either may be this point).
  void Cross(const CPoint3D& a, const CPoint3D& b) {
    const double cx = a.y * b.z - a.z * b.y;
    const double cy = a.z * b.x - a.x * b.z;
    const double cz = a.x * b.y - a.y * b.x;
    Set(cx, cy, cz);
  }
  // This point becomes this × a.
  void CrossWith(const CPoint3D& a) { Cross(*this, a); }

  bool IsZero() const { return x == 0.0 && y == 0.0 && z == 0.0; }
  bool IsOne() const { return x == 1.0 && y == 1.0 && z == 1.0; }
  bool IsNearZero() const {
    return std::fabs(x) < bvgeom::kTolerance && std::fabs(y) < bvgeom::kTolerance &&
           std::fabs(z) < bvgeom::kTolerance;
  }

  bool operator==(const CPoint3D& a) const {
    return bvgeom::Near(x, a.x) && bvgeom::Near(y, a.y) && bvgeom::Near(z, a.z);
  }
  bool operator!=(const CPoint3D& a) const { return !(*this == a); }

  // The index of the component of largest absolute value; of |x| and |y| the
  // first wins a tie, and z wins only when strictly larger.
  int MaxAxis() const {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    const double m = ax >= ay ? ax : ay;
    if (az > m) return 2;
    return ay > ax ? 1 : 0;
  }
  // The index of the component of smallest absolute value, with the same
  // preferences.
  int MinAxis() const {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    const double m = ax <= ay ? ax : ay;
    if (m > az) return 2;
    return ax > ay ? 1 : 0;
  }

  // A vector at right angles to this one, not normalised: the two components
  // other than the largest are -1 or +1 (flag bits 0 and 1 choose -1 for the
  // first and second of them) and the largest is solved for. The zero vector
  // gives the zero vector.
  void Perpendicular(int flags, CPoint3D& out) const {
    const int k = MaxAxis();
    const double vk = (*this)[k];
    if (vk == 0.0) {
      out = CPoint3D();
      return;
    }
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    CPoint3D r;
    r[i] = (flags & 1) ? -1.0 : 1.0;
    r[j] = (flags & 2) ? -1.0 : 1.0;
    r[k] = -((*this)[j] * r[j] + (*this)[i] * r[i]) / vk;
    out = r;
  }

  // This point becomes the normal of the triangle p1, p2, p3:
  // (p2 - p1) × (p3 - p2), normalised unless its length is 0.
  void PlaneNormal(const CPoint3D& p1, const CPoint3D& p2, const CPoint3D& p3) {
    Cross(p2 - p1, p3 - p2);
    Normalize();
  }

  // This vector becomes the unit vector of its part at right angles to `a`.
  // False, and nothing changes, when the two are parallel (a × this is
  // exactly zero).
  bool Orthogonalize(const CPoint3D& a) {
    CPoint3D n;
    return OrthonormalPair(a, n);
  }
  // As Orthogonalize; also writes the unit vector of a × this (taken before
  // the change) to `n`.
  bool OrthonormalPair(const CPoint3D& a, CPoint3D& n) {
    CPoint3D c;
    c.Cross(a, *this);
    if (c.IsZero()) return false;
    Cross(c, a);
    Normalize();
    c.Normalize();
    n = c;
    return true;
  }

  void Lerp(const CPoint3D& b, double t, CPoint3D& out) const { out = *this * (1.0 - t) + b * t; }
  // Spherical interpolation from this (t = 0) to b (t = 1); linear when the
  // two directions are within acos(0.9995) of each other.
  void Slerp(const CPoint3D& b, double t, CPoint3D& out) const;

  void Parse(std::wstring_view text) {
    double v[3];
    bvgeom::ParseComponents(text, v, 3);
    Set(v[0], v[1], v[2]);
  }
  std::wstring Format() const {
    const double v[3] = {x, y, z};
    return bvgeom::FormatComponents(v, 3);
  }
};

class CPoint4D {
 public:
  double x = 0.0, y = 0.0, z = 0.0, w = 0.0;

  CPoint4D() = default;
  CPoint4D(double px, double py, double pz, double pw) : x(px), y(py), z(pz), w(pw) {}
  CPoint4D(const CPoint3D& p, double pw) : x(p.x), y(p.y), z(p.z), w(pw) {}

  void Set(double px, double py, double pz, double pw) {
    x = px;
    y = py;
    z = pz;
    w = pw;
  }

  CPoint4D operator+(const CPoint4D& a) const { return {x + a.x, y + a.y, z + a.z, w + a.w}; }
  CPoint4D operator-(const CPoint4D& a) const { return {x - a.x, y - a.y, z - a.z, w - a.w}; }
  CPoint4D operator-() const { return {-x, -y, -z, -w}; }
  CPoint4D operator*(double f) const { return {x * f, y * f, z * f, w * f}; }
  // Divides every component, without a test for 0.
  CPoint4D& operator/=(double d) {
    x /= d;
    y /= d;
    z /= d;
    w /= d;
    return *this;
  }

  double Dot(const CPoint4D& a) const { return x * a.x + y * a.y + z * a.z + w * a.w; }
  double LengthSquared() const { return Dot(*this); }
  bool IsZero() const { return x == 0.0 && y == 0.0 && z == 0.0 && w == 0.0; }

  bool operator==(const CPoint4D& a) const {
    return bvgeom::Near(x, a.x) && bvgeom::Near(y, a.y) && bvgeom::Near(z, a.z) && bvgeom::Near(w, a.w);
  }
  bool operator!=(const CPoint4D& a) const { return !(*this == a); }

  void Parse(std::wstring_view text) {
    double v[4];
    bvgeom::ParseComponents(text, v, 4);
    Set(v[0], v[1], v[2], v[3]);
  }
  std::wstring Format() const {
    const double v[4] = {x, y, z, w};
    return bvgeom::FormatComponents(v, 4);
  }
};
