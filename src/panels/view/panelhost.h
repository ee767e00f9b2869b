// What a panel view needs of the pane that holds it. The component panel
// pane implements it; tests use a double.
//
// Everything is asked on the interface thread except RunMode and
// DiagnosticFlags, which the graphics task reads while it draws a view:
// those answer from atomics (or constants).
#pragma once

#include <cstdint>
#include <string>

#include "graphics/geometry/point.h"

class BvCmpntMan;

namespace bvui {
class Window;
}

namespace bvpnl {

class PanelViewHost {
 public:
  virtual ~PanelViewHost() = default;
  // The window the views are children of (null: the view is top-level).
  virtual bvui::Window* HostWindow() = 0;
  // The panel kind of the pane's first view, -1 when it has none yet.
  virtual int32_t FirstViewKind() const = 0;
  // The component manager whose graphics draw the views (null: none).
  virtual BvCmpntMan* Manager() = 0;
  // 1 while the simulation runs: edit aids are hidden.
  virtual bool RunMode() const = 0;
  // The project's camera lock.
  virtual bool CameraLocked() const = 0;
  // The component event monitor's display flags: 1 position markers,
  // 2 edit overlays kept in run mode, 4 the manager's marker.
  virtual uint32_t DiagnosticFlags() const { return 0; }
  // Every view of the pane is to be drawn again.
  virtual void RedrawViews() {}

  // ---- what the view's mouse and keys reach (interface thread) --------------------------
  // The coordinate entry box in the pane's bottom-left corner.
  virtual void ShowEntryBox(bool /*show*/) {}
  virtual bool EntryBoxShown() const { return false; }
  // The text of the status bar's position pane.
  virtual void SetStatusText(const std::wstring& /*text*/) {}
  // Posts a toolbar command to the pane.
  virtual void PostPaneCommand(uint32_t /*command*/) {}
  // The view took the focus: it becomes the pane's current view.
  virtual void ViewFocused(bvui::Window& /*view*/) {}
  // The project's properties-pane mode (7: no properties pane).
  virtual int PropertiesPaneMode() const { return 0; }
};

// The status text of a world point: "x, y, z" with two decimals.
std::wstring StatusCoordinates(const CPoint3D& point);

}  // namespace bvpnl
