/*
 * Turns mouse, Space and focus messages into push-button behaviour and reports a finished press to
 * the parent. The press handlers record their source in tracking_ or space_ and change the look
 * through SetPushed, whose repaint reaches the derived class's DrawItem by way of OnPaint. A
 * release counts only when the matching flag is set, and then goes through Click. A separate
 * helper lists the layer windows among a widget's children.
 */
#include "ui/win/ownerdraw.h"

#include <QWidget>

#include "ui/win/messagemap.h"

namespace bvui {

BV_BEGIN_MESSAGE_MAP(OwnerDrawButton, Window)
  map.On(WM_PAINT, &OwnerDrawButton::OnPaint);
  map.On(WM_LBUTTONDOWN, &OwnerDrawButton::OnLButtonDown);
  // The second press of a quick pair arrives as a double-click message instead of WM_LBUTTONDOWN;
  // without this entry fast clicking would lose every other press.
  map.On(WM_LBUTTONDBLCLK, &OwnerDrawButton::OnLButtonDown);
  map.On(WM_MOUSEMOVE, &OwnerDrawButton::OnMouseMove);
  map.On(WM_LBUTTONUP, &OwnerDrawButton::OnLButtonUp);
  map.On(WM_KEYDOWN, &OwnerDrawButton::OnKeyDown);
  map.On(WM_KEYUP, &OwnerDrawButton::OnKeyUp);
  map.On(WM_SETFOCUS, &OwnerDrawButton::OnFocus);
  map.On(WM_KILLFOCUS, &OwnerDrawButton::OnKillFocus);
  map.On(BM_CLICK, &OwnerDrawButton::OnClick);
  map.On(WM_GETFONT, &OwnerDrawButton::OnGetFont);
  map.On(BM_GETSTATE, &OwnerDrawButton::OnGetState);
BV_END_MESSAGE_MAP()

void OwnerDrawButton::SetFont(const gdi::Font& font) {
  font_ = font;
  if (IsWindow()) Invalidate();
}

void OwnerDrawButton::Click() {
  if (Window* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_CLICKED),
                        static_cast<LPARAM>(GetSafeHwnd()));
}

uint32_t OwnerDrawButton::ItemState() const {
  uint32_t state = 0;
  if (pushed_) state |= ODS_SELECTED;
  if (!IsWindowEnabled()) state |= ODS_DISABLED;
  if (HasFocus()) state |= ODS_FOCUS;
  return state;
}

LRESULT OwnerDrawButton::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  DRAWITEMSTRUCT item;
  item.CtlID = GetDlgCtrlID();
  item.itemState = ItemState();
  item.hwndItem = GetSafeHwnd();
  // The record points at the local paint DC, so DrawItem must not keep the pointer after it
  // returns.
  item.hDC = &dc;
  item.rcItem = GetClientRect();
  DrawItem(item);
  return 0;
}

void OwnerDrawButton::SetPushed(bool pushed) {
  // Mouse moves call this constantly while tracking; repainting only on a change avoids needless
  // redraws.
  if (pushed == pushed_) return;
  pushed_ = pushed;
  Invalidate();
}

LRESULT OwnerDrawButton::OnLButtonDown(WPARAM, LPARAM) {
  if (!IsWindowEnabled()) return 0;
  SetFocus();
  SetCapture();
  tracking_ = true;
  SetPushed(true);
  return 0;
}

LRESULT OwnerDrawButton::OnMouseMove(WPARAM, LPARAM l) {
  // Dragged off the button it springs back; dragged on again it is pushed.
  if (tracking_) SetPushed(GetClientRect().Contains(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}));
  return 0;
}

LRESULT OwnerDrawButton::OnLButtonUp(WPARAM, LPARAM l) {
  if (!tracking_) return 0;
  // Tracking, capture and the pushed look are all undone before Click, so the parent's handler
  // already finds the button released.
  tracking_ = false;
  ReleaseCapture();
  const bool inside = GetClientRect().Contains(POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
  SetPushed(false);
  if (inside) Click();
  return 0;
}

LRESULT OwnerDrawButton::OnKeyDown(WPARAM key, LPARAM l) {
  if (key == VK_SPACE && IsWindowEnabled()) {
    // Key repeat while Space is held lands here again without effect, and the click waits for
    // OnKeyUp.
    space_ = true;
    SetPushed(true);
    return 0;
  }
  return DefWindowProc(WM_KEYDOWN, key, l);
}

LRESULT OwnerDrawButton::OnKeyUp(WPARAM key, LPARAM l) {
  if (key == VK_SPACE && space_) {
    space_ = false;
    SetPushed(false);
    Click();
    return 0;
  }
  return DefWindowProc(WM_KEYUP, key, l);
}

LRESULT OwnerDrawButton::OnFocus(WPARAM, LPARAM) {
  Invalidate();
  return 0;
}

LRESULT OwnerDrawButton::OnKillFocus(WPARAM, LPARAM) {
  // A press in progress ends without a click.
  space_ = false;
  // Only a Space press is dropped here. While tracking_ is set the mouse handlers stay in charge
  // of the look, and OnLButtonUp decides about the click.
  if (!tracking_) SetPushed(false);
  Invalidate();
  return 0;
}

LRESULT OwnerDrawButton::OnClick(WPARAM, LPARAM) {
  if (IsWindowEnabled()) Click();
  return 0;
}

LRESULT OwnerDrawButton::OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(&font_); }

LRESULT OwnerDrawButton::OnGetState(WPARAM, LPARAM) {
  // The check part comes from a BM_GETCHECK sent to the button itself, which this map leaves to a
  // derived one. Pushed, focused and checked give 4 | 8 | 1 = 13.
  return (pushed_ ? BST_PUSHED : 0) | (HasFocus() ? BST_FOCUS : 0) |
         static_cast<LRESULT>(SendMessage(BM_GETCHECK));
}

std::vector<Window*> ChildWindowsOf(const Window& parent) {
  std::vector<Window*> children;
  QWidget* widget = parent.Widget();
  if (!widget) return children;
  for (QObject* object : widget->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child) continue;
    Window* w = Window::FromWidget(child);
    // Keeps a child only when it is its window's own main widget, and skips one that leads back to
    // the parent.
    if (w && w != &parent && w->Widget() == child) children.push_back(w);
  }
  return children;
}

}  // namespace bvui
