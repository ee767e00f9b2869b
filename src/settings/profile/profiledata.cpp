/*
 * Turns the bytes of a profile file into sections of typed values and back. ParseProfileData
 * checks size, XML form, root and version, then walks down through ReadSection and ReadValue,
 * which fill a ProfileData; the first failure sets the error text, stops the walk and empties the
 * result. FormatProfileData writes the same form from the maps. Names are folded the same way when
 * stored and when looked up, so both arrive at the same key.
 */
#include "settings/profile/profiledata.h"

#include <charconv>
#include <deque>
#include <memory>

#include "archive/xmltokens.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace bvprofile {

namespace {

constexpr const wchar_t* kRootName = L"registry";
constexpr const wchar_t* kSectionName = L"key";
constexpr const wchar_t* kValueName = L"value";
// Compared as text, so a file with version 01 or 1.0 is refused.
constexpr const wchar_t* kVersion = L"1";

// Used for both reading and writing, so the type words in the file match.
const wchar_t* TypeName(ProfileType type) {
  switch (type) {
    case ProfileType::Text: return L"text";
    case ProfileType::Binary: return L"binary";
    case ProfileType::Number: break;
  }
  return L"number";
}

// A name for a message: UTF-8, cut to a readable length.
std::string Quoted(std::wstring_view name) {
  constexpr std::size_t kShown = 64;
  std::string text = Utf16ToUtf8(name.substr(0, kShown));
  if (name.size() > kShown) text += "...";
  return "'" + text + "'";
}

std::wstring_view CutAtNul(std::wstring_view text) {
  const std::size_t nul = text.find(L'\0');
  return nul == std::wstring_view::npos ? text : text.substr(0, nul);
}

// The text as it reads back from the file: surrogate pairs held in two
// elements joined, lone surrogates and values beyond U+10FFFF as U+FFFD.
std::wstring Canonical(std::wstring_view text) {
  for (wchar_t c : text) {
    const auto code = static_cast<uint32_t>(c);
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return Utf8ToUtf16(Utf16ToUtf8(text));
  }
  return std::wstring(text);
}

// Reads an element's attributes into the named slots; any other attribute,
// a missing one, or text inside the element makes the element malformed.
class ElementReader {
 public:
  ElementReader(const XMLTokenNode* element, std::string& error) : m_element(element), m_error(error) {}

  // Clears the slots first, so one still null after the loop marks a missing attribute. The
  // pointers it hands out lead into m_values and are valid only while this reader lives.
  bool Read(std::initializer_list<std::pair<const wchar_t*, const std::wstring**>> slots) {
    for (const auto& slot : slots) *slot.second = nullptr;
    for (const XMLTokenAttr* a = m_element->FirstAttribute(); a; a = a->Next()) {
      bool known = false;
      for (const auto& slot : slots) {
        if (a->NameIs(slot.first)) {
          *slot.second = &m_values.emplace_back(a->Value());
          known = true;
        }
      }
      if (!known) return Fail("unknown attribute " + Quoted(a->Name()));
    }
    for (const auto& slot : slots) {
      if (!*slot.second) return Fail("attribute " + Quoted(slot.first) + " missing");
    }
    return true;
  }

  bool Fail(const std::string& what) {
    m_error = "element " + Quoted(m_element->Name()) + ": " + what;
    return false;
  }

 private:
  const XMLTokenNode* m_element;
  std::string& m_error;
  std::deque<std::wstring> m_values;  // the slots' texts (a deque keeps their places)
};

bool ReadNumber(std::wstring_view data, uint32_t& out) {
  // Ten digits are enough for 4294967295; longer data is refused even if the extra digits are
  // leading zeros.
  if (data.empty() || data.size() > 10) return false;
  std::string digits;
  for (wchar_t c : data) {
    if (c < L'0' || c > L'9') return false;
    digits += static_cast<char>(c);
  }
  // The length check lets 4294967296 through, and from_chars reports it as out of range. The
  // digits were copied to char because from_chars does not read wide text.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

bool ReadBinary(std::wstring_view data, std::string& out) {
  // The even count guarantees that data[i + 1] below exists, and the size limit is checked before
  // memory is reserved. Empty data passes and gives no bytes.
  if (data.size() % 2 != 0 || data.size() / 2 > kMaxProfileBinaryBytes) return false;
  out.clear();
  out.reserve(data.size() / 2);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    const int hi = bvsys::AsciiHexDigitValue(data[i]), lo = bvsys::AsciiHexDigitValue(data[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool ReadValue(const XMLTokenNode* element, const std::wstring& section, ProfileData& out,
               std::string& error) {
  ElementReader reader(element, error);
  const std::wstring *name, *type, *data;
  if (!reader.Read({{L"name", &name}, {L"type", &type}, {L"data", &data}})) return false;
  if (!IsValidProfileName(*name)) return reader.Fail("bad value name " + Quoted(*name));
  const std::string where = " of value " + Quoted(*name) + " in section " + Quoted(section);
  // Checked before Set, which would silently replace the first value. Find folds names, so CharSet
  // and charset in one section count as the same value.
  if (out.Find(section, *name))
    return reader.Fail("value " + Quoted(*name) + " appears twice in section " + Quoted(section));
  ProfileValue value;
  if (*type == TypeName(ProfileType::Number)) {
    uint32_t number = 0;
    if (!ReadNumber(*data, number)) return reader.Fail("bad number" + where);
    value = ProfileValue::FromNumber(number);
  } else if (*type == TypeName(ProfileType::Text)) {
    if (CutAtNul(*data).size() > kMaxProfileTextLength) return reader.Fail("text too long" + where);
    value = ProfileValue::FromText(*data);
  } else if (*type == TypeName(ProfileType::Binary)) {
    std::string bytes;
    if (!ReadBinary(*data, bytes)) return reader.Fail("bad binary data" + where);
    value = ProfileValue::FromBinary(bytes);
  } else {
    return reader.Fail("unknown type " + Quoted(*type) + where);
  }
  out.Set(section, *name, value);
  return true;
}

bool ReadSection(const XMLTokenNode* element, ProfileData& out, std::string& error) {
  ElementReader reader(element, error);
  const std::wstring* name;
  if (!reader.Read({{L"name", &name}})) return false;
  if (!IsValidProfileName(*name)) return reader.Fail("bad section name " + Quoted(*name));
  // AddSection would return the existing section and merge the two, so a repeat has to be caught
  // here.
  if (out.FindSection(*name)) return reader.Fail("section " + Quoted(*name) + " appears twice");
  out.AddSection(*name);  // kept even when it holds no value
  for (const XMLTokenNode* child = element->FirstChild(); child; child = child->NextSibling()) {
    if (child->IsText() || !child->NameIs(kValueName))
      return reader.Fail("unexpected content in section " + Quoted(*name));
    if (!ReadValue(child, *name, out, error)) return false;
  }
  return true;
}

}  // namespace

ProfileValue ProfileValue::FromNumber(uint32_t value) {
  ProfileValue v;
  v.type = ProfileType::Number;
  v.number = value;
  return v;
}

ProfileValue ProfileValue::FromText(std::wstring_view value) {
  ProfileValue v;
  v.type = ProfileType::Text;
  // Storing the form that a reload gives lets a value compare equal before and after a save.
  v.text = Canonical(CutAtNul(value));
  return v;
}

ProfileValue ProfileValue::FromBinary(std::string_view value) {
  ProfileValue v;
  v.type = ProfileType::Binary;
  v.bytes = value;
  return v;
}

std::string ProfileValue::RawData() const {
  std::string raw;
  switch (type) {
    case ProfileType::Number:
      for (int i = 0; i < 4; ++i) raw += static_cast<char>((number >> (8 * i)) & 0xFF);
      break;
    case ProfileType::Text:
      // The text A gives 41 00 00 00. An empty text gives just the two terminator bytes, which
      // MachineIntFromRaw reads as the number 0.
      for (char16_t unit : ToUtf16Units(text)) {
        raw += static_cast<char>(unit & 0xFF);
        raw += static_cast<char>(unit >> 8);
      }
      raw.append(2, '\0');
      break;
    case ProfileType::Binary: raw = bytes; break;
  }
  return raw;
}

bool ProfileValue::operator==(const ProfileValue& other) const {
  if (type != other.type) return false;
  // Only the member that the type uses is compared; the other two may differ.
  switch (type) {
    case ProfileType::Number: return number == other.number;
    case ProfileType::Text: return text == other.text;
    case ProfileType::Binary: return bytes == other.bytes;
  }
  return false;
}

// Canonical comes first so that a name given in surrogate pairs finds the same entry as the name
// read from a file. Letters outside ASCII keep their case and stay distinct.
std::wstring FoldProfileName(std::wstring_view name) { return bvsys::AsciiLowerText(Canonical(name)); }

bool IsValidProfileName(std::wstring_view name) {
  return !name.empty() && name.size() <= kMaxProfileNameLength && name.find(L'\0') == std::wstring_view::npos;
}

// The pointer leads into the map. Adding other sections leaves it valid; removing this section or
// assigning new contents does not.
const ProfileSection* ProfileData::FindSection(std::wstring_view section) const {
  auto it = m_sections.find(FoldProfileName(section));
  return it == m_sections.end() ? nullptr : &it->second;
}

const ProfileValue* ProfileData::Find(std::wstring_view section, std::wstring_view name) const {
  const ProfileSection* s = FindSection(section);
  if (!s) return nullptr;
  auto it = s->values.find(FoldProfileName(name));
  return it == s->values.end() ? nullptr : &it->second.second;
}

ProfileSection& ProfileData::AddSection(std::wstring_view section) {
  const std::wstring name = Canonical(section);
  ProfileSection& s = m_sections[FoldProfileName(name)];
  // A new map entry has an empty name and valid names are never empty, so this marks a new
  // section; later calls keep the first spelling.
  if (s.name.empty()) s.name = name;
  return s;
}

void ProfileData::Set(std::wstring_view section, std::wstring_view name, const ProfileValue& value) {
  ProfileSection& s = AddSection(section);
  const std::wstring entry = Canonical(name);
  // Setting charset after CharSet replaces the value but keeps the spelling CharSet.
  auto& slot = s.values[FoldProfileName(entry)];
  if (slot.first.empty()) slot.first = entry;
  slot.second = value;
}

// The section stays, perhaps empty, after its last value is removed.
bool ProfileData::Remove(std::wstring_view section, std::wstring_view name) {
  auto it = m_sections.find(FoldProfileName(section));
  return it != m_sections.end() && it->second.values.erase(FoldProfileName(name)) > 0;
}

bool ProfileData::RemoveSection(std::wstring_view section) {
  return m_sections.erase(FoldProfileName(section)) > 0;
}

bool ProfileData::operator==(const ProfileData& other) const {
  if (m_sections.size() != other.m_sections.size()) return false;
  // Both maps are sorted by folded name, so they can be walked in step, and the size checks keep
  // the second iterator in range. Spelling is not compared: sections named Options and options are
  // equal.
  for (auto a = m_sections.begin(), b = other.m_sections.begin(); a != m_sections.end(); ++a, ++b) {
    if (a->first != b->first || a->second.values.size() != b->second.values.size()) return false;
    for (auto x = a->second.values.begin(), y = b->second.values.begin(); x != a->second.values.end();
         ++x, ++y) {
      if (x->first != y->first || !(x->second.second == y->second.second)) return false;
    }
  }
  return true;
}

bool ParseProfileData(std::string_view bytes, ProfileData& out, std::string& error) {
  out = ProfileData();
  error.clear();
  if (bytes.size() > kMaxProfileFileBytes) {
    error = "file larger than " + std::to_string(kMaxProfileFileBytes) + " bytes";
    return false;
  }
  XMLTokens reader;
  reader.SetMaxDepth(3);  // registry, key, value
  XMLTokenNodePtr root(reader.ParseBytes(bytes.data(), bytes.size()));
  if (!root) {
    error = reader.GetLastError().empty() ? std::string("no XML element") : reader.GetLastError();
    error =
        "not a well-formed XML file: " + error + " (byte " + std::to_string(reader.GetErrorOffset()) + ")";
    return false;
  }
  ElementReader rootReader(root.Get(), error);
  bool ok = true;
  const std::wstring* version = nullptr;
  // The root name is tested first, so other XML is reported as not a profile file and not as
  // having an unknown attribute.
  if (!root->NameIs(kRootName)) {
    ok = rootReader.Fail("not a profile file");
  } else if (!rootReader.Read({{L"version", &version}})) {
    ok = false;
  } else if (*version != kVersion) {
    ok = rootReader.Fail("unsupported version " + Quoted(*version));
  }
  // Testing ok in the condition skips the loop when the root was refused and ends it at the first
  // bad child.
  for (const XMLTokenNode* child = root->FirstChild(); ok && child; child = child->NextSibling()) {
    if (child->IsText() || !child->NameIs(kSectionName)) {
      ok = rootReader.Fail("unexpected content");
    } else {
      ok = ReadSection(child, out, error);
    }
  }
  // Sections read before the failure are dropped, so a caller never gets part of a file.
  if (!ok) out = ProfileData();
  return ok;
}

std::string FormatProfileData(const ProfileData& data) {
  XMLTokenNodePtr root(new XMLTokenNode(nullptr, kRootName));
  (new XMLTokenAttr(root.Get(), L"version"))->AssignValue(kVersion);
  // The maps iterate in folded-name order, so the output order does not depend on the order of
  // insertion; the names written are the first spellings.
  for (const auto& [folded, section] : data.Sections()) {
    XMLTokenNode* key = new XMLTokenNode(root.Get(), kSectionName);
    (new XMLTokenAttr(key, L"name"))->AssignValue(section.name);
    for (const auto& [foldedName, entry] : section.values) {
      const ProfileValue& value = entry.second;
      XMLTokenNode* element = new XMLTokenNode(key, kValueName);
      (new XMLTokenAttr(element, L"name"))->AssignValue(entry.first);
      (new XMLTokenAttr(element, L"type"))->AssignValue(TypeName(value.type));
      std::wstring out;
      switch (value.type) {
        case ProfileType::Number: out = std::to_wstring(value.number); break;
        case ProfileType::Text: out = value.text; break;
        case ProfileType::Binary:
          // Reading each byte as unsigned keeps byte >> 4 within 0 to 15; a signed 0xF0 would
          // shift to a negative digit.
          for (unsigned char byte : value.bytes) {
            out += bvsys::AsciiDigit<wchar_t>(byte >> 4);
            out += bvsys::AsciiDigit<wchar_t>(byte & 0xF);
          }
          break;
      }
      (new XMLTokenAttr(element, L"data"))->AssignValue(out);
    }
  }
  std::wstring text;
  root->Write(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", text, 0, true);
  text += L'\n';
  return Utf16ToUtf8(text);
}

}  // namespace bvprofile
