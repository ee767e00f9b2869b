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

}  // namespace

BVE_Instr* BVE_NewOperator(BVE_Op op, BVE_OpKind r, BVE_OpKind a, BVE_OpKind b, uint32_t slot) {
#define BVE_PICK_UNARY(o, R, A)                                                         \
  if (op == BVE_Op::o && r == KindOf<R>() && a == KindOf<A>() && b == BVE_OpKind::None) \
    return new BVE_UnaryOp<bve::ops::o, R, A>(slot);
#define BVE_PICK_BINARY(o, R, A, B)                                                \
  if (op == BVE_Op::o && r == KindOf<R>() && a == KindOf<A>() && b == KindOf<B>()) \
    return new BVE_BinaryOp<bve::ops::o, R, A, B>(slot);
  BVE_OPERATOR_CLASSES(BVE_PICK_UNARY, BVE_PICK_BINARY)
#undef BVE_PICK_UNARY
#undef BVE_PICK_BINARY
  BVE_Throw(bve::kErrNoInstr, txt::kTypeMismatch);
}
