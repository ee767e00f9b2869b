#include "flowchart/icons/switch.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <stdexcept>

#include "expression/compiler/threadengine.h"
#include "field_checks.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/comment.h"
#include "flowchart/model/modelstorage.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

std::string Add(const std::string& title, const std::string& var, int k) {
  return Calc(title, var + " = " + var + " + " + std::to_string(k));
}

// A case element: its value and the icons of its branch.
std::string CaseElement(const std::string& value, const std::string& icons) {
  return "<case exp='" + value + "'><flowline>" + icons + "</flowline></case>";
}

std::string SwitchElement(const std::string& expression, const std::string& defaultIcons,
                          const std::string& cases) {
  return "<command class_type='switch' title='sw' exp='" + expression + "'><case><flowline>" + defaultIcons +
         "</flowline></case>" + cases + "</command>";
}

std::string MainMacro(const std::string& icons) { return "<root>" + Macro("Main", icons) + "</root>"; }

using SwitchTest = IconRunTest;

TEST_F(SwitchTest, EachBranchRunsInALoopEndToEnd) {
  // x counts up; the switch on x picks one branch per pass, then "after".
  LoadProgram(
      MainMacro(Add("count", "x", 1) +
                SwitchElement("x", Add("other", "y", 1000),
                              CaseElement("1", Add("one", "y", 1)) + CaseElement("2", Add("two", "y", 10)) +
                                  CaseElement("2", Add("dup", "y", 100000)) + CaseElement("4", "")) +
                Add("after", "zero", 1) + "<command class_type='t_back' title='again'/>"));
  auto* sw = dynamic_cast<PMSwitchCmd*>(Icon(L"sw"));
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->GetCaseCount(), 4);
  EXPECT_EQ(sw->GetBranchCount(), 5);
  EXPECT_EQ(sw->GetBranch(5), nullptr);
  EXPECT_EQ(sw->GetBranch(1)->GetParent(), sw);
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  run->Halt();
  run->UpdateCurrentIcon(true);
  // A branch's exit jump belongs to the switch, so a step stops there on the
  // way out; the empty case 4 goes straight on to "after"; the last branch
  // has no exit jump.
  const std::vector<std::wstring> expected = {
      L"count", L"sw", L"one",   L"sw",    L"after", L"again",  // x = 1
      L"count", L"sw", L"two",   L"sw",    L"after", L"again",  // x = 2, the first of two cases
      L"count", L"sw", L"other", L"sw",    L"after", L"again",  // x = 3, default
      L"count", L"sw", L"after", L"again", L"count", L"sw",    L"other", L"sw",  // x = 4, empty case; x = 5
  };
  EXPECT_EQ(run->CurrentIcon(), Icon(L"count"));
  for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(StepHalted(*run), expected[i]) << i;
  EXPECT_EQ(Value(*run, L"x"), 5);
  EXPECT_EQ(Value(*run, L"y"), 2011);
  EXPECT_EQ(Value(*run, L"zero"), 4);
}

TEST_F(SwitchTest, CasesCompareAsUnsigned32BitConstants) {
  // The constants are 32-bit (a case -1 is 4294967295); the value matches
  // when its whole unsigned 64-bit form equals the constant.
  struct Case {
    uint32_t type;
    BVE_Value value;
    int64_t constant;
    bool match;
  };
  const Case cases[] = {
      {bve::kTypeS32, BVE_Value(int64_t(-1)), 4294967295, false},  // -1 is not 4294967295
      {bve::kTypeU32, BVE_Value(uint64_t(4294967295u)), 4294967295, true},
      {bve::kTypeLiteral, BVE_Value(int64_t(-1)), 4294967295, false},
      {bve::kTypeLiteral, BVE_Value(int64_t(4294967296)), 0, false},  // above 32 bits
      {bve::kTypeS32, BVE_Value(int64_t(0)), 0, true},
      {bve::kTypeU8, BVE_Value(uint64_t(3)), 3, true},
      {bve::kTypeU8, BVE_Value(uint64_t(3)), 4, false},
      {bve::kTypeFloat, BVE_Value(2.7), 2, true},  // a floating-point value is truncated
  };
  for (const Case& c : cases) {
    BVE_Var var(c.type, c.value);
    EXPECT_EQ(bvflow::SwitchCaseGoto::Matches(BVE_Cell(&var), c.constant), c.match)
        << std::hex << c.type << " " << c.constant;
  }
  BVE_Var text("12");
  EXPECT_TRUE(bvflow::SwitchCaseGoto::Matches(BVE_Cell(&text), 12)) << "a text reads as a number";

  // End to end: x - 1 = -1 matches neither the case -1 (4294967295) nor
  // the case 0 and goes to the default branch.
  LoadProgram(MainMacro(
      SwitchElement("x - 1", Add("other", "y", 1),
                    CaseElement("-1", Add("minus", "y", 10)) + CaseElement("0", Add("zero", "y", 100)))));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  run->Halt();
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(StepHalted(*run), L"other");
  EXPECT_EQ(StepHalted(*run), L"sw");
  EXPECT_EQ(Value(*run, L"y"), 1);
}

TEST_F(SwitchTest, HeadShapeAndCompileErrors) {
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);

  // No cases: the value, Pop, and the jump into the default branch.
  PMSwitchCmd none(L"x + 1", L"Main", false);
  std::wstring error;
  ASSERT_TRUE(none.CompileCode(nullptr, error)) << error;
  const BVE_InstrList& head = none.HeadCode();
  ASSERT_GE(head.GetLength(), 3u);
  EXPECT_EQ(head.Get(head.GetLength() - 2)->Opcode(), bve::Opcode::Pop);
  EXPECT_EQ(head.Get(head.GetLength() - 1)->Opcode(), bve::Opcode::Goto);
  EXPECT_EQ(none.GetBranchCount(), 1);

  // Cases computed when compiled, one test each, in case order.
  PMSwitchCmd sw(L"x", L"Main", true);
  sw.AddCase(L"2 * 3");
  sw.AddCase(L"-1");
  ASSERT_TRUE(sw.CompileCode(nullptr, error)) << error;
  const BVE_InstrList& tests = sw.HeadCode();
  std::vector<int64_t> constants;
  for (uint32_t i = 0; i < tests.GetLength(); ++i)
    if (tests.Get(i)->Opcode() == bve::Opcode::SwitchCase)
      constants.push_back(static_cast<const bvflow::SwitchCaseGoto*>(tests.Get(i))->Constant());
  EXPECT_EQ(constants, (std::vector<int64_t>{1, 6, 4294967295}));
  EXPECT_EQ(sw.GetBranchCount(), 4);
  EXPECT_EQ(sw.GetBranch(4), nullptr);
  EXPECT_EQ(sw.GetCaseValue(1), L"2 * 3");
  EXPECT_THROW(sw.GetCaseBranch(3), std::invalid_argument);
  EXPECT_THROW(sw.GetCaseValue(-1), std::invalid_argument);

  // The expression fails before the cases; the first failing case wins.
  struct Failure {
    const wchar_t* expression;
    std::vector<const wchar_t*> values;
    const wchar_t* inError;
  };
  const Failure failures[] = {
      {L"nowhere", {L"nothing"}, L"nowhere"},
      {L"x", {L"1", L"missing", L"other"}, L"missing"},
  };
  for (const Failure& f : failures) {
    PMSwitchCmd bad(f.expression, L"Main", false);
    for (const wchar_t* v : f.values) bad.AddCase(v);
    error.clear();
    EXPECT_FALSE(bad.CompileCode(nullptr, error));
    EXPECT_NE(error.find(f.inError), std::wstring::npos) << error;
    EXPECT_EQ(bad.HeadCode().GetLength(), 0u) << "a failed compile keeps no head code";
  }
  // Nor does it keep the code of the compile before it.
  sw.AddCase(L"missing");
  error.clear();
  EXPECT_FALSE(sw.CompileCode(nullptr, error));
  EXPECT_NE(error.find(L"missing"), std::wstring::npos) << error;
  EXPECT_EQ(sw.HeadCode().GetLength(), 0u);
}

// The constants of the switch's case tests, in case order.
std::vector<int64_t> CaseConstants(const PMSwitchCmd& sw) {
  std::vector<int64_t> constants;
  const BVE_InstrList& head = sw.HeadCode();
  for (uint32_t i = 0; i < head.GetLength(); ++i)
    if (head.Get(i)->Opcode() == bve::Opcode::SwitchCase)
      constants.push_back(static_cast<const bvflow::SwitchCaseGoto*>(head.Get(i))->Constant());
  return constants;
}

TEST_F(SwitchTest, PlainNumberCasesTestWhatTheirExpressionsCompute) {
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  // Each plain number next to an expression of the same value that is
  // compiled and computed; the numbers beyond nine digits are computed too.
  const std::pair<const wchar_t*, const wchar_t*> values[] = {
      {L"0", L"(0)"},
      {L"9", L"011"},
      {L"255", L"0xFF"},
      {L"256", L"(256)"},
      {L"123456789", L"123456780 + 9"},
      {L"999999999", L"(999999999)"},
      {L"1000000000", L"(1000000000)"},
      {L"4294967295", L"-1"},
      {L"4294967297", L"1"},
  };
  PMSwitchCmd plain(L"x", L"Main", false), computed(L"x", L"Main", false);
  for (const auto& [number, expression] : values) {
    plain.AddCase(number);
    computed.AddCase(expression);
  }
  std::wstring error;
  ASSERT_TRUE(plain.CompileCode(nullptr, error)) << error;
  ASSERT_TRUE(computed.CompileCode(nullptr, error)) << error;
  EXPECT_EQ(CaseConstants(plain), CaseConstants(computed));
  EXPECT_EQ(CaseConstants(plain).size(), std::size(values));
  EXPECT_EQ(plain.HeadCode().GetLength(), computed.HeadCode().GetLength());

  // A plain number before and after a value that does not compile: the
  // error is that value's, and no head code stays.
  PMSwitchCmd bad(L"x", L"Main", false);
  for (const wchar_t* v : {L"1", L"missing", L"2"}) bad.AddCase(v);
  error.clear();
  EXPECT_FALSE(bad.CompileCode(nullptr, error));
  EXPECT_NE(error.find(L"missing"), std::wstring::npos) << error;
  EXPECT_EQ(bad.HeadCode().GetLength(), 0u);

  // A value changed to a plain number is tested as that number.
  plain.RebuildCases({{0, L"77"}, {1, L"(5)"}});
  ASSERT_TRUE(plain.CompileCode(nullptr, error)) << error;
  EXPECT_EQ(CaseConstants(plain), (std::vector<int64_t>{77, 5}));
}

TEST_F(SwitchTest, AnyNumberOfCasesFromTheArchive) {
  std::string cases;
  for (int i = 0; i < 40; ++i)
    cases += CaseElement(std::to_string(i * 7), Add("c" + std::to_string(i), "y", i));
  LoadProgram(MainMacro(Add("set", "x", 259) + SwitchElement("x", "", cases)));
  auto* sw = dynamic_cast<PMSwitchCmd*>(Icon(L"sw"));
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->GetCaseCount(), 40);
  EXPECT_EQ(sw->GetCaseValue(39), L"273");
  EXPECT_EQ(sw->GetCaseBranch(39)->GetName(), L"Main");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(StepHalted(*run), L"sw");
  EXPECT_EQ(StepHalted(*run), L"c37");

  // Without a first "case" element, or without "exp", the archive is refused.
  const std::string refused[] = {
      MainMacro("<command class_type='switch' title='sw' exp='x'></command>"),
      MainMacro("<command class_type='switch' title='sw'><case><flowline/></case></command>"),
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text);
    CBvArchive bad;
    ASSERT_TRUE(bad.AttachBuffer(text.c_str(), CBvArchive::kLoad));
    EXPECT_THROW({ std::unique_ptr<CBvArchiveObj> f(bad.LoadObject(L"flowline", "flowline")); },
                 CBvArchiveException);
  }
}

// A switch of many cases (past the icons after which the compile appends
// its cases as it goes on into the next), each adding its own amount, runs
// the case of its value, the first, one in the middle, the last and the
// default, and then what follows it.
TEST_F(SwitchTest, ManyCasesRunTheCaseOfTheirValue) {
  constexpr int kCases = 120;
  std::string cases;
  for (int i = 0; i < kCases; ++i) cases += CaseElement(std::to_string(i), Add("c" + std::to_string(i), "y", i + 1));
  const struct {
    int x;
    int64_t y;
  } runs[] = {{0, 1}, {1, 2}, {60, 61}, {kCases - 1, kCases}, {kCases, 1000}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.x);
    panel.macros.clear();
    LoadProgram(MainMacro(Add("set", "x", r.x) + SwitchElement("x", Add("dflt", "y", 1000), cases) +
                          Add("after", "zero", 1)));
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Halt();
    bool hit = false;
    for (int steps = 0; steps < 10 && run->Step(1000000, hit); ++steps) {
    }
    EXPECT_EQ(Value(*run, L"y"), r.y);
    EXPECT_EQ(Value(*run, L"zero"), 1);
  }
}

TEST_F(SwitchTest, CTextPseudoCodeCaptionsAndChecks) {
  PMSwitchCmd sw(L"x", L"Main", true);
  sw.AddCase(L"2");
  sw.GetCaseBranch(1)->InsertAfter(sw.GetCaseBranch(1)->GetFirst(), new PMCalculationCmd(L"y = 1"));
  TextLog c;
  sw.WriteCCode(nullptr, c, 1, 0);
  EXPECT_EQ(c.log,
            L"[0/5/1]\tswitch (QVV_X)\n\t{\n[sub PMSwitchCmd 1]"
            L"[2/5/1]\t\tcase 1:\n\t\t{\n[sub PMHiddenCmd 0]\t\t\tbreak;\n\t\t}\n"
            L"[2/5/1]\t\tcase 2:\n\t\t{\n[sub PMHiddenCmd 0]\t\t\tbreak;\n\t\t}\n"
            L"[3/5/1]\t\t// default:\n[sub PMHiddenCmd 0]\n"
            L"[1/5/1]\t}\n\n");
  TextLog p;
  sw.WritePseudoCode(nullptr, p, 0, 0);
  EXPECT_EQ(p.log,
            L"[0/5/0]SWITCH (x)\n[sub PMSwitchCmd 1]\n"
            L"[2/5/0]\tCASE 1:\n\n[sub PMHiddenCmd 0]\t\tNOTHING\n\n"
            L"[2/5/0]\tCASE 2:\n\n[sub PMHiddenCmd 0]"
            L"[3/5/0]\tDEFAULT:\n\n[sub PMHiddenCmd 0]\t\tNOTHING\n\n"
            L"[1/5/0]");
  sw.GetDefaultBranch().InsertAfter(sw.GetDefaultBranch().GetFirst(), new PMCalculationCmd(L"y = 1"));
  TextLog d;
  sw.WriteCCode(nullptr, d, 0, 0);
  EXPECT_NE(d.log.find(L"[3/5/0]\tdefault:\n\t{\n[sub PMHiddenCmd 0]\t}\n"), std::wstring::npos) << d.log;

  std::wstring captions;
  sw.GetBranchCaptions(nullptr, captions, 1, 0);
  sw.GetBranchCaptions(nullptr, captions, 0, 2);
  sw.GetBranchCaptions(nullptr, captions, 0, 3);
  sw.GetBranchCaptions(&sw, captions, 0, 1);
  EXPECT_EQ(captions, L"\t<DEFAULT>\n\n\t</DEFAULT>\n<CASE 2>\n\n</CASE 2>\n");
  EXPECT_EQ(sw.GetLabelText(), L"#20213x");
  EXPECT_EQ(sw.GetTooltip(1, nullptr), L"#20214:\n\n#20213x#20007");
  EXPECT_EQ(sw.GetTooltip(2, nullptr), L"SWITCH (x)\n");
  EXPECT_EQ(sw.GetTextOrigin(), (BvPoint{36, 25}));

  RecordingChecks checks;
  sw.AddCase(L"");
  EXPECT_TRUE(sw.GetValidatorData(checks));
  ASSERT_EQ(checks.entries.size(), 6u);
  EXPECT_EQ(checks.entries[2].options, 0x4u);
  EXPECT_EQ(checks.entries[2].valueType, 0x420u);
  EXPECT_EQ(checks.entries[3].options, 0x804004u);
  EXPECT_EQ(checks.entries[3].uniqueGroup, 1);
  EXPECT_EQ(checks.entries[5].options, 0x804006u) << "an empty value";
  checks.answers = {{L"T", true}, {L"C", true}, {L"y", true}, {L"5", true}, {L"6", true}, {L"7", true}};
  EXPECT_FALSE(sw.ApplyValidatorData(checks)) << "the changed texts are compiled back; the answer is false";
  EXPECT_EQ(sw.GetExpressionText(), L"y");
  EXPECT_EQ(sw.GetCaseValue(2), L"7");
}

// A further case value is refused when it, or any case value with it, is
// empty, no constant, or equal to another.
TEST_F(SwitchTest, FurtherCaseValuesAreChecked) {
  PMSwitchCmd sw(L"x", L"Main", true);
  sw.AddCase(L"2 + 1");
  struct Case {
    const wchar_t* value;
    bool refused;
  };
  const Case cases[] = {
      {L"4", false}, {L"0x10", false}, {L"1", true},   {L"3", true},  // 3 is the value of "2 + 1"
      {L"", true},   {L"x", true},     {L"1 +", true},
  };
  for (const Case& c : cases) EXPECT_EQ(sw.CheckCaseValue(c.value), c.refused) << c.value;
  sw.AddCase(L"4");
  EXPECT_TRUE(sw.CheckCaseValue(L"4"));
  EXPECT_FALSE(sw.CheckCaseValue(L"5"));
}

TEST_F(SwitchTest, PropertiesDialogRebuildsTheCaseList) {
  struct Runner : bvflow::IconEditors {
    bool EditSwitch(bvflow::SwitchPropertiesModel& model, void*) override {
      edit(model);
      return ok;
    }
    std::function<void(bvflow::SwitchPropertiesModel&)> edit;
    bool ok = true;
  } runner;
  testsupport::ScopedInstall installed(bvflow::GetModelServices().editors, &runner);
  PMSwitchCmd sw(L"x", L"Main", true);
  PMFlowline* second = sw.AddCase(L"2");
  second->InsertAfter(second->GetFirst(), new PMCalculationCmd(L"y = 1"));

  runner.ok = false;
  runner.edit = [](bvflow::SwitchPropertiesModel& m) {
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0].value, L"1");
    EXPECT_FALSE(m.lines[0].hasIcons);
    EXPECT_TRUE(m.lines[1].hasIcons);
    m.lines.clear();
  };
  EXPECT_FALSE(sw.EditProperties(nullptr, 0));
  EXPECT_EQ(sw.GetCaseCount(), 2) << "Cancel changes nothing";

  // A branch that holds only a comment has no icons.
  PMSwitchCmd noted(L"x", L"Main", true);
  noted.GetCaseBranch(0)->InsertAfter(noted.GetCaseBranch(0)->GetFirst(), new PMCommentCmd);
  ASSERT_TRUE(noted.GetCaseBranch(0)->HasBody());
  runner.edit = [](bvflow::SwitchPropertiesModel& m) {
    ASSERT_EQ(m.lines.size(), 1u);
    EXPECT_FALSE(m.lines[0].hasIcons);
  };
  EXPECT_FALSE(noted.EditProperties(nullptr, 0));

  // Deleting the first case and adding a third in one edit.
  runner.ok = true;
  runner.edit = [](bvflow::SwitchPropertiesModel& m) {
    m.lines[0].keep = false;
    m.lines.push_back({L"3"});
    m.title = L"T";
    m.expression = L"y";
  };
  EXPECT_TRUE(sw.EditProperties(nullptr, 0));
  ASSERT_EQ(sw.GetCaseCount(), 2);
  EXPECT_EQ(sw.GetCaseBranch(0), second);
  EXPECT_EQ(sw.GetCaseValue(0), L"2");
  EXPECT_EQ(sw.GetCaseValue(1), L"3");
  EXPECT_FALSE(sw.GetCaseBranch(1)->HasBody());
  EXPECT_EQ(sw.GetCaseBranch(1)->GetName(), L"");
  // The child flowlines: the default branch, then the cases in order.
  EXPECT_EQ(sw.GetFirstBranch(), &sw.GetDefaultBranch());
  EXPECT_EQ(sw.GetFirstBranch()->GetNextBranch(), second);
  EXPECT_EQ(second->GetNextBranch(), sw.GetCaseBranch(1));
  EXPECT_EQ(sw.GetLastBranch(), sw.GetCaseBranch(1));
  EXPECT_EQ(sw.GetExpressionText(), L"y");
  EXPECT_EQ(sw.GetTitle(), L"T");

  runner.edit = [](bvflow::SwitchPropertiesModel& m) { m.lines.clear(); };
  EXPECT_TRUE(sw.EditProperties(nullptr, 0));
  EXPECT_EQ(sw.GetCaseCount(), 0);
  EXPECT_EQ(sw.GetLastBranch(), &sw.GetDefaultBranch());
}

// Heap in use, as the allocator counts it.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A switch of many cases, each with an icon of its own, loaded and compiled,
// holds at most ten times its archive's bytes: a case's hidden BEGIN and END
// and its branch record take no more than the few words they need.
TEST(SwitchMemory, ManyCasesHoldAtMostTenTimesTheirArchive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address checker's heap is not the one counted here";
#endif
  constexpr int kCases = 6000;
  std::string cases;
  for (int i = 0; i < kCases; ++i)
    cases += CaseElement(std::to_string(i), Calc("calc", "y = " + std::to_string(i % 97)));
  const std::string text = MainMacro(SwitchElement("x", Calc("calc", "y = 0"), cases));
  // The second round counts: the first leaves the caches of the archive
  // reader and of the instruction store filled, as a program running a
  // while has them.
  size_t held = 0;
  for (int round = 0; round < 2; ++round) {
    RunHarness harness;
    harness.Install();
    const size_t start = HeapInUse();
    std::string error;
    ASSERT_TRUE(harness.LoadMacros(text, error)) << error;
    auto run = harness.NewRun();
    ASSERT_FALSE(run->Refused());
    held = HeapInUse() - start;
    run.reset();
    harness.Uninstall();
  }
  EXPECT_LE(held, 10 * text.size()) << held / kCases << " bytes per case, " << text.size() / kCases
                                    << " of archive";
}

std::string TitledSwitch(const std::string& title, const std::string& expression,
                         const std::string& defaultIcons, const std::string& cases) {
  return "<command class_type='switch' title='" + title + "' exp='" + expression + "'><case><flowline>" +
         defaultIcons + "</flowline></case>" + cases + "</command>";
}

// However a switch's tree goes (the macro emptied and kept, the macro
// closed whole, the switch deleted from its flowline), every case goes with
// every icon of its branch, also where a switch in a case's branch has cases
// of its own and where a case's branch holds no icon of its own: the macro
// keeps no id of them, and closing the program gives every block of the
// model storage back.
TEST_F(SwitchTest, EveryCaseGoesWithItsIconsHoweverTheTreeIsDeleted) {
  const std::string inner = TitledSwitch("inner", "y", Add("innerDefault", "y", 1),
                                         CaseElement("1", Add("inner1", "y", 2)) +
                                             CaseElement("2", Add("inner2", "y", 3) + Add("inner2b", "y", 4)));
  const std::string cases = CaseElement("1", Add("one", "y", 1)) + CaseElement("2", "") +
                            CaseElement("3", inner + Add("three", "y", 3)) +
                            CaseElement("4", "<command class_type='decision' title='dec' exp='x &gt; 1' swap='0'>"
                                             "<flowline>" +
                                                 Add("yes", "y", 5) + "</flowline><flowline>" + Add("no", "y", 6) +
                                                 "</flowline></command>");
  const std::string text = MainMacro(Add("before", "x", 3) + TitledSwitch("sw", "x", Add("default", "y", 9), cases) +
                                     Add("after", "y", 1));
  enum How { kEmptyTheMacro, kCloseTheMacro, kDeleteTheSwitch };
  for (How how : {kEmptyTheMacro, kCloseTheMacro, kDeleteTheSwitch}) {
    SCOPED_TRACE(int(how));
    bvflow::ModelStorage::ReleaseCurrent();
    const size_t blocks = bvflow::ModelStorage::BlocksInUse();
    LoadProgram(text);
    {
      // The switch's code is made and run once, as a closing program's is.
      auto run = NewRun();
      ASSERT_FALSE(run->Refused()) << FirstError();
      run->Halt();
      run->UpdateCurrentIcon(true);
      EXPECT_EQ(StepHalted(*run), L"sw");
    }
    PMFlowline& macro = *panel.macros.at(0);
    switch (how) {
      case kEmptyTheMacro:
        macro.DeleteIcons();
        EXPECT_EQ(macro.GetFirst(), nullptr);
        EXPECT_EQ(macro.GetSafeIdMap().GetCount(), 0);
        break;
      case kCloseTheMacro: break;
      case kDeleteTheSwitch:
        delete Icon(L"sw");
        // BEGIN, the icons before and after the switch, END.
        EXPECT_EQ(macro.GetSafeIdMap().GetCount(), 4);
        EXPECT_NE(Icon(L"before"), nullptr);
        EXPECT_NE(Icon(L"after"), nullptr);
        EXPECT_EQ(Icon(L"inner2b"), nullptr);
        break;
    }
    panel.macros.clear();
    bvflow::ModelStorage::ReleaseCurrent();
    EXPECT_EQ(bvflow::ModelStorage::BlocksInUse(), blocks);
  }
}
std::string LabelIcon(int id, const std::string& title) {
  return "<command class_type='label' title='" + title + "' labelid='" + std::to_string(id) +
         "' labelname=''/>";
}
std::string GotoIcon(int id, const std::string& title) {
  return "<command class_type='goto' title='" + title + "' labelid='" + std::to_string(id) +
         "' labelname=''/>";
}
std::string CommentIcon(const std::string& title) {
  return "<command class_type='comment' title='" + title + "'/>";
}

class SwitchJumpTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    panel.AddVar(L"z");
  }
  // The titles of the icons a halted run stops at, step by step from the
  // start until the run ends.
  static std::vector<std::wstring> Path(PMExecContext& run) {
    run.Halt();
    run.UpdateCurrentIcon(true);
    std::vector<std::wstring> path;
    for (bool hit = false;; hit = false) {
      path.push_back(run.CurrentIcon() ? run.CurrentIcon()->PMCommand::GetTitle() : L"(none)");
      if (path.size() > 40 || !run.Step(100000, hit)) return path;
      run.UpdateCurrentIcon(true);
    }
  }
};

// Where each case's test jumps to: the first stop of its branch, passing
// icons that are no stops; for an empty branch the switch's end, and from
// there whatever follows, also out of a switch inside another one's case;
// a goto into a case's branch goes on from there through that case's exit.
TEST_F(SwitchJumpTest, CaseTestsJumpToTheFirstStopOfTheirBranch) {
  const std::string inner = TitledSwitch("inner", "z", Add("innerDefault", "y", 1),
                                         CaseElement("1", Add("inner1", "y", 10)) + CaseElement("2", "") +
                                             CaseElement("1", Add("innerDup", "y", 100)));
  const std::string lastInCase =
      TitledSwitch("tail", "z", "", CaseElement("1", "") + CaseElement("2", Add("tail2", "y", 1000)));
  const std::string outer =
      TitledSwitch("outer", "x", Add("outerDefault", "y", 10000),
                   CaseElement("1", CommentIcon("note") + inner + Add("afterInner", "y", 100000)) +
                       CaseElement("2", "") + CaseElement("3", lastInCase) +
                       CaseElement("4", Add("four", "y", 1000000) + LabelIcon(7, "landing") +
                                            Add("landed", "y", 2000000)) +
                       CaseElement("3", Add("outerDup", "y", 5000000)));
  struct Case {
    int x, z;
    bool jumpIn;
    std::vector<std::wstring> path;  // from the step after "jump?" up to "end"
    int64_t y;
  };
  const std::vector<std::wstring> start = {L"setx", L"setz", L"jump?"};
  const Case cases[] = {
      {1, 1, false, {L"outer", L"inner", L"inner1", L"inner", L"afterInner", L"outer"}, 100010},
      {1, 2, false, {L"outer", L"inner", L"afterInner", L"outer"}, 100000},
      {1, 3, false, {L"outer", L"inner", L"innerDefault", L"inner", L"afterInner", L"outer"}, 100001},
      {2, 0, false, {L"outer"}, 0},
      {3, 1, false, {L"outer", L"tail"}, 0},
      {3, 2, false, {L"outer", L"tail", L"tail2", L"outer"}, 1000},
      {4, 0, false, {L"outer", L"four", L"landing", L"landed", L"outer"}, 3000000},
      {9, 0, false, {L"outer", L"outerDefault", L"outer"}, 10000},
      {9, 0, true, {L"in", L"landing", L"landed", L"outer"}, 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.z) + (c.jumpIn ? " jump in" : ""));
    panel.macros.clear();
    document.errors.Clear();
    const std::string jump = "<command class_type='decision' title='jump?' exp='" +
                             std::string(c.jumpIn ? "1" : "0") + "' swap='0'><flowline>" + GotoIcon(7, "in") +
                             "</flowline><flowline></flowline></command>";
    LoadProgram(MainMacro(Calc("setx", "x = " + std::to_string(c.x)) +
                          Calc("setz", "z = " + std::to_string(c.z)) + jump + outer + Add("end", "zero", 1)));
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    std::vector<std::wstring> expected = start;
    expected.insert(expected.end(), c.path.begin(), c.path.end());
    expected.insert(expected.end(), {L"end", L"Main"});
    EXPECT_EQ(Path(*run), expected);
    EXPECT_EQ(Value(*run, L"y"), c.y);
    EXPECT_EQ(Value(*run, L"zero"), 1);
  }
}

// A case added after the switch is compiled and before its code is
// appended leaves the tests made for the cases before it jumping where they
// jump when nothing changes between the two.
TEST_F(SwitchJumpTest, ACaseAddedBeforeTheAppendKeepsTheOtherTestsAimed) {
  LoadProgram(MainMacro(TitledSwitch("sw", "x", Add("dflt", "y", 1),
                                     CaseElement("1", Add("one", "y", 10)) + CaseElement("2", "") +
                                         CaseElement("3", Add("three", "y", 100)))));
  auto* sw = dynamic_cast<PMSwitchCmd*>(Icon(L"sw"));
  ASSERT_NE(sw, nullptr);
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  // The targets of the head's tests once the code is appended and linked.
  const auto targets = [&](bool addCase) {
    std::wstring error;
    EXPECT_TRUE(sw->CompileCode(nullptr, error)) << error;
    for (const wchar_t* title : {L"dflt", L"one", L"three"})
      EXPECT_TRUE(Icon(title)->CompileCode(nullptr, error));
    if (addCase) sw->AddCase(L"4");
    BVE_InstrList list;
    sw->AppendCode(nullptr, list);
    list.Link();
    std::vector<int32_t> found;
    for (uint32_t i = 0; i < list.GetLength(); ++i)
      if (list.Get(i)->Opcode() == bve::Opcode::SwitchCase)
        found.push_back(static_cast<const bvflow::SwitchCaseGoto*>(list.Get(i))->Target());
    return found;
  };
  const std::vector<int32_t> unchanged = targets(false);
  ASSERT_EQ(unchanged.size(), 3u);
  // Into "one" and "three"; the empty case's jump goes past the switch,
  // where this list holds nothing.
  EXPECT_GE(unchanged[0], 0);
  EXPECT_GT(unchanged[2], unchanged[0]);
  EXPECT_EQ(targets(true), unchanged);
}

// A compile that tells the switch as it enters each branch in turn
// (EnteringBranch) gets the code the switch appends whole when none is told:
// the same instructions, each icon's ranges at the same places and the case
// tests aimed the same, where the compile tells it of every branch, of the
// later ones only, of none, not from the first or not in order, and where an
// icon of a branch fails to append; and the switch leaves the compile's state
// free for the next icon.
TEST_F(SwitchJumpTest, BranchesAppendedAsTheyAreEnteredMatchTheWholeAppend) {
  const std::string inner = TitledSwitch("inner", "z", Add("innerDefault", "y", 1),
                                         CaseElement("1", Add("inner1", "y", 10)) + CaseElement("2", ""));
  // A call icon whose code was taken (and not compiled again) fails to
  // append.
  const std::string failing = "<command class_type='call' title='bad' macro='Main'/>";
  // The icons of each branch that compile.
  const std::vector<std::vector<std::wstring>> branchIcons = {
      {L"dflt"}, {L"one"}, {L"inner", L"innerDefault", L"inner1", L"after"}, {L"three"}, {L"four"}};
  struct Case {
    const char* name;
    bool fails;                    // case 3's branch holds an icon whose code fails to append
    std::vector<int32_t> entered;  // the branches the compile enters, in that order
    size_t toldFrom;               // the first of them the switch is told of
  };
  const Case cases[] = {
      {"every branch", false, {0, 1, 2, 3, 4}, 0},
      {"the later ones", false, {0, 1, 2, 3, 4}, 2},
      {"the last one", false, {0, 1, 2, 3, 4}, 4},
      {"the first ones", false, {0, 1, 2}, 0},
      {"none", false, {0, 1, 2, 3, 4}, 5},
      {"not from the first", false, {1, 2, 3, 4}, 0},
      {"out of order", false, {0, 2, 1, 3, 4}, 0},
      {"a failing icon", true, {0, 1, 2, 3, 4}, 0},
      {"a failing icon, the later ones", true, {0, 1, 2, 3, 4}, 3},
  };
  BVE_Core engine;
  struct Stepping : bvflow::CompileContext {
    Stepping() { m_stepped = &step; }
    BVE_Core* engine = nullptr;
    bvflow::BranchAppend step;
    BVE_Core* Engine() const override { return engine; }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.macros.clear();
    LoadProgram(MainMacro(TitledSwitch(
        "sw", "x", Add("dflt", "y", 1),
        CaseElement("1", Add("one", "y", 10)) + CaseElement("2", inner + Add("after", "y", 100)) +
            CaseElement("3", Add("three", "y", 1000) + (c.fails ? failing : "")) +
            CaseElement("4", Add("four", "y", 10000)))));
    auto* sw = dynamic_cast<PMSwitchCmd*>(Icon(L"sw"));
    ASSERT_NE(sw, nullptr);
    engine.Reset(&panel, true);
    ThreadEngineScope scope(&engine);
    const auto compileBranch = [&](int32_t b) {
      std::wstring error;
      for (const std::wstring& title : branchIcons[size_t(b)]) EXPECT_TRUE(Icon(title)->CompileCode(nullptr, error));
    };
    // Each icon's ranges (head and exits for the switches) and the listing.
    const auto shape = [&](const BVE_InstrList& list) {
      std::wstring text = list.Listing();
      for (const wchar_t* title : {L"sw", L"inner", L"dflt", L"one", L"innerDefault", L"inner1", L"after",
                                   L"three", L"four"})
        for (int32_t kind = 0; kind < 2; ++kind) {
          const BVE_InstrRange r = list.GetCommandRange(Icon(title), kind);
          text += std::wstring(title) + L" " + std::to_wstring(r.start) + L" " + std::to_wstring(r.length) + L"\n";
        }
      return text;
    };
    if (PMCommand* bad = Icon(L"bad")) {
      BVE_InstrList taken;
      bad->AppendCode(nullptr, taken);
    }
    std::wstring error;
    ASSERT_TRUE(sw->CompileCode(nullptr, error)) << error;
    for (int32_t b = 0; b < 5; ++b) compileBranch(b);
    BVE_InstrList whole;
    const bool wholeAnswer = sw->AppendCode(nullptr, whole);
    whole.Link();
    // As a compile goes: each branch's icons compile once it is entered, so
    // that a branch appended too early shows.
    ASSERT_TRUE(sw->CompileCode(nullptr, error)) << error;
    Stepping context;
    context.engine = &engine;
    BVE_InstrList stepped;
    std::vector<bool> compiled(5, false);
    for (size_t i = 0; i < c.entered.size(); ++i) {
      const int32_t b = c.entered[i];
      if (i >= c.toldFrom) sw->EnteringBranch(&context, stepped, *sw->GetBranch(b), int32_t(i));
      compileBranch(b);
      compiled[size_t(b)] = true;
    }
    for (int32_t b = 0; b < 5; ++b)
      if (!compiled[size_t(b)]) compileBranch(b);
    EXPECT_EQ(sw->AppendCode(&context, stepped), wholeAnswer);
    EXPECT_EQ(context.step.icon, nullptr);
    stepped.Link();
    EXPECT_EQ(shape(stepped), shape(whole));
  }
}

}  // namespace
}  // namespace runtest
