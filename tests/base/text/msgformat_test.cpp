#include "base/text/msgformat.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageFormat, ReplacesOnlyTheInsertsGiven) {
  struct Case {
    const wchar_t* pattern;
    std::vector<std::wstring> inserts;
    const wchar_t* want;
  };
  const Case cases[] = {
      {L"Loop%1 times", {L" 3"}, L"Loop 3 times"},
      {L"%2 and %1", {L"a", L"b"}, L"b and a"},
      {L"%1!s! done", {L"x"}, L"x done"},
      {L"%1 of %2", {L"x"}, L"x of %2"},  // a missing insert stays
      {L"%3!d!", {}, L"%3!d!"},
      {L"%12", {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"i", L"j", L"k", L"l"}, L"l"},
      {L"100%% sure%n", {}, L"100% sure\n"},
      {L"cut%0 here", {L"x"}, L"cut"},
      {L"end%", {}, L"end%"},
      {L"%1", {L"%2 stays"}, L"%2 stays"},  // inserts are not scanned again
      {L"%1!unclosed", {L"v"}, L"v!unclosed"},
      {L"%1%1", {L"x"}, L"xx"},
      {L"", {L"x"}, L""},
      // printf-style conversions take the inserts in order, never more.
      {L"from %u to %lu", {L"1", L"9"}, L"from 1 to 9"},
      {L"not a %ls, %d left", {L"u8"}, L"not a u8, %d left"},
      {L"%s%%", {L"50"}, L"50%"},
      {L"%.2X", {L"x"}, L".2X"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMessageText(c.pattern, c.inserts), c.want) << c.pattern;
}

}  // namespace
