// Collision boxes: corners and faces, transforms, sample points and the
// overlap of oriented boxes.
#include "graphics/geometry/collisionbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// Two unit cubes whose edges cross 0.05 apart along z (see below).
struct EdgePair {
  BvCmpntBox p{{0, 0, 0}, {1, 1, 1}};
  BvCmpntBox q{{0, 0, 2 * std::sqrt(2.0) + 0.05}, {1, 1, 1}};
  CQuaternion qP, conjP, qQ;
  EdgePair() {
    qP.SetAxisAngle(CPoint3D(1, 0, 0), kPi / 4);
    qP.Conjugate(conjP);
    qQ.SetAxisAngle(CPoint3D(0, 1, 0), kPi / 4);
  }
  double highestOfP() const {
    BvCollisionBox box;
    box.Build(p, qP);
    double z = -1e9;
    for (const CPoint3D& c : box.corners) z = std::max(z, c.z);
    return z;
  }
  double lowestOfQ() const {
    BvCollisionBox box;
    box.Build(q, qQ);
    double z = 1e9;
    for (const CPoint3D& c : box.corners) z = std::min(z, c.z);
    return z;
  }
};

const CPoint3D kFaceNormals[6] = {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}};

TEST(CollisionBox, CornersAndOutwardFaces) {
  const BvCollisionBox box(CPoint3D(1, 2, 3), CPoint3D(1, 2, 3));
  const CPoint3D corners[8] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 0},
                               {0, 0, 6}, {2, 0, 6}, {2, 4, 6}, {0, 4, 6}};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(box.corners[i], corners[i]) << i;
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(box.faces[k].normal, kFaceNormals[k]) << k;
    EXPECT_EQ(box.faces[5 - k].normal, -kFaceNormals[k]) << k;  // opposite faces
    // Every corner is on the inner side of every face.
    for (const CPoint3D& c : box.corners) EXPECT_LE(box.faces[k].Distance(c), 0.0) << k;
  }
  // The box record gives the same box.
  const BvCollisionBox same(BvCmpntBox{{1, 2, 3}, {1, 2, 3}});
  for (int i = 0; i < 8; ++i) EXPECT_EQ(same.corners[i], box.corners[i]);

  // Inward on the same corners turns every normal round.
  BvCollisionBox inward = box;
  inward.BuildFaces(true);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(inward.faces[k].normal, -kFaceNormals[k]) << k;

  // A mirrored box (one scale negative) needs inward to keep them outward.
  BvCollisionBox mirrored;
  mirrored.SetCorners(CPoint3D(0, 0, 0), CPoint3D(-1, 1, 1));
  mirrored.BuildFaces(true);
  for (int k = 0; k < 6; ++k)
    for (const CPoint3D& c : mirrored.corners) EXPECT_LE(mirrored.faces[k].Distance(c), 0.0) << k;

  BvCollisionBox cleared = box;
  cleared.Clear();
  for (const CPoint3D& c : cleared.corners) EXPECT_TRUE(c.IsZero());
  for (const CPlane3D& f : cleared.faces) EXPECT_TRUE(f.point.IsZero() && f.normal.IsZero());
}

TEST(CollisionBox, BuildTurnsTheCornersAndLeavesTheFaces) {
  BvCollisionBox box(CPoint3D(0, 0, 0), CPoint3D(1, 1, 1));
  CQuaternion q;
  q.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 2);
  box.Build(BvCmpntBox{{10, 0, 0}, {2, 1, 0.5}}, q);
  // Corner 1 (+,-,-): (2, -1, -0.5) turned a quarter about z is (1, 2, -0.5).
  EXPECT_EQ(box.corners[1], CPoint3D(11, 2, -0.5));
  EXPECT_EQ(box.corners[6], CPoint3D(9, 2, 0.5));
  EXPECT_EQ(box.faces[5].normal, CPoint3D(0, 0, 1));  // untouched
  EXPECT_EQ(box.faces[5].point, CPoint3D(-1, -1, 1));
  box.BuildFaces(false);
  EXPECT_EQ(box.faces[4].normal, CPoint3D(0, 1, 0));  // x+ now faces +y
  EXPECT_EQ(box.faces[1].normal, CPoint3D(0, -1, 0));

  CMatrix4D m;
  m.SetTranslation(CPoint3D(0, 0, 5));
  const BvCollisionBox moved = box.Transform(m);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(moved.corners[i], box.corners[i] + CPoint3D(0, 0, 5));
  for (const CPlane3D& f : moved.faces) EXPECT_TRUE(f.point.IsZero() && f.normal.IsZero());
}

TEST(CollisionBox, TwentyEightSamplePoints) {
  CPoint3D p[BvCollisionBox::kSamplePoints];
  const CPoint3D c(10, 20, 30), h(1, 2, 3);
  BvCollisionBox::BuildSamplePoints(c, h, p);
  const BvCollisionBox box(c, h);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], box.corners[i]) << i;
  const CPoint3D rest[20] = {
      {11, 20, 30}, {9, 20, 30},  {10, 22, 30}, {10, 18, 30}, {10, 20, 33}, {10, 20, 27},  // faces
      {11, 22, 30}, {11, 18, 30}, {9, 22, 30},  {9, 18, 30},                               // x y
      {11, 20, 33}, {11, 20, 27}, {9, 20, 33},  {9, 20, 27},                               // x z
      {10, 22, 33}, {10, 22, 27}, {10, 18, 33}, {10, 18, 27},                              // y z
      {10, 20, 30}, {10, 20, 30},                                                          // centre, twice
  };
  for (int i = 0; i < 20; ++i) EXPECT_EQ(p[8 + i], rest[i]) << 8 + i;
}

TEST(BoxOverlap, AxisAlignedBoxesApartTouchingAndOverlapping) {
  const CQuaternion id;
  const BvCmpntBox a{{0, 0, 0}, {1, 1, 1}};
  struct Row {
    double apart;
    bool overlap;
    double depthX;
  };
  for (const Row& r : {Row{2.5, false, -0.5}, Row{1.9, true, 0.1}, Row{2.0, true, 0.0}}) {
    SCOPED_TRACE(r.apart);
    const BvCmpntBox b{{r.apart, 0, 0}, {1, 1, 1}};
    double depthA[3] = {9, 9, 9}, depthB[3] = {9, 9, 9};
    EXPECT_EQ(BvCollisionBox::OverlapBoxes(a, id, b, id, depthA, depthB), r.overlap);
    EXPECT_NEAR(depthA[0], r.depthX, 1e-12);
    if (r.overlap) {
      EXPECT_EQ(depthA[1], 2.0);
      EXPECT_EQ(depthB[0], depthA[0]);
      EXPECT_EQ(depthB[2], 2.0);
    } else {
      // Filled up to the separating axis (A's x, the first); the rest 0.
      EXPECT_EQ(depthA[1], 0.0);
      EXPECT_EQ(depthA[2], 0.0);
      for (double d : depthB) EXPECT_EQ(d, 0.0);
    }
    EXPECT_EQ(BvCollisionBox::OverlapBoxes(a, id, b, id, nullptr, nullptr), r.overlap);
  }
}

TEST(BoxOverlap, OrientationsAreTakenAsTheCallersPassThem) {
  // B turned 45 degrees about z, its corner pointing at A: √2 reach.
  CQuaternion qB;
  qB.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 4);
  const CQuaternion id;
  const BvCmpntBox a{{0, 0, 0}, {1, 1, 1}};
  EXPECT_TRUE(BvCollisionBox::OverlapBoxes(a, id, BvCmpntBox{{2.3, 0, 0}, {1, 1, 1}}, qB, nullptr, nullptr));
  EXPECT_FALSE(BvCollisionBox::OverlapBoxes(a, id, BvCmpntBox{{2.5, 0, 0}, {1, 1, 1}}, qB, nullptr, nullptr));

  // A turned by qA is passed as its conjugate: then A's long side lies
  // along y and B above it overlaps.
  CQuaternion qA, conjA;
  qA.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 2);
  qA.Conjugate(conjA);
  const BvCmpntBox longA{{0, 0, 0}, {3, 0.5, 0.5}};
  const BvCmpntBox above{{0, 2.5, 0}, {0.5, 0.5, 0.5}};
  EXPECT_TRUE(BvCollisionBox::OverlapBoxes(longA, conjA, above, id, nullptr, nullptr));
  EXPECT_FALSE(BvCollisionBox::OverlapBoxes(longA, id, above, id, nullptr, nullptr));

  // Kept as collisions expect: only face axes are tested. P turned 45
  // degrees about x has an edge along x on top; Q turned 45 degrees about y,
  // just above, has an edge along y below. The edges cross 0.05 apart along
  // z, an edge-edge axis that is not tested: reported as overlapping.
  const EdgePair e;
  EXPECT_GT(e.lowestOfQ(), e.highestOfP() + 0.04);
  EXPECT_TRUE(BvCollisionBox::OverlapBoxes(e.p, e.conjP, e.q, e.qQ, nullptr, nullptr));
}

TEST(BoxOverlap, AlongAnAxisAndProjectedRadius) {
  const CQuaternion id;
  const BvCmpntBox a{{0, 0, 0}, {1, 1, 1}}, b{{1.5, 0, 0}, {1, 2, 3}};
  double depth = 9, extent = 9;
  EXPECT_TRUE(BvCollisionBox::OverlapBoxesAlong(a, id, b, id, CPoint3D(1, 0, 0), depth, extent));
  EXPECT_EQ(extent, 2.0);
  EXPECT_EQ(depth, 0.5);
  // Not normalised: a longer axis scales both.
  EXPECT_TRUE(BvCollisionBox::OverlapBoxesAlong(a, id, b, id, CPoint3D(2, 0, 0), depth, extent));
  EXPECT_EQ(extent, 4.0);
  EXPECT_EQ(depth, 1.0);
  // Along y the centres do not differ: the full extent.
  EXPECT_TRUE(BvCollisionBox::OverlapBoxesAlong(a, id, b, id, CPoint3D(0, 1, 0), depth, extent));
  EXPECT_EQ(extent, 3.0);
  EXPECT_EQ(depth, 3.0);
  // A face axis separates them: false and zeros.
  const BvCmpntBox far{{5, 0, 0}, {1, 1, 1}};
  EXPECT_FALSE(BvCollisionBox::OverlapBoxesAlong(a, id, far, id, CPoint3D(0, 1, 0), depth, extent));
  EXPECT_EQ(depth, 0.0);
  EXPECT_EQ(extent, 0.0);
  // The extra axis separates what the face axes do not: false with the
  // negative depth.
  const EdgePair e;
  EXPECT_FALSE(BvCollisionBox::OverlapBoxesAlong(e.p, e.conjP, e.q, e.qQ, CPoint3D(0, 0, 1), depth, extent));
  EXPECT_NEAR(depth, -0.05, 1e-12);
  EXPECT_NEAR(extent, 2 * std::sqrt(2.0), 1e-12);

  CQuaternion q;
  q.SetAxisAngle(CPoint3D(0, 0, 1), kPi / 2);
  EXPECT_NEAR(BvCollisionBox::ProjectedRadius(b, q, CPoint3D(1, 0, 0)), 2.0, 1e-15);  // x turned onto y
  EXPECT_NEAR(BvCollisionBox::ProjectedRadius(b, id, CPoint3D(1, 1, 1)), 6.0, 1e-15);
}

}  // namespace
