// The operator classes bound to the stack machine: Execute runs the
// instruction on the running BVE_Core, and every class is instantiated here
// once.
#include "expression/bve_operators.h"

#include "expression/bve_core.h"

template <class Op, class R, class A>
int32_t BVE_UnaryOp<Op, R, A>::Execute(int32_t position, BVE_Core* engine) {
  return Run(*engine, position, slot_);
}

template <class Op, class R, class A, class B>
int32_t BVE_BinaryOp<Op, R, A, B>::Execute(int32_t position, BVE_Core* engine) {
  return Run(*engine, position, slot_);
}

#define BVE_INSTANTIATE_UNARY(op, R, A) template class BVE_UnaryOp<bve_ops::op, R, A>;
#define BVE_INSTANTIATE_BINARY(op, R, A, B) template class BVE_BinaryOp<bve_ops::op, R, A, B>;
BVE_OPERATOR_CLASSES(BVE_INSTANTIATE_UNARY, BVE_INSTANTIATE_BINARY)
