#include "expression/compiler/calculation.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "compiler_fixture.h"
#include "expression/compiler/threadengine.h"
#include "expression/reformer/rule_loader.h"
#include "uiseam/texts.h"

namespace {

using compilertest::CompilerFixture;

// A string table with the texts of a few message ids.
std::wstring MessageTable(uint32_t id) {
  switch (id) {
    case 20473: return L"Syntax error";
    case 20491: return L"Unknown variable";
    case 20661: return L"The expression did not finish";
    default: return L"";
  }
}

// Compiles the text with a compiler of its own into `list`: false when it
// fails.
bool CompileFresh(BVE_Compile& fresh, BVE_InstrList& list, const std::wstring& text, bve::ExprMode mode,
                  BVE_Core& engine) {
  try {
    fresh.CompileToList(&list, bve::ModeStatement(mode, text), nullptr, &engine);
  } catch (const BVE_Exception&) {
    return false;
  }
  return true;
}

class CalculationTest : public CompilerFixture {
 protected:
  CalculationTest() { SetStringLookup(&MessageTable); }
  ~CalculationTest() override { SetStringLookup(nullptr); }
};

TEST_F(CalculationTest, EmptyAndCommentedTextsCompileToNothing) {
  const struct {
    const wchar_t* text;
    bve::ExprMode mode;
    const wchar_t* stored;
  } cases[] = {
      {L"", bve::ExprMode::kExpression, L""},
      {L"   \t ", bve::ExprMode::kAssign, L""},
      {L"  // u8 = 1 ", bve::ExprMode::kAssign, L"// u8 = 1"},
      {L" u8 + 1 ", bve::ExprMode::kNone, L"u8 + 1"},  // no mode: nothing to compile
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation calc;
    ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
    EXPECT_EQ(calc.Compile(c.text, c.mode, &engine, nullptr, false), 0);
    EXPECT_TRUE(calc.IsCompiled());
    EXPECT_EQ(calc.GetInstructionsOn(&engine)->GetLength(), 0u);
    EXPECT_EQ(calc.GetResultVar().Type(), 0u);
    EXPECT_EQ(calc.GetMode(), bve::ExprMode::kNone);
    EXPECT_EQ(calc.GetText(), c.stored);
    EXPECT_EQ(calc.Reform(nullptr), L"");
  }
}

TEST_F(CalculationTest, CompiledProgramIsKeptForTheSameTextAndMode) {
  Calculation calc;
  ASSERT_EQ(calc.Compile(L"  u8+1 ", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  EXPECT_EQ(calc.GetText(), L"u8 + 1");  // regenerated
  EXPECT_EQ(calc.GetResultVar().Type(), 0x120u);
  const std::wstring listing = calc.GetInstructionsOn(&engine)->Listing();

  // Without an engine the name cannot resolve, so only a kept program
  // succeeds: the same text in the same mode is not compiled again.
  EXPECT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, nullptr, nullptr, false), 0);
  EXPECT_EQ(calc.GetInstructionsOn(&engine)->Listing(), listing);
  // Forced, or spaced differently, it compiles again.
  EXPECT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, nullptr, nullptr, true),
            bve::kErrUnknownName);
  ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  EXPECT_EQ(calc.Compile(L"u8  +  1", bve::ExprMode::kExpression, nullptr, nullptr, false),
            bve::kErrUnknownName);
}

TEST_F(CalculationTest, RegeneratedTextIsTheSameHoweverItIsReached) {
  // The regenerated text of a compile is made when it is first needed: from
  // the tree this thread keeps of its last compile, or by parsing the text
  // again once another compile took that place. Either way it is what the
  // syntax check stores, and a compile of exactly that text keeps the
  // program (without an engine the names could not resolve again).
  const struct {
    const wchar_t* text;
    bve::ExprMode mode;
  } cases[] = {
      {L"  u8+1 ", bve::ExprMode::kExpression},
      {L"u32=(u8 *2)+ arr[ 1 ]%3", bve::ExprMode::kAssign},
      {L"u8>1  and  u32 <= 0x10 || not(u8 == 2)", bve::ExprMode::kExpression},
      {L"str +\"a  b\"", bve::ExprMode::kExpression},
      // A note after the expression is part of the text.
      {L"u8+1   //  a note", bve::ExprMode::kExpression},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation checked;
    ASSERT_EQ(checked.Check(c.text, c.mode, false), 0);
    const std::wstring regenerated = checked.GetText();

    Calculation fromTree, reparsed, other;
    ASSERT_EQ(reparsed.Compile(c.text, c.mode, &engine, nullptr, false), 0);
    ASSERT_EQ(fromTree.Compile(c.text, c.mode, &engine, nullptr, false), 0);
    const Calculation copy(reparsed);
    // The kept tree compares without making the text.
    EXPECT_EQ(fromTree.Compile(regenerated, c.mode, nullptr, nullptr, false), 0);
    EXPECT_EQ(fromTree.GetText(), regenerated);
    EXPECT_EQ(reparsed.Compile(regenerated + L" ", c.mode, nullptr, nullptr, false), bve::kErrUnknownName);
    ASSERT_EQ(reparsed.Compile(c.text, c.mode, &engine, nullptr, false), 0);
    ASSERT_EQ(other.Compile(L"u8", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
    EXPECT_EQ(reparsed.Compile(regenerated, c.mode, nullptr, nullptr, false), 0);
    EXPECT_EQ(reparsed.GetText(), regenerated);
    EXPECT_EQ(copy.GetText(), regenerated);
    EXPECT_EQ(other.GetText(), L"u8");
  }
}

TEST_F(CalculationTest, ThreadsReadingOneCompiledTextAllGetItsRegeneratedForm) {
  // A compiled Calculation is read from several threads at once (views,
  // the debugger): the first reader makes the text, the others must see
  // either nothing made yet or the finished text, and copies taken meanwhile
  // give the same text.
  const std::wstring texts[] = {L"  u8+1 ", L"u8>1  and  u32 <= 0x10", L"str +\"a  b\""};
  std::vector<std::wstring> expected;
  std::vector<Calculation> calcs(std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    Calculation checked;
    ASSERT_EQ(checked.Check(texts[i], bve::ExprMode::kExpression, false), 0);
    expected.push_back(checked.GetText());
    ASSERT_EQ(calcs[i].Compile(texts[i], bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  }
  std::vector<std::vector<std::wstring>> seen(4);
  std::vector<std::thread> readers;
  for (size_t t = 0; t < seen.size(); ++t)
    readers.emplace_back([&, t] {
      for (const Calculation& calc : calcs) {
        const Calculation copy(calc);
        seen[t].push_back(calc.GetText());
        seen[t].push_back(copy.GetText());
      }
    });
  for (std::thread& reader : readers) reader.join();
  for (const auto& texts_seen : seen)
    for (size_t i = 0; i < texts_seen.size(); ++i) EXPECT_EQ(texts_seen[i], expected[i / 2]) << i;
}

TEST_F(CalculationTest, AnotherModeCompilesTheSameTextAgain) {
  // "u8" as a value pushes it; as an assignable target it is not a value
  // statement. A program compiled for one mode never runs for the other.
  Calculation calc;
  ASSERT_EQ(calc.Compile(L"u8", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  const std::wstring asValue = calc.GetInstructionsOn(&engine)->Listing();
  Calculation target;
  ASSERT_EQ(target.Compile(L"u8", bve::ExprMode::kTarget, &engine, nullptr, false), 0);
  const std::wstring asTarget = target.GetInstructionsOn(&engine)->Listing();

  ASSERT_EQ(calc.Compile(L"u8", bve::ExprMode::kTarget, &engine, nullptr, false), 0);
  EXPECT_EQ(calc.GetMode(), bve::ExprMode::kTarget);
  EXPECT_EQ(calc.GetInstructionsOn(&engine)->Listing(), asTarget);

  // A text stored with another mode (no syntax check) drops the program too.
  ASSERT_EQ(calc.Compile(L"u8", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  ASSERT_EQ(calc.Check(L"u8", bve::ExprMode::kTarget, true), 0);
  EXPECT_FALSE(calc.IsCompiled());
  EXPECT_EQ(calc.GetInstructionsOn(&engine)->Listing(), asTarget);
  ASSERT_EQ(calc.Check(L"u8", bve::ExprMode::kExpression, true), 0);
  EXPECT_EQ(calc.GetInstructionsOn(&engine)->Listing(), asValue);
}

TEST_F(CalculationTest, FailedCompileKeepsTheTextAndReportsTheMessage) {
  const struct {
    const wchar_t* text;
    int32_t code;
    const wchar_t* error;
  } cases[] = {
      {L"nosuch + 1", bve::kErrUnknownName, L"Unknown variable : nosuch"},
      {L"u8 +", bve::kErrParse, L"Syntax error"},  // no detail: the message alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation calc;
    ASSERT_EQ(calc.Compile(L"u32", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
    EXPECT_EQ(calc.Compile(c.text, bve::ExprMode::kExpression, &engine, nullptr, false), c.code);
    EXPECT_EQ(calc.GetError(), c.error);
    EXPECT_EQ(calc.GetText(), L"u32");
    EXPECT_EQ(calc.GetMode(), bve::ExprMode::kExpression);
    EXPECT_EQ(calc.GetResultVar().Type(), bve::kTypeU32);
    EXPECT_FALSE(calc.IsCompiled());
    // The next request compiles the stored text again.
    ASSERT_NE(calc.GetInstructionsOn(&engine), nullptr);
    EXPECT_EQ(calc.GetError(), L"");
  }
  // A message the language does not hold still names its id.
  SetStringLookup(nullptr);
  Calculation calc;
  EXPECT_EQ(calc.Compile(L"1 +", bve::ExprMode::kExpression, &engine, nullptr, false), bve::kErrParse);
  EXPECT_EQ(calc.GetError(), L"error 20473");
}

// Compiles through Calculations on one thread use one compiler after
// another's failure or success: each gives the program and result that a
// new compiler gives for its text.
TEST_F(CalculationTest, EveryCompileGivesWhatANewCompilerGives) {
  const struct {
    const wchar_t* text;
    bve::ExprMode mode;
  } texts[] = {
      {L"u32 = u8 * (2 + arr[1])", bve::ExprMode::kAssign},
      {L"u8 + (u32 + nosuch)", bve::ExprMode::kExpression},  // fails with operands on the stack
      {L"u8 > 1 && u32 <= 0x10", bve::ExprMode::kExpression},
      {L"u8 +", bve::ExprMode::kExpression},  // fails to parse
      {L"str + \"ab\"", bve::ExprMode::kExpression},
      {L"arr[7]", bve::ExprMode::kExpression},  // out of range
      {L"f = g / 2.5", bve::ExprMode::kAssign},
  };
  Calculation one;
  for (int round = 0; round < 2; ++round) {
    for (const auto& t : texts) {
      SCOPED_TRACE(t.text);
      BVE_InstrList list;
      BVE_Compile fresh;
      const bool ok = CompileFresh(fresh, list, t.text, t.mode, engine);
      Calculation own;
      for (Calculation* calc : {&one, &own}) {
        EXPECT_EQ(calc->Compile(t.text, t.mode, &engine, nullptr, false) == 0, ok);
        if (!ok) continue;
        BVE_InstrList* compiled = calc->GetInstructionsOn(&engine);
        ASSERT_NE(compiled, nullptr);
        EXPECT_EQ(compiled->Listing(), list.Listing());
        EXPECT_EQ(compiled->GetMaxDepth(), list.GetMaxDepth());
        EXPECT_EQ(calc->ResultVar().Type(), fresh.Result().Type());
        EXPECT_EQ(calc->ResultVar().Flags(), fresh.Result().Flags());
      }
    }
  }
}

// The same over a program of many globals, whose lookups the compile
// hashes once for the whole statement: statements of more names than are
// hashed at once, names in another case, names of the statement before at
// other places, and failures part way through the walk all find the
// variables a new compiler finds.
TEST(CalculationManyGlobals, EveryCompileGivesWhatANewCompilerGives) {
  BVE_Core engine;
  auto add = [&](const std::wstring& name, uint32_t type, uint32_t dimension) {
    auto* var = new BVE_Var(name, type, BVE_Value(int64_t(0)));
    if (dimension) var->AddDimension(dimension);
    var->SetFlags(bve::kVarAssigned);
    var->SetId(BVE_ID_GLOBAL | uint32_t(engine.OwnGlobals().vars.GetCount()));
    engine.OwnGlobals().vars.Add(var, true);
  };
  const size_t count = BVE_ObjPtrs<BVE_Var>::kPrefetchFrom + 100;
  for (size_t i = 0; i < count; ++i) add(L"level_" + std::to_wstring(i), bve::kTypeS32, 0);
  add(L"table", bve::kTypeS32 | bve::kFlagArray, 64);
  std::wstring many = L"level_1 = level_2";
  for (int i = 3; i < 3 + 2 * int(BVE_ObjPtrs<BVE_Var>::kPrefetchBatch); ++i) many += L" + level_" + std::to_wstring(i * 7);
  const struct {
    std::wstring text;
    bve::ExprMode mode;
  } texts[] = {
      {L"level_0 = level_1 + level_2 * level_3", bve::ExprMode::kAssign},
      {L"level_3 = level_2 + level_1 * level_0", bve::ExprMode::kAssign},
      {L"LEVEL_600 = table[Level_599 % 64] - level_598", bve::ExprMode::kAssign},
      {many, bve::ExprMode::kAssign},
      {L"level_5 + (level_6 + nosuch)", bve::ExprMode::kExpression},  // fails part way
      {L"level_7 > level_8 && level_9 <= table[level_10]", bve::ExprMode::kExpression},
      {L"level_11 +", bve::ExprMode::kExpression},  // fails to parse
      {L"table[level_12] = level_13 / (level_14 + 1)", bve::ExprMode::kAssign},
  };
  Calculation one;
  for (int round = 0; round < 2; ++round) {
    for (const auto& t : texts) {
      SCOPED_TRACE(t.text);
      BVE_InstrList list;
      BVE_Compile fresh;
      const bool ok = CompileFresh(fresh, list, t.text, t.mode, engine);
      EXPECT_EQ(one.Compile(t.text, t.mode, &engine, nullptr, false) == 0, ok);
      if (!ok) continue;
      BVE_InstrList* compiled = one.GetInstructionsOn(&engine);
      ASSERT_NE(compiled, nullptr);
      EXPECT_EQ(compiled->Listing(), list.Listing());
      EXPECT_EQ(compiled->GetMaxDepth(), list.GetMaxDepth());
    }
  }
}

TEST_F(CalculationTest, CheckStoresTextsAndDropsProgramsAsTheyChange) {
  Calculation calc;
  ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  // Skipping the syntax check never fails and keeps the program of an
  // unchanged text.
  EXPECT_EQ(calc.Check(L" u8 + 1", bve::ExprMode::kExpression, true), 0);
  EXPECT_TRUE(calc.IsCompiled());
  EXPECT_EQ(calc.Check(L"u8 +", bve::ExprMode::kExpression, true), 0);
  EXPECT_EQ(calc.GetError(), L"");
  EXPECT_FALSE(calc.IsCompiled());
  EXPECT_EQ(calc.GetText(), L"u8 +");
  // The syntax check always drops the program and stores the regenerated text.
  ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  EXPECT_EQ(calc.Check(L"u8+1", bve::ExprMode::kExpression, false), 0);
  EXPECT_FALSE(calc.IsCompiled());
  EXPECT_EQ(calc.GetText(), L"u8 + 1");
  // A syntax error keeps the normalised text and mode with the error.
  EXPECT_EQ(calc.Check(L" 2 * ", bve::ExprMode::kAssign, false), bve::kErrParse);
  EXPECT_EQ(calc.GetText(), L"2 *");
  EXPECT_EQ(calc.GetMode(), bve::ExprMode::kAssign);
  EXPECT_EQ(calc.GetError(), L"Syntax error");
  EXPECT_EQ(calc.GetInstructionsOn(&engine), nullptr);
}

TEST_F(CalculationTest, RecompileResolvesAgainstTheThreadsEngine) {
  Calculation calc;
  ASSERT_EQ(calc.Check(L".x + u8", bve::ExprMode::kExpression, false), 0);
  // With no engine for the thread and no owner, the local cannot resolve.
  EXPECT_EQ(calc.Recompile(nullptr), bve::kErrForeignLocal);
  EXPECT_EQ(calc.GetInstructionsIn(&main), nullptr);
  {
    ThreadEngineScope scope(&engine);
    EXPECT_EQ(calc.Recompile(&main), 0);
    EXPECT_EQ(calc.GetResultVar().Type(), bve::kTypeU8);  // the local, not the parameter
    EXPECT_EQ(calc.GetText(), L".x + u8");                // not rewritten
  }
  // Commands reach their macro through the installed resolver.
  struct Icon : bve::CountedCommand {
  } icon;
  testsupport::ScopedInstall resolver(&bve::SetCommandMacroResolver,
                                      [](bve::CountedCommand*) -> bve::MacroDefinition* { return nullptr; });
  Calculation local;
  ASSERT_EQ(local.Check(L".p", bve::ExprMode::kExpression, false), 0);
  {
    ThreadEngineScope scope(&engine);
    EXPECT_EQ(local.GetInstructions(&icon), nullptr);
    static bve::MacroDefinition* s_main;
    s_main = &main;
    bve::SetCommandMacroResolver([](bve::CountedCommand*) { return s_main; });
    EXPECT_NE(local.GetInstructions(&icon), nullptr);
    EXPECT_EQ(local.GetResultVar().Type(), bve::kTypeS32);
  }
}

TEST_F(CalculationTest, CopiesCarryTheProgramButNotTheError) {
  Calculation source, target;
  ASSERT_EQ(source.Compile(L"u32 = u8 * 2 + s16", bve::ExprMode::kAssign, &engine, nullptr, false), 0);
  EXPECT_NE(target.Compile(L"nosuch", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  ASSERT_EQ(target.Compile(L"str + \"x\"", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  EXPECT_NE(target.Compile(L"nosuch", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  target = source;
  EXPECT_EQ(target.GetError(), L"Unknown variable : nosuch");  // the target's own
  EXPECT_TRUE(target.IsCompiled());
  EXPECT_EQ(target.GetText(), source.GetText());
  EXPECT_EQ(target.GetMode(), bve::ExprMode::kAssign);
  BVE_InstrList* list = target.GetInstructionsOn(&engine);
  EXPECT_EQ(list->Listing(), source.GetInstructionsOn(&engine)->Listing());
  EXPECT_EQ(list->GetMaxDepth(), source.GetInstructionsOn(&engine)->GetMaxDepth());

  // The copy runs on its own.
  Calculation copy(source);
  source = Calculation();
  BVE_Var value;
  std::wstring error;
  EXPECT_EQ(EvaluateInstructions(&engine, copy.GetInstructionsOn(&engine), value, error), 0);
  EXPECT_EQ(Global(L"u32")->GetUnsigned(0, false), 200u * 2 + 1000);
}

TEST_F(CalculationTest, EvaluatorsCompileAndRunAtOnce) {
  BVE_Var value;
  std::wstring error;
  // Nothing to evaluate: 0 and a void value.
  value = BVE_Var(bve::kTypeU8, BVE_Value(uint64_t(5)));
  EXPECT_EQ(EvaluateExpression(L"u8", bve::ExprMode::kNone, nullptr, value, error), 0);
  EXPECT_EQ(value.Type(), 0u);
  EXPECT_EQ(EvaluateExpression(L" // 1", bve::ExprMode::kExpression, nullptr, value, error), 0);
  EXPECT_EQ(value.Type(), 0u);

  // A temporary engine bound to the component of the thread's engine, its
  // variables initialised; the thread's engine itself is left alone.
  {
    ThreadEngineScope scope(&engine);
    EXPECT_EQ(EvaluateExpression(L"u8 + s16 * 2", bve::ExprMode::kExpression, nullptr, value, error), 0)
        << error;
    EXPECT_EQ(value.GetSigned(0, false, false), 2200);
    EXPECT_EQ(EvaluateExpression(L"u8 = 1", bve::ExprMode::kAssign, nullptr, value, error), 0) << error;
    EXPECT_EQ(Global(L"u8")->GetUnsigned(0, false), 200u);
    // The owner's locals get a call frame of their own.
    EXPECT_EQ(EvaluateExpression(L".p + 4", bve::ExprMode::kExpression, &main, value, error), 0) << error;
    EXPECT_EQ(value.GetSigned(0, false, false), 4);
  }
  // Errors of the compile.
  EXPECT_EQ(EvaluateExpression(L"u8 + 1", bve::ExprMode::kExpression, nullptr, value, error),
            bve::kErrUnknownName);
  EXPECT_EQ(error, L"Unknown variable : u8");

  // On a given engine: its values change, its frames are as before.
  EXPECT_EQ(EvaluateOnEngine(L"u32 = u32 + 3", bve::ExprMode::kAssign, &engine, value, error), 0);
  EXPECT_EQ(Global(L"u32")->GetUnsigned(0, false), 10u);
  std::string text;
  EXPECT_EQ(EvaluateOnEngine(L"ToUpper$(str)", bve::ExprMode::kExpression, &engine, value, error), 0)
      << error;
  value.FormatText(text, 0, -1, false);
  EXPECT_EQ(text, "AB");
  EXPECT_EQ(EvaluateOnEngine(L"ToUpper$(str, 1)", bve::ExprMode::kExpression, &engine, value, error),
            bve::kErrArgs);
  EXPECT_EQ(EvaluateOnEngine(L"str + \"c\"", bve::ExprMode::kExpression, &engine, value, error), 0);
  text.clear();
  value.FormatText(text, 0, -1, false);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(engine.FrameCount(), 0u);
}

TEST_F(CalculationTest, UninitialisedReadsAreNoErrorOnlyInTheTemporaryEngine) {
  root.globals.push_back(compilertest::Decl(L"fresh", bve::kTypeS32));
  engine.Reset(&root, false);
  ThreadEngineScope scope(&engine);
  BVE_Var value;
  std::wstring error;
  EXPECT_EQ(EvaluateExpression(L"fresh + 1", bve::ExprMode::kExpression, nullptr, value, error), 0) << error;
  EXPECT_EQ(value.GetSigned(0, false, false), 1);
  // The given engine decides for itself: this one refuses the read.
  EXPECT_EQ(EvaluateOnEngine(L"fresh + 1", bve::ExprMode::kExpression, &engine, value, error),
            bve::kErrUninit);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(engine.errors, std::vector<int32_t>{bve::kErrUninit});
  EXPECT_EQ(engine.FrameCount(), 0u);
}

TEST_F(CalculationTest, RunThatDoesNotFinishGivesResultThree) {
  Calculation calc;
  ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  BVE_InstrList* list = calc.GetInstructionsOn(&engine);
  BVE_Var value;
  std::wstring error;
  ASSERT_EQ(EvaluateInstructions(&engine, list, value, error), 0);
  EXPECT_EQ(value.GetUnsigned(0, false), 201u);
  list->At(1)->breakFlags = 2;  // a breakpoint stops the run before it
  EXPECT_EQ(EvaluateInstructions(&engine, list, value, error), bve::kEvalNotFinished);
  EXPECT_EQ(error, L"The expression did not finish");
  EXPECT_EQ(engine.FrameCount(), 0u);
}

TEST_F(CalculationTest, PreprocessingReplacesConstantsOfTheThreadsEngine) {
  engine.DeclareInlineMacro(L"limit", L"2 + 1", 0);
  EXPECT_EQ(PreprocessText(L"  // limit"), L"// limit");
  // No engine for the thread: a temporary one without the constant. (A blank
  // after a name comes out before it: names wait for what follows them.)
  EXPECT_EQ(PreprocessText(L" u8 + LIMIT "), L" u8+ LIMIT");
  ThreadEngineScope scope(&engine);
  EXPECT_EQ(PreprocessText(L" u8 + LIMIT "), L" u8+ 2 + 1");
}

// C text through a small rule file of the test's own.
class CalculationReformTest : public CalculationTest {
 protected:
  // Records what C-text generation reports.
  struct Sink : bve::CTextErrorSink {
    void ReportError(int32_t code, const std::wstring& message, const std::wstring& detail) override {
      reports.push_back({code, message, detail});
    }
    struct Report {
      int32_t code;
      std::wstring message, detail;
    };
    std::vector<Report> reports;
  };
  // Names the generator whose file the loader reads.
  struct Generator : bve::CodeGeneratorSource {
    explicit Generator(std::wstring f) : file(std::move(f)) {}
    bool GetGeneratorFile(std::wstring& out) override {
      out = file;
      return true;
    }
    std::wstring file;
  };

  CalculationReformTest() {
    m_rules.Write("rules.xml", R"~(<reformer>
  <rule name="grhs" args="1" types="**" only="%opn0"/>
  <rule name="glhs" args="1" types="**" only="%opn0"/>
  <rule name="lrhs" args="1" types="**" only="%opn0"/>
  <rule name="=" args="2" types="***" only="%opn0 = %opn1;"/>
  <rule name="+" args="2" types="***" only="(%opn0 + %opn1)"/>
  <rule name="*" args="2" types="***" only="%opn0 * %opn1"/>
</reformer>)~");
    m_rules.Write("broken.xml", R"~(<reformer><rule name="+" args="2" only="x"></reformer>)~");
  }

  compilertest::RuleFolder m_rules{"bvcalc"};
  testsupport::ScopedInstall m_generator{&bve::SetCodeGeneratorSource,
                                         std::make_shared<Generator>(L"rules.xml")};
};

TEST_F(CalculationReformTest, CTextThroughTheRulesOfTheTarget) {
  Sink sink;
  ThreadEngineScope scope(&engine, &sink);
  const struct {
    const wchar_t* text;
    bve::ExprMode mode;
    bve::MacroDefinition* owner;
    const wchar_t* c;
  } cases[] = {
      {L"u32 = u8 + 1", bve::ExprMode::kAssign, nullptr, L"QVV_U32 = (QVV_U8 + 1);"},
      {L"u8 + s16", bve::ExprMode::kExpression, nullptr, L"(QVV_U8 + QVV_S16)"},
      {L".x * 2", bve::ExprMode::kExpression, &main, L"QVL_X * 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation calc;
    ASSERT_EQ(calc.Check(c.text, c.mode, false), 0);
    EXPECT_EQ(calc.Reform(c.owner), c.c);
  }
  EXPECT_TRUE(sink.reports.empty());

  // The C text leaves the program and the error alone.
  Calculation calc;
  ASSERT_EQ(calc.Compile(L"u8 + 1", bve::ExprMode::kExpression, &engine, nullptr, false), 0);
  const std::wstring listing = calc.GetInstructionsOn(&engine)->Listing();
  EXPECT_EQ(calc.Reform(nullptr), L"(QVV_U8 + 1)");
  EXPECT_TRUE(calc.IsCompiled());
  EXPECT_EQ(calc.GetInstructionsOn(&engine)->Listing(), listing);
}

TEST_F(CalculationReformTest, FailuresBecomeCommentsAndReachTheSink) {
  Sink sink;
  ThreadEngineScope scope(&engine, &sink);
  Calculation calc;
  ASSERT_EQ(calc.Check(L"nosuch + 1", bve::ExprMode::kExpression, false), 0);
  EXPECT_EQ(calc.Reform(nullptr), L"/* Error: Unknown variable : nosuch */");
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].code, bve::kErrUnknownName);
  EXPECT_EQ(sink.reports[0].message, L"Unknown variable");
  EXPECT_EQ(sink.reports[0].detail, L"nosuch");
  EXPECT_EQ(calc.GetError(), L"");

  // An invalid rule file is the reformer's error, reported the same way.
  bve::SetCodeGeneratorSource(std::make_shared<Generator>(L"broken.xml"));
  ASSERT_EQ(calc.Check(L"u8 + 1", bve::ExprMode::kExpression, false), 0);
  const std::wstring c = calc.Reform(nullptr);
  EXPECT_EQ(c.rfind(L"/* Error: ", 0), 0u) << c;
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_FALSE(sink.reports[1].message.empty());
  EXPECT_NE(c.find(sink.reports[1].message), std::wstring::npos);
}

TEST_F(CalculationReformTest, WithoutAThreadEngineATemporaryOneServes) {
  Calculation calc;
  ASSERT_EQ(calc.Check(L"2 * 3", bve::ExprMode::kExpression, false), 0);
  EXPECT_EQ(calc.Reform(nullptr), L"2 * 3");
  // No sink on this thread: the comment alone.
  ASSERT_EQ(calc.Check(L"u8 * 3", bve::ExprMode::kExpression, false), 0);
  EXPECT_EQ(calc.Reform(nullptr), L"/* Error: Unknown variable : u8 */");
}

}  // namespace
