#include "base/folders/directoryman.h"

#include <cstdlib>
#include <string>

#include "base/text/convert.h"
#include "platform/sys/folders.h"
#include "platform/sys/host.h"

namespace {

// The XDG data home: $XDG_DATA_HOME when it is absolute (relative values are
// invalid and ignored), else ~/.local/share.
std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home = bvsys::HomeFolder();
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home + ".local/share";
}

// A folder of ours: a real directory (not a link) owned by the user that
// nobody else can write into. Group or other write access on a folder we
// own is taken away.
bool MakePrivate(const std::string& path) {
  return bvsys::ClaimOwnFolder(path, 022) == bvsys::OwnFolder::kOk;
}

}  // namespace

std::wstring CDirectoryMan::FindCommonDataFolder() {
  std::string base = DataHome();
  if (base.empty()) return {};
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string profile = base + "/" + Utf16ToUtf8(kProfileKey);
  const std::string data = profile + "/" + Utf16ToUtf8(kDataSubfolder);
  if (!bvsys::MakeFolders(data, 0700)) return {};
  if (!MakePrivate(profile) || !MakePrivate(data)) return {};
  return Utf8ToUtf16(data);
}

CDirectoryMan::CDirectoryMan()
    : common_data_folder_(FindCommonDataFolder()), data_folder_(common_data_folder_) {}

CDirectoryMan& CDirectoryMan::Instance() {
  static CDirectoryMan instance;
  return instance;
}

std::wstring GetModuleFileName() { return Utf8ToUtf16(bvsys::ExecutablePath()); }

std::wstring GetAppDir() {
  std::wstring path = GetModuleFileName();
  std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  return path.substr(0, slash + 1);
}
