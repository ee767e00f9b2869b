/*
 * Trims, splits and joins text, matches paths against patterns, and sorts and searches string
 * arrays. The pattern functions build on one matcher: the bar list tries it piece by piece, and
 * path matching calls it up to twice to hold a match to one folder level. Sorting and searching
 * take the order as a function, so an array must be searched by halves with the same function that
 * sorted it. Found elements come back as pointers into the caller's array, valid only while that
 * array is left unchanged.
 */
#include "base/text/textutils.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"

std::wstring_view TrimmedView(std::wstring_view text) {
  auto blank = [](wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
  };
  // A text of blanks only moves `begin` up to `end`, so the second loop does not run and the view
  // is empty.
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::wstring Trimmed(const std::wstring& text) { return std::wstring(TrimmedView(text)); }

void SplitLines(const std::wstring& text, StringArray& lines) {
  // `text` must not be an element of `lines`, as it would be destroyed here before it is read.
  lines.clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    if (end > start) {
      if (lines.size() == lines.capacity()) lines.reserve(lines.size() + 20);
      lines.emplace_back(text, start, end - start);
    }
    // Steps past the line feed; after the last line this is size + 1, which ends the loop.
    // "a\n\nb" gives "a" and "b".
    start = end + 1;
  }
}

void JoinLines(const StringArray& lines, std::wstring& text) {
  text.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += L'\n';
    text += lines[i];
  }
}

std::size_t CountNewlines(const std::wstring& text, std::size_t from, std::size_t to) {
  // Clamped before the comparison, so that npos may stand for the end and a `from` past the text
  // counts 0.
  to = std::min(to, text.size());
  if (from >= to) return 0;
  return static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                             text.begin() + static_cast<std::ptrdiff_t>(to), L'\n'));
}

std::wstring ReplaceLeadingTabs(const std::wstring& text, int count, const std::wstring& replacement) {
  std::wstring out;
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto is_end = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
  while (i < n) {
    // Tabs beyond `count` are left to the next loop, which copies them: with a count of 2, three
    // leading tabs give two replacements and one tab.
    for (int k = 0; i < n && text[i] == L'\t' && k < count; ++k, ++i) out += replacement;
    while (i < n && !is_end(text[i])) out += text[i++];
    while (i < n && is_end(text[i])) out += text[i++];
  }
  return out;
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& text) {
  // Greedy matching that falls back to the last "*": linear in the product
  // of the lengths at worst, never recursive.
  std::size_t p = 0, t = 0, star = std::wstring::npos, mark = 0;
  while (t < text.size()) {
    // A "*" in the pattern is kept out of the literal comparison, or a "*" in the text would use
    // it up as an ordinary character.
    if (p < pattern.size() && (pattern[p] == L'?' || (pattern[p] != L'*' && pattern[p] == text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      mark = t;
    } else if (star != std::wstring::npos) {
      // The last "*" takes one character more and the rest of the pattern starts again. With "*ab"
      // on "aab", the try at position 0 fails at the second "a", and the one at position 1
      // matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool IsInBarList(const std::wstring& list, const std::wstring& text) {
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = list.find(L'|', start);
    // After a final bar `start` equals the list's length and the piece is empty; an empty piece
    // matches only an empty text.
    std::wstring piece = list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
    if (WildcardMatch(piece, text)) return true;
    if (bar == std::wstring::npos) return false;
    start = bar + 1;
  }
}

bool MatchPathPattern(const std::wstring& pattern, const std::wstring& path) {
  if (!pattern.empty() && pattern.back() == L'*') return WildcardMatch(pattern, path);
  // The second test rejects a slash after the prefix: "data/re" matches "data/report" but not
  // "data/reports/a".
  return WildcardMatch(pattern + L"*", path) && !WildcardMatch(pattern + L"*/*", path);
}

std::wstring MakeRelativePattern(const std::wstring& pattern) {
  if (!pattern.empty() && (pattern[0] == L'*' || pattern[0] == L'/')) return pattern;
  return L"*/" + pattern;
}

std::wstring FolderPattern(const std::wstring& folder, bool recursive) {
  std::wstring out = folder;
  if (out.empty() || out.back() != L'/') out += L'/';
  if (recursive) out += L'*';
  return out;
}

int CompareTextNoCase(const std::wstring& a, const std::wstring& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    UChar32 x = u_foldCase(static_cast<UChar32>(a[i]), U_FOLD_CASE_DEFAULT);
    UChar32 y = u_foldCase(static_cast<UChar32>(b[i]), U_FOLD_CASE_DEFAULT);
    if (x != y) return x < y ? -1 : 1;
  }
  // With the common part equal, the shorter text sorts first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareTextExact(const std::wstring& a, const std::wstring& b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

uint32_t SortStrings(StringArray& array, StringCompare compare) {
  const uint32_t start = bvsys::GetTickCount();
  // Elements that compare equal may change their order here; InsertionSortStrings keeps it.
  std::sort(array.begin(), array.end(),
            [compare](const std::wstring& a, const std::wstring& b) { return compare(a, b) < 0; });
  // The unsigned difference stays right when the tick counter wraps once in between.
  return bvsys::GetTickCount() - start;
}

uint32_t InsertionSortStrings(StringArray& array, StringCompare compare) {
  const uint32_t start = bvsys::GetTickCount();
  for (std::size_t i = 1; i < array.size(); ++i) {
    std::wstring item = std::move(array[i]);
    std::size_t j = i;
    // Stops at an equal element, so equal items keep their order.
    while (j > 0 && compare(array[j - 1], item) > 0) {
      array[j] = std::move(array[j - 1]);
      --j;
    }
    array[j] = std::move(item);
  }
  return bvsys::GetTickCount() - start;
}

const std::wstring* FindStringSorted(const std::wstring& key, const StringArray& array,
                                     StringCompare compare) {
  // The key, if present, lies in [lo, hi). Among several equal elements, whichever is probed first
  // is returned.
  std::size_t lo = 0, hi = array.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    int r = compare(key, array[mid]);
    if (r == 0) return &array[mid];
    if (r < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

const std::wstring* FindStringLinear(const std::wstring& key, const StringArray& array,
                                     StringCompare compare) {
  for (const auto& s : array)
    if (compare(key, s) == 0) return &s;
  return nullptr;
}

namespace {

template <typename Pred>
bool AllOf(const std::wstring& text, Pred pred) {
  // std::all_of is true for an empty range, hence the separate test.
  return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

}  // namespace

bool IsAllAlpha(const std::wstring& text) { return AllOf(text, bvsys::AsciiIsAlpha<wchar_t>); }
bool IsAllAlnum(const std::wstring& text) { return AllOf(text, bvsys::AsciiIsAlnum<wchar_t>); }
bool IsAllDigits(const std::wstring& text) { return AllOf(text, bvsys::AsciiIsDigit<wchar_t>); }

bool ParseHex8(const std::wstring& text, uint32_t& value) {
  value = 0;
  // Eight digits fill the 32 bits, so no shift loses one: "123456789" reads as 0x23456789. An
  // empty text gives 0 and true.
  std::size_t start = text.size() > 8 ? text.size() - 8 : 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    int d = bvsys::AsciiHexDigitValue(text[i]);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

std::wstring ExtractQuoted(const std::wstring& text) {
  std::size_t open = text.find(L'"');
  if (open == std::wstring::npos) return text;
  std::size_t close = text.find(L'"', open + 1);
  return text.substr(open + 1, close == std::wstring::npos ? std::wstring::npos : close - open - 1);
}

std::wstring HtmlWrapText(const std::wstring& text) {
  if (text.empty()) return L"&nbsp;";
  if (text.size() <= 59) return text;
  static const std::wstring kSeparators = L" %!()-{}[]?";
  std::wstring out;
  // Room for a four-character break per 60 characters, which is a fifteenth of the length.
  out.reserve(text.size() + text.size() / 15);
  std::size_t run = 0;
  for (wchar_t c : text) {
    if (kSeparators.find(c) != std::wstring::npos) {
      run = 0;
    } else {
      // Tested before the character is counted, so the break comes before the 61st character of a
      // run, and a run of exactly 60 gets none.
      if (run > 0 && run % 60 == 0) out += L"<br>";
      ++run;
    }
    out += c;
  }
  return out;
}

bool IsPackageExtension(const std::wstring& extension) { return extension == L".bscada"; }
