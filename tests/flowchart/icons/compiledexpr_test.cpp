#include "flowchart/icons/compiledexpr.h"

#include <gtest/gtest.h>

#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "base/text/convert.h"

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

}  // namespace
