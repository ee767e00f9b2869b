// Files that may begin with a five-line text header (CRC, REVISION, GUID,
// DATE, DIR). A header written through this class is made invisible:
// positions, seeks and the length count from its end. A file opened for
// reading is left positioned right after a recognised header (positions
// then stay absolute), so code that knows nothing of headers reads the data.
//
// Three line styles are recognised: plain ("CRC: 0"), XML comment
// ("<!-- CRC: 0 -->") and line comment ("// CRC: 0"); the writer writes the
// plain style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sys/file.h"

class CHeaderFile : public CStdioFile {
 public:
  struct HeaderRecord {
    std::wstring revision = L"0.0";
    std::wstring guid;
    std::wstring crc = L"0";
    std::wstring date;
    std::wstring min_version;
    std::wstring directory;
  };

  enum Style { kStyleUnknown = -1, kStylePlain = 0, kStyleXmlComment = 1, kStyleLineComment = 2 };

  CHeaderFile() = default;
  ~CHeaderFile() override = default;

  // Opens for reading (then reads and skips a header) or for writing; a
  // read-write open is refused.
  bool Open(const std::string& path, unsigned flags, int* error = nullptr) override;
  uint64_t GetPosition() const override;
  uint64_t Seek(int64_t offset, unsigned from) override;
  uint64_t GetLength() const override;
  // While the header is being read: its next line. Otherwise false and an
  // empty line.
  virtual bool ReadString(std::wstring& line);
  bool ReadString(std::string& line) override;

  virtual void SeekToData();
  virtual bool ReadHeader();
  virtual void WriteHeaderLine(std::wstring_view line);

  // Writes the five header lines with `text` (upper-cased) as the GUID at the
  // start of the file; positions then count from the header's end.
  bool WriteHeader(std::wstring_view text);
  bool ParseHeaderLine(std::wstring_view line, int number);
  // Compares the header with its canonical text for the file's extension.
  bool VerifyHeader();

  bool IsHeaderValid() const { return header_valid_; }
  bool HeaderFound() const { return header_found_; }
  const HeaderRecord& GetHeaderRecord() const { return record_; }
  const std::string& GetFilePath() const { return path_; }
  const std::string& GetExtension() const { return extension_; }
  int GetStyle() const { return style_; }
  uint64_t GetHeaderSize() const { return has_header_ ? header_size_ : 0; }

 private:
  size_t cursor_ = 0;
  std::string header_buf_;
  bool reading_header_ = false;
  std::string extension_;
  std::string path_;
  int64_t end_of_line1_ = -1;
  bool header_found_ = false;
  bool has_header_ = false;
  uint64_t header_size_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool binary_ = false;
  bool seen_date_ = false, seen_guid_ = false, seen_crc_ = false, seen_revision_ = false, seen_dir_ = false;
  int style_ = kStyleUnknown;
  bool header_valid_ = true;
  HeaderRecord record_;
};
