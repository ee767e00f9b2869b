#include "settings/profile/profilepaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"

#ifndef BELVOR_MACHINE_CONFIG_DIR
#define BELVOR_MACHINE_CONFIG_DIR "/etc/xdg"
#endif

namespace bvprofile {

namespace {

// An environment variable when it holds an absolute path, else empty.
std::string AbsoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string ConfigHome() {
  std::string folder = AbsoluteVariable("XDG_CONFIG_HOME");
  if (!folder.empty()) return folder;
  std::string home = AbsoluteVariable("HOME");
  if (home.empty()) {
    // No $HOME: the password database names the home folder.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  return home.empty() ? std::string() : home + "/.config";
}

std::string Join(std::string folder, std::wstring_view profileKey) {
  if (folder.empty() || !IsValidProfileKey(profileKey)) return {};
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + Utf16ToUtf8(profileKey) + "/" + kProfileFileName;
}

}  // namespace

std::wstring ApplicationProfileKey() { return std::wstring(kProfileKey) + L"/" + kDataSubfolder; }

bool IsValidProfileKey(std::wstring_view profileKey) {
  if (profileKey.empty()) return false;
  std::size_t start = 0;
  while (start <= profileKey.size()) {
    std::size_t end = profileKey.find(L'/', start);
    if (end == std::wstring_view::npos) end = profileKey.size();
    const std::wstring_view part = profileKey.substr(start, end - start);
    if (part.empty() || part == L"." || part == L".." || part.find(L'\0') != std::wstring_view::npos)
      return false;
    start = end + 1;
  }
  return true;
}

std::string UserProfileFile(std::wstring_view profileKey) {
  const std::string moved = AbsoluteVariable(kRegistryDirVariable);
  return Join(moved.empty() ? ConfigHome() : moved + "/user", profileKey);
}

std::string MachineProfileFile(std::wstring_view profileKey) {
  const std::string moved = AbsoluteVariable(kRegistryDirVariable);
  return Join(moved.empty() ? std::string(BELVOR_MACHINE_CONFIG_DIR) : moved + "/machine", profileKey);
}

}  // namespace bvprofile
