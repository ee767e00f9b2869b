#include "base/text/convert.h"

#include <cstdint>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the code point at `i` of wide text, joining a surrogate pair.
// Advances `i` past what was read.
uint32_t NextCodePoint(std::wstring_view text, std::size_t& i) {
  uint32_t c = static_cast<uint32_t>(text[i++]);
  if (IsHighSurrogate(c)) {
    if (i < text.size() && IsLowSurrogate(static_cast<uint32_t>(text[i]))) {
      uint32_t lo = static_cast<uint32_t>(text[i++]);
      return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
    return kReplacement;
  }
  if (IsLowSurrogate(c) || c > 0x10FFFF) return kReplacement;
  return c;
}

}  // namespace

std::string Utf16ToUtf8(std::wstring_view text) {
  // Most texts are ASCII: that run is copied straight into the result.
  const std::size_t n = text.size();
  std::size_t ascii = 0;
  while (ascii < n && static_cast<uint32_t>(text[ascii]) < 0x80) ++ascii;
  std::string out;
  if (ascii == n) {
    out.resize(n);
    char* o = out.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = static_cast<char>(text[i]);
    return out;
  }
  out.reserve(n + (n - ascii) * 2);
  out.resize(ascii);
  for (std::size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  for (std::size_t i = ascii; i < n;) AppendUtf8(out, NextCodePoint(text, i));
  return out;
}

namespace {

// Decodes UTF-8. An ill-formed subpart of `length` bytes at `at` (a byte
// that cannot begin a sequence, or a lead byte with the valid continuation
// bytes read so far) goes to `illFormed(at, length, consumed)`, which
// answers the one character that stands for it and sets how many of those
// bytes it took (1 or more). Every byte read gives at most one character,
// so the result is written straight into a buffer of the text's length.
template <class IllFormed>
std::wstring DecodeUtf8(std::string_view text, IllFormed illFormed) {
  std::wstring out;
  const std::size_t n = text.size();
  if (n == 0) return out;
  out.resize(n);
  wchar_t* const first = out.data();
  wchar_t* o = first;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < n) {
    uint8_t b0 = bytes[i];
    if (b0 < 0x80) {
      *o++ = static_cast<wchar_t>(b0);
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
      std::size_t consumed = 1;
      *o++ = illFormed(i, 1, consumed);
      i += consumed;
      continue;
    }
    std::size_t k = 1;
    bool ok = true;
    for (; k < static_cast<std::size_t>(len); ++k) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      uint8_t b = bytes[i + k];
      uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      std::size_t consumed = k;
      *o++ = illFormed(i, k, consumed);
      i += consumed;
      continue;
    }
    *o++ = static_cast<wchar_t>(cp);
    i += static_cast<std::size_t>(len);
  }
  out.resize(static_cast<std::size_t>(o - first));
  return out;
}

// Windows-1252 from 0x80 to 0x9F; the five bytes the code page leaves
// undefined stand for the control characters of the same value, as Windows
// converts them.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::wstring Utf8ToUtf16(std::string_view text) {
  // One U+FFFD per maximal ill-formed subpart.
  return DecodeUtf8(text, [](std::size_t, std::size_t length, std::size_t& consumed) {
    consumed = length;
    return static_cast<wchar_t>(kReplacement);
  });
}

std::wstring Utf8OrWindows1252ToUtf16(std::string_view text) {
  return DecodeUtf8(text, [text](std::size_t at, std::size_t, std::size_t& consumed) {
    const auto b = static_cast<uint8_t>(text[at]);
    consumed = 1;
    return static_cast<wchar_t>(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  });
}

std::size_t Utf16Length(std::wstring_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) units += NextCodePoint(text, i) >= 0x10000 ? 2 : 1;
  return units;
}

std::u16string ToUtf16Units(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    uint32_t cp = NextCodePoint(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::wstring FromUtf16Units(std::u16string_view units) {
  std::wstring out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    uint32_t c = units[i++];
    if (IsHighSurrogate(c)) {
      if (i < units.size() && IsLowSurrogate(units[i])) {
        uint32_t lo = units[i++];
        out.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00)));
      } else {
        out.push_back(static_cast<wchar_t>(kReplacement));
      }
    } else if (IsLowSurrogate(c)) {
      out.push_back(static_cast<wchar_t>(kReplacement));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}
