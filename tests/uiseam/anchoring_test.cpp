/*
 * Checks AnchorControl by sending a fake control through each case with a parent growth of 5
 * across and 7 down. The fake keeps the rectangle it is given and counts the moves, so both result
 * and call count can be compared.
 */
#include "uiseam/anchoring.h"

#include <gtest/gtest.h>

namespace {

struct FakeControl : AnchoredControl {
  AnchorRect rect{10, 20, 110, 70};
  int moves = 0;
  AnchorRect RectInParent() const override { return rect; }
  void MoveTo(const AnchorRect& r) override {
    rect = r;
    ++moves;
  }
};

TEST(AnchorControlTest, MovesOrStretchesWithTheParent) {
  struct Case {
    bool top, bottom, left, right;
    AnchorRect expected;
  } cases[] = {
      {false, false, false, false, {10, 20, 110, 70}},
      {false, false, false, true, {15, 20, 115, 70}},  // right alone moves
      {false, false, true, true, {10, 20, 115, 70}},   // left and right stretch
      {false, true, false, false, {10, 27, 110, 77}},  // bottom alone moves
      {true, true, false, false, {10, 20, 110, 77}},   // top and bottom stretch
      {true, false, true, false, {10, 20, 110, 70}},   // top/left alone: stays
      {true, true, true, true, {10, 20, 115, 77}},
  };
  for (const Case& c : cases) {
    FakeControl control;
    // A fresh control starts each case at {10, 20, 110, 70}; right alone gives 10+5=15 and
    // 110+5=115, so the width stays 100.
    AnchorControl(control, c.top, c.bottom, c.left, c.right, 5, 7);
    EXPECT_EQ(control.rect, c.expected) << c.top << c.bottom << c.left << c.right;
    // One MoveTo is expected even where the rectangle does not change.
    EXPECT_EQ(control.moves, 1);
  }
}

}  // namespace
