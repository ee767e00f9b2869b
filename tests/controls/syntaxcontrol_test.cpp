// The syntax editor: made in place of a placeholder with the C lexer's
// styling, its text in and out, the dialog keys and the single-line mode.
#include "controls/syntax/syntaxcontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "controls/syntax_host.h"
#include "ui/uitest.h"

namespace {

using bvctl::CSyntaxControl;
using namespace bvui;
using syntaxtest::Host;

// Tests an editor inside a shown dialog: Editor() puts it in the placeholder's place, sets the
// line mode and focuses it, then messages, key events or a paste act on it. Results come back as
// Scintilla values, as text, or as the OK, Cancel and key records of the host. The fixture owns
// only the host; the editors are locals of the tests, so they are gone before TearDown destroys
// the window they sit in.
class SyntaxControl : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(host.Make());
  }
  void TearDown() override {
    host.DestroyWindow();
    UiTest::TearDown();
  }
  // EXPECT instead of ASSERT, because ASSERT can only return from a void function; a failed
  // creation is reported and the calls below still run.
  CSyntaxControl& Editor(CSyntaxControl& editor, bool singleLine = false) {
    EXPECT_TRUE(editor.CreateInPlace(host, 200, host.Control(100), true));
    editor.SetSingleLine(singleLine);
    editor.SetFocus();
    QApplication::processEvents();
    return editor;
  }
  Host host;
};

TEST_F(SyntaxControl, TakesThePlaceholdersPlaceAndIsMadeOnce) {
  CSyntaxControl editor(true);
  ASSERT_TRUE(editor.CreateInPlace(host, 200, host.Control(100), true));
  EXPECT_TRUE(editor.IsCreated());
  // The placeholder at 10, 10 is 300 wide and 60 high, which gives the right edge 310 and the
  // bottom 70.
  EXPECT_EQ(editor.GetWindowRect(), (RECT{10, 10, 310, 70}));
  EXPECT_FALSE(host.Control(100)->IsWindowVisible());
  EXPECT_TRUE(editor.IsWindowVisible());
  EXPECT_EQ(host.GetDlgItem(200), &editor);
  // An editor that already has its window refuses a second creation, even with another id and no
  // placeholder.
  EXPECT_FALSE(editor.CreateInPlace(host, 201, nullptr, true));

  CSyntaxControl free(false);
  // With no placeholder the editor falls back to a fixed rectangle, and the last argument decides
  // whether it is visible.
  ASSERT_TRUE(free.CreateInPlace(host, 202, nullptr, false));
  EXPECT_EQ(free.GetWindowRect(), (RECT{10, 10, 500, 400}));
  EXPECT_FALSE(free.IsWindowVisible());
  EXPECT_EQ(free.GetExStyle(), WS_EX_CLIENTEDGE);
}

TEST_F(SyntaxControl, CreationSetsTheLexerAndTheDefaultLook) {
  CSyntaxControl editor(true);
  Editor(editor);
  // Colours read 0xBBGGRR, so 0xFF0000 is blue and 0x000080 a dark red.
  struct Case {
    uint32_t msg;
    WPARAM w;
    LRESULT expected;
  } cases[] = {
      {SCI_GETLEXER, 0, SCLEX_CPP},
      {SCI_GETCODEPAGE, 0, SC_CP_UTF8},
      {SCI_GETTABWIDTH, 0, 4},
      {SCI_STYLEGETSIZE, STYLE_DEFAULT, 10},
      {SCI_STYLEGETFORE, 0, 0x000000},
      {SCI_STYLEGETBACK, 0, 0xFFFFFF},
      {SCI_STYLEGETFORE, 1, 0x008000},
      {SCI_STYLEGETFORE, 5, 0xFF0000},
      {SCI_STYLEGETFORE, 6, 0x008080},
      {SCI_STYLEGETFORE, 9, 0x808000},
      {SCI_STYLEGETFORE, 10, 0x000080},
      {SCI_GETCARETFORE, 0, 0x000000},
      {SCI_GETMARGINTYPEN, 1, SC_MARGIN_NUMBER},
      {SCI_GETMARGINWIDTHN, 0, 0},
      {SCI_GETMARGINWIDTHN, 2, 0},
      {SCI_GETMARGINSENSITIVEN, 1, 0},
      {SCI_INDICGETSTYLE, 1, INDIC_ROUNDBOX},
      {SCI_INDICGETALPHA, 1, 50},
      {SCI_INDICGETOUTLINEALPHA, 1, 70},
      {SCI_INDICGETFORE, 1, 0x808080},
  };
  for (const Case& c : cases) EXPECT_EQ(editor.Send(c.msg, c.w), c.expected) << c.msg << " " << c.w;
  EXPECT_GT(editor.Send(SCI_GETMARGINWIDTHN, 1), 0);
  editor.DestroyWindow();
}

TEST_F(SyntaxControl, CTextIsColouredByTheLexer) {
  CSyntaxControl editor(true);
  Editor(editor);
  const std::wstring text = L"int n = 42; // count\nchar* s = \"é\";\n#define X 1\n";
  editor.SetText(text);
  editor.Send(SCI_COLOURISE, 0, -1);
  std::string bytes;
  editor.GetTextUtf8(bytes);
  // Looks up the first byte of the first match, as Scintilla counts bytes: the two-byte é puts
  // #define at byte 37, though it is character 36.
  auto styleOf = [&](const std::string& piece) {
    const size_t at = bytes.find(piece);
    EXPECT_NE(at, std::string::npos) << piece;
    return editor.Send(SCI_GETSTYLEAT, at);
  };
  struct Case {
    const char* piece;
    LRESULT style;
  } cases[] = {{"int", 5}, {"42", 4}, {"// count", 2}, {"\"", 6}, {"=", 10}, {"#define", 9}, {"char", 5}};
  for (const Case& c : cases) EXPECT_EQ(styleOf(c.piece), c.style) << c.piece;
  EXPECT_EQ(editor.GetText(), text);
}

TEST_F(SyntaxControl, TextOfAReadOnlyEditorIsShownAndItStaysReadOnly) {
  CSyntaxControl editor(true);
  Editor(editor);
  editor.Send(SCI_SETREADONLY, 1);
  // Scintilla ignores text changes while read-only, so SetText has to lift the flag for its own
  // write and set it again; the typed keys below show that the user is still kept out.
  editor.SetText(L"x = 1 \u00e4\u4e2d");
  EXPECT_EQ(editor.GetText(), L"x = 1 \u00e4\u4e2d");
  EXPECT_EQ(editor.Send(SCI_GETREADONLY), 1);
  syntaxtest::Type(editor.Widget(), "zz");
  EXPECT_EQ(editor.GetText(), L"x = 1 \u00e4\u4e2d");
}

TEST_F(SyntaxControl, DialogKeys) {
  // Enter is OK only in a single-line editor; Escape cancels; Tab moves on
  // and never inserts a tab; Up and Down go to the parent in single-line
  // mode; Ctrl+S and Ctrl+F do nothing.
  struct Case {
    bool singleLine;
    int key;
    Qt::KeyboardModifiers mods;
    const char* textAfter;
    int oks, cancels;
    // keyToParent expects a WM_KEYDOWN recorded by the host; focusOnButton expects that control
    // 101 has the focus.
    bool keyToParent, focusOnButton;
  } cases[] = {
      {true, Qt::Key_Return, Qt::NoModifier, "ab", 1, 0, false, false},
      {false, Qt::Key_Return, Qt::NoModifier, "ab\n", 0, 0, false, false},
      {true, Qt::Key_Escape, Qt::NoModifier, "ab", 0, 1, false, false},
      {false, Qt::Key_Escape, Qt::NoModifier, "ab", 0, 1, false, false},
      {true, Qt::Key_Tab, Qt::NoModifier, "ab", 0, 0, false, true},
      {false, Qt::Key_Tab, Qt::NoModifier, "ab", 0, 0, false, true},
      {true, Qt::Key_Up, Qt::NoModifier, "ab", 0, 0, true, false},
      {true, Qt::Key_Down, Qt::NoModifier, "ab", 0, 0, true, false},
      {false, Qt::Key_S, Qt::ControlModifier, "ab", 0, 0, false, false},
      {false, Qt::Key_F, Qt::ControlModifier, "ab", 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << (c.singleLine ? " single" : " multi"));
    CSyntaxControl editor(true);
    Editor(editor, c.singleLine);
    syntaxtest::Type(editor.Widget(), "ab");
    // The host outlives the cases, so its records are cleared here, after "ab" is typed and before
    // the key under test.
    host.oks = host.cancels = 0;
    host.keys.clear();
    syntaxtest::Key(editor.Widget(), c.key, c.mods);
    QApplication::processEvents();
    std::string text;
    editor.GetTextUtf8(text);
    EXPECT_EQ(text, c.textAfter);
    EXPECT_EQ(host.oks, c.oks);
    EXPECT_EQ(host.cancels, c.cancels);
    EXPECT_EQ(!host.keys.empty(), c.keyToParent);
    EXPECT_EQ(host.Control(101)->HasFocus(), c.focusOnButton);
    // Frees id 200 and takes the old editor out of the tab order before the next case makes its
    // own.
    editor.DestroyWindow();
  }
}

TEST_F(SyntaxControl, AHostViewTakesTabAsATabAndTheWheel) {
  struct View : bvctl::SyntaxHostView {
    std::vector<POINT> wheels;
    // Returning true tells the editor that the wheel was handled, so it does not scroll itself.
    bool ForwardMouseWheel(POINT p) override {
      wheels.push_back(p);
      return true;
    }
  } view;
  CSyntaxControl editor(true);
  Editor(editor);
  std::wstring lines;
  for (int i = 0; i < 100; ++i) lines += L"line\n";
  editor.SetText(lines);
  // Sends one notch downwards, -120, to the scroll area's viewport, which is the widget that
  // receives wheel events; a missing viewport ends only this lambda.
  auto wheel = [&] {
    const QPointF local(20, 20);
    const QPointF global = editor.Widget()->mapToGlobal(local);
    QWheelEvent e(local, global, QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // At the editor's page, as the mouse gives it.
    QWidget* page = editor.Widget()->findChild<QWidget*>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(page, nullptr);
    QApplication::sendEvent(page, &e);
  };
  // On its own the editor scrolls itself.
  wheel();
  EXPECT_GT(editor.Send(SCI_GETFIRSTVISIBLELINE), 0);
  // Back to the top, so that a first visible line of 0 after the next wheel proves the editor did
  // not scroll.
  editor.Send(SCI_GOTOLINE, 0);
  editor.SetHostView(&view);
  wheel();
  EXPECT_EQ(editor.Send(SCI_GETFIRSTVISIBLELINE), 0);
  ASSERT_EQ(view.wheels.size(), 1u);
  const QPoint global = editor.Widget()->mapToGlobal(QPoint(20, 20));
  EXPECT_EQ(view.wheels[0], (POINT{global.x(), global.y()}));
  editor.SetText(L"");
  // With a host view set, Tab is text and the focus stays; without one the same key moves on to
  // the button.
  syntaxtest::Key(editor.Widget(), Qt::Key_Tab);
  EXPECT_EQ(editor.GetText(), L"\t");
  EXPECT_TRUE(editor.HasFocus());
}

TEST_F(SyntaxControl, SingleLineEditorKeepsTheFirstLineOfAPaste) {
  QApplication::clipboard()->setText(QStringLiteral("first\r\nsecond\nthird"));
  CSyntaxControl editor(true);
  Editor(editor, true);
  editor.SetText(L"ab");
  // The caret stands between a and b, so the paste first gives "afirst", "second" and "thirdb";
  // keeping the first line drops the b as well.
  editor.Send(SCI_SETSEL, 1, 1);
  editor.Send(SCI_PASTE);
  // The text is cut once the component has finished the paste.
  uitest::RunUntil([&] { return editor.Send(SCI_GETLINECOUNT) == 1; }, 2000);
  EXPECT_EQ(editor.GetText(), L"afirst");
  EXPECT_EQ(editor.Send(SCI_GETLINECOUNT), 1);
  // The selection stays where the paste left it, inside what is kept.
  EXPECT_EQ(editor.Send(SCI_GETSELECTIONSTART), editor.Send(SCI_GETSELECTIONEND));
  // 6 is the length of "afirst"; a larger value would point behind the cut text.
  EXPECT_LE(editor.Send(SCI_GETSELECTIONEND), 6);
}

TEST_F(SyntaxControl, CopyPasteAndUndoOfAMultiLineEditor) {
  CSyntaxControl editor(true);
  Editor(editor);
  editor.SetText(L"alpha\nbeta");
  editor.Send(SCI_EMPTYUNDOBUFFER);
  editor.Send(SCI_SETSEL, 0, 5);
  editor.Send(SCI_COPY);
  // Position 10 is the end: five letters, the line feed and four letters.
  editor.Send(SCI_SETSEL, 10, 10);
  editor.Send(SCI_PASTE);
  EXPECT_EQ(editor.GetText(), L"alpha\nbetaalpha");
  syntaxtest::Key(editor.Widget(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor.GetText(), L"alpha\nbeta");
  syntaxtest::Key(editor.Widget(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(editor.GetText(), L"alpha\nbetaalpha");
}

TEST_F(SyntaxControl, HoverTextShowsWhereTheMouseRests) {
  CSyntaxControl editor(true);
  Editor(editor);
  editor.SetText(L"x = 1");
  SCNotification n;
  n.position = 2;
  // Not over the editor: nothing.
  QCursor::setPos(host.Control(101)->Widget()->mapToGlobal(QPoint(5, 5)));
  editor.SetHoverText(L"y = fadd( a, b )");
  EXPECT_EQ(editor.OnDwellStart(n), 0);
  QCursor::setPos(editor.Widget()->mapToGlobal(QPoint(20, 8)));
  EXPECT_EQ(editor.OnDwellStart(n), 1);
  EXPECT_EQ(editor.Send(SCI_CALLTIPACTIVE), 1);
  // Closes the tip by hand, so that the inactive state checked last is not upset by a tip left
  // over.
  editor.Send(SCI_CALLTIPCANCEL);
  editor.SetHoverText(L"");
  EXPECT_EQ(editor.OnDwellStart(n), 0);
  EXPECT_EQ(editor.Send(SCI_CALLTIPACTIVE), 0);
}

}  // namespace
