// The names that each icon's expressions use, found through the flowline
// searches, and renamed in the icons' texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "expression/compiler/varusage.h"
#include "flowchart/checks/usagescan.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/call.h"
#include "flowchart/icons/decision.h"
#include "flowchart/icons/delay.h"
#include "flowchart/icons/loop.h"
#include "flowchart/icons/portio.h"
#include "flowchart/icons/switch.h"
#include "icon_fixture.h"
#include "port_icons.h"

namespace runtest {
namespace {

// Builds one program in which names a to h, k, p and q sit in the expressions of eight icons, so
// that a search for a name can be answered with the title of a single icon. The loop is nested in
// the decision and the delay in the loop, so finding d or e shows that a search begun at Main goes
// down into branches.
class IconUsageTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    installs.Add(bvflow::GetFlowlineServices().usage, &bvflow::ExpressionUsageScans());
    // Every icon kind with expressions, nested in each other's branches.
    LoadProgram(
        "<root><flowline class_type='flowline' name='Main' description=''>"
        "<command class_type='calculation' title='calc'><exp exp='a = b'/></command>"
        "<command class_type='decision' title='dec' exp='c &gt; 0'><flowline>"
        "<command class_type='loop' title='loop' type='0' exp='d &lt; 3'><flowline>"
        "<command class_type='delay' title='wait' exp='e' type='1'/>"
        "</flowline></command>"
        "</flowline><flowline/></command>"
        "<command class_type='switch' title='sw' exp='f'><case><flowline/></case>"
        "<case exp='g'><flowline/></case></command>"
        "<command class_type='call' title='call' macro='Sub'><return exp='k'/><argument exp='h * 2'/>"
        "</command>"
        "</flowline>"
        "<flowline class_type='flowline' name='Sub' description=''>"
        "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
        "</flowline></root>");
    // The input and output icons are added through code after the load, because Main() reads the
    // first loaded macro and has nothing to refer to before that.
    AddPortIcon<PMInputCmd>(Main(), L"in", 0, 1, 0, L"p");
    AddPortIcon<PMOutputCmd>(Main(), L"out", 0, 1, 0, L"q + 1");
  }
  PMFlowline& Main() { return *panel.macros[0]; }
  // The title of the icon that uses the name as the query admits, or "".
  std::wstring User(const wchar_t* name, bvflow::UsageQuery query = {0, true, true}) {
    PMFlowline* where = nullptr;
    PMCommand* icon = nullptr;
    // UsesName hands its find back through the two reference arguments. An answer of true without
    // an icon is treated like no answer, so GetTitle is not called on a null pointer.
    if (!Main().UsesName(name, nullptr, where, icon, query, false) || !icon) return L"";
    return icon->GetTitle();
  }
};

TEST_F(IconUsageTest, EachIconReportsTheNamesItsExpressionsUse) {
  struct Case {
    const wchar_t* name;
    const wchar_t* icon;
  };
  // Both sides of the assignment a = b lead to the same icon, while the last row asks for a name
  // that no expression holds and expects the empty title.
  const Case cases[] = {
      {L"b", L"calc"}, {L"a", L"calc"}, {L"c", L"dec"},  {L"d", L"loop"}, {L"e", L"wait"}, {L"f", L"sw"},
      {L"g", L"sw"},   {L"h", L"call"}, {L"k", L"call"}, {L"p", L"in"},   {L"q", L"out"},  {L"nothing", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(User(c.name), c.icon) << c.name;
  // The call's return and an input's variable are written; the call's
  // argument and an output's expression are read.
  EXPECT_EQ(User(L"k", {0, false, true}), L"");
  // The same name is found under the default query {0, true, true} and lost under {0, false,
  // true}, so the second field admits writes and the third admits reads.
  EXPECT_EQ(User(L"p", {0, false, true}), L"");
  EXPECT_EQ(User(L"h", {0, false, true}), L"call");
  EXPECT_EQ(User(L"q", {0, false, true}), L"out");
  // The called macro is recorded too.
  EXPECT_EQ(User(L"Sub", {UsageComponentMacro, true, true}), L"call");
}

TEST_F(IconUsageTest, RenamingReachesEveryIconsTexts) {
  const wchar_t* const names[] = {L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"k", L"p", L"q"};
  // The names are renamed one after another in the same macro. The suffix keeps a new name such as
  // b2 from matching a later entry of the list.
  for (const wchar_t* name : names)
    Main().RenameIdentifierInIcons(name, std::wstring(name) + L"2", bve::kRenameVariable);
  // Both halves are needed: the old name must be gone, and the new one must be found, which shows
  // that the expression was rewritten and not merely emptied.
  for (const wchar_t* name : names) {
    EXPECT_EQ(User(name), L"") << name;
    EXPECT_NE(User((std::wstring(name) + L"2").c_str()), L"") << name;
  }
  // Just the identifier changes: d < 3 becomes d2 < 3, with the operator and the number kept.
  EXPECT_EQ(dynamic_cast<PMLoopCmd*>(Icon(L"loop"))->GetExpressionText(), L"d2 < 3");
  EXPECT_EQ(dynamic_cast<PMDelayCmd*>(Icon(L"wait"))->GetExpressionText(), L"e2");
  const auto* call = dynamic_cast<PMPanelCmd*>(Icon(L"call"));
  EXPECT_EQ(call->GetReturnVariable(), L"k2");
  EXPECT_EQ(call->GetArguments().at(0), L"h2 * 2");
  for (const wchar_t* title : {L"calc", L"dec", L"loop", L"wait", L"sw", L"call", L"in", L"out"})
    EXPECT_TRUE(Icon(title)->GetFlag(kFlagModified, 0)) << title;
}

// Every icon with expressions exchanges the arguments of the calls of a
// macro in all of them and counts as changed; a count alone changes
// nothing, and an icon without such a call is left alone.
TEST_F(IconUsageTest, SwappingCallArgumentsReachesEveryIconsTexts) {
  struct Case {
    // Each case owns its icon and brings a reader that joins the texts able to hold a call, so one
    // loop can check icons of different classes.
    std::unique_ptr<PMCommand> icon;
    std::function<std::wstring(PMCommand&)> texts;
  };
  // The second line has no call, and since both lines are read back, a swap that touched it would
  // show.
  auto calc = std::make_unique<PMCalculationCmd>(std::vector<std::wstring>{L"a = Sub (x,y)", L"b = 1"});
  auto decision = std::make_unique<PMDecisionCmd>(L"Sub (x,y) > 0", L"Main");
  // The call stands in the expression and again inside the subscript of the loop variable, so both
  // texts have to be reached.
  auto loop = std::make_unique<PMLoopCmd>(L"Sub (x,y)", L"v[Sub (x,y)]", true, PMLoopCmd::kCounted, L"Main");
  auto delay = std::make_unique<PMDelayCmd>(1, L"Sub (x,y) + 1");
  auto sw = std::make_unique<PMSwitchCmd>(L"Sub (x,y)", L"Main", false);
  sw->AddCase(L"1");
  sw->AddCase(L"Sub (x,y)");
  auto out = std::make_unique<PMOutputCmd>();
  out->SetExpression(L"Sub (x,y)");
  auto call = std::make_unique<PMPanelCmd>();
  // The icon itself calls Other, so a swap for Sub must change the calls nested in its return
  // variable and first argument but leave the order of its own two arguments alone.
  call->SetTarget(L"", L"Other");
  call->SetReturnVariable(L"v[Sub (x,y)]");
  call->SetArguments({L"Sub (x,y)", L"2"});
  Case cases[7];
  // The cast in a reader is unchecked, so the icon and the reader in one slot must be of the same
  // class. The named pointers are empty once moved from.
  cases[0] = {std::move(calc), [](PMCommand& i) {
                auto& c = static_cast<PMCalculationCmd&>(i);
                return c.Line(0).GetText() + L" | " + c.Line(1).GetText();
              }};
  cases[1] = {std::move(decision),
              [](PMCommand& i) { return static_cast<PMDecisionCmd&>(i).GetConditionText(); }};
  cases[2] = {std::move(loop), [](PMCommand& i) {
                auto& l = static_cast<PMLoopCmd&>(i);
                return l.GetExpressionText() + L" | " + l.GetLoopVarText();
              }};
  cases[3] = {std::move(delay), [](PMCommand& i) { return static_cast<PMDelayCmd&>(i).GetExpressionText(); }};
  cases[4] = {std::move(sw), [](PMCommand& i) {
                auto& w = static_cast<PMSwitchCmd&>(i);
                return w.GetExpressionText() + L" | " + w.GetCaseValue(0) + L" | " + w.GetCaseValue(1);
              }};
  cases[5] = {std::move(out), [](PMCommand& i) { return static_cast<PMOutputCmd&>(i).GetExpressionText(); }};
  cases[6] = {std::move(call), [](PMCommand& i) { return static_cast<PMPanelCmd&>(i).GetCallText(); }};
  for (Case& c : cases) {
    PMCommand& icon = *c.icon;
    SCOPED_TRACE(icon.GetClassName());
    icon.SetFlag(kFlagModified, false, false);
    const std::wstring before = c.texts(icon);
    // Without this guard an icon whose texts held no such call would make the expected text below
    // equal to the old one.
    ASSERT_NE(before.find(L"Sub (x,y)"), std::wstring::npos) << before;
    EXPECT_FALSE(icon.SwapCallArguments(L"Nothing", false, 0, 1));
    // SUB and sub both match the calls written as Sub, so macro names are compared without regard
    // to case. The second argument asks for a count alone.
    EXPECT_TRUE(icon.SwapCallArguments(L"SUB", true, 0, 1));
    EXPECT_EQ(c.texts(icon), before) << "a count changes no text";
    // Cleared again so that the flag checked at the end can come only from the real swap.
    icon.SetFlag(kFlagModified, false, false);
    EXPECT_TRUE(icon.SwapCallArguments(L"sub", false, 0, 1));
    std::wstring after = before;
    // The expected text is built by replacing the nine characters of each call. Searching on from
    // the same position ends, because Sub (y,x) no longer matches.
    for (size_t p = after.find(L"Sub (x,y)"); p != std::wstring::npos; p = after.find(L"Sub (x,y)", p))
      after.replace(p, 9, L"Sub (y,x)");
    EXPECT_EQ(c.texts(icon), after);
    EXPECT_TRUE(icon.GetFlag(kFlagModified, 0));
  }
}

}  // namespace
}  // namespace runtest
