// A regular file mapped read-only into memory for as long as the object
// lives: its bytes are read where the page cache holds them, and only the
// pages a reader touches are ever brought in.
//
// The file must not be cut short while it is mapped (a read past its new end
// faults); it suits files the program ships and replaces only whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bvsys {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the regular file at `path` when it holds at most `max_bytes`. False
  // with `error` set ("cannot open <path>", "<path>: not a regular file",
  // "<path>: the file is too large", ...) otherwise. An empty file maps to
  // no bytes.
  bool Open(const std::string& path, std::size_t max_bytes, std::string& error);
  void Close();

  std::string_view Bytes() const { return {static_cast<const char*>(data_), size_}; }
  std::size_t Size() const { return size_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace bvsys
