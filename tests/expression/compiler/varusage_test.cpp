// The uses of names in expressions, renaming inside expression texts and
// the exchange of call arguments.
#include "expression/compiler/varusage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/compiler/calculation.h"
#include "support/compiler_doubles.h"

namespace {

using compilertest::RunnableComponent;
using compilertest::TestMacro;

// A command with a given id.
using IdCommand = bve::CountedCommand;

// "kind name r|w" for each entry, in the set's order.
std::vector<std::wstring> Describe(const VarUsageSet& set) {
  std::vector<std::wstring> out;
  for (const VarUsageEntry& e : set)
    out.push_back(std::to_wstring(e.kind) + L" " + e.name + (e.written ? L" w" : L" r"));
  return out;
}

Calculation Stored(bve::ExprMode mode, const std::wstring& text) {
  Calculation calc;
  calc.Check(text, mode, true);
  return calc;
}

class VarUsageTest : public ::testing::Test {
 protected:
  VarUsageTest() : owner(L"main"), flash(L"Flash"), component(L"lamp", 3) { component.macros = {&flash}; }

  TestMacro owner;
  TestMacro flash;
  RunnableComponent component;
};

TEST_F(VarUsageTest, ScanRecordsEachKindOfUse) {
  struct Case {
    bve::ExprMode mode;
    const wchar_t* text;
    std::vector<std::wstring> uses;
  };
  const Case cases[] = {
      // An assignment's target is written, everything else read; a name read
      // twice is one entry, read and written two.
      {bve::ExprMode::kAssign, L"x = a + b + a", {L"1 a r", L"1 b r", L"1 x w"}},
      {bve::ExprMode::kAssign, L"a = a + 1", {L"1 a r", L"1 a w"}},
      // The array of an element target and its subscript are reads.
      {bve::ExprMode::kAssign, L"arr[i] = v", {L"1 arr r", L"1 i r", L"1 v r"}},
      {bve::ExprMode::kAssign, L"x = (y)", {L"1 x w", L"1 y r"}},
      // Members: with an owner, or the owner macro for the local form.
      {bve::ExprMode::kExpression, L"other.x + .y", {L"2 main.y r", L"2 other.x r"}},
      {bve::ExprMode::kExpression, L"$PORTA + $PORTB.3", {L"4 $PORTA r", L"4 $PORTB r"}},
      // Calls: the component's macro, a built-in function, a project macro
      // (nothing), a component's macro and its variables, an interface.
      {bve::ExprMode::kExpression, L"Flash(a)", {L"1 a r", L"8 Flash r"}},
      {bve::ExprMode::kExpression, L"sin(f)", {L"1 f r", L"16 sin r"}},
      {bve::ExprMode::kExpression, L"other(q)", {L"1 q r"}},
      {bve::ExprMode::kExpression, L"bulb::level + 1", {L"32 bulb r", L"64 bulb::level r"}},
      {bve::ExprMode::kCall, L"bulb::Blink(k)", {L"1 k r", L"32 bulb r", L"128 bulb::Blink r"}},
      {bve::ExprMode::kCall, L"::Console.AddText(h)", {L"1 h r", L"256 Console.AddText r"}},
      {bve::ExprMode::kExpression, L"", {}},
      {bve::ExprMode::kExpression, L"// a + b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    VarUsageSet set;
    EXPECT_FALSE(Stored(c.mode, c.text).GetVarUsage(&component, &owner, nullptr, false, set));
    EXPECT_EQ(Describe(set), c.uses);
  }

  // Without an owner the local form has an empty owner.
  VarUsageSet local;
  Stored(bve::ExprMode::kExpression, L".y").GetVarUsage(&component, nullptr, nullptr, false, local);
  EXPECT_EQ(Describe(local), std::vector<std::wstring>{L"2 .y r"});

  // The caller's write flag applies outside assignments.
  VarUsageSet target;
  Stored(bve::ExprMode::kTarget, L"t").GetVarUsage(&component, nullptr, nullptr, true, target);
  EXPECT_EQ(Describe(target), std::vector<std::wstring>{L"1 t w"});

  // A text that does not parse reports it and adds nothing.
  VarUsageSet bad;
  EXPECT_TRUE(
      Stored(bve::ExprMode::kExpression, L"a +").GetVarUsage(&component, nullptr, nullptr, false, bad));
  EXPECT_TRUE(bad.empty());
}

TEST_F(VarUsageTest, SetOrdersByCommandThenKindNameAndWrite) {
  IdCommand late(7), early(2), sameId(2);
  VarUsageSet set;
  Stored(bve::ExprMode::kAssign, L"b = a").GetVarUsage(&component, nullptr, &late, false, set);
  Stored(bve::ExprMode::kAssign, L"B = a").GetVarUsage(&component, nullptr, &early, false, set);
  Stored(bve::ExprMode::kExpression, L"B").GetVarUsage(&component, nullptr, &early, false, set);
  // Two commands that share an id keep their own entries.
  Stored(bve::ExprMode::kExpression, L"a").GetVarUsage(&component, nullptr, &sameId, false, set);

  std::vector<std::wstring> seen;
  for (const VarUsageEntry& e : set)
    seen.push_back(std::to_wstring(e.command->GetId()) + L" " + e.name + (e.written ? L" w" : L" r"));
  // Names compare exactly: "B" before "a".
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"2 B r", L"2 B w", L"2 a r", L"2 a r", L"7 a r", L"7 b w"}));
}

TEST_F(VarUsageTest, MatchAndSelectHonourKindsAndDirections) {
  VarUsageSet set;
  Stored(bve::ExprMode::kAssign, L"Count = main.Level + bulb::level")
      .GetVarUsage(&component, nullptr, nullptr, false, set);

  struct Case {
    const wchar_t* name;
    VarUsageFilter filter;
    bool found;
  };
  const Case cases[] = {
      {L"count", {0, 1, 1}, true},        // a plain name: variables, ignoring case
      {L"count", {0, 0, 1}, false},       // written only, reads admitted
      {L"MAIN.level", {0, 1, 1}, true},   // a dotted name: members
      {L"main.level", {0, 1, 0}, false},  // read only, writes admitted
      {L"level", {0, 1, 1}, false},
      {L"bulb", {UsageComponent, 1, 1}, true},
      {L"bulb", {UsageVariable, 1, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VarUsageEntry match;
    EXPECT_EQ(VarUsageMatch(c.name, c.filter, set, &match), c.found);
    if (c.found) {
      EXPECT_TRUE(bvsys::AsciiEqualNoCase(match.name, c.name));
    }
  }

  VarUsageSet all, some;
  VarUsageSelect(L"*", {0xFFFFFFFF, 1, 1}, set, all);
  EXPECT_EQ(all.size(), set.size());
  VarUsageSelect(L"bulb::*|Count", {0xFFFFFFFF, 1, 1}, set, some);
  EXPECT_EQ(Describe(some), (std::vector<std::wstring>{L"1 Count w", L"64 bulb::level r"}));

  EXPECT_TRUE(Stored(bve::ExprMode::kExpression, L"a.b + c").UsesVariable(L"A.B", &component, {}));
  EXPECT_FALSE(Stored(bve::ExprMode::kExpression, L"a.b + c").UsesVariable(L"b", &component, {}));

  VarUsageSet text;
  EXPECT_FALSE(VarUsageOfText(L".v + w", &component, &owner, text));
  EXPECT_EQ(Describe(text), (std::vector<std::wstring>{L"1 w r", L"2 main.v r"}));
}

TEST(RenameReference, RewritesTheNamedReferences) {
  struct Case {
    bve::ExprMode mode;
    const wchar_t* text;
    const wchar_t* from;
    const wchar_t* to;
    uint32_t flags;
    bool changed;
    const wchar_t* result;
  };
  const Case cases[] = {
      // A macro renamed: its members and its calls.
      {bve::ExprMode::kExpression, L"A.x + a(1) + x", L"A", L"B", bve::kRenameMacro, true,
       L"B.x + B (1) + x"},
      // A member renamed under its owner, in the local form too, not under another.
      {bve::ExprMode::kExpression, L"A.x + .x + C.x + x", L"A.x", L"A.y", 0x3, true, L"A.y + .y + C.x + x"},
      {bve::ExprMode::kExpression, L"A.x", L"A.x", L"B.x", bve::kRenameMember, true, L"B.x"},
      // A plain name: variables only, subscripts kept.
      {bve::ExprMode::kAssign, L"v[v] = m.v + V", L"v", L"w", 0x3, true, L"w[w] = m.v + w"},
      {bve::ExprMode::kExpression, L"$PORTA + $PORTA.2", L"$PORTA", L"$PORTB", bve::kRenamePort, true,
       L"$PORTB + $PORTA.2"},
      // A component is renamed through the split name: the component flag
      // alone leaves component members and component calls as they are.
      {bve::ExprMode::kExpression, L"lamp::level + lamps::level", L"lamp", L"bulb", bve::kRenameComponent,
       false, L"lamp::level + lamps::level"},
      {bve::ExprMode::kCall, L"Lamp::Flash(lamp::level)", L"lamp", L"bulb", bve::kRenameComponent, false,
       L"Lamp::Flash(lamp::level)"},
      {bve::ExprMode::kExpression, L"lamp::level + lamps::level", L"lamp", L"bulb",
       bve::kRenameComponent | bve::kRenameVariable, true, L"bulb :: level + lamps :: level"},
      {bve::ExprMode::kCall, L"Lamp::Flash(lamp::level)", L"lamp", L"bulb",
       bve::kRenameComponent | bve::kRenameVariable, true, L"bulb :: Flash (bulb :: level)"},
      // Nothing to do.
      {bve::ExprMode::kExpression, L"a + b", L"c", L"d", 0x3, false, L"a + b"},
      {bve::ExprMode::kExpression, L"a + b", L"a", L"a", 0x3, false, L"a + b"},
      {bve::ExprMode::kExpression, L"a + b", L"a", L"b", 0, false, L"a + b"},
      {bve::ExprMode::kExpression, L"a +", L"a", L"b", 0x3, false, L"a +"},
      {bve::ExprMode::kExpression, L"// a", L"a", L"b", 0x3, false, L"// a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation calc = Stored(c.mode, c.text);
    EXPECT_EQ(calc.RenameReference(c.from, c.to, c.flags), c.changed);
    EXPECT_EQ(calc.GetText(), c.result);
  }
}

TEST(SwapCallArguments, ExchangesArgumentsOfEveryCallOfTheMacro) {
  struct Case {
    const wchar_t* text;
    bool countOnly;
    int32_t i, j;
    bool found;
    const wchar_t* result;
  };
  // The text comes back in the compiler's own spacing.
  const Case cases[] = {
      {L"f(a, b, c)", false, 0, 2, true, L"f (c,b,a)"},
      {L"f(a, b + 1, c)", false, 1, 0, true, L"f (b + 1,a,c)"},
      // Inner calls of the macro too, once each.
      {L"F(f(a, b), c)", false, 0, 1, true, L"F (c,f (b,a))"},
      // A position past the arguments leaves the call but counts it.
      {L"f(a, b)", false, 0, 2, true, L"f (a,b)"},
      {L"f()", false, 0, 1, true, L"f ()"},
      {L"f(a, b)", true, 0, 1, true, L"f (a,b)"},
      {L"g(a, b)", false, 0, 1, false, L"g(a, b)"},
      {L"f(a,", false, 0, 1, false, L"f(a,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Calculation calc = Stored(bve::ExprMode::kCall, c.text);
    EXPECT_EQ(calc.SwapCallArguments(L"f", c.countOnly, c.i, c.j), c.found);
    EXPECT_EQ(calc.GetText(), c.result);
  }
  Calculation assigned = Stored(bve::ExprMode::kAssign, L"x = f(1, 2)");
  EXPECT_TRUE(assigned.SwapCallArguments(L"F", false, 0, 1));
  EXPECT_EQ(assigned.GetText(), L"x = f (2,1)");
}

}  // namespace
