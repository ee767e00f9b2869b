/*
 * Turns shape dimensions into immediate-mode vertices on a GfxContext. The round shapes settle a
 * segment count, then open a primitive and feed it points from RingPoint or Arc, while ConeSide
 * supplies the normals of sloping sides. Cones, prisms and closed hemispheres finish by calling
 * DrawDisc or DrawEllipseOutline with their own segment count, so that rims meet vertex on vertex.
 * Surfaces drawn with culling on depend on counterclockwise winding seen from outside, which is
 * why loops run up the ring in one place and down it in another. GfxShapeEntry stands apart and
 * owns one display list id together with the context that made it.
 */
#include "graphics/mesh/solids.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/context/gfxcontext.h"

namespace {

constexpr double kPi = std::numbers::pi;

void Cull(GfxContext& gc, bool on) {
  if (on) {
    gc.Enable(GL_CULL_FACE);
  } else {
    gc.Disable(GL_CULL_FACE);
  }
}

// The normal and texture coordinate go first because GL attaches the current values to a vertex at
// the moment the vertex is given.
void Emit(GfxContext& gc, const CPoint3D& p, const CPoint3D& normal, double u, double v) {
  gc.Normal3dv(normal);
  gc.TexCoord2d(u, v);
  gc.Vertex3dv(p);
}

void Emit(GfxContext& gc, const CPoint3D& p, const CPoint3D& normal) {
  gc.Normal3dv(normal);
  gc.Vertex3dv(p);
}

// k = n gives a full turn, so a loop over 0..n closes its ring. With n = 4, k = 1 gives pi / 2.
double RingAngle(int k, int n) { return 2 * kPi * k / n; }

// Angle 0 lies on +y and growing angles turn towards +x, so ascending rings run clockwise seen
// from +z. Arc measures its angles the usual way instead, from +x counterclockwise.
CPoint3D RingPoint(const CPoint3D& c, double a, double rx, double ry, double z = 0) {
  return c + CPoint3D(rx * std::sin(a), ry * std::cos(a), z);
}

// The side normal of a cone at ring angle a: outward (s = 1) or inward.
struct ConeSide {
  double h, rb, rt, s;
  double length;
  ConeSide(double height, double base, double top, double sign)
      : h(height), rb(base), rt(top), s(sign), length(std::hypot(height, base - top)) {}
  // Perpendicular to the slanted side: for h = 3, rb = 4, rt = 0 the slant length is 5 and the
  // normal at a = 0 is (0, 0.6, 0.8).
  CPoint3D Normal(double a) const {
    // Zero height with equal radii has no slant to divide by.
    if (length == 0) return CPoint3D();
    return CPoint3D(std::sin(a) * h / length, std::cos(a) * h / length, (rb - rt) / length) * s;
  }
};

// The corner arc of a rounded rectangle: the q - 1 points strictly between
// the angles `from` and `to` (degrees), on the ellipse of radii rx, ry about
// the arc centre, each with its texture coordinate when `textured`.
void Arc(GfxContext& gc, const CPoint3D& centre, const CPoint3D& arcCentre, double from, double to, int q,
         double rx, double ry, double a, double b, bool textured) {
  // The end points are left to the caller. With q = 2, from 180 to 270 gives the one point at 225
  // degrees; with q = 1 nothing is emitted and the corner becomes a straight cut.
  for (int j = 1; j < q; ++j) {
    const double t = (from + (to - from) * j / q) * kPi / 180;
    const CPoint3D p = arcCentre + CPoint3D(rx * std::cos(t), ry * std::sin(t), 0);
    // p is relative to the rectangle's centre, so x from -a to a maps to 0..1, and likewise y with
    // b.
    if (textured) gc.TexCoord2d((p.x + a) / (2 * a), (p.y + b) / (2 * b));
    gc.Vertex3dv(centre + p);
  }
}

}  // namespace

void BvSolidBuilder::SetLevel(int newLevel) {
  // The comparison uses the value before clamping: at level 10, a request for 12 passes this test
  // and sets level 10 again.
  if (newLevel == level) return;
  level = std::clamp(newLevel, 1, 10);
  ellipseSegments = sphereSegments = cylinderSegments = level + 6;
}

// Stack 0 is the pole at z = -1 and stack m the pole at z = 1; m and n must not be zero.
CPoint3D BvSolidBuilder::UnitSpherePoint(int k, int m, int i, int n) {
  const double f = kPi * k / m, t = 2 * kPi * i / n;
  return CPoint3D(std::sin(t) * std::sin(f), std::cos(t) * std::sin(f), -std::cos(f));
}

// --- Flat shapes ---

void BvSolidBuilder::DrawRect(const CPoint3D& c, double a, double b) {
  const CPoint3D up(0, 0, 1);
  Cull(gc, false);
  gc.Begin(GL_TRIANGLE_STRIP);
  Emit(gc, c + CPoint3D(-a, -b, 0), up, 0, 0);
  Emit(gc, c + CPoint3D(-a, b, 0), up, 0, 1);
  Emit(gc, c + CPoint3D(a, -b, 0), up, 1, 0);
  Emit(gc, c + CPoint3D(a, b, 0), up, 1, 1);
  gc.End();
}

void BvSolidBuilder::DrawRectOutline(const CPoint3D& c, double a, double b) {
  const CPoint3D up(0, 0, 1);
  gc.Begin(GL_LINE_LOOP);
  Emit(gc, c + CPoint3D(-a, -b, 0), up, 0, 0);
  Emit(gc, c + CPoint3D(-a, b + 0x1p-22, 0), up, 0, 1);
  Emit(gc, c + CPoint3D(a, b, 0), up, 1, 1);
  Emit(gc, c + CPoint3D(a, -b, 0), up, 1, 0);
  gc.End();
}

void BvSolidBuilder::DrawRoundRect(const CPoint3D& c, double a, double b, double fx, double fy) {
  // dx and dy are the half sizes left between the corner centres: a = 10 with fx = 0.2 gives rx =
  // 2 and dx = 8.
  const double rx = a * fx, ry = b * fy, dx = a - rx, dy = b - ry;
  // Segments per quarter turn, rounded down: 9 segments give 2, and the levels 1..10 give 1 to 4.
  const int q = ellipseSegments / 4;
  auto vertex = [&](double x, double y) {
    gc.TexCoord2d((x + a) / (2 * a), (y + b) / (2 * b));
    gc.Vertex3dv(c + CPoint3D(x, y, 0));
  };
  auto strip = [&](double x0, double y0, double x1, double y1) {
    gc.Begin(GL_TRIANGLE_STRIP);
    gc.Normal3d(0, 0, 1);
    vertex(x0, y0);
    vertex(x0, y1);
    vertex(x1, y0);
    vertex(x1, y1);
    gc.End();
  };
  auto fan = [&](double cx, double cy, double x0, double y0, double from, double to, double x1, double y1) {
    gc.Begin(GL_TRIANGLE_FAN);
    gc.Normal3d(0, 0, 1);
    vertex(cx, cy);
    vertex(x0, y0);
    // The vertices before and after the arc are the exact corner points of the strips, so fans and
    // strips share them without gaps from rounding.
    Arc(gc, c, CPoint3D(cx, cy, 0), from, to, q, rx, ry, a, b, true);
    vertex(x1, y1);
    gc.End();
  };
  Cull(gc, false);
  // The middle strip takes the full height; the two side strips stop at the corner centres and
  // leave the corners to the fans.
  strip(-dx, -b, dx, b);
  strip(-a, -dy, -dx, dy);
  strip(dx, -dy, a, dy);
  fan(-dx, -dy, -a, -dy, 180, 270, -dx, -b);
  fan(dx, -dy, dx, -b, 270, 360, a, -dy);
  fan(-dx, dy, -dx, b, 90, 180, -a, dy);
  fan(dx, dy, a, dy, 0, 90, dx, b);
}

void BvSolidBuilder::DrawRoundRectOutline(const CPoint3D& c, double a, double b, double fx, double fy) {
  const double rx = a * fx, ry = b * fy, dx = a - rx, dy = b - ry;
  const int q = ellipseSegments / 4;
  auto vertex = [&](double x, double y) { gc.Vertex3dv(c + CPoint3D(x, y, 0)); };
  gc.Begin(GL_LINE_LOOP);
  gc.Normal3d(0, 0, 1);
  vertex(-dx, -b);
  // The outline runs clockwise seen from +z, up the left side first, so the arcs take their angles
  // in falling order, against the fans of DrawRoundRect.
  Arc(gc, c, CPoint3D(-dx, -dy, 0), 270, 180, q, rx, ry, a, b, false);
  vertex(-a, -dy);
  vertex(-a, dy);
  Arc(gc, c, CPoint3D(-dx, dy, 0), 180, 90, q, rx, ry, a, b, false);
  vertex(-dx, b);
  vertex(dx, b);
  Arc(gc, c, CPoint3D(dx, dy, 0), 90, 0, q, rx, ry, a, b, false);
  vertex(a, dy);
  vertex(a, -dy);
  // Starts at 360 rather than 0, because interpolating from 0 to 270 would sweep the other three
  // quarters.
  Arc(gc, c, CPoint3D(dx, -dy, 0), 360, 270, q, rx, ry, a, b, false);
  vertex(dx, -b);
  gc.End();
}

void BvSolidBuilder::DrawDisc(const CPoint3D& c, int count, bool doubleSided, bool facingDown, double rx,
                              double ry) {
  const int n = Count(count, ellipseSegments);
  // A count of 0 is kept as given by Count and draws nothing; this also guards the division in
  // RingAngle.
  if (n <= 0) return;
  const CPoint3D normal(0, 0, facingDown ? -1 : 1);
  Cull(gc, !doubleSided);
  gc.Begin(GL_TRIANGLE_FAN);
  Emit(gc, c, normal, 0.5, 0.5);
  for (int j = 0; j <= n; ++j) {
    // Each side is wound counterclockwise for its own viewer: descending for one above, ascending
    // for one below. One fixed direction would let culling remove one of the two facings.
    const int k = facingDown ? j : n - j;
    const double a = RingAngle(k, n);
    // Mirrored for the downward face, so that the image reads the right way round from below.
    const double u = facingDown ? 0.5 - 0.5 * std::sin(a) : 0.5 + 0.5 * std::sin(a);
    Emit(gc, RingPoint(c, a, rx, ry), normal, u, 0.5 + 0.5 * std::cos(a));
  }
  gc.End();
}

void BvSolidBuilder::DrawEllipseOutline(const CPoint3D& c, int count, bool ascending, double rx, double ry) {
  const int n = Count(count, ellipseSegments);
  if (n <= 0) return;
  gc.Begin(GL_LINE_STRIP);
  // The extra step to j = n repeats the first point, which closes the line strip.
  for (int j = 0; j <= n; ++j) {
    const double a = RingAngle(ascending ? j : n - j, n);
    Emit(gc, RingPoint(c, a, rx, ry), CPoint3D(std::sin(a), std::cos(a), 0));
  }
  gc.End();
}

// --- Boxes ---

namespace {

// The six faces of a box: normal, then four corners as signs of x, y, z
// with their texture coordinates.
struct BoxCorner {
  int x, y, z;
  double u, v;
};
struct BoxFace {
  CPoint3D normal;
  BoxCorner corners[4];
};
// Corners run counterclockwise seen from outside the box. DrawBox culls by this order, so a
// reordered face would vanish there.
const BoxFace kBoxFaces[6] = {
    {{0, 0, 1}, {{-1, -1, 1, 0, 0}, {1, -1, 1, 1, 0}, {1, 1, 1, 1, 1}, {-1, 1, 1, 0, 1}}},
    {{0, 0, -1}, {{-1, -1, -1, 0, 0}, {-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}}},
    {{0, 1, 0}, {{-1, 1, -1, 0, 0}, {-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, 1, -1, 1, 0}}},
    {{0, -1, 0}, {{-1, -1, -1, 0, 0}, {1, -1, -1, 1, 0}, {1, -1, 1, 1, 1}, {-1, -1, 1, 0, 1}}},
    {{1, 0, 0}, {{1, -1, -1, 0, 0}, {1, 1, -1, 1, 0}, {1, 1, 1, 1, 1}, {1, -1, 1, 0, 1}}},
    {{-1, 0, 0}, {{-1, -1, -1, 0, 0}, {-1, -1, 1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, 1, -1, 1, 0}}},
};

void BoxFaceVertices(GfxContext& gc, const CPoint3D& c, double a, double b, double d, const BoxFace& face) {
  for (const BoxCorner& corner : face.corners) {
    Emit(gc, c + CPoint3D(corner.x * a, corner.y * b, corner.z * d), face.normal, corner.u, corner.v);
  }
}

}  // namespace

void BvSolidBuilder::DrawBox(const CPoint3D& c, double a, double b, double d) {
  Cull(gc, true);
  gc.Begin(GL_QUADS);
  for (const BoxFace& face : kBoxFaces) BoxFaceVertices(gc, c, a, b, d, face);
  gc.End();
}

void BvSolidBuilder::DrawBoxOutline(const CPoint3D& c, double a, double b, double d) {
  // Neighbouring faces share edges, so each of the twelve edges is drawn twice.
  for (const BoxFace& face : kBoxFaces) {
    gc.Begin(GL_LINE_LOOP);
    BoxFaceVertices(gc, c, a, b, d, face);
    gc.End();
  }
}

// --- Ellipsoids ---

void BvSolidBuilder::DrawEllipsoid(const CPoint3D& c, bool hemisphere, bool closed, bool inside, int count,
                                   double rx, double ry, double rz) {
  const int n = Count(count, sphereSegments);
  if (n <= 0) return;
  const double s = inside ? -1 : 1;
  // Inside surfaces keep the outward winding and only flip their normals, so culling has to be off
  // for the inner side to show.
  Cull(gc, (!hemisphere || closed) && !inside);
  // A hemisphere uses stacks n to 2n of a sphere with 2n stacks. With n = 9, ring 9 of 18 is the
  // equator, the strips cover k = 10..17 and the last fan closes ring 17 to the pole.
  const int m = hemisphere ? 2 * n : n;
  const int first = hemisphere ? n + 1 : 2;
  // A pole is one vertex shared by all slices, so it takes a single u near the middle of the
  // image: n = 9 gives 1 - 4/9 = 5/9 outside.
  const double uPole = inside ? static_cast<double>(n / 2) / n : 1 - static_cast<double>(n / 2) / n;
  // The direction of u depends on the viewer's side, which keeps the image unmirrored both from
  // outside and from within.
  auto u = [&](int i) { return inside ? static_cast<double>(i) / n : 1 - static_cast<double>(i) / n; };
  // For a hemisphere v runs from 0 at the equator (k = n) to 1 at the pole (k = 2n), so the half
  // shows the full image height.
  auto v = [&](int k) { return hemisphere ? 2.0 * k / m - 1 : static_cast<double>(k) / m; };
  auto point = [&](int k, int i) {
    const double f = kPi * k / m, t = 2 * kPi * i / n;
    const CPoint3D unit(std::sin(f) * std::sin(t), std::sin(f) * std::cos(t), -std::cos(f));
    Emit(gc, c + CPoint3D(rx * unit.x, ry * unit.y, rz * unit.z), unit * s, u(i), v(k));
  };
  if (!hemisphere) {
    gc.Begin(GL_TRIANGLE_FAN);
    Emit(gc, c - CPoint3D(0, 0, rz), CPoint3D(0, 0, -s), uPole, 0);
    for (int i = 0; i <= n; ++i) point(1, i);
    gc.End();
  }
  for (int k = first; k <= m - 1; ++k) {
    gc.Begin(GL_TRIANGLE_STRIP);
    for (int i = n; i >= 0; --i) {
      point(k, i);
      point(k - 1, i);
    }
    gc.End();
  }
  gc.Begin(GL_TRIANGLE_FAN);
  Emit(gc, c + CPoint3D(0, 0, rz), CPoint3D(0, 0, s), uPole, 1);
  for (int i = n; i >= 0; --i) point(m - 1, i);
  gc.End();
  // The base reuses n so its rim matches the equator ring. It comes last because DrawDisc turns
  // culling on, which would hide an inside surface drawn afterwards.
  if (hemisphere && closed) DrawDisc(c, n, false, true, rx, ry);
}

void BvSolidBuilder::DrawEllipsoidOutline(const CPoint3D& c, bool hemisphere, double rx, double ry,
                                          double rz) {
  const int n = sphereSegments;
  gc.Begin(GL_LINE_LOOP);
  for (int k = n; k >= 0; --k) {
    const double a = RingAngle(k, n);
    Emit(gc, RingPoint(c, a, rx, ry), CPoint3D(std::sin(a), std::cos(a), 0));
  }
  gc.End();
  // For a hemisphere b runs from pi to 2 pi, where -sin b is not negative, so the two arcs stay
  // above the centre. Otherwise they are full loops, in the yz and the xz plane.
  const int total = hemisphere ? 2 * n : n, k0 = hemisphere ? n : 0;
  for (int ring = 0; ring < 2; ++ring) {
    gc.Begin(GL_LINE_STRIP);
    for (int k = k0; k <= total; ++k) {
      const double b = RingAngle(k, total);
      const CPoint3D normal =
          ring == 0 ? CPoint3D(0, std::cos(b), -std::sin(b)) : CPoint3D(std::cos(b), 0, -std::sin(b));
      Emit(gc, c + CPoint3D(rx * normal.x, ry * normal.y, rz * normal.z), normal);
    }
    gc.End();
  }
}

// --- Cones and prisms ---

void BvSolidBuilder::DrawCone(const CPoint3D& c, bool closed, bool inside, int count, double rb, double rt,
                              double h, double yScale) {
  const int n = Count(count, cylinderSegments);
  // Set before the early return, so the culling state changes even when nothing is drawn.
  Cull(gc, closed && !inside);
  if ((rb == 0 && rt == 0) || n <= 0) return;
  const ConeSide side(h, rb, rt, inside ? -1 : 1);
  auto u = [&](double a) { return inside ? a / (2 * kPi) : 1 - a / (2 * kPi); };
  const CPoint3D apexTop = c + CPoint3D(0, 0, h);
  gc.Begin(GL_TRIANGLE_STRIP);
  // The tip is emitted again for every ring point, because it needs that point's normal for smooth
  // shading. The exact test against 0 sends even a tiny radius to the general case.
  if (rt == 0) {
    for (int k = 0; k <= n; ++k) {
      const double a = RingAngle(k, n);
      Emit(gc, RingPoint(c, a, rb, rb * yScale), side.Normal(a), u(a), 0);
      Emit(gc, apexTop, side.Normal(a), 0.5, 1);
    }
  } else if (rb == 0) {
    for (int k = n; k >= 0; --k) {
      const double a = RingAngle(k, n);
      Emit(gc, RingPoint(c, a, rt, rt * yScale, h), side.Normal(a), u(a), 1);
      Emit(gc, c, side.Normal(a), 0.5, 0);
    }
  } else {
    for (int k = n; k >= 0; --k) {
      const double a = RingAngle(k, n);
      Emit(gc, RingPoint(c, a, rt, rt * yScale, h), side.Normal(a), u(a), 1);
      Emit(gc, RingPoint(c, a, rb, rb * yScale), side.Normal(a), u(a), 0);
    }
  }
  gc.End();
  if (closed) {
    if (rb != 0) DrawDisc(c, n, false, true, rb, rb * yScale);
    if (rt != 0) DrawDisc(apexTop, n, false, false, rt, rt * yScale);
  } else if (!inside) {
    if (rb != 0) DrawEllipseOutline(c, n, true, rb, rb * yScale);
    if (rt != 0) DrawEllipseOutline(apexTop, n, false, rt, rt * yScale);
  }
}

void BvSolidBuilder::DrawPrism(const CPoint3D& c, bool closed, int sides, double rb, double rt, double h,
                               double yScale) {
  const int n = sides;
  Cull(gc, closed);
  if ((rb == 0 && rt == 0) || n <= 0) return;
  const ConeSide side(h, rb, rt, 1);
  auto u = [](double a) { return 1 - a / (2 * kPi); };
  auto base = [&](int k, const CPoint3D& normal) {
    const double a = RingAngle(k, n);
    Emit(gc, RingPoint(c, a, rb, rb * yScale), normal, u(a), 0);
  };
  auto top = [&](int k, const CPoint3D& normal) {
    const double a = RingAngle(k, n);
    Emit(gc, RingPoint(c, a, rt, rt * yScale, h), normal, u(a), 1);
  };
  const CPoint3D apexTop = c + CPoint3D(0, 0, h);
  gc.Begin(GL_TRIANGLES);
  if (rt == 0) {
    for (int k = 0; k < n; ++k) {
      const CPoint3D normal = side.Normal(RingAngle(k, n));
      base(k, normal);
      Emit(gc, apexTop, normal, 0.5, 1);
      base(k + 1, normal);
    }
  } else if (rb == 0) {
    for (int k = n; k > 0; --k) {
      const CPoint3D normal = side.Normal(RingAngle(k, n));
      top(k, normal);
      Emit(gc, c, normal, 0.5, 0);
      top(k - 1, normal);
    }
  } else {
    for (int k = n; k > 0; --k) {
      const CPoint3D normal = side.Normal(RingAngle(k, n));
      top(k, normal);
      base(k, normal);
      top(k - 1, normal);
      base(k - 1, normal);
      top(k - 1, normal);
      base(k, normal);
    }
  }
  gc.End();
  if (closed) {
    if (rb != 0) DrawDisc(c, n, false, true, rb, rb * yScale);
    if (rt != 0) DrawDisc(apexTop, n, false, false, rt, rt * yScale);
  } else {
    if (rb != 0) DrawEllipseOutline(c, n, true, rb, rb * yScale);
    if (rt != 0) DrawEllipseOutline(apexTop, n, false, rt, rt * yScale);
  }
}

void BvSolidBuilder::DrawConeOutline(const CPoint3D& c, int count, double rb, double rt, double h,
                                     double yScale) {
  const int n = Count(count, cylinderSegments);
  if (n <= 0) return;
  int m = n % 4 == 0 ? 4 : n % 5 == 0 ? 5 : n % 6 == 0 ? 6 : 5;
  m = std::min(m, n);
  const ConeSide side(h, rb, rt, 1);
  gc.Begin(GL_LINES);
  for (int j = m; j >= 0; --j) {
    const double a = RingAngle(j, m);
    Emit(gc, RingPoint(c, a, rt, rt * yScale, h), side.Normal(a));
    Emit(gc, RingPoint(c, a, rb, rb * yScale), side.Normal(a));
  }
  gc.End();
  if (rb != 0) DrawEllipseOutline(c, n, true, rb, rb * yScale);
  if (rt != 0) DrawEllipseOutline(c + CPoint3D(0, 0, h), n, false, rt, rt * yScale);
}

// --- Shape lists ---

void GfxShapeEntry::Delete() {
  if (listId != 0 && context != nullptr) context->DeleteList(listId);
  listId = 0;
  context = nullptr;
}

void GfxShapeEntry::Renew(GfxContext& gc) {
  Delete();
  listId = gc.GenList();
  context = &gc;
}
