// Files: the program's file objects. `CFile` is the interface the archive
// layer reads and writes through; `CMemFile` keeps its bytes in memory and
// `CStdioFile` is a file on disk opened by path.
//
// Reads return the number of bytes read (0 at the end). Failures of writes,
// seeks and opens of a file that is not open throw CFileException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class CFileException : public std::runtime_error {
 public:
  explicit CFileException(const std::string& what, int error = 0) : std::runtime_error(what), error_(error) {}
  int Error() const { return error_; }  // errno of the failing call, or 0

 private:
  int error_;
};

class CFile {
 public:
  // Open flags.
  enum : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  // Seek origins.
  enum SeekPosition : unsigned { begin = 0, current = 1, end = 2 };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  virtual ~CFile() = default;

  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual void Write(const void* buffer, size_t count) = 0;
  // Moves the position; returns the new position. A position before the
  // start throws.
  virtual uint64_t Seek(int64_t offset, unsigned from) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual uint64_t GetLength() const = 0;
  virtual void SetLength(uint64_t length) = 0;
  virtual void Flush() {}
  virtual void Close() {}

  void SeekToBegin() { Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }

  // Writing in place, for files that keep their bytes in memory:
  // WriteBuffer makes room for `count` bytes at the position and returns
  // where they go (null when the file has no such memory). The room stays
  // valid until the next WriteBuffer, Write, SetLength or Close; CommitWrite
  // keeps the first `used` bytes of it and moves the position past them.
  virtual uint8_t* WriteBuffer(size_t /*count*/) { return nullptr; }
  virtual void CommitWrite(size_t /*used*/) {}
};

// A file in memory. Writing past the end grows it; seeking past the end is
// allowed (reads there give 0 bytes, a write fills the gap with zeros).
//
// A memory file may also borrow bytes kept elsewhere (Borrow): it reads
// them where they are, and the first change to the file (a write, a room
// to write in, a growing SetLength, DetachBuffer) copies them into memory
// of its own. The file holds the bytes' owner for as long as it reads
// them, so the bytes cannot go away under it.
class CMemFile : public CFile {
 public:
  CMemFile() = default;
  explicit CMemFile(std::string_view bytes);
  ~CMemFile() override;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t Seek(int64_t offset, unsigned from) override;
  uint64_t GetPosition() const override { return pos_; }
  uint64_t GetLength() const override { return size_; }
  void SetLength(uint64_t length) override;
  void Close() override;
  uint8_t* WriteBuffer(size_t count) override;
  void CommitWrite(size_t used) override;

  // Replaces the contents with a copy of `bytes` and rewinds.
  void Attach(std::string_view bytes);
  // Replaces the contents with `bytes` themselves, without a copy, and
  // rewinds. `owner` keeps the bytes alive and unchanged; the file keeps it
  // until it lets the bytes go (a change, Close, Attach or its end). A null
  // owner: the caller keeps the bytes alive for as long as the file reads
  // them.
  void Borrow(std::string_view bytes, std::shared_ptr<const void> owner);
  // True while the file reads borrowed bytes.
  bool Borrowed() const { return borrowed_; }
  // Takes the contents out as a string; the file is left empty at position 0.
  std::string Detach();
  // Takes the buffer itself out, trimmed to the file's length (allocated
  // with malloc: the caller frees it with free); null for an empty file.
  // The file is left empty.
  uint8_t* DetachBuffer(size_t& size);
  // The contents; never a null pointer, even when empty.
  std::string_view Data() const {
    return buf_ ? std::string_view(reinterpret_cast<const char*>(buf_), size_) : std::string_view("");
  }

 private:
  // Makes the buffer hold at least `bytes` (growing geometrically) and fills
  // any gap between the length and the position with zeros.
  void Reserve(uint64_t bytes);
  // Copies borrowed bytes into memory of the file's own, with room for at
  // least `bytes`.
  void Own(uint64_t bytes);

  uint8_t* buf_ = nullptr;  // borrowed, or the file's own (malloc)
  size_t size_ = 0;
  size_t capacity_ = 0;
  uint64_t pos_ = 0;
  size_t pending_ = 0;  // room handed out by WriteBuffer
  bool borrowed_ = false;
  std::shared_ptr<const void> owner_;  // keeps borrowed bytes alive
};

// A file on disk. Paths are UTF-8. Text and binary mode read and write the
// same bytes on this platform (no line-end translation).
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  ~CStdioFile() override;

  // Opens the file with the open flags; false (and `error` set to the errno
  // when given) on failure. modeCreate creates or truncates (unless
  // modeNoTruncate); without it the file must exist. Only regular files
  // open: directories, FIFOs and devices are refused.
  virtual bool Open(const std::string& path, unsigned flags, int* error = nullptr);
  bool IsOpen() const { return fd_ >= 0; }

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t Seek(int64_t offset, unsigned from) override;
  uint64_t GetPosition() const override;
  uint64_t GetLength() const override;
  void SetLength(uint64_t length) override;
  void Flush() override;
  void Close() override;

  // Reads the next line (up to a line feed, which is dropped together with a
  // carriage return before it) as UTF-8; false at the end of the file.
  virtual bool ReadString(std::string& line);

 private:
  int Fd() const;
  int fd_ = -1;
};
