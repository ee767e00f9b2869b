/*
 * Keeps one picture and a ground colour and paints them as the whole content of the window.
 * UpdateLayeredWindow replaces both and asks for a repaint; WM_PAINT then draws them, and the
 * translucency chosen in CreateWidget decides whether the ground is filled in first.
 */
#include "ui/win/layered.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

namespace bvui {

bool LayeredWindow::Compositing() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QWidget* LayeredWindow::CreateWidget(QWidget* parent) {
  QWidget* widget = Window::CreateWidget(parent);
  // A picture: it takes no keys.
  widget->setFocusPolicy(Qt::NoFocus);
  if (!parent)
    widget->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  if (Compositing()) widget->setAttribute(Qt::WA_TranslucentBackground);
  return widget;
}

void LayeredWindow::PreCreate() {
  // A child is left resizable, since its parent lays it out.
  if (QWidget* widget = Widget(); widget && widget->isWindow()) widget->setFixedSize(widget->size());
}

void LayeredWindow::UpdateLayeredWindow(gdi::Bitmap picture, gdi::COLORREF ground) {
  picture_ = std::move(picture);
  ground_ = ground;
  Invalidate();
}

LRESULT LayeredWindow::WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) {
  if (msg != WM_PAINT) return Window::WindowProc(msg, wparam, lparam);
  QPainter* painter = ActivePainter();
  if (!painter) return 0;
  // A translucent widget skips the ground, which would otherwise cover what lies behind the clear
  // parts.
  if (!Widget()->testAttribute(Qt::WA_TranslucentBackground))
    painter->fillRect(Widget()->rect(), gdi::ToQColor(ground_));
  if (!picture_.IsNull()) painter->drawImage(0, 0, picture_.Image());
  return 0;
}

}  // namespace bvui
