// Call instructions: macros with their argument binding and return values,
// inline macros, component macros, library calls, built-in functions and API
// nodes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "expression/machine/functions.h"
#include "expression/machine/instr_call.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

BVE_Macro* AddMacro(BVE_Core& e, const std::wstring& name, uint32_t depth) {
  auto* m = new BVE_Macro;
  m->name = name;
  m->list.SetMaxDepth(depth);
  e.OwnGlobals().macros.Add(m, true);
  return m;
}

// A macro of one parameter "n" and a "Return" whose steps are the recursion
// AddRecursionSteps adds.
BVE_Macro* AddRecursiveMacro(BVE_Core& e, const wchar_t* name, int32_t base, BVE_Instr* combine,
                             int32_t baseResult) {
  BVE_Macro* m = AddMacro(e, name, 4);
  Param(*m, L"n", bve::kTypeS32);
  Local(*m, L"Return", bve::kTypeS32);
  AddRecursionSteps(m->list, name, base, combine, baseResult);
  return m;
}

BVE_Function* Fn(const wchar_t* name) { return BuiltinFunctionTable()[FindBuiltinFunction(name)]; }

TEST(MachineCalls, RecursiveMacroComputesAFactorial) {
  MachineEngine e;
  BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
  const BVE_InstrList& l = AddRecursiveMacro(e, L"fact", 1, TestMul(3), 1)->list;
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(r->Id()));
  main.list.Add(new BVE_Instr_Cell(int32_t(10)));
  main.list.Add(new BVE_Instr_Macro(0, L"fact", 1, 0));
  main.list.Add(new BVE_Instr_Assign(true));
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(r->GetSigned(0, false, false), 3628800);
  EXPECT_EQ(e.FrameCount(), 1u);
  EXPECT_EQ(e.StackDepth(), 0u);
  EXPECT_EQ(l.At(10)->Text(10), L"Macro[0000] : [02]=fact(x 1)");
}

TEST(MachineCalls, RecursionKeepsEachFramesFunctionResult) {
  // f(n) = fabs(n) + (n > 0 ? f(n - 1) : 0): the result of fabs stays on the
  // caller's stack while the same instruction runs again in the callee.
  MachineEngine e;
  BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
  BVE_Macro* f = AddMacro(e, L"f", 4);
  Param(*f, L"n", bve::kTypeS32);
  Local(*f, L"Return", bve::kTypeS32);
  BVE_InstrList& l = f->list;
  l.Add(new BVE_Instr_Var(0x20000000u));         // 0  Return
  l.Add(new BVE_Instr_Var(0x40000000u));         // 1  n
  l.Add(new BVE_Instr_Func(Fn(L"fabs"), 1));     // 2  fabs(n)
  l.Add(new BVE_Instr_Var(0x40000000u));         // 3
  l.Add(new BVE_Instr_Cell(int32_t(0)));         // 4
  l.Add(TestLe(0));                              // 5  n <= 0
  l.Add(new BVE_Instr_BranchCond(9, 0, false));  // 6  to 15 when true
  l.Add(new BVE_Instr_Pop);                      // 7
  l.Add(new BVE_Instr_Var(0x40000000u));         // 8
  l.Add(new BVE_Instr_Cell(int32_t(1)));         // 9
  l.Add(TestSub(1));                             // 10
  l.Add(new BVE_Instr_Macro(0, L"f", 1, 2));     // 11
  l.Add(TestAdd(3));                             // 12 fabs(n) + f(n - 1)
  l.Add(new BVE_Instr_Assign(true));             // 13
  l.Add(new BVE_Instr_Return);                   // 14
  l.Add(new BVE_Instr_Pop);                      // 15
  l.Add(new BVE_Instr_Assign(true));             // 16 Return = fabs(n)
  l.Add(new BVE_Instr_Return);                   // 17
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(r->Id()));
  main.list.Add(new BVE_Instr_Cell(int32_t(4)));
  main.list.Add(new BVE_Instr_Macro(0, L"f", 1, 0));
  main.list.Add(new BVE_Instr_Assign(true));
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(r->GetSigned(0, false, false), 4 + 3 + 2 + 1);
}

TEST(MachineCalls, ArgumentBinding) {
  MachineEngine e;
  BVE_Var* x = AddGlobal(e, L"x", bve::kTypeS32, 0);
  BVE_Var* y = AddGlobal(e, L"y", bve::kTypeS32, 0);
  BVE_Var* arr = AddGlobal(e, L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  // g(a, b, ref c, v[3]): x = a; y = b; c = 77; v[1] = 5
  BVE_Macro* g = AddMacro(e, L"g", 2);
  Param(*g, L"a", bve::kTypeS32);
  Param(*g, L"b", bve::kTypeS32);
  Param(*g, L"c", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
  BVE_Var* v = Param(*g, L"v", bve::kTypeS32 | bve::kFlagArray);
  v->AddDimension(3);
  BVE_InstrList& l = g->list;
  for (auto [target, source] : {std::pair{x->Id(), 0x40000000u}, std::pair{y->Id(), 0x40000001u}}) {
    l.Add(new BVE_Instr_Var(target));
    l.Add(new BVE_Instr_Var(source));
    l.Add(new BVE_Instr_Assign(true));
  }
  l.Add(new BVE_Instr_Var(0x40000002u));
  l.Add(new BVE_Instr_Cell(int32_t(77)));
  l.Add(new BVE_Instr_Assign(true));
  l.Add(new BVE_Instr_Var(0x40000003u));
  l.Add(new BVE_Instr_Cell(int32_t(1)));
  l.Add(new BVE_Instr_Array(0));
  l.Add(new BVE_Instr_Cell(int32_t(5)));
  l.Add(new BVE_Instr_Assign(true));
  l.Add(new BVE_Instr_Return);

  // Arguments are pushed last to first: the top cell binds to parameter 0.
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(arr->Id()));
  main.list.Add(new BVE_Instr_Cell(int32_t(9)));  // a constant to the by-reference c
  main.list.Add(new BVE_Instr_Cell(int32_t(2)));
  main.list.Add(new BVE_Instr_Cell(int32_t(1)));
  main.list.Add(new BVE_Instr_Macro(0, L"g", 4, 0));
  main.list.Add(new BVE_Instr_Pop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(x->GetSigned(0, false, false), 1);
  EXPECT_EQ(y->GetSigned(0, false, false), 2);
  // The constant was copied, not referred to.
  auto* constCell = static_cast<BVE_Instr_Cell*>(main.list.At(1));
  EXPECT_EQ(constCell->Value().GetSigned(0, false, false), 9);
  // The array went by reference.
  EXPECT_EQ(arr->GetSigned(1, false, false), 5);
  EXPECT_TRUE(e.errors.empty());
}

// The arguments of a macro call are read the same on its first call, which
// builds the frame, and on the calls after it, which make the kept frame
// again: a variable without a value passed by reference is reported at each
// call (by value it is not), and a read hook sees each call's arguments in
// the same order.
std::vector<std::pair<uint32_t, const BVE_Var*>>* g_argumentReads = nullptr;

TEST(MachineCalls, ArgumentsAreReadAlikeOnEveryCall) {
  struct Case {
    const char* name;
    bool byRef;  // the parameter given the variable without a value
    bool hook;
  };
  const Case cases[] = {
      {"ByReference", true, false},
      {"ByValue", false, false},
      {"ByReferenceWatched", true, true},
      {"ByValueWatched", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineEngine e;
    BVE_Var* s = AddGlobal(e, L"s", bve::kTypeS32, 0);
    BVE_Var* x = AddGlobal(e, L"x", bve::kTypeS32, 20);
    BVE_Var* never = AddGlobal(e, L"never", bve::kTypeS32, 0, 0);
    // g(a, c, b): s = s + a + b (c is never read).
    BVE_Macro* g = AddMacro(e, L"g", 3);
    Param(*g, L"a", bve::kTypeS32);
    if (c.byRef)
      Param(*g, L"c", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
    else
      Param(*g, L"c", bve::kTypeS32);
    Param(*g, L"b", bve::kTypeS32);
    for (uint32_t param : {0x40000000u, 0x40000002u}) {
      g->list.Add(new BVE_Instr_Var(s->Id()));
      g->list.Add(new BVE_Instr_Var(s->Id()));
      g->list.Add(new BVE_Instr_Var(param));
      g->list.Add(TestAdd(0));
      g->list.Add(new BVE_Instr_Assign(true));
    }
    g->list.Add(new BVE_Instr_Return);
    // Three calls g(1, never, x), arguments pushed last to first.
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    std::vector<int32_t> callsAt;
    for (int k = 0; k < 3; ++k) {
      main.list.Add(new BVE_Instr_Var(x->Id()));
      main.list.Add(new BVE_Instr_Var(never->Id()));
      main.list.Add(new BVE_Instr_Cell(int32_t(1)));
      callsAt.push_back(int32_t(main.list.GetLength()));
      main.list.Add(new BVE_Instr_Macro(0, L"g", 3, 0));
      main.list.Add(new BVE_Instr_Pop);
    }
    std::vector<std::pair<uint32_t, const BVE_Var*>> reads;
    g_argumentReads = &reads;
    if (c.hook)
      e.SetHooks([](BVE_Core* engine,
                    const BVE_Cell& cell) { g_argumentReads->emplace_back(engine->FrameCount(), cell.var); },
                 nullptr, nullptr);
    e.PushMacroFrame(&main, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    g_argumentReads = nullptr;
    EXPECT_EQ(s->GetSigned(0, false, false), 3 * 21);
    std::vector<int32_t> reported;
    for (const auto& err : e.errors) {
      EXPECT_EQ(err.code, bve::kErrUninit);
      reported.push_back(err.position);
    }
    EXPECT_EQ(reported, c.byRef ? callsAt : std::vector<int32_t>());
    if (c.hook) {
      // Each call's reads, the same three times.
      ASSERT_EQ(reads.size() % 3, 0u);
      const size_t each = reads.size() / 3;
      ASSERT_GE(each, 3u);
      for (size_t k = 1; k < 3; ++k)
        for (size_t i = 0; i < each; ++i) {
          EXPECT_EQ(reads[k * each + i].first, reads[i].first);
          // The arguments are main's variables or the constant's own cell.
          if (reads[i].second == x || reads[i].second == never) {
            EXPECT_EQ(reads[k * each + i].second, reads[i].second);
          }
        }
      // The arguments are read in the caller's frame, parameter 0 first.
      EXPECT_EQ(reads[1].first, 1u);
      EXPECT_EQ(reads[1].second, never);
      EXPECT_EQ(reads[2].first, 1u);
      EXPECT_EQ(reads[2].second, x);
    }
  }
}

TEST(MachineCalls, CallsOfEveryShapeBindTheirArgumentsAboveWhatTheCallerPushedFirst) {
  // f(p0, p1, p2), with as many parameters as the case has arguments, sets
  // Return = p0 + 10 * p1 + 100 * p2; argument i holds i + 1. Main runs
  // r = r + (1000 + f(...)) three times, so that the later calls reuse the
  // frame the first built, and the 1000 pushed before the arguments must
  // stay right below the call's place. The program runs again after f's
  // list has grown deeper than the frame's temporaries.
  enum Arg { kLiteral, kInt, kFloat, kByRef };
  struct Case {
    const char* what;
    std::vector<Arg> args;
    int locals;  // 0: none (the call gives 0), 1: Return, 2: k, then Return
    uint32_t resultTemp;
  };
  const Case cases[] = {
      {"no arguments", {}, 1, 0},
      {"no arguments, no locals", {}, 0, 0},
      {"a literal", {kLiteral}, 1, 0},
      {"a variable", {kInt}, 1, 0},
      {"a float variable to an integer parameter", {kFloat}, 1, 0},
      {"a variable by reference", {kByRef}, 1, 0},
      {"a variable, no locals", {kInt}, 0, 0},
      {"a variable, two locals", {kInt}, 2, 0},
      {"a variable, its place past the caller's temporaries", {kInt}, 1, 6},
      {"two variables", {kInt, kInt}, 1, 0},
      {"a float variable, then a variable", {kFloat, kInt}, 1, 0},
      {"a variable, then a float variable", {kInt, kFloat}, 1, 0},
      {"a literal, a variable by reference, a variable", {kLiteral, kByRef, kInt}, 2, 0},
      {"three variables, no locals", {kInt, kInt, kInt}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineEngine e;
    BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    BVE_Macro* f = AddMacro(e, L"f", 6);
    std::vector<BVE_Var*> globals;
    int64_t expected = 0;
    for (size_t i = 0; i < c.args.size(); ++i) {
      const std::wstring name = L"p" + std::to_wstring(i);
      const int64_t value = int64_t(i) + 1;
      if (c.args[i] == kByRef)
        Param(*f, name, bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
      else
        Param(*f, name, bve::kTypeS32);
      globals.push_back(c.args[i] == kLiteral ? nullptr
                                              : AddGlobal(e, L"a" + std::to_wstring(i),
                                                          c.args[i] == kFloat ? bve::kTypeFloat : bve::kTypeS32, value));
      expected += value * (i == 0 ? 1 : i == 1 ? 10 : 100);
    }
    if (c.locals == 2) Local(*f, L"k", bve::kTypeS32);
    if (c.locals > 0) {
      Local(*f, L"Return", bve::kTypeS32);
      BVE_InstrList& l = f->list;
      l.Add(new BVE_Instr_Var(0x20000000u | uint32_t(c.locals - 1)));
      l.Add(new BVE_Instr_Cell(int32_t(0)));
      for (size_t i = 0; i < c.args.size(); ++i) {
        l.Add(new BVE_Instr_Var(0x40000000u | uint32_t(i)));
        l.Add(new BVE_Instr_Cell(int32_t(i == 0 ? 1 : i == 1 ? 10 : 100)));
        l.Add(TestMul(uint32_t(2 * i)));
        l.Add(TestAdd(uint32_t(2 * i + 1)));
      }
      l.Add(new BVE_Instr_Assign(true));
    } else {
      expected = 0;
    }
    f->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(4);
    for (int k = 0; k < 3; ++k) {
      main.list.Add(new BVE_Instr_Var(r->Id()));
      main.list.Add(new BVE_Instr_Var(r->Id()));
      main.list.Add(new BVE_Instr_Cell(int32_t(1000)));
      // Arguments are pushed last to first: the top cell binds parameter 0.
      for (size_t i = c.args.size(); i-- > 0;) {
        if (globals[i])
          main.list.Add(new BVE_Instr_Var(globals[i]->Id()));
        else
          main.list.Add(new BVE_Instr_Cell(int32_t(i) + 1));
      }
      main.list.Add(new BVE_Instr_Macro(0, L"f", int32_t(c.args.size()), c.resultTemp));
      main.list.Add(TestAdd(2));
      main.list.Add(TestAdd(3));
      main.list.Add(new BVE_Instr_Assign(true));
    }
    for (int run = 1; run <= 2; ++run) {
      if (run == 2) f->list.SetMaxDepth(16);
      e.PushMacroFrame(&main, nullptr);
      ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      e.PopFrame();
      EXPECT_EQ(r->GetSigned(0, false, false), run * 3 * (1000 + expected)) << "run " << run;
      for (size_t i = 0; i < globals.size(); ++i) {
        if (globals[i]) {
          EXPECT_EQ(globals[i]->GetSigned(0, false, false), int64_t(i) + 1);
        }
      }
    }
    EXPECT_TRUE(e.errors.empty());
  }
}

// What a read hook saw: the frame count and whether the cell read was the
// program's x.
std::vector<std::pair<size_t, bool>>* g_hookReads = nullptr;
const BVE_Var* g_hookX = nullptr;

TEST(MachineCalls, AReadHookWatchesTheCallsMadeWhileItIsSetAlsoAcrossAClear) {
  // g(a): s = s + a, called twice as g(x) from main. One engine runs main
  // without a hook (its calls leave their frames to be reused), then with
  // one; it is cleared with the hook still set and the program is loaded
  // again; then the hook is taken away. Each watched run reads what a run
  // in an engine watched from its start reads, the argument among them, and
  // the runs without the hook are told nothing.
  struct Program {
    BVE_Core& e;
    BVE_Var* s = AddGlobal(e, L"s", bve::kTypeS32, 0);
    BVE_Var* x = AddGlobal(e, L"x", bve::kTypeS32, 20);
    BVE_Macro main;
    explicit Program(BVE_Core& engine) : e(engine) {
      BVE_Macro* g = AddMacro(e, L"g", 1);
      Param(*g, L"a", bve::kTypeS32);
      g->list.Add(new BVE_Instr_Var(s->Id()));
      g->list.Add(new BVE_Instr_Var(s->Id()));
      g->list.Add(new BVE_Instr_Var(0x40000000u));
      g->list.Add(TestAdd(0));
      g->list.Add(new BVE_Instr_Assign(true));
      g->list.Add(new BVE_Instr_Return);
      main.list.SetMaxDepth(1);
      for (int k = 0; k < 2; ++k) {
        main.list.Add(new BVE_Instr_Var(x->Id()));
        main.list.Add(new BVE_Instr_Macro(0, L"g", 1, 0));
        main.list.Add(new BVE_Instr_Pop);
      }
    }
    // Runs main; what the hook, if set, saw.
    std::vector<std::pair<size_t, bool>> Run() {
      std::vector<std::pair<size_t, bool>> reads;
      g_hookReads = &reads;
      g_hookX = x;
      e.PushMacroFrame(&main, nullptr);
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      e.PopFrame();
      g_hookReads = nullptr;
      return reads;
    }
  };
  const auto watch = [](BVE_Core& e) {
    e.SetHooks([](BVE_Core* engine,
                  const BVE_Cell& cell) { g_hookReads->emplace_back(engine->FrameCount(), cell.var == g_hookX); },
               nullptr, nullptr);
  };
  MachineEngine fresh;
  watch(fresh);
  const auto expected = Program(fresh).Run();
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(std::count(expected.begin(), expected.end(), std::make_pair(size_t(1), true)), 0)
      << "the argument x is read in main's frame";
  MachineEngine e;
  {
    Program p(e);
    EXPECT_TRUE(p.Run().empty());
    watch(e);
    EXPECT_EQ(p.Run(), expected);
    EXPECT_EQ(p.s->GetSigned(0, false, false), 2 * 2 * 20);
  }
  e.Clear();
  Program q(e);
  EXPECT_EQ(q.Run(), expected) << "the hook watches the engine's calls after the clear";
  e.SetHooks(nullptr, nullptr, nullptr);
  EXPECT_TRUE(q.Run().empty());
  EXPECT_EQ(q.s->GetSigned(0, false, false), 2 * 2 * 20);
  EXPECT_TRUE(e.errors.empty());
}

TEST(MachineCalls, ByReferenceVariableIsChangedByTheCallee) {
  MachineEngine e;
  BVE_Var* x = AddGlobal(e, L"x", bve::kTypeS32, 3);
  BVE_Macro* g = AddMacro(e, L"g", 1);
  Param(*g, L"c", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
  g->list.Add(new BVE_Instr_Var(0x40000000u));
  g->list.Add(new BVE_Instr_Cell(int32_t(8)));
  g->list.Add(new BVE_Instr_Assign(true));
  g->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(x->Id()));
  main.list.Add(new BVE_Instr_Macro(0, L"g", 1, 0));
  main.list.Add(new BVE_Instr_Pop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(x->GetSigned(0, false, false), 8);
}

TEST(MachineCalls, ReturnValues) {
  MachineEngine e;
  BVE_Macro* noReturn = AddMacro(e, L"n", 0);
  noReturn->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Macro(0, L"n", 0, 0));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(1, 0, nullptr), BVE_RUN_MORE);
  EXPECT_EQ(e.Run(1, 0, nullptr), BVE_RUN_MORE);  // the Return
  ASSERT_EQ(e.FrameCount(), 1u);
  BVE_Cell c = e.Peek(0);
  EXPECT_EQ(c.var->Type(), (bve::kFamLiteral | 32));  // a signed 32-bit zero
  EXPECT_EQ(c.GetSigned(false), 0);

  // A handler frame (returns-value byte 0) hands nothing to the caller.
  MachineEngine h;
  BVE_Macro* ret5 = AddMacro(h, L"five", 0);
  Local(*ret5, L"Return", bve::kTypeS32)->SetElement(0, BVE_Value(int64_t(5)));
  ret5->list.Add(new BVE_Instr_Return);
  BVE_Var mark(int(-1));
  mark.SetFlags(bve::kVarAssigned);
  h.PushEmptyFrame();
  h.PushVar(&mark);
  h.PushMacroFrame(ret5, nullptr);
  h.TopFrame()->returnsValue = 0;
  EXPECT_EQ(h.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(mark.GetSigned(0, false, false), -1);
  EXPECT_EQ(h.Peek(0).var, &mark);
}

TEST(MachineCalls, ReturnedValuesReplaceWhateverThePlaceHeld) {
  // A call's result place becomes a copy of the returned variable (type,
  // value, no dimensions, no name) and keeps its own id and flags, whatever
  // it held before: nothing, a scalar of another width, a text, or a value
  // of a name. Each return is made twice, so that the place is also reused.
  struct Returned {
    const char* what;
    BVE_Var value;
  };
  const Returned returns[] = {
      {"s32", BVE_Var(bve::kTypeS32, BVE_Value(int64_t(-7)))},
      {"u8", BVE_Var(bve::kTypeU8, BVE_Value(uint64_t(200)))},
      {"float", BVE_Var(bve::kTypeFloat, BVE_Value(2.5))},
      {"64-bit literal", BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(1) << 40))},
      {"text", BVE_Var(std::string("seven"))},
  };
  struct Before {
    const char* what;
    BVE_Var place;
  };
  BVE_Var named(L"keep", bve::kTypeS32, BVE_Value(int64_t(3)));
  const Before befores[] = {
      {"void", BVE_Var()},
      {"s32", BVE_Var(bve::kTypeS32, BVE_Value(int64_t(9)))},
      {"literal", BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(-1)))},
      {"text", BVE_Var(std::string("a longer text than eight"))},
      {"named", named},
  };
  for (const Returned& r : returns) {
    for (const Before& b : befores) {
      MachineEngine e;
      BVE_Macro* give = AddMacro(e, L"give", 0);
      BVE_Var* ret = Local(*give, L"Return", r.value.Type());
      *ret = r.value;
      ret->SetName(L"Return");
      ret->SetId(BVE_ID_LOCAL);
      ret->SetFlags(bve::kVarAssigned);
      give->list.Add(new BVE_Instr_Return);
      BVE_Var place = b.place;
      place.SetId(0x77);
      place.SetFlags(bve::kVarEvaluated | 0x400u);
      for (int pass = 0; pass < 2; ++pass) {
        const std::string what = std::string(r.what) + " into " + b.what + ", pass " + std::to_string(pass);
        e.PushEmptyFrame();
        e.PushVar(&place);
        e.PushMacroFrame(give, nullptr);
        EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED) << what;
        e.PopFrame();
        EXPECT_EQ(place.Type(), r.value.Type()) << what;
        EXPECT_EQ(place.DimCount(), r.value.DimCount()) << what;
        EXPECT_TRUE(place.Name().empty()) << what;
        EXPECT_EQ(place.Id(), 0x77u) << what;
        EXPECT_EQ(place.Flags(), bve::kVarEvaluated | 0x400u) << what;
        if (r.value.DimCount() != 0)
          EXPECT_EQ(place.ToString(), r.value.ToString()) << what;
        else if (bve::IsFloat(r.value.Type()))
          EXPECT_EQ(place.GetFloat(0, false), r.value.GetFloat(0, false)) << what;
        else
          EXPECT_EQ(place.GetSigned(0, false, false), r.value.GetSigned(0, false, false)) << what;
      }
    }
  }
}

TEST(MachineCalls, InlineMacrosYieldValuesOrReferences) {
  MachineEngine e;
  BVE_Var* g = AddGlobal(e, L"g", bve::kTypeS32, 4);
  BVE_Macro* ref = AddMacro(e, L"inline@ref", 0);
  ref->list.Add(new BVE_Instr_Var(g->Id()));
  ref->list.Add(new BVE_Instr_InlineReturn);
  BVE_Macro* val = AddMacro(e, L"inline@val", 0);
  val->list.Add(new BVE_Instr_Cell(int32_t(5)));
  val->list.Add(new BVE_Instr_InlineReturn);
  // ref() = 9 changes g; the value of val() is a copy with the constant's flags.
  BVE_Macro main;
  main.list.SetMaxDepth(2);
  main.list.Add(new BVE_Instr_InlineMacro(0, L"inline@ref", 0));
  main.list.Add(new BVE_Instr_Cell(int32_t(9)));
  main.list.Add(new BVE_Instr_Assign(true));
  main.list.Add(new BVE_Instr_InlineMacro(1, L"inline@val", 1));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(g->GetSigned(0, false, false), 9);
  ASSERT_EQ(e.StackDepth(), 1u);
  EXPECT_EQ(e.Peek(0).GetSigned(false), 5);
  EXPECT_EQ(e.Peek(0).var->Flags() & 0x7u, uint32_t(bve::kVarConst));
  EXPECT_EQ(e.InlineDepth(), 0);
  EXPECT_EQ(main.list.At(0)->Text(0), L"Inline[0000] : [00]=inline@ref()");
}

TEST(MachineCalls, InlineMacroWithStopListRunsInside) {
  // While an inline macro entered from the stepped command runs, the stop
  // list does not end the step.
  MachineEngine e;
  BVE_Macro* val = AddMacro(e, L"inline@val", 0);
  val->list.Add(new BVE_Instr_Cell(int32_t(5)));
  val->list.Add(new BVE_Instr_Nop);
  val->list.Add(new BVE_Instr_InlineReturn);
  TestCommand cmd;
  BVE_InstrList step;
  step.Add(new BVE_Instr_InlineMacro(0, L"inline@val", 0));
  step.Add(new BVE_Instr_Pop);
  step.SetCommand(&cmd, 0);
  TestCommand next;
  BVE_InstrList after;
  after.Add(new BVE_Instr_Nop);
  after.SetCommand(&next, 0);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.MergeSourceMap(step, false);
  main.list.MergeSourceMap(after, false);
  main.list.Link();
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(1000, 0, &step), BVE_RUN_MORE);
  EXPECT_EQ(e.FrameCount(), 1u);
  EXPECT_EQ(e.GetTopState()->GetPosition(), 2u);
  EXPECT_EQ(e.StepCount(), 5u);
}

// Components for the component-macro call.
class CallCmpnt : public bve::ComponentView {
 public:
  CallCmpnt(std::wstring name, uint32_t handle) : m_name(std::move(name)), m_handle(handle) {}
  std::wstring GetName() const override { return m_name; }
  uint32_t GetHandle() const override { return m_handle; }
  bve::ComponentView* FirstChild() const override { return child; }
  BVE_Core* GetRuntime() override { return &runtime; }
  void MarkBusy(bool busy) override { busy ? ++busyOn : ++busyOff; }

  std::wstring m_name;
  uint32_t m_handle;
  CallCmpnt* child = nullptr;
  MachineEngine runtime;
  int busyOn = 0, busyOff = 0;
};

// The root and its children, found by handle.
struct CallTree : bve::ComponentTree {
  explicit CallTree(CallCmpnt& r) : root(r) {}
  bve::ComponentView* Root() override { return &root; }
  bve::ComponentView* FromHandle(uint32_t h) override {
    return h == 2 ? root.child : (h == 1 ? &root : nullptr);
  }
  CallCmpnt& root;
};

TEST(MachineCalls, ComponentMacroRunsInTheTargetsScope) {
  CallCmpnt root(L"root", 1), led(L"Led", 2);
  root.child = &led;
  CallTree tree(root);
  testsupport::ScopedInstall installed(bve::GetServices().components, &tree);
  // Led's engine: global "level" and macro Set(v): level = v.
  BVE_Var* level = AddGlobal(led.runtime, L"level", bve::kTypeS32, 0);
  BVE_Macro* set = AddMacro(led.runtime, L"Set", 1);
  Param(*set, L"v", bve::kTypeS32);
  set->list.Add(new BVE_Instr_Var(level->Id()));
  set->list.Add(new BVE_Instr_Var(0x40000000u));
  set->list.Add(new BVE_Instr_Assign(true));
  set->list.Add(new BVE_Instr_Return);

  MachineEngine e;
  auto* rec = new BVE_Macro;
  rec->name = L"Led::Set";
  rec->EditSeldom().source = L"Led::Set";
  e.OwnGlobals().componentMacros.Add(rec, true);
  auto* missing = new BVE_Macro;
  missing->name = L"Lamp::Set";
  missing->EditSeldom().source = L"Lamp::Set";
  e.OwnGlobals().componentMacros.Add(missing, true);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  for (int round = 0; round < 2; ++round) {  // the second call uses the cached handle
    main.list.Add(new BVE_Instr_Cell(int32_t(6 + round)));
    main.list.Add(new BVE_Instr_Component(0, L"Led", L"Set", 1, 0));
    main.list.Add(new BVE_Instr_Pop);
  }
  main.list.Add(new BVE_Instr_Cell(int32_t(1)));
  main.list.Add(new BVE_Instr_Component(1, L"Lamp", L"Set", 1, 0));
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(level->GetSigned(0, false, false), 7);
  EXPECT_EQ(e.ScopeCount(), 1u);  // the pushed scope went with the frame
  EXPECT_EQ(led.runtime.locks, led.runtime.unlocks);
  EXPECT_EQ(led.runtime.locks, 2);
  EXPECT_EQ(led.busyOn, 2);
  EXPECT_EQ(led.busyOff, 2);
  // A target that is not found drops the arguments and yields a void result.
  ASSERT_EQ(e.StackDepth(), 1u);
  EXPECT_EQ(e.Peek(0).var->Type(), 0u);
  EXPECT_EQ(main.list.At(1)->Text(1), L"Component[0000] : [00]=Led::Set(x 1)");
}

// A library-call double: records what it is given.
class TestDll : public bve::DllCaller {
 public:
  void* Resolve(const std::wstring& path, const std::string& function) override {
    lastPath = path;
    return function == "scale" ? reinterpret_cast<void*>(&marker) : nullptr;
  }
  bool Call(void* address, wchar_t convention, const std::vector<DllArg>& args, DllResultKind kind,
            DllValue& out) override {
    ++calls;
    EXPECT_EQ(address, &marker);
    conv = convention;
    seen = args;
    resultKind = kind;
    // scale(int a, float f, int* p): *p = a * 2; returns a * f
    *static_cast<int32_t*>(args[2].p) = int32_t(args[0].i * 2);
    out.d = double(args[0].i) * double(args[1].f);
    out.i = int64_t(out.d);
    return true;
  }
  int marker = 0;
  int calls = 0;
  wchar_t conv = 0;
  std::wstring lastPath;
  std::vector<DllArg> seen;
  DllResultKind resultKind = DllResultKind::Void;
};

TestDll* g_dll = nullptr;
int g_pauses = 0, g_resumes = 0;

// Export names travel as UTF-8, whatever their characters: two-, three- and
// four-byte forms (the last a character outside the basic plane).
TEST(MachineCalls, LibraryExportNamesAreSentAsUtf8) {
  struct NameDll : bve::DllCaller {
    void* Resolve(const std::wstring&, const std::string& function) override {
      names.push_back(function);
      return nullptr;
    }
    bool Call(void*, wchar_t, const std::vector<DllArg>&, DllResultKind, DllValue&) override { return false; }
    std::vector<std::string> names;
  };
  NameDll dll;
  testsupport::ScopedInstall caller(bve::GetServices().dllCaller, &dll);
  const struct {
    std::wstring name;
    std::string utf8;
  } cases[] = {
      {L"plain", "plain"},
      {L"caf\u00E9", "caf\xC3\xA9"},
      {L"\u20ACrate",
       "\xE2\x82\xAC"
       "rate"},
      {L"smile\U0001F600", "smile\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    dll.names.clear();
    BVE_Instr_DllCall call(L"lib/x.so", L'c', c.name, true, 0, 0, 0);
    ASSERT_EQ(dll.names.size(), 1u);
    EXPECT_EQ(dll.names[0], c.utf8);
  }
}

TEST(MachineCalls, LibraryCallUsesPlatformWidths) {
  TestDll dll;
  g_dll = &dll;
  g_pauses = g_resumes = 0;
  testsupport::ScopedInstall caller(bve::GetServices().dllCaller, &dll);
  testsupport::ScopedInstall pause(bve::GetServices().watchdogPause, [] { ++g_pauses; });
  testsupport::ScopedInstall resume(bve::GetServices().watchdogResume, [] { ++g_resumes; });

  MachineEngine e;
  BVE_Var* out = AddGlobal(e, L"out", bve::kTypeS32, 0);
  BVE_Var* res = AddGlobal(e, L"res", bve::kTypeFloat, 0);
  BVE_Macro* rec = AddMacro(e, L"scale", 1);
  Param(*rec, L"a", bve::kTypeS32);
  Param(*rec, L"f", bve::kTypeFloat);
  Param(*rec, L"p", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
  Local(*rec, L"Return", bve::kTypeFloat);
  auto* call = new BVE_Instr_DllCall(L"lib/scale.so", L'c', L"scale", true, 0, 3, 0);
  auto* missing = new BVE_Instr_DllCall(L"lib/scale.so", L's', L"nothing", true, 0, 3, 0);
  EXPECT_NE(call->Address(), nullptr);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Var(res->Id()));
  main.list.Add(new BVE_Instr_Var(out->Id()));     // p (by reference)
  main.list.Add(new BVE_Instr_Cell(1.5));          // f
  main.list.Add(new BVE_Instr_Cell(int32_t(-3)));  // a
  main.list.Add(call);
  main.list.Add(new BVE_Instr_Assign(true));
  main.list.Add(new BVE_Instr_Var(out->Id()));
  main.list.Add(new BVE_Instr_Cell(1.5));
  main.list.Add(new BVE_Instr_Cell(int32_t(-3)));
  main.list.Add(missing);
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(dll.calls, 1);
  EXPECT_EQ(dll.conv, L'c');
  ASSERT_EQ(dll.seen.size(), 3u);
  EXPECT_EQ(dll.seen[0].kind, DllArg::Int32);
  EXPECT_EQ(dll.seen[0].i, -3);
  EXPECT_EQ(dll.seen[1].kind, DllArg::Float);
  EXPECT_EQ(dll.seen[1].f, 1.5f);
  EXPECT_EQ(dll.seen[2].kind, DllArg::Pointer);     // by reference: the variable's address
  EXPECT_EQ(dll.resultKind, DllResultKind::Float);  // a float comes back as a float
  EXPECT_EQ(out->GetSigned(0, false, false), -6);
  EXPECT_FLOAT_EQ(float(res->GetFloat(0, false)), -4.5f);
  EXPECT_EQ(g_pauses, 1);
  EXPECT_EQ(g_resumes, 1);
  // The missing export: error 10 through the hook, then a void result.
  ASSERT_EQ(e.errors.size(), 1u);
  EXPECT_EQ(e.errors[0].code, 10);
  EXPECT_EQ(e.errors[0].position, 9);
  EXPECT_EQ(e.Peek(0).var->Type(), 0u);
  EXPECT_EQ(call->Text(4), L"Dll[0000] : [00]=scale:DLLc[lib/scale.so](x 3)");
}

// A library caller that takes any function and counts its calls.
class CountingDll : public bve::DllCaller {
 public:
  void* Resolve(const std::wstring&, const std::string&) override { return &s_marker; }
  bool Call(void*, wchar_t, const std::vector<DllArg>&, DllResultKind, DllValue& out) override {
    ++calls;
    out = DllValue();
    return true;
  }
  static inline int s_marker = 0;
  int calls = 0;
};

TEST(MachineCalls, LibraryCallerMayBeSwitchedWhileEnginesRun) {
  // The program installs the library caller and the watchdog hooks on its
  // thread while an engine calls a library on another.
  CountingDll first, second;
  testsupport::ScopedInstall caller(bve::GetServices().dllCaller, &first);
  testsupport::ScopedInstall pause(bve::GetServices().watchdogPause, [] { ++g_pauses; });
  testsupport::ScopedInstall resume(bve::GetServices().watchdogResume, [] { ++g_resumes; });
  g_pauses = g_resumes = 0;
  MachineEngine e;
  AddMacro(e, L"f", 1);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_DllCall(L"lib/f.so", L'c', L"f", true, 0, 0, 0));
  main.list.Add(new BVE_Instr_Pop);
  std::atomic<bool> installing{false}, done{false};
  std::thread installer([&] {
    for (int i = 0; !done; ++i) {
      bve::Services& sv = bve::GetServices();
      sv.dllCaller = (i & 1) ? &second : &first;
      sv.watchdogPause = [] { ++g_pauses; };
      sv.watchdogResume = [] { ++g_resumes; };
      installing = true;
    }
  });
  while (!installing) std::this_thread::yield();
  const int rounds = 300;
  for (int i = 0; i < rounds; ++i) {
    e.PushMacroFrame(&main, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
  }
  done = true;
  installer.join();
  EXPECT_EQ(first.calls + second.calls, rounds);
  EXPECT_EQ(g_pauses, rounds);
  EXPECT_EQ(g_resumes, rounds);
  EXPECT_TRUE(e.errors.empty());
}

TEST(MachineCalls, LibraryArgumentPacking) {
  struct Case {
    const char* what;
    uint32_t type;
    BVE_Var value;
    DllArg::Kind kind;
  };
  BVE_Var big((bve::kFamSigned | 64), BVE_Value(int64_t(1) << 40));
  big.SetFlags(bve::kVarAssigned);
  Case cases[] = {
      {"signed 32", bve::kTypeS32, BVE_Var(int(-2)), DllArg::Int32},
      {"unsigned 32", bve::kTypeU32, BVE_Var(unsigned(7)), DllArg::UInt32},
      {"signed 64", (bve::kFamSigned | 64), big, DllArg::Int64},
      {"double", (bve::kFamFloat | 64), BVE_Var(2.0), DllArg::Double},
      {"by reference", bve::kTypeS32 | bve::kFlagByRef, BVE_Var(int(5)), DllArg::Pointer},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    DllArg a;
    uint64_t scratch = 0;
    BVE_PackDllArgument(c.type, BVE_Cell(&c.value), a, scratch);
    EXPECT_EQ(a.kind, c.kind);
  }
  DllArg a;
  uint64_t scratch = 0;
  EXPECT_EQ((BVE_PackDllArgument(bve::kTypeS32, BVE_Cell(&cases[2].value), a, scratch), a.i), int64_t(0));
  // A constant passed by reference: the address of a copy.
  BVE_Var k(int(5));
  k.SetFlags(bve::kVarConst);
  BVE_PackDllArgument(bve::kTypeS32 | bve::kFlagByRef, BVE_Cell(&k), a, scratch);
  EXPECT_EQ(a.p, &scratch);
  EXPECT_EQ(int32_t(scratch), 5);
  // A void parameter type cannot be passed by value.
  try {
    BVE_PackDllArgument(0, BVE_Cell(&k), a, scratch);
    ADD_FAILURE();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.message, 20470);
  }
}

TEST(MachineCalls, FunctionErrorGoesThroughTheHook) {
  // Char$("abc", -1): reported as error 15, never an escaping library failure.
  for (bool accept : {true, false}) {
    MachineEngine e;
    e.acceptErrors = accept;
    BVE_Macro main;
    main.list.Add(new BVE_Instr_Cell(int32_t(-1)));
    main.list.Add(new BVE_Instr_Cell(std::string("abc")));
    main.list.Add(new BVE_Instr_Func(Fn(L"Char$"), 2));
    main.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&main, nullptr);
    if (accept) {
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(e.Peek(0).GetSigned(false), 0);
    } else {
      EXPECT_THROW(e.Run(0, 0, nullptr), BVE_Exception);
    }
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, 15);
    EXPECT_EQ(e.errors[0].position, 2);
  }
}

TEST(MachineCalls, FuncResultIsAComputedValue) {
  MachineEngine e;
  BVE_Macro main;
  main.list.Add(new BVE_Instr_Cell(int32_t(3)));
  main.list.Add(new BVE_Instr_Cell(int32_t(2)));
  main.list.Add(new BVE_Instr_Func(Fn(L"pow"), 2));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.Peek(0).GetFloat(), 8.0);  // pow(2, 3): the first argument is on top
  EXPECT_TRUE(e.Peek(0).var->Flags() & bve::kVarEvaluated);
  EXPECT_EQ(main.list.At(2)->Text(2), L"Func : pow(x 2)");
  BVE_Instr_Func none(nullptr, 0);
  EXPECT_EQ(none.Execute(0, &e), BVE_CONTINUE);
}

TEST(MachineCalls, FuncReadsAnArgumentThatItsOwnLastResultHolds) {
  // The function's result is written into the call's place unless an
  // argument is that place (a former round's result fed back): the function
  // still reads the text, and its result replaces it.
  MachineEngine e;
  BVE_Macro main;
  main.list.Add(new BVE_Instr_Nop);
  main.list.Add(new BVE_Instr_Func(Fn(L"ToUpper$"), 1));
  main.list.Add(new BVE_Instr_Func(Fn(L"Length$"), 1));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  BVE_Var& former = e.TopFrame()->CallResult(1);
  former = BVE_Var(std::string("a former result longer than any inline store"));
  former.SetName(L"former");
  e.PushVar(&former);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  ASSERT_EQ(e.StackDepth(), 1u);
  EXPECT_EQ(e.Peek(0).GetSigned(false), 44);
  EXPECT_EQ(former.ToString(), "A FORMER RESULT LONGER THAN ANY INLINE STORE");
  EXPECT_EQ(former.Name(), L"") << "the result is a new value, not the former variable renamed";
  EXPECT_TRUE(former.Flags() & bve::kVarEvaluated);
  // The place written straight: a text result over a number and back.
  BVE_Var& length = e.TopFrame()->CallResult(2);
  EXPECT_EQ(length.Type(), bve::kTypeS32);
  EXPECT_EQ(length.DimCount(), 0u);
}

class TestApi : public bve::ApiCall {
 public:
  std::wstring GetName() const override { return L"Time.Now"; }
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t count, BVE_Cell* args) override {
    result = BVE_Var(int(count == 1 ? int(args[0].GetSigned(false)) * 10 : -1));
    return result;
  }
};

TEST(MachineCalls, ApiCallCopiesTheNodesResult) {
  MachineEngine e;
  TestApi api;
  BVE_Macro main;
  main.list.Add(new BVE_Instr_Cell(int32_t(4)));
  main.list.Add(new BVE_Instr_ApiCall(&api, 1));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.Peek(0).GetSigned(false), 40);
  EXPECT_TRUE(e.Peek(0).var->Flags() & bve::kVarEvaluated);
  EXPECT_EQ(main.list.At(1)->Text(1), L"API : Time.Now(x 1)");
}

// Answers a text: built in the caller's variable, or its own kept one.
class TextApi : public bve::ApiCall {
 public:
  explicit TextApi(bool ownVar) : m_ownVar(ownVar) {}
  std::wstring GetName() const override { return L"Text.Get"; }
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) override {
    if (m_ownVar) return kept;
    result = BVE_Var(std::string("a text longer than any inline store \xC3\xA9"));
    return result;
  }
  BVE_Var kept{std::string("kept \xC3\xA9")};

 private:
  bool m_ownVar;
};

TEST(MachineCalls, ApiCallTextResultsWhereverTheNodeBuildsThem) {
  for (bool ownVar : {false, true}) {
    MachineEngine e;
    TextApi api(ownVar);
    BVE_Macro main;
    // Called twice at two places: each place holds its own result.
    main.list.Add(new BVE_Instr_ApiCall(&api, 0));
    main.list.Add(new BVE_Instr_ApiCall(&api, 0));
    main.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&main, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    const std::string want = ownVar ? "kept \xC3\xA9" : "a text longer than any inline store \xC3\xA9";
    ASSERT_EQ(e.StackDepth(), 2u);
    EXPECT_EQ(e.Peek(0).ToString(), want);
    EXPECT_EQ(e.Peek(1).ToString(), want);
    EXPECT_NE(e.Peek(0).var, e.Peek(1).var);
    EXPECT_NE(e.Peek(0).var, &api.kept) << "the node's own variable is copied, not handed out";
    EXPECT_EQ(api.kept.ToString(), "kept \xC3\xA9") << "and keeps its text";
  }
}

// Answers the text it is given, built in the caller's variable as the API's
// calls build theirs; notes whether that variable came empty.
class GivenTextApi : public bve::ApiCall {
 public:
  std::wstring GetName() const override { return L"Text.Given"; }
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) override {
    cameEmpty = (result.Type() | result.DimCount() | result.Flags() | result.Id()) == 0 && result.Port() == -1 &&
                !result.Buffer().HasStorage() && result.Name().empty();
    result.InitString(0, text);
    return result;
  }
  std::string text;
  bool cameEmpty = false;
};

TEST(MachineCalls, ApiCallTextOverTheFormerTextOfItsPlace) {
  // The place holds the text the call answered last time; the node gets it
  // empty whatever that was, and the new text is whole and ends in a zero.
  struct Case {
    size_t former;
    size_t answer;
  };
  const Case cases[] = {{40, 40}, {40, 25}, {40, 12}, {40, 7}, {40, 0}, {12, 100}, {3000, 2000}, {9, 6000}, {6000, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.former << " -> " << c.answer);
    MachineEngine e;
    GivenTextApi api;
    BVE_Macro main;
    main.list.Add(new BVE_Instr_ApiCall(&api, 0));
    main.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&main, nullptr);
    BVE_Var& place = e.TopFrame()->CallResult(0);
    place.InitString(0, std::string(c.former, 'f'));
    place.SetName(L"former");
    for (size_t i = 0; i < c.answer; ++i) api.text += char('a' + i % 26);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_TRUE(api.cameEmpty);
    ASSERT_EQ(e.StackDepth(), 1u);
    EXPECT_EQ(e.Peek(0).var, &place);
    EXPECT_EQ(place.ToString(), api.text);
    EXPECT_EQ(place.Dim(0), c.answer + 1);
    EXPECT_EQ(place.Buffer().Count(), c.answer + 1);
    EXPECT_EQ(place.Buffer().LoadRaw(uint32_t(c.answer)), 0u);
    EXPECT_EQ(place.Name(), L"");
  }
}

TEST(MachineCalls, ApiCallReadsAnArgumentThatItsOwnLastResultHolds) {
  // The value on the stack is the call's own result of a former round (a
  // loop that feeds a call's result back to it): the node still reads it.
  MachineEngine e;
  TestApi api;
  BVE_Macro main;
  main.list.Add(new BVE_Instr_Nop);
  main.list.Add(new BVE_Instr_ApiCall(&api, 1));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  BVE_Var& former = e.TopFrame()->CallResult(1);
  former = BVE_Var(int(7));
  e.PushVar(&former);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  ASSERT_EQ(e.StackDepth(), 1u);
  EXPECT_EQ(e.Peek(0).GetSigned(false), 70);
}

// Records the arguments it gets and whether its result place came empty;
// answers their count.
class RecordingApi : public bve::ApiCall {
 public:
  std::wstring GetName() const override { return L"Args.Count"; }
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t count, BVE_Cell* args) override {
    seen.clear();
    for (int32_t i = 0; i < count; ++i) seen.push_back(args[i].GetSigned(false));
    emptyPlace = result.Type() == 0 && result.DimCount() == 0 && result.Flags() == 0 && result.Name().empty() &&
                 !result.Buffer().HasStorage();
    result = BVE_Var(int(count));
    return result;
  }
  std::vector<int64_t> seen;
  bool emptyPlace = false;
};

TEST(MachineCalls, ApiCallTakesItsArgumentsInOrderHoweverMany) {
  // Pushed last to first, the first on top; a value below them stays. The
  // place of the call is handed over empty, even when it held a long text
  // from a former round.
  for (int32_t count : {0, 1, 2, 8, 9, 12}) {
    SCOPED_TRACE(count);
    MachineEngine e;
    RecordingApi api;
    BVE_Macro main;
    main.list.Add(new BVE_Instr_Cell(int32_t(-5)));
    for (int32_t i = count; i >= 1; --i) main.list.Add(new BVE_Instr_Cell(i * 11));
    const uint32_t at = main.list.GetLength();
    main.list.Add(new BVE_Instr_ApiCall(&api, count));
    main.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&main, nullptr);
    BVE_Var& place = e.TopFrame()->CallResult(at);
    place = BVE_Var(std::string("a former result longer than any inline store"));
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    std::vector<int64_t> want;
    for (int32_t i = 1; i <= count; ++i) want.push_back(i * 11);
    EXPECT_EQ(api.seen, want);
    EXPECT_TRUE(api.emptyPlace);
    ASSERT_EQ(e.StackDepth(), 2u);
    EXPECT_EQ(e.Peek(0).var, &place);
    EXPECT_EQ(e.Peek(0).GetSigned(false), count);
    EXPECT_EQ(e.Peek(1).GetSigned(false), -5);
  }
}

TEST(MachineCalls, ApiCallReportsAnArgumentWithoutAValueWhereverItLies) {
  // One of three arguments is a variable never given a value: the read of
  // that argument is reported (once, at the call) and the node still gets
  // all three in order, the one without a value reading 0, whichever
  // argument it is.
  for (int32_t unset : {0, 1, 2}) {
    SCOPED_TRACE(unset);
    MachineEngine e;
    RecordingApi api;
    BVE_Var never(L"never", bve::kTypeS32, BVE_Value(int64_t(0)));
    BVE_Macro main;
    main.list.Add(new BVE_Instr_Cell(int32_t(-5)));
    for (int32_t i = 2; i >= 0; --i) {
      if (i == unset)
        main.list.Add(new BVE_Instr_Var(&never));
      else
        main.list.Add(new BVE_Instr_Cell((i + 1) * 11));
    }
    const int32_t at = int32_t(main.list.GetLength());
    main.list.Add(new BVE_Instr_ApiCall(&api, 3));
    main.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&main, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    std::vector<int64_t> want = {11, 22, 33};
    want[size_t(unset)] = 0;
    EXPECT_EQ(api.seen, want);
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, bve::kErrUninit);
    EXPECT_EQ(e.errors[0].position, at);
    ASSERT_EQ(e.StackDepth(), 2u);
    EXPECT_EQ(e.Peek(0).GetSigned(false), 3);
    EXPECT_EQ(e.Peek(1).GetSigned(false), -5);
  }
}

// Empties the engine during the call, as rebuilding a component's runtime
// does, then answers a text in the place it is given.
class ClearingApi : public bve::ApiCall {
 public:
  std::wstring GetName() const override { return L"Runtime.Rebuild"; }
  BVE_Var& Call(BVE_Var& result, BVE_Core& engine, int32_t, BVE_Cell*) override {
    engine.Clear();
    result = BVE_Var(std::string("a text longer than any inline store"));
    return result;
  }
};

TEST(MachineCalls, ApiCallThatEmptiesTheEngineWritesIntoNoFreedFrame) {
  // Nested in a macro call, so that frames below the caller go too; under
  // the address checker a write into a freed frame fails the test.
  MachineEngine e;
  ClearingApi api;
  BVE_Macro outer;
  BVE_Macro inner;
  inner.list.Add(new BVE_Instr_ApiCall(&api, 0));
  inner.list.Add(new BVE_Instr_Nop);
  outer.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&outer, nullptr);
  e.PushMacroFrame(&inner, nullptr);
  e.Run(0, 0, nullptr);
  EXPECT_EQ(e.FrameCount(), 0u) << "the call's frames went with the engine's";
  // The engine works on as an empty one.
  TestApi again;
  BVE_Macro next;
  next.list.Add(new BVE_Instr_Cell(int32_t(2)));
  next.list.Add(new BVE_Instr_ApiCall(&again, 1));
  next.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&next, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.Peek(0).GetSigned(false), 20);
}

TEST(MachineCalls, IndexMinusOnePushesVoid) {
  MachineEngine e;
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_Cell(int32_t(4)));
  main.list.Add(new BVE_Instr_Macro(-1, L"gone", 1, 0));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.StackDepth(), 2u);  // the argument stays
  EXPECT_EQ(e.Peek(0).var->Type(), 0u);
}

}  // namespace

namespace {

TEST(MachineCalls, EndlessRecursionStopsAtTheFrameLimit) {
  // r(n) = r(n + 1): no base case.
  for (bool accept : {true, false}) {
    MachineEngine e;
    e.acceptErrors = accept;
    e.SetFrameLimit(50);
    BVE_Macro* r = AddMacro(e, L"r", 2);
    Param(*r, L"n", bve::kTypeS32);
    r->list.Add(new BVE_Instr_Var(0x40000000u));
    r->list.Add(new BVE_Instr_Cell(int32_t(1)));
    r->list.Add(TestAdd(0));
    r->list.Add(new BVE_Instr_Macro(0, L"r", 1, 1));
    r->list.Add(new BVE_Instr_Pop);
    r->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    main.list.Add(new BVE_Instr_Cell(int32_t(0)));
    main.list.Add(new BVE_Instr_Macro(0, L"r", 1, 0));
    main.list.Add(new BVE_Instr_Pop);
    e.PushMacroFrame(&main, nullptr);
    if (accept) {
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(e.FrameCount(), 1u);
      EXPECT_EQ(e.StackDepth(), 0u);
    } else {
      try {
        e.Run(0, 0, nullptr);
        ADD_FAILURE();
      } catch (const BVE_Exception& ex) {
        EXPECT_EQ(ex.code, BVE_ERR_CALL_DEPTH);
      }
      EXPECT_EQ(e.FrameCount(), 50u);
    }
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, BVE_ERR_CALL_DEPTH);
    EXPECT_EQ(e.errors[0].position, 3);
  }
}

TEST(MachineCalls, RecursionHonoursTheFrameLimitAsTheFrameStackGrows) {
  // s(n) = n <= 0 ? 0 : n + s(n - 1), run first to a depth that grows the
  // frame stack, then under another limit: below the room the stack has
  // already, at its edges, and past it. A call finds room while the frames
  // are fewer than the limit; main's frame is one of them.
  struct Case {
    int32_t warm;
    uint32_t limit;
    int32_t depth;
  };
  for (const Case c : {Case{60, 20, 40}, Case{60, 20, 17}, Case{60, 20, 18}, Case{60, 20, 19}, Case{14, 17, 15},
                       Case{14, 17, 16}, Case{30, 33, 31}, Case{3, 300, 250}, Case{250, 1, 0}, Case{250, 2, 0},
                       Case{250, 2, 1}, Case{100, 100, 98}, Case{100, 100, 99}}) {
    SCOPED_TRACE(testing::Message() << "warm " << c.warm << ", limit " << c.limit << ", depth " << c.depth);
    MachineEngine e;
    e.acceptErrors = false;
    BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    BVE_Var* n = AddGlobal(e, L"n", bve::kTypeS32, c.warm);
    AddRecursiveMacro(e, L"s", 0, TestAdd(3), 0);
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    main.list.Add(new BVE_Instr_Var(r->Id()));
    main.list.Add(new BVE_Instr_Var(n->Id()));
    main.list.Add(new BVE_Instr_Macro(0, L"s", 1, 0));
    main.list.Add(new BVE_Instr_Assign(true));
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_EQ(r->GetSigned(0, false, false), c.warm * (c.warm + 1) / 2);
    // (main's frame, the only one: no frame is left under it.)
    EXPECT_FALSE(e.PopFrame());
    ASSERT_EQ(e.FrameCount(), 0u);
    e.SetFrameLimit(c.limit);
    n->SetElement(0, BVE_Value(int64_t(c.depth)));
    r->SetElement(0, BVE_Value(int64_t(-1)));
    e.PushMacroFrame(&main, nullptr);
    // The frames s(depth) to s(0) and main's.
    if (uint32_t(c.depth) + 2 <= c.limit) {
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(r->GetSigned(0, false, false), c.depth * (c.depth + 1) / 2);
      EXPECT_EQ(e.FrameCount(), 1u);
      EXPECT_EQ(e.StackDepth(), 0u);
      EXPECT_TRUE(e.errors.empty());
      continue;
    }
    try {
      e.Run(0, 0, nullptr);
      ADD_FAILURE();
    } catch (const BVE_Exception& ex) {
      EXPECT_EQ(ex.code, BVE_ERR_CALL_DEPTH);
    }
    EXPECT_EQ(e.FrameCount(), c.limit);
    EXPECT_EQ(r->GetSigned(0, false, false), -1);
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, BVE_ERR_CALL_DEPTH);
    EXPECT_EQ(e.errors[0].position, c.limit == 1 ? 2 : 10);
  }
}

}  // namespace

namespace {

TEST(MachineCalls, InlineReturnCopiesAVariableThatDiesWithItsFrame) {
  // An inline record with a local: returning a reference to it would leave
  // the caller pointing into the popped frame, so the value is copied out.
  MachineEngine e;
  BVE_Macro* in = AddMacro(e, L"inline@loc", 0);
  BVE_Var* l = Local(*in, L"k", bve::kTypeS32);
  l->SetElement(0, BVE_Value(int64_t(31)));
  l->SetFlags(bve::kVarAssigned);
  in->list.Add(new BVE_Instr_Var(0x20000000u));
  in->list.Add(new BVE_Instr_InlineReturn);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_InlineMacro(0, L"inline@loc", 0));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  ASSERT_EQ(e.StackDepth(), 1u);
  EXPECT_EQ(e.Peek(0).var, e.GetTemp(0));
  EXPECT_EQ(e.Peek(0).GetSigned(false), 31);
}

}  // namespace
