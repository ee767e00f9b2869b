// A picture control of the dialog toolkit that paints its bitmap with
// magenta (255, 0, 255) as the transparent colour.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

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
