/*
 * Wraps POSIX file calls so that failures come back as results, with the errno or a message where
 * the caller asks for one. Functions that write share WriteAll, and the two that make new files
 * end in FinishNewFile, which removes a file it could not complete. ReplaceFile instead fills a
 * temporary file beside the target and renames it into place. Since close and unlink may overwrite
 * errno, the code is saved before cleaning up.
 */
#include "platform/sys/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sys/host.h"

namespace bvsys {

namespace {

// Writes everything to `fd`; false (errno set) when a write fails.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each round goes on from what has been accepted so
    // far.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes and closes; deletes the file when anything failed.
bool FinishNewFile(int fd, const std::string& path, std::string_view bytes, int* error) {
  bool ok = WriteAll(fd, bytes);
  int saved = ok ? 0 : errno;
  // close can be the first call to report a failed write, so its result counts too, but an earlier
  // error is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(path.c_str());
    if (error) *error = saved;
  }
  return ok;
}

}  // namespace

PathKind GetPathKind(const std::string& path, bool follow_links, int* error) {
  struct stat st {};
  const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (path.empty() || rc != 0) {
    if (error) *error = path.empty() ? ENOENT : errno;
    return PathKind::kNone;
  }
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  return PathKind::kOther;
}

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  // Seconds and nanoseconds join in one number: 5 s and 7 ns give 5000000007.
  stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both must match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool MakeFolders(const std::string& path, uint32_t mode, std::string* error) {
  // Each end of a name is a folder to make. "/a//b/" makes "/a" at 2, skips 3 because a separator
  // precedes it, makes "/a//b" at 5 and skips the end at 6. Starting at 1 passes over the root.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    if (path[pos - 1] == '/') continue;  // "//" or a trailing separator
    const std::string part = path.substr(0, pos);
    if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      if (error) *error = "Cannot create the folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  // mkdir also answers EEXIST when a file has the name, so only this check tells that the last
  // part really is a folder.
  if (GetPathKind(path) != PathKind::kFolder) {
    if (error) *error = "Cannot create the folder " + path + ": " + std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

OwnFolder ClaimOwnFolder(const std::string& path, uint32_t forbidden, int* error) {
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder ends as kNotAFolder.
  if (::lstat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return OwnFolder::kUnreadable;
  }
  if (!S_ISDIR(st.st_mode)) return OwnFolder::kNotAFolder;
  if (st.st_uid != ::geteuid()) return OwnFolder::kOtherOwner;
  // 07777 drops the file type bits, which chmod does not take. Mode 0755 with 077 forbidden
  // becomes 0700; a folder with none of the forbidden bits is not touched.
  if ((st.st_mode & forbidden) != 0 && ::chmod(path.c_str(), st.st_mode & 07777 & ~forbidden) != 0) {
    if (error) *error = errno;
    return OwnFolder::kCannotRestrict;
  }
  return OwnFolder::kOk;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  // Names come in the order the file system gives them, not sorted.
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to, int* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = errno;
  return false;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, uint32_t mode, std::string* error) {
  const auto fail = [&](const std::string& what, int code) {
    if (error) *error = what + ": " + std::strerror(code);
    return false;
  };
  const size_t slash = path.rfind('/');
  // The folder to flush afterwards: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // mkostemp writes the chosen name over the X's in this string, which the rename and the unlink
  // then use. Being in the target's folder keeps the rename within one file system.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(temp, errno);
  // mkostemp creates the file with mode 0600; fchmod then sets the wanted mode exactly, without
  // the umask. The fsync must come before the rename, or a crash could leave the new name on
  // incomplete contents.
  bool written = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int code = written ? 0 : errno;
  if (::close(fd) != 0 && written) {
    written = false;
    code = errno;
  }
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    // A failed rename has its own errno; after a failed write the code saved above stands.
    if (written) code = errno;
    ::unlink(temp.c_str());
    return fail(temp, code);
  }
  // The new name is on the disk once the folder is.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so the result does not depend on this flush.
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
  return true;
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  int rc;
  do {
    // The lock belongs to this opening of the folder and goes when it is closed. A second
    // FolderLock on the same folder in this process also waits, so a thread that already holds one
    // would block itself.
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

NewFile WriteNewFile(const std::string& path, std::string_view bytes, uint32_t mode, int* error) {
  // O_EXCL makes the test for an existing file and the creation one step, so of two writers racing
  // for a name just one gets it. The umask still applies to the mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (error) *error = errno;
    return errno == EEXIST ? NewFile::kExists : NewFile::kFailed;
  }
  return FinishNewFile(fd, path, bytes, error) ? NewFile::kWritten : NewFile::kFailed;
}

std::string WriteUniqueFile(const std::string& prefix, const std::string& suffix, std::string_view bytes,
                            int* error) {
  std::string path = prefix + "XXXXXX" + suffix;
  // The suffix length tells mkostemps where the X's end: with ".txt" it is 4.
  const int fd = ::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errno;
    return {};
  }
  return FinishNewFile(fd, path, bytes, error) ? path : std::string();
}

std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

std::string TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string folder = tmp && *tmp ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string UserBaseFolder(UserFolderKind kind) {
  const char* variable = kind == UserFolderKind::kData     ? "XDG_DATA_HOME"
                         : kind == UserFolderKind::kConfig ? "XDG_CONFIG_HOME"
                                                           : "XDG_CACHE_HOME";
  const char* under_home = kind == UserFolderKind::kData     ? ".local/share"
                           : kind == UserFolderKind::kConfig ? ".config"
                                                             : ".cache";
  std::string folder = EnvironmentPath(variable);
  if (folder.empty()) {
    folder = HomeFolder();
    if (folder.empty()) return {};
    // A home folder of "/" gives "/.config", not "//.config".
    if (folder.back() != '/') folder += '/';
    folder += under_home;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace bvsys
