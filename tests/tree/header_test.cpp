// The column header over a tree view and the tree tool's border: column
// titles, widths and the cells their painting lays out, the sideways
// scrolling of the border, and both windows handing the focus on to the
// tool's current view.
#include "tree/header.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tree/border.h"
#include "tree/tree_parent.h"
#include "ui/uitest.h"

namespace {

using bvtree::CMacroTreeBorder;
using bvtree::MacroTreeHeader;

using Cells = std::vector<std::pair<int, int>>;

class HeaderTest : public uitest::UiTest {};

TEST_F(HeaderTest, ColumnsTitlesAndWidths) {
  MacroTreeHeader h(nullptr);
  EXPECT_EQ(h.GetColumnCount(), 1u);
  // A count of 0 is raised to 1: the header keeps at least one column.
  h.SetColumnCount(0);
  EXPECT_EQ(h.GetColumnCount(), 1u);
  h.SetColumnCount(5);
  EXPECT_EQ(h.GetColumnCount(), 5u);
  h.SetColumnCount(1);
  EXPECT_EQ(h.GetColumnCount(), 1u);

  // Setting a title past the last column grows the count to the index plus one, and the columns in
  // between get empty titles.
  h.SetColumnTitle(3, L"Value");  // makes four columns
  EXPECT_EQ(h.GetColumnCount(), 4u);
  EXPECT_EQ(h.GetColumnTitle(0), L"");
  EXPECT_EQ(h.GetColumnTitle(3), L"Value");
  EXPECT_EQ(h.GetColumnTitle(4), L"");

  // Going from four columns to three hides the title set at index 3, which reads as empty further
  // down.
  h.SetColumnCount(3);
  h.SetColumnWidth(0, 100);
  h.SetColumnWidth(1, 50);
  h.SetColumnWidth(2, 70);
  h.SetColumnWidth(5, 10);  // stored, but past the columns shown
  const struct {
    uint32_t n;
    int width;
  } sums[] = {{0, 0}, {1, 100}, {2, 150}, {3, 220}, {0xFFFFFFFFu, 220}, {9, 220}};
  // The argument is how many leading columns to add up, limited to the columns shown: 9 and
  // 0xFFFFFFFF both give 100 + 50 + 70 = 220, without the 10 stored at index 5.
  for (const auto& s : sums) EXPECT_EQ(h.GetColumnsWidth(s.n), s.width) << s.n;
  EXPECT_EQ(h.GetColumnWidth(1), 50);
  EXPECT_EQ(h.GetColumnWidth(3), 0);  // not shown
  EXPECT_EQ(h.GetColumnTitle(3), L"");
  // Absurd indexes are refused, not grown into.
  h.SetColumnWidth(0xFFFFFFF0u, 5);
  h.SetColumnTitle(0x7FFFFFFFu, L"x");
  EXPECT_EQ(h.GetColumnCount(), 3u);
}

TEST_F(HeaderTest, CellsAsPainted) {
  treetest::Parent parent;
  ASSERT_TRUE(parent.Make(400, 100));
  MacroTreeHeader h(nullptr);
  ASSERT_TRUE(h.Create(&parent, {0, 0, 300, 20}));
  EXPECT_EQ(h.GetDlgCtrlID(), bvtree::kTreeHeaderId);
  EXPECT_FALSE(h.IsWindowVisible());  // made hidden; the view shows it
  struct Case {
    const char* what;
    std::vector<int> widths;  // -1: none stored
    uint32_t count;
    int origin;
    Cells expected;
  };
  // Column 0 is laid out 2 wider than its stored width, the others exactly as stored, with a gap
  // of 2 between cells. So {350, 50} gives 0 to 352, then 354 to 404. A last column that would end
  // before the right edge, at 300, is stretched to it. The origin shifts all edges but that one:
  // with -40, 0 to 102 becomes -40 to 62.
  const Case cases[] = {
      {"one column fills the header", {100}, 1, 0, {{0, 300}}},
      {"the last column fills the rest", {100, 50}, 2, 0, {{0, 102}, {104, 300}}},
      {"a column without a width is 0 wide", {100, -1, 30}, 3, 0, {{0, 102}, {104, 104}, {106, 300}}},
      {"column 0 without a width is 2 wide", {-1, 10}, 2, 0, {{0, 2}, {4, 300}}},
      {"scrolled by 40", {100, 50}, 2, -40, {{-40, 62}, {64, 300}}},
      {"a last column past the right edge keeps its width", {350, 50}, 2, 0, {{0, 352}, {354, 404}}},
  };
  for (const Case& c : cases) {
    // A new header for each case, since a width stored by an earlier case would still be there
    // where this one has -1.
    MacroTreeHeader fresh(nullptr);
    ASSERT_TRUE(fresh.Create(&parent, {0, 0, 300, 20}));
    fresh.SetColumnCount(c.count);
    // Skipping -1 leaves the width unset, which is how the cases without a width come about.
    for (size_t i = 0; i < c.widths.size(); ++i)
      if (c.widths[i] >= 0) fresh.SetColumnWidth(static_cast<uint32_t>(i), c.widths[i]);
    // The 99 is there to show that the second value does not disturb the horizontal results.
    fresh.SetOrigin(c.origin, 99);
    EXPECT_EQ(fresh.GetOriginX(), c.origin);
    EXPECT_EQ(fresh.CellEdges(), c.expected) << c.what;
    fresh.ShowWindow(SW_SHOW);
    fresh.UpdateWindow();  // paints without trouble
  }
}

TEST_F(HeaderTest, FocusGoesOnToTheCurrentView) {
  treetest::Parent parent;
  ASSERT_TRUE(parent.Make(400, 200));
  bvui::Window view;
  ASSERT_TRUE(view.Create(&parent, {0, 30, 200, 150}, 5));
  treetest::Tool tool;
  MacroTreeHeader h(&tool);
  ASSERT_TRUE(h.Create(&parent, {0, 0, 300, 20}));
  h.ShowWindow(SW_SHOW);
  CMacroTreeBorder border(&tool);
  ASSERT_TRUE(border.Create(&parent, 6, {210, 30, 390, 150}));

  // No current view: the focus stays.
  h.SetFocus();
  // The result of the wait is not checked: it only gives the focus time to move on if it wrongly
  // would, before the check on the view.
  uitest::RunUntil([&] { return h.HasFocus(); }, 1000);
  EXPECT_FALSE(view.HasFocus());

  // Set after the header and the border were made, so both must ask the tool for its view when
  // they get the focus, not when they are built.
  tool.view = &view;
  for (bvui::Window* w : {static_cast<bvui::Window*>(&h), static_cast<bvui::Window*>(&border)}) {
    // Takes the focus away from the view first; otherwise the second round would pass on the focus
    // left by the first.
    parent.SetFocus();
    uitest::RunUntil([&] { return parent.HasFocus(); }, 1000);
    w->SetFocus();
    // Waits for the view, as the focus need not have moved on by the time SetFocus returns.
    EXPECT_TRUE(uitest::RunUntil([&] { return view.HasFocus(); }, 2000));
  }
}

TEST_F(HeaderTest, ScrollExtentAndOffsets) {
  // The extent is the larger of the content width and the columns' width, to which 96 is added in
  // the cases with several columns; a vertical bar adds 16. So 220 + 96 = 316, 300 + 16 = 316 and
  // 0 + 96 + 16 = 112.
  const struct {
    int columns;
    uint32_t count;
    int content;
    bool vertical;
    int extent;
  } extents[] = {
      {220, 3, 100, false, 316}, {100, 1, 300, false, 300}, {100, 1, 300, true, 316}, {0, 2, 0, true, 112},
  };
  for (const auto& e : extents)
    EXPECT_EQ(bvtree::TreeScrollExtent(e.columns, e.count, e.content, e.vertical), e.extent) << e.columns;

  // A line is 15 and a page is the page width. The result stays between 0 and extent - page: 250 +
  // 100 is cut to 400 - 100 = 300. Tracking the thumb moves the offset, while SB_THUMBPOSITION
  // leaves it as it is.
  const struct {
    int code, thumb, offset, extent, page, expected;
  } moves[] = {
      {SB_LINERIGHT, 0, 0, 110, 100, 10},   // one line right, but only 10 to go
      {SB_LINERIGHT, 0, 0, 300, 100, 15},   {SB_LINELEFT, 0, 10, 300, 100, 0},
      {SB_PAGERIGHT, 0, 50, 400, 100, 150}, {SB_PAGELEFT, 0, 150, 400, 100, 50},
      {SB_PAGERIGHT, 0, 250, 400, 100, 300}, {SB_THUMBTRACK, 120, 0, 400, 100, 120},
      {SB_THUMBTRACK, 900, 0, 400, 100, 300}, {SB_TOP, 0, 77, 400, 100, 0},
      {SB_BOTTOM, 0, 0, 400, 100, 300},     {SB_THUMBPOSITION, 5, 77, 400, 100, 77},
      {8, 0, 77, 400, 100, 77},  // the end of scrolling leaves it
      {SB_BOTTOM, 0, 0, 80, 100, 0},        // content narrower than the page: never negative
  };
  for (const auto& m : moves)
    EXPECT_EQ(bvtree::TreeScrollOffset(m.code, m.thumb, m.offset, m.extent, m.page), m.expected)
        << m.code << " from " << m.offset;
}

TEST_F(HeaderTest, BorderScrollsTheColumnsOfTheView) {
  treetest::Parent parent;
  ASSERT_TRUE(parent.Make(400, 200));
  treetest::Tool tool;
  MacroTreeHeader h(&tool);
  ASSERT_TRUE(h.Create(&parent, {0, 0, 200, 20}));
  h.SetColumnCount(2);
  h.SetColumnWidth(0, 150);
  h.SetColumnWidth(1, 100);
  tool.header = &h;
  // Narrower than the columns, so these decide the extent.
  tool.contentWidth = 120;
  CMacroTreeBorder border(&tool);
  ASSERT_TRUE(border.Create(&parent, 6, {0, 20, 200, 180}));
  EXPECT_EQ(border.GetDlgCtrlID(), 6u);
  // Extent 250 + 96 = 346 over a page of 200: offsets up to 146.
  border.SendMessage(WM_HSCROLL, SB_LINERIGHT);
  EXPECT_EQ(tool.offset, 15);
  EXPECT_EQ(border.ScrollPos(), 15);
  border.SendMessage(WM_HSCROLL, SB_BOTTOM);
  EXPECT_EQ(tool.offset, 146);
  // One layout for each of the two messages that changed the offset.
  EXPECT_EQ(tool.layouts, 2);
  // The offset is already at its limit: 146 + 15 is cut back to 146.
  border.SendMessage(WM_HSCROLL, SB_LINERIGHT);  // no change: no new layout
  EXPECT_EQ(tool.layouts, 2);
  // The scroll code goes in the low word and the thumb position in the high word.
  border.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40));
  EXPECT_EQ(tool.offset, 40);
  EXPECT_EQ(border.ScrollPos(), 40);
  // The scroll bar lies along the border's bottom edge.
  const RECT bar = border.Bar().GetWindowRect();
  // The two rectangles share one coordinate system: the bar's is relative to the border, though
  // the border itself lies 20 down in its parent.
  EXPECT_EQ(bar.bottom, border.GetClientRect().bottom);
  EXPECT_EQ(bar.right, border.GetClientRect().right);
}

}  // namespace
