// The list control: its helpers over the list view's messages, and the
// list view's selection by mouse and keyboard with the notifications its
// parent gets; under an X server, a picture of a pane holding a list.
#include "controls/listctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "controls/panedlg.h"
#include "support/screenshot.h"
#include "ui/kit/docking.h"
#include "ui/uitest.h"

namespace bvctl {
namespace {

using bvui::LVIS_FOCUSED;
using bvui::LVIS_SELECTED;
// Joined as S | F they form the mask used below, so the tests compare these two bits and leave
// other state bits aside.
constexpr uint32_t S = LVIS_SELECTED, F = LVIS_FOCUSED;

// The list's parent: records the notifications and may refuse a change of
// one row's states.
class Host : public bvui::Window {
 public:
  // Copied out of the notification while it is handled, because the sender's structure need not
  // outlive the message.
  struct Note {
    int32_t code;
    // The row, or for LVN_COLUMNCLICK the column, since WindowProc takes iSubItem for that code.
    int item;
    uint32_t oldState, newState;
  };
  std::vector<Note> notes;
  // Kept apart from notes, so a key press adds nothing to the counts or sizes checked there.
  std::vector<uint16_t> keys;
  // The row whose LVN_ITEMCHANGING gets the answer 1. The test is plain equality, so -1 refuses
  // nothing as long as notifications name a real row.
  int refuse = -1;

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    // A null lparam goes to the base class as well, which keeps the casts below from reading
    // through it.
    if (msg != WM_NOTIFY || !lparam) return Window::WindowProc(msg, wparam, lparam);
    const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
    // This code carries a different structure, so it must be picked out before the cast to
    // NMLISTVIEW; otherwise its key would be read as row and state fields.
    if (hdr->code == bvui::LVN_KEYDOWN) {
      keys.push_back(reinterpret_cast<const bvui::NMLVKEYDOWN*>(lparam)->wVKey);
      return 0;
    }
    // Whatever other code arrives is read as NMLISTVIEW. A notification with a shorter structure
    // would need its own branch above.
    const auto* nm = reinterpret_cast<const bvui::NMLISTVIEW*>(lparam);
    notes.push_back({hdr->code, hdr->code == bvui::LVN_COLUMNCLICK ? nm->iSubItem : nm->iItem, nm->uOldState,
                     nm->uNewState});
    // A nonzero answer to LVN_ITEMCHANGING forbids the change. The note is already stored by then,
    // so a refused change still shows up in notes, as a question without a following
    // LVN_ITEMCHANGED.
    return hdr->code == bvui::LVN_ITEMCHANGING && nm->iItem == refuse ? 1 : 0;
  }
  int Count(int32_t code) const {
    int n = 0;
    for (const Note& note : notes) n += note.code == code;
    return n;
  }
};

// A list that records the messages the helpers send it, and whether it was
// painting at the time.
class RecordingList : public BVListControl {
 public:
  struct Seen {
    uint32_t msg;
    WPARAM wparam;
    bool painting;
  };
  std::vector<Seen> seen;
  // Off until a test turns it on, so the messages sent while columns and rows are set up stay out
  // of seen.
  bool recording = false;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override {
    // The painting flag is sampled before the base class handles the message, so an entry for
    // WM_SETREDRAW shows the state before the switch. It is true when both the list's own redraw
    // flag and the widget's updates are on.
    if (recording && (msg == bvui::WM_SETREDRAW || msg == bvui::LVM_SETCOLUMNWIDTH || msg == WM_PAINT))
      seen.push_back({msg, wparam, RedrawEnabled() && Widget()->updatesEnabled()});
    return BVListControl::WindowProc(msg, wparam, lparam);
  }
};

class ListControlTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ASSERT_TRUE(host_.Create(nullptr, {0, 0, 420, 260}));
    // The host has to exist first, as it is the parent that receives the list's notifications.
    ASSERT_TRUE(list_.Create(&host_, {0, 0, 420, 260}, 3001));
  }
  // Undoes SetUp in reverse: the child goes while its parent still exists, and both go before the
  // base fixture is torn down.
  void TearDown() override {
    list_.DestroyWindow();
    host_.DestroyWindow();
    UiTest::TearDown();
  }
  void Fill(const std::vector<std::wstring>& labels, int columns = 2) {
    // The mouse tests count on this width of 80: column 0 spans x 0 to 80 and column 1 spans 80 to
    // 160.
    for (int c = 0; c < columns; ++c) list_.InsertColumn(c, L"Column " + std::to_wstring(c), 80);
    for (size_t i = 0; i < labels.size(); ++i) list_.InsertItem(static_cast<int>(i), labels[i]);
  }
  std::vector<uint32_t> States() const {
    std::vector<uint32_t> states;
    for (int i = 0; i < list_.GetItemCount(); ++i) states.push_back(list_.GetItemState(i, S | F));
    return states;
  }
  // The mask covers both bits, so a bit missing from an entry is cleared, not kept. The parent is
  // asked about these changes too, so host_.refuse must not name a row that has to change. A
  // failed ASSERT here leaves this helper but not the calling test.
  void SetStates(const std::vector<uint32_t>& states) {
    for (size_t i = 0; i < states.size(); ++i) ASSERT_TRUE(list_.SetItemState(static_cast<int>(i), states[i], S | F));
  }

  Host host_;
  RecordingList list_;
};

// The selection helpers, each from a given set of states.
TEST_F(ListControlTest, SelectionHelpers) {
  enum Op { kFirst, kSelect };
  struct Case {
    const char* name;
    std::vector<uint32_t> before;
    Op op;
    int row;
    int refuse;
    int result;
    std::vector<uint32_t> after;
  };
  // SelectRow replaces both bits instead of adding one: in "select keeps the others" row 2 goes
  // from F to S, while row 0 keeps its S. For row -1 the expected result is -1, the same as for a
  // failure, although all five rows end up selected, so a caller cannot tell the two apart by the
  // result.
  const Case cases[] = {
      {"none selected", {0, 0, F, 0, 0}, kFirst, 0, -1, -1, {0, 0, F, 0, 0}},
      {"lowest of several", {0, S, 0, S | F, S}, kFirst, 0, -1, 1, {0, S, 0, S | F, S}},
      {"only the last", {0, 0, 0, 0, S}, kFirst, 0, -1, 4, {0, 0, 0, 0, S}},
      {"select keeps the others", {S, 0, F, 0, 0}, kSelect, 2, -1, 2, {S, 0, S, 0, 0}},
      {"focused loses the focus", {0, 0, 0, S | F, 0}, kSelect, 3, -1, 3, {0, 0, 0, S, 0}},
      {"unselected and unfocused", {0, 0, 0, 0, 0}, kSelect, 0, -1, 0, {S, 0, 0, 0, 0}},
      {"no such row", {0, S, 0, 0, 0}, kSelect, 7, -1, -1, {0, S, 0, 0, 0}},
      {"refused by the parent", {0, 0, F, 0, 0}, kSelect, 2, 2, -1, {0, 0, F, 0, 0}},
      {"row -1 is every row", {0, F, 0, S, 0}, kSelect, -1, -1, -1, {S, S, S, S, S}},
  };
  Fill({L"Pump", L"Valve", L"Tank", L"Flow", L"Level"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a refusal behind. After "refused by the parent" row 2 still
    // has F, and the next case must clear it, which a refusal of row 2 would block.
    host_.refuse = -1;
    SetStates(c.before);
    // Armed after the starting states are in place, because giving row 2 its F asks the parent as
    // well.
    host_.refuse = c.refuse;
    const int result = c.op == kFirst ? list_.GetFirstSelectedRow() : list_.SelectRow(c.row);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(States(), c.after);
  }
}

// A change of states asks the parent first and tells it after, with the old
// and the new states.
TEST_F(ListControlTest, SelectingARowNotifiesTheParent) {
  Fill({L"Pump", L"Valve"});
  // Gives the row an old state other than 0, so that the notes can prove the old state is passed
  // on. This change leaves notes of its own, hence the clear that follows.
  ASSERT_TRUE(list_.SetItemState(1, F, F));
  host_.notes.clear();
  EXPECT_EQ(list_.SelectRow(1), 1);
  ASSERT_EQ(host_.notes.size(), 2u);
  EXPECT_EQ(host_.notes[0].code, bvui::LVN_ITEMCHANGING);
  EXPECT_EQ(host_.notes[1].code, bvui::LVN_ITEMCHANGED);
  EXPECT_EQ(host_.notes[1].item, 1);
  EXPECT_EQ(host_.notes[1].oldState, F);
  // Exactly S, not S | F: the focus bit is dropped in the same change that selects the row, so one
  // pair of notifications covers both.
  EXPECT_EQ(host_.notes[1].newState, S);
  // Nothing changes, nobody is told.
  host_.notes.clear();
  // Row 1 already holds exactly S, and the helper still reports the row, not a failure.
  EXPECT_EQ(list_.SelectRow(1), 1);
  EXPECT_TRUE(host_.notes.empty());
}

TEST_F(ListControlTest, InsertRowSetsTheLabelAndTheGivenColumns) {
  struct Case {
    const char* name;
    // columnCount includes the label's column. With a count of 2 and the texts "full" and "never",
    // the label fills column 0, "full" fills column 1 and "never" is dropped.
    int row, columnCount;
    const wchar_t* label;
    std::vector<const wchar_t*> texts;
    int result;
    std::vector<std::wstring> row0to2;  // the new row's three columns
  };
  // The expected result is the index the row really gets: asking for row 99 in a list of two rows
  // gives 2. A column without a text, or with a null one, stays empty.
  const Case cases[] = {
      {"label only", 0, 1, L"Pump", {L"x", L"y"}, 0, {L"Pump", L"", L""}},
      {"a null text", 1, 3, L"Valve", {nullptr, L"open"}, 1, {L"Valve", L"", L"open"}},
      {"texts beyond the count", 2, 2, L"Tank", {L"full", L"never"}, 2, {L"Tank", L"full", L""}},
      {"past the end", 99, 3, L"Flow", {L"1", L"2"}, 2, {L"Flow", L"1", L"2"}},
      {"fewer texts than columns", 1, 3, L"Level", {L"low"}, 1, {L"Level", L"low", L""}},
      {"null label", 0, 2, nullptr, {L"v"}, 0, {L"", L"v", L""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes the rows but not the columns, so the loop below adds its three columns in the
    // first case and finds them there afterwards.
    list_.DeleteAllItems();
    while (list_.GetColumnCount() < 3) list_.InsertColumn(list_.GetColumnCount(), L"C", 60);
    list_.InsertItem(0, L"A");
    list_.InsertItem(1, L"B");
    ASSERT_TRUE(list_.SetItemState(0, S | F, S | F));
    // A braced list has its length fixed at compile time, so one and two texts need separate
    // calls. A case must hold one or two texts: a third would be ignored, and with none the
    // default branch would read past the end.
    const int result = [&] {
      switch (c.texts.size()) {
        case 1: return list_.InsertRow(c.row, c.columnCount, c.label, {c.texts[0]});
        default: return list_.InsertRow(c.row, c.columnCount, c.label, {c.texts[0], c.texts[1]});
      }
    }();
    // Stops the test on a mismatch, since the result serves as the row index in the checks that
    // follow.
    ASSERT_EQ(result, c.result);
    EXPECT_EQ(list_.GetItemCount(), 3);
    for (int col = 0; col < 3; ++col) EXPECT_EQ(list_.GetItemText(result, col), c.row0to2[col]) << col;
    // The new row comes unselected and takes nothing from the others.
    EXPECT_EQ(list_.GetItemState(result, S | F), 0u);
    // "A" was selected as row 0. A new row at 0 pushes it down to 1; a new row further down leaves
    // it at 0.
    EXPECT_EQ(list_.GetFirstSelectedRow(), result == 0 ? 1 : 0);
  }
  // A row the list refuses (a negative index) sets nothing.
  host_.notes.clear();
  EXPECT_LT(list_.InsertRow(-1, 3, L"Never", {L"1", L"2"}), 0);
  EXPECT_EQ(list_.GetItemCount(), 3);
  EXPECT_EQ(list_.FindRow(L"Never", 0), -1);
  EXPECT_EQ(host_.Count(bvui::LVN_INSERTITEM), 0);
}

TEST_F(ListControlTest, FindRowMatchesWholeLabelsIgnoringCase) {
  Fill({L"abcd", L"ABC", L"Abc", L"x"});
  // Of the two rows that match "abc", 1 and 2, the lower one is returned; row 0 does not count, as
  // its label is longer. A trailing space is part of the text, and an empty text finds nothing
  // here.
  const struct {
    const wchar_t* text;
    int row;
  } cases[] = {{L"abc", 1}, {L"ABCD", 0}, {L"ab", -1}, {L"", -1}, {L"X", 3}, {L"abc ", -1}};
  // A failure prints the text's length. "ABCD" and "abc " both print 4, but their expected rows, 0
  // and -1, tell them apart.
  for (const auto& c : cases) EXPECT_EQ(list_.FindRow(c.text, 5), c.row) << std::wstring(c.text).size();
  list_.DeleteAllItems();
  EXPECT_EQ(list_.FindRow(L"abc", 0), -1);
}

TEST_F(ListControlTest, AutoSizeColumnsFitsTextsAndTitlesWithoutPainting) {
  EXPECT_EQ(list_.GetColumnCount(), 0);
  // With no columns yet the call has nothing to size; it just has to return.
  list_.AutoSizeColumns();
  // The starting widths of 10 are far too small for the long texts, so the checks below cannot
  // pass unless the columns are really widened.
  list_.InsertColumn(0, L"Id", 10);
  list_.InsertColumn(1, L"A title much longer than its texts", 10);
  list_.InsertColumn(2, L"Last", 10);
  EXPECT_EQ(list_.GetColumnCount(), 3);
  list_.InsertRow(0, 3, L"A label that is rather long", {L"x", L"2"});
  list_.InsertRow(1, 3, L"B", {L"y", L"A last column's long text"});
  list_.recording = true;
  list_.AutoSizeColumns();
  list_.recording = false;
  const std::vector<std::vector<std::wstring>> texts = {
      {L"Id", L"A label that is rather long", L"B"},
      {L"A title much longer than its texts", L"x", L"y"},
      {L"Last", L"2", L"A last column's long text"}};
  for (int c = 0; c < 3; ++c)
    for (const std::wstring& t : texts[c])
      EXPECT_GE(list_.GetColumnWidth(c), list_.TextWidth(t)) << c << ": " << std::string(t.begin(), t.end());
  // Painting is off from the first width to the last.
  ASSERT_GE(list_.seen.size(), 2u);
  EXPECT_EQ(list_.seen.front().msg, bvui::WM_SETREDRAW);
  EXPECT_EQ(list_.seen.front().wparam, 0u);
  EXPECT_EQ(list_.seen.back().msg, bvui::WM_SETREDRAW);
  EXPECT_EQ(list_.seen.back().wparam, 1u);
  int widths = 0;
  // Skips the first and last entries, the pair of WM_SETREDRAW messages checked above. WM_PAINT is
  // recorded too, so a paint in between would fail the message check.
  for (size_t i = 1; i + 1 < list_.seen.size(); ++i) {
    EXPECT_EQ(list_.seen[i].msg, bvui::LVM_SETCOLUMNWIDTH);
    EXPECT_FALSE(list_.seen[i].painting);
    ++widths;
  }
  // Three columns take nine width messages; changing how many widths the helper sets for a column
  // changes this number.
  EXPECT_EQ(widths, 9);
  EXPECT_TRUE(list_.RedrawEnabled());
  EXPECT_TRUE(list_.Widget()->updatesEnabled());
}

// The user's clicks and keys on the list widget, each followed by the
// selected rows and the focused row.
TEST_F(ListControlTest, MouseAndKeysSelectAsUsersExpect) {
  Fill({L"Pump", L"Valve", L"Tank", L"Flow", L"Level"});
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  QWidget* w = list_.Widget();
  // Aims at the middle of a row's height, at x 40 inside column 0. The row is counted from the top
  // of the view, which equals the index while the list is not scrolled.
  const auto click = [&](int row, Qt::KeyboardModifiers mods) {
    const QPointF at(40, list_.HeaderHeight() + row * list_.RowHeight() + list_.RowHeight() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(w, &release);
  };
  const auto key = [&](int qtKey, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, qtKey == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods);
    QApplication::sendEvent(w, &release);
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<int> selected;
    int focused;
  };
  // The steps build on each other, so their order matters. The ctrl-click on row 3 moves the
  // anchor there, so shift-click on 4 selects 3 and 4 and drops 1. A plain Up moves the anchor
  // along with the focus to 3, from where shift-End reaches 4. Page Down goes from 0 straight to
  // 4, the last row. The click off the rows clears the selection but leaves the focus on 4.
  const Step steps[] = {
      {"click", [&] { click(1, none); }, {1}, 1},
      {"ctrl-click adds", [&] { click(3, ctrl); }, {1, 3}, 3},
      {"shift-click extends from the anchor", [&] { click(4, shift); }, {3, 4}, 4},
      {"up", [&] { key(Qt::Key_Up, none); }, {3}, 3},
      {"shift-end", [&] { key(Qt::Key_End, shift); }, {3, 4}, 4},
      {"home", [&] { key(Qt::Key_Home, none); }, {0}, 0},
      {"ctrl-down moves the focus only", [&] { key(Qt::Key_Down, ctrl); }, {0}, 1},
      {"ctrl-space toggles", [&] { key(Qt::Key_Space, ctrl); }, {0, 1}, 1},
      {"ctrl-click removes", [&] { click(0, ctrl); }, {1}, 0},
      {"ctrl-a selects all", [&] { key(Qt::Key_A, ctrl); }, {0, 1, 2, 3, 4}, 0},
      {"page down", [&] { key(Qt::Key_PageDown, none); }, {4}, 4},
      {"down stays at the end", [&] { key(Qt::Key_Down, none); }, {4}, 4},
      {"a click off the rows", [&] { click(8, none); }, {}, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    std::vector<int> selected;
    // LVM_GETNEXTITEM searches after the row it is given, so passing the last hit walks upwards
    // through the selection until -1 ends it.
    for (int i = list_.GetFirstSelectedRow(); i >= 0;
         i = static_cast<int>(list_.SendMessage(bvui::LVM_GETNEXTITEM, static_cast<WPARAM>(i), bvui::LVNI_SELECTED)))
      selected.push_back(i);
    EXPECT_EQ(selected, s.selected);
    // Starting from -1 lets the search include row 0.
    EXPECT_EQ(list_.SendMessage(bvui::LVM_GETNEXTITEM, static_cast<WPARAM>(-1), bvui::LVNI_FOCUSED), s.focused);
  }
  // The parent heard the clicks, the keys and every change.
  EXPECT_EQ(host_.Count(NM_CLICK), 5);
  EXPECT_GE(host_.keys.size(), 8u);
  EXPECT_EQ(host_.keys.front(), VK_UP);
  // Holds because nothing was refused so far; a refusal would leave a question without its answer.
  EXPECT_EQ(host_.Count(bvui::LVN_ITEMCHANGED), host_.Count(bvui::LVN_ITEMCHANGING));
  EXPECT_GT(host_.Count(bvui::LVN_ITEMCHANGED), 10);

  // A click on a column's title.
  host_.notes.clear();
  QWidget* header = list_.GetHeaderCtrl()->Widget();
  // x 100 falls in column 1, which spans 80 to 160. No release is sent, so the notification has to
  // come from the press.
  const QPointF title(100, 4);
  QMouseEvent press(QEvent::MouseButtonPress, title, header->mapToGlobal(title), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(header, &press);
  ASSERT_EQ(host_.Count(bvui::LVN_COLUMNCLICK), 1);
  EXPECT_EQ(host_.notes.back().item, 1);

  // A row the parent refuses stays as it was.
  host_.refuse = 2;
  click(2, none);
  EXPECT_EQ(list_.GetItemState(2, S), 0u);
}

// The user drags the right edge of a column's title to resize it.
TEST_F(ListControlTest, DraggingATitlesEdgeResizesItsColumn) {
  Fill({L"Pump"}, 3);
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  QWidget* header = list_.GetHeaderCtrl()->Widget();
  // The last argument gives the buttons held during the event, which is what separates a drag from
  // a plain move.
  const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF at(x, 5);
    QMouseEvent e(type, at, header->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(header, &e);
  };
  // The edge between columns 0 and 1 stands at 80.
  mouse(QEvent::MouseButtonPress, 81, Qt::LeftButton);
  mouse(QEvent::MouseMove, 121, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 121, Qt::NoButton);
  // The width follows the distance dragged, not the pointer's position: 80 + (121 - 81) = 120.
  EXPECT_EQ(list_.GetColumnWidth(0), 120);
  EXPECT_EQ(list_.GetColumnWidth(1), 80);
  // Dragged past its left edge, a column keeps no width; moves after the
  // release change nothing.
  mouse(QEvent::MouseButtonPress, 200, Qt::LeftButton);
  // Column 1 now ends at 120 + 80 = 200, where the press landed. Moving to 10 would make its width
  // 80 - 190 = -110, which is held at 0.
  mouse(QEvent::MouseMove, 10, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, 10, Qt::NoButton);
  mouse(QEvent::MouseMove, 300, Qt::NoButton);
  EXPECT_EQ(list_.GetColumnWidth(1), 0);
  EXPECT_EQ(list_.GetColumnWidth(0), 120);
  // A press on an edge starts a resize and must not count as a click on the title.
  EXPECT_EQ(host_.Count(bvui::LVN_COLUMNCLICK), 0);
}

// A list longer than its window shows its scroll bar, keeps the selected
// row in view and scrolls by the bar and the wheel.
TEST_F(ListControlTest, ALongListScrollsToTheSelectedRow) {
  std::vector<std::wstring> labels;
  for (int i = 0; i < 60; ++i) labels.push_back(L"Row " + std::to_wstring(i));
  Fill(labels);
  host_.ShowWindow(SW_SHOW);
  ASSERT_TRUE(uitest::RunUntil([&] { return list_.Widget()->isVisible(); }, 5000));
  // Integer division counts whole rows, so a row cut off at the bottom is left out.
  const int rows = (list_.GetClientRect().Height() - list_.HeaderHeight()) / list_.RowHeight();
  // More than two rows are needed so that the wheel step below ends at rows - 2, above 0, and is
  // not cut short at the top.
  ASSERT_GT(rows, 2);
  ASSERT_LT(rows, 60);
  EXPECT_EQ(list_.TopIndex(), 0);
  QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(list_.Widget(), &end);
  EXPECT_EQ(list_.GetFirstSelectedRow(), 59);
  // The last row sits at the bottom of the view. If 12 rows fit, the top is 48 and rows 48 to 59
  // show.
  EXPECT_EQ(list_.TopIndex(), 60 - rows);
  EXPECT_EQ(list_.HitTest({20, list_.HeaderHeight() + (rows - 1) * list_.RowHeight() + 1}), 59);
  list_.SendMessage(WM_VSCROLL, SB_TOP);
  EXPECT_EQ(list_.TopIndex(), 0);
  // SB_LINERIGHT and SB_PAGERIGHT have the same values as SB_LINEDOWN and SB_PAGEDOWN, so these
  // scroll down by one row and then by a page of rows.
  list_.SendMessage(WM_VSCROLL, SB_LINERIGHT);
  list_.SendMessage(WM_VSCROLL, SB_PAGERIGHT);
  EXPECT_EQ(list_.TopIndex(), 1 + rows);
  // A positive delta scrolls up, and one notch moves three rows: 1 + rows - 3 = rows - 2.
  list_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<uint16_t>(WHEEL_DELTA)));
  EXPECT_EQ(list_.TopIndex(), rows - 2);
  list_.SendMessage(WM_VSCROLL, SB_BOTTOM);
  EXPECT_EQ(list_.TopIndex(), 60 - rows);
  // Emptied, it shows from the top without a bar.
  list_.DeleteAllItems();
  EXPECT_EQ(list_.TopIndex(), 0);
  EXPECT_EQ(list_.HitTest({20, list_.HeaderHeight() + 1}), -1);
}

TEST_F(ListControlTest, ASingleSelectionListKeepsOneRow) {
  // The fixture's list is replaced by one created with the single selection style; TearDown then
  // destroys the new one.
  list_.DestroyWindow();
  ASSERT_TRUE(list_.CreateEx(bvui::LVS_SINGLESEL, &host_, {0, 0, 300, 200}, 3002));
  Fill({L"Pump", L"Valve", L"Tank"});
  EXPECT_EQ(list_.SelectRow(0), 0);
  // Selecting row 2 has to take the selection from row 0 without the caller clearing it.
  EXPECT_EQ(list_.SelectRow(2), 2);
  EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, S}));
  ASSERT_TRUE(list_.SetItemState(1, F, F));
  ASSERT_TRUE(list_.SetItemState(0, F, F));
  // The focus moves from row 1 to row 0 while row 2 stays selected: setting F under the mask F
  // does not touch the selection.
  EXPECT_EQ(States(), (std::vector<uint32_t>{F, 0, S}));
}

// Under an X server: the split pane with the library's pages, a list that
// shows its selection without the focus in its left page, docked in a
// frame.
class ListControlScreenshot : public uitest::ScreenTest {};

TEST_F(ListControlScreenshot, ListInASplitPane) {
  if (IsSkipped()) return;
  bvui::Window owner;
  ASSERT_TRUE(owner.Create(nullptr, {0, 0, 600, 380}, 0, L"Controls"));
  bvkit::DockingFrame frame;
  ASSERT_TRUE(frame.Create(owner));
  // Held by pointer so that the pane can be destroyed at a chosen moment, before the frame and the
  // owner window go out of scope.
  auto pane = std::make_unique<CPaneDlgWrapper>();
  for (int id : {1080, 1048, 1047}) {
    CPaneDlgWrapper::Registry record;
    record.templateId = id;
    ASSERT_TRUE(pane->CreatePane(L"Search", frame, CPaneDlgWrapper::kSplitPaneId, WS_VISIBLE, {0, 0, 440, 360},
                                 record));
  }
  pane->SetAbilities(false, false, true);
  pane->DockTo(bvkit::kAlignLeft);
  bvui::Dialog* left = pane->Registries()[1].dialog;
  BVListControl list;
  ASSERT_TRUE(list.CreateEx(bvui::LVS_SHOWSELALWAYS, left, {6, 130, 214, 290}, 3003));
  list.InsertColumn(0, L"Name", 60);
  list.InsertColumn(1, L"State", 60);
  list.InsertRow(0, 2, L"Pump", {L"running"});
  list.InsertRow(1, 2, L"Valve", {L"open"});
  list.InsertRow(2, 2, L"Tank", {L"full"});
  // Comes after the rows, because the widths are fitted to the texts present at the time of the
  // call.
  list.AutoSizeColumns();
  list.SelectRow(1);
  owner.ShowWindow(SW_SHOW);
  QWidget* top = owner.Widget();
  ASSERT_TRUE(uitest::Exposed(top));
  ASSERT_TRUE(uitest::RunUntil([&] { return list.Widget()->isVisible(); }, 5000));
  // The condition is never true, so this handles events for the full 200 ms and gives painting
  // time to settle before the picture is taken. Its result is ignored on purpose.
  uitest::RunUntil([] { return false; }, 200);
  shottest::Compare(shottest::Grab(top), "controls", "splitpane");
  // The list is a child of a page in the pane, so it goes first, while that page still exists.
  list.DestroyWindow();
  pane.reset();
}

}  // namespace
}  // namespace bvctl
