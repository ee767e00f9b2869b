// An attribute's value copied into a wide text that a reader keeps.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "archive/xmltree.h"

// Sets `out` to the attribute's value as it stands: an ASCII value is
// widened byte by byte without keeping a wide form in the attribute.
inline void CopyXmlAttrValue(const XMLTokenAttr& attr, std::wstring& out) {
  if (!attr.ValueIsAscii()) {
    out.assign(attr.Value());
  } else if (const std::string_view bytes = attr.ValueBytes(); bytes.empty()) {
    out.clear();
  } else {
    // Widened in place: assigning the range would make a string of it
    // first.
    out.resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), out.begin());
  }
}
