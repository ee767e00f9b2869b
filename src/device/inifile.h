// INI files read with the rules of the classic profile-string functions:
// sections and keys compare without regard to case, the first section and
// the first key of a name count, values lose blanks at both ends and one
// pair of enclosing quotes, texts are cut at the caller's buffer size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvdev {

class IniFile {
 public:
  // Files larger than this are refused.
  static constexpr size_t kMaxFileBytes = 16u << 20;

  // Reads a UTF-8 file (an optional byte-order mark skipped). False when it
  // cannot be read or is too large; the file then reads as empty.
  bool Load(const std::string& path);
  void LoadText(const std::string& utf8);

  // The value of the key, or the default; at most `buffer - 1` characters.
  std::wstring GetString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                         size_t buffer = 8192) const;
  // Leading blanks, a sign and decimal digits; 0 without digits; the
  // default when the key is missing. 32-bit arithmetic that wraps.
  int32_t GetInt(const std::wstring& section, const std::wstring& key, int32_t def) const;

 private:
  struct Entry {
    std::wstring key;
    std::wstring value;
  };
  struct Section {
    std::wstring name;
    std::vector<Entry> entries;
  };
  const std::wstring* Find(const std::wstring& section, const std::wstring& key) const;

  std::vector<Section> m_sections;
};

}  // namespace bvdev
