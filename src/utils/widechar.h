// Conversions between wide texts (one code point per wchar_t) and UTF-8,
// for the units that talk to byte-oriented libraries (HTTP, shared objects).
#pragma once

#include <string>

namespace bvwide {

// Invalid code points (surrogates, values above 0x10FFFF) become U+FFFD.
std::string ToUtf8(const std::wstring& text);
// Malformed sequences become U+FFFD, one per offending byte.
std::wstring FromUtf8(const std::string& text);

}  // namespace bvwide
