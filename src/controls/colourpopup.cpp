/*
 * Runs a drop-down colour field whose popup window hosts a colour page. Opening hands the field's
 * colour to the page; the popup's close callback then fetches the result, notifies the parent and
 * repaints. The popup window is destroyed afterwards, through a posted message. Two colours are
 * held, one to show and one to start the page with: the setters write both, and disabling the
 * field keeps the real one in the second.
 */
#include "controls/colourpopup.h"

#include "platform/sys/keyboard.h"
#include "platform/sys/regmsg.h"
#include "ui/gdi/gdi.h"

namespace bvctl {

namespace gdi = bvui::gdi;

namespace {
const uint32_t kPickerMessage = bvsys::RegisterWindowMessageW(L"QUORVANT7_7C37DFC4-2002-46F9-96CF-FCD1DB1E7CFF");
constexpr COLORREF kSilver = gdi::RGB(192, 192, 192);
constexpr WPARAM kKeyF4 = 0x73;
// Posted to the picker by the popup's close: the popup window is taken
// down once its closing has run to its end.
constexpr uint32_t kTakeDownPopup = WM_USER + 0x124;
}  // namespace

uint32_t ColourPickerMessage() { return kPickerMessage; }

bool CXColorMenuXP::KeepOpen(Window* /*new_window*/) {
  auto* page = dynamic_cast<CXColorDialogXP*>(GetChildDialog());
  return page != nullptr && page->IsPickingFromScreen();
}

CXColorPickerXP::CXColorPickerXP()
    : shown_(gdi::RGB(255, 0, 0)),
      colour_(gdi::GetSysColor(gdi::COLOR_BTNFACE)),
      popup_(std::make_unique<CXColorMenuXP>()),
      dialog_(std::make_unique<CXColorDialogXP>()) {}

CXColorPickerXP::~CXColorPickerXP() {
  // Taking the popup down now tells nobody: the parent may be gone.
  if (popup_) popup_->SetCloseCallback(nullptr, nullptr), popup_->DestroyPopup();
  if (dialog_ && dialog_->IsWindow()) dialog_->DestroyWindow();
}

void CXColorPickerXP::SetColour(COLORREF colour) {
  shown_ = colour_ = colour;
  Redraw();
}

// Loading stores and repaints but tells the parent nothing, unlike a choice made in the popup.
void CXColorPickerXP::Exchange(bool save, COLORREF& value) {
  if (save) {
    value = shown_;
    return;
  }
  shown_ = colour_ = value;
  Redraw();
}

void CXColorPickerXP::Redraw() {
  if (!IsWindow()) return;
  Invalidate();
  UpdateWindow();
}

void CXColorPickerXP::Paint() {
  gdi::PaintDC dc(*this);
  const RECT r = GetClientRect();
  const COLORREF fill = IsWindowEnabled() ? shown_ : gdi::GetSysColor(gdi::COLOR_GRAYTEXT);
  dc.FrameRect(r, gdi::Brush{HasFocus() ? gdi::RGB(0, 0, 0) : gdi::RGB(160, 160, 160)});
  const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (fill == kNoColour)
    FillCrossHatch(dc, inner, kNoColourHatch);
  else
    dc.FillSolidRect(inner, fill);
}

void CXColorPickerXP::ShowColourPopup() {
  if (!IsWindow()) return;
  const POINT top_left = ClientToScreen({0, 0});
  const RECT client = GetClientRect();
  if (!popup_) popup_ = std::make_unique<CXColorMenuXP>();
  if (!dialog_) dialog_ = std::make_unique<CXColorDialogXP>();
  // The window of the last opening may still exist if its posted take-down has not run yet, so it
  // goes before a new one is made around the same page.
  popup_->DestroyPopup();
  popup_->SetCloseCallback(&CXColorPickerXP::OnPopupClosed, this);
  dialog_->SetColours(colour_, show_none_);
  popup_->CreatePopup(this, 0, kColourPopupTemplate, dialog_.get());
  if (popup_->IsWindow()) {
    popup_->MovePopupTo({top_left.x, top_left.y + client.Height()});
    popup_->ShowPopup();
  }
}

void CXColorPickerXP::OnPopupClosed(CWndMenu* popup, int code, void* data) {
  auto* self = static_cast<CXColorPickerXP*>(data);
  if (self == nullptr || self->dialog_ == nullptr) return;
  // Cancel is recognised from either the callback's code or the popup's own result; any other
  // ending takes the page's new colour.
  if (code == 2 || popup->GetResult() == 2)
    self->ApplyColour(self->dialog_->GetCurrentColour(), false);
  else
    self->ApplyColour(self->dialog_->GetNewColour(), true);
  self->PostMessage(kTakeDownPopup);
}

void CXColorPickerXP::Notify(uint16_t code) {
  if (Window* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), code),
                        static_cast<LPARAM>(GetSafeHwnd()));
}

// The closing notifications go out before the colour is stored, so a parent that calls GetColour
// while handling them still reads the old colour; in the change notifications it reads the new
// one. A colour equal to the shown one ends after the closing pair.
void CXColorPickerXP::ApplyColour(COLORREF colour, bool accepted) {
  Window* parent = GetParent();
  if (parent) {
    Notify(CBN_CLOSEUP);
    Notify(accepted ? CBN_SELENDOK : CBN_SELENDCANCEL);
  }
  if (colour == shown_) return;
  shown_ = colour_ = colour;
  Redraw();
  if (parent) {
    Notify(CBN_PICKER_SELCHANGE);
    parent->SendMessage(kPickerMessage, colour, static_cast<LPARAM>(GetDlgCtrlID()));
  }
}

LRESULT CXColorPickerXP::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: Paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
      SetFocus();
      ShowColourPopup();
      return 0;
    case WM_LBUTTONDBLCLK: return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Invalidate(); break;
    case WM_KEYDOWN:
      if (wparam == kKeyF4 || wparam == VK_SPACE) {
        ShowColourPopup();
        return 0;
      }
      break;
    case WM_SYSKEYDOWN:
      if (wparam == VK_DOWN) {
        ShowColourPopup();
        return 0;
      }
      break;
    // Disabling moves the real colour to colour_ and enabling copies it back. SetColour writes
    // both, so a colour set in between survives the enabling.
    case WM_ENABLE:
      if (wparam != 0) {
        shown_ = colour_;
      } else {
        colour_ = shown_;
        shown_ = kSilver;
      }
      Redraw();
      break;
    case kTakeDownPopup:
      // The popup may have been opened again before this posted message arrived; a visible one is
      // left alone.
      if (popup_ && !popup_->IsPopupVisible()) popup_->DestroyPopup();
      return 0;
    case WM_DESTROY:
      // The callback is cleared first, so that destroying the popup cannot call back into a picker
      // that is going down.
      if (popup_) popup_->SetCloseCallback(nullptr, nullptr), popup_->DestroyPopup();
      if (dialog_ && dialog_->IsWindow()) dialog_->DestroyWindow();
      break;
    default: break;
  }
  return Window::WindowProc(msg, wparam, lparam);
}

}  // namespace bvctl
