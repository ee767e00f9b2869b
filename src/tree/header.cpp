/*
 * Paints a strip of column titles and keeps the titles, widths, column count and horizontal origin
 * behind it. Titles and widths sit in two arrays that grow independently, so readers check an
 * index against both the count and the array. The setters store their value and ask for a repaint
 * only when the window exists, so the strip can be set up before Create. OnPaint takes its
 * geometry from CellEdges and its texts from GetColumnTitle.
 */
#include "tree/header.h"

#include <algorithm>

#include "tree/toolhost.h"
#include "ui/gdi/gdi.h"
#include "ui/kit/controlparts.h"
#include "ui/win/messagemap.h"

namespace bvtree {

namespace gdi = bvui::gdi;
namespace parts = bvui::parts;

BV_BEGIN_MESSAGE_MAP(MacroTreeHeader, bvui::Window)
  map.On(WM_PAINT, &MacroTreeHeader::OnPaint);
  map.On(WM_SETFOCUS, &MacroTreeHeader::OnSetFocus);
BV_END_MESSAGE_MAP()

MacroTreeHeader::~MacroTreeHeader() { DestroyWindow(); }

bool MacroTreeHeader::Create(bvui::Window* parent, const RECT& rect) {
  if (!CreateEx(WS_CHILD, parent, rect, kTreeHeaderId)) return false;
  ShowWindow(SW_HIDE);
  return true;
}

void MacroTreeHeader::SetOrigin(int x, int) {
  originX_ = x;
  originY_ = 0;
  if (IsWindow()) Invalidate();
}

std::wstring MacroTreeHeader::GetColumnTitle(uint32_t index) const {
  if (index >= columnCount_ || index >= titles_.size()) return {};
  return titles_[index];
}

int MacroTreeHeader::GetColumnWidth(uint32_t index) const {
  if (index >= columnCount_ || index >= widths_.size()) return 0;
  return widths_[index];
}

int MacroTreeHeader::GetColumnsWidth(uint32_t n) const {
  n = std::min<uint32_t>({n, columnCount_, static_cast<uint32_t>(widths_.size())});
  int sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += widths_[i];
  return sum;
}

void MacroTreeHeader::SetColumnCount(uint32_t n) {
  columnCount_ = n <= 1 ? 1 : n;
  if (IsWindow()) Invalidate();
}

void MacroTreeHeader::SetColumnWidth(uint32_t index, int width) {
  // Columns are few; an index past any sensible count is refused rather
  // than growing the array without bound.
  if (index >= kMaxColumns) return;
  // The column count is left alone, so a width can be stored for a column that is not shown yet.
  // Columns skipped by the growth get width 0.
  if (index >= widths_.size()) widths_.resize(index + 1, 0);
  widths_[index] = width;
  if (IsWindow()) Invalidate();
}

void MacroTreeHeader::SetColumnTitle(uint32_t index, const std::wstring& text) {
  if (index >= kMaxColumns) return;
  if (index >= titles_.size()) titles_.resize(index + 1);
  titles_[index] = text;
  // The count rises to the number of titles stored: setting title 3 on a new header shows four
  // columns, with 0 to 2 untitled.
  columnCount_ = std::max<uint32_t>(columnCount_, static_cast<uint32_t>(titles_.size()));
  if (IsWindow()) Invalidate();
}

std::vector<std::pair<int, int>> MacroTreeHeader::CellEdges() const {
  std::vector<std::pair<int, int>> cells;
  const int clientRight = IsWindow() ? GetClientRect().right : 0;
  int x = originX_;
  for (uint32_t i = 0; i < columnCount_; ++i) {
    const bool last = i + 1 == columnCount_;
    const int width = i < widths_.size() ? widths_[i] : 0;
    // The last column stretches to the client's right edge if it starts left of it. Column 0 is 2
    // wider than its stored width, and each next cell starts 2 further on: origin 0, widths 100,
    // 50 and 60 and a client width of 300 give 0-102, 104-154 and 156-300.
    const int right = last && x < clientRight ? clientRight : x + width + (i == 0 ? 2 : 0);
    cells.emplace_back(x, right);
    x = right + 2;
  }
  return cells;
}

LRESULT MacroTreeHeader::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  const gdi::COLORREF fill = parts::DialogBackground();
  const gdi::COLORREF shadow = parts::ShadowColour();
  dc.SetTextColor(IsWindowEnabled() ? parts::DialogText() : shadow);
  dc.SelectFont(gdi::Font{L"Sans", 8});
  const std::vector<std::pair<int, int>> cells = CellEdges();
  for (uint32_t i = 0; i < cells.size(); ++i) {
    RECT cell{cells[i].first, client.top, cells[i].second, client.bottom - 1};
    dc.FillSolidRect(cell, fill);
    // Drawn after the fill, which covers the same rectangle and would paint over the frame.
    dc.FrameRect(cell, gdi::Brush{shadow});
    dc.SetBkColor(fill);
    RECT text{cell.left + 2, cell.top, cell.right, cell.bottom};
    dc.DrawText(GetColumnTitle(i), text, gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_END_ELLIPSIS);
  }
  return 0;
}

LRESULT MacroTreeHeader::OnSetFocus(WPARAM, LPARAM) {
  if (tool_)
    if (bvui::Window* view = tool_->ActiveView()) view->SetFocus();
  return 0;
}

}  // namespace bvtree
