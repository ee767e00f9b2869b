/*
 * Checks the text the comment icon writes, the path of its text through the properties dialog, and
 * a run that passes over it. The first two tests build the icon directly. The last loads a whole
 * program and steps a halted run, where the proof is which icons the run stops at.
 */
#include "flowchart/icons/comment.h"

#include <gtest/gtest.h>

#include "flowchart/model/flowline.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

using CommentTest = IconRunTest;

TEST_F(CommentTest, CommentLinesInCAndPseudoCode) {
  struct Case {
    const wchar_t* text;
    const wchar_t* c;
    const wchar_t* pseudo;
  };
  // Empty lines are dropped: "one\n\ntwo\n" gives two comment lines. A text of nothing but line
  // ends still gets the C head line, yet no pseudo code at all.
  const Case cases[] = {
      {L"one", L"\t//#20126:\n\t//one\n", L"\tCOMMENT: one"},
      {L"one\n\ntwo\n", L"\t//#20126:\n\t//one\n\t//two\n", L"\tCOMMENT: one\n\tCOMMENT: two"},
      {L"\n\n", L"\t//#20126:\n", L""},
      {L"", L"\t//#20126:\n", L""},
  };
  for (const Case& c : cases) {
    PMCommentCmd icon;
    icon.SetComment(c.text);
    EXPECT_EQ(icon.GetCCodeFragment(1, 0), c.c) << c.text;
    EXPECT_EQ(icon.GetPseudoCodeFragment(1, 0), c.pseudo) << c.text;
  }

  PMCommentCmd icon;
  EXPECT_EQ(icon.GetComment(), L"#20115");
  EXPECT_EQ(icon.GetTitle(), L"");
  EXPECT_EQ(icon.GetTextOrigin(), (BvPoint{12, 0}));
  EXPECT_EQ(icon.CountIcons(), 0);
  // The euro sign stays whole in the tooltip, but the written C code has '?' in its place.
  icon.SetComment(L"a\u20ac");
  EXPECT_EQ(icon.GetTooltip(1, nullptr), L"#20126:\n\na\u20ac");
  TextLog w;
  icon.WriteCCode(nullptr, w, 0, 0);
  EXPECT_EQ(w.log, L"[0/15/0]//#20126:\n//a?\n\n");
}

TEST_F(CommentTest, DialogTurnsLineEndsAndCancelKeepsTheText) {
  struct Dialog : bvflow::IconEditors {
    bool EditComment(std::wstring& text, void*) override {
      shown = text;
      // The text is changed even when the answer is false, so the cancel case proves that the icon
      // drops the edit. The dialog sees "\r\n" where the icon keeps "\n".
      text = L"x\r\ny";
      return ok;
    }
    std::wstring shown;
    bool ok = true;
  } dialog;
  testsupport::ScopedInstall installed(bvflow::GetModelServices().editors, &dialog);
  PMCommentCmd icon;
  icon.SetComment(L"a\nb");
  dialog.ok = false;
  EXPECT_FALSE(icon.EditProperties(nullptr, 0));
  EXPECT_EQ(icon.GetComment(), L"a\nb");
  EXPECT_EQ(dialog.shown, L"a\r\nb");
  dialog.ok = true;
  EXPECT_TRUE(icon.EditProperties(nullptr, 0));
  EXPECT_EQ(icon.GetComment(), L"x\ny");
}

TEST_F(CommentTest, ProgramRunsPastCommentsWithoutStopping) {
  LoadProgram(
      "<root><flowline class_type='flowline' name='Main' description=''>"
      "<command class_type='calculation' title='count'><exp exp='x = x + 1'/></command>"
      "<command class_type='comment' title='note' comment='counts x'/>"
      "<command class_type='t_back' title='again'/>"
      "</flowline></root>");
  auto* note = dynamic_cast<PMCommentCmd*>(Icon(L"note"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->GetLabelText(), L"counts x");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"count"));
  // The step runs count and passes note, stopping at again. The third step runs count a second
  // time, so x ends at 2.
  EXPECT_EQ(StepHalted(*run), L"again");
  EXPECT_EQ(StepHalted(*run), L"count");
  EXPECT_EQ(StepHalted(*run), L"again");
  EXPECT_EQ(Value(*run, L"x"), 2);
}

}  // namespace
}  // namespace runtest
