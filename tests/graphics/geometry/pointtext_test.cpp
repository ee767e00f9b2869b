// The text forms of the points: what is read from which text, what is
// written, and that neither depends on the user's locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cwchar>
#include <limits>
#include <locale>
#include <string>

#include "graphics/geometry/point.h"

#define BELVOR_FUZZ_ENTRY ReplayPointTextInput
#include "../../../fuzz/point_text.cpp"

#include "archive/fuzz_replay.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ParseRow {
  const wchar_t* text;
  double x, y, z, w;
};

void ExpectSame(double got, double expected) {
  if (std::isinf(expected))
    EXPECT_EQ(got, expected);
  else
    EXPECT_DOUBLE_EQ(got, expected);
}

TEST(PointText, ParseReadsWhatItCanAndZeroesTheRest) {
  const ParseRow rows[] = {
      {L"1,,2,3", 1, 2, 3, 0},
      {L"5", 5, 0, 0, 0},
      {L"1,2,3,4", 1, 2, 3, 4},
      {L"1 2 3", 1, 2, 3, 0},  // blanks alone separate as well
      {L" -1.5e3,  +2.25,\t.5,7.", -1500, 2.25, 0.5, 7},
      {L"-1.5e3 ,2", -1500, 0, 0, 0},  // only commas are skipped after a number
      {L"", 0, 0, 0, 0},
      {L",5", 0, 5, 0, 0},   // an empty first component is 0
      {L"x,5", 0, 0, 0, 0},  // an unreadable component does not move
      {L"1,x,5", 1, 0, 0, 0},
      {L"1;2", 1, 0, 0, 0},
      {L"--5,+-3", 0, 0, 0, 0},  // one sign only
      {L"-,5", 0, 0, 0, 0},      // a sign alone is no number
      {L"- 4,5", 0, 0, 0, 0},
      {L"0x10,2", 0, 0, 0, 0},  // decimal only: "0", then "x10" stops it
      {L"1e,2", 1, 0, 0, 0},    // "1", then "e" stops it
      {L"1e999,-1e999,1e-999", kInf, -kInf, 0, 0},
      {L"inf,-Infinity", kInf, -kInf, 0, 0},
      {L"nan,5,NaN(12),6", 0, 5, 0, 6},  // read as 0
      {L"12345678901234567890123456789012345678901234567890,1",
       12345678901234567890123456789012345678901234567890.0, 1, 0, 0},
      {L"1\u00a02", 1, 0, 0, 0},  // no-break space is not white space
  };
  for (const ParseRow& r : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "text \"" << std::string(r.text, r.text + std::wcslen(r.text)) << "\"");
    CPoint4D p4(9, 9, 9, 9);
    p4.Parse(r.text);
    ExpectSame(p4.x, r.x);
    ExpectSame(p4.y, r.y);
    ExpectSame(p4.z, r.z);
    ExpectSame(p4.w, r.w);
    CPoint3D p3(9, 9, 9);
    p3.Parse(r.text);
    ExpectSame(p3.x, r.x);
    ExpectSame(p3.y, r.y);
    ExpectSame(p3.z, r.z);
    CPoint2D p2(9, 9);
    p2.Parse(r.text);
    ExpectSame(p2.x, r.x);
    ExpectSame(p2.y, r.y);
  }
  // A text is read up to its length: an embedded NUL stops the number.
  CPoint3D p;
  p.Parse(std::wstring{L'1', L'\0', L'2', L',', L'3'});
  EXPECT_EQ(p, CPoint3D(1, 0, 0));
  p.Parse(std::wstring_view(L"7,8,9", 3));
  EXPECT_EQ(p, CPoint3D(7, 8, 0));
}

TEST(PointText, LongTextsAreReadInOnePass) {
  // Megabytes of commas, blanks or digits: one pass each.
  std::wstring commas(4 << 20, L',');
  commas += L"7";
  CPoint3D p;
  p.Parse(commas);
  EXPECT_EQ(p, CPoint3D(0, 7, 0));
  std::wstring blanks(4 << 20, L' ');
  p.Parse(blanks + L"x");
  EXPECT_EQ(p, CPoint3D(0, 0, 0));
  std::wstring digits = L"1" + std::wstring(1 << 20, L'0') + L"e-1048570,2";
  p.Parse(digits);
  EXPECT_DOUBLE_EQ(p.x, 1e6);
  EXPECT_EQ(p.y, 2.0);
}

TEST(PointText, FormatWritesSixSignificantDigits) {
  struct Row {
    CPoint4D p;
    const wchar_t* text4;
  };
  const Row rows[] = {
      {{0.1, 0.2, 0.3, 1}, L"0.1,0.2,0.3,1"},
      {{1.5, 2, 0.333333333, -0.0}, L"1.5,2,0.333333,-0"},
      {{1e6, 123456, 1234567, 1e-5}, L"1e+06,123456,1.23457e+06,1e-05"},
      {{0.0001, -2.5e-300, kInf, -kInf}, L"0.0001,-2.5e-300,inf,-inf"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.p.Format(), r.text4);
  }
  EXPECT_EQ(CPoint3D(0.1, 0.2, 0.3).Format(), L"0.1,0.2,0.3");
  EXPECT_EQ(CPoint2D(-7, 1e20).Format(), L"-7,1e+20");
}

TEST(PointText, TheSameUnderADecimalCommaLocale) {
  auto check = [] {
    CPoint3D p;
    p.Parse(L"1.5,2.25,-3e2");
    EXPECT_EQ(p, CPoint3D(1.5, 2.25, -300));
    EXPECT_EQ(p.Format(), L"1.5,2.25,-300");
    EXPECT_EQ(CPoint4D(0.5, 1e-7, 2, 3).Format(), L"0.5,1e-07,2,3");
  };
  check();
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  const std::locale savedGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
  check();
  std::locale::global(savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(FuzzReplay, PointTextCorpus) { EXPECT_GT(ReplayFuzzInputs("point_text", ReplayPointTextInput), 0); }

}  // namespace
