/*
 * Parses INI text into sections and entries kept in file order, and answers lookups from that
 * list. Loading replaces the earlier content, and a failed load leaves it empty, so lookups then
 * give the caller's defaults. Duplicates are all stored; the lookup makes the first one count.
 */
#include "device/inifile.h"

#include <fstream>
#include <iterator>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace bvdev {

namespace {

// Lines are split at the line feed only, so the carriage return of a CRLF ending is removed here.
std::wstring Trim(const std::wstring& s) {
  size_t b = s.find_first_not_of(L" \t\r");
  if (b == std::wstring::npos) return std::wstring();
  size_t e = s.find_last_not_of(L" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool IniFile::Load(const std::string& path) {
  m_sections.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // The size is tested before any byte is read; a failed tellg gives -1 and is refused as well.
  if (size < 0 || static_cast<size_t>(size) > kMaxFileBytes) return false;
  in.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LoadText(bytes);
  return true;
}

void IniFile::LoadText(const std::string& utf8) {
  m_sections.clear();
  std::string_view text(utf8);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::wstring all = Utf8ToUtf16(text);
  Section* current = nullptr;
  size_t pos = 0;
  // The last line needs no line feed: end becomes the text size, and pos then passes it and ends
  // the loop.
  while (pos <= all.size()) {
    size_t end = all.find(L'\n', pos);
    if (end == std::wstring::npos) end = all.size();
    std::wstring line = Trim(all.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      size_t close = line.find(L']');
      // In "[abc]" the bracket is at 4, so 3 characters are taken from position 1. Without a
      // closing bracket the rest of the line is the name.
      std::wstring name = Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
      m_sections.push_back(Section{name, {}});
      // Taken anew after each push_back, which may move the sections in memory.
      current = &m_sections.back();
      continue;
    }
    size_t eq = line.find(L'=');
    if (!current || eq == std::wstring::npos) continue;
    std::wstring value = Trim(line.substr(eq + 1));
    // The length check keeps a lone quote as it is. Blanks inside the quotes survive, since
    // trimming came before.
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    }
    current->entries.push_back(Entry{Trim(line.substr(0, eq)), value});
  }
}

const std::wstring* IniFile::Find(const std::wstring& section, const std::wstring& key) const {
  for (const Section& s : m_sections) {
    if (!bvsys::AsciiEqualNoCase(s.name, section)) continue;
    for (const Entry& e : s.entries) {
      if (bvsys::AsciiEqualNoCase(e.key, key)) return &e.value;
    }
    // Stops at the first section of that name, even when a later one of the same name has the key.
    return nullptr;
  }
  return nullptr;
}

std::wstring IniFile::GetString(const std::wstring& section, const std::wstring& key, const std::wstring& def,
                                size_t buffer) const {
  const std::wstring* v = Find(section, key);
  std::wstring out = v ? *v : def;
  // The default is cut too; a buffer of 4 turns "abcdef" into "abc", and 0 means no limit.
  if (buffer && out.size() > buffer - 1) out.resize(buffer - 1);
  return out;
}

int32_t IniFile::GetInt(const std::wstring& section, const std::wstring& key, int32_t def) const {
  const std::wstring* v = Find(section, key);
  if (!v) return def;
  size_t i = 0;
  while (i < v->size() && ((*v)[i] == L' ' || (*v)[i] == L'\t')) ++i;
  bool negative = false;
  if (i < v->size() && ((*v)[i] == L'-' || (*v)[i] == L'+')) negative = (*v)[i++] == L'-';
  // Unsigned, so that overflow wraps by definition: "4294967295" gives -1. Reading stops at the
  // first other character, so "-12ab" gives -12.
  uint32_t n = 0;
  for (; i < v->size() && (*v)[i] >= L'0' && (*v)[i] <= L'9'; ++i)
    n = n * 10 + static_cast<uint32_t>((*v)[i] - L'0');
  return static_cast<int32_t>(negative ? 0u - n : n);
}

}  // namespace bvdev
