// Qt's key events in the terms of the window messages.
#pragma once

#include <cstdint>

class QKeyEvent;
class QEvent;
class QObject;
class QWidget;

namespace bvui {
class Window;
namespace detail {

// The key data of a press (bit 0x40000000 for a repeated one) or release.
inline constexpr long kKeyDataPress = 1, kKeyDataRepeat = 0x40000001, kKeyDataRelease = 0xC0000001;

// The virtual-key code of a key event; 0 for a key without one.
uint32_t VirtualKeyOf(const QKeyEvent* event);
// The virtual-key code of a Qt key; 0 when there is none.
uint32_t VirtualKeyOfQtKey(int key);
// A Qt tooltip event on a window: the window's tooltip control shows the
// tip. False when the window has no tool at the point.
bool HandleToolTipEvent(Window& window, QEvent* event);

// A key event goes the program's way once, at the first widget that
// receives it: the application's key filter and the windows'
// pre-translation, then for a press the accelerators of the windows around
// `target`. A key a control leaves alone reaches its parents as the same
// event, which is not routed again. `receiver`: the widget the event is at.
// True when the key was consumed.
bool RouteKeyEvent(Window& target, const QKeyEvent* event, const QWidget* receiver);
// Whether the event at `receiver` was routed at a widget inside it, which
// left it to its parents.
bool WasRouted(const QKeyEvent* event, const QWidget* receiver);
// The application-wide half: keys whose first widget is not a window's own
// (a Qt control, a toolbar button) are routed for the window around it.
// Installed on the Qt application for the interface application's life.
QObject* InstallKeyRouter(QObject* application);

}  // namespace detail
}  // namespace bvui
