// Quaternions: products and rotation, agreement with the matrices, Euler
// angles as stored positions use them, look rotations and interpolation.
#include "graphics/geometry/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;

bool Finite(const CQuaternion& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// A fixed set of unit quaternions and vectors.
struct Samples {
  std::vector<CQuaternion> rotations;
  std::vector<CPoint3D> vectors;
  Samples() {
    std::mt19937 rng(1234);
    std::normal_distribution<double> g;
    for (int i = 0; i < 300; ++i) {
      CQuaternion q(g(rng), g(rng), g(rng), g(rng));
      q.Normalize();
      rotations.push_back(q);
      vectors.emplace_back(g(rng) * 3, g(rng) * 3, g(rng) * 3);
    }
  }
};

const Samples& TheSamples() {
  static const Samples s;
  return s;
}

TEST(Quaternion, HamiltonProductAndConjugate) {
  const CQuaternion i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0);
  CQuaternion r;
  i.Multiply(j, r);
  EXPECT_EQ(r, k);
  j.Multiply(i, r);
  EXPECT_EQ(r, CQuaternion(0, 0, -1, 0));
  const CQuaternion q(1, 2, 3, 4);
  q.Conjugate(r);
  EXPECT_EQ(r, CQuaternion(-1, -2, -3, 4));
  // q·q* = |q|²; the output may be an operand.
  CQuaternion p = q;
  p.Multiply(r, p);
  EXPECT_EQ(p, CQuaternion(0, 0, 0, 30));
  CQuaternion n = q;
  n.Normalize();
  EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z + n.w * n.w, 1.0, 1e-15);
  CQuaternion zero(0, 0, 0, 0);
  zero.Normalize();
  EXPECT_EQ(zero, CQuaternion(0, 0, 0, 0));
  EXPECT_EQ(CQuaternion(), CQuaternion(0, 0, 0, 1));
}

TEST(Quaternion, RotationFollowsTheRightHandRule) {
  CQuaternion q;
  q.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 2);
  CPoint3D v;
  q.Rotate(CPoint3D(1, 0, 0), v);
  EXPECT_EQ(v, CPoint3D(0, 1, 0));
  q.RotateInverse(CPoint3D(0, 1, 0), v);
  EXPECT_EQ(v, CPoint3D(1, 0, 0));
  q.GetZAxis(v);
  EXPECT_EQ(v, CPoint3D(0, 0, 1));
  CQuaternion turned;
  q.Transform(CQuaternion(1, 0, 0, 0), turned);  // a pure vector turned
  EXPECT_EQ(turned, CQuaternion(0, 1, 0, 0));
  // The axis is taken as given.
  q.SetAxisAngle(CPoint3D(0, 0, 2), kPi);
  EXPECT_EQ(q, CQuaternion(0, 0, 2, 0));
}

TEST(Quaternion, MatrixAndAxisFormsAgreeOnASampleSet) {
  const Samples& s = TheSamples();
  for (size_t n = 0; n < s.rotations.size(); ++n) {
    const CQuaternion& q = s.rotations[n];
    const CPoint3D& v = s.vectors[n];
    SCOPED_TRACE(n);
    CMatrix4D m;
    q.ToRotation(&m);
    CPoint3D byMatrix, byQuaternion, back, zAxis, turnedZ;
    m.TransformPoint(v, byMatrix);
    q.Rotate(v, byQuaternion);
    EXPECT_EQ(byMatrix, byQuaternion);
    q.RotateInverse(byQuaternion, back);
    EXPECT_EQ(back, v);
    q.GetZAxis(zAxis);
    q.Rotate(CPoint3D(0, 0, 1), turnedZ);
    EXPECT_EQ(zAxis, turnedZ);
    // The three axes at once, exactly as Rotate gives them one by one.
    CPoint3D axes[3];
    q.RotateAxes(axes);
    for (int k = 0; k < 3; ++k) {
      CPoint3D unit, one;
      unit[k] = 1.0;
      q.Rotate(unit, one);
      EXPECT_TRUE(axes[k].x == one.x && axes[k].y == one.y && axes[k].z == one.z) << k;
    }

    // The matrix of a unit axis and angle is the quaternion's.
    CPoint3D axis;
    double angle;
    q.ToAxisAngle(axis, angle);
    EXPECT_NEAR(axis.Length(), 1.0, 1e-12);
    CMatrix4D r;
    r.SetRotationRad(angle, axis);
    CQuaternion fromAxis;
    fromAxis.SetAxisAngle(axis, angle);
    EXPECT_EQ(fromAxis, q);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(r.m[i], m.m[i], 1e-12) << i;

    // Back from the matrix: the same rotation, up to the sign of all four.
    CQuaternion f;
    f.FromRotation(m);
    ASSERT_TRUE(Finite(f));
    const double sign = f.x * q.x + f.y * q.y + f.z * q.z + f.w * q.w < 0 ? -1.0 : 1.0;
    EXPECT_EQ(CQuaternion(f.x * sign, f.y * sign, f.z * sign, f.w * sign), q);
  }
  CMatrix4D untouched;
  untouched.m[12] = 9;
  CQuaternion().ToRotation(nullptr);  // writes nothing, and does not crash
  CQuaternion(0, 0, 1, 0).ToRotation(&untouched);
  EXPECT_EQ(untouched.m[12], 0.0);
  EXPECT_EQ(untouched.m[0], -1.0);
}

// Half turns (w = 0): the rounded diagonal of their matrices puts a square
// root's argument a hair below 0 for many axes. The magnitudes come out
// right; the signs, taken from elements that are 0 up to rounding, are not
// determined for an exact half turn.
TEST(Quaternion, FromRotationOfHalfTurnsIsFinite) {
  const Samples& s = TheSamples();
  for (size_t n = 0; n < s.vectors.size(); ++n) {
    CQuaternion q(s.vectors[n].x, s.vectors[n].y, s.vectors[n].z, 0);
    q.Normalize();
    CMatrix4D m;
    q.ToRotation(&m);
    CQuaternion f;
    f.FromRotation(m);
    ASSERT_TRUE(Finite(f)) << n;
    EXPECT_EQ(CQuaternion(std::fabs(f.x), std::fabs(f.y), std::fabs(f.z), f.w),
              CQuaternion(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z), 0))
        << n;
  }
}

TEST(Quaternion, AxisAngleOfRoundedUnitQuaternionIsFinite) {
  CPoint3D axis;
  double angle = 0;
  CQuaternion(0, 0, 0, 1.0000000000000002).ToAxisAngle(axis, angle);
  EXPECT_EQ(angle, 0.0);
  EXPECT_TRUE(axis.IsZero());
  CQuaternion(0, 1, 0, -1.0000000000000002).ToAxisAngle(axis, angle);
  EXPECT_EQ(angle, 2 * kPi);
  CQuaternion(0, 0, 0, 1).ToAxisAngle(axis, angle);
  EXPECT_EQ(angle, 0.0);
}

TEST(Quaternion, AxisBetweenTwoVectors) {
  const CPoint3D x(1, 0, 0), y(0, 1, 0);
  CQuaternion q;
  // axis·(v × u) < 0: the angle stays positive.
  q.SetAxisBetween(x, y, CPoint3D(0, 0, 1));
  CPoint3D v;
  q.Rotate(x, v);
  EXPECT_EQ(v, y);
  // The opposite axis gives the negated angle: the same turn.
  q.SetAxisBetween(x, y, CPoint3D(0, 0, -1));
  q.Rotate(x, v);
  EXPECT_EQ(v, y);
  // Unit vectors whose dot product rounds beyond 1 still give an angle.
  const CPoint3D u(0.6, 0.8, 0), longer = u * (1 + 4e-16);
  ASSERT_GT(u.Dot(longer), 1.0);
  q.SetAxisBetween(u, longer, CPoint3D(0, 0, 1));
  EXPECT_TRUE(Finite(q));
  EXPECT_EQ(q, CQuaternion());
}

TEST(QuaternionEuler, SingleAxisRoundTripsSeveralAxesDoNot) {
  CQuaternion q;
  q.SetEuler(CPoint3D(0, 0, 0));
  EXPECT_EQ(q, CQuaternion(0, 0, 0, 1));
  CPoint3D angles;
  for (const CPoint3D& a : {CPoint3D(0.3, 0, 0), CPoint3D(0, -0.7, 0), CPoint3D(0, 0, 1.2)}) {
    q.SetEuler(a);
    q.ToEuler(angles);
    EXPECT_EQ(angles, a);
    EXPECT_EQ(q.GetEulerX(), angles.x);
    EXPECT_EQ(q.GetEulerY(), angles.y);
    EXPECT_EQ(q.GetEulerZ(), angles.z);
  }
  // Kept as stored positions expect: SetEuler builds qy·qx·qz, ToEuler reads
  // qz·qy·qx, so angles about several axes come back different.
  q.SetEuler(CPoint3D(0.3, 0.5, 0.7));
  q.ToEuler(angles);
  EXPECT_NE(angles, CPoint3D(0.3, 0.5, 0.7));
  CQuaternion qx, qy, qz, t, built;
  qx.SetAxisAngle(CPoint3D(1, 0, 0), 0.3);
  qy.SetAxisAngle(CPoint3D(0, 1, 0), 0.5);
  qz.SetAxisAngle(CPoint3D(0, 0, 1), 0.7);
  qy.Multiply(qx, t);
  t.Multiply(qz, built);
  EXPECT_EQ(q, built);
  // ToEuler inverts qz·qy·qx.
  qz.Multiply(qy, t);
  t.Multiply(qx, built);
  built.ToEuler(angles);
  EXPECT_EQ(angles, CPoint3D(0.3, 0.5, 0.7));
}

TEST(QuaternionEuler, PoleRoundingGivesAFiniteAngle) {
  // 2(wy - xz) rounds above 1 for this rotation of a quarter turn about y.
  const double h = std::sqrt(0.5) * (1 + 2e-16);
  CQuaternion q(0, h, 0, h);
  EXPECT_GT(2.0 * (q.w * q.y - q.x * q.z), 1.0);
  CPoint3D angles;
  q.ToEuler(angles);
  EXPECT_EQ(angles.y, kPi / 2);
  EXPECT_EQ(q.GetEulerY(), kPi / 2);
}

TEST(QuaternionLook, LooksAlongForwardWithUpAbove) {
  CQuaternion q(0.1, 0.2, 0.3, 0.9);
  ASSERT_TRUE(q.SetLookRotation(CPoint3D(0, 0, -1), CPoint3D(0, 1, 0)));
  EXPECT_EQ(q, CQuaternion());

  // Parallel inputs: false, and the old value stays.
  const CQuaternion before = q = CQuaternion(0.1, 0.2, 0.3, 0.9);
  EXPECT_FALSE(q.SetLookRotation(CPoint3D(0, 1, 0), CPoint3D(0, 2, 0)));
  EXPECT_EQ(q.x, before.x);
  EXPECT_EQ(q.w, before.w);

  // The rotation takes forward to -z and up (its part at right angles to
  // forward) to +y.
  const Samples& s = TheSamples();
  for (size_t n = 0; n + 1 < s.vectors.size(); n += 2) {
    CPoint3D f = s.vectors[n], u = s.vectors[n + 1];
    f.Normalize();
    CQuaternion look;
    ASSERT_TRUE(look.SetLookRotation(f, u));
    CPoint3D upRight = u, side, v;
    ASSERT_TRUE(upRight.OrthonormalPair(f, side));
    look.Rotate(f, v);
    EXPECT_EQ(v, CPoint3D(0, 0, -1)) << n;
    look.Rotate(upRight, v);
    EXPECT_EQ(v, CPoint3D(0, 1, 0)) << n;
  }
}

TEST(QuaternionSlerp, EndsLinearBandAndLongArc) {
  const Samples& s = TheSamples();
  const CQuaternion& a = s.rotations[0];
  CQuaternion out;
  for (double t : {0.0, 0.3, 1.0}) {
    a.Slerp(out, a, t);
    EXPECT_EQ(out, a) << t;
  }
  // A quarter turn about z, halved.
  CQuaternion b;
  b.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 2);
  CQuaternion().Slerp(out, b, 0.5);
  CQuaternion half;
  half.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 4);
  EXPECT_EQ(out, half);
  CQuaternion().Slerp(out, b, 1.0);
  EXPECT_EQ(out, b);

  // d = 0.9996: a linear blend, normalised.
  const double d = 0.9996;
  const CQuaternion near(0, 0, std::sqrt(1 - d * d), d);
  CQuaternion().Slerp(out, near, 0.5);
  CQuaternion lin(0, 0, near.z / 2, (1 + d) / 2);
  lin.Normalize();
  EXPECT_EQ(out, lin);
  EXPECT_EQ(out.x, lin.x);
  EXPECT_EQ(out.z, lin.z);

  // A negative dot product: no flip of b; the path ends at b itself, not -b,
  // and passes the long way round.
  const CQuaternion far(0, 0, std::sin(0.9 * kPi), std::cos(0.9 * kPi));  // d = cos(0.9π) < 0
  CQuaternion().Slerp(out, far, 1.0);
  EXPECT_EQ(out, far);
  CQuaternion().Slerp(out, far, 0.5);
  EXPECT_EQ(out, CQuaternion(0, 0, std::sin(0.45 * kPi), std::cos(0.45 * kPi)));
}

}  // namespace
