// The colour dialog, embeddable in a popup or a pane.
//
// ColourDialog is the chooser itself: two pages (a honeycomb of standard
// colours, and channel sliders and fields for red, green, blue, hue,
// saturation and brightness with the colour as hex text), a preview whose
// top half shows the new colour and its bottom half the colour the dialog
// was opened with, a button that picks a colour from the screen (from the
// program's own windows where the display hides the rest), OK and Cancel.
// kNoColour (-1) stands for "no colour".
//
// CXColorDialogXP is the page the colour popup hosts: a borderless child
// that passes OK and Cancel to its host, adds a no-colour button under the
// pages and shows no colour in the preview hatched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "controls/colourcontrols.h"
#include "ui/gdi/gdi.h"
#include "ui/win/childdialog.h"
#include "ui/win/ownerdraw.h"

namespace bvctl {

inline constexpr COLORREF kNoColour = 0xFFFFFFFFu;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t ODT_STATIC = 5;

// Control ids of the dialog.
inline constexpr uint32_t kColourPreviewId = 16662;
inline constexpr uint32_t kNoColourButtonId = 15109;
inline constexpr uint32_t kColourPopupTemplate = 16961;
inline constexpr uint32_t kStandardPageId = 16650;
inline constexpr uint32_t kCustomPageId = 16651;
inline constexpr uint32_t kPickScreenId = 16652;
inline constexpr uint32_t kHexPickerId = 16653;
// The sliders and fields of the custom page by channel (SliderMode): the
// slider kChannelSliderId + channel, its field kChannelEditId + channel.
inline constexpr uint32_t kChannelSliderId = 16670;
inline constexpr uint32_t kChannelEditId = 16680;
inline constexpr uint32_t kHexTextId = 16690;
// The caption of the no-colour button.
inline constexpr uint32_t kNoColourText = 20280;

// Hue in degrees (0-360), saturation and brightness in percent.
struct Hsv {
  int hue = 0, saturation = 0, brightness = 0;
  bool operator==(const Hsv&) const = default;
};
Hsv ToHsv(COLORREF colour, int fallback_hue = 0);
COLORREF FromHsv(const Hsv& hsv);
// The colour with one channel (SliderMode) set to `value` (clamped to the
// channel's range); `hsv` is the dialog's hue-saturation-brightness state,
// which keeps the hue of greys and is updated.
COLORREF WithChannel(COLORREF colour, Hsv& hsv, int channel, int value);
// "#RRGGBB"; a colour's text and back. The text may lack the '#' and have
// blanks around it; anything else is refused.
std::wstring HexText(COLORREF colour);
std::optional<COLORREF> ParseHexText(const std::wstring& text);

// The owner-drawn static of the preview: each paint sends WM_DRAWITEM to
// the parent.
class ColourPreviewBox : public bvui::Window {
 protected:
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
};

class ColourDialog : public bvui::CChildDialog {
 public:
  explicit ColourDialog(COLORREF initial = 0);

  // The current colour (what the dialog was opened with) and the new one
  // are both set.
  void SetCurrentColour(COLORREF colour);
  // The new colour: the pages follow it and the preview is drawn again.
  void SetNewColour(COLORREF colour);
  COLORREF GetCurrentColour() const { return current_; }
  COLORREF GetNewColour() const { return new_; }
  bool IsPickingFromScreen() const { return picking_; }

  // The page shown: 0 standard colours, 1 custom.
  void SelectPage(int page);
  int GetPage() const { return page_; }
  // The area of the pages, in dialog client coordinates.
  RECT PagesRect() const { return pages_; }

  // Starts picking from the screen (the Select button); the mouse then
  // follows the colour under it until a click keeps it or Escape gives
  // back the colour picking started with.
  void BeginScreenPick();
  void EndScreenPick(bool keep);
  // A point of the screen reached while picking.
  void PickAt(POINT screen);

  HexColorPicker& HexPicker() { return hex_; }
  ColorSlider& Slider(int channel) { return sliders_[channel]; }

 protected:
  bool OnInitDialog() override;
  virtual void OnDrawItem(uint32_t id, bvui::DRAWITEMSTRUCT& item);
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  bool PreTranslateMessage(Window& target, uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  void ShowPages();
  void SyncControls(int except_channel, bool hex_text);
  void OnChannelEdit(int channel);
  void OnHexEdit();

  COLORREF current_;
  COLORREF new_;
  Hsv hsv_;
  bool picking_ = false;
  COLORREF before_pick_ = 0;
  int page_ = 0;
  bool syncing_ = false;
  RECT pages_{8, 34, 290, 274};
  HexColorPicker hex_;
  ColorSlider sliders_[6];
  ColourPreviewBox preview_;
};

class CXColorDialogXP : public ColourDialog {
 public:
  CXColorDialogXP();

  void SetColours(COLORREF colour, bool show_none);
  COLORREF GetNewColour() const { return ColourDialog::GetNewColour(); }
  COLORREF GetCurrentColour() const { return ColourDialog::GetCurrentColour(); }
  bool IsPickingFromScreen() const { return ColourDialog::IsPickingFromScreen(); }
  bool ShowsNone() const { return show_none_; }
  bvui::ControlWindow& NoneButton() { return none_button_; }

 protected:
  bool OnInitDialog() override;
  void OnDrawItem(uint32_t id, bvui::DRAWITEMSTRUCT& item) override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 private:
  bvui::ControlWindow none_button_{bvsys::ResControlKind::kButton};
  bool show_none_ = false;
};

// Fills a rectangle with the diagonal cross hatch of "no colour": lines in
// `colour` eight pixels apart on white.
void FillCrossHatch(bvui::gdi::DC& dc, const RECT& rect, COLORREF colour);
inline constexpr COLORREF kNoColourHatch = 0x504520;  // red 32, green 69, blue 80

}  // namespace bvctl
