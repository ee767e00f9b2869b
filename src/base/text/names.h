// Names compared the same everywhere: the one rule by which the program
// tells whether two names of its things (variables, macros, components and
// their members, ports, functions, interrupts, reserved words) are the same.
//
// The ASCII letters "A" to "Z" and "a" to "z" compare without regard to case;
// every other character compares as it is. The rule does not depend on the
// user's locale, so that the compiler, the machine and the model agree
// whatever locale the interface sets. (Names in expressions are ASCII only;
// a component's name may hold any text, whose other letters then count as
// written.)
#pragma once

#include <string>
#include <string_view>

#include "platform/sys/ascii.h"

namespace bvtext {

template <class C>
bool SameName(std::basic_string_view<C> a, std::basic_string_view<C> b) {
  return bvsys::AsciiEqualNoCase<C>(a, b);
}
inline bool SameName(std::wstring_view a, std::wstring_view b) { return SameName<wchar_t>(a, b); }
inline bool SameName(std::string_view a, std::string_view b) { return SameName<char>(a, b); }

// Whether the name begins with the prefix by the same rule.
inline bool NameStartsWith(std::wstring_view name, std::wstring_view prefix) {
  return name.size() >= prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// The key of a name for sets and maps: two names are the same exactly when
// their keys are equal. (The ASCII letters upper-cased.)
inline std::wstring NameKey(std::wstring_view name) { return bvsys::AsciiUpperText(name); }
inline std::string NameKey(std::string_view name) { return bvsys::AsciiUpperText(name); }

}  // namespace bvtext
