/*
 * Blends two vectors by the angle between them, measured on unit copies so their lengths blend
 * too.
 */
#include "graphics/geometry/point.h"

#include <algorithm>
#include <cmath>

void CPoint3D::Slerp(const CPoint3D& b, double t, CPoint3D& out) const {
  CPoint3D na = *this, nb = b;
  na.Normalize();
  nb.Normalize();
  const double d = na.Dot(nb);
  // For equal directions s would be 0 and the division below 0/0.
  if (d > 0.9995) {
    out = *this * (1.0 - t) + b * t;
    return;
  }
  const double theta = std::acos(std::clamp(d, -1.0, 1.0));
  const double s = std::sin(theta);
  out = *this * std::sin((1.0 - t) * theta) / s + b * std::sin(t * theta) / s;
}
