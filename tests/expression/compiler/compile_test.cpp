#include "expression/compiler/compile.h"

#include <gtest/gtest.h>

#include "compiler_fixture.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/machine/functions.h"

namespace {

using compilertest::CompilerFixture;

TEST_F(CompilerFixture, LiteralResultCarriesTypeValueAndConstantFlag) {
  BVE_InstrList list;
  BVE_Compile compiler;
  ASSERT_TRUE(compiler.CompileToList(&list, L"@exp 5", nullptr, &engine));
  EXPECT_EQ(compiler.Result().Type(), 0x120u);
  EXPECT_EQ(compiler.Result().Flags(), 0x1u);
  EXPECT_EQ(BVE_Var(compiler.Result()).GetSigned(0, false, false), 5);
  EXPECT_EQ(list.GetLength(), 1u);
  EXPECT_EQ(list.GetMaxDepth(), 0u);  // no call slot taken

  // An operation on constants is compiled, not folded: flags 0x3, value 0.
  ASSERT_TRUE(compiler.CompileToList(&list, L"@exp 1+2", nullptr, &engine));
  EXPECT_EQ(compiler.Result().Flags(), 0x3u);
  EXPECT_EQ(BVE_Var(compiler.Result()).GetSigned(0, false, false), 0);
  EXPECT_EQ(list.GetLength(), 3u);  // the list was emptied first
  EXPECT_EQ(list.GetMaxDepth(), 1u);
}

TEST_F(CompilerFixture, FailedCompileKeepsThePreviousResult) {
  BVE_InstrList list;
  BVE_Compile compiler;
  ASSERT_TRUE(compiler.CompileToList(&list, L"@exp 7", nullptr, &engine));
  EXPECT_THROW(compiler.CompileToList(&list, L"@exp nosuchname", nullptr, &engine), BVE_Exception);
  EXPECT_EQ(BVE_Var(compiler.Result()).GetSigned(0, false, false), 7);
}

TEST(CompilerEntryPoints, ParseErrorsAndGrammarIndex) {
  BVE_Compile compiler;
  try {
    compiler.Parse(L"@exp 1 + + 2 )");
    FAIL() << "parsed";
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 7);
    EXPECT_EQ(e.message, 20473);
    EXPECT_GT(e.position, 5);
  }
  std::wstring terminal;
  for (int32_t grammar : {1, 2}) {
    try {
      compiler.ScanToken(L"abc", grammar, terminal);
      FAIL() << grammar;
    } catch (const BVE_Exception& e) {
      EXPECT_EQ(e.code, 4);
      EXPECT_EQ(e.message, 20472);
    }
  }
  EXPECT_EQ(compiler.ScanToken(L"0x1F+", 0, terminal), 4u);
  EXPECT_EQ(terminal, L"integer");
  EXPECT_EQ(compiler.ScanToken(L" x", 0, terminal), 1u);
  EXPECT_EQ(terminal, L"");
}

TEST(CompilerEntryPoints, StandaloneWithoutProjectUsesTheOwnersVariables) {
  compilertest::TestMacro owner(L"calc");
  owner.locals = {compilertest::Decl(L"n", bve::kTypeS16)};
  BVE_InstrList list;
  list.Add(new BVE_Instr_Nop);
  BVE_Compile compiler;
  ASSERT_TRUE(compiler.CompileStandalone(&list, L"@set .n = 4", 0, &owner));
  EXPECT_EQ(list.GetLength(), 4u);  // appended after what the list held
  EXPECT_EQ(compiler.Result().Type(), bve::kTypeS16);
  EXPECT_THROW(compiler.CompileStandalone(&list, L"@set .n = 4", 2, &owner), BVE_Exception);
  // With no rules loaded a literal still reads as itself.
  EXPECT_EQ(compiler.Reform(L"@exp 1", nullptr, nullptr), L"1");
}

TEST(NormaliseExpression, TrimsAndDropsCommentLines) {
  EXPECT_EQ(NormaliseExpression(L"   // a note"), L"");
  EXPECT_EQ(NormaliseExpression(L" \t a + b  \r\n"), L"a + b");
  EXPECT_EQ(NormaliseExpression(L"a // note"), L"a // note");
  EXPECT_EQ(NormaliseExpression(L"   "), L"");
}

TEST(CompilerBeautify, BlanksWhereTheyReadWell) {
  struct Case {
    const wchar_t* text;
    const wchar_t* beautified;
  };
  const Case cases[] = {
      {L"@exp f(  a ,b )", L"f (a,b)"},  // a call keeps the blank after its name
      {L"@exp arr[ 1 ]+x", L"arr[1] + x"},
      {L"@exp a AND b", L"a AND b"},
      {L"@exp NOT a", L"NOT a"},
      {L"@exp -x", L"-x"},
      {L"@exp main.x*(2-y)", L"main.x * (2 - y)"},
      {L"@set x=1 // note \\\\", L"x = 1 // note "},
  };
  for (const Case& c : cases) {
    BVE_Compile compiler;
    compiler.Parse(c.text);
    EXPECT_EQ(compiler.Beautify(), c.beautified) << c.text;
  }
}

// An engine with constants (records with an initial-value text).
class PreprocessTest : public ::testing::Test {
 protected:
  void Constant(const std::wstring& name, const std::wstring& text) {
    auto* r = new BVE_Macro;
    r->name = name;
    r->EditSeldom().source = text;
    r->EditSeldom().value.SetFlags(bve::kVarHasSource);
    engine.Innermost().macros.Add(r, true);
  }
  std::wstring Run(const std::wstring& text) { return compiler.Preprocess(text, 0, &engine); }

  BVE_Core engine;
  BVE_Compile compiler;
};

TEST_F(PreprocessTest, ReplacesConstantNamesOutsideCallsAndMembers) {
  Constant(L"inline@LIMIT", L"10");
  Constant(L"Self", L"Self+1");
  struct Case {
    const wchar_t* text;
    const wchar_t* out;
  };
  const Case cases[] = {
      {L"x+limit", L"x+10"},
      {L"x + limit", L" x+ 10"},  // blanks are copied at once, before a pending name
      {L"limit(1)", L"limit(1)"},
      {L"limit.a", L"limit.a"},
      {L"a.limit", L"a.limit"},
      {L"a::limit", L"a::limit"},
      {L"limit // limit", L" 10"},
      {L"self", L"Self+1"},  // expands once, then stays a name
      {L"limit AND 1", L" 10 AND 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.out) << c.text;
}

TEST_F(PreprocessTest, RunawayExpansionIsRefused) {
  // Each constant doubles the one before: the text would grow without bound.
  Constant(L"c0", L"1");
  for (int i = 1; i < 40; ++i)
    Constant(L"c" + std::to_wstring(i), L"c" + std::to_wstring(i - 1) + L"+c" + std::to_wstring(i - 1));
  EXPECT_THROW(Run(L"c39"), BVE_Exception);
}

TEST(BuiltinFunctions, OneTableSharedWithTheMachine) {
  BVE_Function* const* table = BuiltinFunctionTable();
  EXPECT_EQ(table, BuiltinFunctionTable());
  EXPECT_EQ(table[BVE_FunctionCount], nullptr);
  EXPECT_EQ(FindBuiltinFunction(L"LEFT$"), 0);
  EXPECT_EQ(FindBuiltinFunction(L"int2float"), 49);

  BVE_Compile compiler;
  EXPECT_EQ(compiler.FindFunction(L"sqrt"), -1);
  compiler.AddFunction(table[29]);
  compiler.AddFunction(table[16]);
  EXPECT_EQ(compiler.FindFunction(L"SQRT"), 0);
  EXPECT_EQ(compiler.FindFunction(L"cos"), 1);
}

TEST(CompilerUnwinder, OneInstanceOutlivingItsTables) {
  BVE_Compile_Unwinder& a = BVE_Compile_Unwinder::Install();
  EXPECT_EQ(&a, &BVE_Compile_Unwinder::Install());
  BVE_InstrList list;
  EXPECT_TRUE(a.CompileToList(&list, L"@exp 1", nullptr, nullptr));
}

}  // namespace

namespace {

// The rules of operands and operations, installed for one test.
class CTextTest : public CompilerFixture {
 protected:
  compilertest::InstalledRules rules{R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="glhs" args="1" types="**" only="%opn0"/>
  <rule name="lrhs" args="1" types="**" only="%opn0"/>
  <rule name="grhsP" args="1" types="**" only="GET_PIN(%opn0)"/>
  <rule name="=" args="2" types="***" only="%opn0 = %opn1;"/>
  <rule name="+" args="2" types="***" only="(%opn0 + %opn1)"/>
  <rule name="[]" args="2" types="***" only="%opn0[%opn1]"/>
  <rule name="()" args="1" types="**" only="(%opn0)"/>
  <rule name="&lt;" args="2" types="***" only="(%opn0 &lt; %opn1)"/>
  <rule name="cast:+" args="1" types="fu" only="(float)%opn0"/>
</reformer>)~"};
};

TEST_F(CTextTest, OperandsAndOperationsThroughTheRules) {
  // Globals are named through the variable template (the width of the type
  // limits nothing in a variable's name), locals through their macro.
  EXPECT_EQ(CText(L"@set u32 = u8 + 0b11"), L"QVV_U32 = (QVV_U8 + 3);");
  EXPECT_EQ(CText(L"@exp arr[0x2] + (k)"), L"(QVV_ARR[0x2] + (QVV_K))");
  EXPECT_EQ(CText(L"@exp .x", &main), L"QVL_X");
  EXPECT_EQ(CText(L"@exp $PORTB.3"), L"GET_PIN(B, 3)");
  EXPECT_EQ(CText(L"@exp ::colours.red"), L"16711680");
  EXPECT_EQ(CText(L"@exp str + \"50%\""), L"(QVV_STR + \"50%\")");
  EXPECT_EQ(CText(L"@exp u8 < 3"), L"(QVV_U8 < 3)");
  // The cast rule of an operation rewrites only the operands it matches.
  EXPECT_EQ(CText(L"@exp f + u8"), L"(QVV_F + (float)QVV_U8)");
  // A constant with an initial-value text is replaced by it before parsing.
  engine.DeclareInlineMacro(L"limit", L"2 + 1", 0);
  EXPECT_EQ(CText(L"@exp u8 + LIMIT"), L"((QVV_U8 + 2) + 1)");  // as text, not as a value
}

// A renewed compiler compiles as a new one does, whatever it did before: a
// C-text compile that failed half way (operands left on its stack), its
// own bounds-check and API-call switches, a target and functions of its own.
TEST_F(CTextTest, RenewedCompilerCompilesAsANewOne) {
  const wchar_t* const statements[] = {
      L"@set u32 = u8 + 0b11",
      L"@exp arr[5]",  // out of range only while bounds are checked
      L"@exp (str)",   // refused outside API calls
      L"@exp sqrt(81.0) + cos(0.0)",
      L"@set arr[u8 % 3] = (u32 * 2) - s16",
      L"@exp nosuch + 1",
  };
  auto describe = [this](BVE_Compile& compiler, const std::wstring& statement) {
    BVE_InstrList list;
    try {
      compiler.CompileToList(&list, statement, nullptr, &engine);
    } catch (const BVE_Exception& e) {
      return L"error " + std::to_wstring(e.code) + L" " + std::to_wstring(e.message) + L" " + e.detail;
    }
    const BVE_Var& r = compiler.Result();
    return list.Listing() + L"| " + std::to_wstring(r.Type()) + L" " + std::to_wstring(r.Flags()) + L" " +
           std::to_wstring(r.DimCount()) + L" " + std::to_wstring(list.GetMaxDepth());
  };
  BVE_Function* const* table = BuiltinFunctionTable();
  for (const wchar_t* statement : statements) {
    SCOPED_TRACE(statement);
    BVE_Compile fresh;
    const std::wstring expected = describe(fresh, statement);
    BVE_Compile used;
    used.SetBoundsCheck(false);
    used.SetApiCallFlag(true);
    used.SetTarget(&target);
    used.AddFunction(table[FindBuiltinFunction(L"sqrt")]);
    used.SetSwitches(true, false);
    EXPECT_THROW(used.CompileText(L"@exp u8 + (u32 + nosuch)", nullptr, &engine), BVE_Exception);
    EXPECT_NE(used.OperandDepth(), 0u);
    used.Renew();
    EXPECT_EQ(used.OperandDepth(), 0u);
    EXPECT_EQ(used.FindFunction(L"sqrt"), -1);
    EXPECT_FALSE(used.CTextOn());
    EXPECT_EQ(describe(used, statement), expected);
    // And again, renewed after a compile of instructions.
    used.Renew();
    EXPECT_EQ(describe(used, statement), expected);
  }
}

// "%siz" names the length of a variable of one dimension left: a global
// through the variable template, a local through its macro, a subscripted
// one with the subscripts as suffix; anything else gives its element count.
class StringLengthTextTest : public CompilerFixture {
 protected:
  compilertest::InstalledRules rules{R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="lrhs" args="1" types="**" only="%opn0"/>
  <rule name="[]" args="2" types="***" only="%opn0[%opn1]"/>
  <rule name="+" args="2" types="***" only="%siz0+%siz1"/>
</reformer>)~"};
};

TEST_F(StringLengthTextTest, SizeNamesTheLengthOfTheVariable) {
  struct Case {
    const wchar_t* statement;
    bool inMain;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"@exp str + str2", false, L"QVVsz_STR+QVVsz_STR2"},
      {L"@exp arr + arr2", false, L"QVVsz_ARR+QVVsz_ARR2"},
      {L"@exp str + names[1]", false, L"QVVsz_STR+QVVsz_NAMES_1"},
      {L"@exp .s + str", true, L"QVLsz_S+QVVsz_STR"},
      {L"@exp names + names", false, L"16+16"},  // two dimensions left
      {L"@exp u8 + 1", false, L"1+1"},
      {L"@exp str + \"abc\"", false, L"QVVsz_STR+4"},  // a literal has no variable
  };
  for (const Case& c : cases)
    EXPECT_EQ(CText(c.statement, c.inMain ? &main : nullptr), c.want) << c.statement;
}

}  // namespace

namespace {

TEST_F(CompilerFixture, PropertyValuesCompileAsInlineMacros) {
  {
    bve::InlineExpressionCompiler compiler;
    testsupport::ScopedInstall installed(bve::GetServices().compiler, &compiler);
    root.properties = {{L"speed", L"  u8 / 4 ", L""}, {L"broken", L"1 +", L""}};
    engine.Reset(&root, true);
  }

  const BVE_ObjPtrs<BVE_Macro>& macros = engine.Innermost().macros;
  const BVE_Macro* speed = macros.Get(size_t(macros.FindName(L"inline@speed")));
  EXPECT_EQ(speed->Seldom().source, L"u8 / 4");
  EXPECT_EQ(speed->Seldom().value.Type(), 0x120u);  // typed by its compiled result
  EXPECT_FALSE(speed->Seldom().value.Flags() & bve::kVarFailed);
  EXPECT_TRUE(macros.Get(size_t(macros.FindName(L"inline@broken")))->Seldom().value.Flags() & bve::kVarFailed);

  const compilertest::Outcome o = Run(L"@exp speed * 2");
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.code;
  EXPECT_EQ(o.value.GetUnsigned(0, false), 100u);
}

}  // namespace
