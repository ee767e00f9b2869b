// Folders and files by path: what is at a path, making folders, listing,
// deleting, writing a file that must be new or replacing one whole, locking
// a folder, and the user's own base folders. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bvsys {

enum class PathKind {
  kNone,    // nothing there, or it cannot be examined
  kFile,    // a regular file
  kFolder,  // a folder
  kLink,    // a symbolic link (only when links are not followed)
  kOther,   // a device, pipe or socket
};
// What is at `path`, following symbolic links unless told otherwise. `error`
// receives the errno when the answer is kNone.
PathKind GetPathKind(const std::string& path, bool follow_links = true, int* error = nullptr);
// What identifies one version of a file: a write changes one of them.
struct FileStamp {
  int64_t modifiedNs = 0;  // last change of the contents, in ns since 1970
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at `path` (after links); false when it cannot be
// examined.
bool GetFileStamp(const std::string& path, FileStamp& stamp);
// Whether the calling process may run the file at `path`.
bool IsExecutable(const std::string& path);
// Whether two paths name the same file (after links).
bool SameFile(const std::string& a, const std::string& b);

// Creates every missing folder of `path` (parents first), each with `mode`.
// True when `path` is a folder afterwards; otherwise false with a message in
// `error` ("Cannot create the folder <part>: <reason>").
bool MakeFolders(const std::string& path, uint32_t mode = 0700, std::string* error = nullptr);

// Claiming a folder as the user's own: it must be a real folder (not a link)
// that belongs to the calling user; the permission bits `forbidden` are then
// taken away from it.
enum class OwnFolder {
  kOk,
  kUnreadable,      // cannot be examined (errno in `error`)
  kNotAFolder,      // a link, a file or anything else
  kOtherOwner,      // belongs to another user
  kCannotRestrict,  // the permissions could not be changed (errno in `error`)
};
OwnFolder ClaimOwnFolder(const std::string& path, uint32_t forbidden, int* error = nullptr);

// The names in a folder, without "." and ".."; empty when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);

// Deletes a file (not a folder). False when it could not.
bool RemoveFile(const std::string& path);
// Gives a file another name (in the same file system), replacing a file of
// that name. False with the errno in `error` when it could not.
bool RenameFile(const std::string& from, const std::string& to, int* error = nullptr);

// Replaces the file at `path` by one holding `bytes` with permissions
// `mode`, so that a reader sees the old file or the new one, never a part:
// the bytes go to a new file in the same folder, are flushed to the disk and
// renamed over `path`; then the folder is flushed. False with a message in
// `error` (the new file's name, "<path>.XXXXXX", and the reason), leaving the
// old file as it was.
bool ReplaceFile(const std::string& path, std::string_view bytes, uint32_t mode,
                 std::string* error = nullptr);

// An exclusive lock on a folder, shared with every process that locks the
// same folder this way; held until the object goes. Locking waits for a lock
// that another process holds.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  // Whether the lock is held; else the errno of the failure.
  bool Locked() const { return fd_ >= 0; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Writes `bytes` to a new file at `path` with permissions `mode`; a file that
// exists already is left alone. On a failed write the new file is deleted.
enum class NewFile { kWritten, kExists, kFailed };
NewFile WriteNewFile(const std::string& path, std::string_view bytes, uint32_t mode, int* error = nullptr);

// Writes `bytes` to a new file named `prefix` + six random letters and
// digits + `suffix` (prefix may start with a folder), mode 0600. Returns the
// path, empty on failure (errno in `error`; nothing is left behind).
std::string WriteUniqueFile(const std::string& prefix, const std::string& suffix, std::string_view bytes,
                            int* error = nullptr);

// The system's folder for temporary files ($TMPDIR, else /tmp), without a
// trailing separator unless it is "/".
std::string TempFolder();

// The process's current folder; empty when it cannot be read.
std::string CurrentFolder();

// The user's base folders (XDG): data, configuration and cache. Each is its
// environment variable ($XDG_DATA_HOME, $XDG_CONFIG_HOME, $XDG_CACHE_HOME)
// when that holds an absolute path (a relative one is ignored), else
// ~/.local/share, ~/.config or ~/.cache under the home folder (HomeFolder).
// Empty when the user has no home folder. Without a trailing separator; read
// from the environment of the moment.
enum class UserFolderKind { kData, kConfig, kCache };
std::string UserBaseFolder(UserFolderKind kind);

}  // namespace bvsys
