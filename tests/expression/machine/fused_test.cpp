// Fused execution of instruction groups: every program runs the same with
// fusion on and off - results, positions, step counts, breakpoint and run-to
// stops, stepping by command, interrupt polls, runtime errors and the values
// left in variables, temporaries and command counters.
#include <malloc.h>

#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "expression/machine/functions.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/internal/fused_exec.h"
#include "expression/machine/operators.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

using K = BVE_OpKind;

class FusedEngine : public MachineEngine {
 public:
  // With pollOnError set, a runtime error's report starts timed polls of
  // that interval from its step, as a handler that arms a timer may.
  bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override {
    if (pollOnError) {
      SetPollInterval(pollOnError);
      SetLastPollStep(StepCount());
    }
    return MachineEngine::OnRuntimeError(code, position, cell);
  }
  uint32_t pollOnError = 0;
  bool PollInterrupts(bool pending, bool overdue) override {
    polls.push_back({StepCount(), pending, overdue});
    SetLastPollStep(StepCount());
    SetPendingInterrupts(0);
    return false;
  }
  struct Poll {
    uint32_t step;
    bool pending, overdue;
  };
  std::vector<Poll> polls;
};

// A macro built from command lists, each a recorded range of the macro.
struct Program {
  explicit Program(FusedEngine& engine) : e(engine) {}

  BVE_Var* Global(const wchar_t* name, uint32_t type, int64_t value, uint32_t flags = bve::kVarAssigned) {
    return AddGlobal(e, name, type, value, flags);
  }
  // The macro's next local or parameter, assigned `value`.
  BVE_Var* Local(const wchar_t* name, uint32_t type, int64_t value) {
    return FrameVar(macro->locals, BVE_ID_LOCAL, name, type, value);
  }
  BVE_Var* Param(const wchar_t* name, uint32_t type, int64_t value) {
    return FrameVar(macro->params, BVE_ID_PARAM, name, type, value);
  }
  static BVE_Var* FrameVar(BVE_ObjPtrs<BVE_Var>& table, uint32_t kind, const wchar_t* name, uint32_t type,
                           int64_t value) {
    auto* v = new BVE_Var(name, type, BVE_Value(value));
    v->SetFlags(bve::kVarAssigned);
    v->SetId(kind | uint32_t(table.GetCount()));
    table.Add(v, true);
    return v;
  }
  // A new command list; `pop` adds the trailing Pop when it is merged.
  BVE_InstrList& Command(bool pop = false) {
    cmds.push_back(std::make_unique<TestCommand>(0, int32_t(cmds.size())));
    lists.push_back(std::make_unique<BVE_InstrList>());
    lists.back()->SetCommand(cmds.back().get(), 0);
    lists.back()->SetMaxDepth(2);
    pops.push_back(pop);
    return *lists.back();
  }
  // A command list of another macro, in no list of the program's own.
  BVE_InstrList& SubCommand() {
    cmds.push_back(std::make_unique<TestCommand>(0, int32_t(cmds.size())));
    sub.push_back(std::make_unique<BVE_InstrList>());
    sub.back()->SetCommand(cmds.back().get(), 0);
    sub.back()->SetMaxDepth(2);
    return *sub.back();
  }
  // A command list of another macro, noted in `body` with whether it pops
  // when that macro's list is merged.
  BVE_InstrList& OtherCommand(std::vector<std::pair<BVE_InstrList*, bool>>& body, bool pop) {
    BVE_InstrList& list = SubCommand();
    body.emplace_back(&list, pop);
    return list;
  }
  // Another range of the command made `command`-th (a group icon's end is
  // its command's range of kind 1).
  BVE_InstrList& Range(size_t command, int32_t kind) {
    lists.push_back(std::make_unique<BVE_InstrList>());
    lists.back()->SetCommand(cmds[command].get(), kind);
    lists.back()->SetMaxDepth(2);
    pops.push_back(false);
    return *lists.back();
  }
  static BVE_Instr* Var(const BVE_Var* v) { return new BVE_Instr_Var(v->Id()); }
  static BVE_Instr* Const(int64_t v) { return new BVE_Instr_Cell(v); }
  // target = left op right
  static void Set(BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op, K r,
                  K a, K b, bool popTarget = true) {
    l.Add(Var(target));
    l.Add(left);
    l.Add(right);
    l.Add(BVE_NewOperator(op, r, a, b, 0));
    l.Add(new BVE_Instr_Assign(popTarget));
  }
  // left op right, then a jump to `to` taken when the result's equality with 0
  // matches onEqual
  static void JumpIf(BVE_InstrList& l, BVE_Instr* left, BVE_Instr* right, BVE_Op op, K r, K a, K b,
                     BVE_InstrList& to, bool onEqual) {
    l.Add(left);
    l.Add(right);
    l.Add(BVE_NewOperator(op, r, a, b, 1));
    l.Add(new BVE_Instr_GotoCond(&to, 0, onEqual));
  }
  void Finish() {
    for (size_t k = 0; k < lists.size(); ++k) macro->list.MergeSourceMap(*lists[k], pops[k]);
    macro->list.Link();
    e.OwnGlobals().macros.Add(owned.release(), true);
  }
  BVE_InstrList& List() { return macro->list; }

  FusedEngine& e;
  // Freed here unless Finish hands it to the engine.
  std::unique_ptr<BVE_Macro> owned = std::make_unique<BVE_Macro>();
  BVE_Macro* macro = owned.get();
  std::vector<std::unique_ptr<TestCommand>> cmds;
  std::vector<std::unique_ptr<BVE_InstrList>> lists;
  std::vector<bool> pops;
  std::vector<std::unique_ptr<BVE_InstrList>> sub;  // command lists of other macros
};

struct ProgramCase {
  const char* name;
  std::function<void(Program&)> build;
};

// s = s + i; i = i + 1; while i <= 12
void CountingLoop(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 1);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(12), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                  add, false);
}

// Unsigned and wrapping arithmetic, a mixed-sign comparison and a counter.
void UnsignedArithmetic(Program& p) {
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 5);
  BVE_Var* k = p.Global(L"k", bve::kTypeU32, 3);
  BVE_Var* w = p.Global(L"w", bve::kTypeS32, -7);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_InstrList& body = p.Command();
  Program::Set(body, u, Program::Var(u), Program::Var(k), BVE_Op::Sub, K::Unsigned, K::Unsigned, K::Unsigned);
  BVE_InstrList& mul = p.Command();
  Program::Set(mul, w, Program::Var(w), Program::Const(100003), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& cnt = p.Command();
  Program::Set(cnt, c, Program::Var(c), Program::Var(u), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& konst = p.Command();  // two constants: the temporary is constant too
  Program::Set(konst, k, Program::Const(2), Program::Const(1), BVE_Op::Add, K::Unsigned, K::Unsigned,
               K::Unsigned);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(u), Program::Const(4000000000LL), BVE_Op::Gt, K::Unsigned, K::Unsigned,
                  K::Unsigned, body, true);  // back while u is not above 4e9
}

// "x = x op 3" for every integer operator class, each on a global of its
// own holding a negative signed value and on one holding an unsigned value
// above the largest signed one, three rounds: the statements whose result
// keeps the low 32 bits of a sum, a difference, a product or a bitwise
// operation read such an operand as a signed one, the others (a quotient,
// a remainder, a shift right, a comparison) as its sign tells.
void EveryIntegerOperatorOnBothSigns(Program& p) {
  struct Class {
    BVE_Op op;
    K r, a, b;
  };
  const Class classes[] = {
      {BVE_Op::Add, K::Signed, K::Signed, K::Signed},      {BVE_Op::Add, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Sub, K::Signed, K::Signed, K::Signed},      {BVE_Op::Sub, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Mul, K::Signed, K::Signed, K::Signed},      {BVE_Op::Mul, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Div, K::Signed, K::Signed, K::Signed},      {BVE_Op::Div, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Mod, K::Signed, K::Signed, K::Signed},      {BVE_Op::Mod, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Orr, K::Signed, K::Signed, K::Signed},      {BVE_Op::Orr, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Xor, K::Signed, K::Signed, K::Signed},      {BVE_Op::Xor, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::And, K::Signed, K::Signed, K::Signed},      {BVE_Op::And, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Lsl, K::Signed, K::Signed, K::Signed},      {BVE_Op::Lsl, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Lsr, K::Unsigned, K::Unsigned, K::Unsigned}, {BVE_Op::Asr, K::Signed, K::Signed, K::Signed},
      {BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed},     {BVE_Op::Ne, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed},     {BVE_Op::Lt, K::Unsigned, K::Unsigned, K::Unsigned},
      {BVE_Op::Ge, K::Signed, K::Signed, K::Signed},       {BVE_Op::Le, K::Unsigned, K::Unsigned, K::Unsigned},
  };
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_InstrList& first = p.Command();
  Program::Set(first, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  for (const Class& c : classes) {
    const std::wstring name = L"v" + std::to_wstring(p.e.OwnGlobals().vars.GetCount());
    BVE_Var* negative = p.Global((name + L"s").c_str(), bve::kTypeS32, -15);
    BVE_Var* high = p.Global((name + L"u").c_str(), bve::kTypeU32, 0xFFFFFFF1LL);
    for (BVE_Var* v : {negative, high})
      Program::Set(p.Command(), v, Program::Var(v), Program::Const(3), c.op, c.r, c.a, c.b);
  }
  Program::JumpIf(p.Command(true), Program::Var(n), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, first, false);
}

// Statements that drop their target and nothing else, on globals, locals
// and a parameter, constants and each other, of both signs, next to ones
// that keep their target, drop the cell below it or end in a Goto (whose
// skipped command would undo a statement): a signed sum past the largest
// value, an unsigned difference past zero, a float target and a text
// operand that hand over, and a divisor that reaches 0.
void PlainStatementsAndTheirNeighbours(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 4);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 7);
  BVE_Var* u = p.Local(L"u", bve::kTypeU32, 1);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, INT32_MAX - 2);
  BVE_Var* k = p.Global(L"k", bve::kTypeU32, 2);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 1);
  BVE_Var* t = p.Global(L"t", bve::kTypeString, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_InstrList& first = p.Command();
  Program::Set(first, g, Program::Var(g), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& globals = p.Command();
  Program::Set(globals, k, Program::Var(k), Program::Var(g), BVE_Op::Sub, K::Unsigned, K::Unsigned,
               K::Unsigned);
  BVE_InstrList& below = p.Command(true);  // drops its target, then the cell below it
  Program::Set(below, r, Program::Var(r), Program::Var(n), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& local = p.Command();
  Program::Set(local, u, Program::Var(u), Program::Const(3), BVE_Op::Mul, K::Unsigned, K::Unsigned,
               K::Unsigned);
  BVE_InstrList& popped = p.Command(true);  // its target dropped by the Pop after it
  Program::Set(popped, r, Program::Var(n), Program::Var(u), BVE_Op::Xor, K::Signed, K::Signed, K::Signed,
               false);
  BVE_InstrList& kept = p.Command();  // its target stays on the stack
  Program::Set(kept, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed,
               false);
  BVE_InstrList& param = p.Command();
  Program::Set(param, n, Program::Var(n), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& real = p.Command();
  Program::Set(real, f, Program::Var(f), Program::Const(2), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& text = p.Command();
  Program::Set(text, c, Program::Var(t), Program::Const(2), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& divide = p.Command();
  Program::Set(divide, r, Program::Var(r), Program::Var(n), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& jumps = p.Command();
  BVE_InstrList& skipped = p.Command();
  BVE_InstrList& test = p.Command(true);
  Program::Set(jumps, c, Program::Var(c), Program::Const(5), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  jumps.Add(new BVE_Instr_Goto(&test, 0));
  Program::Set(skipped, c, Program::Const(0), Program::Const(0), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  Program::JumpIf(test, Program::Var(n), Program::Const(-5), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed,
                  first, false);
}

// A divisor that reaches 0: the division reports its runtime error.
void DivisionByZero(Program& p) {
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 1000);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 3);
  BVE_Var* q = p.Global(L"q", bve::kTypeS32, 0);
  BVE_InstrList& div = p.Command();
  Program::Set(div, q, Program::Var(a), Program::Var(d), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& mod = p.Command();
  Program::Set(mod, a, Program::Var(a), Program::Var(d), BVE_Op::Mod, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& dec = p.Command();
  Program::Set(dec, d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(d), Program::Const(-3), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed,
                  div, false);
}

// An operand that was never given a value, and one given only half way.
void Uninitialised(Program& p) {
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 5, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  // The count first, so that the temporary the reads share is a 32-bit
  // integer already when the unset operand is read.
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& use = p.Command();
  Program::Set(use, x, Program::Var(y), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& give = p.Command();
  Program::Set(give, y, Program::Var(n), Program::Var(n), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(n), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inc, false);
}

// "x = x op y" on two globals, y of every shape: a 32-bit integer, the
// target itself, a constant, a float and an 8-bit variable (read by the
// operator's own way), one given a value only half way, an unsigned pair
// that wraps, and a divisor that reaches zero.
void GlobalRightOperands(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* k = p.Global(L"k", bve::kTypeS32, 7, bve::kVarAssigned | bve::kVarConst);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* b = p.Global(L"b", bve::kTypeU8, 200);
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 5, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 4);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 9);
  BVE_Var* m = p.Global(L"m", bve::kTypeU32, 2);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(n), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& twice = p.Command();
  Program::Set(twice, s, Program::Var(s), Program::Var(s), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& constant = p.Command();
  Program::Set(constant, s, Program::Var(s), Program::Var(k), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& real = p.Command();
  Program::Set(real, s, Program::Var(s), Program::Var(f), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& narrow = p.Command();
  Program::Set(narrow, s, Program::Var(s), Program::Var(b), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& unset = p.Command();
  Program::Set(unset, s, Program::Var(s), Program::Var(y), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& give = p.Command();
  Program::Set(give, y, Program::Var(n), Program::Const(0), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& wrap = p.Command();
  Program::Set(wrap, u, Program::Var(u), Program::Var(m), BVE_Op::Sub, K::Unsigned, K::Unsigned, K::Unsigned);
  BVE_InstrList& dec = p.Command();
  Program::Set(dec, d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& div = p.Command();
  Program::Set(div, s, Program::Var(s), Program::Var(d), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(n), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inc, false);
}

// Statements on the macro's locals, with globals and constants: a target
// other than the left operand, the target as the right operand, a global
// target or right operand, an unsigned pair that wraps, operands and targets
// the operator reads its own way (a float, an 8-bit local, one given a value
// only half way) and a divisor that reaches zero.
void LocalOperands(Program& p) {
  BVE_Var* s = p.Local(L"s", bve::kTypeS32, 1);
  BVE_Var* n = p.Local(L"n", bve::kTypeS32, 0);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 0);
  BVE_Var* f = p.Local(L"f", bve::kTypeFloat, 3);
  BVE_Var* b = p.Local(L"b", bve::kTypeU8, 200);
  BVE_Var* y = p.Local(L"y", bve::kTypeS32, 5);
  y->SetFlags(0);
  BVE_Var* d = p.Local(L"d", bve::kTypeS32, 4);
  BVE_Var* u = p.Local(L"u", bve::kTypeU32, 9);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 2);
  struct Statement {
    BVE_Var* target;
    BVE_Instr* left;
    BVE_Instr* right;
    BVE_Op op;
    K kind;
  };
  const Statement statements[] = {
      {n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed},
      {r, Program::Var(n), Program::Const(3), BVE_Op::Mod, K::Signed},
      {s, Program::Var(r), Program::Var(s), BVE_Op::Sub, K::Signed},
      {s, Program::Var(s), Program::Var(g), BVE_Op::Add, K::Signed},
      {g, Program::Var(n), Program::Var(r), BVE_Op::Mul, K::Signed},
      {s, Program::Var(s), Program::Var(f), BVE_Op::Add, K::Signed},
      {f, Program::Var(n), Program::Var(s), BVE_Op::Add, K::Signed},
      {s, Program::Var(s), Program::Var(b), BVE_Op::Xor, K::Signed},
      {b, Program::Var(n), Program::Const(250), BVE_Op::Add, K::Signed},
      {s, Program::Var(s), Program::Var(y), BVE_Op::Add, K::Signed},
      {y, Program::Var(n), Program::Const(0), BVE_Op::Add, K::Signed},
      {u, Program::Var(u), Program::Var(n), BVE_Op::Sub, K::Unsigned},
      {d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed},
      {s, Program::Var(s), Program::Var(d), BVE_Op::Div, K::Signed},
  };
  BVE_InstrList* first = nullptr;
  for (const Statement& st : statements) {
    BVE_InstrList& l = p.Command();
    if (!first) first = &l;
    Program::Set(l, st.target, st.left, st.right, st.op, st.kind, st.kind, st.kind);
  }
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(n), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  *first, false);
}

// Targets and operands that are not 32-bit integers: a float, an 8-bit
// variable, a text; the assignment converts.
void OtherTypes(Program& p) {
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 2);
  BVE_Var* b = p.Global(L"b", bve::kTypeU8, 250);
  BVE_Var* t = p.Global(L"t", bve::kTypeS16, -3);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_InstrList& one = p.Command();
  Program::Set(one, f, Program::Var(f), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& two = p.Command();
  Program::Set(two, b, Program::Var(b), Program::Const(3), BVE_Op::Add, K::Unsigned, K::Unsigned,
               K::Unsigned);
  BVE_InstrList& three = p.Command();
  Program::Set(three, i, Program::Var(t), Program::Var(b), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& four = p.Command();
  Program::Set(four, t, Program::Var(t), Program::Const(2), BVE_Op::Lsl, K::Signed, K::Signed, K::Signed);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(c), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  one, false);
}

// An assignment that keeps its target on the stack, a jump taken on equality,
// locals of the frame and a constant operand on the left.
void LocalsAndKeptTargets(Program& p) {
  BVE_Var* j = p.Local(L"j", bve::kTypeS32, 0);
  BVE_Var* m = p.Local(L"m", bve::kTypeU32, 1);
  BVE_InstrList& step = p.Command(true);
  Program::Set(step, j, Program::Var(j), Program::Const(3), BVE_Op::Add, K::Signed, K::Signed, K::Signed,
               false);
  BVE_InstrList& dbl = p.Command(true);
  Program::Set(dbl, m, Program::Const(7), Program::Var(m), BVE_Op::Add, K::Unsigned, K::Unsigned, K::Unsigned,
               false);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(j), Program::Const(30), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed,
                  step,
                  true);  // back while j >= 30 is false
}

// An instruction that runs a change on the engine's variables each time it
// runs, with the number of its run, as a library or component call may.
class ChangeInstr : public BVE_Instr {
 public:
  using Change = std::function<void(BVE_Core&, int)>;
  explicit ChangeInstr(Change change)
      : BVE_Instr(bve::Opcode::Other),
        m_change(std::make_shared<Change>(std::move(change))),
        m_runs(std::make_shared<int>(0)) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    (*m_change)(*engine, ++*m_runs);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"Change"; }
  BVE_Instr* Clone() const override { return new ChangeInstr(*this); }

 private:
  std::shared_ptr<Change> m_change;  // shared with the clones the macro holds
  std::shared_ptr<int> m_runs;
};

// Replaces the last variable of a table by a new one of the type and value,
// with the same id: the old variable is deleted.
void ReplaceLast(BVE_ObjPtrs<BVE_Var>& vars, uint32_t type, int64_t value) {
  const size_t last = vars.GetCount() - 1;
  BVE_Var* old = vars.Get(last);
  auto* v = new BVE_Var(old->Name(), type, BVE_Value(value));
  v->SetId(old->Id());
  v->SetFlags(old->Flags());
  vars.RemoveAt(last);
  vars.Add(v, true);
}

// The counting loop with a call inside that changes the shapes of the
// groups' operands and targets between two runs of the same groups: a
// different type, a float, a 64-bit literal, dimensions, a variable replaced
// in its table, and back to the shape the groups handle.
void ShapesChangeBetweenRuns(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 1);
  BVE_Var* j = p.Local(L"j", bve::kTypeS32, 0);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& local = p.Command();
  Program::Set(local, j, Program::Var(j), Program::Var(s), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = e.OwnGlobals().vars;
    BVE_Var* sum = globals.Get(0);
    BVE_Var* count = globals.Get(1);
    BVE_Var* j = e.TopFrame()->locals.Get(0);
    const int64_t value = sum->GetSigned(0, false, false);
    switch (run) {
      case 2: count->SetValue(bve::kTypeU32, BVE_Value(uint64_t(count->GetUnsigned(0, false)))); break;
      case 3: sum->SetValue(bve::kTypeFloat, BVE_Value(double(value) + 0.5)); break;
      case 4: sum->SetValue(bve::kTypeLiteral, BVE_Value(value)); break;
      case 5: sum->SetValue(bve::kTypeS32, BVE_Value(value)); break;
      case 6: ReplaceLast(globals, bve::kTypeS32, count->GetSigned(0, false, false) + 1); break;
      case 7: ReplaceLast(e.TopFrame()->locals, bve::kTypeU32, 40); break;
      case 8: j->AddDimension(1); break;
      case 9: j->SetValue(bve::kTypeS32, BVE_Value(int64_t(3))); break;
      case 10: *sum = BVE_Var(sum->Name(), bve::kTypeU8, BVE_Value(uint64_t(7))); break;
      case 11: sum->SetValue(bve::kTypeS32, BVE_Value(int64_t(11))); break;
      case 12: sum->SetPort(3); break;
      case 13: sum->SetPort(-1); break;
      case 14: count->SetPort(2); break;
      case 15: count->SetPort(-1); break;
      default: break;
    }
  }));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(16), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                  add, false);
}

// A call inside the counting loop that, between runs of the groups after
// it, sets a breakpoint (stopping once) on the next step, the run-to target
// and a breakpoint inside the next group, replaces a variable of the table
// the groups read at the same time, and records the step count it sees.
void CallsThatWatchAndChange(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 1);
  p.Global(L"n", bve::kTypeS32, 0);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = e.OwnGlobals().vars;
    const BVE_VarBlock* st = e.GetTopState();
    BVE_Instr* next = st->list->At(st->position);
    BVE_Instr* inside = st->list->At(st->position + 2);
    switch (run) {
      case 2: next->breakFlags = 1; break;
      case 3:
        next->breakFlags = 1;
        ReplaceLast(globals, bve::kTypeS32, 0);
        break;
      case 5: e.SetRunTo(next->sourceList->GetCommand()); break;
      case 6: e.SetRunTo(nullptr); break;
      case 7:
        inside->breakFlags = 1;
        ReplaceLast(globals, bve::kTypeS32, 0);
        break;
      default: break;
    }
    globals.Get(2)->SetValue(bve::kTypeS32, BVE_Value(int64_t(e.StepCount())));
  }));
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(12), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                  add, false);
}

// Constants of every integer shape a group reads when it is built (a 32-bit
// signed and unsigned constant, a 64-bit literal beyond 32 bits), and
// conditions on an operation's result ("w % 3 == 0", "n % 2 == e") whose
// operands change shape between runs: w turns float, a 64-bit literal, an
// 8-bit variable and back; e loses its value (the jump's own operand is
// then unset after the operation ran) and gets it back.
void ConstantsAndConditionsOnResults(Program& p) {
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 5);
  BVE_Var* w = p.Global(L"w", bve::kTypeS32, 0);
  BVE_Var* e = p.Global(L"e", bve::kTypeS32, 1);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  const auto constant = [](uint32_t type, int64_t value) {
    return new BVE_Instr_Cell(BVE_Var(L"", type, BVE_Value(value)));
  };
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& sum = p.Command();
  Program::Set(sum, s, Program::Var(s), constant(bve::kTypeS32, -7), BVE_Op::Mul, K::Signed, K::Signed,
               K::Signed);
  BVE_InstrList& big = p.Command();
  Program::Set(big, u, Program::Var(u), constant(bve::kTypeU32, 3'000'000'001), BVE_Op::Add, K::Unsigned,
               K::Unsigned, K::Unsigned);
  BVE_InstrList& wide = p.Command();
  Program::Set(wide, s, Program::Var(s), Program::Const(5'000'000'003LL), BVE_Op::Sub, K::Signed, K::Signed,
               K::Signed);
  BVE_InstrList& odd = p.Command(true);
  BVE_InstrList& third = p.Command(true);
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Var(w), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = engine.OwnGlobals().vars;
    BVE_Var* w = globals.Get(3);
    BVE_Var* e = globals.Get(4);
    const int64_t value = w->GetSigned(0, false, false);
    switch (run % 6) {
      case 1: w->SetValue(bve::kTypeFloat, BVE_Value(double(value) + 1.0)); break;
      case 2: w->SetValue(bve::kTypeLiteral, BVE_Value(value + 1)); break;
      case 3:
        *w = BVE_Var(w->Name(), bve::kTypeU8, BVE_Value(uint64_t(value + 1)));
        e->ClearFlags(bve::kVarHasValue);
        break;
      case 4: e->AddFlags(bve::kVarAssigned); break;
      default: w->SetValue(bve::kTypeS32, BVE_Value(value + 1)); break;
    }
  }));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(n), Program::Const(13), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
  // if w % 3 == 0: go to the count
  odd.Add(Program::Var(w));
  odd.Add(Program::Const(3));
  odd.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  odd.Add(Program::Const(0));
  odd.Add(BVE_NewOperator(BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed, 1));
  odd.Add(new BVE_Instr_GotoCond(&count, 0, false));
  // if n % 2 == e: go to the change, past the count
  third.Add(Program::Var(n));
  third.Add(Program::Const(2));
  third.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  third.Add(Program::Var(e));
  third.Add(BVE_NewOperator(BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed, 1));
  third.Add(new BVE_Instr_GotoCond(&change, 0, false));
}

// A switch on an operation's result: case tests of 0, 1, a value that only
// a result read without its sign would match, -2 and -1, then the Pop and
// the default branch's marker; the operand turns float, unsigned and back
// between runs.
void SwitchOnAnOperation(Program& p) {
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 0);
  BVE_Var* w = p.Global(L"w", bve::kTypeS32, -6);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& sw = p.Command(true);
  BVE_InstrList& other = p.Command();
  BVE_InstrList& zero = p.Command();
  BVE_InstrList& one = p.Command();
  BVE_InstrList& minus = p.Command();
  BVE_InstrList& change = p.Command();
  BVE_InstrList& test = p.Command(true);
  sw.Add(Program::Var(w));
  sw.Add(Program::Const(4));
  sw.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  sw.Add(new BVE_Instr_GotoCase(&zero, 0, 0));
  sw.Add(new BVE_Instr_GotoCase(&one, 0, 1));
  sw.Add(new BVE_Instr_GotoCase(&one, 0, 4294967294LL));
  sw.Add(new BVE_Instr_GotoCase(&minus, 0, -2));
  sw.Add(new BVE_Instr_GotoCase(&minus, 0, -1));
  other.Add(new BVE_Instr_Nop);
  Program::Set(other, d, Program::Var(d), Program::Var(w), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  other.Add(new BVE_Instr_Goto(&change, 0));
  Program::Set(zero, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  zero.Add(new BVE_Instr_Goto(&change, 0));
  Program::Set(one, s, Program::Var(s), Program::Const(10), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  one.Add(new BVE_Instr_Goto(&change, 0));
  Program::Set(minus, s, Program::Var(s), Program::Const(100), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  change.Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_Var* w = engine.OwnGlobals().vars.Get(3);
    const int64_t value = w->GetSigned(0, false, false);
    switch (run % 4) {
      case 1: w->SetValue(bve::kTypeFloat, BVE_Value(double(value) + 1.5)); break;
      case 2: w->SetValue(bve::kTypeU32, BVE_Value(uint64_t(value + 1))); break;
      default: w->SetValue(bve::kTypeS32, BVE_Value(value + 1)); break;
    }
  }));
  Program::JumpIf(test, Program::Var(n), Program::Const(15), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
}

// A macro that calls itself: the same groups run on the locals of each
// frame, before and after the call.
void Recursion(Program& p) {
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  auto* rec = new BVE_Macro;
  rec->name = L"Rec";
  for (const wchar_t* name : {L"j", L"Return"}) {
    auto* v = new BVE_Var(name, bve::kTypeS32, BVE_Value(int64_t(0)));
    v->SetFlags(bve::kVarAssigned);
    v->SetId(BVE_ID_LOCAL | uint32_t(rec->locals.GetCount()));
    rec->locals.Add(v, true);
  }
  const BVE_Var* j = rec->locals.Get(0);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&](bool pop) -> BVE_InstrList& { return p.OtherCommand(body, pop); };
  BVE_InstrList& depth = command(false);
  Program::Set(depth, d, Program::Var(d), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& before = command(false);
  Program::Set(before, j, Program::Var(j), Program::Var(d), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& deep = command(true);
  BVE_InstrList& call = command(true);
  call.Add(new BVE_Instr_Macro(0, L"Rec", 0, 0));
  BVE_InstrList& after = command(false);
  Program::Set(after, j, Program::Var(j), Program::Const(100), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& sum = command(false);
  Program::Set(sum, s, Program::Var(s), Program::Var(j), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& ret = command(false);
  ret.Add(new BVE_Instr_Return);
  Program::JumpIf(deep, Program::Var(d), Program::Const(5), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed,
                  after, false);
  for (const auto& [list, pop] : body) rec->list.MergeSourceMap(*list, pop);
  rec->list.Link();
  p.e.OwnGlobals().macros.Add(rec, true);

  BVE_InstrList& first = p.Command();
  Program::Set(first, s, Program::Const(3), Program::Const(0), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& second = p.Command();
  Program::Set(second, s, Program::Var(s), Program::Var(d), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& top = p.Command(true);
  top.Add(new BVE_Instr_Macro(0, L"Rec", 0, 0));
  BVE_InstrList& last = p.Command();
  Program::Set(last, d, Program::Var(d), Program::Var(s), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
}

// Two macros that call each other, Ping(n) = Pong(n - 1) + n and
// Pong(m) = Ping(m - 1) - m (0 at or below 0), of the same counts of
// parameters and locals but other names and another type of result, so
// that a frame one of them left is made again for the other at every
// depth; called from a loop with arguments of growing depth.
void MutualRecursion(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&](bool pop) -> BVE_InstrList& { return p.OtherCommand(body, pop); };
  // name(param): Return = other(param - 1) op param, or 0 at or below 0.
  auto macro = [&](const wchar_t* name, const wchar_t* param, uint32_t returns, int32_t other,
                   const wchar_t* otherName, BVE_Op op) {
    auto* m = new BVE_Macro;
    m->name = name;
    auto* v = new BVE_Var(param, bve::kTypeS32, BVE_Value());
    v->SetFlags(bve::kVarAssigned);
    v->SetId(BVE_ID_PARAM);
    m->params.Add(v, true);
    auto* r = new BVE_Var(L"Return", returns, BVE_Value(int64_t(0)));
    r->SetFlags(bve::kVarAssigned);
    r->SetId(BVE_ID_LOCAL);
    m->locals.Add(r, true);
    BVE_InstrList& test = command(true);
    BVE_InstrList& call = command(false);
    call.Add(Program::Var(r));
    call.Add(Program::Var(v));
    call.Add(Program::Const(1));
    call.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 1));
    call.Add(new BVE_Instr_Macro(other, otherName, 1, 0));
    call.Add(new BVE_Instr_Assign(true));
    Program::Set(command(false), r, Program::Var(r), Program::Var(v), op, K::Signed, K::Signed, K::Signed);
    BVE_InstrList& ret = command(false);
    ret.Add(new BVE_Instr_Return);
    Program::JumpIf(test, Program::Var(v), Program::Const(0), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed, ret,
                    false);
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  macro(L"Ping", L"n", bve::kTypeS32, 1, L"Pong", BVE_Op::Add);  // 0
  macro(L"Pong", L"m", bve::kTypeS16, 0, L"Ping", BVE_Op::Sub);  // 1

  // x = Ping(c); s = s * 3 + x; c = c + 1; back while c < 8
  BVE_InstrList& head = p.Command();
  head.Add(Program::Var(x));
  head.Add(Program::Var(c));
  head.Add(new BVE_Instr_Macro(0, L"Ping", 1, 0));
  head.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& mix = p.Command();
  Program::Set(mix, s, Program::Var(s), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& next = p.Command();
  Program::Set(next, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(8), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Calls of a macro whose group is followed by its return, each call after
// a group of the caller. With break flags that stay on the return, every
// call stops before the return, then goes back to its caller, whether the
// group before it ran fused or not; flags on the called macro's group stop
// every call (2) or the first (1) before the group.
void CallsAfterGroups(Program& p, uint32_t returnBreakFlags, uint32_t groupBreakFlags = 0) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 2);
  auto* step = new BVE_Macro;
  step->name = L"Step";
  auto command = [&]() -> BVE_InstrList& { return p.SubCommand(); };
  BVE_InstrList& body = command();
  Program::Set(body, s, Program::Var(s), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& ret = command();
  ret.Add(new BVE_Instr_Return);
  step->list.MergeSourceMap(body, false);
  step->list.MergeSourceMap(ret, false);
  step->list.Link();
  step->list.At(step->list.GetLength() - 1)->breakFlags = returnBreakFlags;
  step->list.At(0)->breakFlags = groupBreakFlags;
  p.e.OwnGlobals().macros.Add(step, true);

  BVE_InstrList& first = p.Command();
  Program::Set(first, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command(true).Add(new BVE_Instr_Macro(0, L"Step", 0, 0));
  BVE_InstrList& second = p.Command();
  Program::Set(second, s, Program::Var(s), Program::Const(4), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  p.Command(true).Add(new BVE_Instr_Macro(0, L"Step", 0, 0));
  BVE_InstrList& last = p.Command();
  Program::Set(last, s, Program::Var(s), Program::Const(5), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
}

// How NestedCalls is watched and disturbed.
struct NestedCallsShape {
  uint32_t outerCallFlags = 0;   // break flags on the caller's call of Outer
  uint32_t innerCallFlags = 0;   // on Outer's call of Inner
  uint32_t innerReturnFlags = 0;  // on Inner's return
  bool interruptInCallee = false;  // Outer raises an interrupt request on its third run
  bool groupsInMain = true;        // the caller's statements form groups
};

// A macro record of 32-bit parameters (with their flags) and 32-bit locals,
// each local holding `localValue`.
BVE_Macro* NewMacro(const wchar_t* name, const std::vector<std::pair<const wchar_t*, uint32_t>>& params,
                    const std::vector<const wchar_t*>& locals, int64_t localValue) {
  auto* m = new BVE_Macro;
  m->name = name;
  for (const auto& [param, flags] : params) Param(*m, param, bve::kTypeS32, flags);
  for (const wchar_t* local : locals) Local(*m, local, bve::kTypeS32, BVE_Value(localValue), bve::kVarAssigned);
  return m;
}

// A loop that calls Outer(i, arr[1]) for its result, Outer passing its
// parameters (one of them an array element by reference) on to Inner and
// pushing its locals on its own, before and after that call, so that calls
// and returns follow single steps as well as groups in the lists of all
// three macros. The macros' commands come first, so that run-to targets and
// break flags of the drivers land in the called macros.
void NestedCalls(Program& p, const NestedCallsShape& shape) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(7)));
  constexpr uint32_t kByRef = bve::kVarAssigned | bve::kVarByRef;
  auto macro = [&](const wchar_t* name, const std::vector<std::pair<const wchar_t*, uint32_t>>& params,
                   const std::vector<const wchar_t*>& locals) { return NewMacro(name, params, locals, 0); };
  // The command lists of the macro being built, merged into it by finish.
  std::vector<BVE_InstrList*> body;
  auto command = [&]() -> BVE_InstrList& {
    BVE_InstrList& list = p.SubCommand();
    body.push_back(&list);
    return list;
  };
  auto finish = [&](BVE_Macro* m) {
    for (BVE_InstrList* l : body) m->list.MergeSourceMap(*l, false);
    body.clear();
    m->list.Link();
  };
  // Inner(a, r by reference): r = r + a; Return = a + 1.
  BVE_Macro* inner = macro(L"Inner", {{L"a", bve::kVarAssigned}, {L"r", kByRef}}, {L"Return"});
  {
    const BVE_Var* a = inner->params.Get(0);
    const BVE_Var* r = inner->params.Get(1);
    Program::Set(command(), r, Program::Var(r), Program::Var(a), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
    Program::Set(command(), inner->locals.Get(0), Program::Var(a), Program::Const(1), BVE_Op::Add,
                 K::Signed, K::Signed, K::Signed);
    command().Add(new BVE_Instr_Return);
    finish(inner);
    inner->list.At(inner->list.GetLength() - 1)->breakFlags = shape.innerReturnFlags;
  }
  // Outer(p, q by reference): j = j + p; j = Inner(p, q); Return = j;
  // Return = Return + q.
  BVE_Macro* outer = macro(L"Outer", {{L"p", bve::kVarAssigned}, {L"q", kByRef}}, {L"j", L"Return"});
  {
    const BVE_Var* pv = outer->params.Get(0);
    const BVE_Var* q = outer->params.Get(1);
    const BVE_Var* j = outer->locals.Get(0);
    const BVE_Var* ret = outer->locals.Get(1);
    Program::Set(command(), j, Program::Var(j), Program::Var(pv), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
    BVE_InstrList& call = command();
    call.Add(Program::Var(j));
    call.Add(Program::Var(q));
    call.Add(Program::Var(pv));
    BVE_Instr* innerCall = new BVE_Instr_Macro(0, L"Inner", 2, 0);
    innerCall->breakFlags = shape.innerCallFlags;
    call.Add(innerCall);
    call.Add(new BVE_Instr_Assign(true));
    if (shape.interruptInCallee) {
      command().Add(new ChangeInstr([](BVE_Core& e, int run) {
        if (run == 3) e.SetPendingInterrupts(1);
      }));
    }
    BVE_InstrList& copy = command();
    copy.Add(Program::Var(ret));
    copy.Add(Program::Var(j));
    copy.Add(new BVE_Instr_Assign(true));
    Program::Set(command(), ret, Program::Var(ret), Program::Var(q), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
    command().Add(new BVE_Instr_Return);
    finish(outer);
  }
  p.e.OwnGlobals().macros.Add(inner, true);
  p.e.OwnGlobals().macros.Add(outer, true);

  // s = Outer(i, arr[1]); without groups in the caller, s = Outer(i, s)
  // (the element's read would be one).
  auto callOuter = [&] {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(s));
    if (shape.groupsInMain) {
      call.Add(Program::Var(arr));
      call.Add(Program::Const(1));
      call.Add(new BVE_Instr_Array(0));
    } else {
      call.Add(Program::Var(s));
    }
    call.Add(Program::Var(i));
    // (An instruction that does nothing right before the call keeps the
    // pushes out of any group.)
    if (!shape.groupsInMain) call.Add(new ChangeInstr([](BVE_Core&, int) {}));
    BVE_Instr* outerCall = new BVE_Instr_Macro(1, L"Outer", 2, 0);
    outerCall->breakFlags = shape.outerCallFlags;
    call.Add(outerCall);
    call.Add(new BVE_Instr_Assign(true));
  };
  if (shape.groupsInMain) {
    // s = s + i; s = Outer(i, arr[1]); i = i + 1; back while i < 6.
    BVE_InstrList& head = p.Command();
    Program::Set(head, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
    callOuter();
    BVE_InstrList& inc = p.Command();
    Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
    BVE_InstrList& test = p.Command(true);
    Program::JumpIf(test, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                    head, false);
  } else {
    // s = Outer(i, s); i = 4 (made by an instruction of its own);
    // s = Outer(i, s).
    callOuter();
    p.Command().Add(new ChangeInstr([](BVE_Core& e, int) {
      e.OwnGlobals().vars.Get(1)->SetValue(bve::kTypeS32, BVE_Value(int64_t(4)));
    }));
    callOuter();
  }
}

// A decision whose jump lands right after its own Pop (both ways go on at
// the same command), in a loop whose test jumps back over its Pop.
void JumpRightAfterThePop(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_InstrList& head = p.Command();
  Program::Set(head, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& back = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(4), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, add,
                  false);
  Program::JumpIf(back, Program::Var(i), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, head,
                  false);
}

// Elements of a float array read at a variable's subscript (signed and
// unsigned) and at a constant one, the signed subscript running from below
// the array to past its end (a runtime error each time it is out).
void ElementReads(Program& p) {
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(4);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* q = p.Global(L"q", bve::kTypeFloat, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -2);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 2);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  // xs[i] = xs[u] * 0.5 + f
  BVE_InstrList& elem = p.Command();
  elem.Add(Program::Var(xs));
  elem.Add(Program::Var(i));
  elem.Add(new BVE_Instr_Array(0));
  elem.Add(Program::Var(xs));
  elem.Add(Program::Var(u));
  elem.Add(new BVE_Instr_Array(0));
  elem.Add(new BVE_Instr_Cell(0.5));
  elem.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
  elem.Add(Program::Var(f));
  elem.Add(BVE_NewOperator(BVE_Op::Add, K::Float, K::Float, K::Float, 1));
  elem.Add(new BVE_Instr_Assign(true));
  // q = q + xs[3]
  BVE_InstrList& last = p.Command();
  last.Add(Program::Var(q));
  last.Add(Program::Var(q));
  last.Add(Program::Var(xs));
  last.Add(Program::Const(3));
  last.Add(new BVE_Instr_Array(0));
  last.Add(BVE_NewOperator(BVE_Op::Add, K::Float, K::Float, K::Float, 0));
  last.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
}

// A while loop as the flowchart lays it out: the test, a group icon's empty
// marker, a body whose assignment keeps its target for a Pop, an increment,
// the jump back and what follows the loop. The chain of groups runs through
// the marker, the Pop and the jump.
void LoopWithMarkersAndJumpBack(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 1);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 7);
  BVE_InstrList& head = p.Command();
  BVE_InstrList& marker = p.Command();
  marker.Add(new BVE_Instr_Nop);
  BVE_InstrList& body = p.Command(true);
  Program::Set(body, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed, false);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& back = p.Command();
  back.Add(new BVE_Instr_Goto(&head, 0));
  BVE_InstrList& after = p.Command();
  Program::Set(after, c, Program::Var(c), Program::Var(s), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(head, Program::Var(i), Program::Const(9), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                  after, false);  // leaves the loop once i is above 9
}

// Decisions as the flowchart lays them out: the loop's increment and an
// empty marker, a test whose jump to one branch is followed by its Pop and a
// Goto to the other, a branch that ends with a Goto, a branch that runs on
// into a command made of one Goto (which the first branch's Goto lands on),
// and the loop's test at the end.
void DecisionsWithGotos(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* b = p.Global(L"b", bve::kTypeS32, 0);
  BVE_InstrList& head = p.Command();
  Program::Set(head, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& marker = p.Command();
  marker.Add(new BVE_Instr_Nop);
  BVE_InstrList& test = p.Command();
  BVE_InstrList& yes = p.Command();
  BVE_InstrList& no = p.Command();
  BVE_InstrList& hop = p.Command();
  BVE_InstrList& end = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, yes,
                  false);  // to yes while i < 3
  test.Add(new BVE_Instr_Pop);
  test.Add(new BVE_Instr_Goto(&no, 0));
  Program::Set(yes, a, Program::Var(a), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  yes.Add(new BVE_Instr_Goto(&hop, 0));
  Program::Set(no, b, Program::Var(b), Program::Const(2), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  hop.Add(new BVE_Instr_Goto(&end, 0));
  Program::JumpIf(end, Program::Var(i), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, head,
                  false);
}

// Decisions on a variable's value, as a decision icon on a variable lays
// them out (the push, the jump to its yes way, the Pop and the Goto past
// that way): a boolean that flips, an unsigned 8-bit variable that wraps to
// 0 (a jump on equality), a signed 16-bit one that starts below 0, a float,
// an unsigned 16-bit local that wraps to 0 every fourth round (a call's
// locals start at 0) and a parameter, a variable that has no value until the fourth
// round (its reads before report), and a decision whose jump has no Pop
// after it (its value stays until the Pop of the next command).
void DecisionsOnVariables(Program& p) {
  BVE_Var* f = p.Global(L"f", bve::kTypeBool, 0);
  BVE_Var* k = p.Global(L"k", bve::kTypeU8, 250);
  BVE_Var* q = p.Global(L"q", bve::kTypeS16, -2);
  BVE_Var* h = p.Global(L"h", bve::kTypeFloat, 0);
  BVE_Var* u = p.Global(L"u", bve::kTypeS32, 0, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* r = p.Local(L"r", bve::kTypeU16, 1);
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 0);
  BVE_InstrList& changes = p.Command();
  Program::Set(changes, f, Program::Var(f), Program::Const(1), BVE_Op::Xor, K::Unsigned, K::Unsigned, K::Unsigned);
  Program::Set(changes, k, Program::Var(k), Program::Const(3), BVE_Op::Add, K::Unsigned, K::Unsigned, K::Unsigned);
  Program::Set(changes, q, Program::Var(q), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(changes, r, Program::Var(r), Program::Const(0x4000), BVE_Op::Add, K::Unsigned, K::Unsigned,
               K::Unsigned);
  Program::Set(changes, n, Program::Var(c), Program::Const(3), BVE_Op::Mod, K::Signed, K::Signed, K::Signed);
  // The decisions and their yes ways, one pair a variable: the jump taken
  // when the value is not 0 (on equality with 0 for k).
  struct Decision {
    const BVE_Var* var;
    bool onEqual;
    BVE_InstrList* test;
    BVE_InstrList* yes;
  } decisions[] = {{f, false, nullptr, nullptr}, {k, true, nullptr, nullptr}, {q, false, nullptr, nullptr},
                   {h, false, nullptr, nullptr}, {r, false, nullptr, nullptr}, {n, false, nullptr, nullptr},
                   {u, false, nullptr, nullptr}};
  for (Decision& d : decisions) {
    d.test = &p.Command();
    d.yes = &p.Command();
  }
  BVE_InstrList& kept = p.Command();
  BVE_InstrList& pop = p.Command();
  BVE_InstrList& give = p.Command();
  BVE_InstrList& count = p.Command();
  BVE_InstrList& loop = p.Command(true);
  int64_t weight = 1;
  for (size_t d = 0; d < std::size(decisions); ++d) {
    Decision& x = decisions[d];
    BVE_InstrList& next = d + 1 < std::size(decisions) ? *decisions[d + 1].test : kept;
    x.test->Add(Program::Var(x.var));
    x.test->Add(new BVE_Instr_GotoCond(x.yes, 0, x.onEqual));
    x.test->Add(new BVE_Instr_Pop);
    x.test->Add(new BVE_Instr_Goto(&next, 0));
    Program::Set(*x.yes, s, Program::Var(s), Program::Const(weight), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
    weight *= 3;
  }
  kept.Add(Program::Var(k));
  kept.Add(new BVE_Instr_GotoCond(&give, 0, false));
  pop.Add(new BVE_Instr_Pop);
  Program::Set(give, u, Program::Var(c), Program::Const(3), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(count, h, Program::Var(h), Program::Const(1), BVE_Op::Add, K::Float, K::Float, K::Float);
  Program::JumpIf(loop, Program::Var(c), Program::Const(10), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  changes, false);
}

// Loops whose bodies end in a statement and the Goto back, on a parameter, a
// local and a global; a decision that goes on into a statement on a float,
// which hands over once the test has run; a statement and a decision whose
// jumps name a list outside the program (they go on after themselves and
// never jump); a statement that keeps its target for the test on it and
// jumps to that test; and a Goto to the end of the list.
void GotosAfterStatementsAndTests(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 9);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 1);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 0);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeU32, 7);
  BVE_InstrList& nowhere = p.SubCommand();
  BVE_InstrList& test = p.Command(true);
  BVE_InstrList& real = p.Command();
  BVE_InstrList& count = p.Command();
  BVE_InstrList& step = p.Command();
  BVE_InstrList& second = p.Command(true);
  BVE_InstrList& grow = p.Command();
  BVE_InstrList& back = p.Command();
  BVE_InstrList& lost = p.Command();
  BVE_InstrList& kept = p.Command();
  BVE_InstrList& onKept = p.Command(true);
  BVE_InstrList& never = p.Command(true);
  BVE_InstrList& last = p.Command();
  // while g < 4: f = f + 1; r = r + n; n = n - 2
  Program::JumpIf(test, Program::Var(g), Program::Const(4), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed,
                  second, false);
  Program::Set(real, f, Program::Var(f), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(count, g, Program::Var(g), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(step, n, Program::Var(n), Program::Const(2), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  step.Add(new BVE_Instr_Goto(&test, 0));
  // while r <= 40: r = r * 3; g = g + 5
  Program::JumpIf(second, Program::Var(r), Program::Const(40), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                  lost, false);
  Program::Set(grow, r, Program::Var(r), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  Program::Set(back, g, Program::Var(g), Program::Const(5), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  back.Add(new BVE_Instr_Goto(&second, 0));
  Program::Set(lost, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Unsigned, K::Unsigned, K::Unsigned);
  lost.Add(new BVE_Instr_Goto(&nowhere, 0));
  Program::Set(kept, c, Program::Var(c), Program::Var(g), BVE_Op::Add, K::Unsigned, K::Unsigned, K::Unsigned,
               false);
  kept.Add(new BVE_Instr_Goto(&onKept, 0));
  onKept.Add(Program::Const(30));
  onKept.Add(BVE_NewOperator(BVE_Op::Lt, K::Unsigned, K::Unsigned, K::Unsigned, 1));
  onKept.Add(new BVE_Instr_GotoCond(&kept, 0, false));
  Program::JumpIf(never, Program::Var(c), Program::Const(0), BVE_Op::Ge, K::Unsigned, K::Unsigned, K::Unsigned,
                  nowhere, false);
  Program::Set(last, r, Program::Var(r), Program::Var(n), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  last.Add(new BVE_Instr_Goto(&last, 100));
}

// A counted loop as the loop icon lays it out: the counter's assignment
// keeps its cell on the stack, the test compares that cell with the count,
// the step copies the cell to add one; and the same with an unsigned counter
// that starts above the count (the test leaves at once).
void CountedLoopOnTheKeptCounter(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 0);
  BVE_InstrList& init = p.Command();
  init.Add(Program::Var(i));
  init.Add(Program::Const(0));
  init.Add(new BVE_Instr_Assign(false));
  BVE_InstrList& head = p.Command(true);
  BVE_InstrList& body = p.Command();
  Program::Set(body, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& step = p.Command();
  step.Add(Program::Var(i));
  step.Add(new BVE_Instr_Copy);
  step.Add(Program::Const(1));
  step.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  step.Add(new BVE_Instr_Assign(false));
  step.Add(new BVE_Instr_Goto(&head, 0));
  BVE_InstrList& after = p.Command(true);
  after.Add(Program::Var(u));
  after.Add(Program::Const(40));
  after.Add(new BVE_Instr_Assign(false));
  after.Add(Program::Const(3));
  after.Add(BVE_NewOperator(BVE_Op::Ge, K::Unsigned, K::Unsigned, K::Unsigned, 1));
  after.Add(new BVE_Instr_GotoCond(&after, 7, false));
  after.Add(new BVE_Instr_Pop);
  after.Add(new BVE_Instr_Nop);
  head.Add(Program::Const(9));
  head.Add(BVE_NewOperator(BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed, 1));
  head.Add(new BVE_Instr_GotoCond(&after, 0, false));
}

// Labels and gotos as the flowchart lays them out: a label's empty
// instruction (where the goto at the end lands) before an assignment, a
// label before an assignment that a decision's jump lands on (the two stay
// apart), a label that a Goto lands on before a float calculation, and the
// decision that goes back to the first label.
void LabelsBeforeStatements(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 1);
  // f = f * 0.5 + i (the target kept when `keep` is set)
  const auto calc = [&](BVE_InstrList& l, bool keep) {
    l.Add(Program::Var(f));
    l.Add(Program::Var(f));
    l.Add(new BVE_Instr_Cell(0.5));
    l.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
    l.Add(Program::Var(i));
    l.Add(BVE_NewOperator(BVE_Op::Add, K::Float, K::Float, K::Float, 1));
    l.Add(new BVE_Instr_Assign(!keep));
  };
  BVE_InstrList& top = p.Command();
  top.Add(new BVE_Instr_Nop);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  calc(p.Command(), true);
  p.Command().Add(new BVE_Instr_Pop);
  p.Command().Add(new BVE_Instr_Nop);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& again = p.Command(true);
  Program::JumpIf(again, Program::Var(s), Program::Const(10), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, add,
                  false);
  BVE_InstrList& hop = p.Command();
  BVE_InstrList& label = p.Command();
  label.Add(new BVE_Instr_Nop);
  hop.Add(new BVE_Instr_Goto(&label, 0));
  calc(p.Command(), false);
  BVE_InstrList& test = p.Command(true);
  BVE_InstrList& back = p.Command();
  back.Add(new BVE_Instr_Goto(&top, 0));
  BVE_InstrList& end = p.Command();
  Program::JumpIf(test, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, back,
                  false);
  test.Add(new BVE_Instr_Goto(&end, 0));
  end.Add(new BVE_Instr_Nop);
}

// Loops made of labels, decisions and gotos: a decision on an operation's
// result and a plain decision whose jumps land on gotos back (to a label,
// and to a statement), the plain one leaving its result on the stack when it
// does not jump (dropped at the end), a goto out of the loop between them.
void GotosBackFromDecisions(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_InstrList& top = p.Command();
  top.Add(new BVE_Instr_Nop);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& third = p.Command(true);
  BVE_InstrList& add = p.Command();
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command();
  BVE_InstrList& exit = p.Command();
  BVE_InstrList& toTop = p.Command();
  BVE_InstrList& toInc = p.Command();
  BVE_InstrList& end = p.Command();
  // i % 3 == 0 goes back to the label without adding
  third.Add(Program::Var(i));
  third.Add(Program::Const(3));
  third.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  third.Add(Program::Const(0));
  third.Add(BVE_NewOperator(BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed, 1));
  third.Add(new BVE_Instr_GotoCond(&toTop, 0, false));
  Program::JumpIf(test, Program::Var(i), Program::Const(10), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, toInc,
                  false);
  exit.Add(new BVE_Instr_Goto(&end, 0));
  toTop.Add(new BVE_Instr_Goto(&top, 0));
  toInc.Add(new BVE_Instr_Goto(&inc, 0));
  end.Add(new BVE_Instr_Pop);
  end.Add(new BVE_Instr_Nop);
}

// Decisions whose Pop and a Goto follow them, the Goto taken when they do
// not jump: on a local and a constant, on an operation's result on the top
// cell, and on a local and a parameter, each jumping on some rounds and not
// on others, the statement between the first and its Goto's target never
// run.
void TestsThatGoToAGoto(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 20);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_InstrList& top = p.Command();
  BVE_InstrList& onLocal = p.Command();
  BVE_InstrList& skipped = p.Command();
  BVE_InstrList& onTop = p.Command();
  BVE_InstrList& onVars = p.Command();
  BVE_InstrList& end = p.Command();
  Program::Set(top, r, Program::Var(r), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  // back to the top while r < 3
  Program::JumpIf(onLocal, Program::Var(r), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, top,
                  false);
  onLocal.Add(new BVE_Instr_Pop);
  onLocal.Add(new BVE_Instr_Goto(&onTop, 0));
  Program::Set(skipped, s, Program::Var(s), Program::Const(100), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  // back to the top while r is even
  onTop.Add(Program::Var(r));
  onTop.Add(Program::Const(2));
  onTop.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  onTop.Add(Program::Const(0));
  onTop.Add(BVE_NewOperator(BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed, 1));
  onTop.Add(new BVE_Instr_GotoCond(&top, 0, false));
  onTop.Add(new BVE_Instr_Pop);
  onTop.Add(new BVE_Instr_Goto(&onVars, 0));
  // back to the top while r < n
  Program::JumpIf(onVars, Program::Var(r), Program::Var(n), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, top,
                  false);
  onVars.Add(new BVE_Instr_Pop);
  onVars.Add(new BVE_Instr_Goto(&end, 0));
  Program::Set(end, s, Program::Var(s), Program::Var(r), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
}

// Loop tests followed by their Pop and a marker (a group icon's body after
// them), on a global and a constant and on a local and a parameter, and
// decisions whose jump lands on a Goto back, on a global and a local, a
// parameter and a constant and a global and a constant, each taken on some
// rounds and not on others. Between rounds a call changes the shapes of the
// tested variables (an unsigned integer, a float, a 64-bit literal) and
// back, so that every test hands over on some rounds.
void TestsBeforeMarkersAndOntoGotos(Program& p) {
  p.Param(L"n", bve::kTypeS32, 6);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_InstrList& top = p.Command();
  BVE_InstrList& reset = p.Command();
  BVE_InstrList& onGlobal = p.Command();
  BVE_InstrList& marker = p.Command();
  BVE_InstrList& bodyGlobal = p.Command();
  BVE_InstrList& change = p.Command();
  BVE_InstrList& setLocal = p.Command();
  BVE_InstrList& onVars = p.Command();
  BVE_InstrList& bodyVars = p.Command();
  BVE_InstrList& backOnVars = p.Command();
  BVE_InstrList& dropVars = p.Command();
  BVE_InstrList& backOnParam = p.Command();
  BVE_InstrList& dropParam = p.Command();
  BVE_InstrList& backOnGlobal = p.Command();
  BVE_InstrList& dropGlobal = p.Command();
  BVE_InstrList& leave = p.Command();
  BVE_InstrList& toTop = p.Command();
  BVE_InstrList& end = p.Command();
  Program::Set(top, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(reset, i, Program::Var(s), Program::Const(3), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  // while i < 4, the marker in a command of its own
  Program::JumpIf(onGlobal, Program::Var(i), Program::Const(4), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  change, true);
  onGlobal.Add(new BVE_Instr_Pop);
  marker.Add(new BVE_Instr_Nop);
  Program::Set(bodyGlobal, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  bodyGlobal.Add(new BVE_Instr_Goto(&onGlobal, 0));
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Var* tested = e.OwnGlobals().vars.Get(1);
    BVE_Var* param = e.TopFrame()->params.Get(0);
    const int64_t value = tested->GetSigned(0, false, false);
    switch (run) {
      case 2: tested->SetValue(bve::kTypeU32, BVE_Value(uint64_t(value))); break;
      case 3: tested->SetValue(bve::kTypeFloat, BVE_Value(double(value) + 0.5)); break;
      case 4: tested->SetValue(bve::kTypeLiteral, BVE_Value(value)); break;
      case 5: tested->SetValue(bve::kTypeS32, BVE_Value(value)); break;
      case 6: param->SetValue(bve::kTypeFloat, BVE_Value(6.5)); break;
      case 7: param->SetValue(bve::kTypeS32, BVE_Value(int64_t(8))); break;
      case 8: param->SetValue(bve::kTypeU32, BVE_Value(uint64_t(6))); break;
      case 9: param->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(5))); break;
      case 10: param->SetValue(bve::kTypeS32, BVE_Value(int64_t(6))); break;
      default: break;
    }
  }));
  Program::Set(setLocal, r, Program::Var(s), Program::Const(4), BVE_Op::Mod, K::Signed, K::Signed, K::Signed);
  // while r < n, the Pop and the marker in the test's command
  Program::JumpIf(onVars, Program::Var(r), Program::Var(p.macro->params.Get(0)), BVE_Op::Lt, K::Unsigned,
                  K::Signed, K::Signed, backOnVars, true);
  onVars.Add(new BVE_Instr_Pop);
  onVars.Add(new BVE_Instr_Nop);
  Program::Set(bodyVars, r, Program::Var(r), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  bodyVars.Add(new BVE_Instr_Goto(&onVars, 0));
  // back to the top while s < r, while n > 6 and while s < 12
  Program::JumpIf(backOnVars, Program::Var(s), Program::Var(r), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  toTop, false);
  dropVars.Add(new BVE_Instr_Pop);
  Program::JumpIf(backOnParam, Program::Var(p.macro->params.Get(0)), Program::Const(6), BVE_Op::Gt, K::Unsigned,
                  K::Signed, K::Signed, toTop, false);
  dropParam.Add(new BVE_Instr_Pop);
  Program::JumpIf(backOnGlobal, Program::Var(s), Program::Const(12), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, toTop, false);
  dropGlobal.Add(new BVE_Instr_Pop);
  leave.Add(new BVE_Instr_Goto(&end, 0));
  toTop.Add(new BVE_Instr_Goto(&top, 0));
  Program::Set(end, i, Program::Var(i), Program::Var(s), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
}

// Decisions on an operation's result ("x op y cmp z"), whose jump tests the
// result without it passing through the stack: one result and its test in
// the same temporary; a signed result read by an unsigned comparison; a
// division whose divisor reaches 0 (a runtime error between the two); a
// comparison with a variable that loses its value and gets it back; a test
// whose result stays on the stack when the jump is not taken (no Pop), which
// the next command drops; and a jump to nowhere. Then a test of a constant
// variable (its result is a constant) and a switch whose result stays on the
// stack when no case matches.
void TestsOnOperationResults(Program& p) {
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, -3);
  BVE_Var* z = p.Global(L"z", bve::kTypeS32, 4);
  BVE_Var* e = p.Global(L"e", bve::kTypeS32, 1);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 7);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& same = p.Command(true);
  BVE_InstrList& sign = p.Command(true);
  BVE_InstrList& divide = p.Command(true);
  BVE_InstrList& kept = p.Command();
  BVE_InstrList& drop = p.Command();
  BVE_InstrList& nowhere = p.Command(true);
  BVE_InstrList& constant = p.Command(true);
  BVE_InstrList& cases = p.Command();
  BVE_InstrList& dropCases = p.Command();
  BVE_InstrList& count = p.Command();
  BVE_InstrList& change = p.Command();
  BVE_InstrList& test = p.Command(true);
  p.sub.push_back(std::make_unique<BVE_InstrList>());  // in no list
  BVE_InstrList& outside = *p.sub.back();
  struct Test {
    BVE_InstrList* list;
    BVE_Instr* left;
    BVE_Instr* right;
    BVE_Op op;
    K kind;
    uint32_t slot;
    BVE_Instr* against;
    BVE_Op compare;
    K compareKind;
    uint32_t compareSlot;
    BVE_InstrList* to;
  };
  const Test tests[] = {
      // n % 4 == 0, both in temporary 0
      {&same, Program::Var(n), Program::Const(4), BVE_Op::Mod, K::Signed, 0, Program::Const(0), BVE_Op::Eq,
       K::Signed, 0, &count},
      // n - 2 < 3 read without sign: true only for 0 <= n - 2 < 3
      {&sign, Program::Var(n), Program::Const(2), BVE_Op::Sub, K::Signed, 0, Program::Const(3), BVE_Op::Lt,
       K::Unsigned, 1, &count},
      // u / z != e
      {&divide, Program::Var(u), Program::Var(z), BVE_Op::Div, K::Unsigned, 1, Program::Var(e), BVE_Op::Ne,
       K::Signed, 0, &count},
      // n * 3 > e, left on the stack when the jump is not taken
      {&kept, Program::Var(n), Program::Const(3), BVE_Op::Mul, K::Signed, 0, Program::Var(e), BVE_Op::Gt,
       K::Signed, 1, &count},
      // n + 0 >= 0 jumps to a range that is not in the list
      {&nowhere, Program::Var(n), Program::Const(0), BVE_Op::Add, K::Signed, 1, Program::Const(0), BVE_Op::Ge,
       K::Signed, 1, &outside},
  };
  for (const Test& t : tests) {
    t.list->Add(t.left);
    t.list->Add(t.right);
    t.list->Add(BVE_NewOperator(t.op, t.kind, t.kind, t.kind, t.slot));
    t.list->Add(t.against);
    t.list->Add(BVE_NewOperator(t.compare, K::Unsigned, t.compareKind, t.compareKind, t.compareSlot));
    t.list->Add(new BVE_Instr_GotoCond(t.to, 0, false));
  }
  drop.Add(new BVE_Instr_Pop);
  BVE_Var* limit = p.Global(L"limit", bve::kTypeS32, 3, bve::kVarAssigned | bve::kVarConst);
  Program::JumpIf(constant, Program::Var(limit), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  count, true);
  cases.Add(Program::Var(n));
  cases.Add(Program::Const(3));
  cases.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  cases.Add(new BVE_Instr_GotoCase(&count, 0, 0));
  cases.Add(new BVE_Instr_GotoCase(&change, 0, -1));
  dropCases.Add(new BVE_Instr_Pop);
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  change.Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = engine.OwnGlobals().vars;
    BVE_Var* z = globals.Get(1);
    BVE_Var* e = globals.Get(2);
    switch (run % 5) {
      case 1: z->SetValue(bve::kTypeS32, BVE_Value(int64_t(0))); break;
      case 2: e->ClearFlags(bve::kVarHasValue); break;
      case 3: e->AddFlags(bve::kVarAssigned); break;
      default: z->SetValue(bve::kTypeS32, BVE_Value(int64_t(run % 3 + 1))); break;
    }
  }));
  Program::JumpIf(test, Program::Var(n), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
}

// Parameters of the frame as operands and targets, and operations whose
// result stays on the stack for the next one: n counts down, odd values of
// n are counted through n % 2 == 0.
void ParametersAndPartialResults(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 11);
  BVE_Var* r = p.Local(L"r", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_InstrList& body = p.Command();
  Program::Set(body, r, Program::Var(r), Program::Var(n), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& even = p.Command(true);
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& down = p.Command();
  Program::Set(down, n, Program::Var(n), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(n), Program::Const(0), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed, body,
                  false);
  even.Add(Program::Var(n));
  even.Add(Program::Const(2));
  even.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 0));
  even.Add(Program::Const(0));
  even.Add(BVE_NewOperator(BVE_Op::Eq, K::Unsigned, K::Signed, K::Signed, 1));
  even.Add(new BVE_Instr_GotoCond(&down, 0, false));
}

// Decisions and operations whose result the next operator takes, on the
// macro's parameters and locals, on globals and on the top cell, against
// constants at the edges of 32 bits and against each other: every
// comparison, read signed and unsigned, on a parameter that counts down
// through zero, a signed local that wraps past its largest value, an
// unsigned local that wraps past zero and a global; operations of every
// kind; a decision whose jump lands on a Goto back; counted loops on a
// local against a constant and a parameter; and the shapes that hand over,
// on either side: a float, an 8-bit local, a local never set, an array, a
// 64-bit literal, a text, and divisors of 0.
void FrameOperandsInTestsAndValues(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 3);
  BVE_Var* w = p.Local(L"w", bve::kTypeS32, INT32_MAX - 2);
  BVE_Var* u = p.Local(L"u", bve::kTypeU32, 0);
  u->SetElement(0, BVE_Value(uint64_t(0xFFFFFFFEu)));
  BVE_Var* f = p.Local(L"f", bve::kTypeFloat, 0);
  f->SetElement(0, BVE_Value(2.5));
  BVE_Var* b = p.Local(L"b", bve::kTypeU8, 0);
  b->SetElement(0, BVE_Value(uint64_t(250)));
  BVE_Var* y = p.Local(L"y", bve::kTypeS32, 5);
  y->SetFlags(0);
  BVE_Var* k = p.Local(L"k", bve::kTypeS32, 0);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, -2);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* lit = p.Global(L"lit", bve::kTypeLiteral, 5'000'000'000LL);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(2);
  BVE_Var* text = p.Global(L"text", bve::kTypeString, 0);
  text->SetString("12");
  const BVE_Op compares[] = {BVE_Op::Eq, BVE_Op::Ne, BVE_Op::Gt, BVE_Op::Lt, BVE_Op::Ge, BVE_Op::Le};
  const int64_t edges[] = {0, -1, INT32_MAX, INT32_MIN, 0xFFFFFFFFLL, 5'000'000'000LL, 1, -5};
  // The operands the tests and operations read: the quick shapes first.
  const BVE_Var* quick[] = {n, w, u, g};
  const BVE_Var* others[] = {f, b, y, arr, lit, text};

  // Each test jumps over a command that counts, so that the counts tell
  // which ran.
  // left op right, the right operand a constant or (when set) a variable.
  struct Operation {
    const BVE_Var* left;
    int64_t right;
    BVE_Op op;
    K kind;
    const BVE_Var* rightVar = nullptr;
  };
  std::vector<Operation> tests;
  size_t e = 0;
  for (const BVE_Var* v : quick)
    for (BVE_Op op : compares)
      for (K kind : {K::Signed, K::Unsigned}) tests.push_back({v, edges[e++ % std::size(edges)], op, kind});
  for (const BVE_Var* v : others) tests.push_back({v, 3, BVE_Op::Lt, K::Signed});
  for (size_t l = 0; l < std::size(quick); ++l)
    for (size_t o = 0; o < std::size(compares); ++o)
      tests.push_back(
          {quick[l], 0, compares[o], l % 2 ? K::Unsigned : K::Signed, quick[(l + o + 1) % std::size(quick)]});
  for (const BVE_Var* v : others) tests.push_back({n, 0, BVE_Op::Gt, K::Signed, v});
  std::vector<Operation> values;
  const BVE_Op arithmetic[] = {BVE_Op::Add, BVE_Op::Sub, BVE_Op::Mul, BVE_Op::Div, BVE_Op::Mod,
                               BVE_Op::Orr, BVE_Op::Xor, BVE_Op::And, BVE_Op::Lsl, BVE_Op::Gt};
  size_t r = 0;
  for (const BVE_Var* v : quick)
    for (BVE_Op op : arithmetic)
      for (K kind : {K::Signed, K::Unsigned})
        values.push_back({v, edges[r++ % std::size(edges)] % 7, op, kind});
  for (const BVE_Var* v : others) values.push_back({v, 3, BVE_Op::Sub, K::Signed});
  values.push_back({n, 0, BVE_Op::Div, K::Signed});
  values.push_back({u, 0, BVE_Op::Mod, K::Unsigned});
  for (size_t l = 0; l < std::size(quick); ++l)
    for (size_t o = 0; o < std::size(arithmetic); ++o)
      values.push_back(
          {quick[l], 0, arithmetic[o], l % 2 ? K::Signed : K::Unsigned, quick[(l + o) % std::size(quick)]});
  for (const BVE_Var* v : others) values.push_back({w, 0, BVE_Op::Add, K::Signed, v});
  // A divisor that reaches 0 (g counts up through it).
  values.push_back({n, 0, BVE_Op::Div, K::Signed, g});
  const auto right = [](const Operation& o) {
    return o.rightVar ? Program::Var(o.rightVar) : Program::Const(o.right);
  };

  BVE_InstrList* first = nullptr;
  std::vector<BVE_InstrList*> testLists, countLists;
  for (size_t t = 0; t < tests.size(); ++t) {
    testLists.push_back(&p.Command(true));
    if (!first) first = testLists.back();
    countLists.push_back(&p.Command());
  }
  BVE_InstrList& afterTests = p.Command();
  for (size_t t = 0; t < tests.size(); ++t) {
    const Operation& test = tests[t];
    BVE_InstrList& over = t + 1 < tests.size() ? *testLists[t + 1] : afterTests;
    Program::JumpIf(*testLists[t], Program::Var(test.left), right(test), test.op, K::Unsigned, test.kind,
                    test.kind, over, false);
    Program::Set(*countLists[t], c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
  }
  // c = (left op right) ^ c, the operation's result taken by the Xor.
  afterTests.Add(new BVE_Instr_Nop);
  for (const Operation& v : values) {
    BVE_InstrList& l = p.Command();
    l.Add(Program::Var(c));
    l.Add(Program::Var(v.left));
    l.Add(right(v));
    l.Add(v.op == BVE_Op::Gt ? BVE_NewOperator(v.op, K::Unsigned, v.kind, v.kind, 0)
                             : BVE_NewOperator(v.op, v.kind, v.kind, v.kind, 0));
    l.Add(Program::Var(c));
    l.Add(BVE_NewOperator(BVE_Op::Xor, K::Signed, K::Signed, K::Signed, 1));
    l.Add(new BVE_Instr_Assign(true));
  }
  // Counted loops on the local k, their tests on the kept counter against a
  // constant and against the parameter.
  BVE_InstrList& init = p.Command();
  init.Add(Program::Var(k));
  init.Add(Program::Const(0));
  init.Add(new BVE_Instr_Assign(false));
  BVE_InstrList& head = p.Command(true);
  BVE_InstrList& body = p.Command();
  Program::Set(body, c, Program::Var(c), Program::Var(k), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& step = p.Command();
  step.Add(Program::Var(k));
  step.Add(new BVE_Instr_Copy);
  step.Add(Program::Const(1));
  step.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  step.Add(new BVE_Instr_Assign(false));
  step.Add(new BVE_Instr_Goto(&head, 0));
  BVE_InstrList& stepped = p.Command(true);
  head.Add(Program::Const(3));
  head.Add(BVE_NewOperator(BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed, 1));
  head.Add(new BVE_Instr_GotoCond(&stepped, 0, false));
  stepped.Add(new BVE_Instr_Nop);
  BVE_InstrList& init2 = p.Command();
  init2.Add(Program::Var(k));
  init2.Add(Program::Const(-8));
  init2.Add(new BVE_Instr_Assign(false));
  BVE_InstrList& head2 = p.Command(true);
  BVE_InstrList& step2 = p.Command();
  step2.Add(Program::Var(k));
  step2.Add(new BVE_Instr_Copy);
  step2.Add(Program::Const(2));
  step2.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  step2.Add(new BVE_Instr_Assign(false));
  step2.Add(new BVE_Instr_Goto(&head2, 0));
  BVE_InstrList& stepped2 = p.Command(true);
  head2.Add(Program::Var(n));
  head2.Add(BVE_NewOperator(BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed, 1));
  head2.Add(new BVE_Instr_GotoCond(&stepped2, 0, false));
  stepped2.Add(new BVE_Instr_Nop);
  // The steps of the round, then u < 2 goes back to u's step (by a Goto the
  // jump lands on) and n > -6 back to the first test.
  BVE_InstrList& stepN = p.Command();
  Program::Set(stepN, n, Program::Var(n), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& stepW = p.Command();
  Program::Set(stepW, w, Program::Var(w), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& stepU = p.Command();
  Program::Set(stepU, u, Program::Var(u), Program::Const(1), BVE_Op::Add, K::Unsigned, K::Unsigned,
               K::Unsigned);
  BVE_InstrList& stepG = p.Command();
  Program::Set(stepG, g, Program::Var(g), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& landing = p.Command(true);
  BVE_InstrList& again = p.Command(true);
  BVE_InstrList& exit = p.Command();
  BVE_InstrList& toStepU = p.Command();
  BVE_InstrList& end = p.Command();
  Program::JumpIf(landing, Program::Var(u), Program::Const(2), BVE_Op::Lt, K::Unsigned, K::Unsigned,
                  K::Unsigned, toStepU, false);
  Program::JumpIf(again, Program::Var(n), Program::Const(-6), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                  *first, false);
  exit.Add(new BVE_Instr_Goto(&end, 0));
  toStepU.Add(new BVE_Instr_Goto(&stepU, 0));
  end.Add(new BVE_Instr_Nop);
}

// A macro whose parameter passed by reference is an element of an array:
// its decisions and operations on that parameter hand over, those on the
// other parameter do not.
void ParameterOfAnElement(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(7)));
  auto* m = new BVE_Macro;
  m->name = L"Check";
  for (const auto& [name, flags] :
       {std::pair{L"a", uint32_t(bve::kVarAssigned)}, std::pair{L"r", bve::kVarAssigned | bve::kVarByRef}}) {
    auto* v = new BVE_Var(name, bve::kTypeS32, BVE_Value());
    v->SetFlags(flags);
    v->SetId(BVE_ID_PARAM | uint32_t(m->params.GetCount()));
    m->params.Add(v, true);
  }
  auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value(int64_t(0)));
  ret->SetFlags(bve::kVarAssigned);
  ret->SetId(BVE_ID_LOCAL | 0u);
  m->locals.Add(ret, true);
  const BVE_Var* a = m->params.Get(0);
  const BVE_Var* r = m->params.Get(1);
  std::vector<BVE_InstrList*> body;
  auto command = [&]() -> BVE_InstrList& {
    BVE_InstrList& list = p.SubCommand();
    body.push_back(&list);
    return list;
  };
  // if r > 8: Return = r - 1 (skipped) ; if a < 2: Return = a * 5 (skipped);
  // Return = (r - 2) ^ Return; Return = (a + 3) ^ Return
  BVE_InstrList& big = command();
  BVE_InstrList& setBig = command();
  BVE_InstrList& small = command();
  BVE_InstrList& setSmall = command();
  BVE_InstrList& mix = command();
  Program::JumpIf(big, Program::Var(r), Program::Const(8), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                  small, false);
  big.Add(new BVE_Instr_Pop);
  Program::Set(setBig, ret, Program::Var(r), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(small, Program::Var(a), Program::Const(2), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  mix, false);
  small.Add(new BVE_Instr_Pop);
  Program::Set(setSmall, ret, Program::Var(a), Program::Const(5), BVE_Op::Mul, K::Signed, K::Signed,
               K::Signed);
  for (const auto& [v, k] : {std::pair{r, int64_t(2)}, std::pair{a, int64_t(3)}}) {
    mix.Add(Program::Var(ret));
    mix.Add(Program::Var(v));
    mix.Add(Program::Const(k));
    mix.Add(BVE_NewOperator(v == r ? BVE_Op::Sub : BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
    mix.Add(Program::Var(ret));
    mix.Add(BVE_NewOperator(BVE_Op::Xor, K::Signed, K::Signed, K::Signed, 1));
    mix.Add(new BVE_Instr_Assign(true));
  }
  command().Add(new BVE_Instr_Return);
  for (BVE_InstrList* l : body) m->list.MergeSourceMap(*l, false);
  m->list.Link();
  p.e.OwnGlobals().macros.Add(m, true);

  // s = s + i; s = Check(i - 1, arr[1]); i = i + 1; back while i < 5.
  BVE_InstrList& head = p.Command();
  Program::Set(head, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(s));
  call.Add(Program::Var(arr));
  call.Add(Program::Const(1));
  call.Add(new BVE_Instr_Array(0));
  call.Add(Program::Var(i));
  call.Add(Program::Const(1));
  call.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 0));
  call.Add(new BVE_Instr_Macro(0, L"Check", 2, 0));
  call.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  head, false);
}

// A macro's statements on its locals and parameters with a right operand
// of every kind (a global, a local, a parameter, a constant) into the left
// operand itself and into another variable, on locals and parameters of
// both signs, and the ones that hand over: a parameter passed by reference
// that is an element of an array on either side, a float right operand and
// a float target, a right operand that loses its value half way and an
// 8-bit right operand. The macro is called from a loop with arguments that
// change.
void ScopeStatementsOfEveryOperandKind(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 6);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(7)));
  auto* m = new BVE_Macro;
  m->name = L"Every";
  const BVE_Var* a = Param(*m, L"a", bve::kTypeS32);
  const BVE_Var* e = Param(*m, L"e", bve::kTypeS32, bve::kVarAssigned | bve::kVarByRef);
  const BVE_Var* u = Param(*m, L"u", bve::kTypeU32);
  const auto local = [&](const wchar_t* name, uint32_t type, int64_t value) {
    return Local(*m, name, type, BVE_Value(value), bve::kVarAssigned);
  };
  const BVE_Var* ret = local(L"Return", bve::kTypeS32, 0);
  const BVE_Var* l = local(L"l", bve::kTypeS32, -3);
  const BVE_Var* w = local(L"w", bve::kTypeU32, 4);
  const BVE_Var* f = local(L"f", bve::kTypeFloat, 2);
  const BVE_Var* b = local(L"b", bve::kTypeU8, 200);
  const BVE_Var* h = local(L"h", bve::kTypeS32, 9);
  struct Statement {
    const BVE_Var* target;
    const BVE_Var* left;
    const BVE_Var* right;  // null: the constant
    int64_t constant;
    BVE_Op op;
  };
  const Statement statements[] = {
      {l, l, a, 0, BVE_Op::Add},
      {l, l, g, 0, BVE_Op::Sub},
      {l, l, w, 0, BVE_Op::Mul},
      {l, l, nullptr, 5, BVE_Op::Xor},
      {ret, l, u, 0, BVE_Op::Add},
      {w, l, g, 0, BVE_Op::Sub},
      {ret, l, h, 0, BVE_Op::Orr},
      {ret, l, nullptr, 3, BVE_Op::Mod},
      {a, a, g, 0, BVE_Op::Add},
      {a, a, l, 0, BVE_Op::Add},
      {a, a, u, 0, BVE_Op::Sub},
      {a, a, nullptr, 255, BVE_Op::And},
      {ret, a, g, 0, BVE_Op::Add},
      {l, a, l, 0, BVE_Op::Mul},
      {ret, a, u, 0, BVE_Op::Sub},
      {w, u, nullptr, 7, BVE_Op::Mod},
      {h, a, ret, 0, BVE_Op::Xor},
      // The ones that hand over.
      {l, l, e, 0, BVE_Op::Add},
      {e, e, nullptr, 1, BVE_Op::Add},
      {ret, a, e, 0, BVE_Op::Sub},
      {ret, l, f, 0, BVE_Op::Add},
      {f, l, a, 0, BVE_Op::Add},
      {ret, ret, b, 0, BVE_Op::Xor},
      {h, a, h, 0, BVE_Op::Add},
  };
  std::vector<BVE_InstrList*> body;
  for (const Statement& st : statements) {
    BVE_InstrList& list = p.SubCommand();
    body.push_back(&list);
    Program::Set(list, st.target, Program::Var(st.left),
                 st.right ? Program::Var(st.right) : Program::Const(st.constant), st.op, K::Signed, K::Signed,
                 K::Signed);
  }
  // h loses its value on the third call, before the statements that read
  // it, and takes it back from the one after them that assigns it.
  BVE_InstrList& unset = p.SubCommand();
  body.insert(body.begin(), &unset);
  unset.Add(new ChangeInstr([](BVE_Core& engine, int run) {
    if (run == 3) engine.TopFrame()->locals.Get(5)->SetFlags(0);
  }));
  BVE_InstrList& back = p.SubCommand();
  body.push_back(&back);
  back.Add(new BVE_Instr_Return);
  for (BVE_InstrList* list : body) m->list.MergeSourceMap(*list, false);
  m->list.Link();
  p.e.OwnGlobals().macros.Add(m, true);

  // s = s + Every(i - 2, arr[1], i); i = i + 1; back while i < 5.
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(g));
  call.Add(Program::Var(i));
  call.Add(Program::Var(arr));
  call.Add(Program::Const(1));
  call.Add(new BVE_Instr_Array(0));
  call.Add(Program::Var(i));
  call.Add(Program::Const(2));
  call.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 0));
  call.Add(new BVE_Instr_Macro(0, L"Every", 3, 0));
  call.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& sum = p.Command();
  Program::Set(sum, s, Program::Var(s), Program::Var(g), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  call, false);
}

// Divisions and remainders by constants in a macro's statements: by 0 (a
// runtime error), by -1 (of the most negative value too), by other negative
// and positive divisors, on negative and positive values of its parameters
// and locals, of both signs, each into its left operand, another local, a
// parameter or a global, the last before the return. The caller's loop
// tests its counter first, which is a 64-bit literal on one run, and gives
// the macro i and i / -1.
void DivisionsByConstantsInFrames(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 0);
  BVE_Var* r = p.Global(L"r", bve::kTypeS32, 0);
  auto* m = new BVE_Macro;
  m->name = L"Divide";
  const BVE_Var* u = Param(*m, L"u", bve::kTypeU32);
  const BVE_Var* a = Param(*m, L"a", bve::kTypeS32);
  const auto local = [&](const wchar_t* name, uint32_t type, int64_t value) {
    return Local(*m, name, type, BVE_Value(value), bve::kVarAssigned);
  };
  const BVE_Var* ret = local(L"Return", bve::kTypeS32, 0);
  const BVE_Var* l = local(L"l", bve::kTypeS32, INT32_MIN);
  const BVE_Var* q = local(L"q", bve::kTypeS32, 0);
  const BVE_Var* w = local(L"w", bve::kTypeU32, 0xFFFFFFF0);
  struct Statement {
    const BVE_Var* target;
    const BVE_Var* left;
    int64_t divisor;
    BVE_Op op;
    K kind;
  };
  const Statement statements[] = {
      // Into another local.
      {q, a, 0, BVE_Op::Div, K::Signed},
      {q, a, 0, BVE_Op::Mod, K::Signed},
      {q, a, -1, BVE_Op::Div, K::Signed},
      {w, a, -1, BVE_Op::Mod, K::Signed},
      {q, l, -1, BVE_Op::Div, K::Signed},
      {w, l, -1, BVE_Op::Mod, K::Signed},
      {q, a, -7, BVE_Op::Div, K::Signed},
      {w, a, -7, BVE_Op::Mod, K::Signed},
      {q, l, 5, BVE_Op::Div, K::Signed},
      {q, l, 3, BVE_Op::Mod, K::Signed},
      {q, w, -3, BVE_Op::Div, K::Signed},
      {q, w, 6, BVE_Op::Mod, K::Signed},
      {q, a, -1, BVE_Op::Div, K::Unsigned},
      {w, a, -1, BVE_Op::Mod, K::Unsigned},
      {q, l, 3, BVE_Op::Mod, K::Unsigned},
      {q, a, 0, BVE_Op::Mod, K::Unsigned},
      // Into the left operand.
      {a, a, -2, BVE_Op::Mod, K::Signed},
      {l, l, -1, BVE_Op::Div, K::Signed},
      {l, l, 0, BVE_Op::Mod, K::Signed},
      {a, a, 7, BVE_Op::Div, K::Signed},
      // Into a parameter and a global.
      {u, l, -1, BVE_Op::Mod, K::Signed},
      {u, a, -5, BVE_Op::Div, K::Signed},
      {g, l, -4, BVE_Op::Div, K::Signed},
      {g, a, 0, BVE_Op::Div, K::Signed},
      {g, q, 3, BVE_Op::Mod, K::Signed},
      {ret, q, -2, BVE_Op::Mod, K::Signed},
  };
  std::vector<BVE_InstrList*> body;
  for (const Statement& st : statements) {
    BVE_InstrList& list = p.SubCommand();
    body.push_back(&list);
    Program::Set(list, st.target, Program::Var(st.left), Program::Const(st.divisor), st.op, st.kind, st.kind,
                 st.kind);
  }
  BVE_InstrList& back = p.SubCommand();
  body.push_back(&back);
  back.Add(new BVE_Instr_Return);
  for (BVE_InstrList* list : body) m->list.MergeSourceMap(*list, false);
  m->list.Link();
  p.e.OwnGlobals().macros.Add(m, true);

  // Until i >= 6: r = Divide(i, i / -1); s = s + r; s = s + g; i = i + 1.
  BVE_InstrList& head = p.Command(true);
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(r));
  call.Add(Program::Var(i));
  call.Add(Program::Var(i));
  call.Add(Program::Const(-1));
  call.Add(BVE_NewOperator(BVE_Op::Div, K::Signed, K::Signed, K::Signed, 0));
  call.Add(new BVE_Instr_Macro(0, L"Divide", 2, 0));
  call.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(r), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(g), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command().Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Var* count = e.OwnGlobals().vars.Get(1);
    const int64_t value = count->GetSigned(0, false, false);
    if (run == 3) count->SetValue(bve::kTypeLiteral, BVE_Value(value));
    if (run == 4) count->SetValue(bve::kTypeS32, BVE_Value(value));
  }));
  p.Command().Add(new BVE_Instr_Goto(&head, 0));
  BVE_InstrList& end = p.Command();
  Program::Set(end, g, Program::Var(g), Program::Var(s), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(head, Program::Var(i), Program::Const(6), BVE_Op::Ge, K::Unsigned, K::Signed, K::Signed, end,
                  false);
}

// A program longer than the stretches the group table counts by: a run of
// unfusable instructions longer than a stretch, then assignments of
// different operands on each variable, whose groups fall on both sides of
// stretch boundaries, in a loop that jumps back over them.
void ManyStretches(Program& p) {
  std::vector<BVE_Var*> v;
  for (int k = 0; k < 6; ++k) {
    const wchar_t* names[] = {L"a", L"b", L"c", L"d", L"e", L"f"};
    v.push_back(p.Global(names[k], bve::kTypeS32, k + 1));
  }
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_InstrList& idle = p.Command();
  for (int k = 0; k < 150; ++k) idle.Add(new BVE_Instr_Nop);
  BVE_InstrList& head = p.Command();
  for (int k = 0; k < 40; ++k) {
    BVE_InstrList& set = p.Command(k % 3 == 0);
    BVE_Var* target = v[size_t(k) % v.size()];
    Program::Set(set, target, Program::Var(v[size_t(k * 5 + 1) % v.size()]), Program::Const(k + 2),
                 k % 2 ? BVE_Op::Add : BVE_Op::Xor, K::Signed, K::Signed, K::Signed, k % 4 != 1);
    if (k % 7 == 3) set.Add(new BVE_Instr_Nop);
    if (k == 20)
      for (int n = 0; n < 70; ++n) set.Add(new BVE_Instr_Nop);
  }
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, head,
                  false);
  head.Add(new BVE_Instr_Nop);
}

// Float arithmetic between the groups of a loop: operators that no group
// takes, one of them on a float array's elements, one whose temporary lies
// beyond the depth the list reserves (the temporaries move), and a float
// division whose divisor reaches 0 (a runtime error in the middle).
void FloatOperatorsBetweenGroups(Program& p) {
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* z = p.Global(L"z", bve::kTypeFloat, 2);
  BVE_Var* q = p.Global(L"q", bve::kTypeFloat, 0);
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(4);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 1);
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  // xs[i % 4] = f * 0.5 + xs[i % 4]
  BVE_InstrList& elem = p.Command();
  auto element = [&] {
    elem.Add(Program::Var(xs));
    elem.Add(Program::Var(i));
    elem.Add(Program::Const(4));
    elem.Add(BVE_NewOperator(BVE_Op::Mod, K::Signed, K::Signed, K::Signed, 1));
    elem.Add(new BVE_Instr_Array(0));
  };
  element();
  elem.Add(Program::Var(f));
  elem.Add(new BVE_Instr_Cell(0.5));
  elem.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
  element();
  elem.Add(BVE_NewOperator(BVE_Op::Add, K::Float, K::Float, K::Float, 6));
  elem.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& div = p.Command();
  div.Add(Program::Var(q));
  div.Add(Program::Var(f));
  div.Add(Program::Var(z));
  div.Add(BVE_NewOperator(BVE_Op::Div, K::Float, K::Float, K::Float, 1));
  div.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& dec = p.Command();
  dec.Add(Program::Var(z));
  dec.Add(Program::Var(z));
  dec.Add(new BVE_Instr_Cell(0.5));
  dec.Add(BVE_NewOperator(BVE_Op::Sub, K::Float, K::Float, K::Float, 0));
  dec.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Var(i), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
}

// A float division whose divisor reaches 0 (a runtime error, which its
// group hands over) before a usual call and its return: x = Step(i),
// Step(n) = n + 1 ahead of its return, in a counted loop. A handler that
// starts polls on the error (see pollOnError) changes what the room was
// measured by, which the calls and returns after it must not hide.
void FloatErrorsBeforeCalls(Program& p) {
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* z = p.Global(L"z", bve::kTypeFloat, 1);
  BVE_Var* q = p.Global(L"q", bve::kTypeFloat, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Macro* step = NewMacro(L"Step", {{L"n", bve::kVarAssigned}}, {L"Return"}, 0);
  const BVE_Var* n = step->params.Get(0);
  BVE_InstrList& body = p.SubCommand();
  Program::Set(body, step->locals.Get(0), Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  BVE_InstrList& ret = p.SubCommand();
  ret.Add(new BVE_Instr_Return);
  step->list.MergeSourceMap(body, false);
  step->list.MergeSourceMap(ret, false);
  step->list.Link();
  p.e.OwnGlobals().macros.Add(step, true);

  BVE_InstrList& div = p.Command();
  div.Add(Program::Var(q));
  div.Add(Program::Var(f));
  div.Add(Program::Var(z));
  div.Add(BVE_NewOperator(BVE_Op::Div, K::Float, K::Float, K::Float, 1));
  div.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& dec = p.Command();
  dec.Add(Program::Var(z));
  dec.Add(Program::Var(z));
  dec.Add(new BVE_Instr_Cell(0.5));
  dec.Add(BVE_NewOperator(BVE_Op::Sub, K::Float, K::Float, K::Float, 0));
  dec.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(x));
  call.Add(Program::Var(i));
  call.Add(new BVE_Instr_Macro(0, L"Step", 1, 0));
  call.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, div, false);
}

// Switch cases and conditional jumps that stand alone, on values of several
// kinds: a signed counter that passes below zero, an unsigned all-ones value
// (matched by a case of 4294967295, not by one of -1), a float and a
// variable never set (reported at each test).
void SwitchesOnValues(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -3);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 0xFFFFFFFFLL);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 2);
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 0, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* b = p.Global(L"b", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_InstrList& step = p.Command();
  Program::Set(step, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& onI = p.Command();
  BVE_InstrList& minusOne = p.Command();
  BVE_InstrList& two = p.Command();
  BVE_InstrList& onU = p.Command();
  BVE_InstrList& allOnes = p.Command();
  BVE_InstrList& onF = p.Command();
  BVE_InstrList& hit = p.Command();
  BVE_InstrList& again = p.Command(true);
  onI.Add(Program::Var(i));
  onI.Add(new BVE_Instr_GotoCase(&minusOne, 0, -1));
  onI.Add(new BVE_Instr_GotoCase(&two, 0, 2));
  onI.Add(new BVE_Instr_Pop);
  onI.Add(new BVE_Instr_Goto(&onU, 0));
  Program::Set(minusOne, a, Program::Var(a), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  minusOne.Add(new BVE_Instr_Goto(&onU, 0));
  Program::Set(two, a, Program::Var(a), Program::Const(4), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  onU.Add(Program::Var(u));
  onU.Add(new BVE_Instr_GotoCase(&again, 0, -1));
  onU.Add(new BVE_Instr_GotoCase(&allOnes, 0, 4294967295LL));
  onU.Add(new BVE_Instr_Pop);
  onU.Add(new BVE_Instr_Goto(&onF, 0));
  Program::Set(allOnes, b, Program::Var(b), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  onF.Add(Program::Var(f));
  onF.Add(new BVE_Instr_GotoCase(&hit, 0, 2));
  onF.Add(new BVE_Instr_Pop);
  onF.Add(Program::Var(y));
  onF.Add(new BVE_Instr_GotoCase(&hit, 0, 0));
  onF.Add(new BVE_Instr_Pop);
  onF.Add(Program::Var(f));
  onF.Add(new BVE_Instr_GotoCond(&hit, 0, false));  // taken: f is not 0
  onF.Add(new BVE_Instr_Pop);
  onF.Add(new BVE_Instr_Goto(&again, 0));
  Program::Set(hit, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(again, Program::Var(i), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, step,
                  false);
}

// Calculation icons' statements: float and integer arithmetic on array
// elements at variable and constant subscripts, unary operators, kept
// targets, a jump after the assignment, and each way a calculation hands
// over to the instructions: a subscript out of range at both ends, an
// unsigned operand of a float operator, a float into an integer target, an
// integer into a float target, an integer element target, a variable never
// set, a division by zero, two operators sharing one temporary, and an
// operand whose type changes between runs (a 32-bit integer, a 64-bit
// literal, an 8-bit variable, then a float again).
void Calculations(Program& p) {
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(4);
  BVE_Var* ys = p.Global(L"ys", bve::kTypeFloat, 0);
  ys->AddDimension(4);
  BVE_Var* ns = p.Global(L"ns", bve::kTypeS32, 0);
  ns->AddDimension(4);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* g = p.Global(L"g", bve::kTypeFloat, 0);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 2);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 3);
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 0, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -2);
  using Op = BVE_Op;
  auto var = [](BVE_InstrList& l, const BVE_Var* v) { l.Add(Program::Var(v)); };
  auto op = [](BVE_InstrList& l, Op o, K r, K a, K b, uint32_t slot) {
    l.Add(BVE_NewOperator(o, r, a, b, slot));
  };
  auto element = [&](BVE_InstrList& l, const BVE_Var* array, const BVE_Var* sub) {
    var(l, array);
    var(l, sub);
    l.Add(new BVE_Instr_Array(0));
  };
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), Op::Add, K::Signed, K::Signed, K::Signed);
  // ys[i] = ys[i] * 0.5 + xs[i]
  BVE_InstrList& scale = p.Command();
  element(scale, ys, i);
  element(scale, ys, i);
  scale.Add(new BVE_Instr_Cell(0.5));
  op(scale, Op::Mul, K::Float, K::Float, K::Float, 0);
  element(scale, xs, i);
  op(scale, Op::Add, K::Float, K::Float, K::Float, 1);
  scale.Add(new BVE_Instr_Assign(true));
  // xs[u] = -ys[3] + f + i, the target kept for the Pop
  BVE_InstrList& neg = p.Command(true);
  element(neg, xs, u);
  var(neg, ys);
  neg.Add(Program::Const(3));
  neg.Add(new BVE_Instr_Array(0));
  op(neg, Op::Neg, K::Float, K::Float, K::None, 0);
  var(neg, f);
  op(neg, Op::Add, K::Float, K::Float, K::Float, 0);
  var(neg, i);
  op(neg, Op::Add, K::Float, K::Float, K::Float, 1);
  neg.Add(new BVE_Instr_Assign(false));
  // s = s + ns[2] * 2 - ns[i] + (f > 1.5)
  BVE_InstrList& sum = p.Command(true);
  var(sum, s);
  var(sum, s);
  var(sum, ns);
  sum.Add(Program::Const(2));
  sum.Add(new BVE_Instr_Array(0));
  sum.Add(Program::Const(2));
  op(sum, Op::Mul, K::Signed, K::Signed, K::Signed, 1);
  op(sum, Op::Add, K::Signed, K::Signed, K::Signed, 0);
  element(sum, ns, i);
  op(sum, Op::Sub, K::Signed, K::Signed, K::Signed, 1);
  var(sum, f);
  sum.Add(new BVE_Instr_Cell(1.5));
  op(sum, Op::Gt, K::Unsigned, K::Float, K::Float, 0);
  op(sum, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  sum.Add(new BVE_Instr_Assign(false));
  // ns[u] = ns[u] + (f < 2.0), then a jump to the next command
  BVE_InstrList& store = p.Command();
  BVE_InstrList& mixed = p.Command();
  element(store, ns, u);
  element(store, ns, u);
  var(store, f);
  store.Add(new BVE_Instr_Cell(2.0));
  op(store, Op::Lt, K::Unsigned, K::Float, K::Float, 1);
  op(store, Op::Add, K::Signed, K::Signed, K::Signed, 0);
  store.Add(new BVE_Instr_Assign(true));
  store.Add(new BVE_Instr_Goto(&mixed, 0));
  // n = f * 2.0 + g; g = u * 0.5 + f; g = g + i * 2 + (f < 0.5)
  var(mixed, n);
  var(mixed, f);
  mixed.Add(new BVE_Instr_Cell(2.0));
  op(mixed, Op::Mul, K::Float, K::Float, K::Float, 0);
  var(mixed, g);
  op(mixed, Op::Add, K::Float, K::Float, K::Float, 1);
  mixed.Add(new BVE_Instr_Assign(true));
  var(mixed, g);
  var(mixed, u);
  mixed.Add(new BVE_Instr_Cell(0.5));
  op(mixed, Op::Mul, K::Float, K::Float, K::Float, 0);
  var(mixed, f);
  op(mixed, Op::Add, K::Float, K::Float, K::Float, 1);
  mixed.Add(new BVE_Instr_Assign(true));
  var(mixed, g);
  var(mixed, g);
  var(mixed, i);
  mixed.Add(Program::Const(2));
  op(mixed, Op::Mul, K::Signed, K::Signed, K::Signed, 0);
  op(mixed, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  var(mixed, f);
  mixed.Add(new BVE_Instr_Cell(0.5));
  op(mixed, Op::Lt, K::Unsigned, K::Float, K::Float, 0);
  op(mixed, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  mixed.Add(new BVE_Instr_Assign(true));
  // n = 12 / d + (f >= 0.0); s = s + y * 0 + (f != 9.5); d = d - 1 (d
  // reaches 0; y is never set)
  BVE_InstrList& errors = p.Command();
  var(errors, n);
  errors.Add(Program::Const(12));
  var(errors, d);
  op(errors, Op::Div, K::Signed, K::Signed, K::Signed, 0);
  var(errors, f);
  errors.Add(new BVE_Instr_Cell(0.0));
  op(errors, Op::Ge, K::Unsigned, K::Float, K::Float, 1);
  op(errors, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  errors.Add(new BVE_Instr_Assign(true));
  var(errors, s);
  var(errors, s);
  var(errors, y);
  errors.Add(Program::Const(0));
  op(errors, Op::Mul, K::Signed, K::Signed, K::Signed, 0);
  op(errors, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  var(errors, f);
  errors.Add(new BVE_Instr_Cell(9.5));
  op(errors, Op::Ne, K::Unsigned, K::Float, K::Float, 0);
  op(errors, Op::Add, K::Signed, K::Signed, K::Signed, 1);
  errors.Add(new BVE_Instr_Assign(true));
  Program::Set(errors, d, Program::Var(d), Program::Const(1), Op::Sub, K::Signed, K::Signed, K::Signed);
  // g = f * f + f * f, both products in one temporary
  BVE_InstrList& shared = p.Command();
  var(shared, g);
  var(shared, f);
  var(shared, f);
  op(shared, Op::Mul, K::Float, K::Float, K::Float, 0);
  var(shared, f);
  var(shared, f);
  op(shared, Op::Mul, K::Float, K::Float, K::Float, 0);
  op(shared, Op::Add, K::Float, K::Float, K::Float, 1);
  shared.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Var* f = e.OwnGlobals().vars.Get(3);
    switch (run) {
      case 2: f->SetValue(bve::kTypeS32, BVE_Value(int64_t(-2))); break;
      case 3: f->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(5))); break;
      case 4: f->SetValue(bve::kTypeU8, BVE_Value(uint64_t(6))); break;
      case 5: f->SetValue(bve::kTypeFloat, BVE_Value(1.5)); break;
      default: break;
    }
  }));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inc, false);
}

// Integer calculations on variables and array elements of the narrow
// types, each wrapping at its width: "ub = ub + ua * 3" into an unsigned
// 16-bit variable, "f = !f" on a boolean, element targets of unsigned and
// signed 8-bit arrays and of a boolean array (given 2, 4 or 6: 1), a
// 32-bit element made of two narrow ones, a signed 16-bit and a 32-bit
// variable made of narrow elements, at the subscripts of an unsigned 8-bit
// counter that wraps; a subscript that starts out of range below and ends
// out of range above, and an operand that turns float, then 16-bit,
// between runs.
void NarrowCalculations(Program& p) {
  BVE_Var* ua = p.Global(L"ua", bve::kTypeU8, 250);
  BVE_Var* ub = p.Global(L"ub", bve::kTypeU16, 65530);
  BVE_Var* sa = p.Global(L"sa", bve::kTypeS8, -120);
  BVE_Var* sb = p.Global(L"sb", bve::kTypeS16, 32700);
  BVE_Var* f = p.Global(L"f", bve::kTypeBool, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* k = p.Global(L"k", bve::kTypeU8, 253);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -1);
  BVE_Var* bu = p.Global(L"bu", bve::kTypeU8, 0);
  bu->AddDimension(4);
  bu->SetElement(1, BVE_Value(uint64_t(200)));
  BVE_Var* bs = p.Global(L"bs", bve::kTypeS8, 0);
  bs->AddDimension(4);
  bs->SetElement(2, BVE_Value(int64_t(-100)));
  BVE_Var* bb = p.Global(L"bb", bve::kTypeBool, 0);
  bb->AddDimension(4);
  BVE_Var* ns = p.Global(L"ns", bve::kTypeS32, 0);
  ns->AddDimension(4);
  // The operand that changes shape, last: see ReplaceLast.
  BVE_Var* w = p.Global(L"w", bve::kTypeU8, 9);
  using Op = BVE_Op;
  auto var = [](BVE_InstrList& l, const BVE_Var* v) { l.Add(Program::Var(v)); };
  auto op = [](BVE_InstrList& l, Op o, K r, K a, K b, uint32_t slot) {
    l.Add(BVE_NewOperator(o, r, a, b, slot));
  };
  // array[sub % 4], its subscript's remainder in temporary 1
  auto element = [&](BVE_InstrList& l, const BVE_Var* array, const BVE_Var* sub) {
    var(l, array);
    var(l, sub);
    l.Add(Program::Const(4));
    op(l, Op::Mod, K::Signed, K::Signed, K::Signed, 1);
    l.Add(new BVE_Instr_Array(0));
  };
  BVE_InstrList& body = p.Command();
  // ub = ub + ua * 3
  var(body, ub);
  var(body, ub);
  var(body, ua);
  body.Add(Program::Const(3));
  op(body, Op::Mul, K::Unsigned, K::Unsigned, K::Unsigned, 0);
  op(body, Op::Add, K::Unsigned, K::Unsigned, K::Unsigned, 1);
  body.Add(new BVE_Instr_Assign(true));
  // f = !f
  var(body, f);
  var(body, f);
  op(body, Op::Bnot, K::Unsigned, K::Unsigned, K::None, 0);
  body.Add(new BVE_Instr_Assign(true));
  // bu[i] = bu[i] + ua + w (i runs out of range at both ends)
  var(body, bu);
  var(body, i);
  body.Add(new BVE_Instr_Array(0));
  var(body, bu);
  var(body, i);
  body.Add(new BVE_Instr_Array(0));
  var(body, ua);
  op(body, Op::Add, K::Unsigned, K::Unsigned, K::Unsigned, 0);
  var(body, w);
  op(body, Op::Add, K::Unsigned, K::Unsigned, K::Unsigned, 1);
  body.Add(new BVE_Instr_Assign(true));
  // bs[k % 4] = bs[k % 4] - sa * 2
  element(body, bs, k);
  element(body, bs, k);
  var(body, sa);
  body.Add(Program::Const(2));
  op(body, Op::Mul, K::Signed, K::Signed, K::Signed, 0);
  op(body, Op::Sub, K::Signed, K::Signed, K::Signed, 1);
  body.Add(new BVE_Instr_Assign(true));
  // bb[k % 4] = ua & 6
  element(body, bb, k);
  var(body, ua);
  body.Add(Program::Const(6));
  op(body, Op::And, K::Unsigned, K::Unsigned, K::Unsigned, 0);
  body.Add(new BVE_Instr_Assign(true));
  // ns[k % 4] = bu[k % 4] + bs[k % 4]
  element(body, ns, k);
  element(body, bu, k);
  element(body, bs, k);
  op(body, Op::Add, K::Signed, K::Signed, K::Signed, 0);
  body.Add(new BVE_Instr_Assign(true));
  // sb = sb - bs[k % 4] * 300; s = s + bu[k % 4] * bb[k % 4] - sb
  var(body, sb);
  var(body, sb);
  element(body, bs, k);
  body.Add(Program::Const(300));
  op(body, Op::Mul, K::Signed, K::Signed, K::Signed, 0);
  op(body, Op::Sub, K::Signed, K::Signed, K::Signed, 0);
  body.Add(new BVE_Instr_Assign(true));
  var(body, s);
  var(body, s);
  element(body, bu, k);
  element(body, bb, k);
  op(body, Op::Mul, K::Signed, K::Signed, K::Signed, 0);
  op(body, Op::Add, K::Signed, K::Signed, K::Signed, 0);
  var(body, sb);
  op(body, Op::Sub, K::Signed, K::Signed, K::Signed, 0);
  body.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    if (run == 2) ReplaceLast(e.OwnGlobals().vars, bve::kTypeFloat, 0);
    if (run == 3) ReplaceLast(e.OwnGlobals().vars, bve::kTypeU16, 40000);
  }));
  BVE_InstrList& step = p.Command();
  Program::Set(step, k, Program::Var(k), Program::Const(1), Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(step, i, Program::Var(i), Program::Const(1), Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, body,
                  false);
}

// A float array replacing the last global, of the same name and id, in
// the element type given, with 7 in its element 2.
void ReplaceLastByArray(BVE_ObjPtrs<BVE_Var>& vars, uint32_t type) {
  ReplaceLast(vars, type, 0);
  BVE_Var* v = vars.Get(vars.GetCount() - 1);
  v->AddDimension(8);
  v->SetElement(2, bve::IsFloat(type) ? BVE_Value(7.0) : BVE_Value(int64_t(7)));
}

// Float calculations whose steps are of shapes known when they are built:
// the target read again, one subscript variable read for several elements
// with another between them, constant subscripts (a 64-bit literal among
// them), a constant variable (its temporaries keep the constant flag), a
// 32-bit integer scalar and constant read as floats, a local target, a
// unary operator and a kept target; and between runs the shapes they meet
// instead: a float subscript, an integer array, a divisor of 0, an
// unsigned operand, an array and a target never set, an array turned
// scalar.
void FloatForms(Program& p) {
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(8);
  xs->SetElement(3, BVE_Value(1.25));
  BVE_Var* ys = p.Global(L"ys", bve::kTypeFloat, 0);
  ys->AddDimension(8);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* k = p.Global(L"k", bve::kTypeFloat, 2, bve::kVarAssigned | bve::kVarConst);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 5);
  BVE_Var* u = p.Global(L"u", bve::kTypeU32, 1);
  BVE_Var* j = p.Global(L"j", bve::kTypeS32, 2);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -2);
  BVE_Var* zs = p.Global(L"zs", bve::kTypeFloat, 0);
  zs->AddDimension(8);
  BVE_Var* g = p.Local(L"g", bve::kTypeFloat, 1);
  using Op = BVE_Op;
  auto var = [](BVE_InstrList& l, const BVE_Var* v) { l.Add(Program::Var(v)); };
  auto op = [](BVE_InstrList& l, Op o, uint32_t slot) {
    l.Add(BVE_NewOperator(o, K::Float, K::Float, o == Op::Neg ? K::None : K::Float, slot));
  };
  auto element = [&](BVE_InstrList& l, const BVE_Var* array, BVE_Instr* sub) {
    var(l, array);
    l.Add(sub);
    l.Add(new BVE_Instr_Array(0));
  };
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), Op::Add, K::Signed, K::Signed, K::Signed);
  // ys[i] = xs[j] * ys[i] - zs[i] / f
  BVE_InstrList& mix = p.Command();
  element(mix, ys, Program::Var(i));
  element(mix, xs, Program::Var(j));
  element(mix, ys, Program::Var(i));
  op(mix, Op::Mul, 0);
  element(mix, zs, Program::Var(i));
  var(mix, f);
  op(mix, Op::Div, 1);
  op(mix, Op::Sub, 0);
  mix.Add(new BVE_Instr_Assign(true));
  // xs[1] = -xs[4294967299] + ys[u], the target kept for the Pop
  BVE_InstrList& neg = p.Command(true);
  element(neg, xs, Program::Const(1));
  element(neg, xs, Program::Const(4294967299LL));
  op(neg, Op::Neg, 0);
  element(neg, ys, Program::Var(u));
  op(neg, Op::Add, 1);
  neg.Add(new BVE_Instr_Assign(false));
  // f = f * k + n; g = 0.1 * 3 + g; xs[j] = zs[j] + xs[j] * k
  BVE_InstrList& scalars = p.Command();
  var(scalars, f);
  var(scalars, f);
  var(scalars, k);
  op(scalars, Op::Mul, 0);
  var(scalars, n);
  op(scalars, Op::Add, 1);
  scalars.Add(new BVE_Instr_Assign(true));
  var(scalars, g);
  scalars.Add(new BVE_Instr_Cell(0.1));
  scalars.Add(new BVE_Instr_Cell(BVE_Var(L"", bve::kTypeS32, BVE_Value(int64_t(3)))));
  op(scalars, Op::Mul, 0);
  var(scalars, g);
  op(scalars, Op::Add, 1);
  scalars.Add(new BVE_Instr_Assign(true));
  element(scalars, xs, Program::Var(j));
  element(scalars, zs, Program::Var(j));
  element(scalars, xs, Program::Var(j));
  var(scalars, k);
  op(scalars, Op::Mul, 0);
  op(scalars, Op::Add, 1);
  scalars.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_ObjPtrs<BVE_Var>& vars = e.OwnGlobals().vars;
    BVE_Var* xs = vars.Get(0);
    BVE_Var* ys = vars.Get(1);
    BVE_Var* f = vars.Get(2);
    BVE_Var* n = vars.Get(4);
    BVE_Var* u = vars.Get(5);
    switch (run) {
      case 2: u->SetValue(bve::kTypeFloat, BVE_Value(1.5)); break;
      case 3:
        u->SetValue(bve::kTypeU32, BVE_Value(uint64_t(2)));
        ReplaceLastByArray(vars, bve::kTypeS32);
        break;
      case 4:
        f->SetValue(bve::kTypeFloat, BVE_Value(0.0));
        n->SetValue(bve::kTypeU32, BVE_Value(uint64_t(9)));
        break;
      case 5:
        f->SetValue(bve::kTypeFloat, BVE_Value(2.5));
        n->SetValue(bve::kTypeS32, BVE_Value(int64_t(-7)));
        ReplaceLastByArray(vars, bve::kTypeFloat);
        break;
      case 6: ys->SetFlags(ys->Flags() & ~bve::kVarHasValue); break;
      case 7: xs->SetValue(bve::kTypeFloat, BVE_Value(4.0)); break;
      case 8: f->SetFlags(f->Flags() & ~bve::kVarHasValue); break;
      default: break;
    }
  }));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inc, false);
}

// Float calculations that are chains, each operator on the result before
// it and one value: of one operator (an element target whose subscript runs
// out of range at both ends), of three (a division, a 32-bit integer read
// as a float), of four (the target's own value last, constant operands
// only but for it), and of six, more than the runner without a loop takes
// (every operator in one temporary); and between runs the shapes they meet
// instead: a divisor of 0, an unsigned operand, a float subscript, a
// 32-bit integer where a float was, an element never set, a constant
// target.
void FloatChains(Program& p) {
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(4);
  xs->SetElement(3, BVE_Value(1.25));
  BVE_Var* zs = p.Global(L"zs", bve::kTypeFloat, 0);
  zs->AddDimension(4);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* g = p.Global(L"g", bve::kTypeFloat, 1);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 5);
  BVE_Var* j = p.Global(L"j", bve::kTypeS32, 1);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, -2);
  using Op = BVE_Op;
  auto var = [](BVE_InstrList& l, const BVE_Var* v) { l.Add(Program::Var(v)); };
  auto op = [](BVE_InstrList& l, Op o, uint32_t slot) {
    l.Add(BVE_NewOperator(o, K::Float, K::Float, K::Float, slot));
  };
  auto element = [&](BVE_InstrList& l, const BVE_Var* array, const BVE_Var* sub) {
    var(l, array);
    var(l, sub);
    l.Add(new BVE_Instr_Array(0));
  };
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), Op::Add, K::Signed, K::Signed, K::Signed);
  // xs[i] = xs[i] * 0.5
  BVE_InstrList& one = p.Command();
  element(one, xs, i);
  element(one, xs, i);
  one.Add(new BVE_Instr_Cell(0.5));
  op(one, Op::Mul, 0);
  one.Add(new BVE_Instr_Assign(true));
  // zs[j] = zs[j] / f - xs[j] + n
  BVE_InstrList& three = p.Command();
  element(three, zs, j);
  element(three, zs, j);
  var(three, f);
  op(three, Op::Div, 0);
  element(three, xs, j);
  op(three, Op::Sub, 1);
  var(three, n);
  op(three, Op::Add, 0);
  three.Add(new BVE_Instr_Assign(true));
  // f = 2.0 * 0.25 + 1.0 - 0.5 + f, the target kept for the Pop
  BVE_InstrList& four = p.Command(true);
  var(four, f);
  four.Add(new BVE_Instr_Cell(2.0));
  four.Add(new BVE_Instr_Cell(0.25));
  op(four, Op::Mul, 0);
  four.Add(new BVE_Instr_Cell(1.0));
  op(four, Op::Add, 1);
  four.Add(new BVE_Instr_Cell(0.5));
  op(four, Op::Sub, 0);
  var(four, f);
  op(four, Op::Add, 1);
  four.Add(new BVE_Instr_Assign(false));
  // g = g + 1.5 - f + xs[3] * 0.5 - n + zs[j]
  BVE_InstrList& six = p.Command();
  var(six, g);
  var(six, g);
  six.Add(new BVE_Instr_Cell(1.5));
  op(six, Op::Add, 0);
  var(six, f);
  op(six, Op::Sub, 0);
  var(six, xs);
  six.Add(Program::Const(3));
  six.Add(new BVE_Instr_Array(0));
  op(six, Op::Add, 0);
  six.Add(new BVE_Instr_Cell(0.5));
  op(six, Op::Mul, 0);
  var(six, n);
  op(six, Op::Sub, 0);
  element(six, zs, j);
  op(six, Op::Add, 0);
  six.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_ObjPtrs<BVE_Var>& vars = e.OwnGlobals().vars;
    BVE_Var* zs = vars.Get(1);
    BVE_Var* f = vars.Get(2);
    BVE_Var* n = vars.Get(4);
    BVE_Var* j = vars.Get(5);
    switch (run) {
      case 2: f->SetValue(bve::kTypeFloat, BVE_Value(0.0)); break;
      case 3: n->SetValue(bve::kTypeU32, BVE_Value(uint64_t(9))); break;
      case 4:
        n->SetValue(bve::kTypeS32, BVE_Value(int64_t(-3)));
        j->SetValue(bve::kTypeFloat, BVE_Value(2.0));
        break;
      case 5:
        j->SetValue(bve::kTypeS32, BVE_Value(int64_t(2)));
        f->SetValue(bve::kTypeS32, BVE_Value(int64_t(4)));
        break;
      case 6:
        f->SetValue(bve::kTypeFloat, BVE_Value(1.5));
        zs->SetFlags(zs->Flags() & ~bve::kVarHasValue);
        break;
      case 7:
        zs->SetFlags(zs->Flags() | bve::kVarHasValue);
        f->SetFlags(f->Flags() | bve::kVarConst);
        break;
      default: break;
    }
  }));
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inc, false);
}

// Calls whose arguments and results take every way a call binds and
// returns them: 32-bit integers by value, a constant to a parameter passed
// by reference, a variable without a value to one passed by value (read
// as it is) and to one passed by reference (reported), a float to an
// integer parameter and the other way round, a variable and an array
// element passed by reference or by value, results of several types and
// none, a variable without a value to a macro that never reads it (reported
// as the call is made), a call of no macro (a void result in its place), in
// a loop whose groups surround the calls.
void CallsOfEveryShape(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 3);
  BVE_Var* y = p.Global(L"y", bve::kTypeFloat, 2);
  BVE_Var* u = p.Global(L"u", bve::kTypeS32, 0, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(40)));
  struct ParamShape {
    const wchar_t* name;
    uint32_t type;
    uint32_t flags;
  };
  constexpr uint32_t kByRef = bve::kVarAssigned | bve::kVarByRef;
  // A macro that adds each integer parameter to s, sets its return value
  // (of `returns`, none when 0) to its first parameter plus 1, adds 5 to a
  // parameter passed by reference, and returns; without `useParams` it adds
  // 1 to s instead of reading its parameters.
  auto callee = [&](const wchar_t* name, std::vector<ParamShape> params, uint32_t returns, bool useParams = true) {
    auto* m = new BVE_Macro;
    m->name = name;
    for (const ParamShape& ps : params) {
      auto* v = new BVE_Var(ps.name, ps.type, BVE_Value());
      v->SetFlags(ps.flags);
      v->SetId(BVE_ID_PARAM | uint32_t(m->params.GetCount()));
      m->params.Add(v, true);
    }
    if (returns) {
      auto* r = new BVE_Var(L"Return", returns, BVE_Value(int64_t(0)));
      r->SetFlags(bve::kVarAssigned);
      r->SetId(BVE_ID_LOCAL);
      m->locals.Add(r, true);
    }
    auto command = [&]() -> BVE_InstrList& { return p.SubCommand(); };
    for (size_t i = 0; i < params.size() && useParams; ++i) {
      const BVE_Var* param = m->params.Get(i);
      BVE_InstrList& l = command();
      if (param->Flags() & bve::kVarByRef)
        Program::Set(l, param, Program::Var(param), Program::Const(5), BVE_Op::Add, K::Signed, K::Signed,
                     K::Signed);
      else if (!bve::IsFloat(param->Type()))
        Program::Set(l, s, Program::Var(s), Program::Var(param), BVE_Op::Add, K::Signed, K::Signed,
                     K::Signed);
      m->list.MergeSourceMap(l, false);
    }
    if (!useParams) {  // s = s + 1 instead
      BVE_InstrList& l = command();
      Program::Set(l, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      m->list.MergeSourceMap(l, false);
    }
    if (returns) {
      BVE_InstrList& l = command();
      Program::Set(l, m->locals.Get(0), params.empty() ? Program::Const(6) : Program::Var(m->params.Get(0)),
                   Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      m->list.MergeSourceMap(l, false);
    }
    BVE_InstrList& ret = command();
    ret.Add(new BVE_Instr_Return);
    m->list.MergeSourceMap(ret, false);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  callee(L"Ints",
         {{L"a", bve::kTypeS32, bve::kVarAssigned},
          {L"k", bve::kTypeS32, kByRef},
          {L"n", bve::kTypeS32, bve::kVarAssigned}},
         bve::kTypeS32);  // 0
  callee(L"Mixed", {{L"a", bve::kTypeS32, bve::kVarAssigned}, {L"f", bve::kTypeFloat, bve::kVarAssigned}},
         bve::kTypeFloat);                                                      // 1
  callee(L"ByRef", {{L"r", bve::kTypeS32 | bve::kFlagByRef, kByRef}}, 0);       // 2
  callee(L"Plain", {{L"r", bve::kTypeS32, kByRef}}, bve::kTypeU8);              // 3
  callee(L"Value", {{L"a", bve::kTypeS32, bve::kVarAssigned}}, bve::kTypeS16);  // 4
  callee(L"None", {}, bve::kTypeS32);                                           // 5
  callee(L"Skip", {{L"r", bve::kTypeS32, kByRef}}, 0, false);                    // 6

  auto call = [&](BVE_InstrList& l, int32_t index, const wchar_t* name, int32_t count) {
    l.Add(new BVE_Instr_Macro(index, name, count, 0));
  };
  // x = Ints(x, 9, u)
  BVE_InstrList& ints = p.Command();
  ints.Add(Program::Var(x));
  ints.Add(Program::Var(u));
  ints.Add(Program::Const(9));
  ints.Add(Program::Var(x));
  call(ints, 0, L"Ints", 3);
  ints.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& sum = p.Command();
  Program::Set(sum, s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  // Skip(u): a variable without a value to a parameter passed by
  // reference, reported as the call is made (Skip does not read it)
  BVE_InstrList& skip = p.Command(true);
  skip.Add(Program::Var(u));
  call(skip, 6, L"Skip", 1);
  // y = Mixed(y, x): a float to the integer, an integer to the float
  BVE_InstrList& mixed = p.Command();
  mixed.Add(Program::Var(y));
  mixed.Add(Program::Var(x));
  mixed.Add(Program::Var(y));
  call(mixed, 1, L"Mixed", 2);
  mixed.Add(new BVE_Instr_Assign(true));
  // ByRef(x); Plain(u): the variable itself, then one without a value
  BVE_InstrList& byRef = p.Command(true);
  byRef.Add(Program::Var(x));
  call(byRef, 2, L"ByRef", 1);
  BVE_InstrList& plain = p.Command(true);
  plain.Add(Program::Var(u));
  call(plain, 3, L"Plain", 1);
  // x = Value(arr[1]); s = s + None()
  BVE_InstrList& value = p.Command();
  value.Add(Program::Var(x));
  value.Add(Program::Var(arr));
  value.Add(Program::Const(1));
  value.Add(new BVE_Instr_Array(0));
  call(value, 4, L"Value", 1);
  value.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& none = p.Command();
  none.Add(Program::Var(s));
  none.Add(Program::Var(s));
  call(none, 5, L"None", 0);
  none.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 1));
  none.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& missing = p.Command(true);
  call(missing, -1, L"Missing", 0);
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(c), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  ints, false);
}

// A macro called from a loop while it changes: between calls the caller
// renames the macro's parameter, gives its local another size, replaces
// the local by an array, and adds a local and takes it away again; inside
// the calls the callee renames its frame's local and parameter and makes
// its local an array before it returns (as the debugger or an API may).
// The callee notes the names and shapes its frame shows on every call; a
// parameter passed by reference is an element of a global array.
void CallsAfterTheirMacroChanges(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  p.Global(L"seen", bve::kTypeS32, 0);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(40)));
  auto* m = new BVE_Macro;
  m->name = L"Chg";
  for (const auto& [name, flags] :
       {std::pair{L"a", bve::kVarAssigned}, std::pair{L"r", bve::kVarAssigned | bve::kVarByRef}}) {
    auto* v = new BVE_Var(name, bve::kTypeS32, BVE_Value());
    v->SetFlags(flags);
    v->SetId(BVE_ID_PARAM | uint32_t(m->params.GetCount()));
    m->params.Add(v, true);
  }
  auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value(int64_t(0)));
  ret->SetFlags(bve::kVarAssigned);
  ret->SetId(BVE_ID_LOCAL);
  m->locals.Add(ret, true);
  const BVE_Var* a = m->params.Get(0);
  const BVE_Var* r = m->params.Get(1);
  auto command = [&]() -> BVE_InstrList& { return p.SubCommand(); };
  std::vector<BVE_InstrList*> body;
  body.push_back(&command());
  Program::Set(*body.back(), s, Program::Var(s), Program::Var(a), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  body.push_back(&command());
  Program::Set(*body.back(), r, Program::Var(r), Program::Const(5), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  body.push_back(&command());
  Program::Set(*body.back(), m->locals.Get(0), Program::Var(a), Program::Const(1), BVE_Op::Add, K::Signed,
               K::Signed, K::Signed);
  body.push_back(&command());
  body.back()->Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Frame& f = *e.TopFrame();
    BVE_Var* seen = e.OwnGlobals().vars.Get(3);
    int64_t note = seen->GetSigned(0, false, false) * 31;
    for (size_t k = 0; k < f.params.GetCount(); ++k)
      note = note * 7 + int64_t(f.params.Get(k)->Name().size());
    BVE_Var* local = f.locals.Get(0);
    note = note * 7 + int64_t(local->Name().size()) * 3 + local->DimCount();
    seen->SetElement(0, BVE_Value(note));
    switch (run) {
      case 2: local->SetName(L"Renamed"); break;
      case 3: f.params.Get(0)->SetName(L"q"); break;
      case 4:
        local->SetTypeCode(bve::kTypeS32 | bve::kFlagArray);
        local->AddDimension(2);
        break;
      default: break;
    }
  }));
  body.push_back(&command());
  body.back()->Add(new BVE_Instr_Return);
  for (BVE_InstrList* l : body) m->list.MergeSourceMap(*l, false);
  m->list.Link();
  p.e.OwnGlobals().macros.Add(m, true);

  // t = Chg(c, arr[1])
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(t));
  call.Add(Program::Var(arr));
  call.Add(Program::Const(1));
  call.Add(new BVE_Instr_Array(0));
  call.Add(Program::Var(c));
  call.Add(new BVE_Instr_Macro(0, L"Chg", 2, 0));
  call.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& change = p.Command();
  change.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Macro& record = *e.OwnGlobals().macros.Get(0);
    switch (run) {
      case 2: record.params.Get(0)->SetName(L"b"); break;
      case 3: record.locals.Get(0)->SetValue(bve::kTypeS16, BVE_Value(int64_t(-4))); break;
      case 5: {
        BVE_Var* local = record.locals.Get(0);
        local->SetTypeCode(bve::kTypeS32 | bve::kFlagArray);
        local->AddDimension(2);
        local->SetElement(1, BVE_Value(int64_t(9)));
        break;
      }
      case 6: ReplaceLast(record.locals, bve::kTypeS32, 12); break;
      case 7: {
        // Another count of locals: the calls take frames of another layout,
        // then those of the first again.
        auto* extra = new BVE_Var(L"Extra", bve::kTypeS32, BVE_Value(int64_t(3)));
        extra->SetFlags(bve::kVarAssigned);
        extra->SetId(BVE_ID_LOCAL | 1);
        record.locals.Add(extra, true);
        break;
      }
      case 8: record.locals.RemoveAt(1); break;
      default: break;
    }
  }));
  BVE_InstrList& sum = p.Command();
  Program::Set(sum, s, Program::Var(s), Program::Var(t), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& count = p.Command();
  Program::Set(count, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);
  Program::JumpIf(test, Program::Var(c), Program::Const(10), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  call, false);
}

// Group icons as the flowchart lays them out, inside a while loop: each
// group's opening marker and closing Pop are ranges of its command (of
// kinds 0 and 1). The outer group holds an assignment, the inner group (a
// float calculation) and another assignment; the loop's jump back follows
// the outer group's closing Pop. Every statement drops its target, so that
// the closing Pops drop what lies below: the loop's head leaves a cell
// there, and so does its test while the loop goes on.
void NestedGroups(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 1);
  BVE_Var* k = p.Global(L"k", bve::kTypeS32, 0);
  BVE_InstrList& head = p.Command();  // 0-2: k = 9, kept; 3-6: the loop's test
  head.Add(Program::Var(k));
  head.Add(Program::Const(9));
  head.Add(new BVE_Instr_Assign(false));
  p.Command().Add(new BVE_Instr_Nop);  // 7: the outer group opens
  BVE_InstrList& inc = p.Command();    // 8-12
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command().Add(new BVE_Instr_Nop);  // 13: the inner group opens
  BVE_InstrList& calc = p.Command();   // 14-20: f = f * 0.5 + i
  calc.Add(Program::Var(f));
  calc.Add(Program::Var(f));
  calc.Add(new BVE_Instr_Cell(0.5));
  calc.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
  calc.Add(Program::Var(i));
  calc.Add(BVE_NewOperator(BVE_Op::Add, K::Float, K::Float, K::Float, 1));
  calc.Add(new BVE_Instr_Assign(true));
  p.Range(3, 1).Add(new BVE_Instr_Pop);  // 21: the inner group closes
  BVE_InstrList& add = p.Command();      // 22-26
  Program::Set(add, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Range(1, 1).Add(new BVE_Instr_Pop);  // 27: the outer group closes
  BVE_InstrList& back = p.Command();     // 28: the loop's jump back
  back.Add(new BVE_Instr_Goto(&head, 0));
  BVE_InstrList& end = p.Command();
  end.Add(new BVE_Instr_Nop);
  Program::JumpIf(head, Program::Var(i), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, end,
                  true);
}

// A decision that ends a group icon's body: the first branch's statement
// keeps its target and jumps to the closing Pop (here a range of kind 1 of
// the decision's command), the second drops its target and runs on into
// the Pop, which then finds the stack empty.
void JumpOntoAClosingPop(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_InstrList& head = p.Command();  // 0-4
  Program::Set(head, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& test = p.Command(true);  // 5-9
  BVE_InstrList& no = p.Command();        // 10-15
  BVE_InstrList& yes = p.Command();       // 16-20
  BVE_InstrList& closing = p.Range(1, 1);
  closing.Add(new BVE_Instr_Pop);  // 21
  Program::JumpIf(test, Program::Var(i), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, yes,
                  false);
  Program::Set(no, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed, false);
  no.Add(new BVE_Instr_Goto(&closing, 0));
  Program::Set(yes, a, Program::Var(a), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& loop = p.Command(true);
  Program::JumpIf(loop, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, head,
                  false);
}

// Group icons inside a loop, as series of groups run them: the loop's test
// and the outer group's marker go on into the increment (0-10), whose jump
// from a later branch lands on it; empty groups, one nested in another
// (11-16), end that series; a label-started statement (16-21), a statement
// keeping its target for the outer group's closing Pop (22-27), a decision
// whose jump leaves the series while a < 2 (28-32) and a division by a
// divisor reaching 0 (33-38: the series' last group hands over, a runtime
// error) form another.
void SeriesThroughGroupIcons(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 3);
  BVE_Var* q = p.Global(L"q", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_InstrList& test = p.Command(true);  // 0-4
  p.Command().Add(new BVE_Instr_Nop);     // 5: the outer group opens
  BVE_InstrList& inc = p.Command();       // 6-10
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command().Add(new BVE_Instr_Nop);    // 11: an empty group opens
  p.Range(3, 1).Add(new BVE_Instr_Nop);  // 12: and closes
  p.Command().Add(new BVE_Instr_Nop);    // 13: an empty group opens
  p.Command().Add(new BVE_Instr_Nop);    // 14: and one inside it
  p.Range(5, 1).Add(new BVE_Instr_Nop);  // 15
  p.Range(4, 1).Add(new BVE_Instr_Nop);  // 16
  BVE_InstrList& down = p.Command();     // 17-21
  Program::Set(down, d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& keep = p.Command();  // 22-26
  Program::Set(keep, q, Program::Var(q), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed, false);
  p.Range(1, 1).Add(new BVE_Instr_Pop);   // 27: the outer group closes
  BVE_InstrList& pick = p.Command(true);  // 28-32
  BVE_InstrList& divide = p.Command();    // 33-38
  Program::Set(divide, s, Program::Const(60), Program::Var(d), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& more = p.Command();  // 39-44
  Program::Set(more, a, Program::Var(a), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  more.Add(new BVE_Instr_Goto(&inc, 0));
  BVE_InstrList& back = p.Command();  // 45
  back.Add(new BVE_Instr_Goto(&test, 0));
  divide.Add(new BVE_Instr_Goto(&back, 0));
  BVE_InstrList& end = p.Command();
  end.Add(new BVE_Instr_Nop);
  Program::JumpIf(test, Program::Var(i), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, end,
                  true);
  Program::JumpIf(pick, Program::Var(a), Program::Const(2), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, more,
                  false);
}

// A series of groups counted past its usual case: the loop's jump back lands
// on lone steps (0-1) of the range of the series' first group, which the
// series then starts in; a group icon opens (7) and closes (13) in ranges
// of one kind around a statement (8-12), a statement follows (14-18), and
// the next divides by a divisor that reaches 0 (19-23: a group in the
// middle of the series hands over, a runtime error) before the loop's test.
// With `plain` off, the statement inside the group icon is of a command that
// is not counted and the one after it of a macro-call icon.
void SeriesPastTheUsualCounts(Program& p, bool plain) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 3);
  BVE_Var* q = p.Global(L"q", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_InstrList& inc = p.Command();  // 0-6
  inc.Add(Program::Const(0));
  inc.Add(new BVE_Instr_Pop);
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command().Add(new BVE_Instr_Nop);  // 7
  BVE_InstrList& inner = p.Command();  // 8-12
  Program::Set(inner, x, Program::Var(x), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed, false);
  p.Range(1, 0).Add(new BVE_Instr_Pop);  // 13
  p.cmds.push_back(std::make_unique<TestCommand>(plain ? 0 : bve::CountedCommand::kMacroCallType, 3));
  BVE_InstrList& step = p.Range(3, 0);  // 14-18
  Program::Set(step, d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& divide = p.Command();  // 19-23
  Program::Set(divide, q, Program::Const(60), Program::Var(d), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, inc, false);
  if (!plain) p.cmds[2]->Renumber(-1);
}

// Groups that count source lists after their own, past the usual case of
// lists of different commands: the loop's jump back lands on lone steps
// (0-1) of the range of the first statement (2-6), which then starts in the
// range the run is in, and takes in a jump (7) to the label right after it,
// of another range of its own command and kind (a jump, so that the two
// statements make no series); a label (8) of a command of its own starts a
// statement (9-13); another range of that statement's command and kind
// (14-18), which the run enters from the statement's, takes in a jump of no
// command (19) to the loop's test right after it. With `plain` off, the label's
// command is not counted and the first statement's is a macro-call icon.
void GroupsCountingListsAfterTheirOwn(Program& p, bool plain) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  BVE_InstrList& inc = p.Command();  // 0-6
  inc.Add(Program::Const(0));
  inc.Add(new BVE_Instr_Pop);
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& on = p.Range(0, 0);        // 7
  BVE_InstrList& label = p.Command();       // 8
  label.Add(new BVE_Instr_Nop);
  on.Add(new BVE_Instr_Goto(&label, 0));
  BVE_InstrList& sum = p.Command();      // 9-13
  Program::Set(sum, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& again = p.Range(2, 0);  // 14-18
  Program::Set(again, t, Program::Var(t), Program::Const(2), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.lists.push_back(std::make_unique<BVE_InstrList>());  // 19
  BVE_InstrList& none = *p.lists.back();
  none.SetMaxDepth(2);
  p.pops.push_back(false);
  BVE_InstrList& test = p.Command(true);  // 20-24
  none.Add(new BVE_Instr_Goto(&test, 0));
  Program::JumpIf(test, Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, inc,
                  false);
  if (!plain) {
    p.cmds[1]->Renumber(-1);
    p.cmds[0]->Retype(bve::CountedCommand::kMacroCallType);
  }
}

// Groups that go on into the statement after them: a loop's test into a
// statement of another command (5-14), whose jump, once taken, lands on the
// second statement of the next pair (20); a statement into one of another
// command that divides by a divisor reaching 0 (15-24: the second hands
// over, a runtime error); a statement into one of the same command that
// keeps its target for a closing Pop of another range (25-35); then the
// loop's own test, which goes on into nothing.
void StatementsAfterGroups(Program& p) {
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 4);
  BVE_Var* q = p.Global(L"q", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* b = p.Global(L"b", bve::kTypeS32, 0);
  const auto add = [](BVE_InstrList& l, const BVE_Var* v, BVE_Instr* right, bool popTarget = true) {
    Program::Set(l, v, Program::Var(v), right, BVE_Op::Add, K::Signed, K::Signed, K::Signed, popTarget);
  };
  BVE_InstrList& head = p.Command();  // 0-4
  add(head, n, Program::Const(1));
  BVE_InstrList& test = p.Command(true);  // 5-9
  BVE_InstrList& sum = p.Command();       // 10-14
  add(sum, s, Program::Var(n));
  BVE_InstrList& down = p.Command();  // 15-19
  Program::Set(down, d, Program::Var(d), Program::Const(1), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& divide = p.Command();  // 20-24
  Program::Set(divide, q, Program::Const(60), Program::Var(d), BVE_Op::Div, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& pair = p.Command();  // 25-34
  add(pair, a, Program::Var(n));
  add(pair, b, Program::Const(2), false);
  p.Range(5, 1).Add(new BVE_Instr_Pop);   // 35
  BVE_InstrList& loop = p.Command(true);  // 36-40
  p.Command().Add(new BVE_Instr_Nop);     // 41
  Program::JumpIf(test, Program::Var(n), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  divide, true);
  Program::JumpIf(loop, Program::Var(n), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  head, false);
}

// Results of calls assigned right before a statement: a 32-bit integer (1-9),
// a float into a float scalar (10-18), the result of a macro of no parameter that
// never sets it (19-26) and an integer assigned keeping its target, which the
// statement after it in the same command drops with its Pop (27-36); then
// the loop's count and test. The result's type changes between runs: a
// 64-bit literal, an 8-bit variable, and back.
void ResultsOfCalls(Program& p) {
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 1);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 0);
  BVE_Var* k = p.Global(L"k", bve::kTypeS32, 0);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  // A macro of one parameter (none when `param` is 0) whose result, of
  // `type`, is its parameter plus one (never set when `set` is false).
  const auto callee = [&](const wchar_t* name, uint32_t param, uint32_t type, bool set) {
    auto* m = new BVE_Macro;
    m->name = name;
    if (param) {
      auto* v = new BVE_Var(L"a", param, BVE_Value());
      v->SetFlags(bve::kVarAssigned);
      v->SetId(BVE_ID_PARAM);
      m->params.Add(v, true);
    }
    auto* r = new BVE_Var(L"Return", type, BVE_Value(int64_t(0)));
    r->SetFlags(set ? bve::kVarAssigned : 0u);
    r->SetId(BVE_ID_LOCAL);
    m->locals.Add(r, true);
    BVE_InstrList& l = p.SubCommand();
    if (set) {
      const K kind = bve::IsFloat(type) ? K::Float : K::Signed;
      Program::Set(l, r, param ? Program::Var(m->params.Get(0)) : Program::Const(1), Program::Const(1),
                   BVE_Op::Add, kind, kind, kind);
    }
    l.Add(new BVE_Instr_Return);
    m->list.MergeSourceMap(l, false);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  callee(L"Int", bve::kTypeS32, bve::kTypeS32, true);        // 0
  callee(L"Float", bve::kTypeFloat, bve::kTypeFloat, true);  // 1
  callee(L"Unset", 0, bve::kTypeS32, false);                 // 2
  const auto call = [](BVE_InstrList& l, BVE_Var* target, BVE_Var* arg, int32_t index, bool keep = false) {
    l.Add(Program::Var(target));
    if (arg) l.Add(Program::Var(arg));
    l.Add(new BVE_Instr_Macro(index, L"", arg ? 1 : 0, 0));
    l.Add(new BVE_Instr_Assign(!keep));
  };
  const auto add = [](BVE_InstrList& l, BVE_Var* v, BVE_Instr* right) {
    Program::Set(l, v, Program::Var(v), right, BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  };
  BVE_InstrList& head = p.Command();
  head.Add(new BVE_Instr_Nop);             // 0
  call(p.Command(), x, x, 0);              // 1-4
  add(p.Command(), s, Program::Var(x));    // 5-9
  call(p.Command(), f, f, 1);              // 10-13
  add(p.Command(), c, Program::Const(1));  // 14-18
  call(p.Command(), y, nullptr, 2);        // 19-21
  add(p.Command(), d, Program::Const(1));  // 22-26
  BVE_InstrList& kept = p.Command(true);   // 27-36
  call(kept, k, x, 0, true);
  add(kept, s, Program::Var(k));
  BVE_InstrList& count = p.Command();  // 37-41
  add(count, n, Program::Const(1));
  count.Add(new ChangeInstr([](BVE_Core& e, int run) {  // 42: the callee's result changes type
    BVE_Var* r = e.OwnGlobals().macros.Get(0)->locals.Get(0);
    switch (run) {
      case 2: r->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(5))); break;
      case 3: r->SetValue(bve::kTypeU8, BVE_Value(uint64_t(6))); break;
      case 4: r->SetValue(bve::kTypeS32, BVE_Value(int64_t(0))); break;
      default: break;
    }
  }));
  Program::JumpIf(p.Command(true), Program::Var(n), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Stores of calls' results that go on into the statements after them, in
// a loop: a = Inc(i) (1-4, a macro-call icon, or a plain command with
// `plain`) into s = s + a (5-9), then i = i + 1 (10-14) and q = 60 / d
// (15-19), which hands over when d reaches 0 (a runtime error); then
// b = Inc(s), its target kept (20-23), into t = t + b and the command's Pop
// (24-29), and the loop's test back to the head (30-34). The head (0)
// changes the callee's result on some rounds (a literal, a small unsigned
// and back: the store hands over) and d (0 on the fourth round).
void StoresBeforeStatements(Program& p, bool plain) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 3);
  BVE_Var* q = p.Global(L"q", bve::kTypeS32, 0);
  BVE_Var* b = p.Global(L"b", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  auto* m = new BVE_Macro;
  m->name = L"Inc";
  auto* param = new BVE_Var(L"n", bve::kTypeS32, BVE_Value());
  param->SetFlags(bve::kVarAssigned);
  param->SetId(BVE_ID_PARAM);
  m->params.Add(param, true);
  auto* r = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value(int64_t(0)));
  r->SetFlags(bve::kVarAssigned);
  r->SetId(BVE_ID_LOCAL);
  m->locals.Add(r, true);
  BVE_InstrList& body = p.SubCommand();
  Program::Set(body, r, Program::Var(param), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  body.Add(new BVE_Instr_Return);
  m->list.MergeSourceMap(body, false);
  m->list.Link();
  p.e.OwnGlobals().macros.Add(m, true);
  const auto set = [](BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op) {
    Program::Set(l, target, left, right, op, K::Signed, K::Signed, K::Signed);
  };
  const auto call = [](BVE_InstrList& l, const BVE_Var* target, const BVE_Var* arg, bool keep) {
    l.Add(Program::Var(target));
    l.Add(Program::Var(arg));
    l.Add(new BVE_Instr_Macro(0, L"Inc", 1, 0));
    l.Add(new BVE_Instr_Assign(!keep));
  };
  BVE_InstrList& head = p.Command();  // 0
  head.Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Var* result = e.OwnGlobals().macros.Get(0)->locals.Get(0);
    BVE_Var* divisor = e.OwnGlobals().vars.Get(3);
    switch (run) {
      case 2: result->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(5))); break;
      case 3: result->SetValue(bve::kTypeU8, BVE_Value(uint64_t(6))); break;
      case 4:
        result->SetValue(bve::kTypeS32, BVE_Value(int64_t(0)));
        divisor->SetElement(0, BVE_Value(int64_t(0)));
        break;
      case 5: divisor->SetElement(0, BVE_Value(int64_t(2))); break;
      default: break;
    }
  }));
  p.cmds.push_back(
      std::make_unique<TestCommand>(plain ? 0 : bve::CountedCommand::kMacroCallType, int32_t(p.cmds.size())));
  call(p.Range(p.cmds.size() - 1, 0), a, i, false);                    // 1-4
  set(p.Command(), s, Program::Var(s), Program::Var(a), BVE_Op::Add);  // 5-9
  set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add);  // 10-14
  set(p.Command(), q, Program::Const(60), Program::Var(d), BVE_Op::Div);  // 15-19
  BVE_InstrList& kept = p.Command(true);                               // 20-29
  call(kept, b, s, true);
  set(kept, t, Program::Var(t), Program::Var(b), BVE_Op::Add);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);  // 30-34
}

// Results of calls stored into the caller's locals and parameter, each
// store followed by a statement: signed and unsigned results into targets of
// either sign, through the edges of 32 bits (the callees add one past the
// largest signed and unsigned values), and targets that change shape
// between runs and hand the store over: a float, a dimension, a 64-bit
// literal, a port, and back.
void ResultsOfCallsIntoFrameVariables(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 0x7FFFFFFD);
  BVE_Var* l = p.Local(L"l", bve::kTypeS32, -3);
  BVE_Var* u = p.Local(L"u", bve::kTypeU32, 0);
  u->SetValue(bve::kTypeU32, BVE_Value(uint64_t(0xFFFFFFFDu)));
  u->SetFlags(bve::kVarAssigned);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  // A macro whose result, of the parameter's type, is its parameter plus one.
  const auto callee = [&](const wchar_t* name, uint32_t type) {
    auto* m = new BVE_Macro;
    m->name = name;
    auto* a = new BVE_Var(L"a", type, BVE_Value());
    a->SetFlags(bve::kVarAssigned);
    a->SetId(BVE_ID_PARAM);
    m->params.Add(a, true);
    auto* r = new BVE_Var(L"Return", type, BVE_Value(int64_t(0)));
    r->SetFlags(bve::kVarAssigned);
    r->SetId(BVE_ID_LOCAL);
    m->locals.Add(r, true);
    BVE_InstrList& body = p.SubCommand();
    const K kind = type == bve::kTypeU32 ? K::Unsigned : K::Signed;
    Program::Set(body, r, Program::Var(a), Program::Const(1), BVE_Op::Add, kind, kind, kind);
    body.Add(new BVE_Instr_Return);
    m->list.MergeSourceMap(body, false);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  callee(L"Inc", bve::kTypeS32);   // 0
  callee(L"UInc", bve::kTypeU32);  // 1
  // target = Callee(arg), then target2 = target2 + right
  const auto callThen = [&](BVE_Var* target, BVE_Var* arg, int32_t index, BVE_Var* next, BVE_Instr* right,
                            K kind) {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(target));
    call.Add(Program::Var(arg));
    call.Add(new BVE_Instr_Macro(index, L"", 1, 0));
    call.Add(new BVE_Instr_Assign(true));
    Program::Set(p.Command(), next, Program::Var(next), right, BVE_Op::Add, kind, kind, kind);
  };
  BVE_InstrList& head = p.Command();
  head.Add(new BVE_Instr_Nop);
  callThen(l, l, 0, l, Program::Var(n), K::Signed);      // into a local, then on it and the parameter
  callThen(n, n, 0, n, Program::Const(1), K::Signed);    // into the parameter, past the signed largest
  callThen(u, u, 1, u, Program::Const(1), K::Unsigned);  // unsigned into unsigned, past its largest
  callThen(l, u, 1, t, Program::Var(l), K::Signed);      // unsigned result into a signed local
  callThen(l, l, 0, c, Program::Const(1), K::Signed);    // the counter after a store
  Program::Set(p.Command(), t, Program::Var(t), Program::Var(n), BVE_Op::Xor, K::Signed, K::Signed,
               K::Signed);
  p.Command().Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_Var* local = e.TopFrame()->locals.Get(0);
    BVE_Var* other = e.TopFrame()->locals.Get(1);
    const int64_t value = local->GetSigned(0, false, false);
    switch (run) {
      case 2: local->SetValue(bve::kTypeFloat, BVE_Value(double(value))); break;
      case 3: local->SetValue(bve::kTypeS32, BVE_Value(value)); break;
      case 4: local->AddDimension(1); break;
      case 5: local->SetValue(bve::kTypeS32, BVE_Value(value)); break;
      case 6: other->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(-2))); break;
      case 7: other->SetValue(bve::kTypeU32, BVE_Value(uint64_t(5))); break;
      case 8: local->SetPort(1); break;
      case 9: local->SetPort(-1); break;
      case 10: other->SetValue(bve::kTypeU8, BVE_Value(uint64_t(250))); break;
      case 11: other->SetValue(bve::kTypeU32, BVE_Value(uint64_t(0xFFFFFFFFu))); break;
      // (Left so by the last round: the store that follows writes all of it.)
      case 13: other->SetValue(bve::kTypeLiteral, BVE_Value(int64_t(-2))); break;
      default: break;
    }
  }));
  callThen(u, l, 0, t, Program::Var(u), K::Signed);  // signed result into an unsigned local
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(13), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// How GroupsThatEndInCallsAndReturns is watched.
struct FrameGroupsShape {
  uint32_t returnFlags = 0;  // break flags on Div's return
  uint32_t callFlags = 0;    // on Deep's call of itself
};

// Groups whose last step is a macro call (after the pushes of its
// arguments, or after the operation that gives the last one) or a return
// (after a macro's last statement), in every way such a group is built
// and left: a loop calls
//   Tail(a): a label, then Return = a * 3;
//   Div(a, b): t = t + a; Return = a / b (b counts down to 0, when the
//     division's error is reported inside the call), also called with one
//     argument fewer than its parameters;
//   Pop(a): Return = a + 5, its target dropped by a group icon's closing
//     Pop of another command;
//   Calc(x), of a float parameter and result: Return = x * 0.5 + f or
//     Return = x * 0.25 - f, two calculations that each end in a return;
//   Deep(a): Return = Deep(a - 1) + a, 0 at or below 0 (the call's result
//     stored by a group that goes on into the statement and the return),
//     called from a command that counts the return into it as part of the
//     call.
// The macros' commands come first, so that run-to targets land in them.
void GroupsThatEndInCallsAndReturns(Program& p, const FrameGroupsShape& shape) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
  BVE_Var* z = p.Global(L"z", bve::kTypeS32, 3);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  BVE_Var* k = p.Global(L"k", bve::kTypeS32, 0);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&](bool pop = false) -> BVE_InstrList& { return p.OtherCommand(body, pop); };
  auto finish = [&](BVE_Macro* m) {
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
    return m;
  };
  auto ret = [&] { command().Add(new BVE_Instr_Return); };
  const auto set = [](BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op,
                      bool popTarget = true) {
    Program::Set(l, target, left, right, op, K::Signed, K::Signed, K::Signed, popTarget);
  };

  BVE_Macro* tail = NewMacro(L"Tail", {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 0
  command().Add(new BVE_Instr_Nop);
  set(command(), tail->locals.Get(0), Program::Var(tail->params.Get(0)), Program::Const(3), BVE_Op::Mul);
  ret();
  finish(tail);

  BVE_Macro* div =
      NewMacro(L"Div", {{L"a", bve::kVarAssigned}, {L"b", bve::kVarAssigned}}, {L"Return"}, 0);  // 1
  set(command(), t, Program::Var(t), Program::Var(div->params.Get(0)), BVE_Op::Add);
  set(command(), div->locals.Get(0), Program::Var(div->params.Get(0)), Program::Var(div->params.Get(1)),
      BVE_Op::Div);
  ret();
  finish(div)->list.At(div->list.GetLength() - 1)->breakFlags = shape.returnFlags;

  BVE_Macro* pop = NewMacro(L"Pop", {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 2
  BVE_InstrList& open = command();
  open.Add(new BVE_Instr_Nop);
  set(command(), pop->locals.Get(0), Program::Var(pop->params.Get(0)), Program::Const(5), BVE_Op::Add, false);
  p.sub.push_back(std::make_unique<BVE_InstrList>());
  p.sub.back()->SetCommand(open.GetCommand(), 1);
  p.sub.back()->Add(new BVE_Instr_Pop);
  body.emplace_back(p.sub.back().get(), false);
  ret();
  finish(pop);

  auto* calc = new BVE_Macro;  // 3
  calc->name = L"Calc";
  auto* x = new BVE_Var(L"x", bve::kTypeFloat, BVE_Value());
  x->SetFlags(bve::kVarAssigned);
  x->SetId(BVE_ID_PARAM);
  calc->params.Add(x, true);
  auto* r = new BVE_Var(L"Return", bve::kTypeFloat, BVE_Value(int64_t(0)));
  r->SetFlags(bve::kVarAssigned);
  r->SetId(BVE_ID_LOCAL);
  calc->locals.Add(r, true);
  BVE_InstrList& test = command(true);
  auto calculation = [&](double by, BVE_Op op) {
    BVE_InstrList& l = command();
    l.Add(Program::Var(r));
    l.Add(Program::Var(x));
    l.Add(new BVE_Instr_Cell(by));
    l.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
    l.Add(Program::Var(f));
    l.Add(BVE_NewOperator(op, K::Float, K::Float, K::Float, 1));
    l.Add(new BVE_Instr_Assign(true));
    return &l;
  };
  calculation(0.5, BVE_Op::Add);
  ret();
  BVE_InstrList& other = *calculation(0.25, BVE_Op::Sub);
  ret();
  test.Add(Program::Var(x));
  test.Add(new BVE_Instr_Cell(2.0));
  test.Add(BVE_NewOperator(BVE_Op::Gt, K::Unsigned, K::Float, K::Float, 0));
  test.Add(new BVE_Instr_GotoCond(&other, 0, false));
  finish(calc);

  BVE_Macro* deep = NewMacro(L"Deep", {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 4
  const BVE_Var* a = deep->params.Get(0);
  const BVE_Var* back = deep->locals.Get(0);
  BVE_InstrList& check = command(true);
  BVE_InstrList& again = command();
  again.Add(Program::Var(back));
  again.Add(Program::Var(a));
  again.Add(Program::Const(1));
  again.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 1));
  BVE_Instr* self = new BVE_Instr_Macro(4, L"Deep", 1, 0);
  self->breakFlags = shape.callFlags;
  again.Add(self);
  again.Add(new BVE_Instr_Assign(true));
  set(command(), back, Program::Var(back), Program::Var(a), BVE_Op::Add);
  BVE_InstrList& end = command();
  end.Add(new BVE_Instr_Return);
  Program::JumpIf(check, Program::Var(a), Program::Const(0), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                  end, false);
  finish(deep);

  // n = n + 1; s = Tail(n); s = Div(s, z); z = z - 1; s = Pop(n - 1);
  // f = Calc(f); k = Div(n); s = Deep(n + 1); back while n < 6
  BVE_InstrList& loop = p.Command();
  set(loop, n, Program::Var(n), Program::Const(1), BVE_Op::Add);
  const auto call = [&](BVE_InstrList& l, const BVE_Var* target, std::vector<BVE_Instr*> args, int32_t index,
                        const wchar_t* name, int32_t count) {
    l.Add(Program::Var(target));
    for (BVE_Instr* arg : args) l.Add(arg);
    l.Add(new BVE_Instr_Macro(index, name, count, 0));
    l.Add(new BVE_Instr_Assign(true));
  };
  call(p.Command(), s, {Program::Var(n)}, 0, L"Tail", 1);
  call(p.Command(), s, {Program::Var(s), Program::Var(z)}, 1, L"Div", 2);
  set(p.Command(), z, Program::Var(z), Program::Const(1), BVE_Op::Sub);
  call(p.Command(), s,
       {Program::Var(n), Program::Const(1), BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 0)},
       2, L"Pop", 1);
  call(p.Command(), f, {Program::Var(f)}, 3, L"Calc", 1);
  call(p.Command(), k, {Program::Var(n)}, 1, L"Div", 1);
  p.cmds.push_back(
      std::make_unique<TestCommand>(bve::CountedCommand::kMacroCallType, int32_t(p.cmds.size())));
  call(p.Range(p.cmds.size() - 1, 0), s,
       {Program::Var(n), Program::Const(1), BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0)},
       4, L"Deep", 1);
  Program::JumpIf(p.Command(true), Program::Var(n), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, loop, false);
}

// Loops whose bodies start with a call, the caller's commands first: a
// while loop's test goes on into the pushes of a = Third(i) and the call,
// i = i + 1 into those of t = Bump(i) and its call, and a second loop's
// test into those of x = fabs(c) (a built-in function's call, a step of its
// own); b = Tally(). The three macros end in a statement and the return:
// Return = n % 3 on the parameter, Return = n + f on the parameter and a
// float global, which hands over (after g = g + 3, which goes on into it),
// and g = g * 2 on a global. In the second loop, c = c + 1
// goes on into the first of nine statements with group icons' markers
// between them, the other eight of which run as a series.
void LoopsThatStartWithACall(Program& p) {
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* a = p.Global(L"a", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 1);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 7);
  BVE_Var* b = p.Global(L"b", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeFloat, 0);
  const auto set = [](BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op,
                      bool popTarget = true) {
    Program::Set(l, target, left, right, op, K::Signed, K::Signed, K::Signed, popTarget);
  };
  const auto call = [](BVE_InstrList& l, const BVE_Var* target, const BVE_Var* arg, int32_t index,
                       const wchar_t* name) {
    l.Add(Program::Var(target));
    l.Add(Program::Var(arg));
    l.Add(new BVE_Instr_Macro(index, name, 1, 0));
    l.Add(new BVE_Instr_Assign(true));
  };
  BVE_InstrList& test = p.Command(true);
  call(p.Command(), a, i, 0, L"Third");
  set(p.Command(), s, Program::Var(s), Program::Var(a), BVE_Op::Add);
  set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add);
  call(p.Command(), t, i, 1, L"Bump");
  set(p.Command(), s, Program::Var(s), Program::Var(t), BVE_Op::Add);
  BVE_InstrList& tally = p.Command();
  tally.Add(Program::Var(b));
  tally.Add(new BVE_Instr_Macro(2, L"Tally", 0, 0));
  tally.Add(new BVE_Instr_Assign(true));
  set(p.Command(), s, Program::Var(s), Program::Var(b), BVE_Op::Add);
  BVE_InstrList& back = p.Command();
  back.Add(new BVE_Instr_Goto(&test, 0));
  BVE_InstrList& inner = p.Command(true);
  BVE_InstrList& fabs = p.Command();
  fabs.Add(Program::Var(x));
  fabs.Add(Program::Var(c));
  fabs.Add(new BVE_Instr_Func(BuiltinFunctionTable()[FindBuiltinFunction(L"fabs")], 1));
  fabs.Add(new BVE_Instr_Assign(true));
  set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add);
  // Nine statements, each after a group icon's marker but the first.
  for (int k = 0; k < 9; ++k) {
    if (k > 0) p.Command().Add(new BVE_Instr_Nop);
    set(p.Command(), s, Program::Var(s), Program::Const(k + 1), BVE_Op::Add);
  }
  BVE_InstrList& again = p.Command();
  again.Add(new BVE_Instr_Goto(&inner, 0));
  BVE_InstrList& end = p.Command();
  set(end, g, Program::Var(g), Program::Var(s), BVE_Op::Sub);
  Program::JumpIf(test, Program::Var(i), Program::Const(9), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed,
                  inner, true);
  Program::JumpIf(inner, Program::Var(c), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed, K::Signed, end,
                  true);

  std::vector<std::pair<BVE_InstrList*, bool>> body;
  const auto finish = [&](BVE_Macro* m) {
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  BVE_Macro* third = NewMacro(L"Third", {{L"n", bve::kVarAssigned}}, {L"Return"}, 0);  // 0
  set(p.OtherCommand(body, false), third->locals.Get(0), Program::Var(third->params.Get(0)), Program::Const(3),
      BVE_Op::Mod);
  p.OtherCommand(body, false).Add(new BVE_Instr_Return);
  finish(third);
  BVE_Macro* bump = NewMacro(L"Bump", {{L"n", bve::kVarAssigned}}, {L"Return"}, 2);  // 1
  set(p.OtherCommand(body, false), g, Program::Var(g), Program::Const(3), BVE_Op::Add);
  set(p.OtherCommand(body, false), bump->locals.Get(0), Program::Var(bump->params.Get(0)), Program::Var(f),
      BVE_Op::Add);
  p.OtherCommand(body, false).Add(new BVE_Instr_Return);
  finish(bump);
  BVE_Macro* tallyMacro = NewMacro(L"Tally", {}, {L"Return"}, 5);  // 2
  set(p.OtherCommand(body, false), g, Program::Var(g), Program::Const(2), BVE_Op::Mul);
  p.OtherCommand(body, false).Add(new BVE_Instr_Return);
  finish(tallyMacro);
}

// Calls whose result's target and arguments are pushed right before them
// (a local, globals, a constant, and the operation that gives the last
// argument), at the drivers' break positions: x = Three(s, 2, i - 1)
// (0-7: three pushes, then the operation, the call at 6); Two(l, s) (8-11,
// the call at 10); Two(c, i) whose second push is where a later jump lands
// with the first argument pushed before it (12-15: the jump lands at 13),
// then c = c + 1 and the jump back while c < 3 (16-27); last, Two(s, n)
// where n names no variable, which fails at its push (28-31). The called
// macros' commands come after the caller's, so that run-to targets land on
// the caller's pushes.
void PushesBeforeCalls(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 5);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 4);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 1);
  // A global slot without a variable.
  const uint32_t none = BVE_ID_GLOBAL | uint32_t(p.e.OwnGlobals().vars.GetCount());
  p.e.OwnGlobals().vars.Add(nullptr, true);
  BVE_Var* l = p.Local(L"l", bve::kTypeS32, 7);
  auto call = [](BVE_InstrList& list, int32_t index, const wchar_t* name, int32_t count) {
    list.Add(new BVE_Instr_Macro(index, name, count, 0));
  };
  BVE_InstrList& three = p.Command();
  three.Add(Program::Var(x));
  three.Add(Program::Var(s));
  three.Add(Program::Const(2));
  three.Add(Program::Var(i));
  three.Add(Program::Const(1));
  three.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 0));
  call(three, 0, L"Three", 3);
  three.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& two = p.Command(true);
  two.Add(Program::Var(l));
  two.Add(Program::Var(s));
  call(two, 1, L"Two", 2);
  p.Command().Add(Program::Var(c));
  BVE_InstrList& landing = p.Command(true);
  landing.Add(Program::Var(i));
  call(landing, 1, L"Two", 2);
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  // The first argument again, then back to the second's push while c < 3;
  // else both dropped.
  p.Command().Add(Program::Var(s));
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, landing, false);
  p.Command().Add(new BVE_Instr_Pop);
  BVE_InstrList& fails = p.Command(true);
  fails.Add(Program::Var(s));
  fails.Add(new BVE_Instr_Var(none));
  call(fails, 1, L"Two", 2);

  // Three(a, b, c) and Two(a, b): t = t * 3 + each parameter; Three's
  // result is its first parameter plus its last.
  auto callee = [&](const wchar_t* name, std::vector<const wchar_t*> params, bool returns) {
    auto* m = new BVE_Macro;
    m->name = name;
    for (const wchar_t* param : params) {
      auto* v = new BVE_Var(param, bve::kTypeS32, BVE_Value());
      v->SetFlags(bve::kVarAssigned);
      v->SetId(BVE_ID_PARAM | uint32_t(m->params.GetCount()));
      m->params.Add(v, true);
    }
    if (returns) {
      auto* r = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value(int64_t(0)));
      r->SetFlags(bve::kVarAssigned);
      r->SetId(BVE_ID_LOCAL);
      m->locals.Add(r, true);
    }
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    for (size_t k = 0; k < params.size(); ++k) {
      BVE_InstrList& mul = p.OtherCommand(body, false);
      Program::Set(mul, t, Program::Var(t), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
      BVE_InstrList& add = p.OtherCommand(body, false);
      Program::Set(add, t, Program::Var(t), Program::Var(m->params.Get(k)), BVE_Op::Add, K::Signed, K::Signed,
                   K::Signed);
    }
    if (returns)
      Program::Set(p.OtherCommand(body, false), m->locals.Get(0), Program::Var(m->params.Get(0)),
                   Program::Var(m->params.Get(params.size() - 1)), BVE_Op::Add, K::Signed, K::Signed,
                   K::Signed);
    p.OtherCommand(body, false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  callee(L"Three", {L"a", L"b", L"c"}, true);  // 0
  callee(L"Two", {L"a", L"b"}, false);         // 1
}

// Pushes before calls of every pair of the kinds of variables a push
// names: globals, a caller's locals, its parameters (one of them passed by
// reference, its cell an element of an array) and constants, with and
// without the operation that gives the last argument after them (the
// arguments are pushed from the last to the first). One(x) gives
// x * 3 + 1; Two(x, y) adds x to y (by reference) and gives x - y.
// Outer(a, r) (r by reference) calls them:
//   l = One(a); Return = One(r - 1); Two(a, r); Two(r, l); Two(g, 5);
//   g = One(7); s = Two(a + 1, g); Return = Return + l
// and the program calls it on every round: x = Outer(c, arr[1]);
// s = s + x; c = c + 1; back while c < 4.
void PushesOfEveryKind(Program& p) {
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 2);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* arr = p.Global(L"arr", bve::kTypeS32 | bve::kFlagArray, 0);
  arr->AddDimension(3);
  arr->SetElement(1, BVE_Value(int64_t(7)));
  constexpr K S = K::Signed;
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&](bool pop) -> BVE_InstrList& { return p.OtherCommand(body, pop); };
  auto macro = [&](const wchar_t* name, const std::vector<std::pair<const wchar_t*, bool>>& params,
                   const std::vector<const wchar_t*>& locals) {
    std::vector<std::pair<const wchar_t*, uint32_t>> flagged;
    for (const auto& [param, byRef] : params)
      flagged.emplace_back(param, bve::kVarAssigned | (byRef ? bve::kVarByRef : 0u));
    return NewMacro(name, flagged, locals, 5);
  };
  auto finish = [&](BVE_Macro* m) {
    command(false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  auto call = [](BVE_InstrList& list, std::vector<BVE_Instr*> pushes, int32_t index, const wchar_t* name,
                 int32_t count, bool assign) {
    for (BVE_Instr* push : pushes) list.Add(push);
    list.Add(new BVE_Instr_Macro(index, name, count, 0));
    if (assign) list.Add(new BVE_Instr_Assign(true));
  };

  BVE_Macro* one = macro(L"One", {{L"x", false}}, {L"Return"});  // 0
  Program::Set(command(false), one->locals.Get(0), Program::Var(one->params.Get(0)), Program::Const(3),
               BVE_Op::Mul, S, S, S);
  Program::Set(command(false), one->locals.Get(0), Program::Var(one->locals.Get(0)), Program::Const(1),
               BVE_Op::Add, S, S, S);
  finish(one);
  BVE_Macro* two = macro(L"Two", {{L"x", false}, {L"y", true}}, {L"Return"});  // 1
  const BVE_Var* tx = two->params.Get(0);
  const BVE_Var* ty = two->params.Get(1);
  Program::Set(command(false), ty, Program::Var(ty), Program::Var(tx), BVE_Op::Add, S, S, S);
  Program::Set(command(false), two->locals.Get(0), Program::Var(tx), Program::Var(ty), BVE_Op::Sub, S, S, S);
  finish(two);
  BVE_Macro* outer = macro(L"Outer", {{L"a", false}, {L"r", true}}, {L"Return", L"l"});  // 2
  const BVE_Var* a = outer->params.Get(0);
  const BVE_Var* r = outer->params.Get(1);
  const BVE_Var* ret = outer->locals.Get(0);
  const BVE_Var* l = outer->locals.Get(1);
  call(command(false), {Program::Var(l), Program::Var(a)}, 0, L"One", 1, true);
  call(command(false),
       {Program::Var(ret), Program::Var(r), Program::Const(1), BVE_NewOperator(BVE_Op::Sub, S, S, S, 0)}, 0,
       L"One", 1, true);
  call(command(true), {Program::Var(r), Program::Var(a)}, 1, L"Two", 2, false);
  call(command(true), {Program::Var(l), Program::Var(r)}, 1, L"Two", 2, false);
  call(command(true), {Program::Const(5), Program::Var(g)}, 1, L"Two", 2, false);
  call(command(false), {Program::Var(g), Program::Const(7)}, 0, L"One", 1, true);
  call(command(false),
       {Program::Var(s), Program::Var(g), Program::Var(a), Program::Const(1),
        BVE_NewOperator(BVE_Op::Add, S, S, S, 0)},
       1, L"Two", 2, true);
  Program::Set(command(false), ret, Program::Var(ret), Program::Var(l), BVE_Op::Add, S, S, S);
  finish(outer);

  BVE_InstrList& head = p.Command();
  head.Add(Program::Var(x));
  head.Add(Program::Var(arr));
  head.Add(Program::Const(1));
  head.Add(new BVE_Instr_Array(0));
  head.Add(Program::Var(c));
  head.Add(new BVE_Instr_Macro(2, L"Outer", 2, 0));
  head.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add, S, S, S);
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, S, S, S);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(4), BVE_Op::Lt, K::Unsigned, S, S, head,
                  false);
}

// Calls of built-in functions whose result's target and arguments are
// pushed right before them: f = fmod(s, i + 1) (0-6: two pushes, then the
// operation, the call at 5); s = s + round(f) (7-12: three pushes, the call
// at 10); fabs(c) dropped (13-15); then c = c + 1 and back while c < 4.
void PushesBeforeFunctions(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 7);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 2);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  const auto call = [](BVE_InstrList& list, const wchar_t* name, int32_t count) {
    list.Add(new BVE_Instr_Func(BuiltinFunctionTable()[FindBuiltinFunction(name)], count));
  };
  BVE_InstrList& head = p.Command();
  head.Add(Program::Var(f));
  head.Add(Program::Var(s));
  head.Add(Program::Var(i));
  head.Add(Program::Const(1));
  head.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  call(head, L"fmod", 2);
  head.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& sum = p.Command();
  sum.Add(Program::Var(s));
  sum.Add(Program::Var(s));
  sum.Add(Program::Var(f));
  call(sum, L"round", 1);
  sum.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  sum.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& dropped = p.Command(true);
  dropped.Add(Program::Var(c));
  call(dropped, L"fabs", 1);
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(4), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Results of calls of every shape, one after the other in the caller's one
// place for a result: 32-bit, 8-bit and 64-bit scalars, one of a port, a
// text and a result that is never set, assigned to globals in a loop.
void ResultsOfEveryShapeInOnePlace(Program& p) {
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  struct Result {
    const wchar_t* name;
    uint32_t type;
    int32_t port;
    bool set;
  };
  const Result results[] = {{L"Int", bve::kTypeS32, -1, true},      {L"Byte", bve::kTypeU8, -1, true},
                            {L"Wide", bve::kTypeLiteral, -1, true}, {L"Port", bve::kTypeS32, 2, true},
                            {L"Text", bve::kTypeString, -1, true},  {L"Unset", bve::kTypeS16, -1, false}};
  std::vector<BVE_Var*> targets;
  for (const Result& r : results) {
    auto* m = new BVE_Macro;
    m->name = r.name;
    auto* ret = r.type == bve::kTypeString ? new BVE_Var(std::string("ab"))
                                           : new BVE_Var(L"Return", r.type, BVE_Value(int64_t(0)));
    ret->SetName(L"Return");
    ret->SetFlags(r.set ? bve::kVarAssigned : 0u);
    ret->SetId(BVE_ID_LOCAL);
    ret->SetPort(r.port);
    m->locals.Add(ret, true);
    BVE_InstrList& body = p.SubCommand();
    if (r.set && r.type != bve::kTypeString)
      Program::Set(body, ret, Program::Var(c), Program::Const(int64_t(m->name.size())), BVE_Op::Add,
                   K::Signed, K::Signed, K::Signed);
    body.Add(new BVE_Instr_Return);
    m->list.MergeSourceMap(body, false);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
    targets.push_back(p.Global(r.name, r.type == bve::kTypeString ? bve::kTypeS32 : r.type, 0));
  }
  BVE_InstrList& head = p.Command();
  head.Add(new BVE_Instr_Nop);
  for (size_t k = 0; k < targets.size(); ++k) {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(targets[k]));
    call.Add(new BVE_Instr_Macro(int32_t(k), L"", 0, 0));
    call.Add(new BVE_Instr_Assign(true));
    Program::Set(p.Command(), s, Program::Var(s), Program::Var(targets[k]), BVE_Op::Add, K::Signed, K::Signed,
                 K::Signed);
  }
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(3), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// The ways a variable's shape changes where it stands (the groups find the
// same variable again, so that only its own fields tell them of the change).
struct InPlaceChange {
  const char* what;
  void (*change)(BVE_Var& v);
};
const InPlaceChange kInPlaceChanges[] = {
    {"value cleared", [](BVE_Var& v) { v.ClearFlags(bve::kVarHasValue); }},
    {"flags reset", [](BVE_Var& v) { v.SetFlags(0); }},
    {"value by evaluation", [](BVE_Var& v) { v.SetFlags(bve::kVarEvaluated); }},
    {"constant", [](BVE_Var& v) { v.SetFlags(bve::kVarConst); }},
    {"value cleared and given again",
     [](BVE_Var& v) {
       v.ClearFlags(bve::kVarHasValue);
       v.AddFlags(bve::kVarAssigned);
     }},
    {"retyped float", [](BVE_Var& v) { v.SetTypeCode(bve::kTypeFloat); }},
    {"retyped unsigned", [](BVE_Var& v) { v.SetTypeCode(bve::kTypeU32); }},
    {"retyped signed", [](BVE_Var& v) { v.SetTypeCode(bve::kTypeS32); }},
    {"retyped 16-bit", [](BVE_Var& v) { v.SetTypeCode(bve::kTypeU16); }},
    {"retyped literal", [](BVE_Var& v) { v.SetTypeCode(bve::kTypeLiteral); }},
    {"largest unsigned",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeU32, BVE_Value(uint64_t(0xFFFFFFFFu)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"smallest signed",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeS32, BVE_Value(int64_t(INT32_MIN)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"largest signed",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeS32, BVE_Value(int64_t(INT32_MAX)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"minus one",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeS32, BVE_Value(int64_t(-1)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"zero",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeU32, BVE_Value(uint64_t(0)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"zero without a value", [](BVE_Var& v) { v.SetValue(bve::kTypeS32, BVE_Value(int64_t(0))); }},
    {"literal",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeLiteral, BVE_Value(int64_t(5'000'000'000LL)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"float",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeFloat, BVE_Value(-2.5));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"byte",
     [](BVE_Var& v) {
       v.SetValue(bve::kTypeU8, BVE_Value(uint64_t(200)));
       v.SetFlags(bve::kVarAssigned);
     }},
    {"a dimension", [](BVE_Var& v) { v.AddDimension(1); }},
    {"resizable, grown",
     [](BVE_Var& v) {
       v.AddDimension(1);
       v.AddFlags(bve::kVarResizable);
       v.EnsureIndex(2);
     }},
    {"two elements", [](BVE_Var& v) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Resize(2); }); }},
    {"no store", [](BVE_Var& v) { v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Free(); }); }},
    {"store given back by a write",
     [](BVE_Var& v) {
       v.ChangeBuffer([](BVE_ElemBuffer& b) { b.Free(); });
       v.SetElement(0, BVE_Value(int64_t(6)));
     }},
    {"eight-byte element",
     [](BVE_Var& v) {
       const uint64_t bits = 0x100000004ull;
       v.ChangeBuffer([&](BVE_ElemBuffer& b) { b.Refill(8, 1, &bits); });
     }},
    {"emptied", [](BVE_Var& v) { v.InitVoid(v.Id()); }},
    {"text", [](BVE_Var& v) { v.SetString("7"); }},
    {"empty text", [](BVE_Var& v) { v.SetString(""); }},
    {"copy of an array",
     [](BVE_Var& v) {
       BVE_Var array(bve::kTypeS32 | bve::kFlagArray, 0u);
       array.AddDimension(1);
       array.SetFlags(bve::kVarAssigned);
       const uint32_t id = v.Id();
       v = array;
       v.SetId(id);
     }},
    {"fields of a float",
     [](BVE_Var& v) {
       BVE_Var other(L"", bve::kTypeFloat, BVE_Value(1.5));
       other.SetFlags(bve::kVarEvaluated);
       other.SetId(v.Id());
       v.TakeFieldsOf(other);
     }},
    {"moved away",
     [](BVE_Var& v) {
       BVE_Var taken(std::move(v));
       (void)taken;
     }},
    {"a port", [](BVE_Var& v) { v.SetPort(2); }},
};

// "x = x op y", "target = x op y", decisions and pushed operations on a
// global, an unsigned global, a local and a parameter, each of which in turn
// takes every change of kInPlaceChanges, one round apart, and is given back
// a 32-bit integer the round after: divisions and remainders meet zero and
// the smallest signed value divided by minus one, sums and products wrap.
void ShapesChangedInPlace(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 7);
  BVE_Var* l = p.Local(L"l", bve::kTypeS32, 3);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 11);
  BVE_Var* h = p.Global(L"h", bve::kTypeU32, 5);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  const K S = K::Signed, U = K::Unsigned;
  using P = Program;
  BVE_InstrList& head = p.Command();
  P::Set(head, g, P::Var(g), P::Const(3), BVE_Op::Add, S, S, S);
  P::Set(p.Command(), h, P::Var(h), P::Const(7), BVE_Op::Mul, U, U, U);
  P::Set(p.Command(), l, P::Var(l), P::Const(-2), BVE_Op::Mul, S, S, S);
  P::Set(p.Command(), n, P::Var(n), P::Const(1), BVE_Op::Sub, S, S, S);
  P::Set(p.Command(), g, P::Var(g), P::Var(n), BVE_Op::Div, S, S, S);
  P::Set(p.Command(), h, P::Var(h), P::Var(g), BVE_Op::Sub, U, U, U);
  P::Set(p.Command(), g, P::Var(g), P::Var(h), BVE_Op::Mod, U, U, U);
  P::Set(p.Command(), l, P::Var(l), P::Var(n), BVE_Op::Mod, S, S, S);
  P::Set(p.Command(), n, P::Var(n), P::Var(l), BVE_Op::Add, S, S, S);
  P::Set(p.Command(), l, P::Var(l), P::Var(g), BVE_Op::Div, S, S, S);
  P::Set(p.Command(), c, P::Var(h), P::Var(l), BVE_Op::Xor, S, S, S);
  P::Set(p.Command(), l, P::Var(n), P::Const(3), BVE_Op::Lsl, S, S, S);
  P::Set(p.Command(), g, P::Var(l), P::Var(h), BVE_Op::Orr, U, U, U);
  // An operation on two variables, or on a variable and a constant.
  struct Operands {
    const BVE_Var* left;
    const BVE_Var* right;  // or the constant
    BVE_Op op;
    K kind;
  };
  // Each decision jumps over a count, so that the counts tell which ran; the
  // constant is 2.
  const Operands tests[] = {{g, nullptr, BVE_Op::Gt, S}, {h, nullptr, BVE_Op::Lt, U},
                            {l, nullptr, BVE_Op::Ne, S}, {n, nullptr, BVE_Op::Ge, U},
                            {g, h, BVE_Op::Le, S},       {l, n, BVE_Op::Gt, U}};
  for (const auto& t : tests) {
    BVE_InstrList& test = p.Command(true);
    BVE_InstrList& count = p.Command();
    BVE_InstrList& over = p.Command();
    P::JumpIf(test, P::Var(t.left), t.right ? P::Var(t.right) : P::Const(2), t.op, U, t.kind, t.kind, over,
              false);
    P::Set(count, c, P::Var(c), P::Const(1), BVE_Op::Add, S, S, S);
    over.Add(new BVE_Instr_Nop);
  }
  // c = (left op right) ^ c, the operation's result taken by the Xor; the
  // constant is 5.
  const Operands values[] = {{g, nullptr, BVE_Op::Sub, S}, {l, nullptr, BVE_Op::Div, S},
                             {n, nullptr, BVE_Op::Mul, U}, {h, nullptr, BVE_Op::Add, U},
                             {g, l, BVE_Op::Mul, S},       {n, h, BVE_Op::Mod, S}};
  for (const auto& v : values) {
    BVE_InstrList& list = p.Command();
    list.Add(P::Var(c));
    list.Add(P::Var(v.left));
    list.Add(v.right ? P::Var(v.right) : P::Const(5));
    list.Add(BVE_NewOperator(v.op, v.kind, v.kind, v.kind, 0));
    list.Add(P::Var(c));
    list.Add(BVE_NewOperator(BVE_Op::Xor, S, S, S, 1));
    list.Add(new BVE_Instr_Assign(true));
  }
  p.Command().Add(new ChangeInstr([](BVE_Core& e, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = e.OwnGlobals().vars;
    BVE_Var* const changed[] = {globals.Get(0), globals.Get(1), e.TopFrame()->locals.Get(0),
                                e.TopFrame()->params.Get(0)};
    const size_t round = size_t(run - 1);
    const size_t k = round / 2;
    if (k >= std::size(kInPlaceChanges) * std::size(changed)) return;
    BVE_Var& v = *changed[k % std::size(changed)];
    if (round % 2 == 0) {
      kInPlaceChanges[k / std::size(changed)].change(v);
      return;
    }
    v.SetValue(k % 3 ? bve::kTypeS32 : bve::kTypeU32, BVE_Value(int64_t(k % 5) - 2));
    v.SetFlags(bve::kVarAssigned);
    v.SetPort(-1);
  }));
  BVE_InstrList& next = p.Command();
  P::Set(next, i, P::Var(i), P::Const(1), BVE_Op::Add, S, S, S);
  const int64_t rounds = int64_t(std::size(kInPlaceChanges) * 4 * 2 + 2);
  P::JumpIf(p.Command(true), P::Var(i), P::Const(rounds), BVE_Op::Lt, U, S, S, head, false);
}

// Statements, decisions (also on an operation's result) and pushed
// operations of both signs on globals, a local and a parameter, and a float
// statement, their operators sharing temporaries 0 and 1 (so that each
// meets the temporary another one of another sign or a float operator
// made), while each temporary in turn takes every change of
// kInPlaceChanges between two rounds: a group makes its result in a
// temporary that holds a 32-bit scalar of any sign or a float, and hands
// over on any other shape.
void TemporariesChangedInPlace(Program& p) {
  BVE_Var* n = p.Param(L"n", bve::kTypeS32, 7);
  BVE_Var* l = p.Local(L"l", bve::kTypeS32, 3);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, 11);
  BVE_Var* h = p.Global(L"h", bve::kTypeU32, 5);
  BVE_Var* f = p.Global(L"f", bve::kTypeFloat, 3);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  const K S = K::Signed, U = K::Unsigned;
  using P = Program;
  // A command that, on rounds 1, 3, ..., gives temporary 0, then 1, the
  // next change, before the command after it.
  auto change = [&p] {
    p.Command().Add(new ChangeInstr([](BVE_Core& e, int run) {
      const size_t round = size_t(run - 1);
      const size_t k = round / 2;
      if (round % 2 != 0 || k >= std::size(kInPlaceChanges) * 2) return;
      if (BVE_Var* t = e.GetTemp(uint32_t(k % 2))) kInPlaceChanges[k / 2].change(*t);
    }));
  };
  BVE_InstrList& head = p.Command();
  P::Set(head, g, P::Var(g), P::Const(3), BVE_Op::Add, S, S, S);
  change();
  P::Set(p.Command(), h, P::Var(h), P::Var(g), BVE_Op::Sub, U, U, U);
  change();
  P::Set(p.Command(), l, P::Var(l), P::Var(n), BVE_Op::Mul, S, S, S);
  change();
  P::Set(p.Command(), c, P::Var(n), P::Const(1), BVE_Op::Sub, U, U, U);
  change();
  BVE_InstrList& scale = p.Command();
  scale.Add(P::Var(f));
  scale.Add(P::Var(f));
  scale.Add(new BVE_Instr_Cell(0.5));
  scale.Add(BVE_NewOperator(BVE_Op::Mul, K::Float, K::Float, K::Float, 0));
  scale.Add(new BVE_Instr_Assign(true));
  P::Set(p.Command(), n, P::Var(n), P::Var(l), BVE_Op::And, S, S, S);
  // Each decision jumps over a count; the first two in temporary 1, the
  // others in temporary 0.
  for (size_t k = 0; k < 4; ++k) {
    change();
    BVE_InstrList& test = p.Command(true);
    BVE_InstrList& count = p.Command();
    BVE_InstrList& over = p.Command();
    test.Add(P::Var(k % 2 ? l : g));
    test.Add(P::Const(int64_t(k) + 4));
    test.Add(BVE_NewOperator(k % 2 ? BVE_Op::Lt : BVE_Op::Gt, U, S, S, k < 2 ? 1 : 0));
    test.Add(new BVE_Instr_GotoCond(&over, 0, false));
    P::Set(count, c, P::Var(c), P::Const(1), BVE_Op::Add, S, S, S);
    over.Add(new BVE_Instr_Nop);
  }
  // Decisions on an operation's result, each jumping over a count: g % 3
  // == 1, the operation in temporary 0 and its test in 1, and l - n < g the
  // other way round.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    change();
    BVE_InstrList& test = p.Command(true);
    BVE_InstrList& count = p.Command();
    BVE_InstrList& over = p.Command();
    test.Add(P::Var(slot ? l : g));
    test.Add(slot ? P::Var(n) : P::Const(3));
    test.Add(BVE_NewOperator(slot ? BVE_Op::Sub : BVE_Op::Mod, S, S, S, slot));
    test.Add(slot ? P::Var(g) : P::Const(1));
    test.Add(BVE_NewOperator(slot ? BVE_Op::Lt : BVE_Op::Eq, U, S, S, 1 - slot));
    test.Add(new BVE_Instr_GotoCond(&over, 0, false));
    P::Set(count, c, P::Var(c), P::Const(1), BVE_Op::Add, S, S, S);
    over.Add(new BVE_Instr_Nop);
  }
  // c = (n - 5) ^ c, the operation's result in temporary 1, then 0.
  for (uint32_t slot = 1; slot < 3; ++slot) {
    change();
    BVE_InstrList& list = p.Command();
    list.Add(P::Var(c));
    list.Add(P::Var(n));
    list.Add(P::Const(5));
    const K kind = slot == 1 ? U : S;
    list.Add(BVE_NewOperator(BVE_Op::Sub, kind, kind, kind, slot % 2));
    list.Add(P::Var(c));
    list.Add(BVE_NewOperator(BVE_Op::Xor, S, S, S, (slot + 1) % 2));
    list.Add(new BVE_Instr_Assign(true));
  }
  change();
  BVE_InstrList& next = p.Command();
  P::Set(next, i, P::Var(i), P::Const(1), BVE_Op::Add, S, S, S);
  const int64_t rounds = int64_t(std::size(kInPlaceChanges) * 4 + 2);
  P::JumpIf(p.Command(true), P::Var(i), P::Const(rounds), BVE_Op::Lt, U, S, S, head, false);
}

// A step run through its Execute as a call out is, which on some rounds
// raises an interrupt request (on others it changes nothing watched) and
// then enters Leaf, its result going to temporary 1, which it pushes first.
class RaiseAndEnterInstr : public BVE_Instr {
 public:
  explicit RaiseAndEnterInstr(BVE_Macro* leaf)
      : BVE_Instr(bve::Opcode::Nop), m_leaf(leaf), m_runs(std::make_shared<int>(0)) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    if (++*m_runs % 3 != 0) engine->SetPendingInterrupts(1);
    engine->PushTempVoid(1);
    engine->PushMacroFrame(m_leaf, nullptr);
    return BVE_FRAMES;
  }
  std::wstring Text(int32_t) const override { return L"RaiseAndEnter"; }
  BVE_Instr* Clone() const override { return new RaiseAndEnterInstr(*this); }

 private:
  BVE_Macro* m_leaf;
  std::shared_ptr<int> m_runs;  // shared with the clones the macro holds
};

// s = s + i; s = Leaf(), entered by a call out that may raise an interrupt
// request first; i = i + 1; back while i < 7. Leaf starts with a group
// (Return = Return + 5): a request raised as the frame changed is polled
// before it, and a frame entered with none goes on into it.
void CallOutsThatRaiseRequestsAndEnterAFrame(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Macro* leaf = NewMacro(L"Leaf", {}, {L"Return"}, 2);
  {
    const BVE_Var* ret = leaf->locals.Get(0);
    BVE_InstrList& add = p.SubCommand();
    Program::Set(add, ret, Program::Var(ret), Program::Const(5), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
    BVE_InstrList& back = p.SubCommand();
    back.Add(new BVE_Instr_Return);
    leaf->list.MergeSourceMap(add, false);
    leaf->list.MergeSourceMap(back, false);
    leaf->list.Link();
  }
  p.e.OwnGlobals().macros.Add(leaf, true);
  BVE_InstrList& head = p.Command();
  Program::Set(head, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(s));
  call.Add(new RaiseAndEnterInstr(leaf));
  call.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& inc = p.Command();
  Program::Set(inc, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// A call out that adds globals to the engine's own scope each time it runs,
// so that the table the groups read the globals from may move.
class GrowGlobalsInstr : public BVE_Instr {
 public:
  GrowGlobalsInstr() : BVE_Instr(bve::Opcode::Nop), m_runs(std::make_shared<int>(0)) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    for (int k = 0; k < 16; ++k) AddGlobal(*engine, L"grown" + std::to_wstring((*m_runs)++), bve::kTypeS32, k);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"GrowGlobals"; }
  BVE_Instr* Clone() const override { return new GrowGlobalsInstr(*this); }

 private:
  std::shared_ptr<int> m_runs;  // shared with the clones the macro holds
};

// Calls of a macro whose group reads a global, between which a call out
// grows the table of globals: the callee's frame, the same one each time,
// reads them from where the table is now.
// s = s + i; t = Leaf(); grow the globals; s = s + t; i = i + 1; back
// while i < 6, where Leaf's Return = Return + s.
void CallsWhileTheGlobalsGrow(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  BVE_Macro* leaf = NewMacro(L"Leaf", {}, {L"Return"}, 2);
  {
    const BVE_Var* ret = leaf->locals.Get(0);
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    Program::Set(p.OtherCommand(body, false), ret, Program::Var(ret), Program::Var(s), BVE_Op::Add, K::Signed,
                 K::Signed, K::Signed);
    p.OtherCommand(body, false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) leaf->list.MergeSourceMap(*list, pop);
    leaf->list.Link();
  }
  p.e.OwnGlobals().macros.Add(leaf, true);
  BVE_InstrList& head = p.Command();
  Program::Set(head, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& call = p.Command();
  call.Add(Program::Var(t));
  call.Add(new BVE_Instr_Macro(0, L"Leaf", 0, 1));
  call.Add(new BVE_Instr_Assign(true));
  p.Command().Add(new GrowGlobalsInstr);
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(t), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(6), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Calls into frames whose temporaries have grown since the chain last ran
// in them. Low(n) and High(n), of the same parameter and local, call
// themselves down to 0 (Return = Low(n - 1) + n, Return = High(n - 1) - n);
// High's list needs more temporaries than Low's. Each round Low goes one
// frame deeper than before, and High one frame less deep than Low, so that
// High's deepest call takes up the frame that Low's deepest call took the
// round before, and that its return came back to this round, and grows
// it. The caller's last call puts its result in a temporary past those its
// list needs, which grows the caller's own while the callee runs.
// x = Low(c); s = s + x; x = High(c - 1); s = s ^ x; y = Low(2) into
// temporary 7; s = s + y; c = c + 1; back while c < 4.
void CallsIntoFramesWhoseTemporariesGrow(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* y = p.Global(L"y", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  // Pushes the target, then n - 1 into temporary 1, and calls the macro.
  const auto callLess = [](BVE_InstrList& l, const BVE_Var* target, const BVE_Var* n, int32_t index,
                           const wchar_t* name) {
    l.Add(Program::Var(target));
    l.Add(Program::Var(n));
    l.Add(Program::Const(1));
    l.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 1));
    l.Add(new BVE_Instr_Macro(index, name, 1, 0));
    l.Add(new BVE_Instr_Assign(true));
  };
  const auto macro = [&](const wchar_t* name, int32_t index, BVE_Op op, uint32_t depth) {
    BVE_Macro* m = NewMacro(name, {{L"n", bve::kVarAssigned}}, {L"Return"}, 0);
    const BVE_Var* n = m->params.Get(0);
    const BVE_Var* r = m->locals.Get(0);
    BVE_InstrList& test = p.OtherCommand(body, true);
    callLess(p.OtherCommand(body, false), r, n, index, name);
    Program::Set(p.OtherCommand(body, false), r, Program::Var(r), Program::Var(n), op, K::Signed, K::Signed,
                 K::Signed);
    BVE_InstrList& ret = p.OtherCommand(body, false);
    ret.Add(new BVE_Instr_Return);
    Program::JumpIf(test, Program::Var(n), Program::Const(0), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed, ret,
                    false);
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    m->list.SetMaxDepth(depth);
    p.e.OwnGlobals().macros.Add(m, true);
  };
  macro(L"Low", 0, BVE_Op::Add, 2);
  macro(L"High", 1, BVE_Op::Sub, 6);
  BVE_InstrList& head = p.Command();
  head.Add(Program::Var(x));
  head.Add(Program::Var(c));
  head.Add(new BVE_Instr_Macro(0, L"Low", 1, 1));
  head.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  callLess(p.Command(), x, c, 1, L"High");
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Xor, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& grow = p.Command();
  grow.Add(Program::Var(y));
  grow.Add(Program::Const(2));
  grow.Add(new BVE_Instr_Macro(0, L"Low", 1, 7));
  grow.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(y), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(4), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// A macro compiled anew between its calls (a call out in the caller
// rebuilds it), each time with a body of another length, one of them
// turning the engine's fusion off or on again inside the call: the frames
// kept for its calls take nothing of its earlier code, nor of the fusion
// before. s = s * 7 + F(c); rebuild F; c = c + 1; back while c < 5, where
// F(n) is n, 2n, 3n, n, ... (body k: k + 1 statements Return = Return + n).
void CallsIntoAMacroCompiledAnew(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 1);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Macro* m = NewMacro(L"F", {{L"n", bve::kVarAssigned}}, {L"Return"}, 0);
  const BVE_Var* n = m->params.Get(0);
  const BVE_Var* r = m->locals.Get(0);
  std::vector<std::vector<BVE_InstrList*>> bodies(3);
  for (size_t k = 0; k < bodies.size(); ++k) {
    for (size_t j = 0; j <= k; ++j) {
      bodies[k].push_back(&p.SubCommand());
      Program::Set(*bodies[k].back(), r, Program::Var(r), Program::Var(n), BVE_Op::Add, K::Signed, K::Signed,
                   K::Signed);
    }
    if (k == 1) {
      bodies[k].push_back(&p.SubCommand());
      bodies[k].back()->Add(new ChangeInstr([](BVE_Core& e, int) { e.SetFusion(!e.Fusion()); }));
    }
    bodies[k].push_back(&p.SubCommand());
    bodies[k].back()->Add(new BVE_Instr_Return);
  }
  // (The bodies' lists are merged as copies: each is merged again later.)
  const auto compile = [m, bodies](size_t k) {
    m->list.ClearWithRanges();
    for (BVE_InstrList* l : bodies[k % bodies.size()]) m->list.MergeSourceMap(*l, false);
    m->list.Link();
    m->list.SetMaxDepth(2);
  };
  compile(0);
  p.e.OwnGlobals().macros.Add(m, true);
  BVE_InstrList& head = p.Command();
  head.Add(Program::Var(x));
  head.Add(Program::Var(c));
  head.Add(new BVE_Instr_Macro(0, L"F", 1, 1));
  head.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Const(7), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  p.Command().Add(new ChangeInstr([compile](BVE_Core&, int run) { compile(size_t(run)); }));
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(5), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// A call out that pushes the scope of another engine's tables, marking
// the top frame as the one that pops it when it returns; or pushes it and
// enters a frame of the record `enter` that pops it, its result going to
// temporary 1 (as a component's call does); or pops the innermost scope.
class ScopeInstr : public BVE_Instr {
 public:
  enum Change { kPushForTheFrame, kPushAndEnter, kPush, kPop };
  ScopeInstr(BVE_Core* other, Change change, BVE_Macro* enter = nullptr)
      : BVE_Instr(bve::Opcode::Nop), m_other(other), m_change(change), m_enter(enter) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    if (m_change == kPop) {
      engine->PopScope();
      return BVE_CONTINUE;
    }
    if (m_change == kPushAndEnter) engine->PushTempVoid(1);
    engine->PushScope(m_other, false);
    if (m_change == kPushAndEnter) engine->PushMacroFrame(m_enter, nullptr);
    if (m_change != kPush) engine->GetTopState()->pushedScope = true;
    return m_change == kPushAndEnter ? BVE_FRAMES : BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"Scope"; }
  BVE_Instr* Clone() const override { return new ScopeInstr(m_other, m_change, m_enter); }

 private:
  BVE_Core* m_other;
  Change m_change;
  BVE_Macro* m_enter;
};

// Calls across changes of the innermost scope, whose globals the groups
// read by index: Scoped pushes another engine's scope for its frame, reads
// that scope's first global (Return = Return + a) and pops it as it
// returns, and the caller's next group reads and writes its own globals;
// a call out pushes the other scope right before a call of Plain (a
// record of the other scope's table), whose group reads that scope's
// second global (Return = b + 1), and pops it after the call; right after
// a call of Own in the caller's scope (Return = Return + s) returns, a
// call out enters Plain in the other scope, which its return pops.
// s = s + i; t = Scoped(); s = s + t; t = Plain(); s = s + t; t = Own();
// t = Plain() entered by the call out; s = s + t; i = i + 1; back while
// i < 4.
void CallsAcrossScopeChanges(Program& p) {
  // (The other engine outlives every engine of the program, whose scopes
  // may name its tables until they are destroyed; its table of macros
  // holds the Plain of the program built last.)
  static MachineEngine other;
  other.OwnGlobals().macros.RemoveAll();
  if (other.OwnGlobals().vars.GetCount() == 0) {
    AddGlobal(other, L"a", bve::kTypeS32, 1000);
    AddGlobal(other, L"b", bve::kTypeS32, 2000);
    AddGlobal(other, L"c", bve::kTypeS32, 3000);
  }
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
  BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
  const auto global = [](uint32_t index) { return new BVE_Instr_Var(BVE_ID_GLOBAL | index); };
  BVE_Macro* scoped = NewMacro(L"Scoped", {}, {L"Return"}, 2);
  {
    const BVE_Var* ret = scoped->locals.Get(0);
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    p.OtherCommand(body, false).Add(new ScopeInstr(&other, ScopeInstr::kPushForTheFrame));
    Program::Set(p.OtherCommand(body, false), ret, Program::Var(ret), global(0), BVE_Op::Add, K::Signed,
                 K::Signed, K::Signed);
    p.OtherCommand(body, false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) scoped->list.MergeSourceMap(*list, pop);
    scoped->list.Link();
  }
  p.e.OwnGlobals().macros.Add(scoped, true);
  BVE_Macro* own = NewMacro(L"Own", {}, {L"Return"}, 5);
  {
    const BVE_Var* ret = own->locals.Get(0);
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    Program::Set(p.OtherCommand(body, false), ret, Program::Var(ret), Program::Var(s), BVE_Op::Add, K::Signed,
                 K::Signed, K::Signed);
    p.OtherCommand(body, false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) own->list.MergeSourceMap(*list, pop);
    own->list.Link();
  }
  p.e.OwnGlobals().macros.Add(own, true);
  // (Plain's instructions belong to no command of the program's, which
  // its record outlives.)
  BVE_Macro* plain = NewMacro(L"Plain", {}, {L"Return"}, 0);
  {
    const BVE_Var* ret = plain->locals.Get(0);
    Program::Set(plain->list, ret, global(1), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
    plain->list.Add(new BVE_Instr_Return);
    plain->list.SetMaxDepth(2);
    plain->list.Link();
  }
  other.OwnGlobals().macros.Add(plain, true);
  BVE_InstrList& head = p.Command();
  Program::Set(head, s, Program::Var(s), Program::Var(i), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& callScoped = p.Command();
  callScoped.Add(Program::Var(t));
  callScoped.Add(new BVE_Instr_Macro(0, L"Scoped", 0, 1));
  callScoped.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(t), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& callPlain = p.Command();
  callPlain.Add(Program::Var(t));
  callPlain.Add(new ScopeInstr(&other, ScopeInstr::kPush));
  callPlain.Add(new BVE_Instr_Macro(0, L"Plain", 0, 1));
  callPlain.Add(new BVE_Instr_Assign(true));
  p.Command().Add(new ScopeInstr(&other, ScopeInstr::kPop));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(t), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  BVE_InstrList& callOwn = p.Command();
  callOwn.Add(Program::Var(t));
  callOwn.Add(new BVE_Instr_Macro(1, L"Own", 0, 1));
  callOwn.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& enter = p.Command();
  enter.Add(Program::Var(t));
  enter.Add(new ScopeInstr(&other, ScopeInstr::kPushAndEnter, plain));
  enter.Add(new BVE_Instr_Assign(true));
  Program::Set(p.Command(), s, Program::Var(s), Program::Var(t), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::Set(p.Command(), i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  Program::JumpIf(p.Command(true), Program::Var(i), Program::Const(4), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Decisions laid out as a decision icon lays them out (the test, its Pop
// and a Goto to the other way) whose ways lead forward to calls and returns:
//   Up(a): Return = Up(a + g) + a when a > 0, g being -1 (the call, after
//     the push of its target and the operation that gives its argument, on
//     the jump's way), else a * 3 (a statement and the return on the
//     Goto's way);
//   Down(a): Return = a * 2 when a <= 0 (a statement and the return on the
//     jump's way), else Down(a - 1) - a (on the Goto's way);
//   Tri(a, b): Return = a - b when a >= b, else Tri(b, a) (three pushes and
//     the call on the Goto's way; a statement and a Goto on the jump's);
// and a loop that calls Up(c) (two pushes and the call on the jump's way)
// or Down(10 - c), then Tri(c, 3). On one round g loses its value (the
// operation of Up's call hands over after the push before it, and the run
// loop reports the read), and on another the argument of Tri turns float.
// The macros' commands come first, so that run-to targets land in them.
void DecisionsThatLeadToCalls(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, -1);
  p.e.SetFrameLimit(24);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&]() -> BVE_InstrList& { return p.OtherCommand(body, false); };
  auto finish = [&](BVE_Macro* m) {
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  const auto set = [](BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op) {
    Program::Set(l, target, left, right, op, K::Signed, K::Signed, K::Signed);
  };
  // The test, its Pop and the Goto: the jump taken to `yes` when the
  // comparison holds, else the Goto to `no`.
  const auto decide = [](BVE_InstrList& l, BVE_Instr* left, BVE_Instr* right, BVE_Op op, BVE_InstrList& yes,
                         BVE_InstrList& no) {
    Program::JumpIf(l, left, right, op, K::Unsigned, K::Signed, K::Signed, yes, false);
    l.Add(new BVE_Instr_Pop);
    l.Add(new BVE_Instr_Goto(&no, 0));
  };
  const auto call = [](BVE_InstrList& l, std::initializer_list<BVE_Instr*> pushes, int32_t macro,
                       const wchar_t* name, uint32_t args) {
    for (BVE_Instr* push : pushes) l.Add(push);
    l.Add(new BVE_Instr_Macro(macro, name, args, 0));
    l.Add(new BVE_Instr_Assign(true));
  };

  BVE_Macro* up = NewMacro(L"Up", {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 0
  {
    const BVE_Var* a = up->params.Get(0);
    const BVE_Var* r = up->locals.Get(0);
    BVE_InstrList& test = command();
    BVE_InstrList& again = command();
    again.Add(Program::Var(r));
    again.Add(Program::Var(a));
    again.Add(Program::Var(g));
    again.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 1));
    again.Add(new BVE_Instr_Macro(0, L"Up", 1, 0));
    again.Add(new BVE_Instr_Assign(true));
    set(command(), r, Program::Var(r), Program::Var(a), BVE_Op::Add);
    BVE_InstrList& skip = command();
    BVE_InstrList& base = command();
    set(base, r, Program::Var(a), Program::Const(3), BVE_Op::Mul);
    BVE_InstrList& ret = command();
    ret.Add(new BVE_Instr_Return);
    skip.Add(new BVE_Instr_Goto(&ret, 0));
    decide(test, Program::Var(a), Program::Const(0), BVE_Op::Gt, again, base);
    finish(up);
  }
  BVE_Macro* down = NewMacro(L"Down", {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 1
  {
    const BVE_Var* a = down->params.Get(0);
    const BVE_Var* r = down->locals.Get(0);
    BVE_InstrList& test = command();
    // (Its operator makes its result in the test's temporary, which the
    // test has made by then in every frame, so that it runs as a group.)
    BVE_InstrList& base = command();
    base.Add(Program::Var(r));
    base.Add(Program::Var(a));
    base.Add(Program::Const(2));
    base.Add(BVE_NewOperator(BVE_Op::Mul, K::Signed, K::Signed, K::Signed, 1));
    base.Add(new BVE_Instr_Assign(true));
    command().Add(new BVE_Instr_Return);
    BVE_InstrList& again = command();
    again.Add(Program::Var(r));
    again.Add(Program::Var(a));
    again.Add(Program::Const(1));
    again.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 1));
    again.Add(new BVE_Instr_Macro(1, L"Down", 1, 0));
    again.Add(new BVE_Instr_Assign(true));
    set(command(), r, Program::Var(r), Program::Var(a), BVE_Op::Sub);
    command().Add(new BVE_Instr_Return);
    decide(test, Program::Var(a), Program::Const(0), BVE_Op::Le, base, again);
    finish(down);
  }
  BVE_Macro* tri = NewMacro(L"Tri", {{L"a", bve::kVarAssigned}, {L"b", bve::kVarAssigned}}, {L"Return"}, 0);  // 2
  {
    const BVE_Var* a = tri->params.Get(0);
    const BVE_Var* b = tri->params.Get(1);
    const BVE_Var* r = tri->locals.Get(0);
    BVE_InstrList& test = command();
    BVE_InstrList& done = command();
    set(done, r, Program::Var(a), Program::Var(b), BVE_Op::Sub);
    BVE_InstrList& swap = command();
    call(swap, {Program::Var(r), Program::Var(b), Program::Var(a)}, 2, L"Tri", 2);
    BVE_InstrList& ret = command();
    ret.Add(new BVE_Instr_Return);
    done.Add(new BVE_Instr_Goto(&ret, 0));
    decide(test, Program::Var(a), Program::Var(b), BVE_Op::Ge, done, swap);
    finish(tri);
  }

  // c = c + 1; Up(c) into x when c < 4, else Down(10 - c) (each call
  // deep enough for the frames where Down's statement and return run to
  // have made its temporaries); s = s * 5 + x;
  // x = Tri(c, 3); s = s + x; a change; back while c < 7
  BVE_InstrList& head = p.Command();
  set(head, c, Program::Var(c), Program::Const(1), BVE_Op::Add);
  BVE_InstrList& test = p.Command();
  BVE_InstrList& other = p.Command();
  other.Add(Program::Var(x));
  other.Add(Program::Const(10));
  other.Add(Program::Var(c));
  other.Add(BVE_NewOperator(BVE_Op::Sub, K::Signed, K::Signed, K::Signed, 1));
  other.Add(new BVE_Instr_Macro(1, L"Down", 1, 0));
  other.Add(new BVE_Instr_Assign(true));
  BVE_InstrList& skip = p.Command();
  BVE_InstrList& yes = p.Command();
  call(yes, {Program::Var(x), Program::Var(c)}, 0, L"Up", 1);
  BVE_InstrList& mix = p.Command();
  set(mix, s, Program::Var(s), Program::Const(5), BVE_Op::Mul);
  set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add);
  skip.Add(new BVE_Instr_Goto(&mix, 0));
  decide(test, Program::Var(c), Program::Const(4), BVE_Op::Lt, yes, other);
  call(p.Command(), {Program::Var(x), Program::Var(c), Program::Const(3)}, 2, L"Tri", 2);
  set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add);
  p.Command().Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = engine.OwnGlobals().vars;
    BVE_Var* g = globals.Get(3);
    BVE_Var* c = globals.Get(1);
    if (run == 2) g->ClearFlags(bve::kVarHasValue);
    if (run == 3) g->AddFlags(bve::kVarAssigned);
    if (run == 4) c->SetValue(bve::kTypeFloat, BVE_Value(double(c->GetSigned(0, false, false)) + 0.5));
    if (run == 5) c->SetValue(bve::kTypeS32, BVE_Value(int64_t(c->GetSigned(0, false, false))));
  }));
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Calls whose arguments are constants of every kind (integer literals in
// and out of the parameter's range, floats, a character, texts) to
// parameters of every type, by value and by reference (to which a
// constant is bound by value), one to a call and among variables in calls
// of several arguments: a variable by reference that the callee changes,
// and one without a value to a parameter by reference, reported as the
// call is made (last: declined, the run ends there). Each macro gives its
// parameters to globals of their types (a 32-bit one by reference first
// given one more) and returns its first, which the program assigns to a
// global of that type. Three rounds of a loop: the first makes each
// macro's frame, the next reuse it.
void ConstantArguments(Program& p) {
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 4);
  BVE_Var* y = p.Global(L"y", bve::kTypeFloat, 3);
  BVE_Var* u = p.Global(L"u", bve::kTypeS32, 0, 0);
  constexpr uint32_t kValue = bve::kVarAssigned;
  constexpr uint32_t kByRef = bve::kVarAssigned | bve::kVarByRef;
  constexpr K S = K::Signed;
  struct ParamShape {
    uint32_t type;
    uint32_t flags;
    bool operator==(const ParamShape&) const = default;
  };
  // A variable of the type (a text one of 12 characters' room) given to a
  // table or the globals.
  auto sized = [](BVE_Var* v) {
    if ((v->Type() & ~bve::kFlagByRef) == bve::kTypeString) v->AddDimension(12);
    return v;
  };
  auto variable = [&](const std::wstring& name, uint32_t type, uint32_t flags, uint32_t id) {
    auto* v = sized(new BVE_Var(name, type, BVE_Value()));
    v->SetFlags(flags);
    v->SetId(id);
    return v;
  };
  std::vector<std::vector<ParamShape>> shapes;
  // The index of the macro of those parameters, made on first use.
  auto callee = [&](const std::vector<ParamShape>& params) {
    for (size_t k = 0; k < shapes.size(); ++k)
      if (shapes[k] == params) return int32_t(k);
    auto* m = new BVE_Macro;
    m->name = L"m" + std::to_wstring(shapes.size());
    for (const ParamShape& ps : params)
      m->params.Add(variable(L"p" + std::to_wstring(m->params.GetCount()), ps.type, ps.flags,
                             BVE_ID_PARAM | uint32_t(m->params.GetCount())),
                    true);
    const uint32_t first = params[0].type & ~bve::kFlagByRef;
    m->locals.Add(variable(L"Return", first, kValue, BVE_ID_LOCAL), true);
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    for (size_t k = 0; k < params.size(); ++k) {
      const BVE_Var* param = m->params.Get(k);
      const uint32_t type = params[k].type & ~bve::kFlagByRef;
      if (type == bve::kTypeS32 && (params[k].flags & bve::kVarByRef))
        Program::Set(p.OtherCommand(body, false), param, Program::Var(param), Program::Const(1), BVE_Op::Add, S,
                     S, S);
      BVE_Var* out = sized(p.Global((m->name + L"_out" + std::to_wstring(k)).c_str(), type, 0));
      BVE_InstrList& give = p.OtherCommand(body, false);
      give.Add(Program::Var(out));
      give.Add(Program::Var(param));
      give.Add(new BVE_Instr_Assign(true));
    }
    BVE_InstrList& ret = p.OtherCommand(body, false);
    ret.Add(Program::Var(m->locals.Get(0)));
    ret.Add(Program::Var(m->params.Get(0)));
    ret.Add(new BVE_Instr_Assign(true));
    p.OtherCommand(body, false).Add(new BVE_Instr_Return);
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
    shapes.push_back(params);
    return int32_t(shapes.size() - 1);
  };
  // r = m(arguments): pushed from the last to the first.
  using Push = std::function<BVE_Instr*()>;
  std::vector<BVE_InstrList*> calls;
  auto call = [&](const std::vector<ParamShape>& params, const std::vector<Push>& args) {
    const int32_t index = callee(params);
    const uint32_t first = params[0].type & ~bve::kFlagByRef;
    BVE_Var* r = sized(p.Global((L"r" + std::to_wstring(calls.size())).c_str(), first, 0));
    BVE_InstrList& l = p.Command();
    l.Add(Program::Var(r));
    for (size_t k = args.size(); k-- > 0;) l.Add(args[k]());
    l.Add(new BVE_Instr_Macro(index, L"m" + std::to_wstring(index), int32_t(args.size()), 0));
    l.Add(new BVE_Instr_Assign(true));
    calls.push_back(&l);
  };
  const auto literal = [](int64_t v) -> Push { return [v] { return Program::Const(v); }; };
  const auto real = [](double v) -> Push { return [v] { return new BVE_Instr_Cell(v); }; };
  const auto text = [](const char* t) -> Push { return [t] { return new BVE_Instr_Cell(std::string(t)); }; };
  const auto of = [](const BVE_Var* v) -> Push { return [v] { return Program::Var(v); }; };
  const Push character = [] { return new BVE_Instr_Cell(char16_t(u'A')); };
  struct Single {
    Push constant;
    ParamShape param;
  };
  const Single kSingles[] = {
      {literal(50), {bve::kTypeS32, kValue}},
      {literal(-7), {bve::kTypeS32, kValue}},
      {literal(5'000'000'000), {bve::kTypeS32, kValue}},  // wraps
      {literal(-1), {bve::kTypeU32, kValue}},
      {literal(300), {bve::kTypeU8, kValue}},
      {literal(200), {bve::kTypeS8, kValue}},
      {literal(-70'000), {bve::kTypeS16, kValue}},
      {literal(70'000), {bve::kTypeU16, kValue}},
      {literal(322), {bve::kTypeChar, kValue}},
      {literal(0), {bve::kTypeBool, kValue}},
      {literal(256), {bve::kTypeBool, kValue}},
      {literal(16'777'217), {bve::kTypeFloat, kValue}},
      {literal(-42), {bve::kTypeString, kValue}},
      {literal(9), {bve::kTypeS32, kByRef}},
      {literal(-3), {bve::kTypeU8, kByRef}},
      {literal(11), {bve::kTypeS32 | bve::kFlagByRef, kByRef}},
      {real(2.75), {bve::kTypeS32, kValue}},
      {real(-2.75), {bve::kTypeU8, kValue}},
      {real(1e10), {bve::kTypeS32, kValue}},
      {real(0.25), {bve::kTypeBool, kValue}},
      {real(2.5), {bve::kTypeFloat, kByRef}},
      {real(-0.5), {bve::kTypeString, kValue}},
      {character, {bve::kTypeS32, kValue}},
      {text("123"), {bve::kTypeS32, kValue}},
      {text("7.5"), {bve::kTypeFloat, kValue}},
      {text("abc"), {bve::kTypeString, kValue}},
      {text("xyz"), {bve::kTypeString, kByRef}},
  };
  for (const Single& s : kSingles) call({s.param}, {s.constant});
  call({{bve::kTypeFloat, kValue}, {bve::kTypeS32, kValue}, {bve::kTypeU8, kValue}}, {literal(7), of(x), literal(300)});
  call({{bve::kTypeS32, kByRef}, {bve::kTypeS32, kValue}, {bve::kTypeString, kValue}},
       {of(x), real(2.5), literal(12)});
  call({{bve::kTypeFloat, kValue}, {bve::kTypeS32, kByRef}}, {of(y), literal(-5)});
  call({{bve::kTypeS32, kValue}, {bve::kTypeS32, kValue}, {bve::kTypeFloat, kValue}},
       {of(x), literal(-9), literal(4)});
  Program::Set(p.Command(), c, Program::Var(c), Program::Const(1), BVE_Op::Add, S, S, S);
  call({{bve::kTypeS32, kValue}, {bve::kTypeS32, kByRef}}, {literal(5), of(u)});
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(3), BVE_Op::Lt, K::Unsigned, S, S,
                  *calls.front(), false);
}

// Decisions whose ways lead forward to groups that end in a call or a
// return, on both ways, where that group hands over on some rounds after
// the test has gone its way: for each shape, M(a) gives a * 3 when a <= 0
// (a statement and a Goto to the return), else, on the jump's way or the
// Goto's way,
//   a / d (a statement and the return), d turning 0 on one round, or
//   M(a + g) + a (the push of its target, the operation that gives its
//     argument and the call), g losing its value on another;
// and a loop that adds M(c) of every shape into s.
void DecisionsThatLeadToGroupsThatHandOver(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 2);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, -1);
  p.e.SetFrameLimit(24);
  struct Shape {
    const wchar_t* name;
    bool onGoto;  // the group lies on the Goto's way, else on the jump's
    bool calls;   // the group is the call, else the statement and the return
  };
  constexpr Shape kShapes[] = {{L"DivideOnJump", false, false},
                               {L"DivideOnGoto", true, false},
                               {L"CallOnJump", false, true},
                               {L"CallOnGoto", true, true}};
  int32_t index = 0;
  for (const Shape& shape : kShapes) {
    BVE_Macro* m = NewMacro(shape.name, {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);
    const BVE_Var* a = m->params.Get(0);
    const BVE_Var* r = m->locals.Get(0);
    std::vector<std::pair<BVE_InstrList*, bool>> body;
    auto command = [&]() -> BVE_InstrList& { return p.OtherCommand(body, false); };
    BVE_InstrList& test = command();
    BVE_InstrList* base = nullptr;
    BVE_InstrList* way = nullptr;
    // The commands that end in a Goto to the return.
    std::vector<BVE_InstrList*> skips;
    const auto makeBase = [&] {
      base = &command();
      Program::Set(*base, r, Program::Var(a), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
      skips.push_back(&command());
    };
    const auto makeWay = [&] {
      // (Its operator makes its result in the test's temporary, so that
      // the group runs whenever the test has run in the frame.)
      way = &command();
      way->Add(Program::Var(r));
      way->Add(Program::Var(a));
      if (shape.calls) {
        way->Add(Program::Var(g));
        way->Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 1));
        way->Add(new BVE_Instr_Macro(index, shape.name, 1, 0));
        way->Add(new BVE_Instr_Assign(true));
        Program::Set(command(), r, Program::Var(r), Program::Var(a), BVE_Op::Add, K::Signed, K::Signed,
                     K::Signed);
        skips.push_back(&command());
      } else {
        way->Add(Program::Var(d));
        way->Add(BVE_NewOperator(BVE_Op::Div, K::Signed, K::Signed, K::Signed, 1));
        way->Add(new BVE_Instr_Assign(true));
        command().Add(new BVE_Instr_Return);
      }
    };
    // The way to the group is the one taken when a > 0.
    if (shape.onGoto) {
      makeBase();
      makeWay();
    } else {
      makeWay();
      makeBase();
    }
    BVE_InstrList& ret = command();
    ret.Add(new BVE_Instr_Return);
    for (BVE_InstrList* skip : skips) skip->Add(new BVE_Instr_Goto(&ret, 0));
    if (shape.onGoto)
      Program::JumpIf(test, Program::Var(a), Program::Const(0), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                      *base, false);
    else
      Program::JumpIf(test, Program::Var(a), Program::Const(0), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                      *way, false);
    test.Add(new BVE_Instr_Pop);
    test.Add(new BVE_Instr_Goto(shape.onGoto ? way : base, 0));
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
    ++index;
  }

  // c = c + 1; then for each shape, x = M(c); s = s * 3 + x; a change;
  // back while c < 7
  BVE_InstrList& head = p.Command();
  Program::Set(head, c, Program::Var(c), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  for (int32_t k = 0; k < index; ++k) {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(x));
    call.Add(Program::Var(c));
    call.Add(new BVE_Instr_Macro(k, kShapes[k].name, 1, 0));
    call.Add(new BVE_Instr_Assign(true));
    Program::Set(p.Command(), s, Program::Var(s), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
    Program::Set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  }
  p.Command().Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = engine.OwnGlobals().vars;
    BVE_Var* d = globals.Get(3);
    BVE_Var* g = globals.Get(4);
    if (run == 2) d->SetValue(bve::kTypeS32, BVE_Value(int64_t(0)));
    if (run == 3) d->SetValue(bve::kTypeS32, BVE_Value(int64_t(3)));
    if (run == 4) g->ClearFlags(bve::kVarHasValue);
    if (run == 5) g->AddFlags(bve::kVarAssigned);
  }));
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

// Calls whose last argument is an operation, after pushes of every kind
// and number (the call's target alone, then one or two arguments before
// the operation), each on a decision's way in a macro of its own and as
// statements of the caller, on operations of every kind of left operand
// (a parameter, a local, a global, two variables) into leaf macros of one
// to three parameters. A change between rounds divides by zero, takes a
// value away and makes an operand a float, and the first round of one
// call starts with the stack too full for its cells.
void OperationArgumentsOfCalls(Program& p) {
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_Var* c = p.Global(L"c", bve::kTypeS32, 0);
  BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
  BVE_Var* d = p.Global(L"d", bve::kTypeS32, 2);
  BVE_Var* g = p.Global(L"g", bve::kTypeS32, -1);
  p.e.SetFrameLimit(24);
  std::vector<std::pair<BVE_InstrList*, bool>> body;
  auto command = [&]() -> BVE_InstrList& { return p.OtherCommand(body, false); };
  auto finish = [&](BVE_Macro* m) {
    for (const auto& [list, pop] : body) m->list.MergeSourceMap(*list, pop);
    body.clear();
    m->list.Link();
    p.e.OwnGlobals().macros.Add(m, true);
  };
  const auto set = [](BVE_InstrList& l, const BVE_Var* target, BVE_Instr* left, BVE_Instr* right, BVE_Op op) {
    Program::Set(l, target, left, right, op, K::Signed, K::Signed, K::Signed);
  };

  // Leaf1(a) = a * 3, Leaf2(a, b) = a - b, Leaf3(a, b, e) = (a - b) * e.
  const wchar_t* const kLeaves[] = {L"Leaf1", L"Leaf2", L"Leaf3"};
  {
    BVE_Macro* m = NewMacro(kLeaves[0], {{L"a", bve::kVarAssigned}}, {L"Return"}, 0);  // 0
    set(command(), m->locals.Get(0), Program::Var(m->params.Get(0)), Program::Const(3), BVE_Op::Mul);
    command().Add(new BVE_Instr_Return);
    finish(m);
  }
  {
    BVE_Macro* m =
        NewMacro(kLeaves[1], {{L"a", bve::kVarAssigned}, {L"b", bve::kVarAssigned}}, {L"Return"}, 0);
    set(command(), m->locals.Get(0), Program::Var(m->params.Get(0)), Program::Var(m->params.Get(1)),
        BVE_Op::Sub);
    command().Add(new BVE_Instr_Return);
    finish(m);  // 1
  }
  {
    BVE_Macro* m = NewMacro(kLeaves[2],
                            {{L"a", bve::kVarAssigned}, {L"b", bve::kVarAssigned}, {L"e", bve::kVarAssigned}},
                            {L"Return"}, 0);
    const BVE_Var* r = m->locals.Get(0);
    set(command(), r, Program::Var(m->params.Get(0)), Program::Var(m->params.Get(1)), BVE_Op::Sub);
    set(command(), r, Program::Var(r), Program::Var(m->params.Get(2)), BVE_Op::Mul);
    command().Add(new BVE_Instr_Return);
    finish(m);  // 2
  }

  // The operands of a call's pushes and operation: the caller's parameter,
  // its locals (its result and another), globals and constants.
  enum Operand { kParam, kLocal, kResult, kC, kD, kG, kX, kOne, kSeven };
  struct Shape {
    const wchar_t* name;
    Operand target;
    std::vector<Operand> pushes;  // the arguments before the operation
    Operand left, right;
    BVE_Op op;
    uint16_t slot;  // the operation's temporary (1: the test's, made first)
    bool onGoto;    // the call lies on the Goto's way, else on the jump's
  };
  const Shape kShapes[] = {
      {L"ParamMinusOne", kResult, {}, kParam, kOne, BVE_Op::Sub, 1, false},
      {L"LocalPlusGlobalIntoGlobal", kX, {}, kLocal, kG, BVE_Op::Add, 1, false},
      {L"GlobalTimesConstantIntoParam", kParam, {}, kC, kSeven, BVE_Op::Mul, 1, true},
      {L"ConstantThenDivide", kResult, {kSeven}, kParam, kD, BVE_Op::Div, 1, false},
      {L"LocalThenRemainder", kResult, {kLocal}, kLocal, kD, BVE_Op::Mod, 1, true},
      {L"TwoThenLocalMinusOne", kResult, {kC, kParam}, kLocal, kOne, BVE_Op::Sub, 1, false},
      {L"ParamThenGlobalsOnGoto", kX, {kParam}, kC, kG, BVE_Op::Add, 1, true},
      {L"FreshTemporary", kResult, {}, kParam, kSeven, BVE_Op::Add, 2, false},
  };
  const int32_t firstCaller = 3;
  int32_t index = firstCaller;
  for (const Shape& shape : kShapes) {
    BVE_Macro* m = NewMacro(shape.name, {{L"a", bve::kVarAssigned}}, {L"Return", L"l"}, 0);
    const BVE_Var* a = m->params.Get(0);
    const BVE_Var* r = m->locals.Get(0);
    const BVE_Var* l = m->locals.Get(1);
    const auto operand = [&](Operand o) -> BVE_Instr* {
      switch (o) {
        case kParam: return Program::Var(a);
        case kLocal: return Program::Var(l);
        case kResult: return Program::Var(r);
        case kC: return Program::Var(c);
        case kD: return Program::Var(d);
        case kG: return Program::Var(g);
        case kX: return Program::Var(x);
        case kOne: return Program::Const(1);
        case kSeven: return Program::Const(7);
      }
      return nullptr;
    };
    // l = a + 4; when a > 0 the call into the result's target, then
    // Return = Return + a; else Return = a * 3.
    set(command(), l, Program::Var(a), Program::Const(4), BVE_Op::Add);
    BVE_InstrList& test = command();
    BVE_InstrList* way = nullptr;
    BVE_InstrList* base = nullptr;
    std::vector<BVE_InstrList*> skips;
    const auto makeWay = [&] {
      way = &command();
      way->Add(operand(shape.target));
      for (Operand o : shape.pushes) way->Add(operand(o));
      way->Add(operand(shape.left));
      way->Add(operand(shape.right));
      way->Add(BVE_NewOperator(shape.op, K::Signed, K::Signed, K::Signed, shape.slot));
      const uint32_t args = uint32_t(shape.pushes.size()) + 1;
      way->Add(new BVE_Instr_Macro(int32_t(args - 1), kLeaves[args - 1], args, 0));
      way->Add(new BVE_Instr_Assign(true));
      set(command(), r, Program::Var(r), Program::Var(a), BVE_Op::Add);
    };
    const auto makeBase = [&] {
      base = &command();
      set(*base, r, Program::Var(a), Program::Const(3), BVE_Op::Mul);
    };
    if (shape.onGoto) {
      makeBase();
      skips.push_back(&command());
      makeWay();
    } else {
      makeWay();
      skips.push_back(&command());
      makeBase();
    }
    BVE_InstrList& ret = command();
    ret.Add(new BVE_Instr_Return);
    for (BVE_InstrList* skip : skips) skip->Add(new BVE_Instr_Goto(&ret, 0));
    if (shape.onGoto)
      Program::JumpIf(test, Program::Var(a), Program::Const(0), BVE_Op::Le, K::Unsigned, K::Signed, K::Signed,
                      *base, false);
    else
      Program::JumpIf(test, Program::Var(a), Program::Const(0), BVE_Op::Gt, K::Unsigned, K::Signed, K::Signed,
                      *way, false);
    test.Add(new BVE_Instr_Pop);
    test.Add(new BVE_Instr_Goto(shape.onGoto ? way : base, 0));
    finish(m);
    ++index;
  }

  // c = c + 1; for each shape x = M(c), s = s * 3 + x; then as statements
  // x = Leaf2(c, c - 1), x = Leaf1(c + d) and, above seven cells pushed
  // before it, x = Leaf3(s, c, c / d), each added to s; a change; back
  // while c < 7
  BVE_InstrList& head = p.Command();
  set(head, c, Program::Var(c), Program::Const(1), BVE_Op::Add);
  for (int32_t k = firstCaller; k < index; ++k) {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(x));
    call.Add(Program::Var(c));
    call.Add(new BVE_Instr_Macro(k, kShapes[k - firstCaller].name, 1, 0));
    call.Add(new BVE_Instr_Assign(true));
    set(p.Command(), s, Program::Var(s), Program::Const(3), BVE_Op::Mul);
    set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add);
  }
  const auto callOf = [&](int32_t leaf, std::initializer_list<BVE_Instr*> pushes, BVE_Instr* left,
                          BVE_Instr* right, BVE_Op op) {
    BVE_InstrList& call = p.Command();
    call.Add(Program::Var(x));
    for (BVE_Instr* push : pushes) call.Add(push);
    call.Add(left);
    call.Add(right);
    call.Add(BVE_NewOperator(op, K::Signed, K::Signed, K::Signed, 1));
    call.Add(new BVE_Instr_Macro(leaf, kLeaves[leaf], uint32_t(leaf + 1), 0));
    call.Add(new BVE_Instr_Assign(true));
    set(p.Command(), s, Program::Var(s), Program::Var(x), BVE_Op::Add);
  };
  callOf(1, {Program::Var(c)}, Program::Var(c), Program::Const(1), BVE_Op::Sub);
  callOf(0, {}, Program::Var(c), Program::Var(d), BVE_Op::Add);
  BVE_InstrList& fill = p.Command();
  for (int k = 0; k < 7; ++k) fill.Add(Program::Var(s));
  callOf(2, {Program::Var(s), Program::Var(c)}, Program::Var(c), Program::Var(d), BVE_Op::Div);
  BVE_InstrList& empty = p.Command();
  for (int k = 0; k < 7; ++k) empty.Add(new BVE_Instr_Pop);
  p.Command().Add(new ChangeInstr([](BVE_Core& engine, int run) {
    BVE_ObjPtrs<BVE_Var>& globals = engine.OwnGlobals().vars;
    BVE_Var* c = globals.Get(1);
    BVE_Var* d = globals.Get(3);
    BVE_Var* g = globals.Get(4);
    if (run == 2 || run == 3) {
      d->SetValue(bve::kTypeS32, BVE_Value(int64_t(run == 2 ? 0 : 3)));
      d->AddFlags(bve::kVarAssigned);
    }
    if (run == 4) {
      g->ClearFlags(bve::kVarHasValue);
      c->SetValue(bve::kTypeFloat, BVE_Value(double(c->GetSigned(0, false, false)) + 0.5));
    }
    if (run == 5) {
      g->AddFlags(bve::kVarAssigned);
      c->SetValue(bve::kTypeS32, BVE_Value(int64_t(c->GetSigned(0, false, false))));
    }
  }));
  Program::JumpIf(p.Command(true), Program::Var(c), Program::Const(7), BVE_Op::Lt, K::Unsigned, K::Signed,
                  K::Signed, head, false);
}

const ProgramCase kPrograms[] = {
    {"ResultsOfEveryShapeInOnePlace", ResultsOfEveryShapeInOnePlace},
    {"ResultsOfCallsIntoFrameVariables", ResultsOfCallsIntoFrameVariables},
    {"SeriesThroughGroupIcons", SeriesThroughGroupIcons},
    {"SeriesPastTheUsualCounts", [](Program& p) { SeriesPastTheUsualCounts(p, true); }},
    {"SeriesPastTheUsualCountsOfOtherCommands", [](Program& p) { SeriesPastTheUsualCounts(p, false); }},
    {"GroupsCountingListsAfterTheirOwn", [](Program& p) { GroupsCountingListsAfterTheirOwn(p, true); }},
    {"GroupsCountingListsAfterTheirOwnOfOtherCommands",
     [](Program& p) { GroupsCountingListsAfterTheirOwn(p, false); }},
    {"ResultsOfCalls", ResultsOfCalls},
    {"StoresBeforeStatements", [](Program& p) { StoresBeforeStatements(p, false); }},
    {"StoresOfPlainCommandsBeforeStatements", [](Program& p) { StoresBeforeStatements(p, true); }},
    {"StatementsAfterGroups", StatementsAfterGroups},
    {"NestedGroups", NestedGroups},
    {"JumpOntoAClosingPop", JumpOntoAClosingPop},
    {"CountedLoopOnTheKeptCounter", CountedLoopOnTheKeptCounter},
    {"GotosAfterStatementsAndTests", GotosAfterStatementsAndTests},
    {"ParametersAndPartialResults", ParametersAndPartialResults},
    {"CountingLoop", CountingLoop},
    {"DecisionsWithGotos", DecisionsWithGotos},
    {"DecisionsOnVariables", DecisionsOnVariables},
    {"UnsignedArithmetic", UnsignedArithmetic},
    {"EveryIntegerOperatorOnBothSigns", EveryIntegerOperatorOnBothSigns},
    {"PlainStatementsAndTheirNeighbours", PlainStatementsAndTheirNeighbours},
    {"DivisionByZero", DivisionByZero},
    {"Uninitialised", Uninitialised},
    {"OtherTypes", OtherTypes},
    {"GlobalRightOperands", GlobalRightOperands},
    {"LocalOperands", LocalOperands},
    {"FrameOperandsInTestsAndValues", FrameOperandsInTestsAndValues},
    {"ParameterOfAnElement", ParameterOfAnElement},
    {"ScopeStatementsOfEveryOperandKind", ScopeStatementsOfEveryOperandKind},
    {"LocalsAndKeptTargets", LocalsAndKeptTargets},
    {"ShapesChangeBetweenRuns", ShapesChangeBetweenRuns},
    {"ShapesChangedInPlace", ShapesChangedInPlace},
    {"TemporariesChangedInPlace", TemporariesChangedInPlace},
    {"CallsThatWatchAndChange", CallsThatWatchAndChange},
    {"CallOutsThatRaiseRequestsAndEnterAFrame", CallOutsThatRaiseRequestsAndEnterAFrame},
    {"CallsAcrossScopeChanges", CallsAcrossScopeChanges},
    {"CallsWhileTheGlobalsGrow", CallsWhileTheGlobalsGrow},
    {"CallsIntoFramesWhoseTemporariesGrow", CallsIntoFramesWhoseTemporariesGrow},
    {"CallsIntoAMacroCompiledAnew", CallsIntoAMacroCompiledAnew},
    {"Recursion", Recursion},
    {"CallsOfEveryShape", CallsOfEveryShape},
    {"ConstantArguments", ConstantArguments},
    // Pushes before calls: stops on them and on the call, a jump landing
    // between them, a push that fails, and the call past the frame limit.
    {"PushesBeforeCalls", PushesBeforeCalls},
    {"PushesBeforeCallsPastTheFrameLimit",
     [](Program& p) {
       PushesBeforeCalls(p);
       p.e.SetFrameLimit(1);
     }},
    {"PushesOfEveryKind", PushesOfEveryKind},
    {"PushesOfEveryKindPastTheFrameLimit",
     [](Program& p) {
       PushesOfEveryKind(p);
       p.e.SetFrameLimit(2);
     }},
    {"PushesBeforeFunctions", PushesBeforeFunctions},
    // Groups that end in a call or a return, left at every step (a
    // division by zero inside a call, calls past the frame limit, break
    // flags on a return or a call inside such a group).
    {"GroupsThatEndInCallsAndReturns", [](Program& p) { GroupsThatEndInCallsAndReturns(p, {}); }},
    {"LoopsThatStartWithACall", LoopsThatStartWithACall},
    {"DivisionsByConstantsInFrames", DivisionsByConstantsInFrames},
    {"GroupsThatEndInCallsAndReturnsPastTheFrameLimit",
     [](Program& p) {
       GroupsThatEndInCallsAndReturns(p, {});
       p.e.SetFrameLimit(4);
     }},
    {"GroupsThatEndInAWatchedReturn",
     [](Program& p) { GroupsThatEndInCallsAndReturns(p, {.returnFlags = 2}); }},
    {"GroupsThatEndInACallWatchedOnce",
     [](Program& p) { GroupsThatEndInCallsAndReturns(p, {.callFlags = 1}); }},
    {"CallsAfterTheirMacroChanges", CallsAfterTheirMacroChanges},
    // A call and a return that follow a group end its chain; a breakpoint
    // on the return stops the run there.
    {"CallAndReturnAfterGroups", [](Program& p) { CallsAfterGroups(p, 0); }},
    {"ReturnAfterAGroupStops", [](Program& p) { CallsAfterGroups(p, 2); }},
    // A chain goes on into the called macro and back: flags on the called
    // macro's group stop it there, and a call past the frame limit is
    // reported (or raised) where the call stands.
    {"GroupInACalledMacroStops", [](Program& p) { CallsAfterGroups(p, 0, 2); }},
    {"GroupInACalledMacroStopsOnce", [](Program& p) { CallsAfterGroups(p, 0, 1); }},
    {"RecursionPastTheFrameLimit",
     [](Program& p) {
       Recursion(p);
       p.e.SetFrameLimit(4);
     }},
    // Calls and returns between single steps and groups, with parameters
    // and locals passed on; flags on a call (once, or staying) and on a
    // return stop the run there, and a callee raises an interrupt request.
    // Two macros of one shape calling each other at alternating depths,
    // down to the frame limit and back.
    {"MutualRecursion", MutualRecursion},
    {"MutualRecursionPastTheFrameLimit",
     [](Program& p) {
       MutualRecursion(p);
       p.e.SetFrameLimit(5);
     }},
    {"NestedCalls", [](Program& p) { NestedCalls(p, {}); }},
    {"NestedCallsStopAtTheCall", [](Program& p) { NestedCalls(p, {.outerCallFlags = 1}); }},
    {"NestedCallsStopAtEveryInnerCall", [](Program& p) { NestedCalls(p, {.innerCallFlags = 2}); }},
    {"NestedCallsStopAtEveryReturn", [](Program& p) { NestedCalls(p, {.innerReturnFlags = 2}); }},
    {"NestedCallsInterruptedInTheCallee", [](Program& p) { NestedCalls(p, {.interruptInCallee = true}); }},
    {"NestedCallsPastTheFrameLimit",
     [](Program& p) {
       NestedCalls(p, {});
       p.e.SetFrameLimit(2);
     }},
    // Temporaries made in a scope whose temporaries may grow carry its
    // flags in the called macros and back in their callers.
    {"RecursionWithResizableTemps",
     [](Program& p) {
       Recursion(p);
       p.e.SetResizableTemps(true);
     }},
    {"NestedCallsWithResizableTemps",
     [](Program& p) {
       NestedCalls(p, {});
       p.e.SetResizableTemps(true);
     }},
    {"JumpRightAfterThePop", JumpRightAfterThePop},
    {"ElementReads", ElementReads},
    {"LoopWithMarkersAndJumpBack", LoopWithMarkersAndJumpBack},
    {"ManyStretches", ManyStretches},
    {"FloatOperatorsBetweenGroups", FloatOperatorsBetweenGroups},
    {"FloatErrorsBeforeCalls", FloatErrorsBeforeCalls},
    {"SwitchesOnValues", SwitchesOnValues},
    {"ConstantsAndConditionsOnResults", ConstantsAndConditionsOnResults},
    {"SwitchOnAnOperation", SwitchOnAnOperation},
    {"Calculations", Calculations},
    {"NarrowCalculations", NarrowCalculations},
    {"LabelsBeforeStatements", LabelsBeforeStatements},
    {"GotosBackFromDecisions", GotosBackFromDecisions},
    {"TestsThatGoToAGoto", TestsThatGoToAGoto},
    {"TestsBeforeMarkersAndOntoGotos", TestsBeforeMarkersAndOntoGotos},
    {"TestsOnOperationResults", TestsOnOperationResults},
    {"FloatForms", FloatForms},
    {"FloatChains", FloatChains},
    {"DecisionsThatLeadToCalls", DecisionsThatLeadToCalls},
    // A call on a decision's way past the frame limit is reported where
    // it stands.
    {"DecisionsThatLeadToCallsPastTheFrameLimit",
     [](Program& p) {
       DecisionsThatLeadToCalls(p);
       p.e.SetFrameLimit(4);
     }},
    {"DecisionsThatLeadToGroupsThatHandOver", DecisionsThatLeadToGroupsThatHandOver},
    {"OperationArgumentsOfCalls", OperationArgumentsOfCalls},
    // Past the frame limit, each call on a decision's way is reported where
    // it stands after its pushes and operation ran.
    {"OperationArgumentsOfCallsPastTheFrameLimit",
     [](Program& p) {
       OperationArgumentsOfCalls(p);
       p.e.SetFrameLimit(2);
     }},
};

// How a program is driven.
struct Driver {
  const char* name;
  uint32_t budget = 0;
  int32_t breakAt = -1;       // position given break flags
  uint32_t breakFlags = 2;    // 2 stays, 1 stops once
  int32_t runToCommand = -1;  // index of the run-to command
  bool stepByCommand = false;
  uint32_t pollInterval = 0;
  uint32_t pending = 0;
  bool declineErrors = false;
  uint32_t pollOnError = 0;
};

const Driver kDrivers[] = {
    {"ToTheEnd"},
    {"Budget1", 1},
    {"Budget2", 2},
    {"Budget3", 3},
    {"Budget4", 4},
    {"Budget5", 5},
    {"Budget7", 7},
    {"Budget13", 13},
    {"BreakOnHead", 0, 0},
    {"BreakInsideGroup", 0, 2},
    {"BreakOnAssign", 0, 4},
    {"BreakOnJump", 0, 13},
    {"BreakAt10", 0, 10},  // the loop program's Pop
    {"BreakAt16", 0, 16},  // and its jump back
    {"BreakAt21", 0, 21},  // the nested groups' closing Pops
    {"BreakAt27", 0, 27},
    {"BreakAt28", 0, 28},  // and the jump back after them
    {"BreakOnceInsideGroup", 0, 6, 1},
    {"BreakAt23", 0, 23},         // a Goto a decision's jump lands on
    {"BreakOnceAt24", 0, 24, 1},  // and another
    {"BreakAt5", 0, 5},           // group icons' markers that a series takes in
    {"BreakOnceAt11", 0, 11, 1},
    {"RunToSecondCommand", 0, -1, 2, 1},
    {"RunToSeventhCommand", 0, -1, 2, 6},
    {"RunToLastCommand", 0, -1, 2, 3},
    {"StepByCommand", 0, -1, 2, -1, true},
    {"PollEveryStep", 0, -1, 2, -1, false, 1},
    {"PollEvery3", 0, -1, 2, -1, false, 3},
    {"PollEvery4Budget6", 6, -1, 2, -1, false, 4},
    {"PollEvery11", 0, -1, 2, -1, false, 11},
    {"PendingInterrupt", 0, -1, 2, -1, false, 0, 1},
    {"DeclinedErrors", 0, -1, 2, -1, false, 0, 0, true},
    {"ErrorsStartPolls", 0, -1, 2, -1, false, 0, 0, false, 2},
};

// What Describe adds for a variable whose shape word and flags disagree on
// whether it has a value: the groups read the shape word alone, so a result
// made with the wrong one would be read as something else.
constexpr const char* kShapeOutOfStep = " (shape word out of step)";

// Everything a run leaves that a caller could see.
std::string Describe(const BVE_Var* v) {
  std::ostringstream o;
  if (!v) return "none";
  o << std::hex << "type " << v->Type() << " flags " << v->Flags() << " id " << v->Id() << std::dec
    << " port " << v->Port() << " dims " << v->DimCount();
  // The shape word tells of a value exactly when the flags do (see
  // kShapeOutOfStep).
  if (((v->Shape() & BVE_Var::kShapeValue) != 0) != ((v->Flags() & bve::kVarHasValue) != 0)) o << kShapeOutOfStep;
  if (v->DimCount() == 0 && v->Buffer().Data()) {
    if (bve::IsFloat(v->Type()))
      o << " value " << v->GetFloat(0, false);
    else
      o << " value " << v->GetSigned(0, false, false);
  }
  if (v->DimCount() == 1 && bve::IsTextElem(v->Type(), false)) o << " text \"" << v->ToString() << "\"";
  if (v->DimCount() == 1 && bve::IsFloat(v->Type()))
    for (uint32_t k = 0; k < v->GetElementCount(); ++k) o << " [" << k << "] " << v->GetFloat(k, false);
  else if (v->DimCount() == 1 && bve::IsIntegerLike(v->Type()) && !bve::IsTextElem(v->Type(), false))
    for (uint32_t k = 0; k < v->GetElementCount(); ++k)
      o << " [" << k << "] " << v->GetSigned(k, false, false);
  return o.str();
}

// The device a program's port variables write to while it is traced.
TestDevice* g_tracedDevice = nullptr;

// With `watched`, a read hook that does nothing watches the run.
std::string Trace(const ProgramCase& pc, const Driver& d, bool fuse, size_t* fusedGroups,
                  bool watched = false) {
  TestDevice device;
  g_tracedDevice = &device;
  testsupport::ScopedInstall active(bve::GetServices().activeDevice,
                                    [] { return static_cast<bve::TargetDevice*>(g_tracedDevice); });
  FusedEngine e;
  e.SetFusion(fuse);
  Program p(e);
  pc.build(p);
  p.Finish();
  *fusedGroups = p.List().FusedCount();
  e.PushMacroFrame(p.macro, nullptr);
  if (watched) e.SetHooks([](BVE_Core*, const BVE_Cell&) {}, nullptr, nullptr);
  e.acceptErrors = !d.declineErrors;
  e.pollOnError = d.pollOnError;
  if (d.pollInterval) e.SetPollInterval(d.pollInterval);
  if (d.pending) e.SetPendingInterrupts(d.pending);
  if (d.breakAt >= 0 && uint32_t(d.breakAt) < p.List().GetLength())
    p.List().At(uint32_t(d.breakAt))->breakFlags = d.breakFlags;
  // (A program of fewer commands runs without a run-to target.)
  if (d.runToCommand >= 0 && size_t(d.runToCommand) < p.cmds.size())
    e.SetRunTo(p.cmds[size_t(d.runToCommand)].get());

  std::ostringstream o;
  for (int runs = 0; runs < 3000; ++runs) {
    const BVE_VarBlock* st = e.GetTopState();
    const BVE_InstrList* stop = nullptr;
    if (d.stepByCommand && st && st->list && st->position < st->list->GetLength())
      stop = st->list->At(st->position)->sourceList;
    int32_t r;
    try {
      r = e.Run(d.budget, 0, stop);
    } catch (const BVE_Exception& ex) {
      o << "throw " << ex.code << " at " << e.ExecPosition() << " pos " << e.GetTopState()->position
        << " steps " << e.StepCount() << "\n";
      break;
    }
    o << r << " pos " << e.GetTopState()->position << " at " << e.ExecPosition() << " steps " << e.StepCount()
      << " depth " << e.StackDepth() << " temp " << Describe(e.GetTemp(0)) << " / " << Describe(e.GetTemp(1))
      << "\n";
    // The copy of its tables and its list that the top frame keeps for the
    // chain is theirs whenever it is marked current (a stale one would send
    // the groups to temporaries, locals or arguments it no longer has, or
    // the chain to code, groups or a length the list no longer has, or to
    // groups while the engine runs without them).
    if (const BVE_VarBlock* top = e.GetTopState(); top && top->CopyCurrent()) {
      const BVE_Frame& f = BVE_Frame::OfState(*top);
      const BVE_FusedFrameTables& t = top->tables;
      if (t.locals != f.locals.Data() || t.localCount != f.locals.GetCount() || t.args != f.args.data() ||
          t.argCount != f.args.size() || t.temps != top->temps.data() || t.tempCount != top->temps.size())
        o << "stale tables\n";
      const BVE_FusedTable groups = e.Fusion() && top->list ? top->list->FusedCode() : BVE_FusedTable();
      if (top->chainLength != (groups ? top->list->GetLength() : 0) || bool(top->fused) != bool(groups) ||
          (groups && (top->code != top->list->Code() || &top->fused.Group(0) != &groups.Group(0))))
        o << "stale list\n";
    }
    if (r != BVE_RUN_MORE && r != BVE_RUN_BREAK) break;
  }
  for (const auto& err : e.errors) o << "error " << err.code << " at " << err.position << "\n";
  for (const auto& poll : e.polls) o << "poll " << poll.step << " " << poll.pending << poll.overdue << "\n";
  for (size_t k = 0; k < e.OwnGlobals().vars.GetCount(); ++k)
    o << "global " << Describe(e.OwnGlobals().vars.Get(k)) << "\n";
  for (size_t k = 0; k < e.TopFrame()->locals.GetCount(); ++k)
    o << "local " << Describe(e.TopFrame()->locals.Get(k)) << "\n";
  for (uint32_t k = 0; k < 2; ++k) o << "temp " << Describe(e.GetTemp(k)) << "\n";
  for (uint32_t k = 0; k < e.StackDepth(); ++k) o << "stack " << Describe(e.Peek(k).var) << "\n";
  for (const auto& c : p.cmds) o << "count " << c->GetCount(false) << " " << c->GetCount(true) << "\n";
  o << "device writes " << device.writes << " touches " << device.touches << " ports " << device.ports[0] << " "
    << device.ports[1] << " " << device.ports[2] << " " << device.ports[3] << "\n";
  for (uint32_t k = 0; k < p.List().GetLength(); ++k)
    o << "instr " << k << " flags " << p.List().At(k)->breakFlags << " stamp " << p.List().At(k)->stopStamp
      << "\n";
  return o.str();
}

TEST(MachineFused, EveryProgramRunsTheSameWithAndWithoutFusion) {
  for (const ProgramCase& pc : kPrograms) {
    for (const Driver& d : kDrivers) {
      SCOPED_TRACE(std::string(pc.name) + " / " + d.name);
      size_t groupsOn = 0, groupsOff = 0;
      const std::string fused = Trace(pc, d, true, &groupsOn);
      const std::string plain = Trace(pc, d, false, &groupsOff);
      EXPECT_EQ(fused, plain);
      EXPECT_EQ(fused.find(kShapeOutOfStep), std::string::npos) << fused;
      // The programs are made of fusable sequences: the comparison is real.
      EXPECT_GE(groupsOn, 3u);
    }
  }
}

// Calls and returns made the usual way, and the general way that they take
// while a read hook watches, leave the same results, places, variables,
// errors and counts.
TEST(MachineFused, CallsRunTheSameWhetherWatchedOrNot) {
  for (const ProgramCase& pc : kPrograms) {
    for (const Driver& d : kDrivers) {
      SCOPED_TRACE(std::string(pc.name) + " / " + d.name);
      size_t groups = 0;
      EXPECT_EQ(Trace(pc, d, true, &groups), Trace(pc, d, true, &groups, true));
    }
  }
}

// The frames that the two macros share give each call its own parameter
// and result type: the sum is the one worked out here.
TEST(MachineFused, MutualRecursionGivesTheSumOfItsCalls) {
  std::function<int64_t(int64_t)> ping, pong;
  ping = [&](int64_t n) { return n <= 0 ? 0 : int64_t(int32_t(pong(n - 1) + n)); };
  pong = [&](int64_t m) { return m <= 0 ? 0 : int64_t(int16_t(ping(m - 1) - m)); };
  int64_t expected = 0;
  for (int64_t c = 0; c < 8; ++c) expected = expected * 3 + ping(c);
  for (bool fuse : {true, false}) {
    SCOPED_TRACE(fuse);
    FusedEngine e;
    e.SetFusion(fuse);
    Program p(e);
    MutualRecursion(p);
    p.Finish();
    e.PushMacroFrame(p.macro, nullptr);
    EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_TRUE(e.errors.empty());
    EXPECT_EQ(e.OwnGlobals().vars.Get(0)->GetSigned(0, false, false), expected);
  }
}

// A stop requested while a call is made (here by the handler of the error
// of a call past the frame limit, which lets the run go on) ends the run
// right after that call's step, in the chain as in the plain loop: none of
// the statements after the calls runs, and no frame is left. Deep counts
// its depth in d (and each statement after a call adds 100 or 10000 to it)
// and calls itself.
TEST(MachineFused, AStopRequestedDuringACallEndsTheRunThere) {
  class StoppingEngine : public FusedEngine {
   public:
    bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override {
      RequestAbort();
      return FusedEngine::OnRuntimeError(code, position, cell);
    }
  };
  for (const uint32_t limit : {1u, 2u, 4u}) {
    for (const bool fuse : {true, false}) {
      SCOPED_TRACE(std::to_string(limit) + (fuse ? " fused" : " plain"));
      StoppingEngine e;
      e.SetFusion(fuse);
      e.SetFrameLimit(limit);
      Program p(e);
      BVE_Var* d = p.Global(L"d", bve::kTypeS32, 0);
      BVE_Macro* deep = NewMacro(L"Deep", {}, {}, 0);
      std::vector<std::pair<BVE_InstrList*, bool>> body;
      // (A group at the start of a list runs on its own the first time: a
      // statement before the count makes the chain run on into the call.
      // The calls' results go to temporary 1, so that the groups after them
      // find their own temporary as they left it.)
      BVE_InstrList& lead = p.OtherCommand(body, false);
      Program::Set(lead, d, Program::Var(d), Program::Const(0), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      BVE_InstrList& down = p.OtherCommand(body, false);
      Program::Set(down, d, Program::Var(d), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      p.OtherCommand(body, true).Add(new BVE_Instr_Macro(0, L"Deep", 0, 1));
      BVE_InstrList& after = p.OtherCommand(body, false);
      Program::Set(after, d, Program::Var(d), Program::Const(100), BVE_Op::Add, K::Signed, K::Signed,
                   K::Signed);
      p.OtherCommand(body, false).Add(new BVE_Instr_Return);
      for (const auto& [list, pop] : body) deep->list.MergeSourceMap(*list, pop);
      deep->list.Link();
      e.OwnGlobals().macros.Add(deep, true);
      p.Command(true).Add(new BVE_Instr_Macro(0, L"Deep", 0, 1));
      BVE_InstrList& last = p.Command();
      Program::Set(last, d, Program::Var(d), Program::Const(10000), BVE_Op::Add, K::Signed, K::Signed,
                   K::Signed);
      p.Finish();
      e.PushMacroFrame(p.macro, nullptr);
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(e.FrameCount(), 0u);
      ASSERT_EQ(e.errors.size(), 1u);
      EXPECT_EQ(e.errors[0].code, BVE_ERR_CALL_DEPTH);
      EXPECT_EQ(d->GetSigned(0, false, false), int64_t(limit - 1));
    }
  }
}

// A caller whose list has no groups: the calls' chains end in the called
// macros' lists, and every return comes back to the run loop.
TEST(MachineFused, CallsFromAListWithoutGroupsRunTheSame) {
  const ProgramCase pc{"NestedCallsFromSingleSteps", [](Program& p) { NestedCalls(p, {.groupsInMain = false}); }};
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.name);
    size_t groupsOn = 0, groupsOff = 0;
    const std::string fused = Trace(pc, d, true, &groupsOn);
    EXPECT_EQ(fused, Trace(pc, d, false, &groupsOff));
    EXPECT_EQ(groupsOn, 0u);
  }
}

// The group of the statement at a position: the first group of one that
// goes on into the next or of a series.
const BVE_FusedGroup* Own(const BVE_FusedGroup* g) {
  return g && (g->thenNext || g->kind == BVE_FusedGroup::kSeries) ? g + 1 : g;
}

// The lengths of the groups that the record of a position runs one after
// the other: those of a series or of a group that goes on into the next, or
// its own.
std::vector<uint32_t> Runs(const BVE_FusedGroup* g) {
  if (g->kind == BVE_FusedGroup::kSeries) {
    std::vector<uint32_t> lengths;
    for (uint32_t k = 1; k <= g->slot; ++k) lengths.push_back(g[k].length);
    return lengths;
  }
  if (g->thenNext) return {g[1].length, g[2].length};
  return {g->length};
}

TEST(MachineFused, CountingLoopFormsOneGroupPerCommand) {
  FusedEngine e;
  Program p(e);
  CountingLoop(p);
  p.Finish();
  BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_EQ(p.List().FusedCount(), 3u);
  // (The first statement's group goes on into the second's.)
  ASSERT_TRUE(at[0]->thenNext);
  EXPECT_EQ(at[0]->length, 5 + 5);
  EXPECT_EQ(at[0][1].length, 5);
  EXPECT_EQ(at[5]->length, 5);
  EXPECT_EQ(at[10]->length, 5);  // the trailing Pop is the group's last step
  EXPECT_TRUE(at[10]->popAfter);
  for (uint32_t k : {1u, 4u, 6u, 9u, 11u, 14u}) EXPECT_EQ(at[k], nullptr) << k;

  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.OwnGlobals().vars.Get(0)->GetSigned(0, false, false), 78);
  EXPECT_EQ(e.StepCount(), 12u * 14u + 1u);
}

// The loop icon's test on the kept counter and its step through a copy of
// the counter's cell are groups; so are a parameter's operations and an
// operation whose result the next instruction takes.
TEST(MachineFused, CountedLoopsParametersAndPartialResultsFormGroups) {
  FusedEngine e;
  Program p(e);
  CountedLoopOnTheKeptCounter(p);
  p.Finish();
  BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[3], nullptr);  // Const 9, Ge, GotoCond on the counter's cell, and its Pop
  ASSERT_TRUE(at[3]->thenNext);  // (then the body's statement)
  EXPECT_EQ(at[3][1].length, 4);
  EXPECT_TRUE(at[3][1].popAfter);
  EXPECT_EQ(at[3][1].leftKind, BVE_FusedOperand::kTop);
  EXPECT_EQ(at[3]->length, 4 + 5);
  EXPECT_EQ(at[7], at[3] + 2);
  ASSERT_NE(at[12], nullptr);  // Var i, Copy, Const 1, Add, Assign, and the Goto back to the test
  EXPECT_EQ(at[12]->length, 6);
  EXPECT_TRUE(at[12]->targetIsLeft);
  EXPECT_FALSE(at[12]->popTarget);
  EXPECT_TRUE(at[12]->afterJumps);

  FusedEngine f;
  Program q(f);
  ParametersAndPartialResults(q);
  q.Finish();
  at = q.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[0], nullptr);  // r = r + n
  EXPECT_EQ(at[0]->rightKind, BVE_FusedOperand::kParam);
  ASSERT_NE(at[5], nullptr);  // n % 2, its result pushed
  EXPECT_EQ(at[5]->kind, BVE_FusedGroup::kOperation);
  EXPECT_EQ(at[5]->rightKind, BVE_FusedOperand::kValue);
  EXPECT_EQ(at[5]->right.value, 2u);
  ASSERT_NE(at[8], nullptr);  // == 0 on that result, the jump and its Pop
  EXPECT_EQ(at[8]->leftKind, BVE_FusedOperand::kTop);
  EXPECT_EQ(at[8]->length, 4);
  // The operation goes on into the jump's group.
  EXPECT_TRUE(at[5]->thenJump);
  EXPECT_EQ(at[5]->length, 7);
  EXPECT_EQ(at[5] + 1, at[8]);
}

// A trailing Pop joins the group before it: an assignment's that keeps its
// target, a conditional jump's unless the jump lands right after the Pop.
TEST(MachineFused, ATrailingPopJoinsTheGroupBeforeIt) {
  FusedEngine e;
  Program p(e);
  JumpRightAfterThePop(p);
  p.Finish();
  BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[5], nullptr);  // i < 4 and the jump to the next command, its Pop apart
  EXPECT_EQ(at[5]->length, 4);
  EXPECT_FALSE(at[5]->popAfter);
  EXPECT_EQ(at[9], nullptr);
  ASSERT_NE(at[15], nullptr);  // i < 9 and the jump back, with its Pop
  EXPECT_EQ(at[15]->length, 5);
  EXPECT_TRUE(at[15]->popAfter);

  FusedEngine f;
  Program q(f);
  LoopWithMarkersAndJumpBack(q);
  q.Finish();
  at = q.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[5], nullptr);  // s = s + i keeping its target, and the Pop
  EXPECT_EQ(Own(at[5])->kind, BVE_FusedGroup::kAssignOp);
  EXPECT_EQ(Own(at[5])->length, 6);
  EXPECT_TRUE(Own(at[5])->popTarget);

  f.PushMacroFrame(q.macro, nullptr);
  EXPECT_EQ(f.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(f.OwnGlobals().vars.Get(0)->GetSigned(0, false, false), 45);
}

// A group icon's closing Pop (a range of the group's command) joins the
// assignment or calculation before it, also when a jump lands on it, and
// the loop's jump back after it joins too; each range is counted in the
// order the steps run.
TEST(MachineFused, AClosingPopOfAnotherCommandJoinsTheGroupBeforeIt) {
  FusedEngine e;
  Program p(e);
  NestedGroups(p);
  p.Finish();
  BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head, length;
    int32_t mid;    // the list of the second source (-1: none)
    int32_t after;  // the position of the step taken in last (-1: none)
    bool dropsBelow;
  } kGroups[] = {{3, 5, -1, 7, false}, {8, 6, -1, 13, false}, {14, 8, 5, -1, true}, {22, 7, 7, 28, true}};
  for (const auto& want : kGroups) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    const BVE_FusedGroup* g = Own(at[want.head]);
    EXPECT_EQ(g->length, want.length);
    EXPECT_EQ(g->dropsBelow, want.dropsBelow);
    EXPECT_EQ(g->midSource, want.mid < 0 ? nullptr : p.lists[size_t(want.mid)].get());
    EXPECT_EQ(g->after, want.after < 0 ? nullptr : p.List().At(uint32_t(want.after)));
  }
  EXPECT_EQ(p.List().FusedCount(), 4u);
  // The loop's test, the marker after it, and the statements of both
  // groups with their markers and closing Pops run as one series.
  EXPECT_EQ(at[3]->kind, BVE_FusedGroup::kSeries);
  EXPECT_EQ(Runs(at[3]), (std::vector<uint32_t>{5, 6, 8, 7}));
  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.StackDepth(), 1u);  // the head's cell of the last round
  EXPECT_EQ(e.StepCount(), 5u * 29u + 3u + 4u + 1u);
  // Each group's two ranges are counted once a round.
  for (size_t k : {1u, 3u}) {
    EXPECT_EQ(p.cmds[k]->GetCount(false), 5u) << k;
    EXPECT_EQ(p.cmds[k]->GetCount(true), 5u) << k;
  }

  FusedEngine f;
  Program q(f);
  JumpOntoAClosingPop(q);
  q.Finish();
  at = q.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[16], nullptr);  // the second branch and the closing Pop the first jumps to
  EXPECT_EQ(Own(at[16])->length, 6);
  EXPECT_EQ(Own(at[16])->midSource, q.lists[4].get());
  EXPECT_TRUE(Own(at[16])->dropsBelow);
  EXPECT_EQ(at[21], nullptr);
}

// A Goto or an empty instruction right after an assignment or a conditional
// jump is the group's last step, of whatever command, also when the group
// leaves a value on the stack; a Goto with no group before it stays on its
// own.
TEST(MachineFused, AGotoOrMarkerAfterAGroupIsItsLastStep) {
  FusedEngine e;
  Program p(e);
  DecisionsWithGotos(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head, length;
    bool popAfter;
    uint32_t afterAt;  // the Goto or marker taken in
    bool jumps, ofAnotherCommand;
  } kGroups[] = {{0, 6, false, 5, false, true},
                 {6, 6, true, 11, true, false},
                 {12, 6, false, 17, true, false},
                 {18, 6, false, 23, true, true}};
  for (const auto& want : kGroups) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    const BVE_FusedGroup* g = Own(at[want.head]);
    EXPECT_EQ(g->length, want.length);
    EXPECT_EQ(g->popAfter, want.popAfter);
    EXPECT_EQ(g->after, p.List().At(want.afterAt));
    EXPECT_EQ(g->AfterSource(), p.List().At(want.afterAt)->sourceList);
    EXPECT_EQ(g->afterJumps, want.jumps);
    EXPECT_EQ(g->AfterSource() != g->source, want.ofAnotherCommand);
  }
  // The increment goes on past the marker into the test, which ends with
  // its Goto.
  EXPECT_EQ(Runs(at[0]), (std::vector<uint32_t>{6, 6}));
  EXPECT_EQ(at[23], nullptr);
  ASSERT_NE(at[24], nullptr);  // the loop's test, with nothing after it
  EXPECT_EQ(at[24]->after, nullptr);

  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.OwnGlobals().vars.Get(1)->GetSigned(0, false, false), 1 + 2);
  EXPECT_EQ(e.OwnGlobals().vars.Get(2)->GetSigned(0, false, false), 5 * 2);
  // Per round: the increment and marker, the test (with its Pop and Goto when it does
  // not jump), the branch, the Goto of its own, the loop's test; the last
  // round's test does not jump back and runs its Pop.
  EXPECT_EQ(e.StepCount(), 2u * (6 + 4 + 6 + 1 + 4) + 5u * (6 + 6 + 5 + 1 + 4) + 1u);
}

// A decision on a variable is one group: the push and the jump, with the
// Pop and the Goto past the yes way when they follow in the same command;
// a jump with nothing of its command after it is a group of the two.
TEST(MachineFused, ADecisionOnAVariableFormsAGroup) {
  FusedEngine e;
  Program p(e);
  DecisionsOnVariables(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  // The five statements of the first command, then seven decisions of
  // four steps, each with a yes way of five.
  for (uint32_t d = 0; d < 7; ++d) {
    const uint32_t head = 25 + 9 * d;
    SCOPED_TRACE(head);
    ASSERT_NE(at[head], nullptr);
    const BVE_FusedGroup* g = at[head];
    EXPECT_EQ(g->kind, BVE_FusedGroup::kValueJump);
    EXPECT_EQ(g->length, 4u);
    EXPECT_TRUE(g->popAfter);
    EXPECT_EQ(g->after, p.List().At(head + 3));
    EXPECT_TRUE(g->afterJumps);
  }
  const uint32_t kept = 25 + 9 * 7;
  ASSERT_NE(at[kept], nullptr);
  EXPECT_EQ(at[kept]->kind, BVE_FusedGroup::kValueJump);
  EXPECT_EQ(at[kept]->length, 2u);
  EXPECT_FALSE(at[kept]->popAfter);
  EXPECT_EQ(at[kept]->after, nullptr);
  // The rounds each yes way runs, worked out here: f flips to 1 on every
  // other round, k wraps to 0 on the second, q passes 0 there, h is 0 on
  // the first round only, r wraps to 0 on every fourth, n is 0 on every third, and u,
  // which has no value on the first round (its read reports, and reads 0),
  // is 0 on the fifth.
  int64_t expected = 0;
  {
    uint8_t f = 0, k = 250;
    int16_t q = -2;
    uint16_t r = 0;
    int64_t h = 0, u = 0;
    for (int64_t c = 0; c < 10; ++c) {
      f ^= 1;
      k = uint8_t(k + 3);
      q = int16_t(q + 1);
      r = uint16_t(r + 0x4000);
      const int64_t n = c % 3;
      expected += (f != 0) * 1 + (k == 0) * 3 + (q != 0) * 9 + (h != 0) * 27 + (r != 0) * 81 + (n != 0) * 243 +
                  (u != 0) * 729;
      u = c - 3;
      h += 1;
    }
  }
  for (bool fuse : {true, false}) {
    SCOPED_TRACE(fuse);
    FusedEngine run;
    run.SetFusion(fuse);
    Program q(run);
    DecisionsOnVariables(q);
    q.Finish();
    run.PushMacroFrame(q.macro, nullptr);
    EXPECT_EQ(run.Run(0, 0, nullptr), BVE_RUN_ENDED);
    EXPECT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.OwnGlobals().vars.Get(5)->GetSigned(0, false, false), expected);
  }
}

// A decision whose jump lands on a goto back takes that goto in as its last
// step, in the place of its Pop and what follows; a goto forward, or one a
// jump does not land on, stays on its own.
TEST(MachineFused, AJumpOntoAGotoBackTakesItIn) {
  FusedEngine e;
  Program p(e);
  GotosBackFromDecisions(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head, length, landsAt;
  } kGroups[] = {{6, 7, 23},    // i % 3, then == 0 and its jump, and the goto to the label
                 {18, 5, 24}};  // i < 10 and its jump, and the goto to the increment
  for (const auto& want : kGroups) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    EXPECT_EQ(at[want.head]->length, want.length);
    EXPECT_FALSE(at[want.head]->popAfter);
    EXPECT_EQ(at[want.head]->after, p.List().At(want.landsAt));
    EXPECT_EQ(at[want.head]->AfterSource(), p.List().At(want.landsAt)->sourceList);
  }
  EXPECT_TRUE(at[9]->landsOnGoto);
  EXPECT_TRUE(at[18]->landsOnGoto);
  EXPECT_EQ(at[22], nullptr);  // the goto out
  EXPECT_EQ(at[23], nullptr);
  EXPECT_EQ(at[24], nullptr);
  EXPECT_EQ(at[25], nullptr);

  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.OwnGlobals().vars.Get(1)->GetSigned(0, false, false), 1 + 2 + 4 + 5 + 7 + 8 + 10);
  EXPECT_EQ(p.cmds[6]->GetCount(false), 3u);  // the goto to the label: i = 3, 6, 9
  EXPECT_EQ(p.cmds[7]->GetCount(false), 6u);  // the goto to the increment
}

// A group of one source list that goes on after its steps goes on into the
// assignment or calculation right after it, of its command or another:
// their source lists are counted in three, and the statement stays the
// group of its own position (where a jump lands). A statement that goes on
// into another goes on into no third, and a group with a Goto, an empty
// instruction or another list's Pop after its own steps into none.
TEST(MachineFused, AGroupGoesOnIntoTheStatementAfterIt) {
  FusedEngine e;
  Program p(e);
  StatementsAfterGroups(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head, first, second;
    int32_t mid;  // the list counted second (-1: none)
  } kBoth[] = {{5, 5, 5, 2}, {15, 5, 5, 4}, {25, 5, 6, 6}};
  for (const auto& want : kBoth) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    ASSERT_TRUE(at[want.head]->thenNext);
    EXPECT_EQ(at[want.head]->length, want.first + want.second);
    EXPECT_EQ(at[want.head][1].length, want.first);
    EXPECT_EQ(at[want.head]->midSource, want.mid < 0 ? nullptr : p.lists[size_t(want.mid)].get());
    EXPECT_EQ(at[want.head]->after, nullptr);
    ASSERT_EQ(at[want.head + want.first], at[want.head] + 2);
    EXPECT_EQ(at[want.head + want.first]->length, want.second);
  }
  for (uint32_t h : {0u, 36u}) {
    ASSERT_NE(at[h], nullptr) << h;
    EXPECT_FALSE(at[h]->thenNext) << h;
  }
  EXPECT_EQ(p.List().FusedCount(), 8u);

  // A loop's test with a group icon's marker after it goes on into the
  // statement after the marker, and that into the increment, whose jump
  // back ends the series.
  FusedEngine f;
  Program q(f);
  LoopWithMarkersAndJumpBack(q);
  q.Finish();
  const BVE_FusedTable in = q.List().FusedCode();
  ASSERT_TRUE(in);
  ASSERT_NE(in[0], nullptr);
  EXPECT_FALSE(in[0]->thenNext);
  EXPECT_EQ(Runs(in[0]), (std::vector<uint32_t>{5, 6, 6}));
  EXPECT_EQ(in[0][3].after, q.List().At(16));
  ASSERT_NE(in[5], nullptr);
  EXPECT_FALSE(in[5]->thenNext);
  ASSERT_NE(in[17], nullptr);
  EXPECT_FALSE(in[17]->thenNext);

  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.OwnGlobals().vars.Get(1)->GetSigned(0, false, false), 1 + 2 + 3 + 4 + 5);
  EXPECT_EQ(e.errors.size(), 1u);  // 60 / 0
  // Each command and range is counted once a round it runs in.
  const uint32_t kCounts[] = {9, 9, 5, 5, 9, 9, 9, 1};
  for (size_t k = 0; k < std::size(kCounts); ++k) EXPECT_EQ(p.cmds[k]->GetCount(false), kCounts[k]) << k;
  EXPECT_EQ(p.cmds[5]->GetCount(true), 9u);
}

// A group that takes in a group icon's marker or closing Pop goes on into
// the group right after it as a series, and so does each group after the
// series' last one until a Goto; groups with no marker between them stay
// apart.
TEST(MachineFused, GroupIconMarkersJoinTheGroupsAroundThemInASeries) {
  FusedEngine e;
  Program p(e);
  SeriesThroughGroupIcons(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head;
    std::vector<uint32_t> runs;
  } kRecords[] = {{0, {6, 6}}, {16, {6}}, {22, {6, 5, 6}}, {39, {6}}};
  for (const auto& want : kRecords) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    EXPECT_EQ(Runs(at[want.head]), want.runs);
  }
  // The members stay the groups of their own positions, where jumps land.
  EXPECT_EQ(at[6], at[0] + 2);
  EXPECT_EQ(at[28], at[22] + 2);
  EXPECT_EQ(at[33], at[22] + 3);
  EXPECT_EQ(p.List().FusedCount(), 7u);
}

// The assignment of a call's result goes on into the statement right after
// it, of another command or of its own (which then counts nothing more);
// the statement stays the group of its own position.
TEST(MachineFused, ACallsResultGoesOnIntoTheStatementAfterIt) {
  FusedEngine e;
  Program p(e);
  ResultsOfCalls(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  const struct {
    uint32_t head;
    bool popTarget;
    bool counted;  // the statement's source list is counted second
  } kStores[] = {{4, true, true}, {13, true, true}, {21, true, true}, {30, false, false}};
  for (const auto& want : kStores) {
    SCOPED_TRACE(want.head);
    ASSERT_NE(at[want.head], nullptr);
    ASSERT_TRUE(at[want.head]->thenNext);
    EXPECT_EQ(at[want.head][1].kind, BVE_FusedGroup::kStore);
    EXPECT_EQ(at[want.head][1].popTarget, want.popTarget);
    EXPECT_EQ(at[want.head]->source, p.List().At(want.head)->sourceList);
    EXPECT_EQ(at[want.head]->midSource, want.counted ? p.List().At(want.head + 1)->sourceList : nullptr);
    ASSERT_EQ(at[want.head + 1], at[want.head] + 2);
    EXPECT_EQ(at[want.head]->length, 1 + at[want.head + 1]->length);
  }
  ASSERT_NE(at[37], nullptr);  // the count, after a statement that another goes on into
  EXPECT_FALSE(at[37]->thenNext);

  e.PushMacroFrame(p.macro, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  EXPECT_EQ(e.OwnGlobals().vars.Get(7)->GetSigned(0, false, false), 5);
  EXPECT_EQ(e.OwnGlobals().vars.Get(5)->GetSigned(0, false, false), 5);
  EXPECT_EQ(e.OwnGlobals().vars.Get(2)->GetFloat(0, false), 5.0);  // f = Float(f), 5 times

  // An assignment of another value stays a step of its own.
  FusedEngine f;
  Program q(f);
  BVE_Var* a = q.Global(L"a", bve::kTypeS32, 1);
  BVE_Var* b = q.Global(L"b", bve::kTypeS32, 2);
  BVE_InstrList& copy = q.Command();  // 0-2: a = b
  copy.Add(Program::Var(a));
  copy.Add(Program::Var(b));
  copy.Add(new BVE_Instr_Assign(true));
  Program::Set(q.Command(), b, Program::Var(b), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed,
               K::Signed);
  q.Finish();
  const BVE_FusedTable plain = q.List().FusedCode();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain[2], nullptr);
  ASSERT_NE(plain[3], nullptr);
  EXPECT_FALSE(plain[3]->thenNext);
}

// The case tests of a switch on an operation's result join the operation's
// group, with the Pop after them and the default branch's marker.
TEST(MachineFused, CaseTestsOnAnOperationJoinItsGroup) {
  FusedEngine e;
  Program p(e);
  SwitchOnAnOperation(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[5], nullptr);  // w % 4, five case tests, the Pop and the marker
  const BVE_FusedGroup* g = Own(at[5]);
  EXPECT_EQ(g->kind, BVE_FusedGroup::kOperation);
  EXPECT_TRUE(g->thenCases);
  EXPECT_EQ(g->length, 10);
  EXPECT_TRUE(g->popAfter);
  EXPECT_EQ(g->after, p.List().At(14));
  EXPECT_FALSE(g->afterJumps);
}

// A calculation icon's statement that does float arithmetic is one group
// from its target's push to its Assign (a trailing Pop or Goto taken in),
// element reads, constants and operators included; one of integer
// arithmetic alone is left to the integer groups. The push of an array, a subscript and the Array
// instruction outside of one (an element tested by a condition) form a group
// of their own; a statement with an operator that shares its temporary with
// a value still on the stack is no calculation group.
// A calculation of float operators on plain variables, elements and
// constants runs its float form (the comparison of fused and plain runs
// then covers it); one with an integer or comparison operator, or a
// computed subscript, runs its steps alone.
TEST(MachineFused, FloatCalculationsHaveAFloatForm) {
  struct Case {
    const char* name;
    void (*build)(Program&);
    uint32_t withFloatForm, without;
  };
  const Case cases[] = {
      {"FloatForms", FloatForms, 5, 0},
      {"FloatChains", FloatChains, 4, 0},
      {"Calculations", Calculations, 4, 5},
      {"FloatOperatorsBetweenGroups", FloatOperatorsBetweenGroups, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FusedEngine e;
    Program p(e);
    c.build(p);
    p.Finish();
    const BVE_FusedTable at = p.List().FusedCode();
    ASSERT_TRUE(at);
    uint32_t with = 0, without = 0;
    for (uint32_t h = 0; h < p.List().GetLength(); ++h)
      if (at[h] && Own(at[h])->kind == BVE_FusedGroup::kCalc) ++(Own(at[h])->slot != 0 ? with : without);
    EXPECT_EQ(with, c.withFloatForm);
    EXPECT_EQ(without, c.without);
  }
}

TEST(MachineFused, CalculationsAndElementReadsFormGroups) {
  struct Case {
    const char* name;
    void (*build)(Program&);
    std::vector<std::pair<uint32_t, uint32_t>> calcs;  // position, length
  };
  const Case cases[] = {
      {"ElementReads", ElementReads, {{5, 11}, {16, 7}}},
      {"FloatOperatorsBetweenGroups", FloatOperatorsBetweenGroups, {{5, 15}, {20, 5}, {25, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FusedEngine e;
    Program p(e);
    c.build(p);
    p.Finish();
    const BVE_FusedTable at = p.List().FusedCode();
    ASSERT_TRUE(at);
    for (const auto& [pos, length] : c.calcs) {
      ASSERT_NE(at[pos], nullptr) << pos;
      EXPECT_EQ(Own(at[pos])->kind, BVE_FusedGroup::kCalc) << pos;
      EXPECT_EQ(Own(at[pos])->length, length) << pos;
    }
    for (uint32_t h = 0; h < p.List().GetLength(); ++h) {
      if (at[h]) {
        EXPECT_NE(at[h]->kind, BVE_FusedGroup::kElement) << h;
      }
    }
  }

  // The NarrowCalculations program: every integer statement of more than
  // one operator, or of an operator and a subscript or a unary operator,
  // is one group, of all its instructions.
  {
    FusedEngine e;
    Program p(e);
    NarrowCalculations(p);
    p.Finish();
    const BVE_FusedTable at = p.List().FusedCode();
    ASSERT_TRUE(at);
    std::vector<uint32_t> lengths;
    for (uint32_t h = 0; h < p.List().GetLength(); ++h)
      if (at[h] && Own(at[h])->kind == BVE_FusedGroup::kCalc) lengths.push_back(Own(at[h])->length);
    EXPECT_EQ(lengths, (std::vector<uint32_t>{7, 4, 11, 15, 9, 17, 11, 17}));
  }

  // The Calculations program: every statement with a float operator but the
  // one whose products share a temporary.
  {
    FusedEngine e;
    Program p(e);
    Calculations(p);
    p.Finish();
    const BVE_FusedTable at = p.List().FusedCode();
    ASSERT_TRUE(at);
    uint32_t calcs = 0;
    for (uint32_t h = 0; h < p.List().GetLength(); ++h) {
      if (!at[h] || Own(at[h])->kind != BVE_FusedGroup::kCalc) continue;
      ++calcs;
      EXPECT_NE(p.List().At(h)->sourceList, p.lists[7].get()) << h;
    }
    EXPECT_EQ(calcs, 9u);
    // The kept target's Pop and the jump after the element store are the
    // last steps of their groups.
    const uint32_t neg = 5 + 13;
    ASSERT_NE(at[neg], nullptr);
    EXPECT_EQ(Own(at[neg])->length, 13u);
    EXPECT_TRUE(Own(at[neg])->popTarget);
    const uint32_t store = neg + 13 + 18;
    ASSERT_NE(at[store], nullptr);
    EXPECT_EQ(Own(at[store])->length, 12u);
    EXPECT_TRUE(Own(at[store])->afterJumps);
  }

  // if xs[i] > 0.5
  FusedEngine e;
  Program p(e);
  BVE_Var* xs = p.Global(L"xs", bve::kTypeFloat, 0);
  xs->AddDimension(4);
  BVE_Var* i = p.Global(L"i", bve::kTypeS32, 1);
  BVE_InstrList& test = p.Command(true);
  test.Add(Program::Var(xs));
  test.Add(Program::Var(i));
  test.Add(new BVE_Instr_Array(0));
  test.Add(new BVE_Instr_Cell(0.5));
  test.Add(BVE_NewOperator(BVE_Op::Gt, K::Unsigned, K::Float, K::Float, 0));
  test.Add(new BVE_Instr_GotoCond(&test, 0, true));
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  ASSERT_NE(at[0], nullptr);
  EXPECT_EQ(at[0]->kind, BVE_FusedGroup::kElement);
  EXPECT_EQ(at[0]->length, 3);
}

// The table finds every group at its first instruction and nowhere else, in
// the order the groups were found, over lists of many stretches.
TEST(MachineFused, TheTableFindsEachGroupAtItsHead) {
  for (const ProgramCase& pc : kPrograms) {
    SCOPED_TRACE(pc.name);
    FusedEngine e;
    Program p(e);
    pc.build(p);
    p.Finish();
    const BVE_FusedTable at = p.List().FusedCode();
    ASSERT_TRUE(at);
    const BVE_FusedGroup* expected = nullptr;
    size_t found = 0;
    uint32_t inside = 0;  // positions left of the last group found
    for (uint32_t pos = 0; pos < p.List().GetLength(); ++pos) {
      const BVE_FusedGroup* g = at[pos];
      if (!g) {
        if (inside) --inside;
        continue;
      }
      EXPECT_EQ(inside, 0u) << "a group starts inside another at " << pos;
      const bool leads = g->landsOnFrame;
      const bool unordered = leads && !expected;
      if (leads) {
        // A decision's test whose way leads forward to a group that ends
        // in a call or a return: its record lies after the others, with a
        // copy of the test's after it (the test's own stays where the order
        // puts it), and it runs the group of the position its way leads
        // to, the steps of the test on that way and of that group, then
        // the call or return; it counts the test's source list, then the
        // group's. The test is looked at below as any.
        const BVE_FusedGroup& test = g[1];
        const BVE_FusedGroup& frame = g[g->lands.frame];
        EXPECT_EQ(g->kind, BVE_FusedGroup::kCompareJump) << pos;
        EXPECT_TRUE(test.kind == BVE_FusedGroup::kCompareJump && test.popAfter && test.afterJumps) << pos;
        ASSERT_LT(g->lands.at, p.List().GetLength()) << pos;
        EXPECT_GE(g->lands.at, pos + test.length) << pos;
        EXPECT_EQ(at[g->lands.at], &frame) << pos;
        EXPECT_TRUE(frame.thenFrame && !frame.midSource && !frame.landsOnFrame) << pos;
        const bool jumps = uint32_t(test.jump->Target()) == g->lands.at;
        EXPECT_EQ(jumps || uint32_t(static_cast<const BVE_Instr_Goto*>(test.after)->Target()) == g->lands.at, true)
            << pos;
        EXPECT_EQ(g->length, frame.length + (jumps ? test.length - 2u : test.length)) << pos;
        EXPECT_TRUE(g->thenFrame && !g->countsMore && !g->landsOnGoto && !g->thenNext) << pos;
        EXPECT_EQ(g->source, test.source) << pos;
        EXPECT_EQ(g->midSource, frame.source) << pos;
        EXPECT_EQ(g->after, frame.after) << pos;
        EXPECT_EQ(test.AfterSource(), test.source) << pos;
        if (expected) {
          EXPECT_EQ(expected->run, test.run) << pos;
          EXPECT_EQ(expected->jump, test.jump) << pos;
          g = expected;
        } else {
          g = &test;
        }
      }
      if (expected) {
        EXPECT_EQ(g, expected) << pos;
      }
      expected = unordered ? nullptr : g + 1;
      ++found;
      if (g->thenFrame) {
        // A group that ends in a macro call (after pushes, its own or those
        // of the group it goes on into) or a return (after a statement):
        // the step is its last, counted last.
        ASSERT_NE(g->after, nullptr) << pos;
        EXPECT_EQ(p.List().At(pos + g->length - 1u), g->after) << pos;
        const bool pushes =
            g->kind == BVE_FusedGroup::kPushes || (g->thenNext && g[2].kind == BVE_FusedGroup::kPushes);
        EXPECT_EQ(g->after->Opcode(), pushes ? bve::Opcode::Macro : bve::Opcode::Return) << pos;
        EXPECT_FALSE(g->afterJumps || g->landsOnGoto) << pos;
        EXPECT_TRUE(g->countsMore) << pos;
      }
      if (g->thenNext) {
        // A group that goes on into the next: the record after it is its
        // first group's, of one source list with nothing after its steps,
        // and the one after that the statement's at the position where the
        // first ends, which runs all its steps or none. The source lists
        // both count are counted in the order they run.
        const BVE_FusedGroup& first = g[1];
        const BVE_FusedGroup& second = g[2];
        ASSERT_LT(pos + first.length, p.List().GetLength()) << pos;
        EXPECT_EQ(at[pos + first.length], &second) << pos;
        // (Pushes before a call go on into the operation that gives its
        // last argument, or into the pushes after them.)
        if (first.kind == BVE_FusedGroup::kPushes && second.kind != BVE_FusedGroup::kPushes) {
          EXPECT_EQ(second.kind, BVE_FusedGroup::kOperation) << pos;
          EXPECT_FALSE(second.thenCases || second.thenJump) << pos;
          const bve::Opcode call = p.List().At(pos + first.length + 3)->Opcode();
          EXPECT_TRUE(call == bve::Opcode::Macro || call == bve::Opcode::Func || call == bve::Opcode::ApiCall)
              << pos;
        } else if (second.kind == BVE_FusedGroup::kPushes) {
          // (A group goes on into pushes that lead straight up to the call,
          // which they take in when it is a macro's.)
          const BVE_Instr* call =
              second.thenFrame ? second.after : p.List().At(pos + first.length + second.length);
          EXPECT_EQ(second.thenFrame, call->Opcode() == bve::Opcode::Macro) << pos;
          EXPECT_TRUE(call->Opcode() == bve::Opcode::Macro || call->Opcode() == bve::Opcode::Func ||
                      call->Opcode() == bve::Opcode::ApiCall)
              << pos;
        } else {
          EXPECT_TRUE(second.kind == BVE_FusedGroup::kAssignOp || second.kind == BVE_FusedGroup::kCalc)
              << pos;
        }
        // (The call after the pushes and their operation is the last step
        // of both; a statement that ends in a return ends both with it.)
        const bool call = g->thenFrame && !second.thenFrame;
        EXPECT_EQ(g->thenFrame, call || second.thenFrame) << pos;
        EXPECT_EQ(g->length, first.length + second.length + (call ? 1u : 0u)) << pos;
        EXPECT_FALSE(first.thenNext || first.thenJump || first.landsOnGoto || first.countsMore ||
                     first.thenFrame)
            << pos;
        EXPECT_FALSE(g->landsOnGoto) << pos;
        EXPECT_EQ(first.source, g->source) << pos;
        std::vector<const BVE_InstrList*> runs = {first.source}, counted = {g->source};
        for (const BVE_InstrList* l :
             {second.source, second.midSource, second.AfterSource(), call ? g->AfterSource() : nullptr})
          if (l && l != runs.back()) runs.push_back(l);
        for (const BVE_InstrList* l : {g->midSource, g->AfterSource()})
          if (l && l != counted.back()) counted.push_back(l);
        EXPECT_EQ(runs, counted) << pos;
        expected = g + 2;
        g = &first;
      } else if (g->kind == BVE_FusedGroup::kSeries) {
        // A series: the record after it is its first group's, kept apart,
        // and each of the others is the record of the position where the
        // one before it ends. None reads another record or takes in a step
        // that lies elsewhere, and only the last ends with a Goto. The
        // series counts nothing of its own.
        EXPECT_EQ(g->source, nullptr) << pos;
        EXPECT_FALSE(g->countsMore || g->midSource || g->after || g->landsOnGoto) << pos;
        ASSERT_GE(g->slot, 2u) << pos;
        uint32_t next = pos, total = 0;
        for (uint32_t k = 1; k <= g->slot; ++k) {
          const BVE_FusedGroup& m = g[k];
          if (k > 1) {
            EXPECT_EQ(at[next], &m) << pos << " " << k;
          }
          EXPECT_FALSE(m.thenNext || m.thenJump || m.landsOnGoto || m.kind == BVE_FusedGroup::kSeries) << pos;
          if (k < g->slot) {
            EXPECT_FALSE(m.afterJumps) << pos << " " << k;
          }
          next += m.length;
          total += m.length;
        }
        EXPECT_EQ(g->length, total) << pos;
        expected = g + 2;
        g = &g[1];
      } else if (g->thenFrame && g->kind != BVE_FusedGroup::kPushes) {
        // A statement that a return follows: the record after it is the
        // statement's, kept apart, which ends right before the return and
        // counts the same source lists before it. No group starts at the
        // return.
        const BVE_FusedGroup& statement = g[1];
        EXPECT_TRUE(statement.kind == BVE_FusedGroup::kAssignOp || statement.kind == BVE_FusedGroup::kCalc)
            << pos;
        EXPECT_EQ(statement.kind, g->kind) << pos;
        EXPECT_EQ(g->length, statement.length + 1u) << pos;
        EXPECT_FALSE(statement.thenFrame || statement.thenNext || statement.after) << pos;
        EXPECT_EQ(statement.source, g->source) << pos;
        EXPECT_EQ(statement.midSource, g->midSource) << pos;
        EXPECT_EQ(at[pos + statement.length], nullptr) << pos;
        expected = g + 2;
        g = &statement;
      }
      // (A Goto a jump lands on is taken in from elsewhere.)
      const uint32_t landing = g->landsOnGoto ? 1u : 0u;
      inside = g->length - landing - 1u;
      // The group's instructions are the ones at its position.
      EXPECT_EQ(g->source, p.List().At(pos)->sourceList) << pos;
      // The lists counted after the group's own are looked at when one of
      // them is another list: a list counted right after itself counts
      // nothing.
      EXPECT_EQ(g->countsMore, g->thenFrame || (g->midSource && g->midSource != g->source) ||
                                   (g->after && g->after->sourceList != g->source))
          << pos;
      if (g->thenJump) {
        // An operation that goes on into the next group: that group starts
        // right after the operator and ends where both end.
        EXPECT_EQ(g->kind, BVE_FusedGroup::kOperation) << pos;
        EXPECT_TRUE(bve::IsOperator(p.List().At(pos + 2)->Opcode())) << pos;
        ASSERT_LT(pos + 3, p.List().GetLength());
        EXPECT_EQ(at[pos + 3], g + 1) << pos;
        EXPECT_EQ(g[1].kind, BVE_FusedGroup::kCompareJump) << pos;
        EXPECT_EQ(g[1].leftKind, BVE_FusedOperand::kTop) << pos;
        EXPECT_EQ(g[1].source, g->source) << pos;
        EXPECT_EQ(g->length, 3u + g[1].length) << pos;
        EXPECT_EQ(g->after, g[1].after) << pos;
        EXPECT_EQ(g->midSource, g[1].midSource) << pos;
        inside = 2;
        continue;
      }
      // An empty instruction taken in before an assignment or a calculation
      // is the first, of its own source list; the statement's source list
      // is counted after it, and nothing follows the statement.
      uint32_t head = pos;
      if (p.List().At(pos)->Opcode() == bve::Opcode::Nop) {
        EXPECT_TRUE(g->kind == BVE_FusedGroup::kAssignOp || g->kind == BVE_FusedGroup::kCalc) << pos;
        EXPECT_EQ(g->after, nullptr) << pos;
        EXPECT_EQ(g->midSource, p.List().At(pos + 1)->sourceList) << pos;
        head = pos + 1;
      }
      // (A Goto or empty instruction taken in is the last; a trailing Pop
      // taken in comes before it and follows the instruction that ends the
      // form.)
      uint32_t end = pos + g->length - 1 - landing;
      if (g->landsOnGoto) {
        // The jump lands on the Goto, which goes back.
        EXPECT_EQ(g->kind, BVE_FusedGroup::kCompareJump) << pos;
        EXPECT_FALSE(g->popAfter) << pos;
        const int32_t to = g->jump->Target();
        ASSERT_GE(to, 0) << pos;
        EXPECT_EQ(p.List().At(uint32_t(to)), g->after) << pos;
        EXPECT_EQ(g->after->Opcode(), bve::Opcode::Goto) << pos;
        EXPECT_LE(static_cast<const BVE_Instr_Goto*>(g->after)->Target(), to) << pos;
        EXPECT_EQ(g->AfterSource(), g->after->sourceList) << pos;
      } else if (g->after) {
        EXPECT_EQ(p.List().At(end), g->after) << pos;
        EXPECT_EQ(p.List().At(end)->Opcode(), g->thenFrame    ? bve::Opcode::Macro
                                              : g->afterJumps ? bve::Opcode::Goto
                                                              : bve::Opcode::Nop)
            << pos;
        EXPECT_EQ(g->AfterSource(), p.List().At(end)->sourceList) << pos;
        --end;
      }
      const bool pop = g->popAfter || (g->kind == BVE_FusedGroup::kAssignOp && end - head + 1 == 6) ||
                       (g->kind == BVE_FusedGroup::kCalc && p.List().At(end)->Opcode() == bve::Opcode::Pop);
      if (pop) {
        EXPECT_EQ(p.List().At(end)->Opcode(), bve::Opcode::Pop) << pos;
        // After an assignment that drops its target, the Pop drops the
        // cell below.
        if (p.List().At(end - 1)->Opcode() == bve::Opcode::Assign) {
          EXPECT_EQ(g->dropsBelow, static_cast<const BVE_Instr_Assign*>(p.List().At(end - 1))->PopsTarget())
              << pos;
        }
        // An assignment's Pop of another source list is counted second.
        if (head == pos && p.List().At(end)->sourceList != g->source) {
          EXPECT_FALSE(g->popAfter) << pos;
          EXPECT_EQ(g->midSource, p.List().At(end)->sourceList) << pos;
        }
        --end;
      }
      // The rest are of the statement's source list.
      const BVE_InstrList* own = head == pos ? g->source : g->midSource;
      for (uint32_t k = head; k <= end; ++k) EXPECT_EQ(p.List().At(k)->sourceList, own) << k;
      if (head == pos && !(pop && p.List().At(end + 1)->sourceList != g->source)) {
        EXPECT_EQ(g->midSource, nullptr) << pos;
      }
      if (g->thenCases) {
        // An operation, then the case tests on its result.
        EXPECT_EQ(g->kind, BVE_FusedGroup::kOperation) << pos;
        EXPECT_EQ(g->cases, &p.List().Code()[pos + 3]) << pos;
        for (; end > pos + 2; --end) EXPECT_EQ(p.List().At(end)->Opcode(), bve::Opcode::SwitchCase) << end;
      }
      const bve::Opcode last = p.List().At(end)->Opcode();
      switch (g->kind) {
        case BVE_FusedGroup::kAssignOp: EXPECT_EQ(last, bve::Opcode::Assign) << pos; break;
        case BVE_FusedGroup::kCompareJump: EXPECT_EQ(last, bve::Opcode::GotoCond) << pos; break;
        case BVE_FusedGroup::kOperation: EXPECT_TRUE(bve::IsOperator(last)) << pos; break;
        case BVE_FusedGroup::kElement: EXPECT_EQ(last, bve::Opcode::Array) << pos; break;
        case BVE_FusedGroup::kCalc: EXPECT_EQ(last, bve::Opcode::Assign) << pos; break;
        case BVE_FusedGroup::kStore:
          EXPECT_EQ(last, bve::Opcode::Assign) << pos;
          EXPECT_EQ(g->length, 1u) << pos;
          break;
        case BVE_FusedGroup::kSeries: ADD_FAILURE() << "a series inside a series at " << pos; break;
        case BVE_FusedGroup::kValueJump:
          // The push of a variable, then the jump on it.
          EXPECT_EQ(last, bve::Opcode::GotoCond) << pos;
          EXPECT_EQ(end, pos + 1u) << pos;
          EXPECT_EQ(p.List().At(pos)->Opcode(), bve::Opcode::Var) << pos;
          break;
        case BVE_FusedGroup::kPushes: {
          // Pushes alone, three at most, that a call or the operation
          // giving its last argument follows (a macro's call that they
          // take in comes after them).
          EXPECT_LE(end - pos + 1u, 3u) << pos;
          for (uint32_t k = pos; k <= end; ++k)
            EXPECT_TRUE(p.List().At(k)->Opcode() == bve::Opcode::Var ||
                        p.List().At(k)->Opcode() == bve::Opcode::Cell)
                << k;
          const bve::Opcode next = p.List().At(end + 1)->Opcode();
          EXPECT_TRUE(next == bve::Opcode::Macro || next == bve::Opcode::Func ||
                      next == bve::Opcode::ApiCall || next == bve::Opcode::Var || next == bve::Opcode::Cell)
              << pos;
          break;
        }
      }
    }
    EXPECT_EQ(found, p.List().FusedCount());
  }
}

// A group never spans a range start or a jump target, nor instructions of
// two source lists; and adding an instruction drops the groups until the
// list is linked again.
TEST(MachineFused, GroupsStayInsideOneCommandAndFollowTheList) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  BVE_InstrList& half = p.Command();  // the first half of an assignment ...
  half.Add(Program::Var(s));
  half.Add(Program::Var(s));
  BVE_InstrList& rest = p.Command();  // ... completed in the next command
  rest.Add(Program::Const(1));
  rest.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  rest.Add(new BVE_Instr_Assign(true));
  p.Finish();
  EXPECT_EQ(p.List().FusedCount(), 0u);

  FusedEngine f;
  Program q(f);
  BVE_Var* t = q.Global(L"t", bve::kTypeS32, 0);
  BVE_InstrList& a = q.Command();
  Program::Set(a, t, Program::Var(t), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  q.Finish();
  EXPECT_EQ(q.List().FusedCount(), 1u);
  q.List().Add(new BVE_Instr_Nop);
  EXPECT_EQ(q.List().FusedCount(), 0u);
  EXPECT_FALSE(q.List().FusedCode());
  q.List().Link();
  EXPECT_EQ(q.List().FusedCount(), 1u);
}

// How many Nops, assignments and operations a test list is filled with.
struct ListFill {
  int nops, assignments, operations;
  std::string Name() const {
    return std::to_string(nops) + " nops, " + std::to_string(assignments) + " assignments, " +
           std::to_string(operations) + " operations";
  }
};

// A list compiled anew in place (cleared, filled and linked again, as an
// expression's list is) finds the groups a new list finds, whatever it held
// before: more groups, fewer, none, at other positions, many more than the
// room its last groups had, and as many as its length allows (operations
// of three instructions one after the other).
TEST(MachineFused, AListFilledAgainFindsTheGroupsOfANewOne) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  const auto fill = [s](BVE_InstrList& l, int nops, int assignments, int operations) {
    for (int k = 0; k < nops; ++k) l.Add(new BVE_Instr_Nop);
    for (int k = 0; k < operations; ++k) {
      l.Add(Program::Var(s));
      l.Add(Program::Const(k + 1));
      l.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
    }
    for (int k = 0; k < assignments; ++k)
      Program::Set(l, s, Program::Var(s), Program::Const(k + 1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  };
  const ListFill kFills[] = {{0, 3, 0}, {40, 1, 0}, {2, 0, 0},   {1, 5, 0},   {0, 2, 0},  {300, 2, 0}, {0, 1, 0},
                {0, 0, 400}, {0, 1, 0}, {5, 400, 100}, {0, 0, 2}, {0, 0, 0}, {0, 0, 1}};
  BVE_InstrList reused;
  for (const auto& f : kFills) {
    SCOPED_TRACE(f.Name());
    reused.Clear();
    fill(reused, f.nops, f.assignments, f.operations);
    reused.Link();
    BVE_InstrList fresh;
    fill(fresh, f.nops, f.assignments, f.operations);
    fresh.Link();
    ASSERT_EQ(reused.FusedCount(), size_t(f.assignments + f.operations));
    ASSERT_EQ(reused.FusedCount(), fresh.FusedCount());
    const BVE_FusedTable a = reused.FusedCode(), b = fresh.FusedCode();
    ASSERT_EQ(bool(a), bool(b));
    if (!a) continue;
    for (uint32_t pos = 0; pos < fresh.GetLength(); ++pos) {
      ASSERT_EQ(a[pos] != nullptr, b[pos] != nullptr) << pos;
      if (!b[pos]) continue;
      EXPECT_EQ(a[pos]->kind, b[pos]->kind) << pos;
      EXPECT_EQ(a[pos]->length, b[pos]->length) << pos;
      // (The constants are read when the list is linked.)
      ASSERT_EQ(a[pos]->rightKind, BVE_FusedOperand::kValue) << pos;
      ASSERT_EQ(b[pos]->rightKind, BVE_FusedOperand::kValue) << pos;
      EXPECT_EQ(a[pos]->right.value, b[pos]->right.value) << pos;
    }
  }
}

// Fills `program` with the commands' lists of a fill: one of `nops` empty
// instructions, then one per operation and per assignment on `s`, merged
// and linked. Returns the commands' lists, which the program's
// instructions name as their sources.
std::vector<std::unique_ptr<BVE_InstrList>> FillMergedProgram(BVE_InstrList& program, BVE_Var* s, int nops,
                                                              int assignments, int operations) {
  std::vector<std::unique_ptr<BVE_InstrList>> lists;
  lists.push_back(std::make_unique<BVE_InstrList>());
  for (int k = 0; k < nops; ++k) lists.back()->Add(new BVE_Instr_Nop);
  for (int k = 0; k < operations; ++k) {
    auto& l = *lists.emplace_back(std::make_unique<BVE_InstrList>());
    l.Add(Program::Var(s));
    l.Add(Program::Const(k + 1));
    l.Add(BVE_NewOperator(BVE_Op::Add, K::Signed, K::Signed, K::Signed, 0));
  }
  for (int k = 0; k < assignments; ++k)
    Program::Set(*lists.emplace_back(std::make_unique<BVE_InstrList>()), s, Program::Var(s),
                 Program::Const(k + 1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
  for (size_t k = 0; k < lists.size(); ++k) program.MergeSourceMap(std::move(*lists[k]), k % 2 == 1);
  program.Link();
  return lists;
}

// A program's list (one that merges its commands' lists) compiled again and
// again, short ones keeping their groups beside their array and long ones on
// the heap: each time the groups are those of a list made afresh, and a
// group-less fill after groups keeps none of the earlier ones.
TEST(MachineFused, AProgramListLinkedAgainFindsTheGroupsOfANewOne) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  const ListFill kFills[] = {{0, 3, 0},   {40, 1, 0}, {2, 0, 0},   {1, 5, 0},   {0, 2, 0},
                {300, 2, 0}, {0, 1, 0},  {0, 0, 400}, {0, 1, 0},   {5, 400, 100},
                {0, 0, 2},   {0, 0, 0},  {0, 0, 1},   {3, 700, 0}, {1, 2, 3}};
  BVE_InstrList reused;
  for (const auto& f : kFills) {
    SCOPED_TRACE(f.Name());
    reused.ClearWithRanges();
    const auto reusedLists = FillMergedProgram(reused, s, f.nops, f.assignments, f.operations);
    BVE_InstrList fresh;
    const auto freshLists = FillMergedProgram(fresh, s, f.nops, f.assignments, f.operations);
    ASSERT_EQ(reused.Listing(), fresh.Listing());
    ASSERT_EQ(reused.FusedCount(), fresh.FusedCount());
    const BVE_FusedTable a = reused.FusedCode(), b = fresh.FusedCode();
    ASSERT_EQ(bool(a), bool(b));
    ASSERT_EQ(bool(b), f.assignments + f.operations != 0);
    if (!a) continue;
    for (uint32_t pos = 0; pos < fresh.GetLength(); ++pos) {
      ASSERT_EQ(a[pos] != nullptr, b[pos] != nullptr) << pos;
      if (!b[pos]) continue;
      EXPECT_EQ(a[pos]->kind, b[pos]->kind) << pos;
      EXPECT_EQ(a[pos]->length, b[pos]->length) << pos;
      EXPECT_EQ(Runs(a[pos]), Runs(b[pos])) << pos;
      // Each names the instructions of its own list.
      const BVE_InstrList* source = reused.Get(pos)->sourceList;
      ASSERT_NE(source, nullptr) << pos;
      EXPECT_EQ(Own(a[pos])->source, source) << pos;
      EXPECT_EQ(Own(a[pos])->rightKind, Own(b[pos])->rightKind) << pos;
      if (Own(b[pos])->rightKind == BVE_FusedOperand::kValue) {
        EXPECT_EQ(Own(a[pos])->right.value, Own(b[pos])->right.value) << pos;
      }
    }
  }
}

// A linked list's table of groups is gone after any change of the list
// (until the list is linked again): an instruction added, a Clear, a list
// appended, and a list whose instructions another list took. A run that
// took the table from a changed list would run groups of instructions that
// are no longer there. So for a program's list and for an expression's own
// list, whose groups are found only once asked for: asked for before the
// change or not, the changed list has none of the groups of what it held.
TEST(MachineFused, AChangedListHasNoGroupsUntilLinkedAgain) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  const struct {
    const char* name;
    // Changes `list` (linked, with groups); answers the list that is to
    // have none.
    BVE_InstrList& (*change)(BVE_InstrList& list, BVE_InstrList& other);
  } kChanges[] = {
      {"Add", [](BVE_InstrList& l, BVE_InstrList&) -> BVE_InstrList& {
         l.Add(new BVE_Instr_Nop);
         return l;
       }},
      {"Clear", [](BVE_InstrList& l, BVE_InstrList&) -> BVE_InstrList& {
         l.Clear();
         return l;
       }},
      {"ClearWithRanges", [](BVE_InstrList& l, BVE_InstrList&) -> BVE_InstrList& {
         l.ClearWithRanges();
         return l;
       }},
      {"Append", [](BVE_InstrList& l, BVE_InstrList& o) -> BVE_InstrList& {
         l.Append(o, true);
         return l;
       }},
      {"MergeSourceMap", [](BVE_InstrList& l, BVE_InstrList& o) -> BVE_InstrList& {
         l.MergeSourceMap(o, true);
         return l;
       }},
      {"merged into another", [](BVE_InstrList& l, BVE_InstrList& o) -> BVE_InstrList& {
         o.MergeSourceMap(std::move(l), false);
         return l;
       }},
  };
  for (const auto& c : kChanges)
    for (const bool own : {false, true})
      for (const bool asked : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + (own ? ", an expression's list" : ", a program's list") +
                     (asked ? ", groups asked for first" : ""));
        BVE_InstrList list, other;
        std::vector<std::unique_ptr<BVE_InstrList>> lists;
        if (own) {
          Program::Set(list, s, Program::Var(s), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
          Program::Set(list, s, Program::Var(s), Program::Const(2), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
          list.Link();
        } else {
          lists = FillMergedProgram(list, s, 1, 2, 1);
        }
        const auto otherLists = FillMergedProgram(other, s, 0, 1, 0);
        if (asked) {
          ASSERT_TRUE(list.FusedCode());
        }
        BVE_InstrList& changed = c.change(list, other);
        EXPECT_FALSE(changed.FusedCode());
        EXPECT_EQ(changed.FusedCount(), 0u);
        // Linked again, it has the groups of what it holds now.
        changed.Link();
        const BVE_FusedTable at = changed.FusedCode();
        ASSERT_EQ(bool(at), changed.FusedCount() != 0);
        uint32_t found = 0;
        for (uint32_t pos = 0; at && pos < changed.GetLength(); ++pos) {
          if (!at[pos]) continue;
          ++found;
          EXPECT_EQ(Own(at[pos])->source, changed.Get(pos)->sourceList) << pos;
        }
        EXPECT_EQ(found, changed.FusedCount());
      }
}

// An expression's own list finds its groups when they are first asked for,
// once, whichever of the threads that run it at the same time asks first:
// each takes the same table.
TEST(MachineFused, AListRunByTwoThreadsAtOnceFindsItsGroupsOnce) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  for (int round = 0; round < 50; ++round) {
    BVE_InstrList list;
    for (int k = 0; k < 20; ++k)
      Program::Set(list, s, Program::Var(s), Program::Const(k), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
    list.Link();
    BVE_FusedTable seen[2];
    std::thread other([&] { seen[1] = list.FusedCode(); });
    seen[0] = list.FusedCode();
    other.join();
    ASSERT_TRUE(seen[0]);
    for (uint32_t pos = 0; pos < list.GetLength(); ++pos) ASSERT_EQ(seen[0][pos], seen[1][pos]) << pos;
    EXPECT_EQ(list.FusedCount(), 20u);
  }
}

// A linked list keeps its groups and the tables of where they start in one
// heap block: a program of many macros links a short list for each, and
// each block is one allocation to make and one to free. A list that finds
// its groups afresh keeps no room in it beyond them; one linked again finds
// them in its earlier block while they fit, and a list without groups shows
// none.
TEST(MachineFused, GroupsAndTheirTablesLieInOneHeapBlock) {
  FusedEngine e;
  Program p(e);
  BVE_Var* s = p.Global(L"s", bve::kTypeS32, 0);
  // Every group a position names, and the records after it that it runs,
  // lie in the list's block; `first` receives the start of the first of
  // them and `end` the end of the last.
  const auto groupsInBlock = [](const BVE_InstrList& list, const std::byte** first, const std::byte** end) {
    const std::span<const std::byte> block = list.FusedBlock();
    const BVE_FusedTable at = list.FusedCode();
    *first = *end = nullptr;
    if (!at) return block.empty() ? testing::AssertionSuccess() : testing::AssertionFailure() << "a block kept";
    if (block.empty()) return testing::AssertionFailure() << "no block";
    if (malloc_usable_size(const_cast<std::byte*>(block.data())) < block.size())
      return testing::AssertionFailure() << "the block is not a heap block of its size";
    for (uint32_t pos = 0; pos < list.GetLength(); ++pos) {
      const BVE_FusedGroup* g = at[pos];
      if (!g) continue;
      const uint32_t more = g->kind == BVE_FusedGroup::kSeries ? g->slot : g->thenNext ? 2u : 0u;
      for (uint32_t k = 0; k <= more; ++k) {
        const auto* b = reinterpret_cast<const std::byte*>(g + k);
        if (b < block.data() || b + sizeof(BVE_FusedGroup) > block.data() + block.size())
          return testing::AssertionFailure() << "the group at " << pos << " lies elsewhere";
        *first = *first ? std::min(*first, b) : b;
        *end = std::max(*end, b + sizeof(BVE_FusedGroup));
      }
    }
    return testing::AssertionSuccess();
  };
  const ListFill kFills[] = {{0, 1, 0},   {0, 3, 0}, {40, 1, 0}, {2, 0, 0},   {1, 5, 0},     {300, 2, 0},
                {0, 0, 400}, {0, 1, 0}, {0, 0, 0},  {3, 700, 0}, {5, 400, 100}, {1, 2, 3}};
  BVE_InstrList reused;
  for (const auto& f : kFills) {
    SCOPED_TRACE(f.Name());
    reused.ClearWithRanges();
    const auto reusedLists = FillMergedProgram(reused, s, f.nops, f.assignments, f.operations);
    BVE_InstrList fresh;
    const auto freshLists = FillMergedProgram(fresh, s, f.nops, f.assignments, f.operations);
    ASSERT_EQ(fresh.FusedCount(), size_t(f.assignments + f.operations));
    const std::byte *first = nullptr, *end = nullptr;
    EXPECT_TRUE(groupsInBlock(reused, &first, &end));
    EXPECT_TRUE(groupsInBlock(fresh, &first, &end));
    // Afresh: the tables before the groups, and no room past the last.
    if (fresh.FusedCount() == 0) continue;
    const std::span<const std::byte> block = fresh.FusedBlock();
    EXPECT_GE(size_t(first - block.data()), fresh.GetLength() * sizeof(uint32_t));
    EXPECT_EQ(end, block.data() + block.size());
  }
}

// A jump of any kind into a group's instructions keeps them apart; a jump to
// the group's first instruction does not.
TEST(MachineFused, AJumpIntoAGroupKeepsItApart) {
  // The jump stands at position 0, the group's command starts at 1.
  const struct {
    const char* name;
    BVE_Instr* (*make)(BVE_InstrList& body, uint32_t offset);
  } jumps[] = {
      {"Goto", [](BVE_InstrList& b, uint32_t o) -> BVE_Instr* { return new BVE_Instr_Goto(&b, o); }},
      {"GotoCond",
       [](BVE_InstrList& b, uint32_t o) -> BVE_Instr* { return new BVE_Instr_GotoCond(&b, o, false); }},
      {"SwitchCase", [](BVE_InstrList& b, uint32_t o) -> BVE_Instr* { return new BVE_Instr_GotoCase(&b, o, 0); }},
      {"Branch",
       [](BVE_InstrList&, uint32_t o) -> BVE_Instr* { return new BVE_Instr_Branch(int32_t(1 + o)); }},
      {"BranchCond",
       [](BVE_InstrList&, uint32_t o) -> BVE_Instr* {
         return new BVE_Instr_BranchCond(int32_t(1 + o), 0, true);
       }},
  };
  for (const auto& jump : jumps) {
    for (const uint32_t offset : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(jump.name) + " to " + std::to_string(offset));
      FusedEngine e;
      Program p(e);
      BVE_Var* t = p.Global(L"t", bve::kTypeS32, 0);
      BVE_InstrList& from = p.Command();
      BVE_InstrList& body = p.Command();
      from.Add(jump.make(body, offset));
      Program::Set(body, t, Program::Var(t), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      p.Finish();
      // No group runs over the jump's target; one may start there.
      const uint32_t target = 1 + offset;
      BVE_FusedTable at = p.List().FusedCode();
      for (uint32_t h = 0; at && h < p.List().GetLength(); ++h)
        if (at[h]) {
          EXPECT_FALSE(h < target && target < h + at[h]->length) << h;
        }
      if (offset == 0) {
        ASSERT_TRUE(at);
        ASSERT_NE(at[1], nullptr);
        EXPECT_EQ(at[1]->length, 5);
      }
    }
  }
}

// Groups read the instructions' own flags only while some instruction has
// flags set: the count must follow every change, copies and deletions too.
TEST(MachineFused, BreakFlagsAreCountedThroughEveryChange) {
  ASSERT_FALSE(BVE_BreakFlags::AnySet());
  {
    auto a = std::make_unique<BVE_Instr_GotoCond>(nullptr, 0, false);
    a->breakFlags = 2;
    EXPECT_TRUE(BVE_BreakFlags::AnySet());
    std::unique_ptr<BVE_Instr> copy(a->Clone());
    a->breakFlags &= ~2u;
    EXPECT_EQ(BVE_BreakFlags::AnySet(), copy->breakFlags != 0u);
    copy.reset();
    EXPECT_FALSE(BVE_BreakFlags::AnySet());
    a->breakFlags |= 1u;
    a->breakFlags = 3u;  // set to set: still one
    a->breakFlags &= ~1u;
    EXPECT_TRUE(BVE_BreakFlags::AnySet());
  }  // deleted with its flags set
  EXPECT_FALSE(BVE_BreakFlags::AnySet());
}

// Icon counts of a group's form inside a loop: a counter, the group's
// opening marker, its body, its closing Pop, the loop's test. The marker
// is the counter's group's last step (counted after the group), the
// closing Pop the body's group's (counted after the body); both ranges
// belong to the group's command, by kind. Every range is counted once per round, with fusion on and off,
// unless its command is not counted; a range of the kind counted last,
// reached past an uncounted one only, is the same entry.
TEST(MachineFused, IconCountsFollowEveryChangeOfCommandAndKind) {
  constexpr int64_t kRounds = 7;
  const struct Case {
    const char* name;
    bool body;        // the group holds a calculation
    int32_t bodyId;   // its command's id (-1: not counted)
    int32_t endKind;  // the kind of the closing Pop's range
    uint32_t opened, closed, inner;  // the counts expected of the group's kinds and of the body
  } kCases[] = {
      {"group", true, 3, 1, kRounds, kRounds, kRounds},
      {"empty group", false, 3, 1, kRounds, kRounds, 0},
      {"uncounted body", true, -1, 1, kRounds, kRounds, 0},
      {"one kind around an uncounted body", true, -1, 0, kRounds, 0, 0},
      {"one kind around a counted body", true, 3, 0, 2 * kRounds, 0, kRounds},
  };
  for (const Case& c : kCases) {
    for (const bool fuse : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fuse ? " fused" : " plain"));
      TestCommand group(0, 1), body(0, c.bodyId);
      FusedEngine e;
      e.SetFusion(fuse);
      Program p(e);
      BVE_Var* n = p.Global(L"n", bve::kTypeS32, 0);
      BVE_Var* x = p.Global(L"x", bve::kTypeS32, 0);
      BVE_InstrList& count = p.Command();
      Program::Set(count, n, Program::Var(n), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      const auto range = [&p](bve::CountedCommand* command, int32_t kind) -> BVE_InstrList& {
        p.lists.push_back(std::make_unique<BVE_InstrList>());
        p.lists.back()->SetCommand(command, kind);
        p.lists.back()->SetMaxDepth(2);
        p.pops.push_back(false);
        return *p.lists.back();
      };
      range(&group, 0).Add(new BVE_Instr_Nop);
      // The body leaves its target on the stack for the closing Pop; an
      // empty group's closing step is a marker.
      if (c.body)
        Program::Set(range(&body, 0), x, Program::Var(x), Program::Var(n), BVE_Op::Add, K::Signed, K::Signed,
                     K::Signed, false);
      range(&group, c.endKind).Add(c.body ? static_cast<BVE_Instr*>(new BVE_Instr_Pop) : new BVE_Instr_Nop);
      BVE_InstrList& test = p.Command(true);
      Program::JumpIf(test, Program::Var(n), Program::Const(kRounds), BVE_Op::Lt, K::Unsigned, K::Signed,
                      K::Signed, count, false);
      p.Finish();
      if (fuse) {
        // The counter's group takes the opening marker in.
        const BVE_FusedTable at = p.List().FusedCode();
        ASSERT_TRUE(at);
        ASSERT_NE(at[0], nullptr);
        EXPECT_EQ(Own(at[0])->AfterSource(), p.lists[1].get());
        // The body's group takes the closing Pop in.
        if (c.body) {
          ASSERT_NE(at[6], nullptr);
          EXPECT_EQ(at[6]->length, 6);
          EXPECT_EQ(at[6]->source, p.lists[2].get());
          EXPECT_EQ(at[6]->midSource, p.lists[3].get());
        }
      }
      e.PushMacroFrame(p.macro, nullptr);
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(n->GetSigned(0, false, false), kRounds);
      EXPECT_EQ(p.cmds[0]->GetCount(false), uint32_t(kRounds));
      EXPECT_EQ(group.GetCount(false), c.opened);
      EXPECT_EQ(group.GetCount(true), c.closed);
      EXPECT_EQ(body.GetCount(false), c.inner);
      EXPECT_EQ(body.GetCount(true), 0u);
      EXPECT_EQ(p.cmds[1]->GetCount(false), uint32_t(kRounds));  // the loop's test
    }
  }
}

// A change of the program's commands made between runs, and its name.
struct CountChange {
  const char* name;
  void (*apply)(Program& p);
};

// Makes each change and runs the program after it twice (the second run
// counts by what the first found of the states after the change), its
// globals set by `reset` before each run; each run's counts of every
// command are added to `runs`.
template <size_t N>
void RunCountChanges(FusedEngine& e, Program& p, const CountChange (&changes)[N], std::vector<std::string>& runs,
                     void (*reset)(FusedEngine&)) {
  for (const CountChange& c : changes) {
    c.apply(p);
    for (int run = 0; run < 2; ++run) {
      reset(e);
      e.PushMacroFrame(p.macro, nullptr);
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED) << c.name;
      std::ostringstream o;
      o << c.name << " " << run << ":";
      for (const auto& command : p.cmds) o << " " << command->GetCount(false) << "/" << command->GetCount(true);
      runs.push_back(o.str());
    }
  }
}

// A series counts by what its groups found when they were built while no
// counter's state has changed since: a command's id or kind changed after
// that, between runs, is followed as the run loop follows it. Each run
// starts the loop afresh; the counts after each match those of the same
// runs and changes without fusion.
TEST(MachineFused, ASeriesCountsFollowChangesMadeAfterItWasBuilt) {
  const CountChange kChanges[] = {
      {"as built", [](Program&) {}},
      {"the grouped statement's command not counted", [](Program& p) { p.cmds[2]->Renumber(-1); }},
      {"the statement after it a macro-call icon",
       [](Program& p) { p.cmds[3]->Retype(bve::CountedCommand::kMacroCallType); }},
      {"both as they were",
       [](Program& p) {
         p.cmds[2]->Renumber(2);
         p.cmds[3]->Retype(0);
       }},
      {"the group icon's command not counted", [](Program& p) { p.cmds[1]->Renumber(-1); }},
  };
  std::vector<std::string> runs[2];
  for (const bool fuse : {true, false}) {
    FusedEngine e;
    e.SetFusion(fuse);
    Program p(e);
    SeriesPastTheUsualCounts(p, true);
    p.Finish();
    if (fuse) {
      const BVE_FusedTable at = p.List().FusedCode();
      ASSERT_TRUE(at);
      ASSERT_NE(at[2], nullptr);
      ASSERT_EQ(at[2]->kind, BVE_FusedGroup::kSeries);
    }
    RunCountChanges(e, p, kChanges, runs[fuse], [](FusedEngine& e) {
      e.OwnGlobals().vars.Get(0)->SetElement(0, BVE_Value(uint64_t(0)));
      e.OwnGlobals().vars.Get(1)->SetElement(0, BVE_Value(uint64_t(3)));
    });
    // Six rounds a run, each counting the loop's first and last commands.
    EXPECT_EQ(p.cmds[0]->GetCount(false), 2 * 6u * std::size(kChanges));
    EXPECT_EQ(p.cmds[5]->GetCount(false), 2 * 6u * std::size(kChanges));
  }
  EXPECT_EQ(runs[true], runs[false]);
}

// The store of a call's result goes on into the statement after it, its
// target dropped or kept, and counts the source lists of both. A change of a
// command's id or kind made after the groups were built, between runs, is
// followed as the run loop follows it: the counts after each run match
// those of the same runs and changes without fusion, the call icon's (a
// macro-call icon's, not counted again on the return) among them.
TEST(MachineFused, AStoreOfACallsResultCountsAsTheRunLoopDoesAfterChanges) {
  const CountChange kChanges[] = {
      {"as built", [](Program&) {}},
      {"the call icon a plain command", [](Program& p) { p.cmds[2]->Retype(0); }},
      {"the first statement's command not counted", [](Program& p) { p.cmds[3]->Renumber(-1); }},
      {"the loop's step a macro-call icon",
       [](Program& p) { p.cmds[4]->Retype(bve::CountedCommand::kMacroCallType); }},
      {"all as they were",
       [](Program& p) {
         p.cmds[2]->Retype(bve::CountedCommand::kMacroCallType);
         p.cmds[3]->Renumber(3);
         p.cmds[4]->Retype(0);
       }},
      {"the call icon not counted", [](Program& p) { p.cmds[2]->Renumber(-1); }},
  };
  std::vector<std::string> runs[2];
  for (const bool fuse : {true, false}) {
    FusedEngine e;
    e.SetFusion(fuse);
    Program p(e);
    StoresBeforeStatements(p, false);
    p.Finish();
    if (fuse) {
      const BVE_FusedTable at = p.List().FusedCode();
      ASSERT_TRUE(at);
      const struct {
        uint32_t head;
        std::vector<uint32_t> runs;
        bool popTarget;
      } kStores[] = {{4, {1, 5}, true}, {23, {1, 6}, false}};
      for (const auto& want : kStores) {
        SCOPED_TRACE(want.head);
        ASSERT_NE(at[want.head], nullptr);
        EXPECT_EQ(Runs(at[want.head]), want.runs);
        EXPECT_EQ(at[want.head][1].kind, BVE_FusedGroup::kStore);
        EXPECT_EQ(at[want.head][1].popTarget, want.popTarget);
        EXPECT_EQ(at[want.head + 1], at[want.head] + 2);
      }
    }
    RunCountChanges(e, p, kChanges, runs[fuse], [](FusedEngine& e) {
      e.OwnGlobals().vars.Get(0)->SetElement(0, BVE_Value(int64_t(0)));
      e.OwnGlobals().vars.Get(3)->SetElement(0, BVE_Value(int64_t(3)));
    });
    // Six rounds a run, each counting the loop's test (the callee's command
    // comes first).
    EXPECT_EQ(p.cmds[7]->GetCount(false), 2 * 6u * std::size(kChanges));
  }
  EXPECT_EQ(runs[true], runs[false]);
}

// A group that counts source lists after its own follows a change of a
// command's id or kind made after the groups were built, between runs, as
// the run loop follows it: the counts after each run match those of the
// same runs and changes without fusion.
TEST(MachineFused, AGroupsCountsFollowChangesMadeAfterItWasBuilt) {
  const CountChange kChanges[] = {
      {"as built", [](Program&) {}},
      {"the label's command not counted", [](Program& p) { p.cmds[1]->Renumber(-1); }},
      {"the first statement's command a macro-call icon",
       [](Program& p) { p.cmds[0]->Retype(bve::CountedCommand::kMacroCallType); }},
      {"both as they were",
       [](Program& p) {
         p.cmds[1]->Renumber(1);
         p.cmds[0]->Retype(0);
       }},
      {"the statement's command not counted", [](Program& p) { p.cmds[2]->Renumber(-1); }},
      {"the first statement's command not counted", [](Program& p) { p.cmds[0]->Renumber(-1); }},
  };
  std::vector<std::string> runs[2];
  for (const bool fuse : {true, false}) {
    FusedEngine e;
    e.SetFusion(fuse);
    Program p(e);
    GroupsCountingListsAfterTheirOwn(p, true);
    p.Finish();
    if (fuse) {
      // The three statements, each a group of its own with what it takes
      // in.
      const BVE_FusedTable at = p.List().FusedCode();
      ASSERT_TRUE(at);
      for (const uint32_t head : {2u, 8u, 14u}) {
        ASSERT_NE(at[head], nullptr) << head;
        EXPECT_TRUE(at[head]->countsMore) << head;
      }
    }
    RunCountChanges(e, p, kChanges, runs[fuse],
                    [](FusedEngine& e) { e.OwnGlobals().vars.Get(0)->SetElement(0, BVE_Value(uint64_t(0))); });
    // Six rounds a run, each counting the loop's test.
    EXPECT_EQ(p.cmds[3]->GetCount(false), 2 * 6u * std::size(kChanges));
  }
  EXPECT_EQ(runs[true], runs[false]);
}

}  // namespace

// A loop that calls a macro from a command of its own between groups: the
// run comes back from the macro's return into the calling command's range
// (its trailing Pop), inside the chain of groups when fusion is on. A
// macro-call icon counted its execution when the call was made and is not
// counted again there; any other command is entered again. The command
// after it, and the macro's own, count once per round either way.
TEST(MachineFused, AReturnIntoTheCallingCommandCountsItAsTheRunLoopDoes) {
  constexpr int64_t kRounds = 5;
  const struct Case {
    int32_t type;
    uint32_t calls;  // the count expected of the calling command
  } kCases[] = {
      {bve::CountedCommand::kMacroCallType, kRounds},
      {0, 2 * kRounds},
  };
  for (const Case& c : kCases) {
    for (const bool fuse : {true, false}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << (fuse ? " fused" : " plain"));
      FusedEngine e;
      e.SetFusion(fuse);
      Program p(e);
      BVE_Var* s = p.Global(L"s", bve::kTypeS32, 2);
      BVE_Var* i = p.Global(L"i", bve::kTypeS32, 0);
      auto* step = new BVE_Macro;
      step->name = L"Step";
      BVE_InstrList& body = p.SubCommand();
      Program::Set(body, s, Program::Var(s), Program::Const(3), BVE_Op::Mul, K::Signed, K::Signed, K::Signed);
      BVE_InstrList& ret = p.SubCommand();
      ret.Add(new BVE_Instr_Return);
      step->list.MergeSourceMap(body, false);
      step->list.MergeSourceMap(ret, false);
      step->list.Link();
      e.OwnGlobals().macros.Add(step, true);

      BVE_InstrList& count = p.Command();
      Program::Set(count, i, Program::Var(i), Program::Const(1), BVE_Op::Add, K::Signed, K::Signed, K::Signed);
      p.cmds.push_back(std::make_unique<TestCommand>(c.type, 40));
      p.Range(p.cmds.size() - 1, 0).Add(new BVE_Instr_Macro(0, L"Step", 0, 0));
      p.pops.back() = true;  // the call's result dropped in the calling command's range
      BVE_InstrList& after = p.Command();
      Program::Set(after, s, Program::Var(s), Program::Const(4), BVE_Op::Sub, K::Signed, K::Signed, K::Signed);
      BVE_InstrList& test = p.Command(true);
      Program::JumpIf(test, Program::Var(i), Program::Const(kRounds), BVE_Op::Lt, K::Unsigned, K::Signed,
                      K::Signed, count, false);
      p.Finish();
      if (fuse) {
        ASSERT_TRUE(p.List().FusedCode());
      }
      e.PushMacroFrame(p.macro, nullptr);
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      int64_t want = 2;
      for (int64_t k = 0; k < kRounds; ++k) want = want * 3 - 4;
      EXPECT_EQ(s->GetSigned(0, false, false), want);
      EXPECT_EQ(p.cmds[0]->GetCount(false), uint32_t(kRounds));  // the macro's body
      EXPECT_EQ(p.cmds[1]->GetCount(false), uint32_t(kRounds));  // its return
      EXPECT_EQ(p.cmds[2]->GetCount(false), uint32_t(kRounds));  // i = i + 1
      EXPECT_EQ(p.cmds[3]->GetCount(false), c.calls);
      EXPECT_EQ(p.cmds[4]->GetCount(false), uint32_t(kRounds));  // the statement after the call
      EXPECT_EQ(p.cmds[5]->GetCount(false), uint32_t(kRounds));  // the loop's test
    }
  }
}

// A macro's last statement takes in the return after it as its last step,
// and runs on its own record, kept right after the one that takes the
// return in; a group that goes on into the statement (the statement before
// it, the store of a call's result) goes on into both. The return's source
// list is counted last, after a label's and the statement's or after the
// statement's and its closing Pop's.
TEST(MachineFused, AMacrosLastStatementTakesItsReturnIn) {
  FusedEngine e;
  Program p(e);
  GroupsThatEndInCallsAndReturns(p, {});
  p.Finish();
  const BVE_ObjPtrs<BVE_Macro>& macros = e.OwnGlobals().macros;
  const struct {
    size_t macro;
    uint32_t head;       // where the group that takes the return in starts
    uint32_t statement;  // the steps of the statement's record
    int32_t mid;         // the position whose source list is counted second (-1: none)
  } kReturns[] = {
      {0, 0, 6, 1},    // Tail: the label, Return = a * 3
      {1, 5, 5, -1},   // Div: Return = a / b
      {2, 1, 6, 6},    // Pop: Return = a + 5 and the closing Pop
      {3, 5, 7, -1},   // Calc: both calculations
      {3, 13, 7, -1},  //
      {4, 11, 5, -1},  // Deep: Return = Return + a
  };
  for (const auto& want : kReturns) {
    SCOPED_TRACE(testing::Message() << want.macro << " at " << want.head);
    const BVE_InstrList& list = macros.Get(want.macro)->list;
    const BVE_FusedTable at = list.FusedCode();
    ASSERT_TRUE(at);
    const BVE_FusedGroup* g = at[want.head];
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->thenFrame);
    EXPECT_FALSE(g->thenNext);
    EXPECT_EQ(g->length, want.statement + 1);
    EXPECT_EQ(g->after, list.At(want.head + want.statement));
    EXPECT_EQ(g->after->Opcode(), bve::Opcode::Return);
    EXPECT_EQ(g->source, list.At(want.head)->sourceList);
    EXPECT_EQ(g->midSource, want.mid < 0 ? nullptr : list.At(uint32_t(want.mid))->sourceList);
    EXPECT_TRUE(g->countsMore);
    const BVE_FusedGroup& statement = g[1];
    EXPECT_EQ(statement.length, want.statement);
    EXPECT_EQ(statement.kind, g->kind);
    EXPECT_FALSE(statement.thenFrame || statement.after);
    EXPECT_EQ(at[want.head + want.statement], nullptr);
  }
  // Div's first statement and Deep's store of its call's result go on into
  // the statement and its return; Deep's pushes go on into the operation
  // and the call.
  const struct {
    size_t macro;
    uint32_t head, length, last;
  } kGoingOn[] = {{1, 0, 11, 10}, {4, 10, 7, 16}, {4, 5, 5, 9}};
  for (const auto& want : kGoingOn) {
    SCOPED_TRACE(testing::Message() << want.macro << " at " << want.head);
    const BVE_InstrList& list = macros.Get(want.macro)->list;
    const BVE_FusedGroup* g = list.FusedCode()[want.head];
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->thenNext && g->thenFrame);
    EXPECT_EQ(g->length, want.length);
    EXPECT_EQ(g->after, list.At(want.last));
    EXPECT_EQ(list.FusedCode()[want.head + g[1].length], &g[2]);
  }
}

// Pushes right before a call form a group, which goes on into the operation
// that gives the call's last argument and takes in a macro's call after
// them as its last step; a jump that lands between pushes keeps those
// before it apart, and pushes before anything but a call (or the operation
// before it) form none.
TEST(MachineFused, PushesBeforeACallFormAGroup) {
  FusedEngine e;
  Program p(e);
  PushesBeforeCalls(p);
  p.Finish();
  const BVE_FusedTable at = p.List().FusedCode();
  ASSERT_TRUE(at);
  struct Want {
    uint32_t pos;
    bool group;
    uint32_t pushes;  // the pushes of the group (of its first, when it goes on)
    uint32_t length;  // the group's steps, the call's included
  };
  const Want wants[] = {
      {0, true, 3, 7},    // x, s, 2, then i - 1, then the call
      {8, true, 2, 3},    // l, s
      {12, false, 0, 0},  // c: the jump lands on the push after it
      {13, true, 1, 2},   // i
      {21, false, 0, 0},  // s, before the loop's test
      {28, true, 2, 3},   // s and the push that fails
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.pos);
    const BVE_FusedGroup* g = at[want.pos];
    ASSERT_EQ(g != nullptr, want.group);
    if (!g) continue;
    EXPECT_EQ(g->length, want.length);
    const BVE_FusedGroup* pushes = g->thenNext ? &g[1] : g;
    EXPECT_EQ(pushes->kind, BVE_FusedGroup::kPushes);
    // (Pushes alone count the call they take in among their steps.)
    EXPECT_EQ(pushes->length, g->thenNext ? want.pushes : want.pushes + 1);
    EXPECT_TRUE(g->thenFrame);
    EXPECT_EQ(g->after, p.List().At(want.pos + want.length - 1));
    EXPECT_EQ(g->after->Opcode(), bve::Opcode::Macro);
    if (g->thenNext) {
      EXPECT_EQ(at[want.pos + want.pushes], &g[2]);
      EXPECT_EQ(g[2].kind, BVE_FusedGroup::kOperation);
      EXPECT_FALSE(g[1].thenFrame);
    }
  }
}


// A decision's test whose way leads forward to a call or to a statement and
// the return is one group with what it leads to, on either way, whatever
// the pushes before the call; the group there stays one of its own.
TEST(MachineFused, ADecisionGoesOnIntoTheCallOrReturnItsWayLeadsTo) {
  FusedEngine e;
  Program p(e);
  DecisionsThatLeadToCalls(p);
  p.Finish();
  struct Want {
    const char* what;
    const BVE_InstrList* list;
    uint32_t to;      // where the way leads
    uint32_t length;  // the test's steps on that way, the group's there and the call or return
    bve::Opcode step;
  };
  const auto macro = [&](uint32_t k) { return &p.e.OwnGlobals().macros.Get(k)->list; };
  const Want wants[] = {
      {"Up: the jump's way, a push and the operation before the call", macro(0), 6, 4 + 5, bve::Opcode::Macro},
      {"Down: the jump's way, a statement and the return", macro(1), 6, 4 + 6, bve::Opcode::Return},
      {"Tri: the Goto's way, three pushes before the call", macro(2), 12, 6 + 4, bve::Opcode::Macro},
  };
  for (const Want& want : wants) {
    SCOPED_TRACE(want.what);
    const BVE_FusedTable at = want.list->FusedCode();
    ASSERT_TRUE(at);
    const BVE_FusedGroup* g = at[0];
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->landsOnFrame && g->thenFrame);
    EXPECT_EQ(g->lands.at, want.to);
    EXPECT_EQ(g->length, want.length);
    const BVE_FusedGroup* there = at[want.to];
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(&g[g->lands.frame], there);
    EXPECT_EQ(g->after, there->after);
    EXPECT_EQ(g->after->Opcode(), want.step);
    EXPECT_EQ(g->midSource, there->source);
    EXPECT_NE(g->midSource, g->source);
  }
  // The loop's decision: its jump's way leads to the pushes and the call of
  // Up, its Goto's to those of Down.
  const BVE_FusedGroup* g = p.List().FusedCode()[5];
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(g->landsOnFrame);
  EXPECT_EQ(g->lands.at, 18u);
  EXPECT_EQ(g->length, 4u + 3u);
}

// The decisions of DecisionsThatLeadToGroupsThatHandOver each run the group
// their way leads to (whose hand-overs that program's runs look at), on the
// jump's way or the Goto's.
TEST(MachineFused, EveryShapeOfDecisionThatHandsOverLeadsToItsGroup) {
  FusedEngine e;
  Program p(e);
  DecisionsThatLeadToGroupsThatHandOver(p);
  p.Finish();
  const BVE_ObjPtrs<BVE_Macro>& macros = p.e.OwnGlobals().macros;
  for (uint32_t k = 0; k + 1 < macros.GetCount(); ++k) {
    SCOPED_TRACE(k);
    const BVE_FusedTable at = macros.Get(k)->list.FusedCode();
    ASSERT_TRUE(at);
    const BVE_FusedGroup* g = at[0];
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->landsOnFrame);
  }
}

// The push of a call's target and the operation that gives its one
// argument, of a quick runner, run in line in one runner, on a decision's
// way and as a statement; pushes of more cells before the operation keep
// the runner of the pushes, which runs the operation's after them. Each
// group of OperationArgumentsOfCalls that ends in such a call is looked at.
TEST(MachineFused, AnOperationThatIsACallsOneArgumentRunsInLineWithThePush) {
  FusedEngine e;
  Program p(e);
  OperationArgumentsOfCalls(p);
  p.Finish();
  // The in-line runner of the push that goes on into the operation `op` at
  // `opAt` of `list` and the call (`landed`: as the group a decision's way
  // leads to).
  const auto inLine = [](const BVE_InstrList& list, const BVE_FusedGroup& op, uint32_t opAt, bool landed) {
    const bve::fused::FusedOperator& f =
        bve::fused::kFusedOperators[bve::OperatorIndex(list.At(opAt + 2)->Opcode())];
    for (size_t k = 0; k < std::size(f.value); ++k)
      if (f.value[k] && f.value[k] == op.run) return landed ? f.landOnValueCall[k] : f.valueCall[k];
    return BVE_FusedRun(nullptr);
  };
  const BVE_ObjPtrs<BVE_Macro>& macros = p.e.OwnGlobals().macros;
  uint32_t inLines = 0;
  // (The macros after the three leaves, the program's own last; each
  // decision follows l = a + 4.)
  for (uint32_t k = 3; k + 1 < macros.GetCount(); ++k) {
    const BVE_InstrList& list = macros.Get(k)->list;
    SCOPED_TRACE(k);
    const BVE_FusedTable at = list.FusedCode();
    ASSERT_TRUE(at);
    const BVE_FusedGroup* g = at[5];
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->landsOnFrame);
    const BVE_FusedGroup& frame = g[g->lands.frame];
    ASSERT_TRUE(frame.thenNext && frame.thenFrame);
    const uint32_t pushes = (&frame)[1].length;
    const uint32_t opAt = g->lands.at + pushes;
    EXPECT_EQ(at[opAt], &frame + 2);
    const BVE_FusedRun run = inLine(list, (&frame)[2], opAt, false);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(frame.run == run, pushes == 1);
    EXPECT_EQ(g->landed == inLine(list, (&frame)[2], opAt, true), pushes == 1);
    inLines += pushes == 1;
  }
  EXPECT_EQ(inLines, 4u);
  // The caller's three statements of such calls, one of them of one
  // argument.
  uint32_t calls = 0;
  inLines = 0;
  const BVE_InstrList& list = p.List();
  for (uint32_t pos = 0; pos < list.GetLength(); ++pos) {
    const BVE_FusedGroup* g = list.FusedCode()[pos];
    if (!g || g->kind != BVE_FusedGroup::kPushes || !g->thenNext || !g->thenFrame) continue;
    SCOPED_TRACE(pos);
    const uint32_t pushes = g[1].length;
    EXPECT_EQ(g->run == inLine(list, g[2], pos + pushes, false), pushes == 1);
    ++calls;
    inLines += pushes == 1;
  }
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(inLines, 1u);
}
