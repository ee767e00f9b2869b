// The keyboard's lock keys as the display has them.
#pragma once

namespace bvui {

struct LockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// The states of Caps Lock, Num Lock and Scroll Lock on the display's
// keyboard now; all off where the display tells none (no X server).
LockKeys KeyboardLocks();

}  // namespace bvui
