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

}  // namespace
