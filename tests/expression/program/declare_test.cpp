/*
 * Checks how the text of a declaration, such as "grid[3][4]", becomes a variable with a name,
 * dimensions and a buffer. The two scanners are tested first by themselves: one measures the name,
 * the other one token between brackets. BVE_DeclareVar is then run on whole texts, good and bad,
 * and the remaining tests cover the creating functions, which take sizes as numbers or wrap the
 * same kind of text. A failed declaration is not empty: it keeps the name and dimensions read
 * before the fault, and the tables fix exactly how much.
 */
#include "expression/program/declare.h"

#include <gtest/gtest.h>

#include <vector>

#include "expression/values/types.h"

namespace {

TEST(ScanNameLength, NamesMembersAndPorts) {
  struct Case {
    const wchar_t* text;
    size_t full;   // plain flag clear
    size_t plain;  // plain flag set
  };
  // A point counts only when something valid follows it: a name after a name, digits after a port.
  // So "main.3" stops at 4 and "$PORTA.b" at 6, while "$PORTA.3" takes all 8. Only one point is
  // taken, and with the plain flag set neither points nor ports are.
  const Case cases[] = {
      {L"count", 5, 5},  {L"_a1[3]", 3, 3}, {L"main.x", 6, 4},   {L"main.x2+1", 7, 4}, {L"main.", 4, 4},
      {L"main.3", 4, 4}, {L"$PORTA", 6, 0}, {L"$PORTA.3", 8, 0}, {L"$PORTA.b", 6, 0},  {L"$3", 0, 0},
      {L"3abc", 0, 0},   {L"", 0, 0},       {L"a.b.c", 3, 1},    {L"x\u00e9", 1, 1},   {L"$_p1.12]", 7, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanNameLength(c.text, false), c.full) << c.text;
    EXPECT_EQ(ScanNameLength(c.text, true), c.plain) << c.text;
  }
}

TEST(ScanDimensionToken, IntegerTokens) {
  struct Case {
    const wchar_t* text;
    size_t length;
    const wchar_t* terminal;
  };
  // The longest valid prefix is taken, not the whole run of characters: "0b102" ends before the 2,
  // "09" is an octal 0 followed by something else, and "0x]" is just the 0. "1.]" gives the
  // integer 1, since a float needs a digit after its point.
  const Case cases[] = {
      {L"12]", 2, L"integer"},   {L"0x1F]", 4, L"integer"}, {L"0XaG", 3, L"integer"},
      {L"0b102", 4, L"integer"}, {L"017]", 3, L"integer"},  {L"09", 1, L"integer"},
      {L"0x]", 1, L"integer"},   {L"0", 1, L"integer"},     {L"1.5]", 3, L"float"},
      {L".5", 2, L"float"},      {L"1.]", 1, L"integer"},   {L"x", 1, L"name"},
      {L"]", 1, L"]"},           {L" 3", 0, L""},           {L"", 0, L""},
  };
  for (const Case& c : cases) {
    // Starts with junk to show that the terminal is overwritten even when nothing is scanned and
    // the length is 0.
    std::wstring terminal = L"junk";
    EXPECT_EQ(bve::ScanDimensionToken(c.text, terminal), c.length) << c.text;
    EXPECT_EQ(terminal, c.terminal) << c.text;
  }
}

std::vector<uint32_t> DimsOf(const BVE_Var& v) {
  std::vector<uint32_t> dims;
  for (uint32_t k = 0; k < v.DimCount(); ++k) dims.push_back(v.Dim(k));
  return dims;
}

TEST(DeclareVar, Declarations) {
  struct Case {
    const wchar_t* text;
    uint32_t type;
    bool plain;
    bool ok;
    const wchar_t* name;
    std::vector<uint32_t> dims;
  };
  // Dimensions must be integers above zero, with no space before them. The array type's default of
  // 20 holds only until a dimension is given: "buf[0x10]" has {16}, not {20, 16}. A refused
  // dimension is not stored but earlier ones stay, so "big" keeps its first 100000 and "nine" the
  // eight that a variable can have. 4294967296 is 2^32, one more than 32 bits hold.
  const Case cases[] = {
      {L"count", 0x810, false, true, L"count", {}},
      {L"text", 0x20000208, false, true, L"text", {20}},  // an array type's default dimension
      {L"grid[3][4]", 0x408, false, true, L"grid", {3, 4}},
      {L"buf[0x10]", 0x20000208, false, true, L"buf", {16}},
      {L"buf[0X10]", 0x408, false, true, L"buf", {16}},
      {L"b[0b11][010]", 0x408, false, true, L"b", {3, 8}},
      {L"main.x[2]", 0x820, false, true, L"main.x", {2}},
      {L"$PORTA.3", 0x420, false, true, L"$PORTA.3", {}},
      {L"zero[0]", 0x408, false, false, L"zero", {}},
      {L"neg[-1]", 0x408, false, false, L"neg", {}},
      {L"f[1.5]", 0x408, false, false, L"f", {}},
      {L"open[3", 0x408, false, false, L"open", {3}},
      {L"gap[ 3]", 0x408, false, false, L"gap", {}},
      {L"x y", 0x408, false, false, L"x", {}},
      {L"a[2]b", 0x408, false, false, L"a", {2}},
      {L"huge[4294967296]", 0x408, false, false, L"huge", {}},
      {L"big[100000][100000]", 0x408, false, false, L"big", {100000}},  // past the size limit
      {L"nine[1][1][1][1][1][1][1][1][1]", 0x408, false, false, L"nine", {1, 1, 1, 1, 1, 1, 1, 1}},
      {L"main.x", 0x408, true, false, L"main", {}},
      {L"", 0x408, false, false, L"", {}},
      {L"9x", 0x408, false, false, L"", {}},
  };
  for (const Case& c : cases) {
    BVE_Var v;
    EXPECT_EQ(BVE_DeclareVar(v, 0x20000003, c.text, c.type, c.plain), c.ok) << c.text;
    EXPECT_EQ(v.Name(), c.name) << c.text;
    EXPECT_EQ(DimsOf(v), c.dims) << c.text;
    // Without a name there is nothing further to compare, so the identifier, type and buffer are
    // checked only for texts that gave one.
    if (*c.name) {
      EXPECT_EQ(v.Id(), 0x20000003u) << c.text;
      EXPECT_EQ(v.Type(), c.type) << c.text;
      // Holds for failed declarations too: the buffer matches whichever dimensions were kept.
      EXPECT_EQ(v.Buffer().Count(), v.GetElementCount()) << c.text;
    }
  }
}

// The 0x40000000 bit of the type code is moved into the flags, so the stored type is plain 0x810.
TEST(DeclareVar, ByReferenceFlag) {
  BVE_Var v;
  ASSERT_TRUE(BVE_DeclareVar(v, 0x40000001, L"arg", 0x40000810, false));
  EXPECT_EQ(v.Type(), 0x810u);
  EXPECT_EQ(v.Flags(), bve::kVarByRef);
}

TEST(CreateVar, DataSizedAndNew) {
  BVE_Var s = BVE_CreateVar(L"s", 0x20000208, true);
  EXPECT_EQ(s.Name(), L"s");
  EXPECT_EQ(DimsOf(s), std::vector<uint32_t>{20});

  // A size of 0 is skipped without ending the list: {5, 0, 3} gives 5 by 3, or 15 elements. With a
  // count of 2 only the 5 is left.
  const int32_t sizes[] = {5, 0, 3};
  BVE_Var a = BVE_CreateVarData(0x20000208, 3, sizes);
  EXPECT_TRUE(a.Name().empty());
  EXPECT_EQ(DimsOf(a), (std::vector<uint32_t>{5, 3}));  // the first replaces the default 20
  EXPECT_EQ(a.Buffer().Count(), 15u);
  BVE_Var b = BVE_CreateVarData(0x408, 2, sizes);
  EXPECT_EQ(DimsOf(b), std::vector<uint32_t>{5});
  const int32_t tooMany[] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  // Sizes past the eighth are dropped and the variable is still made.
  EXPECT_EQ(BVE_CreateVarData(0x408, 10, tooMany).DimCount(), 8u);

  BVE_Var c = BVE_CreateVarSized(7, 0x20000208, 64);
  EXPECT_EQ(DimsOf(c), std::vector<uint32_t>{64});
  EXPECT_EQ(c.Id(), 7u);
  EXPECT_TRUE(c.Name().empty());
  // A size of 0 means none given: the plain type then has no dimension, and the array type falls
  // back to 20.
  EXPECT_EQ(DimsOf(BVE_CreateVarSized(0, 0x408, 4)), std::vector<uint32_t>{4});
  EXPECT_TRUE(DimsOf(BVE_CreateVarSized(0, 0x408, 0)).empty());
  EXPECT_EQ(DimsOf(BVE_CreateVarSized(0, 0x20000208, 0)), std::vector<uint32_t>{20});

  std::unique_ptr<BVE_Var> n = BVE_NewVar(0x20000001, L"main.buf[4]", 0x408);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Name(), L"buf");  // the owner part is dropped
  EXPECT_EQ(DimsOf(*n), std::vector<uint32_t>{4});
  // The result is not null even though "[0]" is refused, so a caller cannot take a pointer as a
  // sign that the whole text was good.
  std::unique_ptr<BVE_Var> partial = BVE_NewVar(0, L"bad[0]", 0x408);
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Name(), L"bad");
}

}  // namespace
