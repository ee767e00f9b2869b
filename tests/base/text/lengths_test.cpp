/*
 * Checks the conversion of free-form length text to millimetres and the choice of a unit name from
 * three scale values. Parsing has to give the same result under any numeric locale and survive
 * very long input.
 */
#include "base/text/lengths.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

// Neighbouring terms add up: 2 ft 3 in is 609.6 + 76.2 = 685.8. A unit binds tighter than an
// operator, so 1/4in is 1 / (4 * 25.4).
TEST(ParseLengthTextTest, TermsUnitsAndOperators) {
  struct Case {
    const wchar_t* text;
    double mm;
  } cases[] = {
      {L"2 ft 3 in", 685.8},
      {L"5", 5},
      {L"5 mm cm", 50},
      {L"5 MM", 5},
      {L"1m 20cm", 1200},
      {L"1m+20cm", 1200},
      {L"1m&20cm", 1200},
      {L"1in/4", 6.35},
      {L"1/4in", 1 / 101.6},
      {L"2*3cm", 60},
      {L"1/0", 1},  // division by a zero sub-expression divides by 1
      {L"3 kilometre", 3},
      {L"3 kilommetre", 3000000},
      {L"3 kilometres", 3000000},
      {L"-2.5e1mm", -25},
      {L".5in", 12.7},
      {L"1\"", 25.4},
      {L"1'", 304.8},
      {L"1;2,3", 6},
      {L"0x10mm", 16},
      {L"12 furlongs", 12},
      {L"", 0},
      {L"mm", 0},
      {L"-", 0},
      {L"1e999", HUGE_VAL},
      {L"\u00e9\u00e9 4 \u00e9", 4},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseLengthText(c.text), c.mm) << c.text;
  EXPECT_EQ(ParseLengthText(static_cast<const wchar_t*>(nullptr)), 0);
}

TEST(ParseLengthTextTest, IndependentOfTheLocaleAndDeepChains) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale may reuse the buffer it returned, so the name is copied before the next call.
  const std::string saved = previous ? previous : "C";
  // Skipped where the German locale is not installed; it writes decimals with a comma.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_DOUBLE_EQ(ParseLengthText(L"1.5cm"), 15);
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
  // A hostile chain of operators does not exhaust the stack.
  std::wstring chain = L"1";
  for (int i = 0; i < 200000; ++i) chain += L"*2";
  // The full product would overflow a double, so a finite result also shows that the chain is not
  // evaluated to its end.
  EXPECT_TRUE(std::isfinite(ParseLengthText(chain)));
}

// The values are units per millimetre, hence 1 / 25.4 for inches. Three values that disagree match
// no unit and give null.
TEST(PickLengthUnitTest, FirstUnitMatchingAllThreeValues) {
  const double inch[3] = {1 / 25.4, 1 / 25.4, 1 / 25.4};
  EXPECT_STREQ(PickLengthUnit(inch, 1000), L"in");
  const double mm[3] = {1, 1, 1};
  EXPECT_STREQ(PickLengthUnit(mm, 1000), L"mm");
  const double tenths[3] = {10, 10, 10};
  EXPECT_STREQ(PickLengthUnit(tenths, 1000), L"tenths");
  const double mixed[3] = {1, 0.1, 1 / 25.4};
  EXPECT_EQ(PickLengthUnit(mixed, 1000), nullptr);
}

}  // namespace
