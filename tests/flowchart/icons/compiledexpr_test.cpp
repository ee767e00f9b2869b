#include "flowchart/icons/compiledexpr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "base/text/convert.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/parser/grammartable.h"
#include "expression/values/exception.h"

namespace {

struct Checked {
  std::wstring text, error;
  bool operator==(const Checked&) const = default;
};

void PrintTo(const Checked& c, std::ostream* os) {
  *os << "text '" << Utf16ToUtf8(c.text) << "', error '" << Utf16ToUtf8(c.error) << "'";
}

Checked CheckOnce(const std::wstring& text, bve::ExprMode mode) {
  bvflow::CompiledExpression expression(mode);
  expression.Check(text);
  return {expression.GetText(), expression.GetError()};
}

// On a thread of its own: nothing was checked before it there.
Checked CheckOnNewThread(const std::wstring& text, bve::ExprMode mode) {
  Checked result;
  std::thread([&] { result = CheckOnce(text, mode); }).join();
  return result;
}

// Each text checked alone, then in sequences on one thread, forwards and
// backwards and again (texts come again as icons are read, each after
// others).
TEST(CompiledExpressionCheck, GivesTheSameWhateverTheThreadCheckedBefore) {
  const std::pair<const wchar_t*, bve::ExprMode> texts[] = {
      {L"a = b + 1", bve::ExprMode::kAssign},
      {L"  a=b*(c+2)  ", bve::ExprMode::kAssign},
      {L"a = ", bve::ExprMode::kAssign},
      {L"a + 1", bve::ExprMode::kExpression},
      {L"(a + ", bve::ExprMode::kExpression},
      {L"// a note, not a statement", bve::ExprMode::kAssign},
      {L"   ", bve::ExprMode::kExpression},
      {L"x[2]", bve::ExprMode::kTarget},
      {L"1 = 2 = ", bve::ExprMode::kTarget},
      {L"f(1, \"two\")", bve::ExprMode::kCall},
      {L"a = 1\nb = 2", bve::ExprMode::kAssign},
      {L"a == == b", bve::ExprMode::kExpression},
      // One text in several modes: what one mode gives is not another's.
      {L"f(1, \"two\")", bve::ExprMode::kAssign},
      {L"x[2]", bve::ExprMode::kExpression},
      {L"0", bve::ExprMode::kExpression},
      {L"0", bve::ExprMode::kTarget},
  };
  std::vector<Checked> alone;
  for (const auto& [text, mode] : texts) alone.push_back(CheckOnNewThread(text, mode));
  // The table holds both outcomes, so that each check follows both kinds.
  EXPECT_EQ(alone[0].error, L"");
  EXPECT_NE(alone[2].error, L"");
  EXPECT_EQ(alone[5], (Checked{L"", L""}));
  EXPECT_EQ(alone[6], (Checked{L"", L""}));

  for (int round = 0; round < 4; ++round) {
    for (size_t k = 0; k < std::size(texts); ++k) {
      const size_t i = round % 2 == 0 ? k : std::size(texts) - 1 - k;
      SCOPED_TRACE(testing::Message() << "round " << round << ", text " << i);
      EXPECT_EQ(CheckOnce(texts[i].first, texts[i].second), alone[i]);
    }
  }
}

TEST(CompiledExpressionCheck, CheckingAgainReplacesTextAndError) {
  bvflow::CompiledExpression expression(bve::ExprMode::kAssign);
  expression.Check(L"a = ");
  EXPECT_NE(expression.GetError(), L"");
  expression.Check(L" a=1 ");
  EXPECT_EQ(expression.GetError(), L"");
  EXPECT_EQ(expression.GetText(), CheckOnNewThread(L" a=1 ", bve::ExprMode::kAssign).text);
  expression.Check(L"");
  EXPECT_EQ(expression.GetText(), L"");
  EXPECT_EQ(expression.GetError(), L"");
}

// What a parse of the normalised text gives, read by a compiler of its own.
Checked Parsed(const std::wstring& text, bve::ExprMode mode) {
  const std::wstring normal(NormalisedExpressionView(text));
  if (normal.empty()) return {};
  BVE_Compile compiler;
  try {
    compiler.Parse(bve::ModeStatement(mode, normal));
    return {std::wstring(NormalisedExpressionView(compiler.Beautify())), L""};
  } catch (const BVE_Exception& e) {
    return {normal, bve::ExpressionErrorText(e)};
  }
}

// A program's statements come again all over it, not only next to each
// other: each text checked again after hundreds of others gives what its
// own parse gives, whether it was kept, pushed out by others or never kept
// (too long), and the short ones are mostly not parsed again.
TEST(CompiledExpressionCheck, TextsThatComeAgainAfterManyOthers) {
  std::vector<std::pair<std::wstring, bve::ExprMode>> texts;
  for (int i = 0; i < 60; ++i) {
    const std::wstring k = std::to_wstring(i);
    texts.emplace_back(L"x = x + " + k, bve::ExprMode::kAssign);
    texts.emplace_back(L"y=(x*3-" + k + L")/2", bve::ExprMode::kAssign);  // not in its checked form
    texts.emplace_back(L"x > " + k, bve::ExprMode::kExpression);
  }
  texts.emplace_back(L"a = ", bve::ExprMode::kAssign);
  texts.emplace_back(L"(a + ", bve::ExprMode::kExpression);
  texts.emplace_back(L"x > 1", bve::ExprMode::kAssign);
  std::wstring longer = L"z = 0";
  for (int i = 0; i < 40; ++i) longer += L" + a" + std::to_wstring(i);
  texts.emplace_back(longer, bve::ExprMode::kAssign);
  texts.emplace_back(longer + L" +", bve::ExprMode::kAssign);
  std::vector<Checked> parsed;
  for (const auto& [text, mode] : texts) parsed.push_back(Parsed(text, mode));
  EXPECT_NE(parsed[1].text, NormalisedExpressionView(texts[1].first));
  EXPECT_NE(parsed[texts.size() - 1].error, L"");

  std::vector<uint64_t> parses;
  std::thread([&] {
    for (int round = 0; round < 3; ++round) {
      const uint64_t before = bvflow::CompiledExpression::ChecksParsed();
      for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", text " << i);
        EXPECT_EQ(CheckOnce(texts[i].first, texts[i].second), parsed[i]);
      }
      parses.push_back(bvflow::CompiledExpression::ChecksParsed() - before);
    }
  }).join();
  ASSERT_EQ(parses.size(), 3u);
  EXPECT_EQ(parses[0], texts.size());
  // Errors and the long texts each time, and a few texts of the sets that
  // more texts share than they hold.
  for (int round = 1; round < 3; ++round) EXPECT_LE(parses[round], texts.size() / 8) << "round " << round;
}

// The error of the last check or compile and the constant of the last
// compile: each goes when it should and not before.
TEST(CompiledExpressionCheck, ErrorsAndConstantsLastAsLongAsTheyShould) {
  bvflow::CompiledExpression expression(bve::ExprMode::kExpression);
  expression.Check(L"5");
  ASSERT_TRUE(expression.RecompileFor(nullptr)) << Utf16ToUtf8(expression.GetError());
  EXPECT_EQ(expression.GetResult().GetSigned(0, false, false), 5);
  EXPECT_TRUE(expression.GetResult().Flags() & bve::kVarConst);
  ASSERT_NE(expression.TakeInstructions(), nullptr);
  EXPECT_EQ(expression.GetResult().GetSigned(0, false, false), 5) << "the constant outlives the program";
  expression.ReleaseCompiled();
  EXPECT_FALSE(expression.GetResult().Flags() & bve::kVarConst);
  EXPECT_EQ(expression.GetError(), L"");

  // A text that does not parse: its error stays through a failed compile
  // and a release, and goes with the next check.
  expression.Check(L"(2 +");
  const std::wstring parseError = expression.GetError();
  EXPECT_NE(parseError, L"");
  EXPECT_FALSE(expression.RecompileFor(nullptr));
  EXPECT_NE(expression.GetError(), L"");
  expression.ReleaseCompiled();
  EXPECT_NE(expression.GetError(), L"");
  expression.Check(L"42");
  EXPECT_EQ(expression.GetError(), L"");
  ASSERT_TRUE(expression.RecompileFor(nullptr));
  EXPECT_EQ(expression.GetResult().GetSigned(0, false, false), 42);
  EXPECT_EQ(expression.GetError(), L"");
  // A check drops the constant of the compile before it.
  expression.Check(L"1");
  EXPECT_FALSE(expression.GetResult().Flags() & bve::kVarConst);
}

// Plain numbers are taken as they are, without a parse: what they give is
// what the parse gives, and the texts next to them (other modes, other
// bases, leading zeros, more digits, signs, other digits) are parsed.
TEST(CompiledExpressionCheck, PlainNumbersGiveWhatTheirParseGives) {
  struct Text {
    const wchar_t* text;
    bve::ExprMode mode;
    bool plain;
    uint32_t value;
  };
  const Text texts[] = {
      {L"0", bve::ExprMode::kExpression, true, 0},
      {L"7", bve::ExprMode::kExpression, true, 7},
      {L"  42 ", bve::ExprMode::kExpression, true, 42},
      {L"123456789", bve::ExprMode::kExpression, true, 123456789},
      {L"999999999", bve::ExprMode::kExpression, true, 999999999},
      {L"1000000000", bve::ExprMode::kExpression, false, 0},
      {L"4294967296", bve::ExprMode::kExpression, false, 0},
      {L"00", bve::ExprMode::kExpression, false, 0},
      {L"0123", bve::ExprMode::kExpression, false, 0},
      {L"0x1F", bve::ExprMode::kExpression, false, 0},
      {L"12a", bve::ExprMode::kExpression, false, 0},
      {L"1 2", bve::ExprMode::kExpression, false, 0},
      {L"-5", bve::ExprMode::kExpression, false, 0},
      {L"+3", bve::ExprMode::kExpression, false, 0},
      {L"1.5", bve::ExprMode::kExpression, false, 0},
      {L"\u0663", bve::ExprMode::kExpression, false, 0},
      {L"5", bve::ExprMode::kAssign, false, 0},
      {L"5", bve::ExprMode::kTarget, false, 0},
      {L"5", bve::ExprMode::kCall, false, 0},
  };
  InitExpressionGrammars(false);
  for (const Text& t : texts) {
    SCOPED_TRACE(Utf16ToUtf8(t.text));
    bvflow::CompiledExpression expression(t.mode);
    expression.Check(t.text);
    EXPECT_EQ((Checked{expression.GetText(), expression.GetError()}), Parsed(t.text, t.mode));
    uint32_t value = 12345;
    EXPECT_EQ(expression.PlainNumber(value), t.plain);
    if (t.plain) {
      EXPECT_EQ(value, t.value);
    }
  }
  // A text checked again is read anew.
  bvflow::CompiledExpression expression(bve::ExprMode::kExpression);
  uint32_t value = 0;
  expression.Check(L"12");
  ASSERT_TRUE(expression.PlainNumber(value));
  expression.Check(L"12 + a");
  EXPECT_FALSE(expression.PlainNumber(value));
  expression.Check(L"3");
  ASSERT_TRUE(expression.PlainNumber(value));
  EXPECT_EQ(value, 3u);
}

// Under a lexer table read from a file, which may read numbers otherwise, a
// number is parsed like any text, and one checked before is no longer
// taken as it is.
TEST(CompiledExpressionCheck, PlainNumbersAreParsedUnderALoadedGrammar) {
  InitExpressionGrammars(false);
  GrammarHolder& holder = *GrammarHolder::Get(0);
  ASSERT_TRUE(holder.IsBuiltin());
  bvflow::CompiledExpression before(bve::ExprMode::kExpression);
  before.Check(L"12");
  uint32_t value = 0;
  ASSERT_TRUE(before.PlainNumber(value));

  const std::string path = testing::TempDir() + "compiledexpr_lexer.bin";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bvparse::BuiltinLexerTable()),
              std::streamsize(bvparse::BuiltinLexerTableSize()));
  }
  std::string reason;
  ASSERT_TRUE(holder.LoadLexerFile(path, &reason)) << reason;
  std::remove(path.c_str());
  EXPECT_FALSE(before.PlainNumber(value));
  bvflow::CompiledExpression expression(bve::ExprMode::kExpression);
  expression.Check(L"12");
  EXPECT_FALSE(expression.PlainNumber(value));
  EXPECT_EQ((Checked{expression.GetText(), expression.GetError()}),
            Parsed(L"12", bve::ExprMode::kExpression));
  holder.RestoreBuiltinLexer();
  EXPECT_TRUE(holder.IsBuiltin());
}

}  // namespace
