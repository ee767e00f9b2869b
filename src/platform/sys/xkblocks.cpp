/*
 * Reads the lock keys from the X server's indicator bits: the first call with a connection finds
 * the numbers of three named indicators and keeps them, then each call fetches the state word and
 * tests their bits.
 */
#include "platform/sys/xkblocks.h"

#include <X11/XKBlib.h>

namespace bvsys {

LockKeyStates XkbLockKeys(void* connection) {
  LockKeyStates locks;
  auto* display = static_cast<Display*>(connection);
  if (display == nullptr) return locks;
  // The indicators' numbers, looked up once by their names.
  struct Indicators {
    int caps = -1, num = -1, scroll = -1;
  };
  static const Indicators indicators = [display] {
    Indicators found;
    const auto number = [display](const char* name) {
      int index = -1;
      Bool on = False;
      const Atom atom = XInternAtom(display, name, False);
      // A name the server does not know gives -1, which later reads as off.
      return XkbGetNamedIndicator(display, atom, &index, &on, nullptr, nullptr) ? index : -1;
    };
    found.caps = number("Caps Lock");
    found.num = number("Num Lock");
    found.scroll = number("Scroll Lock");
    return found;
  }();
  unsigned int state = 0;
  if (XkbGetIndicatorState(display, XkbUseCoreKbd, &state) != Success) return locks;
  // The range check keeps -1 out of the shift; index 1 tests mask 2.
  const auto on = [state](int index) { return index >= 0 && index < 32 && (state & (1u << index)) != 0; };
  locks.caps = on(indicators.caps);
  locks.num = on(indicators.num);
  locks.scroll = on(indicators.scroll);
  return locks;
}

}  // namespace bvsys
