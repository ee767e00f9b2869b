// Files read and written at explicit offsets, with nothing buffered in the
// program (what a write put is the system's when it returns), the advisory
// lock that keeps one writer per file, and the path services of code that
// must not be led out of a folder: real paths, links and emptying a folder
// without following links.
#pragma once

#include <cstdint>
#include <string>

namespace bvsys {

// Opens `path` with the open(2) flags without blocking (a FIFO cannot hold
// the caller) and keeps it only when it is a regular file; the descriptor
// is then blocking again. -1 with the error (EISDIR for a folder, EINVAL
// for anything else that is not a regular file) otherwise.
int OpenRegularFile(const std::string& path, int flags, unsigned mode, int* error);

class RawFile {
 public:
  struct Mode {
    bool read = true;
    bool write = false;
    bool create = false;  // make the file when it is missing
  };

  RawFile() = default;
  ~RawFile() { Close(); }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // Opens a regular file; a link in the last place, a folder, a device or a
  // pipe is refused (without blocking). False with `error` set to the errno.
  bool Open(const std::string& path, Mode mode, int* error = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Takes the file's exclusive advisory lock without waiting; false (EBUSY
  // in `error`) when another handle holds it.
  bool LockExclusive(int* error = nullptr);
  bool SetLength(uint64_t length, int* error = nullptr);
  uint64_t Length() const;
  // The bytes moved; fewer at the end of the file or on a failure.
  uint32_t ReadAt(uint64_t offset, void* destination, uint32_t count) const;
  uint32_t WriteAt(uint64_t offset, const void* source, uint32_t count);
  // What was written to the disk itself.
  void Sync();

  // Sets the length of a file through a handle of its own.
  static bool GrowFile(const std::string& path, uint64_t length, int* error = nullptr);

 private:
  int fd_ = -1;
};

// The real form of an existing path (links resolved); empty when none.
std::string RealPath(const std::string& path);
// Whether anything, a dangling link too, is at the path (links not followed).
bool EntryExists(const std::string& path);
// Creates one folder; false when it cannot (`error` gets the errno).
bool MakeFolder(const std::string& path, uint32_t mode, int* error = nullptr);
// Removes an empty folder.
bool RemoveFolder(const std::string& path);
// Empties a folder: files and links are removed (a link never followed),
// folders emptied and removed. The first failure stops it: false.
bool EmptyFolder(const std::string& path);

}  // namespace bvsys
