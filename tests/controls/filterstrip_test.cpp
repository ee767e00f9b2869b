// The filter strip: its rows and cells as the owner sets them, the layout
// its painting gives (scroll arrows, the "more" mark, rows at the bottom),
// and what a user's clicks and a resting pointer do and tell the parent.
#include "controls/filterstrip.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QEvent>
#include <string>
#include <vector>

#include "controls/strip_parent.h"
#include "platform/sys/keyboard.h"
#include "ui/uitest.h"

namespace {

using bvctl::CFilterStrip;

// The strip is declared after its parent, so it is destroyed first.
class FilterStripTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    uitest::UiTest::SetUp();
    ASSERT_TRUE(parent.Make(600, 300));
  }
  // The row height is known only once the strip exists, so it is created at a provisional height
  // of 20 and then resized to whole rows. Rows beyond `rowsHigh` do not fit and stay hidden.
  bool Make(int width, int rowsHigh = 1, uint32_t style = WS_VISIBLE) {
    if (!strip.CreateStrip(parent, 41, style, {0, 0, width, 20})) return false;
    strip.MoveWindow({0, 0, width, strip.GetRowHeight() * rowsHigh});
    return true;
  }
  // The middle of a cell as the last painting laid it out.
  POINT Middle(int row, int index) {
    // Hit tests answer from the last painting, so it is brought up to date before the cell is
    // looked for.
    strip.UpdateWindow();
    const RECT r = strip.GetRowRect(row);
    const int y = (r.top + r.bottom) / 2;
    int first = -1, last = -1;
    // Tries each x along the row's middle line and keeps the first and last that hit the cell.
    // Hits from 40 to 79 give 59. Hit tests return the cell first and the row second, the reverse
    // of this method's arguments.
    for (int x = 0; x < strip.GetClientRect().Width(); ++x)
      if (strip.HitTestCell({x, y}) == std::make_pair(index, row)) {
        if (first < 0) first = x;
        last = x;
      }
    // Not fatal: for a cell that is not shown the test is marked failed and goes on with x = -1.
    EXPECT_GE(first, 0) << "cell " << index << " of row " << row << " is not shown";
    return {(first + last) / 2, y};
  }
  void ClickCell(int row, int index) { striptest::Click(strip, Middle(row, index)); }
  // Checks that each notice comes from this strip with its id 41, then empties the list, so a call
  // counts only what arrived since the one before.
  size_t Notices() {
    size_t n = 0;
    for (const auto& note : parent.Posted()) {
      EXPECT_EQ(note, (striptest::Parent::Note{41, 0, strip.GetSafeHwnd()}));
      ++n;
    }
    parent.notes.clear();
    return n;
  }

  striptest::Parent parent;
  CFilterStrip strip;
};

TEST_F(FilterStripTest, RowsAndCellsAsTheOwnerSetsThem) {
  ASSERT_TRUE(Make(400));
  EXPECT_GT(strip.GetRowHeight(), 0);
  strip.AddRow({L"All", L"Mine"});
  strip.AddRow({L"One"});
  strip.SetCellText(0, 2, L"Theirs");  // appended
  strip.SetCellText(0, 4, L"Far");     // beyond the end: nothing
  strip.SetCellText(5, 0, L"None");    // no such row
  strip.SetCellText(0, 0, L"Every");
  // Index 2 was just past the two cells and added a third; index 4 would have left a gap and was
  // ignored.
  EXPECT_EQ(strip.GetCellCount(0), 3);
  EXPECT_EQ(strip.GetCellText(0, 0), L"Every");
  EXPECT_EQ(strip.GetCellText(0, 2), L"Theirs");
  EXPECT_EQ(strip.GetCellText(0, 3), L"");
  strip.SetCellData(0, 1, 99);
  // Cell 7 does not exist, so the value is dropped and reading it back gives 0.
  strip.SetCellData(0, 7, 5);
  EXPECT_EQ(strip.GetCellData(0, 1), 99);
  EXPECT_EQ(strip.GetCellData(0, 7), 0);
  EXPECT_EQ(strip.GetSelectedCell(0), -1);
  // The last two arguments are the new state and whether it is exclusive, that is, whether the
  // row's other cells get the opposite state.
  strip.SelectCell(0, 1, true, true);
  EXPECT_EQ(strip.GetSelectedCell(0), 1);
  strip.SelectCell(0, 2, true, false);
  EXPECT_TRUE(strip.IsCellSelected(0, 1));
  EXPECT_TRUE(strip.IsCellSelected(0, 2));
  // Exclusive the other way: every other cell gets the opposite.
  strip.SelectCell(0, 2, false, true);
  // Cells 0 and 1 are both selected now, and GetSelectedCell returns the first of them.
  EXPECT_EQ(strip.GetSelectedCell(0), 0);
  EXPECT_TRUE(strip.IsCellSelected(0, 1));
  EXPECT_FALSE(strip.IsCellSelected(0, 2));
  // New texts: the cells kept keep their state.
  strip.SetRowTexts(0, {L"A", L"B", L"C", L"D"});
  EXPECT_EQ(strip.GetCellCount(0), 4);
  // Data and selection belong to the cell's position: cell 1 has a new text but keeps both, while
  // cell 3 is new and starts unselected.
  EXPECT_EQ(strip.GetCellData(0, 1), 99);
  EXPECT_TRUE(strip.IsCellSelected(0, 1));
  EXPECT_FALSE(strip.IsCellSelected(0, 3));
  EXPECT_EQ(strip.GetCellText(0, 3), L"D");
  strip.SetRowTexts(0, {L"X"});
  EXPECT_EQ(strip.GetCellCount(0), 1);
  EXPECT_EQ(strip.GetTotalHeight(), 2 * strip.GetRowHeight());
  strip.SetRowCount(1);
  EXPECT_EQ(strip.GetRowCount(), 1);
  // Row 1 is gone, and asking about it gives neutral answers: 0 cells, width 0 and no selected
  // cell.
  EXPECT_EQ(strip.GetCellCount(1), 0);
  EXPECT_EQ(strip.GetRowWidth(1), 0);
  EXPECT_EQ(strip.GetSelectedCell(1), -1);
  strip.SetMinRowHeight(40);
  EXPECT_EQ(strip.GetRowHeight(), 40);
}

TEST_F(FilterStripTest, ClicksToggleCellsAndTellTheParent) {
  ASSERT_TRUE(Make(500));
  strip.AddRow({L"All", L"Mine", L"Theirs"});
  ClickCell(0, 1);
  EXPECT_EQ(strip.GetSelectedCell(0), 1);
  ClickCell(0, 2);
  EXPECT_FALSE(strip.IsCellSelected(0, 1)) << "selecting a cell deselects the others of the row";
  EXPECT_TRUE(strip.IsCellSelected(0, 2));
  ClickCell(0, 2);
  EXPECT_EQ(strip.GetSelectedCell(0), -1) << "the selected cell clicked again leaves none";
  // Each click counts, the one that only took the selection away included.
  EXPECT_EQ(Notices(), 3u);

  // From here a click changes only its own cell, so two cells of a row can be selected together.
  strip.SetExclusiveSelection(false);
  ClickCell(0, 0);
  ClickCell(0, 1);
  EXPECT_TRUE(strip.IsCellSelected(0, 0));
  EXPECT_TRUE(strip.IsCellSelected(0, 1));
  EXPECT_EQ(Notices(), 2u);

  // A press released on another cell, or outside, changes and sends nothing.
  const POINT on0 = Middle(0, 0), on2 = Middle(0, 2);
  // Pressing marks the cell but selects nothing yet; only a release on the same cell does. The
  // second press is released at y = 200, below the one-row strip.
  striptest::Press(strip, on0);
  EXPECT_EQ(strip.GetPressedCell(), std::make_pair(0, 0));
  striptest::Release(strip, on2);
  striptest::Press(strip, on2);
  striptest::Release(strip, {on2.x, 200});
  EXPECT_FALSE(strip.IsCellSelected(0, 2));
  EXPECT_TRUE(strip.IsCellSelected(0, 0));
  EXPECT_EQ(Notices(), 0u);

  // Disabled, presses are ignored.
  strip.EnableFilter(false);
  strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(on2.x, on2.y));
  strip.SendMessage(WM_LBUTTONUP, 0, PointToLParam(on2.x, on2.y));
  EXPECT_FALSE(strip.IsCellSelected(0, 2));
  EXPECT_EQ(Notices(), 0u);
}

TEST_F(FilterStripTest, StripsNeverDrawnOrMadeDisabledIgnoreClicks) {
  CFilterStrip hidden;
  ASSERT_TRUE(hidden.CreateStrip(parent, 42, 0, {0, 0, 300, 20}));
  hidden.AddRow({L"All", L"Mine"});
  // -1 means the row has not been painted. Without a painted layout no cell can be hit, so the
  // click below finds nothing.
  EXPECT_EQ(hidden.GetRowWidth(0), -1);
  hidden.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(5, 5));
  hidden.SendMessage(WM_LBUTTONUP, 0, PointToLParam(5, 5));
  EXPECT_EQ(hidden.GetSelectedCell(0), -1);
  EXPECT_EQ(hidden.HitTestCell({5, 5}).second, -1);

  CFilterStrip disabled;
  ASSERT_TRUE(disabled.CreateStrip(parent, 43, WS_VISIBLE | bvctl::kFilterStripDisabled, {0, 40, 300, 60}));
  EXPECT_FALSE(disabled.IsFilterEnabled());
  disabled.AddRow({L"All", L"Mine"});
  disabled.UpdateWindow();
  // This strip is painted and has a layout, so the click that follows is ignored because the strip
  // is disabled and not for want of cells.
  EXPECT_GT(disabled.GetRowWidth(0), 0);
  disabled.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(5, 5));
  disabled.SendMessage(WM_LBUTTONUP, 0, PointToLParam(5, 5));
  EXPECT_EQ(disabled.GetSelectedCell(0), -1);
  EXPECT_EQ(parent.Posted().size(), 0u);
}

TEST_F(FilterStripTest, AnOverflowingRowScrollsByItsArrows) {
  ASSERT_TRUE(Make(120));
  strip.AddRow({L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon", L"Zeta"});
  strip.UpdateWindow();
  const int h = strip.GetRowHeight(), width = 120;
  EXPECT_GT(strip.GetRowWidth(0), width);
  // Scrolled to the start there is nothing to the left, so only the right arrow is shown.
  EXPECT_EQ(strip.GetArrows(0), CFilterStrip::kRightArrow);
  EXPECT_EQ(strip.HitTestCell({1, h / 2}), std::make_pair(0, 0));
  // The first number names the arrow, 2 for the right one and 0 for none; the second is the row,
  // or -1 when nothing is hit.
  EXPECT_EQ(strip.HitTestArrow({width - 2, h / 2}), std::make_pair(2, 0));
  EXPECT_EQ(strip.HitTestArrow({1, h / 2}), std::make_pair(0, -1));

  striptest::Click(strip, {width - 2, h / 2});
  strip.UpdateWindow();
  EXPECT_EQ(strip.GetFirstCell(0), 1);
  EXPECT_EQ(strip.GetArrows(0), CFilterStrip::kLeftArrow | CFilterStrip::kRightArrow);
  // The left arrow is about as wide as the row is high, so x = h + 1 is just past it.
  EXPECT_EQ(strip.HitTestCell({h + 1, h / 2}), std::make_pair(1, 0))
      << "the first cell shown follows the arrow";
  EXPECT_EQ(strip.HitTestCell({1, h / 2}), std::make_pair(0, -1)) << "the arrow is no cell";
  EXPECT_EQ(strip.GetSelectedCell(0), -1) << "arrows select nothing";

  striptest::Click(strip, {1, h / 2});
  strip.UpdateWindow();
  EXPECT_EQ(strip.GetFirstCell(0), 0);
  EXPECT_EQ(strip.GetArrows(0), CFilterStrip::kRightArrow) << "at the first cell the left arrow is gone";

  // Ends as soon as the right arrow disappears. The limit of 10 is more than the six cells need
  // and keeps a strip that never gets there from looping forever.
  for (int i = 0; i < 10; ++i) {
    striptest::Click(strip, {width - 2, h / 2});
    strip.UpdateWindow();
    if (!(strip.GetArrows(0) & CFilterStrip::kRightArrow)) break;
  }
  EXPECT_LE(strip.GetFirstCell(0), 6);
  EXPECT_EQ(Notices(), 0u);

  // Wide enough, the row is drawn and hit from its first cell whatever
  // cell it was scrolled to.
  strip.MoveWindow({0, 0, 590, h});
  strip.UpdateWindow();
  EXPECT_GT(strip.GetFirstCell(0), 0);
  EXPECT_EQ(strip.GetArrows(0), 0);
  EXPECT_EQ(strip.HitTestCell({1, h / 2}), std::make_pair(0, 0));
  ClickCell(0, 0);
  EXPECT_TRUE(strip.IsCellSelected(0, 0));
}

// The strip is two rows high, so moving up and down stays among rows that are shown. Focus is
// reported as cell first, then row.
TEST_F(FilterStripTest, KeysMoveTheFocusCellAndSpaceToggles) {
  ASSERT_TRUE(Make(120, 2));
  strip.AddRow({L"Alpha", L"Beta", L"Gamma", L"Delta", L"Epsilon", L"Zeta"});
  strip.AddRow({L"Red", L"Green"});
  strip.UpdateWindow();
  ClickCell(0, 1);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(1, 0));
  EXPECT_TRUE(uitest::RunUntil([&] { return strip.HasFocus(); }, 2000))
      << "a click gives the strip the focus";
  EXPECT_EQ(Notices(), 1u);
  // Four presses lead from cell 1 to the last cell, 5; the other two must do nothing.
  for (int i = 0; i < 6; ++i) striptest::Key(strip, Qt::Key_Right);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(5, 0)) << "the focus stops at the row's end";
  EXPECT_GT(strip.GetFirstCell(0), 0) << "the row scrolls to show the focus cell";
  // Called for its own check, which fails if the cell cannot be hit anywhere in the row.
  Middle(0, 5);  // shown
  striptest::Key(strip, Qt::Key_Space);
  EXPECT_TRUE(strip.IsCellSelected(0, 5));
  EXPECT_FALSE(strip.IsCellSelected(0, 1));
  EXPECT_EQ(Notices(), 1u);
  // The focus comes from cell 5, but the second row has only cells 0 and 1, so it lands on 1. The
  // next Down finds no further row and changes nothing.
  striptest::Key(strip, Qt::Key_Down);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(1, 1)) << "a shorter row takes its last cell";
  striptest::Key(strip, Qt::Key_Down);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(1, 1));
  striptest::Key(strip, Qt::Key_Up);
  striptest::Key(strip, Qt::Key_Home);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(0, 0));
  EXPECT_EQ(strip.GetFirstCell(0), 0);
  striptest::Key(strip, Qt::Key_End);
  EXPECT_EQ(strip.GetFocusCell(), std::make_pair(5, 0));
  strip.EnableFilter(false);
  // Cell 5 has both the focus and the selection, so Space would deselect it if the disabled strip
  // still took keys.
  strip.SendMessage(WM_KEYDOWN, VK_SPACE);
  EXPECT_TRUE(strip.IsCellSelected(0, 5));
  EXPECT_EQ(Notices(), 0u);
}

// The strip has room for one of its three rows, grows over its neighbour while the pointer rests
// on it and shrinks back when the pointer leaves.
TEST_F(FilterStripTest, TheMoreMarkAndTheExpansionOnARestingPointer) {
  ASSERT_TRUE(Make(400, 1));
  const int h = strip.GetRowHeight();
  strip.AddRow({L"All", L"Mine"});
  strip.AddRow({L"Red", L"Green"});
  strip.AddRow({L"Big", L"Small"});
  strip.SelectCell(0, 1, true, true);
  strip.SelectCell(1, 0, true, true);
  strip.ShowMoreMark();
  EXPECT_EQ(strip.GetMoreText(), L"...");
  strip.UpdateWindow();
  EXPECT_EQ(strip.GetCellLabel(0, 1), L"Mine...") << "rows are hidden below";
  EXPECT_EQ(strip.GetCellLabel(0, 0), L"All");
  EXPECT_EQ(strip.GetRowWidth(1), -1) << "a row below the strip is not drawn";

  // The window below the strip, made after it.
  bvui::Window below;
  ASSERT_TRUE(below.Create(&parent, {0, h, 400, 200}, 50));
  strip.EnableHoverExpand();
  const POINT rest{5, h / 2};
  QCursor::setPos(strip.Widget()->mapToGlobal(QPoint(rest.x, rest.y)));
  striptest::Move(strip, rest);
  // The expansion comes only after the pointer has rested for a while, so the test waits for it,
  // up to the limit, and does not expect it at once.
  ASSERT_TRUE(uitest::RunUntil([&] { return strip.IsExpanded(); }, 3000));
  EXPECT_EQ(strip.GetClientRect(), (RECT{0, 0, 400, 3 * h}));
  // The point lies in the third row, which the other window also covers. Qt puts later siblings on
  // top, so the strip must have been raised to be found here.
  EXPECT_EQ(parent.Widget()->childAt(5, 2 * h + 1), strip.Widget())
      << "the rows shown cover the window below";
  strip.UpdateWindow();
  EXPECT_EQ(strip.GetCellLabel(0, 1), L"Mine") << "all rows shown: no mark";
  EXPECT_EQ(strip.GetCellLabel(1, 0), L"Red");
  strip.AddRow({L"More"});
  EXPECT_EQ(strip.GetClientRect().Height(), 4 * h) << "expanded, a new row is shown too";

  // Sent by hand, so the collapse does not depend on where the real pointer is.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(strip.Widget(), &leave);
  EXPECT_FALSE(strip.IsExpanded());
  EXPECT_EQ(strip.GetClientRect(), (RECT{0, 0, 400, h}));
  QApplication::sendEvent(strip.Widget(), &leave);
  EXPECT_EQ(strip.GetClientRect(), (RECT{0, 0, 400, h})) << "leaving a collapsed strip changes nothing";
}

TEST_F(FilterStripTest, RowsAlignedToTheBottom) {
  ASSERT_TRUE(Make(400, 1));
  const int h = strip.GetRowHeight();
  strip.SetAlignBottom(true);
  strip.AddRow({L"All"});
  strip.AddRow({L"Red", L"Green"});
  // The strip is one row high and holds two, so the last row fills it and the first lies above the
  // top edge, from -h to 0.
  EXPECT_EQ(strip.GetRowRect(1), (RECT{0, 0, 400, h}));
  EXPECT_EQ(strip.GetRowRect(0), (RECT{0, -h, 400, 0}));
  strip.UpdateWindow();
  EXPECT_EQ(strip.GetCellLabel(0, 0), L"") << "the row above is not drawn";
  EXPECT_EQ(strip.GetCellLabel(1, 0), L"Red");
  EXPECT_EQ(strip.HitTestCell({1, 1}), std::make_pair(0, 1));
  strip.SetAlignBottom(false);
  // Aligned to the top again, the second row starts one row height down, just below the visible
  // part.
  EXPECT_EQ(strip.GetRowRect(1), (RECT{0, h, 400, 2 * h}));
}

}  // namespace
