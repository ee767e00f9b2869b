// Key names and shortcut texts: the display name of a virtual key and the
// shortcut text of each command of an accelerator table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sys/keyboard.h"

// The display name of a virtual key with only its first letter upper-case
// ("Page up", "Ctrl"), or an empty text for a key without a name.
std::wstring GetVirtualKeyName(uint32_t virtual_key);

// Fills `texts` with the shortcut text of each command of `table`
// ("Shift+Ctrl+F5"): modifiers in the order Shift, Ctrl, Alt, then the key.
// The first entry of a command wins. False for a null table.
bool GetAcceleratorTexts(const AcceleratorTable* table, std::map<uint32_t, std::wstring>& texts);
