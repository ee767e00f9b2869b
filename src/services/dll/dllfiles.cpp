/*
 * Turns library bytes held in memory into a loaded module. DllSections finds the section listing
 * the requested name and hands its bytes to DllFileWriter, which checks the image, has
 * PrivateLibraryFolder prepare the folder, writes a uniquely named file and loads it. The writer
 * remembers the path of each file it loaded, so that DeleteAll can remove them later; freeing the
 * module is left to the caller. The folder override is shared by the whole program and guarded by
 * a mutex.
 */
#include "services/dll/dllfiles.h"

#include <cstring>
#include <mutex>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/folders.h"

namespace {

// Both the writer and IsOwnFileName build on these two. After a change of either, Clean() no
// longer recognises files left under the former pattern.
constexpr char kPrefix[] = "bvlib-";
constexpr char kSuffix[] = ".so";

// Guards g_folder_override. It is not recursive, so code that holds it must not call Path() or
// SetPath().
std::mutex g_folder_mutex;
std::string g_folder_override;

std::string Describe(const std::wstring& name) { return "\"" + Utf16ToUtf8(name) + "\""; }

}  // namespace

// ---- PrivateLibraryFolder ---------------------------------------------------------

std::string PrivateLibraryFolder::DefaultPath() {
  // The program's per-user data folder, where extracted files belong.
  const std::wstring data = CDirectoryMan::Instance().GetDataFolder();
  if (!data.empty()) return Utf16ToUtf8(data);
  return UserApplicationFolderOrTemporary(bvsys::UserFolderKind::kCache) + "/libs";
}

void PrivateLibraryFolder::SetPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder_override = path;
}

std::string PrivateLibraryFolder::Path() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  // DefaultPath() runs with the lock held, so it must never take g_folder_mutex itself.
  return g_folder_override.empty() ? DefaultPath() : g_folder_override;
}

bool PrivateLibraryFolder::Ensure(std::string* error) {
  const std::string path = Path();
  if (!bvsys::MakeFolders(path, 0700, error)) return false;
  int errno_value = 0;
  std::string problem;
  // A folder that existed before may have another owner or wider rights than 0700, so creating it
  // is not enough. The mask 077 covers the rights of group and others.
  switch (bvsys::ClaimOwnFolder(path, 077, &errno_value)) {
    case bvsys::OwnFolder::kOk: return true;
    case bvsys::OwnFolder::kUnreadable:
      problem = "Cannot examine the folder " + path + ": " + std::strerror(errno_value);
      break;
    case bvsys::OwnFolder::kNotAFolder: problem = "The library folder " + path + " is not a folder"; break;
    case bvsys::OwnFolder::kOtherOwner:
      problem = "The library folder " + path + " belongs to another user";
      break;
    case bvsys::OwnFolder::kCannotRestrict:
      problem = "Cannot restrict access to the folder " + path + ": " + std::strerror(errno_value);
      break;
  }
  if (error) *error = problem;
  return false;
}

bool PrivateLibraryFolder::IsOwnFileName(const std::string& name) {
  const size_t plen = sizeof kPrefix - 1, slen = sizeof kSuffix - 1;
  // Six characters of prefix, six variable ones and three of suffix make 15, as in
  // "bvlib-a1B2c3.so". Testing the length first keeps the positions used below inside the name.
  if (name.size() != plen + 6 + slen) return false;
  if (name.compare(0, plen, kPrefix) != 0 || name.compare(name.size() - slen, slen, kSuffix) != 0)
    return false;
  for (size_t i = plen; i < plen + 6; ++i) {
    if (!bvsys::AsciiIsAlnum(name[i])) return false;
  }
  return true;
}

int PrivateLibraryFolder::Clean() {
  const std::string path = Path();
  int removed = 0;
  for (const std::string& name : bvsys::ListFolder(path)) {
    if (!IsOwnFileName(name)) continue;
    const std::string file = path + "/" + name;
    // A folder or other non-file with a matching name stays, and a file that cannot be removed is
    // not counted.
    if (bvsys::GetPathKind(file, false) == bvsys::PathKind::kFile && bvsys::RemoveFile(file)) ++removed;
  }
  return removed;
}

// ---- DllFileWriter ---------------------------------------------------------------------

bvsys::ModuleHandle DllFileWriter::WriteAndLoad(const void* data, size_t size, const std::wstring& name,
                                                std::string* error) {
  std::string err;
  // The image is judged before anything touches the disk, so a refused one leaves neither folder
  // nor file behind.
  switch (bvsys::ClassifyLibraryImage(data, size)) {
    case bvsys::LibraryImage::kElfShared: break;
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
  // Ensure puts its reason into err, so the test below ends the call for a refused image and an
  // unusable folder alike.
  if (err.empty() && !PrivateLibraryFolder::Ensure(&err)) {
    // err is set
  }
  if (!err.empty()) {
    if (error) *error = err;
    return nullptr;
  }

  int write_error = 0;
  const std::string path =
      bvsys::WriteUniqueFile(PrivateLibraryFolder::Path() + "/" + kPrefix, kSuffix,
                             std::string_view(static_cast<const char*>(data), size), &write_error);
  if (path.empty()) {
    if (error) *error = "Cannot write the library " + Describe(name) + ": " + std::strerror(write_error);
    return nullptr;
  }

  std::string load_error;
  bvsys::ModuleHandle module = bvsys::LoadLibrary(path, &load_error);
  if (!module) {
    if (error) *error = "Cannot load the library " + Describe(name) + ": " + load_error;
    // The path is not in written_ yet, so DeleteAll would never find this file.
    bvsys::RemoveFile(path);
    return nullptr;
  }
  written_.push_back(path);
  return module;
}

void DllFileWriter::DeleteAll() {
  for (const std::string& path : written_) bvsys::RemoveFile(path);
  // The list is emptied even when a file could not be deleted; a second call does not try it
  // again.
  written_.clear();
}

// ---- DllSections -------------------------------------------------------------------------

void DllSections::AddSection(std::vector<std::wstring> names, std::string bytes) {
  sections_.push_back(Section{std::move(names), std::move(bytes), false});
}

bool DllSections::ExtractDll(const std::wstring& name, bvsys::ModuleHandle* module) {
  error_.clear();
  if (module) *module = nullptr;
  // The first section listing the name decides. A later section with the same name is not tried,
  // even when the first is used up or fails to load.
  for (Section& s : sections_) {
    bool listed = false;
    for (const std::wstring& n : s.names) listed = listed || n == name;
    if (!listed) continue;
    if (s.released) {
      error_ = "The library \"" + Utf16ToUtf8(name) + "\" was already loaded from its section";
      return false;
    }
    bvsys::ModuleHandle h = writer_.WriteAndLoad(s.bytes.data(), s.bytes.size(), name, &error_);
    // The bytes are kept on failure, so a later request can try this section again. The writer has
    // already set error_.
    if (!h) return false;
    s.bytes.clear();
    // clear() alone keeps the capacity; this asks for the memory of the image to be given back.
    s.bytes.shrink_to_fit();
    s.released = true;
    if (module) *module = h;
    return true;
  }
  error_ = "The package carries no library \"" + Utf16ToUtf8(name) + "\"";
  return false;
}
