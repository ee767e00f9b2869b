// Conversions between values and their literal text: integer literals with
// C-style prefixes, C string and character literals, and the words "true"
// and "false". Nothing here depends on the user's locale.
#pragma once

#include <cstdint>
#include <string>

// Decimal, octal with a leading "0", hexadecimal with "0x", binary with
// "0b" (lower-case prefix letters only), optionally after one "-". Wraps as
// an unsigned 32-bit number. False with the value 0 at any other character
// or for a null text; an empty text gives 0 and true.
bool ParseIntegerText(const wchar_t* text, int32_t& value);
inline bool ParseIntegerText(const std::wstring& text, int32_t& value) {
  return ParseIntegerText(text.c_str(), value);
}

// Hexadecimal digits after an optional "0x" / binary digits after an
// optional "0b" (prefix letter in either case). False with the value 0 at
// any other character.
bool ParseHexText(const wchar_t* text, uint32_t& value);
inline bool ParseHexText(const std::wstring& text, uint32_t& value) {
  return ParseHexText(text.c_str(), value);
}
bool ParseBinaryText(const wchar_t* text, uint32_t& value);
inline bool ParseBinaryText(const std::wstring& text, uint32_t& value) {
  return ParseBinaryText(text.c_str(), value);
}

// The character as written inside a C literal.
std::wstring EscapeCChar(wchar_t c);
// The text as a C string literal, in double quotes.
std::wstring QuoteCString(const std::wstring& text);

// Reads a literal in double quotes or apostrophes with C escape sequences.
// The narrow form keeps the low 8 bits of each character. False (output
// cleared or partial) when the literal is malformed.
bool ParseQuotedStringW(const std::wstring& text, std::wstring& out);
bool ParseQuotedStringA(const std::wstring& text, std::string& out);
inline bool ParseQuotedStringW(const wchar_t* text, std::wstring& out) {
  return ParseQuotedStringW(std::wstring(text ? text : L""), out);
}
inline bool ParseQuotedStringA(const wchar_t* text, std::string& out) {
  return ParseQuotedStringA(std::wstring(text ? text : L""), out);
}

// True when the text is "true" in any letter case.
bool IsTrueText(const std::wstring& text);
inline const wchar_t* BoolText(bool value) { return value ? L"true" : L"false"; }

// Index of the lowest / highest set bit of a positive number; -1 for 0 or a
// negative number.
int LowestSetBit(int32_t value);
int HighestSetBit(int32_t value);
// 1 shifted left by the index modulo 32.
inline uint32_t BitMask(int index) { return uint32_t{1} << (static_cast<uint32_t>(index) & 31u); }
