// The commands a panel view takes (from its context menu, its overlay
// buttons, the camera presets popup and the main window's routing while it
// has the focus), and what the view needs of the properties pane to show
// it.
//
// Camera commands do nothing while the project's camera lock is set or the
// view has no drawing context; those that move the camera push it into the
// context's history first, so that the step-back command returns to it.
#pragma once

#include <cstdint>

namespace bvpnl {

namespace viewcmd {
inline constexpr uint32_t kLookAtOrigin = 9436;
inline constexpr uint32_t kZoomOut = 20958;
inline constexpr uint32_t kCameraBack = 21206;
inline constexpr uint32_t kRestoreCamera = 21026;
inline constexpr uint32_t kZoomDrag = 9349;
inline constexpr uint32_t kRecentre = 20920;
inline constexpr uint32_t kDisableLayer = 20963;
inline constexpr uint32_t kEnableLayer = 20964;
inline constexpr uint32_t kShowProperties = 20336;
inline constexpr uint32_t kStorePresetFirst = 21207;  // to 21213
inline constexpr uint32_t kRecallPresetFirst = 21214;  // to 21220
inline constexpr uint32_t kPresetCount = 7;
inline constexpr uint32_t kOverlayA = 15503;
}  // namespace viewcmd

// What kind of command an id is for the view: one it acts on, one it takes
// and ignores (so that it goes no further), or not its own.
enum class ViewCommandKind { kNotTaken, kAction, kIgnored, kIgnoredUnderTreeLock };
ViewCommandKind ClassifyViewCommand(uint32_t id);
// Commands refused while the camera is locked or without a context.
bool IsCameraCommand(uint32_t id);

// The properties pane as the view reaches it. The program installs the
// pane's form once there is one; without it the command does nothing.
class PropertiesPaneAccess {
 public:
  virtual ~PropertiesPaneAccess() = default;
  // Shows the properties pane (the main frame's fifth pane).
  virtual void ShowPropertiesPane() = 0;
};
// Installs (null: removes) the access; the previous one is returned.
PropertiesPaneAccess* SetPropertiesPaneAccess(PropertiesPaneAccess* access);
PropertiesPaneAccess* GetPropertiesPaneAccess();

}  // namespace bvpnl
