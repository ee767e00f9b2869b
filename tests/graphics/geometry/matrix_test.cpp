// The matrices: element order, products, inverses of regular and singular
// matrices, and the rotation about an axis.
#include "graphics/geometry/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Checks products, inverses and rotations on matrices small enough to work out by hand, and on
// random ones from fixed seeds. NearMatrix compares element by element: a tolerance of 0.0 demands
// equal elements, and a NaN fails because the test is a negated <=. Points compared with EXPECT_EQ
// go through their own operator==, which forgives tiny rounding differences, such as those of a 90
// degree turn.
bool NearMatrix(const CMatrix4D& a, const CMatrix4D& b, double tol) {
  for (int i = 0; i < 16; ++i)
    if (!(std::fabs(a.m[i] - b.m[i]) <= tol)) return false;
  return true;
}

// The generator is taken by reference so that it advances; a copy would give the same matrix on
// every call.
CMatrix4D RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  CMatrix4D m;
  for (double& e : m.m) e = u(rng);
  return m;
}

TEST(Matrix4D, ColumnMajorWithTranslationInTwelveToFourteen) {
  CMatrix4D t;
  t.SetTranslation(CPoint3D(1, 2, 3));
  EXPECT_EQ(t.m[12], 1.0);
  EXPECT_EQ(t.m[13], 2.0);
  EXPECT_EQ(t.m[14], 3.0);
  EXPECT_EQ(t.At(0, 3), 1.0);
  CPoint3D p;
  t.TransformPoint(CPoint3D(10, 20, 30), p);
  EXPECT_EQ(p, CPoint3D(11, 22, 33));

  // No division by w: a projective row leaves the point as it is.
  CMatrix4D proj;
  // Element 3 is row 3, column 0, so w becomes 1 * 2 + 5 * 1 = 7 for the point below.
  // TransformPoint ignores that row, while Transform returns it.
  proj.m[3] = 1.0;
  proj.m[15] = 5.0;
  proj.TransformPoint(CPoint3D(2, 3, 4), p);
  EXPECT_EQ(p, CPoint3D(2, 3, 4));
  CPoint4D h;
  proj.Transform(CPoint4D(2, 3, 4, 1), h);
  EXPECT_EQ(h, CPoint4D(2, 3, 4, 7));
}

TEST(Matrix4D, ProductAppliesTheRightFactorFirst) {
  CMatrix4D rot, move, both;
  rot.SetRotation(90, 0, 0, 1);
  move.SetTranslation(CPoint3D(5, 0, 0));
  // The point (1, 0, 0) first moves to (6, 0, 0), and the quarter turn about z then takes it to
  // (0, 6, 0).
  CMatrix4D::Multiply(both, rot, move);  // move, then turn
  CPoint3D p;
  both.TransformPoint(CPoint3D(1, 0, 0), p);
  EXPECT_EQ(p, CPoint3D(0, 6, 0));
  CMatrix4D::Multiply(both, move, rot);  // turn, then move
  both.TransformPoint(CPoint3D(1, 0, 0), p);
  EXPECT_EQ(p, CPoint3D(5, 1, 0));
  // The output may be an operand.
  CMatrix4D a = rot;
  CMatrix4D::Multiply(a, a, move);
  CMatrix4D::Multiply(both, rot, move);
  EXPECT_TRUE(NearMatrix(a, both, 0.0));
}

TEST(Matrix4D, TransposeMinorAndDeterminant) {
  CMatrix4D m;
  // Sixteen different values, so an element that lands in the wrong place shows up.
  for (int i = 0; i < 16; ++i) m.m[i] = i + 1;
  CMatrix4D t = m;
  t.Transpose();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.At(r, c), m.At(c, r));
  CMat3D minor;
  m.Minor(1, 2, minor);  // rows 0, 2, 3 and columns 0, 1, 3
  // Listed column by column, because CMat3D stores its elements in that order too.
  const double expected[9] = {m.At(0, 0), m.At(2, 0), m.At(3, 0), m.At(0, 1), m.At(2, 1),
                              m.At(3, 1), m.At(0, 3), m.At(2, 3), m.At(3, 3)};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(minor.m[i], expected[i]);

  CMatrix4D d;
  d.SetZero();
  d.At(0, 0) = 2;
  d.At(1, 1) = 3;
  d.At(2, 2) = 4;
  d.At(3, 3) = 5;
  // The 7 lies off the diagonal and adds nothing: 2 * 3 * 4 * 5 = 120.
  d.At(0, 3) = 7;  // upper triangular: the determinant is the diagonal's product
  EXPECT_EQ(d.Determinant(), 120.0);
  d.Transpose();
  EXPECT_EQ(d.Determinant(), 120.0);
}

TEST(Matrix4D, InverseTimesMatrixIsIdentity) {
  std::mt19937 rng(20240611);
  for (int n = 0; n < 200; ++n) {
    const CMatrix4D m = RandomMatrix(rng);
    CMatrix4D inv = m;
    // Invert works in place and returns the determinant of the matrix as it was before, so m is
    // kept for the comparisons.
    const double det = inv.Invert();
    ASSERT_NE(det, 0.0);
    EXPECT_NEAR(det, m.Determinant(), 1e-12 * (1 + std::fabs(det)));
    CMatrix4D product;
    CMatrix4D::Multiply(product, m, inv);
    // Scaled by the condition of the matrix, through the determinant.
    const double tol = 1e-12 * (1.0 + 1.0 / std::fabs(det)) * 1e3;
    EXPECT_TRUE(NearMatrix(product, CMatrix4D(), tol)) << "matrix " << n << " det " << det;
    CMatrix4D out;
    EXPECT_EQ(m.GetInverse(out), det);
    EXPECT_TRUE(NearMatrix(out, inv, 0.0));
  }
}

TEST(Matrix4D, SingularMatrixIsLeftAloneOrGivesZeros) {
  CMatrix4D m;
  for (int i = 0; i < 16; ++i) m.m[i] = i + 1;
  // With a whole column of zeros the determinant comes out as exactly 0.0, with no rounding
  // residue to pass for a regular matrix.
  m.m[4] = m.m[5] = m.m[6] = m.m[7] = 0.0;  // a zero column
  const CMatrix4D before = m;
  EXPECT_EQ(m.Invert(), 0.0);
  EXPECT_TRUE(NearMatrix(m, before, 0.0));
  // A new matrix is the identity, so the zeros expected below prove that GetInverse wrote to its
  // output.
  CMatrix4D out;
  EXPECT_EQ(m.GetInverse(out), 0.0);
  for (double e : out.m) EXPECT_EQ(e, 0.0);
}

TEST(Matrix3D, InverseTimesMatrixIsIdentity) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int n = 0; n < 200; ++n) {
    CMat3D m;
    for (double& e : m.m) e = u(rng);
    CMat3D inv = m;
    const double det = inv.Invert();
    ASSERT_NE(det, 0.0);
    CMat3D product;
    // The output is the last argument here, whereas CMatrix4D::Multiply takes it first.
    CMat3D::Multiply(inv, m, product);
    // The tolerance grows as the determinant shrinks: about 2e-9 for a determinant of 1, about
    // 1e-6 for 0.001.
    const double tol = 1e-12 * (1.0 + 1.0 / std::fabs(det)) * 1e3;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.At(r, c), r == c ? 1.0 : 0.0, tol) << n;
  }
  CMat3D singular;
  singular.m[3] = 0;
  singular.m[4] = 0;  // column 1 zero
  const CMat3D before = singular;
  EXPECT_EQ(singular.Invert(), 0.0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(singular.m[i], before.m[i]);
  CMat3D out;
  EXPECT_EQ(singular.GetInverse(out), 0.0);
  for (double e : out.m) EXPECT_EQ(e, 0.0);
}

TEST(Matrix3D, CofactorTransposeAndTransform) {
  CMat3D m;
  for (int i = 0; i < 9; ++i) m.m[i] = (i * 7) % 5 + 0.5 * i;
  // The determinant by expansion along any row, from the cofactors.
  for (int r = 0; r < 3; ++r) {
    // The terms are added without alternating signs, so Cofactor has to return the signed value
    // and not the bare minor.
    const double det =
        m.At(r, 0) * m.Cofactor(r, 0) + m.At(r, 1) * m.Cofactor(r, 1) + m.At(r, 2) * m.Cofactor(r, 2);
    EXPECT_NEAR(det, m.Determinant(), 1e-12) << r;
  }
  CMat3D t = m;
  t.Transpose();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.At(r, c), m.At(c, r));
  CPoint3D v;
  m.Transform(CPoint3D(1, 0, 0), v);
  // The x unit vector picks out column 0, which is elements 0 to 2.
  EXPECT_EQ(v, CPoint3D(m.m[0], m.m[1], m.m[2]));
}

// Rotation about an axis, in both matrix types.
TEST(MatrixRotation, AxisNormalisedOutsideTheBand) {
  struct Row {
    CPoint3D axis;
    CPoint3D expected;  // (1, 0, 0) turned by 90 degrees
  };
  const double s = 0.9995;  // squared length 0.99900025: used as it is
  const Row rows[] = {
      {{0, 0, 1}, {0, 1, 0}},
      {{0, 0, 2}, {0, 1, 0}},
      {{0, 0, 0.5}, {0, 1, 0}},
      {{0, 0, s}, {0, s, 0}},  // not normalised: the sine term carries the length
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "axis z " << r.axis.z);
    CMatrix4D m4;
    m4.SetRotation(90, r.axis.x, r.axis.y, r.axis.z);
    CPoint3D p;
    m4.TransformPoint(CPoint3D(1, 0, 0), p);
    // The last row differs from a unit result by 0.0005, far more than the point comparison
    // forgives, so normalising that axis would fail here.
    EXPECT_EQ(p, r.expected);
    EXPECT_EQ(m4.m[15], 1.0);
    EXPECT_EQ(m4.m[12], 0.0);
    CMat3D m3;
    m3.SetRotation(90, r.axis.x, r.axis.y, r.axis.z);
    // Compared exactly, so a change to the rotation arithmetic of one matrix type must be made in
    // the other as well.
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) EXPECT_EQ(m3.At(row, c), m4.At(row, c));
  }
  CMatrix4D a, b;
  a.SetRotation(90, 0, 0, 1);
  b.SetRotation(90, 0, 0, 2);
  EXPECT_TRUE(NearMatrix(a, b, 0.0));
  // The band: the axis (0, 0, 0.9995) keeps its length in the diagonal term.
  CMatrix4D band;
  band.SetRotationRad(bvgeom::kPi, CPoint3D(0, 0, s));
  // At a half turn the cosine is -1, so the zz element s * s * (1 - cos) + cos becomes 2 * s * s -
  // 1, about 0.998. A normalised axis would give 1.
  EXPECT_NEAR(band.At(2, 2), 2 * s * s - 1, 1e-15);
  // A zero axis gives cos(angle) on the diagonal.
  CMatrix4D zero;
  zero.SetRotationRad(0.5, CPoint3D());
  EXPECT_NEAR(zero.m[0], std::cos(0.5), 1e-15);
  EXPECT_EQ(zero.m[1], 0.0);
}

TEST(MatrixRotation, MirroredFrames) {
  CMatrix4D m;
  EXPECT_FALSE(m.IsMirrored());
  m.SetRotation(33, 1, 2, 3);
  EXPECT_FALSE(m.IsMirrored());
  // Negating one column flips the sign of the determinant, which turns a plain rotation into a
  // mirrored frame.
  m.m[0] = -m.m[0];
  m.m[1] = -m.m[1];
  m.m[2] = -m.m[2];
  EXPECT_TRUE(m.IsMirrored());
}

}  // namespace
