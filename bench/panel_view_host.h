// What the panel view benchmarks share: the interface application they run
// in (offscreen or under a display) and the pane double that hosts their
// views, a 3D view of a running panel with the camera free.
#pragma once

#include "panels/view/panelhost.h"
#include "panels/view/viewsettings.h"
#include "ui/win/app.h"

namespace benchview {

// The benchmark's interface application, made on first use and kept.
inline bvui::InterfaceApp& App(const char* program) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(program), nullptr};
  static bvui::InterfaceApp* app = new bvui::InterfaceApp(argc, argv);
  return *app;
}

class Host : public bvpnl::PanelViewHost {
 public:
  bvui::Window* HostWindow() override { return window; }
  int32_t FirstViewKind() const override { return bvpnl::kPanel3D; }
  BvCmpntMan* Manager() override { return manager; }
  bool RunMode() const override { return true; }
  bool CameraLocked() const override { return false; }
  bvui::Window* window = nullptr;
  BvCmpntMan* manager = nullptr;
};

}  // namespace benchview
