#include "platform/sys/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the 26 ASCII letters change; other characters, the bytes of multibyte
// characters and letters outside ASCII stay as they are.
TEST(Ascii, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(bvsys::AsciiUpperText(std::string_view("abz-AZ@[`{\xC3\xA9")), "ABZ-AZ@[`{\xC3\xA9");
  EXPECT_EQ(bvsys::AsciiLowerText(std::string_view("ABZ-az@[`{\xC3\x89")), "abz-az@[`{\xC3\x89");
  EXPECT_EQ(bvsys::AsciiUpperText(std::wstring_view(L"caf\u00e9 \u0101")), L"CAF\u00e9 \u0101");
  EXPECT_EQ(bvsys::AsciiLower(static_cast<unsigned char>(0xC9)), 0xC9);
  EXPECT_TRUE(bvsys::AsciiEqualNoCase(std::string_view(".QvDx"), std::string_view(".qvdx")));
  EXPECT_FALSE(bvsys::AsciiEqualNoCase(std::wstring_view(L"\u00c9"), std::wstring_view(L"\u00e9")));
  EXPECT_FALSE(bvsys::AsciiEqualNoCase(std::string_view("ab"), std::string_view("abc")));
}

// Digits of every radix up to 36 and the hexadecimal ones: ASCII only, the
// letters in either case.
TEST(Ascii, DigitValues) {
  struct Case {
    wchar_t c;
    int digit;
    int hex;
  } cases[] = {
      {L'0', 0, 0},        {L'9', 9, 9},   {L'a', 10, 10},      {L'F', 15, 15}, {L'g', 16, -1},
      {L'Z', 35, -1},      {L'/', -1, -1}, {L':', -1, -1},      {L'@', -1, -1}, {L'[', -1, -1},
      {L'`', -1, -1},      {L'{', -1, -1}, {L'\u0661', -1, -1},  // ARABIC-INDIC DIGIT ONE
      {L'\uff21', -1, -1},                                       // FULLWIDTH A
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bvsys::AsciiDigitValue(c.c), c.digit) << int(c.c);
    EXPECT_EQ(bvsys::AsciiHexDigitValue(c.c), c.hex) << int(c.c);
  }
  EXPECT_EQ(bvsys::AsciiHexDigitValue(uint32_t('c')), 12);
  EXPECT_EQ(bvsys::AsciiHexDigitValue(uint32_t(0x10041)), -1);  // beyond a byte, not "A"
  EXPECT_TRUE(bvsys::AsciiIsAlnum('q'));
  EXPECT_FALSE(bvsys::AsciiIsAlnum(L'\u00e9'));
}

// Writing a digit is reading one backwards, in either case.
TEST(Ascii, DigitsOfValues) {
  for (unsigned v = 0; v < 36; ++v) {
    EXPECT_EQ(bvsys::AsciiDigitValue(bvsys::AsciiDigit(v)), int(v)) << v;
    EXPECT_EQ(bvsys::AsciiDigitValue(bvsys::AsciiDigit<wchar_t>(v, true)), int(v)) << v;
  }
  EXPECT_EQ(bvsys::AsciiDigit(9), '9');
  EXPECT_EQ(bvsys::AsciiDigit(10), 'a');
  EXPECT_EQ(bvsys::AsciiDigit<wchar_t>(15, true), L'F');
  EXPECT_EQ(bvsys::AsciiDigit(35, true), 'Z');
}

}  // namespace
