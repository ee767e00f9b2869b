// A variable of the running call: each frame has its own.
#include "expression/machine/framevar.h"

#include "machine_fixture.h"

namespace {

TEST(MachineFrameVar, EachCallOfAMacroHasItsOwnVariable) {
  MachineEngine e;
  BVE_Macro m;
  m.list.Add(new BVE_Instr_Nop);
  int key = 0, other = 0;
  bve::FrameVarInstr counter(&key, 0x840), second(&other, 0x840);
  EXPECT_EQ(counter.Execute(0, &e), BVE_CONTINUE) << "no frame: nothing happens";

  e.PushMacroFrame(&m, nullptr);
  counter.Execute(0, &e);
  ASSERT_EQ(e.StackDepth(), 1u);
  BVE_Var* outer = e.Peek(0).var;
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->Type(), 0x840u);
  EXPECT_EQ(outer->GetSigned(0, false, false), 0);
  EXPECT_TRUE(outer->Flags() & bve::kVarAssigned) << "a fresh counter reads without an error";
  outer->SetElement(0, BVE_Value(int64_t(2)));
  counter.Execute(0, &e);
  EXPECT_EQ(e.Peek(0).var, outer) << "the same frame finds the same variable";
  second.Execute(0, &e);
  EXPECT_NE(e.Peek(0).var, outer) << "another key is another variable";

  // The same macro called again (recursion) counts on its own.
  e.PushMacroFrame(&m, nullptr);
  std::unique_ptr<BVE_Instr> clone(counter.Clone());
  clone->Execute(0, &e);
  BVE_Var* inner = e.Peek(0).var;
  EXPECT_NE(inner, outer);
  EXPECT_EQ(inner->GetSigned(0, false, false), 0);
  EXPECT_EQ(clone->Text(0), L"Var frame");
  inner->SetValue(0x1020, BVE_Value(2.5));
  e.PopFrame();
  EXPECT_EQ(outer->GetSigned(0, false, false), 2) << "the caller's count is untouched";

  // The next call, on the frame the last one left, starts from a fresh zero.
  e.PushMacroFrame(&m, nullptr);
  clone->Execute(0, &e);
  BVE_Var* next = e.Peek(0).var;
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Type(), 0x840u);
  EXPECT_EQ(next->GetSigned(0, false, false), 0);
  EXPECT_TRUE(next->Flags() & bve::kVarAssigned);
  e.PopFrame();
}

}  // namespace
