// The camera presets popup of the 3D pane (CPresetViewsMenu): seven buttons
// turn the current view's camera to fixed orientations, four recall stored
// cameras (a right-click on one stores the current camera into it), one
// steps back through the camera history. Each button closes the popup.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/geometry/quaternion.h"
#include "ui/win/dialog.h"
#include "ui/win/window.h"

class BvCmpntGfxCtxt;

namespace bvpnl {

class BvCmpntPanel;

// Turns the camera so that it looks along the orientation `o` at the same
// target from the same distance (the eye goes to the side of the target
// that `o` turns the z axis to).
void TurnCameraTo(BvCmpntGfxCtxt& context, const CQuaternion& o);

// Camera move `type` (0 to 6) of a view whose placement orientation is
// `placement`: pushes the camera history, then turns the camera by the
// preset turn unless it already looks that way. False when it changed
// nothing beyond the history.
bool ApplyCameraMove(BvCmpntGfxCtxt& context, int type, const CQuaternion& placement);

class CPresetViewsMenu : public bvui::Window {
 public:
  static constexpr int kWidth = 7 * 28 + 8, kHeight = 2 * 28 + 12;
  CPresetViewsMenu(BvCmpntPanel& pane, unsigned slot);
  ~CPresetViewsMenu() override;
  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;
  // The store command a right-click picked (21207 + preset), 0 for none.
  int StoreCommand() const { return m_nStoreCommand; }
  // What a right-click at the screen point does: picks the preset button
  // under it (strictly inside) and returns true, or false when none.
  bool PickStoreTarget(POINT screen);
  void OnCommand(uint32_t id);

 private:
  void OnCreate();
  BvCmpntPanel& m_pPanel;
  unsigned slot_;
  std::vector<std::unique_ptr<bvui::ControlWindow>> buttons_;
  int m_nStoreCommand = 0;
};

}  // namespace bvpnl
