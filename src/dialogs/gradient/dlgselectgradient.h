// The gradient picker: a modal dialog in which the user picks the two
// colours of a gradient, or lets the second follow the first ("automatic":
// each channel of the first plus 100, at most 255). The colour of the
// selected swatch is the current one; the hexagon palette, the red, green
// and blue sliders, the hue, saturation and brightness sliders and the six
// number fields (each with its spin arrows) all edit it, and a preview
// shows the gradient from the second colour to the first.
//
// Typing into a field applies it at once: the OK command and every change
// of a field are handled by the control that has the focus (a field applies
// its number; the OK button closes the dialog; anything else does nothing),
// so Enter in a field or on a slider never closes the dialog.
#pragma once

#include <cstdint>

#include "controls/colourcontrols.h"
#include "dialogs/gradient/gradientcolour.h"
#include "dialogs/gradient/spinbutton.h"
#include "ui/shell/gradientpicker.h"
#include "ui/win/dialog.h"
#include "ui/win/messagemap.h"

namespace bvdlg {

inline constexpr uint32_t kGradientTemplate = 1131;
namespace gradid {
inline constexpr uint32_t kFirst = 15800;
inline constexpr uint32_t kSecond = 15801;
inline constexpr uint32_t kAutomatic = 15802;
inline constexpr uint32_t kExtra = 16021;  // ends the dialog with kExtraResult
inline constexpr uint32_t kPreview = 16018;
inline constexpr uint32_t kPalette = 16019;
inline constexpr uint32_t kRedSlider = 16006;    // .. 16011: red, green, blue, hue, saturation, brightness
inline constexpr uint32_t kRedField = 16000;     // .. 16005, in the same order
inline constexpr uint32_t kRedSpin = 16012;      // .. 16017, likewise
inline constexpr int kChannels = 6;
}  // namespace gradid
inline constexpr intptr_t kExtraResult = 6;

// The colours the dialog opens with when its host sets none: a teal of the
// palette, and the second colour following it.
inline constexpr COLORREF kDefaultFirstColour = 0x00808000;  // red 0, green 128, blue 128
inline constexpr bool kDefaultAutomatic = true;

class DlgSelectGradient : public bvui::Dialog {
  BV_DECLARE_MESSAGE_MAP()

 public:
  DlgSelectGradient();
  ~DlgSelectGradient() override;

  // Set by the host before the dialog runs. -1 in `left` or `top` keeps
  // the place the window system gives the dialog.
  int32_t left = 0;
  int32_t top = 0;
  COLORREF startFirstColour = kDefaultFirstColour;
  COLORREF startSecondColour = DerivedSecondColour(kDefaultFirstColour);
  int32_t automatic = kDefaultAutomatic;
  int32_t editGuard = 0;
  int32_t hideExtraButton = 0;

  // The results: the colours of the two swatches.
  COLORREF FirstColour() const { return first_.GetColour(); }
  COLORREF SecondColour() const { return second_.GetColour(); }
  // The colour the sliders, fields and palette edit: the selected swatch's.
  COLORREF CurrentColour() const;
  bool FirstSelected() const { return first_.IsSelected(); }

  bvctl::ColorButton& FirstButton() { return first_; }
  bvctl::ColorButton& SecondButton() { return second_; }
  bvctl::GradientPreview& Preview() { return preview_; }
  bvctl::HexColorPicker& Palette() { return palette_; }
  // By channel: 0 red, 1 green, 2 blue, 3 hue, 4 saturation, 5 brightness.
  bvctl::ColorSlider& Slider(int channel) { return sliders_[channel]; }
  SpinButton& Spin(int channel) { return spins_[channel]; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // The Up and Down keys in a field step its spin arrows.
  bool PreTranslateMessage(bvui::Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnFirst();
  void OnSecond();
  void OnAutomatic();
  void OnExtra();
  LRESULT OnPaletteColour(WPARAM colour, LPARAM);
  LRESULT OnHScroll(WPARAM, LPARAM);
  void OnFieldChanged();

  // Sets the colour of the selected swatch.
  void SetCurrent(COLORREF colour);
  void ApplyDerived();
  void UpdatePreview();
  void SelectButton(bool first);
  void Refresh(bool from_rgb);
  void PaletteColour(COLORREF colour);
  void ApplyHsbField(int channel);
  void ApplyFocusedControl();
  uint32_t FocusId() const;
  // Makes `control` in the place of the template's placeholder `id`.
  bool Place(bvui::Window& control, uint32_t id);

  bvctl::ColorButton first_, second_;
  bvctl::GradientPreview preview_;
  bvctl::HexColorPicker palette_;
  bvctl::ColorSlider sliders_[gradid::kChannels];
  SpinButton spins_[gradid::kChannels];
};

// The colour command's dialog, as the project explorer asks for it: placed
// by the window system, the chosen colours and switch after OK, else the
// colours 0 and 0 with the switch on.
class GradientPickerRunner final : public bvshell::GradientPicker {
 public:
  bvshell::GradientChoice Pick() override;
};

}  // namespace bvdlg
