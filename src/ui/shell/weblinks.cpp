/*
 * Composes web and help addresses as plain strings and hands them to the desktop's opener. The
 * caller gets the root from WebSiteRoot and passes it to the address functions, which append paths
 * beginning with "/"; that is why trailing slashes are removed from the setting. An empty root has
 * to be caught before composing, since these functions do not test for it.
 */
#include "ui/shell/weblinks.h"

#include <cstdio>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/process.h"
#include "settings/profile/profilestore.h"

namespace bvshell {

// Works on UTF-8 bytes, so one character can give several escapes: "é" becomes "%C3%A9" and a
// space "%20". The bytes are taken as unsigned because a negative value would index outside
// `kHex`.
std::string PercentEncode(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : Utf16ToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string WebLinkAddress(const std::string& root, int mode, const VersionParts& version,
                           const std::wstring& languageCode) {
  char numbers[64];
  // Only the low eight bits of the build number are sent, so build 300 appears as 44.
  std::snprintf(numbers, sizeof numbers, "&v=%d.%d.%d", version.major, version.minor, version.build & 0xFF);
  const std::string query = numbers + std::string("&p=Quorvant8&d=&t=") + PercentEncode(languageCode);
  switch (mode) {
    case 0: return root + "/wikiv8";
    case 1: return root;
    case 2: return root + "/quorvant/support";
    case 3: return root + "/quorvant/portal.php?u=0" + query;
    case 4: return root + "/quorvant/portal.php?u=1" + query;
    case 5: return root + "/professional-services";
    default: return root + "/quorvant/portal.php";
  }
}

std::wstring HelpPageName(const std::wstring& topic) {
  std::wstring name = topic;
  for (wchar_t& c : name) c = (c == L' ' || c == L'-') ? L'_' : bvsys::AsciiLower(c);
  return name;
}

std::string HelpAddress(const std::string& root, const std::wstring& topic, const std::wstring& title, int mode) {
  // Mode 1 uses only the topic, so "Pump-Control 2" ends the address as "pump_control_2"; other
  // modes use only the title.
  if (mode == 1) return root + "/wikiv8/index.php?title=Component:_ID_" + PercentEncode(HelpPageName(topic));
  return root + "/wikiv8/index.php?title=" + PercentEncode(title);
}

namespace {

class XdgOpener : public AddressOpener {
 public:
  void Open(const std::string& address) override {
    bvsys::SpawnOptions options;
    options.argv = {"xdg-open", address};
    int error = 0;
    if (auto process = bvsys::Process::Spawn(options, &error)) process->Release();
  }
};

}  // namespace

// The opener is made on the first call and lasts until the program ends, so the reference may be
// kept.
AddressOpener& SystemAddressOpener() {
  static XdgOpener opener;
  return opener;
}

std::string WebSiteRoot() {
  const auto profile = bvprofile::CurrentProfile();
  if (!profile) return {};
  std::string root = Utf16ToUtf8(profile->GetProfileString(L"Info", kWebSiteEntry, L""));
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace bvshell
