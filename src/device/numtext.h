// Number texts and word functions of the device description readers: the
// number parser through which every numeric attribute of a description is
// read, splitting and joining of blank-separated words, wildcard patterns
// and the locale-free number formats the device code writes.
#pragma once

#include "base/text/numbers.h"
#include <cstdint>
#include <string>
#include <vector>

#include "base/text/literals.h"
#include "base/text/textutils.h"

// Decimal, "0x" hexadecimal, "0b" binary or leading-"0" octal, optionally
// after one "-"; 32-bit arithmetic that wraps. False with 0 at any other
// character; an empty text, a lone "-" and a lone "0x" give 0 and true.
bool ParseNumber(const std::wstring& text, int32_t& value);

// ParseHexText (an optional "0x" in either case, then hexadecimal digits) and
// ParseHex8 (the last 8 characters as hexadecimal digits, the value read so
// far left in `value` at the first other character) are the text services'
// own, declared in utils/text.

// The non-empty runs of non-blank characters of the text, in order.
void SplitWords(const std::wstring& text, std::vector<std::wstring>& words);
// The words joined with one blank between each two.
void JoinWords(const std::vector<std::wstring>& words, std::wstring& text);

// "*" any run, "?" one character, anything else itself (case matters); the
// whole text must match.
inline bool MatchWildcard(const std::wstring& pattern, const std::wstring& text) {
  return WildcardMatch(pattern, text);
}
// "|"-separated patterns (empty pieces included): true when one matches.
inline bool MatchPatternList(const std::wstring& patterns, const std::wstring& text) {
  return IsInBarList(patterns, text);
}

namespace bvdev {

// The escape texts of code items: the two characters "\n" become a line
// feed, "\r" goes, "\t" becomes a tab.
void UnescapeCodeText(std::wstring& text);
// Fills the "%d" markers of a text of the interface language with the
// numbers, in order; a text without them gets nothing. Other "%" sequences
// stay as they are (the text comes from a resource file, never from a
// format string of the program).
std::wstring FormatIds(const std::wstring& format, std::initializer_list<int64_t> numbers);

// Leading hexadecimal digits of the text from `pos` (32-bit, wrapping);
// `pos` is left after them.
uint32_t ReadHexDigits(const std::wstring& text, size_t& pos);

}  // namespace bvdev
