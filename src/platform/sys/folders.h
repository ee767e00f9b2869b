// Folders and files by path: what is at a path, making folders, listing,
// deleting, and writing a file that must be new. Paths are UTF-8.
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

}  // namespace bvsys
