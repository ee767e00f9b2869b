/*
 * Finds the command for a pressed key and sends it to the window whose table has it. The search
 * starts at the target and moves outward through its parents, and the first match ends it.
 */
#include "ui/win/accelerators.h"

#include <QGuiApplication>
#include <QWidget>
#include <Qt>

#include "ui/win/window.h"

namespace bvui {

uint8_t KeyModifiersOf(uint32_t qt_modifiers) {
  uint8_t m = 0;
  if (qt_modifiers & Qt::ShiftModifier) m |= FSHIFT;
  if (qt_modifiers & Qt::ControlModifier) m |= FCONTROL;
  if (qt_modifiers & Qt::AltModifier) m |= FALT;
  return m;
}

namespace detail {
// Set while a key event is routed (keys.cpp).
int g_routingModifiers = -1;
}  // namespace detail

uint8_t MessageKeyModifiers() {
  // Negative means that no key event is being routed; zero is a real answer, a key without
  // modifiers.
  if (detail::g_routingModifiers >= 0) return static_cast<uint8_t>(detail::g_routingModifiers);
  return KeyModifiersOf(QGuiApplication::queryKeyboardModifiers().toInt());
}

uint16_t FindAccelerator(const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers) {
  constexpr uint8_t kMods = FSHIFT | FCONTROL | FALT;
  for (const ACCEL& a : table) {
    if (!(a.fVirt & FVIRTKEY)) continue;
    // Modifiers must be equal, not just included: an entry for Ctrl+S ignores Ctrl+Shift+S. The
    // mask removes FVIRTKEY, which is in the entry's flags only.
    if (a.key == virtual_key && (a.fVirt & kMods) == (modifiers & kMods)) return a.cmd;
  }
  return 0;
}

bool TranslateAccelerator(Window& target, const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers) {
  const uint16_t cmd = FindAccelerator(table, virtual_key, modifiers);
  // Zero stands for no match, so an entry whose command is 0 never fires.
  if (!cmd) return false;
  target.SendMessage(WM_COMMAND, MAKEWPARAM(cmd, kCommandFromAccelerator), 0);
  return true;
}

bool TranslateAcceleratorsAround(Window& target, uint32_t virtual_key, uint8_t modifiers) {
  for (Window* w = &target; w != nullptr; w = w->GetParent()) {
    if (w->Accelerators() && TranslateAccelerator(*w, *w->Accelerators(), virtual_key, modifiers)) return true;
    // Tested after the window's own table, so a top-level window's accelerators still count but
    // its owner's do not.
    if (w->Widget() == nullptr || w->Widget()->isWindow()) break;
  }
  return false;
}

}  // namespace bvui
