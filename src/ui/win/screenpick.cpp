/*
 * Reads the colour at a screen point, first from the screen itself and, where that gives nothing,
 * by rendering the program's own widget under the point. The result is empty when neither way
 * finds a pixel.
 */
#include "ui/win/screenpick.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace bvui {

namespace {
gdi::COLORREF FromRgb(QRgb rgb) { return gdi::RGB(qRed(rgb), qGreen(rgb), qBlue(rgb)); }
}  // namespace

std::optional<gdi::COLORREF> ScreenPixel(POINT screen) {
  const QPoint at(screen.x, screen.y);
  const QString platform = QGuiApplication::platformName();
  // The offscreen and minimal platforms draw no screen: only our windows.
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
    if (QScreen* s = QGuiApplication::screenAt(at)) {
      // grabWindow counts from the screen's own corner: on a screen starting at (1920, 0), point
      // (2000, 50) becomes (80, 50).
      const QPoint local = at - s->geometry().topLeft();
      const QImage image = s->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
      // An empty grab falls through to the widget search.
      if (image.width() >= 1 && image.height() >= 1) return FromRgb(image.pixel(0, 0));
    }
  }
  QWidget* top = QApplication::topLevelAt(at);
  if (top == nullptr) {
    // topLevelAt skips windows of platforms without a window system.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->frameGeometry().contains(at)) top = w;
  }
  if (top == nullptr) return std::nullopt;
  QWidget* child = top->childAt(top->mapFromGlobal(at));
  QWidget* source = child != nullptr ? child : top;
  const QPoint local = source->mapFromGlobal(at);
  // The frame geometry includes title bar and borders, which lie outside the widget's own
  // rectangle and cannot be rendered by it.
  if (!source->rect().contains(local)) return std::nullopt;
  const QImage image = source->grab(QRect(local, QSize(1, 1))).toImage();
  if (image.isNull()) return std::nullopt;
  return FromRgb(image.pixel(0, 0));
}

}  // namespace bvui
