// A tab control that draws itself flat in the colours of the current
// visual theme: the tab texts on the face colour, a thin shadow frame
// around each tab, a line under the row of tabs and a heavier outline
// around the current tab. A tab whose state has TCIS_BUTTONPRESSED is drawn
// in silver without a frame. The font is "Arial", 16 pixels high at 96
// pixels per inch and in proportion at other resolutions.
#pragma once

#include "ui/win/messagemap.h"
#include "ui/win/ownertab.h"

namespace bvctl {

class GTabCtrl : public bvui::OwnerTabCtrl {
  BV_DECLARE_MESSAGE_MAP()

 public:
  static constexpr bvui::gdi::COLORREF kSilver = bvui::gdi::RGB(192, 192, 192);

  // At the screen's resolution (read when the window is made).
  GTabCtrl();
  // At a resolution of `logpixelsx` pixels per inch.
  explicit GTabCtrl(int logpixelsx);

  float DpiScale() const { return dpi_scale_; }
  // The largest right edge of the tabs at the last paint.
  int TabsRight() const { return tabs_right_; }
  // The font's cell height at a scale of the screen's resolution to 96.
  static int FontHeight(float dpi_scale);

 private:
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnPaint(WPARAM, LPARAM);
  LRESULT OnEraseBkgnd(WPARAM, LPARAM) { return 0; }

  int tabs_right_ = 0;
  float dpi_scale_ = 1.0f;
  bool screen_ = false;
};

}  // namespace bvctl
