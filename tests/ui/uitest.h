// The interface tests' fixture: one interface application per test program
// (offscreen unless a display is asked for), the English language library
// of the build installed, and helpers that run the event loop until a
// condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <string>

#include "ui/language/library.h"
#include "ui/win/app.h"
#include "ui/win/window.h"

namespace uitest {

inline bvui::InterfaceApp& App() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  static bvui::InterfaceApp* app = new bvui::InterfaceApp(argc, argv);
  return *app;
}

inline std::string EnglishLibraryPath() { return std::string(BELVOR_LANGUAGES_DIR) + "/QuorENGB.res"; }

inline const bvui::ResourceModule* English() {
  std::string error;
  const bvui::ResourceModule* m = bvui::LoadResourceModule(EnglishLibraryPath(), &error);
  EXPECT_NE(m, nullptr) << error;
  return m;
}

// Processes events until `done` holds or `limit_ms` passed (a guard against
// a hang, not a wait for time to pass). True when `done` held.
inline bool RunUntil(const std::function<bool()>& done, int limit_ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Waits until the window system shows `widget` (it is painted only then).
inline bool Exposed(QWidget* widget, int limit_ms = 5000) {
  return RunUntil([widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, limit_ms);
}

// Waits until `window` is shown, then makes it the active window, so that a
// control in it can take the focus. False when it never showed.
inline bool ShownAndActive(bvui::Window& window) {
  if (!Exposed(window.Widget())) return false;
  window.SetForegroundWindow();
  RunUntil([&window] { return window.Widget()->isActiveWindow(); }, 2000);
  return true;
}

// Runs `action` from the event loop once the current call is waiting (for
// modal loops and menus).
inline void Later(std::function<void()> action, int delay_ms = 0) { QTimer::singleShot(delay_ms, std::move(action)); }

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    bvui::SetResourceModule(English());
  }
  void TearDown() override { QCoreApplication::processEvents(); }
};

// Tests that look at real windows on an X server: skipped without one, and
// failed without one when BELVOR_REQUIRE_DISPLAY asks for it (the test
// script's run under Xvfb).
class ScreenTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      if (std::getenv("BELVOR_REQUIRE_DISPLAY")) FAIL() << "no X server";
      GTEST_SKIP() << "needs an X server";
    }
  }
};

}  // namespace uitest
