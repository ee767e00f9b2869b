// Calls compiled from text and run on an engine: built-in functions, macros
// with parameters and a return value (also recursive), library macros,
// component macros (repeated over a string's characters) and API calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "compiler_fixture.h"
#include "expression/machine/functions.h"
#include "expression/machine/instr_call.h"

namespace {

using compilertest::CompilerFixture;
using compilertest::Decl;
using compilertest::Outcome;
using compilertest::RunnableComponent;
using compilertest::TestComponent;
using compilertest::TestMacro;

// A macro that calls into a library.
class LibraryMacro : public TestMacro {
 public:
  using TestMacro::TestMacro;
  std::wstring GetDllInfo(uint16_t& descriptor) const override {
    descriptor = L'c';
    return L"libnothing.so";
  }
};

class CallsTest : public CompilerFixture {
 protected:
  CallsTest() {
    twice.params = {Decl(L"x", bve::kTypeS32)};
    twice.locals = {Decl(L"Return", bve::kTypeS32)};
    count.params = {Decl(L"n", bve::kTypeS32)};
    count.locals = {Decl(L"Return", bve::kTypeU32)};
    letter.params = {Decl(L"c", bve::kTypeChar), Decl(L"d", bve::kTypeChar)};
    letter.locals = {Decl(L"Return", bve::kTypeU32)};
    fill.params = {Decl(L"c", bve::kTypeU8), Decl(L"buffer", bve::kTypeU8 | bve::kFlagArray, {4})};
    byRef.params = {Decl(L"out", bve::kTypeS32 | bve::kFlagByRef)};
    root.macros = {&main, &twice, &count, &letter, &fill, &byRef, &noReturn};
    root.globals.push_back(compilertest::Initial(Decl(L"calls", bve::kTypeU32), 0));
    root.properties.clear();  // the program's first macro is "main"

    blink.params = {Decl(L"c", bve::kTypeChar), Decl(L"n", bve::kTypeU32)};
    blink.locals = {Decl(L"Return", bve::kTypeU32)};
    // The same with the character last.
    blinkLast.params = {Decl(L"n", bve::kTypeU32), Decl(L"c", bve::kTypeChar)};
    blinkLast.locals = {Decl(L"Return", bve::kTypeU32)};
    pump.globals = {compilertest::Initial(Decl(L"sum", bve::kTypeU32), 0),
                    compilertest::Initial(Decl(L"calls", bve::kTypeU32), 0)};
    pump.macros = {&blink, &libBlink, &blinkLast};
    pump.exposed = {{L"blink", L"", 0}, {L"lib", L"", 0}, {L"blinklast", L"", 0}};
    libBlink.params = {Decl(L"buffer", bve::kTypeU8 | bve::kFlagArray, {4}), Decl(L"c", bve::kTypeChar)};
    pump.next = &child;
    root.children = {&pump, &child};
    pump.runtime.Reset(&pump, false);
    engine.Reset(&root, false);

    Body(engine, L"twice", &twice, {L"@set .Return = .x * 2"});
    Body(engine, L"count", &count, {L"@set calls = calls + 1", L"@set .Return = .n == 0 || count(.n - 1)"});
    Body(engine, L"letter", &letter, {L"@set .Return = .c * 256 + .d"});
    Body(pump.runtime, L"blink", &blink, {L"@set sum = sum * 256 + .c + .n", L"@set calls = calls + 1"});
    Body(pump.runtime, L"blinklast", &blinkLast, {L"@set sum = sum * 256 + .c + .n", L"@set calls = calls + 1"});
  }

  // Compiles the statements, in order, as the macro's code on the engine.
  void Body(BVE_Core& on, const std::wstring& name, TestMacro* macro, std::vector<std::wstring> statements) {
    BVE_Macro* record = on.Innermost().macros.Get(size_t(on.Innermost().macros.FindName(name)));
    record->list.Clear();
    for (const std::wstring& s : statements) {
      BVE_InstrList part;
      BVE_Compile compiler;
      compiler.CompileToList(&part, s, macro, &on);
      record->list.Append(part, false);
    }
    record->list.Add(new BVE_Instr_Return);
    record->list.Link();
  }

  uint64_t PumpGlobal(const std::wstring& name) {
    auto& vars = pump.runtime.Innermost().vars;
    return vars.Get(size_t(vars.FindName(name)))->GetUnsigned(0, false);
  }

  TestMacro twice{L"twice"}, count{L"count"}, letter{L"letter"}, fill{L"fill"}, byRef{L"byref"},
      noReturn{L"noreturn"};
  LibraryMacro libBlink{L"lib"};
  TestMacro blink{L"blink"}, blinkLast{L"blinklast"};
  RunnableComponent pump{L"pump", 7};
};

TEST_F(CallsTest, BuiltInFunctionsRunWithTheirArguments) {
  struct Case {
    const wchar_t* statement;
    double value;
  };
  const Case cases[] = {
      {L"@exp sqrt(16.0)", 4.0},       {L"@exp sqrt(f * 10.0)", 5.0}, {L"@exp Length$(\"abcd\")", 4.0},
      {L"@exp length$(str) + 1", 3.0},  // "ab": a call's result feeds an operator
      {L"@exp Length$(\"\")", 0.0},
      // The parameter is a resizable array of 20: a longer text passes whole.
      {L"@exp Length$(\"abcdefghijklmnopqrstuvwxyz0123\")", 30.0},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.statement);
    ASSERT_FALSE(o.threw || o.runThrew) << c.statement << " " << o.error.message;
    EXPECT_DOUBLE_EQ(o.value.GetFloat(0, false), c.value) << c.statement << "\n" << o.listing;
    EXPECT_EQ(o.stackAfter, 1u) << c.statement;
  }
}

TEST_F(CallsTest, MacrosPassArgumentsAndReturnTheirValue) {
  Outcome o = Run(L"@exp twice(21) + twice(s16)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  EXPECT_EQ(o.value.GetSigned(0, false, false), 42 + 2000);
  EXPECT_EQ(o.result.Type(), bve::kTypeS32);

  // A nested call in an argument: the inner result reaches the outer macro.
  o = Run(L"@exp twice(twice(3))");
  ASSERT_FALSE(o.threw || o.runThrew);
  EXPECT_EQ(o.value.GetSigned(0, false, false), 12);

  // A macro is called by its name in any case, each call the macro it names,
  // and its call instruction names the macro as the macro's record spells it.
  o = Run(L"@exp TWICE(Count(0) + 20) + letter(1, 0)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  EXPECT_EQ(o.value.GetSigned(0, false, false), 42 + 256);
  for (const wchar_t* call : {L"=twice(x 1)", L"=count(x 1)", L"=letter(x 2)"})
    EXPECT_NE(o.listing.find(call), std::wstring::npos) << call;
  EXPECT_EQ(o.listing.find(L"TWICE"), std::wstring::npos);
  EXPECT_EQ(o.listing.find(L"Count"), std::wstring::npos);
}

TEST_F(CallsTest, RecursiveMacrosKeepOneFramePerCall) {
  const Outcome o = Run(L"@exp count(5)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  EXPECT_EQ(o.value.GetUnsigned(0, false), 1u);
  EXPECT_EQ(Global(L"calls")->GetUnsigned(0, false), 6u);  // 5, 4, ..., 0
}

TEST_F(CallsTest, StringLiteralPassesItsFirstCharacterOnlyOnce) {
  // The first literal passes 'x'; the second is checked as it stands and a
  // string cannot go to a char parameter.
  Outcome o = Run(L"@exp letter(\"xyz\", 'a')");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  EXPECT_EQ(o.value.GetUnsigned(0, false), uint64_t('x') * 256 + 'a');
  o = Run(L"@exp letter(\"x\", \"y\")");
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(o.error.message, 20481);
}

TEST_F(CallsTest, ArgumentChecksByCallKind) {
  struct Case {
    const wchar_t* statement;
    bool accepted;
  };
  const Case cases[] = {
      {L"@call fill(1, 0)", false},     // a plain macro takes no 0 for an array
      {L"@call lib(0, \"ab\")", true},  // a library macro of the macro table takes 0 and one character
      {L"@call pump::lib(0, 'a')", true},
      {L"@call pump::lib(0, \"ab\")", false},  // a library component macro converts no string
      {L"@call byref(s16)", true},             // a by-reference parameter takes a variable
      {L"@call byref(1)", false},
      {L"@call byref(arr[1])", true},
      {L"@call byref(twice(1))", false},  // a computed value cannot be written back
  };
  root.macros.push_back(&libBlink);
  engine.Reset(&root, false);
  for (const Case& c : cases) {
    const Outcome o = Run(c.statement, false, false);
    EXPECT_EQ(!o.threw, c.accepted) << c.statement << " " << o.error.message;
    if (o.threw) {
      EXPECT_EQ(o.error.code, 13) << c.statement;
    }
  }
}

TEST_F(CallsTest, LibraryMacrosCompileToLibraryCalls) {
  root.macros.push_back(&libBlink);
  engine.Reset(&root, false);
  // One library call, to the macro's library with both arguments; no macro call.
  auto callsLibrary = [](const Outcome& o, const wchar_t* call) {
    EXPECT_EQ(std::count(o.opcodes.begin(), o.opcodes.end(), bve::Opcode::DllCall), 1) << o.listing;
    EXPECT_EQ(std::count(o.opcodes.begin(), o.opcodes.end(), bve::Opcode::Macro), 0) << o.listing;
    EXPECT_NE(o.listing.find(call), std::wstring::npos) << o.listing;
  };
  Outcome o = Run(L"@call lib(0, 'q')", false, false);
  ASSERT_FALSE(o.threw) << o.error.message;
  callsLibrary(o, L"lib:DLLc[libnothing.so](x 2)");
  o = Run(L"@call pump::lib(0, 'q')", false, false);
  ASSERT_FALSE(o.threw) << o.error.message;
  callsLibrary(o, L"DLLc[libnothing.so](x 2)");
}

TEST_F(CallsTest, ComponentMacroRepeatsOverTheCharactersOfAString) {
  struct Case {
    const char* what;
    const wchar_t* call;
  } cases[] = {
      {"the repeated argument first", L"@call pump::blink(\"abc\", 1)"},
      {"the repeated argument last", L"@call pump::blinklast(1, \"abc\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t callsBefore = PumpGlobal(L"calls");
    const Outcome o = Run(c.call);
    ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
    EXPECT_EQ(PumpGlobal(L"calls") - callsBefore, 3u);
    // 'a' + 1, 'b' + 1, 'c' + 1 in order, shifted in from the right.
    EXPECT_EQ(PumpGlobal(L"sum") & 0xFFFFFFu, 0x626364u);
    EXPECT_EQ(o.stackAfter, 1u);  // one result for the whole call
  }
}

TEST_F(CallsTest, ComponentMacroWithACharacterRunsOnce) {
  const Outcome o = Run(L"@exp pump::blink('z', 0)");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message << "\n" << o.listing;
  EXPECT_EQ(PumpGlobal(L"calls"), 1u);
  EXPECT_EQ(PumpGlobal(L"sum"), uint64_t('z'));
  EXPECT_EQ(o.result.Type(), bve::kTypeU32);
}

TEST_F(CallsTest, ApiCallsGoThroughTheirNode) {
  Outcome o = Run(L"@exp ::math.twice(u32) + 1");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  EXPECT_EQ(o.value.GetUnsigned(0, false), 15u);
  EXPECT_EQ(api.twice.seen, std::vector<uint32_t>{0});

  // The argument is written back only through a parameter that is not a
  // read-only input: a string then mixes with a scalar.
  EXPECT_TRUE(Run(L"@exp ::Math.Twice(str)", false, false).threw);
  api.twice.readOnly = false;
  EXPECT_FALSE(Run(L"@exp ::Math.Twice(str)", false, false).threw);
}

TEST_F(CallsTest, CallErrorsNameTheCall) {
  struct Case {
    const wchar_t* statement;
    int32_t code;
    int32_t message;
    const wchar_t* detail;
  };
  const Case cases[] = {
      {L"@exp nosuch(1)", 9, 20486, L"nosuch"},
      {L"@exp main(1, 2)", 9, 20486, L"main"},  // the entry macro is no callable macro
      {L"@exp MAIN(1, 2)", 9, 20486, L"MAIN"},  // in any case
      {L"@exp twice()", 13, 20479, L"twice"},
      {L"@exp twice(1, 2)", 13, 20480, L"twice"},
      {L"@exp twice(str)", 13, 20481, L"twice"},
      {L"@exp TWICE(1, 2)", 13, 20480, L"TWICE"},  // named as the call writes it
      {L"@call nobody::blink(1)", 9, 20482, L"nobody::blink"},
      {L"@call pump::blink(1)", 13, 20483, L"pump::blink"},
      {L"@call pump::blink(1, 2, 3)", 13, 20484, L"pump::blink"},
      {L"@call pump::blink(arr, 2)", 13, 20485, L"pump::blink"},
      {L"@exp sqrt()", 13, 20487, L"sqrt"},
      {L"@exp sqrt(1.0, 2.0)", 13, 20488, L"sqrt"},
      {L"@exp sqrt(str)", 13, 20489, L"sqrt"},
      {L"@exp ::Time.Now()", 9, 20478, L"Time.Now"},
      {L"@exp ::Math.Twice()", 13, 20479, L"Math.Twice"},
      {L"@exp ::Math.Twice(1, str)", 13, 20480, L"Math.Twice"},  // counted before any check
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.statement, false, false);
    ASSERT_TRUE(o.threw) << c.statement;
    EXPECT_EQ(o.error.code, c.code) << c.statement;
    EXPECT_EQ(o.error.message, c.message) << c.statement;
    EXPECT_EQ(o.error.detail, c.detail) << c.statement;
  }
  EXPECT_TRUE(api.twice.seen.empty());
}

TEST_F(CallsTest, MacroWithoutReturnIsVoid) {
  Outcome o = Run(L"@call noreturn()", false, false);
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.Type(), 0u);
  o = Run(L"@exp noreturn() + 1", false, false);
  EXPECT_TRUE(o.threw);
}

TEST_F(CallsTest, CallSlotsAreReusedAfterACallEnds) {
  BVE_InstrList list;
  BVE_Compile compiler;
  compiler.CompileToList(&list, L"@exp twice(twice(1)) + twice(2)", nullptr, &engine);
  // Outer call slot 0, its nested call 1; the sibling after it takes 1 again;
  // the addition takes the next.
  EXPECT_EQ(compiler.HighestCallSlot(), 3u);
  EXPECT_NE(list.Listing().find(L"[01]=twice(x 1)"), std::wstring::npos) << list.Listing();
}

TEST_F(CallsTest, FunctionsOfTheCompilerOutliveIt) {
  BVE_InstrList list;
  {
    BVE_Compile compiler;
    compiler.AddFunction(BuiltinFunctionTable()[FindBuiltinFunction(L"sqrt")]);
    compiler.CompileToList(&list, L"@exp sqrt(81.0)", nullptr, &engine);
  }
  BVE_Macro* record = engine.Innermost().macros.Get(0);
  record->list.Clear();
  record->list.Append(list, false);
  record->list.Link();
  engine.PushMacroFrame(record, nullptr);
  engine.Run(0, 0, nullptr);
  ASSERT_EQ(engine.StackDepth(), 1u);
  EXPECT_DOUBLE_EQ(engine.Peek(0).GetFloat(), 9.0);
  while (engine.FrameCount() != 0) engine.PopFrame();
}

// The call rules, installed for one test.
class CallTextTest : public CallsTest {
 protected:
  compilertest::InstalledRules rules{R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="+" args="2" types="***" only="(%opn0 + %opn1)"/>
  <rule name="fa" args="1" types="**" only="%opn0"/>
  <rule name="f," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="f()" args="2" types="***" only="%opn0(%opn1)"/>
  <rule name="f():Left$" args="2" types="***" only="LEFT(%opn1)"/>
  <rule name="ma" args="1" types="**" only="%opn0"/>
  <rule name="m," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="m()" args="2" types="***" only="%opn0(%opn1)"/>
  <rule name="dll()" args="2" types="***" only="DLL_%opn0(%opn1)"/>
  <rule name="ca" args="1" types="**" only="%opn0"/>
  <rule name="c," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="c()" args="2" types="***" only="%opn0(%opn1)"/>
  <rule name="c+c" args="2" types="**" only="%opn0; %opn1"/>
  <rule name="ia" args="1" types="**" only="%opn0"/>
  <rule name="i," args="2" types="**" only="%opn0, %opn1"/>
  <rule name="i()" args="2" types="***" only="%opn0(%opn1)"/>
</reformer>)~"};
};

TEST_F(CallTextTest, CallsThroughTheRules) {
  root.macros.push_back(&libBlink);
  engine.Reset(&root, false);
  struct Case {
    const wchar_t* statement;
    const wchar_t* text;
  };
  const Case cases[] = {
      {L"@exp sqrt(f) + 1.0", L"(float32_sqrt(QVV_F) + 1.0)"},  // the function's own template
      {L"@exp Left$(str, 2)", L"LEFT(QVV_STR, 2)"},             // the function's own rule
      {L"@exp Length$(str)", L"QVI_GETLENGTH(QVV_STR)"},        // the function's own template
      {L"@exp twice(u8)", L"QVM_twice(QVV_U8)"},                // plain macro
      {L"@call lib(0, \"ab\")", L"DLL_QVM_lib(0, 'a')"},        // library macro: one character
      {L"@call pump::blink(\"ab\", 1)", L"QVD_pump_blink('a', 1); QVD_pump_blink('b', 1)"},
      {L"@exp ::Math.Twice(u8)", L"QVAPI_Math.Twice(QVV_U8)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CText(c.statement), c.text) << c.statement;
}

}  // namespace
