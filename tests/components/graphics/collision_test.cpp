// Collision and snapping on small panels of shapes.
#include "components/graphics/collision.h"

#include <gtest/gtest.h>

#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "support/hosted_manager.h"

namespace {

class Collision : public ::testing::Test {
 protected:
  // A cube of edge `size` centred at (x, y, z).
  BvCmpnt* Cube(double x, double y, double z, double size = 1, BvCmpnt* parent = nullptr) {
    auto* c = new BvCmpnt_Shape;
    man.LinkChild(c, parent ? parent : man.GetRoot());
    c->SetLocalScale(size, size, size);
    c->SetLocalPosition(x, y, z);
    return c;
  }
  static BvCmpntPosition Box(double x, double y, double z, double size) {
    BvCmpntPosition p;
    p.SetPosition(CPoint3D(x, y, z));
    p.SetScale(CPoint3D(size, size, size));
    return p;
  }

  testsupport::HostedManager man;
};

TEST_F(Collision, TableClearanceRaisesTheLowestSolidCornerToTheTable) {
  struct Case {
    double z;
    double clearance;
  };
  for (const Case& c : {Case{0, 0.5}, Case{2, -1.5}}) {
    BvCmpnt* cube = Cube(0, 0, c.z);
    EXPECT_DOUBLE_EQ(bvcmp::TableClearance(cube), c.clearance) << c.z;
    EXPECT_DOUBLE_EQ(bvcmp::TableClearanceOfPosition(Box(0, 0, c.z, 1)), c.clearance);
    man.DeleteSubtree(cube);
  }
  // Below a group whose solid attribute is clear nothing is tested.
  auto* group = new BvCmpnt_Group;
  man.LinkChild(group, man.GetRoot());
  Cube(0, 0, -3, 1, group);
  EXPECT_DOUBLE_EQ(bvcmp::TableClearance(group), 3.5);
  group->SetSolid(false);
  EXPECT_DOUBLE_EQ(bvcmp::TableClearance(group), 0.0);
}

TEST_F(Collision, BoxesCollideAfterShrinkingTheMovingOne) {
  struct Case {
    double apart;
    bool collide;
    double pushX;
  };
  // Size 4: A's half extents shrink to 1.75, so 3.9 apart do not collide
  // although the plain boxes overlap by 0.1.
  const Case cases[] = {{3.9, false, 0}, {3.0, true, -0.75}, {-3.0, true, 0.75}, {10, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apart);
    CPoint3D push(9, 9, 9);
    EXPECT_EQ(bvcmp::BoxCollide(Box(0, 0, 0, 4), Box(c.apart, 0, 0, 4), nullptr, &push), c.collide);
    EXPECT_DOUBLE_EQ(push.x, c.pushX);
    EXPECT_DOUBLE_EQ(push.y, 0);
    EXPECT_DOUBLE_EQ(push.z, 0);
  }
  // A small box keeps at least 0.25 of half extent: a zero-size box meets
  // a box it touches.
  EXPECT_TRUE(bvcmp::BoxCollide(Box(0, 0, 0, 0), Box(0.6, 0, 0, 1), nullptr, nullptr));
}

TEST_F(Collision, PushOutVectorsMergeByLargerMagnitude) {
  CPoint3D into(1, -3, 0);
  bvcmp::MergePushOut(into, CPoint3D(-2, 2, 0));
  EXPECT_EQ(into.x, -2);
  EXPECT_EQ(into.y, -3);
  bvcmp::MergePushOut(into, CPoint3D(2, 0, 0));  // not strictly larger
  EXPECT_EQ(into.x, -2);
}

bool RejectAll(BvCmpnt*, BvCmpnt*, const BvCmpntPosition&, BvCmpnt*, bvcmp::CollisionFilter*) { return false; }

TEST_F(Collision, SweepsTestOtherSolidPartsThroughTheFilter) {
  BvCmpnt* moving = Cube(0, 0, 0, 4);
  Cube(3, 0, 0, 4);
  const CPoint3D push = bvcmp::CollideSubtreeWithLayer(moving, 0, nullptr, nullptr, nullptr, false);
  EXPECT_DOUBLE_EQ(push.x, -0.75);
  bvcmp::CollisionFilter none{&RejectAll, nullptr};
  const CPoint3D filtered = bvcmp::CollideSubtreeWithLayer(moving, 0, nullptr, &none, nullptr, false);
  EXPECT_EQ(filtered.x, 0);
  // Another layer is not tested.
  const CPoint3D other = bvcmp::CollideSubtreeWithLayer(moving, 1, nullptr, nullptr, nullptr, false);
  EXPECT_EQ(other.x, 0);
  // The box against the moving component's own parts.
  const CPoint3D against = bvcmp::CollideSubtreeWithBox(moving, 0, Box(3, 0, 0, 4), nullptr);
  EXPECT_DOUBLE_EQ(against.x, -0.75);
}

TEST_F(Collision, SnapTakesTheNearestPairWithinReach) {
  BvCmpnt* moving = Cube(0, 0, 0, 2);
  Cube(2.5, 0, 0, 2);              // 0.5 away
  BvCmpnt* near = Cube(-2.2, 0, 0, 2);  // 0.2 away
  CPoint3D offset;
  EXPECT_EQ(bvcmp::FindSnapPoint(moving, 1.0, 0x7FFFFFF, offset), near);
  EXPECT_NEAR(offset.x, -0.2, 1e-9);
  EXPECT_NEAR(offset.y, 0, 1e-9);
  EXPECT_EQ(bvcmp::FindSnapPoint(moving, 0.1, 0x7FFFFFF, offset), nullptr);
  EXPECT_EQ(offset.x, 0);
}

TEST_F(Collision, NearestCubePointToARay) {
  BvCmpnt* cube = Cube(0, 0, 0, 2);
  CPoint3D direction;
  // A ray passing 0.1 beside the cube's +x face.
  const CRay3D past(CPoint3D(1.1, 0, -10), CPoint3D(1.1, 0, 10));
  const int index = bvcmp::FindNearestCubePointToRay(cube, past, 0x7FFFFFF, 0.5, direction);
  ASSERT_GE(index, 0);
  EXPECT_NEAR(direction.x, -0.1, 1e-9);
  const CRay3D far(CPoint3D(20, 0, -10), CPoint3D(20, 0, 10));
  EXPECT_EQ(bvcmp::FindNearestCubePointToRay(cube, far, 0x7FFFFFF, 0.5, direction), -1);
  EXPECT_EQ(direction.x, 0);
}

}  // namespace
