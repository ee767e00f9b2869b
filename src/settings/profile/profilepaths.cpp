/*
 * Builds the full path of a profile file from a base folder and a profile key. Both public path
 * functions choose the folder, then pass through Join, which checks the key, so a refused key or
 * an unnamed folder ends as an empty string.
 */
#include "settings/profile/profilepaths.h"

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "platform/sys/folders.h"
#include "platform/sys/host.h"

#ifndef BELVOR_MACHINE_CONFIG_DIR
#define BELVOR_MACHINE_CONFIG_DIR "/etc/xdg"
#endif

namespace bvprofile {

namespace {

// Trailing slashes go first: "/cfg//" and "/cfg" give the same path.
std::string Join(std::string folder, std::wstring_view profileKey) {
  if (folder.empty() || !IsValidProfileKey(profileKey)) return {};
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + Utf16ToUtf8(profileKey) + "/" + kProfileFileName;
}

}  // namespace

std::wstring ApplicationProfileKey() { return ApplicationSubfolder(); }

bool IsValidProfileKey(std::wstring_view profileKey) {
  if (profileKey.empty()) return false;
  std::size_t start = 0;
  // The bound is <= so that a trailing slash is seen: in "A/" the last pass starts at 2, finds an
  // empty part and refuses the key.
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
  const std::string moved = bvsys::EnvironmentPath(kRegistryDirVariable);
  return Join(moved.empty() ? bvsys::UserBaseFolder(bvsys::UserFolderKind::kConfig) : moved + "/user",
              profileKey);
}

std::string MachineProfileFile(std::wstring_view profileKey) {
  const std::string moved = bvsys::EnvironmentPath(kRegistryDirVariable);
  return Join(moved.empty() ? std::string(BELVOR_MACHINE_CONFIG_DIR) : moved + "/machine", profileKey);
}

}  // namespace bvprofile
