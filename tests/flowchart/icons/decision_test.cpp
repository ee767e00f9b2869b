#include "flowchart/icons/decision.h"

#include <gtest/gtest.h>

#include <memory>

#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

// Counts x up from 0; the decision adds 10 to y while x < 3, else 1.
std::string CounterWithDecision(const char* swap, const char* yes, const char* no) {
  return "<root>" +
         Macro("Main", Calc("count", "x = x + 1") +
                           "<command class_type='decision' title='test' exp='x &lt; 3' swap='" + swap +
                           "'><flowline>" + yes + "</flowline><flowline>" + no + "</flowline></command>" +
                           "<command class_type='t_back' title='again'/>") +
         "</root>";
}

constexpr const char* kAddTen =
    "<command class_type='calculation' title='ten'><exp exp='y = y + 10'/></command>";
constexpr const char* kAddOne =
    "<command class_type='calculation' title='one'><exp exp='y = y + 1'/></command>";

using DecisionTest = IconRunTest;

TEST_F(DecisionTest, CounterTakesBothBranchesEndToEnd) {
  // The stored order is yes then no; with "swap" the same icons trade
  // places, so the program's results are the reverse.
  struct Case {
    const char* swap;
    const char* first;
    const char* second;
  };
  for (const Case& c : {Case{"0", kAddTen, kAddOne}, Case{"1", kAddOne, kAddTen}}) {
    SCOPED_TRACE(c.swap);
    panel.macros.clear();
    LoadProgram(CounterWithDecision(c.swap, c.first, c.second));
    auto* test = dynamic_cast<PMDecisionCmd*>(Icon(L"test"));
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->GetConditionText(), L"x < 3");
    EXPECT_EQ(test->GetBranch(1)->GetParent(), test);
    for (int b = 0; b < 2; ++b)
      EXPECT_EQ(test->GetBranch(b)->GetName(), panel.macros[0]->GetName()) << "branches bear their macro's name";
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Halt();
    run->UpdateCurrentIcon(true);
    // The branch stored second lies right after the head; its exit jump
    // belongs to the decision, so a step stops there on the way out.
    const std::vector<std::wstring> expected =
        c.swap[0] == '0'
            ? std::vector<std::wstring>{L"test",  L"ten",   L"again", L"count", L"test", L"ten",
                                        L"again", L"count", L"test",  L"one",   L"test", L"again"}
            : std::vector<std::wstring>{L"test", L"ten",   L"test",  L"again", L"count", L"test", L"ten",
                                        L"test", L"again", L"count", L"test",  L"one",   L"again"};
    for (const std::wstring& title : expected) EXPECT_EQ(StepHalted(*run), title);
    EXPECT_EQ(Value(*run, L"x"), 3);
    EXPECT_EQ(Value(*run, L"y"), 21);
  }
}

TEST_F(DecisionTest, EmptyBranchesLeadToTheFollowerAndEmptyConditionIsRefused) {
  LoadProgram(CounterWithDecision("0", "", kAddOne));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  run->UpdateCurrentIcon(true);
  for (const wchar_t* title :
       {L"test", L"again", L"count", L"test", L"again", L"count", L"test", L"one", L"test"})
    EXPECT_EQ(StepHalted(*run), title);
  EXPECT_EQ(Value(*run, L"y"), 1);
  run.reset();

  panel.macros.clear();
  LoadProgram(
      "<root><flowline class_type='flowline' name='Main' description=''>"
      "<command class_type='decision' title='test' exp='' swap='0'><flowline/><flowline/></command>"
      "</flowline></root>");
  run = NewRun();
  EXPECT_TRUE(run->Refused());
  EXPECT_EQ(run->FirstFailingIcon(), Icon(L"test"));
}

TEST_F(DecisionTest, HeadTestsTheValueThenEntersTheNoBranch) {
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  PMDecisionCmd icon(L"x + 1", L"Main");
  std::wstring error;
  ASSERT_TRUE(icon.CompileCode(nullptr, error)) << error;
  const BVE_InstrList& head = icon.HeadCode();
  ASSERT_GE(head.GetLength(), 4u);
  const uint32_t n = head.GetLength();
  ASSERT_EQ(head.Get(n - 3)->Opcode(), bve::Opcode::GotoCond);
  const auto* test = static_cast<const BVE_Instr_GotoCond*>(head.Get(n - 3));
  EXPECT_FALSE(test->OnEqual());
  EXPECT_EQ(test->Constant(), 0);
  EXPECT_EQ(head.Get(n - 2)->Opcode(), bve::Opcode::Pop);
  EXPECT_EQ(head.Get(n - 1)->Opcode(), bve::Opcode::Goto);
  EXPECT_EQ(icon.GetBranchCount(), 2);
  EXPECT_EQ(icon.GetBranch(2), nullptr);
}

TEST_F(DecisionTest, CTextPseudoCodeAndCaptions) {
  struct Options : bvflow::ProjectDocument {
    bool ConstantIf() const override { return on; }
    int32_t ConstantCondition(bve::ExprMode, const std::wstring&, uint32_t& v) override {
      v = value;
      return answer;
    }
    bool on = false;
    int32_t answer = 0;
    uint32_t value = 0;
  } options;
  auto installed =
      std::make_unique<testsupport::ScopedInstall>(bvflow::GetModelServices().document, &options);
  PMDecisionCmd icon(L"x", L"Main");
  struct Case {
    bool on;
    int32_t answer;
    uint32_t value;
    const wchar_t* c;
  };
  const Case cases[] = {
      {false, 1, 1, L"[0/4/1]\tif (x)\n\t{\n[sub 2]\n[2/4/1]\t// } else {\n\n[1/4/1]\t}\n\n"},
      {true, 0, 0, L"[0/4/1]\tif (x)\n\t{\n[sub 2]\n[2/4/1]\t// } else {\n\n[1/4/1]\t}\n\n"},
      {true, 1, 1, L"[0/4/1]\t#if (x)\n[sub 2]\n[2/4/1]\t// #else\n\n\t//#21092\n[1/4/1]\t#endif\n\n"},
      {true, 2, 0, L"[0/4/1]\t#if (0) // x\n[sub 2]\n\t//#21092\n[2/4/1]\t// #else\n\n[1/4/1]\t#endif\n\n"},
  };
  for (const Case& c : cases) {
    options.on = c.on;
    options.answer = c.answer;
    options.value = c.value;
    TextLog w;
    icon.WriteCCode(nullptr, w, 1, 0);
    EXPECT_EQ(w.log, c.c);
  }
  installed.reset();

  TextLog p;
  icon.WritePseudoCode(nullptr, p, 0, 0);
  EXPECT_EQ(p.log, L"[0/4/0]IF (x)\n[sub 2]\n\tNOTHING\n\n[2/4/0]ELSE\n\n\tNOTHING\n\n[1/4/0]");

  std::wstring captions;
  icon.GetBranchCaptions(nullptr, captions, 1, 0);
  icon.GetBranchCaptions(nullptr, captions, 0, 2);
  icon.GetBranchCaptions(&icon, captions, 0, 0);
  EXPECT_EQ(captions, L"\t<TRUE BRANCH>\n\n\t</TRUE BRANCH>\n");
  icon.SetSwapped(true);
  captions.clear();
  icon.GetBranchCaptions(nullptr, captions, 0, 0);
  EXPECT_EQ(captions, L"<FALSE BRANCH>\n\n</FALSE BRANCH>\n");
  EXPECT_EQ(icon.GetLabelText(), L"#20123 x #20007");
  EXPECT_EQ(icon.GetTitle(), L"#20066");
}

}  // namespace
}  // namespace runtest
