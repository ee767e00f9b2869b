#include "archive/container.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "archive/cipher.h"
#include "support/peakmemory.h"

namespace {

const uint8_t kKey[16] = {'k', 'e', 'y', '-', 'o', 'f', '-', 's', 'i', 'x', 't', 'e', 'e', 'n', '!', '!'};

uint32_t Load32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Store32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t Crc(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string RawDeflate(std::string_view s) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, s.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Text-like data that compresses well but not trivially.
std::string TextPayload(size_t n) {
  std::mt19937 rng(11);
  static const char* words[] = {"<icon ", "class_type='", "PMCommand", "' id='",
                                "0x1F",   "'/>\n",        "value",     "name"};
  std::string s;
  while (s.size() < n) s += words[rng() % 8];
  s.resize(n);
  return s;
}

struct ChunkInfo {
  uint32_t word, id, crc;
  size_t data_at;
};

// Walks the chunks of a well-formed container.
std::vector<ChunkInfo> Chunks(const std::string& c) {
  std::vector<ChunkInfo> out;
  size_t at = 12;
  while (at + 16 <= c.size()) {
    EXPECT_EQ(c.compare(at, 4, "<PK:"), 0);
    ChunkInfo ci{Load32(c, at + 4), Load32(c, at + 8), Load32(c, at + 12), at + 16};
    out.push_back(ci);
    at += 16 + (ci.word & 0xFFFFFF) + 8;
  }
  EXPECT_EQ(at, c.size());
  return out;
}

TEST(Container, EmptyPayloadLayout) {
  const std::string c = WriteBvContainer("");
  const std::string raw = RawDeflate("");
  ASSERT_EQ(raw.size(), 2u);  // the empty final block
  std::string expected("BV\xF1\x1E\xFD\x05\x00\x00", 8);
  expected += std::string(4, '\0');  // file CRC of nothing
  expected += "<PK:";
  expected += std::string("\x08\x00\x00\x60", 4);  // L = 8, pad count 6
  expected += std::string(8, '\0');                // chunk id 0, CRC 0
  expected += raw + std::string(6, '\0');
  expected += "pk/>" + std::string(4, '\0');
  EXPECT_EQ(c, expected);
  std::string payload = "x";
  EXPECT_EQ(ReadBvContainer(c, payload), CBvArchiveZlib::kOk);
  EXPECT_EQ(payload, "");
}

TEST(Container, ThirteenByteStreamIsPaddedToSixteen) {
  std::string payload;
  for (int n = 1; n < 200 && payload.empty(); ++n) {
    std::string candidate =
        RandomBytes(static_cast<size_t>(n) % 9, static_cast<uint32_t>(n)) + std::string(n, 'q');
    if (RawDeflate(candidate).size() == 13) payload = candidate;
  }
  ASSERT_FALSE(payload.empty());
  const std::string c = WriteBvContainer(payload);
  auto chunks = Chunks(c);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].word & 0xFFFFFF, 16u);
  EXPECT_EQ(chunks[0].word >> 28, 3u);
  EXPECT_EQ(chunks[0].word & 0x0F000000u, 0u);
  EXPECT_EQ(chunks[0].crc, Crc(payload));
  EXPECT_EQ(c.substr(chunks[0].data_at + 13, 3), std::string(3, '\0'));
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back), 0);
  EXPECT_EQ(back, payload);
}

TEST(Container, RoundTrips) {
  const std::vector<std::string> payloads = {
      "", "a", "<root>abc</root>", TextPayload(5000), TextPayload(300000), RandomBytes(70000, 3),
  };
  for (const auto& p : payloads) {
    for (const uint8_t* key : {static_cast<const uint8_t*>(nullptr), kKey}) {
      const std::string c = WriteBvContainer(p, key);
      EXPECT_EQ(Load32(c, 8), Crc(p));
      for (const auto& ch : Chunks(c)) {
        EXPECT_EQ(ch.word & 0x7, 0u);
        EXPECT_EQ((ch.word & 0x1000000) != 0, key != nullptr);
      }
      std::string back;
      EXPECT_EQ(ReadBvContainer(c, back, key), 0) << p.size();
      EXPECT_EQ(back, p) << p.size() << (key ? " enciphered" : "");
    }
  }
}

TEST(Container, ManySmallWritesAndChunkLimit) {
  const std::string p = TextPayload(50000);
  for (uint32_t limit : {0u, 1024u, 20000u}) {
    CMemFile file;
    {
      CBvArchiveZlib w;
      w.SetKey(kKey, 32);
      w.SetChunkLimit(limit);
      w.Begin(&file);
      for (size_t i = 0; i < p.size(); i += 777)
        EXPECT_EQ(w.Write(p.data() + i, std::min<size_t>(777, p.size() - i)), 0);
      EXPECT_EQ(w.Finish(), 0);
    }
    const std::string c(file.Data());
    auto chunks = Chunks(c);
    if (limit == 0)
      EXPECT_EQ(chunks.size(), 1u);
    else
      EXPECT_GT(chunks.size(), p.size() / (limit + 777 + 1));
    std::string back;
    EXPECT_EQ(ReadBvContainer(c, back, kKey), 0);
    EXPECT_EQ(back, p);
  }
}

TEST(Container, DestructorFinishesTheContainer) {
  CMemFile file;
  {
    CBvArchiveZlib w;
    w.SetChunkLimit(0);
    w.Begin(&file);
    w.Write("unfinished", 10);
  }
  std::string back;
  EXPECT_EQ(ReadBvContainer(file.Data(), back), 0);
  EXPECT_EQ(back, "unfinished");
}

// A payload whose deflate stream would not fit one chunk's 24-bit length
// field is written as several chunks of the same id and reads back whole.
TEST(Container, PayloadBeyondOneChunkIsSplit) {
  const std::string p = RandomBytes(CBvArchiveZlib::kMaxChunkPayload + (2u << 20), 5);
  const std::string c = WriteBvContainer(p, kKey);
  auto chunks = Chunks(c);
  ASSERT_EQ(chunks.size(), 2u);
  for (const auto& ch : chunks) {
    EXPECT_LE(ch.word & 0xFFFFFF, 0xFFFFF8u);
    EXPECT_EQ(ch.id, 0u);
  }
  EXPECT_EQ(chunks[0].crc, Crc(std::string_view(p).substr(0, CBvArchiveZlib::kMaxChunkPayload)));
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back, kKey, 0, 0, 64u << 20), 0);
  EXPECT_TRUE(back == p);
}

TEST(Container, EncipheredChunksAreWholeBlocksOfThePlainStream) {
  // Stored data of an enciphered chunk decipher (one cycle, whole buffer) to
  // the stored data of the same payload written without key: every run given
  // to the cipher was made of whole blocks.
  const std::string p = RandomBytes(40000, 9) + TextPayload(40000);
  const std::string plain = WriteBvContainer(p);
  const std::string enc = WriteBvContainer(p, kKey);
  ASSERT_EQ(plain.size(), enc.size());
  auto a = Chunks(plain), b = Chunks(enc);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].word | 0x1000000, b[0].word);
  const size_t len = a[0].word & 0xFFFFFF;
  ASSERT_GT(len, CBvArchiveZlib::kBufferSize);
  std::string data = enc.substr(b[0].data_at, len);
  EXPECT_NE(data, plain.substr(a[0].data_at, len));
  XteaKey k;
  k.Init(std::string_view(reinterpret_cast<const char*>(kKey), 16), 1);
  k.DecipherBuffer(data.data(), data.data(), data.size());
  EXPECT_EQ(data, plain.substr(a[0].data_at, len));
}

TEST(Container, EncipheredChunkNeedsTheKey) {
  const std::string p = TextPayload(20000);
  const std::string c = WriteBvContainer(p, kKey);
  std::string back;
  int r = ReadBvContainer(c, back);
  EXPECT_TRUE(r == CBvArchiveZlib::kBadChunk || r == CBvArchiveZlib::kBadChecksum) << r;
  uint8_t wrong[16];
  std::memcpy(wrong, kKey, 16);
  wrong[3] ^= 1;
  r = ReadBvContainer(c, back, wrong);
  EXPECT_TRUE(r == CBvArchiveZlib::kBadChunk || r == CBvArchiveZlib::kBadChecksum) << r;
  EXPECT_EQ(ReadBvContainer(c, back, kKey), 0);
  EXPECT_EQ(back, p);
  // A key given for a chunk that is not enciphered is not used on it.
  const std::string c2 = WriteBvContainer(p);
  EXPECT_EQ(ReadBvContainer(c2, back, kKey), 0);
  EXPECT_EQ(back, p);
}

TEST(Container, FormatByteFCReadsLikeFD) {
  const std::string p = TextPayload(1000);
  std::string c = WriteBvContainer(p);
  c[4] = static_cast<char>(0xFC);
  // Bytes 2, 3 and 5 to 7 are ignored.
  c[2] = c[3] = c[5] = c[6] = c[7] = 'z';
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back), 0);
  EXPECT_EQ(back, p);
}

std::string MultiChunk(const uint8_t* key = nullptr) {
  CMemFile file;
  CBvArchiveZlib w;
  w.SetKey(key, key ? 32 : 0);
  w.SetChunkLimit(0);
  w.Begin(&file);
  w.NewChunk(7);  // the still empty first chunk takes the id
  w.Write("seven-a ", 8);
  w.NewChunk(2);
  w.Write("two ", 4);
  w.NewChunk(7);
  w.Write("seven-b", 7);
  w.NewChunk(0x107);
  w.Write("!", 1);
  EXPECT_EQ(w.Finish(), 0);
  return file.Detach();
}

TEST(Container, ChunkFilter) {
  const std::string c = MultiChunk(kKey);
  auto chunks = Chunks(c);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].id, 7u);
  EXPECT_EQ(chunks[1].id, 2u);
  struct Case {
    uint32_t value, mask;
    std::string expected;
  };
  const Case cases[] = {
      {0, 0, "seven-a two seven-b!"},
      {7, 0xFFFFFFFF, "seven-a seven-b"},
      {2, 0xFFFFFFFF, "two "},
      {7, 0xFF, "seven-a seven-b!"},
      {9, 0xFFFFFFFF, ""},
  };
  for (const auto& cs : cases) {
    std::string back;
    EXPECT_EQ(ReadBvContainer(c, back, kKey, cs.value, cs.mask), 0);
    EXPECT_EQ(back, cs.expected);
  }
  // With a filter the file CRC is not compared; without one it is.
  std::string bad = c;
  Store32(bad, 8, Load32(c, 8) ^ 1);
  std::string back;
  EXPECT_EQ(ReadBvContainer(bad, back, kKey, 2, 0xFFFFFFFF), 0);
  EXPECT_EQ(ReadBvContainer(bad, back, kKey), CBvArchiveZlib::kBadChecksum);
}

TEST(Container, ReadsFromTheCurrentPositionAndWritesAfterAPrefix) {
  CMemFile file;
  file.Write("PREFIX", 6);
  {
    CBvArchiveZlib w;
    w.SetChunkLimit(0);
    w.Begin(&file);
    w.Write("payload", 7);
    EXPECT_EQ(w.Finish(), 0);
  }
  EXPECT_EQ(file.GetPosition(), file.GetLength());
  file.Write("TAIL", 4);  // bytes after the container are not chunks
  file.Seek(6, CFile::begin);
  CMemFile out;
  CBvArchiveZlib r;
  EXPECT_EQ(r.Read(&file, &out), CBvArchiveZlib::kBadChunk);
  std::string c(file.Data().substr(6, file.GetLength() - 10));
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back), 0);
  EXPECT_EQ(back, "payload");
}

TEST(Container, MissingFiles) {
  CMemFile f;
  CBvArchiveZlib r;
  EXPECT_EQ(r.Read(nullptr, &f), CBvArchiveZlib::kNoFile);
  EXPECT_EQ(r.Read(&f, nullptr), CBvArchiveZlib::kNoFile);
}

// Every cut of a two-chunk container is refused, never read as success.
TEST(Container, TruncatedInputIsRefused) {
  const std::string c = MultiChunk();
  const auto chunks = Chunks(c);
  const size_t second = chunks[1].data_at - 16;
  for (size_t n = 0; n < c.size(); ++n) {
    std::string back;
    int r = ReadBvContainer(std::string_view(c).substr(0, n), back);
    if (n < 12)
      EXPECT_EQ(r, CBvArchiveZlib::kBadHeader) << n;
    else if (n == 12 || n == second || n == chunks[2].data_at - 16 || n == chunks[3].data_at - 16)
      EXPECT_EQ(r, CBvArchiveZlib::kBadChecksum) << n;  // chunks missing at a boundary
    else
      EXPECT_EQ(r, CBvArchiveZlib::kBadChunk) << n;
  }
}

TEST(Container, CorruptedInput) {
  const std::string good = MultiChunk(kKey);
  const auto chunks = Chunks(good);
  const size_t h = chunks[0].data_at - 16;
  const size_t len0 = chunks[0].word & 0xFFFFFF;
  const size_t trailer = chunks[0].data_at + len0;
  struct Case {
    const char* what;
    size_t at;
    char value;
    int expected;
  };
  const Case cases[] = {
      {"magic", 0, 'b', CBvArchiveZlib::kBadHeader},
      {"format byte", 4, '\xFE', CBvArchiveZlib::kBadHeader},
      {"chunk magic", h + 2, 'k', CBvArchiveZlib::kBadChunk},
      {"chunk crc", h + 12, '\x55', CBvArchiveZlib::kBadChecksum},
      {"trailer magic", trailer, 'P', CBvArchiveZlib::kBadChunk},
      {"trailer crc", trailer + 4, '\x55', CBvArchiveZlib::kBadChunk},
      {"file crc", 8, '\x55', CBvArchiveZlib::kBadChecksum},
      {"length too long", h + 5, '\x40', CBvArchiveZlib::kBadChunk},
  };
  for (const auto& cs : cases) {
    std::string c = good;
    c[cs.at] = cs.value;
    std::string back;
    EXPECT_EQ(ReadBvContainer(c, back, kKey), cs.expected) << cs.what;
  }
  // The placeholder header of an unfinished chunk.
  std::string c = good;
  c.replace(h, 4, "<Pk>");
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back, kKey), CBvArchiveZlib::kBadChunk);
  // A changed byte of the data either fails or changes nothing that is read
  // (pad bytes and the unused bits after the end of the deflate stream).
  std::string expected;
  ASSERT_EQ(ReadBvContainer(good, expected, kKey), 0);
  for (size_t i = chunks[0].data_at; i < trailer; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      c = good;
      c[i] ^= static_cast<char>(1 << bit);
      int r = ReadBvContainer(c, back, kKey);
      if (r == 0)
        EXPECT_EQ(back, expected) << i;
      else
        EXPECT_TRUE(r == CBvArchiveZlib::kBadChunk || r == CBvArchiveZlib::kBadChecksum) << i << " " << r;
    }
  }
}

TEST(Container, StreamCutShortInsideTheChunkIsRefused) {
  // A chunk whose data end before the deflate stream does, with a CRC that
  // matches what was inflated, is still refused.
  const std::string p = TextPayload(3000);
  std::string stream = RawDeflate(p);
  stream.resize(stream.size() / 2);
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out(10000, '\0');
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_SYNC_FLUSH);
  out.resize(z.total_out);
  inflateEnd(&z);
  const size_t padded = (stream.size() + 7) & ~size_t(7);
  stream.resize(padded, '\0');
  std::string c("BV\xF1\x1E\xFD\x05\x00\x00", 8);
  c += std::string(4, '\0');
  Store32(c, 8, Crc(out));
  c += "<PK:" + std::string(12, '\0');
  Store32(c, 16, static_cast<uint32_t>(padded));
  Store32(c, 24, Crc(out));
  c += stream + "pk/>" + std::string(4, '\0');
  Store32(c, c.size() - 4, Crc(out));
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back), CBvArchiveZlib::kBadChunk);
}

TEST(Container, InflatedSizeIsBounded) {
  const std::string zeros(8u << 20, '\0');
  const std::string c = WriteBvContainer(zeros);
  ASSERT_LT(c.size(), 20000u);
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back, nullptr, 0, 0, 1u << 20), CBvArchiveZlib::kTooLarge);
  EXPECT_LE(back.size(), (1u << 20) + CBvArchiveZlib::kBufferSize);
  EXPECT_EQ(ReadBvContainer(c, back, nullptr, 0, 0, 8u << 20), 0);
  EXPECT_EQ(back.size(), zeros.size());
}

// A payload that inflates beyond the limit is refused at little more memory
// than the limit: the output room stops at what the limit allows, and
// growing it moves its pages instead of copying them (but for the one move
// of the buffer out of the allocator's heap into a mapping of its own).
TEST(Container, RefusingAnOversizedPayloadTakesNoMoreThanTheLimit) {
  if (!PeakMemory::Available()) GTEST_SKIP() << "no memory counters in this build";
  constexpr uint64_t kLimit = 96u << 20;
  const std::string c = WriteBvContainer(std::string(kLimit + (16u << 20), '\0'));
  const PeakMemory peak;
  {
    CMemFile input(c), output;
    CBvArchiveZlib reader;
    reader.SetOutputLimit(kLimit);
    EXPECT_EQ(reader.Read(&input, &output), CBvArchiveZlib::kTooLarge);
  }
  EXPECT_LE(peak.Growth(), kLimit / 4 * 5);
}

TEST(Container, ChunkLongerThanItsInputIsRefusedBeforeInflating) {
  // A chunk of stored data far longer than the reader's buffer, cut short:
  // nothing of it is inflated.
  const std::string c = WriteBvContainer(RandomBytes(200000, 3));
  for (size_t keep : {c.size() - 9, c.size() / 2, size_t(40)}) {
    std::string back = "old";
    EXPECT_EQ(ReadBvContainer(std::string_view(c).substr(0, keep), back), CBvArchiveZlib::kBadChunk) << keep;
    EXPECT_TRUE(back.empty()) << keep;
  }
}

TEST(Container, SkippedChunkBeyondTheEndIsRefused) {
  std::string c = MultiChunk();
  Store32(c, 16, 0xFFFFF8);  // first chunk claims 16 MB of data
  std::string back;
  EXPECT_EQ(ReadBvContainer(c, back, nullptr, 2, 0xFFFFFFFF), CBvArchiveZlib::kBadChunk);
  EXPECT_EQ(ReadBvContainer(c, back), CBvArchiveZlib::kBadChunk);
}

TEST(Container, IsContainer) {
  const std::string c = WriteBvContainer("x");
  EXPECT_TRUE(CBvArchiveZlib::IsContainer(c.data(), c.size()));
  EXPECT_FALSE(CBvArchiveZlib::IsContainer(c.data(), 11));
  EXPECT_FALSE(CBvArchiveZlib::IsContainer("<root></root>", 13));
}

}  // namespace

// The seed files of the container fuzz target were made by a separate
// implementation of the format; every one of them reads back. Inputs that
// once made the target fail ("regression-...") lie beside them.
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(Container, SeedFilesRead) {
  const uint8_t key[16] = {'f', 'u', 'z', 'z', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5', '6'};
  const std::filesystem::path dir =
      std::filesystem::path(BELVOR_TEST_DATA_DIR).parent_path() / "fuzz" / "container_reader";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("regression-")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string payload;
    EXPECT_EQ(ReadBvContainer(s.str(), payload, key), 0) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 5);
}

}  // namespace

#include <thread>

namespace {

TEST(Container, ConcurrentReaders) {
  const std::string p = RandomBytes(200000, 21) + TextPayload(400000);
  const std::string c = WriteBvContainer(p, kKey);
  std::string bad = c;
  bad[bad.size() / 2] ^= 1;
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        std::string back;
        if (ReadBvContainer(c, back, kKey) != 0 || back != p) ++failures[t];
        if (ReadBvContainer(bad, back, kKey) == 0) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace

namespace {

// Output files that offer no memory get the same bytes through the reader's
// own buffer, with the same results and limits.
TEST(Container, StreamedOutputMatchesInPlace) {
  const std::vector<std::string> payloads = {"", "abc", TextPayload(300000), RandomBytes(100000, 8)};
  for (const auto& p : payloads) {
    CMemFile in(WriteBvContainer(p, kKey)), out;
    CStreamOnlyFile streamed(out);
    CBvArchiveZlib reader;
    reader.SetKey(kKey, 32);
    EXPECT_EQ(reader.Read(&in, &streamed), 0);
    EXPECT_TRUE(out.Data() == p);
  }
  CMemFile in(WriteBvContainer(std::string(4u << 20, 'z'))), out;
  CStreamOnlyFile streamed(out);
  CBvArchiveZlib reader;
  reader.SetOutputLimit(1u << 20);
  EXPECT_EQ(reader.Read(&in, &streamed), CBvArchiveZlib::kTooLarge);
  EXPECT_LE(out.GetLength(), (1u << 20) + CBvArchiveZlib::kBufferSize);
}

}  // namespace

namespace {

// A file whose reads fail midway.
class FailingFile : public CMemFile {
 public:
  FailingFile(std::string_view bytes, uint64_t at) : CMemFile(bytes), fail_at(at) {}
  uint64_t fail_at;
  size_t Read(void* buffer, size_t count) override {
    if (GetPosition() >= fail_at) throw CFileException("read: Input/output error", EIO);
    return CMemFile::Read(buffer, count);
  }
};

// An output that cannot grow.
class FullFile : public CMemFile {
 public:
  uint8_t* WriteBuffer(size_t) override { throw CFileException("memory file too large", ENOMEM); }
};

TEST(Container, FileFailuresAreResultCodes) {
  const std::string c = WriteBvContainer(TextPayload(5000));
  CBvArchiveZlib reader;
  for (uint64_t at : {0, 5, 12, 40}) {
    FailingFile in(c, at);
    CMemFile out;
    EXPECT_EQ(reader.Read(&in, &out), CBvArchiveZlib::kBadChunk) << at;
  }
  CMemFile in2(c);
  FullFile full;
  EXPECT_EQ(reader.Read(&in2, &full), CBvArchiveZlib::kTooLarge);
}

}  // namespace

namespace {

// A watch that records what it sees, settles once it has seen `settle_at`
// bytes, refuses once it has seen `refuse_at`, and accepts `bound` bytes.
class RecordingWatch : public BvOutputWatch {
 public:
  RecordingWatch(uint64_t settle_at, uint64_t refuse_at, uint64_t bound)
      : settle_at_(settle_at), refuse_at_(refuse_at), bound_(bound) {}
  bool Take(const uint8_t* bytes, size_t size, bool more) override {
    if (!more) ended = true;
    seen.append(reinterpret_cast<const char*>(bytes), size);
    ++pieces;
    return seen.size() < refuse_at_;
  }
  uint64_t Bound() const override { return bound_; }
  void Overrun() override { overrun = true; }
  bool Settled() const override { return seen.size() >= settle_at_; }
  std::string Why() const override { return "refused"; }

  std::string seen;
  int pieces = 0;
  bool overrun = false;
  bool ended = false;  // told that no output follows

 private:
  uint64_t settle_at_, refuse_at_, bound_;
};

// The watch sees every output byte once and in order, whether a chunk is
// inflated whole or its head first in steps, in place or through the
// reader's buffer; a refusal or a bound stops the read soon after.
TEST(Container, WatchSeesTheOutputAndStopsIt) {
  const std::string text = TextPayload(300000);         // inflated whole at once
  const std::string zeros(6u << 20, '\0');              // needs more room: its head in steps
  const std::string mixed = zeros + RandomBytes(50000, 4) + text;
  const struct {
    const char* what;
    const std::string* payload;
    uint64_t settle_at, refuse_at, bound;
    int result;
    uint64_t most_output;  // bound of what the output holds after a refusal
  } cases[] = {
      {"no head wanted", &text, 0, UINT64_MAX, UINT64_MAX, 0, 0},
      {"head wanted, whole chunk", &text, 1u << 20, UINT64_MAX, UINT64_MAX, 0, 0},
      {"head of a large stream", &zeros, 100000, UINT64_MAX, UINT64_MAX, 0, 0},
      {"head of a large mixed stream", &mixed, 1u << 20, UINT64_MAX, UINT64_MAX, 0, 0},
      {"head wanted past the end", &zeros, UINT64_MAX, UINT64_MAX, UINT64_MAX, 0, 0},
      {"refused in the head", &zeros, UINT64_MAX, 36, UINT64_MAX, CBvArchiveZlib::kRefused, 128 * 1024},
      {"refused after the head", &zeros, 1000, 3u << 20, UINT64_MAX, CBvArchiveZlib::kRefused, zeros.size()},
      {"bounded", &zeros, 0, UINT64_MAX, 1u << 20, CBvArchiveZlib::kRefused, (1u << 20) + 1},
      {"bounded by its head", &zeros, UINT64_MAX, UINT64_MAX, 100000, CBvArchiveZlib::kRefused, 100001},
      {"bound exactly met", &text, 0, UINT64_MAX, 300000, 0, 0},
  };
  for (const auto& c : cases) {
    for (bool in_place : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (in_place ? " in place" : " streamed"));
      const std::string file = WriteBvContainer(*c.payload, kKey);
      RecordingWatch watch(c.settle_at, c.refuse_at, c.bound);
      CMemFile in(file), out;
      CStreamOnlyFile streamed(out);
      CBvArchiveZlib reader;
      reader.SetKey(kKey, 32);
      reader.SetOutputWatch(&watch);
      const int r = reader.Read(&in, in_place ? static_cast<CFile*>(&out) : &streamed);
      EXPECT_EQ(r, c.result);
      if (c.result == 0) {
        EXPECT_TRUE(out.Data() == *c.payload);
        EXPECT_TRUE(watch.seen == *c.payload);
        EXPECT_FALSE(watch.overrun);
        EXPECT_TRUE(watch.ended);
      } else {
        EXPECT_LE(out.GetLength(), c.most_output);
        EXPECT_LE(watch.seen.size(), c.most_output);
        EXPECT_TRUE(watch.seen == c.payload->substr(0, watch.seen.size()));
        EXPECT_EQ(watch.overrun, c.bound != UINT64_MAX);
        EXPECT_EQ(watch.ended, watch.seen.size() == c.payload->size());
      }
    }
  }
}

// A bomb whose head the watch refuses costs little memory, far less than
// the output limit it would otherwise run up to.
TEST(Container, WatchRefusesABombAtItsHead) {
  if (!PeakMemory::Available()) GTEST_SKIP() << "no memory counters in this build";
  const std::string c = WriteBvContainer(std::string(200u << 20, '\0'));
  const PeakMemory peak;
  {
    CMemFile input(c), output;
    CBvArchiveZlib reader;
    RecordingWatch watch(UINT64_MAX, 36, UINT64_MAX);
    reader.SetOutputWatch(&watch);
    EXPECT_EQ(reader.Read(&input, &output), CBvArchiveZlib::kRefused);
  }
  EXPECT_LE(peak.Growth(), uint64_t(8) << 20);
}

}  // namespace
