// The addresses of the maker's web pages and help pages, and how they are
// opened: every text that goes into an address is percent-encoded
// (help topics can come from a package's component identifiers), and the
// address is handed to `xdg-open` as one argument, never through a shell.
// The site root is a setting ("Info"/"WebSite" of the profile); without one
// the commands say that no help site is configured.
#pragma once

#include <optional>
#include <string>

namespace bvshell {

// Percent-encodes every byte of the UTF-8 form except the unreserved
// characters (letters, digits, "-", ".", "_", "~").
std::string PercentEncode(const std::wstring& text);

struct VersionParts {
  int major = 0, minor = 0, build = 0, revision = 0;
};

// The address of web link `mode` (0 to 5; any other mode the portal
// without a query) under `root`.
std::string WebLinkAddress(const std::string& root, int mode, const VersionParts& version,
                           const std::wstring& languageCode);

// The help topic made a page name: spaces and "-" become "_", lowered.
std::wstring HelpPageName(const std::wstring& topic);
// The address of a help page: a component's page (mode 1, by its lowered
// page name) or a help topic's page (its title as given, encoded).
std::string HelpAddress(const std::string& root, const std::wstring& topic, const std::wstring& title, int mode);

// Opens addresses for the program (tests install a recording double).
class AddressOpener {
 public:
  virtual ~AddressOpener() = default;
  virtual void Open(const std::string& address) = 0;
};
// Runs "xdg-open <address>" (its failure is ignored).
AddressOpener& SystemAddressOpener();

// The site root from the profile; empty when none is configured.
std::string WebSiteRoot();
inline constexpr const wchar_t* kWebSiteEntry = L"WebSite";

}  // namespace bvshell
