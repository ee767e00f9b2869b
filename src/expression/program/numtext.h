// Decimal and hexadecimal texts of integers for generated names and code,
// the same in every locale.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace bve {

inline std::string DecimalA(int64_t v) {
  char b[24];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

inline std::wstring DecimalW(int64_t v) {
  const std::string a = DecimalA(v);
  return std::wstring(a.begin(), a.end());
}

// "0x" and lower-case hexadecimal digits, as "0x%x" writes.
inline std::wstring HexW(uint32_t v) {
  char b[16];
  const auto r = std::to_chars(b, b + sizeof b, v, 16);
  return L"0x" + std::wstring(b, r.ptr);
}

}  // namespace bve
