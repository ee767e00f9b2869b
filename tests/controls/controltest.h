// What the controls' tests share: a parent window that records what its
// controls tell it, and the user's mouse and keys sent to a control's
// widget as Qt events (the way the window layer gets them from the
// system).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/window.h"

namespace ctltest {

struct Message {
  uint32_t msg;
  WPARAM wparam;
  LPARAM lparam;
};

// A top-level window that keeps every WM_COMMAND, WM_HSCROLL and
// application message (WM_USER and above) it receives.
class Parent : public bvui::Window {
 public:
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND || msg == WM_HSCROLL || (msg >= WM_USER && msg < 0xC000))
      received.push_back({msg, w, l});
    return Window::WindowProc(msg, w, l);
  }
  std::vector<Message> Of(uint32_t msg) const {
    std::vector<Message> out;
    for (const Message& m : received)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  std::vector<Message> received;
};

inline void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), QPointF(w->mapToGlobal(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

inline void Click(QWidget* w, QPoint at) {
  Mouse(w, QEvent::MouseButtonPress, at);
  Mouse(w, QEvent::MouseButtonRelease, at);
}

inline void Key(QWidget* w, int key, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

inline QImage Shot(bvui::Window& window) {
  return window.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor Pixel(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

}  // namespace ctltest
