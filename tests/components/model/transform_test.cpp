// Transforms, bounds and hit tests of components, and the positions of what
// a handle names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archvalue.h"
#include "components/model/cmpnt.h"
#include "components/model/managedpos.h"
#include "graphics/geometry/ray.h"
#include "tree_text.h"
#include "support/cmpnt_doubles.h"

namespace {

using cmpnttest::BuildTree;
using cmpnttest::TreeText;

constexpr double kEps = 1e-9;
constexpr double kTiny = 2.384185791015625e-7;  // 2^-22

class Shape : public BvCmpnt {
 public:
  bool IsPrimitive() const override { return true; }
};

void ExpectPoint(const CPoint3D& p, double x, double y, double z, double eps = kEps) {
  EXPECT_NEAR(p.x, x, eps);
  EXPECT_NEAR(p.y, y, eps);
  EXPECT_NEAR(p.z, z, eps);
}

BvCmpntPosition Place(double x, double y, double z, double s = 1.0, double yaw = 0.0) {
  BvCmpntPosition p;
  p.SetPosition({x, y, z});
  p.SetScale({s, s, s});
  p.SetEuler(0, yaw, 0);
  return p;
}

class Transforms : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
};

TEST_F(Transforms, WorldPositionsComposeOnlyThroughAncestorsOnTheSameLayer) {
  TreeText t = BuildTree("a{ b{ c } }");
  t["a"]->SetLocalPositionRecord(Place(10, 0, 0, 2));
  t["b"]->SetLocalPositionRecord(Place(1, 0, 0));
  t["c"]->SetLocalPositionRecord(Place(0, 1, 0));
  ExpectPoint(t["c"]->GetWorldPositionRecord().Position(), 12, 2, 0);

  // b moves with its subtree to another layer: there b has no ancestor, so
  // its world is its local, and c composes with b alone.
  t["b"]->SetLayer(5);
  EXPECT_EQ(t["c"]->GetLayer(), 5);
  ExpectPoint(t["b"]->GetWorldPositionRecord().Position(), 1, 0, 0);
  ExpectPoint(t["c"]->GetWorldPositionRecord().Position(), 1, 1, 0);
  // c back on a's layer composes with a directly, passing b by.
  t["c"]->SetLayer(0);
  ExpectPoint(t["c"]->GetWorldPositionRecord().Position(), 10, 2, 0);
  // Every ancestor elsewhere: world equals local, and moving them moves
  // nothing.
  t["c"]->SetLayer(7);
  ExpectPoint(t["c"]->GetWorldPositionRecord().Position(), 0, 1, 0);
  t["a"]->SetLocalPosition(50, 50, 50);
  t["b"]->SetLocalPosition(-3, 0, 0);
  ExpectPoint(t["c"]->GetWorldPositionRecord().Position(), 0, 1, 0);
}

TEST_F(Transforms, BothPositionBitsClearDeriveTheWorldFromTheLocal) {
  TreeText t = BuildTree("a{ b }");
  t["a"]->SetLocalPositionRecord(Place(1, 2, 3));
  t["b"]->SetLocalPositionRecord(Place(1, 0, 0));
  t["b"]->SetStateFlags(0);
  t["b"]->ValidateTransforms(bvcmp::kStateWorldPosition);
  ExpectPoint(t["b"]->GetWorldPositionRecord().Position(), 2, 2, 3);
  EXPECT_NE(t["b"]->GetStateFlags() & bvcmp::kStateLocalPosition, 0u);
}

TEST_F(Transforms, AWorldSetterIsTheTruthUntilTheLocalIsDerivedAgain) {
  TreeText t = BuildTree("a{ b{ c } }");
  t["a"]->SetLocalPositionRecord(Place(5, 0, 0, 2, 90));
  t["c"]->SetLocalPositionRecord(Place(0, 0, 1));
  t["b"]->SetWorldPosition(5, 4, 0);
  EXPECT_EQ(t["b"]->GetStateFlags() & bvcmp::kStateLocalPosition, 0u);
  // The derived local position reproduces the world one under the parent.
  BvCmpntPosition local = t["b"]->GetLocalPositionRecord();
  BvCmpntPosition again = local;
  again.Concatenate(t["a"]->GetWorldPositionRecord());
  ExpectPoint(again.Position(), 5, 4, 0);
  // The child kept its local position and moved with b.
  ExpectPoint(t["c"]->GetLocalPosition().Position(), 0, 0, 1);
  BvCmpntPosition expected = t["c"]->GetLocalPosition();
  expected.Concatenate(t["b"]->GetWorldPositionRecord());
  EXPECT_TRUE(t["c"]->GetWorldPositionRecord().NearlyEqual(expected));
}

TEST_F(Transforms, ChangesMarkTheSubtreeAndClearAncestorBounds) {
  TreeText t = BuildTree("a{ b{ c } d }");
  for (const char* n : {"a", "b", "c", "d"}) t[n]->ValidateTransforms(0x1F);
  host.invalidated.clear();
  t["b"]->SetLocalScale(2, 2, 2);
  EXPECT_EQ(t["a"]->GetStateFlags() & bvcmp::kStateBounds, 0u);
  EXPECT_EQ(t["b"]->GetStateFlags() & (bvcmp::kStateBounds | bvcmp::kStateWorldPosition), 0u);
  EXPECT_EQ(t["c"]->GetStateFlags() & bvcmp::kStateWorldPosition, 0u);
  EXPECT_NE(t["c"]->GetStateFlags() & bvcmp::kStateBounds, 0u);  // in its own frame
  EXPECT_NE(t["d"]->GetStateFlags() & bvcmp::kStateWorldPosition, 0u);
  ASSERT_FALSE(host.invalidated.empty());
  EXPECT_EQ(host.invalidated.back(), t["b"]);
}

// A move by an offset leaves the tree exactly as its steps (bounds of the
// ancestors, the children's transforms, the own flags) taken one by one:
// the same flags on every node (ancestors' bounds cleared, the subtree's
// world positions stale, nodes on other layers left alone), the same
// positions and the same marking, also when parts of the subtree hold only
// a world position and must derive their local one first.
TEST_F(Transforms, ALocalMoveEqualsItsStepsTakenOneByOne) {
  const char* const kTree = "a{ b{ c{ e } f } d }";
  const char* const kNames[] = {"a", "b", "c", "d", "e", "f"};
  struct Case {
    const char* what;
    std::function<void(TreeText&)> prepare;
  };
  const Case cases[] = {
      {"all valid", [](TreeText& t) {
         for (const char* n : {"a", "b", "c", "d", "e", "f"}) t[n]->ValidateTransforms(0x1F);
       }},
      {"a child holds only its world position", [](TreeText& t) { t["c"]->SetWorldPosition(3, 4, 5); }},
      {"the mover holds only its world position", [](TreeText& t) { t["b"]->SetWorldPosition(-1, 2, 0); }},
      {"a child on another layer", [](TreeText& t) {
         t["f"]->SetLayer(4);
         t["e"]->ValidateTransforms(0x1F);
       }},
  };
  const CPoint3D by(0.5, -2, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      std::vector<uint32_t> flags;
      std::vector<BvCmpntPosition> world;
      std::vector<std::string> marked;
    };
    const auto run = [&](bool byOffset) {
      TreeText t = BuildTree(kTree);
      t["a"]->SetLocalPositionRecord(Place(10, 0, 0, 2, 30));
      t["b"]->SetLocalPositionRecord(Place(1, 1, 0, 1, 45));
      t["c"]->SetLocalPositionRecord(Place(0, 0, 2, 0.5));
      t["e"]->SetLocalPositionRecord(Place(1, 0, 0));
      c.prepare(t);
      host.invalidated.clear();
      if (byOffset) {
        t["b"]->MoveLocalPosition(by);
      } else {
        // The change a local move makes, step by step.
        BvCmpnt* b = t["b"];
        BvCmpntPosition to = b->GetLocalPositionRecord();
        to.SetPosition(to.Position() + by);
        b->InvalidateBounds(true);
        b->RefreshChildTransforms();
        using namespace bvcmp;
        b->SetStateFlags((b->GetStateFlags() & ~(kStateWorldPosition | kStateLocalTransform | kStateBounds)) |
                         kStateLocalPosition);
        b->NormaliseStateFlags();
        b->SetLocalPosition(to);
      }
      Outcome out;
      for (const char* n : kNames) out.flags.push_back(t[n]->GetStateFlags());
      for (BvCmpnt* m : host.invalidated)
        for (const char* n : kNames)
          if (t[n] == m) out.marked.push_back(n);
      for (const char* n : kNames) out.world.push_back(t[n]->GetWorldPositionRecord());
      return out;
    };
    const Outcome set = run(false), moved = run(true);
    // The mover and its subtree were marked for drawing.
    ASSERT_FALSE(moved.marked.empty());
    EXPECT_EQ(moved.marked.front(), "b");
    EXPECT_EQ(moved.flags, set.flags);
    EXPECT_EQ(moved.marked, set.marked);
    ASSERT_EQ(moved.world.size(), set.world.size());
    for (size_t i = 0; i < set.world.size(); ++i) {
      SCOPED_TRACE(kNames[i]);
      EXPECT_TRUE(moved.world[i].NearlyEqual(set.world[i]));
      ExpectPoint(moved.world[i].Position(), set.world[i].x, set.world[i].y, set.world[i].z);
    }
  }
}

TEST_F(Transforms, BoundsOfGroupsShapesAndTinyScales) {
  struct Case {
    const char* what;
    bool primitive;
    CPoint3D half;   // own half extents of the shape
    CPoint3D scale;
    CPoint3D expectHalf;
  };
  const Case cases[] = {
      {"group without children", false, {1, 1, 1}, {2, 4, 6}, {1, 2, 3}},
      {"flat shape", true, {0.5, 0.5, 0}, {2, 2, 2}, {1, 1, 0}},
      {"zero scale", true, {1, 1, 1}, {1, 0, 1}, {1, kTiny, 1}},
      {"negative tiny scale", true, {1, 1, 1}, {1, -kTiny / 2, 1}, {1, kTiny, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<BvCmpnt> n(c.primitive ? new Shape : new BvCmpnt);
    n->SetHalfSize(c.half);
    n->SetLocalScale(c.scale.x, c.scale.y, c.scale.z);
    BvCmpntBox box;
    n->GetBoundingBox(box, true, 0, 0);
    ExpectPoint(box.centre, 0, 0, 0);
    ExpectPoint(box.halfSize, c.expectHalf.x, c.expectHalf.y, c.expectHalf.z, 1e-15);
    // Unscaled: divided by the scale, never by zero.
    n->GetBoundingBox(box, false, 0, 0);
    EXPECT_TRUE(std::isfinite(box.halfSize.y));
  }
}

TEST_F(Transforms, BoundsHoldTurnedAndMovedChildrenOnTheLayer) {
  TreeText t = BuildTree("g{ s1 s2 far }");
  auto* shape = new Shape;
  shape->SetName("s3");
  shape->links.LinkAfter(t["g"], nullptr);
  t["s1"]->SetLocalPositionRecord(Place(4, 0, 0));
  t["s2"]->SetLocalPositionRecord(Place(0, 0, 0, 1, 45));  // a unit box turned: sqrt(2)/2 wide
  t["far"]->SetLocalPositionRecord(Place(100, 0, 0));
  t["far"]->SetLayer(3);  // not on g's layer: left out
  shape->SetHalfSize({0.5, 0.5, 0.5});
  shape->SetLocalPositionRecord(Place(0, -3, 0));
  t["g"]->SetLocalScale(2, 2, 2);
  BvCmpntBox box;
  t["g"]->GetBoundingBox(box, true, 0, 0);
  // x from -sqrt(2)/2 to 4.5, y from -3.5 to 0.5 (s3), z from -sqrt(.5) to
  // sqrt(.5), all times the scale 2.
  const double r = std::sqrt(0.5);
  ExpectPoint(box.centre, (4.5 - r), (0.5 - 3.5), 0);
  ExpectPoint(box.halfSize, (4.5 + r), 4.0, 2 * r);
  // Grow and minimum.
  t["g"]->GetBoundingBox(box, true, 1.0, 100.0);
  ExpectPoint(box.halfSize, 100, 100, 100);
}

// The panel box is kept between calls; every way a placement changes must
// reach it.
TEST_F(Transforms, TheKeptPanelBoxFollowsEveryChangeOfItsPlacement) {
  TreeText t = BuildTree("a{ b{ c } }");
  auto* leaf = new Shape;
  leaf->links.LinkAfter(t["c"], nullptr);
  t["a"]->SetLocalPositionRecord(Place(10, 0, 0));
  leaf->SetLocalPositionRecord(Place(0, 1, 0, 2));
  const auto centre = [&] {
    CPoint3D c, half;
    CQuaternion q;
    leaf->BuildCollisionBox(0, c, half, q, 0);
    return std::pair{c, half};
  };
  ExpectPoint(centre().first, 10, 1, 0);
  // Half extents of 1 by default, times the scale.
  ExpectPoint(centre().second, 2, 2, 2);
  struct Step {
    const char* what;
    std::function<void()> change;
    CPoint3D at, half;
  };
  const Step steps[] = {
      {"top moves", [&] { t["a"]->SetLocalPosition(20, 0, 0); }, {20, 1, 0}, {2, 2, 2}},
      {"top moves by an offset", [&] { t["a"]->MoveLocalPosition({-10, 0, 0}); }, {10, 1, 0}, {2, 2, 2}},
      {"top moves back", [&] { t["a"]->MoveLocalPosition({10, 0, 0}); }, {20, 1, 0}, {2, 2, 2}},
      {"middle moves", [&] { t["b"]->SetLocalPositionRecord(Place(0, 0, 5)); }, {20, 1, 5}, {2, 2, 2}},
      {"own scale", [&] { leaf->SetLocalScale(4, 4, 4); }, {20, 1, 5}, {4, 4, 4}},
      {"own world setter", [&] { leaf->SetWorldPosition(0, 0, 0); }, {0, 0, 0}, {4, 4, 4}},
      // The leaf sits at (-20, 0, -5) in c's frame; a quarter turn about y
      // carries it to (-5, 0, 20).
      {"middle turns", [&] { t["c"]->SetLocalPositionRecord(Place(0, 0, 0, 1, 90)); }, {15, 0, 25}, {4, 4, 4}},
      {"half extents", [&] {
         leaf->SetHalfSize(CPoint3D(0.5, 0.5, 0.5));
         leaf->InvalidateBounds(true);
       }, {15, 0, 25}, {2, 2, 2}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    const auto [at, half] = centre();
    ExpectPoint(at, step.at.x, step.at.y, step.at.z, 1e-6);
    ExpectPoint(half, step.half.x, step.half.y, step.half.z, 1e-6);
  }
}

TEST_F(Transforms, RayHitsTheNearestFaceOnTheLayerOnly) {
  TreeText t = BuildTree("a{ b }");
  t["a"]->SetLocalPositionRecord(Place(10, 0, 0));
  t["b"]->SetHalfSize({1, 1, 1});
  t["b"]->SetLocalPositionRecord(Place(0, 0, 0, 2));  // a box of 2 x 2 x 2 around (10, 0, 0)
  CPoint3D point(7, 7, 7), normal(7, 7, 7);
  const CRay3D down({10.2, 0.3, 50}, {10.2, 0.3, -50});
  // Another layer: -1, outputs untouched.
  EXPECT_EQ(t["b"]->HitTest(down, 4, 0, 0, point, normal), -1);
  ExpectPoint(point, 7, 7, 7);
  // A hit on the +z face (index 5) at z = 1.
  EXPECT_EQ(t["b"]->HitTest(down, 0, 0, 0, point, normal), 5);
  ExpectPoint(point, 10.2, 0.3, 1);
  ExpectPoint(normal, 0, 0, 1);
  // Grown by 1 the face is met at z = 2.
  EXPECT_EQ(t["b"]->HitTest(down, 0, 1.0, 0, point, normal), 5);
  ExpectPoint(point, 10.2, 0.3, 2);
  // A miss on the same layer zeroes both outputs.
  const CRay3D aside({30, 0, 50}, {30, 0, -50});
  EXPECT_EQ(t["b"]->HitTest(aside, 0, 0, 0, point, normal), -1);
  ExpectPoint(point, 0, 0, 0);
  ExpectPoint(normal, 0, 0, 0);
}

TEST_F(Transforms, AxisHandlesPickTheNearestAndPreferZOnATie) {
  std::unique_ptr<BvCmpnt> c(new BvCmpnt);
  c->SetLocalPositionRecord(Place(0, 0, 0));
  struct Case {
    const char* what;
    CPoint3D from, to;
    int index;
  };
  const Case cases[] = {
      {"down onto +z", {0, 0, 50}, {0, 0, -50}, 22},
      {"across +y", {50, 8, 0}, {-50, 8, 0}, 16},
      {"across +x", {8, 0, 50}, {8, 0, -50}, 14},
      {"+z and +y met at one point", {0, 20, 20}, {0, -20, -20}, 22},
      {"outside the sphere", {0, 14, 50}, {0, 14, -50}, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CPoint3D point(9, 9, 9);
    int index = 99;
    const int face = c->HitTestAxisHandles(1.0, CRay3D(k.from, k.to), 0, point, index);
    EXPECT_EQ(index, k.index);
    EXPECT_EQ(face >= 0, k.index >= 0);
  }
  CPoint3D point;
  int index = 0;
  EXPECT_EQ(c->HitTestAxisHandles(1.0, CRay3D({0, 0, 50}, {0, 0, -50}), 2, point, index), -1);
  EXPECT_EQ(index, -1);
}

TEST_F(Transforms, NearestCubePoint) {
  std::unique_ptr<BvCmpnt> c(new Shape);
  c->SetLocalPositionRecord(Place(0, 0, 0));
  CPoint3D direction(5, 5, 5);
  // Empty mask: none, zero direction.
  // Reach 0.5: the points lie on a box of half extents 1.5.
  EXPECT_EQ(c->FindNearestCubePoint(0.5, {0.9, 0.9, 0.9}, 0, direction), -1);
  ExpectPoint(direction, 0, 0, 0);
  // The +x+y+z corner is nearest.
  EXPECT_EQ(c->FindNearestCubePoint(0.5, {0.9, 0.9, 0.9}, (1u << 27) - 1, direction), 26);
  ExpectPoint(direction, 1, 1, 1);
  // As far from +x (14) as from +y (16): the lower wins.
  EXPECT_EQ(c->FindNearestCubePoint(0.5, {0.5, 0.5, 0}, (1u << 14) | (1u << 16), direction), 14);
  ExpectPoint(direction, 1, 0, 0);
  // Outside the box's sphere.
  EXPECT_EQ(c->FindNearestCubePoint(0.5, {9, 9, 9}, (1u << 27) - 1, direction), -1);
}

TEST_F(Transforms, PointsCrossDeepChainsBothWays) {
  // A chain of 40 nodes, each moved, turned and scaled: more than one batch
  // of the root-first walk.
  auto top = std::make_unique<BvCmpnt>();
  BvCmpnt* n = top.get();
  top->SetLocalPositionRecord(Place(1, 2, 3, 1.1, 10));
  for (int i = 0; i < 40; ++i) {
    auto* k = new BvCmpnt;
    k->links.LinkAfter(n, nullptr);
    k->SetLocalPositionRecord(Place(0.5, -0.25, 0.1 * i, i % 3 == 0 ? 0.9 : 1.05, 7.0 * i));
    n = k;
  }
  const CPoint3D p(0.3, -0.7, 2.0);
  CPoint3D world, back;
  n->LocalPointToWorld(world, p, nullptr, true);
  n->WorldPointToLocal(back, world, true);
  ExpectPoint(back, p.x, p.y, p.z, 1e-6);
  // Directions ignore positions.
  CPoint3D d1, d2;
  n->LocalPointToWorld(d1, {0, 0, 0}, nullptr, false);
  ExpectPoint(d1, 0, 0, 0);
  n->LocalPointToWorld(d2, p, nullptr, false);
  EXPECT_GT(d2.Length(), 0.0);
}

TEST_F(Transforms, DepthRangeOfCornersInARectangle) {
  std::unique_ptr<BvCmpnt> c(new Shape);
  c->SetLocalPositionRecord(Place(0, 0, 0));
  CMatrix4D identity;
  double range[2] = {7, 7};
  // Identity projection over a 200 x 200 viewport: the unit box's corners
  // land at 100 +- 100; depth is z.
  EXPECT_TRUE(c->GetDepthRangeInRect(identity, identity, 200, 200, range, BvRect{0, 0, 201, 201}));
  EXPECT_DOUBLE_EQ(range[0], -1);
  EXPECT_DOUBLE_EQ(range[1], 1);
  range[0] = range[1] = 7;
  EXPECT_FALSE(c->GetDepthRangeInRect(identity, identity, 200, 200, range, BvRect{50, 50, 150, 150}));
  EXPECT_EQ(range[0], 7);
}

TEST_F(Transforms, ShownLeaves) {
  TreeText t = BuildTree("r{ *w{ a{ b } } e }");
  EXPECT_TRUE(t["w"]->HasShownLeaf(true));
  t["b"]->SetVisible(false);
  EXPECT_FALSE(t["w"]->HasShownLeaf(true));  // inside a whole component, b must be shown
  EXPECT_TRUE(t["e"]->HasShownLeaf(true));
  EXPECT_FALSE(t["e"]->HasShownLeaf(false));
}

// ---------------------------------------------------------------------------
// Positions of handles.

TEST_F(Transforms, PositionsOfHandlesInOneFrameOrAnother) {
  TreeText t = BuildTree("r{ a{ b{ c } } d }");
  BvCmpnt* root = t.top.get();
  root->SetLocalPositionRecord(Place(0, 0, 0));
  t["a"]->SetLocalPositionRecord(Place(10, 0, 0, 2));
  t["b"]->SetLocalPositionRecord(Place(1, 1, 0));
  t["c"]->SetLocalPositionRecord(Place(0, 0, 1));
  const uint32_t b = t["b"]->GetHandle(), a = t["a"]->GetHandle();

  BvCmpntPosition out;
  // Relative to its own parent in the parent's frame: the local position.
  ASSERT_TRUE(BvCmpnt::GetRelativePosition(b, a, out, true));
  EXPECT_TRUE(out.NearlyEqual(t["b"]->GetLocalPosition()));
  // Relative to no target: the world position.
  ASSERT_TRUE(BvCmpnt::GetRelativePosition(b, 0, out, false));
  ExpectPoint(out.Position(), 12, 2, 0);
  // Names nothing: false, output untouched.
  out = Place(3, 3, 3);
  CMatrix4D m;
  m.m[0] = 42;
  EXPECT_FALSE(BvCmpnt::GetWorldBoxPosition(0xFFFFFFF1u, out));
  EXPECT_FALSE(BvCmpnt::GetWorldTransformOf(0, m));
  ExpectPoint(out.Position(), 3, 3, 3);
  EXPECT_EQ(m.m[0], 42);
  // The oriented box of b holds its child's unit box one above it: centred
  // at (1, 1, 1) in a's frame, full size 1 times a's scale.
  ASSERT_TRUE(BvCmpnt::GetWorldBoxPosition(b, out));
  ExpectPoint(out.Position(), 12, 2, 2);
  ExpectPoint(out.Scale(), 2, 2, 2);

  // A managed position owned by c: expressed in c's parent frame.
  auto* managed = new BvCmpntPositionManaged(t["c"]->GetHandle());
  const uint32_t mh = managed->Register();
  EXPECT_EQ(managed->ownerHandle, t["c"]->GetHandle());
  EXPECT_EQ(BvCmpnt::FromHandleOrPosition(mh), t["c"]);
  managed->position = Place(0, 0, 2);
  ASSERT_TRUE(BvCmpnt::GetWorldTransformOf(mh, m));
  ExpectPoint({m.m[12], m.m[13], m.m[14]}, 12, 2, 4);
  // A second one made from the first takes its owner.
  auto* copy = new BvCmpntPositionManaged(mh);
  EXPECT_EQ(copy->ownerHandle, t["c"]->GetHandle());
  // A point in c's parent frame (b) carried into d's frame.
  t["d"]->SetLocalPositionRecord(Place(0, 5, 0));
  CPoint3D p;
  BvCmpnt::PointRelativeTo(p, t["c"]->GetHandle(), {0, 0, 0}, t["d"]->GetHandle());
  ExpectPoint(p, 12, -3, 0);
  BvCmpnt::PositionRelativeTo(p, t["c"]->GetHandle(), t["d"]->GetHandle());
  ExpectPoint(p, 12, -3, 2);
  delete copy;
  delete managed;
}

}  // namespace

namespace {

// Where the world transform of b puts b's local point (1, 0, 0).
CPoint3D WorldOfUnitX(BvCmpnt* b) {
  CMatrix4D m;
  b->GetWorldTransform(m);
  CPoint3D w;
  m.TransformPoint(CPoint3D(1, 0, 0), w);
  return w;
}

TEST_F(Transforms, TheWorldTransformFollowsEveryChangeOfPlacement) {
  // Each change is made after the transform was asked for once, so that a
  // transform kept from before the change would show.
  struct Case {
    const char* label;
    std::function<void(TreeText&)> change;
    CPoint3D expected;
  };
  const std::vector<Case> cases = {
      {"unchanged", [](TreeText&) {}, {14, 0, 0}},
      {"own local position", [](TreeText& t) { t["b"]->SetLocalPosition(2, 3, 0); }, {16, 6, 0}},
      {"own local scale", [](TreeText& t) { t["b"]->SetLocalScale(3, 3, 3); }, {18, 0, 0}},
      {"own turn", [](TreeText& t) { t["b"]->SetLocalEuler(0, 0, 90); }, {12, 2, 0}},
      {"parent moved", [](TreeText& t) { t["a"]->SetLocalPositionRecord(Place(0, 5, 0, 2)); }, {4, 5, 0}},
      {"world position", [](TreeText& t) { t["b"]->SetWorldPosition(7, 7, 7); }, {9, 7, 7}},
      {"world scale", [](TreeText& t) { t["b"]->SetWorldScale(4, 4, 4); }, {16, 0, 0}},
      {"moved to another layer", [](TreeText& t) { t["b"]->SetLayer(3); }, {2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TreeText t = BuildTree("a{ b }");
    t["a"]->SetLocalPositionRecord(Place(10, 0, 0, 2));
    t["b"]->SetLocalPositionRecord(Place(1, 0, 0));
    ExpectPoint(WorldOfUnitX(t["b"]), 14, 0, 0);
    c.change(t);
    ExpectPoint(WorldOfUnitX(t["b"]), c.expected.x, c.expected.y, c.expected.z, 1e-6);
    // What the transform says agrees with the world position record.
    const BvCmpntPosition world = t["b"]->GetWorldPositionRecord();
    CMatrix4D m;
    t["b"]->GetWorldTransform(m);
    ExpectPoint({m.m[12], m.m[13], m.m[14]}, world.x, world.y, world.z);
  }
}

}  // namespace
