// What an instruction is. Every instruction carries an opcode, one of a dense
// set (a table or a switch may be indexed by it), and every opcode has a
// name. The opcode names the instruction's class: code that has checked an
// opcode may cast the instruction to that class.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

// Every operator class, as X(unary-or-binary template, op, args...). The
// compiler picks among these; any other combination is code 18, message txt::kTypeMismatch.
// Their opcodes follow the plain ones in this order.
// clang-format off
#define BVE_OPERATOR_CLASSES(U, B)                                               \
  U(Pos, int64_t, int64_t) U(Pos, uint64_t, uint64_t) U(Pos, double, double)    \
  U(Neg, int64_t, int64_t) U(Neg, int64_t, uint64_t) U(Neg, double, double)     \
  U(Not, int64_t, int64_t) U(Not, uint64_t, uint64_t) U(Not, uint64_t, double)  \
  U(Bnot, uint64_t, int64_t) U(Bnot, uint64_t, uint64_t) U(Bnot, uint64_t, double) \
  U(Bool, uint64_t, int64_t) U(Bool, uint64_t, uint64_t) U(Bool, uint64_t, double) \
  B(Add, int64_t, int64_t, int64_t) B(Add, uint64_t, uint64_t, uint64_t)        \
  B(Add, double, double, double) B(Add, std::string, std::string, std::string)  \
  B(Add, std::string, std::string, wchar_t) B(Add, std::string, wchar_t, std::string) \
  B(Add, BVE_A, BVE_A, BVE_A)                                                   \
  B(Sub, int64_t, int64_t, int64_t) B(Sub, uint64_t, uint64_t, uint64_t) B(Sub, double, double, double) \
  B(Mul, int64_t, int64_t, int64_t) B(Mul, uint64_t, uint64_t, uint64_t) B(Mul, double, double, double) \
  B(Div, int64_t, int64_t, int64_t) B(Div, uint64_t, uint64_t, uint64_t) B(Div, double, double, double) \
  B(Mod, int64_t, int64_t, int64_t) B(Mod, uint64_t, uint64_t, uint64_t) B(Mod, int64_t, double, double) \
  B(Orr, int64_t, int64_t, int64_t) B(Orr, uint64_t, uint64_t, uint64_t) B(Orr, uint64_t, double, double) \
  B(Xor, int64_t, int64_t, int64_t) B(Xor, uint64_t, uint64_t, uint64_t) B(Xor, uint64_t, double, double) \
  B(And, int64_t, int64_t, int64_t) B(And, uint64_t, uint64_t, uint64_t) B(And, uint64_t, double, double) \
  B(Lsl, int64_t, int64_t, int64_t) B(Lsl, uint64_t, uint64_t, uint64_t)        \
  B(Lsr, uint64_t, uint64_t, uint64_t) B(Asr, int64_t, int64_t, int64_t)        \
  B(Eq, uint64_t, int64_t, int64_t) B(Eq, uint64_t, uint64_t, uint64_t) B(Eq, uint64_t, double, double) \
  B(Ne, uint64_t, int64_t, int64_t) B(Ne, uint64_t, uint64_t, uint64_t) B(Ne, uint64_t, double, double) \
  B(Gt, uint64_t, int64_t, int64_t) B(Gt, uint64_t, uint64_t, uint64_t) B(Gt, uint64_t, double, double) \
  B(Lt, uint64_t, int64_t, int64_t) B(Lt, uint64_t, uint64_t, uint64_t) B(Lt, uint64_t, double, double) \
  B(Ge, uint64_t, int64_t, int64_t) B(Ge, int64_t, int64_t, int64_t)            \
  B(Ge, uint64_t, uint64_t, uint64_t) B(Ge, uint64_t, double, double)           \
  B(Le, uint64_t, int64_t, int64_t) B(Le, uint64_t, uint64_t, uint64_t) B(Le, uint64_t, double, double) \
  U(Cast, int64_t, int64_t) U(Cast, int64_t, uint64_t) U(Cast, int64_t, double) U(Cast, int64_t, std::string) \
  U(Cast, uint64_t, int64_t) U(Cast, uint64_t, uint64_t) U(Cast, uint64_t, double) U(Cast, uint64_t, std::string) \
  U(Cast, double, int64_t) U(Cast, double, uint64_t) U(Cast, double, double) U(Cast, double, std::string) \
  U(Cast, std::string, int64_t) U(Cast, std::string, uint64_t) U(Cast, std::string, double)              \
  U(Cast, std::string, std::string)
// clang-format on

// The instructions that are not operators, in opcode order: the machine's
// own, then those that the flowchart's icons define (the delay, the interrupt
// switch and the switch icon's case test), and Other, for an instruction from
// outside this set (a test's own), which only its Execute knows.
// clang-format off
#define BVE_PLAIN_OPCODES(X)                                                              \
  X(Nop) X(Pop) X(Fail)                                                                   \
  X(Goto) X(GotoCond) X(SwitchCase) X(Branch) X(BranchCond)                               \
  X(Var) X(FrameVar) X(Cell) X(Port) X(ComponentVar) X(Assign) X(Array) X(CopyStack) X(Copy) \
  X(Macro) X(Return) X(PopGlobals) X(InlineMacro) X(InlineReturn) X(Component) X(DllCall) \
  X(Func) X(ApiCall)                                                                      \
  X(DelayStart) X(DelayEnd) X(Interrupt)                                                  \
  X(Other)
// clang-format on

namespace bve {

#define BVE_OPCODE_COUNT_UNARY(op, R, A) +1
#define BVE_OPCODE_COUNT_BINARY(op, R, A, B) +1
inline constexpr uint32_t kOperatorCount =
    0 BVE_OPERATOR_CLASSES(BVE_OPCODE_COUNT_UNARY, BVE_OPCODE_COUNT_BINARY);
#undef BVE_OPCODE_COUNT_UNARY
#undef BVE_OPCODE_COUNT_BINARY

enum class Opcode : uint8_t {
#define BVE_OPCODE_ENUMERATOR(name) name,
  BVE_PLAIN_OPCODES(BVE_OPCODE_ENUMERATOR)
#undef BVE_OPCODE_ENUMERATOR
  // The operator classes, in the order of BVE_OPERATOR_CLASSES.
  FirstOperator,
  LastOperator = FirstOperator + kOperatorCount - 1,
};

// How many opcodes there are: tables indexed by opcode have this size.
inline constexpr uint32_t kOpcodeCount = uint32_t(Opcode::LastOperator) + 1;

// The opcode's name: the kind for the plain instructions ("GotoCond"), the
// operator and its result and operand types for an operator class
// ("Add<int64_t, int64_t, int64_t>"). Empty for a value outside the set.
std::string_view OpcodeName(Opcode op);
// Writes the name (for test output and diagnostics).
std::ostream& operator<<(std::ostream& out, Opcode op);

// An operator class (BVE_UnaryOp or BVE_BinaryOp, a BVE_OperatorInstr).
constexpr bool IsOperator(Opcode op) { return op >= Opcode::FirstOperator; }
// The operator class's place in BVE_OPERATOR_CLASSES.
constexpr uint32_t OperatorIndex(Opcode op) { return uint32_t(op) - uint32_t(Opcode::FirstOperator); }
// A jump to a position that linking the list resolves (a BVE_Instr_Goto).
constexpr bool IsGoto(Opcode op) {
  return op == Opcode::Goto || op == Opcode::GotoCond || op == Opcode::SwitchCase;
}

}  // namespace bve
