// Opcodes: every instruction says what it is, clones say the same, and every
// opcode has a name of its own.
#include "expression/machine/opcode.h"

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "expression/machine/framevar.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/operators.h"
#include "machine_fixture.h"

namespace {

using bve::Opcode;

// Opcodes are taken as the consecutive numbers from 0 up to kOpcodeCount, so casting the loop
// counter reaches each one. A gap in the numbering would show up here as an empty name.
TEST(MachineOpcode, EveryOpcodeHasADistinctName) {
  // The set stores views, not copies of the text, so this works only while the storage behind
  // OpcodeName outlives the loop.
  std::set<std::string_view> names;
  for (uint32_t i = 0; i < bve::kOpcodeCount; ++i) {
    const std::string_view name = bve::OpcodeName(Opcode(i));
    EXPECT_FALSE(name.empty()) << i;
    // insert reports false in second when an equal name is already in the set, which is how a name
    // given to two opcodes is caught.
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  // The first number past the end must give an empty name, the same value the loop rejects for
  // real opcodes. That keeps "no such opcode" distinguishable from a named one.
  EXPECT_EQ(bve::OpcodeName(Opcode(bve::kOpcodeCount)), "");
  std::ostringstream out;
  out << Opcode::GotoCond;
  EXPECT_EQ(out.str(), "GotoCond");
}

// Each row pairs an instruction with the opcode and name it must report. Goto, GotoCond and Cell
// appear twice because they are built through different constructors, and both forms must share
// one opcode.
TEST(MachineOpcode, InstructionsAndTheirClonesSayWhatTheyAre) {
  TestCommand command;
  // The jump instructions below are given the addresses of these locals, so they are declared
  // before the table and destroyed after it.
  BVE_InstrList target;
  int key = 0;
  const struct {
    std::unique_ptr<BVE_Instr> instr;
    Opcode opcode;
    const char* name;
  } cases[] = {
      {std::make_unique<BVE_Instr_Nop>(), Opcode::Nop, "Nop"},
      {std::make_unique<BVE_Instr_Pop>(), Opcode::Pop, "Pop"},
      {std::make_unique<BVE_Instr_Goto>(&target, 0), Opcode::Goto, "Goto"},
      {std::make_unique<BVE_Instr_Goto>(&command, 1), Opcode::Goto, "Goto"},
      {std::make_unique<BVE_Instr_GotoCond>(&target, 0, true), Opcode::GotoCond, "GotoCond"},
      {std::make_unique<BVE_Instr_GotoCond>(&command, 0, 3, false), Opcode::GotoCond, "GotoCond"},
      {std::make_unique<BVE_Instr_Branch>(2), Opcode::Branch, "Branch"},
      {std::make_unique<BVE_Instr_BranchCond>(2, 0, true), Opcode::BranchCond, "BranchCond"},
      {std::make_unique<BVE_Instr_Var>(BVE_ID_GLOBAL), Opcode::Var, "Var"},
      {std::make_unique<bve::FrameVarInstr>(&key, bve::kTypeS32), Opcode::FrameVar, "FrameVar"},
      {std::make_unique<BVE_Instr_Cell>(int32_t(1)), Opcode::Cell, "Cell"},
      {std::make_unique<BVE_Instr_Cell>(std::string("a")), Opcode::Cell, "Cell"},
      {std::make_unique<BVE_Instr_Port>(L"PORTB"), Opcode::Port, "Port"},
      {std::make_unique<BVE_Instr_ComponentVar>(L"Led", L"on"), Opcode::ComponentVar, "ComponentVar"},
      {std::make_unique<BVE_Instr_Assign>(true), Opcode::Assign, "Assign"},
      {std::make_unique<BVE_Instr_Array>(1), Opcode::Array, "Array"},
      {std::make_unique<BVE_Instr_CopyStack>(0, 2), Opcode::CopyStack, "CopyStack"},
      {std::make_unique<BVE_Instr_Copy>(), Opcode::Copy, "Copy"},
      {std::make_unique<BVE_Instr_Macro>(0, L"m", 1, 0), Opcode::Macro, "Macro"},
      {std::make_unique<BVE_Instr_Return>(), Opcode::Return, "Return"},
      {std::make_unique<BVE_Instr_PopGlobals>(), Opcode::PopGlobals, "PopGlobals"},
      {std::make_unique<BVE_Instr_InlineMacro>(0, L"k", 0), Opcode::InlineMacro, "InlineMacro"},
      {std::make_unique<BVE_Instr_InlineReturn>(), Opcode::InlineReturn, "InlineReturn"},
      {std::make_unique<BVE_Instr_Component>(0, L"Led", L"Set", 1, 0), Opcode::Component, "Component"},
      {std::make_unique<BVE_Instr_DllCall>(L"lib.so", L'c', L"f", false, 0, 0, 0), Opcode::DllCall,
       "DllCall"},
      {std::make_unique<BVE_Instr_Func>(nullptr, 1), Opcode::Func, "Func"},
      {std::make_unique<BVE_Instr_ApiCall>(nullptr, 0), Opcode::ApiCall, "ApiCall"},
      {std::make_unique<BVE_Instr_Add<int64_t, int64_t, int64_t>>(0),
       bve::OpcodeOf<BVE_Instr_Add<int64_t, int64_t, int64_t>>(), "Add<int64_t, int64_t, int64_t>"},
      {std::unique_ptr<BVE_Instr>(
           BVE_NewOperator(BVE_Op::Add, BVE_OpKind::Text, BVE_OpKind::Char, BVE_OpKind::Text, 0)),
       bve::OpcodeOf<BVE_Instr_Add<std::string, wchar_t, std::string>>(),
       "Add<std::string, wchar_t, std::string>"},
      {std::make_unique<BVE_Instr_Ge<uint64_t, double, double>>(0),
       bve::OpcodeOf<BVE_Instr_Ge<uint64_t, double, double>>(), "Ge<uint64_t, double, double>"},
      {std::unique_ptr<BVE_Instr>(
           BVE_NewOperator(BVE_Op::Cast, BVE_OpKind::Text, BVE_OpKind::Float, BVE_OpKind::None, 0)),
       bve::OpcodeOf<BVE_Instr_Cast<std::string, double>>(), "Cast<std::string, double>"},
      {std::make_unique<BVE_Instr_Neg<int64_t, uint64_t>>(0),
       bve::OpcodeOf<BVE_Instr_Neg<int64_t, uint64_t>>(), "Neg<int64_t, uint64_t>"},
  };
  // The rows hold unique_ptr members, which cannot be copied, so they are visited by reference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.instr->Opcode(), c.opcode);
    EXPECT_EQ(bve::OpcodeName(c.instr->Opcode()), c.name);
    // Operator names carry their template arguments, as in "Cast<std::string, double>", while
    // plain ones such as "Nop" have no angle bracket. The bracket therefore predicts what
    // IsOperator must answer.
    EXPECT_EQ(bve::IsOperator(c.opcode), std::string(c.name).find('<') != std::string::npos);
    EXPECT_EQ(bve::IsGoto(c.opcode), c.opcode == Opcode::Goto || c.opcode == Opcode::GotoCond);
    // Clone hands back a raw pointer that the caller has to delete, hence the unique_ptr around
    // it.
    std::unique_ptr<BVE_Instr> copy(c.instr->Clone());
    EXPECT_EQ(copy->Opcode(), c.opcode);
  }
}

// The operator classes take their opcodes in the order of the list, after
// the plain instructions, and no two share one.
TEST(MachineOpcode, OperatorClassesFillTheirRangeInListOrder) {
  std::set<Opcode> seen;
  // Counts the classes visited so far. Since check advances it once per class, it is also the
  // position the next class must report from OperatorIndex.
  uint32_t index = 0;
  auto check = [&](Opcode op) {
    EXPECT_TRUE(bve::IsOperator(op)) << index;
    EXPECT_EQ(bve::OperatorIndex(op), index) << op;
    EXPECT_TRUE(seen.insert(op).second) << op;
    ++index;
  };
// The list macro calls these once per class and puts nothing between the calls, so the semicolon
// has to be part of each expansion.
#define BVE_TEST_UNARY(op, R, A) check(BVE_UnaryOp<bve::ops::op, R, A>::kOpcode);
#define BVE_TEST_BINARY(op, R, A, B) check(BVE_BinaryOp<bve::ops::op, R, A, B>::kOpcode);
  BVE_OPERATOR_CLASSES(BVE_TEST_UNARY, BVE_TEST_BINARY)
#undef BVE_TEST_UNARY
#undef BVE_TEST_BINARY
  EXPECT_EQ(index, bve::kOperatorCount);
  // The operators close the numbering: nothing may be numbered after LastOperator. An opcode
  // appended behind them would break this equality.
  EXPECT_EQ(uint32_t(Opcode::LastOperator) + 1, bve::kOpcodeCount);
  EXPECT_FALSE(bve::IsOperator(Opcode::Other));
}

}  // namespace
