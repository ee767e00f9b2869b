// The expression editor: its styles follow the compiler's token scanner,
// failing lines are marked and explained, and styling leaves the text and
// its undo history alone.
#include "controls/syntax/qvsyntaxcontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "controls/syntax_host.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/exprmode.h"
#include "flowchart/checks/validator.h"
#include "settings/profile/profilestore.h"
#include "ui/kit/theme.h"
#include "ui/language/languages.h"
#include "ui/uitest.h"

namespace {

using bvctl::CQVSyntaxControl;
using bvctl::RecolourSyntaxControls;
using namespace bvui;
using syntaxtest::Host;

// Drives a live editor inside a shown dialog and reads styles, marker bits and call tips back
// through Scintilla messages. Show() puts in the text and styles it at once, which is also when
// lines are checked and marked, so a test sets up its checks first and reads the results straight
// after. A line is checked either through a compile prefix or through an entry of a ValidatorList.
// These masks are the bits the two error kinds set in a line's marker set.
constexpr LRESULT kSyntaxMark = 1 << CQVSyntaxControl::kMarkerSyntaxError;
constexpr LRESULT kOtherMark = 1 << CQVSyntaxControl::kMarkerOtherError;

class ExpressionEditor : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(host.Make());
    ASSERT_TRUE(editor.CreateInPlace(host, 200, host.Control(100), true));
    editor.SetFocus();
  }
  void TearDown() override {
    editor.DestroyWindow();
    host.DestroyWindow();
    UiTest::TearDown();
  }
  void Show(const std::wstring& text) {
    editor.SetText(text);
    editor.Send(SCI_COLOURISE, 0, -1);
  }
  // The answer holds one bit per marker number, so comparing it with a single mask also proves
  // that no other marker is on the line.
  LRESULT Marks(intptr_t line) { return editor.Send(SCI_MARKERGET, static_cast<WPARAM>(line)); }

  Host host;
  CQVSyntaxControl editor{true};
};

TEST_F(ExpressionEditor, StyleRunsFollowTheScannersTokens) {
  const std::wstring samples[] = {
      L"x = y + 1",
      L"s = Left$(t, 2) // the start",
      L"$PORTA.3 = $PORTB",
      L"c = 'a' + \"text \\\" é\" ",
      L"f = 1.5e + 0x1F @ # ?",
      L"/* block */ n = n MOD 3",
      L"a[2] = ToUpper$(\"中文\")",
  };
  BVE_Compile scanner;
  std::wstring symbol;
  for (const std::wstring& sample : samples) {
    SCOPED_TRACE(Utf16ToUtf8(sample));
    Show(sample);
    // The styles the scanner's tokens call for, byte by byte.
    std::vector<int> expected;
    for (size_t i = 0; i < sample.size();) {
      size_t length = scanner.ScanToken(std::wstring_view(sample).substr(i), 0, symbol);
      const int style = length ? CQVSyntaxControl::StyleOfSymbol(symbol) : 0;
      // Length 0 means no token starts here: the character counts as style 0 and the loop still
      // moves on by one.
      if (!length) length = 1;
      // Scintilla keeps one style per UTF-8 byte while the scanner counts characters: the é of the
      // fourth sample adds two entries, each of the Chinese characters three.
      const size_t bytes = Utf16ToUtf8(sample.substr(i, length)).size();
      expected.insert(expected.end(), bytes, style);
      i += length;
    }
    std::vector<int> got;
    for (size_t b = 0; b < expected.size(); ++b) got.push_back(static_cast<int>(editor.Send(SCI_GETSTYLEAT, b)));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(editor.GetText(), sample);
  }
  // The symbols named by the editor's table.
  Show(L"s = Left$(\"a\") + $PORTA // c");
  // Positions are byte offsets, so the pieces are looked up in the UTF-8 text; each find() takes
  // the first hit, here 0 for "s ", 15 for "+" and 24 for "// c".
  std::string bytes;
  editor.GetTextUtf8(bytes);
  struct Case {
    const char* piece;
    int style;
  } cases[] = {{"s ", CQVSyntaxControl::kStyleName},    {"Left$", CQVSyntaxControl::kStyleStringFunction},
               {"\"a\"", CQVSyntaxControl::kStyleString}, {"$PORTA", CQVSyntaxControl::kStylePort},
               {"// c", CQVSyntaxControl::kStyleComment}, {"+", CQVSyntaxControl::kStyleText}};
  for (const Case& c : cases)
    EXPECT_EQ(editor.Send(SCI_GETSTYLEAT, bytes.find(c.piece)), c.style) << c.piece;
}

TEST_F(ExpressionEditor, FailingLinesAreMarkedByKind) {
  editor.SetLineCheck(true);
  editor.SetCompilePrefix(L"@exp", nullptr);
  Show(L"1 + 2\n1 + * 2\nunknown_name + 1\n// only a comment\n\n  3 * (4 + 5)  ");
  const LRESULT expected[] = {0, kSyntaxMark, kOtherMark, 0, 0, 0};
  for (intptr_t line = 0; line < 6; ++line) EXPECT_EQ(Marks(line), expected[line]) << line;
  EXPECT_FALSE(editor.IsTextValid());
  bool syntax = false, other = false;
  EXPECT_FALSE(editor.FirstLineError(1, 2, syntax, other).empty());
  EXPECT_TRUE(syntax);
  EXPECT_FALSE(other);
  EXPECT_FALSE(editor.FirstLineError(2, 9, syntax, other).empty());
  EXPECT_TRUE(other);
  EXPECT_TRUE(editor.FirstLineError(3, 9, syntax, other).empty());
}

TEST_F(ExpressionEditor, ACorrectedLineLosesItsMarkerEvenAfterManyRestyles) {
  editor.SetLineCheck(true);
  editor.SetCompilePrefix(L"@exp", nullptr);
  Show(L"1 +\n2");
  for (int i = 0; i < 3; ++i) RecolourSyntaxControls(host);
  editor.CheckAllLines();
  EXPECT_EQ(Marks(0), kSyntaxMark);
  // The user completes the line.
  editor.Send(SCI_GOTOPOS, 3);
  syntaxtest::Type(editor.Widget(), " 1");
  editor.Send(SCI_COLOURISE, 0, -1);
  EXPECT_EQ(editor.GetText(), L"1 + 1\n2");
  EXPECT_EQ(Marks(0), 0);
  EXPECT_TRUE(editor.IsTextValid());
}

TEST_F(ExpressionEditor, LinesAreCheckedThroughACheckResultList) {
  // The list's entry receives each line; its result decides the marker.
  ValidatorList list;
  ValidatorData field;
  field.mode = bve::ExprMode::kExpression;
  field.checkOn = true;
  // With the emptiness check on, a line of blanks fails as kOtherMark, although the compile prefix
  // alone lets an empty line pass.
  field.enabled = field.required = bvflow::kCheckEmptiness;
  list.Add(field);
  editor.SetValidator(&list, 0);
  editor.SetLineCheck(true);
  int index = -1;
  EXPECT_EQ(editor.GetValidator(&index), &list);
  EXPECT_EQ(index, 0);
  struct Case {
    const wchar_t* line;
    LRESULT marks;
  } cases[] = {{L"1 + 2", 0}, {L"1 + * 2", kSyntaxMark}, {L"unknown_name + 1", kOtherMark}, {L"   ", kOtherMark}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.line));
    Show(c.line);
    EXPECT_EQ(Marks(0), c.marks);
    EXPECT_EQ(list.Get(0).text, c.line);
    bool syntax = false, other = false;
    const std::wstring message = editor.CheckLine(0, syntax, other);
    EXPECT_EQ(message.empty(), c.marks == 0);
    EXPECT_EQ(message, c.marks ? list.Get(0).GetMessage() : L"");
  }
}

TEST_F(ExpressionEditor, WithoutLineChecksNothingIsMarked) {
  Show(L"1 + * 2");
  EXPECT_EQ(Marks(0), 0);
  // IsTextValid does not depend on line checks being on, and still reports the error.
  EXPECT_FALSE(editor.IsTextValid());
}

TEST_F(ExpressionEditor, CallTipsShowTheErrorOrTheHoverText) {
  editor.SetLineCheck(true);
  editor.SetCompilePrefix(L"@exp", nullptr);
  // The hover text a function list gives: the function's usage.
  editor.SetHoverText(L"A = fadd( A, A )");
  Show(L"1 + * 2\nfadd(1.0, 2.0)");
  // The pointer must rest over the editor, since a dwell with the pointer elsewhere shows nothing;
  // n.position alone is not enough.
  QCursor::setPos(editor.Widget()->mapToGlobal(QPoint(20, 8)));
  bool syntax = false, other = false;
  const std::wstring message = editor.CheckLine(0, syntax, other);
  ASSERT_FALSE(message.empty());
  // The error of the first line, the hover text on the second.
  EXPECT_TRUE(editor.CheckLine(1, syntax, other).empty());
  for (intptr_t position : {intptr_t(2), intptr_t(editor.Send(SCI_POSITIONFROMLINE, 1) + 2)}) {
    SCNotification n;
    n.position = position;
    EXPECT_EQ(editor.OnDwellStart(n), 1);
    EXPECT_EQ(editor.Send(SCI_CALLTIPACTIVE), 1);
    editor.OnDwellEnd(n);
    EXPECT_EQ(editor.Send(SCI_CALLTIPACTIVE), 0);
  }
  // Line checks off: the error line shows the hover text as well.
  editor.SetLineCheck(false);
  editor.SetHoverText(L"");
  // With line checks off and the hover text empty there is nothing to show, even on the failing
  // line, and the dwell is left unhandled.
  SCNotification n;
  n.position = 2;
  EXPECT_EQ(editor.OnDwellStart(n), 0);
}

TEST_F(ExpressionEditor, RecolouringLeavesTheUndoHistoryToTheUser) {
  editor.SetLineCheck(true);
  Show(L"x");
  editor.Send(SCI_EMPTYUNDOBUFFER);
  editor.Send(SCI_GOTOPOS, 1);
  syntaxtest::Type(editor.Widget(), " + 1");
  RecolourSyntaxControls(host);
  EXPECT_EQ(editor.GetText(), L"x + 1");
  // One Ctrl+Z takes back all four typed characters, which Scintilla joins into one step; a step
  // recorded by the recolouring would show up here or in SCI_CANUNDO.
  syntaxtest::Key(editor.Widget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.GetText(), L"x");
  EXPECT_EQ(editor.Send(SCI_CANUNDO), 0);
  editor.Send(SCI_COLOURISE, 0, -1);
  EXPECT_EQ(editor.Send(SCI_GETSTYLEAT, 0), CQVSyntaxControl::kStyleName);
}

TEST_F(ExpressionEditor, DisabledEditorsTakeAReadableGround) {
  editor.EnableWindow(false);
  const LRESULT disabled = editor.Send(SCI_STYLEGETBACK, CQVSyntaxControl::kStyleName);
  EXPECT_NE(disabled, 0xFFFFFF);
  EXPECT_EQ(editor.Send(SCI_STYLEGETFORE, 0), 0x000000);
  editor.EnableWindow(true);
  EXPECT_EQ(editor.Send(SCI_STYLEGETBACK, CQVSyntaxControl::kStyleName), 0xFFFFFF);
}

TEST_F(ExpressionEditor, ThemedEditorsTakeTheThemesColours) {
  // Light and dark themes: the ground of the theme, and string functions in
  // blue on a light ground, in cyan on a dark one.
  const std::string path = testing::TempDir() + "/syntax_theme_profile.xml";
  auto profile = bvprofile::ProfileStore::Open(path, bvprofile::ProfileStore::Access::ReadWrite);
  ASSERT_TRUE(profile);
  // The selection is not tied to this test, so the earlier profile is kept and put back at the
  // end.
  auto previous = bvprofile::CurrentProfile();
  bvprofile::SelectProfile(profile);
  // Colours are 0xBBGGRR: 0xC04000 is blue C0, green 40 and red 0, a blue; 0xC0C000 has equal blue
  // and green, a cyan.
  struct Case {
    int theme;
    LRESULT back, window, stringFunction;
  } cases[] = {{kThemeLight, 0xFCFCF8, 0xFCFCF8, 0xC04000}, {kThemeDark, 0x161714, 0x161714, 0xC0C000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    profile->WriteProfileInt(kInfoSection, kThemeEntry, c.theme);
    CQVSyntaxControl themed(false);
    ASSERT_TRUE(themed.CreateInPlace(host, 300, nullptr, true));
    EXPECT_EQ(themed.Send(SCI_STYLEGETBACK, CQVSyntaxControl::kStyleName), c.back);
    EXPECT_EQ(themed.Send(SCI_STYLEGETBACK, STYLE_DEFAULT), c.back);
    EXPECT_EQ(themed.Send(SCI_STYLEGETFORE, CQVSyntaxControl::kStyleStringFunction), c.stringFunction);
    // A round trip through the disabled look must end on the theme's ground, not on the plain
    // white of an unthemed editor.
    themed.EnableWindow(false);
    themed.EnableWindow(true);
    EXPECT_EQ(themed.Send(SCI_STYLEGETBACK, CQVSyntaxControl::kStyleName), c.window);
    themed.DestroyWindow();
  }
  bvprofile::SelectProfile(previous);
}

}  // namespace
