/*
 * Reads and prints numbers without regard to the locale, using from_chars and to_chars for
 * floating point. BVE_ParseFloat strips space, sign and hexadecimal prefix itself, since
 * from_chars takes none of white space, a plus or 0x, and asks IsOverflow what an out-of-range
 * result means.
 */
#include "expression/values/numtext.h"

#include <charconv>
#include <cmath>

#include "base/text/numbers.h"
#include "platform/sys/ascii.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
using bvsys::AsciiIsDigit;
bool IsHex(char c) { return bvsys::AsciiHexDigitValue(c) >= 0; }

// Skips white space and reads a sign; returns the position after them.
size_t SkipSpaceSign(std::string_view t, bool& negative) {
  size_t p = 0;
  while (p < t.size() && IsSpace(t[p])) ++p;
  negative = false;
  if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
    negative = t[p] == '-';
    ++p;
  }
  return p;
}

std::string Fixed(double v, int decimals) {
  // The greatest double has 309 digits before the point; a sign, the point and the six decimals
  // used at most still fit.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Decides between overflow and underflow for a decimal or hexadecimal text
// that does not fit in a double: the scale of its leading digit decides.
bool IsOverflow(std::string_view t, bool hex) {
  size_t p = 0;
  // Digits before the point from the first nonzero one, or minus the zeros after it: 120 gives 3,
  // 0.001 gives -2.
  long long scale = 0;
  bool seenNonZero = false, afterPoint = false;
  for (; p < t.size(); ++p) {
    char c = t[p];
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!(hex ? IsHex(c) : AsciiIsDigit(c))) break;
    if (!seenNonZero) {
      if (c == '0') {
        if (afterPoint) --scale;
        continue;
      }
      seenNonZero = true;
    }
    if (!afterPoint) ++scale;
  }
  long long exp = 0;
  if (p < t.size() && (hex ? (t[p] == 'p' || t[p] == 'P') : (t[p] == 'e' || t[p] == 'E'))) {
    ++p;
    bool neg = false;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) neg = t[p++] == '-';
    // Digits stop counting once exp reaches a billion, so a very long exponent can't overflow it.
    for (; p < t.size() && AsciiIsDigit(t[p]); ++p)
      if (exp < 1000000000LL) exp = exp * 10 + (t[p] - '0');
    if (neg) exp = -exp;
  }
  // A hexadecimal digit is worth four powers of two, the unit of the p exponent.
  if (hex) scale *= 4;
  // 1e400 gives 1 + 400, an overflow; 0.001e-400 gives -2 - 400, an underflow.
  return scale + exp > 0;
}

}  // namespace

uint32_t BVE_ParseUnsigned(std::string_view t) { return bvtext::ParseUnsignedC(t); }

int32_t BVE_ParseSigned(std::string_view t) { return bvtext::ParseSignedC(t); }

double BVE_ParseFloat(std::string_view t) {
  bool neg;
  size_t p = SkipSpaceSign(t, neg);
  std::string_view rest = t.substr(p);
  double v = 0.0;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) return 0.0;  // one sign only
  // Without a digit after it, 0x is no prefix: the text is read as decimal and gives 0.
  bool hex = rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
             (IsHex(rest[2]) || (rest[2] == '.' && rest.size() > 3 && IsHex(rest[3])));
  std::string_view body = hex ? rest.substr(2) : rest;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v,
                           hex ? std::chars_format::hex : std::chars_format::general);
  // from_chars reports both directions with this one code and leaves v unset, so the text itself
  // must decide.
  if (r.ec == std::errc::result_out_of_range) {
    v = IsOverflow(body, hex) ? HUGE_VAL : 0.0;
  } else if (r.ec != std::errc()) {
    v = 0.0;
  }
  return neg ? -v : v;
}

std::string BVE_FormatUnsigned(uint32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string BVE_FormatSigned(int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string BVE_FormatFloat(double v) { return Fixed(v, 6); }
std::string BVE_FormatFloat3(double v) { return Fixed(v, 3); }
