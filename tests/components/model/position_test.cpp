// Position records: angles and orientation, turning about pivots, blends,
// composition and its inverse, the transform, and the archive form.
#include "components/model/position.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "archive/archive.h"
#include "platform/sys/folders.h"
#include "uiseam/appmessagebox.h"

namespace {

constexpr double kTol = 1e-9;
// Sine and cosine of 45 degrees, which are the two non-zero components of a 90 degree turn about a
// main axis.
const double kHalf = std::sqrt(0.5);

void ExpectPoint(const CPoint3D& p, double x, double y, double z, const char* what = "") {
  EXPECT_NEAR(p.x, x, kTol) << what;
  EXPECT_NEAR(p.y, y, kTol) << what;
  EXPECT_NEAR(p.z, z, kTol) << what;
}

// Compares component by component, so the sign matters: q and -q are the same rotation but do not
// pass as equal here.
void ExpectQuaternion(const CQuaternion& q, double x, double y, double z, double w, const char* what = "") {
  EXPECT_NEAR(q.x, x, kTol) << what;
  EXPECT_NEAR(q.y, y, kTol) << what;
  EXPECT_NEAR(q.z, z, kTol) << what;
  EXPECT_NEAR(q.w, w, kTol) << what;
}

// Takes degrees and an axis of any length except zero. The axis is normalised here, so the cases
// can use handy whole numbers such as (1, 2, 3).
CQuaternion AxisAngle(double x, double y, double z, double degrees) {
  CQuaternion q;
  CPoint3D axis(x, y, z);
  axis.Normalize();
  q.SetAxisAngle(axis, degrees * bvgeom::kRadiansPerDegree);
  return q;
}

// The false leaves the angles underived, so a record made here starts with `anglesKept` at 0 and
// its angle fields mean nothing until UpdateEuler runs.
BvCmpntPosition Make(CPoint3D p, CPoint3D s, CQuaternion q) {
  BvCmpntPosition r;
  r.SetPosition(p);
  r.SetScale(s);
  r.SetQuaternion(q, false);
  return r;
}

// The fourth coordinate is 1 so that the matrix's translation takes part; with 0 only scale and
// turn would act.
CPoint3D Apply(const CMatrix4D& m, const CPoint3D& p) {
  CPoint4D out;
  m.Transform(CPoint4D(p.x, p.y, p.z, 1.0), out);
  return {out.x, out.y, out.z};
}

TEST(Positions, AnglesBuildTheOrientationYawPitchRoll) {
  BvCmpntPosition p;
  p.SetEuler(0, 90, 0);
  ExpectQuaternion(p.orientation, 0, kHalf, 0, kHalf);
  EXPECT_EQ(p.anglesKept, 1);
  EXPECT_EQ(p.angleY, 90.0);

  // A vector is turned about z first, then x, then y.
  p.SetEuler(30, 40, 50);
  // The product is Y(40) * X(30) * Z(50). The rightmost factor acts on a vector first, which gives
  // the order z, x, y.
  const CQuaternion expected = [] {
    CQuaternion yx, yxz;
    AxisAngle(0, 1, 0, 40).Multiply(AxisAngle(1, 0, 0, 30), yx);
    yx.Multiply(AxisAngle(0, 0, 1, 50), yxz);
    return yxz;
  }();
  ExpectQuaternion(p.orientation, expected.x, expected.y, expected.z, expected.w);
  EXPECT_EQ(p.angleX, 30.0);

  // Derived again, the angles invert the other order and differ.
  p.anglesKept = 0;
  p.UpdateEuler();
  EXPECT_EQ(p.anglesKept, 1);
  EXPECT_GT(std::fabs(p.angleX - 30.0) + std::fabs(p.angleY - 40.0) + std::fabs(p.angleZ - 50.0), 1.0);
}

TEST(Positions, DerivedAnglesInvertRollAfterYawAfterPitch) {
  struct Case {
    double x, y, z;
  };
  for (const Case& c : {Case{30, 40, 50}, Case{-10, 20, 170}, Case{0, 0, 30}, Case{0, -60, 0}}) {
    // Builds Z * Y * X, so x acts first and z last: the order that the derived angles invert,
    // unlike the one SetEuler builds. Each y angle lies within 90 degrees of zero, where the three
    // angles can be recovered uniquely.
    CQuaternion zy, zyx;
    AxisAngle(0, 0, 1, c.z).Multiply(AxisAngle(0, 1, 0, c.y), zy);
    zy.Multiply(AxisAngle(1, 0, 0, c.x), zyx);
    BvCmpntPosition p;
    // With true the angles are derived at once, with no call to UpdateEuler; with false, as
    // further down, the old values stay in place and `anglesKept` drops to 0.
    p.SetQuaternion(zyx, true);
    EXPECT_NEAR(p.angleX, c.x, 1e-7);
    EXPECT_NEAR(p.angleY, c.y, 1e-7);
    EXPECT_NEAR(p.angleZ, c.z, 1e-7);
  }
  // Stale angles stay until asked for.
  BvCmpntPosition p;
  p.SetEuler(1, 2, 3);
  p.SetQuaternion(AxisAngle(0, 0, 1, 90), false);
  EXPECT_EQ(p.anglesKept, 0);
  EXPECT_EQ(p.angleZ, 3.0);
  p.UpdateEuler();
  EXPECT_NEAR(p.angleZ, 90.0, 1e-9);
  // A zero quaternion is not divided.
  p.SetQuaternion(CQuaternion(0, 0, 0, 0), false);
  ExpectQuaternion(p.orientation, 0, 0, 0, 0);
  EXPECT_TRUE(IsZeroQuaternion(p.orientation));
  EXPECT_FALSE(IsZeroQuaternion(CQuaternion(0, 0, 0, 1e-6)));
}

// Angles derived from an orientation without a turn (taken without the
// formulas) are bit for bit the formulas' own, signed zeros and all; so are
// those of orientations that only come close to it.
TEST(Positions, DerivedAnglesOfAnUnturnedOrientationAreTheFormulas) {
  // The expected values are compared bit for bit, so this factor has to be the same double as the
  // one used in the conversion; a neighbouring value could already fail the test.
  constexpr double kDegreesPerRadian = 57.29577951308232;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CQuaternion cases[] = {
      {0, 0, 0, 1},       {0, 0, 0, 2.5},      {0, 0, 0, 1e-300}, {0, 0, 0, 1e300}, {0, 0, 0, inf},
      {0, 0, 0, nan},     {0, 0, 0, 0},        {0, 0, 0, -0.0},   {0, 0, 0, -1},    {-0.0, 0, 0, 1},
      {0, -0.0, 0, 1},    {0, 0, -0.0, 1},     {-0.0, 0, 0, -1},  {0, -0.0, 0, -1}, {1e-320, 0, 0, 1},
      {0, 0, -1e-320, 1}, {0, 0, 0, 4.9e-324},
  };
  // Compares bytes because == would call 0.0 and -0.0 equal, and would call a NaN different from
  // itself.
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const CQuaternion& q : cases) {
    BvCmpntPosition p;
    // Written straight into the field so that infinities, subnormal numbers and signed zeros reach
    // UpdateEuler exactly as listed. That also means `anglesKept` has to be cleared by hand.
    p.orientation = q;
    p.anglesKept = 0;
    p.UpdateEuler();
    EXPECT_EQ(p.anglesKept, 1);
    const double expected[] = {q.GetEulerX() * kDegreesPerRadian, q.GetEulerY() * kDegreesPerRadian,
                               q.GetEulerZ() * kDegreesPerRadian};
    const double got[] = {p.angleX, p.angleY, p.angleZ};
    for (int k = 0; k < 3; ++k)
      EXPECT_TRUE(same(got[k], expected[k]))
          << "quaternion (" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ") angle " << k << ": "
          << got[k] << " vs " << expected[k];
  }
}

TEST(Positions, TurningKeepsThePivotInPlace) {
  struct Case {
    CQuaternion start, r;
    CPoint3D position, pivot;
    // `pivotRelative` makes the pivot an offset from the position: position (2, 3, 4) with pivot
    // (-1, 5, 2) turns about (1, 8, 6). The pivot has to stay put under either value of
    // `absolute`, so one check serves all the rows.
    bool absolute, pivotRelative;
  };
  const Case cases[] = {
      {CQuaternion(), AxisAngle(0, 0, 1, 90), {1, 0, 0}, {0, 0, 0}, true, false},
      {AxisAngle(0, 0, 1, 90), AxisAngle(1, 0, 0, 90), {2, 3, 4}, {1, 1, 1}, false, false},
      {AxisAngle(1, 2, 3, 40), AxisAngle(3, -1, 2, 70), {2, 3, 4}, {-1, 5, 2}, true, false},
      {AxisAngle(1, 2, 3, 40), AxisAngle(3, -1, 2, 70), {2, 3, 4}, {-1, 5, 2}, false, true},
  };
  for (const Case& c : cases) {
    BvCmpntPosition p = Make(c.position, {1, 1, 1}, c.start);
    const CPoint3D pivot = c.pivotRelative ? c.position + c.pivot : c.pivot;
    // The point of the record's own frame that lies on the pivot.
    CPoint3D local;
    // Undoes the starting turn to find which point of the record sits on the pivot. After Rotate,
    // the new orientation and position must carry that same point back to the pivot.
    c.start.RotateInverse(pivot - c.position, local);
    p.Rotate(c.r, c.pivot, c.absolute, c.pivotRelative);
    CPoint3D moved;
    p.orientation.Rotate(local, moved);
    moved += p.Position();
    ExpectPoint(moved, pivot.x, pivot.y, pivot.z);
    EXPECT_EQ(p.anglesKept, 0);
  }
  BvCmpntPosition p = Make({1, 0, 0}, {1, 1, 1}, CQuaternion());
  p.Rotate(AxisAngle(0, 0, 1, 90), {0, 0, 0}, true, false);
  ExpectPoint(p.Position(), 0, 1, 0);

  // About an axis through a point, from the unturned orientation.
  BvCmpntPosition a = Make({2, 0, 0}, {1, 1, 1}, CQuaternion());
  // Takes radians, then the axis, then a point on it. The position lies (1, 0, 0) away from the
  // point (1, 0, 0); a quarter turn makes that (0, 1, 0), so the record lands on (1, 1, 0).
  a.RotateAboutAxis(M_PI / 2, {0, 0, 1}, {1, 0, 0});
  ExpectPoint(a.Position(), 1, 1, 0);
  ExpectQuaternion(a.orientation, 0, 0, kHalf, kHalf);
  // The axis is taken as it is; the orientation is normalised afterwards.
  a = Make({0, 0, 0}, {1, 1, 1}, CQuaternion());
  a.RotateAboutAxis(M_PI / 2, {0, 0, 2}, {0, 0, 0});
  // The axis of length 2 doubles the vector part against w, and normalising keeps that ratio of 2
  // to 1. The turn comes out near 127 degrees instead of 90, so a caller who wants the exact angle
  // must pass a unit axis.
  ExpectQuaternion(a.orientation, 0, 0, 2.0 / std::sqrt(5.0), 1.0 / std::sqrt(5.0));
}

TEST(Positions, BlendsFollowTheirRules) {
  const BvCmpntPosition s = Make({1, 0, 0}, {1, 1, 1}, CQuaternion());
  BvCmpntPosition e = Make({0, 1, 0}, {3, 1, 1}, AxisAngle(0, 0, 1, 90));
  BvCmpntPosition out;
  BvCmpntPosition::Interpolate(out, 0.5, s, e, false);
  ExpectPoint(out.Position(), 0.5, 0.5, 0);
  ExpectPoint(out.Scale(), 2, 1, 1);
  // Halfway to 90 degrees is 45, and a quaternion holds half the angle, hence pi / 8.
  ExpectQuaternion(out.orientation, 0, 0, std::sin(M_PI / 8), std::cos(M_PI / 8));
  EXPECT_EQ(out.anglesKept, 0);
  // On an arc about the origin when the orientations differ.
  BvCmpntPosition::Interpolate(out, 0.5, s, e, true);
  // The linear midpoint (0.5, 0.5) would cut the corner; on the arc the point keeps its distance
  // of 1 from the origin, at 45 degrees.
  ExpectPoint(out.Position(), kHalf, kHalf, 0);

  // Orientations within 2^-22: the end's is copied and the positions blend
  // linearly even on an arc.
  BvCmpntPosition near = Make({0, 1, 0}, {1, 1, 1}, CQuaternion(1e-8, 0, 0, 1));
  BvCmpntPosition::Interpolate(out, 0.5, s, near, true);
  ExpectPoint(out.Position(), 0.5, 0.5, 0);
  // Compared exactly, since the value must be a copy and not the result of a blend.
  EXPECT_EQ(out.orientation.x, near.orientation.x);

  // No shortest arc: 270 degrees about z is reached the long way.
  const BvCmpntPosition far = Make({0, 0, 0}, {1, 1, 1}, AxisAngle(0, 0, 1, 270));
  BvCmpntPosition::Interpolate(out, 0.5, s, far, false);
  ExpectQuaternion(out.orientation, 0, 0, std::sin(135.0 * M_PI / 360.0), std::cos(135.0 * M_PI / 360.0));

  // The fraction is not clamped, and out may be an input.
  e = Make({0, 0, 0}, {1, 1, 1}, CQuaternion());
  // At fraction 2 the x goes from 1 past 0 to 1 + 2 * (0 - 1) = -1. As `e` is both end and output,
  // its values must be read before the result overwrites them.
  BvCmpntPosition::Interpolate(e, 2.0, s, e, false);
  ExpectPoint(e.Position(), -1, 0, 0);
}

TEST(Positions, RelatingUndoesComposing) {
  struct Case {
    BvCmpntPosition child, parent;
  };
  const Case cases[] = {
      {Make({1, 2, 3}, {1, 1, 1}, CQuaternion()), Make({10, 0, 0}, {1, 1, 1}, AxisAngle(0, 0, 1, 90))},
      {Make({1, -2, 0.5}, {2, 0.5, 3}, AxisAngle(1, 1, 0, 30)), Make({-4, 1, 2}, {1.5, 2, 0.25}, AxisAngle(0, 1, 2, 75))},
      {Make({0, 0, 1}, {1, 1, 1}, AxisAngle(0, 1, 0, -120)), Make({0, 0, 0}, {2, 2, 2}, AxisAngle(3, 1, 1, 200))},
  };
  for (const Case& c : cases) {
    BvCmpntPosition world = c.child;
    // The record goes from the parent's frame to the outer one. In the first case (1, 2, 3) is
    // turned to (-2, 1, 3) and moved by 10, which gives (8, 1, 3).
    world.Concatenate(c.parent);
    EXPECT_EQ(world.anglesKept, 0);
    // The same with the roles exchanged.
    BvCmpntPosition viaParent = c.parent;
    // Here the record starts as the parent and is overwritten with the composed result, so the
    // call needs a copy of `c.parent`.
    viaParent.ConcatenateChild(c.child);
    EXPECT_TRUE(viaParent.NearlyEqual(world));

    BvCmpntPosition back = world;
    back.MakeRelativeTo(c.parent);
    EXPECT_TRUE(back.NearlyEqual(c.child));
    BvCmpntPosition relative = c.parent;
    // The mirror of MakeRelativeTo: the record is the frame, the argument is the world position,
    // and the frame is overwritten with the relative record.
    relative.RelativeOf(world);
    ExpectPoint(relative.Position(), c.child.x, c.child.y, c.child.z);
    ExpectQuaternion(relative.orientation, c.child.orientation.x, c.child.orientation.y, c.child.orientation.z,
                     c.child.orientation.w);

    // The world position lands where the parent's transform takes the
    // child's.
    CMatrix4D parentT;
    c.parent.ToTransform(parentT);
    const CPoint3D expected = Apply(parentT, c.child.Position());
    ExpectPoint(world.Position(), expected.x, expected.y, expected.z);
  }
}

TEST(Positions, ComposedTransformsMatchUnderAUniformParentScale) {
  const BvCmpntPosition child = Make({1, -2, 0.5}, {2, 0.5, 3}, AxisAngle(1, 1, 0, 30));
  // The scale has to be the same on the three axes. An uneven parent scale over a turned child
  // produces shear, which a position, a scale and a quaternion cannot hold, so the two matrices
  // would differ.
  const BvCmpntPosition parent = Make({-4, 1, 2}, {1.5, 1.5, 1.5}, AxisAngle(0, 1, 2, 75));
  BvCmpntPosition world = child;
  world.Concatenate(parent);
  CMatrix4D c, p, product, w;
  child.ToTransform(c);
  parent.ToTransform(p);
  // The output comes first. The product applies the child's matrix and then the parent's, in the
  // same order as Concatenate.
  CMatrix4D::Multiply(product, p, c);
  world.ToTransform(w);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(w.m[i], product.m[i], 1e-9) << i;
}

TEST(Positions, AZeroFrameScaleLeavesThatAxisUndivided) {
  BvCmpntPosition world = Make({4, 6, 8}, {1, 1, 1}, CQuaternion());
  // x is 4 / 2 = 2 and z is 8 / 4 = 2, while y stays 6 because its frame scale is 0. The scale is
  // divided in the same way, and 1 / 0 there would give infinity.
  world.MakeRelativeTo(Make({0, 0, 0}, {2, 0, 4}, CQuaternion()));
  ExpectPoint(world.Position(), 2, 6, 2);
  EXPECT_TRUE(std::isfinite(world.scaleY));
}

TEST(Positions, TheTransformScalesTurnsThenMoves) {
  BvCmpntPosition p = Make({5, 6, 7}, {2, 3, 4}, AxisAngle(0, 0, 1, 90));
  CMatrix4D m;
  p.ToTransform(m);
  // (1, 0, 0) scaled to (2, 0, 0), turned to (0, 2, 0), moved.
  ExpectPoint(Apply(m, {1, 0, 0}), 5, 8, 7);
  // (0, 1, 0) is scaled to (0, 3, 0), turned to (-3, 0, 0) and moved to (2, 6, 7). Turning before
  // scaling would use the factor 2 here instead of 3.
  ExpectPoint(Apply(m, {0, 1, 0}), 2, 6, 7);
  // Fixes the layout of the matrix: the translation starts at index 12.
  EXPECT_EQ(m.m[12], 5.0);

  // A zero factor becomes 2^-22, turned or not.
  for (const CQuaternion& q : {CQuaternion(), AxisAngle(1, 0, 0, 90)}) {
    BvCmpntPosition flat = Make({0, 0, 0}, {2, 0, 1}, q);
    flat.ToTransform(m);
    const CPoint3D y = Apply(m, {0, 1, 0});
    // The tiny factor keeps the matrix invertible. The tolerance is much tighter than `kTol`
    // because the expected length is itself only about 2.4e-7.
    EXPECT_NEAR(y.Length(), BvCmpntPosition::kSmallScale, 1e-15);
    EXPECT_NEAR(Apply(m, {1, 0, 0}).Length(), 2.0, kTol);
  }
  // Identity scale and orientation: a translation only.
  Make({1, 2, 3}, {1, 1, 1}, CQuaternion(0, 0, 0, 2)).ToTransform(m);
  ExpectPoint(Apply(m, {1, 1, 1}), 2, 3, 4);
}

TEST(Positions, EqualityIgnoresTheAnglesAndScalingIsSafe) {
  BvCmpntPosition a, b;
  b.angleX = 45;
  EXPECT_TRUE(a.NearlyEqual(b));
  EXPECT_TRUE(a.IsIdentity());
  // 2^-23 still passes NearlyEqual and 2^-21 no longer does, so the limit lies between them.
  // IsIdentity already refuses the smaller offset.
  b.x = std::ldexp(1.0, -23);
  EXPECT_TRUE(a.NearlyEqual(b));
  EXPECT_FALSE(b.IsIdentity());
  b.x = std::ldexp(1.0, -21);
  EXPECT_FALSE(a.NearlyEqual(b));
  b = a;
  b.orientation.w = 1.0 - std::ldexp(1.0, -21);
  EXPECT_FALSE(a.NearlyEqual(b));

  BvCmpntPosition s = Make({0, 0, 0}, {0, 1e-9, -2}, CQuaternion());
  // Both 0 and 1e-9 lie below 2^-22 and are raised to it; -2 is large enough and keeps its sign.
  ExpectPoint(s.GetSafeScale(), BvCmpntPosition::kSmallScale, BvCmpntPosition::kSmallScale, -2);
  CPoint3D point(1, 1, 1);
  s.UnscalePoint(point);
  ExpectPoint(point, 4194304.0, 4194304.0, -0.5);
  // Scaling uses the same safe factors as unscaling, so the round trip is exact: 4194304 * 2^-22 =
  // 1. Multiplying by the stored 0 would lose the point.
  s.ScalePoint(point);
  ExpectPoint(point, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// The archive form.

BvCmpntPosition Load(const std::string& attributes) {
  CBvArchive ar;
  const std::string xml = "<root><component " + attributes + "/></root>";
  EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
  CBvArchiveBlock block(ar, "component");
  BvCmpntPosition p;
  p.Serialize(ar);
  return p;
}

const std::string kPlace = "x='1' y=' 2.5' z='-3e1' xsz='2' ysz='1' zsz='0.5' ";

TEST(PositionArchive, StoredAnglesAreTakenAsTheyStand) {
  // The angles disagree with the quaternion, which is 90 degrees about y, to show that loading
  // does not reconcile the two. One angle attribute is enough for the stored ones to be used.
  BvCmpntPosition p = Load(kPlace + "xang='10' zang='30' xquat='0' yquat='0.7071067811865476' zquat='0' wquat='0.7071067811865476'");
  ExpectPoint(p.Position(), 1, 2.5, -30);
  ExpectPoint(p.Scale(), 2, 1, 0.5);
  EXPECT_EQ(p.anglesKept, 1);
  EXPECT_EQ(p.angleX, 10.0);
  EXPECT_EQ(p.angleY, 0.0);  // missing beside "xang": 0
  EXPECT_EQ(p.angleZ, 30.0);
}

TEST(PositionArchive, WithoutAnglesTheyAreDerivedAndTheQuaternionIsNormalised) {
  struct Case {
    const char* quat;
    CQuaternion expected;
    double angleY;
  };
  // The quaternion is brought to length 1: w of 2 becomes 1, and 3 and 3 become `kHalf` each, a
  // turn of 90 degrees about y. All zeros stay zeros. Text without a number reads as 0, and "
  // 1junk" reads as the 1 it begins with.
  const Case cases[] = {
      {"xquat='0' yquat='0' zquat='0' wquat='2'", CQuaternion(0, 0, 0, 1), 0.0},
      {"xquat='0' yquat='0' zquat='0' wquat='0'", CQuaternion(0, 0, 0, 0), 0.0},
      {"xquat='0' yquat='3' zquat='0' wquat='3'", CQuaternion(0, kHalf, 0, kHalf), 90.0},
      {"xquat='0' yquat='nothing' zquat='0' wquat=' 1junk'", CQuaternion(0, 0, 0, 1), 0.0},
  };
  for (const Case& c : cases) {
    BvCmpntPosition p = Load(kPlace + c.quat);
    ExpectQuaternion(p.orientation, c.expected.x, c.expected.y, c.expected.z, c.expected.w, c.quat);
    EXPECT_EQ(p.anglesKept, 1) << c.quat;
    EXPECT_NEAR(p.angleY, c.angleY, 1e-9) << c.quat;
  }
}

TEST(PositionArchive, AMissingRequiredAttributeFailsTheArchive) {
  // The first text lacks "wquat" and the second lacks "x". Neither has angles, but those may be
  // missing, as the test above shows.
  EXPECT_THROW(Load("x='1' y='2' z='3' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0'"), CBvArchiveException);
  EXPECT_THROW(Load("y='2' z='3' xsz='1' ysz='1' zsz='1' xquat='0' yquat='0' zquat='0' wquat='1'"),
               CBvArchiveException);
}

TEST(PositionArchive, StoringShowsCriticalErrorThenWritesAllThirteen) {
  HeadlessMessageBox boxes;
  // The message box backend is shared by the whole program, so the previous one is kept and put
  // back below.
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  const std::string path = bvsys::WriteUniqueFile(bvsys::TempFolder() + "/bv_position_", ".xml", "");
  ASSERT_FALSE(path.empty());
  BvCmpntPosition p = Make({1.5, -2, 0}, {1, 1, 0.25}, AxisAngle(0, 0, 1, 90));
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path, CBvArchive::kStore));
    {
      // The inner scope ends the component element before the archive is closed, and the archive
      // is closed before the file is read back.
      CBvArchiveBlock block(ar, "component");
      p.Serialize(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  bvsys::RemoveFile(path);
  // Put back before the checks that follow, because a failing ASSERT leaves the test at once and
  // `boxes` is a local that goes with it.
  SetMessageBoxBackend(previous);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Critical error");
  // The record was made without derived angles, so zang='90' shows that storing derives them
  // first, and the `anglesKept` check below shows that the record itself is updated. Numbers are
  // written with six significant digits: 0.70710678 becomes 0.707107.
  EXPECT_NE(text.find("x='1.5' y='-2' z='0' xsz='1' ysz='1' zsz='0.25' xang='0' yang='0' zang='90' "
                      "xquat='0' yquat='0' zquat='0.707107' wquat='0.707107'"),
            std::string::npos)
      << text;
  EXPECT_EQ(p.anglesKept, 1);
}

}  // namespace
