// PMPICDevice: configuration words ("device.configuration"): slots and bit
// fields kept consistent both ways, the configuration text stored in
// projects, and configuration code from the "inline.config.*" templates.
#include "base/text/numbers.h"
#include "base/text/expander.h"
#include "device/numtext.h"
#include "device/picdevice.h"

using namespace bvdev;

namespace {

const PMPICDevice::ConfigSlotInfo kNoSlot{};
const PMPICDevice::ConfigBitInfo kNoBit{};

// The number of significant bits of v (0 for 0).
uint32_t SignificantBits(uint32_t v) {
  uint32_t n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// v shifted left by d, or right by -d; 0 when everything is shifted out.
uint32_t ShiftBy(uint32_t v, int64_t d) {
  // The distance is capped at 32 while it is still 64 bits wide; cast first, a very large distance
  // could turn into a small shift count.
  return d >= 0 ? Shl(v, static_cast<uint32_t>(std::min<int64_t>(d, 32)))
                : Shr(v, static_cast<uint32_t>(std::min<int64_t>(-d, 32)));
}

bool RangesOverlap(int64_t a, int64_t a_len, int64_t b, int64_t b_len) {
  return a < b + b_len && b < a + a_len;
}

// The configuration templates' unsigned numbers: decimal followed by "d",
// the form device templates are written for.
std::wstring UnsignedD(uint32_t v) { return bvtext::DecimalText(v) + L"d"; }

}  // namespace

// Makes two passes over the description: the format's words become slots, the settings become bit
// fields, and the Apply calls at the end bring the two into line. Without the section it succeeds
// with no slots or fields; false comes back only for a zero multiplier.
bool PMPICDevice::ReadConfiguration() {
  m_config = ConfigInfo();
  m_slots.clear();
  m_bits.clear();
  XMLTokenNode* section = FindDescriptionPath(L"device.configuration");
  if (!section) return true;
  uint32_t address = static_cast<uint32_t>(GetXmlAttrNumber(section, L"address", 0));
  int32_t mult = GetXmlAttrNumber(section, L"mult", 1);
  // Word addresses divide by the multiplier: a description without one
  // describes no usable configuration.
  if (mult == 0) return false;
  m_config.address = address;
  m_config.bytes = static_cast<uint32_t>(GetXmlAttrNumber(section, L"bytes", 0));
  m_config.multiplier = static_cast<uint32_t>(mult);
  m_config.progOnly = GetXmlAttrNumber(section, L"progonly", 0) != 0;

  // Counted in bits. Ignored entries store no slot but still advance it, so later slots keep their
  // true place; an element that is neither word nor dword takes 8 bits.
  uint32_t offset = 0;
  if (XMLTokenNode* format = section->FindChild(L"format")) {
    for (XMLTokenNode* w = format->FirstChild(); w; w = w->NextSibling()) {
      if (w->IsText()) continue;
      uint32_t size = w->NameIs(L"word") ? 16 : w->NameIs(L"dword") ? 32 : 8;
      if (GetXmlAttrNumber(w, L"ignore", 0) == 0) {
        ConfigSlotInfo slot;
        if (w->FindAttribute(L"value")) {
          slot.hasDefault = 1;
          slot.defaultValue = GetXmlAttrNumber(w, L"value", -1);
        }
        slot.value = slot.defaultValue;
        slot.address = GetXmlAttrText(w, L"address", L"");
        slot.bitOffset = offset;
        // With address 0x2007 and mult 2, a third 16-bit word has offset 32: byte address 4 +
        // 0x400E = 0x4012, word address 0x4012 / 2 = 0x2009.
        slot.byteAddress = offset / 8 + m_config.multiplier * address;
        slot.wordAddress = slot.byteAddress / m_config.multiplier;
        slot.size = size;
        m_slots.push_back(slot);
      }
      offset += size;
    }
  }
  uint32_t bytes = static_cast<uint32_t>((static_cast<uint64_t>(offset) + 7) / 8);
  if (m_config.bytes < bytes) m_config.bytes = bytes;

  // End of the previous setting in bits, and the start of the next one if it gives no offset.
  // Ignored settings move it too.
  int64_t p = 0;
  for (XMLTokenNode* s = section->FindPath(L"settings.setting"); s; s = s->NextSameNamedNode()) {
    int32_t off = GetXmlAttrNumber(s, L"offset", static_cast<int32_t>(p));
    bool stored = GetXmlAttrNumber(s, L"ignore", 0) == 0;
    ConfigBitInfo field;
    uint32_t v = 0;
    if (stored) {
      field.value = field.defaultValue = GetXmlAttrNumber(s, L"value", -1);
      field.name = GetXmlAttrText(s, L"name", L"");
      field.hint = GetXmlAttrText(s, L"hint", L"");
      field.position = off;
      // -1 means no value; taken as a number it would set all 32 bits and force the inferred width
      // to 32.
      v = field.value == -1 ? 0 : static_cast<uint32_t>(field.value);
      for (XMLTokenNode* o = s->FindChild(L"option"); o; o = o->NextSameNamedNode()) {
        int32_t ov = GetXmlAttrNumber(o, L"value", 0);
        v |= static_cast<uint32_t>(ov);
        std::wstring oname = GetXmlAttrText(o, L"name", L"");
        // The semicolon separates entries in optionNames, so one inside a name would shift all
        // later names against their values in GetConfigOptions.
        bvtext::ReplaceAll(oname, L";", L",");
        field.optionNames += oname + L";";
        field.optionValues += bvtext::DecimalText(ov) + L";";
      }
    }
    const XMLTokenAttr* mask = s->FindAttribute(L"mask");
    if (mask) {
      field.mask = static_cast<uint32_t>(GetAttrNumber(mask, 0));
      v |= field.mask;
    }
    // Without a bits attribute the width is that of the highest bit used by the value, the options
    // or the mask: options 0 to 3 OR to 3, which gives 2 bits and, with no mask attribute, the
    // mask 0x3.
    int32_t bits = GetXmlAttrNumber(s, L"bits", static_cast<int32_t>(SignificantBits(v)));
    field.bitCount = static_cast<uint32_t>(bits);
    if (!mask) field.mask = LowMask(field.bitCount);
    if (stored) m_bits.push_back(field);
    p = static_cast<int64_t>(off) + bits;
  }
  if (p > 0 && m_config.bytes < static_cast<uint64_t>((p + 7) / 8))
    m_config.bytes = static_cast<uint32_t>((p + 7) / 8);
  // An explicit size wins over the computed one, even when it is smaller.
  if (section->FindAttribute(L"bytes"))
    m_config.bytes = static_cast<uint32_t>(GetXmlAttrNumber(section, L"bytes", 0));

  m_config.unlocked = GetXmlAttrNumber(section, L"locked", 0) == 0;
  int32_t enabled = GetXmlAttrNumber(section, L"enabled", -1);
  m_config.enabled = enabled != -1 ? enabled != 0 : !(m_slots.empty() && m_bits.empty());
  // The order decides which side wins. Fields with a value are first written over the slot
  // defaults; then the slots are read back, which fills fields still at -1 where a slot covers
  // them. The other way round, slot defaults would replace the field values.
  ApplyConfigBits();
  ApplyConfigSlots();
  return true;
}

const PMPICDevice::ConfigSlotInfo& PMPICDevice::GetConfigSlot(int index) const {
  return index >= 0 && index < GetConfigSlotCount() ? m_slots[static_cast<size_t>(index)] : kNoSlot;
}

const PMPICDevice::ConfigBitInfo& PMPICDevice::GetConfigBit(int index) const {
  return index >= 0 && index < GetConfigBitCount() ? m_bits[static_cast<size_t>(index)] : kNoBit;
}

bool PMPICDevice::GetConfigSlots(std::vector<ConfigSlotInfo>& slots) const {
  slots = m_slots;
  return m_config.enabled;
}

void PMPICDevice::GetConfigBits(std::vector<ConfigBitInfo>& bits) const { bits = m_bits; }

// Finds the field by position and takes nothing but the value from f; an unknown position is
// ignored. The value is then copied into each slot the field overlaps, except that -1 is stored
// without changing a slot.
void PMPICDevice::SetConfigBit(const ConfigBitInfo& f) {
  ConfigBitInfo* field = nullptr;
  for (ConfigBitInfo& b : m_bits) {
    if (b.position == f.position) {
      field = &b;
      break;
    }
  }
  if (!field) return;
  field->value = f.value;
  if (field->value == -1) return;
  uint32_t e = field->bitCount >= 32 ? field->mask : field->mask & LowMask(field->bitCount);
  // A value wider than its field would spill into the neighbouring fields.
  uint32_t v = static_cast<uint32_t>(field->value) & e;
  for (ConfigSlotInfo& s : m_slots) {
    if (!RangesOverlap(s.bitOffset, s.size, field->position, field->bitCount)) continue;
    // d is where the field starts within the slot. A 2-bit field at 20 in the slot at 16 has d =
    // 4, so value 2 becomes 0x20 and only the bits 0x30 are replaced. A field that begins in an
    // earlier slot has a negative d, and its upper bits move down into this one.
    int64_t d = static_cast<int64_t>(field->position) - s.bitOffset;
    s.value = static_cast<int32_t>(ShiftBy(v, d) | (static_cast<uint32_t>(s.value) & ~ShiftBy(e, d)));
  }
}

// The counterpart of SetConfigBit: matches by bitOffset, stores the value and refreshes the
// overlapping fields directly, so the two methods never call each other.
void PMPICDevice::SetConfigSlot(const ConfigSlotInfo& s) {
  ConfigSlotInfo* slot = nullptr;
  for (ConfigSlotInfo& c : m_slots) {
    if (c.bitOffset == s.bitOffset) {
      slot = &c;
      break;
    }
  }
  if (!slot) return;
  slot->value = s.value;
  uint32_t m = LowMask(slot->size);
  for (ConfigBitInfo& f : m_bits) {
    if (!RangesOverlap(slot->bitOffset, slot->size, f.position, f.bitCount)) continue;
    // Here d is seen from the field: for the slot at 16 and a field at 20 it is -4, so slot value
    // 0x20 gives 2. Field bits held by other slots are kept, and the field's mask then cuts off
    // its neighbours' bits.
    int64_t d = static_cast<int64_t>(slot->bitOffset) - f.position;
    f.value = static_cast<int32_t>(f.mask & (ShiftBy(static_cast<uint32_t>(slot->value), d) |
                                             (static_cast<uint32_t>(f.value) & ~ShiftBy(m, d))));
  }
}

void PMPICDevice::ApplyConfigBits() {
  for (size_t i = 0; i < m_bits.size(); ++i) SetConfigBit(ConfigBitInfo(m_bits[i]));
}

void PMPICDevice::ApplyConfigSlots() {
  for (size_t i = 0; i < m_slots.size(); ++i) SetConfigSlot(ConfigSlotInfo(m_slots[i]));
}

void PMPICDevice::ResetConfigToDefaults() {
  for (ConfigSlotInfo& s : m_slots) {
    if (s.hasDefault) m_config.enabled = true;
    s.value = s.defaultValue;
  }
  for (ConfigBitInfo& f : m_bits) f.value = f.defaultValue;
}

// Slots come before fields, and SetConfigText applies entries in order, so on reading back the
// field values have the last word. A field at -1 has no value to store and is left out.
std::wstring PMPICDevice::GetConfigText() const {
  std::wstring text;
  for (const ConfigSlotInfo& s : m_slots) {
    text += L"!" + bvtext::HexText(s.bitOffset) + L"," + bvtext::HexText(static_cast<uint32_t>(s.value));
  }
  for (const ConfigBitInfo& f : m_bits) {
    if (f.value == -1) continue;
    text += L"%" + bvtext::HexText(static_cast<uint32_t>(f.position)) + L"," +
            bvtext::HexText(static_cast<uint32_t>(f.value));
  }
  return text;
}

// Each entry is a marker, a hex key and an optional comma with a hex value, 0 if absent. The key
// is a bit offset after !, a slot index after # and a field position after %. Text between entries
// is skipped, and keys this device does not have change nothing.
void PMPICDevice::SetConfigText(const std::wstring& text) {
  size_t pos = text.find_first_of(L"%!#");
  while (pos != std::wstring::npos) {
    wchar_t marker = text[pos++];
    uint32_t first = ReadHexDigits(text, pos);
    uint32_t second = 0;
    if (pos < text.size() && text[pos] == L',') second = ReadHexDigits(text, ++pos);
    if (marker == L'!') {
      ConfigSlotInfo slot;
      slot.bitOffset = first;
      slot.value = static_cast<int32_t>(second);
      SetConfigSlot(slot);
    } else if (marker == L'#') {
      if (first < m_slots.size()) {
        ConfigSlotInfo slot = m_slots[first];
        slot.value = static_cast<int32_t>(second);
        SetConfigSlot(slot);
      }
    } else {
      ConfigBitInfo field;
      field.position = static_cast<int32_t>(first);
      field.value = static_cast<int32_t>(second);
      SetConfigBit(field);
    }
    pos = text.find_first_of(L"%!#", pos);
  }
}

// Walks both lists in step: "Off;On;" with "0;1;" gives Off = 0 and On = 1. The shorter list or
// the first empty entry ends the walk, so names and values have equal length.
void PMPICDevice::GetConfigOptions(const ConfigBitInfo& field, std::vector<std::wstring>& names,
                                   std::vector<int32_t>& values) const {
  names.clear();
  values.clear();
  size_t a = 0, b = 0;
  while (a < field.optionNames.size() && b < field.optionValues.size()) {
    size_t ea = field.optionNames.find(L';', a), eb = field.optionValues.find(L';', b);
    std::wstring name = field.optionNames.substr(a, ea == std::wstring::npos ? std::wstring::npos : ea - a);
    std::wstring value = field.optionValues.substr(b, eb == std::wstring::npos ? std::wstring::npos : eb - b);
    if (name.empty() || value.empty()) break;
    int32_t v = 0;
    ParseNumber(value, v);
    names.push_back(name);
    values.push_back(v);
    if (ea == std::wstring::npos || eb == std::wstring::npos) break;
    a = ea + 1;
    b = eb + 1;
  }
}

void PMPICDevice::AppendConfigCode(std::wstring& text) {
  BvExpanderStd expander;
  DefineClockItems(expander);
  expander.Define(L"absaddress", bvtext::HexText(m_config.address));
  expander.Define(L"multaddress", bvtext::HexText(m_config.multiplier));
  expander.Define(L"absbytes", bvtext::HexText(m_config.bytes));
  expander.Define(L"absslots", bvtext::HexText(static_cast<uint32_t>(m_slots.size())));
  std::wstring r = expander.Expand(GetItemValue(L"inline.config.start", L"code", L""));
  // Expanded before the loop, so the end template sees the device-wide items and not those of the
  // last slot.
  const std::wstring end = expander.Expand(GetItemValue(L"inline.config.end", L"code", L""));
  const std::wstring body = GetItemValue(L"inline.config.body", L"code", L"");

  // The bytes laid out most recently, each at its address modulo 4, starting out as 0xFF; p is the
  // byte address just after the previous slot.
  uint8_t window[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint64_t p = 0;
  for (const ConfigSlotInfo& s : m_slots) {
    const uint32_t value = static_cast<uint32_t>(s.value);
    const uint32_t nbytes = (s.size + 7) / 8;
    expander.Define(L"address", s.address.empty() ? bvtext::Hex0xText(s.wordAddress) : s.address);
    expander.Define(L"absaddr", bvtext::DecimalText(static_cast<int32_t>(s.wordAddress)));
    expander.Define(L"bytes", bvtext::DecimalText(nbytes));
    expander.Define(L"bits", bvtext::DecimalText(s.size));
    expander.Define(L"value", bvtext::DecimalText(s.value));
    // Cut to the slot's size, so -1 in a two-byte slot reads 65535d here while the "value" item
    // stays signed.
    expander.Define(L"valuex", UnsignedD(nbytes == 1 ? value & 0xFF : nbytes == 2 ? value & 0xFFFF : value));
    const uint64_t at = s.byteAddress;
    if (at >= p && at - p < 4) {
      for (uint64_t i = p + 1; i < at; ++i) window[i & 3] = 0xFF;
    } else {
      std::fill(window, window + 4, 0xFF);
    }
    for (uint32_t i = 0; i < nbytes; ++i) window[(at + i) & 3] = static_cast<uint8_t>(value >> (8 * i));
    p = at + nbytes;
    const uint32_t b = window[(p - 1) & 3];
    expander.Define(L"value8", UnsignedD(b));
    // A two-byte slot holding 0x3FFF ends in 0x3F after 0xFF: 0x3F * 256 + 0xFF = 16383.
    expander.Define(L"value16", UnsignedD(b * 256 + window[(p - 2) & 3]));
    expander.Define(L"value32", UnsignedD(b * 0x01010101u));
    const uint32_t address8 = s.byteAddress * m_config.multiplier;
    expander.Define(L"address8", UnsignedD(address8));
    expander.Define(L"address16", UnsignedD(address8 & ~1u));
    expander.Define(L"address32", UnsignedD(address8 & ~3u));
    // Template lines led by these items stay commented out until a slot ends on a 2-byte or 4-byte
    // boundary. One-byte slots from address 0 leave line16 empty at the second and fourth slot,
    // line32 at the fourth.
    expander.Define(L"line16", p % 2 ? L"//" : L"");
    expander.Define(L"line32", p % 4 ? L"//" : L"");
    r += expander.Expand(body);
  }
  r += end;
  UnescapeCodeText(r);
  text += r;
}

std::wstring PMPICDevice::GetConfigCode() {
  std::wstring text;
  AppendConfigCode(text);
  return text;
}
