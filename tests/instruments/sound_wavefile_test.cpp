// The wave header reader: the one layout it takes, and files it refuses,
// never reading past what the file holds.
#include "instruments/sound/wavefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "instruments/sound/convert.h"
#include "platform/audio/waveout.h"

namespace {

using namespace bvsnd;

// Builds only the header, so the caller must append as many bytes as dataBytes claims. Block align
// is the bytes in one frame: 2 channels of 16 bits give 2 * 16 / 8 = 4.
std::string Header(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes) {
  bvaudio::WAVEFORMATEX f;
  f.wFormatTag = bvaudio::WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = uint16_t(channels * bits / 8);
  return bvaudio::WavFileHeader(f, dataBytes);
}

struct Read {
  bool ok;
  uint32_t rate, format, bits, dataBytes;
  uint64_t position;
};

Read ReadBytes(const std::string& bytes) {
  MemoryWaveSource source(bytes);
  Read r{};
  // Junk goes in first so that a refused read has to clear all four outputs itself; with the zeros
  // from r{} the check for zeros would pass even if the reader never touched them.
  r.rate = r.format = r.bits = r.dataBytes = 0xDEAD;
  r.ok = ReadWaveHeader(source, r.rate, r.format, r.bits, r.dataBytes);
  r.position = source.Position();
  return r;
}

TEST(ReadWaveHeader, ReadsTheFormatAndStopsAtTheData) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t format;
  };
  const Case cases[] = {
      {1, 8000, 8, Fmt_Signed8 | Fmt_Mono},
      {2, 44100, 16, Fmt_Signed16 | Fmt_Stereo},
      {1, 96000, 32, Fmt_Signed32 | Fmt_Mono},
      {2, 22050, 8, Fmt_Signed8 | Fmt_Stereo},
  };
  for (const Case& c : cases) {
    // Six bytes match the size passed to Header, and the text after them must not change the
    // result or the reported data size.
    const std::string file = Header(c.channels, c.rate, c.bits, 6) + "abcdef" + "trailing chunk";
    const Read r = ReadBytes(file);
    ASSERT_TRUE(r.ok) << c.bits;
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.bits, c.bits);
    EXPECT_EQ(r.format, c.format);
    EXPECT_EQ(r.dataBytes, 6u);
    // 12 bytes of RIFF and WAVE, 24 of format chunk and 8 of data chunk header, so the next byte
    // read is the first sample.
    EXPECT_EQ(r.position, 44u);
  }
}

TEST(ReadWaveHeader, RefusesEveryOtherLayout) {
  const std::string good = Header(2, 44100, 16, 4) + "abcd";
  // Overwrites in place, so the length and all other offsets stay as in good. Values holding zero
  // bytes need an explicit length, or the string would end at the first zero.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::string extended = good;
  // An 18-byte format chunk (a cbSize word after the 16 bytes).
  extended.replace(16, 4, std::string("\x12\0\0\0", 4));
  extended.insert(36, std::string("\0\0", 2));
  std::string extraChunk = good;
  // Offset 36 is where the data chunk starts; these 12 bytes push it to 48.
  extraChunk.insert(36, std::string("LIST\x04\0\0\0info", 12));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Offsets index the 44-byte header and numbers are little-endian: "\0\x02" at 34 is 512 bits,
  // and 5 at 40 claims one byte more than the four present.
  const Case cases[] = {
      {"not RIFF", with(0, "RIFX")},
      {"not WAVE", with(8, "AVI ")},
      {"no format chunk", with(12, "junk")},
      {"format chunk of 18 bytes", extended},
      {"a chunk between format and data", extraChunk},
      {"not PCM", with(20, std::string("\x03\0", 2))},
      {"no data chunk", with(36, "fact")},
      {"no channels", with(22, std::string("\0\0", 2))},
      {"sixteen channels", with(22, std::string("\x10\0", 2))},
      {"sample size past the format code", with(34, std::string("\0\x02", 2))},
      // A header that claims more data than the file holds.
      {"data size past the end", with(40, std::string("\x05\0\0\0", 4))},
      {"data size of 4 GB", with(40, std::string("\xff\xff\xff\xff", 4))},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    const Read r = ReadBytes(c.bytes);
    EXPECT_FALSE(r.ok) << c.what;
    // The OR is zero only when all four outputs are.
    EXPECT_EQ(r.rate | r.format | r.bits | r.dataBytes, 0u) << c.what;
  }
  // Every file cut short inside the header is refused.
  for (size_t n = 0; n < 44; ++n) EXPECT_FALSE(ReadBytes(good.substr(0, n)).ok) << n;
  // The untouched file passes, so each refusal above comes from its own edit.
  EXPECT_TRUE(ReadBytes(good).ok);
}

}  // namespace
