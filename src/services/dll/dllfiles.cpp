#include "services/dll/dllfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"

namespace {

constexpr char kPrefix[] = "bvlib-";
constexpr char kSuffix[] = ".so";

std::mutex g_folder_mutex;
std::string g_folder_override;

bool MakeFolder(const std::string& path, std::string* error) {
  // Parents first, each with mode 0700 when it has to be made.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      if (error) *error = "Cannot create the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string Describe(const std::wstring& name) { return "\"" + Utf16ToUtf8(name) + "\""; }

}  // namespace

// ---- PrivateLibraryFolder ---------------------------------------------------------

std::string PrivateLibraryFolder::DefaultPath() {
  // The program's per-user data folder, where extracted files belong.
  const std::wstring data = CDirectoryMan::Instance().GetDataFolder();
  if (!data.empty()) return Utf16ToUtf8(data);
  std::string base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    base = "/tmp/belvor-" + std::to_string(::geteuid()) + "-cache";
  }
  return base + "/BelvorKDN/SCADA/libs";
}

void PrivateLibraryFolder::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder_override = path;
}

std::string PrivateLibraryFolder::Path() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  return g_folder_override.empty() ? DefaultPath() : g_folder_override;
}

bool PrivateLibraryFolder::Ensure(std::string* error) {
  const std::string path = Path();
  if (!MakeFolder(path, error)) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (error) *error = "Cannot examine the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (error) *error = "The library folder " + path + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    if (error) *error = "The library folder " + path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    if (error) *error = "Cannot restrict access to the folder " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PrivateLibraryFolder::IsOwnFileName(const std::string& name) {
  const size_t plen = sizeof kPrefix - 1, slen = sizeof kSuffix - 1;
  if (name.size() != plen + 6 + slen) return false;
  if (name.compare(0, plen, kPrefix) != 0 || name.compare(name.size() - slen, slen, kSuffix) != 0) return false;
  for (size_t i = plen; i < plen + 6; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

int PrivateLibraryFolder::Clean() {
  const std::string path = Path();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsOwnFileName(name)) continue;
    struct stat st {};
    const std::string file = path + "/" + name;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// ---- DllFileWriter ---------------------------------------------------------------------

bvsys::ModuleHandle DllFileWriter::WriteAndLoad(const void* data, size_t size, const std::wstring& name,
                                                std::string* error) {
  std::string err;
  switch (bvsys::ClassifyLibraryImage(data, size)) {
    case bvsys::LibraryImage::kElfShared:
      break;
    case bvsys::LibraryImage::kWindows:
      err = "The library " + Describe(name) +
            " is a Windows DLL; this system loads only Linux shared objects built for it";
      break;
    case bvsys::LibraryImage::kElfForeign:
      err = "The library " + Describe(name) + " is a shared object for another kind of machine";
      break;
    case bvsys::LibraryImage::kUnknown:
      err = "The library " + Describe(name) + " is not a shared object";
      break;
  }
  if (err.empty() && !PrivateLibraryFolder::Ensure(&err)) {
    // err is set
  }
  if (!err.empty()) {
    if (error) *error = err;
    return nullptr;
  }

  std::string path = PrivateLibraryFolder::Path() + "/" + kPrefix + "XXXXXX" + kSuffix;
  const int fd = ::mkostemps(path.data(), sizeof kSuffix - 1, O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "Cannot create a file for the library " + Describe(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  const auto* p = static_cast<const char*>(data);
  size_t left = size;
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    if (error) *error = "Cannot write the library " + Describe(name) + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return nullptr;
  }

  std::string load_error;
  bvsys::ModuleHandle module = bvsys::LoadLibrary(path, &load_error);
  if (!module) {
    if (error) *error = "Cannot load the library " + Describe(name) + ": " + load_error;
    ::unlink(path.c_str());
    return nullptr;
  }
  written_.push_back(path);
  return module;
}

void DllFileWriter::DeleteAll() {
  for (const std::string& path : written_) ::unlink(path.c_str());
  written_.clear();
}

// ---- DllSections -------------------------------------------------------------------------

void DllSections::AddSection(std::vector<std::wstring> names, std::string bytes) {
  sections_.push_back(Section{std::move(names), std::move(bytes), false});
}

bool DllSections::ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) {
  error_.clear();
  if (module) *module = nullptr;
  for (Section& s : sections_) {
    bool listed = false;
    for (const std::wstring& n : s.names) listed = listed || n == name;
    if (!listed) continue;
    if (s.released) {
      error_ = "The library \"" + Utf16ToUtf8(name) + "\" was already loaded from its section";
      return false;
    }
    bvsys::ModuleHandle h = writer_.WriteAndLoad(s.bytes.data(), s.bytes.size(), name, &error_);
    if (!h) return false;
    s.bytes.clear();
    s.bytes.shrink_to_fit();
    s.released = true;
    if (module) *module = h;
    return true;
  }
  error_ = "The package carries no library \"" + Utf16ToUtf8(name) + "\"";
  return false;
}
