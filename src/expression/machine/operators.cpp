// The operator classes bound to the stack machine: Execute runs the
// instruction on the running BVE_Core, and every class is instantiated here
// once.
#include "expression/machine/operators.h"

#include "expression/machine/core.h"
#include "uiseam/texts.h"

template <class Op, class R, class A>
int32_t BVE_UnaryOp<Op, R, A>::Execute(int32_t position, BVE_Core* engine) {
  return Run(*engine, position, Slot());
}

template <class Op, class R, class A, class B>
int32_t BVE_BinaryOp<Op, R, A, B>::Execute(int32_t position, BVE_Core* engine) {
  return Run(*engine, position, Slot());
}

#define BVE_INSTANTIATE_UNARY(op, R, A) template class BVE_UnaryOp<bve::ops::op, R, A>;
#define BVE_INSTANTIATE_BINARY(op, R, A, B) template class BVE_BinaryOp<bve::ops::op, R, A, B>;
BVE_OPERATOR_CLASSES(BVE_INSTANTIATE_UNARY, BVE_INSTANTIATE_BINARY)

namespace {

template <class T>
constexpr BVE_OpKind KindOf() {
  if constexpr (std::is_same_v<T, int64_t>) return BVE_OpKind::Signed;
  if constexpr (std::is_same_v<T, uint64_t>) return BVE_OpKind::Unsigned;
  if constexpr (std::is_same_v<T, double>) return BVE_OpKind::Float;
  if constexpr (std::is_same_v<T, std::string>) return BVE_OpKind::Text;
  if constexpr (std::is_same_v<T, wchar_t>) return BVE_OpKind::Char;
  if constexpr (std::is_same_v<T, BVE_A>) return BVE_OpKind::Array;
  return BVE_OpKind::None;
}

// The factory's table: for every operator, result kind and operand kinds,
// one byte naming its class (1 + the class's place in the list of classes,
// 0 when there is none), and the makers of the classes in that order. Built
// at compile time from the list; the factory reads one byte and one maker.
using OperatorMaker = BVE_Instr* (*)(uint32_t slot);

template <class Instr>
BVE_Instr* MakeOperator(uint32_t slot) {
  return new Instr(slot);
}

constexpr size_t kOps = size_t(BVE_Op::Cast) + 1;
constexpr size_t kKinds = size_t(BVE_OpKind::Array) + 1;

constexpr size_t ClassIndex(BVE_Op op, BVE_OpKind r, BVE_OpKind a, BVE_OpKind b) {
  return ((size_t(op) * kKinds + size_t(r)) * kKinds + size_t(a)) * kKinds + size_t(b);
}

static_assert(bve::kOperatorCount < 256, "a class is named in one byte");

struct OperatorClasses {
  uint8_t at[kOps * kKinds * kKinds * kKinds] = {};
  constexpr OperatorClasses() {
    uint8_t next = 0;
#define BVE_CLASS_UNARY(o, R, A) Name(ClassIndex(BVE_Op::o, KindOf<R>(), KindOf<A>(), BVE_OpKind::None), ++next);
#define BVE_CLASS_BINARY(o, R, A, B) Name(ClassIndex(BVE_Op::o, KindOf<R>(), KindOf<A>(), KindOf<B>()), ++next);
    BVE_OPERATOR_CLASSES(BVE_CLASS_UNARY, BVE_CLASS_BINARY)
#undef BVE_CLASS_UNARY
#undef BVE_CLASS_BINARY
  }
  // Two classes of the same operator and kinds stop the build here.
  constexpr void Name(size_t i, uint8_t k) {
    if (at[i] != 0) throw "two classes of the same operator and kinds";
    at[i] = k;
  }
};

constexpr OperatorClasses kClasses;

constexpr OperatorMaker kMakers[] = {
#define BVE_MAKER_UNARY(o, R, A) &MakeOperator<BVE_UnaryOp<bve::ops::o, R, A>>,
#define BVE_MAKER_BINARY(o, R, A, B) &MakeOperator<BVE_BinaryOp<bve::ops::o, R, A, B>>,
    BVE_OPERATOR_CLASSES(BVE_MAKER_UNARY, BVE_MAKER_BINARY)
#undef BVE_MAKER_UNARY
#undef BVE_MAKER_BINARY
};

}  // namespace

BVE_Instr* BVE_NewOperator(BVE_Op op, BVE_OpKind r, BVE_OpKind a, BVE_OpKind b, uint32_t slot) {
  if (size_t(op) < kOps && size_t(r) < kKinds && size_t(a) < kKinds && size_t(b) < kKinds)
    if (const uint8_t k = kClasses.at[ClassIndex(op, r, a, b)]) return kMakers[k - 1](slot);
  BVE_Throw(bve::kErrNoInstr, txt::kTypeMismatch);
}
