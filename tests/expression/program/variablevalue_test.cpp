/*
 * Checks how an initial value is written, read and taken from a machine variable. A VariableValue
 * has the fields number, real and text, and the type code decides which of them counts: Format
 * picks one to write, while Parse and ParseAscii fill those of the family and leave the rest
 * alone. Set instead replaces the whole value. The round trip joins Format and Parse, so a change
 * to the text form has to be made on both sides.
 */
#include "expression/program/variablevalue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "expression/program/value_helpers.h"
#include "expression/values/var.h"

namespace {

TEST(VariableValueFormat, TextsByFamily) {
  struct Case {
    VariableValue value;
    uint32_t type;
    uint32_t dims;
    bool hex;
    const wchar_t* text;
  };
  // Characters such as 1 and 0xE9 become three octal digits, 0xE9 being 3 * 64 + 5 * 8 + 1 and so
  // \351; 0x141 is above 0xFF and stays. An octal escape ends after three digits, so a following
  // letter or digit cannot join it. Strings and one-dimensional char or byte arrays use text,
  // while two dimensions fall back to number. A whole real gets .0, and 1e20 is written out while
  // 1e30 has an exponent.
  const Case cases[] = {
      {NumberValue(7), 0x401, 0, false, L"1"},
      {NumberValue(0), 0x401, 0, true, L"0"},
      {NumberValue(-1), 0x420, 0, false, L"4294967295"},  // the 32 bits as unsigned
      {NumberValue(-1), 0x420, 0, true, L"0xffffffff"},
      {NumberValue(5), 0x408, 0, true, L"0x5"},
      {NumberValue(300), 0x10000420, 0, false, L"300"},
      {NumberValue(-12), 0x810, 0, false, L"-12"},
      {NumberValue(-12), 0x820, 0, true, L"0xfffffff4"},
      {NumberValue(42), 0x140, 0, false, L"42"},
      {NumberValue('A'), 0x208, 0, false, L"'A'"},
      {NumberValue('\n'), 0x208, 0, false, L"'\\n'"},
      {NumberValue('\''), 0x208, 0, false, L"'\\''"},
      {NumberValue(0x141), 0x208, 0, false, L"'\u0141'"},
      {NumberValue(1), 0x208, 2, false, L"'\\001'"},
      {TextValue(L"ab"), 0x208, 1, false, L"\"ab\""},  // a char array of one dimension is text
      {TextValue(L"say \"hi\"\t"), 0x20000208, 1, false, L"\"say \\\"hi\\\"\\t\""},
      {TextValue(L"x"), 0x20000208, 0, false, L"\"x\""},
      {TextValue(L"\x01"
                 L"a"),
       0x20000408, 1, false, L"\"\\001a\""},  // no hex escape to swallow the "a"
      {TextValue(L"\u00e9\u65e5"), 0x20000208, 1, false, L"\"\\351\u65e5\""},
      {TextValue(L"ab"), 0x408, 2, false, L"0"},  // two dimensions: a number
      {RealValue(2.0), 0x1020, 0, false, L"2.0"},
      {RealValue(3.25), 0x1020, 0, false, L"3.25"},
      {RealValue(0.5), 0x1020, 0, false, L"0.5"},
      {RealValue(-0.0), 0x1020, 0, false, L"-0.0"},
      {RealValue(1e-50), 0x1020, 0, false, L"1e-50"},
      {RealValue(1e30), 0x1020, 0, false, L"1e+30"},
      {RealValue(100000), 0x1020, 0, false, L"100000.0"},
      {RealValue(1e20), 0x1020, 0, false, L"100000000000000000000.0"},
      {RealValue(1.5e-7), 0x1020, 0, false, L"0.00000015"},
      {RealValue(-std::numeric_limits<double>::infinity()), 0x1020, 0, false, L"-inf"},
      {RealValue(0.1), 0x1020, 0, false, L"0.1"},
      {NumberValue(3), 0x2000, 0, false, L""},
      {NumberValue(3), 0, 0, false, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.Format(c.type, c.dims, c.hex), c.text) << std::hex << c.type << " " << c.text;
}

TEST(VariableValueParse, TextsByFamily) {
  VariableValue v = NumberValue(9);
  v.Parse(0x420, L"0x10");
  EXPECT_EQ(v.number, 16);
  v.Parse(0x408, L"0b101");
  EXPECT_EQ(v.number, 5);
  // A leading zero means octal here: 017 is 8 + 7 = 15.
  v.Parse(0x408, L"017");
  EXPECT_EQ(v.number, 15);
  // Unsigned types need the whole text to be a literal, while signed ones stop at the first
  // character that does not fit: 12z gives 0, but -42xyz gives -42.
  v.Parse(0x420, L"12z");  // not an integer literal
  EXPECT_EQ(v.number, 0);
  v.Parse(0x820, L"  -42xyz");
  EXPECT_EQ(v.number, -42);
  v.Parse(0x810, L"abc");
  EXPECT_EQ(v.number, 0);
  // Too large a number is held at the limit and does not wrap.
  v.Parse(0x820, L"99999999999");
  EXPECT_EQ(v.number, std::numeric_limits<int32_t>::max());

  VariableValue c = RealValue(1.5);
  c.Parse(0x208, L"'\\t'");
  EXPECT_EQ(c.number, 9);
  EXPECT_EQ(c.text, L"\t");
  EXPECT_EQ(c.real, 1.5);  // not the family's field
  // A char fills both number and text, but a string sets number back to 0, so the 9 of the tab
  // must not survive.
  c.Parse(0x20000208, L"\"hello\"");
  EXPECT_EQ(c.text, L"hello");
  EXPECT_EQ(c.number, 0);  // strings take no character

  VariableValue f = NumberValue(4);
  f.Parse(0x1020, L"-2.5e3");
  EXPECT_EQ(f.real, -2500.0);
  EXPECT_EQ(f.number, 4);
  // Type 0 has no family, so no field changes.
  f.Parse(0, L"12");
  EXPECT_EQ(f.number, 4);
}

// Reading the bytes of an ASCII text gives what reading the text gives, in
// every family, including the fields the family leaves as they were.
TEST(VariableValueParse, AsciiBytesReadAsTheText) {
  const uint32_t types[] = {0x408, 0x420, 0x20000408, 0x208,  0x20000208, 0x108,
                            0x810, 0x820, 0x1020,     0x1040, 0};
  const char* const texts[] = {"",      "0",           "-42",    "  17z", "0x10",   "0b101", "017",
                               "12z",   "99999999999", "-2.5e3", "1e-50", "inf",    "nan",   "'a'",
                               "'\\t'", "\"hi\\n\"",   "\"",     "abc",   "\"a\" ", "3.",    "0x1p4"};
  for (uint32_t type : types) {
    for (const char* text : texts) {
      VariableValue before;
      // The three fields start with values other than the defaults, so a field that one reader
      // changes and the other leaves alone shows up.
      before.number = 7;
      before.real = 1.5;
      before.text = L"kept";
      VariableValue expected = before, got = before;
      const std::string bytes = text;
      // Widening byte by byte gives the right characters because the texts are ASCII.
      expected.Parse(type, std::wstring(bytes.begin(), bytes.end()));
      got.ParseAscii(type, bytes);
      // The bits of the float, so that a NaN compares as itself.
      EXPECT_EQ(got.number, expected.number) << std::hex << type << " " << text;
      EXPECT_EQ(std::bit_cast<uint64_t>(got.real), std::bit_cast<uint64_t>(expected.real))
          << std::hex << type << " " << text;
      EXPECT_EQ(got.text, expected.text) << std::hex << type << " " << text;
    }
  }
}

// Every text Format writes reads back as the same value.
TEST(VariableValueParse, RoundTrips) {
  struct Case {
    VariableValue value;
    uint32_t type;
    uint32_t dims;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  // A row must hold what its text can carry: a bool is written as 1 even for 7, so the row uses 1.
  // The reals 1.0 / 3.0, denorm_min and the largest double come back equal only if Format writes
  // enough digits.
  const Case cases[] = {
      {NumberValue(-1), 0x420, 0},
      {NumberValue(int32_t(0x80000000)), 0x420, 0},
      {NumberValue(255), 0x408, 0},
      {NumberValue(1), 0x401, 0},
      {NumberValue(-2147483647 - 1), 0x820, 0},
      {NumberValue(-5), 0x810, 0},
      {NumberValue(0x10000420), 0x10000420, 0},
      {NumberValue('z'), 0x208, 0},
      {NumberValue(0xE9), 0x208, 0},
      {NumberValue(0), 0x208, 0},
      {RealValue(1e-50), 0x1020, 0},
      {RealValue(1.0 / 3.0), 0x1020, 0},
      {RealValue(-123456.789), 0x1020, 0},
      {RealValue(tiny), 0x1020, 0},
      {RealValue(std::numeric_limits<double>::max()), 0x1020, 0},
      {RealValue(std::numeric_limits<double>::infinity()), 0x1020, 0},
      {RealValue(2.0), 0x1020, 0},
      {TextValue(L"line\nnext \"q\" \\ end"), 0x20000208, 1},
      {TextValue(L"\u00e9\u65e5\U0001F600"), 0x20000208, 1},
      {TextValue(L"\x01"
                 L"a\x7f\x80\xff"),
       0x20000408, 1},  // a byte array
      {TextValue(L""), 0x20000408, 1},
  };
  for (const Case& c : cases) {
    const std::wstring text = c.value.Format(c.type, c.dims, false);
    VariableValue back;
    back.Parse(c.type, text);
    if (c.type == 0x208) back.text.clear();  // a char also keeps its text
    EXPECT_EQ(back, c.value) << text;
  }
  // A NaN is not equal to itself, so it cannot be a row of the table above.
  VariableValue nan;
  nan.Parse(0x1020, RealValue(std::nan("")).Format(0x1020, 0, false));
  EXPECT_TRUE(std::isnan(nan.real));
}

TEST(VariableValueSet, FromMachineVariables) {
  VariableValue v = NumberValue(3);
  v.text = L"old";
  // The old number and text must be gone afterwards, which the comparison with a fresh RealValue
  // shows.
  v.Set(BVE_Var(-2.5));
  EXPECT_EQ(v, RealValue(-2.5));

  // 0xFFFFFFF0 is 2^32 - 16, so the same bits read as int32_t are -16.
  v.Set(BVE_Var(uint32_t(0xFFFFFFF0u)));
  EXPECT_EQ(v, NumberValue(-16));
  v.Set(BVE_Var(int32_t(-7)));
  EXPECT_EQ(v, NumberValue(-7));
  v.Set(BVE_Var('q'));
  EXPECT_EQ(v, NumberValue('q'));

  v.Set(BVE_Var(std::string("h\xc3\xa9llo")));  // text in UTF-8
  EXPECT_EQ(v, TextValue(L"h\u00e9llo"));

  BVE_Var bytes;
  // 0xFF does not occur in UTF-8, so these bytes must not be decoded like the string above; each
  // becomes the character with its own number.
  bytes.InitBytes(0x408, "\x01\xff\x41", 3);
  v.Set(bytes);
  EXPECT_EQ(v, TextValue(L"\x01\xff"
                         L"A"));  // bytes one to one

  BVE_Var grid(0x810, 0u);
  grid.AddDimension(3);
  v.Set(grid);  // an array of another type keeps the defaults
  EXPECT_EQ(v, VariableValue());
  v.Set(BVE_Var());
  EXPECT_EQ(v, VariableValue());
}

}  // namespace
