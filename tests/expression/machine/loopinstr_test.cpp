// The instructions a counted loop is built from: the copy of the top cell and
// the signed 64-bit comparison that ends the loop.
#include "expression/machine/operators.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

constexpr uint32_t kTypeS64 = 0x840;

// An engine with one frame so that instructions run one by one.
struct Bench {
  MachineEngine e;
  BVE_Macro m;
  Bench() {
    m.list.SetMaxDepth(2);
    m.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&m, nullptr);
  }
  int32_t Exec(BVE_Instr* i) {
    own.emplace_back(i);
    return i->Execute(0, &e);
  }
  std::vector<std::unique_ptr<BVE_Instr>> own;
};

TEST(MachineLoopInstr, CopyRepeatsTheTopCellAndIgnoresAnEmptyStack) {
  Bench b;
  EXPECT_EQ(b.Exec(new BVE_Instr_Copy), BVE_CONTINUE);
  EXPECT_EQ(b.e.StackDepth(), 0u) << "nothing to copy";

  // A cell with a subscript applied: the copy is the same reference.
  BVE_Var* arr = AddGlobal(b.e, L"a", bve::kTypeS32, 0);
  b.e.Push(BVE_Cell(1, 3, arr));
  EXPECT_EQ(b.Exec(new BVE_Instr_Copy), BVE_CONTINUE);
  ASSERT_EQ(b.e.StackDepth(), 2u);
  const BVE_Cell top = b.e.Peek(0), below = b.e.Peek(1);
  EXPECT_EQ(top.var, arr);
  EXPECT_EQ(top.index, 3u);
  EXPECT_EQ(top.depth, 1u);
  EXPECT_EQ(below.var, top.var);
  EXPECT_EQ(below.index, top.index);

  // Without a frame there is no stack: the copy does nothing.
  MachineEngine bare;
  BVE_Instr_Copy copy;
  EXPECT_EQ(copy.Execute(0, &bare), BVE_CONTINUE);
  EXPECT_EQ(bare.StackDepth(), 0u);
}

TEST(MachineLoopInstr, SignedGreaterOrEqualReadsSixtyFourBits) {
  struct Case {
    int64_t left, right;
    uint32_t leftFlags, rightFlags;
    int64_t want;
    bool constant;
  };
  const uint32_t k = bve::kVarAssigned, c = bve::kVarAssigned | bve::kVarConst;
  const Case cases[] = {
      {3, 3, k, k, 1, false},
      {2, 3, k, k, 0, false},
      {-1, 0, c, c, 0, true},                         // signed: -1 is below 0
      {0, -5, c, k, 1, false},                        // constant only when both are
      {0x100000000LL, 0xFFFFFFFFLL, k, k, 1, false},  // past 32 bits
      {INT64_MIN, INT64_MAX, k, c, 0, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::to_string(t.left) + " >= " + std::to_string(t.right));
    Bench b;
    BVE_Var* l = AddGlobal(b.e, L"l", kTypeS64, t.left, t.leftFlags);
    BVE_Var* r = AddGlobal(b.e, L"r", kTypeS64, t.right, t.rightFlags);
    b.e.PushVar(l);
    b.e.PushVar(r);
    auto* ge = new BVE_Instr_Ge<int64_t, int64_t, int64_t>(0);
    EXPECT_EQ(ge->Text(0), L"BiOp(>=)");
    ASSERT_EQ(b.Exec(ge), BVE_CONTINUE);
    ASSERT_EQ(b.e.StackDepth(), 1u);
    const BVE_Cell res = b.e.Peek(0);
    EXPECT_EQ(res.GetSigned(false), t.want);
    EXPECT_EQ((res.var->Flags() & bve::kVarConst) != 0, t.constant);
    std::unique_ptr<BVE_Instr> clone(ge->Clone());
    EXPECT_EQ(clone->Text(0), L"BiOp(>=)");
    EXPECT_TRUE(b.e.errors.empty());
  }
}

TEST(MachineLoopInstr, GreaterOrEqualOnAnUninitialisedOperandIsRuntimeError6) {
  Bench b;
  BVE_Var* l = AddGlobal(b.e, L"l", kTypeS64, 0, 0);
  BVE_Var* r = AddGlobal(b.e, L"r", kTypeS64, 1);
  b.e.PushVar(l);
  b.e.PushVar(r);
  EXPECT_EQ(b.Exec(new BVE_Instr_Ge<int64_t, int64_t, int64_t>(0)), BVE_CONTINUE);
  ASSERT_EQ(b.e.errors.size(), 1u);
  EXPECT_EQ(b.e.errors[0].code, bve::kErrUninit);
  EXPECT_EQ(bve::kErrUninit, 6);

  b.e.acceptErrors = false;
  b.e.PushVar(l);
  b.e.PushVar(r);
  EXPECT_THROW(b.Exec(new BVE_Instr_Ge<int64_t, int64_t, int64_t>(0)), BVE_Exception);
}

}  // namespace
