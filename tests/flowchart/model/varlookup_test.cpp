/*
 * Checks how a variable name given as text is resolved and what the functions built on that lookup
 * do with the result. A plain name goes to the panel's global variables and a dotted one to a
 * macro's, so the fixture gives the panel two macros whose variable names overlap, and the tests
 * compare the pointers found. Later tests read and change variables by name, create them from
 * text, evaluate initial values and fill the pick lists. The panel double and the macros are
 * shared through the fixture, and tests add the globals they need.
 */
#include "flowchart/model/varlookup.h"

#include <gtest/gtest.h>

#include <climits>

#include "expression/values/types.h"
#include "flowchart/model/varnamelists.h"
#include "model_fixture.h"

namespace flowtest {
namespace {

// Main (macro.xml): return r (s16), parameters x (u8) and y (f32), local n.
// Side: parameter n, a parameter and a local both named k, local x.
class VarLookupTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    main_ = LoadMacro(ReadData("macro.xml"));
    side_ = LoadMacro("<root><flowline class_type='flowline' name='Side' description=''>" +
                      VarXml("param", "n", "s16") + VarXml("param", "k", "u8") + VarXml("local", "k", "s16") +
                      VarXml("local", "x", "u32") + "</flowline></root>");
    ASSERT_TRUE(main_ && side_);
    panel_.macros = {main_.get(), side_.get()};
  }

  const Variable& MainVar(const std::wstring& name) { return *FindVariable(main_.get(), L"." + name); }

  std::unique_ptr<PMFlowline> main_, side_;
};

TEST_F(VarLookupTest, NamesResolveToGlobalsOrToTheContextMacro) {
  Variable* g = panel_.Add(L"g", 0x408);
  // These pointers are taken from the macros' own lists, so the comparisons below tell which
  // object was found and not merely whether a variable of that name exists.
  Variable* sideN = &side_->GetParameterVariables()[0];
  Variable* sideParamK = &side_->GetParameterVariables()[1];
  Variable* mainN = &main_->GetLocalVariables()[0];
  Variable* mainX = &main_->GetParameterVariables()[0];
  PMFlowline* main = main_.get();
  PMFlowline* side = side_.get();
  PMFlowline* branch = main_->GetFirst()->GetNext()->GetNext()->GetFirstBranch();
  ASSERT_NE(branch, nullptr);
  struct Case {
    PMFlowline* context;
    const wchar_t* name;
    Variable* expected;
  } cases[] = {
      {nullptr, L"g", g},
      {main, L"G", g},
      {main, L"g[2][1]", g},
      // A plain name is never a macro's variable.
      {main, L"n", nullptr},
      {main, L".n", mainN},
      {main, L"main.N", mainN},
      {main, L".x[3]", mainX},
      {branch, L".n", mainN},
      // A dotted name resolves in the context macro whatever its owner part
      // names; without a context, in the macro it names.
      {main, L"Side.n", mainN},
      {side, L"Main.n", sideN},
      {main, L"Nowhere.n", mainN},
      {main, L"Side.k", nullptr},
      {nullptr, L"SIDE.n", sideN},
      {nullptr, L".n", nullptr},
      {nullptr, L"Nowhere.n", nullptr},
      {main, L".nothing", nullptr},
      {main, L".Return", &main_->GetReturnVariable()},
      {main, L".return", &main_->GetReturnVariable()},
      {nullptr, L"Side.RETURN", &side_->GetReturnVariable()},
      // A parameter comes before a local of the same name.
      {side, L".k", sideParamK},
  };
  for (const Case& c : cases) EXPECT_EQ(FindVariable(c.context, c.name), c.expected) << c.name;

  EXPECT_EQ(FindMacroByName(L"side(a, b)"), side);
  EXPECT_EQ(FindMacroByName(L"other"), nullptr);
}

TEST_F(VarLookupTest, AMacroOutsideTheProjectFindsItsOwnVariables) {
  // Main is no longer in the panel's list. As the context it can still be searched, but by its
  // name alone it cannot be reached.
  panel_.macros = {side_.get()};
  EXPECT_EQ(FindVariable(main_.get(), L"Main.n"), &main_->GetLocalVariables()[0]);
  EXPECT_EQ(FindVariable(nullptr, L"Main.n"), nullptr);
}

TEST_F(VarLookupTest, LookupInAGivenComponentReportsWhereItSearched) {
  PanelDouble other;  // given by hand; the fixture's panel stays installed
  Variable* g = other.Add(L"g", 0x408);
  panel_.Add(L"g", 0x810);
  // Starts out non-null, so the null expected below proves that the lookup wrote it: a global is
  // found in no macro.
  PMFlowline* searched = main_.get();
  bvflow::VariableRecord* record = nullptr;
  EXPECT_EQ(FindVariableIn(L"g", main_.get(), &other, &searched, &record), g);
  EXPECT_EQ(searched, nullptr);
  EXPECT_EQ(record, other.records[0].get());

  // Here the owner part picks Side although the context is Main; FindVariable finds nothing for
  // the same name and context. A macro's variable has no record, so record goes back to null.
  EXPECT_EQ(FindVariableIn(L"Side.k", main_.get(), &other, &searched, &record),
            &side_->GetParameterVariables()[1]);
  EXPECT_EQ(searched, side_.get());
  EXPECT_EQ(record, nullptr);

  EXPECT_EQ(FindVariableIn(L"g", nullptr, nullptr, &searched, &record), nullptr);
  EXPECT_EQ(record, nullptr);
}

TEST_F(VarLookupTest, OperationsActOnTheVariableFound) {
  Variable* g = panel_.Add(L"g", 0x408);
  Variable* text = panel_.Add(L"text[20]", 0x208);
  // The count is cut to 8, so the valid indexes are 0 to 7 and the later write to index 8 has no
  // effect.
  SetVariableDimCount(L"g", 10);
  EXPECT_EQ(g->GetDimCount(), 8u);
  EXPECT_EQ(GetVariableElementCount(nullptr, L"g"), 1);
  SetVariableDim(L"g", 0, 3);
  SetVariableDim(L"g", 8, 9);  // beyond the dimensions: ignored
  EXPECT_EQ(GetVariableFirstDim(L"g"), 3);
  // Setting the first size to 3 raises the element count from 1 to 3; the seven sizes left unset
  // do not bring it down to zero.
  EXPECT_EQ(GetVariableElementCount(nullptr, L"g"), 3);
  EXPECT_EQ(GetVariableTypeCode(nullptr, L"g"), 0x20000408u);

  EXPECT_EQ(GetVariableTypeCode(nullptr, L"text"), bve::kTypeString);
  EXPECT_TRUE(IsStringVariable(nullptr, L"text"));
  EXPECT_FALSE(IsStringVariable(nullptr, L"g"));
  EXPECT_TRUE(IsFloatVariable(main_.get(), L".y"));
  EXPECT_EQ(GetVariableTypeText(nullptr, L"text"), L"#20148[20]");
  SetVariableTypeCode(main_.get(), L".x", 0x810);
  EXPECT_EQ(main_->GetParameterVariables()[0].GetTypeCode(), 0x810u);

  VariableValue five;
  five.number = 5;
  SetVariableValueByName(L"text", five, L"2+3");
  // SetVariableValueByName makes the variable initialised but not constant; SetConstantValueByName
  // makes it constant as well, and clearing the initial value takes both marks away.
  EXPECT_TRUE(IsVariableInitialised(nullptr, L"text"));
  EXPECT_FALSE(IsVariableConstant(nullptr, L"text"));
  EXPECT_EQ(GetVariableValueByName(nullptr, L"text").number, 5);
  EXPECT_EQ(GetVariableInitTextByName(nullptr, L"text"), L"2+3");
  SetConstantValueByName(L"text", five, L"5");
  EXPECT_TRUE(IsVariableConstant(nullptr, L"text"));
  ClearVariableInitByName(L"text");
  EXPECT_FALSE(text->IsInit() || text->IsConst());

  SetVariableDescriptionByName(L"g", L"a */ b");
  EXPECT_EQ(GetVariableDescriptionByName(L"g"), L"a +/ b");
  EXPECT_TRUE(SetVariableDescriptionIn(main_.get(), L".n", L"count"));
  EXPECT_EQ(GetVariableDescriptionIn(main_.get(), L".n"), L"count");
  // Operations without a context macro see no macro-relative names.
  EXPECT_EQ(GetVariableDescriptionByName(L".n"), L"");
}

TEST_F(VarLookupTest, NamesThatFindNothingAnswerNeutrally) {
  // The list covers a plain name, a name relative to the context, one with an owner, and the empty
  // text. Questions get zero, false or empty answers, except for the type text, which has an
  // answer of its own; the two setters at the end of the loop must simply return.
  for (const wchar_t* name : {L"none", L".none", L"Side.none", L""}) {
    EXPECT_EQ(GetVariableElementCount(main_.get(), name), 0);
    EXPECT_EQ(GetVariableFirstDim(name), 0);
    EXPECT_EQ(GetVariableDimCount(name), 0u);
    EXPECT_FALSE(IsVariableConstant(main_.get(), name));
    EXPECT_FALSE(IsVariableInitialised(main_.get(), name));
    EXPECT_EQ(GetVariableValueByName(main_.get(), name), VariableValue());
    EXPECT_EQ(GetVariableInitTextByName(main_.get(), name), L"");
    EXPECT_FALSE(SetVariableDescriptionIn(main_.get(), name, L"d"));
    EXPECT_EQ(GetVariableTypeCode(main_.get(), name), 0u);
    EXPECT_EQ(GetVariableTypeText(main_.get(), name), L"#20145");
    SetVariableDimCount(name, 2);
    SetVariableTypeCode(main_.get(), name, 0x810);
  }
  testsupport::ScopedInstall noProject(bve::GetServices().components, nullptr);
  EXPECT_EQ(FindVariable(main_.get(), L"g"), nullptr);
  EXPECT_EQ(CreateVariable(L"g", 0x408), nullptr);
}

TEST_F(VarLookupTest, NewVariablesTakeNameOwnerAndDimensionsFromTheText) {
  // An owner in the text wins over the one passed as the third argument; without a dot, as in the
  // second call, the argument is used. The bracketed sizes go to the dimension list in order and
  // are not part of the name.
  auto v = NewVariableFromText(L"main.count[3][4]", 0x408, L"other");
  EXPECT_EQ(v->GetQualifiedName(), L"main.count");
  EXPECT_EQ(v->GetDimList(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(v->GetTypeCode(), 0x408u);
  v = NewVariableFromText(L"count", 0x810, L"m");
  EXPECT_EQ(v->GetQualifiedName(), L"m.count");
  EXPECT_EQ(v->GetDimCount(), 0u);

  Variable* created = CreateVariable(L"buffer[16]", 0x408);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(FindVariable(nullptr, L"BUFFER"), created);
  EXPECT_EQ(created->GetDim(0), 16);
  // Names that differ only in case count as the same, so the second creation is refused although
  // its type differs, and the panel still has one record.
  EXPECT_EQ(CreateVariable(L"Buffer", 0x810), nullptr);
  EXPECT_EQ(panel_.records.size(), 1u);
}

TEST_F(VarLookupTest, BooleanConstantsAreAddedOrSetOnTheVariableHeld) {
  // "false" is new; a variable named "TRUE" is already there, and the
  // refused new one is gone: the one held becomes the constant.
  Variable* held = panel_.Add(L"TRUE", 0x408);
  AddBooleanConstants(panel_);
  EXPECT_EQ(panel_.addCalls, 2);
  ASSERT_EQ(panel_.records.size(), 2u);
  struct Case {
    const wchar_t* name;
    int32_t number;
  } cases[] = {{L"true", 1}, {L"false", 0}};
  for (const Case& c : cases) {
    const Variable* v = FindVariable(nullptr, c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_TRUE(v->IsConst() && v->IsInit()) << c.name;
    EXPECT_EQ(v->GetValue().number, c.number) << c.name;
    EXPECT_EQ(v->GetInitText(false), std::to_wstring(c.number));
  }
  EXPECT_EQ(FindVariable(nullptr, L"true"), held);
  EXPECT_EQ(FindVariable(nullptr, L"false")->GetTypeCode(), bve::kTypeBool);
}

TEST_F(VarLookupTest, InitialValuesSuggestTheirType) {
  // The type follows from the size: 32767 still gives 0x810, while 40000 gives 0x820 and
  // 3000000000, too large for a signed 32-bit number, gives 0x420. Keeping the low 32 bits turns
  // 5000000000 into 5000000000 - 4294967296 = 705032704, and -3000000000 into 1294967296. A
  // leading 0 means octal, so 010 is 8, and the minus sign makes it -8 even with a space after it.
  struct Case {
    const wchar_t* text;
    uint32_t type;
    int32_t number;
    double real;
    const wchar_t* string;
  } cases[] = {
      {L"40000", 0x820, 40000, 0.5, L"keep"},
      {L"-5", 0x810, -5, 0.5, L"keep"},
      {L"32767", 0x810, 32767, 0.5, L"keep"},
      {L"3000000000", 0x420, int32_t(3000000000u), 0.5, L"keep"},
      {L"-2147483648", 0x820, INT32_MIN, 0.5, L"keep"},
      // Beyond 32 bits: every negative value is signed 32-bit, every
      // positive one unsigned 32-bit, both keeping the low 32 bits.
      {L"5000000000", 0x420, int32_t(uint32_t(5000000000ll)), 0.5, L"keep"},
      {L"-3000000000", 0x820, int32_t(uint32_t(-3000000000ll)), 0.5, L"keep"},
      {L"0xFFFFFFFF", 0x420, -1, 0.5, L"keep"},
      {L"- 010", 0x810, -8, 0.5, L"keep"},
      {L"-9223372036854775808", 0x820, 0, 0.5, L"keep"},
      // Past 64 bits the text is compiled: its literal wraps to 32 bits.
      {L"99999999999999999999", 0x820, 0x630FFFFF, 0.5, L"keep"},
      {L"1.5", 0x1020, 9, 1.5, L"keep"},
      {L"\"abc\"", 0x20000208, 9, 0.5, L"abc"},
      {L"7 * 6", 0x810, 42, 0.5, L"keep"},
      // Errors leave the value as it was.
      {L"", 0, 9, 0.5, L"keep"},
      {L"1 +", 0, 9, 0.5, L"keep"},
      {L"nosuchname", 0, 9, 0.5, L"keep"},
  };
  VariableValue current;
  current.number = 9;
  current.real = 0.5;
  current.text = L"keep";
  for (const Case& c : cases) {
    // The output starts as a copy of current, so a member that the result does not use must come
    // back as 9, 0.5 or keep. A returned type of 0 stands for an error or an empty text, and then
    // nothing changes.
    VariableValue value = current;
    EXPECT_EQ(EvaluateInitValue(main_.get(), c.text, current, value), c.type) << c.text;
    EXPECT_EQ(value.number, c.number) << c.text;
    EXPECT_EQ(value.real, c.real) << c.text;
    EXPECT_EQ(value.text, c.string) << c.text;
  }
}

TEST_F(VarLookupTest, ReevaluatingAnInitialValueKeepsItsText) {
  Variable* v = panel_.Add(L"v", 0x810);
  EXPECT_EQ(ReevaluateInit(main_.get(), v), 0u);  // no initial value
  EXPECT_EQ(ReevaluateInit(main_.get(), nullptr), 0u);
  VariableValue old;
  old.number = 1;
  // The value 1 disagrees with the text, so the 60 found afterwards shows that the text was
  // evaluated anew.
  v->SetInitValue(old, L"20 * 3");
  EXPECT_EQ(ReevaluateInit(main_.get(), v), 0x810u);
  EXPECT_EQ(v->GetValue().number, 60);
  EXPECT_EQ(v->GetInitText(false), L"20 * 3");

  v->SetInitValue(old, L"20 *");
  EXPECT_EQ(ReevaluateInit(main_.get(), v), 0u);
  EXPECT_EQ(v->GetValue().number, 1);
  EXPECT_TRUE(v->IsInit());
}

// ---- pick lists -----------------------------------------------------------------

class VarNameListTest : public VarLookupTest {
 protected:
  static std::vector<std::wstring> Texts(const bvflow::NameMenuModel& menu) {
    std::vector<std::wstring> out;
    for (const auto& item : menu.items) out.push_back(item.text);
    return out;
  }
  void AddConstant(const std::wstring& name) {
    Variable* v = panel_.Add(name, 0x810);
    v->SetConstValue(VariableValue(), L"0");
  }
};

TEST_F(VarNameListTest, ComboListsVisibleNamesInTheMapOrder) {
  const std::vector<std::wstring> names = {L"gamma", L"alpha", L"Beta", L"delta", L"m.owned", L"text"};
  // The definition holds records apart from the panel's own; the combo has to list them too, ahead
  // of the panel's names within the same chain.
  panel_.definition.push_back(
      std::make_unique<PanelDouble::Record>(NewVariableFromText(L"inherited", 0x408, {})));
  for (const std::wstring& n : names) panel_.Add(n, n == L"text" ? bve::kTypeString : 0x408);
  panel_.Add(L"secret", 0x408)->SetHidden();

  // Expected: chain by chain, in the order of insertion within a chain.
  std::vector<std::wstring> all = {L"inherited"};
  all.insert(all.end(), names.begin(), names.end());
  // A chain is chosen by the hash of the upper-case name, owner part included. The sort has to be
  // stable, because names in one chain compare equal and must keep their order of insertion.
  std::stable_sort(all.begin(), all.end(), [](const std::wstring& a, const std::wstring& b) {
    auto chain = [](const std::wstring& n) {
      return bvflow::VariableRecordMap::ChainOf(BvHashText(bvsys::AsciiUpperText(std::wstring_view(n))));
    };
    return chain(a) < chain(b);
  });
  ASSERT_NE(all, names);  // the test means something only when the orders differ

  bvflow::NameListModel combo;
  combo.items = {L"stale"};
  FillVariableCombo(combo);
  EXPECT_EQ(combo.items, all);

  testsupport::ScopedInstall noProject(bve::GetServices().components, nullptr);
  FillVariableCombo(combo);
  EXPECT_TRUE(combo.items.empty());
}

TEST_F(VarNameListTest, MenuSortsTheAdmittedNamesIgnoringCase) {
  for (const wchar_t* n : {L"gamma", L"Beta", L"alpha", L"m.owned"}) panel_.Add(n, 0x408);
  AddConstant(L"Zero");
  AddConstant(L"m.limit");
  panel_.Add(L"hidden", 0x408)->SetHidden();
  struct Case {
    // The first two flags choose by kind, the last two by whether the name has an owner, and a
    // name must pass both choices. With constants alone, Zero and m.limit remain; with owned names
    // alone, m.limit and m.owned. The hidden variable is in none of the lists.
    bool constants, variables, withoutOwner, withOwner;
    std::vector<std::wstring> expected;
  } cases[] = {
      {true, true, true, true, {L"alpha", L"Beta", L"gamma", L"m.limit", L"m.owned", L"Zero"}},
      {false, true, true, false, {L"alpha", L"Beta", L"gamma"}},
      {true, false, true, true, {L"m.limit", L"Zero"}},
      {true, true, false, true, {L"m.limit", L"m.owned"}},
      {false, false, true, true, {}},
  };
  for (const Case& c : cases) {
    bvflow::NameMenuModel menu;
    AppendVariableMenu(menu, c.constants, c.variables, c.withoutOwner, c.withOwner);
    EXPECT_EQ(Texts(menu), c.expected);
    for (size_t i = 0; i < menu.items.size(); ++i) EXPECT_EQ(menu.items[i].commandId, i + 1);
  }

  // Items already in the menu stay in front; the ids still count the names.
  bvflow::NameMenuModel menu;
  menu.items.push_back({900, L"(none)"});
  AppendVariableMenu(menu, false, true, true, false);
  EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"(none)", L"alpha", L"Beta", L"gamma"}));
  // The name alpha is at index 1 and has id 1, counted from the first name added; the id is
  // therefore not the menu position plus one.
  EXPECT_EQ(menu.items[1].commandId, 1u);
}

}  // namespace
}  // namespace flowtest
