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

}  // namespace
