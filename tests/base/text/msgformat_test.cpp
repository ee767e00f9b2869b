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

// Code texts of a device description take one value: only that value's
// conversion is filled, and nothing else of the text is read as a format.
TEST(OneValueFormat, FillsOnlyTheFirstConversionOfItsKind) {
  struct Case {
    const wchar_t* pattern;
    int32_t value;
    const wchar_t* want;
  };
  const Case numbers[] = {
      {L"0x%.2X", 10, L"0x0A"},
      {L"T0CON = %d;", -3, L"T0CON = -3;"},
      {L"%u", -1, L"4294967295"},
      {L"%05x|", 255, L"000ff|"},
      {L"%-4d|", 255, L"255 |"},
      {L"%d %s %d %n", 7, L"7 %s %d %n"},  // one value: later conversions stay text
      {L"%s then %d", 7, L"%s then 7"},    // a text conversion is not the number's
      {L"100%% %d", 5, L"100% 5"},
      {L"%999d", 1, L"%999d"},  // width beyond 64: copied as text
      {L"%.99x", 1, L"%.99x"},
      {L"tail %", 1, L"tail %"},
      {L"%-+ #08.3o", 8, L"010     "},
  };
  for (const Case& c : numbers) EXPECT_EQ(FormatOneNumber(c.pattern, c.value), c.want) << c.pattern;

  struct TextCase {
    const wchar_t* pattern;
    const wchar_t* text;
    const wchar_t* want;
  };
  const TextCase texts[] = {
      {L"//Set-up code for [%s]", L"TMR0", L"//Set-up code for [TMR0]"},
      {L"[%5s][%-5s]", L"ab", L"[   ab][%-5s]"},
      {L"%.2s", L"abcdef", L"ab"},
      {L"%d %x %s %s", L"q", L"%d %x q %s"},
      {L"%s", L"%s %d", L"%s %d"},  // the inserted text is not read again
  };
  for (const TextCase& c : texts) EXPECT_EQ(FormatOneText(c.pattern, c.text), c.want) << c.pattern;
}

}  // namespace
