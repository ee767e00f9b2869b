// Typed operator selection: each operator and cast picks the instance of
// the machine's operator template that fits the type family and array shape
// of its operands, and pushes a result operand of the merged type (a
// comparison's is unsigned, a cast's its target type): "%", "|", "^" and
// "&" on floats, prefix "-" on an unsigned value and a logical operator
// keep that type whatever kind of value their instance makes, as stored
// programs expect. Constants are not folded.
#include "expression/machine/operators.h"
#include "expression/compiler/compile.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace {

using K = BVE_OpKind;

enum class Fam { kNone, kChar, kUnsigned, kFloat, kSigned };

// The mask drops the low byte and the top four bits, so types that differ only there share a
// family. Literals count as signed. A negative type, which the callers get when the operands have
// no common type, and an unknown family both give kNone.
Fam FamilyOf(int64_t type) {
  if (type < 0) return Fam::kNone;
  switch (uint32_t(type) & 0x0FFFFF00u) {
    case bve::kFamChar: return Fam::kChar;
    case bve::kFamUnsigned: return Fam::kUnsigned;
    case bve::kFamFloat: return Fam::kFloat;
    case bve::kFamSigned:
    case bve::kFamLiteral: return Fam::kSigned;
    default: return Fam::kNone;
  }
}

// One choice of instance: the result kind and the operand kinds.
struct Pick {
  bool ok = false;
  K r = K::None, a = K::None, b = K::None;
};

constexpr Pick P(K r, K a, K b = K::None) { return Pick{true, r, a, b}; }
constexpr Pick kRefused{};

// The two-operand operators in table order.
enum Binary { kAdd, kSub, kMul, kDiv, kMod, kOrr, kXor, kAnd, kLsl, kLsr, kEq, kNe, kGt, kLt, kGe, kLe };

// Holds picks for float and signed operands only. FinishBinary chooses the instances for chars,
// strings, arrays and unsigned values itself, without looking at the row's picks.
struct BinaryRow {
  BVE_Op op;
  BVE_Op signedOp;  // Lsr becomes the arithmetic shift on signed operands
  Pick onFloat;
  Pick onSigned;
  // Set when the result is a kTypeU32 scalar and not a value of the merged type.
  bool compares;
};

constexpr K U = K::Unsigned, S = K::Signed, D = K::Float;

// Indexed by Binary, so the rows must keep that order. The first kind in a pick is the result's:
// Mod on two floats makes a signed value, the bit operators on floats make an unsigned one, and
// the shifts have no float instance.
const BinaryRow kBinary[] = {
    {BVE_Op::Add, BVE_Op::Add, P(D, D, D), P(S, S, S), false},
    {BVE_Op::Sub, BVE_Op::Sub, P(D, D, D), P(S, S, S), false},
    {BVE_Op::Mul, BVE_Op::Mul, P(D, D, D), P(S, S, S), false},
    {BVE_Op::Div, BVE_Op::Div, P(D, D, D), P(S, S, S), false},
    {BVE_Op::Mod, BVE_Op::Mod, P(S, D, D), P(S, S, S), false},
    {BVE_Op::Orr, BVE_Op::Orr, P(U, D, D), P(S, S, S), false},
    {BVE_Op::Xor, BVE_Op::Xor, P(U, D, D), P(S, S, S), false},
    {BVE_Op::And, BVE_Op::And, P(U, D, D), P(S, S, S), false},
    {BVE_Op::Lsl, BVE_Op::Lsl, kRefused, P(S, S, S), false},
    {BVE_Op::Lsr, BVE_Op::Asr, kRefused, P(S, S, S), false},
    {BVE_Op::Eq, BVE_Op::Eq, P(U, D, D), P(U, S, S), true},
    {BVE_Op::Ne, BVE_Op::Ne, P(U, D, D), P(U, S, S), true},
    {BVE_Op::Gt, BVE_Op::Gt, P(U, D, D), P(U, S, S), true},
    {BVE_Op::Lt, BVE_Op::Lt, P(U, D, D), P(U, S, S), true},
    {BVE_Op::Ge, BVE_Op::Ge, P(U, D, D), P(U, S, S), true},
    {BVE_Op::Le, BVE_Op::Le, P(U, D, D), P(U, S, S), true},
};

// The prefix operators and casts in table order.
enum Unary { kBnot, kNot, kNeg, kPos, kToString, kToSigned, kToUnsigned, kToFloat };

// The picks only choose the instance. The type of the pushed operand comes from castType, or from
// the operand itself when castType is 0.
struct UnaryRow {
  BVE_Op op;
  // By operand family: char scalar, string, unsigned, float, signed.
  Pick onChar, onString, onUnsigned, onFloat, onSigned;
  uint32_t castType;  // a cast's result type; 0 for the prefix operators
};

constexpr K T = K::Text;

// Indexed by Unary, so the rows must keep that order. Only the casts accept a string: "12" cast to
// float takes P(D, T), while a prefix operator on it is refused.
const UnaryRow kUnary[] = {
    {BVE_Op::Bnot, P(U, U), kRefused, P(U, U), P(U, D), P(U, S), 0},
    {BVE_Op::Not, P(U, U), kRefused, P(U, U), P(U, D), P(S, S), 0},
    {BVE_Op::Neg, P(S, U), kRefused, P(S, U), P(D, D), P(S, S), 0},
    {BVE_Op::Pos, P(U, U), kRefused, P(U, U), P(D, D), P(S, S), 0},
    {BVE_Op::Cast, P(T, U), P(T, T), P(T, U), P(T, D), P(T, S), bve::kTypeString},
    {BVE_Op::Cast, P(S, U), P(S, T), P(S, U), P(S, D), P(S, S), bve::kTypeS32},
    {BVE_Op::Cast, P(U, U), P(U, T), P(U, U), P(U, D), P(U, S), bve::kTypeU32},
    {BVE_Op::Cast, P(D, U), P(D, T), P(D, U), P(D, D), P(D, S), bve::kTypeFloat},
};

// A combination without an instance.
[[noreturn]] void Refuse() { BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, L""); }

}  // namespace

// Puts the result where the operands were. replaced is how many entries on top of m_operands it
// consumes: 2 or 1 when the operands were left there, 0 when the caller holds them outside.
// References into the consumed entries no longer describe the operands afterwards, so callers work
// out flags and text first.
void BVE_Compile::PushResult(size_t replaced, uint32_t slot, uint32_t type, bool array, uint32_t flags,
                             BVE_OperandText&& text) {
  // With nothing to replace, or fewer entries than asked for, the result is pushed as a new entry.
  if (replaced == 0 || m_operands.size() < replaced) {
    PushTempOperand(slot, flags, type, array ? 20 : 0, std::move(text));
    return;
  }
  // The operands' places are given up, the lowest one becomes the result:
  // what PushTempOperand would make, without unmaking and making an entry.
  DropOperands(replaced - 1);
  // The reused entry still describes an operand, so its subscripts, index, origin, value and text
  // must all be overwritten or they would carry over into the result.
  Operand& operand = m_operands.back();
  operand.subscripts = 0;
  operand.index = 0;
  operand.origin = nullptr;
  operand.var.Init(slot, type, BVE_Value());
  operand.var.SetFlags(flags | bve::kVarEvaluated);
  if (array) operand.var.AddDimension(20);
  // A text counts as blank when its strings are empty and its three numbers are -1. With m_cText
  // off, a blank one is not moved; the old entry's text is reset in place to that same state.
  if (m_cText || !text.m_text.empty() || !text.m_cText.empty() || !text.m_extraText.empty() ||
      text.m_int[0] != -1 || text.m_int[1] != -1 || text.m_int[2] != -1) {
    operand.text = std::move(text);
  } else {
    operand.text.m_text.clear();
    operand.text.m_cText.clear();
    operand.text.m_extraText.clear();
    operand.text.m_int[0] = operand.text.m_int[1] = operand.text.m_int[2] = -1;
  }
}

// Shared path of the two-operand operators. It walks both operands, then FinishBinary picks the
// instance and pushes the result. The operands end up either on m_operands or in left and right,
// and the return value of WalkPair says which.
bool BVE_Compile::EmitBinary(ParseNode* node, const std::wstring& op, int which) {
  const uint32_t slot = NextCallSlot();
  // An index is kept and not a reference, because the walk itself adds entries to m_operands.
  // Operands left there are found at base and base + 1.
  const size_t base = m_operands.size();
  HeldOperand left, right;
  ContextTextGuard guard(*this, op);
  const bool onStack = WalkPair(
      node->firstItem, node->lastItem, [](Operand&) {}, left, right);
  guard.Restore();
  if (onStack) return FinishBinary(op, which, slot, m_operands[base], m_operands[base + 1], true);
  return FinishBinary(op, which, slot, *left, *right, false);
}

// Merges the operand types, emits the matching instance if instructions are wanted, and pushes the
// result. onStack tells whether left and right are the top two entries of m_operands, which the
// result then replaces.
bool BVE_Compile::FinishBinary(const std::wstring& op, int which, uint32_t slot, Operand& left,
                               Operand& right, bool onStack) {
  const BinaryRow& row = kBinary[which];
  uint32_t anyArray = 0;
  const int64_t t = MergeOperandTypes(left, right, anyArray);
  const uint32_t dl = left.DimsLeft(), dr = right.DimsLeft();
  // The instance and the array shapes are checked only while instructions are made. Otherwise the
  // test for a negative merged type further down is the only refusal here.
  if (m_instructions) {
    const Fam fam = FamilyOf(t);
    Pick pick;
    BVE_Op chosen = row.op;
    switch (fam) {
      case Fam::kNone: BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, op);
      case Fam::kChar:
        // Two single chars are computed as unsigned values with any operator. Strings, which have
        // one dimension, have instances for "+" only: "abc" + 'd' has dl 1 and dr 0 and takes P(T,
        // T, K::Char). Comparing two strings leaves pick unset and is refused.
        if (dl == 0 && dr == 0)
          pick = P(U, U, U);
        else if (which == kAdd && dl == 1 && dr == 1)
          pick = P(T, T, T);
        else if (which == kAdd && dl == 1 && dr == 0)
          pick = P(T, T, K::Char);
        else if (which == kAdd && dl == 0 && dr == 1)
          pick = P(T, K::Char, T);
        // Char arrays of more dimensions have no instance.
        break;
      default:
        // Two arrays can only be added; any other operator on them leaves pick unset.
        if (dl != 0 && dr != 0) {
          if (which == kAdd) pick = P(K::Array, K::Array, K::Array);
        } else if (fam == Fam::kUnsigned) {
          pick = P(U, U, U);
        } else if (fam == Fam::kFloat) {
          pick = row.onFloat;
        } else {
          // Only signed operands switch to signedOp, which matters for the right shift: -8 shifted
          // by 1 gives -4 with Asr, where a logical shift would bring a zero into the sign bit.
          pick = row.onSigned;
          chosen = row.signedOp;
        }
        break;
    }
    if (!pick.ok) Refuse();
    Emit(BVE_NewOperator(chosen, pick.r, pick.a, pick.b, slot));
  }
  if (t < 0) BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, op);
  // The result is constant only if both operands are. This and the text must be made before
  // PushResult, which may overwrite left and right.
  const uint32_t flags = bve::kVarEvaluated | (left.var.Flags() & right.var.Flags() & bve::kVarConst);
  BVE_OperandText text;
  // The text gets the merged type even for a comparison, whose pushed operand is kTypeU32.
  if (m_cText) text = BinaryOperationText(op, uint32_t(t), anyArray, flags, left, right);
  const size_t replaced = onStack ? 2 : 0;
  if (row.compares)
    PushResult(replaced, slot, bve::kTypeU32, false, flags, std::move(text));
  else
    PushResult(replaced, slot, uint32_t(t), anyArray != 0, flags, std::move(text));
  SetCallSlot(slot);
  return true;
}

// This and the wrappers below differ only in the table index they pass on.
bool BVE_Compile::EmitAdd(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kAdd); }
bool BVE_Compile::EmitSub(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kSub); }
bool BVE_Compile::EmitMul(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kMul); }
bool BVE_Compile::EmitDiv(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kDiv); }
bool BVE_Compile::EmitMod(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kMod); }
bool BVE_Compile::EmitOr(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kOrr); }
bool BVE_Compile::EmitXor(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kXor); }
bool BVE_Compile::EmitAnd(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kAnd); }
bool BVE_Compile::EmitShiftLeft(ParseNode* node, const std::wstring& op) {
  return EmitBinary(node, op, kLsl);
}
// Whether the shift is arithmetic is not known here; FinishBinary decides it from the merged type.
bool BVE_Compile::EmitShiftRight(ParseNode* node, const std::wstring& op) {
  return EmitBinary(node, op, kLsr);
}
bool BVE_Compile::EmitEq(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kEq); }
bool BVE_Compile::EmitNe(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kNe); }
bool BVE_Compile::EmitGt(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kGt); }
bool BVE_Compile::EmitLt(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kLt); }
bool BVE_Compile::EmitGe(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kGe); }
bool BVE_Compile::EmitLe(ParseNode* node, const std::wstring& op) { return EmitBinary(node, op, kLe); }

// Emits the left value, its conversion, a conditional branch, a pop, the right value and its
// conversion, so the right operand's code can be skipped. form chooses the branch's condition.
bool BVE_Compile::EmitLogical(ParseNode* node, const std::wstring& op, int form) {
  const uint32_t slot = NextCallSlot();
  int64_t t = -1;
  uint32_t anyArray = 0;
  BVE_Instr_BranchCond* branch = nullptr;
  int32_t branchAt = 0, rightConversion = 0;
  // Runs once per operand, with side 0 for the left and 1 for the right. Merging an operand with
  // itself yields its own type, and t keeps the one from the last call, the right operand's.
  auto convert = [&](Operand& operand, int side) {
    t = MergeOperandTypes(operand, operand, anyArray);
    if (m_instructions) {
      // The value converted to 0 or 1; an operand that has no conversion (a
      // string, an array, a value without a type) cannot be tested.
      const uint32_t dims = operand.DimsLeft();
      K kind = K::None;
      switch (FamilyOf(t)) {
        case Fam::kChar:
        case Fam::kUnsigned: kind = dims == 0 ? U : K::None; break;
        case Fam::kFloat: kind = dims == 0 ? D : K::None; break;
        case Fam::kSigned: kind = dims == 0 ? S : K::None; break;
        case Fam::kNone: break;
      }
      if (kind == K::None) Refuse();
      const int32_t at = Emit(BVE_NewOperator(BVE_Op::Bool, U, kind, K::None, slot));
      if (side == 1) rightConversion = at;
    }
    // Has to happen before the right operand's code is emitted. The offset is still unknown, so
    // the branch starts with 0 and its pointer is kept to fill it in later. When the branch is not
    // taken, the pop removes the left value before the right one is computed. Without m_list,
    // branch stays null and no offset is set.
    if (side == 0 && m_instructions && m_list) {
      branch = new BVE_Instr_BranchCond(-1, 0, form == 1);
      branchAt = Emit(branch);
      Emit(new BVE_Instr_Pop);
    }
  };
  const size_t base = m_operands.size();
  HeldOperand heldLeft, heldRight;
  ContextTextGuard guard(*this, op);
  const bool onStack = WalkPair(
      node->firstItem, node->lastItem, [&](Operand& left) { convert(left, 0); }, heldLeft, heldRight);
  guard.Restore();
  Operand& left = onStack ? m_operands[base] : *heldLeft;
  Operand& right = onStack ? m_operands[base + 1] : *heldRight;
  convert(right, 1);
  // The branch skips the right operand's code and lands on its conversion,
  // which turns the left value still on the stack into the result.
  if (branch) branch->SetOffset(rightConversion - branchAt);
  const uint32_t flags = bve::kVarEvaluated | (left.var.Flags() & right.var.Flags() & bve::kVarConst);
  BVE_OperandText text;
  // A negative t gets this far only without m_instructions, since convert refuses it otherwise. No
  // text is made then, and the result is pushed with type 0 instead of an error being thrown.
  if (m_cText && t >= 0) text = BinaryOperationText(op, uint32_t(t), anyArray, flags, left, right);
  // The result is typed as the right operand merged with itself.
  PushResult(onStack ? 2 : 0, slot, t < 0 ? 0 : uint32_t(t), anyArray != 0, flags, std::move(text));
  SetCallSlot(slot);
  return true;
}

// Shared path of the prefix operators and casts. The operand is the node's lastItem, and merging
// it with itself yields its type and shape.
bool BVE_Compile::EmitUnary(ParseNode* node, const std::wstring& op, int which) {
  const UnaryRow& row = kUnary[which];
  const uint32_t slot = NextCallSlot();
  HeldOperand held;
  ContextTextGuard guard(*this, op);
  const bool onStack = WalkOne(node->lastItem, held);
  guard.Restore();
  Operand& operand = onStack ? m_operands.back() : *held;
  uint32_t anyArray = 0;
  int64_t t = MergeOperandTypes(operand, operand, anyArray);
  if (m_instructions) {
    const uint32_t dims = operand.DimsLeft();
    const Fam fam = FamilyOf(t);
    Pick pick;
    switch (fam) {
      // A char operand with one dimension is a string and has its own column. More dimensions, or
      // any dimension in the other families, are refused.
      case Fam::kChar: pick = dims == 0 ? row.onChar : dims == 1 ? row.onString : kRefused; break;
      case Fam::kUnsigned: pick = dims == 0 ? row.onUnsigned : kRefused; break;
      case Fam::kFloat: pick = dims == 0 ? row.onFloat : kRefused; break;
      case Fam::kSigned: pick = dims == 0 ? row.onSigned : kRefused; break;
      case Fam::kNone: break;
    }
    if (fam == Fam::kNone) {
      // A type of unknown family is turned into a negative one, so that it ends in the same error
      // below as an operand without a type.
      t = -1;
    } else {
      if (!pick.ok) Refuse();
      Emit(BVE_NewOperator(row.op, pick.r, pick.a, K::None, slot));
    }
  }
  const uint32_t flags = bve::kVarEvaluated | (operand.var.Flags() & bve::kVarConst);
  BVE_OperandText text;
  if (m_cText) {
    if (row.castType != 0)
      text = UnaryOperationText(op, row.castType, which == kToString ? 1 : 0, flags, operand);
    else if (t >= 0)
      text = UnaryOperationText(op, uint32_t(t), anyArray, flags, operand);
  }
  if (t < 0) BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, op);
  const size_t replaced = onStack ? 1 : 0;
  // A cast ignores the operand's type and shape for its result; only the cast to string makes an
  // array.
  if (row.castType != 0)
    PushResult(replaced, slot, row.castType, which == kToString, flags, std::move(text));
  else
    PushResult(replaced, slot, uint32_t(t), anyArray != 0, flags, std::move(text));
  SetCallSlot(slot);
  return true;
}

// The table names are easily swapped: kBnot is the boolean not, with an unsigned instance result
// for every accepted family, and kNot is the bitwise one, which stays signed on signed operands.
bool BVE_Compile::EmitBoolNot(ParseNode* node, const std::wstring& op) { return EmitUnary(node, op, kBnot); }
bool BVE_Compile::EmitBitNot(ParseNode* node, const std::wstring& op) { return EmitUnary(node, op, kNot); }
bool BVE_Compile::EmitNeg(ParseNode* node, const std::wstring& op) { return EmitUnary(node, op, kNeg); }
bool BVE_Compile::EmitPos(ParseNode* node, const std::wstring& op) { return EmitUnary(node, op, kPos); }
bool BVE_Compile::EmitToString(ParseNode* node, const std::wstring& op) {
  return EmitUnary(node, op, kToString);
}
bool BVE_Compile::EmitToSigned(ParseNode* node, const std::wstring& op) {
  return EmitUnary(node, op, kToSigned);
}
bool BVE_Compile::EmitToUnsigned(ParseNode* node, const std::wstring& op) {
  return EmitUnary(node, op, kToUnsigned);
}
bool BVE_Compile::EmitToFloat(ParseNode* node, const std::wstring& op) {
  return EmitUnary(node, op, kToFloat);
}
