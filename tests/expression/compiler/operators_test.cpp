#include <gtest/gtest.h>

#include <cstdio>

#include "compiler_fixture.h"
#include "expression/machine/operators.h"

namespace {

using compilertest::CompilerFixture;

// The value a run left, as text: a string's characters, a float with %g,
// an integer in decimal by the family of the machine's own type.
std::wstring ValueText(const BVE_Var& v) {
  if (v.IsText(true)) return Utf8ToUtf16(v.ToString());
  char buffer[64];
  if (bve::IsFloat(v.Type()))
    std::snprintf(buffer, sizeof buffer, "%g", v.GetFloat(0, false));
  else if (bve::IsUnsignedLike(v.Type()))
    std::snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)v.GetUnsigned(0, false));
  else
    std::snprintf(buffer, sizeof buffer, "%lld", (long long)v.GetSigned(0, false, false));
  return Utf8ToUtf16(buffer);
}

// Each expression is compiled, its result type checked and the list run on
// the machine, so that the instance chosen and the type the compile gives
// its result are checked together.
TEST_F(CompilerFixture, OperatorInstancesTypesAndValues) {
  struct Case {
    const wchar_t* expression;
    uint32_t type;
    uint32_t dims;  // of the result variable
    const wchar_t* value;
  };
  const Case cases[] = {
      // An unsigned byte facing a wider literal takes the literal's type.
      {L"u8 + 0x120", 0x120, 0, L"488"},
      {L"5 + u8", 0x408, 0, L"205"},
      {L"u32 + s8", 0x808, 0, L"4"},  // signed beats unsigned of any width
      {L"s16 * f", 0x1020, 0, L"2500"},
      {L"u32 - 9", 0x420, 0, L"4294967294"},
      {L"s8 / 2", 0x808, 0, L"-1"},
      {L"c + 1", 0x208, 0, L"114"},  // char beats literal, unsigned instance
      {L"'a' + 1", 0x208, 0, L"98"},
      // Comparisons are unsigned 32-bit whatever the operands.
      {L"f > 2", 0x420, 0, L"1"},
      {L"s8 < u32", 0x420, 0, L"1"},
      {L"s8 >= 0", 0x420, 0, L"0"},
      {L"g == 7.5", 0x420, 0, L"1"},
      // "%" and the bitwise operators on floats run on integers; the result
      // keeps the float type.
      {L"g % f", 0x1020, 0, L"1"},
      {L"g | f", 0x1020, 0, L"7"},
      {L"g & f", 0x1020, 0, L"2"},
      {L"g ^ f", 0x1020, 0, L"5"},
      {L"(g % f) / 2", 0x1020, 0, L"0.5"},
      {L"s8 >> 1", 0x808, 0, L"-2"},  // arithmetic shift on signed
      {L"u32 >> 1", 0x420, 0, L"3"},
      {L"u8 << 2", 0x120, 0, L"800"},
      {L"s16 MOD 7", 0x810, 0, L"6"},
      // Strings and characters.
      {L"str + str2", 0x208, 20, L"abcd"},
      {L"str + c", 0x208, 20, L"abq"},
      {L"c + str", 0x208, 20, L"qab"},
      {L"arr + arr2", 0x820, 20, L"0"},
      // Prefix operators keep the operand's type: a negated unsigned value
      // compares as unsigned.
      {L"-u32", 0x420, 0, L"-7"},
      {L"-c", 0x208, 0, L"-113"},
      {L"-u32 < 0", 0x420, 0, L"0"},
      {L"-u32 > 5", 0x420, 0, L"1"},
      {L"-f", 0x1020, 0, L"-2.5"},
      {L"+s8", 0x808, 0, L"-3"},
      {L"~s8", 0x808, 0, L"2"},
      {L"NOT u8", 0x408, 0, L"4294967095"},
      {L"!u8", 0x408, 0, L"0"},
      {L"!f", 0x1020, 0, L"0"},
      {L"~f", 0x1020, 0, L"4294967293"},
      // Casts.
      {L"STRING 42", 0x20000208, 20, L"42"},
      {L"SIGNED \"12\"", 0x820, 0, L"12"},
      {L"UNSIGNED s8", 0x420, 0, L"4294967293"},
      {L"FLOAT 3", 0x1020, 0, L"3"},
      // Logical operators: 0 or 1, the right operand decides the type.
      {L"0 || 5", 0x120, 0, L"1"},
      {L"3 || 0", 0x120, 0, L"1"},
      {L"0 && 5", 0x120, 0, L"0"},
      {L"u8 && f", 0x1020, 0, L"1"},
      {L"(u8 && f) / 2", 0x1020, 0, L"0.5"},
      {L"f && 0", 0x120, 0, L"0"},
      {L"f || u8", 0x408, 0, L"1"},
  };
  for (const Case& c : cases) {
    const compilertest::Outcome o = Run(std::wstring(L"@exp ") + c.expression);
    ASSERT_FALSE(o.threw || o.runThrew)
        << c.expression << " error " << o.error.code << "/" << o.error.message;
    EXPECT_EQ(o.result.Type(), c.type) << c.expression;
    EXPECT_EQ(o.result.DimCount() ? o.result.Dim(0) : 0u, c.dims) << c.expression;
    EXPECT_EQ(o.stackAfter, 1u) << c.expression;
    EXPECT_EQ(ValueText(o.value), c.value) << c.expression;
  }
}

TEST_F(CompilerFixture, RefusedOperandCombinations) {
  struct Case {
    const wchar_t* expression;
    const wchar_t* detail;  // the operator when the operands do not combine at all
  };
  const Case cases[] = {
      {L"str + 'x'", L"+"},      // a string and a character literal
      {L"str + (c + 1)", L"+"},  // a string and a computed char
      {L"arr + farr", L"+"},
      {L"arr - farr", L"-"},
      {L"arr + 1", L"+"},
      {L"str - str2", L""},
      {L"str == str2", L""},
      {L"arr - arr2", L""},
      {L"f << 1", L""},
      {L"f >> 1", L""},
      {L"-str", L""},
      {L"~arr", L""},
      // Char arrays of more than one dimension have no operator instance.
      {L"names + names", L""},
      {L"-names", L""},
      {L"STRING names", L""},
      {L"names || 1", L""},
      {L"1 && str", L""},
  };
  for (const Case& c : cases) {
    const compilertest::Outcome o = Run(std::wstring(L"@exp ") + c.expression);
    ASSERT_TRUE(o.threw) << c.expression;
    EXPECT_EQ(o.error.code, 18) << c.expression;
    EXPECT_EQ(o.error.message, 20457) << c.expression;
    EXPECT_EQ(o.error.detail, c.detail) << c.expression;
  }
}

TEST_F(CompilerFixture, RefusedCombinationsPassWithoutInstructions) {
  // Compiled for C text only, a combination without an instance is not an error.
  BVE_Compile compiler;
  compiler.SetTarget(&target);
  compiler.SetSwitches(true, false);
  EXPECT_TRUE(compiler.CompileText(L"@exp str == str2", nullptr, &engine));
  EXPECT_EQ(compiler.Result().Type(), 0x420u);
  EXPECT_THROW(compiler.CompileText(L"@exp arr + farr", nullptr, &engine), BVE_Exception);
}

TEST_F(CompilerFixture, ShortCircuitBranchLandsOnTheRightConversion) {
  for (const auto& [op, onEqual] : {std::pair{L"||", false}, std::pair{L"&&", true}}) {
    BVE_InstrList list;
    BVE_Compile compiler;
    ASSERT_TRUE(
        compiler.CompileToList(&list, std::wstring(L"@exp u8 ") + op + L" (s16 + f)", nullptr, &engine));
    // u8, its conversion, the branch, the pop, s16, f, the sum, its conversion.
    ASSERT_EQ(list.GetLength(), 8u) << list.Listing();
    ASSERT_EQ(list.At(2)->Opcode(), bve::Opcode::BranchCond) << list.Listing();
    auto* branch = static_cast<const BVE_Instr_BranchCond*>(list.At(2));
    EXPECT_EQ(branch->Offset(), 5);
    EXPECT_EQ(branch->Constant(), 0);
    EXPECT_EQ(branch->OnEqual(), onEqual);
    EXPECT_EQ(list.At(3)->Opcode(), bve::Opcode::Pop);
    EXPECT_EQ(list.At(7)->Opcode(), (bve::OpcodeOf<BVE_Instr_Bool<uint64_t, double>>()));
  }
  // Taken and not taken, the machine's stack ends with the one result.
  struct Case {
    const wchar_t* expression;
    const wchar_t* value;
  };
  for (const Case& c : {Case{L"0 || 0", L"0"}, Case{L"u8 || 0", L"1"}, Case{L"0 && u8", L"0"},
                        Case{L"u8 && (0 || f)", L"1"}, Case{L"(0 && u8) || (s8 && 0)", L"0"}}) {
    const compilertest::Outcome o = Run(std::wstring(L"@exp ") + c.expression);
    ASSERT_FALSE(o.threw) << c.expression;
    EXPECT_EQ(o.stackAfter, 1u) << c.expression;
    EXPECT_EQ(ValueText(o.value), c.value) << c.expression;
  }
}

TEST_F(CompilerFixture, FinishedOperandsFreeTheirCallSlots) {
  BVE_InstrList list;
  BVE_Compile compiler;
  // Without reuse the six operators would need six slots.
  ASSERT_TRUE(compiler.CompileToList(&list, L"@exp ((1+2)+(3+4))+(5+6)", nullptr, &engine));
  EXPECT_EQ(list.GetMaxDepth(), 4u);
  EXPECT_EQ(compiler.Result().Id(), 0u);  // the outermost operator's slot
  const compilertest::Outcome o = Run(L"@exp ((1+2)+(3+4))+(5+6)");
  EXPECT_EQ(ValueText(o.value), L"21");
}

}  // namespace

namespace {

using compilertest::CompilerFixture;

TEST_F(CompilerFixture, DeepestParsedExpressionsCompile) {
  // As deep as the parser goes: every level is a handler calling the walk.
  for (const auto& [open, close] : {std::pair{L"(", L")"}, std::pair{L"-", L""}, std::pair{L"1+(", L")"}}) {
    std::wstring text = L"@exp ";
    int levels = 0;
    for (;; ++levels) {
      std::wstring deeper = text + open;
      BVE_Compile probe;
      std::wstring full = deeper;
      full += L"u8";
      for (int i = 0; i <= levels; ++i) full += close;
      try {
        probe.Parse(full);
      } catch (const BVE_Exception&) {
        break;
      }
      text = deeper;
    }
    text += L"u8";
    for (int i = 0; i < levels; ++i) text += close;
    ASSERT_GT(levels, 50) << open;
    const compilertest::Outcome o = Run(text, false, false);
    EXPECT_FALSE(o.threw) << open << " " << o.error.code;
  }
}

}  // namespace
