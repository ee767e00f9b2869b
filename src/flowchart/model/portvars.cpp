/*
 * Lists a device's ports and their bytes as "$" names, finds those another device lacks, and takes
 * such a name apart again. Listing packs index, width and bit offset into a reference, which is
 * formatted to a name and kept only if it has pins. Comparing runs the listing twice; parsing
 * works on the text alone and needs no device.
 */
#include "flowchart/model/portvars.h"

#include <algorithm>

#include "base/text/literals.h"
#include "base/text/names.h"
#include "device/picdevice.h"
#include "device/portref.h"
#include "flowchart/model/modelservices.h"

bool VarManager::VDef::operator==(const VDef& other) const {
  return typeCode == other.typeCode && bvtext::SameName(name, other.name);
}

namespace bvflow {

const PMPICDevice* OpenTargetDeviceNow() {
  ProjectDocument* document = GetModelServices().document;
  return document ? document->GetTargetDevice() : nullptr;
}

}  // namespace bvflow

namespace {

constexpr uint32_t kUnsigned = 0x400;
constexpr uint32_t kByteType = 0x408;

// Appends "$" + the reference's name when it names a port part with pins.
void AppendPort(const PMPICDevice& device, uint32_t ref, bool byteForm, uint32_t typeCode,
                VarManager::VDefList& list) {
  const std::wstring name = FormatPortRef(byteForm, PortRef::Raw(ref));
  if (!name.empty() && device.GetPortPinMask(PortRef::Raw(ref)) != 0) list.push_back({typeCode, L"$" + name});
}

}  // namespace

void ListPortVariables(const PMPICDevice* device, VarManager::VDefList& list, bool allBytes) {
  if (!device) {
    device = bvflow::OpenTargetDeviceNow();
    if (!device) return;
  }
  const uint32_t width = static_cast<uint32_t>(PortRef::GetRegisterBits()) & 0x7F;
  const int ports = device->GetPortCount();
  for (int i = 0; i < ports; ++i) {
    const uint32_t port = (width << 17) | static_cast<uint32_t>(i);
    AppendPort(*device, port, false, kUnsigned + width, list);
    // At width 8 with allBytes set, the single byte is listed besides the port itself, both with
    // type 0x408.
    if ((allBytes || width > 15) && width >= 8) {
      for (uint32_t j = 0; j < width / 8; ++j) {
        const uint32_t offset = ((j & 15) * 8) & (width - 1);
        // The mask clears the old width and offset, and 0x100000 is width 8 in the field at bit
        // 17. For width 16, port 1 is 0x200001 and its high byte 0x08100001.
        AppendPort(*device, (port & 0x8011FFFFu) | 0x100000u | (offset << 24), true, kByteType, list);
      }
    }
  }
}

// The filter runs over the whole list, so entries present on entry are compared too and count in
// the result. A null device compares the open document's device with itself.
bool PortVariablesMissingOn(const PMPICDevice* device, VarManager::VDefList& list) {
  ListPortVariables(nullptr, list, true);
  VarManager::VDefList other;
  ListPortVariables(device, other, true);
  list.remove_if([&](const VarManager::VDef& entry) {
    return std::find(other.begin(), other.end(), entry) != other.end();
  });
  return !list.empty();
}

wchar_t ParsePortVariableName(const std::wstring& text, std::wstring* portName, int32_t& shift,
                              uint32_t& mask, int32_t* pin) {
  shift = 0;
  mask = 0xFFFFFFFFu;
  if (pin) *pin = -1;
  if (portName) portName->clear();
  if (text.empty() || text[0] != L'$') return 0;

  std::wstring name = text.substr(1);
  std::wstring pinText;
  bool hasPin = false;
  if (pin) {
    // The pin is cut off first because the byte suffix is recognised only at the end of the name.
    const size_t dot = name.find(L'.');
    if (dot != std::wstring::npos) {
      pinText = name.substr(dot + 1);
      name.resize(dot);
      hasPin = true;
    }
  }
  if (name.empty()) return 0;

  const wchar_t last = name.back();
  if (last >= L'0' && last <= L'9') {
    shift = 8 * (last - L'0');
    name.pop_back();
    mask = 0xFFu << (shift % 32);
  } else if ((last == L'L' || last == L'H') && name.size() >= 2 && name[name.size() - 2] == L'_') {
    shift = last == L'H' ? 8 : 0;
    name.resize(name.size() - 2);
    mask = 0xFFu << shift;
  }
  // A bare suffix such as "$2" leaves no name, so the answer is 0 although shift and mask are
  // already set.
  const wchar_t letter = name.empty() ? 0 : name.back();

  if (hasPin) {
    int32_t number = 0;
    ParseIntegerText(pinText, number);
    *pin = number;
    // "$PORTC1.3" has shift 8 and pin 3, giving bit 11 and mask 0x800. The 64-bit sum cannot
    // overflow, and a bit outside 0 to 31 gives mask 0.
    const int64_t bit = int64_t{number} + shift;
    mask = bit >= 0 && bit < 32 ? 1u << bit : 0u;
  }
  if (portName) *portName = name;
  return letter;
}
