#include <gtest/gtest.h>

#include "compiler_fixture.h"

namespace {

using compilertest::CompilerFixture;
using compilertest::Outcome;

TEST_F(CompilerFixture, OperandErrorsNameWhatIsWrong) {
  struct Case {
    const wchar_t* statement;
    bool inMain;
    int32_t code;
    int32_t message;
    const wchar_t* detail;
  };
  const Case cases[] = {
      {L"@exp nosuch + 1", false, 8, 20491, L"nosuch"},
      {L"@exp .zz", true, 8, 20494, L"zz"},
      {L"@exp .x", false, 11, 20492, L"x"},      // outside a macro
      {L"@exp other.x", true, 11, 20492, L"x"},  // another macro's local
      {L"@exp ::colours.blue", false, 8, 20491, L"::colours.blue"},
      {L"@exp nobody::level", false, 9, 20482, L"nobody"},
      {L"@exp lamp::hidden", false, 8, 20491, L"lamp::hidden"},  // not public
      {L"@exp lamp::nothing", false, 8, 20491, L"lamp::nothing"},
      {L"@exp $PORTZ", false, 8, 20495, L"$PORTZ"},
      {L"@exp $FOO.1", false, 8, 20495, L"$FOO.1"},
      {L"@exp u8[0]", false, 14, 20477, L""},
      {L"@exp grid[1][2][0]", false, 14, 20477, L""},
      {L"@exp arr[arr]", false, 15, 20476, L""},
      {L"@exp arr[str]", false, 15, 20476, L""},
      {L"@exp arr[3]", false, 15, 20459, L""},  // the engine declines the report
      {L"@exp (str)", false, 17, 20490, L""},
      {L"@exp (names[1])", false, 17, 20490, L""},  // a row of a table of texts
      {L"@set K = 1", false, 18, 20474, L""},
      {L"@set this = 0", false, 18, 20474, L""},
      {L"@set u8 = str", false, 18, 20475, L""},
      {L"@set arr = grid", false, 18, 20475, L""},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.statement, c.inMain, false);
    ASSERT_TRUE(o.threw) << c.statement;
    EXPECT_EQ(o.error.code, c.code) << c.statement;
    EXPECT_EQ(o.error.message, c.message) << c.statement;
    EXPECT_EQ(o.error.detail, c.detail) << c.statement;
  }
  EXPECT_EQ(engine.errors, std::vector<int32_t>{15});  // asked once, for arr[3]
}

TEST_F(CompilerFixture, ConstantIndexPastTheEndCanBeAccepted) {
  engine.acceptErrors = true;
  EXPECT_FALSE(Run(L"@exp arr[3]", false, false).threw);
  EXPECT_FALSE(Run(L"@exp arr[2]", false, false).threw);
  EXPECT_FALSE(Run(L"@exp arr[u32]", false, false).threw);  // a variable index is checked when it runs
  EXPECT_EQ(engine.errors, std::vector<int32_t>{15});
}

TEST_F(CompilerFixture, AssignmentsLeaveNothingOnTheStack) {
  Outcome o = Run(L"@set u32 = 5");
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.stackAfter, 0u);
  EXPECT_EQ(o.result.Type(), bve::kTypeU32);  // the target is the compiled result
  EXPECT_EQ(Global(L"u32")->GetUnsigned(0, false), 5u);

  o = Run(L"@set grid[1][2] = s16 + 1");
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.stackAfter, 0u);
  EXPECT_EQ(Global(L"grid")->GetSigned(5, false, false), 1001);

  o = Run(L"@set str = \"xyz\"");
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(Global(L"str")->ToString(), "xyz");

  // Locals before parameters; a parameter when no local has the name.
  o = Run(L"@set .x = 7", true);
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.Id(), BVE_ID_LOCAL | 0u);
  EXPECT_EQ(o.result.Type(), bve::kTypeU8);
  o = Run(L"@exp main.p", true, false);
  EXPECT_EQ(o.result.Id(), BVE_ID_PARAM | 0u);
  EXPECT_EQ(o.result.Type(), bve::kTypeS32);
}

// A program of many globals: a statement naming more of them than are
// looked for ahead of its walk finds each by its name as it is now, after
// renames too, and one renamed away is no longer found by its old name.
TEST_F(CompilerFixture, StatementsFindTheGlobalsOfALongTableByTheirNames) {
  constexpr int kCount = 700;
  for (int i = 0; i < kCount; ++i)
    root.globals.push_back(compilertest::Initial(compilertest::Decl(L"tank_" + std::to_wstring(i), bve::kTypeS32), i));
  engine.Reset(&root, false);
  std::wstring sum;
  int64_t expected = 0;
  for (int i = 0; i < 40; ++i) {
    const int k = (i * 97) % kCount;
    sum += (i ? L" + TANK_" : L"tank_") + std::to_wstring(k);
    expected += k;
  }
  Outcome o = Run(L"@set tank_699 = " + sum);
  ASSERT_FALSE(o.threw) << o.error.code;
  EXPECT_EQ(Global(L"tank_699")->GetSigned(0, false, false), expected);

  Global(L"tank_5")->SetName(L"renamed_5");
  o = Run(L"@exp renamed_5 * 1000 + tank_8");
  ASSERT_FALSE(o.threw) << o.error.code;
  EXPECT_EQ(o.value.GetSigned(0, false, false), 5 * 1000 + 8);
  o = Run(L"@exp tank_6 + tank_5");
  ASSERT_TRUE(o.threw);
  EXPECT_EQ(o.error.code, 8);
  EXPECT_EQ(o.error.detail, L"tank_5");
}

TEST_F(CompilerFixture, SubscriptsReachElementsAndRows) {
  Global(L"arr")->SetElement(2, BVE_Value(int64_t(-8)));
  Outcome o = Run(L"@exp arr[2]");
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.DimCount(), 0u);
  EXPECT_TRUE(o.result.Flags() & 0x8);
  EXPECT_EQ(o.value.GetSigned(0, false, false), -8);

  o = Run(L"@exp names[1]");  // one row of a char array is a string
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.DimCount(), 1u);
  EXPECT_EQ(o.result.Dim(0), 8u);
}

TEST_F(CompilerFixture, LiteralsConstantsMembersAndPorts) {
  struct Case {
    const wchar_t* expression;
    uint32_t type;
    uint32_t flags;
    int64_t value;  // element 0 of the result variable
  };
  const Case cases[] = {
      {L"0xFFFFFFFF", 0x120, 0x1, -1},
      {L"0b101", 0x120, 0x1, 5},
      {L"017", 0x120, 0x1, 15},
      {L"''", 0x208, 0x1, 0},
      // Prefix letters in either case; a literal past 32 bits wraps to them.
      {L"0XfF", 0x120, 0x1, 255},
      {L"0B11", 0x120, 0x1, 3},
      {L"0x100000000", 0x120, 0x1, 0},
      {L"4294967297", 0x120, 0x1, 1},
      {L"0x1FFFFFFFE", 0x120, 0x1, -2},
      {L"'\\n'", 0x208, 0x1, 10},
      {L"::COLOURS.Red", 0x420, 0x1, 0xFF0000},
      {L"$PORTB", 0x420, 0x20, 0},
      {L"$PORTB.3", 0x420, 0x20, 0},
      {L"$NULL", 0x420, 0x20, 0},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(std::wstring(L"@exp ") + c.expression, false, false);
    ASSERT_FALSE(o.threw) << c.expression << " " << o.error.code;
    EXPECT_EQ(o.result.Type(), c.type) << c.expression;
    EXPECT_EQ(o.result.Flags(), c.flags) << c.expression;
    EXPECT_EQ(BVE_Var(o.result).GetSigned(0, false, false), c.value) << c.expression;
  }

  // A component's public variable is read through its engine; a property
  // name gives the text of the property definition's target.
  Outcome o = Run(L"@exp lamp::level", false, false);
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.Type(), bve::kTypeU16);
  EXPECT_NE(o.listing.find(L"lamp"), std::wstring::npos) << o.listing;
  o = Run(L"@exp LAMP::Colour", false, false);
  ASSERT_FALSE(o.threw);
  EXPECT_EQ(o.result.Type(), bve::kTypeString);
  EXPECT_EQ(o.result.Flags(), 0x11u);
  EXPECT_EQ(o.result.ToString(), "red");
}

TEST_F(CompilerFixture, InlineMacrosCompileToCallsButNotToC) {
  BVE_InstrList list;
  BVE_Compile compiler;
  ASSERT_TRUE(compiler.CompileToList(&list, L"@exp speed", nullptr, &engine));
  EXPECT_EQ(list.GetLength(), 1u);
  EXPECT_EQ(list.GetMaxDepth(), 1u);  // the call's slot

  // Generating C, the name is not preprocessed away here: the tree is compiled as parsed.
  compiler.Parse(L"@exp speed");
  compiler.SetSwitches(true, false);
  try {
    compiler.CompileTree(nullptr, &engine);
    FAIL();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 8);
    EXPECT_EQ(e.message, 20491);
    EXPECT_EQ(e.detail, L"speed");
  }
}

TEST_F(CompilerFixture, ReturnValuesCannotBeSubscripted) {
  BVE_InstrList list;
  BVE_Compile compiler;
  compiler.SetApiCallFlag(true);  // lets a bracketed string through
  try {
    compiler.CompileToList(&list, L"@exp (str + str2)[0]", nullptr, &engine);
    FAIL();
  } catch (const BVE_Exception& e) {
    EXPECT_EQ(e.code, 17);
    EXPECT_EQ(e.message, 20457);
  }
}

}  // namespace
