// A window that shows one picture with its own transparency: the classic
// layered window, whose picture is given whole (UpdateLayeredWindow), as
// splash windows are made. Made without a parent it is a frameless splash
// window that stays on top and keeps its size; made as a child it shows the
// picture in its parent. Where a compositor runs (Wayland) the clear parts
// of the picture show what lies behind the window; elsewhere the window's
// ground colour.
#pragma once

#include "ui/gdi/gdi.h"
#include "ui/win/window.h"

namespace bvui {

class LayeredWindow : public Window {
 public:
  // The picture (premultiplied: PremultiplyAlpha) from the window's corner,
  // over `ground` where no compositor shows what lies behind.
  void UpdateLayeredWindow(gdi::Bitmap picture, gdi::COLORREF ground);
  const gdi::Bitmap& Picture() const { return picture_; }
  // Whether a compositor shows the windows' transparency.
  static bool Compositing();

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void PreCreate() override;

 private:
  gdi::Bitmap picture_;
  gdi::COLORREF ground_ = 0xFFFFFF;
};

}  // namespace bvui
