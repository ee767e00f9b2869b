// The text form of the points. Texts come from packages and macros, so any
// text gives a defined point, in time linear in its length.
//
// Each component is read as a decimal number (digits with an optional point
// and exponent, or "inf"/"infinity") after leading white space and an
// optional sign; then a run of commas is skipped. A component that cannot be
// read is 0 and the reading position does not move, so a short text leaves
// the remaining components 0 and numbers separated by blanks are read as
// well. A number too large for a double reads as ±infinity, one too small
// as 0; a "nan" text reads as 0, so that no text makes a position that
// compares unequal to itself.
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include "graphics/geometry/point.h"

namespace bvgeom {

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The characters a number text may hold: digits, point, signs, the letters
// of exponents and of "inf", "infinity", "nan(...)", and parentheses.
bool IsNumberChar(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'.' ||
         c == L'+' || c == L'-' || c == L'_' || c == L'(' || c == L')';
}

// For a decimal text the conversion found out of range: true when its
// magnitude is beyond the largest double, false when below the smallest.
bool IsBeyondLargest(std::string_view t) {
  size_t p = 0;
  long long scale = 0;  // the power of ten of the first significant digit, roughly
  bool significant = false;
  for (; p < t.size() && IsDigit(t[p]); ++p) {
    if (t[p] != '0') significant = true;
    if (significant) ++scale;
  }
  if (p < t.size() && t[p] == '.') {
    for (++p; p < t.size() && IsDigit(t[p]); ++p) {
      if (significant) continue;
      if (t[p] != '0')
        significant = true;
      else
        --scale;
    }
  }
  long long exponent = 0;
  if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) negative = t[p++] == '-';
    for (; p < t.size() && IsDigit(t[p]); ++p)
      if (exponent < 1000000000LL) exponent = exponent * 10 + (t[p] - '0');
    if (negative) exponent = -exponent;
  }
  return scale + exponent > 0;
}

// Reads one number at `pos`; on success moves `pos` past it. An unreadable
// text gives 0 and leaves `pos` where it was. Number texts of ordinary length
// are narrowed into a buffer on the stack; `spill` holds longer ones.
double ReadNumber(std::wstring_view text, size_t& pos, std::string& spill) {
  size_t p = pos;
  while (p < text.size() && IsSpace(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == L'+' || text[p] == L'-')) negative = text[p++] == L'-';
  if (p >= text.size() || text[p] == L'+' || text[p] == L'-') return 0.0;  // one sign only
  size_t end = p;
  while (end < text.size() && IsNumberChar(text[end])) ++end;
  char local[64];
  char* first = local;
  if (end - p > sizeof local) {
    spill.resize(end - p);
    first = spill.data();
  }
  for (size_t i = p; i < end; ++i) first[i - p] = static_cast<char>(text[i]);

  double value = 0.0;
  const auto [last, ec] = std::from_chars(first, first + (end - p), value, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 0.0;
  if (ec == std::errc::result_out_of_range)
    value = IsBeyondLargest(std::string_view(first, last - first)) ? HUGE_VAL : 0.0;
  if (std::isnan(value)) value = 0.0;
  pos = p + static_cast<size_t>(last - first);
  return negative ? -value : value;
}

}  // namespace

void ParseComponents(std::wstring_view text, double* out, int count) {
  std::string spill;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    out[i] = ReadNumber(text, pos, spill);
    while (pos < text.size() && text[pos] == L',') ++pos;
  }
}

std::wstring FormatComponents(const double* values, int count) {
  std::wstring out;
  char buf[32];
  for (int i = 0; i < count; ++i) {
    if (i) out += L',';
    const auto r = std::to_chars(buf, buf + sizeof buf, values[i], std::chars_format::general, 6);
    out.append(buf, r.ptr);
  }
  return out;
}

}  // namespace bvgeom
