/*
 * Gives a native tree control several selected rows beside its single caret, and wraps such a tree
 * in a view that acts as one window with it. A button press becomes either a followed press
 * (press_) or a band (band_); while one of them is active, WindowProc takes the mouse messages
 * ahead of the message map. Presses, bands and keys change the selected bits through SetItemState,
 * which makes up for what the native caret move does and notifies the parent. Notices run the
 * parent's code in the middle of a change, so several handlers save the window handle first and
 * test it before going on.
 */
#include "controls/multitree.h"

#include <algorithm>
#include <cstdlib>

namespace bvctl {

namespace {

// A timer keeps the band scrolling while the pointer rests outside the window and sends no moves;
// at 75 ms that is about 13 steps a second.
constexpr uintptr_t kBandTimer = 1;
constexpr uint32_t kBandPeriodMs = 75;

// Half-open overlap: rectangles that only share an edge do not meet. A row from y 16 to 32 misses
// a band that starts at 32, and a rectangle of no width inside a row still counts, since only the
// edges are compared.
bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// Mouse moves, releases, the timer and WM_CANCELMODE are not mapped here. WindowProc takes them,
// and only while a press or a band is active.
BV_BEGIN_MESSAGE_MAP(CMultiTree, bvui::TreeCtrl)
  map.On(WM_LBUTTONDOWN, &CMultiTree::OnLButtonDown);
  map.On(WM_RBUTTONDOWN, &CMultiTree::OnRButtonDown);
  map.On(WM_KEYDOWN, &CMultiTree::OnKeyDown);
  map.On(WM_SETFOCUS, &CMultiTree::OnSetFocus);
  map.On(WM_KILLFOCUS, &CMultiTree::OnKillFocus);
  map.On(WM_GETDLGCODE, &CMultiTree::OnGetDlgCode);
  map.On(WM_ERASEBKGND, &CMultiTree::OnEraseBkgnd);
  map.On(WM_MOUSELEAVE, &CMultiTree::OnMouseLeave);
BV_END_MESSAGE_MAP()

CMultiTree::CMultiTree() = default;

CMultiTree::~CMultiTree() = default;

CTC::~CTC() = default;

// ---- Selection ------------------------------------------------------------------

int CMultiTree::SetMultiSelect(int on) {
  // The mode is switched off before the items are touched, so the SetSelected calls below take the
  // plain branch of SetItemState, which asks the parent nothing and so cannot be refused by it.
  const int previous = multiSelect;
  multiSelect = on;
  if (!on && previous) {
    // The caret item stays the one selected item.
    const HTREEITEM caret = GetSelectedItem();
    // Noted before the walk, because a caret that was not selected must not become selected by the
    // change of mode.
    const bool keep = caret && IsSelected(caret);
    for (HTREEITEM item = GetRootItem(); item;) {
      const HTREEITEM next = GetNextVisibleItem(item);
      if (item != caret && IsSelected(item)) SetSelected(item, false);
      item = next;
    }
    if (keep) {
      SetSelected(caret, true);
      Select(caret, TVGN_CARET);
    }
  }
  return previous;
}

// The rules of a selection change, the native caret being the focused item:
// moving the caret natively deselects the old caret and selects the new one,
// so those side effects are put right here, and the parent hears of the
// selected bit alone.
bool CMultiTree::SetItemState(HTREEITEM item, uint32_t state, uint32_t stateMask) {
  // In single-selection mode none of the corrections below apply; the native state change is
  // enough.
  if (!multiSelect) return bvui::TreeCtrl::SetItemState(item, state, stateMask);
  if (!IsItem(item)) return false;
  // The state before any caret move is recorded here. The Select calls below alter selected bits
  // natively, so reading them later would give the wrong answer for both the old caret and the
  // item.
  const HTREEITEM caret = GetSelectedItem();
  const bool wasCaret = item == caret;
  const bool caretSelected = caret && IsSelected(caret);
  const bool wasSelected = IsSelected(item);
  // The focused bit is never written as a state. It is turned into a caret move, and s and m carry
  // the remaining bits on to the end of the method.
  uint32_t s = state & ~TVIS_FOCUSED;
  uint32_t m = stateMask & ~TVIS_FOCUSED;
  const bool focusBit = stateMask & TVIS_FOCUSED;
  const bool maskSelected = stateMask & TVIS_SELECTED;

  // The item is to take the focus. A selected old caret is put back after the caret is dropped and
  // again after it lands on the item, as either move may deselect it.
  if (focusBit && (state & TVIS_FOCUSED)) {
    if (!wasCaret && caretSelected) {
      Select(nullptr, TVGN_CARET);
      bvui::TreeCtrl::SetItemState(caret, TVIS_SELECTED, TVIS_SELECTED);
      UpdateWindow();
    }
    if (!Select(item, TVGN_CARET)) return false;
    if (!wasCaret && caretSelected) {
      bvui::TreeCtrl::SetItemState(caret, TVIS_SELECTED, TVIS_SELECTED);
      UpdateWindow();
    }
    if (maskSelected) {
      // The caret move has already selected the item, so the bit is dropped from the work left.
      // For focus and selected together on an item that is not the caret, m becomes 0 and only the
      // change notice below remains. An unselected item that already was the caret gains nothing
      // from the move and keeps the bit, so it is selected below.
      if ((state & TVIS_SELECTED) && (!wasCaret || caretSelected)) {
        s &= ~TVIS_SELECTED;
        m &= ~TVIS_SELECTED;
      }
    } else if (!wasSelected) {
      // Focus alone was asked for, but the caret move selected the item as well. Adding the
      // selected bit to the mask with a zero state makes the code below deselect it again.
      s &= ~TVIS_SELECTED;
      m |= TVIS_SELECTED;
    }
  } else if (focusBit && wasCaret) {
    // The caret is given up, which natively deselects the item, so a selection that should survive
    // is written back. If the caller asked for deselection, the bit stays in m and is dealt with
    // below, notices included.
    Select(nullptr, TVGN_CARET);
    if (!maskSelected) {
      if (wasSelected) bvui::TreeCtrl::SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
    } else if (state & TVIS_SELECTED) {
      if (wasSelected) {
        bvui::TreeCtrl::SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        s &= ~TVIS_SELECTED;
        m &= ~TVIS_SELECTED;
      }
      // An item that was not selected goes on to be selected below, with
      // its notices, rather than being reported selected while it is not.
    }
  }

  // Nothing is left to write. A caller that named the selected bit still gets its change notice; a
  // pure focus move passes without one from here.
  if (m == 0) {
    if (maskSelected) NotifyItem(TVN_SELCHANGEDW, item, state & TVIS_SELECTED);
    return true;
  }
  // The parent is asked first, then the bits are written, then it is told. Bits other than
  // selected are written only if the parent agrees.
  if (m & TVIS_SELECTED) {
    const bool on = s & TVIS_SELECTED;
    if (NotifyItem(TVN_SELCHANGINGW, item, on)) {
      // Refused: the item keeps the selected bit it had, whatever the caret
      // move above did to it.
      if (IsItem(item)) bvui::TreeCtrl::SetItemState(item, wasSelected ? TVIS_SELECTED : 0, TVIS_SELECTED);
      return false;
    }
    bvui::TreeCtrl::SetItemState(item, s, m);
    NotifyItem(TVN_SELCHANGEDW, item, on);
    s &= ~TVIS_SELECTED;
    m &= ~TVIS_SELECTED;
  }
  if (m) return bvui::TreeCtrl::SetItemState(item, s, m);
  return true;
}

// With multi-selection off the caret is the selection, so no walk is needed.
HTREEITEM CMultiTree::GetFirstSelectedItem() const {
  if (!multiSelect) return GetSelectedItem();
  for (HTREEITEM item = GetRootItem(); item; item = GetNextVisibleItem(item))
    if (IsSelected(item)) return item;
  return nullptr;
}

// Starts after the given item, so feeding each result back in passes over the visible rows once.
// The item must still be in the tree.
HTREEITEM CMultiTree::GetNextSelectedItem(HTREEITEM item) const {
  for (HTREEITEM next = GetNextVisibleItem(item); next; next = GetNextVisibleItem(next))
    if (IsSelected(next)) return next;
  return nullptr;
}

// Nothing is cached: the count costs a walk over the visible rows, and selected items under a
// collapsed parent are not counted.
int CMultiTree::GetSelectedCount() const {
  HTREEITEM item = GetFirstSelectedItem();
  if (!item) return 0;
  int count = 1;
  while ((item = GetNextSelectedItem(item))) ++count;
  return count;
}

// A copy of the handles at this moment; later changes to the selection or the tree do not reach
// the list.
void CMultiTree::GetSelectedItems(CTreeItemList& list) const {
  list.clear();
  for (HTREEITEM item = GetFirstSelectedItem(); item; item = GetNextSelectedItem(item)) list.push_back(item);
}

// Null clears the selected bits but leaves the caret where it is. Otherwise the answer is that of
// the caret move, not of the state change before it.
bool CMultiTree::SelectItem(HTREEITEM item) {
  if (!item) {
    ClearSelection();
    return true;
  }
  SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
  return Select(item, TVGN_CARET);
}

bool CMultiTree::SelectItem(HTREEITEM item, int) { return SelectItem(item); }

// Null takes the focus from the present caret, whose selection is kept; with no caret there is
// nothing to do and the answer is false.
bool CMultiTree::SetFocusItem(HTREEITEM item) {
  if (!multiSelect) return SelectItem(item);
  if (item) return SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
  const HTREEITEM caret = GetSelectedItem();
  return caret ? SetItemState(caret, 0, TVIS_FOCUSED) : false;
}

void CMultiTree::ClearSelection() { ClearSelectionExcept(nullptr); }

// The next row is read before the current one is changed, since the change sends notices. Null
// matches no row, so everything visible is deselected.
void CMultiTree::ClearSelectionExcept(HTREEITEM except) {
  for (HTREEITEM item = GetRootItem(); item;) {
    const HTREEITEM next = GetNextVisibleItem(item);
    if (item != except && IsSelected(item)) SetSelected(item, false);
    item = next;
  }
}

// One pass in visible order, in which whichever end comes first opens the run and the other closes
// it. With rows A to E and the call (D, B, true), A is cleared, B opens the run and sets other to
// D, C and D are selected, and E is cleared. When both ends are the same row, the run opens and
// closes on it.
void CMultiTree::SelectRange(HTREEITEM first, HTREEITEM last, bool clearOthers) {
  enum { kBefore, kInside, kAfter } where = kBefore;
  HTREEITEM other;
  for (HTREEITEM item = GetRootItem(); item;) {
    const HTREEITEM next = GetNextVisibleItem(item);
    switch (where) {
      case kBefore:
        if ((first && item == first) || (last && item == last)) {
          SetSelected(item, true);
          other = item == first ? last : first;
          where = other == item ? kAfter : kInside;
        } else if (clearOthers && IsSelected(item)) {
          SetSelected(item, false);
        }
        break;
      case kInside:
        SetSelected(item, true);
        if (item == other) where = kAfter;
        break;
      case kAfter:
        if (clearOthers && IsSelected(item)) SetSelected(item, false);
        break;
    }
    item = next;
  }
}

// Collapsed children are changed themselves but not entered. The recursive call is tested ahead of
// setting the flag, so deeper levels are still processed once the caret has been found.
bool CMultiTree::SelectDescendants(HTREEITEM item, bool select, bool recurse) {
  bool hadCaret = false;
  const HTREEITEM caret = GetSelectedItem();
  for (HTREEITEM child = GetChildItem(item); child;) {
    const HTREEITEM next = GetNextSiblingItem(child);
    const bool selected = IsSelected(child);
    const bool expanded = IsExpanded(child);
    if (child == caret) hadCaret = true;
    if (selected != select) SetSelected(child, select);
    if (recurse && expanded && SelectDescendants(child, select, recurse)) hadCaret = true;
    child = next;
  }
  return hadCaret;
}

// Climbs the parents, starting above the item, so an item is not its own descendant.
bool CMultiTree::IsDescendant(HTREEITEM item, HTREEITEM ancestor) const {
  if (!item) return false;
  for (HTREEITEM p = GetParentItem(item); p; p = GetParentItem(p))
    if (p == ancestor) return true;
  return false;
}

// The null test matters when there is no caret: without it a null item would equal the null caret
// and be reported as focused.
uint32_t CMultiTree::MergeFocusState(HTREEITEM item, uint32_t state) const {
  return item && item == GetSelectedItem() ? state | TVIS_FOCUSED : state;
}

// ---- Presses ---------------------------------------------------------------------

LRESULT CMultiTree::OnLButtonDown(WPARAM keys, LPARAM point) {
  return OnButtonDown(WM_LBUTTONDOWN, keys, point);
}
LRESULT CMultiTree::OnRButtonDown(WPARAM keys, LPARAM point) {
  return OnButtonDown(WM_RBUTTONDOWN, keys, point);
}

LRESULT CMultiTree::OnButtonDown(uint32_t msg, WPARAM keys, LPARAM lparam) {
  // A press while one is followed ends the first without an outcome.
  if (press_.active) EndPress(false);
  if (band_.active) EndBand(WM_CANCELMODE, 0, 0);
  if (!multiSelect) return DefTreeProc(msg, keys, lparam);
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  const bool left = msg == WM_LBUTTONDOWN;
  uint32_t flags = 0;
  const HTREEITEM item = HitTest(point, &flags);
  if (item && ((flags & TVHT_ONITEMBUTTON) ||
               (left && (GetStyle() & TVS_CHECKBOXES) && (flags & TVHT_ONITEMSTATEICON))))
    return DefTreeProc(msg, keys, lparam);
  // A press beside the label, on the indent or in empty space starts a band, even if the row there
  // has an item.
  if (!item || (flags & (TVHT_NOWHERE | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT))) {
    BeginBand(left, keys, point);
    return 0;
  }
  // Selecting sends notices, and the parent may destroy the window or delete the item meanwhile.
  // The press is recorded only afterwards, when both are known to exist.
  const HWND self = GetSafeHwnd();
  PressSelect(left, keys, item);
  if (!bvui::IsWindow(self) || !IsItem(item)) return 0;
  press_ = {true, left, (keys & MK_SHIFT) != 0, (keys & MK_CONTROL) != 0, item, point};
  CaptureMouse();
  return 0;
}

// Does the part of a press that must show at once; EndPress does the rest on release. A left press
// with control changes no selection here, and a right press with shift does nothing at all.
void CMultiTree::PressSelect(bool left, WPARAM keys, HTREEITEM item) {
  const bool shift = keys & MK_SHIFT, control = keys & MK_CONTROL;
  if (left) {
    if (shift) {
      // The anchor outlives the press, so repeated shift-clicks all measure from the same row.
      // With control held as well, the rows outside the run keep their selection.
      if (!anchor) anchor = GetSelectedItem();
      SelectRange(anchor, item, !control);
      SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
    } else if (!control) {
      // A press on a row already selected leaves the others alone, so that a drag can carry them
      // all. With A, B and C selected, pressing B keeps all three; a plain release then reduces
      // them to B, while a drag starts with all three.
      if (!IsSelected(item)) ClearSelectionExcept(item);
      SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
      anchor = nullptr;
    } else {
      anchor = nullptr;  // the toggle comes with the release
    }
  } else if (!shift) {
    if (control) {
      anchor = item;
    } else {
      // Same test as for the left button, but EndPress does not reduce the selection after a right
      // click, so a menu opened on it can act on the whole selection.
      if (!IsSelected(item)) ClearSelectionExcept(item);
      SetItemState(item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
    }
  }
}

// While a press is followed or a band dragged, the mouse, the band's timer
// and Escape are the control's before any handler of a derived class sees
// them; every other message takes its usual way.
LRESULT CMultiTree::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (press_.active) {
    const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    switch (msg) {
      case WM_MOUSEMOVE:
        // The press turns into a drag only when the distance is exceeded on either axis; a smaller
        // tremble of the hand still ends as a click.
        if (std::abs(point.x - press_.point.x) > DragDistanceX() ||
            std::abs(point.y - press_.point.y) > DragDistanceY())
          EndPressDragged();
        return 0;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: EndPress(true); return 0;
      // Unlike the releases, this goes on to the base after the press is dropped, so the native
      // control can cancel its own state too.
      case WM_CANCELMODE: EndPress(false); break;
      default: break;
    }
  } else if (band_.active) {
    switch (msg) {
      case WM_MOUSEMOVE: BandPoint({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}); return 0;
      case WM_TIMER: {
        // Outside the window the band follows the pointer (and scrolls).
        const POINT cursor = ScreenToClient(bvui::GetCursorPos());
        if (GetClientRect().Contains(cursor)) break;
        BandPoint(cursor);
        return 0;
      }
      case WM_KEYDOWN:
        // Escape throws away the whole selection, not just what the band added. Other keys go the
        // usual way and the band continues.
        if (wparam != VK_ESCAPE) break;
        ClearSelection();
        EndBand(msg, wparam, lparam);
        return 0;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP: EndBand(msg, wparam, lparam); return 0;
      case WM_CANCELMODE: EndBand(WM_CANCELMODE, wparam, lparam); return 0;
      default: break;
    }
  }
  return bvui::TreeCtrl::WindowProc(msg, wparam, lparam);
}

// The end of a followed press: a click (the release) or none (the capture
// went elsewhere).
void CMultiTree::EndPress(bool click) {
  // The press is copied and cleared before the capture is released and notices go out. Messages
  // arriving during those calls then find no press and cannot end it twice.
  const Press press = press_;
  press_ = {};
  ReleaseMouseCapture();
  if (!click || !IsItem(press.item)) return;
  const HWND self = GetSafeHwnd();
  // A shift press settled its run when the button went down, and a right press changes nothing on
  // release. What is left is the toggle for control and the reduction to one row for a plain
  // click.
  if (press.left && !press.shift) {
    bool selected = true;
    if (press.control)
      selected = !IsSelected(press.item);
    else
      ClearSelectionExcept(press.item);
    SetItemState(press.item, TVIS_FOCUSED | (selected ? TVIS_SELECTED : 0), TVIS_FOCUSED | TVIS_SELECTED);
  }
  if (!bvui::IsWindow(self)) return;
  if (!HasFocus()) SetFocus();
  NotifyItem(press.left ? NM_CLICK : NM_RCLICK, press.item, true);
}

void CMultiTree::EndPressDragged() {
  const Press press = press_;
  press_ = {};
  ReleaseMouseCapture();
  if (!IsItem(press.item)) return;
  const HWND self = GetSafeHwnd();
  // A control press has not toggled yet, so the item is selected here and is part of what gets
  // dragged. No click is reported for a press that ends this way.
  SetItemState(press.item, TVIS_FOCUSED | TVIS_SELECTED, TVIS_FOCUSED | TVIS_SELECTED);
  if (!bvui::IsWindow(self) || !IsItem(press.item)) return;
  if (!(GetStyle() & TVS_DISABLEDRAGDROP))
    NotifyItem(press.left ? TVN_BEGINDRAGW : TVN_BEGINRDRAGW, press.item, true, press.point);
}

// ---- Band selection ------------------------------------------------------------------

void CMultiTree::BeginBand(bool left, WPARAM keys, POINT point) {
  if (!HasFocus()) SetFocus();
  band_ = {};
  band_.active = true;
  band_.left = left;
  band_.shift = keys & MK_SHIFT;
  band_.control = keys & MK_CONTROL;
  // The earlier selection is kept only when it is to be combined with the band. A plain band
  // clears the selection once it starts, so its list stays empty.
  if (band_.shift || band_.control) GetSelectedItems(band_.before);
  RECT first;
  // The first root item stands for the height of all rows. An empty tree gives 0, and vertical
  // scrolling then adds nothing.
  band_.item_height = GetItemRect(GetRootItem(), &first, false) ? first.Height() : 0;
  // The starting corner is stored relative to the content, so it moves with the rows when the tree
  // scrolls. Horizontal positions count pixels, vertical ones count rows: y 30 at position 4 with
  // rows of 16 gives 30 + 64 = 94.
  band_.press = {point.x + GetScrollPos(SB_HORZ), point.y + GetScrollPos(SB_VERT) * band_.item_height};
  CaptureMouse();
  SetTimer(kBandTimer, kBandPeriodMs);
}

void CMultiTree::BandPoint(POINT point) {
  // Until the pointer leaves the drag distance the press may still be a click on empty space, so
  // neither the selection nor the screen is touched.
  if (!band_.started) {
    if (std::abs(point.x - (band_.press.x - GetScrollPos(SB_HORZ))) <= DragDistanceX() &&
        std::abs(point.y - (band_.press.y - GetScrollPos(SB_VERT) * band_.item_height)) <= DragDistanceY())
      return;
    band_.started = true;
    if (!band_.shift && !band_.control) ClearSelection();
    UpdateWindow();
  }
  // The old band comes off before the scrolling and repainting below move or redraw the pixels
  // under it.
  if (band_.drawn) EraseDragBand();
  // One line of scrolling for each call on either axis, and both axes may scroll at once. With the
  // timer calling in, that sets the scrolling speed.
  const RECT client = ContentRect();
  if (point.y < client.top)
    DefTreeProc(WM_VSCROLL, SB_LINEUP, 0);
  else if (point.y >= client.bottom)
    DefTreeProc(WM_VSCROLL, SB_LINEDOWN, 0);
  if (point.x < client.left)
    DefTreeProc(WM_HSCROLL, SB_LINELEFT, 0);
  else if (point.x >= client.right)
    DefTreeProc(WM_HSCROLL, SB_LINERIGHT, 0);
  // Worked out after the scrolling, from the new positions. A corner stored as 94 with rows of 16
  // lies at 30 at position 4 and at -2 at position 6, so the band grows beyond the top edge.
  const POINT from{band_.press.x - GetScrollPos(SB_HORZ),
                   band_.press.y - GetScrollPos(SB_VERT) * band_.item_height};
  const RECT band{std::min(from.x, point.x), std::min(from.y, point.y), std::max(from.x, point.x),
                  std::max(from.y, point.y)};
  // The selection changes notify the parent, which may destroy the window or cause the band to
  // end. Drawing after that would leave a band nobody erases.
  const HWND self = GetSafeHwnd();
  UpdateBand(band);
  if (!bvui::IsWindow(self) || !band_.active) return;
  DrawDragBand(band);
  band_.drawn = true;
}

// Rows the band covers join the selection (with control held they swap);
// rows it has left go back to what they were before the band.
void CMultiTree::UpdateBand(const RECT& band) {
  // The band covers its last row and column of pixels too.
  const RECT covered{band.left, band.top, band.right + 1, band.bottom + 1};
  // Goes over all visible rows on each move, since rows both enter and leave the band.
  for (HTREEITEM item = GetRootItem(); item;) {
    const HTREEITEM next = GetNextVisibleItem(item);
    RECT row;
    if (GetItemRect(item, &row, false)) {
      auto before = std::find(band_.before.begin(), band_.before.end(), item);
      const bool inBefore = before != band_.before.end();
      const bool selected = IsSelected(item);
      if (Intersects(row, covered)) {
        // A row that was neither selected now nor before joins the selection. With control, a row
        // from the earlier list is switched off once and then stays off while covered.
        if (!selected && !inBefore)
          SetSelected(item, true);
        else if (band_.control && inBefore) {
          if (selected) SetSelected(item, false);
        } else if (band_.shift && inBefore) {
          band_.before.erase(before);
        }
      } else if ((selected || inBefore) && selected != inBefore) {
        // Outside the band the earlier list decides. A row selected before and switched off by a
        // control band comes back on; a row only the band had selected goes off.
        SetSelected(item, inBefore);
      }
    }
    item = next;
  }
  // The changed rows are painted now, so that the band BandPoint draws next lands on top of them
  // and is not painted over.
  UpdateWindow();
}

void CMultiTree::EndBand(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Cleared first because the last step sends the ending message through WindowProc again. With
  // the band still active, that call would come straight back here.
  const Band band = band_;
  band_ = {};
  KillTimer(kBandTimer);
  ReleaseMouseCapture();
  // A band that never started is a click on empty space, which clears the selection unless shift
  // or control is held.
  if (band.drawn)
    EraseDragBand();
  else if (!band.started && !band.shift && !band.control)
    ClearSelection();
  const HWND self = GetSafeHwnd();
  // The click is reported with a bare header, as it belongs to no item.
  NMHDR hdr;
  SendNotify(hdr, band.left ? NM_CLICK : NM_RCLICK);
  // The message that ended the band takes its usual way.
  if (bvui::IsWindow(self)) WindowProc(msg, wparam, lparam);
}

// ---- Keys, focus, collapse -----------------------------------------------------------

LRESULT CMultiTree::OnKeyDown(WPARAM key, LPARAM data) {
  if (!multiSelect) return DefTreeProc(WM_KEYDOWN, key, data);
  const bool arrow = key == VK_UP || key == VK_DOWN;
  const bool shift = KeyState(VK_SHIFT), control = KeyState(VK_CONTROL);
  HTREEITEM remembered;
  if (arrow) {
    // The caret before the key is kept, because the native handling below may move it, and the
    // step is counted from here.
    remembered = GetSelectedItem();
    if (!anchor) anchor = remembered;
    // A plain arrow drops the old selection and the anchor; the native handling then moves the
    // caret and selects the row it reaches.
    if (!shift && !control) {
      anchor = nullptr;
      ClearSelection();
    }
  }
  const HWND self = GetSafeHwnd();
  DefTreeProc(WM_KEYDOWN, key, data);
  if (!bvui::IsWindow(self)) return 0;
  if (arrow && (shift || control) && IsItem(remembered)) {
    // At the first or last row there is no neighbour, and the target stays on the remembered row.
    HTREEITEM to = GetNextItem(remembered, key == VK_UP ? TVGN_PREVIOUSVISIBLE : TVGN_NEXTVISIBLE);
    if (!to) to = remembered;
    // Shift rebuilds the run from the anchor. With the anchor on row 3 and the caret on row 5, Up
    // gives row 4, so rows 3 and 4 are selected and 5 is cleared. Control moves the focus alone.
    if (shift)
      SelectRange(anchor, to, true);
    else
      SetItemState(to, TVIS_FOCUSED, TVIS_FOCUSED);
  }
  return 0;
}

LRESULT CMultiTree::OnSetFocus(WPARAM wparam, LPARAM lparam) {
  DefTreeProc(WM_SETFOCUS, wparam, lparam);
  // The selected labels change colour with the focus.
  Invalidate();
  return 0;
}

LRESULT CMultiTree::OnKillFocus(WPARAM wparam, LPARAM lparam) {
  DefTreeProc(WM_KILLFOCUS, wparam, lparam);
  Invalidate();
  return 0;
}

// Inside a dialog, keys such as Escape and the arrows would otherwise go to the dialog's own
// handling, and Escape could not end a band.
LRESULT CMultiTree::OnGetDlgCode(WPARAM, LPARAM) { return DLGC_WANTALLKEYS; }

// Nonzero reports the background as erased, which avoids the flash of a separate fill before
// painting.
LRESULT CMultiTree::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT CMultiTree::OnMouseLeave(WPARAM wparam, LPARAM lparam) {
  return DefTreeProc(WM_MOUSELEAVE, wparam, lparam);
}

bool CMultiTree::OnReflectNotify(NMHDR* hdr, LRESULT* result) {
  if (!multiSelect || hdr->code != TVN_ITEMEXPANDINGW) return false;
  auto* nm = reinterpret_cast<NMTREEVIEW*>(hdr);
  if (nm->action == TVE_COLLAPSE || nm->action == TVE_COLLAPSERESET) {
    // This notice comes before the collapse, while the children still count as visible and can be
    // deselected with their notices. Afterwards the selection walks would no longer reach them.
    const HTREEITEM item = nm->itemNew.hItem;
    // The items about to be hidden leave the selection; a caret among them
    // goes rather than moving onto the collapsing item.
    if (SelectDescendants(item, false, true) && !IsSelected(item)) Select(nullptr, TVGN_CARET);
  }
  Invalidate();
  *result = 0;
  return false;  // the parent still hears of it
}

// ---- The tree control view ---------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(CTreeControlView, bvui::Window)
  map.On(WM_CREATE, &CTreeControlView::OnCreate);
  map.On(WM_SIZE, &CTreeControlView::OnSize);
  map.On(WM_PAINT, &CTreeControlView::OnPaint);
  map.On(WM_SETFOCUS, &CTreeControlView::OnSetFocus);
  map.On(WM_DESTROY, &CTreeControlView::OnDestroy);
BV_END_MESSAGE_MAP()

CTreeControlView::CTreeControlView() = default;

// The window is destroyed here, while the tree and this class's overrides still exist, so that
// WM_DESTROY reaches OnDestroy. In the base destructor it would be too late for that.
CTreeControlView::~CTreeControlView() { DestroyWindow(); }

CTreeControlView* CTreeControlView::CreateObject() { return new CTreeControlView; }

// The tree is kept in a local until its window exists, so a failure frees it and leaves the member
// null. It is given the view's own control id, under which the parent knows the sender of the
// notices passed up.
bool CTreeControlView::CreateTreeControl() {
  auto made = std::make_unique<CTC>();
  // The view's frame (WS_BORDER of its default style) is the tree's, which
  // draws it.
  if (!made->CreateEx(kTreeStyle | WS_BORDER, this, GetClientRect(), GetDlgCtrlID())) return false;
  tree = std::move(made);
  return true;
}

// Answering -1 to WM_CREATE makes the creation of the view's window fail, so no view stays up
// without its tree.
LRESULT CTreeControlView::OnCreate(WPARAM, LPARAM) { return CreateTreeControl() ? 0 : -1; }

LRESULT CTreeControlView::OnSize(WPARAM, LPARAM) {
  if (tree && tree->IsWindow()) tree->MoveWindow(GetClientRect());
  return 0;
}

// The tree covers the view: nothing of the view's own shows.
LRESULT CTreeControlView::OnPaint(WPARAM, LPARAM) { return 0; }

LRESULT CTreeControlView::OnSetFocus(WPARAM, LPARAM) {
  if (tree && tree->IsWindow()) tree->SetFocus();
  return 0;
}

// With the tree gone, later messages such as WM_NCDESTROY fall through to the base in WindowProc
// instead of being sent to the tree.
LRESULT CTreeControlView::OnDestroy(WPARAM, LPARAM) {
  tree.reset();
  return 0;
}

// Routes both ways: notices and commands go up to the parent unless the view's map claims them,
// and other messages go down to the tree unless the view keeps them. A caller can therefore send
// tree messages to the view itself.
LRESULT CTreeControlView::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  const bvui::MessageMap* map = GetMessageMap();
  if (msg == WM_NOTIFY || msg == WM_COMMAND) {
    // The tree's notices and commands: the view's map, then the parent.
    bool mine = false;
    if (msg == WM_NOTIFY && lparam) {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      mine = map->FindNotify(hdr->code, static_cast<uint32_t>(hdr->idFrom)) != nullptr;
    } else if (msg == WM_COMMAND) {
      mine = map->FindCommand(LOWORD(wparam)) != nullptr;
    }
    if (mine || !GetParent() || !GetParent()->IsWindow())
      return bvui::Window::WindowProc(msg, wparam, lparam);
    // The parent sees the view as the sender: the two are one window.
    if (msg == WM_NOTIFY && lparam) reinterpret_cast<NMHDR*>(lparam)->hwndFrom = GetSafeHwnd();
    return GetParent()->SendMessage(msg, wparam, lparam);
  }
  // Mapped messages stay with the view, so adding a map entry in a derived class also stops that
  // message from reaching the tree.
  if (map->FindMessage(msg)) return bvui::Window::WindowProc(msg, wparam, lparam);
  switch (msg) {
    // The view's own window business.
    case WM_MOVE:
    // Kept although unmapped, as they concern the view's own window: a WM_CLOSE passed down, for
    // instance, would close the tree and leave the view standing.
    case WM_SHOWWINDOW:
    case WM_CLOSE:
    case WM_ERASEBKGND:
    case WM_KILLFOCUS:
    case WM_TIMER:
    case WM_SETCURSOR:
    case WM_ACTIVATE:
    case WM_HELP: return bvui::Window::WindowProc(msg, wparam, lparam);
    default: break;
  }
  // Before WM_CREATE has made the tree and after WM_DESTROY has removed it, the base handles the
  // message.
  if (tree && tree->IsWindow()) return tree->SendMessage(msg, wparam, lparam);
  return bvui::Window::WindowProc(msg, wparam, lparam);
}

}  // namespace bvctl
