// The keyboard's lock keys as an X server's keyboard extension (Xkb) shows
// them in its indicators.
#pragma once

namespace bvsys {

struct LockKeyStates {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// The states of Caps Lock, Num Lock and Scroll Lock on the X server of
// `display` (an open connection, the X library's Display, that the caller
// keeps open); all off for none or a server that tells none. The
// indicators' numbers are looked up once, on the first connection asked.
LockKeyStates XkbLockKeys(void* display);

}  // namespace bvsys
