/*
 * Checks the text helpers with fixed inputs: parsing decimal, octal, binary and hex numbers,
 * splitting and joining words, matching wildcards and filling number markers.
 */
#include "base/text/numbers.h"
#include <gtest/gtest.h>

#include "device/numtext.h"

TEST(DeviceNumbers, ParseNumber) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {L"", true, 0},
      {L"-", true, 0},
      {L"0x", true, 0},
      {L"0", true, 0},
      {L"123", true, 123},
      {L"-123", true, -123},
      {L"010", true, 8},
      {L"0b101", true, 5},
      {L"0x1F", true, 31},
      {L"0x1f", true, 31},
      {L"09", false, 0},
      {L"12a", false, 0},
      {L"0X1F", false, 0},
      {L"+5", false, 0},
      {L" 5", false, 0},
      {L"0xFFFFFFFF", true, -1},
      {L"4294967297", true, 1},  // wraps in 32 bits
      {L"-0x80000000", true, INT32_MIN},
  };
  for (const Case& c : cases) {
    // 77 is a value no row expects, so the second check proves that a refused text still writes
    // its result: "09" gives false and 0.
    int32_t v = 77;
    EXPECT_EQ(ParseNumber(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(DeviceNumbers, HexTexts) {
  uint32_t v = 5;
  EXPECT_TRUE(ParseHexText(L"0X1a", v));
  EXPECT_EQ(v, 26u);
  EXPECT_FALSE(ParseHexText(L"1g", v));
  EXPECT_EQ(v, 0u);
  // Ten digits are accepted and the last eight remain, so the leading AB is dropped.
  EXPECT_TRUE(ParseHex8(L"AB12345678", v));
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_FALSE(ParseHex8(L"0x12", v));  // no prefix taken
}

TEST(DeviceNumbers, WordsAndPatterns) {
  std::vector<std::wstring> words;
  SplitWords(L"  a   b", words);
  ASSERT_EQ(words, (std::vector<std::wstring>{L"a", L"b"}));
  std::wstring joined;
  JoinWords(words, joined);
  EXPECT_EQ(joined, L"a b");
  // The list still holds a and b here, so finding it empty shows that SplitWords replaces the
  // contents and does not append.
  SplitWords(L"   ", words);
  EXPECT_TRUE(words.empty());

  EXPECT_TRUE(MatchPatternList(L"INT|TMR*", L"TMR0"));
  EXPECT_FALSE(MatchPatternList(L"INT|TMR*", L"int"));
  EXPECT_FALSE(MatchWildcard(L"?", L""));
}

TEST(DeviceNumbers, FormatsAndMarkers) {
  EXPECT_EQ(bvtext::Hex0xText(0xAB, true), L"0xAB");
  EXPECT_EQ(bvtext::HexText(0xAB), L"ab");
  EXPECT_EQ(bvtext::DecimalText(-5), L"-5");
  // Only "%d" markers are filled: a "%s" of a translated text is left alone.
  EXPECT_EQ(bvdev::FormatIds(L"at most %d (%s) %d %d", {8, 9}), L"at most 8 (%s) 9 %d");
}
