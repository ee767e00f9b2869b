/*
 * Pins down the edge cases of the text helpers: lines, wildcard and path patterns, sorting with
 * lookup, and small conversions. Inputs and expected results are literals, mostly in case tables,
 * and the tests share no state. Some helpers return their result, while others write into a
 * variable of the caller, so several cases also check what that variable holds afterwards. Lookups
 * in sorted arrays build on the sort before them.
 */
#include "base/text/textutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TEST(TextLines, SplitAndJoin) {
  struct Case {
    std::wstring text;
    StringArray lines;
  } cases[] = {
      {L"a\n\nb", {L"a", L"b"}}, {L"a\r\nb\r\n", {L"a\r", L"b\r"}}, {L"\n\n", {}}, {L"", {}},
      {L"one", {L"one"}},
  };
  for (const auto& c : cases) {
    // The stale entry proves that SplitLines replaces the array's content, even when the text has
    // no lines.
    StringArray lines = {L"stale"};
    SplitLines(c.text, lines);
    EXPECT_EQ(lines, c.lines);
  }
  std::wstring text;
  // Joining keeps the empty line that splitting would drop, so the two are not exact inverses.
  JoinLines({L"a", L"", L"b"}, text);
  EXPECT_EQ(text, L"a\n\nb");
  JoinLines({}, text);
  EXPECT_EQ(text, L"");
}

TEST(TextLines, CountNewlinesCountsFromNotTo) {
  const std::wstring t = L"\nab\n\ncd\n";
  EXPECT_EQ(CountNewlines(t, 0, 3), 1u);  // position 0 counted, 3 not
  EXPECT_EQ(CountNewlines(t, 3, 4), 1u);
  EXPECT_EQ(CountNewlines(t, 0, 100), 4u);  // clamped to the text
  // A start behind the end counts as an empty range.
  EXPECT_EQ(CountNewlines(t, 5, 2), 0u);
}

TEST(TextLines, ReplaceLeadingTabs) {
  // The limit of 2 holds per line: the third leading tab stays, as does the one after x, and
  // counting restarts after each newline.
  EXPECT_EQ(ReplaceLeadingTabs(L"\t\t\tx\ty\r\n\ta\n\n\t\tb", 2, L"  "), L"    \tx\ty\r\n  a\n\n    b");
  EXPECT_EQ(ReplaceLeadingTabs(L"\tx", 0, L"-"), L"\tx");
}

TEST(TextLines, TrimmedDropsBlanksAtBothEnds) {
  EXPECT_EQ(Trimmed(L" \t\r\n x = 1 \v\f\n"), L"x = 1");
  EXPECT_EQ(Trimmed(L"a  b"), L"a  b");
  EXPECT_EQ(Trimmed(L" \n "), L"");
  EXPECT_EQ(Trimmed(L""), L"");
}

TEST(TextPatterns, Wildcards) {
  struct Case {
    const wchar_t* pattern;
    const wchar_t* text;
    bool match;
  } cases[] = {
      {L"*.c", L"main.c", true},
      {L"*.c", L"main.cpp", false},
      {L"?x", L"ax", true},
      {L"?x", L"x", false},
      {L"a*b*c", L"abxbc", true},
      {L"*.C", L"main.c", false},
      {L"", L"", true},
      {L"", L"a", false},
      {L"*", L"", true},
      {L"a**", L"a", true},
      {L"a*?", L"a", false},
      {L"*a*a*a*a*a*a*a*b", L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  // The row with many stars would take a matcher that retries every star position an enormous
  // number of steps; matching must stay fast when it fails.
  for (const auto& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

  EXPECT_TRUE(IsInBarList(L"*.h|*.c", L"a.c"));
  EXPECT_FALSE(IsInBarList(L"*.h|*.c", L"a.C"));
  // The empty item between the two bars is a pattern of its own and matches the empty text.
  EXPECT_TRUE(IsInBarList(L"*.h||*.c", L""));
  EXPECT_FALSE(IsInBarList(L"*.h|*.c", L""));

  EXPECT_TRUE(MatchPathPattern(L"src/a", L"src/a"));
  // Without a wildcard, extra characters after the pattern are accepted, but not a further slash;
  // a star does cross slashes.
  EXPECT_TRUE(MatchPathPattern(L"src/a", L"src/ab"));
  EXPECT_FALSE(MatchPathPattern(L"src/a", L"src/a/b"));
  EXPECT_TRUE(MatchPathPattern(L"src/*", L"src/a/b"));

  EXPECT_EQ(MakeRelativePattern(L"x.c"), L"*/x.c");
  EXPECT_EQ(MakeRelativePattern(L"*x"), L"*x");
  EXPECT_EQ(MakeRelativePattern(L"/x"), L"/x");
  EXPECT_EQ(FolderPattern(L"src", true), L"src/*");
  EXPECT_EQ(FolderPattern(L"src/", false), L"src/");
}

TEST(TextSorting, SortsAndFinds) {
  StringArray words = {L"pear", L"Apple", L"fig", L"apple", L"Banana", L"\u00c9clair", L"\u00e9clair"};
  StringArray quick = words, insertion = words;
  SortStrings(quick, CompareTextExact);
  InsertionSortStrings(insertion, CompareTextExact);
  // No two words are equal under the exact comparison, so both sorts must give one and the same
  // order.
  EXPECT_EQ(quick, insertion);
  EXPECT_TRUE(std::is_sorted(quick.begin(), quick.end()));

  // Sorted again because the exact order puts Banana before apple; the sorted lookup needs the
  // order of the comparison it is given.
  SortStrings(quick, CompareTextNoCase);
  ASSERT_NE(FindStringSorted(L"BANANA", quick, CompareTextNoCase), nullptr);
  EXPECT_EQ(*FindStringSorted(L"BANANA", quick, CompareTextNoCase), L"Banana");
  EXPECT_EQ(FindStringSorted(L"kiwi", quick, CompareTextNoCase), nullptr);
  EXPECT_EQ(CompareTextNoCase(L"\u00c9CLAIR", L"\u00e9clair"), 0);
  // The result points into the array itself, and the linear search needs no sorting.
  EXPECT_EQ(FindStringLinear(L"fig", words, CompareTextExact), &words[2]);
  EXPECT_EQ(FindStringLinear(L"FIG", words, CompareTextExact), nullptr);

  // Insertion sort keeps equal elements in their order (stable).
  StringArray same = {L"b", L"A", L"a", L"B"};
  InsertionSortStrings(same, CompareTextNoCase);
  EXPECT_EQ(same, (StringArray{L"A", L"a", L"b", L"B"}));
  StringArray one = {L"x"};
  InsertionSortStrings(one, CompareTextExact);
  EXPECT_EQ(one, StringArray{L"x"});
}

TEST(TextConversions, ClassesAndSmallConversions) {
  EXPECT_TRUE(IsAllAlpha(L"abcXYZ"));
  EXPECT_FALSE(IsAllAlpha(L"ab1"));
  EXPECT_FALSE(IsAllAlpha(L""));
  EXPECT_TRUE(IsAllAlnum(L"ab12"));
  EXPECT_FALSE(IsAllAlnum(L"ab_12"));
  EXPECT_TRUE(IsAllDigits(L"0123"));
  EXPECT_FALSE(IsAllDigits(L"12 "));

  uint32_t v = 0;
  EXPECT_TRUE(ParseHex8(L"AB12345678", v));  // only the last 8 are read
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_TRUE(ParseHex8(L"ff", v));
  EXPECT_EQ(v, 0xFFu);
  EXPECT_FALSE(ParseHex8(L"12g4", v));
  // On failure the output still changes: it keeps the digits read before the g, here 0x12.
  EXPECT_EQ(v, 0x12u);

  EXPECT_EQ(ExtractQuoted(L"say \"hi there\" now"), L"hi there");
  EXPECT_EQ(ExtractQuoted(L"open \"end"), L"end");
  EXPECT_EQ(ExtractQuoted(L"plain"), L"plain");

  EXPECT_TRUE(IsPackageExtension(L".bscada"));
  EXPECT_FALSE(IsPackageExtension(L".BSCADA"));
  EXPECT_FALSE(IsPackageExtension(L"bscada"));
}

TEST(TextConversions, HtmlWrapText) {
  // A break comes only when a run goes on past 60 characters, so 60 get none and 120 get one. In
  // the last case the bracket restarts the count, which puts the break before q and not after the
  // 57th x.
  const std::wstring x60(60, L'x'), y10(10, L'y');
  struct Case {
    std::wstring text, html;
  } cases[] = {
      {L"", L"&nbsp;"},
      {std::wstring(59, L'a'), std::wstring(59, L'a')},
      {x60 + y10, x60 + L"<br>" + y10},
      {x60, x60},
      {x60 + x60, x60 + L"<br>" + x60},
      {x60 + x60 + L"z", x60 + L"<br>" + x60 + L"<br>z"},
      {x60 + L" " + y10, x60 + L" " + y10},  // a separator ends the run
      {L"ab(" + x60 + L"q)", L"ab(" + x60 + L"<br>q)"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlWrapText(c.text), c.html) << c.text.size();
}

}  // namespace
