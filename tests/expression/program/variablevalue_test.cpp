#include "expression/program/variablevalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expression/bve_var.h"

namespace {

VariableValue Number(int32_t n) {
  VariableValue v;
  v.number = n;
  return v;
}
VariableValue Real(double d) {
  VariableValue v;
  v.real = d;
  return v;
}
VariableValue Text(const std::wstring& t) {
  VariableValue v;
  v.text = t;
  return v;
}

TEST(VariableValueFormat, TextsByFamily) {
  struct Case {
    VariableValue value;
    uint32_t type;
    uint32_t dims;
    bool hex;
    const wchar_t* text;
  };
  const Case cases[] = {
      {Number(7), 0x401, 0, false, L"1"},
      {Number(0), 0x401, 0, true, L"0"},
      {Number(-1), 0x420, 0, false, L"4294967295"},  // the 32 bits as unsigned
      {Number(-1), 0x420, 0, true, L"0xffffffff"},
      {Number(5), 0x408, 0, true, L"0x5"},
      {Number(300), 0x10000420, 0, false, L"300"},
      {Number(-12), 0x810, 0, false, L"-12"},
      {Number(-12), 0x820, 0, true, L"0xfffffff4"},
      {Number(42), 0x140, 0, false, L"42"},
      {Number('A'), 0x208, 0, false, L"'A'"},
      {Number('\n'), 0x208, 0, false, L"'\\n'"},
      {Number('\''), 0x208, 0, false, L"'\\''"},
      {Number(0x141), 0x208, 0, false, L"'\u0141'"},
      {Number(1), 0x208, 2, false, L"'\\001'"},
      {Text(L"ab"), 0x208, 1, false, L"\"ab\""},  // a char array of one dimension is text
      {Text(L"say \"hi\"\t"), 0x20000208, 1, false, L"\"say \\\"hi\\\"\\t\""},
      {Text(L"x"), 0x20000208, 0, false, L"\"x\""},
      {Text(L"\x01" L"a"), 0x20000408, 1, false, L"\"\\001a\""},  // no hex escape to swallow the "a"
      {Text(L"\u00e9\u65e5"), 0x20000208, 1, false, L"\"\\351\u65e5\""},
      {Text(L"ab"), 0x408, 2, false, L"0"},  // two dimensions: a number
      {Real(2.0), 0x1020, 0, false, L"2.0"},
      {Real(3.25), 0x1020, 0, false, L"3.25"},
      {Real(0.5), 0x1020, 0, false, L"0.5"},
      {Real(-0.0), 0x1020, 0, false, L"-0.0"},
      {Real(1e-50), 0x1020, 0, false, L"1e-50"},
      {Real(1e30), 0x1020, 0, false, L"1e+30"},
      {Real(100000), 0x1020, 0, false, L"100000.0"},
      {Real(1e20), 0x1020, 0, false, L"100000000000000000000.0"},
      {Real(1.5e-7), 0x1020, 0, false, L"0.00000015"},
      {Real(-std::numeric_limits<double>::infinity()), 0x1020, 0, false, L"-inf"},
      {Real(0.1), 0x1020, 0, false, L"0.1"},
      {Number(3), 0x2000, 0, false, L""},
      {Number(3), 0, 0, false, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.value.Format(c.type, c.dims, c.hex), c.text) << std::hex << c.type << " " << c.text;
}

TEST(VariableValueParse, TextsByFamily) {
  VariableValue v = Number(9);
  v.Parse(0x420, L"0x10");
  EXPECT_EQ(v.number, 16);
  v.Parse(0x408, L"0b101");
  EXPECT_EQ(v.number, 5);
  v.Parse(0x408, L"017");
  EXPECT_EQ(v.number, 15);
  v.Parse(0x420, L"12z");  // not an integer literal
  EXPECT_EQ(v.number, 0);
  v.Parse(0x820, L"  -42xyz");
  EXPECT_EQ(v.number, -42);
  v.Parse(0x810, L"abc");
  EXPECT_EQ(v.number, 0);
  v.Parse(0x820, L"99999999999");
  EXPECT_EQ(v.number, std::numeric_limits<int32_t>::max());

  VariableValue c = Real(1.5);
  c.Parse(0x208, L"'\\t'");
  EXPECT_EQ(c.number, 9);
  EXPECT_EQ(c.text, L"\t");
  EXPECT_EQ(c.real, 1.5);  // not the family's field
  c.Parse(0x20000208, L"\"hello\"");
  EXPECT_EQ(c.text, L"hello");
  EXPECT_EQ(c.number, 0);  // strings take no character

  VariableValue f = Number(4);
  f.Parse(0x1020, L"-2.5e3");
  EXPECT_EQ(f.real, -2500.0);
  EXPECT_EQ(f.number, 4);
  f.Parse(0, L"12");
  EXPECT_EQ(f.number, 4);
}

// Every text Format writes reads back as the same value.
TEST(VariableValueParse, RoundTrips) {
  struct Case {
    VariableValue value;
    uint32_t type;
    uint32_t dims;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      {Number(-1), 0x420, 0},
      {Number(int32_t(0x80000000)), 0x420, 0},
      {Number(255), 0x408, 0},
      {Number(1), 0x401, 0},
      {Number(-2147483647 - 1), 0x820, 0},
      {Number(-5), 0x810, 0},
      {Number(0x10000420), 0x10000420, 0},
      {Number('z'), 0x208, 0},
      {Number(0xE9), 0x208, 0},
      {Number(0), 0x208, 0},
      {Real(1e-50), 0x1020, 0},
      {Real(1.0 / 3.0), 0x1020, 0},
      {Real(-123456.789), 0x1020, 0},
      {Real(tiny), 0x1020, 0},
      {Real(std::numeric_limits<double>::max()), 0x1020, 0},
      {Real(std::numeric_limits<double>::infinity()), 0x1020, 0},
      {Real(2.0), 0x1020, 0},
      {Text(L"line\nnext \"q\" \\ end"), 0x20000208, 1},
      {Text(L"\u00e9\u65e5\U0001F600"), 0x20000208, 1},
      {Text(L"\x01" L"a\x7f\x80\xff"), 0x20000408, 1},  // a byte array
      {Text(L""), 0x20000408, 1},
  };
  for (const Case& c : cases) {
    const std::wstring text = c.value.Format(c.type, c.dims, false);
    VariableValue back;
    back.Parse(c.type, text);
    if (c.type == 0x208) back.text.clear();  // a char also keeps its text
    EXPECT_EQ(back, c.value) << text;
  }
  VariableValue nan;
  nan.Parse(0x1020, Real(std::nan("")).Format(0x1020, 0, false));
  EXPECT_TRUE(std::isnan(nan.real));
}

TEST(VariableValueSet, FromMachineVariables) {
  VariableValue v = Number(3);
  v.text = L"old";
  v.Set(BVE_Var(-2.5));
  EXPECT_EQ(v, Real(-2.5));

  v.Set(BVE_Var(uint32_t(0xFFFFFFF0u)));
  EXPECT_EQ(v, Number(-16));
  v.Set(BVE_Var(int32_t(-7)));
  EXPECT_EQ(v, Number(-7));
  v.Set(BVE_Var('q'));
  EXPECT_EQ(v, Number('q'));

  v.Set(BVE_Var(std::string("h\xc3\xa9llo")));  // text in UTF-8
  EXPECT_EQ(v, Text(L"h\u00e9llo"));

  BVE_Var bytes;
  bytes.InitBytes(0x408, "\x01\xff\x41", 3);
  v.Set(bytes);
  EXPECT_EQ(v, Text(L"\x01\xff" L"A"));  // bytes one to one

  BVE_Var grid(0x810, 0u);
  grid.AddDimension(3);
  v.Set(grid);  // an array of another type keeps the defaults
  EXPECT_EQ(v, VariableValue());
  v.Set(BVE_Var());
  EXPECT_EQ(v, VariableValue());
}

}  // namespace
