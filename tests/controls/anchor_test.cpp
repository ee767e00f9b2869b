// Control anchoring: the rectangles that the anchor words give a control
// after its parent's resizes, the map's memory of first rectangles, and
// real windows of a parent that is resized.
#include "controls/anchor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/strip_parent.h"
#include "ui/uitest.h"
#include "uiseam/anchoring.h"

namespace {

using bvctl::AnchorAt;
using bvctl::ControlAnchorMap;

// Checks the anchoring arithmetic on plain rectangles first, then on a fake control, then on real
// child windows. A map needs two things before it moves a control: the control's first rectangle,
// remembered under its key by the first Anchor call, and the parent's size, fixed by SetReference.
// Later Anchor calls work from that remembered rectangle and the parent's change in size, not from
// where the control stands now. The word tests pass the rectangle in directly and so need only the
// reference.
TEST(ControlAnchorMap, WordsPlaceEachSide) {
  // A control at (10, 20)-(110, 70) of a 200 x 100 parent.
  const RECT first{10, 20, 110, 70};
  struct Case {
    std::string name;
    RECT parentNow;
    // The words come in the order left, right, top, bottom, as CalcAnchoredRect takes them, while
    // the RECTs beside them are ordered left, top, right, bottom.
    int left, right, top, bottom;
    RECT expected;
  };
  const RECT grown{0, 0, 240, 120};
  // The grown parent is 40 wider and 20 higher. Factor 2 adds the whole change (110 + 40 = 150), 1
  // adds half and 3 one and a half times. Fractions round down: 110 + 61.5 gives 171, and 110 -
  // 0.5 gives 109. With 0x10 a side follows its opposite at the first size, so a right side of 150
  // puts the left at 50. With 0x20 the side scales with the parent: 20 * 120 / 100 = 24.
  const std::vector<Case> cases = {
      {"grows both ways", grown, 0, 2, 0, 2, {10, 20, 150, 90}},
      {"widens and keeps its height", grown, 0, 2, 0, 0x10, {10, 20, 150, 70}},
      {"keeps to the right and bottom edges", grown, 2, 2, 2, 2, {50, 40, 150, 90}},
      {"the left side kept by the size", grown, 0x10, 2, 0, 0, {50, 20, 150, 70}},
      {"half the change", grown, 0, 1, 0, 1, {10, 20, 130, 80}},
      {"half of an odd change, each half truncated", {0, 0, 241, 121}, 0, 1, 0, 1, {10, 20, 130, 80}},
      {"one and a half times an odd change", {0, 0, 241, 101}, 0, 3, 0, 3, {10, 20, 171, 71}},
      {"half of a shrink", {0, 0, 199, 99}, 0, 1, 0, 1, {10, 20, 109, 69}},
      {"fixed sides ignore the factor", grown, 4 | 2, 4 | 2, 4 | 3, 4 | 1, first},
      {"an absolute base", grown, AnchorAt(5), AnchorAt(60, 2), AnchorAt(-8), 0x10, {5, -8, 100, 42}},
      {"a proportional top", grown, 0, 0, 0x20, 0, {10, 24, 110, 70}},
      {"a proportional absolute side", grown, AnchorAt(100, 0x20), 0x10, 0, 0, {120, 20, 220, 70}},
      {"bit 0x40 turns a right word's whole change off and on",
       grown,
       0,
       0x40 | 2,
       0,
       0x40,
       {10, 20, 110, 90}},
      {"bit 0x40 means nothing on the left and top", grown, 0x40, 0, 0x40, 0, first},
  };
  for (const Case& c : cases) {
    ControlAnchorMap map;
    // The reference is 200 x 100 but lies at (300, 300), while the new parents start at (0, 0):
    // only the sizes may count, not the positions.
    map.SetReference(RECT{300, 300, 500, 400});
    EXPECT_EQ(map.CalcAnchoredRect(first, c.parentNow, c.left, c.right, c.top, c.bottom), c.expected)
        << c.name;
  }
  ControlAnchorMap unset;
  EXPECT_EQ(unset.CalcAnchoredRect(first, grown, 0, 2, 0, 2), first) << "before a reference nothing moves";
}

// The words of the edge anchoring give what the edge anchoring gives.
TEST(ControlAnchorMap, EdgeAnchoringAsWords) {
  const RECT first{10, 20, 110, 70};
  for (int bits = 0; bits < 16; ++bits) {
    const bool top = bits & 1, bottom = bits & 2, left = bits & 4, right = bits & 8;
    AnchorRect edges{first.left, first.top, first.right, first.bottom};
    // The changes 40 and -10 match the parent below going from 200 x 100 to 240 x 90, so one side
    // grows while the other shrinks.
    AnchorRectangle(edges, top, bottom, left, right, 40, -10);
    ControlAnchorMap map;
    map.SetReference(RECT{0, 0, 200, 100});
    const bvctl::AnchorWords w = bvctl::AnchorWordsOf(top, bottom, left, right);
    const RECT placed = map.CalcAnchoredRect(first, {0, 0, 240, 90}, w.left, w.right, w.top, w.bottom);
    EXPECT_EQ(placed, (RECT{edges.left, edges.top, edges.right, edges.bottom})) << bits;
  }
}

// A control as uiseam's anchoring sees it, counting its moves.
struct FakeControl : AnchoredControl {
  AnchorRect rect;
  int moves = 0;
  AnchorRect RectInParent() const override { return rect; }
  // Storing the rectangle lets the next Anchor call see the control where it was put, so a
  // repeated call with the same result must leave the count alone.
  void MoveTo(const AnchorRect& r) override {
    rect = r;
    ++moves;
  }
};

TEST(ControlAnchorMap, PlacesFromTheFirstRectangleAlways) {
  ControlAnchorMap map;
  FakeControl control;
  control.rect = {10, 20, 110, 70};
  // Before the reference: remembered, not moved.
  map.Anchor(control, 7, {0, 0, 260, 130}, 0, 2, 0, 2);
  EXPECT_EQ(control.moves, 0);
  RECT remembered;
  ASSERT_TRUE(map.Lookup(7, remembered));
  EXPECT_EQ(remembered, (RECT{10, 20, 110, 70}));
  map.SetReference(RECT{0, 0, 200, 100});
  map.Anchor(control, 7, {0, 0, 200, 100}, 0, 2, 0, 2);
  EXPECT_EQ(control.moves, 0) << "a control already where it belongs is not moved";
  map.Anchor(control, 7, {0, 0, 240, 120}, 0, 2, 0, 2);
  EXPECT_EQ(control.rect, (AnchorRect{10, 20, 150, 90}));
  // Grown with half of an odd change twice, then back: no error gathers.
  for (int i = 0; i < 3; ++i) map.Anchor(control, 7, {0, 0, 201, 101}, 0, 1, 0, 1);
  // Half of a change of 1 rounds down to 0, so the first pass moves the control back from (150,
  // 90) and the other two find it in place. That is the second and last move; the first was the
  // growth to 240 x 120.
  EXPECT_EQ(control.rect, (AnchorRect{10, 20, 110, 70}));
  map.Anchor(control, 7, {0, 0, 200, 100}, 0, 2, 0, 2);
  EXPECT_EQ(control.rect, (AnchorRect{10, 20, 110, 70}));
  EXPECT_EQ(control.moves, 2);

  // A key is remembered once; key 0 never.
  map.Remember(7, {0, 0, 1, 1});
  ASSERT_TRUE(map.Lookup(7, remembered));
  EXPECT_EQ(remembered, (RECT{10, 20, 110, 70}));
  map.Remember(0, {0, 0, 1, 1});
  EXPECT_FALSE(map.Lookup(0, remembered));
  EXPECT_FALSE(map.Lookup(8, remembered));
  // Under key 0 there is no remembered rectangle to work from, so the given one comes back,
  // although the parent has doubled. A null parent has the same outcome.
  EXPECT_EQ(map.CalcRect({0, 0, 400, 200}, 0, {1, 2, 3, 4}, 0, 2, 0, 2), (RECT{1, 2, 3, 4}));
  EXPECT_EQ(map.CalcRect(nullptr, 9, {1, 2, 3, 4}, 0, 2, 0, 2), (RECT{1, 2, 3, 4}));
}

class AnchorWindowTest : public uitest::UiTest {};

TEST_F(AnchorWindowTest, ControlsFollowTheirParentsResizes) {
  striptest::Parent parent;
  ASSERT_TRUE(parent.Make(200, 100));
  bvui::Window list, button, label;
  ASSERT_TRUE(list.Create(&parent, {10, 10, 190, 60}, 1));
  ASSERT_TRUE(button.Create(&parent, {120, 70, 190, 90}, 2));
  ASSERT_TRUE(label.Create(&parent, {10, 70, 100, 90}, 3));
  ControlAnchorMap map;
  // The same words are applied at each stage, so differences in the result come only from the
  // parent's size and the reference.
  const auto layout = [&] {
    map.AnchorDlgItem(parent, 1, 0, 2, 0, 2);
    map.AnchorDlgItem(parent, 2, 2, 2, 2, 2);
    map.Anchor(label, 0, 1, 2, 0x10);
    map.AnchorDlgItem(parent, 99, 0, 2, 0, 2);  // no such control
  };
  layout();  // remembers, moves nothing yet
  // The reference must be taken while the parent still has its first size; taken after the resize,
  // the change would be zero and nothing would move.
  map.SetReference(parent);
  EXPECT_EQ(map.ReferenceRect(), (RECT{0, 0, 200, 100}));
  parent.MoveWindow({0, 0, 260, 140});
  layout();
  // The parent grew by 60 x 40. The list stretches by all of it, the button moves by all of it
  // with both its sides, and the label's right side takes half, 100 + 30 = 130, while its bottom
  // stays 20 below its top.
  EXPECT_EQ(list.GetWindowRect(), (RECT{10, 10, 250, 100}));
  EXPECT_EQ(button.GetWindowRect(), (RECT{180, 110, 250, 130}));
  EXPECT_EQ(label.GetWindowRect(), (RECT{10, 110, 130, 130}));
  parent.MoveWindow({0, 0, 200, 100});
  layout();
  EXPECT_EQ(list.GetWindowRect(), (RECT{10, 10, 190, 60}));
  EXPECT_EQ(button.GetWindowRect(), (RECT{120, 70, 190, 90}));
  EXPECT_EQ(label.GetWindowRect(), (RECT{10, 70, 100, 90}));
  // A window that is gone is left alone.
  bvui::Window gone;
  map.Anchor(gone, 0, 2, 0, 2);
  map.Remember(gone);
  RECT r;
  // The window was not created, so neither call may leave an entry behind under key 0.
  EXPECT_FALSE(map.Lookup(0, r));
}

}  // namespace
