// Immediate runs of compiled expressions on the engine of a live run.
#include <gtest/gtest.h>

#include <thread>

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
  static std::unique_ptr<BVE_InstrList> Compile(BVE_Core& engine, const std::wstring& text) {
    auto list = std::make_unique<BVE_InstrList>();
    BVE_ScopeLock lock(&engine);
    ThreadEngineScope scope(&engine);
    BVE_Compile compiler;
    try {
      EXPECT_TRUE(compiler.CompileToList(list.get(), text, engine.CurrentFlowline(), &engine)) << text;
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
