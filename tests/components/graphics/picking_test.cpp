// Picking through the box index answers what testing every component in
// walk order answers, and follows components when they move or change.
#include "components/graphics/picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"

namespace {

class Picking : public ::testing::Test {
 protected:
  void TearDown() override { bvcmp::SetPickIndexEnabled(true); }

  BvCmpnt* Shape(const CPoint3D& at, const CPoint3D& size, BvCmpnt* parent = nullptr) {
    auto* c = new BvCmpnt_Shape;
    man.LinkChild(c, parent ? parent : man.GetRoot());
    c->SetLocalScale(size.x, size.y, size.z);
    c->SetLocalPosition(at.x, at.y, at.z);
    return c;
  }
  BvCmpnt* Group(const CPoint3D& at, BvCmpnt* parent = nullptr) {
    auto* g = new BvCmpnt_Group;
    man.LinkChild(g, parent ? parent : man.GetRoot());
    g->SetLocalPosition(at.x, at.y, at.z);
    return g;
  }

  // A panel with what changes a pick: shapes on a grid, shapes turned and
  // flattened, groups of groups, parts below parts, a hidden part outside
  // its parent's bounds, a component on another layer, components that are
  // not interactive and two components in the same place.
  void BuildVariedPanel() {
    for (int i = 0; i < 40; ++i) {
      BvCmpnt* s = Shape({(i % 8) * 3.0 - 12, (i / 8) * 3.0 - 6, (i % 3) * 0.5},
                         {1 + (i % 4) * 0.5, 1.0, 1.0 + (i % 5)});
      if (i % 6 == 0) s->SetLocalEuler(0.3 * i, 0.7, 0.1 * i);
      if (i % 7 == 0) s->SetInteractive(false);
    }
    Shape({0, 0, 0}, {0.02, 2, 0.02});  // thin: only a minimum size makes it catchable
    BvCmpnt* outer = Group({20, 0, 0});
    BvCmpnt* inner = Group({0, 4, 1}, outer);
    inner->SetLocalEuler(0, 0, 0.6);
    Shape({0, 0, 0}, {2, 2, 2}, outer);
    Shape({3, 0, 0}, {1, 3, 1}, inner);
    BvCmpnt* carrier = Shape({-3, 0, 0}, {1, 1, 1}, inner);
    Shape({0.5, 0, 0}, {0.5, 0.5, 0.5}, carrier);
    BvCmpnt* hidden = Shape({0, -8, 0}, {1, 1, 1}, outer);
    hidden->SetVisible(false);
    Shape({20, 20, 0}, {1, 1, 1}, carrier);  // far outside the carrier itself
    BvCmpnt* other = Shape({-20, 0, 0}, {2, 2, 2});
    other->SetLayer(1);
    Shape({-20, 5, 0}, {2, 2, 2});
    Shape({-20, 5, 0}, {2, 2, 2});  // the same place: the first of equal hits stays
    for (BvCmpnt* n = man.GetRoot(); n; n = bvcmp::NextBelow(n, man.GetRoot()))
      if (auto* p = dynamic_cast<BvCmpntPrimitive*>(n)) {
        p->ReadProperties();
        p->WriteNode();
      }
  }

  struct Answer {
    bool found = false;
    bvcmp::HitPoint nearest;
    std::vector<bvcmp::HitPoint> list;
  };
  Answer Pick(int32_t layer, const CRay3D& ray, bool includeAll, double grow, double minimum) {
    Answer a;
    a.found = bvcmp::HitTestNearest(man, layer, ray, includeAll, a.nearest, grow, minimum);
    bvcmp::ViewHitTestList(man, layer, ray, grow, minimum, a.list, nullptr);
    return a;
  }
  static void ExpectSame(const Answer& indexed, const Answer& walked) {
    EXPECT_EQ(indexed.found, walked.found);
    EXPECT_EQ(indexed.nearest.component, walked.nearest.component);
    EXPECT_EQ(indexed.nearest.distanceSquared, walked.nearest.distanceSquared);
    EXPECT_EQ(indexed.nearest.face, walked.nearest.face);
    ASSERT_EQ(indexed.list.size(), walked.list.size());
    for (size_t i = 0; i < walked.list.size(); ++i) {
      EXPECT_EQ(indexed.list[i].component, walked.list[i].component) << i;
      EXPECT_EQ(indexed.list[i].distanceSquared, walked.list[i].distanceSquared) << i;
      EXPECT_EQ(indexed.list[i].face, walked.list[i].face) << i;
    }
  }

  BvCmpntMan man;
};

TEST_F(Picking, TheIndexAnswersWhatTheWalkAnswers) {
  BuildVariedPanel();
  struct Case {
    const char* what;
    CPoint3D from, to;
    int32_t layer;
    bool includeAll;
    double grow, minimum;
  };
  std::vector<Case> cases = {
      {"straight down the grid", {0, 0, 50}, {0, 0, -50}, 0, true, 0, 0},
      {"the thin shape, with a minimum", {0.3, 0.3, 50}, {0.3, 0.3, -50}, 0, true, 0, 0.5},
      {"the thin shape, grown", {0.3, 0.3, 50}, {0.3, 0.3, -50}, 0, false, 0.4, 0},
      {"along a row", {-50, -6, 0.5}, {50, -6, 0.5}, 0, true, 0, 0},
      {"the nested groups", {20, 4, 50}, {20, 4, -50}, 0, true, 0, 0},
      {"the turned part", {23, 5.5, 50}, {22, 6, -50}, 0, true, 0, 0},
      {"the hidden part", {20, -8, 50}, {20, -8, -50}, 0, true, 0, 0},
      {"the far part below a part", {40, 24, 50}, {40, 24, -50}, 0, true, 0, 0},
      {"another layer", {-20, 0, 50}, {-20, 0, -50}, 1, true, 0, 0},
      {"another layer from layer 0", {-20, 0, 50}, {-20, 0, -50}, 0, true, 0, 0},
      {"the twins", {-20, 5, 50}, {-20, 5, -50}, 0, true, 0, 0},
      {"the twins side on", {-50, 5, 0}, {50, 5, 0}, 0, false, 0, 0},
      {"nothing there", {100, 100, 50}, {100, 100, -50}, 0, true, 0, 0},
      {"a slant across everything", {-60, -40, 30}, {60, 40, -30}, 0, true, 0.2, 0.1},
      {"from inside a shape", {0, 0, 0.1}, {5, 5, 0.1}, 0, true, 0, 0},
  };
  // A fan of rays from a few eye points over the whole panel.
  const CPoint3D eyes[] = {{0, 0, 40}, {30, -30, 25}, {-25, 15, 10}};
  for (const CPoint3D& eye : eyes)
    for (int x = -30; x <= 30; x += 3)
      for (int y = -12; y <= 30; y += 3)
        cases.push_back({"fan", eye, {x + 0.37, y + 0.61, -1}, 0, (x + y) % 2 == 0, 0, (x % 2) ? 0.3 : 0});

  int hits = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " from (" + std::to_string(c.from.x) + ", " +
                 std::to_string(c.from.y) + ") to (" + std::to_string(c.to.x) + ", " +
                 std::to_string(c.to.y) + ")");
    const CRay3D ray(c.from, c.to);
    bvcmp::SetPickIndexEnabled(false);
    const Answer walked = Pick(c.layer, ray, c.includeAll, c.grow, c.minimum);
    bvcmp::SetPickIndexEnabled(true);
    const Answer indexed = Pick(c.layer, ray, c.includeAll, c.grow, c.minimum);
    ExpectSame(indexed, walked);
    hits += walked.found ? 1 : 0;
  }
  // The table reaches components, not only empty space.
  EXPECT_GT(hits, 0);
}

TEST_F(Picking, AChangedComponentIsPickedWhereItIsNow) {
  BuildVariedPanel();
  BvCmpnt* box = Shape({60, 0, 0}, {2, 2, 2});
  const CRay3D atOld({60, 0, 50}, {60, 0, -50}), atNew({60, 30, 50}, {60, 30, -50});
  bvcmp::HitPoint hit;
  ASSERT_TRUE(bvcmp::HitTestNearest(man, 0, atOld, true, hit, 0, 0));
  EXPECT_EQ(hit.component, box);

  struct Step {
    const char* what;
    void (*change)(BvCmpnt* box, BvCmpnt* group, BvCmpntMan& man);
    bool atOld, atNew;
  };
  BvCmpnt* group = Group({0, 0, 0});
  const Step steps[] = {
      {"moved", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLocalPosition(60, 30, 0); }, false, true},
      {"moved back through its world position",
       [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetWorldPosition(60, 0, 0); }, true, false},
      {"stretched over both places",
       [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) {
         b->SetLocalPosition(60, 15, 0);
         b->SetLocalScale(2, 34, 2);
       },
       true, true},
      {"shrunk", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLocalScale(2, 2, 2); }, false, false},
      {"put into a group that moves",
       [](BvCmpnt* b, BvCmpnt* g, BvCmpntMan& m) {
         m.LinkChild(b, g);
         b->SetLocalPosition(0, 0, 0);
         g->SetLocalPosition(60, 30, 0);
       },
       false, true},
      {"its group turned away", [](BvCmpnt*, BvCmpnt* g, BvCmpntMan&) { g->SetLocalEuler(0, 1.5707963, 0); },
       false, true},
      {"moved to another layer", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLayer(1); }, false, false},
      {"back on the layer", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLayer(0); }, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(box, group, man);
    // Repeated picks: the first after a change may walk the tree while
    // the index is made again for the next ones.
    for (int round = 0; round < 3; ++round) {
      const bool useIndex = round < 2;
      bvcmp::SetPickIndexEnabled(useIndex);
      bvcmp::HitPoint old, now;
      const bool oldHit = bvcmp::HitTestNearest(man, 0, atOld, true, old, 0, 0) && old.component == box;
      const bool newHit = bvcmp::HitTestNearest(man, 0, atNew, true, now, 0, 0) &&
                          (now.component == box || now.component == group);
      EXPECT_EQ(oldHit, s.atOld) << round;
      EXPECT_EQ(newHit, s.atNew) << round;
    }
    bvcmp::SetPickIndexEnabled(true);
  }
  // Deleted: nothing left to pick there, and nothing dangles.
  man.DeleteSubtree(group);
  bvcmp::HitPoint gone;
  EXPECT_FALSE(bvcmp::HitTestNearest(man, 0, atNew, true, gone, 0, 0));
  EXPECT_EQ(gone.component, nullptr);
}

}  // namespace
