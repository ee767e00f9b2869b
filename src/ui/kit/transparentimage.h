// Two small pieces of the dialog toolkit: a picture control that paints its
// bitmap with magenta (255, 0, 255) as the transparent colour, and the
// image button with the standard help image that dialogs use as their help
// button (control cmd::kHelp).
#pragma once

#include <cstdint>
#include <optional>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"
#include "uiseam/commands.h"

class CTransparentImage : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr bvui::gdi::COLORREF kTransparent = bvui::gdi::RGB(255, 0, 255);

  // Stores the rectangle; true when it differs from the one stored.
  bool SetRect(const RECT& rect);
  const RECT& StoredRect() const { return rect_; }
  // The control's picture (none: it paints like a plain static control).
  void SetBitmap(std::optional<bvui::gdi::Bitmap> bitmap);

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  RECT rect_{};
  std::optional<bvui::gdi::Bitmap> bitmap_;
};

// An image button: a push button that shows an image whose key colour is
// transparent, with drawing flags and a hot state.
class CImageButton : public bvui::Window {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr uint32_t kHelpImage = 214;
  static constexpr bvui::gdi::COLORREF kHelpKeyColour = bvui::gdi::RGB(192, 192, 192);
  // Drawing flags the standard set-up clears.
  static constexpr uint32_t kFlagBorder = 0x01;
  static constexpr uint32_t kFlagFocusFrame = 0x80;

  // The standard help button: no caption, flags 0x01 and 0x80 cleared (and
  // the colour tables made again), key colour (192, 192, 192), image size
  // the client height in both directions, hot state cleared, image 214.
  void SetStandardImage();

  uint32_t DrawFlags() const { return flags_; }
  void SetDrawFlags(uint32_t flags) { flags_ = flags; }
  bool Hot() const { return hot_; }
  void SetHot(bool hot) { hot_ = hot; }
  bvui::gdi::COLORREF KeyColour() const { return key_; }
  int ImageSize() const { return image_size_; }
  uint32_t ImageId() const { return image_id_; }
  // The image as drawn: the resource with the key colour transparent, at
  // the image size.
  const QImage& Image() const { return image_; }
  // How many times the colour tables were made (each change of flags).
  int ColourTableBuilds() const { return colour_builds_; }
  // Binds the button to an existing control window's place (the dialog's
  // control), taking its id and rectangle.
  bool Bind(bvui::Window& control);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;

 private:
  LRESULT OnPaint(WPARAM, LPARAM);
  uint32_t flags_ = kFlagBorder | kFlagFocusFrame;
  bool hot_ = false;
  bvui::gdi::COLORREF key_ = bvui::gdi::RGB(255, 0, 255);
  int image_size_ = 0;
  uint32_t image_id_ = 0;
  QImage image_;
  int colour_builds_ = 0;
};

namespace bvui {
class Dialog;
}

// The data exchange of a dialog's help button: binds control cmd::kHelp of the
// dialog to `button` (when not bound yet), and when not saving applies the
// standard set-up to a button that has a window.
void DDX_ImageButton(bvui::Dialog& dialog, bool saving, CImageButton& button);
