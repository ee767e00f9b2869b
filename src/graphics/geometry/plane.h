// A plane through a point with a normal: CPlane3D.
#pragma once

#include "graphics/geometry/point.h"

// A plane through a point with a (normally unit) normal.
class CPlane3D {
 public:
  CPoint3D point;
  CPoint3D normal;

  CPlane3D() = default;
  CPlane3D(const CPoint3D& p, const CPoint3D& n) : point(p), normal(n) {}

  // The signed distance of p for a unit normal, positive on the side the
  // normal points to.
  double Distance(const CPoint3D& p) const { return normal.Dot(p - point); }
  // The foot of p on the plane.
  void Project(const CPoint3D& p, CPoint3D& out) const { out = p - normal * Distance(p); }
};
