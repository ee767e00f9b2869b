#include "ui/win/app.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>

#include "ui/win/accelerators.h"
#include "ui/win/internal/keys.h"
#include "ui/win/internal/pump.h"
#include "ui/win/window.h"

namespace bvui {

namespace {

InterfaceApp* g_current = nullptr;

// Receives the pump's wake-up and drains the queue.
class Waker : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == detail::DrainEventType()) {
      detail::Pump::Instance().Drain();
      return true;
    }
    return QObject::event(e);
  }
};

// Gives a key press to the accelerator table of the focused window or of
// the nearest window above it that has one.
class KeyFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget != QApplication::focusWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const uint32_t vk = detail::VirtualKeyOf(key);
    if (!vk) return false;
    for (Window* w = Window::FromWidget(widget); w; w = w->GetParent()) {
      if (w->Accelerators() && TranslateAccelerator(*w, *w->Accelerators(), vk, KeyModifiersOf(key->modifiers())))
        return true;
    }
    return false;
  }
};

}  // namespace

void ChoosePlatformForDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

InterfaceApp::InterfaceApp(int& argc, char** argv) {
  ChoosePlatformForDisplay();
  app_ = std::make_unique<QApplication>(argc, argv);
  waker_ = std::make_unique<Waker>();
  key_filter_ = std::make_unique<KeyFilter>();
  app_->installEventFilter(key_filter_.get());
  detail::Pump::Instance().SetWaker(waker_.get());
  g_current = this;
}

InterfaceApp::~InterfaceApp() {
  detail::Pump::Instance().SetWaker(nullptr);
  app_->removeEventFilter(key_filter_.get());
  g_current = nullptr;
  waker_.reset();
  key_filter_.reset();
  app_.reset();
}

InterfaceApp* InterfaceApp::Current() { return g_current; }

}  // namespace bvui
