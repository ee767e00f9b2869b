// The runners of the conditional jumps, operations and case tests of every
// integer binary operator class (see internal/fused_exec.h): one instance of
// each runner template per class.
#include <iterator>

#include "expression/machine/internal/fused_exec.h"
#include "expression/machine/operators.h"

namespace bve::fused {
namespace {

using E = BVE_FusedExec;

// Builds the table entry for one operator class: Op is the operation, R the result type, A and B
// the operand types. The braces fill FusedOperator by position, so their order has to follow its
// fields. Each inner list has the same five places: global, local, param, top, any variables. The
// runner for a param operand is therefore at index 2, the one for kAnyVars at index 4. Pointers
// within one list share a type, so two swapped rows would still compile and run the wrong
// instance.
template <class Op, class R, class A, class B>
constexpr FusedOperator FusedBinary() {
  // All three types must be integer kinds: a comparison with an integer result but a floating
  // operand gets the empty entry. Because this is if constexpr in a template, the branch not taken
  // is never instantiated, so no runner is generated for such a class. In an integer class, the
  // RunValue, RunCasesOf and RunPushesValueCall lists hold nullptr at index 3, the kTop place; a
  // caller must not call through it. The nullptr also keeps kAnyVars at index 4.
  if constexpr (kIntKind<R> && kIntKind<A> && kIntKind<B>)
    return {&BVE_FusedExec::RunCompareJump<Op, R, A, B, false>,
            &BVE_FusedExec::Run<BVE_FusedGroup::kOperation, Op, R, A, B>,
            &BVE_FusedExec::RunOperationThenJump<Op, R, A, B>,
            &BVE_FusedExec::RunOperationThenCases<Op, R, A, B>,
            &BVE_FusedExec::TestOnResult<Op, R, A, B, false>,
            &BVE_FusedExec::RunCompareJump<Op, R, A, B, true>,
            &BVE_FusedExec::TestOnResult<Op, R, A, B, true>,
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedOperand::kParam>,
             nullptr,
             &BVE_FusedExec::RunValue<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal, E::kPlainTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal, E::kPlainTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam, E::kPlainTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop, E::kPlainTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars, E::kPlainTest>},
            {&BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedOperand::kParam>,
             nullptr,
             &BVE_FusedExec::RunCasesOf<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kGlobal>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kLocal>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kParam>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedOperand::kTop>,
             &BVE_FusedExec::RunTestThenNext<Op, R, A, B, BVE_FusedExec::kAnyVars>},
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal, E::kGotoTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal, E::kGotoTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam, E::kGotoTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop, E::kGotoTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars, E::kGotoTest>},
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal, E::kMarkedTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal, E::kMarkedTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam, E::kMarkedTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop, E::kMarkedTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars, E::kMarkedTest>},
            {&BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kGlobal, E::kLandsTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kLocal, E::kLandsTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kParam, E::kLandsTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedOperand::kTop, E::kLandsTest>,
             &BVE_FusedExec::RunTest<Op, R, A, B, BVE_FusedExec::kAnyVars, E::kLandsTest>},
            &BVE_FusedExec::TestOnResult<Op, R, A, B, false, true>,
            &BVE_FusedExec::TestOnResult<Op, R, A, B, false, false, true>,
            {&BVE_FusedExec::RunTestOfThenFrame<Op, R, A, B, BVE_FusedOperand::kGlobal, E::kGotoTest>,
             &BVE_FusedExec::RunTestOfThenFrame<Op, R, A, B, BVE_FusedOperand::kLocal, E::kGotoTest>,
             &BVE_FusedExec::RunTestOfThenFrame<Op, R, A, B, BVE_FusedOperand::kParam, E::kGotoTest>,
             &BVE_FusedExec::RunTestOfThenFrame<Op, R, A, B, BVE_FusedOperand::kTop, E::kGotoTest>,
             &BVE_FusedExec::RunTestOfThenFrame<Op, R, A, B, BVE_FusedExec::kAnyVars, E::kGotoTest>},
            {&BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kGlobal, false>,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kLocal, false>,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kParam, false>,
             nullptr,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedExec::kAnyVars, false>},
            {&BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kGlobal, true>,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kLocal, true>,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedOperand::kParam, true>,
             nullptr,
             &BVE_FusedExec::RunPushesValueCall<Op, R, A, B, BVE_FusedExec::kAnyVars, true>}};
  else
    return {};
}

}  // namespace

// A unary class has no runners but still takes up an entry, so that the binary classes after it
// keep their index. Dropping it would shift every later entry down by one. The comma belongs to
// the expansion, as the entries follow each other directly in the initializer.
#define BVE_FUSE_UNARY(op, R, A) FusedOperator{},
// The bare operator name is completed to a type in bve::ops, so each binary operator in the list
// must exist there.
#define BVE_FUSE_BINARY(op, R, A, B) FusedBinary<bve::ops::op, R, A, B>(),
// The list macro expands both forms in its own order, so a class's index here is its place in that
// list: a unary class followed by two binary ones gives an empty entry at 0 and FusedBinary
// results at 1 and 2. Being constexpr, the table is ready before any dynamic initialization runs.
constexpr FusedOperator kFusedOperators[] = {BVE_OPERATOR_CLASSES(BVE_FUSE_UNARY, BVE_FUSE_BINARY)};
#undef BVE_FUSE_UNARY
#undef BVE_FUSE_BINARY
// Stops the build when the number of entries and kOperatorCount differ. It compares only the
// counts: two classes in exchanged places would pass.
static_assert(std::size(kFusedOperators) == bve::kOperatorCount);

}  // namespace bve::fused
