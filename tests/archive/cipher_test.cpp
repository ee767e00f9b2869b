#include "archive/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// Published XTEA vectors (32 rounds), given as big-endian words; the key and
// blocks below hold the same words in this cipher's little-endian byte order.
TEST(Xtea, PublishedVectors) {
  struct Case {
    std::string key;
    uint32_t plain[2];
    uint32_t cipher[2];
  };
  const Case cases[] = {
      {Bytes({3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12}),
       {0x41424344, 0x45464748},
       {0x497df3d0, 0x72612cb5}},
      {std::string(16, '\0'), {0x41424344, 0x45464748}, {0xa0390589, 0xf8b8efa5}},
  };
  for (const auto& c : cases) {
    XteaKey k;
    k.Init(c.key, 32);
    uint32_t v[2] = {c.plain[0], c.plain[1]};
    k.EncipherBlock(v);
    EXPECT_EQ(v[0], c.cipher[0]);
    EXPECT_EQ(v[1], c.cipher[1]);
    k.DecipherBlock(v);
    EXPECT_EQ(v[0], c.plain[0]);
    EXPECT_EQ(v[1], c.plain[1]);

    // The buffer form reads and writes the halves little-endian.
    std::string block = Bytes({0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45});
    k.EncipherBuffer(block.data(), block.data(), 8);
    uint32_t y, z;
    std::memcpy(&y, block.data(), 4);  // this platform is little-endian
    std::memcpy(&z, block.data() + 4, 4);
    EXPECT_EQ(y, c.cipher[0]);
    EXPECT_EQ(z, c.cipher[1]);
  }
}

TEST(Xtea, RoundTripForAnyRoundCount) {
  std::string data;
  for (int i = 0; i < 64; ++i) data += static_cast<char>(i * 37);
  for (uint32_t rounds : {1u, 2u, 32u, 64u, 65u}) {
    XteaKey k;
    k.Init("a key of sixteen", rounds);
    std::string enc(data.size(), '\0');
    k.EncipherBuffer(data.data(), enc.data(), data.size());
    EXPECT_NE(enc, data);
    // The buffer form gives what the block form gives, block by block.
    for (size_t i = 0; i < data.size(); i += 8) {
      uint32_t v[2], w[2];
      std::memcpy(v, data.data() + i, 8);  // this platform is little-endian
      k.EncipherBlock(v);
      std::memcpy(w, enc.data() + i, 8);
      EXPECT_TRUE(v[0] == w[0] && v[1] == w[1]) << rounds << " " << i;
    }
    std::string dec = enc;
    k.DecipherBuffer(dec.data(), dec.data(), dec.size());  // in place
    EXPECT_EQ(dec, data) << rounds;
  }
}

TEST(Xtea, ZeroRoundsLeaveDataUnchanged) {
  XteaKey k;
  k.Init("key", 0);
  std::string data = "12345678abcdefgh";
  k.EncipherBuffer(data.data(), data.data(), data.size());
  EXPECT_EQ(data, "12345678abcdefgh");
}

TEST(Xtea, BufferEdgeCases) {
  XteaKey k;
  k.Init("0123456789abcdef", 1);
  std::string empty;
  k.EncipherBuffer(empty.data(), empty.data(), 0);
  EXPECT_TRUE(empty.empty());

  std::string twelve = "twelve bytes";
  k.EncipherBuffer(twelve.data(), twelve.data(), twelve.size());
  EXPECT_EQ(twelve, std::string(12, '\0'));  // wiped, nothing enciphered

  std::string twin = "SAMEBLK!SAMEBLK!";
  k.EncipherBuffer(twin.data(), twin.data(), twin.size());
  EXPECT_EQ(twin.substr(0, 8), twin.substr(8, 8));  // no chaining
  EXPECT_NE(twin.substr(0, 8), "SAMEBLK!");
}

TEST(Xtea, KeyTextPacking) {
  XteaKey a, b, c;
  a.Init("0123456789abcdef", 32);
  b.Init("0123456789abcdefIGNORED", 32);
  EXPECT_EQ(std::memcmp(a.key, b.key, sizeof a.key), 0);
  EXPECT_EQ(a.key[0], 0x33323130u);
  EXPECT_EQ(a.key[3], 0x66656463u);
  // A short key is padded with zero bytes.
  c.Init(std::string_view("abcdef123456"), 32);
  EXPECT_EQ(c.key[2], 0x36353433u);
  EXPECT_EQ(c.key[3], 0u);
  c.Init(Bytes({1, 0, 0, 0, 0, 0, 0, 2}), 5);  // zero bytes inside a key count
  EXPECT_EQ(c.key[0], 1u);
  EXPECT_EQ(c.key[1], 0x02000000u);
  EXPECT_EQ(c.rounds, 5u);
}

std::string ToHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (unsigned char b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::string EncipherToHex(std::string_view key, std::string plain) {
  XteaKey k;
  k.Init(key, 32);
  k.EncipherBuffer(plain.data(), plain.data(), plain.size());
  return ToHex(plain);
}

TEST(Xtea, DecipherHexText) {
  const std::string key = "settings-key";
  std::string plain("value\xC3\xA9", 7);
  plain.resize(16, '\0');
  std::string hex = EncipherToHex(key, plain);
  EXPECT_EQ(DecipherHexText(key, hex), L"value\u00e9");
  EXPECT_EQ(DecipherHexText(key, std::wstring(hex.begin(), hex.end())), L"value\u00e9");
  // Lower-case digits read the same.
  std::string lower = hex;
  for (auto& ch : lower) ch = static_cast<char>(tolower(ch));
  EXPECT_EQ(DecipherHexText(key, lower), L"value\u00e9");

  // A zero byte in the middle ends the text.
  std::string mid = std::string("ab\0cdefg", 8);
  EXPECT_EQ(DecipherHexText(key, EncipherToHex(key, mid)), L"ab");
  // No zero byte: all bytes.
  EXPECT_EQ(DecipherHexText(key, EncipherToHex(key, "abcdefgh")), L"abcdefgh");

  for (size_t n : {0u, 15u, 17u, 8u}) EXPECT_EQ(DecipherHexText(key, hex.substr(0, n)), L"") << n;
}

TEST(Xtea, DecipherHexTextReadsPairsUpToFirstNonDigit) {
  // A pair is a hex number read up to its first non-digit: "5z" is 5, "z5" is 0.
  const std::string key = "k";
  EXPECT_EQ(DecipherHexText(key, "5zz5000000000000"), DecipherHexText(key, "0500000000000000"));
  EXPECT_EQ(DecipherHexText(key, "5z00000000000000"), DecipherHexText(key, "0500000000000000"));
  EXPECT_NE(DecipherHexText(key, "5500000000000000"), DecipherHexText(key, "0500000000000000"));
}

}  // namespace
