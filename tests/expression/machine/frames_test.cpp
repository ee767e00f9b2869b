// Call frames across many calls: a frame that has returned is built again
// for the next call, so a running program allocates nothing per call once
// its deepest call has been made, and its memory does not grow with the
// number of calls. Compiled lists keep only what they need: a command's
// list merged into its macro's list gives its storage back, and the table of
// macro records indexes their names without a block per record.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "expression/machine/framevar.h"
#include "expression/machine/instr_call.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
// Bytes of the blocks allocated and not yet freed, as the allocator sizes them.
std::atomic<int64_t> g_liveBytes{0};

void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  }
  return p;
}

// Not inlined: the compiler would otherwise see free() given what a new
// expression made, and warn although this file's operator new made it.
[[gnu::noinline]] void Free(void* p) {
  if (p) g_liveBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

// Every allocation of this test program is counted.
void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }

namespace {

// sum(n) = n + sum(n - 1), sum(0) = 0, with a parameter and a return value;
// `frameVar`: each call first reads a variable of its own, as a counted loop
// in the macro does.
BVE_Macro* AddSum(MachineEngine& e, bool frameVar) {
  auto* m = new BVE_Macro;
  m->name = L"sum";
  m->list.SetMaxDepth(4);
  e.OwnGlobals().macros.Add(m, true);
  Param(*m, L"n", bve::kTypeS32);
  auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value());
  ret->SetId(BVE_ID_LOCAL);
  m->locals.Add(ret, true);
  BVE_InstrList& l = m->list;
  if (frameVar) {
    static const int key = 0;
    l.Add(new bve::FrameVarInstr(&key, bve::kTypeS32));
    l.Add(new BVE_Instr_Pop);
  }
  AddRecursionSteps(l, L"sum", 0, TestAdd(3), 0);
  return m;
}

// main: r = sum(depth).
struct SumProgram {
  SumProgram(MachineEngine& e, int32_t depth, bool frameVar = false) {
    r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    AddSum(e, frameVar);
    main.list.SetMaxDepth(1);
    main.list.Add(new BVE_Instr_Var(r->Id()));
    main.list.Add(new BVE_Instr_Cell(depth));
    main.list.Add(new BVE_Instr_Macro(0, L"sum", 1, 0));
    main.list.Add(new BVE_Instr_Assign(true));
  }
  // Runs main to its end; its result.
  int64_t Run(MachineEngine& e) {
    e.PushMacroFrame(&main, nullptr);
    const int32_t result = e.Run(0, 0, nullptr);
    e.PopFrame();
    return result == BVE_RUN_ENDED ? r->GetSigned(0, false, false) : -1;
  }
  BVE_Var* r = nullptr;
  BVE_Macro main;
};

TEST(MachineFrames, AMillionRecursiveCallsAllocateNothingAfterTheFirstRound) {
  for (bool frameVar : {false, true}) {
    SCOPED_TRACE(frameVar ? "with a variable of the call" : "parameter and return value");
    MachineEngine e;
    SumProgram program(e, 1000, frameVar);
    ASSERT_EQ(program.Run(e), 500500);  // the deepest round: every frame built once
    const uint64_t before = g_allocations.load();
    bool right = true;
    for (int round = 0; round < 1000; ++round) right = program.Run(e) == 500500 && right;
    const uint64_t after = g_allocations.load();
    EXPECT_TRUE(right);
    EXPECT_EQ(after - before, 0u) << "allocations in 1,000,000 calls";
    EXPECT_TRUE(e.errors.empty());
  }
}

// Gives the macro `m` its "Return" local: a scalar of `type` holding
// `value`, assigned, as a macro that has set its result leaves it.
void AddReturnOf(BVE_Macro& m, uint32_t type, double value) {
  const bool isFloat = type == bve::kTypeFloat;
  auto* ret = new BVE_Var(L"Return", type, isFloat ? BVE_Value(value) : BVE_Value(int64_t(value)));
  if (bve::IsUnsignedLike(type)) ret->SetElement(0, BVE_Value(uint64_t(value)));
  ret->SetFlags(bve::kVarAssigned);
  ret->SetId(BVE_ID_LOCAL);
  m.locals.Add(ret, true);
}

TEST(MachineFrames, OneResultPlaceTakesReturnedValuesOfEveryShape) {
  // Calls whose results go through the same place of the caller one after
  // the other, values of other sizes and a macro without a return value
  // among them: each assignment sees its own call's value, on the first
  // pass and again once the place and the frames are reused.
  struct Case {
    const wchar_t* name;
    uint32_t type;  // 0: the macro returns no value
    double value;
  };
  const Case cases[] = {{L"s", bve::kTypeS32, -123456}, {L"b", bve::kTypeU8, 200},
                        {L"f", bve::kTypeFloat, 2.5},   {L"none", 0, 0},
                        {L"s2", bve::kTypeS32, 77},     {L"f2", bve::kTypeFloat, -0.75}};
  MachineEngine e;
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  std::vector<BVE_Var*> results;
  int32_t index = 0;
  for (const Case& c : cases) {
    auto* m = new BVE_Macro;
    m->name = c.name;
    e.OwnGlobals().macros.Add(m, true);
    if (c.type != 0) AddReturnOf(*m, c.type, c.value);
    m->list.Add(new BVE_Instr_Return);
    BVE_Var* r = AddGlobal(e, std::wstring(L"r_") + c.name, c.type != 0 ? c.type : bve::kTypeS32, 99);
    results.push_back(r);
    main.list.Add(new BVE_Instr_Var(r->Id()));
    main.list.Add(new BVE_Instr_Macro(index++, c.name, 0, 0));
    main.list.Add(new BVE_Instr_Assign(true));
  }
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    for (BVE_Var* r : results) r->SetElement(0, BVE_Value(int64_t(99)));
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    for (size_t i = 0; i < results.size(); ++i)
      EXPECT_EQ(results[i]->GetFloat(0, false), cases[i].value) << "call " << i;
  }
  EXPECT_TRUE(e.errors.empty());
}

// Notes the place of the running call's result as the call sees it while
// it runs: the one value the caller's stack holds (the calls take no
// arguments), with its fields, its value bit and its element.
class NoteResultPlace : public BVE_Instr {
 public:
  explicit NoteResultPlace(std::vector<std::wstring>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    std::vector<const BVE_Var*> held;
    engine->VisitFrameVariables(
        [](void* context, const BVE_Var& v, bool throughCell) {
          if (throughCell) static_cast<std::vector<const BVE_Var*>*>(context)->push_back(&v);
          return true;
        },
        &held);
    if (held.size() != 1) {
      m_seen.push_back(L"held " + std::to_wstring(held.size()));
      return BVE_CONTINUE;
    }
    const BVE_Var& v = *held[0];
    wchar_t line[128];
    std::swprintf(line, 128, L"'%ls' type %x id %x port %d flags %x dims %u valued %d element %llx",
                  v.Name().c_str(), v.Type(), v.Id(), v.Port(), v.Flags(), v.DimCount(),
                  int((v.Shape() & BVE_Var::kShapeValue) != 0),
                  static_cast<unsigned long long>(v.Buffer().LoadRaw(0)));
    m_seen.push_back(line);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"note result place"; }
  BVE_Instr* Clone() const override { return new NoteResultPlace(m_seen); }

 private:
  std::vector<std::wstring>& m_seen;
};

// Leaves a text in the temporary slot 0 (pushed, then popped).
class TextIntoTemp : public BVE_Instr {
 public:
  TextIntoTemp() : BVE_Instr(bve::Opcode::Nop) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    engine->PushTempText(0, 0, "a text longer than eight bytes");
    engine->PopN(1);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"text into temp 0"; }
  BVE_Instr* Clone() const override { return new TextIntoTemp; }
};

TEST(MachineFrames, TheResultPlaceIsVoidWhileTheCallRunsWhateverItHeldBefore) {
  // Calls whose results go through the same place of the caller, each
  // after a call that left a result of another shape there (or none, or a
  // text the caller left in the slot): while each call runs, the place is
  // the void, unnamed value of the temporary's id and flags with no
  // element to read, on the first pass and once the place is reused.
  struct Case {
    const wchar_t* name;
    uint32_t type;  // 0: the macro returns no value
    double value;
    bool textBefore;  // the caller leaves a text in the slot before the call
  };
  const Case cases[] = {{L"s", bve::kTypeS32, -123456, false}, {L"b", bve::kTypeU8, 200, false},
                        {L"w", bve::kTypeU16, 0xBEEF, false},  {L"none", 0, 0, false},
                        {L"s2", bve::kTypeS32, 77, true},      {L"f", bve::kTypeFloat, -0.75, false},
                        {L"b2", bve::kTypeU8, 9, false}};
  MachineEngine e;
  std::vector<std::wstring> seen;
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  int32_t index = 0;
  for (const Case& c : cases) {
    auto* m = new BVE_Macro;
    m->name = c.name;
    m->list.SetMaxDepth(1);
    e.OwnGlobals().macros.Add(m, true);
    if (c.type != 0) AddReturnOf(*m, c.type, c.value);
    m->list.Add(new NoteResultPlace(seen));
    m->list.Add(new BVE_Instr_Return);
    if (c.textBefore) main.list.Add(new TextIntoTemp);
    main.list.Add(new BVE_Instr_Macro(index++, c.name, 0, 0));
    main.list.Add(new BVE_Instr_Pop);
  }
  const std::wstring place = L"'' type 0 id 0 port -1 flags 2 dims 0 valued 1 element 0";
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    seen.clear();
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], place) << "call " << i;
  }
  EXPECT_TRUE(e.errors.empty());
}

// An engine whose frames the tests' instructions look at: the frame below
// the top one (the running call's caller), or null.
class CallerEngine : public MachineEngine {
 public:
  const BVE_Frame* Caller() const { return m_frames.size() < 2 ? nullptr : m_frames[m_frames.size() - 2]; }
};

// Notes, while a call runs, the cells of its caller's stack: the variable
// of each, but for the top one, which is noted as the index of the caller's
// temporary it is (-1: none) with its type.
class NoteCallerStack : public BVE_Instr {
 public:
  explicit NoteCallerStack(std::vector<std::string>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    const BVE_Frame* caller = static_cast<CallerEngine*>(engine)->Caller();
    if (!caller) {
      m_seen.push_back("no caller");
      return BVE_CONTINUE;
    }
    const BVE_CellStack& stack = caller->state.stack;
    const std::vector<BVE_Var>& temps = caller->state.temps;
    std::string line;
    for (uint32_t d = stack.Count(); d-- > 1;) line += std::to_string(stack.Get(d).var->Id()) + " ";
    if (stack.Count() != 0) {
      const BVE_Var* top = stack.Get(0).var;
      int index = -1;
      for (size_t i = 0; i < temps.size(); ++i)
        if (&temps[i] == top) index = int(i);
      line += "temp " + std::to_string(index) + " type " + std::to_string(top->Type());
    }
    m_seen.push_back(line);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"note caller stack"; }
  BVE_Instr* Clone() const override { return new NoteCallerStack(m_seen); }

 private:
  std::vector<std::string>& m_seen;
};

TEST(MachineFrames, WhileACallRunsItsCallersStackHoldsThePlaceInsteadOfItsArgument) {
  // main: a variable m left on the stack below the statements, then
  // r0 = inc(0) and r = inc(argument), where inc(n) returns n + 1. The
  // argument is a global, a constant or an operation's result in a
  // temporary (the call's own result place among them), and the second
  // call's result goes to a temporary of the list or to one past its depth
  // (made when the call needs it, on the first pass). While each call runs
  // the caller's stack holds m, the assignment's target and the void place
  // of the result, and no argument; each assignment takes its own call's
  // value, and main's stack ends empty, on the first pass and once the
  // frames are reused.
  enum Arg { kGlobal, kConstant, kTemp };
  struct Case {
    const char* what;
    Arg arg;
    uint32_t argSlot;  // of kTemp
    uint32_t resultTemp;
  };
  const Case cases[] = {
      {"global into temp 1", kGlobal, 0, 1},          {"constant into temp 0", kConstant, 0, 0},
      {"temp 0 into temp 0", kTemp, 0, 0},            {"temp 1 into temp 0", kTemp, 1, 0},
      {"global past the depth", kGlobal, 0, 5},       {"temp 0 past the depth", kTemp, 0, 5},
      {"constant past the depth", kConstant, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallerEngine e;
    std::vector<std::string> seen;
    BVE_Var* m = AddGlobal(e, L"m", bve::kTypeS32, 0);
    BVE_Var* x = AddGlobal(e, L"x", bve::kTypeS32, 41);
    BVE_Var* r0 = AddGlobal(e, L"r0", bve::kTypeS32, 0);
    BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    auto* inc = new BVE_Macro;
    inc->name = L"inc";
    inc->list.SetMaxDepth(2);
    e.OwnGlobals().macros.Add(inc, true);
    Param(*inc, L"n", bve::kTypeS32);
    auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value());
    ret->SetId(BVE_ID_LOCAL);
    inc->locals.Add(ret, true);
    inc->list.Add(new NoteCallerStack(seen));
    inc->list.Add(new BVE_Instr_Var(BVE_ID_LOCAL));
    inc->list.Add(new BVE_Instr_Var(BVE_ID_PARAM));
    inc->list.Add(new BVE_Instr_Cell(int32_t(1)));
    inc->list.Add(TestAdd(0));
    inc->list.Add(new BVE_Instr_Assign(true));
    inc->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(2);
    main.list.Add(new BVE_Instr_Var(m->Id()));
    main.list.Add(new BVE_Instr_Var(r0->Id()));
    main.list.Add(new BVE_Instr_Cell(int32_t(0)));
    main.list.Add(new BVE_Instr_Macro(0, L"inc", 1, 0));
    main.list.Add(new BVE_Instr_Assign(true));
    main.list.Add(new BVE_Instr_Var(r->Id()));
    if (c.arg == kGlobal) {
      main.list.Add(new BVE_Instr_Var(x->Id()));
    } else if (c.arg == kConstant) {
      main.list.Add(new BVE_Instr_Cell(int32_t(41)));
    } else {
      main.list.Add(new BVE_Instr_Cell(int32_t(40)));
      main.list.Add(new BVE_Instr_Cell(int32_t(1)));
      main.list.Add(TestAdd(c.argSlot));
    }
    main.list.Add(new BVE_Instr_Macro(0, L"inc", 1, c.resultTemp));
    main.list.Add(new BVE_Instr_Assign(true));
    main.list.Add(new BVE_Instr_Pop);
    const std::string below = std::to_string(m->Id()) + " ";
    const std::vector<std::string> expected = {
        below + std::to_string(r0->Id()) + " temp 0 type 0",
        below + std::to_string(r->Id()) + " temp " + std::to_string(c.resultTemp) + " type 0"};
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      seen.clear();
      r0->SetElement(0, BVE_Value(int64_t(-1)));
      r->SetElement(0, BVE_Value(int64_t(-1)));
      e.PushMacroFrame(&main, nullptr);
      ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(e.StackDepth(), 0u);
      e.PopFrame();
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(r0->GetSigned(0, false, false), 1);
      EXPECT_EQ(r->GetSigned(0, false, false), 42);
    }
    EXPECT_TRUE(e.errors.empty());
  }
}

// Pops a cell and gives what it designates a copy of a value, as an API
// node gives an argument by reference its result.
class TakeValueIntoCell : public BVE_Instr {
 public:
  explicit TakeValueIntoCell(const BVE_Var& value) : BVE_Instr(bve::Opcode::Nop), m_value(value) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    BVE_Cell cell = engine->Pop();
    cell.TakeVar(m_value);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"take value into cell"; }
  BVE_Instr* Clone() const override { return new TakeValueIntoCell(m_value); }

 private:
  BVE_Var m_value;
};

TEST(MachineFrames, ACallThatWritesIntoItsOwnResultPlaceByReferenceReturnsItsValue) {
  // main: r = f(40 + 1), the argument in the temporary that the call's
  // result goes to, bound by reference to f's parameter c. f gives c, the
  // place of its own result, a value of another shape whole, then returns
  // 7: the place takes the returned value whatever c made of it, on the
  // first pass and once the frames are reused.
  struct Case {
    const char* what;
    BVE_Var value;
  };
  const Case cases[] = {
      {"a text", BVE_Var(std::string("a text longer than eight bytes"))},
      {"a short text", BVE_Var(std::string("abc"))},
      {"a byte", BVE_Var(bve::kTypeU8, BVE_Value(uint64_t(200)))},
      {"a 64-bit literal", BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(1) << 40))},
      {"a float", BVE_Var(bve::kTypeFloat, BVE_Value(2.5))},
      {"a 32-bit integer", BVE_Var(bve::kTypeS32, BVE_Value(int64_t(-9)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MachineEngine e;
    BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
    auto* f = new BVE_Macro;
    f->name = L"f";
    f->list.SetMaxDepth(2);
    e.OwnGlobals().macros.Add(f, true);
    Param(*f, L"c", bve::kTypeS32 | bve::kFlagByRef, bve::kVarAssigned | bve::kVarByRef);
    auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value());
    ret->SetId(BVE_ID_LOCAL);
    f->locals.Add(ret, true);
    f->list.Add(new BVE_Instr_Var(BVE_ID_PARAM));
    f->list.Add(new TakeValueIntoCell(c.value));  // c takes the value whole
    f->list.Add(new BVE_Instr_Var(BVE_ID_LOCAL));
    f->list.Add(new BVE_Instr_Cell(int32_t(7)));
    f->list.Add(new BVE_Instr_Assign(true));  // Return = 7
    f->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(2);
    main.list.Add(new BVE_Instr_Var(r->Id()));
    main.list.Add(new BVE_Instr_Cell(int32_t(40)));
    main.list.Add(new BVE_Instr_Cell(int32_t(1)));
    main.list.Add(TestAdd(0));
    main.list.Add(new BVE_Instr_Macro(0, L"f", 1, 0));
    main.list.Add(new BVE_Instr_Assign(true));
    for (int pass = 0; pass < 3; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      r->SetElement(0, BVE_Value(int64_t(-1)));
      e.PushMacroFrame(&main, nullptr);
      ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      EXPECT_EQ(e.StackDepth(), 0u);
      e.PopFrame();
      EXPECT_EQ(r->GetSigned(0, false, false), 7);
    }
    EXPECT_TRUE(e.errors.empty());
  }
}

TEST(MachineFrames, ReusedFramesStartFromTheMacrosInitialValues) {
  // A local with an initial value that each call changes: every call sees
  // the initial value again, and a parameter bound by value starts from its
  // argument, however the frame was used before.
  MachineEngine e;
  BVE_Var* r = AddGlobal(e, L"r", bve::kTypeS32, 0);
  auto* m = new BVE_Macro;
  m->name = L"bump";
  m->list.SetMaxDepth(2);
  e.OwnGlobals().macros.Add(m, true);
  Param(*m, L"n", bve::kTypeS32);
  auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(5)));
  k->SetFlags(bve::kVarAssigned);
  k->SetId(BVE_ID_LOCAL);
  m->locals.Add(k, true);
  // k = k + n; r = r * 100 + k
  m->list.Add(new BVE_Instr_Var(0x20000000u));
  m->list.Add(new BVE_Instr_Var(0x20000000u));
  m->list.Add(new BVE_Instr_Var(0x40000000u));
  m->list.Add(TestAdd(0));
  m->list.Add(new BVE_Instr_Assign(true));
  m->list.Add(new BVE_Instr_Var(r->Id()));
  m->list.Add(new BVE_Instr_Var(r->Id()));
  m->list.Add(new BVE_Instr_Cell(int32_t(100)));
  m->list.Add(TestMul(0));
  m->list.Add(new BVE_Instr_Var(0x20000000u));
  m->list.Add(TestAdd(1));
  m->list.Add(new BVE_Instr_Assign(true));
  m->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(2);
  for (int32_t n : {1, 2, 3}) {
    main.list.Add(new BVE_Instr_Cell(n));
    main.list.Add(new BVE_Instr_Macro(0, L"bump", 1, 0));
    main.list.Add(new BVE_Instr_Pop);
  }
  for (int pass = 0; pass < 2; ++pass) {
    r->SetElement(0, BVE_Value(int64_t(0)));
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    EXPECT_EQ(r->GetSigned(0, false, false), 60708) << "pass " << pass;
    EXPECT_EQ(k->GetSigned(0, false, false), 5) << "the macro's own local is left alone";
  }
}

// Counts the pushes and pops of the frames that carry it.
struct CountingTracker : BVE_MacroTracker {
  void OnEnter(BVE_Core*) override { ++enters; }
  void OnLeave(BVE_Core*) override { ++leaves; }
  int enters = 0, leaves = 0;
};

TEST(MachineFrames, AFrameReusedByACallKeepsNothingOfHowItsLastCallEnded) {
  // A frame of sum's that was pushed with a tracker, whose result went to
  // nobody, or that pushed a scope returns once; the program's calls of
  // sum then reuse it: none of them is tracked, each returns its value,
  // and none pops a scope it did not push.
  struct Case {
    const char* name;
    void (*leave)(MachineEngine& e, BVE_Macro* sum, CountingTracker* tracker);
  };
  const Case cases[] = {
      {"tracked", [](MachineEngine& e, BVE_Macro* sum, CountingTracker* t) { e.PushMacroFrame(sum, t); }},
      {"result discarded",
       [](MachineEngine& e, BVE_Macro* sum, CountingTracker*) {
         e.PushMacroFrame(sum, nullptr);
         e.DiscardTopResult();
       }},
      {"scope pushed",
       [](MachineEngine& e, BVE_Macro* sum, CountingTracker*) {
         e.PushMacroFrame(sum, nullptr);
         e.PushScope(&e, false);
         e.GetTopState()->pushedScope = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineEngine e;
    SumProgram program(e, 3);
    CountingTracker tracker;
    c.leave(e, e.OwnGlobals().macros.Get(0), &tracker);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);  // sum(0), the frame's one call
    ASSERT_EQ(e.FrameCount(), 0u);
    ASSERT_EQ(e.ScopeCount(), 1u);
    e.PushScope(&e, false);  // a scope of the program's caller
    EXPECT_EQ(program.Run(e), 6);
    EXPECT_EQ(e.ScopeCount(), 2u);
    EXPECT_EQ(tracker.enters, c.leave == cases[0].leave ? 1 : 0);
    EXPECT_EQ(tracker.leaves, tracker.enters);
    EXPECT_TRUE(e.errors.empty());
    e.PopScope();
  }
}

// Pushes sum's frame with a tracker above the running frame, as an
// interrupt's macro is pushed, with `top` (if any) pushed on the running
// frame's stack first and that stack noted; or (`top` kNote), run after
// sum has returned, notes the stack again.
class PushTrackedAbove : public BVE_Instr {
 public:
  enum Top { kNothing, kNullCell, kTemporary, kNote };
  PushTrackedAbove(CountingTracker& tracker, Top top, std::vector<BVE_Cell>& stack)
      : BVE_Instr(bve::Opcode::Nop), m_tracker(tracker), m_top(top), m_stack(stack) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    BVE_CellStack& stack = engine->GetTopState()->stack;
    if (m_top == kNote) {
      for (uint32_t d = stack.Count(); d-- > 0;) m_stack.push_back(stack.Get(d));
      return BVE_CONTINUE;
    }
    if (m_top == kNullCell) stack.Push(BVE_Cell());
    if (m_top == kTemporary) engine->PushTempVoid(0);
    for (uint32_t d = stack.Count(); d-- > 0;) m_stack.push_back(stack.Get(d));
    engine->PushMacroFrame(engine->OwnGlobals().macros.Get(0), &m_tracker);
    return BVE_FRAMES;
  }
  std::wstring Text(int32_t) const override { return L"push tracked"; }
  BVE_Instr* Clone() const override { return new PushTrackedAbove(m_tracker, m_top, m_stack); }

 private:
  CountingTracker& m_tracker;
  Top m_top;
  std::vector<BVE_Cell>& m_stack;
};

TEST(MachineFrames, AFrameWithATrackerReturnsTheGeneralWayAboveAnyCaller) {
  // A frame of sum's pushed with a tracker above a running frame returns
  // as frames with trackers do, whatever the running frame's stack holds
  // on top: its tracker sees it leave, and the stack keeps its cells (a
  // temporary on top takes the returned 0, as a caller's place does).
  const PushTrackedAbove::Top kTops[] = {PushTrackedAbove::kNothing, PushTrackedAbove::kNullCell,
                                         PushTrackedAbove::kTemporary};
  for (const PushTrackedAbove::Top top : kTops) {
    SCOPED_TRACE(int(top));
    MachineEngine e;
    SumProgram program(e, 3);
    CountingTracker tracker;
    std::vector<BVE_Cell> seen;
    BVE_Macro caller;
    caller.list.SetMaxDepth(2);
    caller.list.Add(new PushTrackedAbove(tracker, top, seen));
    caller.list.Add(new PushTrackedAbove(tracker, PushTrackedAbove::kNote, seen));
    e.PushMacroFrame(&caller, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    EXPECT_EQ(tracker.enters, 1);
    EXPECT_EQ(tracker.leaves, 1);
    ASSERT_EQ(seen.size() % 2, 0u);
    const size_t n = seen.size() / 2;
    EXPECT_EQ(n, top == PushTrackedAbove::kNothing ? 0u : 1u);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[n + i].var, seen[i].var) << i;
    if (top == PushTrackedAbove::kTemporary) {
      EXPECT_EQ(seen[n].var->GetSigned(0, false, false), 0);
      EXPECT_TRUE(seen[n].var->HasValue());
    }
    EXPECT_TRUE(e.errors.empty());
  }
}

// While a call with an argument other than 0 runs: gives its result to
// nobody, or pushes a scope that its return pops, as an interrupt's frame
// would be told.
class LeaveCallOtherwise : public BVE_Instr {
 public:
  enum What { kNothing, kDiscard, kScope };
  explicit LeaveCallOtherwise(What what) : BVE_Instr(bve::Opcode::Nop), m_what(what) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    if (engine->TopFrame()->args[0].var->GetSigned(0, false, false) == 0) return BVE_CONTINUE;
    if (m_what == kDiscard) engine->DiscardTopResult();
    if (m_what == kScope) {
      engine->PushScope(engine, false);
      engine->GetTopState()->pushedScope = true;
    }
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"leave otherwise"; }
  BVE_Instr* Clone() const override { return new LeaveCallOtherwise(m_what); }

 private:
  What m_what;
};

// Notes the value and type of the cell on top of the running frame's stack.
class NoteTopCell : public BVE_Instr {
 public:
  explicit NoteTopCell(std::vector<std::string>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    const BVE_CellStack& stack = engine->GetTopState()->stack;
    const BVE_Var* v = stack.Count() != 0 ? stack.Get(0).var : nullptr;
    m_seen.push_back(v ? "type " + std::to_string(v->Type()) + " value " +
                             std::to_string(v->Type() != 0 ? v->GetSigned(0, false, false) : 0)
                       : "none");
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"note top"; }
  BVE_Instr* Clone() const override { return new NoteTopCell(m_seen); }

 private:
  std::vector<std::string>& m_seen;
};

TEST(MachineFrames, ACallWhoseResultGoesToNobodyOrThatPushedAScopeReturnsTheGeneralWay) {
  // g(n) returns 7; while g(1) and g(2) run, their results are given to
  // nobody, or each pushes a scope: the call's place on the caller's stack
  // stays void / takes the value and the scope is popped, in frames made
  // for the call and in the same frames built again for the next calls,
  // and in a place that g(0) left holding a value of the returned size.
  struct Case {
    const char* what;
    LeaveCallOtherwise::What leave;
    const char* place;  // the caller's top cell after the return
  };
  const Case kCases[] = {
      {"nothing", LeaveCallOtherwise::kNothing, "type 2080 value 7"},
      {"result given to nobody", LeaveCallOtherwise::kDiscard, "type 0 value 0"},
      {"scope pushed", LeaveCallOtherwise::kScope, "type 2080 value 7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MachineEngine e;
    auto* g = new BVE_Macro;
    g->name = L"g";
    g->list.SetMaxDepth(1);
    e.OwnGlobals().macros.Add(g, true);
    Param(*g, L"n", bve::kTypeS32);
    AddReturnOf(*g, bve::kTypeS32, 7);
    g->list.Add(new LeaveCallOtherwise(c.leave));
    g->list.Add(new BVE_Instr_Return);
    std::vector<std::string> seen;
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    for (int k = 0; k < 3; ++k) {
      main.list.Add(new BVE_Instr_Cell(int32_t(k)));
      main.list.Add(new BVE_Instr_Macro(0, L"g", 1, 0));
      main.list.Add(new NoteTopCell(seen));
      main.list.Add(new BVE_Instr_Pop);
    }
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      seen.clear();
      e.PushMacroFrame(&main, nullptr);
      ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
      e.PopFrame();
      EXPECT_EQ(seen, (std::vector<std::string>{"type 2080 value 7", c.place, c.place}));
      EXPECT_EQ(e.ScopeCount(), 1u);
    }
    EXPECT_TRUE(e.errors.empty());
  }
}

// Looks the macro's local up by name, as the debugger's view of a frame
// does, then gives the local a new value the way a returned result does,
// which leaves the variable without its name.
class FindThenOverwriteLocal : public BVE_Instr {
 public:
  explicit FindThenOverwriteLocal(std::vector<bool>& found) : BVE_Instr(bve::Opcode::Nop), m_found(found) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    BVE_Cell cell;
    m_found.push_back(engine->FindVariable(L"k", true, false, cell));
    BVE_Cell(engine->TopFrame()->locals.Get(0)).TakeVar(BVE_Var(7));
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"probe"; }
  BVE_Instr* Clone() const override { return new FindThenOverwriteLocal(m_found); }

 private:
  std::vector<bool>& m_found;
};

TEST(MachineFrames, ReusedFramesShowTheirVariablesByName) {
  MachineEngine e;
  std::vector<bool> found;
  auto* m = new BVE_Macro;
  m->name = L"probe";
  e.OwnGlobals().macros.Add(m, true);
  auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(5)));
  k->SetFlags(bve::kVarAssigned);
  k->SetId(BVE_ID_LOCAL);
  m->locals.Add(k, true);
  m->list.Add(new FindThenOverwriteLocal(found));
  m->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  for (int call = 0; call < 3; ++call) {
    main.list.Add(new BVE_Instr_Macro(0, L"probe", 0, 0));
    main.list.Add(new BVE_Instr_Pop);
  }
  e.PushMacroFrame(&main, nullptr);
  ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  e.PopFrame();
  EXPECT_EQ(found, std::vector<bool>(3, true));
  EXPECT_EQ(k->Name(), L"k");
}

// Notes the names that the top frame's parameter and local carry, and
// whether the debugger's lookup finds the parameter under its name.
class NoteFrameNames : public BVE_Instr {
 public:
  explicit NoteFrameNames(std::vector<std::wstring>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    const BVE_Frame* f = engine->TopFrame();
    const std::wstring& param = f->params.Get(0)->Name();
    BVE_Cell cell;
    m_seen.push_back(param + L"/" + f->locals.Get(0)->Name() +
                     (engine->FindVariable(param, true, false, cell) ? L"" : L" (not found)"));
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"names"; }
  BVE_Instr* Clone() const override { return new NoteFrameNames(m_seen); }

 private:
  std::vector<std::wstring>& m_seen;
};

TEST(MachineFrames, MacrosOfOneShapeSharingFramesShowTheirOwnNames) {
  // Two macros with one parameter and one local each take turns with the
  // frames they share: each call shows its own macro's names, also names
  // of the same length that differ in one character at the start, the
  // middle or the end, whatever the length (names up to eight characters
  // are compared as words read from both ends).
  struct Names {
    const wchar_t* a;
    const wchar_t* b;
  };
  const Names kCases[] = {
      {L"a", L"b"},
      {L"ab", L"xb"},
      {L"abc", L"abd"},
      {L"abcd", L"abXd"},
      {L"Xbcde", L"abcde"},
      {L"Count1", L"Count2"},
      {L"abcXefg", L"abcdefg"},
      {L"abcdefg1", L"abcdefg2"},
      {L"abcdXfghi", L"abcdefghi"},
      {L"Xbcdefghijkl", L"abcdefghijkl"},
      {L"abcdefghijklmnopqrstuvwxyz", L"abcdefghijklmnopqrstuvwxyZ"},
  };
  for (const Names& names : kCases) {
    SCOPED_TRACE(std::wstring(names.a) + L" / " + names.b);
    MachineEngine e;
    std::vector<std::wstring> seen;
    for (const wchar_t* name : {names.a, names.b}) {
      auto* m = new BVE_Macro;
      m->name = name;
      m->list.SetMaxDepth(1);
      e.OwnGlobals().macros.Add(m, true);
      Param(*m, name, bve::kTypeS32);
      auto* local = new BVE_Var(std::wstring(name) + L"_", bve::kTypeS32, BVE_Value());
      local->SetId(BVE_ID_LOCAL);
      m->locals.Add(local, true);
      m->list.Add(new NoteFrameNames(seen));
      m->list.Add(new BVE_Instr_Return);
    }
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    for (int call = 0; call < 4; ++call) {
      main.list.Add(new BVE_Instr_Cell(int32_t(call)));
      main.list.Add(new BVE_Instr_Macro(call % 2, call % 2 ? names.b : names.a, 1, 0));
      main.list.Add(new BVE_Instr_Pop);
    }
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    const std::wstring a = std::wstring(names.a) + L"/" + names.a + L"_";
    const std::wstring b = std::wstring(names.b) + L"/" + names.b + L"_";
    EXPECT_EQ(seen, (std::vector<std::wstring>{a, b, a, b}));
  }
}

// Notes what `note` shows of the top frame, then makes `change` on the
// first call (as the debugger or an API may between calls, or while a call
// runs).
class NoteAndChange : public BVE_Instr {
 public:
  using Note = std::wstring (*)(const BVE_Frame& frame);
  using Change = void (*)(BVE_Macro& record, BVE_Frame& frame);
  NoteAndChange(std::vector<std::wstring>& seen, BVE_Macro& record, Note note, Change change)
      : BVE_Instr(bve::Opcode::Nop), m_seen(seen), m_record(record), m_note(note), m_change(change) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    BVE_Frame& f = *engine->TopFrame();
    m_seen.push_back(m_note(f));
    if (m_seen.size() == 1) m_change(m_record, f);
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"note"; }
  BVE_Instr* Clone() const override { return new NoteAndChange(m_seen, m_record, m_note, m_change); }

 private:
  std::vector<std::wstring>& m_seen;
  BVE_Macro& m_record;
  Note m_note;
  Change m_change;
};

// A macro "probe" with a 32-bit parameter n and a 32-bit local k (initial
// value 5), called with 1, 2 and 3 from a main list; its one instruction is
// a NoteAndChange. The arguments are constants, or 32-bit variables of the
// program holding those values (`inVariables`).
struct ProbeCalls {
  MachineEngine e;
  std::vector<std::wstring> seen;
  BVE_Macro* probe = new BVE_Macro;
  BVE_Macro main;

  ProbeCalls(NoteAndChange::Note note, NoteAndChange::Change change, bool inVariables = false) {
    probe->name = L"probe";
    probe->list.SetMaxDepth(1);
    e.OwnGlobals().macros.Add(probe, true);
    Param(*probe, L"n", bve::kTypeS32);
    auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(5)));
    k->SetFlags(bve::kVarAssigned);
    k->SetId(BVE_ID_LOCAL);
    probe->locals.Add(k, true);
    probe->list.Add(new NoteAndChange(seen, *probe, note, change));
    probe->list.Add(new BVE_Instr_Return);
    main.list.SetMaxDepth(1);
    for (int32_t n : {1, 2, 3}) {
      if (inVariables)
        main.list.Add(new BVE_Instr_Var(AddGlobal(e, L"a" + std::to_wstring(n), bve::kTypeS32, n)->Id()));
      else
        main.list.Add(new BVE_Instr_Cell(n));
      main.list.Add(new BVE_Instr_Macro(0, L"probe", 1, 0));
      main.list.Add(new BVE_Instr_Pop);
    }
  }
  int32_t Run() {
    e.PushMacroFrame(&main, nullptr);
    const int32_t ended = e.Run(0, 0, nullptr);
    e.PopFrame();
    return ended;
  }
};

// A change made to the record or the live frame during the first of three
// calls, and what the second and third calls show.
struct ChangeCase {
  const char* what;
  NoteAndChange::Change change;
  const wchar_t* later;  // what the second and third calls show, %d for the argument
};

// Appends to `lines` the line `format` gives for each of `ns`.
void AppendLines(std::vector<std::wstring>& lines, const wchar_t* format, std::initializer_list<int> ns) {
  for (int n : ns) {
    wchar_t line[64];
    std::swprintf(line, 64, format, n);
    lines.push_back(line);
  }
}

// Runs the probe with each case's change, its arguments constants and then
// variables: the first call shows `first`, the next ones what the case's
// `later` gives. With `again`, a second run, in the frames the first left,
// shows the record as the first left it in every call.
template <size_t N>
void ExpectChangesShown(NoteAndChange::Note note, const ChangeCase (&cases)[N], const wchar_t* first, bool again) {
  for (bool inVariables : {false, true}) {
    for (const ChangeCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inVariables ? ", arguments in variables" : ""));
      ProbeCalls calls(note, c.change, inVariables);
      ASSERT_EQ(calls.Run(), BVE_RUN_ENDED);
      std::vector<std::wstring> expected{first};
      AppendLines(expected, c.later, {2, 3});
      EXPECT_EQ(calls.seen, expected);
      if (!again) continue;
      ASSERT_EQ(calls.Run(), BVE_RUN_ENDED);
      AppendLines(expected, c.later, {1, 2, 3});
      EXPECT_EQ(calls.seen, expected);
    }
  }
}

TEST(MachineFrames, NamesAndShapesChangedBetweenCallsShowInTheNextCall) {
  // A macro with a parameter n and a local k (initial value 5) is called
  // three times with 1, 2, 3. During the first call its record or its live
  // frame is changed: the next calls, made in the frame built again, show
  // the record's names, values and shapes as they are then.
  const ChangeCase kCases[] = {
      {"nothing", [](BVE_Macro&, BVE_Frame&) {}, L"n=%d k=5 dims 0"},
      {"record's parameter renamed", [](BVE_Macro& m, BVE_Frame&) { m.params.Get(0)->SetName(L"m"); },
       L"m=%d k=5 dims 0"},
      {"record's local renamed", [](BVE_Macro& m, BVE_Frame&) { m.locals.Get(0)->SetName(L"j"); },
       L"n=%d j=5 dims 0"},
      {"record's names written again alike",
       [](BVE_Macro& m, BVE_Frame&) {
         m.params.Get(0)->SetName(L"n");
         m.locals.Get(0)->SetName(L"k");
       },
       L"n=%d k=5 dims 0"},
      {"frame's parameter renamed", [](BVE_Macro&, BVE_Frame& f) { f.params.Get(0)->SetName(L"x"); },
       L"n=%d k=5 dims 0"},
      {"frame's local renamed and changed",
       [](BVE_Macro&, BVE_Frame& f) {
         f.locals.Get(0)->SetName(L"y");
         f.locals.Get(0)->SetElement(0, BVE_Value(int64_t(77)));
       },
       L"n=%d k=5 dims 0"},
      {"frame's local emptied", [](BVE_Macro&, BVE_Frame& f) { f.locals.Get(0)->InitVoid(0); },
       L"n=%d k=5 dims 0"},
      {"frame's local made an array",
       [](BVE_Macro&, BVE_Frame& f) {
         BVE_Var* k = f.locals.Get(0);
         k->SetTypeCode(bve::kTypeS32 | bve::kFlagArray);
         k->AddDimension(3);
       },
       L"n=%d k=5 dims 0"},
      {"record's local given another value and size",
       [](BVE_Macro& m, BVE_Frame&) {
         BVE_Var* k = m.locals.Get(0);
         k->SetValue(bve::kTypeS16, BVE_Value(int64_t(-4)));
       },
       L"n=%d k=-4 dims 0"},
      {"record's local replaced by an array",
       [](BVE_Macro& m, BVE_Frame&) {
         BVE_Var* k = m.locals.Get(0);
         k->SetTypeCode(bve::kTypeS32 | bve::kFlagArray);
         k->AddDimension(2);
         k->SetElement(0, BVE_Value(int64_t(9)));
       },
       L"n=%d k=9 dims 1"},
  };
  // The names and values of the frame's parameter and local.
  auto names = [](const BVE_Frame& f) {
    const BVE_Var* param = f.args[0].var;
    const BVE_Var* local = f.locals.Get(0);
    return f.params.Get(0)->Name() + L"=" + std::to_wstring(param->GetSigned(0, false, false)) + L" " +
           local->Name() + L"=" + std::to_wstring(local->GetSigned(0, false, false)) + L" dims " +
           std::to_wstring(local->DimCount());
  };
  ExpectChangesShown(names, kCases, L"n=1 k=5 dims 0", false);
}

// A variable's value and fields as a note shows them.
std::wstring Fields(const BVE_Var& v, int64_t value) {
  wchar_t line[128];
  std::swprintf(line, 128, L"%ls=%lld type %x id %x port %d flags %x form %llx", v.Name().c_str(),
                static_cast<long long>(value), v.Type(), v.Id(), v.Port(), v.Flags(),
                static_cast<unsigned long long>(v.Shape() >> 32));
  return line;
}

TEST(MachineFrames, FieldsChangedBetweenCallsAreTheRecordsAgainInTheNextCall) {
  // A macro with a 32-bit parameter n and a 32-bit local k (initial value 5)
  // is called with 1, 2, 3. During the first call the fields of its live
  // frame's variables (or its record's) are changed: the next calls, made in
  // the frame built again, show the record's type, id, port, flags and
  // store form, the argument's value in the parameter and the record's in
  // the local.
  struct Case {
    const char* what;
    NoteAndChange::Change change;
  };
  const Case kCases[] = {
      {"nothing", [](BVE_Macro&, BVE_Frame&) {}},
      {"frame's local given a float type",
       [](BVE_Macro&, BVE_Frame& f) { f.locals.Get(0)->SetTypeCode(bve::kTypeFloat); }},
      {"frame's local given other flags, id and port",
       [](BVE_Macro&, BVE_Frame& f) {
         BVE_Var* k = f.locals.Get(0);
         k->SetFlags(bve::kVarConst | bve::kVarPassTest);
         k->SetId(0x20000007u);
         k->SetPort(3);
       }},
      {"frame's local's value flags cleared",
       [](BVE_Macro&, BVE_Frame& f) { f.locals.Get(0)->ClearFlags(bve::kVarHasValue); }},
      {"frame's parameter given another type, flags, id and port",
       [](BVE_Macro&, BVE_Frame& f) {
         BVE_Var* n = f.params.Get(0);
         n->SetTypeCode(bve::kTypeU32);
         n->SetFlags(0);
         n->SetId(0x40000009u);
         n->SetPort(2);
       }},
      {"record's parameter made unsigned with a port",
       [](BVE_Macro& m, BVE_Frame&) {
         BVE_Var* n = m.params.Get(0);
         n->SetTypeCode(bve::kTypeU32);
         n->SetPort(4);
       }},
      {"record's parameter without a value",
       [](BVE_Macro& m, BVE_Frame&) { m.params.Get(0)->ClearFlags(bve::kVarHasValue); }},
      {"record's parameter left without its element",
       [](BVE_Macro& m, BVE_Frame&) { m.params.Get(0)->ChangeBuffer([](BVE_ElemBuffer& b) { b.Free(); }); }},
      {"record's local given flags and a port",
       [](BVE_Macro& m, BVE_Frame&) {
         BVE_Var* k = m.locals.Get(0);
         k->SetFlags(bve::kVarConst);
         k->SetPort(6);
       }},
  };
  // The fields of the frame's parameter (with the argument's value) and
  // local.
  auto fields = [](const BVE_Frame& f) {
    const BVE_Var& local = *f.locals.Get(0);
    return Fields(*f.params.Get(0), f.args[0].var->GetSigned(0, false, false)) + L" " +
           Fields(local, local.GetSigned(0, false, false));
  };
  for (bool inVariables : {false, true})
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.what) + (inVariables ? ", arguments in variables" : ""));
    ProbeCalls calls(fields, c.change, inVariables);
    const BVE_Macro& m = *calls.probe;
    // What a call shows of a record: the parameter's fields with the
    // argument, the local as the record holds it.
    auto shows = [](const BVE_Macro& r, int64_t n) {
      const BVE_Var& p = *r.params.Get(0);
      const BVE_Var& l = *r.locals.Get(0);
      return Fields(p, n) + L" " + Fields(l, l.GetSigned(0, false, false));
    };
    const std::wstring first = shows(m, 1);
    ASSERT_EQ(calls.Run(), BVE_RUN_ENDED);
    const std::vector<std::wstring>& seen = calls.seen;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], first);
    // (The parameter's store holds the argument's element, whatever the
    // record's holds.)
    BVE_Var param = *m.params.Get(0);
    if (!param.Buffer().HasStorage()) param.ChangeBuffer([](BVE_ElemBuffer& b) { b.HoldOne(4, 0); });
    for (int n : {2, 3}) {
      const BVE_Var& l = *m.locals.Get(0);
      EXPECT_EQ(seen[size_t(n - 1)], Fields(param, n) + L" " + Fields(l, l.GetSigned(0, false, false)));
    }
  }
}

// A variable's fields, dimensions and the bytes of its store as a note
// shows them.
std::wstring FieldsAndBytes(const BVE_Var& v) {
  std::wstring s = Fields(v, 0) + L" dims " + std::to_wstring(v.DimCount()) + L" bytes";
  const BVE_ElemBuffer& b = v.Buffer();
  const uint32_t n = b.HasStorage() ? b.Count() * b.ElemSize() : 0;
  for (uint32_t k = 0; k < n; ++k) {
    wchar_t byte[8];
    std::swprintf(byte, 8, L" %02x", unsigned(b.Data()[k]));
    s += byte;
  }
  return s;
}

TEST(MachineFrames, AConstantArgumentGivesTheParameterWhatItsAssignmentGives) {
  // A macro with one parameter of each case's type, by value or by
  // reference (a constant is bound by value), is called three times with
  // the case's constant: the first call in a frame made for it, the next
  // in the frame built again. Each call's parameter is the record's
  // assigned the constant (its fields, and its store byte for byte), and
  // its argument cell the parameter itself. With a lower size limit set
  // during the first call, the next call refuses a text that the limit
  // does not admit as the assignment refuses it.
  constexpr uint32_t kValue = bve::kVarAssigned;
  constexpr uint32_t kByRef = bve::kVarAssigned | bve::kVarByRef;
  constexpr uint32_t kLimit = 4;
  struct Case {
    const char* what;
    BVE_Instr_Cell* (*constant)();
    uint32_t type;
    uint32_t flags;
    bool limit = false;  // the size limit lowered to kLimit in the first call
  };
  const Case kCases[] = {
      {"literal to s32", [] { return new BVE_Instr_Cell(int64_t(50)); }, bve::kTypeS32, kValue},
      {"negative literal to s32", [] { return new BVE_Instr_Cell(int64_t(-7)); }, bve::kTypeS32, kValue},
      {"literal past s32", [] { return new BVE_Instr_Cell(int64_t(-5'000'000'000)); }, bve::kTypeS32, kValue},
      {"negative literal to u32", [] { return new BVE_Instr_Cell(int64_t(-1)); }, bve::kTypeU32, kValue},
      {"literal to u32 by reference", [] { return new BVE_Instr_Cell(int64_t(8)); }, bve::kTypeU32, kByRef},
      {"literal to s32 by reference of its type",
       [] { return new BVE_Instr_Cell(int64_t(6)); }, bve::kTypeS32 | bve::kFlagByRef, kByRef},
      {"literal past u8", [] { return new BVE_Instr_Cell(int64_t(300)); }, bve::kTypeU8, kValue},
      {"literal past s16", [] { return new BVE_Instr_Cell(int64_t(40'000)); }, bve::kTypeS16, kValue},
      {"literal to char", [] { return new BVE_Instr_Cell(int64_t(322)); }, bve::kTypeChar, kValue},
      {"literal to bool", [] { return new BVE_Instr_Cell(int64_t(2)); }, bve::kTypeBool, kValue},
      {"literal to float", [] { return new BVE_Instr_Cell(int64_t(16'777'217)); }, bve::kTypeFloat, kValue},
      {"literal to text", [] { return new BVE_Instr_Cell(int64_t(-42)); }, bve::kTypeString, kValue},
      {"float to s32", [] { return new BVE_Instr_Cell(-2.75); }, bve::kTypeS32, kValue},
      {"float past s32", [] { return new BVE_Instr_Cell(1e12); }, bve::kTypeS32, kValue},
      {"fraction to bool", [] { return new BVE_Instr_Cell(0.25); }, bve::kTypeBool, kValue},
      {"float to float by reference", [] { return new BVE_Instr_Cell(2.5); }, bve::kTypeFloat, kByRef},
      {"character to s32", [] { return new BVE_Instr_Cell(char16_t(u'A')); }, bve::kTypeS32, kValue},
      {"text to s32", [] { return new BVE_Instr_Cell(std::string("123")); }, bve::kTypeS32, kValue},
      {"text to text by reference", [] { return new BVE_Instr_Cell(std::string("xyz")); }, bve::kTypeString,
       kByRef},
      {"literal to text past the limit", [] { return new BVE_Instr_Cell(int64_t(12345)); }, bve::kTypeString,
       kValue, true},
      {"text to text past the limit", [] { return new BVE_Instr_Cell(std::string("abcdef")); },
       bve::kTypeString, kByRef, true},
  };
  const auto note = [](const BVE_Frame& f) {
    const BVE_Var* n = f.params.Get(0);
    const BVE_Cell& arg = f.args[0];
    return FieldsAndBytes(*n) + (arg.var == n && arg.depth == 0 && arg.index == 0 ? L" bound" : L" elsewhere");
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    struct RestoreLimit {
      ~RestoreLimit() { bve::SetMaxElements(bve::kDefaultMaxElements); }
    } restore;
    MachineEngine e;
    std::vector<std::wstring> seen;
    auto* probe = new BVE_Macro;
    probe->name = L"probe";
    probe->list.SetMaxDepth(1);
    e.OwnGlobals().macros.Add(probe, true);
    BVE_Var* n = Param(*probe, L"n", c.type, c.flags);
    if ((c.type & ~bve::kFlagByRef) == bve::kTypeString) n->AddDimension(12);
    const NoteAndChange::Change lower = [](BVE_Macro&, BVE_Frame&) { bve::SetMaxElements(kLimit); };
    const NoteAndChange::Change none = [](BVE_Macro&, BVE_Frame&) {};
    probe->list.Add(new NoteAndChange(seen, *probe, note, c.limit ? lower : none));
    probe->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    BVE_Instr_Cell* const constant = c.constant();
    for (int call = 0; call < 3; ++call) {
      main.list.Add(call == 0 ? constant : c.constant());
      main.list.Add(new BVE_Instr_Macro(0, L"probe", 1, 0));
      main.list.Add(new BVE_Instr_Pop);
    }
    // What the assignment makes of the record's parameter in each call,
    // up to the one it refuses.
    std::vector<std::wstring> expected;
    int refused = 0;
    for (int call = 0; call < 3 && refused == 0; ++call) {
      if (call == 1 && c.limit) bve::SetMaxElements(kLimit);
      BVE_Var param = *n;
      try {
        BVE_Cell(&param).Assign(BVE_Cell(constant->Pushed()), false);
        expected.push_back(FieldsAndBytes(param) + L" bound");
      } catch (const BVE_Exception& ex) {
        refused = ex.code;
      }
    }
    bve::SetMaxElements(bve::kDefaultMaxElements);
    EXPECT_EQ(refused != 0, c.limit);
    int thrown = 0;
    e.PushMacroFrame(&main, nullptr);
    try {
      EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    } catch (const BVE_Exception& ex) {
      thrown = ex.code;
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(thrown, refused);
    EXPECT_TRUE(e.errors.empty());
  }
}

TEST(MachineFrames, TablesChangedBetweenCallsShowInTheNextCall) {
  // During the first of three calls the record's tables change: the next
  // calls, made in frames built again, hold the record's parameter and
  // locals as they are then, however many, also when a table holds as many
  // entries as before.
  const ChangeCase kCases[] = {
      {"record's local replaced by another of its name",
       [](BVE_Macro& m, BVE_Frame&) {
         m.locals.RemoveAt(0);
         auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(8)));
         k->SetFlags(bve::kVarAssigned);
         m.locals.Add(k, true);
       },
       L"n=%d k=8"},
      {"a local added to the record",
       [](BVE_Macro& m, BVE_Frame&) {
         auto* j = new BVE_Var(L"j", bve::kTypeS32, BVE_Value(int64_t(3)));
         j->SetFlags(bve::kVarAssigned);
         m.locals.Add(j, true);
       },
       L"n=%d k=5 j=3"},
      {"the record's local taken away",
       [](BVE_Macro& m, BVE_Frame&) { m.locals.RemoveAt(0); }, L"n=%d"},
      {"record's parameter replaced by another",
       [](BVE_Macro& m, BVE_Frame&) {
         m.params.RemoveAt(0);
         Param(m, L"p", bve::kTypeS32);
       },
       L"p=%d k=5"},
  };
  // The frame's parameter (its argument's value) and each of its locals.
  auto shows = [](const BVE_Frame& f) {
    std::wstring line = f.params.Get(0)->Name() + L"=" + std::to_wstring(f.args[0].var->GetSigned(0, false, false));
    for (size_t i = 0; i < f.locals.GetCount(); ++i) {
      const BVE_Var* v = f.locals.Get(i);
      line += L" " + v->Name() + L"=" + std::to_wstring(v->GetSigned(0, false, false));
    }
    return line;
  };
  ExpectChangesShown(shows, kCases, L"n=1 k=5", true);
}

// Renames the record's local "Return" in the first call, and works the
// record's layout out again in the second.
class MakeLocalTheReturn : public BVE_Instr {
 public:
  explicit MakeLocalTheReturn(BVE_Macro& record) : BVE_Instr(bve::Opcode::Nop), m_record(record) {}
  int32_t Execute(int32_t, BVE_Core*) override {
    const int call = m_calls++;
    if (call == 0) m_record.locals.Get(0)->SetName(L"Return");
    if (call == 1) m_record.ComputeLayout();
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"rename"; }
  BVE_Instr* Clone() const override { return new MakeLocalTheReturn(m_record); }

 private:
  BVE_Macro& m_record;
  int m_calls = 0;
};

TEST(MachineFrames, ALayoutWorkedOutAgainServesTheNextCall) {
  // A macro's local k (value 5) is renamed its return value during its
  // first call, and its layout is worked out again during the second: the
  // calls made in frames of the layout without a return value return 0,
  // the later ones 5.
  MachineEngine e;
  auto* m = new BVE_Macro;
  m->name = L"probe";
  e.OwnGlobals().macros.Add(m, true);
  auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(5)));
  k->SetFlags(bve::kVarAssigned);
  k->SetId(BVE_ID_LOCAL);
  m->locals.Add(k, true);
  m->list.Add(new MakeLocalTheReturn(*m));
  m->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  std::vector<BVE_Var*> results;
  for (int call = 0; call < 4; ++call) {
    results.push_back(AddGlobal(e, L"r" + std::to_wstring(call), bve::kTypeS32, 99));
    main.list.Add(new BVE_Instr_Var(results.back()->Id()));
    main.list.Add(new BVE_Instr_Macro(0, L"probe", 0, 0));
    main.list.Add(new BVE_Instr_Assign(true));
  }
  e.PushMacroFrame(&main, nullptr);
  ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  e.PopFrame();
  std::vector<int64_t> got;
  for (const BVE_Var* r : results) got.push_back(r->GetSigned(0, false, false));
  EXPECT_EQ(got, (std::vector<int64_t>{0, 0, 5, 5}));
}

// Pushes a copy of the top frame with its local changed, and pops it again:
// the copy joins the spare frames, where the next call finds it first.
class PushChangedCopy : public BVE_Instr {
 public:
  PushChangedCopy(std::vector<std::wstring>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    BVE_Frame& f = *engine->TopFrame();
    m_seen.push_back(f.params.Get(0)->Name() + L"=" + std::to_wstring(f.args[0].var->GetSigned(0, false, false)) +
                     L" " + f.locals.Get(0)->Name() + L"=" +
                     std::to_wstring(f.locals.Get(0)->GetSigned(0, false, false)));
    engine->PushFrame(f);
    BVE_Frame& copy = *engine->TopFrame();
    copy.locals.Get(0)->SetElement(0, BVE_Value(int64_t(77)));
    copy.params.Get(0)->SetElement(0, BVE_Value(int64_t(66)));
    copy.locals.Get(0)->SetValue(bve::kTypeS16, BVE_Value(int64_t(-1)));
    engine->PopFrame();
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"copy"; }
  BVE_Instr* Clone() const override { return new PushChangedCopy(m_seen); }

 private:
  std::vector<std::wstring>& m_seen;
};

TEST(MachineFrames, CopiesOfFramesLeftAmongTheSpareFramesStartFromTheRecord) {
  // Each call of a macro with a parameter n and a local k (value 5) pushes
  // a copy of its frame, changes the copy and pops it, before it returns:
  // the next call, made in the copy or in the frame it returned, sees its
  // argument and the record's k, again after the frames were used once.
  MachineEngine e;
  std::vector<std::wstring> seen;
  auto* m = new BVE_Macro;
  m->name = L"probe";
  m->list.SetMaxDepth(1);
  e.OwnGlobals().macros.Add(m, true);
  Param(*m, L"n", bve::kTypeS32);
  auto* k = new BVE_Var(L"k", bve::kTypeS32, BVE_Value(int64_t(5)));
  k->SetFlags(bve::kVarAssigned);
  k->SetId(BVE_ID_LOCAL);
  m->locals.Add(k, true);
  m->list.Add(new PushChangedCopy(seen));
  m->list.Add(new BVE_Instr_Return);
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  for (int32_t n = 1; n <= 4; ++n) {
    main.list.Add(new BVE_Instr_Var(AddGlobal(e, L"a" + std::to_wstring(n), bve::kTypeS32, n)->Id()));
    main.list.Add(new BVE_Instr_Macro(0, L"probe", 1, 0));
    main.list.Add(new BVE_Instr_Pop);
  }
  for (int run = 0; run < 2; ++run) {
    seen.clear();
    e.PushMacroFrame(&main, nullptr);
    ASSERT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
    e.PopFrame();
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"n=1 k=5", L"n=2 k=5", L"n=3 k=5", L"n=4 k=5"})) << "run " << run;
  }
  EXPECT_TRUE(e.errors.empty());
}

TEST(MachineFrames, ARecordCalledFromTwoEnginesUsesEachOnesFramesAlsoAfterAClear) {
  // sum(n) lives in engine b's tables; a and b both call it, taking turns,
  // a through b's scope. Then a is cleared (its spare frames are dropped)
  // and calls it again through b's scope: every call adds up right.
  MachineEngine a, b;
  SumProgram inB(b, 30);
  BVE_Var* r = inB.r;
  auto runIn = [&](MachineEngine& e) {
    r->SetElement(0, BVE_Value(int64_t(0)));
    e.PushMacroFrame(&inB.main, nullptr);
    const int32_t result = e.Run(0, 0, nullptr);
    e.PopFrame();
    return result == BVE_RUN_ENDED ? r->GetSigned(0, false, false) : -1;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    a.PushScope(&b, false);
    EXPECT_EQ(runIn(a), 465);
    EXPECT_EQ(runIn(b), 465);
    EXPECT_EQ(runIn(a), 465);
    a.Clear();
  }
  EXPECT_TRUE(a.errors.empty());
  EXPECT_TRUE(b.errors.empty());
}

// Notes the frame on top each time it runs.
class NoteTopFrame : public BVE_Instr {
 public:
  NoteTopFrame(std::vector<const BVE_Frame*>& seen) : BVE_Instr(bve::Opcode::Nop), m_seen(seen) {}
  int32_t Execute(int32_t, BVE_Core* engine) override {
    m_seen.push_back(engine->TopFrame());
    return BVE_CONTINUE;
  }
  std::wstring Text(int32_t) const override { return L"note"; }
  BVE_Instr* Clone() const override { return new NoteTopFrame(m_seen); }

 private:
  std::vector<const BVE_Frame*>& m_seen;
};

TEST(MachineFrames, ACallAfterAClearRunsInAFrameMadeAfterIt) {
  // next(n) = n + 1 lives in engine b's tables, so that it outlives a Clear
  // of engine a, which calls it through b's scope. A call takes the spare
  // frames its record's last call found: after a's Clear (made while a pin
  // keeps a's old frames alive, so that no new frame takes an old one's
  // place), a's calls run in frames made since, whichever engine called the
  // record last before.
  for (const bool bBetween : {false, true}) {
    SCOPED_TRACE(bBetween ? "b called it last before the Clear" : "a called it last before the Clear");
    MachineEngine a, b;
    BVE_Var* r = AddGlobal(b, L"r", bve::kTypeS32, 0);
    std::vector<const BVE_Frame*> seen;
    auto* next = new BVE_Macro;
    next->name = L"next";
    next->list.SetMaxDepth(2);
    b.OwnGlobals().macros.Add(next, true);
    Param(*next, L"n", bve::kTypeS32);
    auto* ret = new BVE_Var(L"Return", bve::kTypeS32, BVE_Value());
    ret->SetId(BVE_ID_LOCAL);
    next->locals.Add(ret, true);
    next->list.Add(new NoteTopFrame(seen));
    next->list.Add(new BVE_Instr_Var(0x20000000u));  // Return
    next->list.Add(new BVE_Instr_Var(0x40000000u));  // n
    next->list.Add(new BVE_Instr_Cell(int32_t(1)));
    next->list.Add(TestAdd(0));
    next->list.Add(new BVE_Instr_Assign(true));
    next->list.Add(new BVE_Instr_Return);
    BVE_Macro main;
    main.list.SetMaxDepth(1);
    main.list.Add(new BVE_Instr_Var(r->Id()));
    main.list.Add(new BVE_Instr_Cell(int32_t(41)));
    main.list.Add(new BVE_Instr_Macro(0, L"next", 1, 0));
    main.list.Add(new BVE_Instr_Assign(true));
    auto runIn = [&](MachineEngine& e) {
      r->SetElement(0, BVE_Value(int64_t(0)));
      e.PushMacroFrame(&main, nullptr);
      const int32_t result = e.Run(0, 0, nullptr);
      e.PopFrame();
      return result == BVE_RUN_ENDED ? r->GetSigned(0, false, false) : -1;
    };
    a.PushScope(&b, false);
    EXPECT_EQ(runIn(a), 42);
    EXPECT_EQ(runIn(a), 42);
    if (bBetween) {
      EXPECT_EQ(runIn(b), 42);
    }
    const std::vector<const BVE_Frame*> before = seen;
    seen.clear();
    {
      BVE_Core::FramePin pin(a);
      a.Clear();
      a.PushScope(&b, false);
      EXPECT_EQ(runIn(a), 42);
      EXPECT_EQ(runIn(a), 42);
      EXPECT_EQ(runIn(b), 42);
      EXPECT_EQ(runIn(a), 42);
    }
    ASSERT_EQ(seen.size(), 4u);
    for (size_t i : {0u, 1u, 3u})
      for (const BVE_Frame* old : before) EXPECT_NE(seen[i], old) << "call " << i << " after the Clear";
    EXPECT_EQ(seen[0], seen[1]) << "the frame a made after the Clear serves its next call";
    EXPECT_TRUE(a.errors.empty());
    EXPECT_TRUE(b.errors.empty());
  }
}

TEST(MachineFrames, DeepRecursionEndsWithTheCallDepthErrorEveryTime) {
  // r(n) = r(n + 1) has no base case: the calls stop at the machine's frame
  // limit with its runtime error, on the first run and again when the
  // frames of the first are reused.
  MachineEngine e;
  e.acceptErrors = false;
  auto* r = new BVE_Macro;
  r->name = L"r";
  r->list.SetMaxDepth(2);
  e.OwnGlobals().macros.Add(r, true);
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
  for (int run = 0; run < 2; ++run) {
    e.errors.clear();
    e.PushMacroFrame(&main, nullptr);
    try {
      e.Run(0, 0, nullptr);
      ADD_FAILURE() << "run " << run << " did not stop";
    } catch (const BVE_Exception& ex) {
      EXPECT_EQ(ex.code, BVE_ERR_CALL_DEPTH);
    }
    EXPECT_EQ(e.FrameCount(), size_t(BVE_MAX_FRAMES));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].code, BVE_ERR_CALL_DEPTH);
    while (e.PopFrame()) {
    }
  }
}

}  // namespace

TEST(MachineFrames, CommandListsMergedIntoAMacroGiveTheirStorageBack) {
  // As a program is compiled: each command's instructions in a list of its
  // own, moved into the macro's list, which is then linked. The command
  // lists stay (the macro's ranges name them) but hold nothing: once the
  // macro's list is gone, the memory in use is that of the empty lists.
  constexpr int kCommands = 2000;
  std::vector<std::unique_ptr<BVE_InstrList>> commands;
  for (int i = 0; i < kCommands; ++i) commands.push_back(std::make_unique<BVE_InstrList>());
  // The shared constants table keeps a few spare nodes once its constants
  // are dropped; fill it to that state first so only the lists are counted.
  {
    std::vector<std::unique_ptr<BVE_Instr_Cell>> constants;
    for (int32_t k = 0; k < 5; ++k) constants.push_back(std::make_unique<BVE_Instr_Cell>(k));
  }
  const int64_t empty = g_liveBytes.load();
  {
    BVE_InstrList macro;
    for (auto& c : commands) {
      for (int32_t k = 0; k < 5; ++k) c->Add(new BVE_Instr_Cell(k));
      macro.MergeSourceMap(std::move(*c), true);
    }
    macro.Link();
    ASSERT_EQ(macro.GetLength(), uint32_t(kCommands * 6));
  }
  EXPECT_LE(g_liveBytes.load() - empty, 0) << "bytes kept by the emptied command lists";
}

// The table of macro records keeps its name index in one array that grows
// geometrically: entering a record allocates no block of its own.
TEST(MachineFrames, MacroTableIndexesItsNamesWithoutABlockPerRecord) {
  constexpr int kMacros = 5000;
  std::vector<BVE_Macro*> records;
  for (int i = 0; i < kMacros; ++i) {
    records.push_back(new BVE_Macro);
    records.back()->name = L"Step_" + std::to_wstring(i) + L"_with_a_name_kept_apart";
  }
  BVE_ObjPtrs<BVE_Macro> table;
  const uint64_t before = g_allocations.load();
  for (BVE_Macro* m : records) table.Add(m, true);
  const uint64_t made = g_allocations.load() - before;
  EXPECT_LT(made, 100u) << "blocks allocated to enter " << kMacros << " records";
  for (int i = 0; i < kMacros; i += 7)
    EXPECT_EQ(table.FindName(L"STEP_" + std::to_wstring(i) + L"_WITH_A_NAME_KEPT_APART"), i);
  EXPECT_EQ(table.FindName(L"Step_"), -1);
}
