/*
 * Checks the conversions between numeric type codes and their texts: the short letter form of
 * archives, C type names and names in the interface language. In these cases a code is a set of
 * bits, with the size in the low byte, the family above it and flags at the top, such as
 * 0x40000000 for by reference. The tables are walked with EXPECT, so a failing row does not stop
 * the others. The interface names come through a lookup function that the TypeNames fixture sets
 * and clears around its tests.
 */
#include "expression/program/typecodes.h"

#include <gtest/gtest.h>

#include "support/texts.h"

namespace {

// ---- archive text -----------------------------------------------------------

TEST(TypeCodeText, LetterFormBothWays) {
  struct Case {
    uint32_t type;
    const char* text;
  };
  // These rows hold in both directions. 0x810 is the signed family bit 0x800 with 0x10, that is 16
  // bits, hence s16. The flag 0x40000000 adds the star, 0x20000000 turns c8 into T8, and
  // 0x10000000 turns u32 into h32.
  const Case cases[] = {
      {0x408, "u8"},  {0x810, "s16"},       {0x820, "s32"},      {0x410, "u16"},       {0x420, "u32"},
      {0x401, "b1"},  {0x1020, "f32"},      {0x208, "c8"},       {0x20000208, "T8"},   {0x10000420, "h32"},
      {0x140, "i64"}, {0x40000810, "s16*"}, {0x60000208, "T8*"}, {0x50000420, "h32*"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypeCodeToText(c.type), c.text) << std::hex << c.type;
    EXPECT_EQ(TypeCodeFromText(c.text), c.type) << c.text;
    const std::string narrow = c.text;
    EXPECT_EQ(TypeCodeFromWideText(std::wstring(narrow.begin(), narrow.end())), c.type);
  }
  EXPECT_EQ(TypeCodeToText(0), "v0");
  EXPECT_EQ(TypeCodeToText(0x2000), "v0");  // no family letter
}

TEST(TypeCodeText, OlderKeywordsAndOddTexts) {
  struct Case {
    const char* text;
    uint32_t type;
  };
  // The number is combined with the family bit by OR, not by addition: 9999 is 0x270F and already
  // has bit 0x400, so u9999 stays 0x270F, while 12345 is 0x3039 and becomes 0x3439. A family
  // letter needs a digit after it: u gives 0, u0 gives 0x400.
  const Case cases[] = {
      {"void", 0},
      {"ubyte", 0x408},
      {"sint", 0x810},
      {"string", 0x20000208},
      {"handle", 0x10000420},
      {"float", 0x1020},
      {"slong", 0x820},
      {"bool", 0x401},
      {"uint", 0x410},
      {"ulong", 0x420},
      // Keywords compare exactly: a capital first letter is no family letter.
      {"Float", 0},
      {"UBYTE", 0},
      {"String", 0},
      // Short or empty texts.
      {"", 0},
      {"u", 0},
      {"*", 0},
      {"u*", 0},
      // Digits up to the first other character; an unknown letter has no family.
      {"u8x", 0x408},
      {"x8", 0x8},
      {"s16**", 0x40000810},
      // Sizes are decimal, a leading zero too; no hexadecimal.
      {"u0", 0x400},
      {"u010", 0x40A},
      {"s0x10", 0x800},
      {"u9999", 0x270F},
      {"u12345", 0x3439},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeCodeFromText(c.text), c.type) << c.text;
}

// ---- C types ----------------------------------------------------------------

TEST(CTypes, NamesOfTypeCodes) {
  struct Case {
    uint32_t type;
    int32_t depth;
    bool pointer;
    const wchar_t* text;
  };
  // Depth and pointer decide the star together: a negative depth gives it even with pointer false,
  // a positive depth needs pointer true, and depth 0 leaves it out. The handle flag does not
  // change the name, so 0x10000420 is BV_UINT32.
  const Case cases[] = {
      {0, 0, false, L"void"},
      {0x401, 0, false, L"BV_BOOL"},
      {0x810, 0, false, L"BV_SINT16"},
      {0x140, 0, false, L"BV_SINT64"},
      {0x408, 0, false, L"BV_UINT8"},
      {0x10000420, 0, false, L"BV_UINT32"},
      {0x208, 0, false, L"BV_CHAR"},
      {0x20000208, 20, false, L"BV_CHAR"},
      {0x20000208, 20, true, L"BV_CHAR*"},
      {0x1020, -1, false, L"BV_FLOAT*"},
      {0x1020, 0, true, L"BV_FLOAT"},
      {0x2000, 0, false, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(CTypeName(c.type, c.depth, c.pointer), c.text) << std::hex << c.type;
  EXPECT_EQ(CTypeOfVar(0x20000208), L"BV_CHAR");
  EXPECT_EQ(CTypeOfVar(0x420), L"BV_UINT32");
  EXPECT_EQ(DefaultDimension(0x20000408), 20u);
  EXPECT_EQ(DefaultDimension(0x408), 0u);
}

TEST(CTypes, TypeFromCNameAliases) {
  struct Case {
    const wchar_t* name;
    uint32_t type;
  };
  // Case is ignored and a double space inside a name is accepted. This is no inverse of CTypeName:
  // BV_UINT8* gives the string type 0x20000208. An int has 16 bits here, a long 32.
  const Case cases[] = {
      {L"char", 0x208},  // the char list comes before the string list
      {L"BV_CHAR", 0x208},
      {L"byte", 0x408},
      {L"BV_SINT8", 0x808},
      {L"Bool", 0x401},
      {L"int", 0x810},
      {L"signed short", 0x810},
      {L"BV_SINT", 0x810},
      {L"long", 0x820},
      {L"unsigned  Int", 0x410},
      {L"UNSIGNED SHORT", 0x410},
      {L"ulong", 0x420},
      {L"unsigned long", 0x420},
      {L"float", 0x1020},
      {L"char *", 0x20000208},
      {L"string", 0x20000208},
      {L"BV_UINT8*", 0x20000208},
      {L"handle", 0x10000420},
      {L"void", 0},
      {L"double", 0},
      {L"", 0},
      {L"|", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeFromCName(c.name), c.type) << c.name;
}

TEST(CTypes, VariableTypeList) {
  const uint32_t expected[] = {0x401, 0x408, 0x810, 0x410, 0x820, 0x420, 0x1020, 0x20000208, 0x10000420};
  ASSERT_EQ(bve::kVariableTypeCount, 9);
  // Position and code are checked in both directions, so reordering the list fails here. Positions
  // outside 0 to 8 give 0, and a code that is not listed gives -1.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(bve::VariableTypeAt(i), expected[i]);
    EXPECT_EQ(bve::VariableTypeIndex(expected[i]), i);
  }
  EXPECT_EQ(bve::VariableTypeAt(-1), 0u);
  EXPECT_EQ(bve::VariableTypeAt(9), 0u);
  EXPECT_EQ(bve::VariableTypeIndex(0x208), -1);
}

// ---- names from the interface language ----------------------------------------

class TypeNames : public ::testing::Test {
 protected:
  // The lookup stays installed once set, so TearDown has to clear it for the tests that follow.
  void SetUp() override { SetStringLookup(&IdText); }
  void TearDown() override { SetStringLookup(nullptr); }
};

TEST_F(TypeNames, DisplayNames) {
  const int32_t dims[] = {3, 0, 5};
  struct Case {
    uint32_t type;
    bool arrow;
    uint32_t dimCount;
    const int32_t* dims;
    const wchar_t* text;
  };
  // A size of 0 gives empty brackets, so {3, 0, 5} reads [3][][5], and a count with null dims
  // gives one empty pair per dimension. The arrow comes from the argument or from flag 0x40000000.
  const Case cases[] = {
      {0, false, 0, nullptr, L"#20145"},
      {0x208, false, 0, nullptr, L"#20146"},
      {0x408, false, 0, nullptr, L"#20146"},
      {0x20000208, false, 0, nullptr, L"#20148"},
      {0x840, false, 0, nullptr, L"#20433"},
      {0x10000420, false, 0, nullptr, L"#20907"},
      {0x20000000, false, 0, nullptr, L"#20976"},
      {0x20000408, false, 0, nullptr, L"#20146[]"},   // array mark of an unnamed array type
      {0x40000810, false, 0, nullptr, L"<- #20147"},  // the by-reference flag
      {0x810, true, 0, nullptr, L"<- #20147"},
      {0x20000408, false, 3, dims, L"#20146[3][][5]"},
      {0x408, false, 2, nullptr, L"#20146[][]"},
      {0x1234, false, 1, dims, L"[3]"},  // no name
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypeDisplayName(c.type, c.arrow, c.dimCount, c.dims), c.text) << std::hex << c.type;
  EXPECT_EQ(TypeCodeText(0x1020, false), L"#20212");
}

TEST_F(TypeNames, Descriptions) {
  EXPECT_EQ(TypeDescriptionId(0x1020), L"#20360");
  EXPECT_EQ(TypeDescriptionId(0x20000208), L"#20150");
  EXPECT_EQ(TypeDescriptionId(0x408), L"#20151");
  EXPECT_EQ(TypeDescriptionId(0x20000408), L"#20151");
  EXPECT_EQ(TypeDescriptionId(0x20000000), L"#20975");
  EXPECT_EQ(TypeDescriptionId(0x10000000), L"<>");
  EXPECT_EQ(TypeDescriptionId(0), L"<>");
}

}  // namespace
