/*
 * Finds the nearest points of two segments and tests a segment against cylinders, spheres and
 * points. ClosestParameters does the work for pairs: ClosestPoints turns its parameters into
 * points, SquaredDistance measures between those, and TouchesCylinder also reads its flags to
 * learn whether the axis was clamped at an end. The touch tests share Compare and work on squared
 * lengths, which spares a square root. Parameters equal distances along a segment only because
 * directions have unit length.
 */
#include "graphics/geometry/ray.h"

#include <cmath>

namespace {

// For radius 2, squared distances 3, 4 and 5 give -1, 1 and 0. The surface answer needs exact
// equality, so rounding can turn a grazing contact into either neighbour.
int Compare(double squaredDistance, double squaredRadius) {
  if (squaredDistance < squaredRadius) return -1;
  return squaredDistance == squaredRadius ? 1 : 0;
}

}  // namespace

int CRay3D::ClosestParameters(const CRay3D& other, double& t, double& s, bool unbounded) const {
  const CPoint3D w = start - other.start;
  const double a = direction.Dot(direction), b = direction.Dot(other.direction),
               c = other.direction.Dot(other.direction), d = direction.Dot(w), e = other.direction.Dot(w);
  const double den = a * c - b * b;
  double tt, ss;
  // Both parameters come from setting the derivatives of the squared distance to 0. A ray from the
  // origin along x and one from (3, -2, 1) along y give d = -3, e = 2, b = 0 and den = 1, hence t
  // = 3 and s = 2.
  if (den != 0.0) {
    tt = (e * b - d * c) / den;
    ss = (e * a - d * b) / den;
  } else {
    tt = c;
    ss = 0.0;
  }
  int flags = 0;
  if (!unbounded) {
    // Moving one parameter to its end moves the other's closest point along.
    if (tt < 0.0 || tt > length) {
      const double delta = tt < 0.0 ? -tt : length - tt;
      flags |= tt < 0.0 ? kClampedAtStart : kClampedAtEnd;
      tt += delta;
      ss += delta * b;
    }
    if (ss < 0.0 || ss > other.length) {
      const double delta = ss < 0.0 ? -ss : other.length - ss;
      flags |= ss < 0.0 ? kOtherClampedAtStart : kOtherClampedAtEnd;
      ss += delta;
      tt += delta * b;
    }
    // The shift by delta * b can push t out of range again, hence this last limit. Flags only
    // accumulate: one set earlier stays even when its parameter has since moved back inside.
    if (tt < 0.0) {
      flags |= kClampedAtStart;
      tt = 0.0;
    } else if (tt > length) {
      flags |= kClampedAtEnd;
      tt = length;
    }
    if (ss < 0.0) {
      flags |= kOtherClampedAtStart;
      ss = 0.0;
    } else if (ss > other.length) {
      flags |= kOtherClampedAtEnd;
      ss = other.length;
    }
  }
  t = tt;
  s = ss;
  return flags;
}

int CRay3D::ClosestPoints(const CRay3D& other, CPoint3D& p, CPoint3D& q, bool unbounded) const {
  double t, s;
  const int flags = ClosestParameters(other, t, s, unbounded);
  p = PointAt(t);
  q = other.PointAt(s);
  return flags;
}

double CRay3D::SquaredDistance(const CRay3D& other, bool unbounded) const {
  CPoint3D p, q;
  ClosestPoints(other, p, q, unbounded);
  return (p - q).LengthSquared();
}

// A line parallel to the axis (A exactly 0) never crosses the cylinder's
// wall at a single parameter: it answers 0 like a line that misses, rather
// than dividing by 0.
int CRay3D::IntersectCylinder(const CRay3D& axis, double radius, double& t1, double& t2) const {
  const CPoint3D& dc = axis.direction;
  const CPoint3D w = start - axis.start;
  // Taking away the parts along the axis leaves a line against a circle in the plane across it;
  // the projection needs a unit axis direction.
  const CPoint3D wPerp = w - dc * dc.Dot(w);
  const CPoint3D dPerp = direction - dc * dc.Dot(direction);
  const double a = dPerp.Dot(dPerp);
  const double b = 2.0 * wPerp.Dot(dPerp);
  const double k = wPerp.Dot(wPerp) - radius * radius;
  // For a z axis through the origin, radius 1, and a line from (-3, 0, 0) along x: a = 1, b = -6,
  // k = 8, so disc = 4 and the crossings are 2 and 4.
  const double disc = b * b - 4.0 * a * k;
  if (disc < 0.0 || a == 0.0) {
    t1 = t2 = 0.0;
    return 0;
  }
  const double root = std::sqrt(disc);
  const double r1 = (-b + root) / (2.0 * a);
  const double r2 = (-b - root) / (2.0 * a);
  if (r1 == r2) {
    t1 = t2 = r1;
    return 1;
  }
  t1 = r1 < r2 ? r1 : r2;
  t2 = r1 < r2 ? r2 : r1;
  return 2;
}

int CRay3D::TouchesCylinder(const CRay3D& axis, double radius, bool noCaps) const {
  double t, s;
  const int flags = ClosestParameters(axis, t, s, false);
  const CPoint3D q = axis.PointAt(s);
  double d2 = (PointAt(t) - q).LengthSquared();
  const double r2 = radius * radius;
  // With noCaps this distance to the axis segment alone decides, so the ends behave like half
  // spheres of the same radius.
  if (d2 > r2) return 0;
  if (!noCaps && (flags & (kOtherClampedAtStart | kOtherClampedAtEnd))) {
    // The segment passes the axis beyond a cap: measure where its line
    // crosses the cap's plane instead.
    double tc;
    if (flags & kOtherClampedAtStart) {
      IntersectPlane(CPlane3D(axis.start, axis.direction), tc);
      d2 = (PointAt(tc) - q).LengthSquared();
    }
    if (d2 > r2 && (flags & kOtherClampedAtEnd)) {
      IntersectPlane(CPlane3D(axis.end, axis.direction), tc);
      d2 = (PointAt(tc) - q).LengthSquared();
    }
  }
  return Compare(d2, r2);
}

int CRay3D::TouchesSphere(const CPoint4D& sphere, bool unboundedStart, bool unboundedEnd) const {
  return TouchesPoint(CPoint3D(sphere.x, sphere.y, sphere.z), unboundedStart, unboundedEnd,
                      sphere.w * sphere.w);
}

int CRay3D::TouchesPoint(const CPoint3D& centre, bool unboundedStart, bool unboundedEnd,
                         double squaredRadius) const {
  // On a segment from 0 to 10 along x, a centre at x = 12 gives 10, or 12 when the end is
  // unbounded.
  const double m = ClampedParameter(centre, unboundedStart, unboundedEnd);
  return Compare((PointAt(m) - centre).LengthSquared(), squaredRadius);
}
