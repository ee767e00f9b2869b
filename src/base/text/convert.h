// Conversions between wide text (std::wstring, one code point per element)
// and UTF-8, the program's narrow encoding and "ANSI code page". Every part
// of the program converts through these functions and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Wide text to UTF-8. A well-formed UTF-16 surrogate pair held in two
// elements is joined into one code point; a lone surrogate or a value beyond
// U+10FFFF becomes U+FFFD. An empty input gives an empty result.
std::string Utf16ToUtf8(std::wstring_view text);

// UTF-8 to wide text. Every ill-formed byte sequence (overlong forms,
// surrogates, truncated sequences, stray continuation bytes) becomes one
// U+FFFD per maximal ill-formed subpart. An empty input gives an empty result.
std::wstring Utf8ToUtf16(std::string_view text);

// The same for a zero-terminated text; null reads as an empty text.
inline std::wstring Utf8ToUtf16(const char* text) { return Utf8ToUtf16(std::string_view(text ? text : "")); }

// Text that may be UTF-8 or Windows-1252 (texts written on Windows in that
// code page): well-formed UTF-8 is read as UTF-8 and every other byte as a
// Windows-1252 character, so that nothing is lost or refused.
std::wstring Utf8OrWindows1252ToUtf16(std::string_view text);

// Narrow texts "in the ANSI code page" are converted by the two functions
// above: that code page is UTF-8 here.

// The number of UTF-16 code units that the text takes when stored or counted
// as UTF-16 (code points above U+FFFF count twice).
std::size_t Utf16Length(std::wstring_view text);

// Wide text to and from UTF-16 code units, for stored formats counted in
// them. Pairs are split and joined; lone surrogates become U+FFFD.
std::u16string ToUtf16Units(std::wstring_view text);
std::wstring FromUtf16Units(std::u16string_view units);
