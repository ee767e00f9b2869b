#include "ui/win/app.h"

#include <QApplication>
#include <cstdlib>

#include "ui/win/internal/pump.h"
#include "ui/win/window.h"

namespace bvui {

namespace {

InterfaceApp* g_current = nullptr;

// Receives the pump's wake-up and drains the queue.
class Waker : public QObject {
 public:
  bool event(QEvent* e) override {
    // The wake-up event was made by the posting thread under the pump's
    // lock; taking the lock here orders that before this read for the
    // thread checker, which does not see Qt's own hand-over.
    detail::Pump::Instance().Sync();
    if (e->type() == detail::DrainEventType()) {
      detail::Pump::Instance().Drain();
      return true;
    }
    return QObject::event(e);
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
  detail::Pump::Instance().SetWaker(waker_.get());
  g_current = this;
}

InterfaceApp::~InterfaceApp() {
  detail::Pump::Instance().SetWaker(nullptr);
  g_current = nullptr;
  waker_.reset();
  app_.reset();
}

InterfaceApp* InterfaceApp::Current() { return g_current; }

}  // namespace bvui
