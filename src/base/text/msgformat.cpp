/*
 * Fills message templates in two ways. FormatMessageText goes through the pattern once and takes
 * numbered and sequential references from a list of texts. FormatOneNumber and FormatOneText share
 * FormatOne, which finds the first fitting conversion, has ReadConversion split it into checked
 * parts and passes these to a callback for the text. Inserted text goes straight to the output, so
 * a "%" in it has no effect.
 */
#include "base/text/msgformat.h"

#include <cstdio>
#include <string_view>

std::wstring FormatMessageText(const std::wstring& pattern, const std::vector<std::wstring>& inserts) {
  std::wstring out;
  out.reserve(pattern.size());
  const size_t n = pattern.size();
  size_t sequential = 0;  // the insert that the next printf-style conversion takes
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = pattern[i];
    // A "%" at the very end has nothing to refer to and is copied.
    if (c != L'%' || i + 1 == n) {
      out += c;
      continue;
    }
    const wchar_t next = pattern[i + 1];
    if (next == L'0') break;
    if (next == L'n') {
      out += L'\n';
      ++i;
      continue;
    }
    if (next < L'1' || next > L'9') {
      // A printf-style conversion takes the next insert in order.
      size_t end = i + 1;
      while (end < n && (pattern[end] == L'l' || pattern[end] == L'h')) ++end;
      if (end < n && std::wstring_view(L"sduixS").find(pattern[end]) != std::wstring_view::npos) {
        // Numbered references do not move this counter: "%2 %s" with the inserts "a" and "b" gives
        // "b a".
        if (sequential < inserts.size()) {
          out += inserts[sequential++];
        } else {
          out.append(pattern, i, end + 1 - i);  // no such insert: the conversion stays
        }
        i = end;
        continue;
      }
      out += next;  // "%%", "%." and the like
      ++i;
      continue;
    }
    size_t end = i + 2;
    // The first digit is 1 to 9, so number is at least 1 and number - 1 below cannot wrap. A
    // second digit always belongs to the number: "%12" is insert 12, even when fewer are given.
    size_t number = size_t(next - L'0');
    if (end < n && pattern[end] >= L'0' && pattern[end] <= L'9')
      number = number * 10 + size_t(pattern[end++] - L'0');
    // An optional "!format!" after the number.
    if (end < n && pattern[end] == L'!') {
      // Without a closing "!" the end stays before the opening one, which is then copied as text.
      const size_t close = pattern.find(L'!', end + 1);
      if (close != std::wstring::npos) end = close + 1;
    }
    if (number <= inserts.size()) {
      out += inserts[number - 1];
    } else {
      out.append(pattern, i, end - i);  // no such insert: the reference stays
    }
    // The loop's own increment moves on to end.
    i = end - 1;
  }
  return out;
}

namespace {

// One conversion of a one-value template, as read.
struct Conversion {
  std::string flags;
  int width = -1;
  int precision = -1;
  wchar_t letter = 0;
  size_t end = 0;  // one past the conversion letter
};

// Reads the conversion that begins with the "%" at `at`; false when the
// text there is none (the "%" is then copied as text).
bool ReadConversion(const std::wstring& pattern, size_t at, Conversion& conv) {
  const size_t n = pattern.size();
  size_t i = at + 1;
  while (i < n && std::wstring_view(L"-+ #0").find(pattern[i]) != std::wstring_view::npos)
    conv.flags += char(pattern[i++]);
  auto number = [&](int& out) {
    bool any = false;
    int value = 0;
    while (i < n && pattern[i] >= L'0' && pattern[i] <= L'9') {
      value = value * 10 + int(pattern[i++] - L'0');
      // The limit keeps the sum from overflowing, and with width and precision both at most 64 the
      // formatted number fits the buffer in FormatOneNumber.
      if (value > 64) return false;
      any = true;
    }
    if (any) out = value;
    return true;
  };
  if (!number(conv.width)) return false;
  if (i < n && pattern[i] == L'.') {
    ++i;
    // A point without digits means precision 0, as in printf; number() leaves its target alone
    // when it finds no digit.
    conv.precision = 0;
    if (!number(conv.precision)) return false;
  }
  while (i < n && (pattern[i] == L'l' || pattern[i] == L'h')) ++i;
  if (i == n) return false;
  conv.letter = pattern[i];
  conv.end = i + 1;
  return true;
}

template <class Fill>
std::wstring FormatOne(const std::wstring& pattern, std::wstring_view letters, Fill fill) {
  std::wstring out;
  out.reserve(pattern.size() + 16);
  bool filled = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
      out += L'%';
      ++i;
      continue;
    }
    Conversion conv;
    // When this fails only the "%" is copied and the loop goes on with the characters after it as
    // plain text. A number 5 in "%s and %d" therefore gives "%s and 5".
    if (!filled && ReadConversion(pattern, i, conv) && letters.find(conv.letter) != std::wstring_view::npos) {
      out += fill(conv);
      filled = true;
      i = conv.end - 1;
      continue;
    }
    out += L'%';
  }
  return out;
}

std::wstring Padded(std::wstring text, const Conversion& conv) {
  // Of the flags only "-" matters for a text; a "0" still pads with blanks.
  if (conv.width > 0 && text.size() < size_t(conv.width)) {
    const size_t pad = size_t(conv.width) - text.size();
    if (conv.flags.find('-') != std::string::npos)
      text.append(pad, L' ');
    else
      text.insert(0, pad, L' ');
  }
  return text;
}

}  // namespace

std::wstring FormatOneNumber(const std::wstring& pattern, int32_t value) {
  return FormatOne(pattern, L"diuoxX", [value](const Conversion& conv) {
    // The conversion is rebuilt from the checked parts, without any "l" or "h", because the
    // argument is a plain int or unsigned: "%-6ld" becomes "%-6d".
    std::string conversion = "%" + conv.flags;
    if (conv.width >= 0) conversion += std::to_string(conv.width);
    if (conv.precision >= 0) conversion += "." + std::to_string(conv.precision);
    conversion += char(conv.letter);
    char buffer[160];
    int written = 0;
    if (conv.letter == L'd' || conv.letter == L'i')
      written = std::snprintf(buffer, sizeof buffer, conversion.c_str(), int(value));
    else
      written = std::snprintf(buffer, sizeof buffer, conversion.c_str(), unsigned(uint32_t(value)));
    std::wstring text;
    // A negative count from snprintf skips the loop and leaves the text empty.
    for (int k = 0; k < written && k < int(sizeof buffer) - 1; ++k) text += wchar_t(buffer[k]);
    return text;
  });
}

std::wstring FormatOneText(const std::wstring& pattern, const std::wstring& text) {
  return FormatOne(pattern, L"s", [&text](const Conversion& conv) {
    std::wstring shown = text;
    // The cut comes before the padding: "%5.2s" with "abc" gives three blanks and "ab".
    if (conv.precision >= 0 && shown.size() > size_t(conv.precision)) shown.resize(size_t(conv.precision));
    return Padded(std::move(shown), conv);
  });
}
