// What the strip controls' tests share: a shown parent window that records
// the WM_COMMAND notifications of its children, and real mouse and key
// events sent to a window's widget as a user's input arrives.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/window.h"

namespace striptest {

class Parent : public bvui::Window {
 public:
  struct Note {
    uint32_t id;
    uint32_t code;
    HWND from;
    bool operator==(const Note&) const = default;
  };
  std::vector<Note> notes;

  bool Make(int width = 400, int height = 200) {
    if (!Create(nullptr, {0, 0, width, height})) return false;
    ShowWindow(SW_SHOW);
    // Painted only once the window system shows it; active, so that a
    // control in it can take the focus.
    return uitest::ShownAndActive(*this);
  }
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND) {
      notes.push_back({LOWORD(w), HIWORD(w), static_cast<HWND>(l)});
      return 0;
    }
    return Window::WindowProc(msg, w, l);
  }
  // The notifications posted so far, once the queue has run.
  const std::vector<Note>& Posted() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return notes;
  }
};

inline void Mouse(bvui::Window& window, QEvent::Type type, POINT p, Qt::MouseButton button,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* w = window.Widget();
  const QPointF local(p.x, p.y);
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent e(type, local, w->mapToGlobal(local), button, held, mods);
  QApplication::sendEvent(w, &e);
}
inline void Press(bvui::Window& w, POINT p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
}
inline void Move(bvui::Window& w, POINT p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Mouse(w, QEvent::MouseMove, p, Qt::NoButton, mods);
}
inline void Release(bvui::Window& w, POINT p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
}
inline void Click(bvui::Window& w, POINT p) {
  Press(w, p);
  Release(w, p);
}
inline void Key(bvui::Window& window, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(window.Widget(), &down);
  QApplication::sendEvent(window.Widget(), &up);
}

}  // namespace striptest
