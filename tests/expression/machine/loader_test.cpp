// Loading a component's program: globals, macro records, component macros,
// handle variables, inline property macros and their evaluation passes.
#include <malloc.h>

#include "expression/machine/instr_call.h"
#include "expression/values/exception.h"
#include "machine_fixture.h"
#include "support/locale.h"

namespace {

// Builds small component trees in memory, hands them to an engine's Reset and checks the tables
// that come out: global and handle variables, macro records, component macros and inline property
// macros. TestFlowline and LoadCmpnt hold the declarations as plain fields, which a test fills in
// before Reset reads them through the view interfaces. Records point back at the flowlines they
// were made from, so a component is declared ahead of its engine and outlives it. Property macros
// get their code from a compiler double installed as a service. The later tests drive frames,
// scopes and removal of globals directly, without a component.
class TestFlowline : public bve::MacroDefinition {
 public:
  explicit TestFlowline(std::wstring name) : m_name(std::move(name)) {}
  std::wstring GetName() const override { return m_name; }
  bool IsHidden() const override { return hidden; }
  const std::vector<bve::VarDeclaration>& GetParameters() const override { return params; }
  uint32_t GetReturnType() const override { return returnType; }
  const bve::VarDeclaration& GetReturnDeclaration() const override { return ret; }
  const std::vector<bve::VarDeclaration>& GetLocals() const override { return locals; }
  // Gives two results: the calling convention through the reference and the library path as the
  // return value. A flowline left at its defaults reports an empty path and convention 0, which is
  // how the tests describe a macro without a library.
  std::wstring GetDllInfo(uint16_t& d) const override {
    d = dllConv;
    return dll;
  }

  std::wstring m_name;
  bool hidden = false;
  std::vector<bve::VarDeclaration> params, locals;
  uint32_t returnType = 0;
  // Tests set returnType and leave this declaration as it is. MacroRecords still expects its
  // "Return" local to be of kTypeFloat, so the type of that local follows returnType, not this
  // field.
  bve::VarDeclaration ret = bve::VarDeclaration{L"Return", {}, 0, false, false, {}};
  std::wstring dll;
  uint16_t dllConv = 0;
};

// A node of the tree under test. Flowlines are owned here, while children and the definition are
// raw pointers to components that the test keeps alive itself.
class LoadCmpnt : public bve::ComponentView {
 public:
  LoadCmpnt(std::wstring name, uint32_t handle) : m_name(std::move(name)), m_handle(handle) {}
  std::wstring GetName() const override { return m_name; }
  uint32_t GetHandle() const override { return m_handle; }
  bve::ComponentView* FirstChild() const override { return kids.empty() ? nullptr : kids.front(); }
  bve::ComponentView* NextSibling() const override { return next; }
  bool ChildrenReachable() const override { return reachable; }
  bve::ComponentView* GetDefinition() const override { return definition; }
  // Each component carries an engine of its own, separate from the engine a test resets with that
  // component.
  BVE_Core* GetRuntime() override { return &runtime; }
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override { return vars; }
  // Keeps the order of declaration, and a null entry comes out as a null pointer in its place.
  // EveryMacroRecordGetsItsOwnTables uses this to present a missing macro.
  std::vector<bve::MacroDefinition*> GetFlowlines() const override {
    std::vector<bve::MacroDefinition*> out;
    for (auto& f : flowlines) out.push_back(f.get());
    return out;
  }
  std::vector<bve::ExposedMacro> GetExposedMacros() const override { return exposed; }
  // Compares by the program's name rule, so a macro is found whatever the case of its ASCII
  // letters.
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override {
    for (auto& f : flowlines)
      if (BVE_NameEquals(f->GetName(), name)) return f.get();
    // The component's own flowlines win over those of its definition. The search goes on up the
    // chain of definitions and yields null at its end.
    return definition ? definition->FindMacro(name) : nullptr;
  }
  std::vector<bve::ExposedProperty> GetExposedProperties() const override { return props; }
  // Appends `k` and links it behind the child added before it, so the order of the calls is the
  // sibling order the loader walks. Each component has one `next` link and so can stand under one
  // parent at a time.
  void Add(LoadCmpnt* k) {
    if (!kids.empty()) kids.back()->next = k;
    kids.push_back(k);
  }

  std::wstring m_name;
  uint32_t m_handle;
  std::vector<LoadCmpnt*> kids;
  LoadCmpnt* next = nullptr;
  LoadCmpnt* definition = nullptr;
  bool reachable = true;
  MachineEngine runtime;
  std::vector<bve::VarDeclaration> vars;
  std::vector<std::unique_ptr<TestFlowline>> flowlines;
  std::vector<bve::ExposedMacro> exposed;
  std::vector<bve::ExposedProperty> props;
};

// `type` may carry flag bits beside the base type, as the second parameter in MacroRecords does.
// Fields not passed in keep their defaults, so the variable has no initial value unless the test
// sets one.
bve::VarDeclaration Decl(const std::wstring& name, uint32_t type, std::vector<uint32_t> dims = {}) {
  bve::VarDeclaration v;
  v.name = name;
  v.type = type;
  v.dims = std::move(dims);
  return v;
}

TEST(MachineLoader, GlobalsWithInitialValues) {
  LoadCmpnt c(L"panel", 10);
  bve::VarDeclaration u = Decl(L"u", bve::kTypeU32);
  u.hasInitialValue = true;
  u.initial.integer = 7;
  bve::VarDeclaration s = Decl(L"s", bve::kTypeS32);
  s.hasInitialValue = true;
  s.initial.integer = -4;
  // Constness is declared apart from the value, and must show up as kVarConst beside kVarAssigned.
  s.constant = true;
  bve::VarDeclaration f = Decl(L"f", bve::kTypeFloat);
  f.hasInitialValue = true;
  f.initial.floating = 1.5;
  bve::VarDeclaration t = Decl(L"t", bve::kTypeChar, {4});
  t.hasInitialValue = true;
  t.initial.text = L"hello";  // longer than declared: the array grows to the text
  bve::VarDeclaration plain = Decl(L"p", bve::kTypeS32);
  // A declaration without a name gets no entry. It stands last here, so "this" takes index 5
  // directly after "p".
  bve::VarDeclaration bad = Decl(L"", bve::kTypeS32);
  c.vars = {u, s, f, t, plain, bad};
  MachineEngine e;
  e.Reset(&c, false);
  auto& vars = e.OwnGlobals().vars;
  ASSERT_EQ(vars.GetCount(), 6u);  // five declared (one skipped) and "this"
  // A global's id is 0x10000000 combined with its place in the table, so the first one has the
  // bare base.
  EXPECT_EQ(vars.Get(0)->Id(), 0x10000000u);
  EXPECT_EQ(vars.Get(0)->GetUnsigned(0, false), 7u);
  EXPECT_EQ(vars.Get(0)->Flags(), uint32_t(bve::kVarAssigned));
  EXPECT_EQ(vars.Get(1)->GetSigned(0, false, false), -4);
  EXPECT_EQ(vars.Get(1)->Flags(), uint32_t(bve::kVarAssigned | bve::kVarConst));
  EXPECT_EQ(vars.Get(2)->GetFloat(0, false), 1.5);
  // A char array is loaded as a string. Its five letters exceed the four declared, yet the
  // variable must not count as resizable afterwards.
  EXPECT_EQ(vars.Get(3)->Type(), bve::kTypeString);
  EXPECT_EQ(vars.Get(3)->ToString(), "hello");
  EXPECT_FALSE(vars.Get(3)->IsResizable());
  // Without an initial value a global is not marked assigned.
  EXPECT_EQ(vars.Get(4)->Flags(), 0u);
  EXPECT_EQ(vars.Get(5)->Name(), L"this");
  EXPECT_EQ(vars.Get(5)->Type(), bve::kTypeHandle);
  EXPECT_EQ(vars.Get(5)->Flags(), 0x11u);
  // "this" holds the handle the component was constructed with.
  EXPECT_EQ(vars.Get(5)->GetUnsigned(0, false), 10u);
}

TEST(MachineLoader, MacroRecords) {
  LoadCmpnt c(L"panel", 1);
  auto f = std::make_unique<TestFlowline>(L"Blink");
  // The bit 0x40000000 in the second type asks for passing by reference and must come out as
  // kVarByRef in the parameter's flags. The same number further down, as an id, is the base for
  // parameter ids and has nothing to do with it.
  f->params = {Decl(L"Blink.n", bve::kTypeS32), Decl(L"r", bve::kTypeS32 | 0x40000000)};
  f->returnType = bve::kTypeFloat;
  f->locals = {Decl(L"k", bve::kTypeU32)};
  f->dll = L"lib.so";
  f->dllConv = L'c';
  auto g = std::make_unique<TestFlowline>(L"Quiet");
  c.flowlines.push_back(std::move(f));
  c.flowlines.push_back(std::move(g));
  MachineEngine e;
  e.Reset(&c, false);
  auto& macros = e.OwnGlobals().macros;
  ASSERT_EQ(macros.GetCount(), 2u);
  BVE_Macro* m = macros.Get(0);
  EXPECT_EQ(m->name, L"Blink");
  EXPECT_EQ(m->owner, c.flowlines[0].get());
  ASSERT_EQ(m->params.GetCount(), 2u);
  EXPECT_EQ(m->params.Get(0)->Name(), L"n");  // the owner prefix is dropped
  EXPECT_EQ(m->params.Get(0)->Id(), 0x40000000u);
  EXPECT_EQ(m->params.Get(0)->Flags(), uint32_t(bve::kVarAssigned));
  EXPECT_EQ(m->params.Get(1)->Flags(), uint32_t(bve::kVarAssigned | bve::kVarByRef));
  ASSERT_EQ(m->locals.GetCount(), 2u);
  // "Return" is put ahead of the declared locals whenever there is a return type. That moves "k"
  // from index 0 to index 1, and its id to 0x20000001.
  EXPECT_EQ(m->locals.Get(0)->Name(), L"Return");
  EXPECT_EQ(m->locals.Get(0)->Id(), 0x20000000u);
  EXPECT_EQ(m->locals.Get(0)->Type(), bve::kTypeFloat);
  EXPECT_EQ(m->locals.Get(1)->Id(), 0x20000001u);
  EXPECT_EQ(m->Seldom().dllPath, L"lib.so");
  EXPECT_EQ(m->Seldom().dllConvention, L'c');
  EXPECT_EQ(macros.Get(1)->locals.GetCount(), 0u);  // no return type: no "Return"
  // CallMacro finds the record by the flowline's name.
  BVE_Frame* fr = e.CallMacro(-1, c.flowlines[0].get());
  ASSERT_NE(fr, nullptr);
  // The frame runs the record's own instruction list, not a copy, whereas its parameters are
  // variables of the frame.
  EXPECT_EQ(fr->state.list, &m->list);
  EXPECT_EQ(fr->args.size(), 2u);
  EXPECT_EQ(fr->args[0].var, fr->params.Get(0));
  EXPECT_EQ(e.CurrentFlowline(), c.flowlines[0].get());
  // The flag is read at each query, so hiding the macro takes effect while its frame is still on
  // the stack. With no other macro below it, nothing is left to report.
  c.flowlines[0]->hidden = true;
  EXPECT_EQ(e.CurrentFlowline(), nullptr);  // hidden macros are skipped
}

// Each record of a program of several macros gets its own macro's tables,
// behind the records declared before it (a property's inline macro) and past
// a missing macro, which has no record.
TEST(MachineLoader, EveryMacroRecordGetsItsOwnTables) {
  struct Case {
    const wchar_t* name;
    std::vector<const wchar_t*> params;
    std::vector<const wchar_t*> locals;
    uint32_t returnType;
    const wchar_t* dll;
  };
  // The shapes differ on purpose: counts of parameters and locals, return type and library all
  // vary, so a record filled from a neighbour's tables would fail one of the checks below.
  const std::vector<Case> cases = {
      {L"Main", {}, {L"i"}, 0, L""},      {L"Two", {L"a", L"b"}, {}, bve::kTypeS32, L""},
      {L"Lib", {L"p"}, {}, 0, L"lib.so"}, {L"Three", {L"x", L"y", L"z"}, {L"t", L"u"}, bve::kTypeFloat, L""},
      {L"Bare", {}, {}, 0, L""},
  };
  LoadCmpnt c(L"panel", 1);
  // The property's inline macro takes record 0, which moves each flowline's record up by one: case
  // `i` is found at `i + 1`.
  c.props = {{L"Speed", L"5", L""}};
  for (size_t i = 0; i < cases.size(); ++i) {
    // The null goes in ahead of "Lib", so from there on the flowlines are shifted by one against
    // the cases, but the records are not.
    if (i == 2) c.flowlines.push_back(nullptr);
    auto f = std::make_unique<TestFlowline>(cases[i].name);
    for (const wchar_t* p : cases[i].params) f->params.push_back(Decl(p, bve::kTypeS32));
    for (const wchar_t* l : cases[i].locals) f->locals.push_back(Decl(l, bve::kTypeU8));
    f->returnType = cases[i].returnType;
    f->dll = cases[i].dll;
    c.flowlines.push_back(std::move(f));
  }
  MachineEngine e;
  e.Reset(&c, false);
  auto& macros = e.OwnGlobals().macros;
  ASSERT_EQ(macros.GetCount(), cases.size() + 1);
  EXPECT_EQ(macros.Get(0)->name, L"inline@Speed");
  EXPECT_EQ(macros.Get(0)->params.GetCount() + macros.Get(0)->locals.GetCount(), 0u);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    BVE_Macro* m = macros.Get(i + 1);
    EXPECT_EQ(m->name, k.name);
    // Undoes the shift made by the null entry. "Two" (i = 1) is flowline 1, while "Lib" (i = 2) is
    // flowline 3, as flowline 2 is the missing one.
    EXPECT_EQ(m->owner, c.flowlines[i < 2 ? i : i + 1].get());
    EXPECT_EQ(macros.FindName(k.name), int32_t(i + 1));
    ASSERT_EQ(m->params.GetCount(), k.params.size());
    for (size_t p = 0; p < k.params.size(); ++p) {
      EXPECT_EQ(m->params.Get(p)->Name(), k.params[p]);
      EXPECT_EQ(m->params.Get(p)->Id(), 0x40000000u | uint32_t(p));
    }
    // Builds the expected order of locals. For "Three" it is Return, t, u with the ids 0x20000000
    // to 0x20000002.
    std::vector<std::wstring> locals;
    if (k.returnType) locals.push_back(L"Return");
    locals.insert(locals.end(), k.locals.begin(), k.locals.end());
    ASSERT_EQ(m->locals.GetCount(), locals.size());
    for (size_t l = 0; l < locals.size(); ++l) {
      EXPECT_EQ(m->locals.Get(l)->Name(), locals[l]);
      EXPECT_EQ(m->locals.Get(l)->Id(), 0x20000000u | uint32_t(l));
    }
    EXPECT_EQ(m->Seldom().dllPath, k.dll);
    // The frame layout agrees with the tables.
    EXPECT_EQ(m->Layout()->params, k.params.size());
    EXPECT_EQ(m->Layout()->locals, locals.size());
    // The return value is the first local where there is one, hence index 0, and -1 marks a macro
    // without one.
    EXPECT_EQ(m->Layout()->returnIndex, k.returnType ? 0 : -1);
  }
}

// Macros that share a name (the case aside) each get a record of their own
// macro's tables, in their order; the name finds the first of them.
TEST(MachineLoader, MacrosOfOneNameKeepTheirOwnRecordsAndTheFirstIsFound) {
  // Each name comes with a different number of parameters, which tells the records apart even
  // where the names are equal but for case.
  const std::vector<std::pair<const wchar_t*, size_t>> macros = {
      {L"Twice", 1}, {L"Once", 0}, {L"TWICE", 3}, {L"twice", 2}};
  LoadCmpnt c(L"panel", 1);
  for (const auto& [name, params] : macros) {
    auto f = std::make_unique<TestFlowline>(name);
    for (size_t p = 0; p < params; ++p) f->params.push_back(Decl(L"p" + std::to_wstring(p), bve::kTypeS32));
    c.flowlines.push_back(std::move(f));
  }
  MachineEngine e;
  e.Reset(&c, false);
  auto& table = e.OwnGlobals().macros;
  ASSERT_EQ(table.GetCount(), macros.size());
  for (size_t i = 0; i < macros.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table.Get(i)->name, macros[i].first);
    EXPECT_EQ(table.Get(i)->owner, c.flowlines[i].get());
    EXPECT_EQ(table.Get(i)->params.GetCount(), macros[i].second);
  }
  // Three records answer to this spelling, at 0, 2 and 3, and the lowest index must win. A name
  // index that let later entries replace earlier ones would give 3.
  EXPECT_EQ(table.FindName(L"twice"), 0);
  EXPECT_EQ(table.FindName(L"ONCE"), 1);
}

// A tree with the cases that matter for handle names: a name used twice at different depths, a
// component itself called "this", and a child that can be reached through Box alone. In tree order
// it reads Led, Box, the inner Led, H, this.
struct Panel {
  LoadCmpnt root{L"root", 1}, led{L"Led", 2}, box{L"Box", 3}, inner{L"Led", 4}, self{L"this", 5},
      hidden{L"H", 6};
  Panel() {
    root.Add(&led);
    root.Add(&box);
    root.Add(&self);
    box.Add(&inner);  // a second "Led" further down
    box.Add(&hidden);
  }
};

// Heap held by an engine whose component has `count` plain flowchart macros
// (no parameters, locals or library) named `stem` and a number, per macro.
double HeapPerPlainMacro(const std::wstring& stem, size_t count) {
  LoadCmpnt c(L"panel", 1);
  for (size_t i = 0; i < count; ++i) c.flowlines.push_back(std::make_unique<TestFlowline>(stem + std::to_wstring(i)));
  MachineEngine e;
  // Taken after the component and the engine exist, so that the difference covers what Reset
  // allocates and not the flowlines and their names.
  const size_t before = mallinfo2().uordblks;
  e.Reset(&c, false);
  const size_t after = mallinfo2().uordblks;
  // Checked after the second reading, so that nothing the checks might allocate is counted.
  EXPECT_EQ(e.OwnGlobals().macros.GetCount(), count);
  EXPECT_FALSE(e.OwnGlobals().macros.Get(0)->HasSeldom());
  // Converted before subtracting: as size_t, a second reading below the first would wrap to a huge
  // number.
  return (double(after) - double(before)) / double(count);
}

TEST(MachineLoader, PlainMacroRecordsHoldTheirNameOnceAndNoSeldomFields) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker's heap is not the one counted here";
#endif
  // Large enough that one-off allocations of the engine hardly weigh in the figure per macro.
  constexpr size_t kCount = 2000;
  const std::wstring shortStem = L"Step_";
  const std::wstring longStem = shortStem + std::wstring(200, L'x');
  const double small = HeapPerPlainMacro(shortStem, kCount);
  const double large = HeapPerPlainMacro(longStem, kCount);
  // The name index views the records' names: a longer name costs its bytes
  // once (with the allocator's rounding), not again for a key of the index.
  const double extra = double((longStem.size() - shortStem.size()) * sizeof(wchar_t));
  // With a wchar_t of 4 bytes the 200 extra letters cost 800 bytes, so the limit is 864. A second
  // copy of the name would bring the difference to about 1600.
  EXPECT_LT(large - small, extra + 64) << "name bytes held per macro beyond one copy";
  // A plain record, its index entry and its frame layout: the inline value,
  // texts and library fields are not carried.
  EXPECT_LT(small, 512.0) << "bytes per plain macro";
  // A library macro's record has them.
  LoadCmpnt c(L"panel", 1);
  auto f = std::make_unique<TestFlowline>(L"Beep");
  f->dll = L"lib.so";
  f->dllConv = L'c';
  c.flowlines.push_back(std::move(f));
  MachineEngine e;
  e.Reset(&c, false);
  // The counterpart to the check in HeapPerPlainMacro: a library path and convention must bring
  // the seldom used fields into being.
  EXPECT_TRUE(e.OwnGlobals().macros.Get(0)->HasSeldom());
}

TEST(MachineLoader, HandleVariables) {
  Panel p;
  MachineEngine e;
  e.Reset(&p.root, false);
  auto& vars = e.OwnGlobals().vars;
  std::vector<std::wstring> names;
  for (size_t i = 0; i < vars.GetCount(); ++i) names.push_back(vars.Get(i)->Name());
  // The inner "Led" adds no second entry. There are two entries called "this": the first from the
  // child of that name, the second added for the engine's own component after the tree is done.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Led", L"Box", L"H", L"this", L"this"}));
  EXPECT_EQ(vars.Get(0)->GetUnsigned(0, false), 2u);  // the first "Led" in tree order
  EXPECT_EQ(vars.Get(4)->GetUnsigned(0, false), 1u);  // "this" is the engine's own component
  // Not below a component whose children are not reachable by name.
  p.box.reachable = false;
  // Resetting the same engine must drop what the first load declared, or "H" would still be found.
  // Box itself stays reachable, and just what lies beneath it is left out.
  e.Reset(&p.root, false);
  EXPECT_EQ(e.OwnGlobals().vars.FindName(L"H"), -1);
  EXPECT_NE(e.OwnGlobals().vars.FindName(L"Box"), -1);
}

// Handle names and global lookups follow the program's one name rule, not
// the locale's case mapping: under a UTF-8 locale "\u00c4" and "\u00e4" stay
// two names.
TEST(MachineLoader, HandleNamesFoldOnlyAsciiLettersUnderAUtf8Locale) {
  ScopedUtf8Locale locale;
  if (!locale.Name()) GTEST_SKIP() << "no UTF-8 locale installed (scripts/setup makes de_DE.UTF-8)";
  LoadCmpnt root(L"panel", 1), valve(L"Valve", 2), upper(L"VALVE", 3), apples(L"\u00c4pfel", 4),
      lower(L"\u00e4pfel", 5);
  for (LoadCmpnt* c : {&valve, &upper, &apples, &lower}) root.Add(c);
  MachineEngine e;
  e.Reset(&root, false);
  auto& vars = e.OwnGlobals().vars;
  std::vector<std::wstring> names;
  for (size_t i = 0; i < vars.GetCount(); ++i) names.push_back(vars.Get(i)->Name());
  // "VALVE" is dropped as a repeat of "Valve", since they differ in ASCII letters alone. The two
  // spellings with an umlaut both stay.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Valve", L"\u00c4pfel", L"\u00e4pfel", L"this"}));
  EXPECT_EQ(vars.FindName(L"vALVE"), 0);
  // The letters after the umlaut fold and the umlaut must match exactly, so each spelling finds
  // its own entry.
  EXPECT_EQ(vars.FindName(L"\u00c4PFEL"), 1);
  EXPECT_EQ(vars.FindName(L"\u00e4PFEL"), 2);
  // The middle letter would fold, but the accented ones on either side differ, so the names are
  // not equal.
  EXPECT_FALSE(BVE_NameEquals(L"\u00c9t\u00e9", L"\u00e9T\u00c9"));
}

TEST(MachineLoader, ComponentMacros) {
  Panel p;
  auto blink = std::make_unique<TestFlowline>(L"Blink");
  blink->params = {Decl(L"n", bve::kTypeS32)};
  p.led.flowlines.push_back(std::move(blink));
  p.led.flowlines.push_back(std::make_unique<TestFlowline>(L"Off"));
  // An empty second field means the macro has the exposed name itself, as with Blink. Otherwise it
  // names the macro behind it: "Dark" stands for Off.
  p.led.exposed = {{L"Blink", L"", 0}, {L"Dark", L"Off", 1}, {L"Gone", L"", 0}, {L"Ping", L"", 2}};
  // Added after the exposure that names it, which is fine because exposed names are matched to
  // macros during Reset, not when they are listed.
  p.led.flowlines.push_back(std::make_unique<TestFlowline>(L"Ping"));
  MachineEngine e;
  e.Reset(&p.root, false);
  auto& cm = e.OwnGlobals().componentMacros;
  ASSERT_EQ(cm.GetCount(), 3u);  // "Gone" has no macro
  // The record's name joins the component and the exposed name, while its source joins the
  // component and the real macro. For "Dark" these differ: Led::Dark and Led::Off.
  EXPECT_EQ(cm.Get(0)->name, L"Led::Blink");
  EXPECT_EQ(cm.Get(0)->Seldom().source, L"Led::Blink");
  EXPECT_EQ(cm.Get(0)->params.GetCount(), 1u);
  EXPECT_EQ(cm.Get(1)->name, L"Led::Dark");
  EXPECT_EQ(cm.Get(1)->Seldom().source, L"Led::Off");
  EXPECT_EQ(cm.Get(2)->componentKind, 1);
}

// A compiler double: numbers compile to a constant, "=name" needs the
// property macro "inline@name" compiled first, anything else fails.
class TestCompiler : public bve::InlineCompiler {
 public:
  // Reports through `sink` exactly once per call, whether or not the text compiled. The result
  // points at locals of this function, so the receiver has to take what it needs before it
  // returns.
  void Compile(const std::wstring& text, BVE_Core& engine, void (*sink)(void*, const bve::CompileResult&),
               void* ctx) override {
    ++compiles;
    bve::CompileResult r;
    BVE_InstrList list;
    BVE_Var constant;
    // A minus sign must be followed by digits, because std::stoi throws when it finds no number.
    if (!text.empty() && (iswdigit(text[0]) || text[0] == L'-')) {
      constant = BVE_Var(bve::kTypeS32, BVE_Value(int64_t(std::stoi(text))));
      constant.SetFlags(bve::kVarConst);
      list.Add(new BVE_Instr_Cell(constant));
      r.ok = true;
    } else if (!text.empty() && text[0] == L'=') {
      int32_t i = engine.Innermost().macros.FindName(L"inline@" + text.substr(1));
      BVE_Macro* dep = i >= 0 ? engine.Innermost().macros.Get(size_t(i)) : nullptr;
      // The dependency must exist, be compiled and not have failed. Otherwise the result is handed
      // over without `ok`, which leaves the macro for a later pass.
      if (dep && !dep->needsCompiling && !(dep->Seldom().value.Flags() & bve::kVarFailed)) {
        list.Add(new BVE_Instr_InlineMacro(i, dep->name, 0));
        // The list consists of one call that leaves one value, so room for one is enough.
        list.SetMaxDepth(1);
        r.ok = true;
        r.computed = true;
      }
    }
    r.normalisedText = text;
    r.list = &list;
    r.constant = &constant;
    sink(ctx, r);
  }
  int compiles = 0;
};

TEST(MachineLoader, PropertyMacrosSettleInPasses) {
  TestCompiler compiler;
  // Declared after the compiler and therefore destroyed before it, so the installation ends while
  // the compiler still exists.
  testsupport::ScopedInstall installed(bve::GetServices().compiler, &compiler);
  LoadCmpnt c(L"panel", 1);
  // Each entry holds a name, its text and a fallback for when the text is empty. "A" stands before
  // the "B" it depends on, which forces a second pass. "Empty" falls back to "0", and "Nothing",
  // with neither text nor fallback, gets the source "$NULL".
  c.props = {{L"A", L"=B", L""},
             {L"B", L"5", L""},
             {L"Empty", L"", L"0"},
             {L"Nothing", L"", L""},
             {L"Bad", L"oops", L""}};
  MachineEngine e;
  // Passes true, where the tests that look at declarations alone pass false: the checks below need
  // the property macros evaluated by the time Reset returns.
  e.Reset(&c, true);
  auto& macros = e.OwnGlobals().macros;
  // Looks a property up by its plain name. It has to be declared, as a failed lookup gives -1,
  // which is no index into the table.
  auto rec = [&](const wchar_t* n) {
    return macros.Get(size_t(macros.FindName(std::wstring(L"inline@") + n)));
  };
  // A failed in pass 0 (B not yet compiled) and succeeded in pass 1.
  EXPECT_FALSE(rec(L"A")->Seldom().value.Flags() & bve::kVarFailed);
  EXPECT_TRUE(rec(L"A")->Seldom().value.Flags() & bve::kVarEvaluated);
  EXPECT_FALSE(rec(L"A")->Seldom().value.Flags() & bve::kVarEmpty);  // the failed pass leaves no empty mark
  EXPECT_EQ(rec(L"B")->Seldom().value.GetSigned(0, false, false), 5);
  EXPECT_EQ(rec(L"B")->Seldom().value.Flags() & (bve::kVarHasSource | bve::kVarConst),
            bve::kVarHasSource | bve::kVarConst);
  EXPECT_EQ(rec(L"Empty")->Seldom().source, L"0");
  EXPECT_TRUE(rec(L"Empty")->Seldom().value.Flags() & bve::kVarEmpty);
  // Falling back to "0" does not make the value a computed or constant one, although that text
  // would compile to a number.
  EXPECT_FALSE(rec(L"Empty")->Seldom().value.Flags() & (bve::kVarConst | bve::kVarEvaluated));
  EXPECT_EQ(rec(L"Nothing")->Seldom().source, L"$NULL");
  EXPECT_TRUE(rec(L"Bad")->Seldom().value.Flags() & bve::kVarFailed);
  EXPECT_EQ(rec(L"Bad")->list.GetLength(), 2u);  // an empty text, then InlineReturn
  EXPECT_EQ(rec(L"B")->needsCompiling, 0);

  // Running an inline macro: A yields B's value.
  BVE_Macro main;
  main.list.SetMaxDepth(1);
  main.list.Add(new BVE_Instr_InlineMacro(macros.FindName(L"inline@A"), L"inline@A", 0));
  main.list.Add(new BVE_Instr_Nop);
  e.PushMacroFrame(&main, nullptr);
  EXPECT_EQ(e.Run(0, 0, nullptr), BVE_RUN_ENDED);
  // The 5 comes from B: main calls inline@A, whose text is "=B".
  EXPECT_EQ(e.Peek(0).GetSigned(false), 5);

  // Declaring the same text again changes nothing; a new text marks it.
  BVE_Macro* b = e.DeclareInlineMacro(L"B", L"5", 0);
  EXPECT_EQ(b->needsCompiling, 0);
  e.DeclareInlineMacro(L"B", L"6", 0);
  EXPECT_EQ(b->needsCompiling, 1);
}

TEST(MachineLoader, InlineMacroFromACompiledExpression) {
  MachineEngine e;
  BVE_InstrList list;
  BVE_Var constant(bve::kTypeS32, BVE_Value(int64_t(12)));
  constant.SetFlags(bve::kVarConst);
  list.Add(new BVE_Instr_Cell(constant));
  bve::CompileResult r;
  r.ok = true;
  r.normalisedText = L"12";
  r.list = &list;
  r.constant = &constant;
  // Takes a finished result in place of a text, so no compiler service is installed here and the
  // record needs no compiling afterwards.
  BVE_Macro* m = e.DeclareInlineMacro(L"Size", r, 0);
  EXPECT_EQ(m->name, L"inline@Size");
  EXPECT_EQ(m->needsCompiling, 0);
  // The constant's instruction and the return appended behind it.
  EXPECT_EQ(m->list.GetLength(), 2u);
  EXPECT_EQ(m->Seldom().value.GetSigned(0, false, false), 12);
  // Compared under a mask, so that other flags may be set without failing the test.
  EXPECT_EQ(m->Seldom().value.Flags() & 0x201u, 0x201u);
}

TEST(MachineLoader, ResetWithoutComponentUsesTheRoot) {
  struct OneRoot : bve::ComponentTree {
    explicit OneRoot(bve::ComponentView* r) : root(r) {}
    bve::ComponentView* Root() override { return root; }
    bve::ComponentView* root;
  };
  LoadCmpnt c(L"root", 9);
  c.vars = {Decl(L"x", bve::kTypeS32)};
  c.props = {{L"P", L"", L""}};
  OneRoot tree(&c);
  testsupport::ScopedInstall installed(bve::GetServices().components, &tree);
  MachineEngine e;
  // With no component given, the engine binds to the root of the installed tree and loads its
  // variables and properties just as if it had been passed in.
  e.Reset(nullptr, false);
  EXPECT_EQ(e.BoundComponent(), &c);
  EXPECT_NE(e.OwnGlobals().vars.FindName(L"x"), -1);
  EXPECT_NE(e.OwnGlobals().macros.FindName(L"inline@P"), -1);
}

TEST(MachineLoader, RemoveGlobalsFindVariableAndDump) {
  MachineEngine e;
  AddGlobal(e, L"a", bve::kTypeS32, 0, 0x10);
  AddGlobal(e, L"b", bve::kTypeS32, 0, 0x4);
  AddGlobal(e, L"c", bve::kTypeS32, 0, 0x10);
  AddGlobal(e, L"d", bve::kTypeS32, 0, 0x4);
  // Without "all": only the run at the end goes, and b stands before a keeper.
  EXPECT_FALSE(e.RemoveGlobals(0x4, 0x4, false));
  EXPECT_EQ(e.OwnGlobals().vars.GetCount(), 3u);
  // Now "b" goes too, from between "a" and "c", and with no match left the result is true.
  EXPECT_TRUE(e.RemoveGlobals(0x4, 0x4, true));
  EXPECT_EQ(e.OwnGlobals().vars.GetCount(), 2u);
  EXPECT_EQ(e.OwnGlobals().vars.Get(1)->Name(), L"c");

  BVE_Cell cell;
  EXPECT_TRUE(e.FindVariable(L"C", false, true, cell));
  EXPECT_EQ(cell.var->Name(), L"c");
  EXPECT_FALSE(e.FindVariable(L"zz", true, true, cell));

  auto* m = new BVE_Macro;
  m->name = L"Main";
  m->list.Add(new BVE_Instr_Nop);
  // Passed with true and not deleted by the test, as the table now owns the record.
  e.OwnGlobals().macros.Add(m, true);
  // "c" is listed as 10000002 although it now stands at index 1: removing globals does not
  // renumber those that stay, so an id and a place in the table can differ from then on.
  EXPECT_EQ(e.Dump(), L"Var [10000000] = a\nVar [10000002] = c\n\nMacro Main\n    @[0000]  :  Nop\n");
}

TEST(MachineLoader, ScopesAndFrames) {
  MachineEngine a, b;
  // An engine's own scope cannot be popped, so the call reports false and the count stays at 1.
  EXPECT_FALSE(a.PopScope());
  EXPECT_EQ(a.ScopeCount(), 1u);
  a.PushScope(&b, true);
  EXPECT_EQ(&a.Innermost(), &b.OwnGlobals());
  EXPECT_EQ(b.locks, 1);
  a.PushEmptyFrame();
  // Ties the scope to the frame: popping the frame then pops the scope as well, which unlocks `b`
  // once to match the one lock taken by PushScope.
  a.GetTopState()->pushedScope = true;
  // The result tells whether frames remain, not whether one was popped. It is false here after a
  // successful pop and again below, where there is nothing to pop.
  EXPECT_FALSE(a.PopFrame());  // no frames remain
  EXPECT_EQ(a.ScopeCount(), 1u);
  EXPECT_EQ(b.unlocks, 1);
  EXPECT_FALSE(a.PopFrame());

  // A copied frame keeps referring to the caller's variable from its first element.
  BVE_Var callerArr(bve::kTypeS32 | bve::kFlagArray, 0u);
  callerArr.AddDimension(4);
  BVE_Macro rec;
  rec.params.Add(new BVE_Var(bve::kTypeS32, 0x40000000u), true);
  rec.params.Add(new BVE_Var(bve::kTypeS32, 0x40000001u), true);
  auto f = a.BuildFrame(nullptr, &rec, nullptr);
  // Binds the second argument to a variable outside the frame, as passing by reference does. The
  // first stays bound to the frame's own parameter.
  f->args[1] = BVE_Cell(1, 2, &callerArr);
  a.PushFrame(*f);
  BVE_Frame* copy = a.TopFrame();
  // The copy has parameters of its own, so an argument bound to a frame's parameter must be moved
  // over to the copy's. Left alone, it would point into `f`, which is a separate frame.
  EXPECT_EQ(copy->args[0].var, copy->params.Get(0));
  EXPECT_EQ(copy->args[1].var, &callerArr);
  EXPECT_EQ(copy->args[1].index, 0u);
}

}  // namespace

namespace {

// A component chain nested far deeper than any call stack would allow.
class ChainCmpnt : public bve::ComponentView {
 public:
  std::wstring GetName() const override { return name; }
  uint32_t GetHandle() const override { return handle; }
  bve::ComponentView* FirstChild() const override { return child; }
  // Nodes of the chain have no engine, so loading their handles must not depend on one.
  BVE_Core* GetRuntime() override { return nullptr; }
  std::wstring name;
  uint32_t handle = 0;
  ChainCmpnt* child = nullptr;
};

TEST(MachineLoader, DeeplyNestedComponentsLoadWithoutRecursion) {
  const uint32_t depth = 50000;
  // Given its full size at once and not grown afterwards, since the child pointers set below refer
  // to its elements.
  std::vector<ChainCmpnt> chain(depth);
  for (uint32_t i = 0; i < depth; ++i) {
    chain[i].name = L"c" + std::to_wstring(i);
    chain[i].handle = i + 1;
    if (i + 1 < depth) chain[i].child = &chain[i + 1];
  }
  MachineEngine e;
  e.Reset(&chain[0], false);
  EXPECT_EQ(e.OwnGlobals().vars.GetCount(), size_t(depth));  // depth - 1 handles and "this"
  // The last node of the chain, found by a name that differs in case, so the search from the root
  // must also manage the full depth of 50000.
  EXPECT_EQ(chain[0].FindDescendant(L"C49999"), &chain[depth - 1]);
}

}  // namespace
