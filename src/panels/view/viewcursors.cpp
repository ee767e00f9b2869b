/*
 * Picks a cursor for what the view is doing and draws the composed cursor pictures.
 * ResolveCursorMode reduces lock, drag, key, tool and mouse position to one mode number, the kind
 * CursorEntryForMode takes; ComposeCursorImage paints a badge onto an arrow at the column
 * BadgeOffset finds.
 */
#include "panels/view/viewcursors.h"

#include <algorithm>

namespace bvpnl {

int CursorEntryForMode(int mode) {
  switch (mode) {
    case 0:
      return 1;
    case 3:
    case 512:
      return 0;
    case 16:
      return 8;
    case 17:
      return 7;
    case 18:
      return 9;
    case 19:
      return 10;
    default:
      return -1;
  }
}

// The order of the tests is the priority: the lock beats an explicit mode, a running drag beats
// Control, and overlay points count only with tool mode 1.
int ResolveCursorMode(int mode, const CursorState& s, const std::vector<BvCmpntGfxCtxt::OverlayPoint>& points) {
  if (s.cameraLocked) return -2;
  if (mode != -1) return mode;
  if (s.dragMode != 0) return s.dragMode;
  if (s.controlDown) return 18;
  if (s.toolMode != 1) return s.toolMode;
  for (const BvCmpntGfxCtxt::OverlayPoint& p : points) {
    if (p.kind == 4) continue;
    const double r = p.size;
    if (s.mouseX >= p.x - r && s.mouseX <= p.x + r && s.mouseY >= p.y - r && s.mouseY <= p.y + r) return 17;
  }
  return 32;
}

bvui::gdi::Bitmap ArrowImage() {
  bvui::gdi::MemoryDC dc(bvui::gdi::Bitmap::Argb(32, 32));
  dc.SelectPen(bvui::gdi::Pen{bvui::gdi::PS_SOLID, 1, bvui::gdi::RGB(0, 0, 0)});
  dc.SelectBrush(bvui::gdi::Brush{bvui::gdi::RGB(255, 255, 255)});
  dc.Polygon({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}});
  return dc.GetBitmap();
}

int BadgeOffset(const bvui::gdi::Bitmap& arrow) {
  int x = 0;
  const int width = arrow.Width();
  // The scan starts at column width - 17 so that a 16-pixel badge still fits: at width 32 it
  // starts at 15 and x is at most 13. An opaque pixel at column 11 gives 9.
  const int limit = width - 16;
  for (int row = 0; row < std::min(17, arrow.Height()); ++row) {
    for (int col = std::min(width - 1, limit - 1); col > x; --col) {
      if ((arrow.GetPixelArgb(col, row) >> 24) != 0) {
        x = std::max(0, col - 2);
        break;
      }
    }
  }
  return x;
}

bvui::gdi::Bitmap ComposeCursorImage(const bvui::gdi::Bitmap& arrow, const bvui::gdi::Bitmap& strip, int index) {
  bvui::gdi::Bitmap image;
  int x = 0;
  if (arrow.IsNull()) {
    image = bvui::gdi::Bitmap::Argb(32, 32);
  } else {
    image = arrow.ToArgb();
    x = BadgeOffset(image);
  }
  const bvui::gdi::Bitmap badge = strip.ToArgb();
  for (int r = 0; r < 16 && r < badge.Height() && r < image.Height(); ++r) {
    for (int c = 0; c < 16 && x + c < image.Width(); ++c) {
      const int sx = 16 * index + c;
      if (sx >= badge.Width()) break;
      const uint32_t pixel = badge.GetPixelArgb(sx, r);
      if ((pixel & 0xFFFFFF) == 0xFF00FF) continue;
      // Alpha is forced to opaque, so the badge shows even where the strip's own alpha is 0.
      image.SetPixelArgb(x + c, r, pixel | 0xFF000000u);
    }
  }
  return image;
}

}  // namespace bvpnl
