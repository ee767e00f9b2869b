// The point types: tolerance of the comparisons, division by zero,
// normalisation, axis choice, perpendiculars and interpolation.
#include "graphics/geometry/point.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/geometry/plane.h"

namespace {

constexpr double kTol = 1.0 / 4194304.0;  // 2^-22

TEST(PointCompare, ToleranceIsTwoToTheMinus22PerComponent) {
  struct Row {
    CPoint3D a, b;
    bool equal;
  };
  const Row rows[] = {
      {{0, 0, 0}, {1e-7, -1e-7, 2e-7}, true},
      {{0, 0, 0}, {0, 0, 3e-7}, false},
      {{0, 0, 0}, {0, 0, kTol}, false},  // a difference of exactly 2^-22 is unequal
      {{0, 0, 0}, {0, std::nextafter(kTol, 0.0), 0}, true},
      {{5, 5, 5}, {5, 5, 5 + 1e-6}, false},
      {{0, 0, 0}, {0, 0, NAN}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.b.x << "," << r.b.y << "," << r.b.z);
    EXPECT_EQ(r.a == r.b, r.equal);
    EXPECT_EQ(r.a != r.b, !r.equal);
    EXPECT_EQ(r.b == r.a, r.equal);
  }
  EXPECT_TRUE(CPoint2D(1, 2) == CPoint2D(1, 2 + 1e-7));
  EXPECT_FALSE(CPoint2D(1, 2) == CPoint2D(1, 3));
  EXPECT_TRUE(CPoint2D(1, 2) != CPoint2D(1, 3));
  EXPECT_TRUE(CPoint4D(1, 2, 3, 4) == CPoint4D(1, 2, 3, 4 + 2e-7));
  EXPECT_TRUE(CPoint4D(1, 2, 3, 4) != CPoint4D(1, 2, 3, 4 + kTol));
  EXPECT_TRUE(CPoint3D(1e-7, -2e-7, 0).IsNearZero());
  EXPECT_FALSE(CPoint3D(0, kTol, 0).IsNearZero());
}

TEST(PointArithmetic, DivisionByExactlyZero) {
  EXPECT_EQ(CPoint2D(3, 4) / 0.0, CPoint2D(0, 0));
  EXPECT_EQ(CPoint3D(3, 4, 5) / 0.0, CPoint3D(0, 0, 0));
  EXPECT_EQ(CPoint3D(3, 4, 5) / 2.0, CPoint3D(1.5, 2, 2.5));
  CPoint3D p(3, 4, 5);
  p /= 0.0;
  EXPECT_EQ(p, CPoint3D(3, 4, 5));
  p.DivideComponents(CPoint3D(2, 0, -5));
  EXPECT_EQ(p, CPoint3D(1.5, 4, -1));
  p.MultiplyComponents(CPoint3D(2, 0.5, 3));
  EXPECT_EQ(p, CPoint3D(3, 2, -3));
  // The homogeneous point divides without a test.
  CPoint4D h(1, -1, 0, 2);
  h /= 0.0;
  EXPECT_TRUE(std::isinf(h.x) && h.x > 0);
  EXPECT_TRUE(std::isinf(h.y) && h.y < 0);
  EXPECT_TRUE(std::isnan(h.z));
  CPoint2D q(2, 3);
  q *= CPoint2D(4, -1);
  EXPECT_EQ(q, CPoint2D(8, -3));
}

TEST(PointArithmetic, NormalizeReturnsTheOldLength) {
  CPoint3D p(3, 4, 0);
  EXPECT_EQ(p.Normalize(), 5.0);
  EXPECT_EQ(p.x, 0.6);
  EXPECT_EQ(p.y, 0.8);
  EXPECT_EQ(p.z, 0.0);
  CPoint3D zero;
  EXPECT_EQ(zero.Normalize(), 0.0);
  EXPECT_TRUE(zero.IsZero());
}

TEST(PointArithmetic, CrossProducts) {
  CPoint3D x(1, 0, 0);
  x.CrossWith(CPoint3D(0, 1, 0));
  EXPECT_EQ(x, CPoint3D(0, 0, 1));
  // The result may be one of the operands.
  CPoint3D a(1, 2, 3), b(-2, 0.5, 4);
  CPoint3D expected(2 * 4 - 3 * 0.5, 3 * -2 - 1 * 4, 1 * 0.5 - 2 * -2);
  a.Cross(a, b);
  EXPECT_EQ(a, expected);
  CPoint3D n;
  n.PlaneNormal(CPoint3D(0, 0, 0), CPoint3D(2, 0, 0), CPoint3D(2, 3, 0));
  EXPECT_EQ(n, CPoint3D(0, 0, 1));
  n.PlaneNormal(CPoint3D(1, 1, 1), CPoint3D(2, 2, 2), CPoint3D(3, 3, 3));
  EXPECT_TRUE(n.IsZero());
}

TEST(PointAxes, MaxAndMinAxisWithTies) {
  struct Row {
    CPoint3D v;
    int max, min;
  };
  const Row rows[] = {
      {{1, 2, 3}, 2, 0}, {{-3, 2, 1}, 0, 2}, {{1, -3, 2}, 1, 0}, {{2, 2, 1}, 0, 2},  // x wins a tie with y
      {{2, 1, 2}, 0, 1},  // z only when strictly larger; y is the smallest
      {{1, 2, 2}, 1, 0}, {{1, 1, 1}, 0, 0},  {{0, 0, 0}, 0, 0},  {{1, 1, 2}, 2, 0},
      {{3, 1, 1}, 0, 1},  // MinAxis: z only when strictly smaller
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.v.x << "," << r.v.y << "," << r.v.z);
    EXPECT_EQ(r.v.MaxAxis(), r.max);
    EXPECT_EQ(r.v.MinAxis(), r.min);
  }
}

TEST(PointAxes, PerpendicularFlagsChooseTheSigns) {
  const CPoint3D v(1, 2, 4);  // largest z: i = x, j = y
  struct Row {
    int flags;
    double x, y;
  };
  for (const Row& r : {Row{0, 1, 1}, Row{1, -1, 1}, Row{2, 1, -1}, Row{3, -1, -1}}) {
    CPoint3D p;
    v.Perpendicular(r.flags, p);
    EXPECT_EQ(p.x, r.x) << r.flags;
    EXPECT_EQ(p.y, r.y) << r.flags;
    EXPECT_EQ(p.Dot(v), 0.0) << r.flags;
  }
  CPoint3D p(9, 9, 9);
  CPoint3D().Perpendicular(0, p);
  EXPECT_TRUE(p.IsZero());
  // Largest x: i = y, j = z.
  CPoint3D q;
  CPoint3D(-5, 1, 2).Perpendicular(1, q);
  EXPECT_EQ(q, CPoint3D((2 * 1 + 1 * -1) / 5.0, -1, 1));
}

TEST(PointAxes, OrthogonalizeAndOrthonormalPair) {
  CPoint3D v(1, 1, 0);
  CPoint3D n;
  ASSERT_TRUE(v.OrthonormalPair(CPoint3D(1, 0, 0), n));
  EXPECT_EQ(v, CPoint3D(0, 1, 0));
  EXPECT_EQ(n, CPoint3D(0, 0, 1));  // unit (a × v)

  CPoint3D w(3, 2, 5);
  ASSERT_TRUE(w.Orthogonalize(CPoint3D(0, 0, 2)));
  EXPECT_EQ(w, CPoint3D(3, 2, 0) / std::sqrt(13.0));

  // Parallel inputs change nothing.
  CPoint3D p(0, 2, 0), m(7, 7, 7);
  EXPECT_FALSE(p.OrthonormalPair(CPoint3D(0, -5, 0), m));
  EXPECT_EQ(p, CPoint3D(0, 2, 0));
  EXPECT_EQ(m, CPoint3D(7, 7, 7));
  EXPECT_FALSE(p.Orthogonalize(CPoint3D()));
  EXPECT_EQ(p, CPoint3D(0, 2, 0));
}

TEST(PointInterpolation, LerpAndSlerp) {
  const CPoint3D a(1, 0, 0), b(0, 2, 0);
  CPoint3D out;
  a.Lerp(b, 0.25, out);
  EXPECT_EQ(out, CPoint3D(0.75, 0.5, 0));
  // At right angles: the weights are sines of the angle, applied to the
  // vectors as given (b keeps its length 2).
  a.Slerp(b, 0.5, out);
  EXPECT_EQ(out, CPoint3D(std::sqrt(0.5), 2 * std::sqrt(0.5), 0));
  a.Slerp(b, 0.0, out);
  EXPECT_EQ(out, a);
  a.Slerp(b, 1.0, out);
  EXPECT_EQ(out, b);
  // Nearly the same direction: linear.
  const CPoint3D c(1, 0.01, 0);
  a.Slerp(c * 3.0, 0.5, out);
  EXPECT_EQ(out, CPoint3D(2, 0.015, 0));
  // Opposite directions still give finite values.
  a.Slerp(-a, 0.5, out);
  EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
}

TEST(Plane, DistanceAndProjection) {
  const CPlane3D plane(CPoint3D(0, 0, 2), CPoint3D(0, 0, 1));
  EXPECT_EQ(plane.Distance(CPoint3D(5, 5, 5)), 3.0);
  EXPECT_EQ(plane.Distance(CPoint3D(5, 5, -1)), -3.0);
  CPoint3D foot;
  plane.Project(CPoint3D(5, -4, 7), foot);
  EXPECT_EQ(foot, CPoint3D(5, -4, 2));
}

}  // namespace
