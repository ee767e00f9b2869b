/*
 * Runs a modal editor for a pair of colours, where the selected swatch holds the current colour
 * and the sliders, spins, palette and preview follow it. OnInitDialog swaps the template's
 * placeholders for custom controls and loads them from the start values. After that a colour edit
 * goes into the swatch first, and Refresh or PaletteColour then brings the other controls into
 * line. Typed text takes a longer way: WindowProc catches the change and ApplyFocusedControl
 * applies the field that has the focus, which need not be the one that changed.
 */
#include "dialogs/gradient/dlgselectgradient.h"

#include <string>

#include "ui/win/zorder.h"

namespace bvdlg {

namespace {
constexpr int kHue = bvctl::kHue, kSaturation = bvctl::kSaturation, kBrightness = bvctl::kBrightness;
// The spins' ranges by channel; the sliders take theirs from their mode.
constexpr uint32_t kOkCommand = 1;
constexpr int kSpinMax[gradid::kChannels] = {255, 255, 255, 360, 100, 100};
}  // namespace

BV_BEGIN_MESSAGE_MAP(DlgSelectGradient, bvui::Dialog)
  map.OnCommand(gradid::kFirst, &DlgSelectGradient::OnFirst);
  map.OnCommand(gradid::kSecond, &DlgSelectGradient::OnSecond);
  map.OnCommand(gradid::kAutomatic, &DlgSelectGradient::OnAutomatic);
  map.OnCommand(gradid::kExtra, &DlgSelectGradient::OnExtra);
  map.On(bvctl::kHexColourMessage, &DlgSelectGradient::OnPaletteColour);
  map.On(WM_HSCROLL, &DlgSelectGradient::OnHScroll);
BV_END_MESSAGE_MAP()

DlgSelectGradient::DlgSelectGradient() : bvui::Dialog(kGradientTemplate) {}

// The window is destroyed here, while the control members still exist; C++ destroys them only
// after this body.
DlgSelectGradient::~DlgSelectGradient() { DestroyWindow(); }

COLORREF DlgSelectGradient::CurrentColour() const {
  return first_.IsSelected() ? first_.GetColour() : second_.GetColour();
}

// Stores the colour and nothing more; callers follow with Refresh, which redraws and, in automatic
// mode, derives the second colour.
void DlgSelectGradient::SetCurrent(COLORREF colour) {
  if (first_.IsSelected()) first_.SetColour(colour);
  else second_.SetColour(colour);
}

void DlgSelectGradient::ApplyDerived() { second_.SetColour(DerivedSecondColour(first_.GetColour())); }

void DlgSelectGradient::UpdatePreview() {
  preview_.SetColours(second_.GetColour(), first_.GetColour());
  if (preview_.IsWindow()) preview_.Invalidate();
}

// Keeps exactly one swatch selected. CurrentColour and SetCurrent test only the first and take the
// second for current whenever it is not selected.
void DlgSelectGradient::SelectButton(bool first) {
  first_.SetSelected(first);
  second_.SetSelected(!first);
  if (first_.IsWindow()) first_.Invalidate();
  if (second_.IsWindow()) second_.Invalidate();
}

// The placeholder must outlive the creation of the control, since it supplies the rectangle and
// the place in the sibling order, which also sets the tab order. If creation fails, it stays where
// it is.
bool DlgSelectGradient::Place(bvui::Window& control, uint32_t id) {
  bvui::ControlWindow* placeholder = Control(id);
  if (!placeholder || !placeholder->IsWindow()) return false;
  const RECT rect = placeholder->GetWindowRect();
  if (!control.Create(this, rect, id)) return false;
  bvui::PlaceAfterSibling(control, *placeholder);
  placeholder->DestroyWindow();
  return true;
}

bool DlgSelectGradient::OnInitDialog() {
  bvui::Dialog::OnInitDialog();
  Place(first_, gradid::kFirst);
  Place(second_, gradid::kSecond);
  Place(preview_, gradid::kPreview);
  Place(palette_, gradid::kPalette);
  for (int i = 0; i < gradid::kChannels; ++i) {
    Place(sliders_[i], gradid::kRedSlider + i);
    Place(spins_[i], gradid::kRedSpin + i);
    spins_[i].SetBuddy(Control(gradid::kRedField + i));
  }
  if (hideExtraButton)
    if (bvui::ControlWindow* extra = Control(gradid::kExtra)) extra->ShowWindow(SW_HIDE);

  preview_.SetColours(startSecondColour, startFirstColour);
  first_.SetColour(startFirstColour);
  // Counts only with `automatic` off; otherwise the Refresh below replaces it with the derived
  // colour.
  second_.SetColour(startSecondColour);
  SelectButton(true);
  if (bvui::ControlWindow* check = Control(gradid::kAutomatic)) check->SetCheck(automatic != 0);
  second_.EnableWindow(automatic == 0);

  for (int i = 0; i < gradid::kChannels; ++i) {
    sliders_[i].SetMode(i);
    sliders_[i].SetRangeForMode(i);
    spins_[i].SetRange(0, kSpinMax[i]);
  }
  Refresh(true);
  // The fields show the colour from the start (the dialog is not shown
  // yet, so this applies nothing): a hue typed first combines with the
  // saturation and brightness they show.
  for (int i = 0; i < 3; ++i)
    SetDlgItemText(gradid::kRedField + i, std::to_wstring(ChannelOf(CurrentColour(), i)));
  // Hue, saturation and brightness have no stored value of their own, so their texts come from the
  // sliders that Refresh has just set.
  for (int i = 3; i < gradid::kChannels; ++i)
    SetDlgItemText(gradid::kRedField + i, std::to_wstring(sliders_[i].GetPos()));

  if (left != -1 && top != -1) {
    const RECT place = GetWindowRect();
    MoveWindow({left, top, left + place.Width(), top + place.Height()}, false);
  }
  SetFocus();
  return false;
}

// With `from_rgb` the hue, saturation and brightness sliders are recomputed from the colour.
// Without it they are the source and keep their positions, because the colour cannot give them
// back: at brightness 0 every hue and saturation ends as black.
void DlgSelectGradient::Refresh(bool from_rgb) {
  first_.Invalidate();
  if (automatic) {
    ApplyDerived();
    second_.Invalidate();
  }
  UpdatePreview();
  const COLORREF colour = CurrentColour();
  if (from_rgb) {
    // Hue goes first, so that the two calls after it are handed the updated hue position.
    sliders_[kHue].SetColor(colour, sliders_[kHue].GetPos());
    sliders_[kSaturation].SetColor(colour, sliders_[kHue].GetPos());
    sliders_[kBrightness].SetColor(colour, sliders_[kHue].GetPos());
  } else {
    const int h = sliders_[kHue].GetPos(), s = sliders_[kSaturation].GetPos(), b = sliders_[kBrightness].GetPos();
    for (int i = kHue; i <= kBrightness; ++i) sliders_[i].SetHSV(h, s, b);
  }
  // The spins take their positions silently and no field text is written here, so a number being
  // typed is not overwritten.
  for (int i = kHue; i <= kBrightness; ++i) {
    spins_[i].SetPos(sliders_[i].GetPos());
    sliders_[i].Invalidate();
  }
  for (int i = 0; i < 3; ++i) {
    sliders_[i].SetColor(colour, sliders_[kHue].GetPos());
    sliders_[i].Invalidate();
    spins_[i].SetPos(ChannelOf(colour, i));
  }
  palette_.SelectColor(colour);
  palette_.Invalidate();
}

// Loads a complete colour into the selected swatch, all six sliders and all six fields. The field
// texts come last because three of them are read back from the sliders. Writing them raises change
// notifications, which OnFieldChanged routes to whichever control has the focus.
void DlgSelectGradient::PaletteColour(COLORREF colour) {
  if (first_.IsSelected()) {
    first_.SetColour(colour);
    if (automatic) {
      ApplyDerived();
      second_.Invalidate();
    }
    first_.Invalidate();
  } else {
    second_.SetColour(colour);
    second_.Invalidate();
  }
  UpdatePreview();
  for (int i = 0; i < gradid::kChannels; ++i) sliders_[i].SetColor(colour, sliders_[kHue].GetPos());
  for (int i = 0; i < 3; ++i) SetDlgItemText(gradid::kRedField + i, std::to_wstring(ChannelOf(colour, i)));
  for (int i = kHue; i <= kBrightness; ++i)
    SetDlgItemText(gradid::kRedField + i, std::to_wstring(sliders_[i].GetPos()));
}

LRESULT DlgSelectGradient::OnPaletteColour(WPARAM colour, LPARAM) {
  // -1 (in 32 or in all bits): the click hit no colour.
  if (static_cast<uint32_t>(colour) == 0xFFFFFFFFu) return 0;
  PaletteColour(static_cast<COLORREF>(colour));
  return 0;
}

// Selection comes before PaletteColour, which writes to the selected swatch. Given that swatch's
// own colour it changes nothing there and just reloads the sliders and fields.
void DlgSelectGradient::OnFirst() {
  SelectButton(true);
  PaletteColour(first_.GetColour());
}

void DlgSelectGradient::OnSecond() {
  SelectButton(false);
  PaletteColour(second_.GetColour());
}

void DlgSelectGradient::OnAutomatic() {
  const bvui::ControlWindow* check = Control(gradid::kAutomatic);
  automatic = check && check->GetCheck() ? 1 : 0;
  second_.EnableWindow(automatic == 0);
  if (!automatic) return;
  ApplyDerived();
  // The second swatch is now disabled and rewritten by each Refresh, so it must not stay the
  // current one.
  SelectButton(true);
  UpdatePreview();
}

void DlgSelectGradient::OnExtra() { EndDialog(kExtraResult); }

LRESULT DlgSelectGradient::OnHScroll(WPARAM, LPARAM handle) {
  bvui::Window* from = bvui::Window::FromHandle(static_cast<HWND>(handle));
  for (int i = 0; i < gradid::kChannels; ++i) {
    if (from != &sliders_[i]) continue;
    // A red, green or blue slider replaces one channel and leaves the other two. The remaining
    // three sliders only make a colour together: hue 120 with saturation and brightness 100 gives
    // red 0, green 255, blue 0.
    if (i < 3) {
      SetCurrent(WithChannel(CurrentColour(), i, sliders_[i].GetPos()));
      sliders_[i].SetColor(CurrentColour(), sliders_[kHue].GetPos());
      Refresh(true);
    } else {
      SetCurrent(ColourFromHsb(sliders_[kHue].GetPos(), sliders_[kSaturation].GetPos(),
                               sliders_[kBrightness].GetPos()));
      Refresh(false);
    }
  }
  return 0;
}

LRESULT DlgSelectGradient::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  // The notification code is in the high word and the control id in the low word. Changes of the
  // six number fields end here and do not reach the message map.
  if (msg == WM_COMMAND && HIWORD(wparam) == EN_CHANGE) {
    const uint32_t id = LOWORD(wparam);
    if (id >= gradid::kRedField && id < gradid::kRedField + gradid::kChannels) {
      OnFieldChanged();
      return 0;
    }
  }
  return bvui::Dialog::WindowProc(msg, wparam, lparam);
}

bool DlgSelectGradient::PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_KEYDOWN && (wparam == VK_UP || wparam == VK_DOWN)) {
    for (int i = 0; i < gradid::kChannels; ++i) {
      if (&target != Control(gradid::kRedField + i)) continue;
      spins_[i].Step(wparam == VK_UP ? 1 : -1);
      // Returning true consumes the key, so the edit field does not also move its caret.
      return true;
    }
  }
  return bvui::Dialog::PreTranslateMessage(target, msg, wparam, lparam);
}

void DlgSelectGradient::OnFieldChanged() {
  // Texts written by OnInitDialog arrive before the dialog is shown and must not be applied as
  // edits.
  if (!IsWindowVisible()) return;
  // Without the guard, a field text changed by the program while the OK button has the focus would
  // close the dialog through ApplyFocusedControl.
  editGuard = 1;
  ApplyFocusedControl();
  editGuard = 0;
}

void DlgSelectGradient::OnOK() { ApplyFocusedControl(); }

uint32_t DlgSelectGradient::FocusId() const {
  for (const bvui::Window* child : GetChildWindows())
    if (child->IsWindow() && child->HasFocus()) return child->GetDlgCtrlID();
  // 0 matches no branch of ApplyFocusedControl, so without a focused child nothing happens.
  return 0;
}

void DlgSelectGradient::ApplyHsbField(int channel) {
  const int32_t number = ReadFieldNumber(GetDlgItemText(gradid::kRedField + channel));
  sliders_[channel].SetPos(number, true);
  int hsb[3] = {sliders_[kHue].GetPos(), sliders_[kSaturation].GetPos(), sliders_[kBrightness].GetPos()};
  // The colour uses the number as typed, not the slider's position; a hue of 400, for example,
  // counts as 0 in ColourFromHsb.
  hsb[channel - kHue] = number;
  SetCurrent(ColourFromHsb(hsb[0], hsb[1], hsb[2]));
  Refresh(false);
}

void DlgSelectGradient::ApplyFocusedControl() {
  const uint32_t id = FocusId();
  if (id >= gradid::kRedField && id < gradid::kRedField + 3) {
    const int channel = static_cast<int>(id - gradid::kRedField);
    const int32_t number = ReadFieldNumber(GetDlgItemText(id));
    // Only the low 8 bits of the number count, so typing 300 sets the channel to 44.
    SetCurrent(WithChannel(CurrentColour(), channel, number));
    sliders_[channel].SetColor(CurrentColour(), sliders_[kHue].GetPos());
    Refresh(true);
  } else if (id >= gradid::kRedField + 3 && id < gradid::kRedField + gradid::kChannels) {
    // Applies the focused field and those after it up to brightness: a typed hue also rereads
    // saturation and brightness, a typed saturation rereads brightness, and a typed brightness
    // stands alone.
    for (int channel = static_cast<int>(id - gradid::kRedField); channel <= kBrightness; ++channel)
      ApplyHsbField(channel);
  } else if (id == kOkCommand) {
    // The base class is named explicitly because this class's OnOK would lead straight back here.
    if (!editGuard) bvui::Dialog::OnOK();
  }
}

bvshell::GradientChoice GradientPickerRunner::Pick() {
  DlgSelectGradient dialog;
  dialog.left = -1;
  dialog.top = -1;
  // Any other result, including kExtraResult from the extra button, discards the edits and returns
  // the default choice.
  if (dialog.DoModal() != kOkCommand) return {};
  return {dialog.FirstColour(), dialog.SecondColour(), dialog.automatic != 0};
}

}  // namespace bvdlg
