// The counted loop "s = s + i for i = 1 .. 10,000,000" into a signed 32-bit
// variable, run as a hand-built instruction list on BVE_Core and, side by
// side, as a Lua 5.4 script run by the lua5.4 interpreter.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "expression/machine/core.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"

namespace {

// The loop count; MACHINE_LOOP_COUNT overrides it for profiling runs.
const int32_t kCount = [] {
  const char* e = std::getenv("MACHINE_LOOP_COUNT");
  return e ? int32_t(std::strtol(e, nullptr, 10)) : 10'000'000;
}();
// The low 32 bits of the sum 1 + 2 + ... + kCount.
const uint32_t kExpected = uint32_t((uint64_t(kCount) * uint64_t(kCount + 1) / 2) & 0xFFFFFFFFu);

using Add = BVE_Instr_Add<int64_t, int64_t, int64_t>;
using Le = BVE_Instr_Le<uint64_t, int64_t, int64_t>;

// The program as the flowchart compiler lays it out: three commands of one
// macro (s = s + i; i = i + 1; loop while i <= n).
struct LoopProgram {
  BVE_InstrList add, inc, test;
  BVE_Macro macro;
  BVE_Var* s = nullptr;
  BVE_Var* i = nullptr;

  // `split`: a Nop ends each assignment's command, so that every chain of
  // fused groups holds one group (the shape of code that mixes groups with
  // calls, texts or arrays).
  explicit LoopProgram(BVE_Core& e, bool split = false) {
    auto global = [&](const wchar_t* name, int64_t v) {
      auto* var = new BVE_Var(name, bve::kTypeS32, BVE_Value(v));
      var->SetFlags(bve::kVarAssigned);
      var->SetId(BVE_ID_GLOBAL | uint32_t(e.OwnGlobals().vars.GetCount()));
      e.OwnGlobals().vars.Add(var, true);
      return var;
    };
    s = global(L"s", 0);
    i = global(L"i", 1);
    add.Add(new BVE_Instr_Var(s->Id()));
    add.Add(new BVE_Instr_Var(s->Id()));
    add.Add(new BVE_Instr_Var(i->Id()));
    add.Add(new Add(0));
    add.Add(new BVE_Instr_Assign(true));
    if (split) add.Add(new BVE_Instr_Nop);
    add.SetMaxDepth(1);
    inc.Add(new BVE_Instr_Var(i->Id()));
    inc.Add(new BVE_Instr_Var(i->Id()));
    inc.Add(new BVE_Instr_Cell(int32_t(1)));
    inc.Add(new Add(0));
    inc.Add(new BVE_Instr_Assign(true));
    if (split) inc.Add(new BVE_Instr_Nop);
    inc.SetMaxDepth(1);
    test.Add(new BVE_Instr_Var(i->Id()));
    test.Add(new BVE_Instr_Cell(kCount));
    test.Add(new Le(0));
    test.Add(new BVE_Instr_GotoCond(&add, 0, false));
    test.SetMaxDepth(1);
    macro.name = L"Main";
    macro.list.MergeSourceMap(add, false);
    macro.list.MergeSourceMap(inc, false);
    macro.list.MergeSourceMap(test, true);
    macro.list.Link();
  }
};

// state.range(0): 1 with fused instruction groups (the default), 0 without;
// state.range(1): 1 for the program with one fused group per chain.
void BM_MachineLoop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BVE_Core engine;
    engine.SetFusion(state.range(0) != 0);
    LoopProgram p(engine, state.range(1) != 0);
    engine.PushMacroFrame(&p.macro, nullptr);
    state.ResumeTiming();
    int32_t r = engine.Run(0, 0, nullptr);
    state.PauseTiming();
    if (r != BVE_RUN_ENDED || uint32_t(p.s->GetSigned(0, false, false)) != kExpected)
      state.SkipWithError("wrong result");
    engine.Clear();
    state.ResumeTiming();
  }
  state.counters["instructions"] = double(kCount) * (state.range(1) != 0 ? 16 : 14) + 1;
}

// The same loop with the simulation's usual run pattern: budgets of 10,000
// instructions in time slices of 10 ms.
void BM_MachineLoopSliced(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    BVE_Core engine;
    LoopProgram p(engine);
    engine.PushMacroFrame(&p.macro, nullptr);
    state.ResumeTiming();
    int32_t r;
    while ((r = engine.Run(10000, 10, nullptr)) == BVE_RUN_MORE) {
    }
    state.PauseTiming();
    if (r != BVE_RUN_ENDED || uint32_t(p.s->GetSigned(0, false, false)) != kExpected)
      state.SkipWithError("wrong result");
    engine.Clear();
    state.ResumeTiming();
  }
}

// Runs a Lua script with the lua5.4 interpreter and times the process.
void RunLua(benchmark::State& state, const std::string& body) {
  char path[] = "/tmp/bench_machine_loopXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  {
    std::ofstream f(path);
    f << body;
  }
  const std::string cmd = std::string("lua5.4 ") + path;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("lua5.4 cannot be started");
      break;
    }
    char out[64] = {};
    size_t n = fread(out, 1, sizeof(out) - 1, p);
    int rc = pclose(p);
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    if (rc != 0 || n == 0 || std::strtoul(out, nullptr, 10) != kExpected) {
      state.SkipWithError("lua5.4 missing or wrong result (install the Debian package lua5.4)");
      break;
    }
  }
  std::remove(path);
}

// The same structure as the instruction list: a test, an addition kept to 32
// bits, an increment.
void BM_LuaWhileLoop(benchmark::State& state) {
  RunLua(state,
         "local s, i = 0, 1\n"
         "while i <= " +
             std::to_string(kCount) +
             " do\n"
             "  s = (s + i) & 0xFFFFFFFF\n"
             "  i = i + 1\n"
             "end\n"
             "print(s)\n");
}

// Lua's own counted loop, for reference.
void BM_LuaForLoop(benchmark::State& state) {
  RunLua(state,
         "local s = 0\n"
         "for i = 1, " +
             std::to_string(kCount) +
             " do\n"
             "  s = (s + i) & 0xFFFFFFFF\n"
             "end\n"
             "print(s)\n");
}

}  // namespace

BENCHMARK(BM_MachineLoop)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MachineLoopSliced)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LuaWhileLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LuaForLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
