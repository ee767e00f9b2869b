// Control and access instructions: jumps, variables, constants, ports,
// component variables, assignment, subscripts and stack copies.
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "expression/values/exception.h"
#include "machine_fixture.h"

namespace {

// An engine with one frame running `list` so that instructions can be
// executed one by one.
struct Bench {
  MachineEngine e;
  BVE_Macro m;
  explicit Bench(uint32_t temps = 4) {
    m.list.SetMaxDepth(temps);
    m.list.Add(new BVE_Instr_Nop);
    e.PushMacroFrame(&m, nullptr);
  }
  int32_t Exec(BVE_Instr& i, int32_t pos = 0) { return i.Execute(pos, &e); }
  // Keeps the instruction alive: cells may refer to its own variable.
  int32_t Exec(BVE_Instr* i, int32_t pos = 0) {
    own.emplace_back(i);
    return i->Execute(pos, &e);
  }
  // Runs the assignment instruction on `target` (a cell of `t`, a global
  // the engine owns from here) and `source`; true when it threw.
  bool Assign(BVE_Var* t, const BVE_Cell& target, const BVE_Cell& source) {
    t->SetId(BVE_ID_GLOBAL);
    e.OwnGlobals().vars.Add(t, true);
    e.Push(target);
    e.Push(source);
    try {
      BVE_Instr_Assign assign(true);
      assign.Run(e);
    } catch (const BVE_Exception&) {
      return true;
    }
    return false;
  }
  std::vector<std::unique_ptr<BVE_Instr>> own;
};

TEST(MachineAccess, GotoCondChainTestsOneValue) {
  // A switch: value 2 tested against 1 (no match, stays) then 2 (jump, popped).
  TestCommand c1, c2;
  BVE_InstrList l1, l2;
  l1.Add(new BVE_Instr_Nop);
  l1.SetCommand(&c1, 0);
  l2.Add(new BVE_Instr_Nop);
  l2.SetCommand(&c2, 0);
  Bench b;
  BVE_Macro& m = b.m;
  m.list.Clear();
  m.list.Add(new BVE_Instr_Cell(int32_t(2)));
  m.list.Add(new BVE_Instr_GotoCond(&c1, 0, 1, true));
  m.list.Add(new BVE_Instr_GotoCond(&c2, 0, 2, true));
  m.list.Add(new BVE_Instr_Nop);
  m.list.MergeSourceMap(l1, false);
  m.list.MergeSourceMap(l2, false);
  m.list.Link();
  b.e.GetTopState()->Jump(0);
  EXPECT_EQ(b.e.Run(2, 0, nullptr), BVE_RUN_MORE);
  EXPECT_EQ(b.e.StackDepth(), 1u);  // no match: the value stays
  EXPECT_EQ(b.e.Run(1, 0, nullptr), BVE_RUN_MORE);
  EXPECT_EQ(b.e.StackDepth(), 0u);  // match: popped and jumped
  EXPECT_EQ(b.e.GetTopState()->GetPosition(), 5u);
}

TEST(MachineAccess, BranchCondNeverPops) {
  for (int32_t value : {0, 1}) {
    Bench b;
    b.e.GetTopState()->Jump(0);
    b.Exec(new BVE_Instr_Cell(int32_t(value)));
    b.m.list.Clear();
    for (int i = 0; i < 10; ++i) b.m.list.Add(new BVE_Instr_Nop);
    b.Exec(new BVE_Instr_BranchCond(4, 1, true), 2);
    EXPECT_EQ(b.e.StackDepth(), 1u);
    EXPECT_EQ(b.e.GetTopState()->GetPosition(), value == 1 ? 6u : 0u);
    // A jump beyond the list ends it.
    b.Exec(new BVE_Instr_Branch(100), 2);
    EXPECT_EQ(b.e.GetTopState()->GetPosition(), 10u);
  }
}

TEST(MachineAccess, VarKinds) {
  Bench b;
  BVE_Var* g = AddGlobal(b.e, L"g", bve::kTypeS32, 7);
  BVE_Frame* f = b.e.TopFrame();
  f->locals.Add(new BVE_Var(L"l", bve::kTypeS32, BVE_Value(int64_t(3))), true);
  BVE_Var arr(bve::kTypeS32 | bve::kFlagArray, 0u);
  arr.AddDimension(5);
  f->params.Add(new BVE_Var(bve::kTypeS32, 0u), true);
  f->args.push_back(BVE_Cell(1, 3, &arr));  // a by-reference argument: the caller's element
  b.Exec(new BVE_Instr_Var(g->Id()));
  b.Exec(new BVE_Instr_Var(0x20000000u));
  b.Exec(new BVE_Instr_Var(0x40000000u));
  EXPECT_EQ(b.e.Peek(2).var, g);
  EXPECT_EQ(b.e.Peek(1).var, f->locals.Get(0));
  BVE_Cell a = b.e.Peek(0);
  EXPECT_EQ(a.var, &arr);
  EXPECT_EQ(a.depth, 1u);
  EXPECT_EQ(a.index, 3u);

  try {
    b.Exec(new BVE_Instr_Var(0x80000000u));
    ADD_FAILURE();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(e.message, 20497);
  }
  EXPECT_THROW(b.Exec(new BVE_Instr_Var(0x10000009u)), std::invalid_argument);
  EXPECT_THROW(b.Exec(new BVE_Instr_Var(0x40000005u)), std::invalid_argument);
}

TEST(MachineAccess, CopyStackKeepsOrder) {
  Bench b;
  BVE_Var x(int(1)), y(int(2));
  b.e.PushVar(&x);
  b.e.PushVar(&y);
  b.Exec(new BVE_Instr_CopyStack(0, 2));
  ASSERT_EQ(b.e.StackDepth(), 4u);
  EXPECT_EQ(b.e.Peek(0).var, &y);
  EXPECT_EQ(b.e.Peek(1).var, &x);
  EXPECT_EQ(b.e.Peek(2).var, &y);
  EXPECT_EQ(b.e.Peek(3).var, &x);
  b.Exec(new BVE_Instr_CopyStack(1, 0));
  EXPECT_EQ(b.e.StackDepth(), 4u);
  b.Exec(new BVE_Instr_Copy());
  EXPECT_EQ(b.e.StackDepth(), 5u);
}

TEST(MachineAccess, AssignConvertsMarksAndCallsTheWriteHook) {
  Bench b;
  BVE_Var* t = AddGlobal(b.e, L"t", bve::kTypeS32, 0, 0);
  static int hooked = 0;
  hooked = 0;
  b.e.SetHooks(
      nullptr, [](BVE_Core*, const BVE_Cell&) { ++hooked; }, nullptr);
  b.Exec(new BVE_Instr_Var(t->Id()));
  b.Exec(new BVE_Instr_Cell(2.9));
  b.Exec(new BVE_Instr_Assign(false));
  EXPECT_EQ(t->GetSigned(0, false, false), 2);
  EXPECT_TRUE(t->Flags() & bve::kVarAssigned);
  EXPECT_EQ(b.e.StackDepth(), 1u);  // target stays without the pop flag
  EXPECT_EQ(hooked, 1);
}

// Assignments to float scalars and float array elements store what the
// general conversion of the cell stores, whatever the value's kind: float
// scalars and elements, constants, integers, 64-bit literals; in range and
// past a fixed array's end (nothing written there).
TEST(MachineAccess, FloatAssignmentsStoreWhatTheGeneralConversionStores) {
  struct Value {
    const char* what;
    BVE_Var var;
    uint32_t index;  // element of an array value
  };
  BVE_Var floats(L"f", bve::kTypeFloat | bve::kFlagArray, BVE_Value());
  floats.AddDimension(3);
  for (uint32_t i = 0; i < 3; ++i) floats.SetElement(i, BVE_Value(1.0 / 3.0 + i));
  Value values[] = {
      {"float scalar", BVE_Var(2.718281828), 0},
      {"negative zero", BVE_Var(-0.0), 0},
      {"s32", BVE_Var(L"", bve::kTypeS32, BVE_Value(int64_t(-123456789))), 0},
      {"literal", BVE_Var(L"", bve::kTypeLiteral, BVE_Value(int64_t(1) << 40)), 0},
      {"float element", floats, 2},
  };
  struct Target {
    const char* what;
    uint32_t dims;
    uint32_t index;
  };
  const Target targets[] = {{"scalar", 0, 0}, {"element", 4, 1}, {"last element", 4, 3}, {"past the end", 4, 6}};
  for (const Value& value : values)
  for (const Target& target : targets) {
    SCOPED_TRACE(std::string(value.what) + " to " + target.what);
    auto make = [&] {
      auto* v = new BVE_Var(L"t", target.dims ? bve::kTypeFloat | bve::kFlagArray : bve::kTypeFloat,
                            BVE_Value(0.25));
      if (target.dims) v->AddDimension(target.dims);
      return v;
    };
    // What the cell's own assignment stores.
    std::unique_ptr<BVE_Var> twin(make());
    const BVE_Cell source(value.var.DimCount(), value.index, const_cast<BVE_Var*>(&value.var));
    bool twinThrew = false;
    try {
      BVE_Cell(target.dims ? 1 : 0, target.index, twin.get()).Assign(source, false);
    } catch (const BVE_Exception&) {
      twinThrew = true;
    }
    // The instruction, with the target and value cells on the stack.
    Bench b;
    BVE_Var* t = make();
    const bool threw = b.Assign(t, BVE_Cell(target.dims ? 1 : 0, target.index, t), source);
    EXPECT_EQ(threw, twinThrew);
    ASSERT_EQ(t->Buffer().Count(), twin->Buffer().Count());
    EXPECT_EQ(0, std::memcmp(t->Buffer().Data(), twin->Buffer().Data(), size_t(t->Buffer().Count()) * 4));
    if (!threw) {
      EXPECT_TRUE(t->Flags() & bve::kVarAssigned);
      EXPECT_EQ(b.e.StackDepth(), 0u);
    }
  }
}

// Assignments to text variables store what the cell's own assignment
// stores: short texts held in the value's object, longer ones, texts without
// a zero, byte arrays and numbers, into char texts that are longer, shorter
// (cut), resizable (grown) or scalar, and into a byte array that is no char
// text. The bytes past the written text's zero stay as they were.
TEST(MachineAccess, TextAssignmentsStoreWhatTheGeneralAssignmentStores) {
  auto text = [](const char* t) {
    BVE_Var v;
    v.InitString(0, t);
    return v;
  };
  BVE_Var bytes(L"", bve::kTypeU8 | bve::kFlagArray, BVE_Value());
  bytes.AddDimension(3);
  for (uint32_t i = 0; i < 3; ++i) bytes.SetElement(i, BVE_Value(uint64_t('x' + i)));
  BVE_Var noZero(L"", bve::kTypeChar | bve::kFlagArray, BVE_Value());
  noZero.AddDimension(4);
  for (uint32_t i = 0; i < 4; ++i) noZero.SetElement(i, BVE_Value(uint64_t('k')));
  const struct {
    const char* what;
    BVE_Var var;
  } values[] = {
      {"short text", text("500")},
      {"empty text", text("")},
      {"seven letters", text("abcdefg")},
      {"eight letters", text("abcdefgh")},
      {"long text", text("a text longer than a word")},
      {"byte array", bytes},
      {"text without a zero", noZero},
      {"s32", BVE_Var(L"", bve::kTypeS32, BVE_Value(int64_t(42)))},
  };
  const struct {
    const char* what;
    uint32_t type;
    uint32_t dims;  // 0: a scalar
    bool resizable;
  } targets[] = {
      {"long char text", bve::kTypeChar | bve::kFlagArray, 32, false},
      {"short char text", bve::kTypeChar | bve::kFlagArray, 3, false},
      {"resizable char text", bve::kTypeChar | bve::kFlagArray, 3, true},
      {"char scalar", bve::kTypeChar, 0, false},
      {"byte array", bve::kTypeU8 | bve::kFlagArray, 12, false},
  };
  for (const auto& value : values)
  for (const auto& target : targets) {
    SCOPED_TRACE(std::string(value.what) + " to " + target.what);
    auto make = [&] {
      auto* v = new BVE_Var(L"t", target.type, BVE_Value());
      if (target.dims) {
        v->AddDimension(target.dims);
        for (uint32_t i = 0; i + 1 < target.dims; ++i) v->SetElement(i, BVE_Value(uint64_t('0' + i % 10)));
      }
      if (target.resizable) v->AddFlags(bve::kVarResizable);
      return v;
    };
    auto elements = [](const BVE_Var& v) {
      std::string out;
      for (uint32_t i = 0; i < v.GetElementCount(); ++i) out += char(v.GetUnsigned(i, false));
      return out;
    };
    const BVE_Cell source(const_cast<BVE_Var*>(&value.var));
    std::unique_ptr<BVE_Var> twin(make());
    bool twinThrew = false;
    try {
      BVE_Cell(twin.get()).Assign(source, false);
    } catch (const BVE_Exception&) {
      twinThrew = true;
    }
    Bench b;
    BVE_Var* t = make();
    const bool threw = b.Assign(t, BVE_Cell(t), source);
    EXPECT_EQ(threw, twinThrew);
    EXPECT_EQ(elements(*t), elements(*twin));
    EXPECT_EQ(t->Dim(0), twin->Dim(0));
    EXPECT_EQ(t->Type(), twin->Type());
    if (!threw) {
      EXPECT_TRUE(t->Flags() & bve::kVarAssigned);
      EXPECT_EQ(b.e.StackDepth(), 0u);
    }
  }
}

// Constants of one type and value push one shared variable, which lives as
// long as any instruction pushes it; any other constant is its own.
TEST(MachineAccess, ConstantsShareOneVariablePerTypeAndValue) {
  auto pushed = [](BVE_Instr* i) { return static_cast<BVE_Instr_Cell*>(i)->Pushed(); };
  std::unique_ptr<BVE_Instr> five(new BVE_Instr_Cell(int32_t(5)));
  struct Case {
    const char* what;
    BVE_Instr* instr;
    bool shared;
  };
  const Case cases[] = {
      {"same value", new BVE_Instr_Cell(int64_t(5)), true},
      {"a clone", five->Clone(), true},
      {"same value as a variable", new BVE_Instr_Cell(BVE_Var(bve::kTypeLiteral, BVE_Value(int64_t(5)))), true},
      {"another value", new BVE_Instr_Cell(int32_t(6)), false},
      {"a character", new BVE_Instr_Cell(char16_t(5)), false},
      {"a float", new BVE_Instr_Cell(5.0), false},
      {"a named variable", new BVE_Instr_Cell(BVE_Var(L"k", bve::kTypeLiteral, BVE_Value(int64_t(5)))), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<BVE_Instr> other(c.instr);
    EXPECT_EQ(pushed(other.get()) == pushed(five.get()), c.shared);
    EXPECT_TRUE(pushed(other.get())->Flags() & bve::kVarConst);
  }
  // Texts are never shared.
  BVE_Instr_Cell t1(std::string("ab")), t2(std::string("ab"));
  EXPECT_NE(t1.Pushed(), t2.Pushed());
  EXPECT_EQ(t1.Text(0), L"Const \"ab\"");
  // A text's clone is a copy of its own, which outlives the original's.
  std::unique_ptr<BVE_Instr> t3;
  {
    BVE_Instr_Cell t4(std::string("cd"));
    t3.reset(t4.Clone());
    EXPECT_NE(pushed(t3.get()), t4.Pushed());
  }
  EXPECT_EQ(t3->Text(0), L"Const \"cd\"");
  EXPECT_TRUE(pushed(t3.get())->Flags() & bve::kVarConst);
  // The shared variable outlives all but its last user, and a constant made
  // after that is whole again.
  std::unique_ptr<BVE_Instr> kept(five->Clone());
  five.reset();
  EXPECT_EQ(pushed(kept.get())->GetSigned(0, false, false), 5);
  EXPECT_EQ(kept->Text(0), L"Const #5");
  kept.reset();
  BVE_Instr_Cell again(int32_t(5));
  EXPECT_EQ(again.Pushed()->GetSigned(0, false, false), 5);
  EXPECT_EQ(again.Text(0), L"Const #5");
  // Constants dropped and made again, more at a time than the table keeps
  // room for (and, at the larger count, so many that the emptied table
  // gives its storage back), each push their own value.
  for (const int count : {300, 3000})
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(count);
    std::vector<std::unique_ptr<BVE_Instr_Cell>> cells;
    for (int v = 0; v < count; ++v) cells.emplace_back(new BVE_Instr_Cell(int32_t(v * 3 + round)));
    for (int v = 0; v < count; ++v) {
      ASSERT_EQ(cells[size_t(v)]->Pushed()->GetSigned(0, false, false), v * 3 + round);
      std::unique_ptr<BVE_Instr> twin(cells[size_t(v)]->Clone());
      ASSERT_EQ(pushed(twin.get()), cells[size_t(v)]->Pushed());
    }
  }
}

// Engines compile on threads of their own: constants are made and dropped
// from several threads at once.
TEST(MachineAccess, ConstantsAreMadeAndDroppedOnSeveralThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        BVE_Instr_Cell a(int32_t(i % 7)), b(int32_t(i % 7 + t));
        ASSERT_EQ(a.Pushed()->GetSigned(0, false, false), i % 7);
        ASSERT_EQ(b.Pushed()->GetSigned(0, false, false), i % 7 + t);
        // A clone counts one more user of the same variable.
        std::unique_ptr<BVE_Instr> c(b.Clone());
        ASSERT_EQ(static_cast<BVE_Instr_Cell*>(c.get())->Pushed(), b.Pushed());
      }
    });
  for (auto& th : threads) th.join();
}

TEST(MachineAccess, SharedEmptyCellsTakeNoValue) {
  Bench b;
  // Assign with nothing below the value: the target is the shared empty cell.
  b.Exec(new BVE_Instr_Cell(int32_t(42)));
  b.Exec(new BVE_Instr_Assign(true));
  // Return into an empty caller stack, and Pop of an empty stack.
  BVE_Cell p = b.e.Pop();
  EXPECT_EQ(p.var->Name(), L"Pop:NULL");
  b.e.PushVar(p.var);
  b.Exec(new BVE_Instr_Cell(int32_t(42)));
  b.Exec(new BVE_Instr_Assign(true));
  const BVE_Var& n = BVE_Core::PopNullVar();
  EXPECT_EQ(n.Type(), 0u);
  EXPECT_EQ(n.Flags(), 0u);
  EXPECT_EQ(BVE_Cell(const_cast<BVE_Var*>(&n)).GetSigned(false), 0);
  // PopRval on an empty stack: no error even with the check.
  BVE_Cell r = b.e.PopRval(true);
  EXPECT_EQ(r.var->Name(), L"PopRval:NULL");
  EXPECT_TRUE(b.e.errors.empty());
  // Reading a shared empty cell with the check is error 6.
  b.e.PushVar(r.var);
  b.e.PopRval(true);
  ASSERT_EQ(b.e.errors.size(), 1u);
  EXPECT_EQ(b.e.errors[0].code, 6);
}

TEST(MachineAccess, SubscriptsInRangeAndOutOfRange) {
  struct Case {
    const char* what;
    bool resizable;
    int32_t sub;
    bool accept;
    bool error;
  };
  const Case cases[] = {
      {"in range", false, 3, true, false},
      {"past the end, accepted", false, 7, true, true},
      {"negative, accepted", false, -1, true, true},
      {"past the end, declined", false, 7, false, true},
      {"resizable grows", true, 9, true, false},
      {"resizable beyond the limit", true, 0x7FFFFFFF, true, true},
      {"resizable beyond the limit, declined", true, 0x7FFFFFFF, false, true},
  };
  // The run loop applies the usual subscripts itself (Run) and hands the
  // others to Execute: both ways must agree, for a constant subscript and
  // for one read from a 32-bit variable.
  for (const Case& c : cases)
  for (const bool viaRun : {false, true})
  for (const bool fromVariable : {false, true}) {
    SCOPED_TRACE(std::string(c.what) + (viaRun ? ", run loop" : ", Execute") +
                 (fromVariable ? ", variable subscript" : ", constant subscript"));
    Bench b;
    b.e.acceptErrors = c.accept;
    BVE_Var* a = AddGlobal(b.e, L"a", bve::kTypeS32 | bve::kFlagArray, 0);
    a->AddDimension(5);
    for (uint32_t i = 0; i < 5; ++i) a->SetElement(i, BVE_Value(int64_t(10 + i)));
    if (c.resizable) a->AddFlags(bve::kVarResizable);
    BVE_Var* k = AddGlobal(b.e, L"k", bve::kTypeS32, c.sub);
    b.Exec(new BVE_Instr_Var(a->Id()));
    if (fromVariable)
      b.Exec(new BVE_Instr_Var(k->Id()));
    else
      b.Exec(new BVE_Instr_Cell(int32_t(c.sub)));
    bool threw = false;
    try {
      auto* subscript = new BVE_Instr_Array(0);
      b.own.emplace_back(subscript);
      if (viaRun)
        subscript->Run(b.e, 1);
      else
        subscript->Execute(1, &b.e);
    } catch (const BVE_Exception& e) {
      threw = true;
      EXPECT_EQ(e.code, 15);
      EXPECT_EQ(e.message, 20459);
    }
    EXPECT_EQ(threw, c.error && !c.accept);
    EXPECT_EQ(b.e.errors.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_EQ(b.e.errors[0].code, 15);
      EXPECT_EQ(b.e.errors[0].position, 1);
      EXPECT_EQ(b.e.lastCell.GetSigned(false), c.sub);
    }
    if (threw) continue;
    // Read, then write 99 through the subscripted cell.
    BVE_Cell cell = b.e.Peek(0);
    const int64_t read = cell.GetSigned(false);
    b.Exec(new BVE_Instr_Cell(int32_t(99)));
    b.Exec(new BVE_Instr_Assign(true));
    if (!c.error) {
      EXPECT_EQ(read, c.resizable ? 0 : 10 + c.sub);
      EXPECT_EQ(a->GetSigned(uint32_t(c.sub), false, false), 99);
      if (c.resizable) {
        EXPECT_EQ(a->GetElementCount(), uint32_t(c.sub + 1));
      }
    } else {
      // An accepted out-of-range access reads zero and writes nowhere.
      EXPECT_EQ(read, 0);
      for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(a->GetSigned(i, false, false), 10 + int64_t(i));
      EXPECT_EQ(a->GetElementCount(), 5u);
      // The sink stays empty for the next access.
      EXPECT_EQ(b.e.RangeSinkCell().GetSigned(false), 0);
    }
  }
}

TEST(MachineAccess, SubscriptOfTwoDimensions) {
  for (const bool viaRun : {false, true}) {
    SCOPED_TRACE(viaRun ? "run loop" : "Execute");
    Bench b;
    BVE_Var* a = AddGlobal(b.e, L"m", bve::kTypeS32 | bve::kFlagArray, 0);
    a->AddDimension(3);
    a->AddDimension(4);
    a->SetElement(9, BVE_Value(int64_t(5)));
    b.Exec(new BVE_Instr_Var(a->Id()));
    b.Exec(new BVE_Instr_Cell(int32_t(1)));
    b.Exec(new BVE_Instr_Cell(int32_t(2)));
    // m[2]: the array cell is below the pending subscript; then m[2][1].
    for (const uint32_t depth : {1u, 0u}) {
      auto* subscript = new BVE_Instr_Array(depth);
      b.own.emplace_back(subscript);
      if (viaRun)
        subscript->Run(b.e, 0);
      else
        subscript->Execute(0, &b.e);
    }
    EXPECT_EQ(b.e.Peek(0).index, 9u);
    EXPECT_EQ(b.e.Peek(0).GetSigned(false), 5);
    EXPECT_EQ(b.e.StackDepth(), 1u);
  }
}

TestDevice* g_device = nullptr;

TEST(MachineAccess, PortReadsAndAssignmentWritesTheDevice) {
  TestDevice dev;
  dev.ports[1] = 0x10;
  g_device = &dev;
  testsupport::ScopedInstall device(bve::GetServices().activeDevice,
                                    [] { return static_cast<bve::TargetDevice*>(g_device); });
  Bench b;
  BVE_Instr_Port pin(L"PORTB.4");
  b.Exec(pin);
  EXPECT_EQ(b.e.Peek(0).GetUnsigned(), 1u);
  EXPECT_NE(b.e.Peek(0).var->Port(), -1);
  b.Exec(new BVE_Instr_Cell(int32_t(0)));
  b.Exec(new BVE_Instr_Assign(true));
  EXPECT_EQ(dev.ports[1], 0u);
  EXPECT_EQ(dev.writes, 1);
  EXPECT_EQ(dev.touches, 1);
  // Other variables do not touch the device.
  BVE_Var* v = AddGlobal(b.e, L"v", bve::kTypeU32, 0);
  b.Exec(new BVE_Instr_Var(v->Id()));
  b.Exec(new BVE_Instr_Cell(int32_t(1)));
  b.Exec(new BVE_Instr_Assign(true));
  EXPECT_EQ(dev.writes, 1);
  // An unknown port reads 0 with no port index.
  BVE_Instr_Port bad(L"LATX");
  b.Exec(bad);
  EXPECT_EQ(b.e.Peek(0).GetUnsigned(), 0u);
  EXPECT_EQ(b.e.Peek(0).var->Port(), -1);
}

TEST(MachineAccess, PortWithoutDeviceIsZeroAndWritesNothing) {
  testsupport::ScopedInstall device(bve::GetServices().activeDevice, nullptr);
  Bench b;
  BVE_Instr_Port p(L"PORTA");
  b.Exec(p);
  EXPECT_EQ(b.e.Peek(0).GetUnsigned(), 0u);
  EXPECT_EQ(b.e.Peek(0).var->Port(), -1);
  b.Exec(new BVE_Instr_Cell(int32_t(3)));
  b.Exec(new BVE_Instr_Assign(true));  // nothing to write to
}

// A component tree: root with children "Led" and "Panel", "Panel" has "Knob".
class TestCmpnt : public bve::ComponentView {
 public:
  TestCmpnt(std::wstring name, uint32_t handle) : m_name(std::move(name)), m_handle(handle) {}
  std::wstring GetName() const override { return m_name; }
  uint32_t GetHandle() const override { return m_handle; }
  bve::ComponentView* FirstChild() const override { return kids.empty() ? nullptr : kids.front(); }
  bve::ComponentView* NextSibling() const override { return next; }
  BVE_Core* GetRuntime() override { return &runtime; }
  void Add(TestCmpnt* k) {
    if (!kids.empty()) kids.back()->next = k;
    kids.push_back(k);
  }

  std::wstring m_name;
  uint32_t m_handle;
  std::vector<TestCmpnt*> kids;
  TestCmpnt* next = nullptr;
  MachineEngine runtime;
};

struct Tree : bve::ComponentTree {
  TestCmpnt root{L"root", 1}, led{L"Led", 2}, panel{L"Panel", 3}, knob{L"Knob", 4};
  Tree() {
    root.Add(&led);
    root.Add(&panel);
    panel.Add(&knob);
  }
  bve::ComponentView* Root() override { return &root; }
  bve::ComponentView* FromHandle(uint32_t h) override {
    for (TestCmpnt* c : {&root, &led, &panel, &knob})
      if (c->GetHandle() == h) return c;
    return nullptr;
  }
};

TEST(MachineAccess, ComponentVarFindsAnotherEnginesGlobal) {
  Tree tree;
  testsupport::ScopedInstall installed(bve::GetServices().components, &tree);
  BVE_Var* level = AddGlobal(tree.knob.runtime, L"Level", bve::kTypeS32, 12);
  Bench b;
  b.Exec(new BVE_Instr_ComponentVar(L"knob", L"level"));  // names without regard to case
  EXPECT_EQ(b.e.Peek(0).var, level);
  for (auto [c, v] : {std::pair{L"Dial", L"Level"}, std::pair{L"Knob", L"Missing"}}) {
    try {
      b.Exec(new BVE_Instr_ComponentVar(c, v));
      ADD_FAILURE();
    } catch (const BVE_Exception& e) {
      EXPECT_EQ(e.code, 2);
      EXPECT_EQ(e.message, 20497);
    }
  }
}

}  // namespace
