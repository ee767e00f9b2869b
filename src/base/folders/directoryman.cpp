#include "base/folders/directoryman.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/text/convert.h"

namespace {

// The user's home folder: $HOME when it is an absolute path, else the
// password database.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// The XDG data home: $XDG_DATA_HOME when it is absolute (relative values are
// invalid and ignored), else ~/.local/share.
std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home = HomeFolder();
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home + ".local/share";
}

// Creates every missing folder of an absolute path, owner-only.
bool MakeFolders(const std::string& path) {
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) {
      std::string part = path.substr(0, next);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    pos = next + 1;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder of ours: a real directory (not a link) owned by the user that
// nobody else can write into. Group or other write access on a folder we
// own is taken away.
bool MakePrivate(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (chmod(path.c_str(), st.st_mode & 07755 & ~(S_IWGRP | S_IWOTH)) != 0) return false;
  }
  return true;
}

}  // namespace

std::wstring CDirectoryMan::FindCommonDataFolder() {
  std::string base = DataHome();
  if (base.empty()) return {};
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string profile = base + "/" + Utf16ToUtf8(kProfileKey);
  const std::string data = profile + "/" + Utf16ToUtf8(kDataSubfolder);
  if (!MakeFolders(data)) return {};
  if (!MakePrivate(profile) || !MakePrivate(data)) return {};
  return Utf8ToUtf16(data);
}

CDirectoryMan::CDirectoryMan()
    : common_data_folder_(FindCommonDataFolder()), data_folder_(common_data_folder_) {}

CDirectoryMan& CDirectoryMan::Instance() {
  static CDirectoryMan instance;
  return instance;
}

std::wstring GetModuleFileName() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return Utf8ToUtf16(std::string_view(buffer.data(), n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring GetAppDir() {
  std::wstring path = GetModuleFileName();
  std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return {};
  return path.substr(0, slash + 1);
}
