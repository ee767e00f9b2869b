/*
 * Draws a row of tabs entirely by itself, in an Arial font sized from the pixels per inch. The
 * scale comes from the constructor's argument or, with the default constructor, from the screen in
 * OnCreate. OnPaint uses that font, walks the tabs and records their largest right edge, which
 * TabsRight reports until the next paint.
 */
#include "controls/gtabctrl.h"

#include <algorithm>

#include "controls/colourtheme.h"

namespace bvctl {

namespace gdi = bvui::gdi;

BV_BEGIN_MESSAGE_MAP(GTabCtrl, bvui::OwnerTabCtrl)
  map.On(WM_CREATE, &GTabCtrl::OnCreate);
  map.On(WM_PAINT, &GTabCtrl::OnPaint);
  map.On(WM_ERASEBKGND, &GTabCtrl::OnEraseBkgnd);
BV_END_MESSAGE_MAP()

namespace {
int ScreenPixelsPerInch() {
  gdi::MemoryDC screen(1, 1);
  return screen.GetDeviceCaps(gdi::LOGPIXELSX);
}

gdi::Font TabFont(float dpi_scale) {
  gdi::Font font;
  font.face = L"Arial";
  font.pixel_height = GTabCtrl::FontHeight(dpi_scale);
  font.weight = gdi::FW_NORMAL;
  return font;
}
}  // namespace

GTabCtrl::GTabCtrl() : screen_(true) {}

// screen_ stays false here, so OnCreate keeps this scale; 120 gives 1.25.
GTabCtrl::GTabCtrl(int logpixelsx) : dpi_scale_(static_cast<float>(logpixelsx) / 96.0f) {
  SetFont(TabFont(dpi_scale_));
}

LRESULT GTabCtrl::OnCreate(WPARAM w, LPARAM l) {
  // The screen's resolution is read once the interface runs.
  if (screen_) {
    dpi_scale_ = static_cast<float>(ScreenPixelsPerInch()) / 96.0f;
    SetFont(TabFont(dpi_scale_));
  }
  return OwnerTabCtrl::OnCreate(w, l);
}

// The fraction is cut off: 120 pixels per inch gives 20, and 100 gives 16.67, so 16.
int GTabCtrl::FontHeight(float dpi_scale) { return static_cast<int>(16 * dpi_scale); }

LRESULT GTabCtrl::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const bvui::BarColours theme = ThemeColours();
  const RECT window = GetClientRect();
  // Must cover the whole client area, because OnEraseBkgnd paints nothing.
  dc.FillSolidRect(window, theme.face);
  // Starts again from 0 so that the maximum can shrink when tabs go.
  tabs_right_ = 0;
  dc.SelectFont(GetFont());
  dc.SetTextColor(theme.text);
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetBkColor(theme.face);
  const gdi::Brush shadow{theme.shadow, false};
  int bottom = 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    RECT r;
    GetItemRect(i, r);
    tabs_right_ = std::max(tabs_right_, r.right);
    bottom = r.bottom;
    if (GetItemState(i, bvui::TCIS_BUTTONPRESSED)) {
      dc.SetTextColor(kSilver);
    } else {
      // Set again for each tab, since the DC keeps the silver of a pressed one.
      dc.SetTextColor(theme.text);
      dc.FrameRect(r, shadow);
    }
    dc.DrawText(GetItemText(i), r, gdi::DT_CENTER | gdi::DT_VCENTER);
  }
  // The line under the row, from the last tab to the right edge.
  dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 1, theme.shadow});
  dc.MoveTo(tabs_right_ - 1, bottom - 1);
  dc.LineTo(window.right, bottom - 1);
  RECT s;
  if (GetItemRect(GetCurSel(), s)) {
    dc.SelectPen(gdi::Pen{gdi::PS_SOLID, 2, theme.shadow});
    dc.MoveTo(s.left, s.bottom - 1);
    dc.LineTo(s.left, s.top);
    dc.LineTo(s.right, s.top);
    dc.LineTo(s.right, s.bottom - 1);
  }
  return 0;
}

}  // namespace bvctl
