/*
 * Draws a strip of check boxes over a vector of state words and turns mouse and key input into
 * changes to those words. Three numberings meet here: bit numbers, indices into `cells`, and
 * display positions. CellOfBit and WalkRange turn bits into indices, and CellAtPosition maps
 * between indices and positions. Input handlers change a cell through UserSet, which posts a
 * notice to the parent, while program calls go through SetBits or SetCellState and post nothing.
 * SetRange has to run before values are loaded, because without cells there is nothing to write
 * to. Painting and hit testing share GetCellRect, so they agree on where a box is.
 */
#include "controls/optionstrip.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/sys/keyboard.h"
#include "ui/kit/controlparts.h"
#include "ui/win/zorder.h"

namespace bvctl {

namespace gdi = bvui::gdi;
namespace parts = bvui::parts;

BV_BEGIN_MESSAGE_MAP(COptionStrip, bvui::Window)
  map.On(WM_PAINT, &COptionStrip::OnPaint);
  map.On(WM_MOUSEMOVE, &COptionStrip::OnMouseMove);
  map.On(WM_LBUTTONDOWN, &COptionStrip::OnLButtonDown);
  map.On(WM_LBUTTONUP, &COptionStrip::OnLButtonUp);
  map.On(WM_SIZE, &COptionStrip::OnSize);
  map.On(WM_KEYDOWN, &COptionStrip::OnKeyDown);
  map.On(WM_SETFOCUS, &COptionStrip::OnFocus);
  map.On(WM_KILLFOCUS, &COptionStrip::OnFocus);
BV_END_MESSAGE_MAP()

COptionStrip::COptionStrip() : stripFont{L"Tahoma", 8} {}

// The window is destroyed while the members still exist, because destroying it can send messages,
// such as the loss of focus, that the handlers here answer.
COptionStrip::~COptionStrip() { DestroyWindow(); }

bool COptionStrip::ReplaceControl(bvui::Window& dialog, uint32_t id, bvui::Window* placeholder) {
  if (!placeholder || !placeholder->IsWindow()) return false;
  // The placeholder is hidden only after the strip exists, so a failure leaves the dialog as it
  // was.
  if (!CreateStrip(dialog, id, placeholder->GetWindowRect())) return false;
  bvui::PlaceAfterSibling(*this, *placeholder);
  placeholder->ShowWindow(SW_HIDE);
  return true;
}

bool COptionStrip::CreateStrip(bvui::Window& parent, uint32_t id, const RECT& rect) {
  stripFont = gdi::Font{L"Tahoma", 8};
  if (!CreateEx(WS_CHILD | WS_VISIBLE, &parent, rect, id)) return false;
  MeasureLabels();
  stripEnabled = true;
  return true;
}

// Measures with a 1 x 1 memory DC, so GetCellRect can reserve the right label space before the
// first paint. OnPaint measures again by the same formula; keep the two alike.
void COptionStrip::MeasureLabels() {
  gdi::MemoryDC dc(1, 1);
  dc.SelectFont(stripFont);
  const SIZE extent = dc.GetTextExtent(L"WW");
  labelWidth = extent.cx + 2;
  labelHeight = extent.cy + 2;
}

// Forces the paint at once through UpdateWindow. The other methods just invalidate, which lets
// several changes merge into one later paint.
void COptionStrip::Repaint() {
  if (!IsWindow()) return;
  Invalidate();
  UpdateWindow();
}

// Works in 64 bits so the difference of two ints can't overflow. With a count of -8, bit -3 is
// cell 3, while bit 3 gives -3 and so -1.
int COptionStrip::CellOfBit(int bit) const {
  const long long index =
      signedCount < 0 ? static_cast<long long>(firstBit) - bit : static_cast<long long>(bit) - firstBit;
  return index >= 0 && index < cellCount ? static_cast<int>(index) : -1;
}

void COptionStrip::WalkRange(int startBit, int count, int& first, int& met) const {
  // The walk goes from startBit in the strip's direction; the cells it meets
  // are one run of indices from the first it reaches.
  first = 0;
  met = 0;
  if (count <= 0 || cellCount == 0) return;
  // `start` is the index at which the walk begins and may lie outside the strip. With 8 cells from
  // bit 0, startBit -2 and count 4 give start -2, from 0 and to 2: two cells are met, and bit 0 of
  // a value then belongs to cell 0, not to bit number -2.
  const long long start = signedCount < 0 ? static_cast<long long>(firstBit) - startBit
                                          : static_cast<long long>(startBit) - firstBit;
  const long long from = std::max(0LL, start);
  const long long to = std::min<long long>(cellCount, start + count);
  if (to <= from) return;
  first = static_cast<int>(from);
  met = static_cast<int>(to - from);
}

void COptionStrip::SetRange(int count, int step, int initialState) {
  // The magnitude is taken in 64 bits because the most negative int has no positive counterpart;
  // it is then capped to fit an int.
  const int n = static_cast<int>(std::min<long long>(std::llabs(static_cast<long long>(count)), INT32_MAX));
  std::vector<int> fresh(static_cast<size_t>(n), initialState);
  const int oldFirst = firstBit, oldSigned = signedCount;
  for (int i = 0; i < n; ++i) {
    const long long bit = count < 0 ? -static_cast<long long>(i) : i;
    // Looks up the index this bit number had in the old range. Going from -8 to 8 cells, bit 0 is
    // found at old index 0 and keeps its state, while bit 1 gives -1 and gets `initialState`.
    // `cells` and `cellCount` must still describe the old range here, so they are replaced after
    // the loop.
    const long long old = oldSigned < 0 ? oldFirst - bit : bit - oldFirst;
    if (old >= 0 && old < cellCount) fresh[i] = cells[static_cast<size_t>(old)];
  }
  cells = std::move(fresh);
  firstBit = 0;
  signedCount = count;
  // The step takes the sign of the count, so -8 cells with step 4 store -4. The test `index %
  // labelStep == 0` gives the same answer for either sign.
  labelStep = static_cast<long long>(count) * step >= 0 ? step : -step;
  cellCount = n;
  // The inner max keeps the upper bound at 0 for an empty strip, so the focus cell becomes 0 then.
  focusCell = std::clamp(focusCell, 0, std::max(0, n - 1));
  if (IsWindow()) Invalidate();
}

void COptionStrip::SetBits(int startBit, int count, int mask, int value) {
  if (radioMode && (mask & kSelected)) {
    // In radio mode a zero value can't deselect the chosen cell, so the selected bit drops out of
    // the mask and the remaining bits are cleared as usual.
    if (value == 0) {
      if (mask == kSelected) return;
      mask &= ~kSelected;
    } else {
      // The other mask bits follow the ordinary rule. The recursion ends after one level, since
      // its mask no longer holds kSelected.
      if (mask & ~kSelected) SetBits(startBit, count, mask & ~kSelected, value);
      // The one cell that stays selected: the one the lowest set bit of the
      // value stands for, counted from the walk's first cell, whichever the
      // walk's start.
      int first = 0, met = 0;
      WalkRange(startBit, count, first, met);
      int chosen = -1;
      for (int i = 0; i < met && chosen < 0; ++i)
        if ((static_cast<unsigned>(value) >> (i % 32)) & 1u) chosen = first + i;
      // The set bits of the value lie beyond the cells met, so the present selection stays.
      if (chosen < 0) return;
      // Runs over the whole strip and not just the walked range, since the cell selected before
      // may lie outside it. With 8 cells from bit 0, startBit 2 and value 6, the lowest set bit is
      // 1, so cell 3 is chosen.
      for (int i = 0; i < cellCount; ++i) cells[i] = (cells[i] & ~kSelected) | (i == chosen ? kSelected : 0);
      if (IsWindow()) Invalidate();
      return;
    }
  }
  int first = 0, met = 0;
  WalkRange(startBit, count, first, met);
  for (int i = 0; i < met; ++i) {
    const bool on = (static_cast<unsigned>(value) >> (i % 32)) & 1u;
    int& state = cells[static_cast<size_t>(first + i)];
    state = (state & ~mask) | (on ? mask : 0);
  }
  if (IsWindow()) Invalidate();
}

void COptionStrip::SetValue(int mask, int value) { SetBits(firstBit, cellCount, mask, value); }

int COptionStrip::GetBits(int startBit, int count) const {
  int first = 0, met = 0;
  WalkRange(startBit, count, first, met);
  unsigned result = 0;
  // Cells 32 apart share a result bit, which is set when either is selected.
  for (int i = 0; i < met; ++i)
    if (cells[static_cast<size_t>(first + i)] & kSelected) result |= 1u << (i % 32);
  return static_cast<int>(result);
}

int COptionStrip::GetValue() const { return GetBits(firstBit, cellCount); }

int COptionStrip::GetCellState(int bit) const {
  const int index = CellOfBit(bit);
  return index < 0 ? 0 : cells[static_cast<size_t>(index)];
}

bool COptionStrip::SelectCell(int index, bool on) {
  if (index < 0 || index >= cellCount) return false;
  int& state = cells[static_cast<size_t>(index)];
  if (radioMode) {
    // A selected cell stays selected; selecting another deselects it.
    if (!on || (state & kSelected)) return false;
    // This also clears `state`, which refers into the same vector, so the chosen bit has to be set
    // afterwards. The enabled bit and other bits are untouched.
    for (int& other : cells) other &= ~kSelected;
    state |= kSelected;
    return true;
  }
  const int before = state;
  state = on ? (state | kSelected) : (state & ~kSelected);
  return state != before;
}

void COptionStrip::SetCellState(int bit, int state) {
  const int index = CellOfBit(bit);
  if (index < 0) return;
  SelectCell(index, state & kSelected);
  if (IsWindow()) Invalidate();
}

// Posts just when SelectCell reports a change, so clicking the selected cell in radio mode tells
// the parent nothing. The message is posted, so the parent handles it after this handler has gone
// on, and GetValue may by then include later toggles.
void COptionStrip::UserSet(int index, bool on) {
  if (!SelectCell(index, on)) return;
  if (GetParent() && GetParent()->IsWindow())
    GetParent()->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_CLICKED),
                             static_cast<LPARAM>(GetSafeHwnd()));
}

void COptionStrip::EnableStrip(bool on) {
  if (!on && tracking) {
    // A disabled window hears no release: the press ends here.
    ReleaseCapture();
    tracking = false;
    hotCell = -1;
  }
  EnableWindow(on);
  stripEnabled = on;
  Repaint();
}

void COptionStrip::SetReversed() {
  reversed = true;
  Repaint();
}

void COptionStrip::SetRadioMode(bool on) {
  // The mode is set first so that SetBits below takes its radio branch; the ordinary branch would
  // write the same bits back.
  radioMode = on;
  const unsigned value = static_cast<unsigned>(GetValue());
  // `value & (value - 1)` drops the lowest set bit, so it is nonzero when two or more are set. For
  // 6 it gives 4, and SetBits then keeps cell 1 and clears cell 2.
  if (value & (value - 1)) SetBits(firstBit, cellCount, kSelected, static_cast<int>(value));
}

// Each position gets an equal share of the long side, and the box is a square in it, shrunk to
// leave room for labels and then to kMaxCellSize. In a 160 x 30 row of 8 cells with labels 15
// high, position 3 starts at x 60 with side 20, shrinks to 15, and ends as 60 to 74 by 16 to 30.
RECT COptionStrip::GetCellRect(int position) const {
  const int n = cellCount;
  if (n <= 0) return {};
  const RECT client = GetClientRect();
  const int w = client.Width(), h = client.Height();
  RECT cell;
  if (w >= h) {
    // A row, the labels above the cells.
    const int labels = labelStep ? labelHeight : 0;
    // Multiplying before dividing spreads the remainder: at width 100 with 8 cells, position 7
    // starts at 87 instead of 84. The product is 64-bit so it can't overflow.
    cell.left = client.left + static_cast<int>(static_cast<long long>(w) * position / n);
    cell.right = cell.left + w / n;
    cell.bottom = client.bottom;
    cell.top = cell.bottom - w / n;
    if (cell.Height() > h - labels) {
      cell.top = client.top + labels;
      cell.right = cell.left + cell.Height();
    }
  } else {
    // A column, the labels to the right.
    const int labels = labelStep ? labelWidth : 0;
    cell.top = client.top + static_cast<int>(static_cast<long long>(h) * position / n);
    cell.bottom = cell.top + h / n;
    cell.left = client.left;
    cell.right = cell.left + h / n;
    if (cell.Width() > w - labels) {
      cell.right = client.right - labels;
      cell.bottom = cell.top + cell.Width();
    }
  }
  if (cell.Width() > kMaxCellSize) cell.right = cell.left + kMaxCellSize;
  if (cell.Height() > kMaxCellSize) cell.top = cell.bottom - kMaxCellSize;
  return cell;
}

int COptionStrip::HitTestCell(POINT point) const {
  const int n = cellCount;
  const RECT client = GetClientRect();
  const int w = client.Width(), h = client.Height();
  if (n <= 0 || w <= 0 || h <= 0) return -1;
  // A square client counts as a row here, in GetCellRect and in OnPaint; the three tests must stay
  // in step.
  const long long position =
      w < h ? static_cast<long long>(point.y) * n / h : static_cast<long long>(point.x) * n / w;
  if (position < 0 || position >= n) return -1;
  // The share of a position is wider than its box, so a point on a label or in a gap is rejected
  // here. It also catches points just left of the strip, since -1 * 8 / 160 truncates to 0.
  if (!GetCellRect(static_cast<int>(position)).Contains(point)) return -1;
  return CellAtPosition(static_cast<int>(position));
}

LRESULT COptionStrip::OnLButtonDown(WPARAM, LPARAM lparam) {
  if (!stripEnabled) return 0;
  SetFocus();
  SetCapture();
  const int cell = HitTestCell({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  // The state at the press is kept because a drag with the control key takes its paint value from
  // it, even after that cell has changed. A press between cells counts as unselected, so such a
  // drag selects.
  pressState = cell >= 0 ? cells[static_cast<size_t>(cell)] : 0;
  if (cell >= 0) focusCell = cell;
  // No cell counts as visited yet, so either the first move over the pressed cell or the release
  // toggles it.
  hotCell = -1;
  tracking = true;
  Invalidate();
  return 0;
}

LRESULT COptionStrip::OnMouseMove(WPARAM wparam, LPARAM lparam) {
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  bool inside = false;
  if (tracking) {
    // Under the capture the moves keep coming when the pointer is outside.
    if (!GetClientRect().Contains(point)) {
      ReleaseCapture();
      // Coming back with the button still down does not resume the drag, as only a new press sets
      // `tracking`.
      tracking = false;
    } else {
      inside = true;
    }
  }
  if (tracking) {
    const int cell = HitTestCell(point);
    if (stripEnabled && cell >= 0 && cell != hotCell && (cells[static_cast<size_t>(cell)] & kEnabled)) {
      const bool on =
          (wparam & MK_CONTROL) ? !(pressState & kSelected) : !(cells[static_cast<size_t>(cell)] & kSelected);
      UserSet(cell, on);
      focusCell = cell;
      Invalidate();
    }
    // Remembered for gaps too (-1), which is why going back into a cell toggles it again, while
    // moves within one cell do nothing more.
    hotCell = cell;
  } else {
    hotCell = -1;
  }
  if (inside != pointerInside) {
    pointerInside = inside;
    Invalidate();
  }
  return 0;
}

LRESULT COptionStrip::OnLButtonUp(WPARAM, LPARAM lparam) {
  if (stripEnabled) Invalidate();
  if (tracking) {
    const int cell = HitTestCell({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    // A cell the drag has already toggled equals `hotCell` and is skipped, or a click with a
    // slight movement would toggle it twice.
    if (cell >= 0 && cell != hotCell && (cells[static_cast<size_t>(cell)] & kEnabled))
      UserSet(cell, !(cells[static_cast<size_t>(cell)] & kSelected));
    hotCell = -1;
    ReleaseCapture();
  }
  tracking = false;
  pointerInside = false;
  return 0;
}

LRESULT COptionStrip::OnKeyDown(WPARAM wparam, LPARAM) {
  if (cellCount == 0) return 0;
  const int last = cellCount - 1;
  // Arrows work on what the user sees. With 8 cells reversed, focus cell 0 is at position 7, and
  // Left moves to position 6, which is cell 1.
  int position = reversed ? last - focusCell : focusCell;
  switch (wparam) {
    case VK_LEFT:
    case VK_UP: position = std::max(0, position - 1); break;
    case VK_RIGHT:
    case VK_DOWN: position = std::min(last, position + 1); break;
    case VK_HOME: position = 0; break;
    case VK_END: position = last; break;
    case VK_SPACE:
      if (stripEnabled && (cells[static_cast<size_t>(focusCell)] & kEnabled))
        UserSet(focusCell, !(cells[static_cast<size_t>(focusCell)] & kSelected));
      Invalidate();
      return 0;
    default: return DefWindowProc(WM_KEYDOWN, wparam, 0);
  }
  focusCell = CellAtPosition(position);
  Invalidate();
  return 0;
}

LRESULT COptionStrip::OnFocus(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

LRESULT COptionStrip::OnSize(WPARAM, LPARAM) {
  Repaint();
  return 0;
}

LRESULT COptionStrip::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  dc.SelectFont(stripFont);
  const RECT client = GetClientRect();
  const gdi::COLORREF background = parts::DialogBackground();
  dc.FillSolidRect(client, background);
  const SIZE extent = dc.GetTextExtent(L"WW");
  labelWidth = extent.cx + 2;
  labelHeight = extent.cy + 2;
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetBkColor(background);
  const bool row = client.Width() >= client.Height();
  int labelEdge = client.right;
  // Goes from the far end back so that in a row each label may run up to the start of the next
  // label. With 8 cells and step 4, label 4 reaches the client's right edge and label 0 ends where
  // cell 4 begins.
  for (int position = cellCount - 1; position >= 0; --position) {
    const int index = CellAtPosition(position);
    const int state = cells[static_cast<size_t>(index)];
    const RECT cell = GetCellRect(position);
    const bool enabled = state & kEnabled;
    dc.SetTextColor(enabled && stripEnabled ? parts::DialogText() : parts::GrayText());
    // The zero test must come first, as it guards the remainder against division by zero.
    if (labelStep != 0 && index % labelStep == 0) {
      RECT label = row ? RECT{cell.left, client.top, labelEdge, cell.top - 2}
                       : RECT{cell.right + 2, cell.top, client.right, cell.bottom};
      dc.DrawText(std::to_wstring(BitOfCell(index)), label,
                  gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_NOPREFIX);
      if (row) labelEdge = cell.left;
    }
    parts::DrawCheckBox(dc, cell, state & kSelected, enabled);
    if (index == focusCell && HasFocus())
      parts::DrawFocusRect(dc, {cell.left - 1, cell.top - 1, cell.right + 1, cell.bottom + 1});
  }
  return 0;
}

}  // namespace bvctl
