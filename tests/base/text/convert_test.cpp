#include "base/text/convert.h"

#include <gtest/gtest.h>

namespace {

TEST(Convert, RoundTripsAcrossPlanes) {
  const std::wstring wide = L"A\u00e9\u20ac\U0001F600z";
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  EXPECT_EQ(Utf16Length(wide), 6u);
  EXPECT_EQ(FromUtf16Units(ToUtf16Units(wide)), wide);
  EXPECT_EQ(ToUtf16Units(wide).size(), 6u);
}

TEST(Convert, EmptyGivesEmpty) {
  EXPECT_TRUE(Utf16ToUtf8(L"").empty());
  EXPECT_TRUE(Utf8ToUtf16("").empty());
}

TEST(Convert, SurrogatePairInWideTextIsJoined) {
  const std::wstring pair = {wchar_t(0xD83D), wchar_t(0xDE00)};
  EXPECT_EQ(Utf16ToUtf8(pair), "\xF0\x9F\x98\x80");
  const std::wstring lone = {L'a', wchar_t(0xD800), L'b', wchar_t(0xDC00)};
  EXPECT_EQ(Utf16ToUtf8(lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(Convert, IllFormedUtf8BecomesReplacement) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"\xC0\xAF", L"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"a\xE2\x82", L"a\uFFFD"},                // truncated at the end
      {"\xE2\x82"
       "b",
       L"\uFFFD"
       L"b"},                                             // truncated before ASCII
      {"\x80x", L"\uFFFDx"},                              // stray continuation
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
}

}  // namespace
