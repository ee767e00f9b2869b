// The value stack of a frame: cells come back as they went in, copies are
// deep, and a deep stack is reached with few reallocations.
#include <gtest/gtest.h>

#include "expression/machine/execstate.h"

namespace {

TEST(CellStack, DeepStackKeepsItsCellsAndGrowsByDoubling) {
  constexpr uint32_t kDepth = 100000;
  BVE_Var vars[3];
  BVE_CellStack stack;
  uint32_t reallocations = 0, capacity = stack.Capacity();
  for (uint32_t i = 0; i < kDepth; ++i) {
    stack.Push(BVE_Cell(i % 5, i, &vars[i % 3]));
    if (stack.Capacity() != capacity) {
      ++reallocations;
      EXPECT_GE(stack.Capacity(), 2 * capacity) << "at depth " << i;
      capacity = stack.Capacity();
    }
  }
  ASSERT_EQ(stack.Count(), kDepth);
  // Doubling from 8 cells: 15 reallocations reach 131,072 cells; growing by
  // a fixed step would take thousands.
  EXPECT_LE(reallocations, 15u);
  EXPECT_LT(stack.Capacity(), 2 * kDepth);

  BVE_CellStack copy = stack;
  for (uint32_t depth = 0; depth < kDepth; depth += 997) {
    const uint32_t i = kDepth - 1 - depth;
    for (const BVE_CellStack* s : {&stack, &copy}) {
      const BVE_Cell c = s->Get(depth);
      EXPECT_EQ(c.depth, i % 5);
      EXPECT_EQ(c.index, i);
      EXPECT_EQ(c.var, &vars[i % 3]);
    }
  }
  stack.Drop(kDepth - 1);
  EXPECT_EQ(stack.Top().index, 0u);
  EXPECT_EQ(copy.Count(), kDepth) << "the copy holds cells of its own";
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0u);
  EXPECT_EQ(stack.Capacity(), capacity) << "a cleared stack keeps its room";
}

// Cells pushed at once come in the order given, on top of those there,
// when the stack has room for all of them (up to its last cell); a stack
// with room for one fewer is left as it was.
TEST(CellStack, CellsPushedAtOnceNeedRoomForAll) {
  BVE_Var vars[4];
  const BVE_Cell cells[3] = {BVE_Cell(1, 2, &vars[0]), BVE_Cell(0, 0, &vars[1]), BVE_Cell(3, 4, &vars[2])};
  const auto pushAll = [&](BVE_CellStack& stack, uint32_t k) {
    return k == 1   ? stack.PushAllInRoom<1>(cells)
           : k == 2 ? stack.PushAllInRoom<2>(cells)
                    : stack.PushAllInRoom<3>(cells);
  };
  for (uint32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    BVE_CellStack stack;
    stack.Push(BVE_Cell(5, 6, &vars[3]));
    while (stack.Capacity() - stack.Count() > k) stack.Push(BVE_Cell(5, 6, &vars[3]));
    const uint32_t before = stack.Count();
    ASSERT_TRUE(pushAll(stack, k));
    ASSERT_EQ(stack.Count(), before + k);
    EXPECT_EQ(stack.Count(), stack.Capacity());
    for (uint32_t i = 0; i < k; ++i) {
      const BVE_Cell c = stack.Get(k - 1 - i);
      EXPECT_EQ(c.depth, cells[i].depth);
      EXPECT_EQ(c.index, cells[i].index);
      EXPECT_EQ(c.var, cells[i].var);
    }
    EXPECT_EQ(stack.Get(k).var, &vars[3]);

    // One cell less room: nothing is pushed.
    stack.Drop(k);
    stack.Push(BVE_Cell(5, 6, &vars[3]));
    const uint32_t full = stack.Count();
    EXPECT_FALSE(pushAll(stack, k));
    EXPECT_EQ(stack.Count(), full);
    EXPECT_EQ(stack.Top().var, &vars[3]);
    EXPECT_EQ(stack.Top().index, 6u);
  }
}

}  // namespace
