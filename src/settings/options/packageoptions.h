// What the option set needs of an opened project package: its option list,
// an ordered list of entries (key text, value text) read from the package.
// An entry "option" + an option's key sets that option while the package is
// open (AppOptions::ApplyPackageOptions).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bvsettings {

// The option list of the package that has just been loaded. The package
// loader implements it.
class PackageOptionSource {
 public:
  virtual ~PackageOptionSource() = default;
  // The value of the first entry, in package order, whose key equals
  // `entryKey` exactly (whole text, letter case included); false when there
  // is none.
  virtual bool FindOptionEntry(std::wstring_view entryKey, std::wstring& value) const = 0;
};

// The entry key of an option: "option" followed by the option's key.
std::wstring PackageOptionEntryKey(std::wstring_view optionKey);

// The package's text for an option (found flag; the value is empty when not
// found).
bool GetPackageStringOption(const PackageOptionSource& package, std::wstring_view optionKey,
                            std::wstring& value);
// The package's number for an option (found flag; 0 when not found), read
// with ParsePackageInt.
bool GetPackageIntOption(const PackageOptionSource& package, std::wstring_view optionKey, int32_t& value);

// A package's integer text: leading white space and a sign are accepted,
// reading stops at the first character that is not a digit, a text without
// leading digits gives 0, and a number beyond the 32-bit range gives the
// nearest 32-bit limit ("12abc" 12, "abc" 0, " -5" -5).
int32_t ParsePackageInt(std::wstring_view text);

// Options a package may not set although they are not among its options:
// the proxy's address, port, user name and password. A package entry for one
// of them is refused with a trace line.
bool IsPackageRefusedKey(std::wstring_view optionKey);
}  // namespace bvsettings
