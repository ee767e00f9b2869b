/*
 * Owns one read-only mapping through a pointer and size that are set and cleared together. Open
 * fills the pair, moves hand it over, and Close or the destructor unmaps it.
 */
#include "platform/sys/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace bvsys {

MappedFile::~MappedFile() { Close(); }

// Emptying the source leaves a single owner, so the region is unmapped once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  // Without this test a self-move would unmap the data it is meant to keep.
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::size_t max_bytes, std::string& error) {
  // The previous mapping goes first, so a failed Open leaves the object empty.
  Close();
  // O_NONBLOCK: a FIFO in the file's place is refused below, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    error = path + ": the file is too large";
  } else if (st.st_size == 0) {
    // mmap refuses a length of zero, so an empty file succeeds with a null pointer.
    ok = true;
  } else {
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
      error = "cannot read " + path + ": " + std::strerror(errno);
    } else {
      // The mapping stays valid after the descriptor is closed below.
      data_ = at;
      size_ = static_cast<std::size_t>(st.st_size);
      ok = true;
    }
  }
  ::close(fd);
  if (ok) error.clear();
  return ok;
}

}  // namespace bvsys
