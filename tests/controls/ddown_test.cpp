/*
 * Drives drop-down buttons with synthetic mouse, key and context-menu messages and checks what
 * they report back. A host window stands as parent and records the commands that reach it, while a
 * button subclass counts clicks and menu fills and keeps the chosen items. A second fixture adds a
 * form whose edit control gets a drop-down attached, and follows text from the bindings into the
 * popup's page and back. Calls that depend on posted messages have to run the event loop before
 * they look at the result. The last test compares pictures of the controls.
 */
#include "controls/ddown.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <QWindow>
#include <string>
#include <utility>
#include <vector>

#include "controls/dlgtab.h"
#include "support/screenshot.h"
#include "ui/uitest.h"
#include "ui/win/childdialog.h"
#include "ui/win/dialog.h"

namespace {

using bvctl::CDlgDDown;
using bvctl::CMenuDDown;
using bvctl::CWndMenu;

// Posted messages reach their window only when the event loop runs. Several passes are made
// because handling one event may post another.
void Flush() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A window that records the commands it gets, with their lparam.
class Host : public bvui::Window {
 public:
  std::vector<std::pair<uint32_t, LPARAM>> commands;
  bool Make() {
    if (!CreateEx(0, nullptr, {60, 60, 460, 260})) return false;
    ShowWindow(SW_SHOW);
    return true;
  }

 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    // Keeps the low word of wparam, the control's id, and drops the high word. The message still
    // goes on to the base class, so recording does not change how the window behaves.
    if (msg == WM_COMMAND) commands.emplace_back(LOWORD(wparam), lparam);
    return bvui::Window::WindowProc(msg, wparam, lparam);
  }
};

// A drop-down with a menu of its own, recording what it hears.
class MenuButton : public CMenuDDown {
 public:
  // What FillMenu returns. With false the items are still appended, but the menu must not be
  // shown.
  bool fill = true;
  int clicks = 0, fills = 0;
  std::vector<std::pair<uint32_t, std::wstring>> chosen;

 protected:
  // Counts first and then lets the base class do its own work, so the click still posts its
  // command or drops the menu.
  void OnButtonClick() override {
    ++clicks;
    CMenuDDown::OnButtonClick();
  }
  // Called for each drop, the refused one included, so `fills` tells how often the button asked
  // for a menu, not how often one appeared.
  bool FillMenu() override {
    ++fills;
    GetDropMenu().AppendMenu(MF_STRING, 701, L"First");
    GetDropMenu().AppendMenu(MF_STRING, 702, L"Second");
    return fill;
  }
  void OnMenuCommand(uint32_t id, const std::wstring& text) override { chosen.emplace_back(id, text); }
};

// Coordinates are relative to the window that gets the message, so a negative value or one past
// the button's size lies outside it.
LPARAM At(int x, int y) { return PointToLParam(x, y); }

// The host is a fixture member and the buttons are locals of the tests, so each button is
// destroyed before its parent.
class DropDownTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(host.Make());
  }
  Host host;
};

// A single button runs through all the cases, so each round sets the enabled state again, clears
// the records and ends the hover before the checks.
TEST_F(DropDownTest, AClickIsAPressReleasedOnTheButton) {
  MenuButton button;
  // In this mode a click posts a command instead of opening a menu, so the sent messages return
  // without anybody having to close a popup.
  button.SetCommandMode();
  ASSERT_TRUE(button.CreateButton(&host, 321, WS_VISIBLE, {10, 10, 110, 34}));
  struct Step {
    uint32_t msg;
    int x, y;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool enabled;
    int clicks;
  };
  // The button is 100 by 24, so (5, 5) and (6, 6) lie inside it while x = 200 and x = 300 lie to
  // its right. In the third case the pointer is back inside at the release, yet no click counts,
  // because leaving has already ended the press.
  const Case cases[] = {
      {"press and release inside", {{WM_MOUSEMOVE, 5, 5}, {WM_LBUTTONDOWN, 5, 5}, {WM_LBUTTONUP, 6, 6}}, true, 1},
      {"released outside", {{WM_MOUSEMOVE, 5, 5}, {WM_LBUTTONDOWN, 5, 5}, {WM_LBUTTONUP, 200, 6}}, true, 0},
      {"the pointer left between",
       {{WM_MOUSEMOVE, 5, 5}, {WM_LBUTTONDOWN, 5, 5}, {WM_MOUSEMOVE, 300, 5}, {WM_MOUSEMOVE, 6, 6},
        {WM_LBUTTONUP, 6, 6}},
       true,
       0},
      {"disabled", {{WM_MOUSEMOVE, 5, 5}, {WM_LBUTTONDOWN, 5, 5}, {WM_LBUTTONUP, 6, 6}}, false, 0},
  };
  for (const Case& c : cases) {
    button.EnableButton(c.enabled);
    button.clicks = 0;
    host.commands.clear();
    for (const Step& s : c.steps) button.SendMessage(s.msg, s.msg == WM_MOUSEMOVE ? 0 : MK_LBUTTON, At(s.x, s.y));
    // Leave the window, which ends the hover.
    button.SendMessage(WM_MOUSEMOVE, 0, At(500, 500));
    EXPECT_FALSE(button.IsHover()) << c.what;
    EXPECT_FALSE(button.IsPressed()) << c.what;
    EXPECT_EQ(button.clicks, c.clicks) << c.what;
    // The click count is already final here, but the host's list stays empty until the loop has
    // delivered the posted command.
    Flush();
    // Command mode: the click is posted to the parent with the id and the
    // button's handle; nothing drops.
    const std::vector<std::pair<uint32_t, LPARAM>> expected =
        c.clicks ? std::vector<std::pair<uint32_t, LPARAM>>{{321, static_cast<LPARAM>(button.GetSafeHwnd())}}
                 : std::vector<std::pair<uint32_t, LPARAM>>{};
    EXPECT_EQ(host.commands, expected) << c.what;
    EXPECT_EQ(button.fills, 0) << c.what;
  }
}

// Keys go to the button's widget as Qt events, not as window messages, so this covers the path a
// real keyboard takes through Qt.
TEST_F(DropDownTest, SpaceF4AndAltDownClickIt) {
  MenuButton button;
  button.SetCommandMode();
  ASSERT_TRUE(button.CreateButton(&host, 326, WS_VISIBLE, {10, 10, 110, 34}));
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    bool enabled;
    int clicks;
  };
  // Down counts only together with Alt; alone it gives 0 clicks. The last case repeats Space,
  // which worked in the first, on a disabled button.
  const Case cases[] = {
      {Qt::Key_Space, Qt::NoModifier, true, 1}, {Qt::Key_F4, Qt::NoModifier, true, 1},
      {Qt::Key_Down, Qt::AltModifier, true, 1}, {Qt::Key_Down, Qt::NoModifier, true, 0},
      {Qt::Key_A, Qt::NoModifier, true, 0},     {Qt::Key_Space, Qt::NoModifier, false, 0},
  };
  for (const Case& c : cases) {
    button.EnableButton(c.enabled);
    button.clicks = 0;
    // Only the press is sent, never a release, so a key has to click the button as it goes down.
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
    QCoreApplication::sendEvent(button.Widget(), &press);
    EXPECT_EQ(button.clicks, c.clicks) << c.key << " " << c.enabled;
  }
}

TEST_F(DropDownTest, HoverFollowsThePointerAndLeavingClearsThePress) {
  MenuButton button;
  ASSERT_TRUE(button.CreateButton(&host, 322, WS_VISIBLE, {10, 10, 110, 34}));
  button.SendMessage(WM_MOUSEMOVE, 0, At(50, 10));
  EXPECT_TRUE(button.IsHover());
  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(50, 10));
  EXPECT_TRUE(button.IsPressed());
  // x = -3 is just left of the button. The mouse button is still held, so it is the leaving and
  // not a release that must clear both states.
  button.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(-3, 10));
  EXPECT_FALSE(button.IsHover());
  EXPECT_FALSE(button.IsPressed());
}

// Chooses the menu item with `text` once the menu is up (none: closes it).
void ChooseLater(const QString& text, bool* shown) {
  // Queued rather than done at once, because the call that opens the menu does not return until
  // the menu has closed. It therefore has to be set up before the click, and `shown` must live
  // until the queued call has run.
  uitest::Later([text, shown] {
    // Gives null when no popup is open or the open one is not a menu. `shown` then keeps its
    // value, which is how a test learns that nothing appeared.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    *shown = true;
    for (QAction* a : popup->actions())
      if (a->text() == text) {
        // Return triggers the menu's active action, so the wanted item must be made active before
        // the key is sent.
        popup->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &enter);
        return;
      }
    // Reached when no item has the text. Closing is needed here, or the call that opened the menu
    // would go on waiting.
    popup->close();
  }, 30);
}

// Drops the menu three times from the same button: once with a choice, once closed without one and
// once refused by FillMenu. `chosen` and `fills` add up over all three.
TEST_F(DropDownTest, AClickDropsTheMenuAndHandsOnTheChoice) {
  MenuButton button;
  button.SetCaption(L"Pick", false);
  ASSERT_TRUE(button.CreateButton(&host, 323, WS_VISIBLE, {10, 10, 110, 34}));
  bool shown = false;
  ChooseLater("Second", &shown);
  button.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(90, 10));
  button.SendMessage(WM_LBUTTONUP, 0, At(90, 10));
  // Checked without running the loop first: the menu has opened and closed again inside the
  // message that released the button.
  EXPECT_TRUE(shown);
  EXPECT_EQ(button.chosen, (std::vector<std::pair<uint32_t, std::wstring>>{{702, L"Second"}}));
  // The items are still there after the menu has closed, so the count is that of one filling.
  EXPECT_EQ(button.GetDropMenu().GetMenuItemCount(), 2);

  // Closed without a choice: nothing is called.
  shown = false;
  ChooseLater("", &shown);
  // Position (-1, -1) is how Windows marks a context menu asked for from the keyboard. It drops
  // the menu without any press or release.
  button.SendMessage(WM_CONTEXTMENU, button.GetSafeHwnd(), At(-1, -1));
  EXPECT_TRUE(shown);
  EXPECT_EQ(button.chosen.size(), 1u);

  // FillMenu refusing shows nothing.
  button.fill = false;
  shown = false;
  ChooseLater("First", &shown);
  button.SendMessage(WM_CONTEXTMENU, button.GetSafeHwnd(), At(-1, -1));
  Flush();
  // The condition is never true, so this waits its full 60, longer than the 30 given to the queued
  // call. That call has then run and found no menu, and it no longer needs `shown` when the test
  // ends.
  uitest::RunUntil([] { return false; }, 60);
  EXPECT_FALSE(shown);
  EXPECT_EQ(button.chosen.size(), 1u);
  // Three drops asked for a menu, although only two of them showed it.
  EXPECT_EQ(button.fills, 3);
}

// Rectangles are given as left, top, right, bottom. The button part is a square as wide as the
// control is high, and the caption takes the rest.
TEST_F(DropDownTest, LaysOutTheCaptionAndTheButton) {
  MenuButton button;
  ASSERT_TRUE(button.CreateButton(&host, 324, WS_VISIBLE, {0, 0, 120, 24}));
  // The control is 120 by 24, so a square at the right end starts at 120 - 24 = 96, which is also
  // where the caption ends.
  EXPECT_EQ(button.ButtonRect(), (RECT{96, 0, 120, 24}));
  EXPECT_EQ(button.CaptionRect(), (RECT{0, 0, 96, 24}));
  // With true the square moves to the left end: it covers 0 to 24 and the caption runs from 24 to
  // 120.
  button.SetCaption(L"Wide caption text", true);
  EXPECT_EQ(button.ButtonRect(), (RECT{0, 0, 24, 24}));
  EXPECT_EQ(button.CaptionRect(), (RECT{24, 0, 120, 24}));
  const SIZE ideal = button.GetIdealSize();
  button.SetCaption(L"W");
  // The ideal width follows the caption's text while the height does not, so the one-letter
  // caption must give a smaller width and the same height.
  EXPECT_GT(ideal.cx, button.GetIdealSize().cx);
  EXPECT_EQ(ideal.cy, button.GetIdealSize().cy);
  EXPECT_GT(ideal.cy, 4);
}

TEST_F(DropDownTest, TakesThePlaceOfAPlaceholder) {
  bvui::ControlWindow placeholder(bvsys::ResControlKind::kStatic);
  ASSERT_TRUE(placeholder.Create(&host, {30, 40, 150, 64}, 900));
  MenuButton button;
  ASSERT_TRUE(button.CreateInPlaceOf(&host, 325, WS_VISIBLE, placeholder));
  EXPECT_EQ(button.GetWindowRect(), (RECT{30, 40, 150, 64}));
  // The placeholder is hidden, not destroyed: its style can still be read. The new button has its
  // own id, 325, not the placeholder's 900.
  EXPECT_FALSE(placeholder.GetStyle() & WS_VISIBLE);
  EXPECT_EQ(button.GetDlgCtrlID(), 325u);
}

// ---- The dialog drop-down ----------------------------------------------------------

bvsys::ResDialog FormTemplate() {
  bvsys::ResDialog t{400, 200, 0, 9, "Sans", "Form", {}};
  // The numbers after the kind are x, y, width and height, so the edit starts out at {20, 20, 220,
  // 44}. The attach test relies on this.
  t.controls.push_back({15001, bvsys::ResControlKind::kEdit, 20, 20, 200, 24, 0, "short"});
  return t;
}

// Takes its template in the constructor, so it can be created as soon as it exists and control
// 15001 is then there to be found.
class Form : public bvui::Dialog {
 public:
  Form() : bvui::Dialog(0) { SetTemplate(FormTemplate()); }
};

// Sets up in a fixed order: the form's window, its edit control, then the drop-down attached to
// that control. Attaching also makes the popup and a page inside it, so the page can be looked up
// only afterwards.
class DialogDropDownTest : public DropDownTest {
 protected:
  void SetUp() override {
    DropDownTest::SetUp();
    ASSERT_TRUE(form.CreateModeless());
    edit = form.Control(15001);
    // A fatal check, because the next line dereferences the pointer. When SetUp fails this way,
    // googletest does not run the test's body.
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(drop.AttachTo(form, *edit));
    page = drop.GetPopup().GetChildDialog();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->Control(CDlgDDown::kTextControl), nullptr);
  }
  // (3, 3) lies inside the 24 by 24 button. A failed ASSERT here leaves only this helper, and the
  // calling test goes on.
  void Drop() {
    drop.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(3, 3));
    drop.SendMessage(WM_LBUTTONUP, 0, At(3, 3));
    ASSERT_TRUE(drop.GetPopup().IsPopupVisible());
  }
  // Flushes after the key, so anything it posts has been handled before the caller looks at the
  // popup's result.
  static void Key(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    Flush();
  }
  QWidget* PageEdit() { return page->Control(CDlgDDown::kTextControl)->Widget(); }

  // Members are destroyed in reverse order, so the drop-down goes before the form it is attached
  // to. `edit` and `page` are borrowed pointers that nothing here deletes.
  Form form;
  bvui::ControlWindow* edit = nullptr;
  CDlgDDown drop;
  bvui::Dialog* page = nullptr;
};

TEST_F(DialogDropDownTest, AttachesAsASquareAtTheControlsRightEnd) {
  // The edit covered x from 20 to 220 and is 24 high. The square takes the last 24, from 196 to
  // 220, and the edit shrinks to end at 196, so together they fill the old place.
  EXPECT_EQ(drop.GetWindowRect(), (RECT{196, 20, 220, 44}));
  EXPECT_EQ(edit->GetWindowRect(), (RECT{20, 20, 196, 44}));
  EXPECT_EQ(drop.GetDlgCtrlID(), CDlgDDown::kDropButtonId);
  EXPECT_EQ(drop.AttachedControl(), edit);
  EXPECT_FALSE(drop.GetPopup().IsPopupVisible());
}

TEST_F(DialogDropDownTest, DropsAlignedUnderTheControlAndTheButton) {
  const POINT span_left = edit->ClientToScreen({0, 0});
  const POINT button = drop.ClientToScreen({0, 0});
  // The popup is aligned to the edit and the button taken as one. The 24 is the button's width, so
  // the span is 176 + 24 = 200.
  const int span = button.x + 24 - span_left.x;
  const int width = drop.GetPopup().GetWindowRect().Width();
  struct Case {
    int alignment, x;
  };
  // Alignment 0 starts at the span's left edge, 1 centres the popup, and 2 ends it where the span
  // begins. With a span of 200 from x = 100 and a popup 180 wide, the left edges are 100, 110 and
  // -80.
  const Case cases[] = {
      {0, span_left.x},
      {1, span_left.x + (span - width) / 2},
      {2, span_left.x - width},
  };
  // Alignment 2 can put the popup past the screen's left edge. Clamped to the monitor it would be
  // moved, and the computed x would no longer hold.
  drop.GetPopup().SetClampToMonitor(false);
  for (const Case& c : cases) {
    drop.SetAlignment(c.alignment);
    Drop();
    const RECT placed = drop.GetPopup().GetPopupRect();
    EXPECT_EQ(placed.left, c.x) << c.alignment;
    EXPECT_EQ(placed.top, button.y + 24) << c.alignment;
    // Hides the popup again, so the next alignment is tested on a fresh drop.
    drop.GetPopup().HidePopup(0);
  }
}

// Binds the edit control and a string to the same field of the page, then closes the popup in
// three ways. Only Escape keeps the page's text from being written back.
TEST_F(DialogDropDownTest, BindingsGoInAndComeBackUnlessCancelled) {
  std::wstring comment = L"from the string";
  drop.AddWindowBinding(edit, CDlgDDown::kTextControl);
  drop.AddTextBinding(&comment);
  // A control the page lacks is passed over.
  drop.AddWindowBinding(edit, 777);

  // The string wins going in.
  Drop();
  // Looked up once and used through all three drops, so the page's widgets have to survive the
  // popup being hidden.
  auto* text = qobject_cast<QLineEdit*>(PageEdit());
  EXPECT_EQ(text->text().toStdWString(), L"from the string");

  // Escape: nothing comes back.
  text->setText(QStringLiteral("cancelled"));
  Key(text, Qt::Key_Escape);
  // The result is 2 for cancel and 1 for OK, the usual Windows dialog ids, and 0 when the popup
  // closes without either.
  EXPECT_EQ(drop.GetPopup().GetResult(), 2);
  EXPECT_EQ(edit->GetText(), L"short");
  EXPECT_EQ(comment, L"from the string");

  // Enter: both take the page's text.
  Drop();
  text->setText(QStringLiteral("accepted"));
  Key(text, Qt::Key_Return);
  EXPECT_EQ(drop.GetPopup().GetResult(), 1);
  EXPECT_EQ(edit->GetText(), L"accepted");
  EXPECT_EQ(comment, L"accepted");

  // Closed without a choice (a click elsewhere): written back as well.
  Drop();
  text->setText(QStringLiteral("clicked away"));
  // Sent, not posted, so the popup is closed and the text written back when the call returns.
  // Result 0 counts as accepting: only 2 discards the text.
  drop.GetPopup().SendMessage(WM_COMMAND, bvctl::kPopupCloseCommand, 0);
  EXPECT_EQ(drop.GetPopup().GetResult(), 0);
  EXPECT_EQ(comment, L"clicked away");

}

// The dialog is declared before the drop-down and so outlives it, as it must while the popup uses
// it as its page.
TEST_F(DropDownTest, InPlaceDropDownHostsTheGivenDialog) {
  bvui::ControlWindow placeholder(bvsys::ResControlKind::kStatic);
  ASSERT_TRUE(placeholder.Create(&host, {30, 40, 150, 64}, 901));
  Form page;
  CDlgDDown drop;
  ASSERT_TRUE(drop.CreateInPlaceOf(&host, placeholder, &page));
  EXPECT_EQ(drop.GetDlgCtrlID(), CDlgDDown::kInPlaceId);
  EXPECT_EQ(drop.GetPopup().GetChildDialog(), &page);
  // Hosting the dialog makes the popup its parent, in place of any the caller gave it.
  EXPECT_EQ(page.GetParent(), &drop.GetPopup());
  drop.SendMessage(WM_CONTEXTMENU, drop.GetSafeHwnd(), At(-1, -1));
  EXPECT_TRUE(drop.GetPopup().IsPopupVisible());
  drop.GetPopup().HidePopup(1);
  // The host hears of the closing through a command carrying the drop-down's id, looked up only
  // after the loop has had a chance to deliver it.
  Flush();
  EXPECT_EQ(host.commands.back().first, CDlgDDown::kInPlaceId);
  // A plain dialog hides itself as it is closed; it shows with the popup
  // again.
  drop.SendMessage(WM_CONTEXTMENU, drop.GetSafeHwnd(), At(-1, -1));
  EXPECT_TRUE(page.GetStyle() & WS_VISIBLE);
  drop.GetPopup().HidePopup(0);
  // The caller's dialog stays the caller's.
  drop.GetPopup().DestroyPopup();
  EXPECT_EQ(drop.GetPopup().GetChildDialog(), nullptr);
}

// Sees the keys that reach a field and keeps them from it, so that what the
// field does on its own does not hide what the program did.
class KeyCatcher : public QObject {
 public:
  std::vector<int> keys;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    keys.push_back(static_cast<QKeyEvent*>(e)->key());
    // True ends the delivery, so the field's own Ctrl+A never runs. A selection found afterwards
    // was therefore made before the key got this far.
    return true;
  }
};

TEST_F(DropDownTest, CtrlASelectsTheWholeTextAndStillReachesTheField) {
  bvctl::CEditExt edit;
  ASSERT_TRUE(edit.Create(&host, {10, 10, 200, 34}, 902));
  edit.SetText(L"select me");
  auto* line = qobject_cast<QLineEdit*>(edit.Widget());
  ASSERT_NE(line, nullptr);
  KeyCatcher catcher;
  line->installEventFilter(&catcher);
  struct Case {
    Qt::KeyboardModifiers mods;
    int key;
    bool selected;
  };
  const Case cases[] = {
      {Qt::NoModifier, Qt::Key_A, false},
      {Qt::ShiftModifier, Qt::Key_A, false},
      {Qt::ControlModifier, Qt::Key_B, false},
      {Qt::ControlModifier, Qt::Key_A, true},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left and puts the cursor inside the text, so a selection can
    // only come from the key sent below.
    line->deselect();
    line->setCursorPosition(3);
    catcher.keys.clear();
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
    QCoreApplication::sendEvent(line, &press);
    // Only a selection of the whole text counts as selected; a part of it is treated like none.
    EXPECT_EQ(line->hasSelectedText() && line->selectedText() == QStringLiteral("select me"), c.selected) << c.key;
    // The key goes on to the field in every case.
    EXPECT_EQ(catcher.keys, std::vector<int>{c.key});
  }
  // The catcher is destroyed before the edit as the test ends, so it is taken off while both still
  // exist.
  line->removeEventFilter(&catcher);
}

// ---- The look ----------------------------------------------------------------------

class DropDownScreen : public uitest::ScreenTest {};

TEST_F(DropDownScreen, DialogScreenshot) {
  if (IsSkipped()) return;
  Form form;
  ASSERT_TRUE(form.CreateModeless());
  CDlgDDown drop;
  ASSERT_TRUE(drop.AttachTo(form, *form.Control(15001)));
  drop.ShowWindow(SW_SHOW);
  MenuButton left, right;
  left.SetCaption(L"Left button", true);
  right.SetCaption(L"Caption field");
  ASSERT_TRUE(left.CreateButton(&form, 330, WS_VISIBLE, {20, 70, 200, 94}));
  ASSERT_TRUE(right.CreateButton(&form, 331, WS_VISIBLE, {20, 110, 200, 134}));
  // No leaving move follows, so this button stays in its hover state for the picture.
  right.SendMessage(WM_MOUSEMOVE, 0, At(170, 10));
  // A dialog tab window of two pages, the second shown.
  bvctl::CDlgTabCtrl tabs;
  ASSERT_TRUE(tabs.CreateTabs(&form, {220, 70, 390, 190}));
  bvui::CChildDialog first(0), second(0);
  bvsys::ResDialog page_template{160, 80, 0, 9, "Sans", "First", {}};
  page_template.controls.push_back({1001, bvsys::ResControlKind::kCheckBox, 8, 8, 140, 24, 0, "An option"});
  first.SetTemplate(page_template);
  page_template.caption = "Second";
  page_template.controls[0] = {1002, bvsys::ResControlKind::kEdit, 8, 8, 140, 24, 0, "A value"};
  second.SetTemplate(page_template);
  tabs.AddPage(1, &first);
  tabs.AddPage(2, &second);
  tabs.SetActiveTab(1);
  CWndMenu popup;
  bvui::Dialog page(0);
  bvsys::ResDialog t{180, 60, 0, 9, "Sans", "", {}};
  t.controls.push_back({1, bvsys::ResControlKind::kStatic, 8, 8, 160, 40, 0, "A page in a popup"});
  page.SetTemplate(t);
  popup.ModifyPopupStyle(0, CWndMenu::kStrip | CWndMenu::kStripClose | CWndMenu::kStripPin);
  ASSERT_TRUE(popup.CreatePopup(&form, 0, 0, &page));
  popup.SetPinned(true);
  // The popup is placed in screen coordinates, so the point is converted from the form's own.
  popup.ShowPopupAtPoint(form.ClientToScreen({210, 70}));
  QWidget* box = form.Widget();
  ASSERT_TRUE(uitest::Exposed(box));
  QWidget* strip = popup.Widget();
  ASSERT_TRUE(uitest::Exposed(strip));
  // Form and popup are grabbed one by one, because the popup is a window of its own and would be
  // missing from the form's picture.
  shottest::Compare(shottest::Grab(box), "controls", "dropdowns");
  shottest::Compare(shottest::Grab(strip), "controls", "popup");
}

}  // namespace
