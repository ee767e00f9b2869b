// Qt's key events in the terms of the window messages.
#pragma once

#include <cstdint>

class QKeyEvent;
class QEvent;

namespace bvui {
class Window;
namespace detail {

// The virtual-key code of a key event; 0 for a key without one.
uint32_t VirtualKeyOf(const QKeyEvent* event);
// The virtual-key code of a Qt key; 0 when there is none.
uint32_t VirtualKeyOfQtKey(int key);
// A Qt tooltip event on a window: the window's tooltip control shows the
// tip. False when the window has no tool at the point.
bool HandleToolTipEvent(Window& window, QEvent* event);

}  // namespace detail
}  // namespace bvui
