/*
 * Draws the colour controls and turns mouse and key input on the hexagon picker into a selection.
 * The setters mostly just store state, and the paint handlers read it afresh, so a changed value
 * shows at the next repaint. Slider and picker draw into a memory context inside an inner block:
 * the Graphics ends with that block, before `memory`, which in turn is destroyed before the paint
 * context it was made from. The picker reports a picked cell to its parent by a sent message, so
 * the parent has handled it before the picker goes on.
 */
#include "controls/colourcontrols.h"

#include <vector>

#include "controls/colourtheme.h"
#include "controls/memdc.h"
#include "ui/gdiplus/gdiplus.h"

namespace bvctl {

namespace gp = bvui::gdiplus;
namespace gdi = bvui::gdi;

namespace {
// RectF takes a width and a height where RECT holds right and bottom, hence the conversion by
// Width() and Height().
gp::RectF RectOf(const RECT& r) {
  return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.Width()),
          static_cast<float>(r.Height())};
}
}  // namespace

// ---- Swatch button ------------------------------------------------------------------------

void ColorButton::DrawItem(bvui::DRAWITEMSTRUCT& item) {
  gp::Graphics g(item.hDC->Painter());
  const gp::SolidBrush brush(gp::Color(ToArgb(colour_)));
  gp::Pen pen(gp::Color(0xFF000000u), 6);
  const gp::RectF r = RectOf(item.rcItem);
  if (!selected_) {
    g.FillRectangle(brush, r);
    return;
  }
  // The 6 wide pen is centred on the edge of `r`, so 3 pixels of it fall inside; the swatch is
  // inset by the same 3 on each side.
  g.FillRectangle(brush, {r.X + 3, r.Y + 3, r.Width - 6, r.Height - 6});
  g.DrawRectangle(pen, r);
  // The same pen becomes a thin white dotted one and goes over the black frame, so it has to be
  // drawn second. On a button 40 wide its lines run at 1 and 38, one pixel in from either side.
  pen.SetDashStyle(gp::DashStyleDot);
  pen.SetWidth(1);
  pen.SetColor(gp::Color(0xFFFFFFFFu));
  g.DrawRectangle(pen, {r.X + 1, r.Y + 1, r.Width - 3, r.Height - 3});
}

// ---- Channel slider -----------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(ColorSlider, bvui::SliderCtrl)
  map.On(WM_PAINT, &ColorSlider::OnPaint);
BV_END_MESSAGE_MAP()

void ColorSlider::SetColor(COLORREF colour, int fallback_hue) {
  // SliderSetColor changes `state_` and answers which follow-up steps the control needs. The range
  // is set before the thumb, so that the position is taken against the new range.
  const SliderUpdate update = SliderSetColor(state_, colour, fallback_hue);
  if (update.range100) SetRange(0, 100, false);
  if (update.thumb) SetPos(*update.thumb, true);
  if (update.invalidate && IsWindow()) Invalidate();
}

void ColorSlider::SetHSV(int hue, int saturation, int brightness) {
  // The percentages become fractions, 50 giving 0.5, and the stored colour is reset to 0. Range
  // and thumb are left as they are.
  state_.colour = 0;
  state_.hue = static_cast<float>(hue);
  state_.saturation = static_cast<float>(saturation) / 100;
  state_.brightness = static_cast<float>(brightness) / 100;
}

void ColorSlider::SetRangeForMode(int mode) {
  // Sets the range alone; `state_.mode` stays, so the owner calls SetMode with the same mode as
  // well.
  const auto [low, high] = SliderRangeForMode(mode);
  SetRange(low, high, false);
}

LRESULT ColorSlider::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  KMemDC memory(&dc, &client);
  {
    gp::Graphics g(memory.Painter());
    g.FillRectangle(gp::SolidBrush(gp::Color(ToArgb(DialogBackground()))), RectOf(client));
    const float t = static_cast<float>(GetThumbLength());
    gp::RectF track = RectOf(client);
    // The track is inset by half a thumb and 1.5 more at either end, so the gradient roughly spans
    // the travel of the thumb's centre. With a client width of 200 and a thumb of 10 it runs from
    // 6.5 to 193.5.
    track.X += t / 2 + 1.5f;
    track.Width -= t + 3;
    track.Y += 5;
    track.Height -= 10;
    const std::vector<GradientStop> stops = SliderGradient(state_);
    // A GDI+ gradient brush cannot be made on an empty rectangle, which a very small slider would
    // give after the insets.
    if (stops.size() >= 2 && track.Width > 0 && track.Height > 0) {
      gp::LinearGradientBrush brush(track, gp::Color(stops.front().argb), gp::Color(stops.back().argb), 0);
      // The brush itself knows two end colours; more stops replace them by a list. GDI+ wants that
      // list to start at position 0 and end at 1, so SliderGradient's stops have to do so.
      if (stops.size() > 2) {
        std::vector<gp::Color> colours;
        std::vector<float> positions;
        for (const GradientStop& s : stops) colours.emplace_back(s.argb), positions.push_back(s.position);
        brush.SetInterpolationColors(colours, positions);
      }
      g.FillRectangle(brush, track);
    }
    // The thumb as two black triangles pointing at the track.
    const RECT thumb = GetThumbRect();
    const float l = static_cast<float>(thumb.left), r = static_cast<float>(thumb.right);
    const float top = static_cast<float>(thumb.top), bottom = static_cast<float>(thumb.bottom);
    const float mid = static_cast<float>((thumb.left + thumb.right) / 2);
    const gp::SolidBrush black(gp::Color(0xFF000000u));
    // The base lies along the thumb's top edge and the tip 5 pixels below it; the second triangle
    // mirrors this from the bottom.
    g.FillPolygon(black, {{r, top + 1}, {l, top + 1}, {mid, top + 6}});
    g.FillPolygon(black, {{l, bottom - 1}, {r, bottom - 1}, {mid, bottom - 6}});
    if (HasFocus()) {
      gp::Pen focus(gp::Color(0xFF000000u), 1);
      focus.SetDashStyle(gp::DashStyleDot);
      g.DrawRectangle(focus, {0.5f, 0.5f, static_cast<float>(client.Width()) - 1,
                              static_cast<float>(client.Height()) - 1});
    }
  }
  return 0;
}

// ---- Gradient preview ---------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(GradientPreview, bvui::Window)
  map.On(WM_PAINT, &GradientPreview::OnPaint);
BV_END_MESSAGE_MAP()

LRESULT GradientPreview::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  gp::Graphics g(dc.Painter());
  const RECT client = GetClientRect();
  const gp::RectF r = RectOf(client);
  if (r.Width > 0 && r.Height > 0)
    g.FillRectangle(gp::LinearGradientBrush(r, gp::Color(ToArgb(from_)), gp::Color(ToArgb(to_)), angle_), r);
  if (framed_) {
    // DrawRectangle puts its far lines at X + Width, which would be just outside the client area:
    // 100 pixels wide, the right line has to be at 99.
    const gp::RectF frame{r.X, r.Y, r.Width - 1, r.Height - 1};
    g.DrawRectangle(gp::Pen(gp::Color(0xFF000000u), 5), frame);
    gp::Pen dots(gp::Color(0xFFFFFFFFu), 1);
    dots.SetDashStyle(gp::DashStyleDot);
    g.DrawRectangle(dots, frame);
  }
  return 0;
}

// ---- Hexagon picker -----------------------------------------------------------------------

BV_BEGIN_MESSAGE_MAP(HexColorPicker, bvui::Window)
  map.On(WM_PAINT, &HexColorPicker::OnPaint);
  // OnEraseBkgnd draws nothing, since OnPaint fills the whole client area itself; erasing first
  // would only add flicker.
  map.On(WM_ERASEBKGND, &HexColorPicker::OnEraseBkgnd);
  map.On(WM_LBUTTONDOWN, &HexColorPicker::OnLButtonDown);
  map.On(WM_KEYDOWN, &HexColorPicker::OnKeyDown);
  map.On(WM_SETFOCUS, &HexColorPicker::OnFocus);
  map.On(WM_KILLFOCUS, &HexColorPicker::OnFocus);
BV_END_MESSAGE_MAP()

int HexColorPicker::SelectColor(COLORREF colour) { return selection_ = HexFindColour(colour); }

namespace {
std::vector<gp::PointF> Polygon(int index) {
  std::vector<gp::PointF> points;
  for (const HexPoint& p : HexCorners(index)) points.push_back({p.x, p.y});
  return points;
}
}  // namespace

LRESULT HexColorPicker::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  KMemDC memory(&dc, &client);
  {
    gp::Graphics g(memory.Painter());
    // Without antialiasing the edge pixels of a cell are not mixed with what lies beside them.
    g.SetSmoothingMode(gp::SmoothingModeNone);
    g.FillRectangle(gp::SolidBrush(gp::Color(ToArgb(DialogBackground()))), RectOf(client));
    const auto& palette = HexPalette();
    for (int i = 0; i < kHexCells; ++i) g.FillPolygon(gp::SolidBrush(gp::Color(palette[i])), Polygon(i));
    // Outlines come after the cells are filled, as a neighbour filled later could cover part of
    // them.
    g.DrawPolygon(gp::Pen(gp::Color(200, 200, 200), 1), Polygon(kHexWhite));
    if (selection_ >= 0 && selection_ < kHexCells) {
      // A white line over a wider black one stands out on light and dark cells alike. A selection
      // of -1 skips both.
      g.DrawPolygon(gp::Pen(gp::Color(0xFF000000u), 3), Polygon(selection_));
      g.DrawPolygon(gp::Pen(gp::Color(0xFFFFFFFFu), 1), Polygon(selection_));
    }
    if (HasFocus()) {
      gp::Pen focus(gp::Color(ToArgb(ThemeText())), 1);
      focus.SetDashStyle(gp::DashStyleDot);
      g.DrawRectangle(focus, {0.5f, 0.5f, static_cast<float>(client.Width()) - 1,
                              static_cast<float>(client.Height()) - 1});
    }
  }
  return 0;
}

void HexColorPicker::Pick(int index) {
  // Stored before the message goes out, so a parent that asks GetSelection in its handler gets the
  // new cell. The parent may also call SelectColor there, which moves the selection to the first
  // cell of that colour. `index` must be a valid cell, because CellColour does not check it.
  selection_ = index;
  if (bvui::Window* parent = GetParent())
    parent->SendMessage(kHexColourMessage, static_cast<WPARAM>(CellColour(index)), 0);
  Invalidate();
}

LRESULT HexColorPicker::OnLButtonDown(WPARAM w, LPARAM l) {
  DefWindowProc(WM_LBUTTONDOWN, w, l);
  // Taking the focus lets the arrow keys continue from the clicked cell. A click outside the cells
  // gives a negative index and does no more than this.
  SetFocus();
  const int index = HexHitTest(GET_X_LPARAM(l), GET_Y_LPARAM(l));
  if (index >= 0) Pick(index);
  return 0;
}

LRESULT HexColorPicker::OnKeyDown(WPARAM key, LPARAM l) {
  // With nothing selected the keys start from cell 0: Enter picks it, and an arrow goes to its
  // neighbour.
  const int from = selection_ >= 0 ? selection_ : 0;
  int dx = 0, dy = 0;
  switch (key) {
    case VK_LEFT: dx = -1; break;
    case VK_RIGHT: dx = 1; break;
    case VK_UP: dy = -1; break;
    case VK_DOWN: dy = 1; break;
    case VK_RETURN:
    case VK_SPACE: Pick(from); return 0;
    default: return DefWindowProc(WM_KEYDOWN, key, l);
  }
  // The arrow keys move the highlight; Enter or Space picks it.
  selection_ = HexNeighbour(from, dx, dy);
  Invalidate();
  return 0;
}

LRESULT HexColorPicker::OnFocus(WPARAM, LPARAM) {
  // The dotted focus frame depends on HasFocus, so gaining and losing the focus both need a
  // repaint.
  Invalidate();
  return 0;
}

}  // namespace bvctl
