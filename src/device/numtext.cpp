#include "device/numtext.h"
#include "platform/sys/ascii.h"

#include <charconv>

bool ParseNumber(const std::wstring& text, int32_t& value) { return ParseIntegerText(text, value); }

void SplitWords(const std::wstring& text, std::vector<std::wstring>& words) {
  words.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == L' ') ++i;
    size_t start = i;
    while (i < text.size() && text[i] != L' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
}

void JoinWords(const std::vector<std::wstring>& words, std::wstring& text) {
  text.clear();
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += L' ';
    text += words[i];
  }
}

namespace bvdev {

namespace {

std::wstring Widen(const char* b, const char* e) { return std::wstring(b, e); }

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::wstring FormatInt(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widen(buf, r.ptr);
}

std::wstring FormatHex(uint32_t value, bool upper) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, value, 16);
  if (upper) {
    for (char* p = buf; p != r.ptr; ++p) *p = bvsys::AsciiUpper(*p);
  }
  return Widen(buf, r.ptr);
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::wstring::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

void UnescapeCodeText(std::wstring& text) {
  ReplaceAll(text, L"\\n", L"\n");
  ReplaceAll(text, L"\\r", L"");
  ReplaceAll(text, L"\\t", L"\t");
}

std::wstring FormatIds(const std::wstring& format, std::initializer_list<int64_t> numbers) {
  std::wstring out;
  auto next = numbers.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'd' && next != numbers.end()) {
      out += FormatInt(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

uint32_t ReadHexDigits(const std::wstring& text, size_t& pos) {
  uint32_t v = 0;
  for (int d; pos < text.size() && (d = HexDigit(text[pos])) >= 0; ++pos)
    v = (v << 4) | static_cast<uint32_t>(d);
  return v;
}

}  // namespace bvdev
