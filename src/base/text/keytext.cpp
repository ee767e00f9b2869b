/*
 * Builds display names from virtual key codes through the keyboard layer's scan code and name
 * calls, then uses them to write accelerator shortcuts. GetAcceleratorTexts collects modifier
 * names and the key for one entry, with AppendKey putting the plus signs between the parts. The
 * caller's map is not cleared, so a text already stored for a command stays.
 */
#include "base/text/keytext.h"

#include "platform/sys/ascii.h"
namespace {

void AppendKey(std::wstring& text, const std::wstring& name) {
  if (!text.empty()) text += L'+';
  text += name;
}

}  // namespace

std::wstring GetVirtualKeyName(uint32_t virtual_key) {
  uint32_t scan = bvsys::MapVirtualKeyToScanCode(virtual_key);
  // Bit 8 becomes bit 24 after the shift below, the extended-key flag of the Windows key name
  // call. Without it these keys would get their numeric keypad names.
  if ((virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) || virtual_key == VK_INSERT ||
      virtual_key == VK_DELETE)
    scan |= 0x100;
  wchar_t buffer[19];
  const int n = bvsys::GetKeyNameText(scan << 16, buffer, 19);
  if (n <= 0) return std::wstring();
  std::wstring name(buffer, static_cast<size_t>(n));
  name[0] = bvsys::AsciiUpper(name[0]);
  for (size_t i = 1; i < name.size(); ++i) name[i] = bvsys::AsciiLower(name[i]);
  return name;
}

bool GetAcceleratorTexts(const AcceleratorTable* table, std::map<uint32_t, std::wstring>& texts) {
  if (!table) return false;
  for (const ACCEL& entry : *table) {
    std::wstring text;
    if (entry.fVirt & FSHIFT) AppendKey(text, GetVirtualKeyName(VK_SHIFT));
    if (entry.fVirt & FCONTROL) AppendKey(text, GetVirtualKeyName(VK_CONTROL));
    if (entry.fVirt & FALT) AppendKey(text, GetVirtualKeyName(VK_MENU));
    if (entry.fVirt & FVIRTKEY) {
      const std::wstring name = GetVirtualKeyName(entry.key);
      // Drops the whole entry, modifiers included, so a later entry of the same command can still
      // supply a text.
      if (name.empty()) continue;
      AppendKey(text, name);
    } else {
      // One byte of the narrow code page (UTF-8): bytes above 0x7F alone
      // are no character.
      const unsigned byte = entry.key & 0xFF;
      AppendKey(text, std::wstring(1, byte < 0x80 ? static_cast<wchar_t>(byte) : L'\xFFFD'));
    }
    texts.emplace(entry.cmd, text);  // keeps the first text of a command
  }
  return true;
}
