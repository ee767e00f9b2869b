/*
 * Draws parts of classic controls in colours of the application's current palette, by two routes.
 * Edges and scroll buttons are made of filled rectangles and a polygon on the gdi::DC:
 * DrawFrameControl lays down the face, lets DrawEdge pick colours and pass each ring to Ring, then
 * puts the arrow on top. The check box and the focus rectangle go straight to the DC's QPainter.
 * Nothing is kept between calls; colours are read anew each time, so a changed palette shows at
 * the next paint.
 */
#include "ui/kit/controlparts.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace bvui::parts {

namespace {

QPalette Palette() { return QApplication::palette(); }

// The ring at `inset` pixels inside rect: `top_left` on the left and top,
// `bottom_right` on the right and bottom.
void Ring(gdi::DC& dc, const RECT& rect, int inset, COLORREF top_left, COLORREF bottom_right,
          uint32_t sides) {
  // RECT excludes its right and bottom, so the last pixel is one less: {0, 0, 10, 10} with inset 1
  // gives l = t = 1 and r = b = 8.
  const int l = rect.left + inset, t = rect.top + inset, r = rect.right - 1 - inset,
            b = rect.bottom - 1 - inset;
  // A rectangle too small for this inset has no ring: 2 x 2 pixels with inset 1 gives l = 1, r =
  // 0.
  if (r < l || b < t) return;
  if (sides & BF_LEFT) dc.FillSolidRect({l, t, l + 1, b + 1}, top_left);
  if (sides & BF_TOP) dc.FillSolidRect({l, t, r + 1, t + 1}, top_left);
  // Right and bottom come after left and top and so win the corners they share, top right and
  // bottom left.
  if (sides & BF_RIGHT) dc.FillSolidRect({r, t, r + 1, b + 1}, bottom_right);
  if (sides & BF_BOTTOM) dc.FillSolidRect({l, b, r + 1, b + 1}, bottom_right);
}

}  // namespace

COLORREF DialogBackground() { return gdi::FromQColor(Palette().color(QPalette::Window)); }
COLORREF DialogText() { return gdi::FromQColor(Palette().color(QPalette::WindowText)); }
COLORREF ButtonFace() { return gdi::FromQColor(Palette().color(QPalette::Button)); }
COLORREF ButtonText() { return gdi::FromQColor(Palette().color(QPalette::ButtonText)); }
COLORREF ShadowColour() { return gdi::FromQColor(Palette().color(QPalette::Dark)); }
COLORREF GrayText() { return gdi::FromQColor(Palette().color(QPalette::Disabled, QPalette::WindowText)); }

void DrawEdge(gdi::DC& dc, const RECT& rect, uint32_t kind, uint32_t sides) {
  const QPalette palette = Palette();
  const COLORREF light = gdi::FromQColor(palette.color(QPalette::Light));
  const COLORREF mid = gdi::FromQColor(palette.color(QPalette::Midlight));
  const COLORREF dark = gdi::FromQColor(palette.color(QPalette::Dark));
  const COLORREF shadow = gdi::FromQColor(palette.color(QPalette::Shadow));
  // Each bit draws its own ring, so kinds combine. Of two kinds at the same inset, the sunken one
  // is drawn later and covers the raised one.
  if (kind & BDR_RAISEDOUTER) Ring(dc, rect, 0, light, shadow, sides);
  if (kind & BDR_SUNKENOUTER) Ring(dc, rect, 0, dark, light, sides);
  if (kind & BDR_RAISEDINNER) Ring(dc, rect, 1, mid, dark, sides);
  if (kind & BDR_SUNKENINNER) Ring(dc, rect, 1, shadow, mid, sides);
}

bool DrawFrameControl(gdi::DC& dc, const RECT& rect, uint32_t kind, uint32_t state) {
  if (kind != DFC_SCROLL || rect.IsEmpty()) return false;
  dc.FillSolidRect(rect, ButtonFace());
  DrawEdge(dc, rect, (state & DFCS_PUSHED) ? BDR_SUNKENOUTER : BDR_RAISEDOUTER | BDR_RAISEDINNER, BF_RECT);
  // The arrow: a filled triangle in the middle, pointing the button's way.
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  // Half the arrow's base, never below 2 pixels. In a 16 x 16 button at the origin s is 4, and the
  // up arrow has the corners (4, 10), (12, 10) and (8, 5).
  const int s = std::max(2, std::min(rect.Width(), rect.Height()) / 4);
  std::vector<POINT> arrow;
  // The low four bits hold the direction; the inactive and pushed flags lie above them. Right is
  // the default case.
  switch (state & 0xF) {
    case DFCS_SCROLLUP: arrow = {{cx - s, cy + s / 2}, {cx + s, cy + s / 2}, {cx, cy - s / 2 - 1}}; break;
    case DFCS_SCROLLDOWN: arrow = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2 + 1}}; break;
    case DFCS_SCROLLLEFT: arrow = {{cx + s / 2, cy - s}, {cx + s / 2, cy + s}, {cx - s / 2 - 1, cy}}; break;
    default: arrow = {{cx - s / 2, cy - s}, {cx - s / 2, cy + s}, {cx + s / 2 + 1, cy}}; break;
  }
  const COLORREF colour = (state & DFCS_INACTIVE) ? GrayText() : ButtonText();
  const gdi::Pen oldPen = dc.SelectPen({gdi::PS_SOLID, 1, colour});
  const gdi::Brush oldBrush = dc.SelectBrush({colour, false});
  dc.Polygon(arrow);
  // The DC belongs to the caller, so its earlier brush and pen go back in.
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  return true;
}

void DrawCheckBox(gdi::DC& dc, const RECT& rect, bool checked, bool enabled, bool highlighted, bool pressed) {
  if (rect.IsEmpty()) return;
  QStyleOptionButton option;
  option.rect = QRect(rect.left, rect.top, rect.Width(), rect.Height());
  option.palette = Palette();
  option.state = QStyle::State_None;
  if (enabled) option.state |= QStyle::State_Enabled;
  option.state |= checked ? QStyle::State_On : QStyle::State_Off;
  if (highlighted) option.state |= QStyle::State_MouseOver;
  if (pressed) option.state |= QStyle::State_Sunken;
  // The state flag alone leaves the palette on its current group; this makes colours looked up
  // without a group the disabled ones.
  if (!enabled) option.palette.setCurrentColorGroup(QPalette::Disabled);
  QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &dc.Painter(), nullptr);
}

void DrawFocusRect(gdi::DC& dc, const RECT& rect) {
  QPainter& painter = dc.Painter();
  painter.save();
  QPen pen(gdi::ToQColor(DialogText()));
  pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than the size passed, so the 1 taken off keeps the
  // right and bottom lines inside the rectangle.
  painter.drawRect(rect.left, rect.top, rect.Width() - 1, rect.Height() - 1);
  painter.restore();
}

}  // namespace bvui::parts
