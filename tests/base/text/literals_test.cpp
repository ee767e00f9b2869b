/*
 * Checks the reading and writing of C-style literals: integers in several bases, quoted strings
 * with escapes, truth words and bit positions. The number parsers report success separately from
 * the value, and quoting and parsing are also run against each other to show that they are inverse
 * for character codes 1 to 255.
 */
#include "base/text/literals.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A leading 0 selects octal, so 010 is 8 and 08 fails. The 0x prefix must be lower case here, and
// a bare prefix or empty text counts as 0. Values wrap at 32 bits, which turns 4294967295 into -1.
TEST(Literals, ParseIntegerText) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {L"123", true, 123},      {L"-7", true, -7},   {L"0x1F", true, 31},
      {L"0X1F", false, 0},      {L"0b2", false, 0},  {L"12a", false, 0},
      {L"0", true, 0},          {L"0x", true, 0},    {L"010", true, 8},
      {L"08", false, 0},        {L"0b101", true, 5}, {L"-0x10", true, -16},
      {L"", true, 0},           {L"+5", false, 0},   {L"4294967295", true, -1},
      {L"4294967296", true, 0},  // wraps as unsigned 32 bits
      {L"\u0661", false, 0},     // non-ASCII digits are not digits
  };
  for (const auto& c : cases) {
    // Starting from 99 shows that a failed parse stores 0 instead of leaving the old value.
    int32_t v = 99;
    EXPECT_EQ(ParseIntegerText(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int32_t v = 5;
  EXPECT_FALSE(ParseIntegerText(static_cast<const wchar_t*>(nullptr), v));
  EXPECT_EQ(v, 0);
}

// Here the prefix is optional and may be written in either case, unlike in ParseIntegerText.
TEST(Literals, ParseHexAndBinaryText) {
  struct Case {
    bool hex;
    const wchar_t* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {true, L"ff", true, 255},
      {true, L"0XfF", true, 255},
      {true, L"0x", true, 0},
      {true, L"fg", false, 0},
      {true, L"deadBEEF", true, 0xDEADBEEF},
      {false, L"0B101", true, 5},
      {false, L"1101", true, 13},
      {false, L"102", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t v = 99;
    EXPECT_EQ(c.hex ? ParseHexText(c.text, v) : ParseBinaryText(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(Literals, QuoteCString) {
  EXPECT_EQ(QuoteCString(std::wstring{L'A', L'\n'}), L"\"A\\n\"");
  EXPECT_EQ(QuoteCString(std::wstring(1, wchar_t(1))), L"\"\\x01\"");
  EXPECT_EQ(QuoteCString(L"a\"b'c\\"), L"\"a\\\"b\\'c\\\\\"");
  // Two hexadecimal digits are the minimum, not a fixed width: code 1 gives \x01, while 0x1FF
  // needs three.
  EXPECT_EQ(EscapeCChar(wchar_t(0x1FF)), L"\\x1ff");
  EXPECT_EQ(EscapeCChar(wchar_t(0x7F)), L"\\x7f");
  EXPECT_EQ(EscapeCChar(L'~'), L"~");
  EXPECT_EQ(EscapeCChar(wchar_t(0)), L"\\x00");
}

// Both quote characters work as delimiters but must match. A doubled single quote stays doubled,
// and a bare double quote inside single quotes is refused.
TEST(Literals, ParseQuotedString) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* out;
  } cases[] = {
      {L"\"A\\101\"", true, L"AA"},
      {L"'A\\101'", true, L"AA"},
      {L"\"a\\\"", false, L""},   // backslash right before the closing quote
      {L"\"\\x4\"", false, L""},  // two hexadecimal digits are required
      {L"\"\\x4a\"", true, L"J"},
      {L"\"\\X4a\"", false, L""},
      {L"\"\\12\"", false, L""},  // three octal digits are required
      {L"\"\\18x\"", false, L""},
      {L"\"\\q\"", false, L""},
      {L"\"\\a\\b\\f\\n\\r\\t\\v\\?\\'\\\"\"", true, L"\a\b\f\n\r\t\v?'\""},
      {L"'it''s'", true, L"it''s"},
      {L"'say \"x\"'", false, L""},
      {L"\"", false, L""},
      {L"\"x'", false, L""},
      {L"x", false, L""},
      {L"\"\"", true, L""},
  };
  for (const auto& c : cases) {
    std::wstring out;
    bool ok = ParseQuotedStringW(c.text, out);
    EXPECT_EQ(ok, c.ok) << c.text;
    // The output is compared only on success; what a failed parse leaves in it is not fixed by
    // this test.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.text;
    }
  }
  std::string narrow;
  EXPECT_TRUE(ParseQuotedStringA(L"\"\\777\u0141\"", narrow));
  // The narrow form keeps the low byte of each character: octal 777 is 0x1FF and becomes 0xFF, and
  // U+0141 becomes 0x41.
  EXPECT_EQ(narrow, std::string("\xFF\x41", 2));
}

TEST(Literals, QuoteThenParseGivesTheTextBack) {
  std::wstring all;
  // Stopping at 0xFF keeps each hexadecimal escape at two digits, the length the parser reads.
  for (wchar_t c = 1; c <= 0xFF; ++c) all.push_back(c);
  std::wstring back;
  ASSERT_TRUE(ParseQuotedStringW(QuoteCString(all), back));
  EXPECT_EQ(back, all);
}

TEST(Literals, WordsAndBits) {
  EXPECT_TRUE(IsTrueText(L"TRUE"));
  EXPECT_TRUE(IsTrueText(L"true"));
  EXPECT_FALSE(IsTrueText(L"1"));
  EXPECT_FALSE(IsTrueText(L"truex"));
  EXPECT_STREQ(BoolText(true), L"true");
  EXPECT_STREQ(BoolText(false), L"false");
  // 12 is binary 1100, so its lowest set bit is 2 and its highest is 3. Zero has none and gives
  // -1, as HighestSetBit does for a negative number.
  EXPECT_EQ(LowestSetBit(12), 2);
  EXPECT_EQ(HighestSetBit(12), 3);
  EXPECT_EQ(LowestSetBit(0), -1);
  EXPECT_EQ(HighestSetBit(-4), -1);
  EXPECT_EQ(HighestSetBit(0x7FFFFFFF), 30);
  // The bit number wraps at 32: 33 selects bit 1, which is the value 2.
  EXPECT_EQ(BitMask(33), 2u);
  EXPECT_EQ(BitMask(31), 0x80000000u);
}

}  // namespace
