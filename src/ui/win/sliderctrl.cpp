/*
 * Keeps an integer position within a range and turns it into the place of a thumb, and a mouse
 * place back into a position. The TBM_ handlers read or change the same fields as the public
 * methods, without telling the parent. Moves by mouse or key also go through SetPos, then compare
 * the stored position with the one before and report a difference by WM_HSCROLL. Painting and
 * dragging share one geometry, XOfPos and its inverse PosOfX, so a click lands where the thumb is
 * drawn.
 */
#include "ui/win/sliderctrl.h"

#include <algorithm>
#include <cmath>

#include "ui/gdi/gdi.h"

namespace bvui {

BV_BEGIN_MESSAGE_MAP(SliderCtrl, Window)
  map.On(WM_PAINT, &SliderCtrl::OnPaint);
  map.On(TBM_GETPOS, &SliderCtrl::OnGetPos);
  map.On(TBM_GETRANGEMIN, &SliderCtrl::OnGetRangeMin);
  map.On(TBM_GETRANGEMAX, &SliderCtrl::OnGetRangeMax);
  map.On(TBM_SETPOS, &SliderCtrl::OnSetPos);
  map.On(TBM_SETRANGE, &SliderCtrl::OnSetRange);
  map.On(TBM_SETRANGEMIN, &SliderCtrl::OnSetRangeMin);
  map.On(TBM_SETRANGEMAX, &SliderCtrl::OnSetRangeMax);
  map.On(TBM_SETPAGESIZE, &SliderCtrl::OnSetPageSize);
  map.On(TBM_GETPAGESIZE, &SliderCtrl::OnGetPageSize);
  map.On(TBM_SETLINESIZE, &SliderCtrl::OnSetLineSize);
  map.On(TBM_GETLINESIZE, &SliderCtrl::OnGetLineSize);
  map.On(TBM_GETTHUMBRECT, &SliderCtrl::OnGetThumbRect);
  map.On(TBM_GETCHANNELRECT, &SliderCtrl::OnGetChannelRect);
  map.On(TBM_SETTHUMBLENGTH, &SliderCtrl::OnSetThumbLength);
  map.On(TBM_GETTHUMBLENGTH, &SliderCtrl::OnGetThumbLength);
  map.On(WM_LBUTTONDOWN, &SliderCtrl::OnLButtonDown);
  map.On(WM_MOUSEMOVE, &SliderCtrl::OnMouseMove);
  map.On(WM_LBUTTONUP, &SliderCtrl::OnLButtonUp);
  map.On(WM_KEYDOWN, &SliderCtrl::OnKeyDown);
  map.On(WM_SETFOCUS, &SliderCtrl::OnFocus);
  map.On(WM_KILLFOCUS, &SliderCtrl::OnFocus);
BV_END_MESSAGE_MAP()

void SliderCtrl::SetRange(int minimum, int maximum, bool redraw) {
  min_ = minimum;
  // An inverted range collapses to its minimum: 10 to 5 becomes 10 to 10. The std::clamp calls on
  // the position need min_ <= max_.
  max_ = std::max(minimum, maximum);
  // A range of 0 to 3 would give a page of 0; the lower limit keeps the page keys moving. A page
  // size set earlier is lost here.
  page_ = std::max(1, (max_ - min_) / 5);
  pos_ = std::clamp(pos_, min_, max_);
  if (redraw && IsWindow()) Invalidate();
}

void SliderCtrl::SetPos(int position, bool redraw) {
  pos_ = std::clamp(position, min_, max_);
  if (redraw && IsWindow()) Invalidate();
}

void SliderCtrl::SetThumbLength(int length) {
  thumb_length_ = std::max(2, length);
  if (IsWindow()) Invalidate();
}

// With a thumb length of 20 and a client 200 wide, the centre travels from 11 to 188; position 50
// of 0 to 100 gives 11 + lround(88.5) = 100. An empty range or a client too narrow for any travel
// gives the left end, which also avoids dividing by zero.
int SliderCtrl::XOfPos(int position) const {
  const RECT client = GetClientRect();
  const int first = thumb_length_ / 2 + 1, last = client.Width() - thumb_length_ / 2 - 2;
  if (max_ <= min_ || last <= first) return first;
  const double f = static_cast<double>(std::clamp(position, min_, max_) - min_) / (max_ - min_);
  return first + static_cast<int>(std::lround(f * (last - first)));
}

int SliderCtrl::PosOfX(int x) const {
  const RECT client = GetClientRect();
  const int first = thumb_length_ / 2 + 1, last = client.Width() - thumb_length_ / 2 - 2;
  if (max_ <= min_ || last <= first) return min_;
  // Clamping the fraction lets a drag run past either end of the track and stay at the range's
  // end.
  const double f = std::clamp(static_cast<double>(x - first) / (last - first), 0.0, 1.0);
  return min_ + static_cast<int>(std::lround(f * (max_ - min_)));
}

RECT SliderCtrl::GetThumbRect() const {
  const RECT client = GetClientRect();
  // For a length of 20 the thumb is 11 wide and half is 5, so a centre at 100 covers 95 up to, not
  // including, 106.
  const int half = (thumb_length_ / 2 + 1) / 2, x = XOfPos(pos_);
  return RECT{x - half, 2, x - half + thumb_length_ / 2 + 1, std::max(3, client.Height() - 2)};
}

RECT SliderCtrl::GetChannelRect() const {
  const RECT client = GetClientRect();
  const int mid = client.Height() / 2;
  return RECT{XOfPos(min_), mid - 2, XOfPos(max_), mid + 2};
}

LRESULT SliderCtrl::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  dc.FillSolidRect(client, gdi::GetSysColor(gdi::COLOR_BTNFACE));
  dc.FillSolidRect(GetChannelRect(), gdi::GetSysColor(gdi::COLOR_WINDOW));
  const RECT thumb = GetThumbRect();
  dc.FillSolidRect(
      thumb, HasFocus() ? gdi::GetSysColor(gdi::COLOR_HOTLIGHT) : gdi::GetSysColor(gdi::COLOR_GRAYTEXT));
  return 0;
}

LRESULT SliderCtrl::OnSetPos(WPARAM redraw, LPARAM pos) {
  SetPos(static_cast<int>(pos), redraw != 0);
  return 0;
}

LRESULT SliderCtrl::OnSetRange(WPARAM redraw, LPARAM range) {
  const auto packed = static_cast<uintptr_t>(range);
  // Both ends are signed 16-bit halves of one value: a low word of 0xFFF6 is a minimum of -10.
  SetRange(static_cast<int16_t>(LOWORD(packed)), static_cast<int16_t>(HIWORD(packed)), redraw != 0);
  return 0;
}

LRESULT SliderCtrl::OnSetRangeMin(WPARAM redraw, LPARAM minimum) {
  SetRange(static_cast<int>(minimum), max_, redraw != 0);
  return 0;
}

LRESULT SliderCtrl::OnSetRangeMax(WPARAM redraw, LPARAM maximum) {
  SetRange(min_, static_cast<int>(maximum), redraw != 0);
  return 0;
}

LRESULT SliderCtrl::OnSetPageSize(WPARAM, LPARAM size) {
  const int before = page_;
  page_ = std::max(1, static_cast<int>(size));
  return before;
}

LRESULT SliderCtrl::OnSetLineSize(WPARAM, LPARAM size) {
  const int before = line_;
  line_ = std::max(1, static_cast<int>(size));
  return before;
}

LRESULT SliderCtrl::OnGetThumbRect(WPARAM, LPARAM rect) {
  if (rect) *reinterpret_cast<RECT*>(rect) = GetThumbRect();
  return 0;
}

LRESULT SliderCtrl::OnGetChannelRect(WPARAM, LPARAM rect) {
  if (rect) *reinterpret_cast<RECT*>(rect) = GetChannelRect();
  return 0;
}

LRESULT SliderCtrl::OnSetThumbLength(WPARAM length, LPARAM) {
  SetThumbLength(static_cast<int>(length));
  return 0;
}

// The position travels as 16 bits, so -1 arrives as 65535 in the high word and the receiver has to
// read it as signed.
void SliderCtrl::Scroll(uint16_t code, int position) {
  if (Window* parent = GetParent())
    parent->SendMessage(WM_HSCROLL, MAKEWPARAM(code, static_cast<uint16_t>(position)),
                        static_cast<LPARAM>(GetSafeHwnd()));
}

void SliderCtrl::UserMove(int position, uint16_t code) {
  const int before = pos_;
  SetPos(position);
  // A drag that stays on the same position sends nothing, but the release reports its final
  // position even when nothing changed.
  if (pos_ != before || code == TB_THUMBPOSITION) Scroll(code, pos_);
}

LRESULT SliderCtrl::OnLButtonDown(WPARAM, LPARAM l) {
  if (!IsWindowEnabled()) return 0;
  SetFocus();
  SetCapture();
  dragging_ = true;
  // A press beside the thumb takes the thumb there; the thumb follows the
  // mouse until the button is released.
  const RECT thumb = GetThumbRect();
  const int x = GET_X_LPARAM(l);
  if (x < thumb.left || x >= thumb.right) UserMove(PosOfX(x), TB_THUMBTRACK);
  return 0;
}

LRESULT SliderCtrl::OnMouseMove(WPARAM, LPARAM l) {
  if (dragging_) UserMove(PosOfX(GET_X_LPARAM(l)), TB_THUMBTRACK);
  return 0;
}

LRESULT SliderCtrl::OnLButtonUp(WPARAM, LPARAM) {
  if (!dragging_) return 0;
  // Dragging ends before the capture is released and the parent is told, so mouse moves arriving
  // meanwhile do not move the thumb.
  dragging_ = false;
  ReleaseCapture();
  UserMove(pos_, TB_THUMBPOSITION);
  Scroll(TB_ENDTRACK, pos_);
  return 0;
}

LRESULT SliderCtrl::OnKeyDown(WPARAM key, LPARAM l) {
  int target = pos_;
  uint16_t code = 0;
  switch (key) {
    case VK_LEFT:
    case VK_UP: target = pos_ - line_, code = TB_LINEUP; break;
    case VK_RIGHT:
    case VK_DOWN: target = pos_ + line_, code = TB_LINEDOWN; break;
    case VK_PRIOR: target = pos_ - page_, code = TB_PAGEUP; break;
    case VK_NEXT: target = pos_ + page_, code = TB_PAGEDOWN; break;
    case VK_HOME: target = min_, code = TB_TOP; break;
    case VK_END: target = max_, code = TB_BOTTOM; break;
    default: return DefWindowProc(WM_KEYDOWN, key, l);
  }
  const int before = pos_;
  // The target may lie outside the range; SetPos clamps it. A key at the end of the range thus
  // leaves pos_ unchanged and the parent hears nothing.
  SetPos(target);
  if (pos_ != before) {
    Scroll(code, pos_);
    Scroll(TB_ENDTRACK, pos_);
  }
  return 0;
}

LRESULT SliderCtrl::OnFocus(WPARAM, LPARAM) {
  // OnPaint picks the thumb's colour by focus, so gaining and losing it both need a repaint.
  Invalidate();
  return 0;
}

}  // namespace bvui
