// Operations on loaded flowlines: definitions and prototypes, renaming, the
// label table and its check, walks, name searches through the icons' usage,
// test compilation and the code of one macro.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "expression/values/types.h"
#include "flowchart/model/flowlineservices.h"
#include "model_fixture.h"

namespace flowtest {
namespace {

// A usage set double: entries {name, kind, icon}; a name matches when it
// equals an entry's name and the entry's kind is selected (kinds 0: any).
class FakeScan : public bvflow::UsageScan {
 public:
  // Undoes the cast made in Sink(). The pointer is just this object's address under another type,
  // so From() may be given nothing but a sink that came from a FakeScan, and nobody may call it as
  // a real VarUsageSink.
  static FakeScan* From(bvflow::VarUsageSink* sink) { return reinterpret_cast<FakeScan*>(sink); }
  bvflow::VarUsageSink* Sink() override { return reinterpret_cast<bvflow::VarUsageSink*>(this); }
  // Entries are tried in the order they were added and the first match wins. On a miss icon keeps
  // the value the caller gave it; on a hit it can be null, since names from AddExpression() belong
  // to no icon.
  bool Match(const std::wstring& name, const bvflow::UsageQuery& query, PMCommand*& icon) override {
    for (const auto& e : entries)
      if (e.name == name && (query.kinds == 0 || (e.kind & query.kinds))) {
        icon = e.icon;
        return true;
      }
    return false;
  }
  // Unlike in Match(), kinds 0 selects nothing here, and an entry of kind 0 is never returned,
  // because the test is a plain bit mask.
  std::vector<bvflow::UsageEntry> Select(const bvflow::UsageQuery& query) override {
    std::vector<bvflow::UsageEntry> out;
    for (const auto& e : entries)
      if (e.kind & query.kinds) out.push_back(e);
    return out;
  }
  void AddExpression(const std::wstring& text, const bve::ComponentView*) override {
    // "v + M()" style: the double reads "k:name" items separated by blanks.
    Parse(text, nullptr);
  }
  // Splits at the first colon, so "128:Lamp::On" becomes kind 128 with the name "Lamp::On". The
  // text before that colon has to start with a number, as std::stoul throws otherwise.
  void Parse(const std::wstring& text, PMCommand* icon) {
    std::wistringstream in(text);
    std::wstring item;
    while (in >> item) {
      const size_t colon = item.find(L':');
      entries.push_back({item.substr(colon + 1), uint32_t(std::stoul(item.substr(0, colon))), icon});
    }
  }
  std::vector<bvflow::UsageEntry> entries;
};

class FakeScans : public bvflow::UsageScans {
 public:
  // Every scan starts with no entries, so names gathered for one search cannot leak into the next.
  std::unique_ptr<bvflow::UsageScan> NewScan() override { return std::make_unique<FakeScan>(); }
};

// An icon whose expressions use the names of its "uses" attribute ("k:name"
// items) and that records the renames it is asked for.
class UsingIcon : public TestIcon<kIconCalculation> {
 public:
  BV_DECLARE_ARCHIVE_CLASS(UsingIcon);
  const char* GetArchiveClass() const override { return "t_uses"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("uses", "") >> uses;
  }
  // Reports the icon itself with each name, which is how a search can later say where a name is
  // used. With skip set nothing is added.
  void CollectVarUsage(const bve::ComponentView*, bool skip, bvflow::VarUsageSink* sink) override {
    if (!skip) FakeScan::From(sink)->Parse(uses, this);
  }
  // Changes nothing in uses; the calls are kept in order so that a test can compare the whole
  // list.
  void RenameIdentifier(const std::wstring& from, const std::wstring& to, uint32_t) override {
    renames.push_back(from + L"->" + to);
  }
  std::wstring uses;
  std::vector<std::wstring> renames;
};
BV_IMPLEMENT_ARCHIVE_CLASS(UsingIcon, "flowline", "t_uses");

// A goto point: passes the label check when its macro has the label.
class GotoIcon : public TestIcon<kIconGoto> {
 public:
  BV_DECLARE_ARCHIVE_CLASS(GotoIcon);
  const char* GetArchiveClass() const override { return "t_goto"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("id", "0") >> id;
  }
  // Asks the macro and not the branch the icon sits in, so a goto inside a decision can reach a
  // label on the top level. On failure the error is the label's letter name, for example "C" for
  // id 2.
  bool ValidateLabels(std::wstring& error) override {
    PMCommand* found = nullptr;
    if (GetMacro()->FindLabel(id, found)) return true;
    error = bvflow::LabelLetterName(uint32_t(id));
    return false;
  }
  int32_t id = 0;
};
BV_IMPLEMENT_ARCHIVE_CLASS(GotoIcon, "flowline", "t_goto");

// The panel's root whose macros are found by name, counting the lookups.
class Directory : public PanelDouble {
 public:
  // Counts the lookup before searching, so a name that is not there is counted too.
  bve::MacroDefinition* FindMacro(const std::wstring& name) const override {
    ++lookups[name];
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.get();
  }
  std::map<std::wstring, std::unique_ptr<PMFlowline>> byName;
  // Mutable because FindMacro() is const and still has to count.
  mutable std::map<std::wstring, int> lookups;
};

class FlowlineOpsTest : public ModelTest {
 protected:
  // The empty service table goes in first: installing it after the usage scans would wipe them out
  // again. Compiler, writers and viewer stay unset until a test sets them.
  void SetUp() override {
    ModelTest::SetUp();
    installs_.Add(bvflow::GetFlowlineServices(), bvflow::FlowlineServices{});
    installs_.Add(bvflow::GetFlowlineServices().usage, &scans_);
    installs_.Add(bve::GetServices().components, &directory_);
  }
  // Loads a macro from XML built on the spot, with the variables in definition placed ahead of the
  // icons in body. The description is fixed to "d", which the definition test checks later.
  std::unique_ptr<PMFlowline> Macro(const std::string& name, const std::string& body,
                                    const std::string& definition = "") {
    return LoadMacro("<root><flowline class_type='flowline' name='" + name + "' description='d'>" +
                     definition + body + "</flowline></root>");
  }
  static std::string Param(const char* name, const char* type) { return VarXml("param", name, type); }
  static std::string Local(const char* name) { return VarXml("local", name, "u8"); }

  FakeScans scans_;
  Directory directory_;
};

std::string Uses(const std::string& title, const std::string& uses = "") {
  return "<command class_type='t_uses' title='" + title + "' uses='" + uses + "'/>";
}

// Walks into branches as well, so a nested icon is found by its title. The first match in walking
// order is returned, or null when there is none.
PMCommand* Titled(const PMFlowline& macro, const std::wstring& title) {
  for (PMCommand* c = macro.GetFirst(); c; c = PMCommand::NextInTree(c))
    if (c->GetTitle() == title) return c;
  return nullptr;
}

// Letters work as digits from 1 to 26 with no zero, so "AA" follows "Z". One letter covers 26 ids,
// two cover 676 and three 17576, which puts "ZZ" at 26 + 676 - 1 = 701 and "ZZZ" at 18277. The
// largest 32-bit id, where adding 1 would wrap to 0, gives an empty name.
TEST(LabelLetterName, BijectiveBase26) {
  const std::pair<uint32_t, const wchar_t*> cases[] = {
      {0, L"A"},
      {25, L"Z"},
      {26, L"AA"},
      {27, L"AB"},
      {51, L"AZ"},
      {52, L"BA"},
      {701, L"ZZ"},
      {702, L"AAA"},
      {18277, L"ZZZ"},
      {4294967295u, L""},
      {4294967294u, L"MWLQKWU"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(bvflow::LabelLetterName(id), name) << id;
}

TEST_F(FlowlineOpsTest, RenamingQualifiesParametersAndLocalsAndTheirReferences) {
  struct Case {
    const char* from;
    const wchar_t* to;
    std::vector<std::wstring> renames;
    const wchar_t* param;
  };
  // Parameters are renamed before locals, and the expected lists depend on that order. Giving a
  // macro the name it already has must not ask the icons for any rename.
  const Case cases[] = {
      {"A", L"B", {L"A.x->B.x", L"A.n->B.n"}, L"B.x"},
      {"A", L"A", {}, L"A.x"},
      {"", L"C", {L"<new>.x->C.x", L"<new>.n->C.n"}, L"C.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    auto macro = Macro(c.from, Command("t_decision", "", "<yes>" + Uses("user") + "</yes>"),
                       Param("x", "u8") + Local("n"));
    // A loaded macro qualifies with its own name; an empty one reads "<new>".
    if (std::string(c.from).empty()) macro->CopyDefinition(*macro, L"");
    // The icon sits in the yes branch of a decision, so its recorded renames prove that SetName()
    // reaches nested icons.
    auto* nested = dynamic_cast<UsingIcon*>(Titled(*macro, L"user"));
    ASSERT_NE(nested, nullptr);
    macro->SetName(c.to);
    EXPECT_EQ(nested->renames, c.renames);
    EXPECT_EQ(macro->GetParameterVariables()[0].GetQualifiedName(), c.param);
    EXPECT_EQ(nested->GetFlowline()->GetName(), c.to) << "branches carry the new name";
  }
}

TEST_F(FlowlineOpsTest, CopyDefinitionAndDefaults) {
  auto source =
      Macro("Src", "", VarXml("return", "r", "s16") + Param("x", "u8") + Param("y", "f32") + Local("n"));
  source->SetDll(L"lib.so", 7);
  PMFlowline copy;
  // The second argument is the new name. An empty one leaves the copy unnamed, and its variables
  // are then qualified with "<new>".
  copy.CopyDefinition(*source, L"");
  EXPECT_EQ(copy.GetName(), L"");
  EXPECT_EQ(copy.GetDescription(), L"d");
  ASSERT_EQ(copy.GetParameterVariables().size(), 2u);
  EXPECT_EQ(copy.GetParameterVariables()[1].GetQualifiedName(), L"<new>.y");
  EXPECT_EQ(copy.GetLocalVariables()[0].GetQualifiedName(), L"<new>.n");
  // The return variable reads "Return" although the XML calls it "r".
  EXPECT_EQ(copy.GetReturnVariable().GetName(false), L"Return");
  int16_t call = 0;
  EXPECT_EQ(copy.GetDll(call), L"lib.so");
  EXPECT_EQ(call, 7);
  EXPECT_EQ(copy.GetFirst(), nullptr) << "icons are not copied";

  PMFlowline fresh;
  // This variant takes over the source's name as well, so the parameter is "Src.x" and not
  // "<new>.x".
  fresh.CopyDefinitionFrom(*source);
  EXPECT_EQ(fresh.GetParameterVariables()[0].GetQualifiedName(), L"Src.x");
  EXPECT_EQ(fresh.GetReturnVariable().GetTypeCode(), bve::kTypeS16);
  EXPECT_EQ(fresh.GetIconCount(), 0) << "the source has icons";
  EXPECT_TRUE(fresh.HasLocals(false));
  EXPECT_TRUE(fresh.HasLocals(true));

  PMFlowline blank;
  blank.InitDefault(L"New");
  EXPECT_EQ(blank.GetName(), L"New");
  EXPECT_TRUE(blank.GetParameterVariables().empty());
  // A default macro starts with two icons, and HasBody() does not count these as a body.
  EXPECT_EQ(blank.GetIconCount(), 2);
  EXPECT_FALSE(blank.HasBody());
  EXPECT_FALSE(blank.HasLocals(false));
  // call still holds 7 from the earlier GetDll(), so the 0 below shows that the output is written
  // even without a library.
  blank.SetDll(L"", 9);
  EXPECT_EQ(blank.GetDll(call), L"");
  EXPECT_EQ(call, 0) << "no library, no call code";
}

TEST_F(FlowlineOpsTest, PrototypeMatch) {
  const std::string r16 = VarXml("return", "r", "s16");
  const std::string rs = VarXml("return", "r", "string");
  const std::string rf = VarXml("return", "r", "f32");
  struct Case {
    std::string a, b;
    bool exact;
    uint32_t message;  // 0: matches
  };
  // An exact match wants equal types. Without it numbers of different types match, u8 with u16 or
  // s16 with f32, but a number never matches a string. Message 20481 reports a differing parameter
  // type, 20479 that the other macro has more parameters, 20480 that it has fewer, and 20457 a
  // differing return type.
  const Case cases[] = {
      {Param("x", "u8"), Param("x", "u8"), true, 0},
      {Param("x", "u8"), Param("x", "u16"), true, 20481},
      {Param("x", "u8"), Param("x", "u16"), false, 0},
      {Param("x", "u8"), Param("x", "string"), false, 20481},
      {Param("x", "u8"), Param("x", "u8") + Param("y", "u8"), false, 20479},
      {Param("x", "u8") + Param("y", "u8"), Param("x", "u8"), true, 20480},
      {r16, rf, true, 20457},
      {r16, rf, false, 0},
      {r16, rs, false, 20457},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    auto a = Macro("A", "", c.a);
    auto b = Macro("B", "", c.b);
    std::wstring message;
    EXPECT_EQ(a->CheckPrototypeMatch(b.get(), c.exact, message), c.message == 0);
    // A match must leave the message empty.
    EXPECT_EQ(message, c.message ? IdText(c.message) : L"");
  }
  auto a = Macro("A", "");
  std::wstring message;
  // A missing macro is a mismatch with a message of its own, even when exact is off.
  EXPECT_FALSE(a->CheckPrototypeMatch(nullptr, false, message));
  EXPECT_EQ(message, IdText(20478));
}

TEST_F(FlowlineOpsTest, LabelTable) {
  PMFlowline macro;
  // An empty table has 0 as its next free id and -1 as its last, so the last id plus one is also a
  // valid start.
  EXPECT_EQ(macro.NextFreeLabelId(), 0);
  EXPECT_EQ(macro.LastLabelId(), -1);
  TestLabel l0, l1, l3, l3b;
  macro.AddLabelRef(&l3, 3);
  macro.AddLabelRef(&l0, 0);
  macro.AddLabelRef(&l1, 1);
  macro.AddLabelRef(&l3b, 3);
  // The next free id is the lowest gap, not the last id plus one: with 0, 1 and 3 taken it is 2.
  EXPECT_EQ(macro.NextFreeLabelId(), 2);
  EXPECT_EQ(macro.LastLabelId(), 3);
  PMCommand* found = nullptr;
  ASSERT_TRUE(macro.FindLabel(3, found));
  EXPECT_EQ(found, &l3) << "the first registered point";
  // Removing one point of a label keeps the label as long as another point carries the same id,
  // and the next registered point takes its place.
  macro.RemoveLabelRef(&l3, 3);
  ASSERT_TRUE(macro.FindLabel(3, found));
  EXPECT_EQ(found, &l3b);
  macro.RemoveLabelRef(&l3b, 3);
  macro.RemoveLabelRef(&l3b, 3);  // gone already: nothing happens
  // found still points at l3b from the lookup above, so it is reset before the miss is checked.
  found = nullptr;
  EXPECT_FALSE(macro.FindLabel(3, found));
  EXPECT_EQ(found, nullptr);
  // With both points of 3 gone the id itself leaves the table, and the last id falls back to 1.
  EXPECT_EQ(macro.LastLabelId(), 1);
  EXPECT_EQ(macro.NextFreeLabelId(), 2);
}

TEST_F(FlowlineOpsTest, LabelTableKeepsIdsInOrderWhateverOrderTheyComeIn) {
  // Ids from the highest down, then the even ones again as second points;
  // 1234 left out.
  constexpr int kCount = 2000;
  PMFlowline macro;
  // Both vectors get their full size here and are not resized later, because the table keeps
  // pointers to their elements.
  std::vector<TestLabel> first(kCount), second(kCount);
  for (int id = kCount - 1; id >= 0; --id)
    if (id != 1234) macro.AddLabelRef(&first[size_t(id)], id);
  for (int id = 0; id < kCount; id += 2)
    if (id != 1234) macro.AddLabelRef(&second[size_t(id)], id);
  EXPECT_EQ(macro.NextFreeLabelId(), 1234);
  EXPECT_EQ(macro.LastLabelId(), kCount - 1);
  // Follows the id the table should show next. It steps over 1234, which was never registered, and
  // has to end at kCount, so an id lost at the end is noticed too.
  int expected = 0;
  for (const auto& [id, points] : macro.GetLabelTable()) {
    if (expected == 1234) ++expected;
    ASSERT_EQ(id, expected);
    ASSERT_EQ(points.size(), id % 2 == 0 ? 2u : 1u) << id;
    PMCommand* found = nullptr;
    ASSERT_TRUE(macro.FindLabel(id, found));
    // The second points were added later, so lookups of even ids still have to give the first one.
    EXPECT_EQ(found, &first[size_t(id)]);
    ++expected;
  }
  EXPECT_EQ(expected, kCount);
  // Removing every first point leaves the even ids to their second ones.
  for (int id = 0; id < kCount; ++id) macro.RemoveLabelRef(&first[size_t(id)], id);
  // Of the 1000 even ids 1234 was never added, which leaves 999. Id 0 keeps its second point, so
  // the lowest gap is now 1, and the last id is 1998.
  EXPECT_EQ(macro.GetLabelTable().size(), size_t(kCount / 2 - 1));
  EXPECT_EQ(macro.NextFreeLabelId(), 1);
  EXPECT_EQ(macro.LastLabelId(), kCount - 2);
}

TEST_F(FlowlineOpsTest, CheckLabels) {
  auto label = [](int id) { return Command("t_label", "id='" + std::to_string(id) + "'"); };
  auto jump = [](int id) { return Command("t_goto", "id='" + std::to_string(id) + "'"); };
  struct Case {
    std::string icons;
    bool passes;
    const wchar_t* duplicate;
    const wchar_t* error;
  };
  // Duplicate labels are reported before missing ones: two labels 0 with a goto to 5 name "A" as
  // the duplicate and leave the error empty. The goto in a no branch is checked against the labels
  // of the whole macro, and its missing id 2 reads "C".
  const Case cases[] = {
      {label(0) + label(1) + jump(1) + jump(0), true, L"", L""},
      {"", true, L"", L""},
      {label(0) + label(0) + jump(5), false, L"A", L""},
      {label(0) + label(1) + Command("t_decision", "", "<no>" + jump(2) + "</no>"), false, L"", L"C"},
      // Gotos in a macro without any label point name missing labels.
      {jump(0), false, L"", L"A"},
      {Command("t_decision", "", "<yes>" + jump(27) + "</yes>"), false, L"", L"AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icons);
    auto macro = Macro("M", c.icons);
    // Both strings start with old text, so each case also proves that the check clears what it
    // does not set, even when it passes.
    std::wstring duplicate = L"old", error = L"old";
    EXPECT_EQ(macro->CheckLabels(duplicate, error), c.passes);
    EXPECT_EQ(duplicate, c.duplicate);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(FlowlineOpsTest, WalksCoverTheTree) {
  auto macro = Macro("M", Uses("a") + Command("t_decision", "", "<yes>" + Uses("b") + "</yes>"));
  int32_t inTree = 0;
  for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c)) ++inTree;
  EXPECT_EQ(macro->CountIcons(), inTree) << "every icon of every branch counts once";
  // Counts the top level alone, where CountIcons() covers the branches too. The XML gives two of
  // the four icons; one more stands before them and one after.
  EXPECT_EQ(macro->GetIconCount(), 4);
  // The first icon is not from the XML, so "a" is second and the decision third.
  PMCommand* decision = macro->GetFirst()->GetNext()->GetNext();
  ASSERT_EQ(decision->GetBranchCount(), 2);
  EXPECT_TRUE(decision->ContainsFlowline(decision->GetBranch(0)));
  // An icon contains its own branches, not the flowline it stands in, and a null flowline is
  // contained nowhere.
  EXPECT_FALSE(decision->ContainsFlowline(macro.get()));
  EXPECT_FALSE(decision->ContainsFlowline(nullptr));
  EXPECT_FALSE(macro->GetFirst()->ContainsFlowline(decision->GetBranch(0)));
  EXPECT_TRUE(macro->RemapPorts(1, 2));
}

TEST_F(FlowlineOpsTest, NameSearches) {
  auto macro = Macro(
      "M", Uses("top", "1:v 8:Helper") +
               Command("t_decision", "", "<no>" + Uses("deep", "128:Lamp::On 32:Lamp 0:$PORTB") + "</no>"));
  PMCommand* deep = Titled(*macro, L"deep");
  ASSERT_NE(deep, nullptr);
  const std::wstring lamp = L"Lamp", on = L"On", helper = L"Helper", v = L"v";
  // An owner and a name are searched as "Lamp::On", an owner alone as "Lamp". "On" without its
  // owner is therefore not found. "v" is used by the macro, but as kind 1, which FindName() does
  // not look for.
  const struct {
    const std::wstring* name;
    const std::wstring* owner;
    bool found;
  } finds[] = {
      {&on, &lamp, true},   {nullptr, &lamp, true}, {&helper, nullptr, true},
      {&v, nullptr, false}, {&on, nullptr, false},
  };
  for (const auto& f : finds) {
    PMFlowline* where = nullptr;
    PMCommand* icon = nullptr;
    EXPECT_EQ(macro->FindName(f.name, f.owner, where, icon), f.found);
    EXPECT_EQ(where, f.found ? macro.get() : nullptr);
  }
  PMFlowline* where = nullptr;
  PMCommand* icon = nullptr;
  ASSERT_TRUE(macro->FindName(&on, &lamp, where, icon));
  EXPECT_EQ(icon, deep) << "owner::name, no blanks";
  // With skip set the icons add nothing.
  where = nullptr;
  EXPECT_FALSE(macro->UsesName(L"v", nullptr, where, icon, bvflow::UsageQuery{1, true, true}, true));
  EXPECT_EQ(where, nullptr);

  // A device change that loses a port the macro uses is refused.
  struct Device : bvflow::TargetChange {
    // The names the new device lacks. While the list is empty the change passes.
    std::vector<std::wstring> missing;
    std::vector<std::wstring> PortVariablesMissing() const override { return missing; }
    uint32_t RemapKey() const override { return 1; }
    uint32_t RemapExtra() const override { return 0; }
  } device;
  where = nullptr;
  EXPECT_TRUE(macro->CheckTargetChange(device, where, icon));
  // $PORTA is not used in the macro, so one missing name that is in use is enough to refuse.
  // $PORTB was entered with kind 0, which FakeScan matches just when the query leaves the kinds
  // open.
  device.missing = {L"$PORTA", L"$PORTB"};
  EXPECT_FALSE(macro->CheckTargetChange(device, where, icon));
  EXPECT_EQ(where, macro.get());
  EXPECT_EQ(icon, deep);

  // Takes the usage scans away for the rest of the test, so even "Helper", found above, is no
  // longer seen.
  testsupport::ScopedInstall noScans(bvflow::GetFlowlineServices().usage, nullptr);
  where = nullptr;
  EXPECT_FALSE(macro->FindName(&helper, nullptr, where, icon)) << "no usage scan, nothing found";
}

TEST_F(FlowlineOpsTest, ReferencedNamesFollowCalledMacrosOnce) {
  // M and N call each other, and M names N twice. The search has to remember the macros it has
  // visited, or it would never end; the lookup counts of 1 below confirm that it does.
  directory_.byName[L"M"] = Macro("M", Uses("m", "1:v 8:N 8:N"));
  directory_.byName[L"N"] = Macro("N", Uses("n", "1:w 8:M 128:Lamp::On"));
  std::vector<std::wstring> componentMacros, macros, variables{L"w"};
  // The texts themselves name M, v and Missing; N, w and Lamp::On are reached through the bodies
  // of M and N. A macro that cannot be found is still listed, but leads no further.
  const uint32_t flags =
      CollectReferencedNames(nullptr, {L"8:M 1:v", L"8:M", L"8:Missing"}, componentMacros, macros, variables);
  // The flags tell which sorts of names turned up: with component macros, macros and variables all
  // present the result is 7, with a variable alone it is 1.
  EXPECT_EQ(flags, 7u);
  EXPECT_EQ(macros, (std::vector<std::wstring>{L"M", L"Missing", L"N"}));
  EXPECT_EQ(variables, (std::vector<std::wstring>{L"w", L"v"})) << "names already there stay once";
  EXPECT_EQ(componentMacros, (std::vector<std::wstring>{L"Lamp::On"}));
  EXPECT_EQ(directory_.lookups[L"M"], 1);
  EXPECT_EQ(directory_.lookups[L"N"], 1);

  componentMacros.clear();
  macros.clear();
  variables.clear();
  EXPECT_EQ(CollectReferencedNames(nullptr, {L"1:v"}, componentMacros, macros, variables), 1u);
}

TEST_F(FlowlineOpsTest, TestCompileAndGeneratedCode) {
  auto macro = Macro("M", Command("t_calc"));
  // Without a compiler the answer is a failure, not a silent pass.
  EXPECT_FALSE(macro->TestCompile()) << "no compiler installed";
  struct Compiler : bvflow::MacroCompileCheck {
    bool TestCompile(PMFlowline& m) override { return m.GetName() == L"M"; }
  } compiler;
  bvflow::GetFlowlineServices().compiler = &compiler;
  EXPECT_TRUE(macro->TestCompile());

  macro->GenerateCode();
  EXPECT_FALSE(macro->IsCodeShown()) << "no writer, nothing generated";

  // The number in the text counts the calls on this one writer, so "#2" can come just from a
  // writer that was kept and used again.
  struct Writer : bvflow::MacroTextWriter {
    explicit Writer(int32_t mode) : mode(mode) {}
    std::wstring GenerateInMemory(PMFlowline& m) override {
      return (mode ? L"PSEUDO " : L"C ") + m.GetName() + L" #" + std::to_wstring(++count);
    }
    int32_t mode;
    int count = 0;
  };
  struct Writers : bvflow::MacroTextWriters {
    std::unique_ptr<bvflow::MacroTextWriter> NewWriter(int32_t mode) override {
      ++made;
      return std::make_unique<Writer>(mode);
    }
    int made = 0;
  } writers;
  struct Viewer : bvflow::CodeViewer {
    void ShowText(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
  } viewer;
  // Mode 0 gives the C text and another mode the pseudo code, so one GenerateCode() asks for two
  // writers and fills both code blocks.
  bvflow::GetFlowlineServices().writers = &writers;
  macro->GenerateCode();
  EXPECT_TRUE(macro->IsCodeShown());
  EXPECT_EQ(macro->GetCCodeBlock()->GetText(), L"C M #1");
  EXPECT_EQ(macro->GetPseudoCodeBlock()->GetText(), L"PSEUDO M #1");
  // The viewer is set after the first run, so it receives the second texts alone, C before pseudo
  // code.
  bvflow::GetFlowlineServices().viewer = &viewer;
  macro->GenerateCode();
  // Two runs with two texts each would have made four writers if the macro did not keep them.
  EXPECT_EQ(writers.made, 2) << "the writers are made once";
  EXPECT_EQ(viewer.shown, (std::vector<std::wstring>{L"C M #2", L"PSEUDO M #2"}));
  EXPECT_EQ(macro->GetCCodeBlock()->GetText(), L"C M #2");
}

}  // namespace
}  // namespace flowtest
