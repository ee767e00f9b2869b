// The two conformance checks between components' macro prototypes, and the
// names a component gives the project compile.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/model/kinds.h"
#include "components/runtime/macros.h"
#include "flowchart/checks/usagescan.h"
#include "flowchart/model/flowlineservices.h"
#include "panel_fixture.h"
#include "support/hosted_manager.h"
#include "support/texts.h"
#include "uiseam/texts.h"

namespace rttest {
namespace {

// The checks compare names and parameter lists, so a macro with no return type and no commands is
// enough to stand for a prototype.
std::string Empty(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params = {}) {
  return Macro(name, params, "", "");
}

// Gives the conformance tests a fresh panel per case. Make replaces the manager and everything
// loaded into it, so component pointers from one call must not be used after the next.
class Checks : public MacroPanel {
 protected:
  // A panel of the components, read by a manager of its own; answers them
  // in order.
  std::vector<BvCmpnt*> Make(const std::vector<CmpntText>& components) {
    // The installs hold a pointer to the manager, so they are undone while it still exists. The
    // explicit reset then ends the old manager before the new one is constructed; assigning
    // straight over it would have both alive for a moment.
    installs.Clear();
    man.reset();
    man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
    // Clear has dropped what was installed before, so the component service has to be pointed at
    // the new manager and the message box backend put back before anything is loaded.
    installs.Add(bve::GetServices().components, man.get());
    installs.Add(&SetMessageBoxBackend, &boxes);
    g_dispatcher = &Dispatcher();
    Load(components);
    // Looked up by path in the order of the argument, so the tests can rely on c[0] being the
    // first component passed and c[1] the second.
    std::vector<BvCmpnt*> out;
    for (const CmpntText& c : components) out.push_back(Find("panel." + c.name));
    return out;
  }
};

TEST_F(Checks, RedirectNeedsAMatchingMacroForEveryEntryOfTheTemplate) {
  CmpntText templ("templ");
  templ.apis = {"Open", "Close", "Spare"};
  templ.macros = {Empty("Open", {{"a", "u32"}}), Empty("Close")};  // no macro behind "Spare"
  struct Case {
    const char* what;
    std::vector<std::string> macros;
    bool ok;
    std::string name;  // the text written on failure (prefix)
  } cases[] = {
      {"all there", {Empty("Open", {{"a", "u32"}}), Empty("Close"), Empty("Spare")}, true, ""},
      // "Spare" has no template macro to compare: the other entries are
      // still checked, whatever the order of the map.
      {"close missing", {Empty("Open", {{"a", "u32"}}), Empty("Spare")}, false, "Close"},
      {"spare missing", {Empty("Open", {{"a", "u32"}}), Empty("Close")}, false, "Spare"},
  };
  // The text starts out empty in each pass, so the passing case also shows that success writes
  // nothing to it.
  for (const Case& k : cases) {
    CmpntText target("target");
    target.macros = k.macros;
    const std::vector<BvCmpnt*> c = Make({templ, target});
    // Declared after Make and let go at the end of the pass: the lock belongs to the manager that
    // the next Make destroys.
    ScopedLock hold(man->TreeLock());
    std::wstring name;
    EXPECT_EQ(bvcmp::CheckMacroRedirect(c[0], c[1], name), k.ok) << k.what;
    EXPECT_EQ(name, std::wstring(k.name.begin(), k.name.end())) << k.what;
  }
}

TEST_F(Checks, RedirectReportsAPrototypeMismatch) {
  CmpntText templ("templ");
  templ.apis = {"Open"};
  templ.macros = {Empty("Open", {{"a", "u32"}})};
  CmpntText target("target");
  // One parameter more than the template's "Open", so the macro is found by name and fails only on
  // its shape.
  target.macros = {Empty("Open", {{"a", "u32"}, {"b", "u32"}})};
  const std::vector<BvCmpnt*> c = Make({templ, target});
  ScopedLock hold(man->TreeLock());
  // Texts are looked up as "#" and their id, which ties the expectation to the message chosen and
  // not to its wording.
  ScopedStringLookup texts(&IdText);
  std::wstring name;
  EXPECT_FALSE(bvcmp::CheckMacroRedirect(c[0], c[1], name));
  EXPECT_EQ(name, L"#" + std::to_wstring(txt::kTooManyArguments));
}

TEST_F(Checks, InterfaceMessagesNameTheFirstFailingName) {
  CmpntText face("face");
  face.macros = {Empty("Run", {{"a", "u32"}})};
  face.variables = {Variable("level", "u32"), Variable("label", "T8[10]")};
  // The first three lists build the candidate; the two name lists are what CheckInterface is asked
  // to compare. "No match" is expected where the candidate lacks the macro or variable, "No
  // interface" where it has it but does not expose it: a macro through its apis, a variable
  // through the third argument of Variable.
  struct Case {
    const char* what;
    std::vector<std::string> apis, macros, variables;
    std::vector<std::wstring> macroNames, variableNames;
    bool ok;
    std::wstring message;
  } cases[] = {
      {"no entry", {}, {Empty("Run", {{"a", "u32"}})}, {}, {L"Run"}, {}, false, L"Run: No interface"},
      {"no macro", {"Run"}, {}, {}, {L"Run"}, {}, false, L"Run: No match"},
      {"matches", {"Run"}, {Empty("Run", {{"a", "u32"}})}, {Variable("level", "u32", true)}, {L"Run"},
       {L"level"}, true, L""},
      // The interface has no "Extra": it is passed over and "Run" is still
      // checked.
      {"interface lacks one", {"Extra", "Run"}, {Empty("Extra")}, {}, {L"Extra", L"Run"}, {}, false,
       L"Run: No match"},
      {"no variable", {}, {}, {}, {}, {L"level"}, false, L"level: No match"},
      {"private variable", {}, {}, {Variable("level", "u32")}, {}, {L"level"}, false, L"level: No interface"},
      {"variable of the interface missing", {}, {}, {Variable("extra", "u32", true)}, {}, {L"extra", L"level"},
       false, L"level: No match"},
      {"text into a number", {}, {}, {Variable("label", "u32", true)}, {}, {L"label"}, false, L"label: Bad cast"},
  };
  for (const Case& k : cases) {
    CmpntText candidate("candidate");
    candidate.apis = k.apis;
    candidate.macros = k.macros;
    candidate.variables = k.variables;
    const std::vector<BvCmpnt*> c = Make({face, candidate});
    ScopedLock hold(man->TreeLock());
    std::wstring message;
    EXPECT_EQ(bvcmp::CheckInterface(c[0], c[1], k.macroNames, k.variableNames, message), k.ok) << k.what;
    EXPECT_EQ(message, k.message) << k.what;
  }
}

// Two events bind OnTimer and two entries differ only in case, so four mentions must come out as
// two names, with "Open" in the spelling listed first.
TEST_F(Checks, CompileNamesHoldEachNameOnce) {
  CmpntText c("c");
  c.events = {"System/Timer=OnTimer", "System/User=OnTimer"};
  c.apis = {"Open", "OPEN"};
  c.macros = {Empty("OnTimer", {{"v", "u32"}}), Empty("Open")};
  const std::vector<BvCmpnt*> made = Make({c});
  ScopedLock hold(man->TreeLock());
  std::vector<std::wstring> values, names;
  bvcmp::CollectCompileNames(made[0], values, names, false);
  // Sorted so that the test does not depend on the order in which the names are collected.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"OnTimer", L"Open"}));
}

TEST_F(Checks, CompileNamesTakeTheValuesInThePropertyMapsOrder) {
  const std::vector<BvCmpnt*> made = Make({CmpntText("c")});
  BvCmpnt* c = made[0];
  // Added a, b, c, e (the property tree's order); the map files the targets
  // A, B, C and E in its chains 7, 6, 5 and 3, and walks E, C, B, A.
  struct Added {
    // The filter of "b" has a line per choice: three characters of key, then the text. Its value "
    // 2" is the key of the second line.
    const wchar_t* target;
    uint32_t typeId;
    const wchar_t* filter;
    const char* value;
  } added[] = {
      {L"a", 0, L"", "alpha"},
      {L"b", 9, L"  1one\n  2two", "  2"},
      {L"c", 0, L"", "gamma"},
      {L"e", 1, L"", "5"},  // a number: nothing
  };
  for (const Added& a : added) {
    BvCmpntProperty templ;
    templ.isProperty = 1;
    templ.target = a.target;
    templ.typeId = a.typeId;
    templ.filter = a.filter;
    c->AddProperty(&c->PropertyRoot(), templ, a.value, false);
  }
  ScopedLock hold(man->TreeLock());
  std::vector<std::wstring> values, names;
  bvcmp::CollectCompileNames(c, values, names, false);
  // Without the last argument the stored value of "b" is taken as it is, key and all.
  EXPECT_EQ(values, (std::vector<std::wstring>{L"gamma", L"  2", L"alpha"}));
  // Emptied so that the next comparison sees just the second call's values.
  values.clear();
  bvcmp::CollectCompileNames(c, values, names, true);
  // With the last argument set, "b" gives the texts of both its choices in place of its value, not
  // only the "two" that its key selects. The other values and the order stay the same.
  EXPECT_EQ(values, (std::vector<std::wstring>{L"gamma", L"one", L"two", L"alpha"}));
}

}  // namespace
}  // namespace rttest

namespace rttest {
namespace {

// Start is kept because an event binds it, and Helper because Start calls it; nothing leads to
// Idle. Among the variables, "used" is kept through the references, and "shown" because it is
// exposed, though no macro mentions it. A "$" name needs more than a reference: Start reads both,
// yet only the exposed "$shared" is kept.
TEST_F(Checks, SelectiveCompileOfTheRootKeepsWhatItsNamesReference) {
  CmpntText root;
  root.events = {"System/User=Start"};
  root.variables = {Variable("used", "u32"), Variable("unused", "u32"), Variable("shown", "u32", true),
                    Variable("$hidden", "u32"), Variable("$shared", "u32", true)};
  root.macros = {Macro("Start", {}, "", Calc("used = $hidden + $shared") + Calc("Helper()")), Empty("Idle"),
                 Macro("Helper", {}, "", Calc("used = 1"))};
  // The reference walk scans the macros' expressions.
  installs.Add(bvflow::GetFlowlineServices().usage, &bvflow::ExpressionUsageScans());
  Load({}, root);
  BvCmpnt_Root* panel = man->GetRoot();
  ScopedLock hold(man->TreeLock());
  panel->PrepareCompile(true);
  struct Case {
    const wchar_t* name;
    bool macro;
    int included;
  } cases[] = {
      {L"Start", true, 1},     {L"Helper", true, 1},    {L"Idle", true, 0},
      {L"used", false, 1},     {L"unused", false, 0},   {L"shown", false, 1},
      {L"$hidden", false, 0},  {L"$shared", false, 1},
  };
  for (const Case& k : cases) {
    // The lookup's answer is used without a check, so a name in the table must exist in the root
    // built above, under the kind its macro flag gives.
    const int included = k.macro ? panel->FindMacro(k.name)->included : panel->FindVariable(k.name)->included;
    EXPECT_EQ(included, k.included) << testing::PrintToString(std::wstring(k.name));
  }
  // A full compile after the selective one must set the marks again: Idle, "unused" and "$hidden"
  // go from 0 back to 1.
  panel->PrepareCompile(false);
  for (const Case& k : cases) {
    const int included = k.macro ? panel->FindMacro(k.name)->included : panel->FindVariable(k.name)->included;
    EXPECT_EQ(included, 1) << testing::PrintToString(std::wstring(k.name));
  }
}

}  // namespace
}  // namespace rttest
