/*
 * Cuts, joins and fills in the short texts of device descriptions by plain character scans.
 * Results go to the caller's strings, and nothing is kept between calls.
 */
#include "base/text/numbers.h"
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
    // Trailing blanks leave `start` at the end of the text, so no empty word is added.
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

void UnescapeCodeText(std::wstring& text) {
  bvtext::ReplaceAll(text, L"\\n", L"\n");
  bvtext::ReplaceAll(text, L"\\r", L"");
  bvtext::ReplaceAll(text, L"\\t", L"\t");
}

std::wstring FormatIds(const std::wstring& format, std::initializer_list<int64_t> numbers) {
  std::wstring out;
  auto next = numbers.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // A marker with no number left is copied as it stands: "%d-%d" with {5} gives "5-%d".
    if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'd' && next != numbers.end()) {
      out += bvtext::DecimalText(*next++);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

uint32_t ReadHexDigits(const std::wstring& text, size_t& pos) {
  uint32_t v = 0;
  // From 0, "1F;" gives 31 and leaves `pos` at 2; a ninth digit shifts the first one out.
  for (int d; pos < text.size() && (d = bvsys::AsciiHexDigitValue(text[pos])) >= 0; ++pos)
    v = (v << 4) | static_cast<uint32_t>(d);
  return v;
}

}  // namespace bvdev
