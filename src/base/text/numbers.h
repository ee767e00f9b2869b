// Decimal and hexadecimal texts of integers, the same in every locale, and
// plain text replacement.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace bvtext {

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
  if (upper)
    for (wchar_t& c : out)
      if (c >= L'a' && c <= L'f') c = static_cast<wchar_t>(c - L'a' + L'A');
  return out;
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
