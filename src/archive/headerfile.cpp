/*
 * Layers an optional five-line text header over a stdio file, so that callers work with the data
 * behind it. For reading, Open lets ReadHeader load the first bytes and pass the lines to
 * ParseHeaderLine, which fills record_ and judges style and order; the file is then left after the
 * header or at its start. For writing, WriteHeader must come before the data, and from then on
 * has_header_ and header_size_ shift positions, seeks and length. Finding a header and finding it
 * valid are separate results; VerifyHeader makes the strictest test by comparing bytes.
 */
#include "archive/headerfile.h"

#include <algorithm>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace {

// A header whose fifth line feed lies beyond this many bytes counts as absent.
constexpr size_t kMaxHeaderBytes = 2048;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsAlnum(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The value from position `from` on: cut at the first blank and the first
// carriage return; carriage returns and line feeds removed.
std::wstring CutValue(std::wstring_view line, size_t from) {
  std::wstring v;
  for (size_t i = from; i < line.size(); ++i) {
    wchar_t c = line[i];
    if (c == L' ' || c == L'\r') break;
    if (c == L'\n') continue;
    v += c;
  }
  return v;
}

// Gives line.size() when nothing matches, from which CutValue makes an empty value.
size_t FirstWhere(std::wstring_view line, size_t from, bool (*pred)(wchar_t)) {
  while (from < line.size() && !pred(line[from])) ++from;
  return from;
}

bool IsDirLead(wchar_t c) {
  return c == L' ' || c == L'"' || c == L'*' || c == L'/' || c == L':' || c == L'<' || c == L'>' ||
         c == L'?' || c == L'\\' || c == L'|';
}

}  // namespace

bool CHeaderFile::Open(const std::string& path, unsigned flags, int* error) {
  // Each open starts from a fresh header state.
  const std::string keep_path = path;
  cursor_ = 0;
  end_of_line1_ = -1;
  header_found_ = false;
  has_header_ = false;
  header_size_ = 0;
  seen_date_ = seen_guid_ = seen_crc_ = seen_revision_ = seen_dir_ = false;
  style_ = kStyleUnknown;
  header_valid_ = true;
  record_ = HeaderRecord{};
  if (!CStdioFile::Open(keep_path, flags, error)) return false;
  if (flags & modeReadWrite) {
    CStdioFile::Close();
    return false;
  }
  writing_ = (flags & modeWrite) != 0;
  reading_ = !writing_;
  binary_ = (flags & typeBinary) != 0;
  size_t name_at = keep_path.find_last_of("/\\");
  name_at = name_at == std::string::npos ? 0 : name_at + 1;
  // A dot in a folder name does not count: in "a.b/file" the last dot is at 1 and the name starts
  // at 4, so the extension is empty.
  size_t dot = keep_path.rfind('.');
  extension_ = (dot != std::string::npos && dot >= name_at) ? keep_path.substr(dot) : std::string();
  path_ = keep_path;
  if (reading_) header_found_ = ReadHeader();
  // The search for a header has moved the file position, so without one it goes back to the start.
  if (!header_found_ || writing_) {
    header_valid_ = false;
    SeekToData();
  }
  return true;
}

uint64_t CHeaderFile::GetPosition() const {
  uint64_t pos = CStdioFile::GetPosition();
  if (has_header_) return pos >= header_size_ ? pos - header_size_ : 0;
  return pos;
}

uint64_t CHeaderFile::Seek(int64_t offset, unsigned from) {
  // Offsets from other origins need no shift. With an 83-byte header, offset 10 from the start
  // goes to byte 93 and 10 is returned. A negative offset is refused first, since -5 would land
  // inside the header at 78.
  if (has_header_ && from == begin) {
    if (offset < 0) throw CFileException("seek: position out of range");
    offset += static_cast<int64_t>(header_size_);
  }
  uint64_t pos = CStdioFile::Seek(offset, from);
  if (has_header_) return pos >= header_size_ ? pos - header_size_ : 0;
  return pos;
}

uint64_t CHeaderFile::GetLength() const {
  uint64_t len = CStdioFile::GetLength();
  if (has_header_) return len >= header_size_ ? len - header_size_ : 0;
  return len;
}

void CHeaderFile::SeekToData() {
  // Uses the base seek with a real offset; the overridden Seek would add the header size twice.
  CStdioFile::Seek(static_cast<int64_t>(has_header_ ? header_size_ : 0), begin);
}

bool CHeaderFile::ReadString(std::wstring& line) {
  line.clear();
  if (!reading_header_) return false;
  // A last line without a line feed counts as missing. A carriage return stays in the line until
  // CutValue stops at it.
  size_t lf = header_buf_.find('\n', cursor_);
  if (lf == std::string::npos) return false;
  line = Utf8ToUtf16(std::string_view(header_buf_).substr(cursor_, lf - cursor_));
  // Counts bytes of the buffer, not converted characters, so ReadHeader can use it as a file
  // offset.
  cursor_ = lf + 1;
  return true;
}

bool CHeaderFile::ReadString(std::string& line) {
  line.clear();
  std::wstring wide;
  if (!ReadString(wide)) return false;
  line = Utf16ToUtf8(wide);
  return true;
}

bool CHeaderFile::ReadHeader() {
  CStdioFile::Seek(0, begin);
  const uint64_t length = CStdioFile::GetLength();
  header_buf_.assign(static_cast<size_t>(std::min<uint64_t>(length, kMaxHeaderBytes)), '\0');
  header_buf_.resize(CStdioFile::Read(header_buf_.data(), header_buf_.size()));
  reading_header_ = true;
  cursor_ = 0;
  bool ok = true;
  std::wstring line;
  for (int n = 1; n <= 5 && ok; ++n) ok = ReadString(line) && ParseHeaderLine(line, n);
  reading_header_ = false;
  header_buf_.clear();
  header_buf_.shrink_to_fit();
  // Text mode reads the same bytes as binary mode on this platform, so the
  // cursor is already the offset of the first byte after the header.
  if (ok)
    CStdioFile::Seek(static_cast<int64_t>(cursor_), begin);
  else
    cursor_ = 0;
  return ok;
}

// Returns false just when the line holds none of the keys, which ends the header. A wrong prefix
// or order clears header_valid_, but parsing goes on.
bool CHeaderFile::ParseHeaderLine(std::wstring_view line, int number) {
  static constexpr std::wstring_view kPrefixes[] = {L"", L"<!-- ", L"// "};
  if (number == 1) {
    if (line.starts_with(L"CRC: "))
      style_ = kStylePlain;
    else if (line.starts_with(L"<!-- "))
      style_ = kStyleXmlComment;
    else if (line.starts_with(L"// CRC: "))
      style_ = kStyleLineComment;
    else
      header_valid_ = false;
  } else if (header_valid_ && number >= 2 && number <= 5) {
    static constexpr std::wstring_view kExpected[] = {L"REVISION", L"GUID", L"DATE", L"DIR"};
    std::wstring want(style_ >= 0 ? kPrefixes[style_] : L"");
    want += kExpected[number - 2];
    want += L": ";
    if (!line.starts_with(want)) header_valid_ = false;
  }

  // In the XML-comment style the values end before the closing " -->".
  std::wstring_view text = line;
  if (style_ == kStyleXmlComment) {
    // Without this cut, an empty directory would be read as the closing mark itself.
    size_t close = text.rfind(L"-->");
    if (close != std::wstring_view::npos) text = text.substr(0, close);
  }

  // The switch below uses these positions as case numbers, so the order of both must agree.
  static constexpr std::wstring_view kKeys[] = {L"CRC", L"REVISION", L"VERSION", L"GUID", L"DATE", L"DIR"};
  size_t key = 0, at = std::wstring_view::npos;
  for (; key < 6; ++key)
    if ((at = text.find(kKeys[key])) != std::wstring_view::npos) break;
  if (key == 6) return false;
  const size_t value_at = at + kKeys[key].size();
  switch (key) {
    case 0:  // CRC
      record_.crc = CutValue(text, FirstWhere(text, value_at, IsAlnum));
      seen_crc_ = true;
      if (number == 1)
        end_of_line1_ = static_cast<int64_t>(cursor_);
      else
        header_valid_ = false;
      break;
    case 1:    // REVISION
    case 2: {  // VERSION, the older form: recognised but never valid
      size_t d = FirstWhere(text, value_at, IsDigit);
      record_.revision = d < text.size() ? CutValue(text, d) : L"0.0";
      seen_revision_ = true;
      if (key == 2 || number != 2) header_valid_ = false;
      break;
    }
    case 3:  // GUID
      record_.guid = CutValue(text, FirstWhere(text, value_at, IsAlnum));
      seen_guid_ = true;
      if (number != 3) header_valid_ = false;
      break;
    case 4:  // DATE
      record_.date = CutValue(text, FirstWhere(text, value_at, IsAlnum));
      seen_date_ = true;
      if (number != 4) header_valid_ = false;
      break;
    case 5: {  // DIR
      size_t v = value_at;
      while (v < text.size() && IsDirLead(text[v])) ++v;
      record_.directory = CutValue(text, v);
      seen_dir_ = true;
      if (number != 5) header_valid_ = false;
      break;
    }
  }
  return true;
}

void CHeaderFile::WriteHeaderLine(std::wstring_view line) {
  // In text mode nothing is written, and WriteHeader then measures a size of 0.
  if (!binary_) return;
  std::string bytes = Utf16ToUtf8(line);
  bytes += "\r\n";
  CStdioFile::Write(bytes.data(), bytes.size());
}

bool CHeaderFile::WriteHeader(std::wstring_view text) {
  record_.guid = bvsys::AsciiUpperText(text);
  record_.crc = L"0";
  record_.date = L"0";
  record_.directory.clear();
  record_.min_version.clear();
  has_header_ = false;
  CStdioFile::Seek(0, begin);
  WriteHeaderLine(L"CRC: 0");
  WriteHeaderLine(L"REVISION: 1.0");
  WriteHeaderLine(L"GUID: " + record_.guid);
  WriteHeaderLine(L"DATE: 0");
  WriteHeaderLine(L"DIR: ");
  // With a 36-character identifier in binary mode the lines take 8, 15, 44, 9 and 7 bytes, 83 in
  // all.
  header_size_ = CStdioFile::GetPosition();
  has_header_ = true;
  return true;
}

bool CHeaderFile::VerifyHeader() {
  if (!header_valid_) return false;
  const std::string& ext = extension_;
  bool match = false;
  if (style_ == kStyleXmlComment)
    match = bvsys::AsciiEqualNoCase(ext, ".qvdx") || bvsys::AsciiEqualNoCase(ext, ".xml");
  else if (style_ == kStyleLineComment)
    match = bvsys::AsciiEqualNoCase(ext, ".h") || bvsys::AsciiEqualNoCase(ext, ".c");
  else if (style_ == kStylePlain)
    match = bvsys::AsciiEqualNoCase(ext, ".qvpx");
  if (!match) {
    header_valid_ = false;
    return false;
  }
  std::wstring prefix, suffix;
  if (style_ == kStyleXmlComment) {
    prefix = L"<!-- ";
    suffix = L" -->";
  } else if (style_ == kStyleLineComment) {
    prefix = L"// ";
  }
  // Rebuilding the text from the parsed values catches what the parser forgives, such as extra
  // blanks, skipped lead characters or bare line feeds.
  std::wstring expected;
  auto add = [&](std::wstring_view key, const std::wstring& value) {
    expected += prefix;
    expected += key;
    expected += value;
    expected += suffix;
    expected += L"\r\n";
  };
  add(L"CRC: ", record_.crc);
  add(L"REVISION: ", record_.revision);
  add(L"GUID: ", record_.guid);
  add(L"DATE: ", record_.date);
  add(L"DIR: ", record_.directory);
  const std::string bytes = Utf16ToUtf8(expected);

  const uint64_t keep = CStdioFile::GetPosition();
  SeekToData();
  std::string found(bytes.size(), '\0');
  // A short read leaves fewer bytes than expected, so the comparison fails.
  found.resize(CStdioFile::Read(found.data(), found.size()));
  CStdioFile::Seek(static_cast<int64_t>(keep), begin);
  if (found != bytes) header_valid_ = false;
  return header_valid_;
}
