// Cost of the hottest value operations: the add and compare operator
// instructions and the cell assignment, on 32-bit integers and floats. Each
// iteration is one operation: the operator pops its two operand cells, reads
// them, computes and re-initialises its temporary on a running engine.
#include <benchmark/benchmark.h>

#include "expression/machine/core.h"
#include "expression/machine/operators.h"
#include "expression/values/cell.h"

namespace {

// An engine with one frame whose list reserves two temporaries.
struct Rig {
  BVE_Core engine;
  BVE_Macro* macro = new BVE_Macro;
  Rig() {
    macro->name = L"Bench";
    macro->list.SetMaxDepth(2);
    engine.OwnGlobals().macros.Add(macro, true);
    engine.PushMacroFrame(macro, nullptr);
  }
};

BVE_Var Operand(uint32_t type, double v) {
  BVE_Var x(type, bve::IsFloat(type) ? BVE_Value(v) : BVE_Value(int64_t(v)));
  x.SetFlags(bve::kVarAssigned);
  return x;
}

template <class Instr>
void RunOperator(benchmark::State& state, uint32_t type) {
  Rig rig;
  BVE_Var a = Operand(type, 1234), b = Operand(type, 567);
  Instr op(0);
  for (auto _ : state) {
    rig.engine.PushVar(&a);
    rig.engine.PushVar(&b);
    op.Execute(0, &rig.engine);
    benchmark::DoNotOptimize(rig.engine.Pop());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AddInt32(benchmark::State& s) {
  RunOperator<BVE_Instr_Add<int64_t, int64_t, int64_t>>(s, bve::kTypeS32);
}
void BM_AddFloat(benchmark::State& s) {
  RunOperator<BVE_Instr_Add<double, double, double>>(s, bve::kTypeFloat);
}
void BM_LtInt32(benchmark::State& s) {
  RunOperator<BVE_Instr_Lt<uint64_t, int64_t, int64_t>>(s, bve::kTypeS32);
}
void BM_LtFloat(benchmark::State& s) {
  RunOperator<BVE_Instr_Lt<uint64_t, double, double>>(s, bve::kTypeFloat);
}

void RunAssign(benchmark::State& state, uint32_t type) {
  BVE_Var target = Operand(type, 0), source = Operand(type, 42);
  BVE_Cell t(&target), s(&source);
  for (auto _ : state) {
    t.Assign(s, false);
    benchmark::DoNotOptimize(target.Buffer().Data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AssignInt32(benchmark::State& s) { RunAssign(s, bve::kTypeS32); }
void BM_AssignFloat(benchmark::State& s) { RunAssign(s, bve::kTypeFloat); }

}  // namespace

BENCHMARK(BM_AddInt32);
BENCHMARK(BM_AddFloat);
BENCHMARK(BM_LtInt32);
BENCHMARK(BM_LtFloat);
BENCHMARK(BM_AssignInt32);
BENCHMARK(BM_AssignFloat);
