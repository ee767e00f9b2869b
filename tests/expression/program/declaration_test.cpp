// C texts of flowchart variables: declaration and "#define" lines, size
// defines, C names and type descriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/program/value_helpers.h"
#include "expression/program/variable.h"

namespace {

// One variable in table form, which Make turns into a Variable; the tables below give only what
// differs between cases.
struct Decl {
  const wchar_t* name;  // may carry an owner: "main.x"
  uint32_t type;
  std::vector<int32_t> dims;
  int init;  // 0 none, 1 initial value, 2 constant
  VariableValue value;
  const wchar_t* description;
};

// Dimensions and value are set after the type. The text "typed" goes along with every initial
// value or constant, so a declaration that showed it would have used the source text in place of
// the value.
Variable Make(const Decl& d) {
  Variable v;
  v.SetName(d.name, false);
  v.SetTypeCode(d.type);
  v.SetDimCount(uint32_t(d.dims.size()));
  for (size_t i = 0; i < d.dims.size(); ++i) v.SetDim(uint32_t(i), d.dims[i]);
  if (d.init == 1) v.SetInitValue(d.value, L"typed");
  if (d.init == 2) v.SetConstValue(d.value, L"typed");
  v.SetDescription(d.description);
  return v;
}

TEST(VariableDeclaration, Lines) {
  struct Case {
    Decl decl;
    const wchar_t* line;
  };
  // A name without an owner is a global and gets BV_GLOBAL; one owned by a macro does not, and a
  // port gives no line at all. Numbers follow the type: signed 5 is written (5), unsigned 5 is
  // (0x5), and 3 in the 0x401 type becomes (1). A string array takes its size define as its
  // length, and a string return value is declared with a pointer star.
  const Case cases[] = {
      {{L"$PORTA", 0x420, {}, 0, {}, L""}, L""},
      {{L"count", 0x810, {}, 0, {}, L""}, L"BV_GLOBAL BV_SINT16 QVV_COUNT;\n"},
      {{L"main.count", 0x810, {}, 0, {}, L""}, L"BV_SINT16 QVL_COUNT;\n"},
      {{L"lim", 0x420, {}, 1, NumberValue(200), L""}, L"BV_GLOBAL BV_UINT32 QVV_LIM = (0xc8);\n"},
      {{L"t", 0x1020, {}, 1, RealValue(1e-50), L""}, L"BV_GLOBAL BV_FLOAT QVV_T = (1e-50);\n"},
      {{L"s", 0x20000208, {20}, 1, TextValue(L"hi"), L""}, L"BV_GLOBAL BV_CHAR QVV_S[QVVsz_S] = \"hi\";\n"},
      {{L"grid", 0x408, {3, 4}, 0, {}, L"cells"}, L"BV_GLOBAL BV_UINT8 QVV_GRID[3][4]; // cells\n"},
      {{L"main.Return", 0x20000208, {20}, 0, {}, L""}, L"BV_CHAR *QVR_RETVAL[QVRsz_RETVAL];\n"},
      {{L"main.name", 0x20000208, {20}, 0, {}, L""}, L"BV_CHAR QVL_NAME[QVLsz_NAME];\n"},
      {{L"FIVE", 0x810, {}, 2, NumberValue(5), L""}, L"#define QVV_FIVE (5)\n"},
      {{L"UFIVE", 0x408, {}, 2, NumberValue(5), L""}, L"#define QVV_UFIVE (0x5)\n"},
      {{L"HELLO", 0x20000208, {}, 2, TextValue(L"hello"), L"greeting"},
       L"#define QVV_HELLO \"hello\" // greeting\n"},
      {{L"ON", 0x401, {}, 2, NumberValue(3), L"a */ b\\"}, L"#define QVV_ON (1) // a +/ b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Make(c.decl).GetDeclaration(nullptr, L""), c.line) << c.line;
}

// Nothing in a description may end the comment early or reach the next line.
TEST(VariableDeclaration, CommentsStayOnTheirLine) {
  // The "?\?/" spelling keeps the test's own source free of a trigraph, which would stand for a
  // backslash.
  const wchar_t* descriptions[] = {
      L"two\nlines",    L"three\r\nlines\rhere",
      L"ends in \\",    L"ends in \\  \t",
      L"back\\\nslash", L"tri?\?/",
      L"/* open",       L"close */",
      L"*/*/",          L"*//*",
  };
  for (const wchar_t* d : descriptions) {
    // Both kinds of line carry the comment: a variable's declaration and a constant's "#define".
    for (int init : {0, 2}) {
      const std::wstring line = Make({L"x", 0x810, {}, init, NumberValue(1), d}).GetDeclaration(nullptr, L"");
      ASSERT_FALSE(line.empty());
      // The first line break found must be the last character, so there is exactly one, even for
      // descriptions that hold several.
      EXPECT_EQ(line.find_first_of(L"\r\n"), line.size() - 1) << d;
      const std::wstring body = line.substr(0, line.size() - 1);
      EXPECT_EQ(body.find(L"*/"), std::wstring::npos) << d;
      EXPECT_EQ(body.find(L"/*"), std::wstring::npos) << d;
      // A backslash at the end of a "//" comment joins the next line to it, which would swallow
      // the following declaration.
      EXPECT_NE(body.back(), L'\\') << d;
      // Spaces after a backslash do not reliably prevent that joining, so the end has to be
      // trimmed of both.
      EXPECT_NE(body.back(), L' ') << d;
      EXPECT_NE(body.substr(body.size() - 3), L"?\?/") << d;
    }
  }
  EXPECT_EQ(bve::CommentSafeText(L"two\nlines \\\n"), L"two lines");
  // Trimming repeats until neither a space nor a backslash is left at the end, so this text
  // shrinks to nothing.
  EXPECT_EQ(bve::CommentSafeText(L"\\ \\"), L"");
}

TEST(VariableDeclaration, SizeDefines) {
  struct Case {
    Decl decl;
    const wchar_t* define;
  };
  // Only the first dimension counts: {8, 2} gives 8. A string constant has no dimensions and gives
  // its length, 5 for hello; numbers and plain scalars give no define.
  const Case cases[] = {
      {{L"buf", 0x408, {8, 2}, 0, {}, L""}, L"#define QVVsz_BUF 8\n"},
      {{L"main.s", 0x20000208, {20}, 0, {}, L""}, L"#define QVLsz_S 20\n"},
      {{L"HELLO", 0x20000208, {}, 2, TextValue(L"hello"), L""}, L"#define QVVsz_HELLO 5\n"},
      {{L"FIVE", 0x810, {}, 2, NumberValue(5), L""}, L""},
      {{L"plain", 0x810, {}, 0, {}, L""}, L""},
  };
  for (const Case& c : cases) {
    Variable v = Make(c.decl);
    // Replaces the text "typed" that Make stored with the quoted source form a real string
    // constant would have.
    if (c.decl.init == 2 && c.decl.type == 0x20000208) v.SetConstValue(c.decl.value, L"\"hello\"");
    EXPECT_EQ(v.GetSizeDefine(nullptr, L""), c.define) << c.define;
  }
  Variable v = Make({L"main.s", 0x20000208, {20}, 0, {}, L""});
  // The size passed in takes the place of the variable's own 20, and the suffix goes to the end of
  // the name. A size of 0 gives no define.
  EXPECT_EQ(v.GetSizeDefineFor(nullptr, L"", L"", 16, 2), L"#define QVLsz_S_2 16\n");
  EXPECT_EQ(v.GetSizeDefineFor(nullptr, L"", L"", 0, 2), L"");
  EXPECT_EQ(v.GetCName(nullptr, L"", L"", false), L"QVL_S");
  EXPECT_EQ(v.GetCName(nullptr, L"", L"", true), L"QVLsz_S");

  BvExpanderStd ex;
  ex.Define(L"cmp", L"led");
  // As in MakeCName, a caller's template leaves the variable's case alone, hence the small s.
  EXPECT_EQ(v.GetCName(&ex, L"$(type)_$(cmp:u)_$(variable)", L"", false), L"QVL_LED_s");
}

TEST(DescribeVarType, Texts) {
  struct Case {
    Decl decl;
    bool pointer;
    bool varies;
    const wchar_t* text;
  };
  // One dimension on the string type is its length, but two make it an array of char. With both
  // flags set a string shows only the varying length, while a byte array gets "POINTER to" in
  // front. A type code without a description gives an empty text.
  const Case cases[] = {
      {{L"v", 0, {}, 0, {}, L""}, false, false, L"void"},
      {{L"v", 0x810, {}, 0, {}, L""}, false, false, L"signed integer"},
      {{L"v", 0x40000420, {}, 0, {}, L""}, false, false, L"unsigned long"},
      {{L"v", 0x10000420, {}, 0, {}, L""}, false, false, L"object handle"},
      {{L"v", 0x20000208, {12}, 0, {}, L""}, false, false, L"string (LENGTH 12)"},
      {{L"v", 0x20000208, {12}, 0, {}, L""}, true, true, L"string (LENGTH varies based on macro call)"},
      {{L"v", 0x20000208, {}, 2, {}, L""}, false, false, L"string (LENGTH 0)"},
      {{L"v", 0x20000208, {4, 12}, 0, {}, L""}, false, false, L"2D ARRAY char LENGTHS 4, 12"},
      {{L"v", 0x408, {3}, 0, {}, L""}, true, false, L"POINTER to 1D ARRAY byte LENGTH 3"},
      {{L"v", 0x1020, {3, 4}, 0, {}, L""}, false, false, L"2D ARRAY float LENGTHS 3, 4"},
      {{L"v", 0x140, {}, 0, {}, L""}, false, false, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeVarType(Make(c.decl), c.pointer, c.varies), c.text) << c.text;
}

}  // namespace
