// A text held in one byte per character while every character fits in one,
// as nearly all of a program's titles and expressions do, and as it is
// otherwise. Short texts then need no storage beyond the holder itself.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace bvflow {

class CompactText {
 public:
  CompactText() = default;
  explicit CompactText(std::wstring_view text) { Assign(text); }
  CompactText& operator=(std::wstring_view text) {
    Assign(text);
    return *this;
  }

  void Assign(std::wstring_view text) {
    if (Narrow(text)) {
      m_bytes.resize(text.size());
      for (size_t i = 0; i < text.size(); ++i) m_bytes[i] = char(static_cast<unsigned char>(text[i]));
    } else {
      m_bytes.assign(1, '\0');
      m_bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    }
    m_bytes.shrink_to_fit();
  }
  std::wstring Get() const {
    if (IsWide()) {
      std::wstring out((m_bytes.size() - 1) / sizeof(wchar_t), L'\0');
      std::memcpy(out.data(), m_bytes.data() + 1, out.size() * sizeof(wchar_t));
      return out;
    }
    std::wstring out(m_bytes.size(), L'\0');
    for (size_t i = 0; i < m_bytes.size(); ++i) out[i] = wchar_t(static_cast<unsigned char>(m_bytes[i]));
    return out;
  }
  bool Empty() const { return m_bytes.empty(); }

 private:
  // The one-byte form holds a non-empty text of characters up to U+00FF
  // that does not start with U+0000; the other form starts with a zero byte
  // and holds the characters as they are in memory.
  static bool Narrow(std::wstring_view text) {
    if (text.empty() || text[0] == L'\0') return text.empty();
    for (wchar_t c : text)
      if (static_cast<unsigned long>(c) > 0xFFu) return false;
    return true;
  }
  bool IsWide() const { return !m_bytes.empty() && m_bytes[0] == '\0'; }

  std::string m_bytes;
};

}  // namespace bvflow
