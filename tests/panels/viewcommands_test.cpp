// The view's command table: which ids the view acts on, which it takes and
// ignores so that they go no further, and which camera commands the camera
// lock refuses.
#include <gtest/gtest.h>

#include "panels/view/viewcommands.h"

namespace bvpnl {
namespace {

TEST(ViewCommandTable, EachIdHasItsKind) {
  struct Row {
    uint32_t id;
    ViewCommandKind kind;
    bool camera;
  };
  using K = ViewCommandKind;
  const Row rows[] = {
      {9436, K::kAction, true},   {20958, K::kAction, true},  {21206, K::kAction, true},
      {9349, K::kAction, true},   {20920, K::kAction, true},  {21026, K::kAction, false},
      {20963, K::kAction, false}, {20964, K::kAction, false}, {20336, K::kAction, false},
      {21207, K::kAction, false}, {21213, K::kAction, false}, {21214, K::kAction, false},
      {21220, K::kAction, false}, {15503, K::kIgnored, false}, {57604, K::kIgnored, false},
      {20771, K::kIgnored, false}, {20934, K::kIgnored, false}, {9465, K::kIgnored, false},
      {9555, K::kIgnored, false}, {9329, K::kIgnored, false}, {9348, K::kIgnored, false},
      {20873, K::kIgnoredUnderTreeLock, false}, {233, K::kIgnoredUnderTreeLock, false},
      {235, K::kIgnoredUnderTreeLock, false}, {21221, K::kNotTaken, false}, {21206 + 1, K::kAction, false},
      {9464, K::kNotTaken, false}, {9556, K::kNotTaken, false}, {9650, K::kNotTaken, false},
      {0, K::kNotTaken, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ClassifyViewCommand(r.id), r.kind) << r.id;
    EXPECT_EQ(IsCameraCommand(r.id), r.camera) << r.id;
  }
}

}  // namespace
}  // namespace bvpnl
