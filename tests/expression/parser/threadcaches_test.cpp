// The parser takes runs of reductions that make no node at once, and tokens
// it scanned before, from what earlier parses on the thread found. A parse
// must not depend on what was parsed before it: every statement gives the
// same tree, or fails at the same place, whatever order the statements come
// in.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "parser_helpers.h"

namespace parsertest {
namespace {

const wchar_t* const kStatements[] = {
    L"@exp a",
    L"@exp (a)",
    L"@exp -a",
    L"@exp !a || b && c",
    L"@exp a + b * c - d / e % f",
    L"@exp a << 2 >> b | c ^ d & e",
    L"@exp a < b == c >= d != e <= f > g",
    L"@exp t[i + 1][j] * (k - 2)",
    L"@exp f(a, b + 1, g(c))",
    L"@exp lamp::level + ::api.value",
    L"@set x = a + (b * (c + (d * (e + f))))",
    L"@set t[i] = 0x1F + 0b101 * 3.5",
    L"@set s = \"text\" + 'c'",
    L"@lval t[i][j]",
    L"@vdef m.x",
    L"@call m(a, b)",
    L"@set x = m(a)",
    L"@exp a + b // note",
    // Tokens that are the start of longer ones, at the end of the text and
    // before other characters; names longer than a token cache keeps.
    L"@exp ab",
    L"@exp abc",
    L"@exp ab+abc",
    L"@exp abcdefghijklmnopqrstuvwxyz + abcdefghijklmnopqrstuvwxy",
    // Long names that share their start and differ in length or at the end,
    // before other characters and at the end of the text.
    L"@exp sensor_speed_17 + sensor_speed_1 * sensor_speed_170",
    L"@exp sensor_state_3+sensor_speed_3-sensor_speed_",
    L"@set pump_rate_12 = pump_rate_1 - (pump_rate_12)",
    L"@exp sensor_speed_1",
    L"@exp sensor_speed_17",
    L"@exp 0x3E7 + 0x3E + 0x3E70 + 0x3E7)",
    // The same name or number before characters that end it and before ones
    // that go on with it (a digit, a point, a letter, an underscore), and
    // words that are the start of a reserved one or have one at their start.
    L"@exp speed+speed*(speed)-t[speed]<speed",
    L"@exp speed1 + speed_ + speedX + speed",
    L"@exp 123+123.5*123-(123)+1234+123x",
    L"@exp 0x3E7+0x3E7g",
    L"@exp andx + an + and1 + xor_ + mo + modx",
    L"@exp speed\u00e9 + speed",
    // Texts of letters above the Latin ones, short and longer than such a
    // token is kept, sharing their start; a name of such letters.
    L"@set s = \"\u0434\u0430\u0432\" + \"\u0434\u0430\u0432\u043b\u0435\u043d\u0438\u0435\"",
    L"@set s = \"\u0434\u0430\u0432\u043b\u0435\u043d\u0438\u0435 \u0432\u0445\u043e\u0434\u0430 12\" + \"\u0434\u0430\u0432\"",
    L"@set s = \"\u0434\u0430\u0432\u043b\u0435\u043d\u0438\u0435 \u0432\u0445\u043e\u0434\u0430 1\" + \"\u0434\u0430\"",
    L"@exp \u0434\u0430\u0432 + 1",
    // Characters outside the basic plane, inside a text and where a name
    // would go.
    L"@set s = \"a\U0001F600b\"",
    L"@exp a\U0001F600 + b",
    L"@exp 0x1F",
    L"@exp 0x1",
    L"@exp 0x",
    L"@exp 0b101",
    L"@exp 1.5",
    L"@exp 1.",
    L"@exp a<=b",
    L"@exp a<b",
    L"@exp a<<b",
    L"@exp a<",
    L"@exp \"str\"",
    L"@exp \"st",
    L"@exp 'c'",
    L"@exp 'c",
    // Failures inside and right after runs of such reductions.
    L"@exp a +",
    L"@exp a + * b",
    L"@exp (a + b",
    L"@set x = = y",
    L"@exp a b",
    L"@exp t[i",
};

// Every pair of binary operators between operands of several forms: runs of
// such reductions from many states and lookaheads.
std::vector<std::wstring> Statements() {
  static const wchar_t* const kOps[] = {L"||", L"&&", L"|",  L"^",  L"&", L"==", L"!=", L"<", L">",
                                        L"<=", L">=", L"<<", L">>", L"+", L"-",  L"*",  L"/", L"%"};
  static const wchar_t* const kOperands[] = {L"a", L"7", L"(b)", L"t[i]", L"-c", L"f(d)", L"!e"};
  std::vector<std::wstring> all(std::begin(kStatements), std::end(kStatements));
  size_t k = 0;
  for (const wchar_t* op1 : kOps) {
    for (const wchar_t* op2 : kOps) {
      const wchar_t* left = kOperands[k % std::size(kOperands)];
      const wchar_t* middle = kOperands[(k / 3) % std::size(kOperands)];
      const wchar_t* right = kOperands[(k / 7) % std::size(kOperands)];
      ++k;
      all.push_back(std::wstring(L"@exp ") + left + L" " + op1 + L" " + middle + L" " + op2 + L" " + right);
      all.push_back(std::wstring(L"@set x = ") + right + L" " + op2 + L" (" + left + L" " + op1 + L" " +
                    middle + L")");
    }
  }
  return all;
}

// What one parse gives: its tree, or where and why it stopped.
std::wstring Outcome(const std::wstring& text) {
  const Parsed p = Parse(text);
  return p.ok ? p.tree
              : L"fails at " + std::to_wstring(p.consumed) + L" status " + std::to_wstring(int(p.status));
}

TEST(ParserThreadCaches, StatementsParseTheSameWhateverWasParsedBefore) {
  // First each statement alone on a thread of its own, which has parsed
  // nothing before, then all of them on this thread forwards, backwards and
  // rotated.
  const std::vector<std::wstring> statements = Statements();
  std::map<std::wstring, std::wstring> first;
  for (const std::wstring& s : statements) {
    std::thread alone([&first, &s] { first[s] = Outcome(s); });
    alone.join();
  }
  std::vector<std::wstring> order = statements;
  for (int round = 0; round < 3; ++round) {
    if (round == 1) std::reverse(order.begin(), order.end());
    if (round == 2) std::rotate(order.begin(), order.begin() + 7, order.end());
    for (const std::wstring& s : order) EXPECT_EQ(Outcome(s), first[s]) << "round " << round;
  }
}

TEST(ParserThreadCaches, StatementsParseTheSameWhileTheTokensKeptGrow) {
  // Thousands of names, numbers and texts no statement shares, that fill the
  // thread's cache of tokens again and again as it grows, among statements
  // whose tokens were kept before it did: each parses as on a thread that has
  // parsed nothing, and so do the first ones again after all of them.
  std::vector<std::wstring> statements;
  for (int i = 0; i < 6000; ++i) {
    const std::wstring n = std::to_wstring(i);
    statements.push_back(L"@set level_" + n + L" = pump_" + n + L" * " + n + L" + t[x" + n + L"]");
    if (i % 5 == 0) statements.push_back(L"@set s = \"text " + n + L"\" + 'c'");
    if (i % 7 == 0) statements.push_back(kStatements[i % std::size(kStatements)]);
    if (i % 11 == 0)
      statements.push_back(L"@exp sensor_speed_" + n + L" + sensor_speed_" + n.substr(1) + L")");
    // Names longer than a token is kept for, and a name that ends the text.
    if (i % 13 == 0) statements.push_back(L"@set " + std::wstring(30, L'w') + n + L" = level_" + n);
  }
  std::vector<std::wstring> expected(statements.size());
  std::thread reference([&] {
    // Each statement on a thread of its own would take long: the reference
    // outcomes come from threads of a few statements each, whose caches stay
    // small.
    for (size_t i = 0; i < statements.size(); i += 8) {
      std::thread alone([&, i] {
        for (size_t k = i; k < std::min(statements.size(), i + 8); ++k) expected[k] = Outcome(statements[k]);
      });
      alone.join();
    }
  });
  reference.join();
  std::thread one([&] {
    for (int round = 0; round < 2; ++round)
      for (size_t i = 0; i < statements.size(); ++i)
        EXPECT_EQ(Outcome(statements[i]), expected[i]) << statements[i] << " round " << round;
  });
  one.join();
}

// Whether the C library's allocator serves this program's heap, so that its
// counts see the caches: a sanitizer's build has its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapCounted = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kHeapCounted = false;
#else
constexpr bool kHeapCounted = true;
#endif
#else
constexpr bool kHeapCounted = true;
#endif

TEST(ParserThreadCaches, AThreadThatParsesLittleKeepsLittle) {
  // The caches a thread keeps grow with the tokens and runs it meets: a
  // thread that has parsed a few short statements holds some tens of
  // kilobytes for them (about 64), where tables made at their full size took
  // about two hundred, and the table of what is known of the tokens' starts
  // at its full size about 20 more.
  if (!kHeapCounted)
    GTEST_SKIP() << "the heap is the sanitizer's own, which the allocator's counts do not see";
  Outcome(L"@exp a + b");  // what every thread shares is made before
  size_t held = 0;
  std::thread alone([&held] {
    const size_t before = ::mallinfo2().uordblks;
    for (const wchar_t* s : {L"@exp a + b * (c - d)", L"@set x = t[i] << 2", L"@exp f(a, 1.5) == \"s\""})
      EXPECT_FALSE(Outcome(s).empty());
    const size_t after = ::mallinfo2().uordblks;
    held = after > before ? after - before : 0;
  });
  alone.join();
  EXPECT_LE(held, size_t{80} << 10);
}

TEST(ParserThreadCaches, StatementsThatComeRoundAgainKeepTheCachesAtTheirSize) {
  // The same hundred statements round after round, as a program's icons are
  // checked and compiled again and again: the few tokens that meet in the
  // same pairs of the cache push each other out each round, and the thread
  // keeps some tens of kilobytes for its caches (the cache of tokens doubled
  // for them, round after round, to several times the size its tokens take).
  if (!kHeapCounted)
    GTEST_SKIP() << "the heap is the sanitizer's own, which the allocator's counts do not see";
  Outcome(L"@exp a + b");  // what every thread shares is made before
  std::vector<std::wstring> statements;
  for (int i = 0; i < 100; ++i) statements.push_back(L"@set y = " + std::to_wstring(i * 7 % 1000));
  // (Large tables are mappings of their own, counted apart.)
  const auto inUse = [] {
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  size_t held = 0;
  std::thread rounds([&] {
    const size_t before = inUse();
    for (int round = 0; round < 200; ++round)
      for (const std::wstring& s : statements) ASSERT_FALSE(Outcome(s).empty());
    const size_t after = inUse();
    held = after > before ? after - before : 0;
  });
  rounds.join();
  EXPECT_LE(held, size_t{96} << 10);
}

}  // namespace
}  // namespace parsertest
