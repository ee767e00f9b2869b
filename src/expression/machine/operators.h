// Typed operator instructions: the unary and binary operators of expressions
// and the explicit casts, one class per operator and combination of operand
// kinds, all from two templates.
//
// The template arguments name the result kind first, then the operand kinds:
//   int64_t      signed    read with GetSigned(false), pushed as 0x820
//   uint64_t     unsigned  read with GetUnsigned(),    pushed as 0x420
//   double       float     read with GetFloat(),       pushed as 0x1020
//   std::string  text      read with GetString,        pushed as a string
//   wchar_t      one char  GetUnsigned() low 8 bits    (operand only)
//   BVE_A        array     the cell's elements,        pushed as a 1-D array
// so BVE_Instr_Add<int64_t, int64_t, int64_t> adds signed operands into a
// signed result. Results are computed in 64-bit integers (wrapping) or doubles;
// the engine stores them in 32-bit temporaries.
//
// An instruction pops its operands from the running engine and pushes its
// result there. The engine interface used (any type with these members):
//   BVE_Cell PopRval(bool check);
//   void PushTempSigned(uint32_t slot, uint32_t flags, int64_t v);
//   void PushTempUnsigned(uint32_t slot, uint32_t flags, uint64_t v);
//   void PushTempFloat(uint32_t slot, uint32_t flags, double v);
//   void PushTempText(uint32_t slot, uint32_t flags, const std::string& v);
//   void PushTempValue(uint32_t slot, uint32_t flags, const BVE_A& v);
//   bool OnRuntimeError(int32_t code, int32_t position, BVE_Cell& cell);
// Run() executes against such an engine; Execute() runs it on the BVE_Core
// (bve_operators.cpp, where every class is instantiated once).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "expression/machine/instr.h"
#include "expression/values/cell.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "uiseam/texts.h"

namespace bve::ops {

// ---- reading operands and pushing results ---------------------------------

template <class T>
struct Kind;

template <>
struct Kind<int64_t> {
  static int64_t Read(const BVE_Cell& c) { return c.GetSigned(false); }
  template <class E>
  static void Push(E& e, uint32_t slot, uint32_t flags, int64_t v) {
    e.PushTempSigned(slot, flags, v);
  }
};

template <>
struct Kind<uint64_t> {
  static uint64_t Read(const BVE_Cell& c) { return c.GetUnsigned(); }
  template <class E>
  static void Push(E& e, uint32_t slot, uint32_t flags, uint64_t v) {
    e.PushTempUnsigned(slot, flags, v);
  }
};

template <>
struct Kind<double> {
  static double Read(const BVE_Cell& c) { return c.GetFloat(); }
  template <class E>
  static void Push(E& e, uint32_t slot, uint32_t flags, double v) {
    e.PushTempFloat(slot, flags, v);
  }
};

template <>
struct Kind<std::string> {
  static std::string Read(const BVE_Cell& c) {
    std::string s;
    c.GetString(s);
    return s;
  }
  template <class E>
  static void Push(E& e, uint32_t slot, uint32_t flags, const std::string& v) {
    e.PushTempText(slot, flags, v);
  }
};

template <>
struct Kind<wchar_t> {
  static wchar_t Read(const BVE_Cell& c) { return wchar_t(c.GetUnsigned() & 0xFF); }
};

template <>
struct Kind<BVE_A> {
  static BVE_A Read(const BVE_Cell& c) {
    if (c.var == nullptr) return BVE_A();
    return c.var->ReadElements(c.index, c.GetElementCount());
  }
  template <class E>
  static void Push(E& e, uint32_t slot, uint32_t flags, const BVE_A& v) {
    e.PushTempValue(slot, flags, v);
  }
};

inline uint32_t ConstFlag(const BVE_Cell& c) { return c.var ? (c.var->Flags() & bve::kVarConst) : 0; }

// Integer arithmetic wraps modulo 2^64.
inline int64_t Wrap(uint64_t v) { return int64_t(v); }
inline uint64_t ToU(double x) { return BVE_FloatToUnsigned(64, x); }
inline int64_t ToS(double x) { return BVE_FloatToSigned(64, x); }
inline uint32_t ShiftCount(uint64_t b) { return uint32_t(b & 0xFF); }

// ---- unary operators -------------------------------------------------------

struct Pos {
  static constexpr const wchar_t* kText = L"UnOp(+)";
  template <class R, class A>
  static R Apply(A a) {
    return R(a);
  }
};

struct Neg {
  static constexpr const wchar_t* kText = L"UnOp(-)";
  template <class R, class A>
  static R Apply(A a) {
    if constexpr (std::is_same_v<A, double>)
      return -a;  // flips the sign bit: -0.0 from 0.0
    else
      return R(Wrap(0 - uint64_t(a)));
  }
};

struct Not {  // bitwise complement
  static constexpr const wchar_t* kText = L"UnOp(~)";
  template <class R, class A>
  static R Apply(A a) {
    if constexpr (std::is_same_v<A, double>)
      return R(~ToU(a));
    else
      return R(~a);
  }
};

struct Bnot {  // logical negation: 1 exactly when the value is 0
  static constexpr const wchar_t* kText = L"UnOp(!)";
  template <class R, class A>
  static R Apply(A a) {
    return R(a == A(0) ? 1 : 0);
  }
};

struct Bool {  // 1 when the value is not 0 (a NaN counts as not 0)
  static constexpr const wchar_t* kText = L"UnOp(!!)";
  template <class R, class A>
  static R Apply(A a) {
    return R(a != A(0) ? 1 : 0);
  }
};

// ---- binary operators ------------------------------------------------------

struct Add {
  static constexpr const wchar_t* kText = L"BiOp(+)";
  template <class R, class A, class B>
  static R Apply(const A& a, const B& b) {
    if constexpr (std::is_same_v<R, BVE_A>) {
      return BVE_A::Concat(a, b);
    } else if constexpr (std::is_same_v<R, std::string>) {
      if constexpr (std::is_same_v<A, wchar_t>)
        return std::string(1, char(a)) + b;
      else if constexpr (std::is_same_v<B, wchar_t>)
        return a + char(b);
      else
        return a + b;
    } else if constexpr (std::is_same_v<R, double>) {
      return a + b;
    } else {
      return R(uint64_t(a) + uint64_t(b));
    }
  }
};

struct Sub {
  static constexpr const wchar_t* kText = L"BiOp(-)";
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    if constexpr (std::is_same_v<R, double>)
      return a - b;
    else
      return R(uint64_t(a) - uint64_t(b));
  }
};

struct Mul {
  static constexpr const wchar_t* kText = L"BiOp(*)";
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    if constexpr (std::is_same_v<R, double>)
      return a * b;
    else
      return R(uint64_t(a) * uint64_t(b));  // low 64 bits of the product
  }
};

struct Div {
  static constexpr const wchar_t* kText = L"BiOp(/)";
  static constexpr bool kDivides = true;
  template <class B>
  static bool ZeroDivisor(B b) {
    return b == B(0);
  }  // both float zeros; a NaN is not zero
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    if constexpr (std::is_same_v<A, int64_t>) {
      if (a == INT64_MIN && b == -1) return INT64_MIN;  // wraps like the other operators
    }
    return R(a / b);
  }
};

struct Mod {
  static constexpr const wchar_t* kText = L"BiOp(%)";
  static constexpr bool kDivides = true;
  template <class B>
  static bool ZeroDivisor(B b) {
    if constexpr (std::is_same_v<B, double>)
      return ToS(b) == 0;  // any divisor below 1 in magnitude
    else
      return b == B(0);
  }
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    if constexpr (std::is_same_v<A, double>) {
      return Apply<R, int64_t, int64_t>(ToS(a), ToS(b));
    } else {
      if constexpr (std::is_same_v<A, int64_t>) {
        if (b == -1) return 0;  // also for the most negative value
      }
      return R(a % b);
    }
  }
};

template <class Fn>
struct Bitwise {
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    if constexpr (std::is_same_v<A, double>)
      return R(Fn()(ToU(a), ToU(b)));
    else
      return R(Fn()(a, b));
  }
};

struct OrFn {
  template <class T>
  T operator()(T a, T b) const {
    return a | b;
  }
};
struct XorFn {
  template <class T>
  T operator()(T a, T b) const {
    return a ^ b;
  }
};
struct AndFn {
  template <class T>
  T operator()(T a, T b) const {
    return a & b;
  }
};

struct Orr : Bitwise<OrFn> {
  static constexpr const wchar_t* kText = L"BiOp(|)";
};
struct Xor : Bitwise<XorFn> {
  static constexpr const wchar_t* kText = L"BiOp(^)";
};
struct And : Bitwise<AndFn> {
  static constexpr const wchar_t* kText = L"BiOp(&)";
};

// Shift counts are the right operand modulo 256; 64 and more shift everything out.
struct Lsl {
  static constexpr const wchar_t* kText = L"BiOp(<<)";
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    const uint32_t n = ShiftCount(uint64_t(b));
    return n < 64 ? R(uint64_t(a) << n) : R(0);
  }
};

struct Lsr {
  static constexpr const wchar_t* kText = L"BiOp(>>)";
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    const uint32_t n = ShiftCount(uint64_t(b));
    return n < 64 ? R(uint64_t(a) >> n) : R(0);
  }
};

struct Asr {
  static constexpr const wchar_t* kText = L"BiOp(>>)";
  template <class R, class A, class B>
  static R Apply(A a, B b) {
    const uint32_t n = ShiftCount(uint64_t(b));
    if (n < 64) return R(int64_t(a) >> n);
    return R(int64_t(a) < 0 ? -1 : 0);
  }
};

#define BVE_COMPARE_OP(Name, text, op)            \
  struct Name {                                   \
    static constexpr const wchar_t* kText = text; \
    template <class R, class A, class B>          \
    static R Apply(A a, B b) {                    \
      return R((a op b) ? 1 : 0);                 \
    }                                             \
  };
BVE_COMPARE_OP(Eq, L"BiOp(==)", ==)
BVE_COMPARE_OP(Ne, L"BiOp(!=)", !=)
BVE_COMPARE_OP(Gt, L"BiOp(>)", >)
BVE_COMPARE_OP(Lt, L"BiOp(<)", <)
BVE_COMPARE_OP(Ge, L"BiOp(>=)", >=)
BVE_COMPARE_OP(Le, L"BiOp(<=)", <=)
#undef BVE_COMPARE_OP

// Casts: the result kind alone decides how the operand is read; a signed
// result reinterprets an unsigned or char operand at its own width.
struct Cast {
  static constexpr const wchar_t* kText = L"Cast()";
  template <class R>
  static R Read(const BVE_Cell& c) {
    if constexpr (std::is_same_v<R, int64_t>)
      return c.GetSigned(true);
    else
      return Kind<R>::Read(c);
  }
};

template <class Op>
concept Divides = requires {
  Op::kDivides;
};

}  // namespace bve::ops

// ---- the two instruction templates -----------------------------------------

template <class Op, class R, class A>
class BVE_UnaryOp;
template <class Op, class R, class A, class B>
class BVE_BinaryOp;

namespace bve {

// The opcode of an operator class; Other for a class that is not one of
// BVE_OPERATOR_CLASSES.
template <class Instr>
constexpr Opcode OpcodeOf() {
  uint32_t next = uint32_t(Opcode::FirstOperator);
#define BVE_OPCODE_OF_UNARY(op, R, A)                                             \
  if (std::is_same_v<Instr, BVE_UnaryOp<bve::ops::op, R, A>>) return Opcode(next); \
  ++next;
#define BVE_OPCODE_OF_BINARY(op, R, A, B)                                             \
  if (std::is_same_v<Instr, BVE_BinaryOp<bve::ops::op, R, A, B>>) return Opcode(next); \
  ++next;
  BVE_OPERATOR_CLASSES(BVE_OPCODE_OF_UNARY, BVE_OPCODE_OF_BINARY)
#undef BVE_OPCODE_OF_UNARY
#undef BVE_OPCODE_OF_BINARY
  return Opcode::Other;
}

}  // namespace bve

// What every operator class has: the slot of the temporary it pushes.
class BVE_OperatorInstr : public BVE_Instr {
 public:
  uint32_t Slot() const { return m_slot; }

 protected:
  BVE_OperatorInstr(bve::Opcode opcode, uint32_t slot) : BVE_Instr(opcode), m_slot(slot) {}

 private:
  uint32_t m_slot;
};

template <class Op, class R, class A>
class BVE_UnaryOp final : public BVE_OperatorInstr {
 public:
  static constexpr bve::Opcode kOpcode = bve::OpcodeOf<BVE_UnaryOp>();
  static_assert(kOpcode != bve::Opcode::Other, "not one of BVE_OPERATOR_CLASSES");

  explicit BVE_UnaryOp(uint32_t slot) : BVE_OperatorInstr(kOpcode, slot) {}

  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return Op::kText; }
  BVE_Instr* Clone() const override { return new BVE_UnaryOp(Slot()); }

  template <class Engine>
  static int32_t Run(Engine& e, int32_t position, uint32_t slot) {
    (void)position;
    const BVE_Cell c = e.PopRval(true);
    const uint32_t flags = bve::ops::ConstFlag(c);
    if constexpr (std::is_same_v<Op, bve::ops::Cast>) {
      bve::ops::Kind<R>::Push(e, slot, flags, bve::ops::Cast::Read<R>(c));
    } else {
      bve::ops::Kind<R>::Push(e, slot, flags, Op::template Apply<R, A>(bve::ops::Kind<A>::Read(c)));
    }
    return BVE_CONTINUE;
  }
};

template <class Op, class R, class A, class B>
class BVE_BinaryOp final : public BVE_OperatorInstr {
 public:
  static constexpr bve::Opcode kOpcode = bve::OpcodeOf<BVE_BinaryOp>();
  static_assert(kOpcode != bve::Opcode::Other, "not one of BVE_OPERATOR_CLASSES");

  explicit BVE_BinaryOp(uint32_t slot) : BVE_OperatorInstr(kOpcode, slot) {}

  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return Op::kText; }
  BVE_Instr* Clone() const override { return new BVE_BinaryOp(Slot()); }

  template <class Engine>
  static int32_t Run(Engine& e, int32_t position, uint32_t slot) {
    BVE_Cell right = e.PopRval(true);
    const BVE_Cell left = e.PopRval(true);
    const uint32_t flags = bve::ops::ConstFlag(left) & bve::ops::ConstFlag(right);
    const A a = bve::ops::Kind<A>::Read(left);
    const B b = bve::ops::Kind<B>::Read(right);
    if constexpr (bve::ops::Divides<Op>) {
      if (Op::ZeroDivisor(b)) {
        if (!e.OnRuntimeError(bve::kErrDivZero, position, right))
          BVE_Throw(bve::kErrDivZero, txt::kDivisionByZero);
        bve::ops::Kind<R>::Push(e, slot, flags, R(0));
        return BVE_CONTINUE;
      }
    }
    bve::ops::Kind<R>::Push(e, slot, flags, Op::template Apply<R, A, B>(a, b));
    return BVE_CONTINUE;
  }
};

// ---- the instruction classes -----------------------------------------------

template <class R, class A>
using BVE_Instr_Pos = BVE_UnaryOp<bve::ops::Pos, R, A>;
template <class R, class A>
using BVE_Instr_Neg = BVE_UnaryOp<bve::ops::Neg, R, A>;
template <class R, class A>
using BVE_Instr_Not = BVE_UnaryOp<bve::ops::Not, R, A>;
template <class R, class A>
using BVE_Instr_Bnot = BVE_UnaryOp<bve::ops::Bnot, R, A>;
template <class R, class A>
using BVE_Instr_Bool = BVE_UnaryOp<bve::ops::Bool, R, A>;
template <class R, class A>
using BVE_Instr_Cast = BVE_UnaryOp<bve::ops::Cast, R, A>;
template <class R, class A, class B>
using BVE_Instr_Add = BVE_BinaryOp<bve::ops::Add, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Sub = BVE_BinaryOp<bve::ops::Sub, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Mul = BVE_BinaryOp<bve::ops::Mul, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Div = BVE_BinaryOp<bve::ops::Div, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Mod = BVE_BinaryOp<bve::ops::Mod, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Orr = BVE_BinaryOp<bve::ops::Orr, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Xor = BVE_BinaryOp<bve::ops::Xor, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_And = BVE_BinaryOp<bve::ops::And, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Lsl = BVE_BinaryOp<bve::ops::Lsl, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Lsr = BVE_BinaryOp<bve::ops::Lsr, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Asr = BVE_BinaryOp<bve::ops::Asr, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Eq = BVE_BinaryOp<bve::ops::Eq, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Ne = BVE_BinaryOp<bve::ops::Ne, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Gt = BVE_BinaryOp<bve::ops::Gt, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Lt = BVE_BinaryOp<bve::ops::Lt, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Ge = BVE_BinaryOp<bve::ops::Ge, R, A, B>;
template <class R, class A, class B>
using BVE_Instr_Le = BVE_BinaryOp<bve::ops::Le, R, A, B>;

// Operators and operand kinds by name, for choosing a class at run time.
enum class BVE_Op : uint8_t {
  Pos,
  Neg,
  Not,
  Bnot,
  Bool,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Orr,
  Xor,
  And,
  Lsl,
  Lsr,
  Asr,
  Eq,
  Ne,
  Gt,
  Lt,
  Ge,
  Le,
  Cast
};
enum class BVE_OpKind : uint8_t { None, Signed, Unsigned, Float, Text, Char, Array };

// A new instruction of the class for the operator and kinds (result first,
// then the operands; `b` is None for unary operators and casts) with the
// result slot. Code 18, message txt::kTypeMismatch when no such class exists.
BVE_Instr* BVE_NewOperator(BVE_Op op, BVE_OpKind r, BVE_OpKind a, BVE_OpKind b, uint32_t slot);

// The classes are instantiated once, next to the engine (bve_operators.cpp).
#define BVE_EXTERN_UNARY(op, R, A) extern template class BVE_UnaryOp<bve::ops::op, R, A>;
#define BVE_EXTERN_BINARY(op, R, A, B) extern template class BVE_BinaryOp<bve::ops::op, R, A, B>;
BVE_OPERATOR_CLASSES(BVE_EXTERN_UNARY, BVE_EXTERN_BINARY)
#undef BVE_EXTERN_UNARY
#undef BVE_EXTERN_BINARY
