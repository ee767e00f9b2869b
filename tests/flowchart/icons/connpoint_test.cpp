/*
 * Checks labels and gotos, which are one class told apart by a flag and joined by a numeric label
 * id. Loading a program registers the label points of a macro, those in nested branches included,
 * in that macro's label table. A goto finds its target there, and the run follows it. The tests
 * cover jumps in a real run, labels that can't be reached, duplicates, removal from the table on
 * deletion, the generated texts, the ids given to new icons, and a change of id in the dialog.
 */
#include "flowchart/icons/connpoint.h"

#include <gtest/gtest.h>

#include "flowchart/model/iconfactory.h"
#include "icon_fixture.h"
#include "uiseam/texts.h"

namespace runtest {
namespace {

std::string Label(int id, const char* title, const char* name = "") {
  return "<command class_type='label' title='" + std::string(title) + "' labelid='" + std::to_string(id) +
         "' labelname='" + name + "'/>";
}
// The label name is left empty on purpose: the name a goto shows must come from the label it
// finds.
std::string Goto(int id, const char* title) {
  return "<command class_type='goto' title='" + std::string(title) + "' labelid='" + std::to_string(id) +
         "' labelname=''/>";
}
// The condition goes into the attribute as it is, so callers escape it themselves, as in "x &lt;
// 3".
std::string Decision(const char* title, const char* exp, const std::string& yes, const std::string& no = "") {
  return "<command class_type='decision' title='" + std::string(title) + "' exp='" + exp +
         "' swap='0'><flowline>" + yes + "</flowline><flowline>" + no + "</flowline></command>";
}

// Records error markers besides the text.
class MarkedLog : public TextLog {
 public:
  // Markers go into the same string as the text, so a test also sees where between the texts they
  // come.
  void AddMarker(int32_t kind, const std::wstring& text, const std::wstring&) override {
    log += L"[marker " + std::to_wstring(kind) + L" " + text + L"]";
  }
};

class ConnectionPointTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    panel.AddVar(L"y");
  }
  // ASSERT_NE can't be used in a function that returns a value, so a wrong title is reported here
  // and null goes back to the caller.
  PMConPtCmd* Point(const wchar_t* title, size_t macro = 0) {
    auto* point = dynamic_cast<PMConPtCmd*>(Icon(title, macro));
    EXPECT_NE(point, nullptr) << title;
    return point;
  }
  // Runs freely until the program ends.
  void RunToEnd(PMExecContext& run) {
    ASSERT_FALSE(run.Refused()) << FirstError();
    bool hit = false;
    run.SetRunning(true);
    run.Step(100000, hit);
    EXPECT_FALSE(hit);
  }
};

TEST_F(ConnectionPointTest, GotosJumpBackAndIntoBranches) {
  // Counts x to 3 through a goto back to a label, then jumps into the yes
  // branch of a decision whose condition never holds.
  LoadProgram("<root>" +
              Macro("Main", Label(0, "top") + Calc("count", "x = x + 1") +
                                Decision("test", "x &lt; 3", Goto(0, "back")) + Goto(1, "in") +
                                Decision("never", "0",
                                         Calc("skipped", "y = y + 100") + Label(1, "inside") +
                                             Calc("entered", "y = y + 1")) +
                                Calc("after", "x = x + 10")) +
              "</root>");
  EXPECT_TRUE(Point(L"top")->IsLabel());
  EXPECT_FALSE(Point(L"back")->IsLabel());
  EXPECT_EQ(Point(L"back")->FindTarget(), Point(L"top"));
  EXPECT_EQ(Point(L"in")->FindTarget(), Point(L"inside")) << "labels inside branches are registered";

  auto run = NewRun();
  run->Halt();
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"top")) << "a label is a place a step stops at";
  for (const wchar_t* title : {L"count", L"test", L"back", L"top", L"count"})
    EXPECT_EQ(StepHalted(*run), title);
  // The halted part ends before the second count, with x at 1. Running on, count makes x 2 and the
  // goto goes back once more; at 3 the test fails. The goto into the branch lands past "skipped",
  // so y is 1 and not 101, and "after" makes x 13.
  run->Continue();
  RunToEnd(*run);
  EXPECT_EQ(Value(*run, L"x"), 13);
  EXPECT_EQ(Value(*run, L"y"), 1);
}

TEST_F(ConnectionPointTest, UnreachableLabelsRefuseTheRun) {
  const std::string disabledGroup = "<command class_type='group' title='g' disable='1'><flowline>" +
                                    Label(0, "hidden") + "</flowline></command>";
  struct Case {
    const char* what;
    std::string program;
  };
  // Each program has a goto to id 0 that finds no label, for a different reason: the label's
  // compound icon is disabled, it belongs to another macro, or the macro only has a label of
  // another id.
  const Case cases[] = {
      {"label inside a disabled compound icon", Macro("Main", disabledGroup + Goto(0, "jump"))},
      {"label of another macro", Macro("Main", Goto(0, "jump")) + Macro("Other", Label(0, "elsewhere"))},
      {"no label at all", Macro("Main", Label(1, "one") + Goto(0, "jump"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The macros and errors of the case before must go, as the checks below look the icon up by
    // title and expect exactly one error.
    panel.macros.clear();
    document.errors.Clear();
    LoadProgram("<root>" + c.program + "</root>");
    auto run = NewRun();
    EXPECT_TRUE(run->Refused());
    EXPECT_EQ(run->FirstFailingIcon(), Icon(L"jump"));
    ASSERT_EQ(document.errors.Count(), 1u);
    EXPECT_EQ(document.errors.Entries()[0].text, IdText(txt::kLabelUnreachable));

    // The C text is still written for a goto without a label, since the name comes from the goto's
    // own id: 0 gives A. The marker comes before the line it is about.
    MarkedLog c1;
    Point(L"jump")->WriteCCode(nullptr, c1, 1, 0);
    EXPECT_EQ(c1.log, L"[0/7/1][marker 0 #20217]\tgoto QVC_Main_A;\n\n");
  }
}

TEST_F(ConnectionPointTest, DuplicateLabelsJumpToTheFirstAndFailThePreRunCheck) {
  LoadProgram("<root>" +
              Macro("Main", Goto(0, "jump") + Label(0, "first") + Calc("a", "x = x + 1") +
                                Label(0, "second") + Calc("b", "y = y + 1")) +
              "</root>");
  // Of several labels with one id, the one registered first is the target. Only the label check
  // reports the others, by the letters of the id.
  EXPECT_EQ(Point(L"jump")->FindTarget(), Point(L"first"));
  std::wstring duplicate, error;
  EXPECT_FALSE(panel.macros[0]->CheckLabels(duplicate, error));
  EXPECT_EQ(duplicate, L"A");
  // Duplicates don't refuse the run. The jump lands on "first" and runs on through "second", so
  // both variables reach 1; a jump to "second" would leave x at 0.
  auto run = NewRun();
  RunToEnd(*run);
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(Value(*run, L"y"), 1);

  // A deleted label leaves the table.
  delete Point(L"first");
  EXPECT_EQ(Point(L"jump")->FindTarget(), Point(L"second"));
  delete Point(L"second");
  EXPECT_EQ(Point(L"jump")->FindTarget(), nullptr);
  // -1 stands for a macro with no label left.
  EXPECT_EQ(panel.macros[0]->LastLabelId(), -1);
}

TEST_F(ConnectionPointTest, LabelsInsideCompoundIconsRegisterOnceInTreeOrder) {
  // Label points of one id at every depth: the default branch and the cases
  // of a switch, a decision inside a case, a group inside a decision, and
  // the macro's own list after them. A goto jumps into a case.
  const std::string group = "<command class_type='group' title='g'><flowline>" + Label(1, "grouped") +
                            Label(3, "target") + Calc("entered", "y = y + 1") + "</flowline></command>";
  const std::string sw = "<command class_type='switch' title='sw' exp='x'><case><flowline>" +
                         Label(1, "default") + "</flowline></case><case exp='5'><flowline>" +
                         Label(1, "case") + "</flowline></case><case exp='6'><flowline>" +
                         Decision("inner", "0", group) + "</flowline></case></command>";
  LoadProgram("<root>" + Macro("Main", Goto(3, "jump") + sw + Label(1, "after") + Calc("end", "x = x + 10")) +
              "</root>");
  const PMFlowline& macro = *panel.macros[0];
  // A reference, not a copy: the checks after the deletion below read the same table again.
  const auto& table = macro.GetLabelTable();
  // Two ids, 1 and 3, though the goto bears id 3 as well: gotos are not entered in the table.
  ASSERT_EQ(table.size(), 2u);
  ASSERT_EQ(table.begin()->first, 1);
  EXPECT_EQ(table.begin()->second,
            (std::vector<PMCommand*>{Point(L"default"), Point(L"case"), Point(L"grouped"), Point(L"after")}))
      << "each point once, in the order of the tree";
  ASSERT_EQ(table.rbegin()->first, 3);
  EXPECT_EQ(table.rbegin()->second, std::vector<PMCommand*>{Point(L"target")});
  EXPECT_EQ(Point(L"jump")->FindTarget(), Point(L"target"));
  std::wstring duplicate, error;
  EXPECT_FALSE(panel.macros[0]->CheckLabels(duplicate, error));
  EXPECT_EQ(duplicate, L"B");

  auto run = NewRun();
  // The goto enters the group directly, though x matches no case and the inner condition is 0.
  // From there the run leaves the decision and the switch as usual and goes on to "end", so y is 1
  // and x is 10.
  RunToEnd(*run);
  EXPECT_EQ(Value(*run, L"x"), 10);
  EXPECT_EQ(Value(*run, L"y"), 1);
  // A run hands out pointers to the icons of its program, so it is released before one of them is
  // deleted.
  run.reset();

  // A compound icon deleted from a macro that stays takes the label points
  // of its branches out of the table, however deep; the macro's own stays.
  delete Icon(L"sw");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->second, std::vector<PMCommand*>{Point(L"after")});
  EXPECT_EQ(Point(L"jump")->FindTarget(), nullptr);
}

TEST_F(ConnectionPointTest, TextsAndGeneratedCode) {
  LoadProgram(
      "<root>" +
      Macro("Main", Label(0, "l0", "start") + Label(27, "l27", "far") + Goto(27, "g27") + Goto(5, "g5")) +
      "</root>");
  struct Case {
    const wchar_t* title;
    int32_t indent;
    const wchar_t* label;
    const wchar_t* c;
    const wchar_t* pseudo;
  };
  // Ids become letters as spreadsheet columns do: 0 is A, 5 is F, 27 is AB. A C label stands one
  // tab left of its indent, but not below zero. The last goto has no label, so its name is empty
  // while its code is still written.
  const Case cases[] = {
      {L"l0", 0, L" [A]: start ", L"QVC_Main_A:\n;\n", L"DECLARE A"},
      {L"l27", 2, L" [AB]: far ", L"\tQVC_Main_AB:\n\t\t;\n", L"\t\tDECLARE AB"},
      {L"g27", 1, L" far ", L"\tgoto QVC_Main_AB;\n", L"\tJUMP TO AB"},
      {L"g5", 0, L"  ", L"goto QVC_Main_F;\n", L"JUMP TO F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PMConPtCmd* p = Point(c.title);
    EXPECT_EQ(p->GetLabelText(), c.label);
    EXPECT_EQ(p->GetCCodeFragment(c.indent, 0), c.c);
    EXPECT_EQ(p->GetPseudoCodeFragment(c.indent, 0), c.pseudo);
  }
  EXPECT_EQ(Point(L"g27")->GetTooltip(1, nullptr), L"g27#20073: [AB]: far");
  // The tooltip's C text leaves out the macro name, hence the two underscores in a row.
  EXPECT_EQ(Point(L"l0")->GetTooltip(0, nullptr), L"QVC__A:\n;\n");
  EXPECT_EQ(Point(L"l0")->GetClassName(), L"PMLabelCmd");
  EXPECT_EQ(Point(L"g5")->GetArchiveClass(), std::string("goto"));

  MarkedLog pseudo;
  Point(L"g27")->WritePseudoCode(nullptr, pseudo, 0, 0);
  Point(L"l27")->WritePseudoCode(nullptr, pseudo, 1, 0);
  EXPECT_EQ(pseudo.log, L"[0/7/0]JUMP TO AB\n[0/6/1]\tDECLARE AB\n");
}

TEST_F(ConnectionPointTest, FactoryPicksFreeAndLastIds) {
  LoadProgram("<root>" + Macro("Main", Label(0, "a") + Label(1, "b", "bee") + Label(3, "d")) + "</root>");
  PMFlowline& macro = *panel.macros[0];
  // With ids 0, 1 and 3 taken, a new label fills the lowest gap, 2, which is C. A new goto takes
  // the highest id in use, 3, instead. The test owns the icons it creates.
  std::unique_ptr<PMCommand> label(macro.CreateIcon(IconTypeResourceMap().at(kIconLabel)));
  auto* l = dynamic_cast<PMConPtCmd*>(label.get());
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->IsLabel());
  EXPECT_EQ(l->GetLabelId(), 2u);
  EXPECT_EQ(l->GetFreeName(), L"C");
  EXPECT_EQ(l->GetTitle(), IdText(txt::kLabelTitle));
  std::unique_ptr<PMCommand> jump(macro.CreateIcon(IconTypeResourceMap().at(kIconGoto)));
  auto* g = dynamic_cast<PMConPtCmd*>(jump.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetLabelId(), 3u);
  EXPECT_EQ(g->GetTitle(), IdText(txt::kGotoTitle));
  EXPECT_EQ(PMConPtCmd(false, 1, &macro).GetFreeName(), L"bee") << "a goto copies its label's name";

  PMFlowline empty;
  empty.CreateBeginEnd(L"E", true);
  std::unique_ptr<PMCommand> first(empty.CreateIcon(IconTypeResourceMap().at(kIconGoto)));
  // With no label in the macro there is no last id to take, so the goto falls back to 0.
  EXPECT_EQ(dynamic_cast<PMConPtCmd*>(first.get())->GetLabelId(), 0u);

  // A point as the archive makes it, before it loads: a goto to label 0
  // with the goto's title, unmodified; loaded points have their own titles.
  PMConPtCmd made;
  EXPECT_FALSE(made.IsLabel());
  EXPECT_EQ(made.GetTitle(), IdText(txt::kGotoTitle));
  EXPECT_FALSE(made.GetFlag(kFlagModified, 0));
  EXPECT_EQ(Point(L"a")->GetTitle(), L"a");
}

TEST_F(ConnectionPointTest, PropertiesDialogMovesALabelInTheTable) {
  LoadProgram("<root>" + Macro("Main", Label(0, "a") + Goto(4, "g")) + "</root>");
  struct Runner : bvflow::IconEditors {
    bool EditConnectionPoint(bvflow::ConnectionPointFields& f, void*) override {
      // The fields are kept as they came before they are changed, and they are changed even when
      // the answer is false, so a cancelled edit has something to drop.
      seen = f;
      f.title = L"moved";
      f.labelId = 4;
      f.labelName = L"four";
      return ok;
    }
    bvflow::ConnectionPointFields seen;
    bool ok = true;
  } runner;
  testsupport::ScopedInstall installed(bvflow::GetModelServices().editors, &runner);
  PMConPtCmd* a = Point(L"a");
  runner.ok = false;
  EXPECT_FALSE(a->EditProperties(nullptr, 0));
  EXPECT_EQ(a->GetLabelId(), 0u);
  runner.ok = true;
  EXPECT_TRUE(a->EditProperties(nullptr, 0));
  EXPECT_TRUE(runner.seen.isLabel);
  EXPECT_EQ(a->GetTitle(), L"moved");
  EXPECT_EQ(a->GetFreeName(), L"four");
  // The goto to id 4 had no label until the edit: finding one now shows that the table followed
  // the new id.
  EXPECT_EQ(Point(L"g")->FindTarget(), a);
  std::wstring duplicate, error;
  EXPECT_TRUE(panel.macros[0]->CheckLabels(duplicate, error));
  delete a;  // leaves no entry behind under either id
  EXPECT_EQ(panel.macros[0]->LastLabelId(), -1);
}

}  // namespace
}  // namespace runtest
