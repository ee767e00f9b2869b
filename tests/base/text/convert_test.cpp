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

// Plain ASCII is copied in one run; texts that leave ASCII part way, or
// begin outside it, are converted from there on.
TEST(Convert, RoundTripsWhereAsciiEnds) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"x", "x"},
      {L"a plain name longer than any small buffer", "a plain name longer than any small buffer"},
      {L"component 12 \u00e4", "component 12 \xC3\xA4"},
      {L"\u20ac leading, then ASCII to the end", "\xE2\x82\xAC leading, then ASCII to the end"},
      {L"ab\U0001F600cd\u00e9",
       "ab\xF0\x9F\x98\x80"
       "cd\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.wide);
    EXPECT_EQ(Utf8OrWindows1252ToUtf16(c.utf8), c.wide);
  }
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

// Texts written on Windows in its Western code page read as they were meant,
// while UTF-8 in the same text stays UTF-8.
TEST(Convert, Utf8OrWindows1252) {
  struct Case {
    std::string in;
    std::wstring out;
  } cases[] = {
      {"Tank \xC3\xA4 \xE2\x82\xAC", L"Tank \u00E4 \u20AC"},        // well-formed UTF-8
      {"Tank \xE4 \x80", L"Tank \u00E4 \u20AC"},                    // the same in Windows-1252
      {"\xC3\xA4\xE4", L"\u00E4\u00E4"},                            // both in one text
      {"\xE2\x82x", L"\u00E2\u201Ax"},                              // a cut sequence: every byte on its own
      {"\xED\xA0\x80", L"\u00ED\u00A0\u20AC"},                      // an encoded surrogate is no UTF-8
      {"\x81\x8D\x8F\x90\x9D", L"\u0081\u008D\u008F\u0090\u009D"},  // undefined in the code page
      {"\xFF\x9F", L"\u00FF\u0178"},
      {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8OrWindows1252ToUtf16(c.in), c.out) << c.in;
}

}  // namespace
