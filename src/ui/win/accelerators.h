// Accelerator tables: keys that become commands. A window given a table
// (Window::SetAccelerators) receives WM_COMMAND with code 1 for a key of the
// table pressed while it or a window inside it has the focus (and the
// focused control leaves the key alone).
#pragma once

#include <cstdint>

#include "platform/sys/keyboard.h"

namespace bvui {

class Window;

// FSHIFT, FCONTROL and FALT of Qt's keyboard modifiers.
uint8_t KeyModifiersOf(uint32_t qt_modifiers);
// The modifiers (FSHIFT, FCONTROL, FALT) of the key message on its way now,
// as its event had them; outside one, the keyboard's as the display tells
// them.
uint8_t MessageKeyModifiers();
// The command of the first entry that matches the virtual key and exactly
// the modifiers (FSHIFT | FCONTROL | FALT); 0 when none does.
uint16_t FindAccelerator(const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers);
// Sends the matching command to `target` as WM_COMMAND (code 1). False when
// no entry matches.
bool TranslateAccelerator(Window& target, const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers);
// The accelerator tables of `target` and of the windows around it, innermost
// first, up to its top-level window (a dialog's keys stay the dialog's):
// the first table with an entry for the key sends its command. False when
// none has one.
bool TranslateAcceleratorsAround(Window& target, uint32_t virtual_key, uint8_t modifiers);

}  // namespace bvui
