// Immediate runs of compiled expressions on the engine of a live run.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>

#include "base/text/convert.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/values/exception.h"
#include "flowchart/sim/execcore.h"
#include "flowchart/sim/simtask.h"
#include "run_fixture.h"

namespace runtest {
namespace {

class RunNowTest : public RunTest {
 protected:
  void TearDown() override {
    task.StopRun();
    run.reset();
    RunTest::TearDown();
  }
  // Loads the loop over the local of "Main" and steps its first icon once.
  void StartLoop() {
    LoadProgram(ReadData("localloop.xml"));
    run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Halt();
    bool hit = false;
    ASSERT_TRUE(run->Step(1000, hit));
    ASSERT_EQ(Value(*run, L"x"), 1);
  }
  // Compiles a text ("@exp ..." or "@set ...") as the running macro sees it.
  // Without a macro, for the macro the engine runs now.
  static std::unique_ptr<BVE_InstrList> Compile(BVE_Core& engine, const std::wstring& text,
                                                bve::MacroDefinition* macro = nullptr) {
    auto list = std::make_unique<BVE_InstrList>();
    BVE_ScopeLock lock(&engine);
    ThreadEngineScope scope(&engine);
    BVE_Compile compiler;
    try {
      EXPECT_TRUE(compiler.CompileToList(list.get(), text, macro ? macro : engine.CurrentFlowline(), &engine))
          << text;
    } catch (const BVE_Exception& e) {
      ADD_FAILURE() << "does not compile: " << Utf16ToUtf8(text) << " (" << e.code << ", "
                    << Utf16ToUtf8(e.detail) << ")";
    }
    return list;
  }
  int32_t RunNow(const std::wstring& text, BVE_Var& result) {
    auto list = Compile(run->Engine(), text);
    return RunExpressionNow(run->Engine(), *list, result);
  }

  std::unique_ptr<PMExecContext> run;
  bvsim::RunFlags flags;
  BvSimulationTask task{&document.notices, 600};
};

TEST_F(RunNowTest, AssignmentToALocalOfTheRunningMacroTakesEffect) {
  StartLoop();
  const size_t frames = run->Engine().FrameCount();
  BVE_Var result;
  ASSERT_EQ(RunNow(L"@exp Main.n * 10", result), BVE_RUN_ENDED);
  EXPECT_EQ(result.GetSigned(0, false, false), 10) << "reads the running frame's local";
  ASSERT_EQ(RunNow(L"@set Main.n = 100", result), BVE_RUN_ENDED);
  EXPECT_EQ(run->Engine().FrameCount(), frames);

  bool hit = false;
  ASSERT_TRUE(run->Step(1000, hit));  // the jump back
  ASSERT_TRUE(run->Step(1000, hit));
  EXPECT_EQ(Value(*run, L"x"), 101) << "the loop goes on from the assigned value";
}

// A list run in a fresh frame of "Main", named by its flowline or by one of
// its icons, sees the macro's locals at their start values; the running
// frame keeps its own.
TEST_F(RunNowTest, FreshFrameOfAMacroByFlowlineOrIcon) {
  StartLoop();
  PMFlowline* main = panel.macros[0].get();
  const size_t frames = run->Engine().FrameCount();
  auto list = Compile(run->Engine(), L"@exp Main.n + 5");
  using Entry = std::function<int32_t(BVE_Var&)>;
  const std::pair<const char*, Entry> entries[] = {
      {"flowline", [&](BVE_Var& r) { return RunInstructionsNow(run->Engine(), main, *list, r); }},
      {"icon", [&](BVE_Var& r) { return RunInstructionsNowAt(run->Engine(), Icon(L"count"), *list, r); }},
  };
  for (const auto& [name, entry] : entries) {
    SCOPED_TRACE(name);
    BVE_Var result;
    ASSERT_EQ(entry(result), BVE_RUN_ENDED);
    EXPECT_EQ(result.GetSigned(0, false, false), 5) << "the fresh frame's local starts at 0";
    EXPECT_EQ(run->Engine().FrameCount(), frames);
  }
  BVE_Var result;
  ASSERT_EQ(RunNow(L"@exp Main.n", result), BVE_RUN_ENDED);
  EXPECT_EQ(result.GetSigned(0, false, false), 1) << "the running frame keeps its local";
}

// A list compiled for the program run on an engine whose scope holds
// neither the macro nor the globals: a list that reaches for them fails with
// 0 and leaves the engine's frames as they were; one that needs neither runs.
TEST_F(RunNowTest, ListsReachingForWhatTheEngineLacksFail) {
  LoadProgram(ReadData("localloop.xml"));
  BVE_Core compiledFor;
  compiledFor.Reset(&panel, true);
  BVE_Core engine;
  PMFlowline* main = panel.macros[0].get();
  struct Case {
    const wchar_t* text;
    int32_t answer;
  };
  for (const Case& c : {Case{L"@exp Main.n + 5", BVE_RUN_NONE}, Case{L"@set Main.n = 3", BVE_RUN_NONE},
                        Case{L"@exp x", BVE_RUN_NONE}, Case{L"@exp 1", BVE_RUN_ENDED}}) {
    auto list = Compile(compiledFor, c.text, main);
    for (bool byIcon : {false, true}) {
      BVE_Var result(L"r", bve::kTypeS32, BVE_Value(int64_t(3)));
      EXPECT_EQ(byIcon ? RunInstructionsNowAt(engine, main->GetFirst()->GetNext(), *list, result)
                       : RunInstructionsNow(engine, main, *list, result),
                c.answer)
          << Utf16ToUtf8(c.text);
      EXPECT_EQ(engine.FrameCount(), 0u) << Utf16ToUtf8(c.text);
      if (c.answer == BVE_RUN_NONE) {
        EXPECT_EQ(result.Type(), bve::kTypeVoid);
      }
    }
  }
}

TEST_F(RunNowTest, WithoutARunningMacroTheResultIsVoid) {
  BVE_Core engine;
  BVE_InstrList list;
  {
    ThreadEngineScope scope(&engine);
    BVE_Compile compiler;
    ASSERT_TRUE(compiler.CompileToList(&list, L"@exp 7", nullptr, &engine));
  }
  BVE_Var result(L"r", bve::kTypeS32, BVE_Value(int64_t(3)));
  EXPECT_EQ(RunExpressionNow(engine, list, result), BVE_RUN_NONE);
  EXPECT_EQ(result.Type(), bve::kTypeVoid);
  EXPECT_EQ(engine.FrameCount(), 0u);
}

// A plain engine does not handle runtime errors: the error ends the run with
// 0 and the running frame stays as it was.
TEST_F(RunNowTest, AnUnhandledRuntimeErrorEndsWithZero) {
  LoadProgram(ReadData("localloop.xml"));
  BVE_Core engine;
  engine.Reset(&panel, true);
  engine.CallMacro(0, panel.macros[0].get());
  ASSERT_EQ(engine.CurrentFlowline(), panel.macros[0].get());
  BVE_Var result(L"r", bve::kTypeS32, BVE_Value(int64_t(3)));
  auto list = Compile(engine, L"@exp x / zero");
  EXPECT_EQ(RunExpressionNow(engine, *list, result), BVE_RUN_NONE);
  EXPECT_EQ(result.Type(), bve::kTypeVoid);
  EXPECT_EQ(engine.FrameCount(), 1u);
}

// The interface thread evaluates and assigns while the task runs the loop.
TEST_F(RunNowTest, ImmediateRunsRaceTheTask) {
  StartLoop();
  task.SetFineSlicing(true);
  ASSERT_TRUE(task.StartRun(run.get(), &flags));
  run->Continue();
  run->SetRunning(true);
  task.ResumeRun();
  auto read = Compile(run->Engine(), L"@exp x");
  auto reset = Compile(run->Engine(), L"@set Main.n = -1000000");
  int64_t last = 0;
  for (int i = 0; i < 100; ++i) {
    BVE_Var result;
    ASSERT_EQ(RunExpressionNow(run->Engine(), *read, result), BVE_RUN_ENDED);
    const int64_t v = result.GetSigned(0, false, false);
    EXPECT_GE(v, last);
    last = v;
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  BVE_Var result;
  ASSERT_EQ(RunExpressionNow(run->Engine(), *reset, result), BVE_RUN_ENDED);
  bool negative = false;
  for (int i = 0; i < 3000 && !negative; ++i) {
    negative = Value(*run, L"x") < 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(negative) << "the loop counts on from the assigned local";
  task.StopRun();
}

}  // namespace
}  // namespace runtest
