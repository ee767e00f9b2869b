/*
 * Checks the icons that open and close a flowline, from loading through code generation to
 * execution. Some tests load a program or an archive and inspect the terminators found at the two
 * ends of a flowline; others build single icons directly and vary their flags. The hidden flag is
 * the main switch: it takes away an icon's step target and an END's own code, but adds an item to
 * the written trace. The last test runs an otherwise empty macro, whose whole compiled code is a
 * single return.
 */
#include "flowchart/icons/startstop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "flowchart/model/group.h"
#include "flowchart/model/iconfactory.h"
#include "run_fixture.h"

namespace runtest {
namespace {

class StartStopTest : public RunTest {};

// The XML names no terminators, so the ones found at both ends were supplied while loading. The
// group in the middle has a flowline of its own, which lets one program show both the macro's
// wording and the group's.
TEST_F(StartStopTest, FlowlinesGetBeginAndEndIcons) {
  LoadProgram(R"(<root><flowline class_type="flowline" name="Main" description="">
      <command class_type="group" title="g"><flowline><command class_type="t_add" title="in"/></flowline></command>
    </flowline></root>)");
  PMFlowline& main = *panel.macros[0];
  auto* begin = dynamic_cast<PMStartStopCmd*>(main.GetFirst());
  auto* end = dynamic_cast<PMStartStopCmd*>(main.GetLast());
  ASSERT_TRUE(begin && end) << "the icon factory makes the BEGIN/END class";
  EXPECT_TRUE(begin->IsStart());
  EXPECT_FALSE(end->IsStart());
  EXPECT_EQ(begin->GetTitle(), L"#20005");
  EXPECT_EQ(end->GetTitle(), L"#20006");
  EXPECT_EQ(begin->GetClassName(), L"PMStartCmd");
  EXPECT_EQ(end->GetClassName(), L"PMStopCmd");
  EXPECT_TRUE(begin->IsStepTarget(false));
  EXPECT_TRUE(end->IsStepTarget(false));
  EXPECT_TRUE(begin->IsSelectable());
  EXPECT_FALSE(end->IsSelectable());

  // The terminators of a group's body: the group wording.
  auto* group = dynamic_cast<PMGroupCmd*>(main.GetFirst()->GetNext());
  // A fatal assertion, because the next line dereferences the group; a failed cast ends the test
  // here rather than crashing it.
  ASSERT_NE(group, nullptr);
  PMFlowline* body = group->GetBranch(0);
  ASSERT_NE(body, nullptr);
  auto* innerBegin = dynamic_cast<PMStartStopCmd*>(body->GetFirst());
  auto* innerEnd = dynamic_cast<PMStartStopCmd*>(body->GetLast());
  ASSERT_TRUE(innerBegin && innerEnd);
  EXPECT_EQ(innerBegin->GetTitle(), L"BEGIN GROUP");
  EXPECT_EQ(innerEnd->GetTitle(), L"END GROUP");
  EXPECT_FALSE(innerBegin->IsSelectable()) << "inside a group it is protected";
}

// Both icons are built without a flowline, and CompileCode gets a null first argument, so the
// results depend on the icon's kind and flags alone. The visible END at the bottom is the
// counterpart: same call, but one Return instruction instead of none.
TEST_F(StartStopTest, HiddenTerminatorsAreNoStepTargetsAndHaveNoCode) {
  PMStartStopCmd begin(true), end(false);
  begin.SetFlag(PMStartStopCmd::kFlagHiddenTerminator, true, false);
  end.SetFlag(PMStartStopCmd::kFlagHiddenTerminator, true, false);
  EXPECT_TRUE(end.GetFlag(PMStartStopCmd::kFlagHiddenTerminator, 0));
  EXPECT_FALSE(begin.IsStepTarget(false));
  EXPECT_FALSE(end.IsStepTarget(true));
  EXPECT_EQ(begin.GetClassName(), L"PMHiddenCmd");
  EXPECT_EQ(end.GetClassName(), L"");
  std::wstring error;
  EXPECT_TRUE(end.CompileCode(nullptr, error));
  EXPECT_EQ(end.OwnCode().GetLength(), 0u) << "a branch's END returns from nothing";

  PMStartStopCmd macroEnd(false);
  EXPECT_TRUE(macroEnd.CompileCode(nullptr, error));
  ASSERT_EQ(macroEnd.OwnCode().GetLength(), 1u);
  EXPECT_EQ(macroEnd.OwnCode().Get(0)->Opcode(), bve::Opcode::Return);
  // Set only after the code was checked, so the disabled flag cannot influence the Return expected
  // above.
  macroEnd.SetFlag(kFlagDisabled, true, false);
  EXPECT_FALSE(macroEnd.IsStepTarget(true)) << "a disabled END is no step target at its end";
  EXPECT_EQ(macroEnd.CountIcons(), 0);
}

// The terminators write no text; a hidden one (of a branch) records a trace
// item of kind 3 naming itself, in C and in pseudo-code, to mark where its
// branch begins or ends.
TEST_F(StartStopTest, HiddenTerminatorsMarkTheirPlaceInTheTrace) {
  // Keeps just the icon and kind of each item plus all text written; the other callbacks are
  // required by the interface but do nothing.
  struct Writer : bvflow::SourceWriter {
    void BeginItem(PMCommand* icon, int32_t, int32_t kind, int32_t, int32_t) override {
      items.emplace_back(icon, kind);
    }
    void BeginSubItem(const PMCommand*, int32_t) override {}
    void RepeatItem() override {}
    void Write(const std::wstring& t) override { text += t; }
    bool IsNesting() const override { return false; }
    void SetNesting(bool) override {}
    std::vector<std::pair<PMCommand*, int32_t>> items;
    std::wstring text;
  };
  struct Case {
    bool start, hidden;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    PMStartStopCmd icon(c.start);
    icon.SetFlag(PMStartStopCmd::kFlagHiddenTerminator, c.hidden, false);
    for (bool pseudo : {false, true}) {
      // A new writer for each pass, so items from the C pass cannot show up in the pseudo-code
      // pass.
      Writer w;
      if (pseudo)
        icon.WritePseudoCode(nullptr, w, 2, 0);
      else
        icon.WriteCCode(nullptr, w, 2, 0);
      // The expectation depends on hidden alone: {true, true} and {false, true} each give one pair
      // of the icon and 3, while the two visible cases give an empty list.
      const std::vector<std::pair<PMCommand*, int32_t>> expected =
          c.hidden ? std::vector<std::pair<PMCommand*, int32_t>>{{&icon, 3}}
                   : std::vector<std::pair<PMCommand*, int32_t>>{};
      EXPECT_EQ(w.items, expected) << c.start << c.hidden << pseudo;
      EXPECT_EQ(w.text, L"");
    }
  }
}

// Three variants of the same element: with no start attribute or with '0' the icon is an END, with
// '1' it is a BEGIN.
TEST_F(StartStopTest, ArchiveBlockReadsStartAndDefaultsToEnd) {
  struct Case {
    const char* attributes;
    bool start;
  };
  for (const Case& c : {Case{"", false}, Case{"start='1'", true}, Case{"start='0'", false}}) {
    // With ids set, a flowline's terminators come from its elements.
    const std::string xml =
        std::string("<root><flowline class_type='flowline' name='M' description='' safeid='3'>") +
        "<command class_type='block' title='b' safeid='7' Modified='0' " + c.attributes +
        "/></flowline></root>";
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    ar.SetFlags(~0u, 1u);
    std::unique_ptr<CBvArchiveObj> obj(ar.LoadObject(L"flowline", "flowline"));
    auto* f = dynamic_cast<PMFlowline*>(obj.get());
    ASSERT_NE(f, nullptr) << c.attributes;
    auto* icon = dynamic_cast<PMStartStopCmd*>(f->GetFirst());
    ASSERT_NE(icon, nullptr) << c.attributes;
    EXPECT_EQ(icon->IsStart(), c.start) << c.attributes;
    // The block is the flowline's only icon, so first and last are the same object and no second
    // terminator was added beside it.
    EXPECT_EQ(f->GetFirst(), f->GetLast());
  }
}

TEST_F(StartStopTest, EmptyMacroCompilesToOneReturn) {
  LoadProgram(R"(<root><flowline class_type="flowline" name="Main" description=""/></root>)");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  BVE_ObjPtrs<BVE_Macro>& records = run->Engine().OwnGlobals().macros;
  const BVE_InstrList& list = records.Get(size_t(records.FindName(L"Main")))->list;
  ASSERT_EQ(list.GetLength(), 1u);
  EXPECT_EQ(list.Get(0)->Opcode(), bve::Opcode::Return);
  // Starts as true so that the check after Step proves the call cleared it.
  bool breakpoint = true;
  run->SetRunning(true);
  EXPECT_FALSE(run->Step(100, breakpoint)) << "Main returned: the run ends";
  EXPECT_FALSE(breakpoint);
  // Of the 100 steps allowed only one is used, since the Return is the sole instruction and ends
  // the run.
  EXPECT_EQ(run->StepCount(), 1u);
  EXPECT_EQ(document.stepRecord.stepCount.load(), run->Engine().StepCount());
}

}  // namespace
}  // namespace runtest
