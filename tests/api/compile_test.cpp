// Macros compiled and run against the program's API tree: constants and
// calls resolved by path, argument counts checked, calls without their
// family answering runtime error 10.
#include <gtest/gtest.h>

#include <string>

#include "api/perform.h"
#include "api/simapi.h"
#include "api/tree.h"
#include "expression/compiler/compile.h"
#include "expression/machine/core.h"
#include "expression/values/types.h"
#include "support/compiler_doubles.h"
#include "support/scoped_install.h"
#include "uiseam/texts.h"
#include "without_perform.h"

namespace {

using compilertest::Decl;

struct Outcome {
  bool threw = false;
  bool runThrew = false;
  BVE_Exception error;
  BVE_Var value;
};

class ApiCompileTest : public ::testing::Test {
 protected:
  ApiCompileTest() {
    root.isRoot = true;
    root.globals = {Decl(L"x", bve::kTypeS32), Decl(L"f", bve::kTypeFloat)};
    root.macros = {&main};
    engine.Reset(&root, false);
  }

  Outcome Run(const std::wstring& statement) {
    Outcome o;
    BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));
    BVE_Compile compiler;
    try {
      compiler.CompileToList(&record->list, statement, nullptr, &engine);
    } catch (const BVE_Exception& e) {
      o.threw = true;
      o.error = e;
      return o;
    }
    record->list.Link();
    engine.PushMacroFrame(record, nullptr);
    try {
      engine.Run(0, 0, nullptr);
    } catch (const BVE_Exception& e) {
      o.runThrew = true;
      o.error = e;
    }
    if (engine.StackDepth() != 0) o.value.InitFromCell(0, engine.Peek(0));
    while (engine.FrameCount() != 0) engine.PopFrame();
    return o;
  }

  BVE_Var* Global(const std::wstring& name) {
    auto& vars = engine.Innermost().vars;
    return vars.Get(size_t(vars.FindName(name)));
  }

  compilertest::TestMacro main{L"main"};
  compilertest::TestComponent root{L"panel", 1};
  BVE_Core engine;
  testsupport::ScopedInstall api{bve::GetCompilerServices().api, &bvapi::ProgramSimulationApi()};
};

TEST_F(ApiCompileTest, NamedConstantsCompileToTheirValues) {
  const struct {
    const wchar_t* statement;
    int64_t value;
  } kCases[] = {
      {L"@set x = ::DataRecorder.Op_Add", 8},
      {L"@set x = ::calculations.op_sqrt", 15},
      {L"@set x = ::Panel.LinkBar.Adjust_Box + 1", 3},
      {L"@set x = ::File.Seek_End", 2},
  };
  for (const auto& c : kCases) {
    const Outcome o = Run(c.statement);
    ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
    EXPECT_EQ(Global(L"x")->GetSigned(0, false, false), c.value);
  }
  const Outcome missing = Run(L"@set x = ::DataRecorder.Op_Nothing");
  EXPECT_TRUE(missing.threw);
}

TEST_F(ApiCompileTest, ArgumentCountsAreChecked) {
  const struct {
    const wchar_t* statement;
    bool compiles;
    int32_t message;
  } kCases[] = {
      {L"@exp ::Panel.Position.MoveTo(1, 1, 2, 3)", true, 0},
      {L"@exp ::Panel.Position.MoveTo(this, 1, 2, 3)", true, 0},
      {L"@exp ::panel.position.moveto(this, 1, 2, 3)", true, 0},
      {L"@exp ::Panel.Position.MoveTo(1, 2, 3)", false, int32_t(txt::kTooFewArguments)},
      {L"@exp ::Panel.Position.MoveTo(1, 1, 2, 3, 4)", false, int32_t(txt::kTooManyArguments)},
      {L"@exp ::Panel.Position.Camera.GetEye()", true, 0},
      {L"@exp ::Panel.Position()", false, int32_t(txt::kUnknownMacro)},
  };
  for (const auto& c : kCases) {
    BVE_Macro* record = engine.Innermost().macros.Get(size_t(engine.Innermost().macros.FindName(L"main")));
    BVE_Compile compiler;
    bool threw = false;
    int32_t message = 0;
    try {
      compiler.CompileToList(&record->list, c.statement, nullptr, &engine);
    } catch (const BVE_Exception& e) {
      threw = true;
      message = e.message;
    }
    EXPECT_EQ(!threw, c.compiles) << testing::PrintToString(std::wstring(c.statement));
    EXPECT_EQ(message, c.message) << testing::PrintToString(std::wstring(c.statement));
  }
}

TEST_F(ApiCompileTest, ACallWithoutItsFamilyRaisesError10NamingIt) {
  const apitest::WithoutPerform unbuilt("Api_TextLabel_Update");
  const Outcome o = Run(L"@exp ::Panel.TextLabel.Update(1)");
  ASSERT_FALSE(o.threw);
  ASSERT_TRUE(o.runThrew);
  EXPECT_EQ(o.error.code, 10);
  EXPECT_EQ(o.error.message, int32_t(txt::kLibraryCallFailed));
  EXPECT_EQ(o.error.detail, L"Panel.TextLabel.Update");
}

// Records what a perform receives.
struct Seen {
  int32_t argc = -1;
  double args[4] = {};
};
Seen g_seen;

BVE_Var& RecordMoveTo(const bvapi::Call& call) {
  g_seen.argc = call.Count();
  for (int32_t i = 0; i < call.Count() && i < 4; ++i) g_seen.args[i] = call.Cell(i)->GetFloat();
  return call.Result();
}

TEST_F(ApiCompileTest, ARegisteredPerformGetsTheArgumentsInDeclaredOrder) {
  const bvapi::PerformEntry kept = bvapi::FindPerform("Api_Pos_MoveTo");
  bvapi::SetPerform("Api_Pos_MoveTo", &RecordMoveTo);
  g_seen = {};
  const Outcome o = Run(L"@exp ::Panel.Position.MoveTo(5, 1.5, 2, 3)");
  bvapi::SetPerform("Api_Pos_MoveTo", kept);
  ASSERT_FALSE(o.threw || o.runThrew) << o.error.message;
  ASSERT_EQ(g_seen.argc, 4);
  EXPECT_EQ(g_seen.args[0], 5.0);
  EXPECT_EQ(g_seen.args[1], 1.5);
  EXPECT_EQ(g_seen.args[2], 2.0);
  EXPECT_EQ(g_seen.args[3], 3.0);
}

}  // namespace
