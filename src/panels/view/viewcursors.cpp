#include "panels/view/viewcursors.h"

#include <QPainter>
#include <QPolygon>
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

QImage ArrowImage() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const QPolygon outline({QPoint(0, 0), QPoint(0, 16), QPoint(4, 12), QPoint(7, 19), QPoint(9, 18), QPoint(6, 11),
                          QPoint(11, 11)});
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawPolygon(outline);
  return image;
}

int BadgeOffset(const QImage& arrow) {
  int x = 0;
  const int width = arrow.width();
  const int limit = width - 16;
  for (int row = 0; row < std::min(17, arrow.height()); ++row) {
    for (int col = std::min(width - 1, limit - 1); col > x; --col) {
      if (qAlpha(arrow.pixel(col, row)) != 0) {
        x = std::max(0, col - 2);
        break;
      }
    }
  }
  return x;
}

QImage ComposeCursorImage(const QImage& arrow, const QImage& strip, int index) {
  QImage image;
  int x = 0;
  if (arrow.isNull()) {
    image = QImage(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
  } else {
    image = arrow.convertToFormat(QImage::Format_ARGB32);
    x = BadgeOffset(image);
  }
  const QImage badge = strip.convertToFormat(QImage::Format_ARGB32);
  for (int r = 0; r < 16 && r < badge.height() && r < image.height(); ++r) {
    for (int c = 0; c < 16 && x + c < image.width(); ++c) {
      const int sx = 16 * index + c;
      if (sx >= badge.width()) break;
      const QRgb pixel = badge.pixel(sx, r);
      if ((pixel & 0xFFFFFF) == 0xFF00FF) continue;
      image.setPixel(x + c, r, pixel | 0xFF000000u);
    }
  }
  return image;
}

}  // namespace bvpnl
