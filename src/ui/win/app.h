// The interface application: the Qt application of the interface thread,
// with the pump that delivers posted messages.
//
// With no display (neither DISPLAY nor WAYLAND_DISPLAY set) and no platform
// named in QT_QPA_PLATFORM, Qt's "offscreen" platform is chosen, so that the
// program and its tests run anywhere.
#pragma once

#include <memory>

class QApplication;
class QObject;

namespace bvui {

class InterfaceApp {
 public:
  // Makes the Qt application on this thread, which becomes the interface
  // thread. `argc` and `argv` must outlive the object.
  InterfaceApp(int& argc, char** argv);
  ~InterfaceApp();
  InterfaceApp(const InterfaceApp&) = delete;
  InterfaceApp& operator=(const InterfaceApp&) = delete;

  QApplication& Qt() { return *app_; }

  // The one interface application of the process, or null.
  static InterfaceApp* Current();

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QObject> waker_;
};

// Picks the offscreen platform when there is no display (see above).
void ChoosePlatformForDisplay();

// Whether the process has its interface application (a Qt GUI application)
// now, so that windows, pictures and cursors can be made.
bool InterfaceRunning();

}  // namespace bvui
