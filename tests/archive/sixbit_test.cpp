/*
 * Checks a text coding that packs bytes six bits to a character, high bits first, using letters,
 * digits, '.' and '-'. Tables pin exact results in both directions, and a seeded random round trip
 * runs over a range of lengths. The decoder is lenient, so its cases also fix what line breaks,
 * foreign characters and leftover bits do.
 */
#include "archive/sixbit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/sys/ascii.h"

namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  // Appending char by char keeps zero bytes, which a string made from a plain literal would end
  // at.
  for (int v : b) s += static_cast<char>(v);
  return s;
}

std::string DecodeAll(std::wstring_view text) {
  std::string out;
  Decode6BitToArray(text, out);
  return out;
}

struct EncodeCase {
  std::string bytes;
  std::wstring text;
};

TEST(SixBit, EncodeExamples) {
  const EncodeCase cases[] = {
      {Bytes({0, 0, 0}), L"AAAA"},
      {Bytes({0xFF}), L"-w"},
      {Bytes({0xFF, 0xFF, 0xFF}), L"----"},
      {"abc", L"YWJj"},
      {"", L""},
      {Bytes({0xFB, 0xEF}), L"..8"},
      {"abcd", L"YWJjZA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode6Bit(c.bytes), c.text);
    // Encoded text must give back exactly its bytes: "-w" carries 12 bits, and the 4 left after
    // one byte must not become a second.
    EXPECT_EQ(DecodeAll(c.text), c.bytes);
  }
}

TEST(SixBit, DecodeExamples) {
  struct Case {
    std::wstring text;
    std::string bytes;
  };
  const Case cases[] = {
      {L"-w", Bytes({0xFF})},
      {L"YWJj", "abc"},
      {L"Y+J_", DecodeAll(L"Y.J.")},
      {L"Y/J:", DecodeAll(L"Y-J-")},
      {L"YW\r\nJj", "abc"},
      {L"\nY\rW\r\n\nJj\r", "abc"},
      {L" WJj", DecodeAll(L"AWJj")},  // a blank reads as 0, it is not passed over
      {L"*WJj", DecodeAll(L"AWJj")},
      {L"AAAAA", Bytes({0, 0, 0})},  // 30 bits: the last 6 are dropped
      {L"", ""},
      {L"A", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeAll(c.text), c.bytes) << std::string(c.text.begin(), c.text.end());
  // '+' and '_' both read as 62, so the values 24, 62, 9, 62 pack to 63 E2 7E.
  EXPECT_EQ(DecodeAll(L"Y+J_"), Bytes({0x63, 0xE2, 0x7E}));
}

TEST(SixBit, WideCharactersAreClassifiedByTheirLowByte) {
  std::wstring text = L"YWJj";
  text[0] = static_cast<wchar_t>(0x4100 | L'Y');
  EXPECT_EQ(DecodeAll(text), "abc");
}

TEST(SixBit, DecodingStopsAtZeroCharacter) {
  std::wstring text(L"YWJjYWJj");
  // The view still spans eight characters, so the decoder itself has to stop at the zero.
  text[4] = 0;
  EXPECT_EQ(DecodeAll(text), "abc");
}

TEST(SixBit, CapacityLimitsOutputAndNullBufferCounts) {
  uint8_t buf[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Decode6Bit(L"YWJjYWJj", buf, 2), 2u);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1], 'b');
  EXPECT_EQ(buf[2], 0xEE);  // nothing written beyond the capacity
  EXPECT_EQ(Decode6BitA("YWJjYWJj", buf, 0), 0u);
  // Without a buffer the bytes are only counted, still up to the capacity: 8 characters make 6
  // bytes, and the next call stops at 4.
  EXPECT_EQ(Decode6Bit(L"YWJjYWJj", nullptr, 100), 6u);
  EXPECT_EQ(Decode6BitA("YWJjYWJj", nullptr, 4), 4u);
}

TEST(SixBit, NarrowAndWideDecodersAgree) {
  const std::string text = "Zm9v+_/:\r\nYmFy -*";
  std::wstring wide(text.begin(), text.end());
  std::vector<uint8_t> a, b;
  Decode6BitToArrayA(text, a);
  Decode6BitToArray(wide, b);
  EXPECT_EQ(a, b);
  // Two empty results would agree as well.
  EXPECT_FALSE(a.empty());
}

TEST(SixBit, RoundTripEveryLength) {
  std::mt19937 rng(7);
  for (size_t len = 0; len < 70; ++len) {
    std::string bytes(len, '\0');
    for (auto& ch : bytes) ch = static_cast<char>(rng());
    std::wstring text = Encode6Bit(bytes);
    // The length rounds up to whole characters: 4 bytes give 37 / 6 = 6.
    ASSERT_EQ(text.size(), (len * 8 + 5) / 6);
    for (wchar_t ch : text) ASSERT_TRUE(bvsys::AsciiIsAlnum(ch) || ch == L'.' || ch == L'-');
    EXPECT_EQ(DecodeAll(text), bytes) << len;
  }
}

TEST(SixBit, TextHelpers) {
  EXPECT_EQ(Encode6BitText("abc"), L"YWJj");
  EXPECT_EQ(Encode6BitText(""), L"");
  const std::wstring word = L"caf\u00e9 \u20ac";
  std::wstring coded = Encode6BitString(word, true);
  EXPECT_EQ(coded, Encode6Bit("caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_EQ(Decode6BitText(coded), word);
  // The text ends at the first zero byte.
  EXPECT_EQ(Decode6BitText(Encode6Bit(std::string("ab\0cd", 5))), L"ab");
}

}  // namespace
