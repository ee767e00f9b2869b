// The contents of a profile file: named sections (keys), each holding named
// values of three types, and their form on disk.
//
// A profile file is XML written and read with the program's own XML reader
// and writer:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <registry version="1">
//     <key name="Options">
//       <value name="CharSet" type="number" data="4294967295"/>
//       <value name="WebAddress" type="text" data="192.168.0.1"/>
//       <value name="Placement" type="binary" data="2c000000"/>
//     </key>
//   </registry>
//
// Section and value names compare without regard to ASCII letter case, as
// registry names do. A profile file comes from outside the program (any
// other program or the user may have written it), so the reader refuses,
// with a message saying what and where, anything that is not exactly this
// form or that is larger than the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace bvprofile {

// Limits of a profile file and of what may be stored in one.
inline constexpr std::size_t kMaxProfileFileBytes = 4u << 20;  // the file on disk
inline constexpr std::size_t kMaxProfileNameLength = 255;      // section and value names
inline constexpr std::size_t kMaxProfileTextLength = 65535;    // characters of a text value
inline constexpr std::size_t kMaxProfileBinaryBytes = 65536;   // bytes of a binary value

// The value types, numbered as the registry numbers them.
enum class ProfileType : uint32_t {
  Text = 1,    // REG_SZ
  Binary = 3,  // REG_BINARY
  Number = 4,  // REG_DWORD
};

struct ProfileValue {
  ProfileType type = ProfileType::Number;
  uint32_t number = 0;  // Number
  std::wstring text;    // Text: ends at its first NUL, like a registry string
  std::string bytes;    // Binary

  static ProfileValue FromNumber(uint32_t value);
  static ProfileValue FromText(std::wstring_view value);
  static ProfileValue FromBinary(std::string_view value);

  // The value's data as the registry would hand it out: a number as 4 bytes,
  // least significant first; a text as UTF-16 code units, least significant
  // byte first, with a terminating NUL unit; binary data as it is.
  std::string RawData() const;

  bool operator==(const ProfileValue& other) const;
};

// A name folded for lookups: ASCII letters in lower case.
std::wstring FoldProfileName(std::wstring_view name);

// True when the name may name a section or a value: 1 to kMaxProfileNameLength
// characters, none of them NUL.
bool IsValidProfileName(std::wstring_view name);

struct ProfileSection {
  std::wstring name;                                                     // as first written
  std::map<std::wstring, std::pair<std::wstring, ProfileValue>> values;  // folded name -> (name, value)
};

// The whole contents of a profile file.
class ProfileData {
 public:
  const ProfileValue* Find(std::wstring_view section, std::wstring_view name) const;
  const ProfileSection* FindSection(std::wstring_view section) const;
  // The section, added empty when missing (the name is valid, see
  // IsValidProfileName).
  ProfileSection& AddSection(std::wstring_view section);
  // Replaces or adds the value (the names are valid, see IsValidProfileName).
  void Set(std::wstring_view section, std::wstring_view name, const ProfileValue& value);
  // Each returns whether something was there.
  bool Remove(std::wstring_view section, std::wstring_view name);
  bool RemoveSection(std::wstring_view section);

  const std::map<std::wstring, ProfileSection>& Sections() const { return m_sections; }
  bool Empty() const { return m_sections.empty(); }
  bool operator==(const ProfileData& other) const;

 private:
  std::map<std::wstring, ProfileSection> m_sections;  // folded name -> section
};

// Reads a profile file's bytes. On a malformed or oversized file it returns
// false and `error` says what is wrong; `out` is then empty.
bool ParseProfileData(std::string_view bytes, ProfileData& out, std::string& error);

// The file's bytes for the contents (UTF-8 XML with its declaration).
std::string FormatProfileData(const ProfileData& data);

}  // namespace bvprofile
