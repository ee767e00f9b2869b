// ASCII letter case and the ASCII letters and digits, the one place for
// them: only "A" to "Z" and "a" to "z" are letters and change case, only "0"
// to "9" are digits; every other character, whatever its code, is neither
// and stays as it is (the user's locale plays no part). For narrow bytes,
// wide characters and texts.
#pragma once

#include <string>
#include <string_view>

namespace bvsys {

template <class C>
constexpr C AsciiUpper(C c) {
  return c >= C('a') && c <= C('z') ? static_cast<C>(c - (C('a') - C('A'))) : c;
}

template <class C>
constexpr C AsciiLower(C c) {
  return c >= C('A') && c <= C('Z') ? static_cast<C>(c + (C('a') - C('A'))) : c;
}

template <class C>
constexpr bool AsciiIsAlpha(C c) {
  return (c >= C('a') && c <= C('z')) || (c >= C('A') && c <= C('Z'));
}

template <class C>
constexpr bool AsciiIsDigit(C c) {
  return c >= C('0') && c <= C('9');
}

template <class C>
constexpr bool AsciiIsAlnum(C c) {
  return AsciiIsAlpha(c) || AsciiIsDigit(c);
}

// The value of an ASCII digit of a radix up to 36: "0" to "9" are 0 to 9,
// the letters "a" or "A" to "z" or "Z" are 10 to 35; -1 for any other
// character.
template <class C>
constexpr int AsciiDigitValue(C c) {
  if (AsciiIsDigit(c)) return int(c - C('0'));
  const C lower = AsciiLower(c);
  if (lower >= C('a') && lower <= C('z')) return int(lower - C('a')) + 10;
  return -1;
}

// The value of an ASCII hexadecimal digit ("0" to "9", "a" to "f" in either
// case); -1 for any other character.
template <class C>
constexpr int AsciiHexDigitValue(C c) {
  const int d = AsciiDigitValue(c);
  return d < 16 ? d : -1;
}

// The ASCII digit of a value from 0 to 35: "0" to "9", then the letters,
// lower case unless `upper`.
template <class C = char>
constexpr C AsciiDigit(unsigned value, bool upper = false) {
  return value < 10 ? C(C('0') + value) : C((upper ? C('A') : C('a')) + (value - 10));
}

// Whole texts, letter by letter.
template <class C>
std::basic_string<C> AsciiUpperText(std::basic_string_view<C> text) {
  std::basic_string<C> out(text);
  for (C& c : out) c = AsciiUpper(c);
  return out;
}

template <class C>
std::basic_string<C> AsciiLowerText(std::basic_string_view<C> text) {
  std::basic_string<C> out(text);
  for (C& c : out) c = AsciiLower(c);
  return out;
}

inline std::string AsciiUpperText(std::string_view text) { return AsciiUpperText<char>(text); }
inline std::wstring AsciiUpperText(std::wstring_view text) { return AsciiUpperText<wchar_t>(text); }
inline std::string AsciiLowerText(std::string_view text) { return AsciiLowerText<char>(text); }
inline std::wstring AsciiLowerText(std::wstring_view text) { return AsciiLowerText<wchar_t>(text); }

// Equal texts when ASCII letters compare without regard to case.
template <class C>
bool AsciiEqualNoCase(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
inline bool AsciiEqualNoCase(std::string_view a, std::string_view b) { return AsciiEqualNoCase<char>(a, b); }
inline bool AsciiEqualNoCase(std::wstring_view a, std::wstring_view b) {
  return AsciiEqualNoCase<wchar_t>(a, b);
}

}  // namespace bvsys
