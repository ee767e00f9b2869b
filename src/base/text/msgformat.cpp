#include "base/text/msgformat.h"

#include <string_view>

std::wstring FormatMessageText(const std::wstring& pattern, const std::vector<std::wstring>& inserts) {
  std::wstring out;
  out.reserve(pattern.size());
  const size_t n = pattern.size();
  size_t sequential = 0;  // the insert that the next printf-style conversion takes
  for (size_t i = 0; i < n; ++i) {
    const wchar_t c = pattern[i];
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
    size_t number = size_t(next - L'0');
    if (end < n && pattern[end] >= L'0' && pattern[end] <= L'9')
      number = number * 10 + size_t(pattern[end++] - L'0');
    // An optional "!format!" after the number.
    if (end < n && pattern[end] == L'!') {
      const size_t close = pattern.find(L'!', end + 1);
      if (close != std::wstring::npos) end = close + 1;
    }
    if (number <= inserts.size()) {
      out += inserts[number - 1];
    } else {
      out.append(pattern, i, end - i);  // no such insert: the reference stays
    }
    i = end - 1;
  }
  return out;
}
