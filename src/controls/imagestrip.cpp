/*
 * Runs two child-window containers. In the strip, a button's WM_COMMAND arrives at OnCommand,
 * which turns the control id into an index, and OnButtonClicked settles the check marks before it
 * tells the owner. In the scrollpad, bar, key and wheel input that moves a position ends in
 * Redraw, which shifts the children and then reports a change of cell. The two bars hold the
 * scroll positions, and column and row are derived from them. Setup does nothing before the window
 * exists and takes the page size from a child, so create the pad, add its children, then call it.
 */
#include "controls/imagestrip.h"

#include <algorithm>

#include "controls/colourtheme.h"
#include "platform/sys/keyboard.h"
#include "ui/win/ownerdraw.h"
#include "ui/win/zorder.h"

namespace bvctl {

namespace gdi = bvui::gdi;

namespace {

constexpr uint32_t WM_SETREDRAW = 0x000B;

RECT Offset(const RECT& r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Moves a window to (x, y) in its parent, keeping its size.
void MoveTo(bvui::Window& window, int x, int y) {
  const RECT r = window.GetWindowRect();
  window.MoveWindow(RECT{x, y, x + r.Width(), y + r.Height()});
}

}  // namespace

// ---- CImageStrip ------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(CImageStrip, bvui::Window)
  map.On(WM_PAINT, &CImageStrip::OnPaint);
  map.On(WM_SETFOCUS, &CImageStrip::OnSetFocus);
  map.On(WM_LBUTTONDOWN, &CImageStrip::OnLButtonDown);
  map.On(WM_COMMAND, &CImageStrip::OnCommand);
BV_END_MESSAGE_MAP()

CImageStrip::CImageStrip() : base_colour_(gdi::GetSysColor(gdi::COLOR_BTNFACE)) {}

// Child windows go before their parent, while buttons_ still owns the objects behind them.
CImageStrip::~CImageStrip() {
  DestroyButtons();
  DestroyWindow();
}

// A slot can be null (AddButton stores whatever CreateButton gave) or hold a button whose window
// was never made, hence both tests here and in the other loops. Windows are destroyed before
// clear() frees their objects.
void CImageStrip::DestroyButtons() {
  for (auto& button : buttons_)
    if (button && button->IsWindow()) button->DestroyWindow();
  buttons_.clear();
}

bool CImageStrip::Create(bvui::Window* parent, uint32_t id, uint32_t, const RECT& rect) {
  if (!bvui::Window::Create(parent, rect, id)) return false;
  ModifyStyle(0, WS_CHILD | WS_CLIPCHILDREN);
  ShowWindow(SW_SHOW);
  return true;
}

bool CImageStrip::CreateInPlace(bvui::Window* parent, uint32_t id, uint32_t ignored, bvui::Window& placeholder) {
  if (!Create(parent, id, ignored, placeholder.GetWindowRect())) return false;
  bvui::PlaceAfterSibling(*this, placeholder);
  // Hidden only once the strip exists, so a failed creation leaves the placeholder as it was.
  placeholder.ShowWindow(SW_HIDE);
  return true;
}

std::unique_ptr<CImageButton> CImageStrip::CreateButton() { return std::make_unique<CImageButton>(); }

CImageButton* CImageStrip::AddButton(uint32_t index, const std::wstring& caption, const RECT& rect, uint32_t,
                                     int normal, int pressed, int hot, int disabled) {
  // An index past the end is cut back to the count, so no gaps arise: with 2 buttons, index 7
  // becomes 2. The corrected value also decides the control id and the first check below.
  if (index >= buttons_.size()) {
    index = static_cast<uint32_t>(buttons_.size());
    buttons_.emplace_back();
  }
  // The old window goes before its object, and before the new button takes the same control id.
  // Pointers kept from an earlier call for this slot are dead afterwards.
  if (auto& old = buttons_[index]) {
    if (old->IsWindow()) old->DestroyWindow();
    old.reset();
  }
  buttons_[index] = CreateButton();
  CImageButton* button = buttons_[index].get();
  if (!button) return nullptr;
  // A button whose window could not be made keeps its slot and is still returned, so a non-null
  // answer does not prove that a window exists.
  if (!button->Create(this, rect, kFirstButtonId + index, caption)) return button;
  // A double click on a button is told apart from two clicks.
  button->ModifyStyle(0, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | bvui::BS_NOTIFY);
  if (font_) button->SetFont(*font_);
  button->SetTransparentColour(transparent_);
  if (!text_only_) button->SetImageOffset(image_offset_);
  button->SetColours(base_colour_, bright_, 0, dark_);
  button->SetTextAlign(text_only_ ? kTextOnlyAlign : text_align_);
  if (button->GetFlags() != flags_) button->SetFlags(flags_);
  if (normal != 0 && !text_only_) button->SetImage(normal, pressed, hot, disabled);
  if (exclusive_) button->SendMessage(bvui::BM_SETCHECK, index == 0 ? bvui::BST_CHECKED : bvui::BST_UNCHECKED);
  return button;
}

CImageButton* CImageStrip::GetButton(uint32_t index) const {
  return index < buttons_.size() ? buttons_[index].get() : nullptr;
}

std::wstring CImageStrip::GetButtonText(uint32_t index) const {
  const CImageButton* button = GetButton(index);
  return button && button->IsWindow() ? button->GetWindowText() : std::wstring();
}

// Any non-zero check state counts as checked.
int CImageStrip::GetChecked() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i] && buttons_[i]->IsWindow() && buttons_[i]->SendMessage(bvui::BM_GETCHECK) != 0)
      return static_cast<int>(i);
  return -1;
}

// Sets this one button and tells the owner nothing; an index out of range is ignored.
void CImageStrip::SetChecked(uint32_t index) {
  CImageButton* button = GetButton(index);
  if (button && button->IsWindow()) button->SendMessage(bvui::BM_SETCHECK, bvui::BST_CHECKED);
}

// SetFont only stores the pointer, so buttons that already exist need this call to take up a new
// font.
void CImageStrip::ApplyFont() {
  const gdi::Font standard{L"Tahoma", 8};
  for (auto& button : buttons_)
    if (button && button->IsWindow()) button->SetFont(font_ ? *font_ : standard);
}

// Resets both factors besides the colour: dark_ becomes 223, where a new strip starts with 215, so
// even passing the present colour can change what the buttons are given.
void CImageStrip::SetBaseColour(COLORREF colour, uint32_t, uint32_t, uint32_t) {
  base_colour_ = colour;
  bright_ = 304;
  dark_ = 223;
  for (auto& button : buttons_)
    if (button && button->IsWindow()) button->SetColours(colour, bright_, 0, dark_);
}

uint32_t CImageStrip::ModifyFlags(uint32_t add, uint32_t remove) {
  // Removal comes first, so a bit named in both arguments ends up set. From 0x1F3, adding 0x4 and
  // removing 0x3 gives 0x1F4.
  flags_ = add | (flags_ & ~remove);
  for (auto& button : buttons_)
    if (button && button->IsWindow() && button->GetFlags() != flags_) button->SetFlags(flags_);
  return flags_;
}

void CImageStrip::SetImageOffset(POINT offset) {
  image_offset_ = offset;
  for (auto& button : buttons_)
    if (button && button->IsWindow() && button->GetImageOffset() != offset) button->SetImageOffset(offset);
}

void CImageStrip::InvalidateButtons() {
  for (auto& button : buttons_)
    if (button && button->IsWindow()) button->Invalidate();
}

// Walks the buttons with a running position; those without a window take no place. With 20x20
// buttons, start (0, 0), step (20, 0), xLimit 50, yLimit 0 and rowStep 25, the first two land at x
// 0 and 20; the third would end at 60, so it goes to (0, 25).
RECT CImageStrip::Layout(RECT& out, int x0, int y0, int dx, int dy, int xLimit, int yLimit, int columnStep,
                         int rowStep, int) {
  out = GetClientRect();
  int x = x0, y = y0;
  for (auto& button : buttons_) {
    if (!button || !button->IsWindow()) continue;
    const RECT r = button->GetWindowRect();
    const int w = r.Width(), h = r.Height();
    int px = x, py;
    // Stepping right tests the button's far edge, and touching the limit already wraps; stepping
    // left tests its near edge. The row wrap comes first because the y it changes is what the
    // column test below reads.
    if (xLimit != x0 && ((dx > 0 && x + w >= xLimit) || (dx < 0 && x < xLimit))) {
      y += rowStep;
      px = x0;
    }
    if (yLimit != y0 && ((dy > 0 && y + h >= yLimit) || (dy < 0 && y < yLimit))) {
      px += columnStep;
      py = y0;
      y = y0;
    } else {
      py = y;
    }
    MoveTo(*button, px, py);
    // Touching the edge also grows the rectangle, leaving one spare pixel: a button ending at 100
    // in a width of 100 makes it 101.
    if (px + w >= out.right) out.right = px + w + 1;
    if (py + h >= out.bottom) out.bottom = py + h + 1;
    x = px + dx;
    y = py + dy;
  }
  const RECT place = GetWindowRect();
  MoveWindow(RECT{place.left, place.top, place.left + out.Width(), place.top + out.Height()});
  return out;
}

LRESULT CImageStrip::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  // WS_CLIPCHILDREN, set in Create, keeps this fill off the buttons.
  dc.FillSolidRect(GetClientRect(), ThemeFace());
  return 0;
}

LRESULT CImageStrip::OnSetFocus(WPARAM, LPARAM) {
  if (bvui::Window* parent = GetParent()) parent->SetFocus();
  return 0;
}

LRESULT CImageStrip::OnLButtonDown(WPARAM, LPARAM) {
  if (bvui::Window* parent = GetParent()) parent->SetFocus();
  return 0;
}

LRESULT CImageStrip::OnCommand(WPARAM w, LPARAM l) {
  const uint32_t id = LOWORD(w), code = HIWORD(w);
  // Id 16115 gives index 2. Double clicks arrive because AddButton sets BS_NOTIFY; other codes and
  // foreign ids go to the default handling.
  if (id >= kFirstButtonId && id <= kLastButtonId && (code == BN_CLICKED || code == bvui::BN_DOUBLECLICKED)) {
    OnButtonClicked(id - kFirstButtonId, code == bvui::BN_DOUBLECLICKED);
    return 0;
  }
  return DefWindowProc(WM_COMMAND, w, l);
}

void CImageStrip::OnButtonClicked(uint32_t index, bool doubleClick) {
  HWND receiver = notify_wnd_;
  if (!receiver && GetParent()) receiver = GetParent()->GetSafeHwnd();
  // Done before the owner is told, so that GetChecked already answers with the new button. The
  // index test keeps an id without a button from unchecking the whole group.
  if (exclusive_ && index < buttons_.size())
    for (size_t i = 0; i < buttons_.size(); ++i)
      if (buttons_[i] && buttons_[i]->IsWindow())
        buttons_[i]->SendMessage(bvui::BM_SETCHECK, i == index ? bvui::BST_CHECKED : bvui::BST_UNCHECKED);
  if (!receiver) return;
  if (notify_code_ != 0) {
    // The record lives on the stack, which is why it is sent and not posted; the receiver must
    // copy what it wants to keep. No member is read after the send.
    NMIMAGESTRIP record;
    record.hdr.hwndFrom = GetSafeHwnd();
    record.hdr.idFrom = GetDlgCtrlID();
    record.hdr.code = notify_code_;
    record.index = static_cast<int32_t>(index);
    record.doubleClick = doubleClick ? 1 : 0;
    bvui::SendMessage(receiver, WM_NOTIFY, static_cast<WPARAM>(notify_code_), reinterpret_cast<LPARAM>(&record));
    return;
  }
  // These messages are posted, so the owner handles them after this click is finished.
  const uint16_t id = static_cast<uint16_t>(GetDlgCtrlID());
  if (!doubleClick) {
    bvui::PostMessage(receiver, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  } else {
    const CImageButton* button = GetButton(index);
    bvui::PostMessage(receiver, WM_COMMAND, MAKEWPARAM(id, bvui::BN_DOUBLECLICKED),
                      button ? static_cast<LPARAM>(button->GetSafeHwnd()) : 0);
  }
}

// ---- CImageScrollpad --------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(CImageScrollpad, bvui::Window)
  map.On(WM_CREATE, &CImageScrollpad::OnCreate);
  map.On(WM_PAINT, &CImageScrollpad::OnPaint);
  map.On(WM_SETFOCUS, &CImageScrollpad::OnSetFocus);
  map.On(WM_HSCROLL, &CImageScrollpad::OnHScroll);
  map.On(WM_VSCROLL, &CImageScrollpad::OnVScroll);
  map.On(WM_MOUSEWHEEL, &CImageScrollpad::OnMouseWheel);
  map.On(WM_KEYDOWN, &CImageScrollpad::OnKeyDown);
  map.On(WM_SIZE, &CImageScrollpad::OnSize);
BV_END_MESSAGE_MAP()

CImageScrollpad::CImageScrollpad() = default;

CImageScrollpad::~CImageScrollpad() {
  hbar_.DestroyWindow();
  vbar_.DestroyWindow();
  DestroyWindow();
}

bool CImageScrollpad::Create(bvui::Window* parent, uint32_t id, uint32_t styles, const RECT& rect) {
  if (!bvui::Window::Create(parent, rect, id)) return false;
  ModifyStyle(0, styles | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP);
  ShowWindow((styles & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
  return true;
}

bool CImageScrollpad::CreateInPlace(bvui::Window* parent, uint32_t id, uint32_t styles,
                                    bvui::Window& placeholder) {
  if (!Create(parent, id, styles, placeholder.GetWindowRect())) return false;
  bvui::PlaceAfterSibling(*this, placeholder);
  placeholder.ShowWindow(SW_HIDE);
  return true;
}

LRESULT CImageScrollpad::OnCreate(WPARAM, LPARAM) {
  // Answering -1 to WM_CREATE makes the creation fail, so a pad that exists has both bars.
  if (!hbar_.Create(this, RECT{0, 0, 1, kBarSize}) || !vbar_.Create(this, RECT{0, 0, kBarSize, 1})) return -1;
  hbar_.ShowWindow(SW_HIDE);
  vbar_.ShowWindow(SW_HIDE);
  return 0;
}

std::vector<bvui::Window*> CImageScrollpad::ScrolledChildren() const {
  std::vector<bvui::Window*> out;
  for (bvui::Window* child : bvui::ChildWindowsOf(*this))
    if (child != &hbar_ && child != &vbar_) out.push_back(child);
  return out;
}

// With a 200x100 client area and both bars shown, the horizontal one covers x 0 to 184 and the
// vertical one y 0 to 84, leaving the corner free. A hidden bar is parked just outside the client
// area. Both are raised so that scrolled children do not cover them.
void CImageScrollpad::PlaceBars() {
  if (!IsWindow()) return;
  const RECT client = GetClientRect();
  const int right = client.right - (vbar_shown_ ? kBarSize : 0);
  const int bottom = client.bottom - (hbar_shown_ ? kBarSize : 0);
  hbar_.MoveWindow(RECT{client.left, bottom, right, bottom + kBarSize});
  vbar_.MoveWindow(RECT{right, client.top, right + kBarSize, bottom});
  hbar_.ShowWindow(hbar_shown_ ? SW_SHOW : SW_HIDE);
  vbar_.ShowWindow(vbar_shown_ ? SW_SHOW : SW_HIDE);
  bvui::BringToTop(hbar_);
  bvui::BringToTop(vbar_);
}

void CImageScrollpad::Setup(int cellWidth, int cellHeight, int contentWidth, int contentHeight) {
  if (!IsWindow()) return;
  const std::vector<bvui::Window*> children = ScrolledChildren();
  const RECT page = children.empty() ? RECT{} : children.front()->GetWindowRect();
  cell_width_ = cellWidth;
  cell_height_ = cellHeight;
  // Taken before the ranges change, because the children are still placed for these positions;
  // ScrollChildren below makes up any difference the clamping causes.
  const int px = hbar_.GetPos(), py = vbar_.GetPos();
  hbar_.SetScrollInfo(0, contentWidth, page.Width(), px);
  vbar_.SetScrollInfo(0, contentHeight, page.Height(), py);
  // The last position a bar takes shows its last page.
  for (bvui::ScrollBar* bar : {&hbar_, &vbar_}) {
    // With a maximum of 500 and a page of 200 the last position is 301. The outer max covers a
    // page larger than the range.
    const int top = std::max(bar->Minimum(), bar->Page() > 0 ? bar->Maximum() - bar->Page() + 1 : bar->Maximum());
    if (bar->GetPos() > top) bar->SetPos(top);
  }
  const RECT window = GetWindowRect();
  hbar_shown_ = contentWidth > window.Width();
  vbar_shown_ = contentHeight > window.Height();
  PlaceBars();
  ScrollChildren(px, py, hbar_.GetPos() - px, vbar_.GetPos() - py);
  // Silent, since the owner is the one calling Setup and can read GetCell afterwards.
  UpdateCell(false);
}

// Keeps each child displaced by minus the position's remainder within a cell. With cells of 50,
// going from 40 to 60 moves the children by 40 - 10 = 30 to the right, while the column goes from
// 0 to 1. A move by whole cells shifts nothing.
void CImageScrollpad::ScrollChildren(int px, int py, int dpx, int dpy) {
  const int cw = CellW(), ch = CellH();
  const int sx = px % cw - (px + dpx) % cw;
  const int sy = py % ch - (py + dpy) % ch;
  if (sx == 0 && sy == 0) return;
  for (bvui::Window* child : ScrolledChildren()) child->MoveWindow(Offset(child->GetWindowRect(), sx, sy));
}

void CImageScrollpad::UpdateCell(bool notify) {
  const int column = hbar_.GetPos() / CellW(), row = vbar_.GetPos() / CellH();
  const bool changed = column != column_ || row != row_;
  // Stored before the message goes out, so an owner calling GetCell in its handler gets the new
  // cell.
  column_ = column;
  row_ = row;
  if (!changed || !notify) return;
  HWND receiver = notify_wnd_;
  if (!receiver && GetParent()) receiver = GetParent()->GetSafeHwnd();
  if (receiver) bvui::SendMessage(receiver, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), 0), 0);
}

int CImageScrollpad::ComputeScrollPos(int code, int thumb, bvui::ScrollBar& bar, int lineStep) {
  const int minimum = bar.Minimum(), maximum = bar.Maximum(), page = bar.Page();
  int pos = bar.GetPos();
  // The horizontal code names serve both directions, as the vertical ones have the same values.
  // Codes not listed leave the position alone.
  switch (code) {
    case SB_LINELEFT: pos -= lineStep; break;
    case SB_LINERIGHT: pos += lineStep; break;
    case SB_PAGELEFT: pos -= page / 2; break;
    case SB_PAGERIGHT: pos += page / 2; break;
    case SB_THUMBTRACK: pos = thumb; break;
    case SB_TOP: pos = minimum; break;
    case SB_BOTTOM: pos = maximum; break;
    default: break;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  pos = std::clamp(pos, minimum, std::max(minimum, maximum));
  // As a scroll bar takes it: no further than its last page.
  const int top = std::max(minimum, page > 0 ? maximum - page + 1 : maximum);
  bar.SetPos(std::min(pos, top));
  return bar.GetPos();
}

// Painting is held off while the children move and the owner swaps content, so both appear in one
// step. What changed meanwhile was not drawn, hence the invalidation of pad and children;
// UpdateWindow paints at once, without waiting for the queue.
void CImageScrollpad::Redraw(int px, int py, int dpx, int dpy) {
  SendMessage(WM_SETREDRAW, 0);
  ScrollChildren(px, py, dpx, dpy);
  UpdateCell(true);
  SendMessage(WM_SETREDRAW, 1);
  if (!IsWindow()) return;  // the owner may have closed the pad
  Invalidate();
  for (bvui::Window* child : bvui::ChildWindowsOf(*this)) child->Invalidate();
  UpdateWindow();
}

LRESULT CImageScrollpad::OnScroll(bool vertical, WPARAM w) {
  bvui::ScrollBar& bar = vertical ? vbar_ : hbar_;
  // Read before ComputeScrollPos, which moves the bar itself.
  const int px = hbar_.GetPos(), py = vbar_.GetPos();
  // A quarter of a cell, 12 for a cell of 50, and at least 1 so that small or unset cells still
  // scroll.
  const int line = std::max(1, (vertical ? cell_height_ : cell_width_) / 4);
  const int code = LOWORD(w);
  // Asked of the bar because the message carries only 16 bits of the position.
  const int thumb = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? bar.TrackPos() : 0;
  const int now = ComputeScrollPos(code, thumb, bar, line);
  const int old = vertical ? py : px;
  if (now != old) Redraw(px, py, vertical ? 0 : now - old, vertical ? now - old : 0);
  return 0;
}

LRESULT CImageScrollpad::OnMouseWheel(WPARAM w, LPARAM l) {
  const int px = hbar_.GetPos(), py = vbar_.GetPos();
  const int step = CellH() / 2;
  // Only the sign of the wheel delta counts. With cells of 50 at position 10, a turn up asks for
  // -15 and is clamped to the minimum.
  const int wanted = GET_WHEEL_DELTA_WPARAM(w) > 0 ? py - step : py + step;
  const int minimum = vbar_.Minimum(), maximum = vbar_.Maximum(), page = vbar_.Page();
  const int top = std::max(minimum, page > 0 ? maximum - page + 1 : maximum);
  vbar_.SetPos(std::clamp(wanted, minimum, top));
  const int now = vbar_.GetPos();
  if (now == py) return 1;
  Redraw(px, py, 0, now - py);
  return DefWindowProc(WM_MOUSEWHEEL, w, l);
}

// Translates keys into scroll codes, so they share the clamping and redrawing of the bars. Home
// and End act on the vertical bar only.
LRESULT CImageScrollpad::OnKeyDown(WPARAM key, LPARAM l) {
  int code = -1;
  bool vertical = true;
  switch (key) {
    case VK_UP: code = SB_LINELEFT; break;
    case VK_DOWN: code = SB_LINERIGHT; break;
    case VK_LEFT: code = SB_LINELEFT; vertical = false; break;
    case VK_RIGHT: code = SB_LINERIGHT; vertical = false; break;
    case VK_PRIOR: code = SB_PAGELEFT; break;
    case VK_NEXT: code = SB_PAGERIGHT; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: return DefWindowProc(WM_KEYDOWN, key, l);
  }
  return OnScroll(vertical, MAKEWPARAM(static_cast<uint16_t>(code), 0));
}

LRESULT CImageScrollpad::OnSize(WPARAM, LPARAM) {
  // Only moves the bars; whether they show is decided in Setup, from the size the pad had then.
  PlaceBars();
  return 0;
}

LRESULT CImageScrollpad::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  dc.FillSolidRect(GetClientRect(), ThemeFace());
  return 0;
}

// Unlike the strip, the pad keeps the focus, which OnKeyDown needs to receive keys.
LRESULT CImageScrollpad::OnSetFocus(WPARAM, LPARAM) { return 0; }

}  // namespace bvctl
