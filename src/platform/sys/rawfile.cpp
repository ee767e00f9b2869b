/*
 * Positioned file access on a descriptor, plus helpers for folders and paths. RawFile owns one
 * descriptor, -1 when closed, and opens it through OpenRegularFile, which rejects everything but
 * regular files. Reads and writes carry their own offset, so no shared file position is involved.
 * Failures come back as return values, with an errno value where an `error` pointer is offered.
 */
#include "platform/sys/rawfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace bvsys {

// Opens without blocking, so a FIFO cannot hang the caller before its type is checked, then
// removes that flag from the accepted descriptor. A directory that opens is reported as EISDIR,
// other types as EINVAL.
int OpenRegularFile(const std::string& path, int flags, unsigned mode, int* error) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    if (error) *error = errno;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

bool RawFile::Open(const std::string& path, Mode mode, int* error) {
  Close();
  // A symbolic link as the last path component is refused; links in earlier folders are still
  // followed.
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= mode.write ? O_RDWR : O_RDONLY;
  if (mode.create) flags |= O_CREAT;
  const int fd = OpenRegularFile(path, flags, 0644, error);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

void RawFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Does not wait: a lock held through another open of the file gives EBUSY. The lock goes away when
// the descriptor is closed, provided no duplicate of it remains.
bool RawFile::LockExclusive(int* error) {
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  if (error) *error = errno == EWOULDBLOCK ? EBUSY : errno;
  return false;
}

bool RawFile::SetLength(uint64_t length, int* error) {
  if (::ftruncate(fd_, off_t(length)) == 0) return true;
  if (error) *error = errno;
  return false;
}

// Returns 0 for a closed file or a failed query too, so 0 does not prove the file is empty.
uint64_t RawFile::Length() const {
  struct stat st;
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Repeats short reads until `count` bytes, the end or an error. Reading 8 bytes at offset 6 of a
// 10-byte file returns 4.
uint32_t RawFile::ReadAt(uint64_t offset, void* destination, uint32_t count) const {
  uint32_t got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(destination) + got, count - got, off_t(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += uint32_t(n);
  }
  return got;
}

// A result below `count` means the write stopped early, for example on a full disk; the bytes
// already written stay.
uint32_t RawFile::WriteAt(uint64_t offset, const void* source, uint32_t count) {
  uint32_t put = 0;
  while (put < count) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(source) + put, count - put, off_t(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += uint32_t(n);
  }
  return put;
}

void RawFile::Sync() {
  if (fd_ >= 0) ::fdatasync(fd_);
}

// The file must exist. The length is set exactly, so a smaller value cuts it.
bool RawFile::GrowFile(const std::string& path, uint64_t length, int* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  const bool ok = ::ftruncate(fd, off_t(length)) == 0;
  if (!ok && error) *error = errno;
  ::close(fd);
  return ok;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out(real);
  // realpath allocated this buffer with malloc, so it needs free.
  std::free(real);
  return out;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolder(const std::string& path, uint32_t mode, int* error) {
  if (::mkdir(path.c_str(), mode_t(mode)) == 0) return true;
  if (error) *error = errno;
  return false;
}

bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

// Deletes the contents depth first but keeps the folder itself. It stops at the first failure, and
// what was removed by then stays removed.
bool EmptyFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool ok = true;
  while (ok) {
    // readdir returns null both at the end and on error; only a cleared errno tells them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      ok = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat makes a link to a folder look like a link, so it is unlinked and its target is left
    // alone.
    if (::lstat(path.c_str(), &st) != 0) {
      ok = false;
    } else if (S_ISDIR(st.st_mode)) {
      ok = EmptyFolder(path) && ::rmdir(path.c_str()) == 0;
    } else {
      ok = ::unlink(path.c_str()) == 0;
    }
  }
  ::closedir(dir);
  return ok;
}

}  // namespace bvsys
