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

// The quick runner of "x = y op z" of shape kScopeShapes + `k` (see
// ScopeShape) for operator class <Op, R, A, B> and the end `kEnd`.
template <class Op, class R, class A, class B, BVE_FusedExec::End kEnd, size_t k>
constexpr BVE_FusedRun Scope() {
  constexpr BVE_FusedOperand::Kind kRights[] = {BVE_FusedOperand::kGlobal, BVE_FusedOperand::kLocal,
                                                BVE_FusedOperand::kParam, BVE_FusedOperand::kValue};
  if constexpr (k < 16) {
    constexpr BVE_FusedOperand::Kind left = k / 8 ? BVE_FusedOperand::kParam : BVE_FusedOperand::kLocal;
    constexpr BVE_FusedOperand::Kind right = kRights[k / 2 % 4];
    // (A target other than the left operand is of any kind but a local.)
    static_assert(ScopeShape(left, right, k % 2 == 0, BVE_FusedOperand::kGlobal) == kScopeShapes + k);
    return &BVE_FusedExec::RunAssignScope<Op, R, A, B, left, right, k % 2 == 0, kEnd>;
  } else {
    // A local target other than the left operand.
    constexpr size_t j = k - 16;
    constexpr BVE_FusedOperand::Kind left = j / 4 ? BVE_FusedOperand::kParam : BVE_FusedOperand::kLocal;
    constexpr BVE_FusedOperand::Kind right = kRights[j % 4];
    static_assert(ScopeShape(left, right, false, BVE_FusedOperand::kLocal) == kScopeShapes + k);
    return &BVE_FusedExec::RunAssignScope<Op, R, A, B, left, right, false, kEnd, BVE_FusedOperand::kLocal>;
  }
}

// The quick assignment runners of operator class <Op, R, A, B> for the end
// `kEnd`, by AssignShape.
template <class Op, class R, class A, class B, BVE_FusedExec::End kEnd, size_t... k>
constexpr AssignForms AssignFormsOf(std::index_sequence<k...>) {
  return {&BVE_FusedExec::RunAssign<Op, R, A, B, false, kEnd>, &BVE_FusedExec::RunAssign<Op, R, A, B, true, kEnd>,
          &BVE_FusedExec::RunAssign<Op, R, A, B, false, kEnd, BVE_FusedOperand::kFrame>,
          Scope<Op, R, A, B, kEnd, k>()...};
}
template <class Op, class R, class A, class B, size_t... E>
constexpr std::array<AssignForms, BVE_FusedExec::kEnds> AssignFormsByEnd(std::index_sequence<E...>) {
  return {AssignFormsOf<Op, R, A, B, BVE_FusedExec::End(E)>(
      std::make_index_sequence<kAssignShapes - kScopeShapes>())...};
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
