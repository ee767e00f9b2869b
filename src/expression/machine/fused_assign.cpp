// The runners of the assignment groups of every integer binary operator
// class, by how their group ends and by the operands they take (see
// internal/fused_exec.h): one instance of each runner template per class.
#include <array>
#include <cstddef>
#include <utility>

#include "expression/machine/internal/fused_exec.h"
#include "expression/machine/operators.h"

namespace bve::fused {
namespace {

// The quick assignment runners of operator class <Op, R, A, B> for the end
// `kEnd`, by AssignShape.
template <class Op, class R, class A, class B, BVE_FusedExec::End kEnd>
constexpr AssignForms AssignFormsOf() {
  return {&BVE_FusedExec::RunAssign<Op, R, A, B, false, kEnd>,
          &BVE_FusedExec::RunAssign<Op, R, A, B, true, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kLocal, false, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kLocal, true, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kParam, false, kEnd>,
          &BVE_FusedExec::RunAssignScope<Op, R, A, B, BVE_FusedOperand::kParam, true, kEnd>};
}
template <class Op, class R, class A, class B, size_t... E>
constexpr std::array<AssignForms, BVE_FusedExec::kEnds> AssignFormsByEnd(std::index_sequence<E...>) {
  return {AssignFormsOf<Op, R, A, B, BVE_FusedExec::End(E)>()...};
}

template <class Op, class R, class A, class B>
constexpr FusedAssign FusedBinary() {
  if constexpr (kIntKind<R> && kIntKind<A> && kIntKind<B>)
    return {&BVE_FusedExec::Run<BVE_FusedGroup::kAssignOp, Op, R, A, B>,
            AssignFormsByEnd<Op, R, A, B>(std::make_index_sequence<BVE_FusedExec::kEnds>())};
  else
    return {};
}

}  // namespace

#define BVE_FUSE_UNARY(op, R, A) FusedAssign{},
#define BVE_FUSE_BINARY(op, R, A, B) FusedBinary<bve::ops::op, R, A, B>(),
constexpr FusedAssign kFusedAssigns[] = {BVE_OPERATOR_CLASSES(BVE_FUSE_UNARY, BVE_FUSE_BINARY)};
#undef BVE_FUSE_UNARY
#undef BVE_FUSE_BINARY
static_assert(std::size(kFusedAssigns) == bve::kOperatorCount);

}  // namespace bve::fused
