/*
 * Builds the program's folder paths from the user's base folder and the running executable's path.
 * The path helpers only compose text, while FindCommonDataFolder also creates the folders and
 * checks who can write to them. The singleton runs that search once and keeps the result, so later
 * changes to the environment don't reach it.
 */
#include "base/folders/directoryman.h"

#include <string>

#include "base/text/convert.h"
#include "platform/sys/folders.h"
#include "platform/sys/host.h"

namespace {

// A folder of ours: a real directory (not a link) owned by the user that
// nobody else can write into. Group or other write access on a folder we
// own is taken away.
bool MakePrivate(const std::string& path) {
  return bvsys::ClaimOwnFolder(path, 022) == bvsys::OwnFolder::kOk;
}

}  // namespace

std::wstring ApplicationSubfolder() { return std::wstring(kCompanyName) + L"/" + kApplicationFolderName; }

std::string UserApplicationFolder(bvsys::UserFolderKind kind) {
  const std::string base = bvsys::UserBaseFolder(kind);
  return base.empty() ? std::string() : base + "/" + Utf16ToUtf8(ApplicationSubfolder());
}

std::string UserApplicationFolderOrTemporary(bvsys::UserFolderKind kind) {
  std::string folder = UserApplicationFolder(kind);
  if (!folder.empty()) return folder;
  // The user id keeps users of a shared temporary folder apart.
  folder = bvsys::TempFolder() + "/belvor-" + std::to_string(bvsys::UserId());
  if (kind == bvsys::UserFolderKind::kCache) folder += "-cache";
  return folder + "/" + Utf16ToUtf8(ApplicationSubfolder());
}

std::wstring CDirectoryMan::FindCommonDataFolder() {
  const std::string data = UserApplicationFolder(bvsys::UserFolderKind::kData);
  if (data.empty()) return {};
  const std::string company = data.substr(0, data.rfind('/'));
  if (!bvsys::MakeFolders(data, 0700)) return {};
  // Both levels must pass, since write access to the company folder would let others replace the
  // application folder inside it.
  if (!MakePrivate(company) || !MakePrivate(data)) return {};
  return Utf8ToUtf16(data);
}

// data_folder_ copies common_data_folder_, so the latter must stay declared first in the class.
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
