/*
 * Shows rows of toggle cells and turns clicks and keys into selection changes. OnPaint is also the
 * layout pass: it stores the widths, offsets, arrows and labels that the hit tests and
 * ScrollToFocus read later, so changed texts count only after the next painting. A press remembers
 * its cell and the release toggles it if it is still the same one; Space goes through the same
 * Toggle, which posts the notice to the parent. Hovering runs separately: a mouse move starts a
 * timer, the timer expands the strip, and the pointer's leaving restores the stored size.
 */
#include "controls/filterstrip.h"

#include <algorithm>

#include "platform/sys/keyboard.h"
#include "ui/kit/controlparts.h"
#include "ui/win/zorder.h"

namespace bvctl {

namespace gdi = bvui::gdi;
namespace parts = bvui::parts;

BV_BEGIN_MESSAGE_MAP(CFilterStrip, bvui::Window)
  map.On(WM_PAINT, &CFilterStrip::OnPaint);
  map.On(WM_LBUTTONDOWN, &CFilterStrip::OnLButtonDown);
  map.On(WM_LBUTTONUP, &CFilterStrip::OnLButtonUp);
  map.On(WM_MOUSEMOVE, &CFilterStrip::OnMouseMove);
  map.On(WM_TIMER, &CFilterStrip::OnTimer);
  map.On(WM_MOUSELEAVE, &CFilterStrip::OnMouseLeave);
  map.On(WM_SIZE, &CFilterStrip::OnSize);
  map.On(WM_KEYDOWN, &CFilterStrip::OnKeyDown);
  // Gaining and losing the focus share a handler, as both only change whether the focus rectangle
  // is drawn.
  map.On(WM_SETFOCUS, &CFilterStrip::OnFocus);
  map.On(WM_KILLFOCUS, &CFilterStrip::OnFocus);
BV_END_MESSAGE_MAP()

CFilterStrip::CFilterStrip() : filterFont{L"Tahoma", 8} {}

CFilterStrip::~CFilterStrip() { DestroyWindow(); }

bool CFilterStrip::CreateStrip(bvui::Window& parent, uint32_t id, uint32_t style, const RECT& rect) {
  filterFont = gdi::Font{L"Tahoma", 8};
  // Only the border bit of the caller's style reaches the creation; the visible and disabled bits
  // are applied by hand below.
  if (!CreateEx(WS_CHILD | (style & WS_BORDER), &parent, rect, id)) return false;
  if (!(style & WS_VISIBLE)) ShowWindow(SW_HIDE);
  // Measured on a throwaway bitmap so that GetRowHeight and GetTotalHeight are usable before the
  // first painting.
  gdi::MemoryDC dc(1, 1);
  dc.SelectFont(filterFont);
  const SIZE extent = dc.GetTextExtent(L"WWWW");
  minCellWidth = extent.cx + 4;
  rowHeight = std::max(extent.cy + 2, minRowHeight);
  filterEnabled = !(style & kFilterStripDisabled);
  if (!filterEnabled) EnableWindow(false);
  return true;
}

bool CFilterStrip::ReplaceControl(bvui::Window& parent, uint32_t id, uint32_t style,
                                  bvui::Window* placeholder) {
  if (!placeholder || !placeholder->IsWindow()) return false;
  if (!CreateStrip(parent, id, style, placeholder->GetWindowRect())) return false;
  bvui::PlaceAfterSibling(*this, *placeholder);
  placeholder->ShowWindow(SW_HIDE);
  return true;
}

// The pointer is good only until rows next grows or shrinks.
CFilterStrip::Strip* CFilterStrip::RowAt(int row) {
  return row >= 0 && row < GetRowCount() ? &rows[static_cast<size_t>(row)] : nullptr;
}
const CFilterStrip::Strip* CFilterStrip::RowAt(int row) const {
  return row >= 0 && row < GetRowCount() ? &rows[static_cast<size_t>(row)] : nullptr;
}
const CFilterStrip::Cell* CFilterStrip::CellAt(int row, int index) const {
  const Strip* strip = RowAt(row);
  return strip && index >= 0 && index < static_cast<int>(strip->cells.size())
             ? &strip->cells[static_cast<size_t>(index)]
             : nullptr;
}

void CFilterStrip::Repaint() {
  if (!IsWindow()) return;
  Invalidate();
  UpdateWindow();
}

void CFilterStrip::FitHeight() {
  // An expanded strip shows every row.
  const RECT now = GetWindowRect();
  // The width comes from collapsedRect, so OnTimer must have stored it before this is called.
  MoveWindow({now.left, now.top, now.left + collapsedRect.Width(), now.top + GetTotalHeight()});
}

void CFilterStrip::AddRow(const std::vector<std::wstring>& texts) {
  Strip row;
  // The new cells have width -1 and the row a total of -1, so it takes no clicks until a painting
  // has measured it.
  for (const std::wstring& text : texts) row.cells.push_back(Cell{text});
  rows.push_back(std::move(row));
  if (!IsWindow()) return;
  if (expanded)
    FitHeight();
  else
    InvalidateRow(GetRowCount() - 1, true);
}

// A negative n removes every row. The focus and press positions are left alone: OnKeyDown clamps
// the focus row, and Toggle ignores a cell that no longer exists.
void CFilterStrip::SetRowCount(int n) {
  while (GetRowCount() > std::max(n, 0)) rows.pop_back();
  if (!IsWindow()) return;
  if (expanded)
    FitHeight();
  else
    Invalidate();
}

void CFilterStrip::SetCellText(int row, int index, const std::wstring& text) {
  Strip* strip = RowAt(row);
  if (!strip || index < 0) return;
  if (index < static_cast<int>(strip->cells.size()))
    strip->cells[static_cast<size_t>(index)].text = text;
  else if (index == static_cast<int>(strip->cells.size()))
    strip->cells.push_back(Cell{text});
  else
    return;
  // Painted at once, so that the new text's width is measured before the next hit test.
  InvalidateRow(row, true);
}

void CFilterStrip::SetRowTexts(int row, const std::vector<std::wstring>& texts) {
  Strip* strip = RowAt(row);
  if (!strip) return;
  // Cells cut off the end lose their selection and data. firstCell may now lie past the end;
  // OnPaint clamps it when it lays out the row.
  strip->cells.resize(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) strip->cells[i].text = texts[i];
  InvalidateRow(row, true);
}

void CFilterStrip::SetCellData(int row, int index, int value) {
  // CellAt gives a const cell, so it serves as the range check and the write goes through rows.
  // The data is not drawn, hence no repaint.
  if (CellAt(row, index)) rows[static_cast<size_t>(row)].cells[static_cast<size_t>(index)].data = value;
}

int CFilterStrip::GetCellData(int row, int index) const {
  const Cell* cell = CellAt(row, index);
  return cell ? cell->data : 0;
}

std::wstring CFilterStrip::GetCellText(int row, int index) const {
  const Cell* cell = CellAt(row, index);
  return cell ? cell->text : std::wstring();
}

bool CFilterStrip::IsCellSelected(int row, int index) const {
  const Cell* cell = CellAt(row, index);
  return cell && cell->selected;
}

int CFilterStrip::GetSelectedCell(int row) const {
  const Strip* strip = RowAt(row);
  if (!strip) return -1;
  for (size_t i = 0; i < strip->cells.size(); ++i)
    if (strip->cells[i].selected) return static_cast<int>(i);
  return -1;
}

int CFilterStrip::GetCellCount(int row) const {
  const Strip* strip = RowAt(row);
  return strip ? static_cast<int>(strip->cells.size()) : 0;
}

int CFilterStrip::GetRowWidth(int row) const {
  const Strip* strip = RowAt(row);
  return strip ? strip->totalWidth : 0;
}

int CFilterStrip::GetFirstCell(int row) const {
  const Strip* strip = RowAt(row);
  return strip ? strip->firstCell : 0;
}

int CFilterStrip::GetArrows(int row) const {
  const Strip* strip = RowAt(row);
  return strip ? strip->arrows : 0;
}

int CFilterStrip::GetCellWidth(int row, int index) const {
  const Cell* cell = CellAt(row, index);
  return cell ? cell->width : -1;
}

std::wstring CFilterStrip::GetCellLabel(int row, int index) const {
  // Checked against labels and not rows, because rows may have been added or removed since the
  // last painting.
  if (row < 0 || row >= static_cast<int>(labels.size())) return {};
  const auto& line = labels[static_cast<size_t>(row)];
  return index >= 0 && index < static_cast<int>(line.size()) ? line[static_cast<size_t>(index)]
                                                             : std::wstring();
}

void CFilterStrip::SelectCell(int row, int index, bool selected, bool exclusive) {
  Strip* strip = RowAt(row);
  if (!strip || index < 0 || index >= static_cast<int>(strip->cells.size())) return;
  for (size_t i = 0; i < strip->cells.size(); ++i) {
    // With exclusive, selecting cell 1 of 3 leaves 0, 1, 0, but deselecting it would leave 1, 0,
    // 1. That is why Toggle deselects without exclusive.
    if (static_cast<int>(i) == index)
      strip->cells[i].selected = selected;
    else if (exclusive)
      strip->cells[i].selected = !selected;
  }
  InvalidateRow(row, false);
}

void CFilterStrip::ShowMoreMark() {
  // A non-empty text is what switches the mark on; OnPaint measures it as part of the label, so
  // cells may widen.
  moreText = L"...";
  if (IsWindow()) Invalidate();
}

void CFilterStrip::SetMinRowHeight(int h) {
  minRowHeight = h;
  // This can only raise the height; a lower minimum takes effect when the next painting runs
  // Measure.
  rowHeight = std::max(rowHeight, h);
  Repaint();
}

void CFilterStrip::SetAlignBottom(bool on) {
  alignBottom = on;
  Repaint();
}

void CFilterStrip::EnableFilter(bool on) {
  if (!on && capturing) {
    // A disabled window hears no release: the press ends here.
    ReleaseCapture();
    capturing = false;
  }
  EnableWindow(on);
  filterEnabled = on;
  Repaint();
}

int CFilterStrip::RowsTop() const {
  const int height = GetClientRect().Height();
  // Zero or negative: 4 rows of 15 in a client height of 30 give 30 - 60 = -30, so rows 2 and 3
  // are shown.
  return alignBottom && height < GetTotalHeight() ? height - GetTotalHeight() : 0;
}

RECT CFilterStrip::GetRowRect(int row) const {
  const int top = RowsTop() + row * rowHeight;
  return {0, top, GetClientRect().Width(), top + rowHeight};
}

void CFilterStrip::InvalidateRow(int row, bool update) {
  if (!IsWindow()) return;
  // The widget repaints whole; a row's rectangle is what the classic
  // control would have repainted.
  (void)row;
  Invalidate();
  if (update) UpdateWindow();
}

int CFilterStrip::RowOfPoint(POINT point) const {
  if (rowHeight <= 0 || !GetClientRect().Contains(point)) return -1;
  const int offset = point.y - RowsTop();
  if (offset < 0) return -1;
  // With a top of -30 and rows of 15, y = 5 gives 35 / 15 = row 2. A row without cells or not yet
  // painted has no positive width and counts as a miss.
  const int row = offset / rowHeight;
  const Strip* strip = RowAt(row);
  return strip && strip->totalWidth > 0 ? row : -1;
}

int CFilterStrip::RowStart(const Strip& row) const {
  // An arrow is a square with the row's height as its side, so an offset of -40 with a left arrow
  // of 15 starts cell 0 at -25.
  return row.offset + ((row.arrows & kLeftArrow) ? rowHeight : 0);
}

std::pair<int, int> CFilterStrip::HitTestArrow(POINT point) const {
  const int row = RowOfPoint(point);
  if (row < 0) return {0, -1};
  const Strip& strip = rows[static_cast<size_t>(row)];
  // The left arrow is tested first and wins where a very narrow strip makes the two overlap.
  if ((strip.arrows & kLeftArrow) && point.x < rowHeight) return {1, row};
  if ((strip.arrows & kRightArrow) && point.x >= GetClientRect().Width() - rowHeight) return {2, row};
  return {0, -1};
}

std::pair<int, int> CFilterStrip::HitTestCell(POINT point) const {
  const int row = RowOfPoint(point);
  // Arrows are ruled out first, because scrolled cells run on underneath them.
  if (row < 0 || HitTestArrow(point).first != 0) return {0, -1};
  // The cells as the last painting laid them out: from cell 0, which
  // stands left of the visible area when the row is scrolled.
  const Strip& strip = rows[static_cast<size_t>(row)];
  int x = RowStart(strip);
  for (size_t i = 0; i < strip.cells.size(); ++i) {
    // Starting at -25 with widths of 40 and 40, the right edges are 15 and 55, so x = 20 hits cell
    // 1. An edge belongs to the next cell, and a cell not yet measured adds nothing.
    x += std::max(strip.cells[i].width, 0);
    if (x > point.x) return {static_cast<int>(i), row};
  }
  return {0, -1};
}

// Uses the font selected in dc, so the caller must select filterFont first.
void CFilterStrip::Measure(gdi::DC& dc) {
  const SIZE extent = dc.GetTextExtent(L"WWWW");
  minCellWidth = extent.cx + 4;
  rowHeight = std::max(extent.cy + 2, minRowHeight);
}

LRESULT CFilterStrip::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  dc.SelectFont(filterFont);
  const RECT client = GetClientRect();
  dc.FillSolidRect(client, parts::ButtonFace());
  parts::DrawEdge(dc, client, parts::BDR_RAISEDOUTER, parts::BF_RECT);
  Measure(dc);
  // Rows skipped below keep an empty line here, while their widths and arrows stay as an earlier
  // painting left them.
  labels.assign(rows.size(), {});
  if (rowHeight <= 0) return 0;
  dc.SetBkMode(gdi::TRANSPARENT);
  const int width = client.Width();
  // Taken after Measure, since it depends on the row height that Measure may just have changed.
  const int top = RowsTop();
  for (int r = 0; r < GetRowCount(); ++r) {
    const RECT rowRect{0, top + r * rowHeight, width, top + (r + 1) * rowHeight};
    if (rowRect.bottom <= client.top) continue;
    if (rowRect.top >= client.bottom) break;
    Strip& row = rows[static_cast<size_t>(r)];
    const bool anySelected = GetSelectedCell(r) >= 0;
    // True for the last row shown when more follow: with rows of 15 and a height of 30, row 1 of 4
    // ends at 30 and is marked, row 0 is not. Aligned to the bottom, the last row has none after
    // it and gets no mark.
    const bool marked = !moreText.empty() && rowRect.bottom >= client.bottom && r + 1 < GetRowCount();
    auto& rowLabels = labels[static_cast<size_t>(r)];
    row.totalWidth = 0;
    for (Cell& cell : row.cells) {
      // The label is built before measuring, so the cell is wide enough for the mark too.
      rowLabels.push_back(cell.selected && marked ? cell.text + moreText : cell.text);
      RECT measure{0, 0, 0, 0};
      dc.DrawText(rowLabels.back(), measure, gdi::DT_CALCRECT | gdi::DT_NOPREFIX | gdi::DT_SINGLELINE);
      // Two pixels are left on each side of the text, and the minimum keeps a cell with an empty
      // text wide enough to click.
      cell.width = std::max(measure.Width() + 4, minCellWidth);
      row.totalWidth += cell.width;
    }
    row.offset = 0;
    // firstCell counts only while the row fills or exceeds the width; a row that fits starts at
    // cell 0 but keeps its firstCell for when the strip narrows again.
    if (row.totalWidth >= width) {
      const int first = std::clamp(row.firstCell, 0, static_cast<int>(row.cells.size()));
      for (int i = 0; i < first; ++i) row.offset -= row.cells[static_cast<size_t>(i)].width;
    }
    row.arrows = 0;
    RECT visible = rowRect;
    if (row.offset < 0) {
      row.arrows |= kLeftArrow;
      visible.left += rowHeight;
    }
    // RowStart reads the left arrow's bit, so that must be set by now. With a width of 200, a
    // 15-pixel arrow, cells of 260 together and an offset of -40, the row runs from -25 to 235 and
    // needs a right arrow.
    if (RowStart(row) + row.totalWidth > width) {
      row.arrows |= kRightArrow;
      visible.right -= rowHeight;
    }
    const int saved = dc.SaveDC();
    // Keeps partly scrolled cells off the arrow squares; the clip is restored before the arrows
    // are drawn there.
    dc.IntersectClipRect(visible);
    int x = RowStart(row);
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const Cell& cell = row.cells[i];
      RECT box{x, rowRect.top, x + cell.width, rowRect.bottom};
      // Advanced before the skip below, so that cells out of sight still take up their place.
      x = box.right;
      if (box.right <= visible.left || box.left >= visible.right) continue;
      // Once a row has a selected cell, its other cells are greyed; a disabled strip greys all of
      // them.
      dc.SetTextColor(!filterEnabled || (anySelected && !cell.selected) ? parts::GrayText()
                                                                        : parts::ButtonText());
      RECT text = box;
      dc.DrawText(rowLabels[i], text,
                  gdi::DT_NOPREFIX | gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_CENTER);
      // The press look stays until the release even when the pointer has left the cell, as
      // OnMouseMove does not track it.
      if (capturing && pressRow == r && pressCell == static_cast<int>(i)) {
        parts::DrawEdge(dc, box, parts::BDR_SUNKENOUTER, parts::BF_RECT);
        parts::DrawEdge(dc, {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1},
                        parts::BDR_SUNKENINNER, parts::BF_RECT);
      } else {
        parts::DrawEdge(dc, box, cell.selected ? parts::BDR_SUNKENOUTER : parts::BDR_RAISEDOUTER,
                        parts::BF_RECT);
      }
      if (HasFocus() && focusRow == r && focusCell == static_cast<int>(i))
        parts::DrawFocusRect(dc, {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2});
    }
    dc.RestoreDC(saved);
    const uint32_t inactive = filterEnabled ? 0 : parts::DFCS_INACTIVE;
    if (row.arrows & kLeftArrow)
      parts::DrawFrameControl(dc, {0, rowRect.top, rowHeight, rowRect.bottom}, parts::DFC_SCROLL,
                              parts::DFCS_SCROLLLEFT | inactive);
    if (row.arrows & kRightArrow)
      parts::DrawFrameControl(dc, {width - rowHeight, rowRect.top, width, rowRect.bottom}, parts::DFC_SCROLL,
                              parts::DFCS_SCROLLRIGHT | inactive);
  }
  return 0;
}

LRESULT CFilterStrip::OnLButtonDown(WPARAM, LPARAM lparam) {
  // A press whose release never arrived is dropped before a new one starts.
  if (capturing) {
    ReleaseCapture();
    capturing = false;
  }
  if (!filterEnabled) return 0;
  SetFocus();
  // Together with row -1 this means no cell; a click on an arrow leaves it so and takes no
  // capture.
  pressCell = 0;
  pressRow = -1;
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const auto [arrow, row] = HitTestArrow(point);
  if (arrow != 0) {
    Strip& strip = rows[static_cast<size_t>(row)];
    if (arrow == 1 && strip.firstCell > 0) --strip.firstCell;
    // The limit is the cell count itself, so the row can scroll past its last cell; OnPaint allows
    // the same range.
    if (arrow == 2 && strip.firstCell < static_cast<int>(strip.cells.size())) ++strip.firstCell;
  } else {
    std::tie(pressCell, pressRow) = HitTestCell(point);
    // The focus cell moves on the press already, whether or not the release then toggles it.
    if (pressRow >= 0) std::tie(focusCell, focusRow) = std::make_pair(pressCell, pressRow);
    capturing = true;
    // Captured even when no cell was hit, so that the release arrives here wherever it happens.
    SetCapture();
  }
  Invalidate();
  return 0;
}

LRESULT CFilterStrip::OnLButtonUp(WPARAM, LPARAM lparam) {
  if (!capturing) return 0;
  capturing = false;
  ReleaseCapture();
  const auto hit = HitTestCell({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  // The row test is needed because a press and a release that both miss give the same (0, -1) and
  // would compare equal.
  if (pressRow >= 0 && hit == std::make_pair(pressCell, pressRow)) Toggle(pressRow, pressCell);
  Invalidate();
  return 0;
}

void CFilterStrip::Toggle(int row, int index) {
  if (!CellAt(row, index)) return;
  if (IsCellSelected(row, index))
    SelectCell(row, index, false, false);
  else
    SelectCell(row, index, true, exclusiveSelection);
  // Posted, so the parent reacts after this handler has returned and reads the finished state.
  if (GetParent() && GetParent()->IsWindow())
    GetParent()->PostMessage(WM_COMMAND, GetDlgCtrlID(), static_cast<LPARAM>(GetSafeHwnd()));
}

void CFilterStrip::ScrollToFocus() {
  Strip* strip = RowAt(focusRow);
  // A total of -1 means the row was never painted and there are no widths to scroll by.
  if (!strip || strip->totalWidth < 0) return;
  const int width = GetClientRect().Width();
  if (strip->totalWidth < width) return;  // all shown
  // Scrolls back when the focus cell lies left of the first one shown.
  strip->firstCell = std::min(strip->firstCell, focusCell);
  // Scrolled on while the focus cell ends beyond the area the arrows leave.
  const auto ends = [&] {
    // For a width of 200, rows of 15 and cells of 60, with focus on cell 3, the ends are 240, 195
    // and 135 for first cells 0, 1 and 2; the limit is 185, so cell 2 becomes the first. A cell
    // too wide to fit ends up first itself.
    int x = strip->firstCell > 0 ? rowHeight : 0;
    for (int i = strip->firstCell; i <= focusCell; ++i)
      x += std::max(strip->cells[static_cast<size_t>(i)].width, 0);
    return x;
  };
  while (strip->firstCell < focusCell && ends() > width - rowHeight) ++strip->firstCell;
}

LRESULT CFilterStrip::OnKeyDown(WPARAM wparam, LPARAM) {
  if (!filterEnabled || rows.empty()) return DefWindowProc(WM_KEYDOWN, wparam, 0);
  // Rows may have been removed since the focus was set.
  int row = std::clamp(focusRow, 0, GetRowCount() - 1);
  int cell = focusCell;
  switch (wparam) {
    case VK_LEFT: --cell; break;
    case VK_RIGHT: ++cell; break;
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    case VK_HOME: cell = 0; break;
    case VK_END: cell = GetCellCount(row) - 1; break;
    case VK_SPACE:
      Toggle(focusRow, focusCell);
      Invalidate();
      return 0;
    default: return DefWindowProc(WM_KEYDOWN, wparam, 0);
  }
  focusRow = std::clamp(row, 0, GetRowCount() - 1);
  // A shorter row pulls the focus to its last cell: from cell 5 into a row of 3 it becomes 2. The
  // inner max keeps the upper bound at 0 for an empty row, since clamp needs ordered bounds.
  focusCell = std::clamp(cell, 0, std::max(GetCellCount(focusRow) - 1, 0));
  ScrollToFocus();
  Invalidate();
  return 0;
}

LRESULT CFilterStrip::OnFocus(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

LRESULT CFilterStrip::OnMouseMove(WPARAM, LPARAM lparam) {
  if (hoverExpand && !expanded) {
    hoverPoint = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // Each move sets the same timer again and so restarts the wait; it runs out only when the
    // pointer has rested.
    SetTimer(kHoverTimer, kHoverDelayMs);
  }
  return 0;
}

LRESULT CFilterStrip::OnTimer(WPARAM wparam, LPARAM) {
  if (wparam != kHoverTimer) return 0;
  // Windows timers repeat, and this one is wanted once per rest.
  KillTimer(kHoverTimer);
  // A pointer no longer exactly at the last noted point cancels the expansion until another move
  // starts the timer.
  if (expanded || ScreenToClient(bvui::GetCursorPos()) != hoverPoint) return 0;
  expanded = true;
  // Stored before FitHeight, which reads its width; OnMouseLeave later needs its height as well.
  collapsedRect = GetClientRect();
  FitHeight();
  // Over the windows below it (the tree under the strip), which the rows
  // shown now cover.
  bvui::BringToTop(*this);
  return 0;
}

LRESULT CFilterStrip::OnMouseLeave(WPARAM, LPARAM) {
  // Leaving is heard only once expanded.
  if (!expanded) return 0;
  const RECT now = GetWindowRect();
  // The corner is the current one and only the size is restored, so a strip moved while expanded
  // stays where it was put.
  MoveWindow({now.left, now.top, now.left + collapsedRect.Width(), now.top + collapsedRect.Height()});
  expanded = false;
  return 0;
}

LRESULT CFilterStrip::OnSize(WPARAM, LPARAM) {
  // The arrows, the aligned top and the marked row all depend on the size, so the whole layout has
  // to be done again.
  Repaint();
  return 0;
}

}  // namespace bvctl
