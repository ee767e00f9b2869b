// Escaping and unescaping of XML text: the five named entities and numeric
// character references.
#include <cstdint>
#include <string>

#include "archive/xmltree.h"
#include "platform/sys/ascii.h"

namespace {

// The state of one reference being decoded: the characters after "&" are
// matched against all seven forms at once.
struct EntityStep {
  enum Result { Alive, Dead, Done };
  wchar_t body[8];
  int len = 0;
  char32_t value = 0;

  Result Feed(wchar_t c) {
    if (len >= 7) return Dead;
    body[len++] = c;
    // Numeric forms.
    if (body[0] == L'#') {
      if (len == 1) return Alive;
      bool hex = bvsys::AsciiLower(body[1]) == L'x';
      int first = hex ? 2 : 1;
      if (hex && len == 2) return Alive;
      if (c == L';') {
        int digits = len - 1 - first;
        if (digits < 1) return Dead;
        value = 0;
        for (int i = first; i < len - 1; ++i)
          value = value * (hex ? 16 : 10) + static_cast<char32_t>(bvsys::AsciiHexDigitValue(body[i]));
        return Done;
      }
      int digits = len - first;
      if (digits > 4) return Dead;
      if (hex ? bvsys::AsciiHexDigitValue(c) < 0 : !(c >= L'0' && c <= L'9')) return Dead;
      return Alive;
    }
    static const wchar_t* const kNames[] = {L"quot;", L"amp;", L"apos;", L"lt;", L"gt;"};
    static const wchar_t kChars[] = {L'"', L'&', L'\'', L'<', L'>'};
    bool alive = false;
    for (int k = 0; k < 5; ++k) {
      const wchar_t* n = kNames[k];
      int i = 0;
      while (i < len && n[i] && bvsys::AsciiLower(body[i]) == n[i]) ++i;
      if (i == len) {
        if (n[i] == 0) {
          value = static_cast<char32_t>(kChars[k]);
          return Done;
        }
        alive = true;
      }
    }
    return alive ? Alive : Dead;
  }
};

// A whole reference "&...;" of one of the seven forms at the start of `text`
// (no stop character inside): its character, or 0 when it is anything else
// (including "&#0;", left to the general decoder).
char32_t QuickEntity(std::wstring_view text, wchar_t stop, size_t* used) {
  size_t end = 1;
  while (end < text.size() && end <= 7 && text[end] != L';') {
    if (stop != 0 && text[end] == stop) return 0;
    ++end;
  }
  if (end >= text.size() || text[end] != L';' || end < 3) return 0;
  std::wstring_view body = text.substr(1, end - 1);
  char32_t value = 0;
  if (body[0] == L'#') {
    bool hex = bvsys::AsciiLower(body[1]) == L'x';
    size_t first = hex ? 2 : 1;
    size_t digits = body.size() - first;
    if (digits < 1 || digits > 4) return 0;
    for (size_t k = first; k < body.size(); ++k) {
      int d = bvsys::AsciiHexDigitValue(body[k]);
      if (d < 0 || (!hex && d > 9)) return 0;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
  } else {
    static constexpr std::wstring_view kNames[] = {L"quot", L"amp", L"apos", L"lt", L"gt"};
    static constexpr wchar_t kChars[] = {L'"', L'&', L'\'', L'<', L'>'};
    for (int k = 0; k < 5 && !value; ++k) {
      std::wstring_view name = kNames[k];
      if (body.size() != name.size()) continue;
      size_t m = 0;
      while (m < name.size() && bvsys::AsciiLower(body[m]) == name[m]) ++m;
      if (m == name.size()) value = static_cast<char32_t>(kChars[k]);
    }
  }
  if (value) *used = end + 1;
  return value;
}

void AppendCodeUnit(std::wstring& out, char32_t value) {
  // A low surrogate right after a high one forms one character.
  if (value >= 0xDC00 && value <= 0xDFFF && !out.empty()) {
    wchar_t prev = out.back();
    if (prev >= 0xD800 && prev <= 0xDBFF) {
      out.back() = static_cast<wchar_t>(0x10000 + ((prev - 0xD800) << 10) + (value - 0xDC00));
      return;
    }
  }
  out += static_cast<wchar_t>(value);
}

}  // namespace

void XmlUnescapeAppend(std::wstring& out, std::wstring_view text, wchar_t stop) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Copy the run up to the next reference or stop character.
    size_t j = i;
    while (j < n && text[j] != L'&' && (stop == 0 || text[j] != stop)) ++j;
    out.append(text.data() + i, j - i);
    i = j;
    if (i >= n || text[i] != L'&') return;  // end or stop character
    // Fast path: a complete, well-formed reference (what the general
    // decoder below would turn into the same character).
    if (size_t used = 0; char32_t value = QuickEntity(text.substr(i), stop, &used)) {
      AppendCodeUnit(out, value);
      i += used;
      continue;
    }
    size_t refStart = i++;
    EntityStep step;
    for (;;) {
      if (i >= n || (stop != 0 && text[i] == stop)) {
        // Unfinished at the end of the text: copied unchanged.
        out.append(text.data() + refStart, i - refStart);
        return;
      }
      wchar_t c = text[i++];
      EntityStep::Result r = step.Feed(c);
      if (r == EntityStep::Alive) continue;
      if (r == EntityStep::Done) {
        if (step.value == 0) return;  // "&#0;" ends the text
        AppendCodeUnit(out, step.value);
      } else {
        // Read characters and the one that ended the reference are
        // copied; that character does not begin a new reference.
        out.append(text.data() + refStart, i - refStart);
      }
      break;
    }
  }
}

std::wstring XmlUnescape(std::wstring_view text, long length, wchar_t stop) {
  if (length >= 0 && static_cast<size_t>(length) < text.size())
    text = text.substr(0, static_cast<size_t>(length));
  std::wstring out;
  XmlUnescapeAppend(out, text, stop);
  return out;
}

std::wstring XmlUnescapeString(const std::wstring& text) { return XmlUnescape(text); }

void XmlEscapeAppend(std::wstring& out, std::wstring_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t j = i;
    while (j < n) {
      wchar_t c = text[j];
      if (c == L'"' || c == L'&' || c == L'\'' || c == L'<' || c == L'>' || c == 0) break;
      ++j;
    }
    out.append(text.data() + i, j - i);
    if (j >= n || text[j] == 0) return;
    switch (text[j]) {
      case L'"': out += L"&quot;"; break;
      case L'&': out += L"&amp;"; break;
      case L'\'': out += L"&apos;"; break;
      case L'<': out += L"&lt;"; break;
      default: out += L"&gt;"; break;
    }
    i = j + 1;
  }
}

std::wstring XmlEscape(std::wstring_view text, long length) {
  if (length >= 0 && static_cast<size_t>(length) < text.size())
    text = text.substr(0, static_cast<size_t>(length));
  std::wstring out;
  XmlEscapeAppend(out, text);
  return out;
}

std::string XmlEscapeA(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case 0: return out;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c; break;
    }
  }
  return out;
}
