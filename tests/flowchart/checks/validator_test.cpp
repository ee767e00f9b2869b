// Checking the text fields of icons and dialogs.
#include "flowchart/checks/validator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model/panel_double.h"
#include "expression/compiler/services.h"
#include "expression/program/typecodes.h"
#include "expression/program/variable.h"
#include "expression/values/types.h"
#include "flowchart/checks/usagesink.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "platform/sys/ascii.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

using namespace bvflow;

// Stands in for the message texts. Ids without a format come back as "#id", so an expected message
// shows which id the check chose. The three formats also show how arguments are filled in: 20455
// takes them in printf style, while 20456 takes numbered places, so limits 1 and 10 give "outside
// 1..10".
std::wstring Strings(uint32_t id) {
  switch (id) {
    case 20438: return L"not a %s";
    case 20455: return L"from %u to %u";
    case 20456: return L"outside %1..%2";
    default: return L"#" + std::to_wstring(id);
  }
}

// Overrides nothing but the type id, so the title and comment handling in the last test is what
// PMCommand itself provides.
class Icon : public PMCommand {
 public:
  int32_t GetTypeId() const override { return 1; }
};

class ValidatorTest : public ::testing::Test {
 protected:
  // The macro's name matters: locals are added with the owner "main", and texts such as "main.p"
  // refer to them by it.
  void SetUp() override {
    SetStringLookup(&Strings);
    main.SetName(L"main");
  }
  // The lookup is set through a free function and would outlive the fixture, so it is cleared for
  // the tests that follow.
  void TearDown() override { SetStringLookup(nullptr); }

  // A global, or a local of "main", with its initial-value text.
  void AddVariable(const std::wstring& name, const std::wstring& owner, const std::wstring& init) {
    // Points into the container that took the variable, and is used up before another variable is
    // added.
    Variable* v = nullptr;
    if (owner.empty()) {
      v = panel.Add(name, bve::kTypeS32);
    } else {
      // The variable goes into main's list whatever the owner says, so a caller has to pass "main"
      // for the two to agree.
      main.GetLocalVariables().emplace_back(name, owner, bve::kTypeS32);
      v = &main.GetLocalVariables().back();
    }
    // The value stays blank and just the text is given, because the loop search works on the text
    // of the initial value.
    v->SetInitValue(VariableValue{}, init);
  }

  // Builds an entry that is really checked. A bit in enabled turns a test on, and the same bit in
  // required gives the outcome wanted: set means the property must hold, clear means it must not.
  // A bit in required alone asks for nothing.
  static ValidatorData Entry(const std::wstring& text, uint32_t enabled, uint32_t required,
                             bve::ExprMode mode = bve::ExprMode::kExpression) {
    ValidatorData e;
    e.text = text;
    e.mode = mode;
    e.enabled = enabled;
    e.required = required;
    // Without this CheckItem would return the stored kind and never look at the text.
    e.checkOn = true;
    return e;
  }

  flowtest::PanelDouble panel;
  // Declared after panel, so it is destroyed first and the services do not keep the panel beyond
  // its lifetime.
  testsupport::ScopedInstall installedPanel{bve::GetServices().components, &panel};
  PMFlowline main;
};

TEST_F(ValidatorTest, OneFieldGivesKindSubCodeAndMessage) {
  ValidatorType u8{bve::kTypeU8};
  ValidatorType s32Array{bve::kTypeS32, false, 1, {3}};
  struct Case {
    const wchar_t* label;
    ValidatorData entry;
    int32_t kind;
    uint32_t subCode;
    std::wstring message;
  };
  // Takes the entry by value and returns the changed copy, so a row can set fields that Entry has
  // no parameter for.
  auto with = [](ValidatorData e, auto change) {
    change(e);
    return e;
  };
  // A text of blanks or of a comment counts as empty. With bit 0x4 enabled, the required bit
  // decides whether that fails. Bit 0x400000 works both ways too: 11 fails when 1 to 10 is
  // required, and 5 fails when it is excluded. Declaration tests are gathered instead of stopping
  // at the first: "1 +" fails both 0x100000 and 0x8000, so the sub-code is 0x108000 and the
  // message falls back to the general 20436.
  const std::vector<Case> cases = {
      {L"always valid", Entry(L"1 +", 0x1, 0x1), kValid, 0, L""},
      {L"empty required", Entry(L"  ", 0x4, 0x4), kEmpty, 0, L"#20439"},
      {L"empty allowed", Entry(L"// note", 0x4, 0), kValid, 0, L""},
      {L"empty, no rule", Entry(L"", 0, 0), kValid, 0, L""},
      {L"must be empty", Entry(L"1", 0x2, 0x2), kNotEmpty, 0, L"#20441"},
      {L"syntax error", Entry(L"1 +", 0, 0), kBadText, 0, L"#20473"},
      {L"unknown name", Entry(L"nosuch + 1", 0, 0), kBadText, 0, L"#20491 : nosuch"},
      {L"syntax only", Entry(L"nosuch + 1", 0x1000, 0), kValid, 0, L""},
      {L"bad placeholder", Entry(L"$(x", 0x10, 0x10, bve::ExprMode::kNone), kBadText, 0, L"#20436"},
      // Ranges: inside required, or outside required.
      {L"range", with(Entry(L"11", 0x400000, 0x400000), [](auto& e) { e.rangeMin = 1, e.rangeMax = 10; }),
       kPropertyFailed, 0x400000, L"from 1 to 10"},
      {L"in range", with(Entry(L"10", 0x400000, 0x400000), [](auto& e) { e.rangeMin = 1, e.rangeMax = 10; }),
       kValid, 0, L""},
      {L"not in range", with(Entry(L"5", 0x400000, 0), [](auto& e) { e.rangeMin = 1, e.rangeMax = 10; }),
       kPropertyFailed, 0x400000, L"outside 1..10"},
      // Types.
      {L"type A", with(Entry(L"\"ab\"", 0, 0), [&](auto& e) { e.typeA = u8; }), kNotAssignable, 0,
       L"not a " + TypeDisplayName(bve::kTypeU8, false, 0, nullptr)},
      {L"type B", with(Entry(L"\"ab\"", 0, 0), [&](auto& e) { e.typeB = u8; }), kNotTransferable, 0,
       L"not a " + TypeDisplayName(bve::kTypeU8, false, 0, nullptr)},
      {L"zero for an array",
       with(Entry(L"0", 0, 0), [&](auto& e) { e.typeA = s32Array, e.zeroForArrays = true; }), kValid, 0, L""},
      {L"zero, not for arrays", with(Entry(L"0", 0, 0), [&](auto& e) { e.typeA = s32Array; }), kNotAssignable,
       0, L"not a " + TypeDisplayName(bve::kTypeS32, false, 1, s32Array.dims)},
      {L"relaxed type A", with(Entry(L"\"a\"", 0x1000000, 0), [&](auto& e) { e.typeA = u8; }), kValid, 0,
       L""},
      // Declarations.
      {L"port name", Entry(L"$PORTA", 0x8000, 0x8000, bve::ExprMode::kNone), kValid, 0, L""},
      {L"not a port name", Entry(L"count", 0x8000, 0x8000, bve::ExprMode::kNone), kPropertyFailed, 0x8000,
       L"#20449"},
      {L"no dimensions", Entry(L"buf[4]", 0x8000 | 0x200000, 0, bve::ExprMode::kNone), kPropertyFailed,
       0x200000, L"#20448"},
      {L"no declaration", Entry(L"1 +", 0x100000, 0x100000, bve::ExprMode::kNone), kPropertyFailed, 0x100000,
       L"#20453"},
      {L"several failed", Entry(L"1 +", 0x108000, 0x108000, bve::ExprMode::kNone), kPropertyFailed, 0x108000,
       L"#20436"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ValidatorList list;
    list.Add(c.entry);
    EXPECT_EQ(list.CheckItem(0), c.kind);
    // The outcome is returned and also stored in the entry, and GetMessage builds its text from
    // what was stored.
    EXPECT_EQ(list.Get(0).kind, c.kind);
    EXPECT_EQ(list.Get(0).subCode, c.subCode);
    EXPECT_EQ(list.Get(0).GetMessage(), c.message);
  }
}

TEST_F(ValidatorTest, OwnTestsAndStoredOutcomes) {
  // A dialog's own test runs last, and on an empty text without a rule.
  class Refusing : public ValidatorData {
   public:
    // The index is the entry's position in its list. Entry 0 leaves the message empty and so gets
    // the general text 20436, while entry 1 supplies its own.
    bool Validate(int32_t index) override {
      ++calls;
      validatorMessage = index == 0 ? L"" : L"taken";
      return false;
    }
    // A copy made as plain ValidatorData would lose the overridden Validate, so a derived class
    // has to clone itself.
    ValidatorData* Clone() const override { return new Refusing(*this); }
    int calls = 0;
  };
  Refusing refusing;
  refusing.mode = bve::ExprMode::kExpression;
  refusing.checkOn = true;
  ValidatorList list;
  list.Add(refusing);
  // The first entry was added with an empty text, and this change is meant for the second one
  // alone.
  refusing.text = L"3";
  list.Add(refusing);
  EXPECT_EQ(list.CheckItem(0), kRefused);
  EXPECT_EQ(list.Get(0).GetMessage(), L"#20436");
  EXPECT_EQ(list.CheckItem(1), kRefused);
  EXPECT_EQ(list.Get(1).GetMessage(), L"taken");

  // With check-on clear the stored kind stands.
  ValidatorData stored = Entry(L"1 +", 0, 0);
  // "1 +" would be a syntax error, so getting kDuplicate back shows that the text was not looked
  // at.
  stored.checkOn = false;
  stored.kind = kDuplicate;
  list.Add(stored);
  EXPECT_EQ(list.CheckItem(2), kDuplicate);
  // The list has three entries, and an index past the end counts as valid. ValidatorListSet
  // answers kNoSuchEntry for a missing list instead.
  EXPECT_EQ(list.CheckItem(7), kValid);

  // An earlier failure is not overwritten by the last step.
  ValidatorList one;
  one.Add(Entry(L"\"ab\"", 0, 0));
  // Get returns a reference, so the type can be set on the entry already in the list.
  one.Get(0).typeA = ValidatorType{bve::kTypeU8};
  EXPECT_EQ(one.CheckItem(0), kNotAssignable);
}

TEST_F(ValidatorTest, GroupsFindEqualValues) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int32_t groupB;
    int32_t kind;
  };
  // Values are compared, not texts: "1 + 2" evaluates to 3 and so equals "3".
  const Case cases[] = {
      {L"3", L"1 + 2", 5, kDuplicate},
      {L"3", L"4", 5, kValid},
      {L"3", L"3", 6, kValid},  // another group
      {L"3", L"", 5, kValid},   // empty texts are not compared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.a) + L" / " + c.b);
    ValidatorList list;
    ValidatorData a = Entry(c.a, 0x800000, 0x800000), b = Entry(c.b, 0x800000, 0x800000);
    a.group = 5;
    b.group = c.groupB;
    list.Add(a);
    list.Add(b);
    // The second entry has not been checked itself at this point, yet its equal value is found.
    EXPECT_EQ(list.CheckItem(0), c.kind);
    EXPECT_EQ(list.Get(0).GetMessage(), c.kind == kDuplicate ? L"#20437" : L"");
  }
  // Two entries that both take a string for one integer.
  ValidatorList relaxed;
  // Bit 0x1000000 lets the one-character string pass for an integer type, as in the relaxed row of
  // the first test. Here two such entries share a group.
  ValidatorData r = Entry(L"\"a\"", 0x1000000, 0);
  r.group = 2;
  r.typeA = ValidatorType{bve::kTypeU8};
  relaxed.Add(r);
  relaxed.Add(r);
  EXPECT_EQ(relaxed.CheckItem(0), kValid);  // the other is not compiled yet
  // The order of the two calls matters: the first call leaves entry 0 compiled, and entry 1 then
  // meets it in the group and is refused.
  EXPECT_EQ(relaxed.CheckItem(1), kNotAssignable);
}

// The properties of the evaluated value are checked in a fixed order:
// constant (bit 14), flag 8 (bit 17), computed (bit 18), transfer into type
// C (bit 19, computed values only), constant or computed (bit 13); the first
// that differs from its required bit is the sub-code.
TEST_F(ValidatorTest, EvaluatedPropertiesInTheirOrder) {
  // The macro's local g; the panel finds the macro by name.
  main.GetLocalVariables().emplace_back(L"g", L"main", bve::kTypeS32);
  struct MacroPanel : flowtest::PanelDouble {
    // Ignores letter case, returns the first match and gives null for an unknown name. The rows
    // for bit 0x10000 depend on both outcomes.
    bve::MacroDefinition* FindMacro(const std::wstring& name) const override {
      for (PMFlowline* m : macros)
        if (bvsys::AsciiEqualNoCase(m->GetName(), name)) return m;
      return nullptr;
    }
  } macroPanel;
  macroPanel.macros = {&main};
  // Replaces the fixture's panel for this test. It is declared after macroPanel and so goes away
  // before it.
  testsupport::ScopedInstall installed{bve::GetServices().components, &macroPanel};
  ValidatorType u8{bve::kTypeU8};
  ValidatorType text{bve::kTypeString, false, 1, {20}};
  struct Case {
    const wchar_t* text;
    uint32_t enabled, required;
    const ValidatorType* typeC;
    int32_t kind;
    uint32_t subCode;
    const wchar_t* message;
    // Comes last with a default, so rows that evaluate an expression can leave it out.
    bve::ExprMode mode = bve::ExprMode::kExpression;
  };
  // A property that matches its required bit lets the check go on. For "1" with 0x2000, 0x4000,
  // 0x20000 and 0x40000 enabled and 0x4000 required, the value is constant as asked, has no flag 8
  // and is not computed. The last test then fails with 0x2000, because a constant meets "constant
  // or computed" where that was not wanted. The message id tells the direction: 20443 for a
  // missing constant, 20444 for an unwanted one.
  const Case cases[] = {
      // One property at a time.
      {L"1", 0x4000, 0x4000, nullptr, kValid, 0, L""},
      {L"1", 0x4000, 0, nullptr, kPropertyFailed, 0x4000, L"#20444"},
      {L".g", 0x4000, 0x4000, nullptr, kPropertyFailed, 0x4000, L"#20443"},
      {L".g", 0x20000, 0x20000, nullptr, kPropertyFailed, 0x20000, L"#20447"},
      {L".g + 1", 0x40000, 0x40000, nullptr, kValid, 0, L""},
      {L".g", 0x40000, 0x40000, nullptr, kPropertyFailed, 0x40000, L"#20652"},
      {L".g + 1", 0x40000, 0, nullptr, kPropertyFailed, 0x40000, L"#20651"},
      {L".g + 1", 0x80000, 0x80000, &u8, kValid, 0, L""},
      {L"STRING .g", 0x80000, 0x80000, &u8, kPropertyFailed, 0x80000, L"#20652"},
      {L"STRING .g", 0x80000, 0x80000, &text, kValid, 0, L""},
      {L".g", 0x80000, 0x80000, &u8, kValid, 0, L""},  // not computed: not asked
      {L"1", 0x2000, 0x2000, nullptr, kValid, 0, L""},
      {L".g + 1", 0x2000, 0x2000, nullptr, kValid, 0, L""},
      {L".g", 0x2000, 0x2000, nullptr, kPropertyFailed, 0x2000, L"#20445"},
      {L".g", 0x2000, 0, nullptr, kValid, 0, L""},
      // Several at once: the first in the order above fails.
      {L"1", 0x2000 | 0x4000, 0, nullptr, kPropertyFailed, 0x4000, L"#20444"},
      {L"1", 0x2000 | 0x4000 | 0x20000 | 0x40000, 0x4000, nullptr, kPropertyFailed, 0x2000, L"#20446"},
      {L".g + 1", 0x2000 | 0x40000 | 0x20000, 0x20000, nullptr, kPropertyFailed, 0x20000, L"#20447"},
      {L".g + 1", 0x2000 | 0x40000 | 0x80000, 0x2000 | 0x40000 | 0x80000, &u8, kValid, 0, L""},
      {L".g + 1", 0x2000 | 0x40000 | 0x80000, 0x2000 | 0x40000, &u8, kPropertyFailed, 0x80000, L"#20651"},
      {L"STRING .g", 0x2000 | 0x80000, 0, &text, kPropertyFailed, 0x80000, L"#20651"},
      {L"STRING .g", 0x2000 | 0x80000, 0, &u8, kPropertyFailed, 0x2000, L"#20446"},
      // A macro of the declared name.
      {L"main", 0x10000, 0x10000, nullptr, kValid, 0, L"", bve::ExprMode::kNone},
      {L"other", 0x10000, 0x10000, nullptr, kPropertyFailed, 0x10000, L"#20451", bve::ExprMode::kNone},
      {L"main", 0x10000, 0, nullptr, kPropertyFailed, 0x10000, L"#20452", bve::ExprMode::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.text) + L" " + std::to_wstring(c.enabled) + L"/" +
                 std::to_wstring(c.required));
    ValidatorList list;
    ValidatorData entry = Entry(c.text, c.enabled, c.required, c.mode);
    // Names with a leading dot, such as .g, are looked up among the locals of this macro.
    entry.macro = &main;
    // Rows without a type C keep the entry's default type.
    if (c.typeC) entry.typeC = *c.typeC;
    list.Add(entry);
    EXPECT_EQ(list.CheckItem(0), c.kind);
    EXPECT_EQ(list.Get(0).subCode, c.subCode);
    EXPECT_EQ(list.Get(0).GetMessage(), c.message);
  }
}

TEST_F(ValidatorTest, FirstFailingStopsAtTheFirst) {
  ValidatorList list;
  list.Add(Entry(L"", 0x4, 0x4));
  list.Add(Entry(L"1", 0, 0));
  list.Add(Entry(L"", 0x4, 0x4));
  // The result is the index of the failing entry, not its kind.
  EXPECT_EQ(list.FirstFailing(), 0);
  EXPECT_EQ(list.Get(0).kind, kEmpty);
  EXPECT_EQ(list.Get(2).kind, kValid);  // not checked
  // With entry 0 repaired the search passes it and the valid entry 1, and stops at entry 2.
  list.Get(0).text = L"2";
  EXPECT_EQ(list.FirstFailing(), 2);

  // Past the end: a clean entry, whatever was done to it before.
  list.Get(9).text = L"changed";
  list.Get(9).kind = kDuplicate;
  EXPECT_EQ(list.Get(9).text, L"");
  EXPECT_EQ(list.Get(9).kind, kValid);
  // An unknown id gives an empty entry as well, so a caller cannot tell it from a real empty field
  // by the text.
  EXPECT_EQ(list.FindById(77).text, L"");
  // Index 3 is one past the last of three entries. This is the access that reports a missing entry
  // as null.
  EXPECT_EQ(list.GetOrNull(3), nullptr);
}

TEST_F(ValidatorTest, InitialValuesMustNotComeBack) {
  // The variables a and b refer to each other, which makes the shortest loop over two names.
  AddVariable(L"a", L"", L"b + 1");
  AddVariable(L"b", L"", L"2 * a");
  AddVariable(L"c", L"", L"d + e");  // two ways to e, no loop
  AddVariable(L"d", L"", L"e");
  AddVariable(L"e", L"", L"1");
  // The locals p and q form a loop as well, written once with a leading dot and once with the
  // macro's name. The search has to see both forms as the same variable.
  AddVariable(L"p", L"main", L".q");
  AddVariable(L"q", L"main", L"main.p");
  AddVariable(L"s", L"", L"s + 1");
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
    bool ok;
    const wchar_t* found;
  };
  // The found name is the one that came back. From a the path runs to b, whose text "2 * a" leads
  // to a again. The field x is in no loop itself but still fails, because its text reaches the
  // loop at a. A local is reported in its dotted form, so main.p comes back as .p.
  const Case cases[] = {
      {L"a", L"b + 1", false, L"a"},    {L"c", L"d + e", true, L""},   {L"main.p", L".q", false, L".p"},
      {L".q", L"main.p", false, L".q"}, {L"s", L"s + 1", false, L"s"}, {L"x", L"a", false, L"a"},
      {L"x", L"", true, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring found;
    EXPECT_EQ(CheckFieldText(c.text, c.name, nullptr, &main, found), c.ok);
    EXPECT_EQ(found, c.found);
  }

  ValidatorList list;
  // Bit 0x8 brings the loop search into CheckItem. The result is kBadText, with the name that came
  // back added to the message.
  ValidatorData e = Entry(L"b + 1", 0x8, 0x8, bve::ExprMode::kNone);
  e.name = L"a";
  e.macro = &main;
  list.Add(e);
  EXPECT_EQ(list.CheckItem(0), kBadText);
  EXPECT_EQ(list.Get(0).GetMessage(), L"#20491 : a");
}

TEST_F(ValidatorTest, SetKeepsOneListPerCommand) {
  Icon first, second;
  // Gives each entry an id of its own, so the checks below can tell where it ended up.
  auto entry = [](PMCommand* command, int32_t id) {
    ValidatorData e(command);
    e.id = id;
    return e;
  };
  ValidatorListSet set;
  // AddEntry returns -1 when it had to start a list, and otherwise the index of the list the entry
  // joined.
  EXPECT_EQ(set.AddEntry(entry(&first, 1)), -1);  // a new list
  EXPECT_EQ(set.AddEntry(entry(&first, 2)), 0);
  EXPECT_EQ(set.AddEntry(entry(&second, 3)), -1);
  EXPECT_EQ(set.AddEntry(entry(&first, 4)), 0);  // back to the first command's list
  ValidatorList more;
  more.Add(entry(&second, 5));
  // A whole list of the last list's command makes a list of its own; of
  // another command it joins that command's last list.
  set.AddCommandEntries(&second, more);
  // The entry added before keeps id 5, so the set holds its own copy. This entry still names the
  // second command, but it is placed by the command passed to the call.
  more.Get(0).id = 6;
  set.AddCommandEntries(&first, more);
  ASSERT_EQ(set.Count(), 3u);
  // The first command's list now holds ids 1, 2, 4 and 6. The second command has two lists, with
  // id 3 in one and id 5 in the other.
  EXPECT_EQ(set.EntryCount(0), 4u);
  EXPECT_EQ(set.EntryCount(1), 1u);
  EXPECT_EQ(set.GetEntry(0, 3).id, 6);
  EXPECT_EQ(set.GetEntry(2, 0).id, 5);
  // Of the second command's lists 1 and 2, the later one is found.
  EXPECT_EQ(set.FindCommand(&second), 2);
  EXPECT_EQ(set.CheckItem(4, 0), kNoSuchEntry);
  EXPECT_EQ(set.GetList(4).Count(), 0u);

  // Starts at 0, so the -1 expected below shows that the call writes it even when nothing fails.
  int32_t failing = 0;
  EXPECT_EQ(set.FirstFailing(failing), -1);
  EXPECT_EQ(failing, -1);
  set.ReplaceEntry(2, 0, Entry(L"", 0x4, 0x4));
  // The list index is returned and the index of the entry within that list goes to failing.
  EXPECT_EQ(set.FirstFailing(failing), 2);
  EXPECT_EQ(failing, 0);
  // Searches one list, so the failure in list 2 does not show here.
  EXPECT_EQ(set.FirstFailingIn(0), -1);
}

TEST_F(ValidatorTest, IconsHandTheirFieldsOutAndTakeThemBack) {
  Icon icon;
  icon.SetTitle(L"Old");
  icon.SetComment(L"note");
  ValidatorList list;
  EXPECT_TRUE(icon.GetValidatorData(list));
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Get(0).command, &icon);
  EXPECT_EQ(list.Get(0).text, L"Old");
  list.Get(0).text = L"New";
  // Marks the title to be written back. The comment entry is not marked, so its changed text is
  // dropped and the icon keeps "note".
  list.Get(0).checkOn = true;
  list.Get(1).text = L"ignored";
  EXPECT_TRUE(icon.ApplyValidatorData(list));
  EXPECT_EQ(icon.GetTitle(), L"New");
  EXPECT_EQ(icon.GetComment(), L"note");

  // A copy is a deep copy.
  ValidatorList copy = list;
  // Changing the copy must leave the original list's entry alone.
  copy.Get(0).text = L"other";
  EXPECT_EQ(list.Get(0).text, L"New");

  // Icons collect the names their expressions use into a usage sink.
  VarUsageSink sink;
  // The result is false although both names reach the sink, so it does not tell whether names were
  // found.
  EXPECT_FALSE(VarUsageOfText(L"a + b", nullptr, sink));
  EXPECT_EQ(sink.size(), 2u);
}

}  // namespace
