// What a window sees of its input first, before the way the window layer
// gives it (the application's key filter, the pre-translation and the
// accelerators of the windows around, then the window's own messages).
//
// A filter is installed on one window and lives as long as the window's
// widget. It sees drags over the window and the keys pressed and released
// in the window itself (not in windows inside it):
//   OnDrag  a drag entering, moving over or dropped on the window; true
//           takes it, with `effect` the drop effect the cursor shows
//           (DROPEFFECT_LINK, DROPEFFECT_NONE ...): a drop it takes does
//           nothing further. False leaves it to the window (files dropped
//           arrive as WM_DROPFILES).
//   OnKey   WM_KEYDOWN or WM_KEYUP with the virtual key and the key data;
//           true consumes the key.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/win/types.h"

namespace bvui {

class Window;

enum class DragStage { kEnter, kMove, kDrop };

class InputFilter {
 public:
  virtual ~InputFilter() = default;
  virtual bool OnDrag(Window& window, DragStage stage, bool carriesFiles, uint32_t& effect) {
    (void)window, (void)stage, (void)carriesFiles, (void)effect;
    return false;
  }
  virtual bool OnKey(Window& window, uint32_t msg, WPARAM key, LPARAM data) {
    (void)window, (void)msg, (void)key, (void)data;
    return false;
  }
};

// Installs `filter` on the window, which then accepts drags. False when the
// window is not made.
bool InstallInputFilter(Window& window, std::unique_ptr<InputFilter> filter);

}  // namespace bvui
