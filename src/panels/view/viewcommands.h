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

#include "uiseam/commands.h"

namespace bvpnl {

// The command ids are cmd:: (uiseam/commands.h).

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
