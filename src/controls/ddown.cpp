/*
 * Runs drop-down buttons drawn like a combo box's. A click either posts WM_COMMAND to the parent
 * or sends the button a WM_CONTEXTMENU, which leads to OnDropDown: the base button shows a menu
 * there, the derived one a popup window with a page. Bound texts are copied into the page's
 * controls before the popup shows and back again when it closes without Cancel. Bindings, caption
 * font and attached control are held as plain pointers, so what they point to must outlive its use
 * here. An edit control with Ctrl+A comes last.
 */
#include "controls/ddown.h"

#include <algorithm>

#include "platform/sys/keyboard.h"
#include "ui/kit/theme.h"
#include "ui/win/accelerators.h"
#include "ui/win/messagemap.h"
#include "ui/win/zorder.h"

namespace bvctl {

namespace gdi = bvui::gdi;
using gdi::COLORREF;

namespace {

constexpr uint32_t kButtonStyle = 0x42000000;      // WS_CHILD | WS_CLIPCHILDREN
constexpr uint32_t kDropButtonStyle = 0x56000000;  // ... | WS_VISIBLE | WS_CLIPSIBLINGS
constexpr COLORREF kWindowFrame = 0x000000;

RECT PlacementOf(const Window& w) { return w.GetWindowRect(); }

// `a` moved `eighths` eighths of the way to `b`.
COLORREF Mix(COLORREF a, COLORREF b, int eighths) {
  // Each channel moves on its own: from 240 towards 0 by 3 eighths is 240 - 90 = 150. With 0
  // eighths the result is `a`, with 8 it is `b`.
  auto mix = [&](int x, int y) { return x + (y - x) * eighths / 8; };
  return gdi::RGB(mix(gdi::GetRValue(a), gdi::GetRValue(b)), mix(gdi::GetGValue(a), gdi::GetGValue(b)),
                  mix(gdi::GetBValue(a), gdi::GetBValue(b)));
}

}  // namespace

// ---- CMenuDDown --------------------------------------------------------------------

CMenuDDown::~CMenuDDown() { DestroyWindow(); }

bool CMenuDDown::CreateButton(Window* parent, uint32_t id, uint32_t style, const RECT& rect) {
  control_id_ = id;
  // WS_POPUP is taken out because it cannot be combined with WS_CHILD, which kButtonStyle adds.
  return CreateEx((style | kButtonStyle) & ~WS_POPUP, parent, rect, id);
}

bool CMenuDDown::CreateInPlaceOf(Window* parent, uint32_t id, uint32_t style, Window& placeholder) {
  const RECT rect = PlacementOf(placeholder);
  if (!CreateButton(parent, id, style, rect)) return false;
  // The button also takes the placeholder's place among its siblings, which is what the dialog's
  // tab order follows. The placeholder is hidden, not destroyed, and stays as it was when the
  // creation fails.
  bvui::PlaceAfterSibling(*this, placeholder);
  placeholder.ShowWindow(SW_HIDE);
  return true;
}

void CMenuDDown::SetCaptionFont(const gdi::Font* font, bool redraw) {
  // The pointer is kept, not the font: the font must live as long as the button paints or measures
  // with it. Null selects a default font.
  caption_font_ = font;
  if (redraw && IsWindow()) Invalidate();
}

void CMenuDDown::SetCaption(const std::wstring& text, bool button_at_left) {
  caption_ = text;
  button_at_left_ = button_at_left;
  if (IsWindow()) Invalidate();
}

SIZE CMenuDDown::GetIdealSize() const {
  // A memory device context is enough for measuring, so this works before the window exists. The
  // width is that of the caption without the button; the height comes from a fixed text, so an
  // empty caption still gets a full line.
  gdi::MemoryDC dc(1, 1);
  dc.SelectFont(caption_font_ ? *caption_font_ : gdi::Font{});
  return {dc.GetTextExtent(caption_).cx, dc.GetTextExtent(L"ABC").cy + 4};
}

void CMenuDDown::EnableButton(bool on) {
  EnableWindow(on);
  button_enabled_ = on;
  // Without this, a button disabled while held down and enabled again before the release would
  // still click.
  if (!on) pressed_ = false;
  if (IsWindow()) UpdateWindow();
}

// The button is as wide as the shorter side of the window and takes its full height: in a client
// area of 120 by 22 it spans 98 to 120, or 0 to 22 at the left.
RECT CMenuDDown::ButtonRect() const {
  const RECT client = GetClientRect();
  const int side = std::min(client.Height(), client.Width());
  return button_at_left_ ? RECT{0, 0, side, client.bottom} : RECT{client.right - side, 0, client.right, client.bottom};
}

// What the button leaves over: 0 to 98 in a window of 120 by 22. It is empty when the window is no
// wider than it is high, and Paint then skips the field.
RECT CMenuDDown::CaptionRect() const {
  RECT client = GetClientRect();
  const RECT button = ButtonRect();
  if (button_at_left_)
    client.left = button.right;
  else
    client.right = button.left;
  return client;
}

void CMenuDDown::Paint() {
  gdi::PaintDC dc(*this);
  RECT field = CaptionRect();
  if (!field.IsEmpty()) {
    dc.FrameRect(field, gdi::Brush{kWindowFrame, false});
    field = {field.left + 2, field.top + 1, field.right - 2, field.bottom - 1};
    if (!field.IsEmpty()) {
      dc.FillSolidRect(field, gdi::GetSysColor(gdi::COLOR_WINDOW));
      dc.SelectFont(caption_font_ ? *caption_font_ : gdi::Font{});
      dc.SetTextColor(gdi::GetSysColor(gdi::COLOR_WINDOWTEXT));
      dc.SetBkMode(gdi::TRANSPARENT);
      dc.DrawText(caption_, field, gdi::DT_NOPREFIX | gdi::DT_SINGLELINE | gdi::DT_VCENTER);
    }
  }
  // The combo box's drop button: the face, lighter while the pointer is
  // over it and darker while pressed, with the arrow.
  const RECT button = ButtonRect();
  const COLORREF base = gdi::GetSysColor(gdi::COLOR_BTNFACE);
  const COLORREF shadow = Mix(base, 0x000000, 3);
  // Pressed is tested first, since the pointer is normally over the button during a press and
  // hover would otherwise win.
  const COLORREF face = pressed_ ? Mix(base, 0x000000, 6) : hover_ ? Mix(base, 0xFFFFFF, 3) : base;
  dc.FillSolidRect(button, face);
  const COLORREF arrow = IsWindowEnabled() ? gdi::GetSysColor(gdi::COLOR_BTNTEXT) : shadow;
  const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  // A button 22 wide gives half = 4: the arrow's top edge runs from cx - 4 to cx + 4 at cy - 2,
  // and its tip is at cy + 3.
  const int half = std::max(2, button.Width() / 5);
  dc.SelectPen({gdi::PS_SOLID, 1, arrow});
  dc.SelectBrush({arrow, false});
  dc.Polygon({{cx - half, cy - half / 2}, {cx + half, cy - half / 2}, {cx, cy + half / 2 + 1}});
  dc.FrameRect(button, gdi::Brush{hover_ ? bvui::kAccentColour : shadow, false});
}

void CMenuDDown::SetHover(bool on) {
  // Moves that change nothing cause no repaint. A change also drops the press, so pressing,
  // dragging off and coming back to release does not click.
  if (on == hover_) return;
  hover_ = on;
  pressed_ = false;
  Invalidate();
}

void CMenuDDown::OnButtonClick() {
  // Posted, so the parent acts after the mouse or key handling here has finished. Without a parent
  // or a control id the click opens the drop-down even in command mode.
  if (command_mode_ && GetParent() && control_id_ != 0) {
    GetParent()->PostMessage(WM_COMMAND, control_id_, static_cast<LPARAM>(GetSafeHwnd()));
    return;
  }
  const POINT corner = ClientToScreen({0, GetClientRect().bottom});
  SendMessage(WM_CONTEXTMENU, GetSafeHwnd(), PointToLParam(corner.x, corner.y));
}

void CMenuDDown::OnDropDown(Window*, POINT) {
  drop_menu_ = bvui::Menu();
  if (!FillMenu()) return;
  // An empty menu shows nothing and chooses nothing.
  if (drop_menu_.GetMenuItemCount() == 0) return;
  const POINT corner = ClientToScreen({0, GetClientRect().bottom});
  // The menu runs its own message loop, in which the button can be destroyed. The handle is
  // therefore taken beforehand and tested before any member is touched again.
  const HWND self = GetSafeHwnd();
  // TPM_RETURNCMD makes the call return the chosen id, with 0 for no choice, instead of sending a
  // WM_COMMAND.
  const int id = bvui::TrackPopupMenu(drop_menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, corner.x, corner.y, *this);
  if (id <= 0 || !bvui::IsWindow(self)) return;
  const uint32_t command = static_cast<uint32_t>(id);
  OnMenuCommand(command, drop_menu_.GetMenuString(command, MF_BYCOMMAND));
}

bool CMenuDDown::OnCmdMsg(uint32_t id, int code, bvui::CmdUI* ui) {
  if (ui) {
    const uint32_t state = drop_menu_.GetMenuState(id, MF_BYCOMMAND);
    // All bits set means that the menu has no such item, and the request goes on to the base. For
    // an item it has, the answer repeats the state it was filled with, so greyed and checked items
    // stay so.
    if (state != 0xFFFFFFFFu) {
      ui->SetHandled();
      ui->Enable((state & (MF_GRAYED | MF_DISABLED)) == 0);
      ui->SetCheck((state & MF_CHECKED) ? 1 : 0);
      return true;
    }
  }
  return Window::OnCmdMsg(id, code, ui);
}

LRESULT CMenuDDown::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE: {
      // Over the window (the capture keeps the moves coming once it
      // leaves).
      const bool over = GetClientRect().Contains({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      if (over && !captured_) {
        SetCapture();
        captured_ = true;
      } else if (!over && captured_) {
        ReleaseCapture();
        captured_ = false;
      }
      SetHover(over);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (button_enabled_) {
        pressed_ = true;
        Invalidate();
      }
      return 0;
    case WM_LBUTTONUP:
      if (button_enabled_) {
        const bool was = pressed_;
        pressed_ = false;
        Invalidate();
        // The click comes last, after the state is reset, because it may run a whole menu and even
        // end the window. A release without a press that began here does nothing.
        if (was && GetClientRect().Contains({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) OnButtonClick();
      }
      return 0;
    case WM_SIZE:
      Invalidate();
      return Window::WindowProc(msg, wparam, lparam);
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // The keys of a drop-down: Space and F4, or Alt+Down, click it.
      if (button_enabled_ && ((msg == WM_KEYDOWN && (wparam == VK_SPACE || wparam == VK_F1 + 3)) ||
                              (msg == WM_SYSKEYDOWN && wparam == VK_DOWN))) {
        OnButtonClick();
        return 0;
      }
      break;
    case WM_CONTEXTMENU: {
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // A WM_CONTEXTMENU made by the keyboard carries -1, -1 instead of a position; the pointer's
      // place stands in.
      if (point.x == -1 && point.y == -1) point = bvui::GetCursorPos();
      OnDropDown(Window::FromHandle(static_cast<HWND>(wparam)), point);
      return 0;
    }
    case WM_DESTROY:
      if (captured_) ReleaseCapture();
      captured_ = false;
      // The object can be given a window again, which must not start out hovered or pressed.
      hover_ = pressed_ = false;
      break;
    default:
      break;
  }
  return Window::WindowProc(msg, wparam, lparam);
}

// ---- CDlgDDown ---------------------------------------------------------------------

CDlgDDown::~CDlgDDown() {
  // The bindings go first: should taking the popup down still call back, OnPopupResult finds none
  // and writes through no pointer whose target may be gone.
  bindings_.clear();
  popup_.DestroyPopup();
}

bool CDlgDDown::AttachTo(Window& dialog, Window& control) {
  RECT place = PlacementOf(control);
  const int side = place.Height();
  // The button is cut from the control's right end: a control from 10 to 210 and 22 high gives a
  // button from 188 to 210 and keeps 10 to 188. The control is resized only after the button was
  // made.
  const RECT square{place.right - side, place.top, place.right, place.bottom};
  if (!CreateDropButton(&dialog, square)) return false;
  bvui::PlaceAfterSibling(*this, control);
  place.right -= square.Width();
  control.MoveWindow(place);
  attached_control_ = &control;
  return true;
}

bool CDlgDDown::CreateDropButton(Window* parent, const RECT& rect) {
  SetControlId(kDropButtonId);
  // The visible bit is taken off, so the button starts hidden. The popup is created along with it
  // but not shown; OnDropDown does that.
  if (!CreateEx(kDropButtonStyle & ~WS_VISIBLE, parent, rect, kDropButtonId)) return false;
  popup_.CreatePopup(parent, kDropButtonId, kDropButtonTemplate, nullptr, false);
  // The callback keeps the address of this object, so the object must stay where it is while the
  // popup can close.
  popup_.SetCloseCallback(&CDlgDDown::PopupClosed, this);
  return true;
}

bool CDlgDDown::CreateInPlaceOf(Window* parent, Window& placeholder, bvui::Dialog* dialog) {
  if (!CMenuDDown::CreateInPlaceOf(parent, kInPlaceId, kDropButtonStyle & ~WS_VISIBLE, placeholder)) return false;
  popup_.CreatePopup(parent, kInPlaceId, kInPlaceTemplate, dialog, false);
  popup_.SetCloseCallback(&CDlgDDown::PopupClosed, this);
  return true;
}

void CDlgDDown::AddTextBinding(std::wstring* text) { bindings_.push_back({nullptr, text, kTextControl}); }

void CDlgDDown::AddWindowBinding(Window* window, int control_id) { bindings_.push_back({window, nullptr, control_id}); }

void CDlgDDown::PopupClosed(CWndMenu*, int code, void* data) { static_cast<CDlgDDown*>(data)->OnPopupResult(code); }

// Null means that the binding is passed over for now: its id is -1, the popup has no page, or the
// page has no window yet. Both copying directions rely on this.
bvui::ControlWindow* CDlgDDown::BoundControl(const DDownBinding& binding) const {
  if (binding.controlId == -1) return nullptr;
  bvui::Dialog* page = popup_.GetChildDialog();
  if (!page || !page->IsWindow()) return nullptr;
  return page->Control(static_cast<uint32_t>(binding.controlId));
}

namespace {

std::wstring TextOf(const Window& w) {
  if (const auto* control = dynamic_cast<const bvui::ControlWindow*>(&w)) return control->GetText();
  return w.GetWindowText();
}

void SetTextOf(Window& w, const std::wstring& text) {
  if (auto* control = dynamic_cast<bvui::ControlWindow*>(&w))
    control->SetText(text);
  else
    w.SetWindowText(text);
}

}  // namespace

bool CDlgDDown::FillMenu() {
  for (const DDownBinding& b : bindings_) {
    bvui::ControlWindow* control = BoundControl(b);
    if (!control) continue;
    std::wstring text;
    if (b.window && b.window->IsWindow()) text = TextOf(*b.window);
    // A bound string takes precedence over a bound window. When the window is gone and there is no
    // string, the page's control is emptied.
    if (b.text) text = *b.text;
    control->SetText(text);
  }
  return true;
}

int CDlgDDown::OnPopupResult(int code) {
  // Cancel leaves the bound texts untouched. Otherwise the result is the number of bindings,
  // including those passed over for want of a control.
  if (code == 2 || bindings_.empty()) return 0;
  for (const DDownBinding& b : bindings_) {
    bvui::ControlWindow* control = BoundControl(b);
    if (!control) continue;
    const std::wstring text = control->GetText();
    if (b.window && b.window->IsWindow()) SetTextOf(*b.window, text);
    if (b.text) *b.text = text;
  }
  return static_cast<int>(bindings_.size());
}

void CDlgDDown::OnDropDown(Window*, POINT point) {
  const RECT button = GetWindowRect();
  const POINT button_corner = ClientToScreen({0, 0});
  const int popup_width = popup_.IsWindow() ? popup_.GetWindowRect().Width() : popup_.GetPopupRect().Width();
  int left = button_corner.x;
  const int right = button_corner.x + button.Width();
  // With an attached control the popup is lined up with control and button together, not with the
  // button alone.
  if (attached_control_ && attached_control_->IsWindow()) left = attached_control_->ClientToScreen({0, 0}).x;
  const int span = right - left;
  POINT at = point;
  if (alignment_ >= 0 && alignment_ <= 2) {
    // With left = 100, span = 200 and a popup 120 wide, alignment 0 gives x = 100 and alignment 1
    // centres it at 100 + 80 / 2 = 140. An alignment outside 0 to 2 keeps the point passed in.
    at.x = left + (span - popup_width) * alignment_ / 2;
    if (alignment_ == 2) at.x -= span;
    at.y = button_corner.y + button.Height();
  }
  // The texts are copied at each opening, before the popup shows, so the page starts from their
  // present values.
  FillMenu();
  if (popup_.IsWindow()) {
    popup_.MovePopupTo(at);
    popup_.ShowPopup();
  }
}

// ---- CEditExt ----------------------------------------------------------------------

bool CEditExt::PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // From 0 to -1 selects the whole text. The key is not swallowed: the base still gets the message
  // and decides the result.
  if (msg == WM_KEYDOWN && wparam == 'A' && (bvui::MessageKeyModifiers() & FCONTROL)) SetSel(0, -1);
  return bvui::ControlWindow::PreTranslateMessage(target, msg, wparam, lparam);
}

}  // namespace bvctl
