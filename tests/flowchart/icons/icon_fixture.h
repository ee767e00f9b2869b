// A run fixture that steps while halted, and a writer that records what an
// icon writes as generated text, shared by the icon tests.
#pragma once

#include <string>

#include "flowchart/sim/simtask.h"
#include "run_fixture.h"

namespace runtest {

class IconRunTest : public RunTest {
 protected:
  // One halted step; the title of the icon then marked.
  std::wstring StepHalted(PMExecContext& run) {
    bool hit = false;
    EXPECT_TRUE(run.Step(100000, hit));
    run.UpdateCurrentIcon(true);
    return run.CurrentIcon() ? run.CurrentIcon()->PMCommand::GetTitle() : L"(none)";
  }
  // Runs the program in the simulation task, with fine slices.
  void StartTask(BvSimulationTask& task, PMExecContext& run) {
    task.SetFineSlicing(true);
    ASSERT_TRUE(task.StartRun(&run, &flags));
    run.Continue();
    run.SetRunning(true);
    task.ResumeRun();
  }

  bvsim::RunFlags flags;
};

// Items as "[part/kind/indent]", sub-items as "[sub class k]" with the
// class name of the icon they name, then the text.
class TextLog : public bvflow::SourceWriter {
 public:
  void BeginItem(PMCommand*, int32_t part, int32_t kind, int32_t indent, int32_t) override {
    log +=
        L"[" + std::to_wstring(part) + L"/" + std::to_wstring(kind) + L"/" + std::to_wstring(indent) + L"]";
  }
  void BeginSubItem(const PMCommand* icon, int32_t kind) override {
    log += L"[sub " + icon->GetClassName() + L" " + std::to_wstring(kind) + L"]";
  }
  void RepeatItem() override {}
  void Write(const std::wstring& t) override { log += t; }
  bool IsNesting() const override { return false; }
  void SetNesting(bool) override {}
  std::wstring log;
};

}  // namespace runtest
