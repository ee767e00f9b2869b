// Small text helpers shared by dialogs, exporters and the shell: lines,
// wildcard patterns, sorting and searching string arrays, character classes
// and a few single-purpose conversions. None keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using StringArray = std::vector<std::wstring>;

// Whether two short texts (names of variables and macros) are the same,
// character for character: a plain loop, cheaper than the library's call for
// the few characters such names hold.
inline bool SameShortText(const std::wstring& a, const std::wstring& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const wchar_t* pa = a.data();
  const wchar_t* pb = b.data();
  for (std::size_t k = 0; k < n; ++k)
    if (pa[k] != pb[k]) return false;
  return true;
}

// Lines -------------------------------------------------------------------

// The text without the blanks (spaces, tabs, line breaks, vertical tabs and
// form feeds) at its start and end.
std::wstring Trimmed(const std::wstring& text);
// The same, as a view into `text`.
std::wstring_view TrimmedView(std::wstring_view text);

// Empties `lines` and appends every non-empty line of the text (lines end at
// line feeds; a carriage return before a line feed stays with its line).
void SplitLines(const std::wstring& text, StringArray& lines);
// The elements joined with a line feed between each two.
void JoinLines(const StringArray& lines, std::wstring& text);
// Line feeds at positions from `from` up to, not including, `to`.
std::size_t CountNewlines(const std::wstring& text, std::size_t from, std::size_t to);
// On each line, up to `count` leading tabs each become `replacement`.
std::wstring ReplaceLeadingTabs(const std::wstring& text, int count, const std::wstring& replacement);

// Patterns ----------------------------------------------------------------

// "*" any run (also none), "?" any one character, anything else itself
// (case matters); the whole text must match.
bool WildcardMatch(const std::wstring& pattern, const std::wstring& text);
// Patterns separated by "|": true when one of them matches.
bool IsInBarList(const std::wstring& list, const std::wstring& text);
// A pattern ending with "*" matches as a wildcard; any other names the
// entries that begin with it at its own folder level, not deeper.
bool MatchPathPattern(const std::wstring& pattern, const std::wstring& path);
// The pattern when it begins with "*" or "/", else "*/" + pattern.
std::wstring MakeRelativePattern(const std::wstring& pattern);
// The folder with a final "/" and, when recursive, "*" after it.
std::wstring FolderPattern(const std::wstring& folder, bool recursive);

// Sorting and searching -----------------------------------------------------

using StringCompare = int (*)(const std::wstring& a, const std::wstring& b);
// Without regard to case (Unicode simple case folding) / by character code.
int CompareTextNoCase(const std::wstring& a, const std::wstring& b);
int CompareTextExact(const std::wstring& a, const std::wstring& b);
// Sort in place; return the time taken in milliseconds.
uint32_t SortStrings(StringArray& array, StringCompare compare);
uint32_t InsertionSortStrings(StringArray& array, StringCompare compare);
// The element equal to `key`, or null. The first needs a sorted array.
const std::wstring* FindStringSorted(const std::wstring& key, const StringArray& array,
                                     StringCompare compare);
const std::wstring* FindStringLinear(const std::wstring& key, const StringArray& array,
                                     StringCompare compare);

// Character classes and conversions ------------------------------------------

// Not empty, and every character an ASCII letter / letter or digit / digit.
bool IsAllAlpha(const std::wstring& text);
bool IsAllAlnum(const std::wstring& text);
bool IsAllDigits(const std::wstring& text);
// The last 8 characters (all when shorter) as hexadecimal; false at the
// first other character, `value` then holding the digits before it.
bool ParseHex8(const std::wstring& text, uint32_t& value);
// The text between the first double quote and the next (or the end); the
// text itself when it has no double quote.
std::wstring ExtractQuoted(const std::wstring& text);
// "&nbsp;" for an empty text; otherwise "<br>" after every 60 characters of
// any run of more than 59 characters without a separator (" %!()-{}[]?").
std::wstring HtmlWrapText(const std::wstring& text);

// True for exactly ".bscada" (case matters).
bool IsPackageExtension(const std::wstring& extension);
