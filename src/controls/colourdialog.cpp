/*
 * Runs a colour chooser around one chosen colour, `new_`, with its hue, saturation and brightness
 * kept beside it in `hsv_`. Input from the honeycomb, the sliders, the text fields or the screen
 * changes these two, and SyncControls then carries them to the controls, with `syncing_` set so
 * that the resulting change notifications are ignored. `current_` is the colour to compare with,
 * shown in the lower half of the preview, which its parent dialog draws on request.
 * CXColorDialogXP adds a button for choosing no colour and draws that state as a hatch.
 */
#include "controls/colourdialog.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

#include "controls/colourtheme.h"
#include "platform/sys/keyboard.h"
#include "uiseam/texts.h"
#include "ui/win/screenpick.h"

namespace bvctl {

namespace gdi = bvui::gdi;
using bvsys::ResControlKind;

namespace {

constexpr int R(COLORREF c) { return gdi::GetRValue(c); }
constexpr int G(COLORREF c) { return gdi::GetGValue(c); }
constexpr int B(COLORREF c) { return gdi::GetBValue(c); }

const wchar_t* const kChannelNames[6] = {L"Red:", L"Green:", L"Blue:", L"Hue:", L"Sat:", L"Bright:"};
constexpr uint32_t kChannelLabelId = 16700;

// Red, green and blue come from the colour, the other channels from `hsv`, so the caller must pass
// a matching pair. The hue cannot be read back from a grey, which is why it is handed in.
int ChannelValue(COLORREF c, const Hsv& hsv, int channel) {
  switch (channel) {
    case kRed: return R(c);
    case kGreen: return G(c);
    case kBlue: return B(c);
    case kHue: return hsv.hue;
    case kSaturation: return hsv.saturation;
    default: return hsv.brightness;
  }
}

bvsys::ResDialog DialogTemplate() {
  bvsys::ResDialog t{380, 300, 0, 9, "Sans", "Colours", {}};
  auto add = [&t](uint32_t id, ResControlKind kind, int x, int y, int w, int h, const char* text) {
    t.controls.push_back({id, kind, x, y, w, h, 0, text});
  };
  add(kStandardPageId, ResControlKind::kRadioButton, 8, 8, 92, 22, "Standard");
  add(kCustomPageId, ResControlKind::kRadioButton, 104, 8, 92, 22, "Custom");
  // Rows are 34 apart: channel 3 has its label at y 144 and its field at 142. The gap between x 72
  // and 236 is left for the slider that OnInitDialog creates with the same spacing.
  for (int c = 0; c < 6; ++c) {
    // Copies wide characters to char one by one, which holds as long as the channel names are
    // plain ASCII.
    const std::string name(kChannelNames[c], kChannelNames[c] + std::wcslen(kChannelNames[c]));
    add(kChannelLabelId + c, ResControlKind::kStatic, 8, 42 + c * 34, 64, 22, name.c_str());
    add(kChannelEditId + c, ResControlKind::kEdit, 236, 40 + c * 34, 54, 24, "");
  }
  // Takes the label id after the six channels, so ShowPages can cover the labels in one loop of
  // seven.
  add(kChannelLabelId + 6, ResControlKind::kStatic, 8, 248, 64, 22, "Hex:");
  add(kHexTextId, ResControlKind::kEdit, 80, 246, 96, 24, "");
  add(1, ResControlKind::kDefaultButton, 300, 124, 72, 26, "OK");
  add(2, ResControlKind::kButton, 300, 156, 72, 26, "Cancel");
  add(kPickScreenId, ResControlKind::kButton, 300, 188, 72, 26, "Select");
  return t;
}

}  // namespace

// ---- Colour arithmetic ------------------------------------------------------------------

Hsv ToHsv(COLORREF colour, int fallback_hue) {
  const int r = R(colour), g = G(colour), b = B(colour);
  const int high = std::max({r, g, b}), low = std::min({r, g, b});
  Hsv hsv;
  hsv.brightness = static_cast<int>(std::lround(high * 100.0 / 255));
  // Black has no largest component to divide by, so its saturation is set to 0.
  hsv.saturation = high == 0 ? 0 : static_cast<int>(std::lround((high - low) * 100.0 / high));
  // A grey has no hue and would divide by zero below. The caller's hue is kept instead, so a
  // slider dragged through grey does not jump to red.
  if (high == low) {
    hsv.hue = fallback_hue;
    return hsv;
  }
  const double d = high - low;
  double h;
  // Adding 6 before the fmod keeps hues just below red positive: for (255, 0, 128) the term is
  // 5.498, giving 330 degrees.
  if (high == r)
    h = 60 * std::fmod((g - b) / d + 6, 6.0);
  else if (high == g)
    h = 60 * ((b - r) / d + 2);
  else
    h = 60 * ((r - g) / d + 4);
  // Rounding can reach 360, as (255, 0, 1) does with 359.76; the remainder turns that into 0.
  hsv.hue = static_cast<int>(std::lround(h)) % 360;
  return hsv;
}

COLORREF FromHsv(const Hsv& hsv) {
  // Hue 210, saturation 50, brightness 80 gives v 0.8, c 0.4, x 0.2 and m 0.4, then sector 3,
  // hence (102, 153, 204). Whole percentages lose precision: grey 192 becomes 75 percent in ToHsv
  // and comes back as 191.
  const double v = std::clamp(hsv.brightness, 0, 100) / 100.0;
  const double s = std::clamp(hsv.saturation, 0, 100) / 100.0;
  // Hue 360 wraps to 0, so the sector below lies between 0 and 5.
  const double h = std::fmod(std::clamp(hsv.hue, 0, 360), 360) / 60.0;
  const double c = v * s, x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1)), m = v - c;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  auto byte = [m](double f) { return static_cast<uint8_t>(std::lround((f + m) * 255)); };
  return gdi::RGB(byte(r), byte(g), byte(b));
}

COLORREF WithChannel(COLORREF colour, Hsv& hsv, int channel, int value) {
  const auto [low, high] = SliderRangeForMode(channel);
  value = std::clamp(value, low, high);
  // Changing a channel while no colour is chosen starts from black for red, green and blue.
  if (colour == kNoColour) colour = 0;
  int r = R(colour), g = G(colour), b = B(colour);
  switch (channel) {
    case kRed: r = value; break;
    case kGreen: g = value; break;
    case kBlue: b = value; break;
    default: {
      // The colour is rebuilt from `hsv`, which keeps exactly what was set. Brightness 0 gives
      // black, yet hue and saturation survive for the way back up; deriving them from the colour
      // would lose them.
      if (channel == kHue) hsv.hue = value;
      if (channel == kSaturation) hsv.saturation = value;
      if (channel == kBrightness) hsv.brightness = value;
      return FromHsv(hsv);
    }
  }
  const COLORREF out = gdi::RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
  // Here the colour is the exact value and `hsv` follows it, with the old hue passed on in case
  // the result is grey.
  hsv = ToHsv(out, hsv.hue);
  return out;
}

std::wstring HexText(COLORREF colour) {
  // Seven characters and the terminator fill the buffer. Red is written first although COLORREF
  // holds it in the lowest byte: 0x00332211 gives #112233.
  wchar_t text[8];
  std::swprintf(text, 8, L"#%02X%02X%02X", R(colour), G(colour), B(colour));
  return text;
}

std::optional<COLORREF> ParseHexText(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  if (begin < end && text[begin] == L'#') ++begin;
  // A half-typed text such as #12 is refused here, so it changes nothing while the user is still
  // typing.
  if (end - begin != 6) return std::nullopt;
  uint32_t rgb = 0;
  for (size_t i = begin; i < end; ++i) {
    const wchar_t ch = text[i];
    int digit;
    if (ch >= L'0' && ch <= L'9')
      digit = ch - L'0';
    else if (ch >= L'a' && ch <= L'f')
      digit = ch - L'a' + 10;
    else if (ch >= L'A' && ch <= L'F')
      digit = ch - L'A' + 10;
    else
      return std::nullopt;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  // Digits were gathered with red on top, so #FF8000 is 0xFF8000 and splits into 255, 128 and 0;
  // the casts keep the low byte of each shift.
  return gdi::RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

void FillCrossHatch(gdi::DC& dc, const RECT& rect, COLORREF colour) {
  const int w = rect.Width(), h = rect.Height();
  if (w <= 0 || h <= 0) return;
  gdi::Bitmap hatch = gdi::Bitmap::Argb(w, h);
  const uint32_t line = ToArgb(colour), ground = 0xFFFFFFFFu;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The pattern stays put on the window, as a brush's does.
      const int px = rect.left + x, py = rect.top + y;
      // Lines run along both diagonals, 8 pixels apart: (3, 11) is on because the difference is
      // -8, (3, 5) because the sum is 8. Other pixels get opaque white, which covers whatever was
      // drawn below.
      const bool on = ((px - py) % 8 + 8) % 8 == 0 || (px + py) % 8 == 0;
      hatch.SetPixelArgb(x, y, on ? line : ground);
    }
  dc.DrawBitmap(rect.left, rect.top, hatch);
}

// ---- Preview ------------------------------------------------------------------------------

LRESULT ColourPreviewBox::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    // Created even when there is no parent to draw, since the paint context is what marks the area
    // as painted.
    gdi::PaintDC dc(*this);
    bvui::DRAWITEMSTRUCT item;
    item.CtlType = ODT_STATIC;
    item.CtlID = GetDlgCtrlID();
    item.hwndItem = GetSafeHwnd();
    // `dc` and `item` are locals, so the parent may use the pointers only during the message.
    // SendMessage returns after the handling, which makes this work.
    item.hDC = &dc;
    item.rcItem = GetClientRect();
    if (Window* parent = GetParent())
      parent->SendMessage(WM_DRAWITEM, GetDlgCtrlID(), reinterpret_cast<LPARAM>(&item));
    return 0;
  }
  // Claims the background as erased, because the parent's drawing covers the whole box.
  if (msg == WM_ERASEBKGND) return 1;
  return Window::WindowProc(msg, wparam, lparam);
}

// ---- The chooser ----------------------------------------------------------------------

ColourDialog::ColourDialog(COLORREF initial)
    : bvui::CChildDialog(kColourPopupTemplate), current_(initial), new_(initial), hsv_(ToHsv(initial)) {
  SetTemplate(DialogTemplate());
}

void ColourDialog::SetCurrentColour(COLORREF colour) {
  current_ = colour;
  SetNewColour(colour);
}

void ColourDialog::SetNewColour(COLORREF colour) {
  new_ = colour;
  // Choosing no colour leaves `hsv_` untouched, so moving the hue slider afterwards starts from
  // the last saturation and brightness.
  if (colour != kNoColour) hsv_ = ToHsv(colour, hsv_.hue);
  // Channel -1 matches none of the six, so no field is left out.
  SyncControls(-1, true);
  if (preview_.IsWindow()) preview_.Invalidate();
}

void ColourDialog::SyncControls(int except_channel, bool hex_text) {
  // Before the window exists the values are just stored, and OnInitDialog shows them. The second
  // test stops a nested call while the controls are being filled.
  if (!IsWindow() || syncing_) return;
  syncing_ = true;
  const COLORREF shown = new_ == kNoColour ? 0 : new_;
  // No colour selects no cell (a colour the honeycomb does not hold).
  hex_.SelectColor(new_ == kNoColour ? gdi::RGB(1, 2, 3) : new_);
  if (hex_.IsWindow()) hex_.Invalidate();
  for (int c = 0; c < 6; ++c) {
    ColorSlider& slider = sliders_[c];
    if (slider.IsWindow()) {
      slider.SetColor(shown, hsv_.hue);
      // SetColor places the thumb by what the colour alone tells; this places it again by `hsv_`,
      // which can still hold a saturation of 80 for black.
      slider.SetPos(ChannelValue(shown, hsv_, c), true);
      slider.Invalidate();
    }
    // The field being typed in is not rewritten, which would disturb the user's text and caret.
    // `hex_text` does the same for the hex field.
    if (c != except_channel)
      if (bvui::ControlWindow* edit = Control(kChannelEditId + c))
        edit->SetText(new_ == kNoColour ? std::wstring() : std::to_wstring(ChannelValue(shown, hsv_, c)));
  }
  if (hex_text)
    if (bvui::ControlWindow* edit = Control(kHexTextId)) edit->SetText(new_ == kNoColour ? L"" : HexText(new_));
  syncing_ = false;
}

void ColourDialog::SelectPage(int page) {
  // Values other than 1 select the honeycomb page.
  page_ = page == 1 ? 1 : 0;
  ShowPages();
}

void ColourDialog::ShowPages() {
  // Called too early, the page number is still kept in `page_`, and OnInitDialog shows that page.
  if (!IsWindow()) return;
  const bool custom = page_ == 1;
  hex_.ShowWindow(custom ? SW_HIDE : SW_SHOW);
  for (int c = 0; c < 6; ++c) {
    sliders_[c].ShowWindow(custom ? SW_SHOW : SW_HIDE);
    if (auto* w = Control(kChannelEditId + c)) w->ShowWindow(custom ? SW_SHOW : SW_HIDE);
  }
  // Seven labels: the six channels and the one beside the hex field.
  for (int c = 0; c < 7; ++c)
    if (auto* w = Control(kChannelLabelId + c)) w->ShowWindow(custom ? SW_SHOW : SW_HIDE);
  if (auto* w = Control(kHexTextId)) w->ShowWindow(custom ? SW_SHOW : SW_HIDE);
  if (auto* w = Control(kStandardPageId)) w->SetCheck(!custom);
  if (auto* w = Control(kCustomPageId)) w->SetCheck(custom);
}

bool ColourDialog::OnInitDialog() {
  picking_ = false;
  hex_.Create(this, {pages_.left + 2, pages_.top, pages_.left + 284, pages_.top + 240}, kHexPickerId);
  for (int c = 0; c < 6; ++c) {
    ColorSlider& slider = sliders_[c];
    // Mode and range must be in place before SyncControls below, whose SetColor and SetPos depend
    // on them.
    slider.SetMode(c);
    slider.Create(this, {76, 38 + c * 34, 230, 68 + c * 34}, kChannelSliderId + c);
    slider.SetRangeForMode(c);
  }
  preview_.Create(this, {300, pages_.top, 372, pages_.top + 80}, kColourPreviewId);
  SyncControls(-1, true);
  ShowPages();
  return true;
}

void ColourDialog::OnDrawItem(uint32_t id, bvui::DRAWITEMSTRUCT& item) {
  if (id != kColourPreviewId || item.hDC == nullptr) return;
  const RECT& r = item.rcItem;
  // With an odd height the lower half takes the extra pixel: 81 splits into 40 and 41. No colour
  // is drawn as white in either half.
  const int h = r.Height() / 2;
  gdi::DC& dc = *item.hDC;
  dc.FillSolidRect({r.left, r.top, r.right, r.top + h}, new_ == kNoColour ? 0xFFFFFF : new_);
  dc.FillSolidRect({r.left, r.top + h, r.right, r.bottom}, current_ == kNoColour ? 0xFFFFFF : current_);
}

void ColourDialog::BeginScreenPick() {
  if (picking_ || !IsWindow()) return;
  picking_ = true;
  // Moving over the screen changes `new_` continuously, so the colour from before is kept for a
  // cancelled pick.
  before_pick_ = new_;
  // With the capture, mouse messages keep coming here while the pointer is over other windows.
  SetCapture();
}

void ColourDialog::EndScreenPick(bool keep) {
  if (!picking_) return;
  // Cleared before the capture is released, so messages caused by the release find the pick
  // already over.
  picking_ = false;
  ReleaseCapture();
  if (!keep) SetNewColour(before_pick_);
}

void ColourDialog::PickAt(POINT screen) {
  if (!picking_) return;
  // A point whose pixel cannot be read leaves the last colour standing.
  if (const auto colour = bvui::ScreenPixel(screen)) SetNewColour(*colour);
}

void ColourDialog::OnChannelEdit(int channel) {
  if (syncing_) return;
  const std::wstring text = GetDlgItemText(kChannelEditId + channel);
  wchar_t* end = nullptr;
  // An empty text gives 0 with `end` at the terminator, just like a real zero, so the test below
  // has to ask for emptiness separately.
  const long value = std::wcstol(text.c_str(), &end, 10);
  // A field being typed in (empty, or not a number yet) changes nothing.
  if (text.empty() || end == nullptr || *end != L'\0') return;
  // The value is limited as a long before it is narrowed to int; WithChannel then clamps it to the
  // channel. Thus -5 arrives as -1 and ends at the lower limit, and 999999 arrives as 1000.
  new_ = WithChannel(new_, hsv_, channel, static_cast<int>(std::clamp(value, -1L, 1000L)));
  SyncControls(channel, true);
  preview_.Invalidate();
}

void ColourDialog::OnHexEdit() {
  if (syncing_) return;
  const auto colour = ParseHexText(GetDlgItemText(kHexTextId));
  if (!colour) return;
  new_ = *colour;
  // The previous hue is passed on, so typing a grey leaves the hue slider where it was.
  hsv_ = ToHsv(new_, hsv_.hue);
  // The hex field keeps the text as typed, such as lower-case digits or a missing #.
  SyncControls(-1, false);
  preview_.Invalidate();
}

bool ColourDialog::PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // Escape may be addressed to a child window that has the focus; catching it here ends the pick
  // before CChildDialog sees the key.
  if (picking_ && msg == WM_KEYDOWN && wparam == VK_ESCAPE) {
    EndScreenPick(false);
    return true;
  }
  return CChildDialog::PreTranslateMessage(target, msg, wparam, lparam);
}

LRESULT ColourDialog::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_DRAWITEM:
      // The wparam carries the control id and the lparam a pointer to the draw item, which is
      // valid during this call.
      if (lparam != 0) OnDrawItem(static_cast<uint32_t>(wparam), *reinterpret_cast<bvui::DRAWITEMSTRUCT*>(lparam));
      return 1;
    case kHexColourMessage:
      SetNewColour(static_cast<COLORREF>(wparam));
      return 0;
    case WM_HSCROLL:
      // The lparam is the handle of the slider that moved, which tells the channel. Moves made by
      // SyncControls are left out through `syncing_`.
      for (int c = 0; c < 6; ++c)
        if (sliders_[c].IsWindow() && static_cast<HWND>(lparam) == sliders_[c].GetSafeHwnd() && !syncing_) {
          new_ = WithChannel(new_, hsv_, c, sliders_[c].GetPos());
          SyncControls(c, true);
          if (auto* edit = Control(kChannelEditId + c)) {
            // SyncControls skipped this channel's field, so it is written here, with the flag set
            // to keep its change notification from reaching WithChannel a second time.
            syncing_ = true;
            edit->SetText(std::to_wstring(ChannelValue(new_, hsv_, c)));
            syncing_ = false;
          }
          preview_.Invalidate();
        }
      return 0;
    case WM_MOUSEMOVE:
      // With the capture held, client coordinates can be negative; the macros keep the sign, and
      // ClientToScreen gives the true point.
      if (picking_) PickAt(ClientToScreen({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
      break;
    case WM_LBUTTONDOWN:
      if (picking_) {
        // Reads the colour once more at the click itself, as the last mouse move may have been
        // elsewhere, then keeps it.
        PickAt(ClientToScreen({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}));
        EndScreenPick(true);
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (picking_ && wparam == VK_ESCAPE) {
        EndScreenPick(false);
        return 0;
      }
      break;
    case WM_COMMAND: {
      const uint32_t id = LOWORD(wparam);
      const uint16_t code = HIWORD(wparam);
      if (code == BN_CLICKED && id == kStandardPageId) return SelectPage(0), 0;
      if (code == BN_CLICKED && id == kCustomPageId) return SelectPage(1), 0;
      if (code == BN_CLICKED && id == kPickScreenId) return BeginScreenPick(), 0;
      if (code == EN_CHANGE && id >= kChannelEditId && id < kChannelEditId + 6)
        return OnChannelEdit(static_cast<int>(id - kChannelEditId)), 0;
      if (code == EN_CHANGE && id == kHexTextId) return OnHexEdit(), 0;
      // Enter or Escape while picking ends the pick, not the dialog.
      if (picking_ && (id == 1 || id == 2)) return EndScreenPick(id == 1), 0;
      break;
    }
    case WM_DESTROY:
      // A dialog destroyed during a pick must give up the mouse capture; the pick counts as
      // cancelled.
      if (picking_) EndScreenPick(false);
      break;
    default: break;
  }
  return CChildDialog::WindowProc(msg, wparam, lparam);
}

// ---- The hosted page ------------------------------------------------------------------

CXColorDialogXP::CXColorDialogXP() : ColourDialog(0) {
  SetForwardToParent(true);
  // Only the new colour becomes grey; `current_` stays 0 until SetColours or SetCurrentColour sets
  // it.
  ColourDialog::SetNewColour(gdi::RGB(192, 192, 192));
}

void CXColorDialogXP::SetColours(COLORREF colour, bool show_none) {
  SetCurrentColour(colour);
  show_none_ = show_none;
  // Before the button exists the flag is merely stored, and OnInitDialog applies it.
  if (none_button_.IsWindow()) none_button_.ShowWindow(show_none_ ? SW_SHOW : SW_HIDE);
}

bool CXColorDialogXP::OnInitDialog() {
  ColourDialog::OnInitDialog();
  const RECT a = PagesRect();
  // A strip 20 high, 8 below the pages. The test below asks for 40 under the pages, leaving 12
  // below the button, and enlarges the dialog when it has less.
  none_button_.Create(this, {a.left, a.bottom + 8, a.right, a.bottom + 28}, kNoColourButtonId,
                      ::LoadStringText(kNoColourText));
  none_button_.SetText(::LoadStringText(kNoColourText));
  none_button_.ShowWindow(SW_SHOW);
  const RECT client = GetClientRect();
  if (client.bottom < a.bottom + 40) {
    const RECT placed = GetWindowRect();
    MoveWindow({placed.left, placed.top, placed.left + client.Width(), placed.top + a.bottom + 40 - client.top});
  }
  if (!show_none_) none_button_.ShowWindow(SW_HIDE);
  return true;
}

void CXColorDialogXP::OnDrawItem(uint32_t id, bvui::DRAWITEMSTRUCT& item) {
  ColourDialog::OnDrawItem(id, item);
  if (id != kColourPreviewId || item.hDC == nullptr) return;
  // With both colours present the base class has drawn everything, and no frame is added.
  if (GetCurrentColour() != kNoColour && GetNewColour() != kNoColour) return;
  const RECT& r = item.rcItem;
  const int h = r.Height() / 2;
  // These rectangles start at (0, 0), which matches `r` because the preview passes its client
  // rectangle. The hatch covers the white that the base class put there.
  if (GetNewColour() == kNoColour) FillCrossHatch(*item.hDC, {0, 0, r.Width(), h}, kNoColourHatch);
  if (GetCurrentColour() == kNoColour) FillCrossHatch(*item.hDC, {0, h, r.Width(), r.Height()}, kNoColourHatch);
  item.hDC->FrameRect(r, gdi::Brush{gdi::RGB(64, 64, 64)});
}

LRESULT CXColorDialogXP::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND && LOWORD(wparam) == kNoColourButtonId && HIWORD(wparam) == BN_CLICKED) {
    // Just the new colour is cleared; the lower half of the preview goes on showing the current
    // one.
    SetNewColour(kNoColour);
    return 0;
  }
  return ColourDialog::WindowProc(msg, wparam, lparam);
}

}  // namespace bvctl
