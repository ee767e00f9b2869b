/*
 * Creates, places, shows and closes a borderless popup window that hosts one dialog. Creation
 * comes first, since the show and placement calls do nothing until it has succeeded. Keys, strip
 * clicks, focus loss and WM_CLOSE all lead to HidePopup, which records the result and then tells
 * the callback, the page and the notify window in that order. Focus loss passes through
 * CloseOnFocusLoss, where grace time, pinning and a program-wide suppression count can each hold
 * the popup open. Placement keeps the rectangle asked for apart from the size the window really
 * has.
 */
#include "controls/popup.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/keyboard.h"
#include "ui/gdi/gdi.h"

namespace bvctl {

namespace {

// The width of a vertical scroll bar's arrow (the system metric the strip
// is measured by).
constexpr int kScrollBarExtent = 17;
// How long ArmFocusGrace keeps focus loss from closing the popup.
constexpr uint32_t kFocusGraceMs = 1000;
constexpr uintptr_t kPopupTimer = 1;
constexpr uint32_t kPopupTimerMs = 750;
constexpr uint32_t VK_CANCEL = 3;

// Shared by all popups and read by CloseOnFocusLoss. It is a count rather than a flag so that
// nested guards work: the inner one ending leaves the popups held by the outer one.
int g_suppression = 0;

std::vector<CWndMenuChildDlg*>& Factories() {
  // Made on first use, before any factory registers, and never freed, so
  // factories that end at exit still find it.
  static auto* list = new std::vector<CWndMenuChildDlg*>();
  return *list;
}

// The window a window belongs to: its parent, or for a top-level dialog
// the owner it was made for.
Window* OwnerOf(const Window* w) {
  // The parent goes first, so a dialog placed inside another window is followed through that
  // window and not through its owner.
  if (Window* parent = w->GetParent()) return parent;
  if (const auto* dialog = dynamic_cast<const bvui::Dialog*>(w)) return dialog->GetOwner();
  return nullptr;
}

// A window of its own on the screen rather than a control inside another.
bool IsTopLevel(const Window* w) {
  // The style decides before the parent does, so a WS_POPUP window counts as top-level even when
  // GetParent gives it one.
  if (w->GetStyle() & WS_POPUP) return true;
  if (w->GetParent() != nullptr) return false;
  return true;
}

// The shared area in square pixels. Both sides are tested before multiplying, since two negative
// sides would give a positive product for rectangles that are apart both ways.
long Overlap(const RECT& a, const RECT& b) {
  const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// The squared gap between the nearest edges, 0 when the rectangles touch or overlap. A gap of 30
// across and 40 down gives 900 + 1600 = 2500; the root is not needed to compare distances.
long Distance(const RECT& a, const RECT& b) {
  const long dx = std::max({0, b.left - a.right, a.left - b.right});
  const long dy = std::max({0, b.top - a.bottom, a.top - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

// ---- Placement ---------------------------------------------------------------------

RECT ClampToWorkArea(const RECT& rect, const RECT& work) {
  // Shifts first and clips last, so the size survives whenever it fits. With an area of 0..1000,
  // 900..1100 moves to 800..1000. The wider 100..1300 would move by -300 to start at -200, so the
  // shift becomes -100, giving 0..1200, and the clip leaves 0..1000.
  RECT r = rect;
  auto shift = [](int& low, int& high, int area_low, int area_high) {
    int d = 0;
    if (low < area_low)
      d = area_low - low;
    else if (high > area_high)
      d = area_high - high;
    // A rectangle larger than the area keeps its near edge at the area's.
    if (low + d < area_low) d = area_low - low;
    low += d;
    high += d;
  };
  shift(r.left, r.right, work.left, work.right);
  shift(r.top, r.bottom, work.top, work.bottom);
  r.right = std::min(r.right, work.right);
  r.bottom = std::min(r.bottom, work.bottom);
  return r;
}

bool NearestWorkArea(const RECT& rect, RECT& work) {
  const std::vector<RECT> areas = bvui::MonitorWorkAreas();
  if (areas.empty()) return false;
  const RECT* best = &areas.front();
  // Starting at -1 makes the first area win even with no overlap, which gives the distance test a
  // real value to compare with.
  long best_overlap = -1, best_distance = LONG_MAX;
  for (const RECT& a : areas) {
    const long overlap = Overlap(rect, a), distance = Distance(rect, a);
    // Distance counts only while nothing overlaps; once an area overlaps, only a larger overlap
    // replaces it. Equal overlaps keep the area listed first.
    if (overlap > best_overlap || (overlap == 0 && best_overlap == 0 && distance < best_distance)) {
      best = &a;
      best_overlap = overlap;
      best_distance = distance;
    }
  }
  work = *best;
  return true;
}

RECT ShareSizingCorrection(const RECT& proposed, const RECT& before, int width_fix, int height_fix) {
  RECT r = proposed;
  const int dl = proposed.left - before.left, dr = proposed.right - before.right;
  const int dt = proposed.top - before.top, db = proposed.bottom - before.bottom;
  // dr - dl is the change in width. If only the right edge moved, by -50, and width_fix is 20, the
  // left edge gets 20 * 0 / -50 = 0 and the right 20 * -50 / -50 = 20. Equal movement of both
  // edges is a plain move: there is nothing to share by, and the test also avoids dividing by
  // zero.
  if (dr != dl) {
    r.left += width_fix * dl / (dr - dl);
    r.right += width_fix * dr / (dr - dl);
  }
  if (db != dt) {
    r.top += height_fix * dt / (db - dt);
    r.bottom += height_fix * db / (db - dt);
  }
  return r;
}

// ---- CWndMenu ----------------------------------------------------------------------

CWndMenu::CWndMenu() : strip_height_(kScrollBarExtent * 7 / 8) {}

// Frees the page only when the popup owns it; a caller's dialog is just forgotten. HidePopup is
// not called here, so an owner that needs the close callback or the command must close the popup
// before deleting it.
CWndMenu::~CWndMenu() {
  if (owns_child_ && child_) {
    child_->DestroyWindow();
    delete child_;
  }
  child_ = nullptr;
  notify_window_ = nullptr;
  DestroyWindow();
}

bool CWndMenu::CreatePopupWindow(Window* owner, uint32_t command_id, const RECT& rect, bool alternate) {
  // A repeated call reports success but ignores its arguments: the first owner, command and
  // rectangle stay in force.
  if (created_) return created_;
  notify_window_ = owner;
  alternate_ = alternate;
  popup_rect_ = rect;
  // Set before CreateEx because the WM_CREATE handler may call SetPopupRect, which does nothing
  // while this is false. The true outcome replaces it below, so a failed creation can be tried
  // again.
  created_ = true;
  // A window of its own that the owner keeps in front of it, never a
  // menu-like popup that closes on any click outside.
  ModifyStyleEx(0, WS_EX_TOOLWINDOW);
  // PopupClientRect works from this size, and WM_CREATE asks for it before any WM_SIZE has to have
  // arrived.
  window_size_ = {rect.Width(), rect.Height()};
  created_ = CreateEx(WS_POPUP, owner, rect);
  command_id_ = command_id;
  return created_;
}

bool CWndMenu::CreatePopupWindow(Window* owner, uint32_t command_id, bool alternate) {
  return CreatePopupWindow(owner, command_id, popup_rect_, alternate);
}

bool CWndMenu::CreatePopup(Window* owner, uint32_t command_id, uint32_t template_id, bvui::Dialog* dialog,
                           bool alternate) {
  if (child_) return false;
  // If the window was already made by CreatePopupWindow this succeeds without touching it, and the
  // page goes into that window.
  if (!CreatePopupWindow(owner, command_id, {0, 0, 256, 256}, alternate)) return false;
  child_ = dialog;
  if (!child_) {
    child_ = CWndMenuChildDlg::CreateRegistered(template_id);
    owns_child_ = true;
  }
  if (!child_) return true;
  // The result speaks for the popup window alone, so it is true even when the page's window could
  // not be made.
  if (!child_->IsWindow() && !child_->CreateChild(*this)) return true;
  // A page may come from a template for a free-standing dialog. Its frame styles go before it is
  // measured, as it is now a child below the strip.
  child_->ModifyStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_CHILD | DS_CONTROL);
  const RECT page = child_->GetWindowRect();
  // The popup grows by the strip so that the page keeps its full size: a 200 x 100 page under a 14
  // pixel strip needs a 200 x 114 window, with the page at 14..114.
  SetPopupRect({popup_rect_.left, popup_rect_.top, popup_rect_.left + page.Width(),
                popup_rect_.top + page.Height() + GetStripHeight()});
  child_->MoveWindow({0, GetStripHeight(), page.Width(), GetStripHeight() + page.Height()});
  child_->ShowWindow(SW_SHOWNOACTIVATE);
  child_->ShowWindow(SW_SHOW);
  child_->SetFocus();
  return true;
}

void CWndMenu::ShowPopup() {
  if (!created_ || !IsWindow()) return;
  // A popup still open is closed properly first, so its earlier showing gets its own callback and
  // command.
  if (visible_) HidePopup(0);
  // A page that ended itself on the last close (a plain dialog's Cancel
  // hides it) shows again with the popup.
  if (child_ && child_->IsWindow() && !(child_->GetStyle() & WS_VISIBLE)) child_->ShowWindow(SW_SHOWNOACTIVATE);
  ShowWindow(SW_SHOW);
  SetForegroundWindow();
  SetFocus();
  // The result and visible_ are set only after the window has the focus. Until then
  // CloseOnFocusLoss sees a popup that is not visible and refuses, so activation changes during
  // showing cannot close it.
  result_ = -1;
  visible_ = true;
  OnShowPopup();
}

void CWndMenu::ShowPopupAt(const RECT& rect) {
  if (!created_) return;
  SetPopupRect(rect);
  ShowPopup();
}

void CWndMenu::ShowPopupAtPoint(POINT point) {
  if (!created_) return;
  MovePopupTo(point);
  ShowPopup();
}

// The result is recorded even when the popup is not showing, but the notifications run only for a
// visible one. visible_ falls before they start, so a nested HidePopup from the callback or the
// page can change the result but not notify twice. Neither the callback nor the notify window may
// delete the popup object here, as its members are used afterwards.
void CWndMenu::HidePopup(int code) {
  result_ = code;
  if (created_ && visible_ && IsWindow()) {
    ShowWindow(SW_HIDE);
    visible_ = false;
    EndDrag();
    if (close_callback_) close_callback_(this, code, callback_data_);
    OnPopupClosed(code, true);
  }
  visible_ = false;
}

// HidePopup passes force because visible_ is already false by then. The page is closed before the
// command is sent, so the notify window's handler runs after the page has dealt with WM_CLOSE.
void CWndMenu::OnPopupClosed(int, bool force) {
  if (!(visible_ || force) || !created_ || !IsWindow()) return;
  if (child_ && child_->IsWindow()) child_->SendMessage(WM_CLOSE);
  if (command_id_ != 0 && notify_window_ && notify_window_->IsWindow())
    notify_window_->SendMessage(WM_COMMAND, command_id_, 0);
}

bool CWndMenu::DestroyPopup() {
  if (!created_) return false;
  // A popup still showing reports its close here, while its window and page exist. The recorded
  // result becomes 0 in any case, so read GetResult before destroying.
  HidePopup(0);
  DestroyWindow();
  // If the window survives, the page and the flags stay as they were, and the call can be
  // repeated.
  if (IsWindow()) return false;
  if (owns_child_ && child_) {
    child_->DestroyWindow();
    delete child_;
  }
  child_ = nullptr;
  owns_child_ = false;
  created_ = false;
  return true;
}

void CWndMenu::SetPopupRect(const RECT& rect) {
  if (!created_) return;
  RECT placed = rect;
  RECT work;
  if (clamp_to_monitor_ && NearestWorkArea(rect, work)) placed = ClampToWorkArea(rect, work);
  MoveWindow(placed);
  // Keeping the request rather than the placed rectangle lets a size clipped on a small monitor
  // come back when the popup next moves to a larger one.
  popup_rect_ = rect;
  // The page follows at once, shown or not (a hidden window may hear of
  // its new size only once it shows).
  if (window_size_.cx != placed.Width() || window_size_.cy != placed.Height()) {
    window_size_ = {placed.Width(), placed.Height()};
    const RECT client = PopupClientRect();
    ClampSize({0, 0, client.Width(), client.Height()});
  }
}

void CWndMenu::MovePopupTo(POINT point) {
  if (!created_) return;
  SetPopupRect({point.x, point.y, point.x + popup_rect_.Width(), point.y + popup_rect_.Height()});
}

void CWndMenu::SetPopupSize(SIZE size) {
  if (!created_) return;
  SetPopupRect({popup_rect_.left, popup_rect_.top, popup_rect_.left + size.cx, popup_rect_.top + size.cy});
}

void CWndMenu::PlaceOverWindow(const Window& window, int align) {
  const RECT client = window.GetClientRect();
  const POINT corner = window.ClientToScreen({0, 0});
  RECT r{corner.x, corner.y, corner.x + client.Width(), corner.y + client.Height()};
  // A smaller window than the popup moves the same way, the popup keeping
  // the window's size.
  const int dx = (align & 3) * ((r.Width() - popup_rect_.Width()) / 2);
  const int dy = ((align >> 2) & 3) * ((r.Height() - popup_rect_.Height()) / 2);
  r.left -= dx;
  r.right -= dx;
  r.top -= dy;
  r.bottom -= dy;
  SetPopupRect(r);
}

uint32_t CWndMenu::ModifyPopupStyle(uint32_t remove, uint32_t add) {
  // A flag named in both arguments ends up set. Only a repaint follows, not a new layout, so set
  // kStrip before CreatePopup measures the strip for the page.
  popup_style_ = (popup_style_ & ~remove) | add;
  if (IsWindow()) Invalidate();
  return popup_style_;
}

void CWndMenu::SetPinned(bool on) {
  pinned_ = on;
  if (IsWindow()) Invalidate();
}

RECT CWndMenu::PopupClientRect() const {
  RECT r{0, 0, window_size_.cx, window_size_.cy};
  // A window lower than its strip gets an empty area, not a negative height: with height 10 and
  // strip 14 the top stops at 10.
  r.top = std::min(r.bottom, r.top + GetStripHeight());
  return r;
}

RECT CWndMenu::ClampSize(const RECT& rect) {
  RECT r = rect;
  // The minimum is applied first, so the maximum wins if they conflict: width 50 with minimum 100
  // and maximum 80 ends at 80. A maximum of 0 means no limit. The left and top edges stay where
  // they are.
  r.right = std::max(r.right, r.left + min_size_.cx);
  r.bottom = std::max(r.bottom, r.top + min_size_.cy);
  if (max_size_.cx > 0) r.right = std::min(r.right, r.left + max_size_.cx);
  if (max_size_.cy > 0) r.bottom = std::min(r.bottom, r.top + max_size_.cy);
  // Until WM_CREATE has finished this only computes; moving the page and calling OnResized wait
  // for the finished layout.
  if (layout_ready_) {
    if (child_ && child_->IsWindow()) {
      const RECT at = child_->GetWindowRect();
      child_->MoveWindow({at.left, at.top, at.left + r.Width(), at.top + r.Height()});
      child_->ShowWindow(SW_SHOWNOACTIVATE);
    }
    OnResized(r);
  }
  return r;
}

void CWndMenu::OnSizing(RECT& proposed) {
  const RECT client = PopupClientRect();
  const int dl = proposed.left - popup_rect_.left, dr = proposed.right - popup_rect_.right;
  const int dt = proposed.top - popup_rect_.top, db = proposed.bottom - popup_rect_.bottom;
  // The frame's change in size is applied to the client area, limited, and the difference handed
  // back to the dragged edges. A client 200 wide with its right edge pulled in by 150 wants 50; a
  // minimum of 100 gives a fix of 50, so the edge moves in by only 100.
  const RECT wanted{client.left, client.top, client.right + (dr - dl), client.bottom + (db - dt)};
  const RECT clamped = ClampSize(wanted);
  proposed = ShareSizingCorrection(proposed, popup_rect_, clamped.Width() - wanted.Width(),
                                   clamped.Height() - wanted.Height());
  popup_rect_ = proposed;
}

void CWndMenu::ArmFocusGrace() {
  grace_tick_ = bvsys::GetTickCount();
  // Never 0, which means no grace.
  if (grace_tick_ == 0) grace_tick_ = 1;
  Window* focus = bvui::GetFocus();
  // Posted, so the grace lasts until the messages queued before it have been handled; the
  // WM_SETFOCUS case then clears the tick and passes the focus to the page.
  PostMessage(WM_SETFOCUS, focus ? focus->GetSafeHwnd() : 0);
}

void CWndMenu::CloseIfFocusOutside() {
  Window* focus = bvui::GetFocus();
  // The focus inside the popup (in its page) is not outside.
  if (focus && (focus == this || ContainsFocus())) return;
  // No focus window at all counts as outside. Pinning, grace and suppression can still refuse the
  // close.
  if (!IsOwnedActivation(focus)) CloseOnFocusLoss(focus, false);
}

// Climbs from the window through parents and owners until it meets the popup. A top-level window
// must lie on the way, so a dialog opened from the page belongs but the page's own controls do
// not, which is why CloseIfFocusOutside tests ContainsFocus itself. While the popup is disabled,
// reaching it is enough.
bool CWndMenu::IsOwnedActivation(Window* window) const {
  bool met_top_level = false;
  for (const Window* w = window; w != nullptr; w = OwnerOf(w)) {
    if (w == this) {
      if (met_top_level || !IsWindowEnabled()) return true;
      continue;
    }
    if (IsTopLevel(w)) met_top_level = true;
  }
  return false;
}

bool CWndMenu::CloseOnFocusLoss(Window* other, bool force) {
  // Force, used when the window is minimized, skips the grace time and KeepOpen, but not pinning
  // or suppression below.
  if (!force) {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100 is
    // 0x200, or 512 ms, still within the grace.
    if (grace_tick_ != 0 && bvsys::GetTickCount() - grace_tick_ < kFocusGraceMs) return false;
    if (KeepOpen(other)) return false;
  }
  if (g_suppression != 0 || pinned_ || result_ != -1 || !visible_) return false;
  // The popups that opened this one, up to the window that takes over.
  std::vector<HWND> openers;
  for (Window* w = OwnerOf(this); w != nullptr && w != other; w = OwnerOf(w))
    if (w->GetStyle() & WS_POPUP) openers.push_back(w->GetSafeHwnd());
  if (close_at_once_) {
    const HWND self = GetSafeHwnd();
    ClosePopup();
    // The callback or the notify window may have destroyed this window during the close; the
    // openers are told only if it still exists.
    if (bvui::IsWindow(self))
      for (HWND h : openers) bvui::SendMessage(h, WM_ACTIVATE, WA_INACTIVE, 0);
  } else {
    // The popup is still visible when this returns true; it closes when the posted command reaches
    // ClosePopup.
    PostMessage(WM_COMMAND, kPopupCloseCommand);
    for (HWND h : openers) bvui::PostMessage(h, WM_ACTIVATE, WA_INACTIVE, 0);
  }
  return true;
}

void CWndMenu::ClosePopup() { HidePopup(0); }

void CWndMenu::OnActivate(WPARAM wparam, LPARAM lparam) {
  const bool minimized = HIWORD(wparam) != 0;
  // The low word tells whether activation is gained or lost, the high word whether the window is
  // minimized. Gaining activation matters only in the minimized case.
  if (LOWORD(wparam) != WA_INACTIVE && !minimized) return;
  Window* other = Window::FromHandle(static_cast<HWND>(lparam));
  if (IsOwnedActivation(other)) return;
  CloseOnFocusLoss(other, minimized);
}

int CWndMenu::StripHitTest(POINT screen) const {
  if (!(popup_style_ & kStrip) || !IsWindow()) return HTCLIENT;
  const POINT origin = ClientToScreen({0, 0});
  const RECT window{origin.x, origin.y, origin.x + window_size_.cx, origin.y + window_size_.cy};
  if (!window.Contains(screen) || screen.y >= window.top + strip_height_) return HTCLIENT;
  // PaintStrip draws the same squares, so change both together. In a window 200 wide with a 14
  // pixel strip, close covers x 186..198 and pin 173..185; without a close button the pin takes
  // the right-hand place. The strip's top row and last column remain caption.
  RECT square{window.right - strip_height_, window.top + 1, window.right - 1, window.top + strip_height_};
  const auto inside = [&](const RECT& r) {
    return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
  };
  if (popup_style_ & kStripClose) {
    if (inside(square)) return HTCLOSE;
    const int w = square.Width();
    square.left -= w;
    square.right -= w;
  }
  if ((popup_style_ & kStripPin) && inside(square)) return HTPIN;
  return HTCAPTION;
}

void CWndMenu::PaintStrip() {
  if (!(popup_style_ & kStrip)) return;
  namespace gdi = bvui::gdi;
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  const gdi::COLORREF back = gdi::GetSysColor(IsWindowEnabled() ? gdi::COLOR_WINDOW : gdi::COLOR_BTNFACE);
  // The strip itself in the frame's face, a shade darker than the page.
  const gdi::COLORREF face = gdi::GetSysColor(gdi::COLOR_BTNFACE);
  dc.FillSolidRect({0, 0, client.right, strip_height_},
                   gdi::RGB(gdi::GetRValue(face) * 7 / 8, gdi::GetGValue(face) * 7 / 8, gdi::GetBValue(face) * 7 / 8));
  RECT square{client.right - strip_height_, 1, client.right - 1, strip_height_};
  const gdi::Brush frame{back, false};
  if (popup_style_ & kStripClose) {
    // Red at the top to dark red at the bottom.
    const int h = std::max(square.Height(), 1);
    for (int y = square.top; y < square.bottom; ++y) {
      const int t = y - square.top;
      // Integer steps from the first row's colour: with 13 rows, row 0 is (255, 64, 64) and row 12
      // is (212, 5, 5), as t stops one short of h.
      const int red = 0xFF + (0xD0 - 0xFF) * t / h, other = 0x40 - 0x40 * t / h;
      dc.FillSolidRect({square.left, y, square.right, y + 1}, gdi::RGB(red, other, other));
    }
    dc.SelectPen({gdi::PS_SOLID, 2, back});
    dc.MoveTo(square.left + 2, square.top + 2);
    dc.LineTo(square.right - 3, square.bottom - 3);
    dc.MoveTo(square.right - 3, square.top + 2);
    dc.LineTo(square.left + 2, square.bottom - 3);
    dc.FrameRect(square, frame);
    const int w = square.Width();
    square.left -= w;
    square.right -= w;
  }
  if (popup_style_ & kStripPin) {
    const gdi::COLORREF ink = pinned_ ? gdi::GetSysColor(gdi::COLOR_WINDOW) : gdi::GetSysColor(gdi::COLOR_WINDOWTEXT);
    dc.FrameRect(square, frame);
    dc.FrameRect({square.left + 3, square.top + 5, square.right - 3, square.bottom - 2}, gdi::Brush{ink, false});
    dc.SelectPen({gdi::PS_SOLID, 1, ink});
    std::vector<POINT> shackle{{square.left + 3, square.top + 5}, {square.left + 3, square.top + 3},
                               {square.left + 4, square.top + 2}, {square.right - 5, square.top + 2},
                               {square.right - 4, square.top + 3}};
    // The extra point brings the right leg down to the body, so the lock looks shut when pinned
    // and open otherwise.
    if (pinned_) shackle.push_back({square.right - 4, square.top + 5});
    dc.Polyline(shackle);
    const int middle = (square.left + square.right) / 2;
    dc.MoveTo(middle, square.top + 5);
    dc.LineTo(middle, square.top + 8);
  }
}

void CWndMenu::EndDrag() {
  // The capture is released only if a drag took it, so HidePopup can call this at any time without
  // disturbing another window's capture.
  if (!dragging_) return;
  dragging_ = false;
  ReleaseCapture();
}

void CWndMenu::OnMouse(uint32_t msg, LPARAM lparam) {
  // Drags are measured on the screen, because client coordinates shift as the window moves under
  // the pointer.
  const POINT screen = ClientToScreen({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
  switch (msg) {
    case WM_LBUTTONDOWN: {
      EndDrag();
      const int hit = StripHitTest(screen);
      if (hit == HTCLOSE) {
        // Posted so that the close, with its callbacks, runs after this mouse message is finished.
        PostMessage(WM_COMMAND, kPopupCloseCommand);
        return;
      }
      if (hit == HTPIN) {
        SetPinned(!pinned_);
        return;
      }
      // The strip drags the window whether or not the client area does.
      if (movable_ || hit == HTCAPTION) {
        drag_point_ = screen;
        dragging_ = true;
        SetCapture();
      }
      return;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        const RECT at = GetWindowRect();
        const int dx = screen.x - drag_point_.x, dy = screen.y - drag_point_.y;
        // Bypasses SetPopupRect: a drag is not held to the work area, and popup_rect_ keeps the
        // corner last asked for. A later SetPopupSize therefore starts from that corner, not from
        // the dragged place.
        MoveWindow({at.left + dx, at.top + dy, at.right + dx, at.bottom + dy}, false);
        // Each move counts from the last one: pressed at x 500, moves to 510 and then 515 shift
        // the window by 10 and then 5.
        drag_point_ = screen;
      }
      return;
    case WM_LBUTTONUP:
      EndDrag();
      return;
    default:
      return;
  }
}

LRESULT CWndMenu::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: {
      if (Window::WindowProc(msg, wparam, lparam) == -1) return -1;
      RECT client = PopupClientRect();
      const RECT before = client;
      OnLayout(client);
      // OnLayout may change the client area's size; the window is then resized around it, with the
      // strip added back.
      if (client.Width() != before.Width() || client.Height() != before.Height())
        SetPopupRect({popup_rect_.left, popup_rect_.top, popup_rect_.left + client.Width(),
                      popup_rect_.top + client.Height() + GetStripHeight()});
      // Raised last, so the resize above does not call OnResized in the middle of the first
      // layout.
      layout_ready_ = true;
      timer_id_ = SetTimer(kPopupTimer, kPopupTimerMs);
      return 0;
    }
    case WM_DESTROY: {
      const LRESULT r = Window::WindowProc(msg, wparam, lparam);
      if (timer_id_) KillTimer(timer_id_);
      timer_id_ = 0;
      layout_ready_ = false;
      // Destroying the window directly ends the showing without a callback or command from here;
      // DestroyPopup reports the close first.
      visible_ = false;
      return r;
    }
    case WM_TIMER:
      // The timer only keeps the message loop, and its idle work, turning.
      return 0;
    case WM_PAINT:
      PaintStrip();
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam, lparam);
      return 0;
    case WM_SETFOCUS:
      // Any arrival of the focus ends the grace, whether it is the message ArmFocusGrace posted or
      // a real focus change.
      grace_tick_ = 0;
      if (child_ && child_->IsWindow()) child_->SetFocus();
      return 0;
    case WM_SIZE: {
      window_size_ = {LOWORD(static_cast<uintptr_t>(lparam)), HIWORD(static_cast<uintptr_t>(lparam))};
      const RECT client = PopupClientRect();
      ClampSize({0, 0, client.Width(), client.Height()});
      return Window::WindowProc(msg, wparam, lparam);
    }
    case WM_SIZING:
      if (lparam) OnSizing(*reinterpret_cast<RECT*>(lparam));
      // Nonzero tells the system that the rectangle was handled and may have been changed in
      // place.
      return 1;
    case WM_NCHITTEST:
      return StripHitTest({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      OnMouse(msg, lparam);
      return 0;
    case WM_NCLBUTTONDOWN: {
      // A press on the strip, at a point of the screen.
      const POINT client = ScreenToClient({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      // OnMouse expects client coordinates and turns them back into screen ones. Returning 0
      // without the base class keeps the default caption handling from starting a move of its own.
      OnMouse(WM_LBUTTONDOWN, PointToLParam(client.x, client.y));
      return 0;
    }
    case WM_CLOSE:
      // Closing the window hides the popup; only DestroyPopup ends it.
      HidePopup(0);
      return 0;
    case WM_COMMAND:
      // Only the low word is compared, so a button click, a translated key and an IDOK posted by
      // the page all arrive alike.
      switch (LOWORD(wparam)) {
        case 1: OnOK(); return 0;
        case 2: OnCancel(); return 0;
        case kPopupCloseCommand: ClosePopup(); return 0;
        default: break;
      }
      break;
    default:
      break;
  }
  return Window::WindowProc(msg, wparam, lparam);
}

bool CWndMenu::PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Runs before the target control gets the key, so Enter and Escape end the popup even while an
  // edit field in the page has the focus. Returning true stops the key there.
  if (msg == WM_KEYDOWN) {
    if (wparam == VK_RETURN) {
      SendMessage(WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 0);
      return true;
    }
    if (wparam == VK_ESCAPE || wparam == VK_CANCEL) {
      SendMessage(WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
      return true;
    }
  }
  return Window::PreTranslateMessage(target, msg, wparam, lparam);
}

// ---- Factories and the suppression count -------------------------------------------

CWndMenuChildDlg::CWndMenuChildDlg() {
  auto& list = Factories();
  // Removing the address before adding it keeps each factory in the list at most once.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.push_back(this);
}

CWndMenuChildDlg::~CWndMenuChildDlg() {
  auto& list = Factories();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bvui::CChildDialog* CWndMenuChildDlg::CreateRegistered(uint32_t template_id) {
  // A copy: a factory may register or leave while it makes its page.
  const std::vector<CWndMenuChildDlg*> list = Factories();
  // The first factory to return a page wins, so of two that know the same template the one
  // registered earlier is used.
  for (CWndMenuChildDlg* factory : list)
    if (bvui::CChildDialog* dialog = factory->CreateChildDialog(template_id)) return dialog;
  return new bvui::CChildDialog(template_id);
}

void SuppressPopupClose(bool on) {
  if (on)
    ++g_suppression;
  else if (g_suppression > 0)
    --g_suppression;
}

int PopupCloseSuppression() { return g_suppression; }

PopupCloseGuard::PopupCloseGuard() {
  Window* focus = bvui::GetFocus();
  // Kept as a handle because the window may be gone by the time the guard ends; the destructor
  // looks it up again.
  focus_ = focus ? focus->GetSafeHwnd() : 0;
  SuppressPopupClose(true);
}

PopupCloseGuard::~PopupCloseGuard() {
  // The focus goes back while the count is still raised, so the focus change this call causes does
  // not close a popup.
  if (Window* focus = Window::FromHandle(focus_)) focus->SetFocus();
  SuppressPopupClose(false);
}

}  // namespace bvctl
