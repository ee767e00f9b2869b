#include "ui/win/app.h"

#include <QApplication>
#include <QGuiApplication>

#include "platform/sys/host.h"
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
  if (bvsys::EnvironmentText("DISPLAY").empty() && bvsys::EnvironmentText("WAYLAND_DISPLAY").empty())
    bvsys::SetEnvironmentDefault("QT_QPA_PLATFORM", "offscreen");
}

InterfaceApp::InterfaceApp(int& argc, char** argv) {
  ChoosePlatformForDisplay();
  app_ = std::make_unique<QApplication>(argc, argv);
  waker_ = std::make_unique<Waker>();
  detail::Pump::Instance().SetWaker(waker_.get());
  // Keys that reach Qt's own controls inside the program's windows go the
  // program's way too (the application's key rules, the accelerators).
  detail::InstallKeyRouter(app_.get());
  g_current = this;
}

InterfaceApp::~InterfaceApp() {
  detail::Pump::Instance().SetWaker(nullptr);
  g_current = nullptr;
  waker_.reset();
  app_.reset();
}

InterfaceApp* InterfaceApp::Current() { return g_current; }

bool InterfaceRunning() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace bvui
