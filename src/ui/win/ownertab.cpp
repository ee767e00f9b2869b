/*
 * Keeps a row of tabs, their rectangles and the current index, and serves them to callers, TCM_
 * messages, painting and hit testing. Changes to texts, font or the list of tabs run Layout, which
 * measures the tabs again and repaints; changes to selection or state bits only repaint. Mouse and
 * keyboard choices go through UserSelect, which adds the parent's notification to SetCurSel. While
 * there are tabs, current_ names one of them; it is -1 only when the row is empty.
 */
#include "ui/win/ownertab.h"

#include <algorithm>

namespace bvui {

BV_BEGIN_MESSAGE_MAP(OwnerTabCtrl, Window)
  map.On(WM_CREATE, &OwnerTabCtrl::OnCreate);
  map.On(WM_PAINT, &OwnerTabCtrl::OnPaint);
  map.On(TCM_GETITEMCOUNT, &OwnerTabCtrl::OnGetItemCount);
  map.On(TCM_DELETEITEM, &OwnerTabCtrl::OnDeleteItem);
  map.On(TCM_DELETEALLITEMS, &OwnerTabCtrl::OnDeleteAllItems);
  map.On(TCM_GETITEMRECT, &OwnerTabCtrl::OnGetItemRect);
  map.On(TCM_GETCURSEL, &OwnerTabCtrl::OnGetCurSel);
  map.On(TCM_SETCURSEL, &OwnerTabCtrl::OnSetCurSel);
  map.On(WM_LBUTTONDOWN, &OwnerTabCtrl::OnLButtonDown);
  map.On(WM_KEYDOWN, &OwnerTabCtrl::OnKeyDown);
  map.On(WM_SETFOCUS, &OwnerTabCtrl::OnFocus);
  map.On(WM_KILLFOCUS, &OwnerTabCtrl::OnFocus);
BV_END_MESSAGE_MAP()

namespace {
constexpr int kPadding = 6;  // on each side of a tab's text
constexpr int kRowTop = 2;
}  // namespace

int OwnerTabCtrl::InsertItem(int index, const std::wstring& text) {
  index = std::clamp(index, 0, GetItemCount());
  items_.insert(items_.begin() + index, Item{text, 0, {}});
  // The current tab moves right when something is inserted at or before it, so the same tab stays
  // current: with current_ 1, an insert at 0 makes it 2.
  if (current_ >= index) ++current_;
  if (current_ < 0) current_ = 0;
  Layout();
  return index;
}

bool OwnerTabCtrl::DeleteItem(int index) {
  if (index < 0 || index >= GetItemCount()) return false;
  items_.erase(items_.begin() + index);
  // Keeps the same tab current when an earlier one goes. If the current tab itself goes, the next
  // one takes its index, or the previous one when it was last: of three tabs with current_ 2,
  // deleting 2 leaves current_ 1. Deleting the only tab gives -1. The parent is not told of any of
  // this.
  if (current_ > index || current_ >= GetItemCount()) --current_;
  if (current_ < 0 && !items_.empty()) current_ = 0;
  Layout();
  return true;
}

void OwnerTabCtrl::DeleteAllItems() {
  items_.clear();
  current_ = -1;
  Layout();
}

LRESULT OwnerTabCtrl::OnDeleteAllItems(WPARAM, LPARAM) {
  DeleteAllItems();
  return 1;
}

std::wstring OwnerTabCtrl::GetItemText(int index) const {
  return index >= 0 && index < GetItemCount() ? items_[index].text : std::wstring();
}

void OwnerTabCtrl::SetItemText(int index, const std::wstring& text) {
  if (index < 0 || index >= GetItemCount()) return;
  items_[index].text = text;
  Layout();
}

uint32_t OwnerTabCtrl::GetItemState(int index, uint32_t mask) const {
  return index >= 0 && index < GetItemCount() ? items_[index].state & mask : 0;
}

void OwnerTabCtrl::SetItemState(int index, uint32_t mask, uint32_t state) {
  if (index < 0 || index >= GetItemCount()) return;
  // Bits outside the mask survive: state 1 with mask 2 and new state 2 becomes 3, while mask 3
  // would give 2.
  items_[index].state = (items_[index].state & ~mask) | (state & mask);
  if (IsWindow()) Invalidate();
}

int OwnerTabCtrl::SetCurSel(int index) {
  if (index < 0 || index >= GetItemCount()) return -1;
  const int before = current_;
  current_ = index;
  if (IsWindow()) Invalidate();
  return before;
}

bool OwnerTabCtrl::GetItemRect(int index, RECT& rect) const {
  if (index < 0 || index >= GetItemCount()) return false;
  rect = items_[index].rect;
  return true;
}

LRESULT OwnerTabCtrl::OnGetItemRect(WPARAM index, LPARAM rect) {
  // The message carries the address of the caller's RECT in lparam; a null one is answered with 0,
  // as is a bad index.
  if (!rect) return 0;
  return GetItemRect(static_cast<int>(index), *reinterpret_cast<RECT*>(rect));
}

int OwnerTabCtrl::HitTest(POINT point) const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (items_[i].rect.Contains(point)) return i;
  return -1;
}

void OwnerTabCtrl::SetFont(const gdi::Font& font) {
  font_ = font;
  Layout();
}

int OwnerTabCtrl::RowHeight() const {
  if (!IsWindow()) return 0;
  gdi::MemoryDC probe(1, 1);
  probe.SelectFont(font_);
  // The sample text has a capital and a descender. An extent of 13 gives a row of 13 + 6 + 2 = 21.
  return probe.GetTextExtent(L"Xg").cy + kPadding + 2;
}

LRESULT OwnerTabCtrl::OnCreate(WPARAM, LPARAM) {
  // Tabs inserted before the window existed have no rectangles yet; they get them here.
  Layout();
  return 0;
}

void OwnerTabCtrl::Layout() {
  // Measured once there is a window (and so an interface application).
  if (!IsWindow()) return;
  gdi::MemoryDC probe(1, 1);
  probe.SelectFont(font_);
  const int height = RowHeight();
  int x = 2;
  for (Item& item : items_) {
    // Text widths of 30 and 20 give tabs of 42 and 32, placed at 2 to 44 and 44 to 76, each
    // starting where the last one ends.
    const int width = probe.GetTextExtent(item.text).cx + 2 * kPadding;
    item.rect = RECT{x, kRowTop, x + width, kRowTop + height};
    x += width;
  }
  Invalidate();
}

LRESULT OwnerTabCtrl::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  dc.FillSolidRect(GetClientRect(), gdi::GetSysColor(gdi::COLOR_BTNFACE));
  dc.SelectFont(font_);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::GetSysColor(gdi::COLOR_BTNTEXT));
  for (int i = 0; i < GetItemCount(); ++i) {
    RECT r = items_[i].rect;
    dc.FrameRect(
        r, gdi::Brush{gdi::GetSysColor(i == current_ ? gdi::COLOR_BTNTEXT : gdi::COLOR_GRAYTEXT), false});
    dc.DrawText(items_[i].text, r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
  }
  return 0;
}

void OwnerTabCtrl::UserSelect(int index) {
  // Choosing the tab that is already current stays silent, so the parent hears only of real
  // changes.
  if (index < 0 || index >= GetItemCount() || index == current_) return;
  // Selected before the notification goes out, so a parent that asks for the current tab in its
  // handler gets the new one.
  SetCurSel(index);
  if (Window* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), TCN_SELCHANGE),
                        static_cast<LPARAM>(GetSafeHwnd()));
}

LRESULT OwnerTabCtrl::OnLButtonDown(WPARAM, LPARAM l) {
  const int index = HitTest(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
  // A press beside the tabs neither takes the focus nor changes the selection.
  if (index >= 0) {
    SetFocus();
    UserSelect(index);
  }
  return 0;
}

LRESULT OwnerTabCtrl::OnKeyDown(WPARAM key, LPARAM l) {
  if (key == VK_LEFT && current_ > 0) {
    UserSelect(current_ - 1);
    return 0;
  }
  // At either end of the row the arrow key is not consumed and goes on to the default handling;
  // there is no wrap-around.
  if (key == VK_RIGHT && current_ + 1 < GetItemCount()) {
    UserSelect(current_ + 1);
    return 0;
  }
  return DefWindowProc(WM_KEYDOWN, key, l);
}

LRESULT OwnerTabCtrl::OnFocus(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

}  // namespace bvui
