// The owner-drawn image button of the dialogs and panes: one of four state
// images (normal, hot, pressed or checked, disabled) drawn with per-pixel
// alpha, cross-faded in four ticks of 40 ms when the mouse enters or leaves
// it or its check state changes, with an optional caption and a flat frame
// whose colour follows the state. Checked through BM_SETCHECK it behaves as
// a check button, and with kRadio as one of a radio group. A click sends
// BN_CLICKED to the parent as any push button does.
//
// Images come from the language library (bitmap ids) or from files. An
// image without alpha of its own (every pixel opaque) gets it: pixels of the
// transparent colour (magenta unless the owner sets another) become fully
// transparent. Images
// are scaled down, never up, to the image area once, at the first paint.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ui/gdi/gdi.h"
#include "ui/win/ownerdraw.h"

namespace bvui {
class Dialog;
}

namespace bvctl {

using bvui::gdi::COLORREF;

// Four images by visual state.
using ImageSet = std::array<bvui::gdi::Bitmap, 4>;

class CImageButton : public bvui::OwnerDrawButton {
  BV_DECLARE_MESSAGE_MAP()

 public:
  // Visual states.
  enum State { kNormal = 0, kHot = 1, kPressed = 2, kDisabled = 3 };
  // Option bits of SetFlags.
  static constexpr uint32_t kGrey = 0x001;      // normal and disabled looks in grey (with kHalfGrey: 0.25)
  static constexpr uint32_t kHalfGrey = 0x002;  // normal and disabled looks at saturation 0.5
  static constexpr uint32_t kNoCaptionSpace = 0x004;
  static constexpr uint32_t kOpaqueCaption = 0x008;
  static constexpr uint32_t kLookBackground = 0x010;
  static constexpr uint32_t kImages = 0x040;
  static constexpr uint32_t kRadio = 0x080;
  static constexpr uint32_t kSystemFrame = 0x100;
  static constexpr uint32_t kInitialFlags = 0x1F7;
  static constexpr COLORREF kMagenta = bvui::gdi::RGB(255, 0, 255);
  // The caption colour of light themes, and the frame colour of the hot state.
  static constexpr COLORREF kHotColour = bvui::gdi::RGB(80, 80, 255);
  // The standard help image, and the transparent colour it is drawn with.
  static constexpr uint32_t kHelpImage = 214;
  static constexpr COLORREF kHelpKeyColour = bvui::gdi::RGB(192, 192, 192);
  static constexpr uintptr_t kFadeTimer = 1;
  static constexpr uint32_t kFadePeriodMs = 40;

  CImageButton();

  uint32_t SetFlags(uint32_t flags);
  uint32_t GetFlags() const { return flags_; }
  void SetImageOffset(POINT offset);
  POINT GetImageOffset() const { return image_offset_; }
  void SetTextOffset(POINT offset);
  POINT GetTextOffset() const { return text_offset_; }
  void SetBorder(int pixels);
  int GetBorder() const { return border_; }
  void SetTextAlign(uint32_t format);
  uint32_t GetTextAlign() const { return text_align_; }
  void SetTransparentColour(COLORREF colour);
  COLORREF GetTransparentColour() const { return transparent_; }
  // The caption background and the colour factors (8.8 fixed point).
  void SetColours(COLORREF base, uint32_t bright, uint32_t ignored, uint32_t dark);
  void SetColourFactors(COLORREF colour, uint32_t b1, uint32_t s1, uint32_t b2, uint32_t s2, uint32_t b3,
                        uint32_t s3);
  void UpdateColours();
  COLORREF GetBaseColour() const { return base_colour_; }
  // The normal-look colour, per channel in 8.8 fixed point.
  const std::array<uint32_t, 3>& NormalLook() const { return normal_look_; }
  const std::array<uint32_t, 3>& BrightFactor() const { return bright_factor_; }
  const std::array<uint32_t, 3>& NormalFactor() const { return normal_factor_; }
  const std::array<uint32_t, 3>& DarkFactor() const { return dark_factor_; }
  void SetMinImageSize(SIZE size) { min_image_ = size; }
  SIZE GetMinImageSize() const { return min_image_; }
  void SetMaxImageSize(SIZE size) { max_image_ = size; }
  SIZE GetMaxImageSize() const { return max_image_; }

  // Bitmaps of the language library: normal, pressed, hot, disabled (note
  // the order); 0 or -1 leaves a slot empty. False, changing nothing shown,
  // when the normal id is 0 or -1.
  bool SetImage(int normal, int pressed = -1, int hot = -1, int disabled = -1);
  // The same from image files (an empty path leaves a slot empty); false
  // when the normal path is empty or its file can't be read.
  bool SetImageFiles(const std::wstring& normal, const std::wstring& pressed = {},
                     const std::wstring& hot = {}, const std::wstring& disabled = {});
  // Images of the owner (not owned; null: the button's own): the source of
  // the display images, or images drawn as they are instead of them.
  void SetSourceImages(const ImageSet* images);
  void SetDisplayImages(const ImageSet* images);
  // Ends a running cross-fade at once.
  void FinishTransition();
  // The size of the image area.
  SIZE GetImageArea();

  // The standard help button: no caption, border flags 0x081 cleared, the
  // help image 214 with (192, 192, 192) transparent, as high and wide as
  // the button's client height.
  void SetStandardImage();
  // Takes the place of a dialog control (its parent, rectangle and id),
  // hiding the control. True when the button has a window.
  bool Bind(bvui::Window& control);

  // State, for the owner and for tests.
  float Blend() const { return blend_; }
  int FromState() const { return from_state_; }
  int ToState() const { return to_state_; }
  bool IsChecked() const { return checked_; }
  bool IsHover() const { return hover_; }
  const ImageSet& DisplayImages() const { return display_; }
  const ImageSet& SourceImages() const { return source_; }
  // The bitmap ids last set (SetImage), by slot; 0 for none.
  const std::array<int, 4>& ImageIds() const { return ids_; }
  // The frame colour drawn for the current transition.
  COLORREF FrameColour() const;

  // The saturation of the normal and disabled looks for the flags.
  static float SaturationFor(uint32_t flags);

 protected:
  void DrawItem(bvui::DRAWITEMSTRUCT& item) override;
  void DrawButton(bvui::gdi::DC& dc, const RECT& rect, uint32_t state);

 private:
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnDestroy(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM);
  LRESULT OnMouseMove(WPARAM, LPARAM);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  LRESULT OnTimer(WPARAM, LPARAM);
  LRESULT OnSetCheck(WPARAM, LPARAM);
  LRESULT OnGetCheck(WPARAM, LPARAM);
  void Repaint();
  bool BuildDisplayImages();
  COLORREF StateFrameColour(int state) const;
  template <class Load>
  bool LoadSet(const std::array<bool, 4>& wanted, Load load);

  POINT text_offset_{};
  POINT image_offset_{};
  float blend_ = 1.0f;
  int from_state_ = kNormal;
  int to_state_ = kNormal;
  uint32_t flags_ = kInitialFlags;
  uint32_t text_align_ = bvui::gdi::DT_BOTTOM | bvui::gdi::DT_CENTER;
  COLORREF base_colour_ = 0;
  bool checked_ = false;
  bool hover_ = false;
  COLORREF transparent_ = kMagenta;
  int image_height_ = -1;
  int border_ = 0;
  uintptr_t timer_id_ = 0;
  std::array<uint32_t, 3> bright_factor_{304, 304, 304};
  std::array<uint32_t, 3> normal_factor_{256, 256, 256};
  std::array<uint32_t, 3> dark_factor_{215, 215, 215};
  std::array<uint32_t, 3> normal_look_{};
  SIZE min_image_{};
  SIZE max_image_{};
  ImageSet display_;
  ImageSet source_;
  const ImageSet* external_source_ = nullptr;
  const ImageSet* external_display_ = nullptr;
  std::array<int, 4> ids_{};
};

// The data exchange of a dialog's help button: binds the dialog's help
// control to `button` (when not bound yet), and when not saving gives it
// the standard help image.
void DDX_ImageButton(bvui::Dialog& dialog, bool saving, CImageButton& button);

}  // namespace bvctl
