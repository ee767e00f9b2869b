// Message templates with numbered inserts: "%1" to "%9" stand for the first
// to the ninth insert. Only the inserts given are filled; a number without
// an insert, "%%", "%0" and any other "%" stay in the text as written, so a
// template from the language library can never read past what the caller
// handed in. Inserted texts are not searched again.
#pragma once

#include <initializer_list>
#include <span>
#include <string>

namespace bvtext {

std::wstring FormatTemplate(const std::wstring& templ, std::span<const std::wstring> inserts);
inline std::wstring FormatTemplate(const std::wstring& templ, std::initializer_list<std::wstring> inserts) {
  return FormatTemplate(templ, std::span<const std::wstring>(inserts.begin(), inserts.size()));
}

}  // namespace bvtext
