// Files: the program's file objects. `CFile` is the interface the archive
// layer reads and writes through; `CMemFile` keeps its bytes in memory and
// `CStdioFile` is a file on disk opened by path.
//
// Reads return the number of bytes read (0 at the end). Failures of writes,
// seeks and opens of a file that is not open throw CFileException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class CFileException : public std::runtime_error {
 public:
  explicit CFileException(const std::string& what, int error = 0)
      : std::runtime_error(what), error_(error) {}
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
};

// A file in memory. Writing past the end grows it; seeking past the end is
// allowed (reads there give 0 bytes, a write fills the gap with zeros).
class CMemFile : public CFile {
 public:
  CMemFile() = default;
  explicit CMemFile(std::string bytes) : data_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t Seek(int64_t offset, unsigned from) override;
  uint64_t GetPosition() const override { return pos_; }
  uint64_t GetLength() const override { return data_.size(); }
  void SetLength(uint64_t length) override;
  void Close() override;

  // Replaces the contents with `bytes` and rewinds.
  void Attach(std::string bytes);
  // Takes the contents out; the file is left empty at position 0.
  std::string Detach();
  std::string_view Data() const { return data_; }

 private:
  std::string data_;
  uint64_t pos_ = 0;
};

// A file on disk. Paths are UTF-8. Text and binary mode read and write the
// same bytes on this platform (no line-end translation).
class CStdioFile : public CFile {
 public:
  CStdioFile() = default;
  ~CStdioFile() override;

  // Opens the file with the open flags; false (and `error` set to the errno
  // when given) on failure. modeCreate creates or truncates (unless
  // modeNoTruncate); without it the file must exist.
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
