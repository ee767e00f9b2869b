#include "platform/sys/file.h"

#include "platform/sys/rawfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char* what, int error) {
  throw CFileException(std::string(what) + ": " + std::strerror(error), error);
}

uint64_t NewPosition(uint64_t pos, uint64_t length, int64_t offset, unsigned from) {
  int64_t base = 0;
  switch (from) {
    case CFile::begin: base = 0; break;
    case CFile::current: base = static_cast<int64_t>(pos); break;
    case CFile::end: base = static_cast<int64_t>(length); break;
    default: throw CFileException("seek: bad origin", EINVAL);
  }
  if ((offset < 0 && base < -offset) || (offset > 0 && offset > INT64_MAX - base))
    throw CFileException("seek: position out of range", EINVAL);
  return static_cast<uint64_t>(base + offset);
}

constexpr size_t kHugePage = size_t(2) << 20;
// Buffers from this size on are backed by huge pages.
constexpr size_t kAlignedFrom = 2 * kHugePage;
// Buffers from this size on are always fresh memory: the allocator maps
// them anew instead of recycling freed memory.
constexpr size_t kFreshFrom = size_t(32) << 20;

// Large buffers are backed by huge pages where the system offers them on
// request: filling them then takes a few page faults instead of one per 4 KB,
// which is most of the cost of a fresh buffer of many megabytes. The advice
// covers every page of the buffer, so that its mapping stays in one piece
// and growing the buffer moves its pages instead of copying them (advice on
// a part of a mapping splits it, and the allocator then has to copy the
// whole buffer to grow it). The head of the buffer before its first huge
// page boundary, which only small pages can back and which is written
// first, is backed at once instead of one fault at a time.
void AdviseHugePages(void* data, size_t size) {
  constexpr uintptr_t kHuge = kHugePage;
  if (size < kAlignedFrom) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint only
  const uintptr_t head = (begin + kHuge - 1) & ~(kHuge - 1);
  if (head > begin) ::madvise(reinterpret_cast<void*>(begin), head - begin, MADV_POPULATE_WRITE);
}

}  // namespace

// ---- CMemFile ----

CMemFile::CMemFile(std::string_view bytes) { Attach(bytes); }

CMemFile::~CMemFile() {
  if (!borrowed_) std::free(buf_);
}

void CMemFile::Own(uint64_t bytes) {
  if (bytes > SIZE_MAX / 2) throw CFileException("memory file too large", EFBIG);
  const size_t cap = static_cast<size_t>(std::max<uint64_t>({bytes, size_, 1}));
  auto* copy = static_cast<uint8_t*>(std::malloc(cap));
  if (!copy) throw CFileException("memory file too large", ENOMEM);
  std::memcpy(copy, buf_, size_);
  AdviseHugePages(copy, cap);
  buf_ = copy;
  capacity_ = cap;
  borrowed_ = false;
  owner_.reset();
}

void CMemFile::Reserve(uint64_t bytes) {
  if (borrowed_) Own(bytes);
  if (bytes > capacity_) {
    if (bytes > SIZE_MAX / 2) throw CFileException("memory file too large", EFBIG);
    size_t cap = capacity_ < 4096 ? 4096 : capacity_;
    while (cap < bytes) cap *= 2;
    void* p;
    if (cap >= kFreshFrom && bytes / 4 >= size_) {
      // A buffer that becomes very large at once, holding little next to
      // the room asked for, moves to memory that begins on a huge page
      // boundary, so that huge pages back it from its first byte instead of
      // after a head of small ones; what it holds is copied over. A buffer
      // that grows step by step is moved by the allocator, without a copy,
      // and smaller ones take memory the allocator recycles, whose pages
      // are backed already.
      p = nullptr;
      if (::posix_memalign(&p, kHugePage, cap) != 0) p = nullptr;
      if (p) {
        if (size_) std::memcpy(p, buf_, size_);
        std::free(buf_);
      }
    } else {
      p = std::realloc(buf_, cap);
    }
    if (!p) throw CFileException("memory file too large", ENOMEM);
    buf_ = static_cast<uint8_t*>(p);
    capacity_ = cap;
    AdviseHugePages(buf_, cap);
  }
  if (pos_ > size_) {
    std::memset(buf_ + size_, 0, static_cast<size_t>(pos_ - size_));
    size_ = static_cast<size_t>(pos_);
  }
}

size_t CMemFile::Read(void* buffer, size_t count) {
  if (pos_ >= size_ || count == 0) return 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - pos_));
  std::memcpy(buffer, buf_ + pos_, n);
  pos_ += n;
  return n;
}

void CMemFile::Write(const void* buffer, size_t count) {
  pending_ = 0;
  if (count == 0) return;
  if (pos_ > UINT64_MAX - count) throw CFileException("memory file too large", EFBIG);
  Reserve(pos_ + count);
  std::memcpy(buf_ + pos_, buffer, count);
  pos_ += count;
  if (pos_ > size_) size_ = static_cast<size_t>(pos_);
}

uint8_t* CMemFile::WriteBuffer(size_t count) {
  if (pos_ > UINT64_MAX - count) throw CFileException("memory file too large", EFBIG);
  Reserve(pos_ + (count ? count : 1));  // never a null room, even for 0 bytes
  pending_ = count;
  return buf_ + pos_;
}

void CMemFile::CommitWrite(size_t used) {
  if (used > pending_) used = pending_;
  pending_ = 0;
  pos_ += used;
  if (pos_ > size_) size_ = static_cast<size_t>(pos_);
}

uint64_t CMemFile::Seek(int64_t offset, unsigned from) {
  pos_ = NewPosition(pos_, size_, offset, from);
  return pos_;
}

void CMemFile::SetLength(uint64_t length) {
  pending_ = 0;
  if (length > size_) {
    const uint64_t keep = pos_;
    pos_ = length;
    Reserve(length);  // zero-fills up to the new length
    pos_ = keep;
  }
  size_ = static_cast<size_t>(length);
  if (pos_ > length) pos_ = length;
}

void CMemFile::Close() {
  if (!borrowed_) std::free(buf_);
  buf_ = nullptr;
  size_ = capacity_ = pending_ = 0;
  pos_ = 0;
  borrowed_ = false;
  owner_.reset();
}

void CMemFile::Attach(std::string_view bytes) {
  Close();
  if (bytes.empty()) return;
  // Exactly as much memory as the copy takes: files made over bytes are
  // mostly read, and many small ones must not each cost a page.
  buf_ = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (!buf_) throw CFileException("memory file too large", ENOMEM);
  capacity_ = bytes.size();
  AdviseHugePages(buf_, capacity_);
  std::memcpy(buf_, bytes.data(), bytes.size());
  size_ = bytes.size();
}

void CMemFile::Borrow(std::string_view bytes, std::shared_ptr<const void> owner) {
  Close();
  if (bytes.empty()) return;
  // Never written through while borrowed: every change goes through Own.
  buf_ = reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data()));
  size_ = capacity_ = bytes.size();
  borrowed_ = true;
  owner_ = std::move(owner);
}

uint8_t* CMemFile::DetachBuffer(size_t& size) {
  if (borrowed_ && size_ != 0) Own(size_);
  size = size_;
  uint8_t* out = size_ ? buf_ : nullptr;
  if (!out) {
    std::free(buf_);
  } else if (capacity_ > size_) {
    // Room handed out but not used (address space mostly) goes back.
    if (void* trimmed = std::realloc(buf_, size_)) out = static_cast<uint8_t*>(trimmed);
  }
  buf_ = nullptr;
  size_ = capacity_ = pending_ = 0;
  pos_ = 0;
  return out;
}

std::string CMemFile::Detach() {
  std::string out(Data());
  Close();
  return out;
}

// ---- CStdioFile ----

CStdioFile::~CStdioFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool CStdioFile::Open(const std::string& path, unsigned flags, int* error) {
  Close();
  int oflags = O_CLOEXEC;
  if (flags & modeReadWrite)
    oflags |= O_RDWR;
  else if (flags & modeWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  const int fd = bvsys::OpenRegularFile(path, oflags, 0666, error);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

int CStdioFile::Fd() const {
  if (fd_ < 0) throw CFileException("file is not open", EBADF);
  return fd_;
}

size_t CStdioFile::Read(void* buffer, size_t count) {
  int fd = Fd();
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("read", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void CStdioFile::Write(const void* buffer, size_t count) {
  int fd = Fd();
  size_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    done += static_cast<size_t>(n);
  }
}

uint64_t CStdioFile::Seek(int64_t offset, unsigned from) {
  int fd = Fd();
  uint64_t target = NewPosition(GetPosition(), from == end ? GetLength() : 0, offset, from);
  off_t r = ::lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (r < 0) Fail("seek", errno);
  return static_cast<uint64_t>(r);
}

uint64_t CStdioFile::GetPosition() const {
  off_t r = ::lseek(Fd(), 0, SEEK_CUR);
  if (r < 0) Fail("seek", errno);
  return static_cast<uint64_t>(r);
}

uint64_t CStdioFile::GetLength() const {
  struct stat st;
  if (::fstat(Fd(), &st) != 0) Fail("stat", errno);
  return static_cast<uint64_t>(st.st_size);
}

void CStdioFile::SetLength(uint64_t length) {
  if (::ftruncate(Fd(), static_cast<off_t>(length)) != 0) Fail("truncate", errno);
}

void CStdioFile::Flush() {
  // Writes go straight to the descriptor; nothing is buffered here.
}

void CStdioFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

bool CStdioFile::ReadString(std::string& line) {
  line.clear();
  char c;
  bool any = false;
  while (Read(&c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}
