// The lock keys through Qt's own connection to the X server, read by the
// platform's Xkb reader.
#include "ui/win/keyboard.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "platform/sys/xkblocks.h"

namespace bvui {

LockKeys KeyboardLocks() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  const bvsys::LockKeyStates states = bvsys::XkbLockKeys(x11 ? x11->display() : nullptr);
  return LockKeys{states.caps, states.num, states.scroll};
}

}  // namespace bvui
