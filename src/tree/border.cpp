/*
 * Works out how far a tree's columns can scroll sideways and keeps scroll bar and tool in step.
 * The tool owns the current offset; the window reads it, computes a new one with
 * TreeScrollOffset() and writes it back. Both free functions work on plain numbers and need no
 * window.
 */
#include "tree/border.h"

#include <algorithm>

#include "tree/header.h"
#include "tree/toolhost.h"
#include "ui/win/messagemap.h"

namespace bvtree {

int TreeScrollExtent(int columnsWidth, uint32_t columnCount, int contentWidth, bool verticalRange) {
  // Columns of 300, content of 250, three columns and a vertical range give 300 + 96 + 16 = 412.
  int extent = std::max(columnsWidth, contentWidth);
  if (columnCount > 1) extent += 96;
  if (verticalRange) extent += kScrollBarSize;
  return extent;
}

int TreeScrollOffset(int code, int thumb, int offset, int extent, int page) {
  // Negative when the content is narrower than the page; both limits below then end at 0. With
  // extent 412 and page 200 it is 212, so a step right from 205 stops at 212, not 220.
  const int largest = extent - page;
  switch (code) {
    case SB_LINELEFT: offset -= 15; break;
    case SB_LINERIGHT: offset += 15; break;
    case SB_PAGELEFT: offset -= page; break;
    case SB_PAGERIGHT: offset += page; break;
    case SB_THUMBTRACK: offset = thumb; break;
    case SB_TOP: offset = 0; break;
    case SB_BOTTOM: offset = largest; break;
    // Returns before the limits are applied, so an unhandled code leaves even an out-of-range
    // offset unchanged.
    default: return offset;
  }
  if (offset < 0) offset = 0;
  else if (offset > largest) offset = std::max(largest, 0);
  return offset;
}

BV_BEGIN_MESSAGE_MAP(CMacroTreeBorder, bvui::Window)
  map.On(WM_CREATE, &CMacroTreeBorder::OnCreate);
  map.On(WM_SIZE, &CMacroTreeBorder::OnSize);
  map.On(WM_SETFOCUS, &CMacroTreeBorder::OnSetFocus);
  map.On(WM_HSCROLL, &CMacroTreeBorder::OnHScroll);
BV_END_MESSAGE_MAP()

CMacroTreeBorder::~CMacroTreeBorder() { DestroyWindow(); }

bool CMacroTreeBorder::Create(bvui::Window* parent, uint32_t id, const RECT& rect) {
  return CreateEx(WS_CHILD | WS_VISIBLE, parent, rect, id);
}

LRESULT CMacroTreeBorder::OnCreate(WPARAM, LPARAM) {
  const RECT client = GetClientRect();
  bar_.Create(this, {0, client.bottom - kScrollBarSize, client.right, client.bottom});
  return 0;
}

LRESULT CMacroTreeBorder::OnSize(WPARAM, LPARAM) {
  const RECT client = GetClientRect();
  // A size message can find no bar, before OnCreate() has made it.
  if (bar_.IsWindow()) bar_.MoveWindow({0, client.bottom - kScrollBarSize, client.right, client.bottom});
  return 0;
}

LRESULT CMacroTreeBorder::OnSetFocus(WPARAM, LPARAM) {
  if (tool_)
    if (bvui::Window* view = tool_->ActiveView()) view->SetFocus();
  return 0;
}

int CMacroTreeBorder::Extent() const {
  if (!tool_) return 0;
  const MacroTreeHeader* header = tool_->ActiveHeader();
  // Without a header the view counts as one column of width 0, so its content alone sets the width
  // and the 96 are not added.
  return TreeScrollExtent(header ? header->GetColumnsWidth() : 0, header ? header->GetColumnCount() : 1,
                          tool_->ActiveContentWidth(), tool_->ActiveHasVerticalRange());
}

void CMacroTreeBorder::UpdateScrollRange() {
  if (!bar_.IsWindow()) return;
  const int page = GetClientRect().Width();
  const int offset = tool_ ? tool_->HorizontalOffset() : 0;
  // The range includes its last value, hence extent - 1: for extent 412 and page 200 the bar ends
  // at 411 - 200 + 1 = 212, the limit TreeScrollOffset() uses.
  bar_.SetScrollInfo(0, std::max(Extent() - 1, 0), std::max(page, 1), offset);
}

LRESULT CMacroTreeBorder::OnHScroll(WPARAM wparam, LPARAM lparam) {
  if (!tool_) return 0;
  const int code = LOWORD(wparam);
  // The bar's own position is preferred, since the message carries only 16 bits.
  const int thumb = static_cast<HWND>(lparam) == bar_.GetSafeHwnd() && bar_.IsWindow()
                        ? bar_.TrackPos()
                        : static_cast<int16_t>(HIWORD(wparam));
  const int before = tool_->HorizontalOffset();
  const int after = TreeScrollOffset(code, thumb, before, Extent(), GetClientRect().Width());
  if (after == before) return 0;
  // Sets the bar from the tool's offset, which is still the old one, so SetPos() has to follow.
  UpdateScrollRange();
  bar_.SetPos(after);
  tool_->SetHorizontalOffset(after);
  return 0;
}

}  // namespace bvtree
