/*
 * Checks the records that hold drawing commands, which hang under a parent as children or wait in
 * a pool of spares. AddCmd reuses a pooled record when it finds one and makes a new one otherwise,
 * and FreeCmd puts a record into a pool. Each test builds its own roots and follows the head and
 * tail pointers directly, as both ends must stay right when a pool empties or is joined to
 * another.
 */
#include "graphics/cmpnt/gfxcmd.h"

#include <gtest/gtest.h>

namespace {

int PoolSize(const BvCmpntGfxCmd& owner) {
  int n = 0;
  for (const BvCmpntGfxCmd* r = owner.poolHead; r != nullptr; r = r->next) ++n;
  return n;
}

TEST(GfxCmdTest, AddCmdMakesANewRecordWithTheDefaultsAndTheCurrentColour) {
  BvCmpntGfxCmd root, spare;
  root.SetCurrentColour(255, 128, 0, 255);
  BvCmpntGfxCmd* cmd = root.AddCmd(&spare, 144);
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->kind, 144u);
  EXPECT_EQ(cmd->vector, CPoint3D(0.5, 0.5, 0.5));
  EXPECT_EQ(cmd->textSize.x, 1.0);
  EXPECT_EQ(cmd->textSize.y, 1.0);
  EXPECT_EQ(cmd->scale, 1.0);
  EXPECT_EQ(cmd->normalise, 1);
  EXPECT_EQ(cmd->lineWidth, 0);
  // 128/255 in single precision.
  EXPECT_EQ(cmd->fillColour.x, 1.0);
  EXPECT_EQ(cmd->fillColour.y, 0.501960813999176);
  EXPECT_EQ(cmd->fillColour.z, 0.0);
  EXPECT_EQ(cmd->fillColour.w, 1.0);
  EXPECT_EQ(root.firstChild, cmd);
  EXPECT_EQ(root.LastChild(), cmd);
}

TEST(GfxCmdTest, FreedRecordsAreReusedFromEitherPool) {
  BvCmpntGfxCmd root, spare;
  BvCmpntGfxCmd* a = root.AddCmd(&spare, 5);
  // Drops the links without deleting the record, so that it can pass into spare's pool without
  // also being root's child.
  root.ForgetChildren();
  spare.FreeCmd(a);
  EXPECT_EQ(PoolSize(spare), 1);
  // From the pool owner's pool.
  EXPECT_EQ(root.AddCmd(&spare, 6), a);
  EXPECT_EQ(spare.poolHead, nullptr);
  // Taking the only record must clear the tail as well as the head.
  EXPECT_EQ(spare.poolTail, nullptr);
  EXPECT_EQ(a->kind, 6u);
  EXPECT_EQ(a->next, nullptr);
  // The record's own pool comes first.
  BvCmpntGfxCmd* b = root.AddCmd(nullptr, 7);
  root.FreeCmd(b);
  // Both pools now hold a record, so getting b back shows which is tried first.
  spare.FreeCmd(new BvCmpntGfxCmd);
  EXPECT_EQ(root.AllocCmd(&spare), b);
}

TEST(GfxCmdTest, TakePoolMovesSpareRecordsInFront) {
  struct Case {
    int receiving, moved;
  };
  for (const Case& c : {Case{1, 3}, Case{0, 3}, Case{2, 0}}) {
    BvCmpntGfxCmd into, from;
    for (int i = 0; i < c.receiving; ++i) into.FreeCmd(new BvCmpntGfxCmd);
    for (int i = 0; i < c.moved; ++i) from.FreeCmd(new BvCmpntGfxCmd);
    // Read before the move, which empties the source pool.
    BvCmpntGfxCmd* const oldTail = into.poolTail;
    BvCmpntGfxCmd* const movedHead = from.poolHead;
    BvCmpntGfxCmd* const movedTail = from.poolTail;
    into.TakePool(&from);
    EXPECT_EQ(PoolSize(into), c.receiving + c.moved);
    EXPECT_EQ(from.poolHead, nullptr);
    EXPECT_EQ(from.poolTail, nullptr);
    if (c.moved > 0) {
      EXPECT_EQ(into.poolHead, movedHead);
    }
    // With one record x receiving m1 to m3 the order is m1, m2, m3, x, so x stays the tail; an
    // empty receiver takes over the tail m3.
    EXPECT_EQ(into.poolTail, c.receiving > 0 ? oldTail : movedTail);
  }
}

TEST(GfxCmdTest, TranslateLastNeedsAChild) {
  BvCmpntGfxCmd root;
  EXPECT_FALSE(root.TranslateLast(CPoint3D(1, 2, 3)));
  BvCmpntGfxCmd* cmd = root.AddTransformCmd(nullptr, 129, CPoint3D(1, 1, 1), CPoint3D(2, 3, 4));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->transform.m[0], 2);
  EXPECT_EQ(cmd->transform.m[5], 3);
  EXPECT_EQ(cmd->transform.m[10], 4);
  EXPECT_TRUE(root.TranslateLast(CPoint3D(1, 2, 3)));
  // The offset is added to the position (1, 1, 1) unscaled: 1 + 1 = 2, 1 + 2 = 3, 1 + 3 = 4.
  EXPECT_EQ(cmd->transform.m[12], 2);
  EXPECT_EQ(cmd->transform.m[13], 3);
  EXPECT_EQ(cmd->transform.m[14], 4);
}

TEST(GfxCmdTest, ClearDeletesWholeTreesAndPools) {
  BvCmpntGfxCmd root;
  BvCmpntGfxCmd* child = root.AddCmd(nullptr, 5);
  // A deep chain of nested children and pools goes without recursion.
  BvCmpntGfxCmd* at = child;
  for (int i = 0; i < 100000; ++i) at = at->AddCmd(nullptr, 5);
  child->FreeCmd(new BvCmpntGfxCmd);
  root.FreeCmd(new BvCmpntGfxCmd);
  root.text = "Arial|x";
  root.Clear();
  EXPECT_EQ(root.firstChild, nullptr);
  EXPECT_EQ(root.lastChild, nullptr);
  EXPECT_EQ(root.poolHead, nullptr);
  EXPECT_TRUE(root.text.empty());
}

TEST(GfxCmdTest, CopyFromTakesTheDrawingFieldsOnly) {
  BvCmpntGfxCmd a, b;
  a.kind = 65;
  a.text = "Arial|hello";
  a.lineWidth = 3;
  // Gives the source a child, so the null firstChild below shows that the tree links stay behind.
  a.AddCmd(nullptr, 6);
  b.CopyFrom(a);
  EXPECT_EQ(b.kind, 65u);
  EXPECT_EQ(b.text, "Arial|hello");
  EXPECT_EQ(b.lineWidth, 3);
  EXPECT_EQ(b.firstChild, nullptr);
}

}  // namespace
