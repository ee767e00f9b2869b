/*
 * Tests a file class that keeps a five-line text header in front of the data. Files are made by
 * CHeaderFile itself or byte by byte through Put, then opened for reading; Open already parses the
 * header and leaves the position at the first data byte. Three answers build on each other:
 * HeaderFound says the lines were recognised, IsHeaderValid that they are the expected ones in
 * order, and VerifyHeader that the text is exact and fits the file's extension. Without a header
 * the file reads from its first byte.
 */
#include "archive/headerfile.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/container.h"

namespace {

namespace fs = std::filesystem;

class HeaderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bv_headerfile_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Returns the path so that a case can be written and opened in one expression; the stream is
  // closed by then.
  std::string Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Reads from the current position, at most 4096 bytes, and cuts the string to what was really
  // read. Longer data is not returned whole, so a comparison must allow for the limit.
  static std::string Rest(CFile& f) {
    std::string out(4096, '\0');
    out.resize(f.Read(out.data(), out.size()));
    return out;
  }

  fs::path dir_;
};

// The exact bytes WriteHeader(L"abc") must produce: the GUID in upper case and CR LF after each
// line, the empty DIR line included.
const char kWritten[] = "CRC: 0\r\nREVISION: 1.0\r\nGUID: ABC\r\nDATE: 0\r\nDIR: \r\n";

TEST_F(HeaderFileTest, WriteHeaderThenReadBack) {
  const std::string path = Path("doc.qvpx");
  {
    // The inner scope closes the file, so that Get below sees all that was written.
    CHeaderFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    EXPECT_TRUE(f.WriteHeader(L"abc"));
    // While writing, positions and length count from the end of the header: 0 here, then 4 after
    // four bytes of data.
    EXPECT_EQ(f.GetPosition(), 0u);
    f.Write("DATA", 4);
    EXPECT_EQ(f.GetPosition(), 4u);
    EXPECT_EQ(f.GetLength(), 4u);
    f.SeekToBegin();  // lands at the end of the header
    EXPECT_EQ(f.GetPosition(), 0u);
    // Overwrites "DATA" in place. Had the seek gone to the real start of the file, this would have
    // destroyed the header.
    f.Write("data", 4);
  }
  EXPECT_EQ(Get(path), std::string(kWritten) + "data");

  CHeaderFile r;
  ASSERT_TRUE(r.Open(path, CFile::modeRead | CFile::typeBinary));
  EXPECT_TRUE(r.HeaderFound());
  EXPECT_TRUE(r.IsHeaderValid());
  EXPECT_EQ(r.GetStyle(), CHeaderFile::kStylePlain);
  // The array's size includes the terminating zero, which is not in the file.
  EXPECT_EQ(r.GetPosition(), sizeof kWritten - 1);  // absolute after a read header
  const auto& h = r.GetHeaderRecord();
  EXPECT_EQ(h.crc, L"0");
  EXPECT_EQ(h.revision, L"1.0");
  EXPECT_EQ(h.guid, L"ABC");
  EXPECT_EQ(h.date, L"0");
  EXPECT_EQ(h.directory, L"");
  EXPECT_EQ(r.GetExtension(), ".qvpx");
  EXPECT_TRUE(r.VerifyHeader());
  std::wstring line;
  EXPECT_FALSE(r.ReadString(line));  // only header lines are read this way
  EXPECT_EQ(Rest(r), "data");
}

TEST_F(HeaderFileTest, ContainerBehindAHeader) {
  const std::string path = Path("pkg.bscada");
  const std::string payload = "<document version='7'/>";
  {
    CHeaderFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
    // The header has to be written before the container begins, as the container simply starts
    // where the file stands.
    f.WriteHeader(L"1234abcd-0000");
    CBvArchiveZlib w;
    w.SetChunkLimit(0);
    w.Begin(&f);
    w.Write(payload.data(), payload.size());
    EXPECT_EQ(w.Finish(), 0);
  }
  CHeaderFile r;
  ASSERT_TRUE(r.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary));
  EXPECT_EQ(r.GetHeaderRecord().guid, L"1234ABCD-0000");
  char magic[2];
  ASSERT_EQ(r.Read(magic, 2), 2u);
  EXPECT_EQ(std::string(magic, 2), "BV");
  // Steps back over the two bytes just looked at, because the container reader needs to see them
  // itself.
  r.Seek(-2, CFile::current);
  CMemFile out;
  CBvArchiveZlib reader;
  EXPECT_EQ(reader.Read(&r, &out), 0);
  EXPECT_EQ(out.Data(), payload);
}

TEST_F(HeaderFileTest, RecognisedAndValid) {
  // Found and valid are separate. With VERSION for REVISION, or GUID ahead of REVISION, the fields
  // are still filled by their names but the header is not valid. A revision that is no number is
  // read as 0.0 and does not make it invalid.
  struct Case {
    const char* name;
    std::string header;
    bool found, valid;
    int style;
    std::wstring crc, revision, guid, date, dir;
  };
  const Case cases[] = {
      {"plain.qvpx", "CRC: 5A5A\r\nREVISION: 2.3\r\nGUID: 01-AB\r\nDATE: 2024\r\nDIR: \"C:\\dir\"\r\n", true,
       true, CHeaderFile::kStylePlain, L"5A5A", L"2.3", L"01-AB", L"2024", L"C:\\dir\""},
      {"xml.qvdx",
       "<!-- CRC: 77 -->\r\n<!-- REVISION: 1.5 -->\r\n<!-- GUID: G1 -->\r\n<!-- DATE: 9 -->\r\n<!-- DIR:  "
       "-->\r\n",
       true, true, CHeaderFile::kStyleXmlComment, L"77", L"1.5", L"G1", L"9", L""},
      {"line.h", "// CRC: 1\n// REVISION: 3.0\n// GUID: X\n// DATE: 4\n// DIR: /usr/x\n", true, true,
       CHeaderFile::kStyleLineComment, L"1", L"3.0", L"X", L"4", L"usr/x"},
      {"older.qvpx", "CRC: 0\r\nVERSION: 1.0\r\nGUID: A\r\nDATE: 0\r\nDIR: \r\n", true, false,
       CHeaderFile::kStylePlain, L"0", L"1.0", L"A", L"0", L""},
      {"order.qvpx", "CRC: 0\r\nGUID: A\r\nREVISION: 1.0\r\nDATE: 0\r\nDIR: \r\n", true, false,
       CHeaderFile::kStylePlain, L"0", L"1.0", L"A", L"0", L""},
      {"norev.qvpx", "CRC: 0\r\nREVISION: x\r\nGUID: A\r\nDATE: 0\r\nDIR: \r\n", true, true,
       CHeaderFile::kStylePlain, L"0", L"0.0", L"A", L"0", L""},
  };
  const std::string data = "<data/>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHeaderFile f;
    ASSERT_TRUE(f.Open(Put(c.name, c.header + data), CFile::modeRead | CFile::typeBinary));
    EXPECT_EQ(f.HeaderFound(), c.found);
    EXPECT_EQ(f.IsHeaderValid(), c.valid);
    EXPECT_EQ(f.GetStyle(), c.style);
    const auto& h = f.GetHeaderRecord();
    EXPECT_EQ(h.crc, c.crc);
    EXPECT_EQ(h.revision, c.revision);
    EXPECT_EQ(h.guid, c.guid);
    EXPECT_EQ(h.date, c.date);
    EXPECT_EQ(h.directory, c.dir);
    // Nothing separates header and data, so one byte read too many or too few shows here.
    EXPECT_EQ(Rest(f), data);
  }
}

TEST_F(HeaderFileTest, NotAHeaderReadsFromTheStart) {
  // Each entry breaks one condition for a header; in all of them the bytes read during the search
  // must be given back to the caller.
  const std::string cases[] = {
      "",
      "CRC: 0\r\nREVISION: 1.0\r\n",                             // fewer than five lines
      "CRC: 0\r\nREVISION: 1.0\r\nGUID: A\r\nDATE: 0\r\nDIR: ",  // last line without line feed
      "CRC: 0\r\nREVISION: 1.0\r\nnothing here\r\nDATE: 0\r\nDIR: \r\n",
      "<root>\r\n<a/>\r\n<b/>\r\n<c/>\r\n<d/>\r\n</root>\r\n",
      "CRC: 0\r\n" + std::string(3000, 'x') + "\r\nGUID: A\r\nDATE: 0\r\nDIR: \r\n",  // beyond 2048 bytes
  };
  int i = 0;
  for (const auto& content : cases) {
    CHeaderFile f;
    ASSERT_TRUE(
        f.Open(Put("plain" + std::to_string(i++) + ".xml", content), CFile::modeRead | CFile::typeBinary));
    EXPECT_FALSE(f.HeaderFound()) << i;
    EXPECT_FALSE(f.IsHeaderValid());
    EXPECT_EQ(f.GetPosition(), 0u);
    // The cut matches the most that Rest returns.
    EXPECT_EQ(Rest(f), content.substr(0, 4096));
  }
}

TEST_F(HeaderFileTest, TextModeStartsAtTheRightByte) {
  for (const std::string eol : {"\r\n", "\n"}) {
    // The five lines hold 38 characters without their ends, so the header takes 48 bytes with CR
    // LF and 43 with LF alone. The position must count the real bytes, not the text after line
    // ends are converted.
    const std::string header =
        "CRC: 0" + eol + "REVISION: 1.0" + eol + "GUID: A" + eol + "DATE: 0" + eol + "DIR: " + eol;
    CHeaderFile f;
    ASSERT_TRUE(f.Open(Put("t.qvpx", header + "XYZ"), CFile::modeRead | CFile::typeText));
    EXPECT_TRUE(f.HeaderFound());
    EXPECT_EQ(f.GetPosition(), header.size());
    EXPECT_EQ(Rest(f), "XYZ");
  }
}

TEST_F(HeaderFileTest, TextModeWritesNoHeader) {
  const std::string path = Path("t.qvpx");
  {
    CHeaderFile f;
    ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText));
    f.WriteHeader(L"abc");
    f.Write("body", 4);
    // With no header on disk the size is 0, and the body starts at the first byte.
    EXPECT_EQ(f.GetHeaderSize(), 0u);
  }
  EXPECT_EQ(Get(path), "body");
}

TEST_F(HeaderFileTest, ReadWriteOpenIsRefused) {
  // The file exists, so the refusal can only come from the open mode.
  const std::string path = Put("rw.qvpx", "x");
  CHeaderFile f;
  EXPECT_FALSE(f.Open(path, CFile::modeReadWrite | CFile::typeBinary));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_FALSE(f.Open(Path("missing.qvpx"), CFile::modeRead));
}

TEST_F(HeaderFileTest, VerifyHeader) {
  const std::string plain = kWritten;
  const std::string xml =
      "<!-- CRC: 0 -->\r\n<!-- REVISION: 1.0 -->\r\n<!-- GUID: ABC -->\r\n<!-- DATE: 0 -->\r\n<!-- DIR:  "
      "-->\r\n";
  struct Case {
    std::string name, content;
    bool verified;
  };
  // The extension decides the style and is compared without regard to case. One blank too many, or
  // LF in place of CR LF, is enough to fail, even where the fields read the same.
  const Case cases[] = {
      {"a.qvpx", plain + "x", true},
      {"a.QVPX", plain, true},
      {"a.xml", plain, false},  // style does not fit the extension
      {"b.qvdx", xml + "<x/>", true},
      {"b.XML", xml, true},
      {"c.qvpx", "CRC:  0\r\nREVISION: 1.0\r\nGUID: ABC\r\nDATE: 0\r\nDIR: \r\n", false},  // not canonical
      {"d.qvpx", "CRC: 0\nREVISION: 1.0\nGUID: ABC\nDATE: 0\nDIR: \n", false},
  };
  for (const auto& c : cases) {
    CHeaderFile f;
    ASSERT_TRUE(f.Open(Put(c.name, c.content), CFile::modeRead | CFile::typeBinary));
    EXPECT_EQ(f.VerifyHeader(), c.verified) << c.name;
    // Asked after VerifyHeader on purpose: a failed verification also makes the header invalid.
    EXPECT_EQ(f.IsHeaderValid(), c.verified) << c.name;
  }
}

}  // namespace
