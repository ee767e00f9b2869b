/*
 * Packs a reference to a port, or to some bits of it, into one 32-bit value: the port in the low
 * 17 bits, the width from bit 17, the offset from bit 24. Bit 31 lies outside these fields, and
 * some methods keep it while others clear it. Validity is not stored but checked against
 * process-wide counts, which together with the register width have to be set before letters are
 * parsed or whole-port references are built. FormatPortRef and ParsePortRef turn references into
 * text and back.
 */
#include "base/text/numbers.h"
#include "device/portref.h"

#include <atomic>

#include "platform/sys/ascii.h"
#include "device/numtext.h"

using bvdev::LowMask;
using bvdev::Shl;

namespace {

// Written by the device loader, read by every thread that formats or checks
// a reference.
std::atomic<int> g_registerBits{8};
// Relaxed order is enough for single values, but a reader may see a new width together with an old
// count.
std::atomic<int> g_adcBits{8};
std::atomic<int> g_portCount{0};
std::atomic<int> g_adcCount{0};

uint32_t RegisterWidthField() {
  return static_cast<uint32_t>(g_registerBits.load(std::memory_order_relaxed)) & 0x7F;
}

PortRef BarePort(uint32_t n) { return PortRef::Raw((n & 0x1FFFF) | (RegisterWidthField() << 17)); }

bool IsPortWord(const std::wstring& text) {
  static const wchar_t kWord[] = L"PORT";
  if (text.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (bvsys::AsciiUpper(text[i]) != kWord[i]) return false;
  }
  return true;
}

// A negative count means no upper limit; kNone fails even then.
bool BelowCount(uint32_t index, int count) {
  return index != PortRef::kNone && (count < 0 || index < static_cast<uint32_t>(count));
}

}  // namespace

// Anything above 17 bits counts as already packed. Complete looks for a width instead: 0x01000002,
// offset 1 with no width, is kept here but becomes the whole of port 2 there.
void PortRef::Set(uint32_t value) {
  m_value = value > 0x1FFFF ? (value & 0x7FFFFFFFu) : BarePort(value).m_value;
}

PortRef PortRef::Complete(uint32_t value) { return (value & (0x7Fu << 17)) ? Raw(value) : BarePort(value); }

PortRef PortRef::FromIndex(uint32_t index) { return BarePort(index & 0xFFF); }

// Bit 3 of port 1 gives 0x03020001.
PortRef PortRef::MakePin(uint32_t port, uint32_t bit) {
  return Raw((port & 0x1FFFF) | (1u << 17) | ((bit & 0x7F) << 24));
}

PortRef PortRef::FromLetter(wchar_t letter) {
  PortRef r;
  r.SetLetter(letter);
  return r;
}

void PortRef::SetLetter(wchar_t letter) {
  letter = bvsys::AsciiUpper(letter);
  const uint32_t index = static_cast<uint32_t>(letter - L'A');
  // A letter below A has wrapped to a huge index, which an unlimited count would accept; hence the
  // separate test.
  if (letter < L'A' || !BelowCount(index, g_portCount.load(std::memory_order_relaxed))) {
    m_value = kNone;
    return;
  }
  m_value = (m_value & 0x80000000u) | index | (RegisterWidthField() << 17);
}

uint32_t PortRef::GetMask() const { return LowMask(GetWidth()); }

uint32_t PortRef::GetPortMask() const { return Shl(GetMask(), GetOffset()); }

int64_t PortRef::GetBitPosition() const {
  return static_cast<int64_t>(GetIndex()) * GetRegisterBits() + GetOffset();
}

uint32_t PortRef::GetByteIndex() const {
  int bits = GetRegisterBits();
  int64_t pos = static_cast<int64_t>(GetIndex()) * bits + GetOffset();
  // The AND leaves the byte number within the register: offset 8 in a 16-bit port 2 is bit 40,
  // byte 5, and 5 & 1 = 1.
  return static_cast<uint32_t>((pos / 8) & ((bits - 1) / 8));
}

void PortRef::SetPin(uint32_t bit) {
  SetOffset(bit);
  SetWidth(1);
}

void PortRef::MovePin(uint32_t port, int n) {
  uint32_t offset = static_cast<uint32_t>(static_cast<int>(GetOffset()) + n);
  SetIndex(port);
  SetOffset(offset);
  SetWidth(1);
}

void PortRef::SelectByte(uint32_t n) {
  SetWidth(8);
  // Byte numbers beyond the register wrap: n = 2 with 16 bits gives 16 & 15 = 0.
  SetOffset(((n & 15) * 8) & static_cast<uint32_t>(GetRegisterBits() - 1));
}

void PortRef::SetFullWidth() {
  SetWidth(RegisterWidthField());
  SetOffset(0);
}

PortRef PortRef::Copy(bool full_width) const {
  if (!full_width) return Raw(m_value & 0x7FFFFFFFu);
  return Raw((m_value & 0x1FFFF) | (RegisterWidthField() << 17));
}

bool PortRef::IsValid() const { return BelowCount(GetIndex(), g_portCount.load(std::memory_order_relaxed)); }

bool PortRef::IsValidAdc() const {
  return BelowCount(GetIndex(), g_adcCount.load(std::memory_order_relaxed));
}

// True if b lies within a: a whole port contains its pin 3, but not the reverse. Two invalid
// references contain each other; an invalid and a valid one do not.
bool PortRef::Contains(const PortRef& a, const PortRef& b) {
  bool va = a.IsValid(), vb = b.IsValid();
  if (!va || !vb) return !va && !vb;
  if (a.GetIndex() != b.GetIndex() || a.GetSelector() != b.GetSelector()) return false;
  uint32_t ma = a.GetPortMask(), mb = b.GetPortMask();
  return (mb & ~ma) == 0;
}

bool PortRef::Overlaps(const PortRef& a, const PortRef& b) {
  bool va = a.IsValid(), vb = b.IsValid();
  if (!va || !vb) return !va && !vb;
  if (a.GetIndex() != b.GetIndex() || a.GetSelector() != b.GetSelector()) return false;
  return (a.GetPortMask() & b.GetPortMask()) != 0;
}

void PortRef::SetRegisterBits(int bits) { g_registerBits.store(bits, std::memory_order_relaxed); }
int PortRef::GetRegisterBits() { return g_registerBits.load(std::memory_order_relaxed); }
int PortRef::GetRegisterBytes() { return (GetRegisterBits() + 7) / 8; }
void PortRef::SetAdcBits(int bits) { g_adcBits.store(bits, std::memory_order_relaxed); }
int PortRef::GetAdcBits() { return g_adcBits.load(std::memory_order_relaxed); }
int PortRef::GetAdcBytes() { return (GetAdcBits() + 7) / 8; }
void PortRef::SetPortCount(int count) { g_portCount.store(count, std::memory_order_relaxed); }
int PortRef::GetPortCount() { return g_portCount.load(std::memory_order_relaxed); }
void PortRef::SetAdcCount(int count) { g_adcCount.store(count, std::memory_order_relaxed); }
int PortRef::GetAdcCount() { return g_adcCount.load(std::memory_order_relaxed); }

uint32_t GetRegisterMask() { return LowMask(static_cast<uint32_t>(PortRef::GetRegisterBits())); }

std::wstring FormatPortRef(bool force_byte_suffix, const PortRef& ref) {
  if (!ref.IsValid() || ref.GetWidth() == 0) return std::wstring();
  std::wstring text = L"PORT";
  text += ref.GetLetter();
  if (ref.GetWidth() == 1) return text + L"." + bvtext::DecimalText(ref.GetOffset());
  int bits = PortRef::GetRegisterBits();
  if (force_byte_suffix || (ref.GetWidth() == 8 && bits > 8)) {
    // The offset starts at bit 24, so the bits from 27 up are the offset divided by 8, the byte
    // number.
    uint32_t n = (ref.Value() >> 27) & 0xF;
    if (bits >= 9 && bits <= 16 && n <= 1) {
      text += n == 0 ? L"_L" : L"_H";
    } else {
      text += static_cast<wchar_t>(L'0' + n);
    }
  }
  return text;
}

// Peels the text from both ends: leading $ signs, the pin after the dot, the byte suffix, the port
// letter; what is left must be PORT. "PORTB_H.2" gives offset 8 + 2 = 10 and width 1, provided the
// device has a port B.
PortRef ParsePortRef(const std::wstring& input) {
  size_t start = input.find_first_not_of(L'$');
  std::wstring text = start == std::wstring::npos ? std::wstring() : input.substr(start);
  std::wstring pin;
  size_t dot = text.find(L'.');
  if (dot != std::wstring::npos) {
    pin = text.substr(dot + 1);
    text.resize(dot);
  }
  if (text.empty()) return PortRef();
  uint32_t width = RegisterWidthField(), offset = 0;
  wchar_t last = text.back();
  if (last >= L'0' && last <= L'9') {
    width = 8;
    offset = 8 * static_cast<uint32_t>(last - L'0');
    text.pop_back();
  } else if (text.size() >= 2 && text[text.size() - 2] == L'_') {
    if (last == L'L' || last == L'H') {
      width = 8;
      offset = last == L'L' ? 0 : 8;
      text.resize(text.size() - 2);
    }
  }
  if (text.empty()) return PortRef();
  wchar_t letter = text.back();
  text.pop_back();
  if (!IsPortWord(text)) return PortRef();
  PortRef ref = PortRef::FromLetter(letter);
  if (!ref.IsValid()) return ref;
  ref.SetWidth(width);
  ref.SetOffset(offset);
  if (!pin.empty()) {
    int32_t n = 0;
    ParseNumber(pin, n);
    ref.SetWidth(1);
    ref.SetOffset(offset + static_cast<uint32_t>(n));
  }
  return ref;
}

// Empty text means no channel, but text that does not start with a digit gives channel 0; reading
// stops at the first character that is no digit.
uint32_t ParseAdcRef(const std::wstring& text) {
  if (text.empty()) return PortRef::kNone;
  uint32_t v = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    v = v * 10 + static_cast<uint32_t>(c - L'0');
  }
  return v & 0xFFF;
}
