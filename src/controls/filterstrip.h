// The filter strip: a thin window of rows of clickable text cells. Each row
// is a set of filter choices; a selected cell is drawn pressed in, and a
// click (press and release on one cell) toggles a cell and tells the
// parent. A row holding more cells than fit shows scroll arrows at its ends,
// each click of an arrow scrolling it by one cell. The strip can show only
// its first rows and expand to all of them while the pointer rests on it;
// while rows are hidden below the last one shown, the selected cells of
// that row carry the "more" mark. Expanded, it shows over the windows
// beside it that its rows now cover.
//
// The keyboard: the arrow keys move the focus cell along its row (Left,
// Right, Home, End) and between rows (Up, Down), scrolling a row that
// overflows so that the focus cell is shown; Space toggles the focus cell
// as a click does.
//
// The notification: after a click or Space changed a cell, WM_COMMAND is posted to
// the parent with the strip's control id (code 0) and its handle in
// lparam; the parent reads the new state through the operations.
//
// The cells' widths are measured as the strip paints (a row never painted
// has no width and ignores clicks); the hit tests use the layout of the
// last painting, which is also what the user saw.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvctl {

// The window style of a strip made disabled.
inline constexpr uint32_t kFilterStripDisabled = 0x08000000;

class CFilterStrip : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  struct Cell {
    std::wstring text;
    int width = -1;  // -1 until drawn
    bool selected = false;
    int data = 0;  // the owner's
  };
  struct Strip {
    int firstCell = 0;    // the first cell shown when the row is scrolled
    int totalWidth = -1;  // the cells' widths together, -1 until drawn
    int offset = 0;       // where cell 0 stands: 0 or negative
    int arrows = 0;       // kLeftArrow, kRightArrow
    std::vector<Cell> cells;
  };
  static constexpr int kLeftArrow = 0x1;
  static constexpr int kRightArrow = 0x2;
  static constexpr uintptr_t kHoverTimer = 0;
  static constexpr uint32_t kHoverDelayMs = 150;

  CFilterStrip();
  ~CFilterStrip() override;

  // Makes the strip with `style` (WS_VISIBLE shows it, kFilterStripDisabled
  // makes it disabled) as a child of `parent` at `rect`.
  bool CreateStrip(bvui::Window& parent, uint32_t id, uint32_t style, const RECT& rect);
  // The same at the placeholder's rectangle, right after it among its
  // siblings; the placeholder is hidden.
  bool ReplaceControl(bvui::Window& parent, uint32_t id, uint32_t style, bvui::Window* placeholder);

  // Appends a row of unselected cells, one per text.
  void AddRow(const std::vector<std::wstring>& texts);
  // Deletes rows from the end until at most n remain.
  void SetRowCount(int n);
  // Sets an existing cell's text, or appends a cell at index == count.
  void SetCellText(int row, int index, const std::wstring& text);
  // The row's cells become one per text (the cells kept keep their
  // selection and data).
  void SetRowTexts(int row, const std::vector<std::wstring>& texts);
  void SetCellData(int row, int index, int value);
  int GetCellData(int row, int index) const;
  std::wstring GetCellText(int row, int index) const;
  bool IsCellSelected(int row, int index) const;
  // The row's first selected cell, -1 when none.
  int GetSelectedCell(int row) const;
  int GetCellCount(int row) const;
  int GetRowWidth(int row) const;
  int GetRowCount() const { return static_cast<int>(rows.size()); }
  int GetRowHeight() const { return rowHeight; }
  int GetTotalHeight() const { return rowHeight * GetRowCount(); }
  // Sets the cell's selection; with `exclusive` every other cell of the row
  // gets the opposite.
  void SelectCell(int row, int index, bool selected, bool exclusive);
  void SetExclusiveSelection(bool on) { exclusiveSelection = on; }
  bool GetExclusiveSelection() const { return exclusiveSelection; }
  void EnableHoverExpand() { hoverExpand = true; }
  bool IsHoverExpand() const { return hoverExpand; }
  bool IsExpanded() const { return expanded; }
  // The mark "..." on the selected cells of the last row shown.
  void ShowMoreMark();
  std::wstring GetMoreText() const { return moreText; }
  void SetMinRowHeight(int h);
  // With the rows' bottom at the strip's bottom when they do not fit.
  void SetAlignBottom(bool on);
  void EnableFilter(bool on);
  bool IsFilterEnabled() const { return filterEnabled; }
  // (cell, row) of the press being tracked or last tracked; (0, -1): none.
  std::pair<int, int> GetPressedCell() const { return {pressCell, pressRow}; }
  // The first cell a scrolled row shows, and the arrows it showed.
  int GetFirstCell(int row) const;
  int GetArrows(int row) const;
  // A cell's width as last drawn, -1 before.
  int GetCellWidth(int row, int index) const;
  // The label a cell was last drawn with (its text, with the "more" mark
  // when it carried one).
  std::wstring GetCellLabel(int row, int index) const;
  // (cell, row) of the focus cell that the keyboard acts on.
  std::pair<int, int> GetFocusCell() const { return {focusCell, focusRow}; }

  RECT GetRowRect(int row) const;
  void InvalidateRow(int row, bool update);
  // (cell, row) under a client point; (0, -1): none.
  std::pair<int, int> HitTestCell(POINT point) const;
  // (1, row) on a row's left arrow, (2, row) on its right arrow; (0, -1):
  // none.
  std::pair<int, int> HitTestArrow(POINT point) const;

 protected:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnLButtonUp(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnTimer(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnSize(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);

 private:
  // A click's or Space's toggle of a cell, told to the parent.
  void Toggle(int row, int index);
  // Scrolls the focus cell's row so that the cell is shown, by the widths
  // of the last painting.
  void ScrollToFocus();
  Strip* RowAt(int row);
  const Strip* RowAt(int row) const;
  const Cell* CellAt(int row, int index) const;
  int RowsTop() const;
  // The row of a client point, or -1.
  int RowOfPoint(POINT point) const;
  // Where a laid-out row's cell 0 stands (after the left arrow when shown).
  int RowStart(const Strip& row) const;
  void Measure(bvui::gdi::DC& dc);
  void FitHeight();
  void Repaint();

  bool hoverExpand = false;
  bool capturing = false;
  bool filterEnabled = true;
  bool exclusiveSelection = true;
  int minRowHeight = 0;
  int pressCell = 0;
  int pressRow = -1;
  POINT hoverPoint{};
  RECT collapsedRect{};
  bool expanded = false;
  std::vector<Strip> rows;
  bvui::gdi::Font filterFont;
  int rowHeight = -1;
  int minCellWidth = 32;
  bool alignBottom = false;
  std::wstring moreText;
  // The labels of the last painting, per row and cell.
  std::vector<std::vector<std::wstring>> labels;
  int focusCell = 0;
  int focusRow = 0;
};

}  // namespace bvctl
