/*
 * Reads length expressions into millimetres, and picks a unit by running the same parser over a
 * short candidate list. ParseLength walks the text token by token and holds the current number and
 * its unit back until the next number or the end completes the term. ReadNumber takes the front of
 * a token and LookUpUnit what is left of it. A "*" or "/" hands the rest of the text to a
 * recursive call.
 */
#include "base/text/lengths.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/sys/ascii.h"

namespace {

struct LengthUnit {
  const wchar_t* word;
  double millimetres;
};

// Entries must be in lower case, because LookUpUnit compares the lowered word with them exactly
// and as a whole.
const LengthUnit kLengthUnits[] = {
    {L"nm", 0.000001},
    {L"nanometre", 0.000001},
    {L"nanometres", 0.000001},
    {L"um", 0.001},
    {L"micrometre", 0.001},
    {L"micron", 0.001},
    {L"micrometres", 0.001},
    {L"microns", 0.001},
    {L"tenth", 0.1},
    {L"tenths", 0.1},
    {L"mm", 1},
    {L"millimetre", 1},
    {L"millimetres", 1},
    {L"cm", 10},
    {L"centimetre", 10},
    {L"centimetres", 10},
    {L"m", 1000},
    {L"metre", 1000},
    {L"metres", 1000},
    {L"km", 1000000},
    {L"kilommetre", 1000000},
    {L"kilometres", 1000000},
    {L"in", 25.4},
    {L"inch", 25.4},
    {L"inches", 25.4},
    {L"\"", 25.4},
    {L"ft", 304.8},
    {L"foot", 304.8},
    {L"feet", 304.8},
    {L"'", 304.8},
    {L"yd", 914.4},
    {L"yard", 914.4},
    {L"yards", 914.4},
    {L"mi", 1609344},
    {L"mile", 1609344},
};

// The order is the order of preference. Each entry needs exactly one character before the unit
// name, since PickLengthUnit returns the text from the second character on.
const wchar_t* const kPickerList[] = {L"1mm", L"1nm", L"1um", L"1tenths", L"1cm", L"1m",
                                      L"1km", L"1in", L"1ft", L"1yd",     L"1mi"};

// Deeper "*" and "/" chains than this are not evaluated (they count as 1),
// so that no text can exhaust the stack.
constexpr int kMaxLengthDepth = 64;

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t' || c == L',' || c == L';'; }
bool IsOperator(wchar_t c) { return c == L'&' || c == L'*' || c == L'+' || c == L'/'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads a number at the start of `token` the way the C library reads a
// double, without the locale. Returns the characters used (0: none).
size_t ReadNumber(std::wstring_view token, double& value) {
  // Only ASCII characters can belong to a number.
  std::string ascii;
  for (wchar_t c : token) {
    if (c <= 0 || c > 0x7F) break;
    ascii += static_cast<char>(c);
  }
  const char* first = ascii.data();
  const char* last = ascii.data() + ascii.size();
  const char* p = first;
  bool negative = false;
  if (p < last && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  double v = 0;
  std::from_chars_result r{};
  // from_chars does not accept a "0x" prefix even in hex format, so the prefix is detected and
  // skipped here.
  if (last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (bvsys::AsciiHexDigitValue(p[2]) >= 0 || p[2] == '.')) {
    r = std::from_chars(p + 2, last, v, std::chars_format::hex);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
      // "0x" with nothing usable after it reads as 0, the "x" stays.
      value = 0;
      return static_cast<size_t>(p + 1 - first);
    }
  } else {
    r = std::from_chars(p, last, v, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
      value = 0;
      return 0;
    }
  }
  if (r.ec == std::errc::result_out_of_range) {
    // As the C library: overflow reads as infinity, underflow as zero.
    const std::string_view used(p, static_cast<size_t>(r.ptr - p));
    const size_t exp = used.find_last_of("eEpP");
    // from_chars reports both cases with one error code and leaves v alone, so the sign of the
    // exponent decides: "1e-999" gives 0 and "1e999" gives HUGE_VAL.
    v = exp != std::string_view::npos && exp + 1 < used.size() && used[exp + 1] == '-' ? 0.0 : HUGE_VAL;
  }
  value = negative ? -v : v;
  return static_cast<size_t>(r.ptr - first);
}

double LookUpUnit(std::wstring_view word, bool& found) {
  const std::wstring lower = bvsys::AsciiLowerText(word);
  for (const LengthUnit& u : kLengthUnits) {
    if (lower == u.word) {
      found = true;
      return u.millimetres;
    }
  }
  found = false;
  return 0;
}

double ParseLength(std::wstring_view text, int depth) {
  double sum = 0, value = 0, unit = 1;
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && IsSeparator(text[i])) ++i;
    size_t end = i;
    // An operator is a token of its own, so "1in/4" splits into "1in", "/" and "4".
    if (end < n && IsOperator(text[end])) {
      ++end;
    } else {
      while (end < n && !IsSeparator(text[end]) && !IsOperator(text[end])) ++end;
    }
    if (end == i) break;
    std::wstring_view token = text.substr(i, end - i);
    const wchar_t lead = token[0];
    i = end;
    if (lead == L'-' || lead == L'.' || IsDigit(lead)) {
      // A new number closes the term before it. In "2 ft 3 in" the 3 adds 2 * 304.8 to the sum and
      // the final return adds 3 * 25.4, giving 685.8. For the first number value is still 0, so
      // nothing is added.
      sum += unit * value;
      unit = 1;
      const size_t used = ReadNumber(token, value);
      token.remove_prefix(used);
    }
    if (token.empty()) continue;
    if (lead == L'*' || lead == L'/') {
      // The unit is folded into the value so that unit can carry the factor: "1in/4" makes value
      // 25.4 and unit 0.25, giving 6.35. The factor is the whole remaining text, so "10/2+3"
      // divides by 5 and gives 2. The recursive call has read to the end, hence the break.
      value = unit * value;
      const double rest = depth < kMaxLengthDepth ? ParseLength(text.substr(i), depth + 1) : 1;
      if (lead == L'*') {
        unit = rest;
      } else {
        // A divisor of 0, which is also what an empty rest reads as, leaves the term undivided.
        unit = rest == 0 ? 1 : 1 / rest;
      }
      break;
    }
    bool found = false;
    const double factor = LookUpUnit(token, found);
    // An unknown word keeps the unit as it was. "+" and "&" also end up here and change nothing,
    // because terms are added anyway.
    if (found) unit = factor;
  }
  return unit * value + sum;
}

}  // namespace

double ParseLengthText(const wchar_t* text) { return text ? ParseLength(text, 0) : 0; }
double ParseLengthText(std::wstring_view text) { return ParseLength(text, 0); }

const wchar_t* PickLengthUnit(const double values[3], double precision) {
  for (const wchar_t* entry : kPickerList) {
    const double u = ParseLengthText(entry);
    if (u == 0) continue;
    // The values are compared as units per millimetre: for "in" c is 1 / 25.4, about 0.0394. Where
    // c is below 1 the tolerance shrinks with it, so small factors are not confused with each
    // other.
    const double c = 1 / u;
    const double tolerance = std::min(c / precision, 1 / precision);
    bool all = true;
    for (int i = 0; i < 3; ++i) {
      const double v = values[i];
      // Written as a negated test so that a NaN value counts as no match.
      if (!(c <= v + tolerance && v - tolerance <= c)) all = false;
    }
    if (all) return entry + 1;
  }
  return nullptr;
}
