/*
 * Translates between virtual keys, scan codes and key names by looking them up in constant tables,
 * so no state is kept between calls. The two public functions are meant to be chained: the scan
 * code from the first goes into bits 16-23 of the word given to the second. The first returns the
 * code without an extended-key mark, so a caller that wants the name of an extended key has to set
 * bit 24 itself. For VK_LEFT the code is 0x4B: 0x004B0000 names "Num 4", while 0x014B0000 names
 * "Left".
 */
#include "platform/sys/keyboard.h"

#include <cwchar>

namespace bvsys {

namespace {

// One row of the name table. Scan codes are unique across the rows, so their order does not affect
// a lookup; names are not, since 0x2B and 0x56 both read as a backslash.
struct KeyName {
  uint16_t scan;  // with 0x100 for an extended key
  const wchar_t* name;
};

// clang-format off
const KeyName kKeyNames[] = {
    {0x01, L"Esc"},          {0x02, L"1"},
    {0x03, L"2"},            {0x04, L"3"},
    {0x05, L"4"},            {0x06, L"5"},
    {0x07, L"6"},            {0x08, L"7"},
    {0x09, L"8"},            {0x0A, L"9"},
    {0x0B, L"0"},            {0x0C, L"-"},
    {0x0D, L"="},            {0x0E, L"Backspace"},
    {0x0F, L"Tab"},          {0x10, L"Q"},
    {0x11, L"W"},            {0x12, L"E"},
    {0x13, L"R"},            {0x14, L"T"},
    {0x15, L"Y"},            {0x16, L"U"},
    {0x17, L"I"},            {0x18, L"O"},
    {0x19, L"P"},            {0x1A, L"["},
    {0x1B, L"]"},            {0x1C, L"Enter"},
    {0x1D, L"Ctrl"},         {0x1E, L"A"},
    {0x1F, L"S"},            {0x20, L"D"},
    {0x21, L"F"},            {0x22, L"G"},
    {0x23, L"H"},            {0x24, L"J"},
    {0x25, L"K"},            {0x26, L"L"},
    {0x27, L";"},            {0x28, L"'"},
    {0x29, L"`"},            {0x2A, L"Shift"},
    {0x2B, L"\\"},           {0x2C, L"Z"},
    {0x2D, L"X"},            {0x2E, L"C"},
    {0x2F, L"V"},            {0x30, L"B"},
    {0x31, L"N"},            {0x32, L"M"},
    {0x33, L","},            {0x34, L"."},
    {0x35, L"/"},            {0x36, L"Right Shift"},
    {0x37, L"Num *"},        {0x38, L"Alt"},
    {0x39, L"Space"},        {0x3A, L"Caps Lock"},
    {0x3B, L"F1"},           {0x3C, L"F2"},
    {0x3D, L"F3"},           {0x3E, L"F4"},
    {0x3F, L"F5"},           {0x40, L"F6"},
    {0x41, L"F7"},           {0x42, L"F8"},
    {0x43, L"F9"},           {0x44, L"F10"},
    {0x45, L"Pause"},        {0x46, L"Scroll Lock"},
    {0x47, L"Num 7"},        {0x48, L"Num 8"},
    {0x49, L"Num 9"},        {0x4A, L"Num -"},
    {0x4B, L"Num 4"},        {0x4C, L"Num 5"},
    {0x4D, L"Num 6"},        {0x4E, L"Num +"},
    {0x4F, L"Num 1"},        {0x50, L"Num 2"},
    {0x51, L"Num 3"},        {0x52, L"Num 0"},
    {0x53, L"Num Del"},      {0x54, L"Sys Req"},
    {0x56, L"\\"},           {0x57, L"F11"},
    {0x58, L"F12"},          {0x64, L"F13"},
    {0x65, L"F14"},          {0x66, L"F15"},
    {0x67, L"F16"},          {0x68, L"F17"},
    {0x69, L"F18"},          {0x6A, L"F19"},
    {0x6B, L"F20"},          {0x6C, L"F21"},
    {0x6D, L"F22"},          {0x6E, L"F23"},
    {0x76, L"F24"},          {0x11C, L"Num Enter"},
    {0x11D, L"Right Ctrl"},  {0x135, L"Num /"},
    {0x137, L"Prnt Scrn"},   {0x138, L"Right Alt"},
    {0x145, L"Num Lock"},    {0x146, L"Break"},
    {0x147, L"Home"},        {0x148, L"Up"},
    {0x149, L"Page Up"},     {0x14B, L"Left"},
    {0x14D, L"Right"},       {0x14F, L"End"},
    {0x150, L"Down"},        {0x151, L"Page Down"},
    {0x152, L"Insert"},      {0x153, L"Delete"},
    {0x15B, L"Left Windows"}, {0x15C, L"Right Windows"},
    {0x15D, L"Application"},
};
// clang-format on

// Virtual key -> scan code, US layout.
uint32_t ScanOf(uint32_t vk) {
  // Indexed by digit, and 0 comes first here although its key sits after 9 on the keyboard: '0'
  // gives 0x0B, '7' gives 0x08.
  static const uint8_t kDigits[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  // In alphabetical order, while the codes follow the keyboard rows: 'Q' is index 16 and gives
  // 0x10.
  static const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The pad's rows run 7-8-9, 4-5-6, 1-2-3 from the top, so the codes are not ascending: index 7
  // gives 0x47, index 1 gives 0x4F.
  static const uint8_t kNumpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  // The codes come in separate runs: F1-F10, F11-F12, F13-F23, then F24 alone. A plain offset from
  // F1 would therefore be wrong from F11 on, whose index 10 gives 0x57.
  static const uint8_t kFunction[24] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                        0x43, 0x44, 0x57, 0x58, 0x64, 0x65, 0x66, 0x67,
                                        0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
  // The range tests expect virtual keys, not characters. Only capitals match the letter range; a
  // lowercase 'a' is 0x61, which is numpad 1 here and gives 0x4F.
  if (vk >= '0' && vk <= '9') return kDigits[vk - '0'];
  if (vk >= 'A' && vk <= 'Z') return kLetters[vk - 'A'];
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return kNumpad[vk - VK_NUMPAD0];
  if (vk >= VK_F1 && vk <= VK_F24) return kFunction[vk - VK_F1];
  // Several keys share a code because the extended mark is left out: Pause and Num Lock are both
  // 0x45, the slash and the numpad divide both 0x35, and the right Ctrl and Alt equal the left
  // ones. The right Shift has a code of its own, 0x36.
  switch (vk) {
    case VK_BACK: return 0x0E;
    case VK_TAB: return 0x0F;
    case VK_CLEAR: return 0x4C;
    case VK_RETURN: return 0x1C;
    case VK_SHIFT:
    case VK_LSHIFT: return 0x2A;
    case VK_RSHIFT: return 0x36;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL: return 0x1D;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU: return 0x38;
    case VK_PAUSE: return 0x45;
    case VK_CAPITAL: return 0x3A;
    case VK_ESCAPE: return 0x01;
    case VK_SPACE: return 0x39;
    case VK_PRIOR: return 0x49;
    case VK_NEXT: return 0x51;
    case VK_END: return 0x4F;
    case VK_HOME: return 0x47;
    case VK_LEFT: return 0x4B;
    case VK_UP: return 0x48;
    case VK_RIGHT: return 0x4D;
    case VK_DOWN: return 0x50;
    case VK_SNAPSHOT: return 0x54;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    case VK_LWIN: return 0x5B;
    case VK_RWIN: return 0x5C;
    case VK_APPS: return 0x5D;
    case VK_MULTIPLY: return 0x37;
    case VK_ADD: return 0x4E;
    case VK_SUBTRACT: return 0x4A;
    case VK_DECIMAL: return 0x53;
    case VK_DIVIDE: return 0x35;
    case VK_NUMLOCK: return 0x45;
    case VK_SCROLL: return 0x46;
    case VK_OEM_1: return 0x27;
    case VK_OEM_PLUS: return 0x0D;
    case VK_OEM_COMMA: return 0x33;
    case VK_OEM_MINUS: return 0x0C;
    case VK_OEM_PERIOD: return 0x34;
    case VK_OEM_2: return 0x35;
    case VK_OEM_3: return 0x29;
    case VK_OEM_4: return 0x1A;
    case VK_OEM_5: return 0x2B;
    case VK_OEM_6: return 0x1B;
    case VK_OEM_7: return 0x28;
    case VK_OEM_102: return 0x56;
    default: return 0;
  }
}

}  // namespace

uint32_t MapVirtualKeyToScanCode(uint32_t virtual_key) { return ScanOf(virtual_key); }

// Scans the table for an exact match of code and extended mark. A name that does not fit is cut:
// "Page Up" with a size of 4 is stored as "Pag" and 3 is returned. A size of 1 leaves room for the
// terminator only and returns 0, the same result as for an unnamed key.
int GetKeyNameText(uint32_t lparam, wchar_t* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Done before the search, so that a key without a name leaves an empty string and not the
  // buffer's old contents.
  buffer[0] = L'\0';
  // After the shift, bit 24 lands on 0x100, the same mark the table uses; the repeat count below
  // and the flags above are masked off.
  const uint16_t key = static_cast<uint16_t>(((lparam >> 16) & 0xFF) | ((lparam >> 16) & 0x100));
  for (const KeyName& k : kKeyNames) {
    if (k.scan != key) continue;
    int n = static_cast<int>(std::wcslen(k.name));
    if (n > size - 1) n = size - 1;
    std::wmemcpy(buffer, k.name, static_cast<size_t>(n));
    buffer[n] = L'\0';
    return n;
  }
  return 0;
}

}  // namespace bvsys
