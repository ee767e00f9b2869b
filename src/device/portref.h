// Port references: one 32-bit value that names a part of a device port (a
// whole port, a byte of it or one pin), the process-wide settings that give
// it meaning (register width, port and ADC channel counts), and its text
// forms PORTB, PORTB.3, PORTC_H, PORTD1.
//
// Layout: bits 0-11 port index (4095 = no port), 12-16 selector (carried and
// compared, never interpreted), 17-23 width, 24-30 offset, 31 a flag.
#pragma once

#include <cstdint>
#include <string>

class PortRef {
 public:
  static constexpr uint32_t kNone = 4095;

  PortRef() = default;
  // A value above 0x1FFFF is a complete reference (bit 31 cleared); a
  // smaller one a bare port number (index and selector, the whole port).
  explicit PortRef(uint32_t value) { Set(value); }
  void Set(uint32_t value);
  // A value with a width is taken unchanged; otherwise as a bare port number.
  static PortRef Complete(uint32_t value);
  // The whole port of that index (index & 0xFFF).
  static PortRef FromIndex(uint32_t index);
  // One pin: {port & 0x1FFFF as index and selector, width 1, offset bit & 0x7F}.
  static PortRef MakePin(uint32_t port, uint32_t bit);
  // The port of a letter ("a" counts as "A"), valid when below the port
  // count; 4095 otherwise.
  static PortRef FromLetter(wchar_t letter);
  // This reference made the whole port of a letter, as FromLetter, keeping
  // its bit 31; 4095 for a letter past the ports.
  void SetLetter(wchar_t letter);
  static PortRef Raw(uint32_t value) {
    PortRef r;
    r.m_value = value;
    return r;
  }

  uint32_t Value() const { return m_value; }
  uint32_t GetIndex() const { return m_value & 0xFFF; }
  uint32_t GetSelector() const { return (m_value >> 12) & 0x1F; }
  uint32_t GetWidth() const { return (m_value >> 17) & 0x7F; }
  uint32_t GetOffset() const { return (m_value >> 24) & 0x7F; }
  bool GetFlag() const { return (m_value & 0x80000000u) != 0; }
  wchar_t GetLetter() const { return static_cast<wchar_t>(L'A' + GetIndex()); }
  // (1 << width) - 1; all ones for widths of 32 and more.
  uint32_t GetMask() const;
  // The referred bits in the port: the mask shifted by the offset (nothing
  // for offsets of 32 and more).
  uint32_t GetPortMask() const;
  int64_t GetBitPosition() const;
  uint32_t GetByteIndex() const;

  void SetIndex(uint32_t index) { m_value = (m_value & ~0xFFFu) | (index & 0xFFF); }
  void SetWidth(uint32_t width) { m_value = (m_value & ~(0x7Fu << 17)) | ((width & 0x7F) << 17); }
  void SetOffset(uint32_t offset) { m_value = (m_value & ~(0x7Fu << 24)) | ((offset & 0x7F) << 24); }
  // One pin of this port (offset := bit, width 1).
  void SetPin(uint32_t bit);
  // A one-pin reference moved by n bits, on the given port.
  void MovePin(uint32_t port, int n);
  // Width 8 at byte n (n & 15) within the register.
  void SelectByte(uint32_t n);
  // Width := register bits, offset 0.
  void SetFullWidth();
  // Index and selector kept, width := register bits, offset 0, bit 31
  // cleared; without `full_width` only bit 31 is cleared.
  PortRef Copy(bool full_width) const;
  void Clear() { m_value = kNone; }

  // Index not 4095 and below the port count.
  bool IsValid() const;
  // For ADC channel numbers: below the ADC channel count.
  bool IsValidAdc() const;
  bool SamePort(const PortRef& o) const { return GetIndex() == o.GetIndex(); }
  bool SameSlice(const PortRef& o) const {
    return GetIndex() == o.GetIndex() && GetWidth() == o.GetWidth() && GetOffset() == o.GetOffset();
  }
  static bool Contains(const PortRef& a, const PortRef& b);
  static bool Overlaps(const PortRef& a, const PortRef& b);

  bool operator==(const PortRef& o) const { return m_value == o.m_value; }

  // Process-wide settings of the loaded device. The register and ADC widths
  // start at 8, the counts at 0; a count of -1 means no limit.
  static void SetRegisterBits(int bits);
  static int GetRegisterBits();
  static int GetRegisterBytes();
  static void SetAdcBits(int bits);
  static int GetAdcBits();
  static int GetAdcBytes();
  static void SetPortCount(int count);
  static int GetPortCount();
  static void SetAdcCount(int count);
  static int GetAdcCount();

 private:
  uint32_t m_value = kNone;
};

// All ones for register widths of 32 or more, else (1 << bits) - 1.
uint32_t GetRegisterMask();

// PORTx, PORTx.n for one pin, PORTx_L/_H or PORTxN for bytes; empty for an
// invalid reference or width 0.
std::wstring FormatPortRef(bool force_byte_suffix, const PortRef& ref);
// The reverse; 4095 for anything else.
PortRef ParsePortRef(const std::wstring& text);
// Empty text: 4095; else the leading decimal digits & 0xFFF.
uint32_t ParseAdcRef(const std::wstring& text);

namespace bvdev {
// v << n and v >> n that give 0 for shifts of 32 and more.
inline uint32_t Shl(uint32_t v, uint32_t n) { return n >= 32 ? 0 : v << n; }
inline uint32_t Shr(uint32_t v, uint32_t n) { return n >= 32 ? 0 : v >> n; }
// (1 << bits) - 1, all ones from 32 bits on.
inline uint32_t LowMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }
}  // namespace bvdev
