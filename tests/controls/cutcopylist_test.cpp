// The cut-and-copy list: its lines and the virtual rows that show them, the
// column's width, copy and cut through the clipboard, the keys, the context
// menu; under an X server, a picture of a list with coloured lines.
#include "controls/cutcopylist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/screenshot.h"
#include "ui/uitest.h"
#include "ui/win/clipboard.h"
#include "uiseam/texts.h"

namespace bvctl {
namespace {

using bvui::LVIS_FOCUSED;
using bvui::LVIS_SELECTED;
constexpr uint32_t S = LVIS_SELECTED, F = LVIS_FOCUSED;

// The list's parent: records the notification codes it gets.
class Host : public bvui::Window {
 public:
  std::vector<int32_t> codes;
  std::vector<int> deleted;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_NOTIFY || !lparam) return Window::WindowProc(msg, wparam, lparam);
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    codes.push_back(hdr->code);
    if (hdr->code == bvui::LVN_DELETEITEM)
      deleted.push_back(reinterpret_cast<const bvui::NMLISTVIEW*>(lparam)->iItem);
    return 0;
  }
  int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

std::wstring Clipboard() {
  std::wstring text;
  return bvui::GetClipboardUnicodeText(text) ? text : L"<none>";
}

class CutCopyListTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(host_.Create(nullptr, {0, 0, 400, 240}));
    ASSERT_TRUE(list_.CreateList(&host_, {0, 0, 300, 200}, 4001, 0, L"Messages"));
  }
  void Fill(const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines) list_.AddLine(line, 0);
  }
  void Select(const std::vector<int>& rows) {
    list_.SetItemState(-1, 0, S | F);
    for (int row : rows) list_.SetItemState(row, S, S);
  }
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    for (int i = 0; i < list_.GetItemCount(); ++i) rows.push_back(list_.GetItemText(i, 0));
    return rows;
  }
  std::vector<uint32_t> States() {
    std::vector<uint32_t> states;
    for (int i = 0; i < list_.GetItemCount(); ++i) states.push_back(list_.GetItemState(i, S | F));
    return states;
  }
  void Key(int qtKey, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods);
    QApplication::sendEvent(list_.Widget(), &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods);
    QApplication::sendEvent(list_.Widget(), &release);
  }
  Host host_;
  CListBoxCutCopy list_;
};

// Every row shows its own line, asked of the list itself: the parent never
// hears of it. The count of rows follows the lines, except after a removal,
// where a row beyond the lines shows nothing.
TEST_F(CutCopyListTest, RowsShowTheLines) {
  EXPECT_TRUE(list_.GetStyle() & bvui::LVS_OWNERDATA);
  Fill({L"Compiling", L"Linking", L"Done"});
  EXPECT_EQ(list_.GetLineCount(), 3);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Compiling", L"Linking", L"Done"}));
  EXPECT_EQ(list_.GetItemText(1, 1), L"");
  EXPECT_EQ(list_.GetAllText(), L"Compiling\nLinking\nDone\n");
  EXPECT_EQ(host_.Count(bvui::LVN_GETDISPINFOW), 0);

  // A small buffer gets the text cut and ended within it.
  wchar_t small[5] = {1, 1, 1, 1, 1};
  bvui::LVITEMW item;
  item.iSubItem = 0;
  item.pszText = small;
  item.cchTextMax = 5;
  EXPECT_EQ(list_.SendMessage(bvui::LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item)), 4);
  EXPECT_EQ(std::wstring(small), L"Comp");

  EXPECT_TRUE(list_.SetLineText(1, L"Linked"));
  EXPECT_FALSE(list_.SetLineText(3, L"beyond"));
  EXPECT_FALSE(list_.SetLineText(-1, L"before"));
  EXPECT_EQ(list_.GetItemText(1, 0), L"Linked");
  // The view's own texts cannot be set: they are the lines.
  EXPECT_FALSE(list_.SetItemText(0, 0, L"other"));
  EXPECT_EQ(list_.GetItemText(0, 0), L"Compiling");

  EXPECT_TRUE(list_.RemoveLine(0));
  EXPECT_FALSE(list_.RemoveLine(2));
  EXPECT_EQ(list_.GetLineCount(), 2);
  EXPECT_EQ(list_.GetItemCount(), 3);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Linked", L"Done", L""}));
  list_.SendMessage(bvui::LVM_SETITEMCOUNT, list_.GetLineCount());
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Linked", L"Done"}));

  list_.Clear();
  EXPECT_EQ(list_.GetLineCount(), 0);
  EXPECT_EQ(list_.GetItemCount(), 0);
  EXPECT_EQ(list_.GetAllText(), L"");
  list_.AddLine(L"Again", 0);
  EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"Again"}));
}

TEST_F(CutCopyListTest, ColoursTitleAndOptions) {
  list_.AddLine(L"plain", 0);
  list_.AddLine(L"red", 0x0000FF);
  const uint32_t text = list_.ListTextColour();
  struct Case {
    int line;
    uint32_t colour;
  } cases[] = {{0, text}, {1, 0x0000FF}, {2, text}, {-1, text}};
  for (const Case& c : cases) EXPECT_EQ(list_.GetLineColour(c.line), c.colour) << c.line;
  // A removed line takes its colour with it.
  list_.RemoveLine(0);
  EXPECT_EQ(list_.GetLineColour(0), 0x0000FFu);

  EXPECT_EQ(list_.GetColumnTitle(0), L"Messages");
  list_.SetColumnTitle(L"Events");
  EXPECT_EQ(list_.GetColumnTitle(0), L"Events");
  EXPECT_EQ(list_.GetColumnWidth(0), list_.GetClientRect().Width());

  EXPECT_EQ(list_.Option(0), 1);
  list_.SetOptions(7, 8, 9);
  EXPECT_EQ(list_.Option(2), 7);
  EXPECT_EQ(list_.Option(0), 8);
  EXPECT_EQ(list_.Option(1), 9);
}

// The column is never narrower than the window, grows to fit the texts it
// is asked to fit and with the window, and shrinks only when cleared.
TEST_F(CutCopyListTest, ColumnWidthGrowsUntilCleared) {
  // Shown, so that a new size reaches the list at once.
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  const int client = list_.GetClientRect().Width();
  const int bar = list_.VerticalScrollBarWidth();
  const std::wstring wide(80, L'W');
  const int wideWidth = list_.TextWidth(wide) + bar;
  ASSERT_GT(wideWidth, client);
  struct Step {
    const char* name;
    std::function<void()> act;
    int width;
  } steps[] = {
      {"a long line is added", [&] { list_.AddLine(wide, 0); }, client},
      {"it is fitted", [&] { list_.FitColumn(wide.c_str()); }, wideWidth},
      {"a short text is fitted", [&] { list_.FitColumn(L"x"); }, wideWidth},
      {"the window narrows",
       [&] {
         list_.MoveWindow({0, 0, 200, 200});
       },
       wideWidth},
      {"cleared", [&] { list_.Clear(); }, 200},
      {"a long line after clearing", [&] { list_.AddLine(wide, 0); }, 200},
      {"every row fitted", [&] { list_.FitColumn(nullptr); }, wideWidth},
      {"the window grows past the column",
       [&] {
         list_.MoveWindow({0, 0, wideWidth + 50, 200});
       },
       wideWidth + 50},
      {"every row fitted again", [&] { list_.FitColumn(nullptr); }, wideWidth + 50},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(list_.GetColumnWidth(0), step.width) << step.name;
    EXPECT_EQ(list_.ColumnWidthWanted(), step.width) << step.name;
  }
}

// Copy puts the selected rows' texts on the clipboard as Unicode text, each
// ended by CR LF, whether asked by WM_COPY or by the menu's command.
TEST_F(CutCopyListTest, CopyPutsTheSelectedLinesOnTheClipboard) {
  Fill({L"a", L"b", L"c", L"\u00b0C \u03a9 pressure"});
  struct Case {
    std::vector<int> selected;
    std::wstring text;
  } cases[] = {
      {{}, L""},
      {{1}, L"b\r\n"},
      {{0, 1, 2}, L"a\r\nb\r\nc\r\n"},
      {{2, 0}, L"a\r\nc\r\n"},
      {{3}, L"\u00b0C \u03a9 pressure\r\n"},
  };
  for (const Case& c : cases) {
    for (const bool byCommand : {false, true}) {
      bvui::SetClipboardUnicodeText(L"before");
      Select(c.selected);
      if (byCommand)
        list_.SendMessage(WM_COMMAND, CListBoxCutCopy::kCopyCommand);
      else
        list_.SendMessage(WM_COPY);
      EXPECT_EQ(Clipboard(), c.text) << c.text.size() << (byCommand ? " by the command" : " by WM_COPY");
    }
  }
  EXPECT_EQ(std::wstring(L"a\r\nb\r\nc\r\n").size(), 9u);
  // Copying changes nothing in the list; pasting does nothing.
  list_.SendMessage(WM_PASTE);
  EXPECT_EQ(list_.GetLineCount(), 4);
  EXPECT_EQ(list_.GetItemCount(), 4);
}

// Cut copies the selected rows, then removes them and their lines, so that
// the rows left go on showing their own lines.
TEST_F(CutCopyListTest, CutRemovesTheSelectedLines) {
  struct Case {
    std::vector<int> selected;
    std::wstring clipboard;
    std::vector<std::wstring> left;
    std::vector<int> deleted;
  } cases[] = {
      {{1, 3}, L"b\r\nd\r\n", {L"a", L"c", L"e"}, {3, 1}},
      {{0, 1, 2, 3, 4}, L"a\r\nb\r\nc\r\nd\r\ne\r\n", {}, {4, 3, 2, 1, 0}},
      {{4}, L"e\r\n", {L"a", L"b", L"c", L"d"}, {4}},
      {{}, L"", {L"a", L"b", L"c", L"d", L"e"}, {}},
  };
  for (const Case& c : cases) {
    list_.Clear();
    Fill({L"a", L"b", L"c", L"d", L"e"});
    Select(c.selected);
    host_.deleted.clear();
    list_.SendMessage(WM_CUT);
    EXPECT_EQ(Clipboard(), c.clipboard);
    EXPECT_EQ(Rows(), c.left) << c.clipboard.size();
    EXPECT_EQ(list_.Lines(), c.left);
    EXPECT_EQ(host_.deleted, c.deleted);
    EXPECT_EQ(list_.SendMessage(bvui::LVM_GETSELECTEDCOUNT), 0);
  }
}

// Ctrl with A, C, X and V does the list's work and then what the list view
// does with the key; any other key with Ctrl is swallowed; keys without Ctrl
// are the list view's.
TEST_F(CutCopyListTest, KeysWithCtrl) {
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, none = Qt::NoModifier;
  struct Step {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<uint32_t> states;
    std::wstring clipboard;
    int keyNotes;  // LVN_KEYDOWN the parent heard
    std::vector<std::wstring> rows;
  } steps[] = {
      {"Ctrl+A selects every row", Qt::Key_A, ctrl, {S, S, S, S | F}, L"before", 1, {L"a", L"b", L"c", L"d"}},
      {"Ctrl+C copies them",
       Qt::Key_C,
       ctrl,
       {S, S, S, S | F},
       L"a\r\nb\r\nc\r\nd\r\n",
       1,
       {L"a", L"b", L"c", L"d"}},
      {"Home moves the selection",
       Qt::Key_Home,
       none,
       {S | F, 0, 0, 0},
       L"before",
       1,
       {L"a", L"b", L"c", L"d"}},
      {"Ctrl+End is swallowed", Qt::Key_End, ctrl, {S | F, 0, 0, 0}, L"before", 0, {L"a", L"b", L"c", L"d"}},
      {"Ctrl+Down is swallowed",
       Qt::Key_Down,
       ctrl,
       {S | F, 0, 0, 0},
       L"before",
       0,
       {L"a", L"b", L"c", L"d"}},
      {"Ctrl+V pastes nothing", Qt::Key_V, ctrl, {S | F, 0, 0, 0}, L"before", 1, {L"a", L"b", L"c", L"d"}},
      {"Ctrl+X cuts", Qt::Key_X, ctrl, {0, 0, 0}, L"a\r\n", 1, {L"b", L"c", L"d"}},
  };
  Fill({L"a", L"b", L"c", L"d"});
  for (const Step& step : steps) {
    bvui::SetClipboardUnicodeText(L"before");
    host_.codes.clear();
    Key(step.key, step.mods);
    EXPECT_EQ(States(), step.states) << step.name;
    EXPECT_EQ(Clipboard(), step.clipboard) << step.name;
    EXPECT_EQ(host_.Count(bvui::LVN_KEYDOWN), step.keyNotes) << step.name;
    EXPECT_EQ(Rows(), step.rows) << step.name;
  }
  // On an empty list Ctrl+A does only what the list view does.
  list_.Clear();
  host_.codes.clear();
  Key(Qt::Key_A, ctrl);
  EXPECT_EQ(host_.Count(bvui::LVN_KEYDOWN), 1);
  EXPECT_EQ(host_.Count(bvui::LVN_ITEMCHANGED), 0);
}

// A right click asks for the context menu: one copy item with the library's
// text, made anew each time; choosing it copies the selected rows.
TEST_F(CutCopyListTest, ContextMenuCopies) {
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  Fill({L"first", L"second", L"third"});
  Select({0, 2});
  bvui::SetClipboardUnicodeText(L"before");
  QWidget* w = list_.Widget();
  for (int round = 0; round < 2; ++round) {
    const QPointF at(30, list_.HeaderHeight() + list_.RowHeight() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    ASSERT_TRUE(uitest::RunUntil([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // One menu for one click.
    EXPECT_EQ(QApplication::topLevelWidgets().count(menu), 1);
    int menus = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      menus += qobject_cast<QMenu*>(top) && top->isVisible();
    EXPECT_EQ(menus, 1);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text().remove('&').toStdWString(), LoadStringText(txt::kCopy));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(list_.ContextMenu().GetMenuItemCount(), 1);
    EXPECT_EQ(list_.ContextMenu().GetMenuItemID(0), CListBoxCutCopy::kCopyCommand);
    if (round == 0) {
      menu->close();
      ASSERT_TRUE(uitest::RunUntil([] { return QApplication::activePopupWidget() == nullptr; }, 3000));
      EXPECT_EQ(Clipboard(), L"before");
    } else {
      actions[0]->trigger();
      menu->close();
      ASSERT_TRUE(uitest::RunUntil([] { return Clipboard() == L"first\r\nthird\r\n"; }, 3000));
    }
  }
  // The right click on a row does not change the selection.
  EXPECT_EQ(States(), (std::vector<uint32_t>{S, 0, S}));
}

// The list view's virtual mode on its own: a parent that keeps the texts
// answers LVN_GETDISPINFOW; the rows keep their states while their count
// changes, and a text longer than the first buffer comes whole.
class TextOwner : public bvui::Window {
 public:
  std::vector<std::wstring> texts;
  int asked = 0;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_NOTIFY || !lparam) return Window::WindowProc(msg, wparam, lparam);
    if (reinterpret_cast<const NMHDR*>(lparam)->code != bvui::LVN_GETDISPINFOW) return 0;
    auto& item = reinterpret_cast<bvui::NMLVDISPINFOW*>(lparam)->item;
    ++asked;
    const std::wstring text =
        item.iItem < static_cast<int>(texts.size()) && item.iSubItem == 0 ? texts[item.iItem] : L"";
    // An owner that fills the whole buffer, its end included.
    for (int i = 0; i < item.cchTextMax; ++i)
      item.pszText[i] = i < static_cast<int>(text.size()) ? text[i] : L'#';
    if (static_cast<int>(text.size()) < item.cchTextMax) item.pszText[text.size()] = 0;
    return 0;
  }
};

TEST(VirtualListView, TheOwnerGivesTheTexts) {
  uitest::App();
  TextOwner owner;
  ASSERT_TRUE(owner.Create(nullptr, {0, 0, 300, 200}));
  bvui::ListView list;
  ASSERT_TRUE(list.CreateEx(bvui::LVS_OWNERDATA, &owner, {0, 0, 300, 200}, 4003));
  list.InsertColumn(0, L"Name", 100);
  owner.texts = {L"Pump", L"Valve", std::wstring(1000, L'x')};
  list.SendMessage(bvui::LVM_SETITEMCOUNT, 3);
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(1, 0), L"Valve");
  EXPECT_EQ(list.GetItemText(2, 0), owner.texts[2]);
  EXPECT_GT(owner.asked, 0);
  bvui::LVFINDINFOW find;
  find.flags = bvui::LVFI_STRING;
  find.psz = L"valve";
  EXPECT_EQ(list.SendMessage(bvui::LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)),
            1);
  // A buffer the owner overfills still ends within it.
  wchar_t small[4] = {1, 1, 1, 1};
  bvui::LVITEMW item;
  item.pszText = small;
  item.cchTextMax = 4;
  list.SendMessage(bvui::LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::wstring(small), L"Pum");

  ASSERT_TRUE(list.SetItemState(1, S, S));
  list.SendMessage(bvui::LVM_SETITEMCOUNT, 5);
  EXPECT_EQ(list.GetItemState(1, S), S);
  EXPECT_EQ(list.GetItemText(4, 0), L"");
  list.SendMessage(bvui::LVM_SETITEMCOUNT, 1);
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.SendMessage(bvui::LVM_GETSELECTEDCOUNT), 0);
  // A list with texts of its own keeps its rows.
  bvui::ListView plain;
  ASSERT_TRUE(plain.Create(&owner, {0, 0, 300, 200}, 4004));
  plain.InsertColumn(0, L"Name", 100);
  plain.InsertItem(0, L"Tank");
  plain.SendMessage(bvui::LVM_SETITEMCOUNT, 10);
  EXPECT_EQ(plain.GetItemCount(), 1);
  EXPECT_EQ(plain.GetItemText(0, 0), L"Tank");
}

// A list whose lines show in their colours, as the message windows' lists
// do.
class ColouredList : public CListBoxCutCopy {
 protected:
  uint32_t OnGetCellTextColor(int item, int) override { return GetLineColour(item); }
};

class CutCopyListScreenshot : public uitest::ScreenTest {};

TEST_F(CutCopyListScreenshot, MessagesInTheirColours) {
  if (IsSkipped()) return;
  bvui::Window window;
  ASSERT_TRUE(window.Create(nullptr, {0, 0, 360, 220}, 0, L"Messages"));
  ColouredList list;
  ASSERT_TRUE(
      list.CreateList(&window, {10, 10, 350, 210}, 4002, bvui::LVS_SHOWSELALWAYS, L"Compiler messages"));
  list.AddLine(L"Compiling the flowchart", 0);
  list.AddLine(L"Warning: variable LEVEL is never read", 0x0080C0);
  list.AddLine(L"Error: unknown macro PumpStart", 0x0000D0);
  list.AddLine(L"Linking", 0);
  list.AddLine(L"Finished with 1 error and 1 warning", 0x008000);
  list.FitColumn(nullptr);
  list.SetItemState(1, S, S);
  list.SetItemState(2, S | F, S | F);
  window.ShowWindow(SW_SHOW);
  QWidget* top = window.Widget();
  ASSERT_TRUE(
      uitest::Exposed(top));
  ASSERT_TRUE(uitest::RunUntil([&] { return list.Widget()->isVisible(); }, 5000));
  uitest::RunUntil([] { return false; }, 200);
  shottest::Compare(shottest::Grab(top), "controls", "cutcopylist");
  list.DestroyWindow();
}

}  // namespace
}  // namespace bvctl
