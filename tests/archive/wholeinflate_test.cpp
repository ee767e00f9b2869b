/*
 * Checks inflating a whole stream in one call, and the CRC-32 helpers. Data deflated here is
 * inflated into buffers of chosen size, where the status tells a finished stream from too little
 * room and from bad input. A stored broken container must fail in both ways of reading, and
 * checksums taken whole, in pieces and for a tail are held against each other and zlib's.
 */
#include "archive/wholeinflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/archvalue.h"
#include "archive/checksum.h"
#include "archive/container.h"

namespace {

std::string RawDeflate(const std::string& data) {
  BvByteBuffer stream;
  EXPECT_TRUE(stream.Deflate(data.data(), data.size()));
  return std::string(reinterpret_cast<const char*>(stream.Data()), stream.Size());
}

TEST(WholeInflate, Outcomes) {
  std::string data;
  // 7919 shares no factor with 1000, so the numbers pass through all 1000 values before repeating.
  for (int i = 0; i < 5000; ++i) data += "line " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string stream = RawDeflate(data);
  const struct {
    const char* what;
    std::string in;
    size_t room;
    BvInflateStatus status;
  } cases[] = {
      {"whole stream", stream, data.size(), BvInflateStatus::kDone},
      {"bytes after the end are ignored", stream + "trailing", data.size() + 10, BvInflateStatus::kDone},
      {"room one byte short", stream, data.size() - 1, BvInflateStatus::kNoRoom},
      {"cut short", stream.substr(0, stream.size() / 2), data.size(), BvInflateStatus::kBad},
      {"not deflate", std::string(64, '\xFF'), data.size(), BvInflateStatus::kBad},
      {"nothing", std::string(), data.size(), BvInflateStatus::kBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out(c.room, '\0');
    // No finished case produces 99, so the call has to set the count itself.
    size_t produced = 99;
    EXPECT_EQ(BvInflateWhole(c.in.data(), c.in.size(), out.data(), out.size(), &produced), c.status);
    if (c.status == BvInflateStatus::kDone) {
      ASSERT_EQ(produced, data.size());
      EXPECT_EQ(out.substr(0, produced), data);
    }
  }
}

// A chunk whose stream uses a literal/length code that zlib refuses and
// libdeflate decodes: read in place or streamed, it fails either way.
TEST(WholeInflate, BrokenStreamFailsBothWaysOfReading) {
  const std::filesystem::path file =
      std::filesystem::path(BELVOR_TEST_DATA_DIR) / "fuzz" / "container_reader" / "lenient-length-code.bin";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that did not open would also read as empty, and the failures expected below would then
  // prove nothing about the stream.
  ASSERT_FALSE(bytes.empty());
  std::string payload;
  EXPECT_NE(ReadBvContainer(bytes, payload), CBvArchiveZlib::kOk);
  CMemFile input(bytes), output;
  CStreamOnlyFile streamed(output);
  CBvArchiveZlib reader;
  EXPECT_NE(reader.Read(&input, &streamed), CBvArchiveZlib::kOk);
}

TEST(Checksum, MatchesZlibAcrossPieces) {
  std::string data(300000, '\0');
  // The shifted term changes every 128 bytes; i * 131 alone would repeat every 256 once cut to a
  // char.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 7));
  const uint32_t zlib = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  EXPECT_EQ(BvCrc32(0, data.data(), data.size()), zlib);
  const uint32_t first = BvCrc32(0, data.data(), 12345);
  // The first piece's CRC is the starting value for the second.
  EXPECT_EQ(BvCrc32(first, data.data() + 12345, data.size() - 12345), zlib);
  EXPECT_EQ(BvCrc32(0, "", 0), 0u);
  // The tail's CRC from the whole's and the head's.
  for (size_t head : {size_t(0), size_t(4), size_t(12345), data.size()}) {
    // With a head of 0 the tail is the whole data; with a head of the full size it is empty and
    // its CRC is 0.
    const size_t tail = data.size() - head;
    EXPECT_EQ(BvCrc32After(zlib, BvCrc32(0, data.data(), head), tail), BvCrc32(0, data.data() + head, tail))
        << head;
  }
}

}  // namespace
