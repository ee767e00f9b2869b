// Virtual keys, scan codes and key names of the keyboard layout, and the
// accelerator-table entry.
//
// The layout is the US layout with set-1 scan codes; a key name is asked for
// by (scan code << 16), with bit 24 set for the extended keys (the arrows and
// the navigation block next to them).
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_CLEAR = 0x0C;
inline constexpr uint32_t VK_RETURN = 0x0D;
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_PAUSE = 0x13;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_SELECT = 0x29;
inline constexpr uint32_t VK_PRINT = 0x2A;
inline constexpr uint32_t VK_EXECUTE = 0x2B;
inline constexpr uint32_t VK_SNAPSHOT = 0x2C;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
inline constexpr uint32_t VK_APPS = 0x5D;
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F24 = 0x87;
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_SCROLL = 0x91;
inline constexpr uint32_t VK_LSHIFT = 0xA0;
inline constexpr uint32_t VK_RSHIFT = 0xA1;
inline constexpr uint32_t VK_LCONTROL = 0xA2;
inline constexpr uint32_t VK_RCONTROL = 0xA3;
inline constexpr uint32_t VK_LMENU = 0xA4;
inline constexpr uint32_t VK_RMENU = 0xA5;
inline constexpr uint32_t VK_OEM_1 = 0xBA;       // ;
inline constexpr uint32_t VK_OEM_PLUS = 0xBB;    // =
inline constexpr uint32_t VK_OEM_COMMA = 0xBC;   // ,
inline constexpr uint32_t VK_OEM_MINUS = 0xBD;   // -
inline constexpr uint32_t VK_OEM_PERIOD = 0xBE;  // .
inline constexpr uint32_t VK_OEM_2 = 0xBF;       // /
inline constexpr uint32_t VK_OEM_3 = 0xC0;       // `
inline constexpr uint32_t VK_OEM_4 = 0xDB;       // [
inline constexpr uint32_t VK_OEM_5 = 0xDC;       // backslash
inline constexpr uint32_t VK_OEM_6 = 0xDD;       // ]
inline constexpr uint32_t VK_OEM_7 = 0xDE;       // '
inline constexpr uint32_t VK_OEM_102 = 0xE2;

// Accelerator-table entry flags.
inline constexpr uint8_t FVIRTKEY = 0x01;
inline constexpr uint8_t FNOINVERT = 0x02;
inline constexpr uint8_t FSHIFT = 0x04;
inline constexpr uint8_t FCONTROL = 0x08;
inline constexpr uint8_t FALT = 0x10;

// One accelerator: flags, virtual key (FVIRTKEY) or character code, command.
struct ACCEL {
  uint8_t fVirt;
  uint16_t key;
  uint16_t cmd;
};
using AcceleratorTable = std::vector<ACCEL>;

namespace bvsys {

// The scan code of a virtual key (0 when the layout has no such key).
uint32_t MapVirtualKeyToScanCode(uint32_t virtual_key);

// Writes the name of the key described by `lparam` (scan code in bits 16-23,
// extended-key flag in bit 24) into `buffer` of `size` characters, cut to fit
// and terminated. Returns the number of characters written (0: no name).
int GetKeyNameText(uint32_t lparam, wchar_t* buffer, int size);

}  // namespace bvsys
