// Component names: what follows a new name, paths, the name patterns and
// their variables, code identifiers and unique naming.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/text/expander.h"
#include "components/model/cmpnt.h"
#include "components/model/header.h"
#include "support/cmpnt_doubles.h"
#include "tree_text.h"

using cmpnttest::BuildTree;
using cmpnttest::TreeText;

namespace {

// Each test gets a new fixture, so posts and instance numbers recorded on `host` don't carry over.
// `host` stands before `installed` because members are destroyed in reverse order: the installed
// entry goes while the host it points to still exists.
class Names : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};
};

// A whole component with a header, as the kinds that have one.
class HeaderCmpnt : public cmpnttest::WholeCmpnt {
 public:
  BvCmpntHeader* GetHeader() const override { return &header; }
  // `mutable` because GetHeader is const yet hands out a pointer through which the header can be
  // changed.
  mutable BvCmpntHeader header;
};

// A component of a definition known by its text.
class DefinedCmpnt : public cmpnttest::WholeCmpnt {
 public:
  explicit DefinedCmpnt(std::wstring guid) : guid_(std::move(guid)) {}
  std::wstring GetRefFile(uint32_t& version) const override {
    version = 0;
    return guid_;
  }

 private:
  std::wstring guid_;
};

TEST_F(Names, ANewNameReachesTheOwnersReferencesAndExpose) {
  auto* owner = new HeaderCmpnt;
  owner->SetName("panel");
  owner->header.expose = "tank";
  TreeText t = BuildTree("grp{ tank }");
  // The tree's own holder lets go of the top, which moves under `owner`; from the next line `hold`
  // owns the whole structure. Lookups through `t` keep working for the rest of the test.
  t.top.release()->links.LinkAfter(owner, nullptr);
  std::unique_ptr<BvCmpnt> hold(owner);
  // The ASSERT inside leaves only this lambda, not the test, and needs it to return void.
  const auto give = [&](const wchar_t* target, const char* value, uint32_t type) {
    auto* d = new BvCmpntProperty;
    d->isProperty = 1;
    d->target = target;
    d->typeId = type;
    owner->PropertyRoot().AppendChild(d);
    ASSERT_TRUE(owner->InsertProperty(d, value));
  };
  // Three near matches: type 17 holding exactly "tank" follows the rename, type 17 holding "tankA"
  // shows that a shared beginning is not enough, and type 10 with the same text "tank" stays as it
  // is.
  give(L"ref", "tank", 17);
  give(L"other", "tankA", 17);
  give(L"text", "tank", 10);
  // Clears what the setup may have posted, so that the exact comparison below sees only the posts
  // of the rename. One entry for `owner` is expected although both "ref" and the expose text
  // change.
  host.propertyPosts.clear();

  t["tank"]->SetName("tank2");
  EXPECT_EQ(owner->GetStoredValueText("ref"), "tank2");
  EXPECT_EQ(owner->GetStoredValueText("other"), "tankA");
  EXPECT_EQ(owner->GetStoredValueText("text"), "tank");
  EXPECT_EQ(owner->header.expose, "tank2");
  EXPECT_EQ(host.propertyPosts, std::vector<BvCmpnt*>{owner});
  EXPECT_EQ(t["tank"]->GetPath(), L"panel.grp.tank2");
}

TEST_F(Names, PatternsFallBackToTheirDefaults) {
  BvCmpnt c;
  EXPECT_EQ(c.GetMacroNameTemplate(), bvcmp::kDefaultMacroPattern);
  EXPECT_EQ(c.GetVarNameTemplate(), bvcmp::kDefaultVarPattern);
  // A built-in spelling is recognised whatever its case and gives the default text it names, so
  // the macro pattern can end up as the default variable pattern.
  c.SetMacroNameTemplate(L"$(DefVar)");
  EXPECT_EQ(c.GetMacroNameTemplate(), bvcmp::kDefaultVarPattern);
  c.SetMacroNameTemplate(L"m_$(macro)");
  EXPECT_EQ(c.GetMacroNameTemplate(), L"m_$(macro)");
  c.SetVarNameTemplate(L"v_$(variable)");
  EXPECT_EQ(c.GetVarNameTemplate(), L"v_$(variable)");
  // With true the component's own text "v_$(variable)" is passed over and the default comes back.
  EXPECT_EQ(c.GetVarNameTemplate(true), bvcmp::kDefaultVarPattern);
}

TEST_F(Names, PatternsKeepTheirTextsThroughReassignmentAndCopies) {
  // Each pattern is set in turn on a source; a copy taken then keeps the
  // last one while the source changes again and goes.
  struct Case {
    const char* label;
    std::vector<std::wstring> set;
    std::wstring expected;
  };
  const std::vector<Case> cases = {
      {"default", {}, bvcmp::kDefaultMacroPattern},
      {"own text", {L"m_$(macro)"}, L"m_$(macro)"},
      {"own text, then a built-in spelling", {L"m_$(macro)", L"$(defvar)"}, bvcmp::kDefaultVarPattern},
      {"built-in, then two own texts", {L"$(defmacro)", L"a_$(macro)", L"b_$(macro)"}, L"b_$(macro)"},
      {"own text, then the same text again", {L"a_$(macro)", L"a_$(macro)"}, L"a_$(macro)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto source = std::make_unique<BvCmpnt>();
    for (const std::wstring& pattern : c.set) source->SetMacroNameTemplate(pattern);
    EXPECT_EQ(source->GetMacroNameTemplate(), c.expected);
    BvCmpnt copy;
    // The copy starts with a text of its own, so taking the patterns has to replace something.
    // Changing and then destroying the source afterwards would show up if the copy still leaned on
    // the source's storage.
    copy.SetMacroNameTemplate(L"before_$(macro)");
    copy.TakeNamePatterns(*source);
    source->SetMacroNameTemplate(L"after_$(macro)");
    source.reset();
    EXPECT_EQ(copy.GetMacroNameTemplate(), c.expected);
    EXPECT_EQ(copy.GetVarNameTemplate(), bvcmp::kDefaultVarPattern);
  }
}

TEST_F(Names, NameVariablesExpandTheDefaultPatterns) {
  TreeText t = BuildTree("^panel{ led }");
  BvCmpnt* led = t["led"];
  host.instanceNumbers[led] = 3;
  const std::wstring macro = L"Start", variable = L"level";
  BvExpanderStd x;
  // Macro and variable names come by pointer, so that null can mean there is none. In the
  // expansions below "Start" keeps its case while "level" becomes "LEVEL".
  led->FillNameVariables(x, L"T", L"M", &macro, &variable);
  EXPECT_EQ(x.Expand(std::wstring_view(led->GetMacroNameTemplate())), L"T_M__Start");
  EXPECT_EQ(x.Expand(std::wstring_view(led->GetVarNameTemplate())), L"T_M__LEVEL");
  EXPECT_EQ(x.Lookup(L"parent"), L"panel");
  EXPECT_EQ(x.Lookup(L"instance"), L"3");
  // "instancez" is one less than "instance": 3 gives 2. The panel, for which no number is set,
  // gives -1 below.
  EXPECT_EQ(x.Lookup(L"instancez"), L"2");
  EXPECT_EQ(x.Lookup(L"cmpnt"), L"led");

  BvExpanderStd alone;
  t["panel"]->FillNameVariables(alone, L"T", L"M", nullptr, nullptr);
  EXPECT_EQ(alone.Lookup(L"parent"), L"");
  EXPECT_EQ(alone.Lookup(L"parhandle"), L"00000000");
  EXPECT_EQ(alone.Lookup(L"instancez"), L"-1");
  EXPECT_EQ(alone.Lookup(L"handle").size(), 8u);
  // Copying the definitions into a map tells a name that was never defined from one defined as
  // empty; with null pointers neither "macro" nor "variable" may be there.
  std::map<std::wstring, std::wstring> defined;
  alone.CopyTo(defined);
  EXPECT_EQ(defined.count(L"macro") + defined.count(L"variable"), 0u);
}

TEST_F(Names, CodeIdentifiers) {
  BvCmpnt plain;
  plain.SetName("led");
  EXPECT_EQ(plain.GetCodeIdent(), L"00000_led");
  DefinedCmpnt a(L"A");
  a.SetName("led");
  host.instanceNumbers[&a] = 1;
  // The instance number is appended in hexadecimal without padding: after the same "07e1", 1 gives
  // "07e11" and 26 gives "07e11a". The plain component above, with no definition text, gets
  // "00000".
  EXPECT_EQ(a.GetCodeIdent(), L"07e11_led");
  host.instanceNumbers[&a] = 26;
  EXPECT_EQ(a.GetCodeIdent(), L"07e11a_led");
}

TEST_F(Names, UniqueNames) {
  struct Case {
    const char* taken;  // names beside the one being named
    const char* name;
    // When true a number is wanted even if the name is free: "valve" becomes "valve1". A free name
    // that already ends in digits, such as "valve7", is left alone.
    bool numbering;
    const char* result;
    // The number that was added, or 0 when none was. A taken "led3" loses its digits and counting
    // starts again at 1, giving "led1"; an empty name starts from "component". Names that differ
    // only in case clash.
    int32_t counter;
  } cases[] = {
      {"led led1", "led", false, "led2", 2},
      {"led3", "led3", false, "led1", 1},
      {"", "valve", true, "valve1", 1},
      {"", "valve7", true, "valve7", 0},
      {"", "", false, "component", 0},
      {"component", "", false, "component1", 1},
      {"", "", true, "component1", 1},
      {"led", "Led", false, "Led1", 1},
      {"led", "LED", true, "LED1", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.name) + " among " + k.taken);
    TreeText t = BuildTree(std::string("^root{ grp{ ") + k.taken + " } *me{ inner } }");
    t["inner"]->SetName(k.result);  // inside a whole component: not in the way
    std::string name = k.name;
    // `name` is both input and output: it is rewritten in place, and the return value is the
    // counter.
    EXPECT_EQ(t["me"]->UniqueComponentName(t["grp"], name, k.numbering, {}), k.counter);
    EXPECT_EQ(name, k.result);
  }
}

TEST_F(Names, UniqueNamesKeepTheDefinitionsDigitsAndHonourReservedNames) {
  TreeText t = BuildTree("^root{ *seg }");
  t["seg"]->SetName("7seg2");
  BvCmpnt def;
  def.SetName("7seg2");
  auto* me = new BvCmpnt;
  me->SetDefinition(&def);
  me->links.LinkAfter(t["root"], nullptr);
  std::string name = "7seg2";
  // The digit at the end of "7seg2" belongs to the definition's name, so it isn't stripped as an
  // old counter: the result is "7seg21", not "7seg1".
  EXPECT_EQ(me->UniqueComponentName(t["root"], name, false, {}), 1);
  EXPECT_EQ(name, "7seg21");

  name = "x";
  // Reserved names count as taken, again whatever their case: "X" blocks "x", "x1" blocks the
  // first try, and 2 is the first free number.
  EXPECT_EQ(me->UniqueComponentName(t["root"], name, false, {"X", "x1"}), 2);
  EXPECT_EQ(name, "x2");

  // Property targets and variable names of the scope are taken too.
  auto* d = new BvCmpntProperty;
  d->isProperty = 1;
  d->target = L"speed";
  t["root"]->PropertyRoot().AppendChild(d);
  ASSERT_TRUE(t["root"]->InsertProperty(d, ""));
  me->SetName("Speed");
  me->MakeUniqueName(nullptr, false);
  EXPECT_EQ(me->GetName(), "Speed1");
  EXPECT_EQ(me->GetNameCounter(), 1);
  // `def` is a local declared after the tree, so it is destroyed first while `me` still hangs in
  // the tree. The pointer has to be dropped before that.
  me->SetDefinition(nullptr);
}

}  // namespace
