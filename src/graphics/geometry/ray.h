// Pick rays: CRay3D, a segment from start (parameter 0) to end (parameter
// length) with its unit direction; the point at parameter t is
// start + direction·t. A segment of length exactly 0 has a zero direction.
//
// A cylinder is given as its axis (a CRay3D) and a radius, a sphere as a
// CPoint4D (centre and radius in w). The "touches" tests answer -1 when the
// closest point of the segment is inside (squared distance below the squared
// radius), 1 when it lies on the surface and 0 when apart.
#pragma once

#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/plane.h"
#include "graphics/geometry/point.h"

class CRay3D {
 public:
  // The flags of ClosestParameters: which parameter was clamped where.
  enum : int {
    kClampedAtStart = 1,       // this segment, at its start
    kClampedAtEnd = 2,         // this segment, at its end
    kOtherClampedAtStart = 4,  // the other segment, at its start
    kOtherClampedAtEnd = 8,    // the other segment, at its end
  };

  CPoint3D start;
  CPoint3D end;
  CPoint3D direction;
  double length = 0.0;

  CRay3D() = default;
  CRay3D(const CPoint3D& from, const CPoint3D& to) : start(from), end(to), direction(to - from) {
    length = direction.Length();
    if (length != 0.0) direction /= length;
  }

  CPoint3D PointAt(double t) const { return start + direction * t; }

  // direction·(p - start), raised to 0 unless the start is unbounded and
  // lowered to the length unless the end is.
  double ClampedParameter(const CPoint3D& p, bool unboundedStart, bool unboundedEnd) const {
    double t = direction.Dot(p - start);
    if (!unboundedStart && t < 0.0) t = 0.0;
    if (!unboundedEnd && t > length) t = length;
    return t;
  }

  // The parameters t (this segment) and s (other) of the closest points of
  // the two segments, or of their lines when `unbounded`; parallel
  // directions give t = other.direction², s = 0. Returns the clamping flags.
  int ClosestParameters(const CRay3D& other, double& t, double& s, bool unbounded) const;
  // The closest points themselves.
  int ClosestPoints(const CRay3D& other, CPoint3D& p, CPoint3D& q, bool unbounded) const;
  // The squared distance between the closest points.
  double SquaredDistance(const CRay3D& other, bool unbounded) const;

  // The parameter t where the infinite line crosses the plane: 1 with t when
  // it does; otherwise t = 0 and -1 when the start lies in the plane, else 0.
  int IntersectPlane(const CPlane3D& plane, double& t) const {
    const double along = direction.Dot(plane.normal);
    const double height = plane.normal.Dot(plane.point - start);
    if (along != 0.0) {
      t = height / along;
      return 1;
    }
    t = 0.0;
    return height == 0.0 ? -1 : 0;
  }
  // The crossings t1 < t2 of the infinite line with the infinite cylinder:
  // 2, or 1 when they coincide (t1 = t2), or 0 with t1 = t2 = 0 when there
  // is none (also for a line parallel to the axis).
  int IntersectCylinder(const CRay3D& axis, double radius, double& t1, double& t2) const;
  // The segment against a cylinder capped at its axis' ends, unless `noCaps`.
  int TouchesCylinder(const CRay3D& axis, double radius, bool noCaps) const;
  int TouchesSphere(const CPoint4D& sphere, bool unboundedStart, bool unboundedEnd) const;
  int TouchesPoint(const CPoint3D& centre, bool unboundedStart, bool unboundedEnd,
                   double squaredRadius) const;

  // The nearest face that the half-line from the start (its length no limit)
  // crosses at t >= 0 inside the face's edges (a point on an edge counts).
  // Writes the face index and t (0 and 0 when none) to the non-null outputs;
  // with both null it answers at the first face found. The three trailing
  // arguments are kept for the callers that pass them; they have no effect.
  bool IntersectBox(const BvCollisionBox& box, int* face, double* t, int = 0, int = 0, int = 0) const {
    bool hit = false;
    int hitFace = 0;
    double hitT = 0.0;
    for (int i = 0; i < BvCollisionBox::kFaces; ++i) {
      double ti;
      if (IntersectPlane(box.faces[i], ti) != 1 || !(ti >= 0.0)) continue;
      if (hit && !(ti < hitT)) continue;  // an equal t keeps the face found first
      const CPoint3D h = PointAt(ti);
      bool inside = true;
      for (int j = 0; j < BvCollisionBox::kFaces && inside; ++j) {
        if (j == i || j == BvCollisionBox::kFaces - 1 - i) continue;
        inside = (box.faces[j].point - h).Dot(box.faces[j].normal) >= 0.0;
      }
      if (!inside) continue;
      if (!face && !t) return true;
      hit = true;
      hitFace = i;
      hitT = ti;
    }
    if (face) *face = hitFace;
    if (t) *t = hitT;
    return hit;
  }
};
