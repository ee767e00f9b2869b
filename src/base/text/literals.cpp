/*
 * Converts between literal text and values: digits to 32-bit numbers, quoted literals to strings
 * and back, and numbers to bit indexes. The number readers set their output to 0 first and store a
 * result only after reaching the end of the text. ParseQuoted is one template for the wide and the
 * narrow string, and QuoteCString is put together from EscapeCChar. No function keeps state
 * between calls.
 */
#include "base/text/literals.h"

#include <bit>

#include "platform/sys/ascii.h"

namespace {

bool IsOctal(wchar_t c) { return c >= L'0' && c <= L'7'; }

template <typename Out>
bool ParseQuoted(const std::wstring& text, Out& out) {
  // The output is cleared before the text is read, so both must not be the same string.
  out.clear();
  const std::size_t n = text.size();
  if (n < 2) return false;
  const wchar_t q = text[0];
  if ((q != L'"' && q != L'\'') || text[n - 1] != q) return false;
  const std::size_t end = n - 1;  // index of the closing quote
  using Ch = typename Out::value_type;
  auto put = [&](uint32_t code) {
    out.push_back(static_cast<Ch>(std::is_same_v<Ch, char> ? (code & 0xFF) : code));
  };
  for (std::size_t i = 1; i < end; ++i) {
    wchar_t c = text[i];
    if (c == L'"') return false;  // unescaped double quote, also inside apostrophes
    if (c != L'\\') {
      put(static_cast<uint32_t>(c));
      continue;
    }
    // A backslash right before the closing quote has nothing to escape, so the literal is refused.
    if (i + 1 >= end) return false;
    wchar_t e = text[++i];
    switch (e) {
      case L'"':
      case L'\'':
      case L'?':
      case L'\\': put(static_cast<uint32_t>(e)); break;
      case L'a': put(7); break;
      case L'b': put(8); break;
      case L'f': put(12); break;
      case L'n': put(10); break;
      case L'r': put(13); break;
      case L't': put(9); break;
      case L'v': put(11); break;
      case L'x': {
        // Takes exactly two digits, both before the closing quote: "\x414" is the character 0x41
        // followed by a "4".
        if (i + 2 >= end) return false;
        int hi = bvsys::AsciiHexDigitValue(text[i + 1]), lo = bvsys::AsciiHexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        put(static_cast<uint32_t>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        if (!IsOctal(e)) return false;
        // Exactly three octal digits are required: "\101" gives 64 + 0 + 1 = 65, while "\0" alone
        // is refused.
        if (i + 2 >= end || !IsOctal(text[i + 1]) || !IsOctal(text[i + 2])) return false;
        put(static_cast<uint32_t>((e - L'0') * 64 + (text[i + 1] - L'0') * 8 + (text[i + 2] - L'0')));
        i += 2;
        break;
    }
  }
  return true;
}

}  // namespace

bool ParseIntegerText(const wchar_t* text, int32_t& value) {
  value = 0;
  if (!text) return false;
  const wchar_t* p = text;
  bool negative = false;
  if (*p == L'-') {
    negative = true;
    ++p;
  }
  uint32_t radix = 10;
  // The zero is consumed as part of the prefix. A lone "0" leaves the loop nothing to read and
  // gives 0, "010" gives 8, and "09" fails because 9 is no octal digit.
  if (*p == L'0') {
    ++p;
    radix = 8;
    if (*p == L'x') {
      radix = 16;
      ++p;
    } else if (*p == L'b') {
      radix = 2;
      ++p;
    }
  }
  uint32_t v = 0;
  for (; *p; ++p) {
    int d = bvsys::AsciiHexDigitValue(*p);
    if (d < 0 || static_cast<uint32_t>(d) >= radix) {
      value = 0;
      return false;
    }
    // Unsigned arithmetic makes the wrap well defined: "4294967295" ends up as -1.
    v = v * radix + static_cast<uint32_t>(d);
  }
  // Negating the unsigned number also handles "-2147483648", where negating a signed one would
  // overflow.
  if (negative) v = 0u - v;
  value = static_cast<int32_t>(v);
  return true;
}

bool ParseHexText(const wchar_t* text, uint32_t& value) {
  value = 0;
  if (!text) return false;
  const wchar_t* p = text;
  if (p[0] == L'0' && (p[1] == L'x' || p[1] == L'X')) p += 2;
  uint32_t v = 0;
  for (; *p; ++p) {
    int d = bvsys::AsciiHexDigitValue(*p);
    if (d < 0) return false;
    // Older digits are shifted out at the top, so only the last eight count: "123456789" gives
    // 0x23456789.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  value = v;
  return true;
}

bool ParseBinaryText(const wchar_t* text, uint32_t& value) {
  value = 0;
  if (!text) return false;
  const wchar_t* p = text;
  if (p[0] == L'0' && (p[1] == L'b' || p[1] == L'B')) p += 2;
  uint32_t v = 0;
  for (; *p; ++p) {
    if (*p != L'0' && *p != L'1') return false;
    // As with hexadecimal digits, the shift drops the oldest ones, here keeping the last 32.
    v = (v << 1) | static_cast<uint32_t>(*p - L'0');
  }
  value = v;
  return true;
}

std::wstring EscapeCChar(wchar_t c) {
  switch (c) {
    case 7: return L"\\a";
    case 8: return L"\\b";
    case 9: return L"\\t";
    case 10: return L"\\n";
    case 11: return L"\\v";
    case 12: return L"\\f";
    case 13: return L"\\r";
    case L'"': return L"\\\"";
    case L'\'': return L"\\'";
    case L'\\': return L"\\\\";
    default: break;
  }
  if (c >= 0x20 && c <= 0x7E) return std::wstring(1, c);
  std::wstring digits;
  uint32_t code = static_cast<uint32_t>(c);
  // Runs at least once, so code 0 still gets a digit and is then padded to "\x00". Larger codes
  // take as many digits as they need: 0x2019 gives "\x2019".
  do {
    digits.insert(digits.begin(), bvsys::AsciiDigit<wchar_t>(code & 0xF));
    code >>= 4;
  } while (code);
  if (digits.size() < 2) digits.insert(digits.begin(), L'0');
  return L"\\x" + digits;
}

std::wstring QuoteCString(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) out += EscapeCChar(c);
  out += L'"';
  return out;
}

bool ParseQuotedStringW(const std::wstring& text, std::wstring& out) { return ParseQuoted(text, out); }
bool ParseQuotedStringA(const std::wstring& text, std::string& out) { return ParseQuoted(text, out); }

bool IsTrueText(const std::wstring& text) {
  static const wchar_t kTrue[] = L"true";
  if (text.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bvsys::AsciiLower(text[i]) != kTrue[i]) return false;
  }
  return true;
}

int LowestSetBit(int32_t value) {
  // The test also keeps 0 away from countr_zero, which would return 32 for it. For 12 (binary
  // 1100) the result is 2.
  if (value <= 0) return -1;
  return std::countr_zero(static_cast<uint32_t>(value));
}

int HighestSetBit(int32_t value) {
  if (value <= 0) return -1;
  // For 12 there are 28 leading zeros, so the result is 3.
  return 31 - std::countl_zero(static_cast<uint32_t>(value));
}
