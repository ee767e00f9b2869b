// Decimal and hexadecimal texts of integers, the same in every locale:
// integers read after the C library's rules, their texts, and plain text
// replacement.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/sys/ascii.h"

namespace bvtext {

// An integer read the way the C library's strtoul and strtol read one, in
// any locale: leading white space (blank, tab, line feed, vertical tab, form
// feed, carriage return), an optional sign, then the digits of `base` (2 to
// 36; in base 16 a "0x" or "0X" before a digit is skipped) up to the first
// other character. No digit reads 0.
struct CInteger {
  uint64_t magnitude = 0;  // at most 2^32: past 0xFFFFFFFF `overflow` is set
  bool negative = false;
  bool overflow = false;
};

template <class C>
CInteger ReadCInteger(std::basic_string_view<C> text, int base) {
  CInteger r;
  size_t i = 0;
  while (i < text.size() && (text[i] == C(' ') || (text[i] >= C('\t') && text[i] <= C('\r')))) ++i;
  if (i < text.size() && (text[i] == C('+') || text[i] == C('-'))) r.negative = text[i++] == C('-');
  if (base == 16 && i + 2 < text.size() && text[i] == C('0') && bvsys::AsciiLower(text[i + 1]) == C('x') &&
      bvsys::AsciiHexDigitValue(text[i + 2]) >= 0)
    i += 2;
  for (; i < text.size(); ++i) {
    const int d = bvsys::AsciiDigitValue(text[i]);
    if (d < 0 || d >= base) break;
    r.magnitude = r.magnitude * uint64_t(base) + uint64_t(d);
    if (r.magnitude > 0xFFFFFFFFull) {
      r.overflow = true;
      r.magnitude = 0x100000000ull;  // kept from growing further
    }
  }
  return r;
}

// strtoul's 32-bit answer: 0xFFFFFFFF past the range, a minus negating
// modulo 2^32.
template <class C>
uint32_t ParseUnsignedC(std::basic_string_view<C> text, int base = 10) {
  const CInteger r = ReadCInteger(text, base);
  if (r.overflow) return 0xFFFFFFFFu;
  const uint32_t v = uint32_t(r.magnitude);
  return r.negative ? 0u - v : v;
}

// strtol's 32-bit answer: clamped to the signed 32-bit range.
template <class C>
int32_t ParseSignedC(std::basic_string_view<C> text, int base = 10) {
  const CInteger r = ReadCInteger(text, base);
  if (r.negative) {
    if (r.overflow || r.magnitude >= 0x80000000ull) return std::numeric_limits<int32_t>::min();
    return -int32_t(r.magnitude);
  }
  if (r.overflow || r.magnitude > 0x7FFFFFFFull) return std::numeric_limits<int32_t>::max();
  return int32_t(r.magnitude);
}

// "%d" / "%lld" as the C library writes them in the "C" locale.
inline std::string DecimalTextA(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

inline std::wstring DecimalText(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::wstring(buf, r.ptr);
}

// "%x" or "%X".
inline std::wstring HexText(uint32_t value, bool upper = false) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  std::wstring out(buf, r.ptr);
  return upper ? bvsys::AsciiUpperText(out) : out;
}

// "0x%x" or "0x%X".
inline std::wstring Hex0xText(uint32_t value, bool upper = false) { return L"0x" + HexText(value, upper); }

// Replaces every occurrence of `from` by `to`, left to right; the
// replacements are not searched again.
inline void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::wstring::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace bvtext
