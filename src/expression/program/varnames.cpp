/*
 * Builds and takes apart references of the form owner.name[subscript], purely as text, without
 * checking that the parts are valid names.
 */
#include "expression/program/varnames.h"

#include "base/text/names.h"

// With dotOnly an owner leaves just its dot: "x" owned by "Main" gives ".x" instead of "Main.x".
// An empty owner gives no dot either way.
std::wstring JoinDottedName(std::wstring_view name, std::wstring_view owner, bool dotOnly) {
  std::wstring out;
  if (!owner.empty()) {
    if (!dotOnly) out = owner;
    out += L'.';
  }
  out += name;
  return out;
}

std::wstring UpperQualifiedName(std::wstring_view name, std::wstring_view owner) {
  return bvtext::NameKey(JoinDottedName(name, owner));
}

std::wstring ReturnQualifiedName(std::wstring_view macro) { return JoinDottedName(L"Return", macro); }

// "Main.arr[2][3]" splits into "Main", "arr" and "[2][3]". Without a bracket subscript keeps what
// the caller had in it, so pass an empty string. The reference must not view one of the output
// strings, since owner is written before name is read.
void SplitVariableRef(std::wstring_view reference, std::wstring& owner, std::wstring& name,
                      std::wstring& subscript) {
  std::wstring_view rest = reference;
  const size_t dot = reference.find(L'.');
  if (dot != std::wstring_view::npos) {
    owner.assign(reference.substr(0, dot));
    rest = reference.substr(dot + 1);
  } else {
    owner.clear();
  }
  const size_t bracket = rest.find(L'[');
  if (bracket != std::wstring_view::npos) {
    subscript.assign(rest.substr(bracket));
    name.assign(rest.substr(0, bracket));
  } else {
    name.assign(rest);
  }
}

std::wstring StripArrayIndex(std::wstring_view reference) {
  const size_t bracket = reference.find(L'[');
  // A bracket at position 0 has no name before it, so such a text comes back whole.
  if (bracket != std::wstring_view::npos && bracket > 0) return std::wstring(reference.substr(0, bracket));
  return std::wstring(reference);
}

bool IsDollarName(std::wstring_view text) { return !text.empty() && text[0] == L'$'; }

bool HasDot(std::wstring_view text) { return text.find(L'.') != std::wstring_view::npos; }
