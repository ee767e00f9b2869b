// Finding the fused groups of a linked instruction list: short sequences of
// integer pushes, an operator and an assignment or a conditional jump, that
// the run loop can execute without going through each instruction.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "expression/machine/core.h"
#include "expression/machine/framevar.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "expression/machine/internal/fused_exec.h"
#include "expression/machine/operators.h"

namespace {

using bve::fused::AssignForms;
using bve::fused::FusedAssign;
using bve::fused::FusedOperator;
using bve::fused::kFusedAssigns;
using bve::fused::kFusedOperators;
using bve::fused::kIntKind;
using enum bve::fused::AssignShape;

// ---- the operators of calculations ----------------------------------------------

template <class T>
constexpr bool kNumKind = kIntKind<T> || std::is_same_v<T, double>;

// An operand of type code `t` and bits `raw` as the cell's GetSigned,
// GetUnsigned or GetFloat reads it, for the types those read in place; false
// for the others.
template <class T>
[[gnu::always_inline]] inline bool TakeOperand(uint32_t t, uint64_t raw, T& out) {
  if constexpr (std::is_same_v<T, double>) {
    if (t == bve::kTypeFloat) {
      const uint32_t w = uint32_t(raw);
      float f;
      std::memcpy(&f, &w, 4);
      out = f;
      return true;
    }
    if (t == bve::kTypeS32) {
      out = int32_t(uint32_t(raw));
      return true;
    }
    return false;
  } else {
    if (t == bve::kTypeS32)
      out = T(int64_t(int32_t(uint32_t(raw))));
    else if (t == bve::kTypeU32)
      out = T(uint64_t(uint32_t(raw)));
    else if (t == bve::kTypeLiteral)
      out = T(raw);
    else
      return false;
    return true;
  }
}

// A result as the operator's push makes its 32-bit temporary.
template <class R>
[[gnu::always_inline]] inline void MakeResult(R r, uint32_t& type, uint32_t& bits) {
  if constexpr (std::is_same_v<R, double>) {
    const float f = float(r);
    std::memcpy(&bits, &f, 4);
    type = bve::kTypeFloat;
  } else {
    bits = uint32_t(uint64_t(r));
    type = std::is_same_v<R, int64_t> ? bve::kTypeS32 : bve::kTypeU32;
  }
}

template <class Op, class R, class A, class B>
bool CalcBinary(uint32_t ta, uint64_t a, uint32_t tb, uint64_t b, uint32_t& type, uint32_t& bits) {
  A x;
  B y;
  if (!TakeOperand(ta, a, x) || !TakeOperand(tb, b, y)) return false;
  if constexpr (bve::ops::Divides<Op>) {
    if (Op::ZeroDivisor(y)) return false;
  }
  MakeResult<R>(Op::template Apply<R, A, B>(x, y), type, bits);
  return true;
}

// A float operator of a calculation's float form: the float its temporary
// holds, as CalcBinary or CalcUnary makes it.
template <class Op>
bool FloatBinary(double a, double b, float& out) {
  if constexpr (bve::ops::Divides<Op>) {
    if (Op::ZeroDivisor(b)) return false;
  }
  out = float(Op::template Apply<double, double, double>(a, b));
  return true;
}
template <class Op>
bool FloatUnary(double a, double, float& out) {
  out = float(Op::template Apply<double, double>(a));
  return true;
}

template <class Op, class R, class A>
bool CalcUnary(uint32_t ta, uint64_t a, uint32_t, uint64_t, uint32_t& type, uint32_t& bits) {
  A x;
  if (!TakeOperand(ta, a, x)) return false;
  MakeResult<R>(Op::template Apply<R, A>(x), type, bits);
  return true;
}

// A calculation's step for an operator class: numeric operators only (a
// conversion reads its operand its own way).
struct CalcOperator {
  BVE_FusedCalc calc = nullptr;
  bool binary = false;
  bool floating = false;  // a float result or operand
  // Whether `calc` is set, for the class table below: a function's address
  // is not compared in a constant expression under every build (the
  // address checker's).
  bool set = false;
  // A float result of float operands: the operator of the float form.
  BVE_FusedFloat floatForm = nullptr;
};

template <class Op, class R, class A>
constexpr CalcOperator CalcOfUnary() {
  if constexpr (std::is_same_v<R, double> && std::is_same_v<A, double> && !std::is_same_v<Op, bve::ops::Cast>)
    return {&CalcUnary<Op, R, A>, false, true, true, &FloatUnary<Op>};
  else if constexpr (kNumKind<R> && kNumKind<A> && !std::is_same_v<Op, bve::ops::Cast>)
    return {&CalcUnary<Op, R, A>, false, std::is_same_v<R, double> || std::is_same_v<A, double>, true};
  else
    return {};
}
template <class Op, class R, class A, class B>
constexpr CalcOperator CalcOfBinary() {
  if constexpr (std::is_same_v<R, double> && std::is_same_v<A, double> && std::is_same_v<B, double>)
    return {&CalcBinary<Op, R, A, B>, true, true, true, &FloatBinary<Op>};
  else if constexpr (kNumKind<R> && kNumKind<A> && kNumKind<B>)
    return {&CalcBinary<Op, R, A, B>, true,
            std::is_same_v<R, double> || std::is_same_v<A, double> || std::is_same_v<B, double>, true};
  else
    return {};
}

#define BVE_CALC_UNARY(op, R, A) CalcOfUnary<bve::ops::op, R, A>(),
#define BVE_CALC_BINARY(op, R, A, B) CalcOfBinary<bve::ops::op, R, A, B>(),
constexpr CalcOperator kCalcOperators[] = {BVE_OPERATOR_CLASSES(BVE_CALC_UNARY, BVE_CALC_BINARY)};
#undef BVE_CALC_UNARY
#undef BVE_CALC_BINARY
static_assert(std::size(kCalcOperators) == bve::kOperatorCount);

// What each opcode is to a calculation, read with one load.
enum : uint8_t {
  kCalcStop,
  kCalcAssign,
  kCalcPush,
  kCalcArray,
  kCalcUnary,
  kCalcBinary,
  kCalcFloatUnary,
  kCalcFloatBinary
};
struct CalcClassTable {
  uint8_t kinds[256] = {};
  constexpr CalcClassTable() {
    kinds[uint8_t(bve::Opcode::Var)] = kCalcPush;
    kinds[uint8_t(bve::Opcode::Cell)] = kCalcPush;
    kinds[uint8_t(bve::Opcode::Array)] = kCalcArray;
    kinds[uint8_t(bve::Opcode::Assign)] = kCalcAssign;
    for (uint32_t k = 0; k < bve::kOperatorCount; ++k) {
      const CalcOperator& c = kCalcOperators[k];
      if (c.set)
        kinds[uint32_t(bve::Opcode::FirstOperator) + k] =
            uint8_t((c.binary ? kCalcBinary : kCalcUnary) + (c.floating ? 2 : 0));
    }
  }
};
constexpr CalcClassTable kCalcClasses;
static_assert(uint32_t(bve::Opcode::LastOperator) < 256);

// The executor for the group kind and slot of an integer binary operator
// instruction; false for any other instruction.
bool MatchOperator(const BVE_Instr* instr, BVE_FusedGroup::Kind kind, BVE_FusedGroup& g) {
  if (!bve::IsOperator(instr->Opcode())) return false;
  const uint32_t index = bve::OperatorIndex(instr->Opcode());
  const FusedOperator& op = kFusedOperators[index];
  BVE_FusedRun run = kind == BVE_FusedGroup::kAssignOp      ? kFusedAssigns[index].assignOp
                     : kind == BVE_FusedGroup::kCompareJump ? op.compareJump
                                                            : op.operation;
  const uint32_t slot = static_cast<const BVE_OperatorInstr*>(instr)->Slot();
  if (!run || slot > UINT16_MAX) return false;
  g.run = run;
  g.slot = uint16_t(slot);
  return true;
}

// The type code and bits of a constant that a calculation reads in place
// (see BVE_FusedExec::Load); false for any other.
bool CalcConstant(const BVE_Var& v, uint32_t& type, uint64_t& bits) {
  const uint32_t t = v.Type();
  if (!(v.Flags() & bve::kVarConst) || v.DimCount() != 0) return false;
  const BVE_ElemBuffer& buf = v.Buffer();
  if (t == bve::kTypeLiteral) {
    if (!buf.HoldsOne(8)) return false;
    std::memcpy(&bits, buf.Data(), 8);
  } else if (t == bve::kTypeS32 || t == bve::kTypeU32 || t == bve::kTypeFloat) {
    if (!buf.HoldsOne(4)) return false;
    uint32_t w;
    std::memcpy(&w, buf.Data(), 4);
    bits = w;
  } else {
    return false;
  }
  type = t;
  return true;
}

// The bits an integer read of a constant gives, for the shapes the groups
// read in place (see BVE_FusedExec::ReadQuick); false for any other.
bool ConstantBits(const BVE_Var& v, uint64_t& bits) {
  uint32_t type;
  if (!CalcConstant(v, type, bits) || type == bve::kTypeFloat) return false;
  if (type == bve::kTypeS32) bits = uint64_t(int64_t(int32_t(uint32_t(bits))));
  return true;
}

// A push of a variable or constant whose cell designates the whole variable.
// A constant's operand is of kind kValue while it still holds the
// constant's variable: Settle reads the value once the group is found.
[[gnu::always_inline]] inline bool MatchOperand(BVE_Instr* instr, BVE_FusedOperand::Kind& kind,
                                                BVE_FusedOperand& out) {
  if (instr->Opcode() == bve::Opcode::Var) {
    auto* v = static_cast<BVE_Instr_Var*>(instr);
    if (v->Direct()) {
      kind = BVE_FusedOperand::kDirect;
      out.var = v->Direct();
      return true;
    }
    switch (v->Id() & ~BVE_ID_INDEX_MASK) {
      case BVE_ID_GLOBAL: kind = BVE_FusedOperand::kGlobal; break;
      case BVE_ID_LOCAL: kind = BVE_FusedOperand::kLocal; break;
      case BVE_ID_PARAM: kind = BVE_FusedOperand::kParam; break;
      default: return false;
    }
    out.index = v->Id() & BVE_ID_INDEX_MASK;
    return true;
  }
  if (instr->Opcode() == bve::Opcode::Cell) {
    kind = BVE_FusedOperand::kValue;
    out.var = static_cast<BVE_Instr_Cell*>(instr)->Pushed();
    return true;
  }
  return false;
}

// An assignment's target: a push MatchOperand takes, or of the running
// call's own variable (a counted loop's hidden counter, whose step is
// "counter = counter + 1" on a copy of the target's cell).
bool MatchTarget(BVE_Instr* instr, BVE_FusedOperand::Kind& kind, BVE_FusedOperand& out) {
  if (instr->Opcode() == bve::Opcode::FrameVar) {
    kind = BVE_FusedOperand::kFrame;
    out.key = static_cast<const bve::FrameVarInstr*>(instr)->Key();
    return true;
  }
  return MatchOperand(instr, kind, out);
}

// A constant's operand found by MatchOperand: its value when it is an
// integer the groups read in place, else its variable.
void Settle(BVE_FusedOperand::Kind& kind, BVE_FusedOperand& o) {
  uint64_t bits;
  if (kind != BVE_FusedOperand::kValue) return;
  if (ConstantBits(*o.var, bits))
    o.value = bits;
  else
    kind = BVE_FusedOperand::kDirect;
}

// operand, operand, operator (the operator first: most operations that are
// not fused are so by their operator)
bool MatchOperation(const BVE_InstrList::Entry* at, BVE_FusedGroup::Kind kind, BVE_FusedGroup& g) {
  return MatchOperator(at[2].ptr, kind, g) && MatchOperand(at[0].ptr, g.leftKind, g.left) &&
         MatchOperand(at[1].ptr, g.rightKind, g.right);
}

// The float form of a calculation's `count` steps from `made` (see
// BVE_FusedGroup::kCalc), added to `steps`: the number of its steps, or 0,
// with `steps` as it was, when a step is of another shape. An element's
// subscript is read when the group is built when it is a constant, and the
// constants as the float operators read them.
uint32_t FloatForm(const BVE_FusedStep* made, uint32_t count, const BVE_FusedFloat* floatForms,
                   std::vector<BVE_FusedStep>& steps) {
  // (The value assigned is an operator's.)
  if (count < 2 ||
      (made[count - 1].code != BVE_FusedStep::kBinary && made[count - 1].code != BVE_FusedStep::kUnary))
    return 0;
  const size_t start = steps.size();
  auto refuse = [&] {
    steps.resize(start);
    return 0u;
  };
  // Where the steps of the last value pushed start, when the last step
  // made pushed a value (not the target): an operator on it and the value
  // below takes it as its next steps.
  size_t lastValue = SIZE_MAX;
  // The subscript variable read last, if any.
  const BVE_FusedStep* lastSubscript = nullptr;
  // Whether the push at `k` (of an element when `element`) reads the
  // target's own cell.
  auto isTarget = [&](uint32_t k, bool element) {
    const BVE_FusedStep& t = made[0];
    if (k == 0 || element != (t.code == BVE_FusedStep::kElement) ||
        !BVE_FusedOperand::Same(made[k].kind, made[k].operand, t.kind, t.operand))
      return false;
    if (!element) return true;
    const BVE_FusedStep& a = made[1];
    const BVE_FusedStep& b = made[k + 1];
    if (a.code == BVE_FusedStep::kValue || b.code == BVE_FusedStep::kValue)
      return a.code == b.code && a.type == b.type && a.operand.value == b.operand.value;
    return BVE_FusedOperand::Same(a.kind, a.operand, b.kind, b.operand);
  };
  for (uint32_t k = 0; k < count; ++k) {
    const BVE_FusedStep& s = made[k];
    BVE_FusedStep f;
    f.kind = s.kind;
    f.operand = s.operand;
    const size_t at = steps.size();
    switch (s.code) {
      case BVE_FusedStep::kPush:
        f.code = k == 0 ? BVE_FusedStep::kFloatTarget : BVE_FusedStep::kFloatScalar;
        if (isTarget(k, false)) f.code = BVE_FusedStep::kFloatTargetValue;
        break;
      case BVE_FusedStep::kElement: {
        if (isTarget(k, true)) {
          f.code = BVE_FusedStep::kFloatTargetValue;
          ++k;
          break;
        }
        f.code = k == 0 ? BVE_FusedStep::kFloatElementTarget : BVE_FusedStep::kFloatElement;
        steps.push_back(f);
        // Its subscript: the next step, a push of a variable or a constant.
        const BVE_FusedStep& sub = made[++k];
        f = BVE_FusedStep();
        if (sub.code == BVE_FusedStep::kValue) {
          if (sub.type != bve::kTypeS32 && sub.type != bve::kTypeU32 && sub.type != bve::kTypeLiteral)
            return refuse();
          f.code = BVE_FusedStep::kSubscriptConst;
          f.type = uint32_t(sub.operand.value);
        } else if (lastSubscript && BVE_FusedOperand::Same(sub.kind, sub.operand, lastSubscript->kind,
                                                           lastSubscript->operand)) {
          f.code = BVE_FusedStep::kSubscriptAgain;
        } else {
          f.code = BVE_FusedStep::kSubscriptVar;
          f.kind = sub.kind;
          f.operand = sub.operand;
          lastSubscript = &sub;
        }
        break;
      }
      case BVE_FusedStep::kValue: {
        const uint32_t w = uint32_t(s.operand.value);
        if (k == 0) return refuse();
        if (s.type == bve::kTypeFloat) {
          float x;
          std::memcpy(&x, &w, 4);
          f.number = x;
        } else if (s.type == bve::kTypeS32) {
          f.number = double(int32_t(w));
        } else {
          return refuse();
        }
        f.code = BVE_FusedStep::kFloatConst;
        break;
      }
      case BVE_FusedStep::kUnary:
      case BVE_FusedStep::kBinary:
        if (!floatForms[k]) return refuse();
        f = BVE_FusedStep();
        f.code = s.code == BVE_FusedStep::kBinary ? BVE_FusedStep::kFloatBinary : BVE_FusedStep::kFloatUnary;
        f.slot = s.slot;
        f.floating = floatForms[k];
        if (f.code == BVE_FusedStep::kFloatBinary)
          f.type = f.floating == &FloatBinary<bve::ops::Add>   ? BVE_FusedStep::kFloatAdd
                   : f.floating == &FloatBinary<bve::ops::Sub> ? BVE_FusedStep::kFloatSub
                   : f.floating == &FloatBinary<bve::ops::Mul> ? BVE_FusedStep::kFloatMul
                                                                : BVE_FusedStep::kFloatCall;
        if (f.code == BVE_FusedStep::kFloatBinary && lastValue != SIZE_MAX) {
          // Before the steps of its right operand.
          f.code = BVE_FusedStep::kFloatBinaryNext;
          steps.insert(steps.begin() + std::ptrdiff_t(lastValue), f);
          lastValue = SIZE_MAX;
          continue;
        }
        steps.push_back(f);
        lastValue = SIZE_MAX;
        continue;
      default: return refuse();
    }
    steps.push_back(f);
    lastValue = k == 0 || (k == 1 && made[0].code == BVE_FusedStep::kElement) ? SIZE_MAX : at;
  }
  return uint32_t(steps.size() - start);
}

// The operators of the `count` steps of a float form from `s` when they are
// a chain, as BVE_FusedExec::RunFloatChain takes them: the target's, then a
// value's, then one or more binary operators each followed by the steps of
// its right operand (each on the result before it). 0 for any other form.
uint32_t FloatChain(const BVE_FusedStep* s, uint32_t count) {
  const BVE_FusedStep* const end = s + count;
  // The target and, for an element, its subscript.
  s += s->code == BVE_FusedStep::kFloatElementTarget ? 2 : 1;
  // A value: a constant, a scalar, the target's own value, or an element
  // and its subscript. Answers the step after it, or null.
  auto value = [end](const BVE_FusedStep* v) -> const BVE_FusedStep* {
    if (v >= end) return nullptr;
    switch (v->code) {
      case BVE_FusedStep::kFloatConst:
      case BVE_FusedStep::kFloatScalar:
      case BVE_FusedStep::kFloatTargetValue: return v + 1;
      case BVE_FusedStep::kFloatElement: return v + 1 < end ? v + 2 : nullptr;
      default: return nullptr;
    }
  };
  s = value(s);
  uint32_t operators = 0;
  while (s && s != end) {
    if (s->code != BVE_FusedStep::kFloatBinaryNext) return 0;
    s = value(s + 1);
    ++operators;
  }
  return s ? operators : 0;
}

// The runner of a calculation whose float form has `floats` steps from `s`
// (none: 0).
BVE_FusedRun CalcRun(const BVE_FusedStep* s, uint32_t floats) {
  if (!floats) return &BVE_FusedExec::RunCalc;
  using E = BVE_FusedExec;
  static_assert(E::kChainOperators == 4);
  constexpr BVE_FusedRun kChains[] = {&E::RunFloatChain<0>, &E::RunFloatChain<1>, &E::RunFloatChain<2>,
                                      &E::RunFloatChain<3>, &E::RunFloatChain<4>};
  const uint32_t operators = FloatChain(s, floats);
  if (!operators) return &E::RunFloatCalc;
  return kChains[operators <= E::kChainOperators ? operators : 0];
}

// The steps of a calculation from `from` (a Var) into `steps`, and the
// group's record of them in `g`; false, with both as they were, when the
// instructions from `from` are not one. `noCalcBefore` is raised past a
// scan that met an instruction no calculation holds (or the end) before an
// Assign: no start before it can be one. Out of BuildFused's loop, which it
// would crowd.
[[gnu::noinline]] bool MatchCalc(const BVE_InstrList::Entry* code, const uint8_t* ops, const uint8_t* entry,
                                 uint32_t n, uint32_t from, uint32_t& noCalcBefore,
                                 std::vector<BVE_FusedStep>& steps, BVE_FusedGroup& g) {
  constexpr uint32_t kDepth = BVE_FusedExec::kCalcDepth;
  constexpr uint32_t kMost = 64;
  if (from < noCalcBefore) return false;
  // First the opcodes alone, to the Assign: a calculation is one group
  // when it does float arithmetic, which would otherwise run an
  // instruction at a time, or integer arithmetic that no other group takes
  // whole: more than one operator, or an operator and a unary one or a
  // subscript ("m = m * 3 + k", "f = !f", "buf[i % 8] = buf[i % 8] + k").
  // (A statement of one binary operator on plain operands has a group of
  // its own, and an integer element's read one: making the steps of every
  // statement costs more when it is compiled than they save.)
  uint32_t j = from;
  bool worth = false;
  uint32_t integerOps = 0;
  bool unaryOrSubscript = false;
  for (;; ++j) {
    if (j >= n) {
      noCalcBefore = n;
      return false;
    }
    const uint8_t kind = kCalcClasses.kinds[ops[j]];
    if (kind == kCalcAssign) break;
    if (j - from >= 200) return false;
    if (kind == kCalcStop) {
      noCalcBefore = j;
      return false;
    }
    worth |= kind >= kCalcFloatUnary;
    integerOps += kind == kCalcUnary || kind == kCalcBinary;
    unaryOrSubscript |= kind == kCalcUnary || kind == kCalcArray;
  }
  worth |= integerOps >= 2 || (integerOps == 1 && unaryOrSubscript);
  // (No start up to the Assign finds more in it.)
  if (!worth) {
    noCalcBefore = j;
    return false;
  }
  // (Left unmade until a step is written: the room is not cleared.)
  union Room {
    Room() {}
    BVE_FusedStep step;
  } made[kMost];
  uint32_t count = 0, depth = 0, most = 0, operators = 0;
  // The temporary each value on the stack is (plus one), or 0: an
  // operator's temporary must not be one that a value below its result
  // still is (the values are kept apart until the group ends).
  uint32_t live[kDepth];
  // The float form's operator of each operator step (null: none).
  BVE_FusedFloat floatForms[kMost];
  const uint32_t assign = j;
  for (j = from; j < assign; ++j) {
    const bve::Opcode op = bve::Opcode(ops[j]);
    const uint8_t kind = kCalcClasses.kinds[uint8_t(op)];
    if (count == kMost) return false;
    made[count].step = BVE_FusedStep();
    BVE_FusedStep& s = made[count].step;
    BVE_Instr* instr = code[j].ptr;
    switch (kind) {
      case kCalcPush: {
        if (depth == kDepth) return false;
        BVE_FusedOperand::Kind k;
        if (!MatchOperand(instr, k, s.operand)) return false;
        s.code = BVE_FusedStep::kPush;
        s.kind = k;
        if (k == BVE_FusedOperand::kValue) {
          uint64_t bits;
          if (CalcConstant(*s.operand.var, s.type, bits)) {
            s.code = BVE_FusedStep::kValue;
            s.operand.value = bits;
          } else {
            s.kind = BVE_FusedOperand::kDirect;
          }
        }
        live[depth++] = 0;
        most = std::max(most, depth);
        break;
      }
      case kCalcArray: {
        if (depth < 2 || static_cast<const BVE_Instr_Array*>(instr)->Depth() != 0) return false;
        --depth;
        // Right after the pushes of a variable and of the subscript: one
        // step of the two.
        if (count >= 2 && j >= from + 2 && bve::Opcode(ops[j - 2]) == bve::Opcode::Var &&
            made[count - 2].step.code == BVE_FusedStep::kPush &&
            kCalcClasses.kinds[uint8_t(bve::Opcode(ops[j - 1]))] == kCalcPush) {
          made[count - 2].step.code = BVE_FusedStep::kElement;
          continue;
        }
        s.code = BVE_FusedStep::kSubscript;
        break;
      }
      default: {
        const CalcOperator& c = kCalcOperators[bve::OperatorIndex(op)];
        const uint32_t slot = static_cast<const BVE_OperatorInstr*>(instr)->Slot();
        if (depth < (c.binary ? 2u : 1u) || ++operators > BVE_FusedExec::kCalcOperators || slot > UINT16_MAX)
          return false;
        depth -= c.binary;
        for (uint32_t e = 0; e + 1 < depth; ++e)
          if (live[e] == slot + 1) return false;
        live[depth - 1] = slot + 1;
        s.code = c.binary ? BVE_FusedStep::kBinary : BVE_FusedStep::kUnary;
        s.slot = uint16_t(slot);
        s.calc = c.calc;
        floatForms[count] = c.floatForm;
        break;
      }
    }
    ++count;
  }
  if (j != assign || depth != 2) return false;
  // (None but the first is entered from elsewhere, and all come from one
  // source list.)
  const BVE_InstrList* source = code[from].ptr->sourceList;
  for (uint32_t k = from + 1; k <= j; ++k)
    if (entry[k] || code[k].ptr->sourceList != source) return false;
  // (Room for the steps of every calculation the list may hold, at once,
  // and their float forms.)
  if (steps.capacity() == 0) steps.reserve(2 * size_t(n));
  for (uint32_t k = 0; k < count; ++k) steps.push_back(made[k].step);
  static_assert(sizeof(Room) == sizeof(BVE_FusedStep));
  const uint32_t floats = FloatForm(&made[0].step, count, floatForms, steps);
  g = BVE_FusedGroup();
  g.kind = BVE_FusedGroup::kCalc;
  g.length = uint8_t(j - from + 1);
  g.popTarget = static_cast<const BVE_Instr_Assign*>(code[j].ptr)->PopsTarget();
  g.run = CalcRun(floats ? &steps[steps.size() - floats] : nullptr, floats);
  g.slot = uint16_t(floats);
  g.left.index = count;
  g.right.index = most;
  return true;
}

// Whether the assignment group `g` is a plain statement: it drops its
// target and nothing below it, and no Goto follows it.
bool IsPlainStatement(const BVE_FusedGroup& g) { return g.popTarget && !g.dropsBelow && !g.afterJumps; }

// Whether a jump to `target` in a list of `n` positions lands on that
// position as the state's Jump puts it: a target inside the list (or its
// end), not -1.
bool LandsInList(int32_t target, uint32_t n) { return target != -1 && uint32_t(target) <= n; }

// Whether the assignment group `g` of a list of `n` positions is a plain
// statement but for the Goto after it, one whose target lands in the list
// (see LandsInList): the last statement of a loop's body.
bool IsPlainGoto(const BVE_FusedGroup& g, uint32_t n) {
  return g.popTarget && !g.dropsBelow && g.afterJumps &&
         LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// Whether the assignment group `g` leaves its target on the stack, with no
// Goto after it.
bool KeepsTarget(const BVE_FusedGroup& g) { return !g.popTarget && !g.afterJumps; }

// Whether the assignment group `g` of a list of `n` positions leaves its
// target on the stack, with a Goto after it whose target lands in the list
// (see LandsInList): a counted loop's step before the jump back to its test.
bool IsKeepGoto(const BVE_FusedGroup& g, uint32_t n) {
  return !g.popTarget && g.afterJumps && LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// Whether the assignment group `g` drops its target and, by its trailing
// Pop, the cell below it, with no Goto after it.
bool DropsBelow(const BVE_FusedGroup& g) { return g.popTarget && g.dropsBelow && !g.afterJumps; }

// The same with a Goto after it whose target lands in a list of `n`
// positions (see LandsInList).
bool IsDropGoto(const BVE_FusedGroup& g, uint32_t n) {
  return g.popTarget && g.dropsBelow && g.afterJumps &&
         LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// The runner of the assignment group `g` of operator `f`, in a list of `n`
// positions, once its steps are known: the form of its quick runner for a
// plain statement, one that keeps its target or one that drops the cell
// below it, each followed by a Goto or not, when it is one, else the runner
// it has.
BVE_FusedRun AssignRun(const BVE_FusedGroup& g, const FusedAssign& f, uint32_t n) {
  using E = BVE_FusedExec;
  const E::End end = IsPlainStatement(g) ? E::kPlainEnd
                     : IsPlainGoto(g, n)   ? E::kGotoEnd
                     : KeepsTarget(g)      ? E::kKeepEnd
                     : IsKeepGoto(g, n)    ? E::kKeepGotoEnd
                     : DropsBelow(g)       ? E::kDropEnd
                     : IsDropGoto(g, n)    ? E::kDropGotoEnd
                                           : E::kAnyEnd;
  if (end == E::kAnyEnd) return g.run;
  const AssignForms& any = f.assign[E::kAnyEnd];
  for (size_t k = 0; k < any.size(); ++k)
    if (any[k] && g.run == any[k]) return f.assign[end][k];
  return g.run;
}

// The runner of the record that takes in the return after the statement
// `s` at `at` (see TakeFrameStepIn): the return's form of the statement's
// quick runner when it is a plain statement that has one (see AssignRun),
// which then runs the statement itself, else RunThenReturn.
BVE_FusedRun ReturnRun(const BVE_FusedGroup& s, const BVE_InstrList::Entry* code, uint32_t at) {
  using E = BVE_FusedExec;
  if (s.kind != BVE_FusedGroup::kAssignOp || !IsPlainStatement(s)) return &E::RunThenReturn;
  // (The statement's one operator, after a label's empty instruction, if
  // any, and the target's push.)
  for (uint32_t k = 0; k < s.length; ++k) {
    const bve::Opcode op = code[at + k].ptr->Opcode();
    if (!bve::IsOperator(op)) continue;
    const FusedAssign& f = kFusedAssigns[bve::OperatorIndex(op)];
    const AssignForms& plain = f.assign[E::kPlainEnd];
    for (size_t j = 0; j < plain.size(); ++j)
      if (plain[j] && s.run == plain[j]) return f.assign[E::kReturnEnd][j];
    break;
  }
  return &E::RunThenReturn;
}

// Whether the conditional jump group `g` of a list of `n` positions is a
// plain test: its Pop drops the result and nothing follows it, its jump
// lands on no Goto it takes in, and its target lands in the list (see
// LandsInList).
bool IsPlainTest(const BVE_FusedGroup& g, uint32_t n) {
  return g.popAfter && !g.after && !g.landsOnGoto && LandsInList(g.jump->Target(), n);
}

// Whether the conditional jump group `g` of a list of `n` positions is a
// test that goes to a Goto: its Pop drops the result and a Goto follows it,
// its jump lands on no Goto it takes in, and both the jump's target and the
// Goto's land in the list (see LandsInList). A decision with a Goto back to
// a label on its way out of the group ends so.
bool IsGotoTest(const BVE_FusedGroup& g, uint32_t n) {
  return g.popAfter && g.afterJumps && !g.landsOnGoto && LandsInList(g.jump->Target(), n) &&
         LandsInList(static_cast<const BVE_Instr_Goto*>(g.after)->Target(), n);
}

// Whether the conditional jump group `g` of a list of `n` positions is a
// plain test (see IsPlainTest) but for the empty instruction after its Pop,
// a marker that it takes in: a loop's test before the group icon that is
// its body.
bool IsMarkedTest(const BVE_FusedGroup& g, uint32_t n) {
  return g.popAfter && g.after && !g.afterJumps && !g.landsOnGoto && LandsInList(g.jump->Target(), n);
}

// The runner of the conditional jump group `g` of operator `f`, in a list
// of `n` positions, once its steps are known: the form of its quick runner
// for a plain test, a test that goes to a Goto, a plain test followed by a
// marker or a test whose jump lands on a Goto when it is one, else the
// runner it has.
BVE_FusedRun TestRun(const BVE_FusedGroup& g, const FusedOperator& f, uint32_t n) {
  const BVE_FusedRun* forms = IsPlainTest(g, n)    ? f.plainTest
                              : IsGotoTest(g, n)   ? f.gotoTest
                              : IsMarkedTest(g, n) ? f.markedTest
                              : g.landsOnGoto      ? f.landsTest
                                                   : nullptr;
  if (!forms) return g.run;
  for (size_t k = 0; k < std::size(f.test); ++k)
    if (f.test[k] && g.run == f.test[k]) return forms[k];
  return g.run;
}

// The runner of a group that goes on from the conditional jump group
// `first` of operator `f` into the statement after it: the one that runs a
// plain test's quick runner in line when `first` has it (see TestRun), else
// RunThenNext.
BVE_FusedRun TestThenNextRun(const BVE_FusedGroup& first, const FusedOperator& f) {
  for (size_t k = 0; k < std::size(f.plainTest); ++k)
    if (f.plainTest[k] && first.run == f.plainTest[k]) return f.plainTestThenNext[k];
  return &BVE_FusedExec::RunThenNext;
}

// A call of a macro, a built-in function or an API function: what pushes
// of its arguments lead up to (see BVE_FusedGroup::kPushes).
bool IsCall(bve::Opcode op) {
  return op == bve::Opcode::Macro || op == bve::Opcode::Func || op == bve::Opcode::ApiCall;
}

// The runners of pushes of one or two operands of the kinds a push has
// (kGlobal, kLocal, kParam and kDirect, numbered so), by those kinds and by
// what the group does after the pushes (a PushesEnd).
static_assert(BVE_FusedOperand::kGlobal == 0 && BVE_FusedOperand::kLocal == 1 &&
              BVE_FusedOperand::kParam == 2 && BVE_FusedOperand::kDirect == 3);
constexpr uint32_t kPushKinds = 4;

// What a kPushes group does after its pushes: nothing more, going on into
// the operation after them (`thenNext`), and either of these then taking in
// the macro call after them (see BVE_FusedGroup::thenFrame); the last two
// also as the group a test's way leads to runs after the test (see
// BVE_FusedGroup::landed).
enum PushesEnd : uint32_t {
  kPushesOnly,
  kPushesThenNext,
  kPushesThenCall,
  kPushesThenNextCall,
  kLandOnPushesThenCall,
  kLandOnPushesThenNextCall,
  kPushesEnds
};

template <uint32_t kEnd, BVE_FusedOperand::Kind... K>
constexpr BVE_FusedRun PushesOf() {
  if constexpr (kEnd == kPushesThenNext)
    return &BVE_FusedExec::RunPushesOfThenNext<K...>;
  else if constexpr (kEnd == kPushesThenCall)
    return &BVE_FusedExec::RunPushesOfThenCall<K...>;
  else if constexpr (kEnd == kPushesThenNextCall)
    return &BVE_FusedExec::RunPushesOfThenNextCall<K...>;
  else if constexpr (kEnd == kLandOnPushesThenCall)
    return &BVE_FusedExec::LandOnPushesOfThenCall<K...>;
  else if constexpr (kEnd == kLandOnPushesThenNextCall)
    return &BVE_FusedExec::LandOnPushesOfThenNextCall<K...>;
  else
    return &BVE_FusedExec::RunPushesOf<K...>;
}

template <uint32_t kEnd, size_t... I>
constexpr std::array<BVE_FusedRun, kPushKinds> OnePushRuns(std::index_sequence<I...>) {
  return {PushesOf<kEnd, BVE_FusedOperand::Kind(I)>()...};
}

template <uint32_t kEnd, size_t... I>
constexpr std::array<BVE_FusedRun, kPushKinds * kPushKinds> TwoPushRuns(std::index_sequence<I...>) {
  return {
      PushesOf<kEnd, BVE_FusedOperand::Kind(I / kPushKinds), BVE_FusedOperand::Kind(I % kPushKinds)>()...};
}

// The runner of the kPushes group `g` (`thenNext`: of the record that goes
// on from it into the operation after it; `thenCall`: of a record that
// takes in the macro call after them; `landed`: that record's work as the
// group a test's way leads to, see BVE_FusedGroup::landed): one made for
// its operands' kinds for one or two pushes, the general one for three.
BVE_FusedRun PushesRun(const BVE_FusedGroup& g, bool thenNext, bool thenCall = false, bool landed = false) {
  static constexpr std::array<BVE_FusedRun, kPushKinds> kOne[kPushesEnds] = {
      OnePushRuns<kPushesOnly>(std::make_index_sequence<kPushKinds>()),
      OnePushRuns<kPushesThenNext>(std::make_index_sequence<kPushKinds>()),
      OnePushRuns<kPushesThenCall>(std::make_index_sequence<kPushKinds>()),
      OnePushRuns<kPushesThenNextCall>(std::make_index_sequence<kPushKinds>()),
      OnePushRuns<kLandOnPushesThenCall>(std::make_index_sequence<kPushKinds>()),
      OnePushRuns<kLandOnPushesThenNextCall>(std::make_index_sequence<kPushKinds>())};
  static constexpr std::array<BVE_FusedRun, kPushKinds * kPushKinds> kTwo[kPushesEnds] = {
      TwoPushRuns<kPushesOnly>(std::make_index_sequence<kPushKinds * kPushKinds>()),
      TwoPushRuns<kPushesThenNext>(std::make_index_sequence<kPushKinds * kPushKinds>()),
      TwoPushRuns<kPushesThenCall>(std::make_index_sequence<kPushKinds * kPushKinds>()),
      TwoPushRuns<kPushesThenNextCall>(std::make_index_sequence<kPushKinds * kPushKinds>()),
      TwoPushRuns<kLandOnPushesThenCall>(std::make_index_sequence<kPushKinds * kPushKinds>()),
      TwoPushRuns<kLandOnPushesThenNextCall>(std::make_index_sequence<kPushKinds * kPushKinds>())};
  static constexpr BVE_FusedRun kRuns[kPushesEnds][3] = {
      {&BVE_FusedExec::RunPushes<1>, &BVE_FusedExec::RunPushes<2>, &BVE_FusedExec::RunPushes<3>},
      {&BVE_FusedExec::RunPushesThenNext<1>, &BVE_FusedExec::RunPushesThenNext<2>,
       &BVE_FusedExec::RunPushesThenNext<3>},
      {&BVE_FusedExec::RunPushesThenCall<1>, &BVE_FusedExec::RunPushesThenCall<2>,
       &BVE_FusedExec::RunPushesThenCall<3>},
      {&BVE_FusedExec::RunPushesThenNextCall<1>, &BVE_FusedExec::RunPushesThenNextCall<2>,
       &BVE_FusedExec::RunPushesThenNextCall<3>},
      {&BVE_FusedExec::LandOnPushesThenCall<1>, &BVE_FusedExec::LandOnPushesThenCall<2>,
       &BVE_FusedExec::LandOnPushesThenCall<3>},
      {&BVE_FusedExec::LandOnPushesThenNextCall<1>, &BVE_FusedExec::LandOnPushesThenNextCall<2>,
       &BVE_FusedExec::LandOnPushesThenNextCall<3>}};
  const uint32_t end =
      landed ? kLandOnPushesThenCall + uint32_t(thenNext) : uint32_t(thenNext) | (thenCall ? 2u : 0u);
  const uint32_t a = uint32_t(g.targetKind), b = uint32_t(g.leftKind);
  if (g.length == 1 && a < kPushKinds) return kOne[end][a];
  if (g.length == 2 && a < kPushKinds && b < kPushKinds) return kTwo[end][a * kPushKinds + b];
  return kRuns[end][g.length - 1];
}

// Whether `g` is a group of pushes that the call they lead up to follows
// (or that takes in the macro's call as its last step), `next` being the
// opcode after the group: one that goes on into nothing after its pushes.
bool PushesUpToCall(const BVE_FusedGroup& g, bve::Opcode next) {
  return g.kind == BVE_FusedGroup::kPushes && (g.thenFrame || IsCall(next));
}

// Whether the instruction at `at` is a macro call or a return that a group
// ending right before it may take in as its last step (see
// BVE_FusedGroup::thenFrame): `op` is what it must be.
bool IsFrameStep(const BVE_InstrList::Entry* code, uint32_t at, uint32_t n, bve::Opcode op) {
  return at < n && code[at].ptr->Opcode() == op;
}

// `g`, a group of at most 254 steps that a macro call or a return (`step`)
// follows, made one that takes the step in as its last (see
// BVE_FusedGroup::thenFrame), run by `run`.
void TakeFrameStepIn(BVE_FusedGroup& g, const BVE_Instr* step, BVE_FusedRun run) {
  g.thenFrame = true;
  g.after = step;
  g.afterJumps = false;
  g.countsMore = true;
  g.length = uint8_t(g.length + 1);
  g.run = run;
}

// Whether the run loop looks at the source lists a group counts after its
// own when it ran all its steps (`midSource`, then that of `after`): not
// when each of them is the group's own list or absent, as a list counted
// right after itself counts nothing (see BVE_Core::CountSource). (A group
// that ends in a macro call or a return has them counted its own way.)
bool CountsPastSource(const BVE_FusedGroup& g) {
  return g.thenFrame || (g.midSource && g.midSource != g.source) ||
         (g.after && g.after->sourceList != g.source);
}

// Whether a group may be one of a series (see BVE_FusedGroup::kSeries): one
// that reads no other record, takes in no step outside its own and leaves
// none to the chain (a call or a return).
bool InSeries(const BVE_FusedGroup& g) {
  const bool kind = g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc ||
                    g.kind == BVE_FusedGroup::kCompareJump ||
                    (g.kind == BVE_FusedGroup::kOperation && g.thenCases);
  return kind && !g.landsOnGoto && !g.thenJump && !g.thenNext && !g.thenFrame;
}

// Whether `g`, the group of a position that a test's way leads to, is one
// that the test's group may run after it (see BVE_FusedGroup::landsOnFrame):
// one that ends in a macro call or a return, of one source list, and that
// runs every step before that or none but pushes (a statement and its
// return, pushes and the call, or pushes, the operation that gives the
// call's last argument and the call).
bool EndsInFrameStep(const BVE_FusedGroup& g) {
  return g.thenFrame && !g.midSource && !g.landsOnFrame &&
         (g.kind == BVE_FusedGroup::kPushes ||
          ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && !g.thenNext));
}

// The runner of the push of a call's target that goes on into the
// operation `op` at `at` of `code`, the call's one argument, and takes in
// the macro call after it, for the operation's quick runner (see
// BVE_FusedExec::RunPushesValueCall), or (`landed`) that group's as the
// group a test's way leads to; null when the operation has no quick runner.
BVE_FusedRun ValueCallRun(const BVE_FusedGroup& op, const BVE_InstrList::Entry* code, uint32_t at,
                          bool landed) {
  if (op.kind != BVE_FusedGroup::kOperation || op.thenCases || op.thenJump) return nullptr;
  const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[at + 2].ptr->Opcode())];
  for (size_t k = 0; k < std::size(f.value); ++k)
    if (f.value[k] && op.run == f.value[k]) return landed ? f.landOnValueCall[k] : f.valueCall[k];
  return nullptr;
}

// What runs the group `frame` at `at` of `code`, one that EndsInFrameStep
// takes, after a test whose way leads to it (see BVE_FusedGroup::landed):
// the in-line form of its runner for pushes and the macro call (after the
// operation that gives the last argument, if any), else LandOnAny.
BVE_FusedRun LandedRun(const BVE_FusedGroup& frame, const BVE_InstrList::Entry* code, uint32_t at) {
  if (frame.kind != BVE_FusedGroup::kPushes) return &BVE_FusedExec::LandOnAny;
  if (frame.thenNext && (&frame)[1].length == 1) {
    const BVE_FusedGroup& op = (&frame)[2];
    if (BVE_FusedRun run = ValueCallRun(op, code, at + 1, false); run && run == frame.run)
      return ValueCallRun(op, code, at + 1, true);
  }
  // (The pushes' record: the next one when the group goes on into the
  // operation, else the group's own but for the call it takes in.)
  BVE_FusedGroup pushes = frame.thenNext ? (&frame)[1] : frame;
  if (!frame.thenNext) pushes.length = uint8_t(frame.length - 1);
  if (pushes.length == 0 || pushes.length > 3 || PushesRun(pushes, frame.thenNext, true) != frame.run)
    return &BVE_FusedExec::LandOnAny;
  return PushesRun(pushes, frame.thenNext, true, true);
}

// The runner of a series of `groups` groups (see BVE_FusedGroup::kSeries):
// one made for their number for the usual short series, else RunSeries.
BVE_FusedRun SeriesRun(uint32_t groups) {
  using E = BVE_FusedExec;
  static constexpr BVE_FusedRun kRuns[] = {&E::RunSeriesOf<2>, &E::RunSeriesOf<3>, &E::RunSeriesOf<4>,
                                           &E::RunSeriesOf<5>, &E::RunSeriesOf<6>};
  return groups >= 2 && groups - 2 < std::size(kRuns) ? kRuns[groups - 2] : &E::RunSeries;
}

}  // namespace

static_assert(sizeof(BVE_FusedGroup) <= 64, "a fused group stays within 64 bytes");
static_assert(std::is_trivially_copyable_v<BVE_FusedGroup> && std::is_trivially_destructible_v<BVE_FusedGroup>,
              "fused groups are kept in storage of the C library's heap");

namespace {

// The groups BuildFused finds, in the order of their positions, with the
// table of where they start before them in the same block (see
// FusedCodeBlock): in the room the list's earlier block left while they
// fit, then in room for the most the list may hold (`most`), grown in place
// only should that ever be too little. A list without an earlier block
// whose most fit in the caller's room (the short list of a macro or of a
// statement) finds them there instead, and they go to a block of the C
// library's heap of their size once all are found: one allocation of the
// size kept, rather than one of the most and a second that cuts it. Owns
// its block, other than the caller's room, until it is handed to the list.
struct FoundGroups {
  std::byte* block = nullptr;
  size_t bytes = 0;
  // Where the groups start (the word of each position comes first).
  size_t groupsOffset = 0;
  BVE_FusedGroup* data = nullptr;
  uint32_t count = 0;
  uint32_t room = 0;
  uint32_t most = 0;
  // Whether the room is the list's earlier room (kept as it was).
  bool earlier = true;
  // Whether the room is the caller's (not owned, and never handed on).
  bool borrowed = false;

  // Tables for `positions`, in `earlierBlock` of `earlierBytes` (taken
  // over) while they fit; without one, in the caller's `room` of
  // `roomBytes` when the most fit there.
  FoundGroups(uint32_t positions, std::byte* earlierBlock, size_t earlierBytes, std::byte* room = nullptr,
              size_t roomBytes = 0)
      : block(earlierBlock), bytes(earlierBytes) {
    constexpr size_t kAlign = alignof(BVE_FusedGroup);
    groupsOffset = (size_t(positions) * sizeof(uint32_t) + kAlign - 1) / kAlign * kAlign;
    most = positions / 3 + 1;
    if (!block && room && groupsOffset + size_t(most) * sizeof(BVE_FusedGroup) <= roomBytes) {
      block = room;
      bytes = roomBytes;
      borrowed = true;
      earlier = false;
    }
    Place();
  }
  FoundGroups(const FoundGroups&) = delete;
  FoundGroups& operator=(const FoundGroups&) = delete;
  ~FoundGroups() {
    if (!borrowed) std::free(block);
  }

  bool empty() const { return count == 0; }
  uint32_t size() const { return count; }
  BVE_FusedGroup& back() { return data[count - 1]; }
  BVE_FusedGroup* begin() { return data; }
  BVE_FusedGroup* end() { return data + count; }
  void push_back(const BVE_FusedGroup& g) {
    if (count == room) Grow();
    ::new (static_cast<void*>(data + count)) BVE_FusedGroup(g);
    ++count;
  }
  // Room for the table and a group at least, before the table is written.
  void Ready() {
    if (room == 0) Grow();
  }
  uint32_t* at() { return reinterpret_cast<uint32_t*>(block); }
  // The word of the group about to be added (see BVE_FusedTable): where it
  // will lie past the block's start, in the table's units.
  uint32_t NextMark() const { return MarkOf(count); }
  // The word of the group record `record`, and the record a word names.
  uint32_t MarkOf(uint32_t record) const {
    return uint32_t((groupsOffset + size_t(record) * sizeof(BVE_FusedGroup)) / BVE_FusedTable::kUnit);
  }
  uint32_t RecordOf(uint32_t mark) const {
    return uint32_t((size_t(mark) * BVE_FusedTable::kUnit - groupsOffset) / sizeof(BVE_FusedGroup));
  }
  // No room beyond the groups, unless it is the earlier room; groups in the
  // caller's room go to a block of their own.
  void Fit() {
    if (borrowed || (!earlier && room > count)) Resize(count);
  }
  // Gives the block up (none while it is the caller's room).
  std::byte* release() {
    data = nullptr;
    if (borrowed) {
      borrowed = false;
      bytes = 0;
      block = nullptr;
    }
    return std::exchange(block, nullptr);
  }

 private:
  static_assert(alignof(BVE_FusedGroup) <= alignof(std::max_align_t), "the C library's heap aligns the groups");
  static_assert(sizeof(BVE_FusedGroup) % BVE_FusedTable::kUnit == 0 &&
                    alignof(BVE_FusedGroup) % BVE_FusedTable::kUnit == 0,
                "every group lies a whole number of the table's units past the block's start");
  void Grow() { Resize(std::max<size_t>({most, size_t(room) * 2, size_t(count) + 1})); }
  // The groups' room in the block as it is (none without a block).
  void Place() {
    data = block ? reinterpret_cast<BVE_FusedGroup*>(block + groupsOffset) : nullptr;
    room = block && bytes > groupsOffset
               ? uint32_t(std::min<size_t>((bytes - groupsOffset) / sizeof(BVE_FusedGroup), UINT32_MAX))
               : 0;
  }
  void Resize(size_t groups) {
    if (groups > (SIZE_MAX - groupsOffset) / sizeof(BVE_FusedGroup) || groups > UINT32_MAX) throw std::bad_alloc();
    const size_t size = groupsOffset + groups * sizeof(BVE_FusedGroup);
    // (Every group's place must be a word of the table.)
    if (size / BVE_FusedTable::kUnit > UINT32_MAX) throw std::bad_alloc();
    if (borrowed) {
      // (What the caller's room holds, the table and the groups found so
      // far, goes with them.)
      void* own = std::malloc(size);
      if (!own) throw std::bad_alloc();
      std::memcpy(own, block, std::min(size, groupsOffset + size_t(count) * sizeof(BVE_FusedGroup)));
      borrowed = false;
      block = static_cast<std::byte*>(own);
      bytes = size;
      Place();
      return;
    }
    void* moved = std::realloc(block, size);
    if (!moved) {
      // (Shrinking keeps the larger room.)
      if (groups < room) return;
      throw std::bad_alloc();
    }
    block = static_cast<std::byte*>(moved);
    bytes = size;
    Place();
    earlier = false;
  }
};

}  // namespace
static_assert(sizeof(BVE_FusedOperand) == sizeof(void*), "an operand is one word");

void BVE_InstrList::BuildFused(uint8_t* entry, uint8_t* ops) {
  DropGroups();
  const uint32_t n = m_length;
  if (n == 0) return;
  const Entry* code = m_entries;

  // Positions that execution may enter other than from the instruction
  // before: range starts and jump targets (marked by Link). A group starts
  // there or not at all. With them, the opcode of every position (Link's),
  // and an empty instruction's at the few positions past the end that the
  // forms look at. (A range start is 1, a jump target 2: a label's empty
  // instruction joins the statement after it only when no jump lands on
  // that.)
  constexpr uint32_t kPastEnd = kScanPastEnd;
  auto mark = [&](int64_t p) {
    if (p >= 0 && p <= int64_t(n)) entry[size_t(p)] |= 1;
  };
  Index();
  const SourceMap& map = Map();
  for (uint32_t i : map.byList) mark(int64_t(uint32_t(map.ranges[i].start)));
  for (uint32_t i : map.byCommand) mark(int64_t(uint32_t(map.ranges[i].start)));

  // The `len` instructions from `at` lie in the list, come from one source
  // list, and none but the first is entered from elsewhere.
  auto usable = [&](uint32_t at, uint32_t len) {
    if (at + len > n) return false;
    const BVE_InstrList* source = code[at].ptr->sourceList;
    for (uint32_t k = 1; k < len; ++k)
      if (entry[at + k] || code[at + k].ptr->sourceList != source) return false;
    return true;
  };
  static_assert(kPastEnd == 8);
  const uint64_t pastEnd = 0x0101010101010101ull * uint8_t(bve::Opcode::Nop);
  std::memcpy(ops + n, &pastEnd, kPastEnd);
  // (No form looks further than 6 positions past one inside the list.)
  auto opcodeAt = [&](uint32_t at) { return bve::Opcode(ops[at]); };

  // A list linked again (an expression compiled anew) fills the storage of
  // its last groups while they fit. Past that room the groups go to room
  // for as many as the list can hold (each takes three positions at least),
  // which keeps only what they take once they are found: the groups are
  // written once, where they stay, and never copied as a growing array's
  // would be.
  std::byte* earlierBlock = nullptr;
  size_t earlierBytes = 0;
  if (m_side) {
    FusedCodeBlock& kept = m_side->fused;
    earlierBlock = kept.block.release();
    earlierBytes = std::exchange(kept.bytes, 0);
    kept.count = 0;
    kept.steps.reset();
    kept.counts.reset();
    kept.countSlots.reset();
  }
  // The conditional jumps found at their positions, whose ways may lead to a
  // group that ends in a call or a return (see BVE_FusedGroup::landsOnFrame):
  // their records and positions.
  std::vector<std::pair<uint32_t, uint32_t>> tests;
  // (Room for the groups of a short list, reused from one list to the next.)
  alignas(64) std::byte shortRoom[4096];
  FoundGroups groups(n, earlierBlock, earlierBytes, shortRoom, sizeof(shortRoom));
  // Whether the table of where the groups start is written yet.
  bool tables = false;
  // (The calculations' steps are made anew: few lists have them.)
  std::vector<BVE_FusedStep> steps;
  // The position of the last group found.
  uint32_t lastAt = 0;
  // Where the last group found ends (0 before the first).
  uint32_t lastEnd = 0;
  // The records kept apart as the first groups of those that go on into
  // the next, and the record of the last such second group (which goes on
  // into no other).
  uint32_t apart = 0;
  uint32_t secondAt = UINT32_MAX;
  // The record of the series being made and that of its last group (see
  // BVE_FusedGroup::kSeries).
  uint32_t seriesHead = UINT32_MAX;
  uint32_t seriesLast = UINT32_MAX;
  // The records of the series made, in the order of their positions, and
  // the groups they hold in all: the counts after the walk are made from
  // them, without reading every group found once more (a long list's have
  // left the cache by then).
  std::vector<uint32_t> seriesHeads;
  size_t seriesGroups = 0;
  // Each form is tried only where its last instruction is of the kind it
  // ends with, on a group made afresh.
  static constexpr BVE_FusedGroup kFresh{};
  BVE_FusedGroup g;
  // Where calculations may start (see MatchCalc: a scan that finds none
  // tells where the next may).
  uint32_t noCalcBefore = 0;
  // The table's entry for the group about to be added at `p`.
  // The record that runs `first` and then `second`, the group that starts
  // where it ends (see BVE_FusedGroup::thenNext), through `run`.
  const auto goingOnInto = [](const BVE_FusedGroup& first, const BVE_FusedGroup& second, BVE_FusedRun run) {
    BVE_FusedGroup both = first;
    both.thenNext = true;
    both.run = run;
    both.length = uint8_t(first.length + second.length);
    both.midSource = second.source == first.source ? second.midSource : second.source;
    both.after = second.after;
    both.thenFrame = second.thenFrame;
    both.countsMore = CountsPastSource(both);
    return both;
  };
  auto place = [&](uint32_t p) {
    if (!tables) {
      groups.Ready();
      std::memset(groups.at(), 0, size_t(n) * sizeof(uint32_t));
      tables = true;
    }
    groups.at()[p] = groups.NextMark();
  };
  auto fresh = [&g] {
    g = kFresh;
    return true;
  };
  for (uint32_t i = 0; i < n;) {
    bool ok = false;
    // target = left op right, as the compiler lays out an assignment
    // (the left operand may be a copy of the target's cell, as a counted
    // loop steps its counter)
    if (opcodeAt(i + 4) == bve::Opcode::Assign && usable(i, 5) && fresh() &&
        MatchOperator(code[i + 3].ptr, BVE_FusedGroup::kAssignOp, g) &&
        MatchTarget(code[i].ptr, g.targetKind, g.target) &&
        (opcodeAt(i + 1) == bve::Opcode::Copy
             ? (g.leftKind = g.targetKind, g.left = g.target, MatchOperand(code[i + 2].ptr, g.rightKind, g.right))
             : MatchOperand(code[i + 1].ptr, g.leftKind, g.left) &&
                   MatchOperand(code[i + 2].ptr, g.rightKind, g.right))) {
      g.kind = BVE_FusedGroup::kAssignOp;
      g.length = 5;
      g.popTarget = static_cast<const BVE_Instr_Assign*>(code[i + 4].ptr)->PopsTarget();
      ok = true;
    }
    // target = a calculation: pushes, subscripts and numeric operators
    // that leave one value, then the assignment
    if (!ok && i >= noCalcBefore && opcodeAt(i) == bve::Opcode::Var &&
        MatchCalc(code, ops, entry, n, i, noCalcBefore, steps, g))
      ok = true;
    // left op right, then a jump on its value
    if (!ok && opcodeAt(i + 3) == bve::Opcode::GotoCond && usable(i, 4) && fresh() &&
        MatchOperation(&code[i], BVE_FusedGroup::kCompareJump, g)) {
      const auto* j = static_cast<const BVE_Instr_GotoCond*>(code[i + 3].ptr);
      g.kind = BVE_FusedGroup::kCompareJump;
      g.length = 4;
      g.jump = j;
      ok = true;
    }
    // the top cell op right, then a jump on its value (a counted loop's test
    // of the counter its assignment left on the stack)
    if (!ok && opcodeAt(i + 2) == bve::Opcode::GotoCond && usable(i, 3) && fresh() &&
        MatchOperator(code[i + 1].ptr, BVE_FusedGroup::kCompareJump, g) &&
        MatchOperand(code[i].ptr, g.rightKind, g.right)) {
      const auto* j = static_cast<const BVE_Instr_GotoCond*>(code[i + 2].ptr);
      g.leftKind = BVE_FusedOperand::kTop;
      g.kind = BVE_FusedGroup::kCompareJump;
      g.length = 3;
      g.jump = j;
      ok = true;
    }
    // a variable, then a jump on its value (a decision on a variable)
    if (!ok && opcodeAt(i) == bve::Opcode::Var && opcodeAt(i + 1) == bve::Opcode::GotoCond && usable(i, 2) &&
        fresh() && MatchOperand(code[i].ptr, g.leftKind, g.left)) {
      g.kind = BVE_FusedGroup::kValueJump;
      g.length = 2;
      g.jump = static_cast<const BVE_Instr_GotoCond*>(code[i + 1].ptr);
      g.run = &BVE_FusedExec::RunValueJump;
      ok = true;
    }
    // left op right, the result left on the stack
    if (!ok && i + 2 < n && bve::IsOperator(opcodeAt(i + 2)) && usable(i, 3) && fresh() &&
        MatchOperation(&code[i], BVE_FusedGroup::kOperation, g)) {
      g.kind = BVE_FusedGroup::kOperation;
      g.length = 3;
      ok = true;
    }
    // an array, a subscript and the element's cell
    if (!ok && opcodeAt(i + 2) == bve::Opcode::Array && usable(i, 3) && fresh() &&
        static_cast<const BVE_Instr_Array*>(code[i + 2].ptr)->Depth() == 0 &&
        MatchOperand(code[i].ptr, g.leftKind, g.left) && MatchOperand(code[i + 1].ptr, g.rightKind, g.right)) {
      g.kind = BVE_FusedGroup::kElement;
      g.length = 3;
      g.run = &BVE_FusedExec::RunElement;
      ok = true;
    }
    // pushes of variables and constants that lead up to a call of a macro
    // or function (its result's target and its arguments), three at a
    // time, or up to the operation on the last two that gives its last
    // argument (which is a group of its own that this one goes on into)
    if (!ok && (opcodeAt(i) == bve::Opcode::Var || opcodeAt(i) == bve::Opcode::Cell)) {
      const auto isPush = [](bve::Opcode op) { return op == bve::Opcode::Var || op == bve::Opcode::Cell; };
      uint32_t q = 1;
      while (q < 5 && isPush(opcodeAt(i + q))) ++q;
      uint32_t k = 0;
      if (IsCall(opcodeAt(i + q)))
        k = std::min(q, 3u);
      else if (q >= 3 && bve::IsOperator(opcodeAt(i + q)) && IsCall(opcodeAt(i + q + 1)))
        k = q - 2;
      if (k != 0 && usable(i, k) && fresh()) {
        BVE_FusedOperand::Kind* kinds[3] = {&g.targetKind, &g.leftKind, &g.rightKind};
        BVE_FusedOperand* operands[3] = {&g.target, &g.left, &g.right};
        ok = true;
        for (uint32_t p = 0; p < k && ok; ++p) {
          ok = MatchOperand(code[i + p].ptr, *kinds[p], *operands[p]);
          // (A constant is pushed as its variable.)
          if (*kinds[p] == BVE_FusedOperand::kValue) *kinds[p] = BVE_FusedOperand::kDirect;
        }
        g.kind = BVE_FusedGroup::kPushes;
        g.length = uint8_t(k);
        g.run = PushesRun(g, false);
        // A macro's call right after them is their last step.
        if (ok && IsFrameStep(code, i + k, n, bve::Opcode::Macro))
          TakeFrameStepIn(g, code[i + k].ptr, PushesRun(g, false, true));
      }
    }
    if (!ok) {
      ++i;
      continue;
    }
    // The constants' values; an assignment's target names its variable
    // (and so does its left operand when that is a copy of the target).
    if (g.kind == BVE_FusedGroup::kCalc) {
      // (Its constants were read with its steps.)
    } else if (g.kind == BVE_FusedGroup::kAssignOp) {
      const bool copy = g.leftKind == g.targetKind && opcodeAt(i + 1) == bve::Opcode::Copy;
      if (g.targetKind == BVE_FusedOperand::kValue) g.targetKind = BVE_FusedOperand::kDirect;
      if (copy) {
        g.leftKind = g.targetKind;
        g.left = g.target;
      }
      Settle(g.leftKind, g.left);
      Settle(g.rightKind, g.right);
      g.targetIsLeft = BVE_FusedOperand::Same(g.targetKind, g.target, g.leftKind, g.left);
      if (g.targetIsLeft && g.leftKind == BVE_FusedOperand::kGlobal) {
        const FusedAssign& f = kFusedAssigns[bve::OperatorIndex(code[i + 3].ptr->Opcode())];
        if (g.rightKind == BVE_FusedOperand::kValue)
          g.run = f.assign[BVE_FusedExec::kAnyEnd][kGlobalValue];
        else if (g.rightKind == BVE_FusedOperand::kGlobal)
          g.run = f.assign[BVE_FusedExec::kAnyEnd][kGlobalGlobal];
      }
      if (g.targetIsLeft && g.leftKind == BVE_FusedOperand::kFrame && g.rightKind == BVE_FusedOperand::kValue)
        g.run = kFusedAssigns[bve::OperatorIndex(code[i + 3].ptr->Opcode())].assign[BVE_FusedExec::kAnyEnd]
                                                                                  [kFrameValue];
      // A statement on a local or parameter, with a frame's variables,
      // globals or a constant.
      auto scoped = [](BVE_FusedOperand::Kind k) {
        return k == BVE_FusedOperand::kGlobal || k == BVE_FusedOperand::kLocal ||
               k == BVE_FusedOperand::kParam;
      };
      const bool byValue = g.rightKind == BVE_FusedOperand::kValue;
      if (scoped(g.targetKind) && (scoped(g.rightKind) || byValue) &&
          (g.leftKind == BVE_FusedOperand::kLocal || g.leftKind == BVE_FusedOperand::kParam)) {
        const FusedAssign& f = kFusedAssigns[bve::OperatorIndex(code[i + 3].ptr->Opcode())];
        const size_t shape = bve::fused::ScopeShape(g.leftKind, g.rightKind, g.targetIsLeft, g.targetKind);
        if (BVE_FusedRun run = f.assign[BVE_FusedExec::kAnyEnd][shape]) g.run = run;
      }
    } else {
      Settle(g.leftKind, g.left);
      Settle(g.rightKind, g.right);
    }
    // The case tests of a switch on the operation's result.
    if (g.kind == BVE_FusedGroup::kOperation) {
      uint32_t tests = 0;
      while (3 + tests < 250 && opcodeAt(i + 3 + tests) == bve::Opcode::SwitchCase && usable(i, 3 + tests + 1))
        ++tests;
      if (tests != 0) {
        g.thenCases = true;
        g.cases = &code[i + 3];
        g.length = uint8_t(3 + tests);
        const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + 2].ptr->Opcode())];
        const int32_t by = BVE_FusedExec::QuickKinds(g.leftKind, g.rightKind, false);
        g.run = by >= 0 && f.cases[by] ? f.cases[by] : f.operationThenCases;
      }
    }
    // A conditional jump that lands on a Goto back (a decision that goes
    // back to a label, as a loop made of a label and a goto does) takes that
    // Goto in as its last step, run when the jump is taken: a jump back is
    // taken on every round but the last. A Pop and a step after the GotoCond
    // then run on their own.
    if (g.kind == BVE_FusedGroup::kCompareJump && i + g.length < n && g.length < 255) {
      const int32_t target = g.jump->Target();
      const uint32_t to = uint32_t(target);
      if (target != -1 && to < n && (to < i || to > i + g.length) && opcodeAt(to) == bve::Opcode::Goto &&
          typeid(*code[to].ptr) == typeid(BVE_Instr_Goto)) {
        const auto* land = static_cast<const BVE_Instr_Goto*>(code[to].ptr);
        if (land->Target() != -1 && uint32_t(land->Target()) <= to) {
          g.landsOnGoto = true;
          g.run = kFusedOperators[bve::OperatorIndex(code[i + g.length - 2].ptr->Opcode())].compareJumpOnGoto;
          g.after = land;
          ++g.length;
        }
      }
    }
    // A conditional jump or an operation whose result is pushed, on
    // operands of the usual kinds: their quick runners.
    if (g.kind == BVE_FusedGroup::kCompareJump || (g.kind == BVE_FusedGroup::kOperation && !g.thenCases)) {
      const bool jump = g.kind == BVE_FusedGroup::kCompareJump;
      const int32_t by = BVE_FusedExec::QuickKinds(g.leftKind, g.rightKind, jump);
      const bool top = g.leftKind == BVE_FusedOperand::kTop;
      const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[i + (top ? 1 : 2)].ptr->Opcode())];
      if (by >= 0)
        if (BVE_FusedRun run = jump ? f.test[by] : f.value[by]) g.run = run;
    }
    // A Pop right after an assignment that leaves its target on the stack,
    // or after a conditional jump or a switch's case tests that leave the
    // value when they do not jump, is the group's last step. A jump that would land right after
    // the Pop (where the group's step count could not tell whether the Pop
    // ran) keeps the Pop on its own.
    // An assignment's group runs all its steps or none, so that its Pop may
    // also be of another source list (a group icon's closing Pop), counted
    // after the group's own, and one a jump lands on (which then runs it on
    // its own). After an assignment that drops its target, the Pop drops
    // the cell below it, if any.
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && i + g.length < n &&
        opcodeAt(i + g.length) == bve::Opcode::Pop) {
      BVE_InstrList* popSource = code[i + g.length].ptr->sourceList;
      if (popSource != code[i].ptr->sourceList) g.midSource = popSource;
      if (g.popTarget)
        g.dropsBelow = true;
      else
        g.popTarget = true;
      ++g.length;
    } else if (!g.landsOnGoto && opcodeAt(i + g.length) == bve::Opcode::Pop && usable(i, g.length + 1u)) {
      const uint32_t after = i + g.length + 1u;
      if (g.kind == BVE_FusedGroup::kCompareJump || g.kind == BVE_FusedGroup::kValueJump) {
        // (A target of -1 never jumps; the others land where the state's
        // Jump puts them.)
        const int32_t target = g.jump->Target();
        if (target == -1 || std::min(uint32_t(target), n) != after) {
          g.popAfter = true;
          ++g.length;
        }
      } else if (g.thenCases) {
        bool landsAfter = false;
        for (uint32_t k = 3; k < g.length; ++k) {
          const int32_t target = static_cast<const BVE_Instr_GotoCase*>(code[i + k].ptr)->Target();
          landsAfter |= target != -1 && std::min(uint32_t(target), n) == after;
        }
        if (!landsAfter) {
          g.popAfter = true;
          ++g.length;
        }
      }
    }
    // A Goto or an empty instruction right after an assignment, a
    // conditional jump or case tests is the group's last step, whatever its
    // source list and whether or not jumps land on it (they run it on its
    // own). Neither touches the stack: what the group leaves there stays.
    if (g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc ||
        (g.kind == BVE_FusedGroup::kCompareJump && !g.landsOnGoto) || g.kind == BVE_FusedGroup::kValueJump ||
        g.thenCases) {
      const bve::Opcode op = opcodeAt(i + g.length);
      const BVE_Instr* next = i + g.length < n ? code[i + g.length].ptr : nullptr;
      if (op == bve::Opcode::Goto || (op == bve::Opcode::Nop && next && typeid(*next) == typeid(BVE_Instr_Nop))) {
        g.after = next;
        g.afterJumps = op == bve::Opcode::Goto;
        ++g.length;
      }
    }
    // (The assignment's steps are all known now.)
    if (g.kind == BVE_FusedGroup::kAssignOp)
      g.run = AssignRun(g, kFusedAssigns[bve::OperatorIndex(code[i + 3].ptr->Opcode())], n);
    // (And so are a conditional jump's.)
    if (g.kind == BVE_FusedGroup::kCompareJump) {
      const bool top = g.leftKind == BVE_FusedOperand::kTop;
      g.run = TestRun(g, kFusedOperators[bve::OperatorIndex(code[i + (top ? 1 : 2)].ptr->Opcode())], n);
    }
    g.source = code[i].ptr->sourceList;
    // An empty instruction (a label's) right before an assignment or a
    // calculation that no jump lands on and no group holds is the group's
    // first step, of its own source list: the group's source is then the
    // label's, and the assignment's is counted after it as the group's
    // second (which such a group does not have otherwise). Such a group
    // always runs all its steps, so both are counted whenever it runs.
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && !g.after && !g.midSource &&
        i > lastEnd && !(entry[i] & 2) && g.length < 255 && opcodeAt(i - 1) == bve::Opcode::Nop &&
        typeid(*code[i - 1].ptr) == typeid(BVE_Instr_Nop)) {
      --i;
      ++g.length;
      g.midSource = g.source;
      g.source = code[i].ptr->sourceList;
    }
    // A conditional jump on the result of the operation right before it,
    // in the same list and entered only from it, is where that operation
    // goes on (as a condition's "x % 2 == 0" is laid out).
    if (g.kind == BVE_FusedGroup::kCompareJump && g.leftKind == BVE_FusedOperand::kTop && !groups.empty() &&
        lastAt + 3 == i && !entry[i]) {
      BVE_FusedGroup& op = groups.back();
      if (op.kind == BVE_FusedGroup::kOperation && !op.thenCases && op.source == g.source) {
        op.thenJump = true;
        op.run = kFusedOperators[bve::OperatorIndex(code[lastAt + 2].ptr->Opcode())].operationThenJump;
        const FusedOperator& jump = kFusedOperators[bve::OperatorIndex(code[i + 1].ptr->Opcode())];
        op.test = g.landsOnGoto        ? jump.testOnGoto
                  : IsPlainTest(g, n) ? jump.testOnPlain
                  : IsGotoTest(g, n)  ? jump.testToGoto
                                      : jump.testOnResult;
        op.length = uint8_t(3 + g.length);
        op.after = g.after;
        op.midSource = g.midSource;
        op.afterJumps = g.afterJumps;
        op.landsOnGoto = g.landsOnGoto;
        op.countsMore = CountsPastSource(op);
      }
    }
    g.countsMore = CountsPastSource(g);
    // An assignment or calculation that a return follows (a macro's last
    // statement) takes the return in as its last step: its position's
    // record runs it (kept apart, after that record), then leaves the
    // return to the chain. The groups that go on into a statement go on so
    // into both.
    BVE_FusedGroup statement;
    const bool returns = (g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) &&
                         !g.after && g.length < 255 &&
                         IsFrameStep(code, i + g.length, n, bve::Opcode::Return);
    if (returns) {
      statement = g;
      TakeFrameStepIn(g, code[i + g.length].ptr, ReturnRun(g, code, i));
    }
    // An assignment or calculation right after a group of one source list
    // that goes on after its own steps (a loop's test and the statement
    // that starts its body, a statement and the counted loop's step after
    // it) is where that group goes on, when the source lists of both are
    // counted in three: the first group's record is then kept apart and
    // its position's record runs both (the statement keeps its own). So
    // are pushes that lead straight up to a call (a loop's test and the
    // call icon that starts its body), with the macro's call they take in.
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc ||
         PushesUpToCall(g, opcodeAt(i + g.length))) &&
        !groups.empty() && i == lastEnd && groups.size() - 1u != secondAt &&
        groups.size() - 1u != seriesLast) {
      const BVE_FusedGroup& first = groups.back();
      const bool jumpOfOperation = groups.size() >= 2 && groups.data[groups.size() - 2].thenJump;
      const bool oneSource = !first.midSource && !first.after && !first.landsOnGoto && !first.thenJump &&
                             !first.thenNext && !jumpOfOperation;
      const bool counted = g.source == first.source || !g.midSource;
      if (oneSource && counted && first.length + g.length <= 255) {
        BVE_FusedRun run = &BVE_FusedExec::RunThenNext;
        if (first.kind == BVE_FusedGroup::kCompareJump) {
          const uint32_t op = lastAt + (first.leftKind == BVE_FusedOperand::kTop ? 1 : 2);
          run = TestThenNextRun(first, kFusedOperators[bve::OperatorIndex(code[op].ptr->Opcode())]);
        }
        const BVE_FusedGroup both = goingOnInto(first, g, run);
        const BVE_FusedGroup kept = first;
        groups.back() = both;
        groups.push_back(kept);
        ++apart;
        secondAt = groups.size();  // (the statement's, pushed below)
      }
    }
    // The operation on the last two pushes before a call (its last
    // argument) right after a group of the pushes before them is where that
    // group goes on, in the same way; a macro's call after it is then the
    // last step of both.
    if (g.kind == BVE_FusedGroup::kOperation && !g.thenCases && !groups.empty() && i == lastEnd &&
        groups.size() - 1u != secondAt && groups.back().kind == BVE_FusedGroup::kPushes &&
        !groups.back().thenFrame && IsCall(opcodeAt(i + 3))) {
      const BVE_FusedGroup first = groups.back();
      groups.back() = goingOnInto(first, g, PushesRun(first, true));
      if (IsFrameStep(code, i + 3, n, bve::Opcode::Macro) && groups.back().length < 255) {
        // (The operation's quick runner runs in line in that of the pushes.)
        const BVE_FusedRun inLine = first.length == 1 ? ValueCallRun(g, code, i, false) : nullptr;
        TakeFrameStepIn(groups.back(), code[i + 3].ptr, inLine ? inLine : PushesRun(first, true, true));
      }
      groups.push_back(first);
      ++apart;
      secondAt = groups.size();  // (the operation's, pushed below)
    }
    // The assignment of a macro call's result right before the statement,
    // outside any group, goes on into it in the same way. (Only a call's:
    // the results of functions are as often texts, which the assignment
    // stores its own way.)
    if ((g.kind == BVE_FusedGroup::kAssignOp || g.kind == BVE_FusedGroup::kCalc) && i >= 2 &&
        i - 1 >= lastEnd && secondAt != groups.size() && g.length < 255 &&
        opcodeAt(i - 1) == bve::Opcode::Assign && typeid(*code[i - 1].ptr) == typeid(BVE_Instr_Assign) &&
        opcodeAt(i - 2) == bve::Opcode::Macro) {
      BVE_FusedGroup store;
      store.kind = BVE_FusedGroup::kStore;
      store.length = 1;
      store.popTarget = static_cast<const BVE_Instr_Assign*>(code[i - 1].ptr)->PopsTarget();
      store.run = &BVE_FusedExec::RunStore;
      store.source = code[i - 1].ptr->sourceList;
      if (g.source == store.source || !g.midSource) {
        const BVE_FusedRun run =
            store.popTarget ? &BVE_FusedExec::RunStoreThenNext<true> : &BVE_FusedExec::RunStoreThenNext<false>;
        const BVE_FusedGroup both = goingOnInto(store, g, run);
        place(i - 1);
        groups.push_back(both);
        groups.push_back(store);
        ++apart;
        secondAt = groups.size();
      }
    }
    // A group that starts where the group before it ends, right after a
    // group icon's marker or closing Pop that group takes in, joins it in a
    // series (see BVE_FusedGroup::kSeries), and so does each group that
    // starts where the series ends: the statements of a group icon's body,
    // the markers around them and the loop's test before them run as one
    // group, which counts every source list as the run loop would. Only
    // groups that use no record but their own, and whose steps all lie in
    // the series, take part; a series ends after a Goto.
    if (i == lastEnd && !groups.empty() && secondAt != groups.size() && InSeries(g)) {
      const uint32_t prevAt = groups.size() - 1u;
      const BVE_FusedGroup& prev = groups.back();
      // (The last step of the group before: a marker, or a Pop of another
      // source list than the statement's.)
      const uint32_t prevLast = lastAt + prev.length - 1u;
      const bool marked = prev.after ? !prev.afterJumps
                                     : prev.midSource && opcodeAt(prevLast) == bve::Opcode::Pop &&
                                           code[prevLast].ptr->sourceList == prev.midSource;
      if (prevAt == seriesLast) {
        BVE_FusedGroup& head = groups.data[seriesHead];
        if (!prev.afterJumps && head.length + g.length <= 255) {
          head.length = uint8_t(head.length + g.length);
          ++head.slot;
          ++seriesGroups;
          seriesLast = groups.size();  // (the group's, pushed below)
        }
      } else if (marked && prevAt != secondAt && InSeries(prev) && prev.length + g.length <= 255 &&
                 !(prevAt != 0 && groups.data[prevAt - 1].thenJump)) {
        BVE_FusedGroup head;
        head.kind = BVE_FusedGroup::kSeries;
        head.run = &BVE_FusedExec::RunSeries;
        head.length = uint8_t(prev.length + g.length);
        head.slot = 2;
        const BVE_FusedGroup kept = prev;
        groups.back() = head;
        groups.push_back(kept);
        ++apart;
        seriesHead = prevAt;
        seriesLast = groups.size();
        seriesHeads.push_back(prevAt);
        seriesGroups += head.slot;
      }
    }
    // (The Goto a jump lands on lies elsewhere.)
    const uint32_t span = g.length - uint32_t(g.landsOnGoto);
    lastAt = i;
    lastEnd = i + span;
    place(i);
    groups.push_back(g);
    // (A test that a series or the operation before it reads stays as it is.)
    if (g.kind == BVE_FusedGroup::kCompareJump && g.afterJumps && !g.landsOnGoto &&
        seriesLast != groups.size() - 1u &&
        !(groups.size() >= 2 && groups.data[groups.size() - 2].thenJump))
      tests.emplace_back(groups.size() - 1u, i);
    if (returns) {
      // (The statement's record, kept apart, goes on into no other group.)
      groups.push_back(statement);
      ++apart;
      secondAt = groups.size() - 1u;
    }
    i += span;
  }
  // A test whose way leads forward past it to a group that ends in a macro
  // call or a return runs that group after it (see
  // BVE_FusedGroup::landsOnFrame): its position's record becomes one that
  // runs both, made after the others with a copy of the test's record after
  // it. The way the jump takes is looked at first. Only a test that goes to
  // a Goto (see IsGotoTest), of one source list, whose ways lead to two
  // positions, is taken: a decision icon's.
  for (const auto& [record, at] : tests) {
    const BVE_FusedGroup test = groups.data[record];
    if (groups.at()[at] != groups.MarkOf(record) || test.kind != BVE_FusedGroup::kCompareJump || test.thenNext ||
        test.landsOnGoto || test.midSource || (test.after && test.after->sourceList != test.source))
      continue;
    // (Only a test whose quick runner runs in line in the runner of both is
    // taken: on its other way it costs a look at the position alone.)
    const bool top = test.leftKind == BVE_FusedOperand::kTop;
    const FusedOperator& f = kFusedOperators[bve::OperatorIndex(code[at + (top ? 1 : 2)].ptr->Opcode())];
    BVE_FusedRun run = nullptr;
    for (size_t k = 0; k < std::size(f.gotoTest); ++k)
      if (f.gotoTest[k] && test.run == f.gotoTest[k]) run = f.gotoTestThenFrame[k];
    if (!run) continue;
    // Where each way goes (as the jumps limit their targets to the list),
    // and the steps the test runs on it.
    const auto limited = [n](int32_t to) { return std::min(uint32_t(to), n); };
    const int32_t jumpTo = test.jump->Target();
    const int32_t gotoTo = test.afterJumps ? static_cast<const BVE_Instr_Goto*>(test.after)->Target() : -1;
    const uint32_t passed = gotoTo != -1 ? limited(gotoTo) : at + test.length;
    const uint32_t ways[2][2] = {
        {jumpTo != -1 ? limited(jumpTo) : n,
         test.length - uint32_t(test.popAfter) - uint32_t(test.after != nullptr)},
        {passed, test.length}};
    for (uint32_t w = 0; w < 2; ++w) {
      const uint32_t to = ways[w][0], steps = ways[w][1];
      if (to >= n || to < at + test.length || to == ways[1 - w][0] || groups.at()[to] == 0) continue;
      const uint32_t frameRecord = groups.RecordOf(groups.at()[to]);
      const BVE_FusedGroup& frame = groups.data[frameRecord];
      if (!EndsInFrameStep(frame) || steps + frame.length > 255) continue;
      BVE_FusedGroup both = test;
      both.landsOnFrame = true;
      both.thenFrame = true;
      both.length = uint8_t(steps + frame.length);
      both.midSource = frame.source;
      both.after = frame.after;
      both.afterJumps = false;
      both.countsMore = false;
      both.lands.at = to;
      both.lands.frame = int32_t(frameRecord) - int32_t(groups.size());
      both.landed = LandedRun(frame, code, to);
      both.run = run;
      groups.at()[at] = groups.NextMark();
      groups.push_back(both);
      groups.push_back(test);
      apart += 2;
      break;
    }
  }
  if (groups.empty()) {
    // No groups: the storage waits for the next link, if there is any.
    if (m_side) {
      FusedCodeBlock& block = m_side->fused;
      std::byte* const kept = groups.release();
      block.bytes = kept ? groups.bytes : 0;
      block.block.reset(kept);
    }
    return;
  }
  // Kept for as long as the list: no room beyond the groups found, unless it
  // is the room the list's earlier groups had.
  groups.Fit();
  std::unique_ptr<BVE_FusedStep[]> kept;
  if (!steps.empty()) {
    // The calculations' steps lie in the order of their groups.
    kept = std::make_unique<BVE_FusedStep[]>(steps.size());
    std::copy(steps.begin(), steps.end(), kept.get());
    const BVE_FusedStep* next = kept.get();
    for (BVE_FusedGroup& c : groups) {
      // (A group that goes on into the next runs the steps of its first
      // group's record, and one that ends in a return those of its
      // statement's.)
      if (c.kind != BVE_FusedGroup::kCalc || c.thenNext || c.thenFrame) continue;
      c.calc = next;
      next += c.left.index + c.slot;
    }
  }
  // What each series counts when all its groups run all their steps: the
  // counters of its groups' source lists in the order the run loop counts
  // them (see BVE_FusedCounts), at most three a group.
  std::unique_ptr<BVE_FusedCounts[]> counts;
  std::unique_ptr<bve::CountSlot*[]> countSlots;
  const size_t seriesCount = seriesHeads.size();
  if (seriesCount != 0) {
    counts = std::make_unique<BVE_FusedCounts[]>(seriesCount);
    countSlots = std::make_unique<bve::CountSlot*[]>(3 * seriesGroups);
    BVE_FusedCounts* record = counts.get();
    bve::CountSlot** at = countSlots.get();
    // (Read before the states: a change of one after it changes it again.)
    const uint64_t epoch = bve::CountSlot::EpochOfStates();
    for (const uint32_t head : seriesHeads) {
      BVE_FusedGroup& c = groups.data[head];
      record->counters = at;
      record->first = record;
      // Whether the list's counter is one the series counts next.
      const auto add = [&](const BVE_InstrList* list) {
        if (!list) return false;
        bve::CountSlot* slot = list->GetCountSlot();
        if (slot == &bve::g_noCommandSlot || (at != record->counters && at[-1] == slot)) return false;
        *at++ = slot;
        return true;
      };
      const BVE_FusedGroup* s = &c + 1;
      for (uint32_t k = 0; k < c.slot; ++k, ++s) {
        if (add(s->source) && k == 0) record->first = s->source;
        if (s->countsMore) {
          add(s->midSource);
          add(s->AfterSource());
        }
      }
      record->size = uint32_t(at - record->counters);
      uint8_t states = 0;
      for (uint32_t k = 0; k < record->size; ++k) states |= record->counters[k]->State();
      if (states == 0) record->epoch.store(epoch, std::memory_order_relaxed);
      c.counts = record++;
      c.run = SeriesRun(c.slot);
    }
  }
  if (!m_side) m_side = std::make_unique<Side>();
  FusedCodeBlock& block = m_side->fused;
  block.counts = std::move(counts);
  block.countSlots = std::move(countSlots);
  // (The groups at positions.)
  block.count = uint32_t(groups.size() - apart);
  block.groupsOffset = groups.groupsOffset;
  block.bytes = groups.bytes;
  block.block.reset(groups.release());
  block.steps = std::move(kept);
  m_fusedAt = reinterpret_cast<const uint32_t*>(block.block.get());
  // (A list that gets groups may have been copied without them.)
  NewCodeEpoch();
}
