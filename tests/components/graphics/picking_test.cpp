// Picking through the box index answers what testing every component in
// walk order answers, and follows components when they move or change.
#include "components/graphics/picking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/lock/timedlock.h"
#include "components/graphics/primitives.h"
#include "components/manager/cmpntman.h"
#include "components/model/kinds.h"
#include "components/model/treewalk.h"
#include "support/hosted_manager.h"

namespace {

// Each test changes or queries a component tree held by the fixture's manager and puts the same
// ray through the box index and through the plain tree walk, with a global switch choosing between
// them. BuildVariedPanel fills the tree, Pick gathers the nearest hit and the full hit list, and
// ExpectSame compares two such answers exactly. Other tests check hits against places known
// beforehand, or read the build counter to tell an index that was adjusted from one that was made
// again. The panel must be built before its stored pointers are used, and the index is made lazily
// by picks, so tests that read the counter pick twice first.
class Picking : public ::testing::Test {
 protected:
  // The switch belongs to no manager, so a test that left it off would carry that into the tests
  // after it.
  void TearDown() override { bvcmp::SetPickIndexEnabled(true); }

  // Position and size are local to the parent, and a null parent means the root.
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
    // Eight columns by five rows, three units apart: i = 12 is column 4, row 1, so it stands at
    // (0, -3, 0) with size (1, 1, 3). The integer division i / 8 gives the row.
    for (int i = 0; i < 40; ++i) {
      BvCmpnt* s = grid.emplace_back(Shape({(i % 8) * 3.0 - 12, (i / 8) * 3.0 - 6, (i % 3) * 0.5},
                                           {1 + (i % 4) * 0.5, 1.0, 1.0 + (i % 5)}));
      // Angles are in radians. Turned shapes have world boxes larger than themselves, so a ray can
      // enter the box and still miss the shape.
      if (i % 6 == 0) s->SetLocalEuler(0.3 * i, 0.7, 0.1 * i);
      if (i % 7 == 0) s->SetInteractive(false);
    }
    Shape({0, 0, 0}, {0.02, 2, 0.02});  // thin: only a minimum size makes it catchable
    outer = Group({20, 0, 0});
    inner = Group({0, 4, 1}, outer);
    inner->SetLocalEuler(0, 0, 0.6);
    Shape({0, 0, 0}, {2, 2, 2}, outer);
    Shape({3, 0, 0}, {1, 3, 1}, inner);
    carrier = Shape({-3, 0, 0}, {1, 1, 1}, inner);
    Shape({0.5, 0, 0}, {0.5, 0.5, 0.5}, carrier);
    hidden = Shape({0, -8, 0}, {1, 1, 1}, outer);
    hidden->SetVisible(false);
    // A search that skipped a whole subtree because the ray misses the parent's own shape would
    // lose this one.
    Shape({20, 20, 0}, {1, 1, 1}, carrier);  // far outside the carrier itself
    BvCmpnt* other = Shape({-20, 0, 0}, {2, 2, 2});
    // The layer tests need something here that a pick on layer 0 must pass over and a pick on
    // layer 1 must consider.
    other->SetLayer(1);
    Shape({-20, 5, 0}, {2, 2, 2});
    Shape({-20, 5, 0}, {2, 2, 2});  // the same place: the first of equal hits stays
    for (BvCmpnt* n = man.GetRoot(); n; n = bvcmp::NextBelow(n, man.GetRoot()))
      if (auto* p = dynamic_cast<BvCmpntPrimitive*>(n)) {
        // Runs once everything is linked, because the walk from the root reaches just what is in
        // the tree by now. Shapes a test adds later do not pass through here.
        p->ReadProperties();
        p->WriteNode();
      }
  }

  struct Answer {
    bool found = false;
    bvcmp::HitPoint nearest;
    std::vector<bvcmp::HitPoint> list;
  };
  // Both queries run under the same switch setting, so the caller sets it first. includeAll
  // affects the nearest hit alone; the list query does not take it.
  Answer Pick(int32_t layer, const CRay3D& ray, bool includeAll, double grow, double minimum) {
    Answer a;
    a.found = bvcmp::HitTestNearest(man, layer, ray, includeAll, a.nearest, grow, minimum);
    bvcmp::ViewHitTestList(man, layer, ray, grow, minimum, a.list, nullptr);
    return a;
  }
  // Distances are compared without tolerance and the order of the list counts, so the index must
  // end in the same arithmetic and the same tie-breaking as the walk. The size check leaves this
  // helper before a shorter list could be indexed past its end, but it does not stop the calling
  // test.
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

  // Rays over the whole panel from a few eye points.
  static std::vector<CRay3D> Fan() {
    // 26 x values times 15 y values for each of three eyes make 1170 rays. The fractions keep the
    // targets off the whole and half coordinates on which the grid is laid out.
    std::vector<CRay3D> rays;
    const CPoint3D eyes[] = {{0, 0, 40}, {30, -30, 25}, {-25, 15, 10}};
    for (const CPoint3D& eye : eyes)
      for (int x = -30; x <= 45; x += 3)
        for (int y = -12; y <= 30; y += 3) rays.emplace_back(eye, CPoint3D(x + 0.37, y + 0.61, -1));
    return rays;
  }

  testsupport::HostedManager man;

 public:
  // What BuildVariedPanel made, for changes to it.
  std::vector<BvCmpnt*> grid;
  // These are public because the step functions receive a Picking&, through which a test class
  // derived from it cannot reach protected members. They stay null until BuildVariedPanel runs.
  BvCmpnt* outer = nullptr;
  BvCmpnt* inner = nullptr;
  BvCmpnt* carrier = nullptr;
  BvCmpnt* hidden = nullptr;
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
  // Adds 945 rays. Odd x, negative ones included, gets the 0.3 minimum: x = -27, y = -12 gives a
  // remainder of -1 for x, so the minimum applies, and an odd sum, so includeAll is false.
  for (const CPoint3D& eye : eyes)
    for (int x = -30; x <= 30; x += 3)
      for (int y = -12; y <= 30; y += 3)
        cases.push_back({"fan", eye, {x + 0.37, y + 0.61, -1}, 0, (x + y) % 2 == 0, 0, (x % 2) ? 0.3 : 0});

  // Two empty answers are equal as well, so without this count the comparison could pass on misses
  // alone.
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
  // Establishes that the box can be hit before anything changes; otherwise the expected misses
  // below would prove nothing.
  ASSERT_TRUE(bvcmp::HitTestNearest(man, 0, atOld, true, hit, 0, 0));
  EXPECT_EQ(hit.component, box);

  // The changes are plain function pointers, so their lambdas cannot capture and are handed the
  // box, the group and the manager.
  struct Step {
    const char* what;
    void (*change)(BvCmpnt* box, BvCmpnt* group, BvCmpntMan& man);
    bool atOld, atNew;
  };
  BvCmpnt* group = Group({0, 0, 0});
  // The steps build on each other and must keep this order; each pair of flags describes the state
  // after all steps so far. The turn of the group leaves the box where it is, since the box sits
  // at the group's origin and a quarter turn maps a cube onto itself.
  const Step steps[] = {
      {"moved", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLocalPosition(60, 30, 0); }, false, true},
      {"moved back through its world position",
       [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetWorldPosition(60, 0, 0); }, true, false},
      {"stretched over both places",
       [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) {
         // Centred on y = 15, a height of 34 reaches from -2 to 32 and so covers both rays, at y =
         // 0 and y = 30. Shrinking it to 2 in the next step leaves it between them.
         b->SetLocalPosition(60, 15, 0);
         b->SetLocalScale(2, 34, 2);
       },
       true, true},
      {"shrunk", [](BvCmpnt* b, BvCmpnt*, BvCmpntMan&) { b->SetLocalScale(2, 2, 2); }, false, false},
      {"put into a group that moves",
       [](BvCmpnt* b, BvCmpnt* g, BvCmpntMan& m) {
         m.LinkChild(b, g);
         b->SetLocalPosition(0, 0, 0);
         // The group moves last, so the box changes its world place without a call on the box
         // itself.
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
      // Rounds 0 and 1 use the index and round 2 the walk; all three must give the same answer.
      const bool useIndex = round < 2;
      bvcmp::SetPickIndexEnabled(useIndex);
      bvcmp::HitPoint old, now;
      const bool oldHit = bvcmp::HitTestNearest(man, 0, atOld, true, old, 0, 0) && old.component == box;
      // The group is accepted as well as the box, so this does not tell which of the two a pick
      // reports.
      const bool newHit = bvcmp::HitTestNearest(man, 0, atNew, true, now, 0, 0) &&
                          (now.component == box || now.component == group);
      EXPECT_EQ(oldHit, s.atOld) << round;
      EXPECT_EQ(newHit, s.atNew) << round;
    }
    // Round 2 left the index off; the next change has to happen with it on.
    bvcmp::SetPickIndexEnabled(true);
  }
  // Deleted: nothing left to pick there, and nothing dangles.
  man.DeleteSubtree(group);
  // The box was linked into the group, so it went with it, and neither pointer may be used from
  // here on.
  bvcmp::HitPoint gone;
  EXPECT_FALSE(bvcmp::HitTestNearest(man, 0, atNew, true, gone, 0, 0));
  EXPECT_EQ(gone.component, nullptr);
}

TEST_F(Picking, MovesBetweenPicksAreFollowedWithoutMakingTheIndexAgain) {
  BuildVariedPanel();
  const std::vector<CRay3D> rays = Fan();
  // Two picks: the index is made by the second at the latest.
  Pick(0, rays[0], true, 0, 0);
  Pick(0, rays[0], true, 0, 0);

  struct Step {
    const char* what;
    void (*change)(Picking& p);
    // True merely permits a new build; the test does not demand one.
    bool remade;  // whether the index may be made again
  };
  const Step steps[] = {
      {"several shapes step aside",
       [](Picking& p) {
         for (int i : {1, 9, 17, 30}) {
           const CPoint3D at = p.grid[i]->GetLocalPositionRecord().Position();
           p.grid[i]->SetLocalPosition(at.x + 25, at.y + 3, at.z);
         }
       },
       false},
      {"a group moves and its parts with it", [](Picking& p) { p.outer->SetLocalPosition(-5, 20, 2); },
       false},
      {"a group below a group turns", [](Picking& p) { p.inner->SetLocalEuler(0.4, 0, 1.2); }, false},
      {"a part grows past its group's bounds", [](Picking& p) { p.carrier->SetLocalScale(6, 6, 1); }, false},
      {"a hidden part is shown", [](Picking& p) { p.hidden->SetVisible(true); }, false},
      {"moves back and a shape moves too",
       [](Picking& p) {
         p.outer->SetLocalPosition(20, 0, 0);
         p.grid[4]->SetWorldPosition(-28, 24, 0);
       },
       false},
      {"a shape moved many times over, ending far off",
       [](Picking& p) {
         // The last pass, k = 4999, leaves the shape at x = -30 + 49 = 19, so the many positions
         // in between must leave no trace in the answers.
         for (int k = 0; k < 5000; ++k) p.grid[12]->SetLocalPosition(-30 + k % 50, 28, 0);
       },
       true},
      {"most of the panel moves",
       [](Picking& p) {
         for (BvCmpnt* s : p.grid) {
           const CPoint3D at = s->GetLocalPositionRecord().Position();
           s->SetLocalPosition(at.x, at.y + 10, at.z + 1);
         }
       },
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Read before the change, so the check after the loop covers the change itself and every
    // switching off and on between the rays.
    const uint64_t builds = bvcmp::PickIndexBuilds();
    s.change(*this);
    for (size_t r = 0; r < rays.size(); ++r) {
      SCOPED_TRACE(r);
      bvcmp::SetPickIndexEnabled(false);
      const Answer walked = Pick(0, rays[r], r % 2 == 0, 0, (r % 3) ? 0.0 : 0.3);
      bvcmp::SetPickIndexEnabled(true);
      const Answer indexed = Pick(0, rays[r], r % 2 == 0, 0, (r % 3) ? 0.0 : 0.3);
      ExpectSame(indexed, walked);
      // A failed check in ExpectSame leaves just that helper, so the test stops here at the first
      // ray that differs instead of repeating the failure for the rest.
      if (HasFailure()) return;
    }
    if (!s.remade) {
      EXPECT_EQ(bvcmp::PickIndexBuilds(), builds);
    }
  }
}

TEST_F(Picking, AMovedGroupCarriesItsPartsInTheIndex) {
  BvCmpnt* group = Group({0, 0, 0});
  BvCmpnt* part = Shape({0, 0, 0}, {2, 2, 2}, group);
  BvCmpnt* deeper = Shape({10, 0, 0}, {2, 2, 2}, part);
  // Enough other shapes that one group's move is refitted, not remade.
  for (int i = 0; i < 300; ++i) Shape({-40.0 - (i % 20) * 4, (i / 20) * 4.0, 0}, {1, 1, 1});
  for (BvCmpnt* n = man.GetRoot(); n; n = bvcmp::NextBelow(n, man.GetRoot()))
    if (auto* p = dynamic_cast<BvCmpntPrimitive*>(n)) {
      p->ReadProperties();
      p->WriteNode();
    }
  bvcmp::HitPoint hit;
  auto down = [](const CPoint3D& at) { return CRay3D(at + CPoint3D(0, 0, 50), at - CPoint3D(0, 0, 50)); };
  // Read from the world record rather than worked out, so the rays stay right however the parents'
  // scale affects a nested position.
  const CPoint3D partHome = part->GetWorldPositionRecord().Position();
  const CPoint3D deeperHome = deeper->GetWorldPositionRecord().Position();
  // The results do not matter; the two picks get the index made before its build count is noted.
  bvcmp::HitTestNearest(man, 0, down(partHome), true, hit, 0, 0);
  bvcmp::HitTestNearest(man, 0, down(partHome), true, hit, 0, 0);
  const uint64_t builds = bvcmp::PickIndexBuilds();
  const CPoint3D lift(0, 30, 0);
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    // Up and down again: the parts follow the group each time, and are
    // found only where they are.
    const bool up = step % 2 == 1;
    group->SetLocalPosition(0, up ? 30.0 : 0.0, 0);
    for (const bool atLift : {false, true}) {
      const CPoint3D shift = atLift ? lift : CPoint3D(0, 0, 0);
      // When the group is up, the lifted ray must hit and the home ray must miss; when it is down,
      // the reverse. hit is reused between picks, and the && keeps a component left from an
      // earlier one from counting after a miss.
      EXPECT_EQ(
          bvcmp::HitTestNearest(man, 0, down(partHome + shift), true, hit, 0, 0) && hit.component == part,
          up == atLift);
      // The part's own box may hold the deeper part: look through all hits.
      std::vector<bvcmp::HitPoint> all;
      bvcmp::ViewHitTestList(man, 0, down(deeperHome + shift), 0, 0, all, nullptr);
      EXPECT_EQ(std::any_of(all.begin(), all.end(),
                            [&](const bvcmp::HitPoint& h) { return h.component == deeper; }),
                up == atLift);
    }
  }
  EXPECT_EQ(bvcmp::PickIndexBuilds(), builds);
}

// Components moved on another thread under the tree lock (as macros move
// them) while this one picks: every pick sees the panel as it stands, and
// once the mover stops the index answers what the walk answers.
TEST_F(Picking, ComponentsMovedOnAnotherThreadWhilePicking) {
  BuildVariedPanel();
  const std::vector<CRay3D> rays = Fan();
  std::thread mover([this] {
    for (int k = 0; k < 400; ++k) {
      // Taken anew for each move and released at the end of the pass, so picks can come in between
      // moves.
      ScopedLock tree(man.TreeLock());
      // 7 and 40 share no factor, so 400 passes visit each grid shape ten times. Even k lands on
      // even indexes, so those shapes drift by -3 each time and the odd ones by +4.
      BvCmpnt* s = grid[(k * 7) % grid.size()];
      const CPoint3D at = s->GetLocalPositionRecord().Position();
      s->SetLocalPosition(at.x + ((k % 2) ? 4.0 : -3.0), at.y, at.z);
      if (k % 50 == 0) outer->SetLocalPosition(20.0 + k % 3, (k % 5) * 1.0, 0);
    }
  });
  bvcmp::HitPoint hit;
  // These answers are not checked, since the panel may change between any two picks.
  for (int k = 0; k < 400; ++k) bvcmp::HitTestNearest(man, 0, rays[k % rays.size()], true, hit, 0, 0);
  // Both answers below must see the same panel, so the mover has to be finished. It also uses the
  // fixture's members and must not outlive them.
  mover.join();
  for (size_t r = 0; r < rays.size(); ++r) {
    SCOPED_TRACE(r);
    bvcmp::SetPickIndexEnabled(false);
    const Answer walked = Pick(0, rays[r], true, 0, 0);
    bvcmp::SetPickIndexEnabled(true);
    const Answer indexed = Pick(0, rays[r], true, 0, 0);
    ExpectSame(indexed, walked);
    if (HasFailure()) return;
  }
}

}  // namespace
