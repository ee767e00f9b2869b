// What the syntax editors' tests share: a shown dialog with a placeholder
// control (id 100) and a button after it (id 101) that records OK, Cancel
// and the keys handed to it, and real key events sent to an editor.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <vector>

#include "ui/uitest.h"
#include "ui/win/dialog.h"

namespace syntaxtest {

class Host : public bvui::Dialog {
 public:
  int oks = 0, cancels = 0;
  std::vector<WPARAM> keys;

  bool Make(int width = 420, int height = 220) {
    bvsys::ResDialog t{width, height, 0, 9, "", "Editor", {}};
    t.controls.push_back({100, bvsys::ResControlKind::kStatic, 10, 10, 300, 60, 0, ""});
    t.controls.push_back({101, bvsys::ResControlKind::kButton, 10, 180, 80, 24, 0, "Button"});
    SetTemplate(t);
    if (!CreateModeless()) return false;
    return uitest::ShownAndActive(*this);
  }
  LRESULT WindowProc(uint32_t msg, WPARAM w, LPARAM l) override {
    if (msg == WM_KEYDOWN) keys.push_back(w);
    return bvui::Dialog::WindowProc(msg, w, l);
  }

 protected:
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
};

// A key pressed and released at the widget as the keyboard delivers it.
inline void Key(QWidget* widget, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(widget, &down);
  QApplication::sendEvent(widget, &up);
}

// Typed text, one key per character.
inline void Type(QWidget* widget, const QString& text) {
  for (QChar c : text) Key(widget, c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

}  // namespace syntaxtest
