// The small controls a colour chooser is built from, drawn with GDI+:
//   ColorButton      a push button whose face is a colour swatch, framed
//                    when it is the selected one of a pair
//   ColorSlider      a slider whose track shows the colour along one
//                    channel (red, green, blue, hue, saturation or
//                    brightness), its thumb two small black triangles
//   GradientPreview  a static control showing a two-colour gradient at an
//                    angle
//   HexColorPicker   a honeycomb of 144 colour cells; a click (or Enter or
//                    Space on the cell chosen with the arrow keys) selects
//                    a cell and sends kHexColourMessage to the parent with
//                    the cell's COLORREF in wparam
// The slider and the picker paint through a memory context (KMemDC).
#pragma once

#include <cstdint>

#include "controls/colourmath.h"
#include "ui/win/messagemap.h"
#include "ui/win/ownerdraw.h"
#include "ui/win/sliderctrl.h"
#include "ui/win/window.h"

namespace bvctl {

// Sent (not posted) by the hexagon picker to its parent: wparam the
// COLORREF of the cell picked, lparam 0.
inline constexpr uint32_t kHexColourMessage = 16020;

class ColorButton : public bvui::OwnerDrawButton {
 public:
  COLORREF GetColour() const { return colour_; }
  // No repaint: the owner repaints when it has set what it changes.
  void SetColour(COLORREF colour) { colour_ = colour; }
  bool SetSelected(bool selected) { return selected_ = selected; }
  bool IsSelected() const { return selected_; }

 protected:
  void DrawItem(bvui::DRAWITEMSTRUCT& item) override;

 private:
  COLORREF colour_ = 0;
  bool selected_ = false;
};

class ColorSlider : public bvui::SliderCtrl {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // Stores the colour and moves the thumb to its value on the slider's
  // channel; `fallback_hue` is the hue of a grey on the saturation and
  // brightness sliders.
  void SetColor(COLORREF colour, int fallback_hue);
  // Hue in degrees, saturation and brightness in percent; no repaint.
  void SetHSV(int hue, int saturation, int brightness);
  void SetRangeForMode(int mode);
  // The channel (SliderMode); the owner sets the matching range.
  void SetMode(int mode) { state_.mode = mode; }
  int GetMode() const { return state_.mode; }
  const SliderColour& State() const { return state_; }

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  SliderColour state_;
};

class GradientPreview : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  void SetColours(COLORREF from, COLORREF to) { from_ = from, to_ = to; }
  void GetColours(COLORREF& from, COLORREF& to) const { from = from_, to = to_; }
  void SetAngle(float degrees) { angle_ = degrees; }
  float GetAngle() const { return angle_; }
  void SetFramed(int framed) { framed_ = framed != 0; }
  bool IsFramed() const { return framed_; }

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  COLORREF from_ = 0, to_ = 0;
  bool framed_ = false;
  float angle_ = 90.0f;
};

class HexColorPicker : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // The first cell of the colour becomes the selection and is returned;
  // a colour outside the palette clears it (-1). No repaint.
  int SelectColor(COLORREF colour);
  int GetSelection() const { return selection_; }
  COLORREF CellColour(int index) const { return FromArgb(HexPalette()[index]); }

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 0; }
  LRESULT OnLButtonDown(WPARAM, LPARAM);
  LRESULT OnKeyDown(WPARAM, LPARAM);
  LRESULT OnFocus(WPARAM, LPARAM);
  void Pick(int index);
  int selection_ = 0;
};

}  // namespace bvctl
