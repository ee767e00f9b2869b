#include "flowchart/icons/decision.h"

#include <gtest/gtest.h>

#include <memory>

#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "field_checks.h"
#include "flowchart/icons/switch.h"
#include "icon_fixture.h"
#include "reformer_rules.h"
#include "support/scoped_install.h"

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

TEST_F(DecisionTest, EmptyBranchesLeadToTheFollowerAndEmptyConditionEntersTheSecondBranch) {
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

  // An empty condition compiles to a head that does nothing: the branch
  // stored second, which lies right after the head, runs, whatever "swap".
  for (const char* swap : {"0", "1"}) {
    SCOPED_TRACE(swap);
    panel.macros.clear();
    LoadProgram("<root>" +
                Macro("Main", std::string("<command class_type='decision' title='test' exp='' swap='") +
                                  swap + "'><flowline>" + Calc("first", "x = 1") + "</flowline><flowline>" +
                                  Calc("second", "x = 2") + "</flowline></command>" +
                                  Calc("after", "y = x")) +
                "</root>");
    run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Continue();
    run->SetRunning(true);
    bool breakpoint = false;
    EXPECT_FALSE(run->Step(100000, breakpoint));
    EXPECT_EQ(Value(*run, L"y"), 2);
  }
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

// The project's "constif" setting.
struct ConstantIfOption : bvflow::ProjectDocument {
  bool ConstantIf() const override { return on; }
  bool on = false;
};

// Whether the checker finds a condition constant, and its value.
TEST_F(DecisionTest, ConstantConditions) {
  struct Case {
    const wchar_t* condition;
    int32_t answer;
    uint32_t value;
  };
  // "2 * 3 + 1" is worked out by the compiler; 4294967298 gives its low
  // 32 bits.
  const Case cases[] = {
      {L"1", 1, 1}, {L"0", 1, 0},     {L"2 * 3 + 1", 2, 7}, {L"4294967298", 1, 2},
      {L"x", 0, 0}, {L"x > 1", 0, 0}, {L"", 0, 0},          {L"1 +", 0, 0},
  };
  for (const Case& c : cases) {
    PMDecisionCmd icon(c.condition, L"Main");
    uint32_t value = 99;
    EXPECT_EQ(icon.GetConstantCondition(value), c.answer) << c.condition;
    EXPECT_EQ(value, c.value) << c.condition;
  }
}

TEST_F(DecisionTest, CTextPseudoCodeAndCaptions) {
  ReformerRules rules;
  ConstantIfOption option;
  auto installed = std::make_unique<testsupport::ScopedInstall>(bvflow::GetModelServices().document, &option);
  struct Case {
    bool on;
    const wchar_t* condition;
    const wchar_t* c;
  };
  // The yes branch's sub-item names its first icon, the hidden BEGIN.
  const Case cases[] = {
      {false, L"1",
       L"[0/4/1]\tif (1)\n\t{\n[sub PMHiddenCmd 0]\n[2/4/1]\t// } else {\n[sub PMHiddenCmd "
       L"0]\n[1/4/1]\t}\n\n"},
      {true, L"x",
       L"[0/4/1]\tif (QVV_X)\n\t{\n[sub PMHiddenCmd 0]\n[2/4/1]\t// } else {\n[sub PMHiddenCmd "
       L"0]\n[1/4/1]\t}\n\n"},
      {true, L"1",
       L"[0/4/1]\t#if (1)\n[sub PMHiddenCmd 0]\n[2/4/1]\t// #else\n[sub PMHiddenCmd "
       L"0]\n\t//#21092\n[1/4/1]\t#endif\n\n"},
      {true, L"2 + 5",
       L"[0/4/1]\t#if (7) // (2 + 5)\n[sub PMHiddenCmd 0]\n[2/4/1]\t// #else\n[sub PMHiddenCmd "
       L"0]\n\t//#21092\n[1/4/1]\t#endif\n\n"},
      {true, L"0",
       L"[0/4/1]\t#if (0)\n[sub PMHiddenCmd 0]\n\t//#21092\n[2/4/1]\t// #else\n[sub PMHiddenCmd "
       L"0]\n[1/4/1]\t#endif\n\n"},
  };
  for (const Case& c : cases) {
    option.on = c.on;
    PMDecisionCmd icon(c.condition, L"Main");
    TextLog w;
    icon.WriteCCode(nullptr, w, 1, 0);
    EXPECT_EQ(w.log, c.c);
  }
  installed.reset();

  PMDecisionCmd icon(L"x", L"Main");
  // A condition whose compiled value was evaluated is written as its value.
  EXPECT_EQ(icon.GetCHeader(2, uint32_t(-2), 1), L"\t#if (-2) // QVV_X\n");
  TextLog p;
  icon.WritePseudoCode(nullptr, p, 0, 0);
  EXPECT_EQ(p.log,
            L"[0/4/0]IF (x)\n[sub PMHiddenCmd 0]\n\tNOTHING\n\n[2/4/0]ELSE\n[sub PMHiddenCmd "
            L"0]\n\tNOTHING\n\n[1/4/0]");
  // Bare branches (before loading fills them) have no first icon: the yes
  // branch's sub-item names the decision.
  PMDecisionCmd bare;
  TextLog b;
  bare.WritePseudoCode(nullptr, b, 0, 0);
  EXPECT_EQ(b.log, L"[0/4/0]IF (0)\n[sub PMDecisionCmd 2]\n\tNOTHING\n\n[2/4/0]ELSE\n\n\tNOTHING\n\n[1/4/0]");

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

// The current mark of the decision and the switch: setting it with
// sub-index 0 puts it at the head, with sub-index 1 at an exit block.
TEST_F(DecisionTest, CurrentMarkFollowsTheSubIndex) {
  PMDecisionCmd decision(L"x", L"Main");
  PMSwitchCmd sw(L"x", L"Main", true);
  for (PMCommand* icon : {static_cast<PMCommand*>(&decision), static_cast<PMCommand*>(&sw)}) {
    SCOPED_TRACE(icon->GetClassName());
    struct Step {
      bool value, sub;
      bool atHead, atExit;
    };
    const Step steps[] = {
        {true, true, false, true},
        {true, false, true, false},
        {true, true, false, true},
        {false, false, false, false},
    };
    for (const Step& s : steps) {
      icon->SetFlag(kFlagCurrent, s.value, s.sub);
      EXPECT_EQ(icon->GetFlag(kFlagCurrent, 0), s.atHead);
      EXPECT_EQ(icon->GetFlag(kFlagCurrent, 1), s.atExit);
    }
  }
}

// The decision's checks: after the title and the comment, the condition
// with no requirement and an unsigned 32-bit value; a changed entry comes
// back as the condition.
TEST_F(DecisionTest, ConditionIsCheckedAndTakenBack) {
  PMDecisionCmd icon(L"x > 1", L"Main");
  RecordingChecks checks;
  EXPECT_TRUE(icon.GetValidatorData(checks));
  ASSERT_EQ(checks.entries.size(), 3u);
  EXPECT_EQ(checks.entries[2].text, L"x > 1");
  EXPECT_EQ(checks.entries[2].mode, bve::ExprMode::kExpression);
  EXPECT_EQ(checks.entries[2].options, 0u);
  EXPECT_EQ(checks.entries[2].valueType, 0x420u);

  checks.answers = {{L"#20066", false}, {L"", false}, {L"y", false}};
  EXPECT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.GetConditionText(), L"x > 1") << "an unchanged entry leaves it";
  checks.answers = {{L"#20066", false}, {L"", false}, {L"y < 2", true}};
  checks.next = 0;
  EXPECT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.GetConditionText(), L"y < 2");
}

// The decision and the switch have alternative branches: a branch holding
// an icon besides BEGIN and END gives them content to fold.
TEST_F(DecisionTest, AlternativeBranchesHoldContent) {
  LoadProgram("<root>" +
              Macro("Main", "<command class_type='decision' title='full' exp='x'><flowline>" +
                                Calc("inner", "x = 1") +
                                "</flowline><flowline/></command>"
                                "<command class_type='decision' title='empty' exp='x'><flowline/><flowline/>"
                                "</command>"
                                "<command class_type='switch' title='sw' exp='x'><case><flowline>" +
                                Calc("other", "x = 2") + "</flowline></case></command>") +
              "</root>");
  EXPECT_TRUE(Icon(L"full")->HasFoldableContent());
  EXPECT_FALSE(Icon(L"empty")->HasFoldableContent());
  EXPECT_TRUE(Icon(L"sw")->HasFoldableContent());
}

}  // namespace
}  // namespace runtest
