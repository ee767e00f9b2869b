/*
 * Draws two stacked arrows and turns a press on one into a step of the buddy field's number.
 * OnLButtonDown picks the arrow and calls Step, which reads the buddy's text, moves the position
 * within the range and writes it back; the release only redraws the arrow as raised.
 */
#include "dialogs/gradient/spinbutton.h"

#include <string>

#include "base/text/numbers.h"
#include "ui/gdi/gdi.h"
#include "ui/kit/controlparts.h"

namespace bvdlg {

namespace parts = bvui::parts;

BV_BEGIN_MESSAGE_MAP(SpinButton, bvui::Window)
  map.On(WM_PAINT, &SpinButton::OnPaint);
  map.On(WM_LBUTTONDOWN, &SpinButton::OnLButtonDown);
  map.On(WM_LBUTTONUP, &SpinButton::OnLButtonUp);
BV_END_MESSAGE_MAP()

int SpinButton::Clamp(int position) const {
  // Also accepts a range whose minimum is above its maximum.
  const int low = min_ < max_ ? min_ : max_, high = min_ < max_ ? max_ : min_;
  return position < low ? low : position > high ? high : position;
}

void SpinButton::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
  pos_ = Clamp(pos_);
}

void SpinButton::SetPos(int position) { pos_ = Clamp(position); }

void SpinButton::Step(int delta) {
  if (buddy_ && buddy_->IsWindow()) {
    const std::wstring text = buddy_->GetText();
    const bvtext::CInteger shown = bvtext::ReadCInteger<wchar_t>(text, 10);
    // A field without digits would read as 0, so the step then starts from the stored position.
    // The magnitude test keeps the casts within int.
    bool digits = false;
    for (wchar_t c : text) digits = digits || (c >= L'0' && c <= L'9');
    if (digits && !shown.overflow && shown.magnitude <= 0x7FFFFFFFull)
      pos_ = Clamp(shown.negative ? -static_cast<int>(shown.magnitude) : static_cast<int>(shown.magnitude));
  }
  // The shown number was clamped before the step: with 300 in a field of range 0 to 255, down
  // gives 254 and up stays at 255.
  pos_ = Clamp(pos_ + delta);
  if (buddy_ && buddy_->IsWindow()) {
    // Focus must move before the text changes, because the dialog applies the field that has the
    // focus.
    buddy_->SetFocus();
    buddy_->SetText(std::to_wstring(pos_));
  }
}

LRESULT SpinButton::OnPaint(WPARAM, LPARAM) {
  bvui::gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  const int middle = client.top + client.Height() / 2;
  const uint32_t inactive = IsWindowEnabled() ? 0 : parts::DFCS_INACTIVE;
  parts::DrawFrameControl(dc, {client.left, client.top, client.right, middle}, parts::DFC_SCROLL,
                          parts::DFCS_SCROLLUP | inactive | (pressed_ > 0 ? parts::DFCS_PUSHED : 0));
  parts::DrawFrameControl(dc, {client.left, middle, client.right, client.bottom}, parts::DFC_SCROLL,
                          parts::DFCS_SCROLLDOWN | inactive | (pressed_ < 0 ? parts::DFCS_PUSHED : 0));
  return 0;
}

LRESULT SpinButton::OnLButtonDown(WPARAM, LPARAM l) {
  const RECT client = GetClientRect();
  // Splits at the same middle as OnPaint; with an odd height the extra row belongs to the lower
  // arrow.
  pressed_ = GET_Y_LPARAM(l) < client.top + client.Height() / 2 ? 1 : -1;
  Invalidate();
  Step(pressed_);
  return 0;
}

LRESULT SpinButton::OnLButtonUp(WPARAM, LPARAM) {
  pressed_ = 0;
  Invalidate();
  return 0;
}

}  // namespace bvdlg
