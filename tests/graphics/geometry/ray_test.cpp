// Pick rays: closest points of segments, planes, cylinders, spheres and the
// ray against a collision box.
#include "graphics/geometry/ray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "graphics/geometry/collisionbox.h"

namespace {

TEST(Ray, DirectionAndLength) {
  const CRay3D r(CPoint3D(1, 1, 1), CPoint3D(4, 5, 1));
  EXPECT_EQ(r.length, 5.0);
  EXPECT_EQ(r.direction, CPoint3D(0.6, 0.8, 0));
  const CRay3D zero(CPoint3D(2, 2, 2), CPoint3D(2, 2, 2));
  EXPECT_EQ(zero.length, 0.0);
  EXPECT_TRUE(zero.direction.IsZero());
  const CRay3D none;
  EXPECT_TRUE(none.start.IsZero() && none.end.IsZero() && none.direction.IsZero());

  struct Row {
    CPoint3D p;
    bool unboundedStart, unboundedEnd;
    double t;
  };
  for (const Row& row :
       {Row{{-2, 0, 0}, false, false, 0}, Row{{-2, 0, 0}, true, false, -2}, Row{{9, 0, 0}, false, false, 5},
        Row{{9, 0, 0}, false, true, 9}, Row{{3, 7, 0}, false, false, 3}}) {
    const CRay3D x(CPoint3D(0, 0, 0), CPoint3D(5, 0, 0));
    EXPECT_EQ(x.ClampedParameter(row.p, row.unboundedStart, row.unboundedEnd), row.t) << row.p.x;
  }
}

TEST(RayClosest, SegmentPairs) {
  struct Row {
    const char* name;
    CRay3D a, b;
    bool unbounded;
    double t, s;
    int flags;
    double d2;
  };
  constexpr int kAStart = CRay3D::kClampedAtStart, kAEnd = CRay3D::kClampedAtEnd,
                kBStart = CRay3D::kOtherClampedAtStart, kBEnd = CRay3D::kOtherClampedAtEnd;
  const Row rows[] = {
      {"crossing", {{0, 0, 0}, {2, 0, 0}}, {{1, -1, 1}, {1, 1, 1}}, false, 1, 1, 0, 1},
      {"A past its end", {{0, 0, 0}, {1, 0, 0}}, {{3, -1, 0}, {3, 1, 0}}, false, 1, 1, kAEnd, 4},
      {"lines unbounded", {{0, 0, 0}, {1, 0, 0}}, {{3, -1, 0}, {3, 1, 0}}, true, 3, 1, 0, 0},
      {"A before start", {{0, 0, 0}, {1, 0, 0}}, {{-2, 0, 1}, {-2, 0, 3}}, false, 0, 0, kAStart | kBStart, 5},
      {"B past its end", {{0, 0, 0}, {4, 0, 0}}, {{2, 3, 1}, {2, 1, 1}}, false, 2, 2, kBEnd, 2},
      // Parallel: t = B.direction² = 1 and s = 0, both inside their segments.
      {"parallel", {{0, 0, 0}, {4, 0, 0}}, {{0, 1, 0}, {4, 1, 0}}, false, 1, 0, 0, 2},
      {"parallel unbounded", {{0, 0, 0}, {4, 0, 0}}, {{0, 1, 0}, {4, 1, 0}}, true, 1, 0, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    double t = -99, s = -99;
    EXPECT_EQ(r.a.ClosestParameters(r.b, t, s, r.unbounded), r.flags);
    EXPECT_NEAR(t, r.t, 1e-12);
    EXPECT_NEAR(s, r.s, 1e-12);
    CPoint3D p, q;
    EXPECT_EQ(r.a.ClosestPoints(r.b, p, q, r.unbounded), r.flags);
    EXPECT_EQ(p, r.a.start + r.a.direction * t);
    EXPECT_EQ(q, r.b.start + r.b.direction * s);
    EXPECT_NEAR(r.a.SquaredDistance(r.b, r.unbounded), r.d2, 1e-12);
  }
}

TEST(RayPlane, CrossingParallelAndInThePlane) {
  const CPlane3D floor(CPoint3D(0, 0, 1), CPoint3D(0, 0, 1));
  double t = 7;
  EXPECT_EQ(CRay3D(CPoint3D(0, 0, 5), CPoint3D(0, 0, 3)).IntersectPlane(floor, t), 1);
  EXPECT_EQ(t, 4.0);
  // Behind the start still counts: the line is infinite.
  EXPECT_EQ(CRay3D(CPoint3D(0, 0, 5), CPoint3D(0, 0, 7)).IntersectPlane(floor, t), 1);
  EXPECT_EQ(t, -4.0);
  t = 7;
  EXPECT_EQ(CRay3D(CPoint3D(0, 0, 1), CPoint3D(3, 0, 1)).IntersectPlane(floor, t), -1);
  EXPECT_EQ(t, 0.0);
  t = 7;
  EXPECT_EQ(CRay3D(CPoint3D(0, 0, 2), CPoint3D(3, 0, 2)).IntersectPlane(floor, t), 0);
  EXPECT_EQ(t, 0.0);
}

TEST(RayCylinder, InfiniteCylinder) {
  const CRay3D axis(CPoint3D(0, 0, -1), CPoint3D(0, 0, 1));
  double t1 = 9, t2 = 9;
  // Through the axis at right angles: two crossings 2 apart.
  EXPECT_EQ(CRay3D(CPoint3D(-5, 0, 0), CPoint3D(5, 0, 0)).IntersectCylinder(axis, 1.0, t1, t2), 2);
  EXPECT_LT(t1, t2);
  EXPECT_DOUBLE_EQ(t2 - t1, 2.0);
  EXPECT_DOUBLE_EQ(t1, 4.0);
  // Pointing the other way, still ordered.
  EXPECT_EQ(CRay3D(CPoint3D(5, 0, 3), CPoint3D(-5, 0, 3)).IntersectCylinder(axis, 1.0, t1, t2), 2);
  EXPECT_DOUBLE_EQ(t1, 4.0);
  EXPECT_DOUBLE_EQ(t2, 6.0);
  // Grazing: one crossing.
  EXPECT_EQ(CRay3D(CPoint3D(-5, 1, 0), CPoint3D(5, 1, 0)).IntersectCylinder(axis, 1.0, t1, t2), 1);
  EXPECT_EQ(t1, 5.0);
  EXPECT_EQ(t2, 5.0);
  // Missing it.
  EXPECT_EQ(CRay3D(CPoint3D(-5, 2, 0), CPoint3D(5, 2, 0)).IntersectCylinder(axis, 1.0, t1, t2), 0);
  EXPECT_EQ(t1, 0.0);
  EXPECT_EQ(t2, 0.0);
  // Parallel to the axis, inside or outside: no crossing, and no infinity
  // or NaN.
  for (double x : {0.0, 0.5, 3.0}) {
    t1 = t2 = 9;
    EXPECT_EQ(CRay3D(CPoint3D(x, 0, 0), CPoint3D(x, 0, 4)).IntersectCylinder(axis, 1.0, t1, t2), 0) << x;
    EXPECT_EQ(t1, 0.0);
    EXPECT_EQ(t2, 0.0);
  }
}

TEST(RayCylinder, CappedCylinderTouches) {
  const CRay3D axis(CPoint3D(0, 0, 0), CPoint3D(0, 0, 2));
  struct Row {
    const char* name;
    CRay3D segment;
    bool noCaps;
    int result;
  };
  const Row rows[] = {
      {"through the side", {{-3, 0, 1}, {3, 0, 1}}, false, -1},
      {"on the surface", {{-3, 1, 1}, {3, 1, 1}}, false, 1},
      {"beside it", {{-3, 2, 1}, {3, 2, 1}}, false, 0},
      {"segment ends short", {{-3, 0, 1}, {-2, 0, 1}}, false, 0},
      // Below the bottom cap, the axis clamped at its start: the segment's
      // line meets the cap's plane inside the rim, or outside it.
      {"below, toward the cap", {{2, 0, -2}, {0.5, 0, -0.5}}, false, -1},
      {"below, line meets the plane outside", {{0.3, 0, -0.2}, {5, 0, -0.5}}, false, 0},
      {"below, no caps", {{0.3, 0, -0.2}, {5, 0, -0.5}}, true, -1},
      // Slanting past the top cap's rim.
      {"past the top, slanting", {{0.5, 0, 2.5}, {3, 0, 5}}, false, -1},
      {"past the top, off to the side", {{3, 0, 2.5}, {6, 0, 5}}, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.segment.TouchesCylinder(axis, 1.0, r.noCaps), r.result);
    if (std::string(r.name).rfind("below", 0) == 0) {
      double t, s;
      EXPECT_TRUE(r.segment.ClosestParameters(axis, t, s, false) & CRay3D::kOtherClampedAtStart);
    }
  }
}

TEST(RaySphere, InsideOnAndApart) {
  const CRay3D r(CPoint3D(0, 0, 0), CPoint3D(4, 0, 0));
  struct Row {
    CPoint4D sphere;
    bool unboundedStart, unboundedEnd;
    int result;
  };
  const Row rows[] = {
      {{2, 1, 0, 2}, false, false, -1}, {{2, 1, 0, 1}, false, false, 1},  {{2, 1, 0, 0.5}, false, false, 0},
      {{-3, 0, 0, 1}, false, false, 0}, {{-3, 0, 0, 1}, true, false, -1}, {{7, 1, 0, 1}, false, false, 0},
      {{7, 1, 0, 1}, false, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.sphere.x << " r " << row.sphere.w);
    EXPECT_EQ(r.TouchesSphere(row.sphere, row.unboundedStart, row.unboundedEnd), row.result);
    EXPECT_EQ(r.TouchesPoint(CPoint3D(row.sphere.x, row.sphere.y, row.sphere.z), row.unboundedStart,
                             row.unboundedEnd, row.sphere.w * row.sphere.w),
              row.result);
  }
}

TEST(RayBox, UnitBoxFaces) {
  const BvCollisionBox box(CPoint3D(0, 0, 0), CPoint3D(1, 1, 1));
  struct Row {
    const char* name;
    CRay3D ray;
    bool hit;
    int face;
    double t;
  };
  const Row rows[] = {
      {"down onto z+", {{0, 0, 10}, {0, 0, -10}}, true, 5, 9},
      {"up onto z-", {{0, 0, -10}, {0, 0, -9}}, true, 0, 9},  // the length is no limit
      {"from inside", {{0, 0, 0}, {0, 0, -1}}, true, 0, 1},
      {"onto x-", {{-4, 0.5, 0.5}, {0, 0.5, 0.5}}, true, 1, 3},
      {"onto y+", {{0.2, 5, 0}, {0.2, 4, 0}}, true, 2, 4},
      {"along an edge", {{1, 1, 10}, {1, 1, 9}}, true, 5, 9},  // an edge counts as inside
      {"beside", {{1.5, 0, 10}, {1.5, 0, 9}}, false, 0, 0},
      {"behind the start", {{0, 0, 10}, {0, 0, 11}}, false, 0, 0},
      {"zero length", {{0, 0, 10}, {0, 0, 10}}, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int face = -1;
    double t = -1;
    EXPECT_EQ(r.ray.IntersectBox(box, &face, &t), r.hit);
    EXPECT_EQ(face, r.face);
    EXPECT_EQ(t, r.t);
    EXPECT_EQ(r.ray.IntersectBox(box, nullptr, nullptr), r.hit);
    EXPECT_EQ(r.ray.IntersectBox(box, nullptr, &t, 0, 0, 0), r.hit);
    EXPECT_EQ(t, r.t);
  }
  // Onto the edge of z- and x-: both at t = 2 (a direction of exact
  // components, not unit, so that both t are exact); the first in face order
  // wins.
  CRay3D edge;
  edge.start = CPoint3D(-3, 0, -3);
  edge.direction = CPoint3D(1, 0, 1);
  int face = -1;
  double t = -1;
  EXPECT_TRUE(edge.IntersectBox(box, &face, &t));
  EXPECT_EQ(face, 0);
  EXPECT_EQ(t, 2.0);
}

// The box test agrees with dense sampling along the ray on a fixed random set
// of oriented boxes and rays.
TEST(RayBox, AgreesWithSamplingAlongTheRay) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int hits = 0;
  for (int n = 0; n < 300; ++n) {
    CQuaternion q(u(rng), u(rng), u(rng), u(rng));
    q.Normalize();
    const BvCmpntBox record{
        {u(rng), u(rng), u(rng)},
        {0.3 + 0.7 * std::fabs(u(rng)), 0.3 + 0.7 * std::fabs(u(rng)), 0.3 + 0.7 * std::fabs(u(rng))}};
    BvCollisionBox box;
    box.Build(record, q);
    box.BuildFaces(false);
    const CPoint3D from(u(rng) * 4, u(rng) * 4, u(rng) * 4);
    const CRay3D ray(from, CPoint3D(u(rng), u(rng), u(rng)) * 1.5);
    int face = -1;
    double t = -1;
    const bool hit = ray.IntersectBox(box, &face, &t);

    // The first sample inside the box, in the box's own frame.
    CQuaternion conj;
    q.Conjugate(conj);
    const auto inside = [&](double s) {
      CPoint3D local;
      conj.Rotate(ray.PointAt(s) - record.centre, local);
      return std::fabs(local.x) <= record.halfSize.x && std::fabs(local.y) <= record.halfSize.y &&
             std::fabs(local.z) <= record.halfSize.z;
    };
    const double step = 1e-3;
    double first = -1;
    for (double s = 0; s < 20; s += step)
      if (inside(s)) {
        first = s;
        break;
      }
    SCOPED_TRACE(n);
    if (first < 0) {
      EXPECT_FALSE(hit);
      continue;
    }
    if (first == 0) continue;  // starts inside: the hit is the exit face
    ++hits;
    ASSERT_TRUE(hit);
    EXPECT_NEAR(t, first, step);
    // The face hit is the one whose plane holds the hit point.
    EXPECT_NEAR(box.faces[face].Distance(ray.PointAt(t)), 0.0, 1e-9);
  }
  EXPECT_GT(hits, 20);
}

}  // namespace
