// The Expand calls on a loaded panel: generated names of macros and
// variables under the default, custom, malformed and API-given patterns,
// the fixed pieces around a macro's body, the project's path variables,
// and a macro that asks for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "base/text/expander.h"
#include "components/model/members.h"
#include "device_doc.h"
#include "panel_calls.h"

namespace apitest {
namespace {

// Compares the text of the Expand calls with the names, declarations and code pieces expected for
// a small loaded model. ExpandCalls keeps the panel and its component `ctrl`, and builds the
// expected names from the code identifier that `ctrl` got on loading. Tests change name patterns
// and API entries directly on the loaded objects, then repeat a call to see the change. Path names
// are expanded with a project document installed and with none. ExpandProperty does the same for
// properties, whose values are evaluated before they are put into the text.
class ExpandCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText ctrl{"ctrl"};
    ctrl.apis = {"Listed"};
    ctrl.variables = {Variable("level", "u32"), Variable("name", "char[8]")};
    // The macros differ in what they return, and the generated pieces depend on it: Compute gives
    // a number, Word a text, Plain nothing. Listed is the one named in `apis`, so FindApi can find
    // an entry for it.
    ctrl.macros = {Macro("Compute", {{"a", "u32"}}, "u32", ""), Macro("Plain", {}, "", ""),
                   Macro("Word", {}, "string", ""), Macro("Listed", {}, "", "")};
    CmpntText root;
    // Macros of the panel itself get the prefix QVM_ and no identifier, unlike those of `ctrl`.
    root.macros = {Macro("Main", {}, "", ""), Macro("Helper", {}, "", "")};
    Load({ctrl, CmpntText{"other"}}, root);
    panel_ = Find("panel");
    ctrl_ = Find("panel.ctrl");
    ASSERT_TRUE(panel_ && ctrl_);
    // Taken from the loaded component, so the expected names do not depend on how the identifier
    // is formed.
    ident_ = Utf16ToUtf8(ctrl_->GetCodeIdent());
  }
  // The caller matters: an owner left out means the caller, and an owner given by name is searched
  // for below it.
  std::string Expand(const wchar_t* call, std::vector<Arg> args, BvCmpnt* caller = nullptr) {
    return Call(call, caller ? caller : ctrl_, std::move(args)).ToString();
  }

  BvCmpnt* panel_ = nullptr;
  BvCmpnt* ctrl_ = nullptr;
  std::string ident_;
};

TEST_F(ExpandCalls, MacroNamesFollowTheOwnersPattern) {
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Compute", H(ctrl_)}), "QVD_" + ident_ + "__Compute");
  // Case and the trailing parentheses are ignored in the lookup, and the answer has the spelling
  // of the declaration.
  EXPECT_EQ(Expand(L"Expand.MacroName", {"compute()", H(ctrl_)}), "QVD_" + ident_ + "__Compute");
  // "this" by default, and an owner named among the caller's descendants.
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Plain"}), "QVD_" + ident_ + "__Plain");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Plain", "CTRL"}, panel_), "QVD_" + ident_ + "__Plain");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Main", H(panel_)}), "QVM_Main");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Helper", H(panel_)}), "QVM_Helper");
  // A real owner without the macro, a handle that leads nowhere and an unknown name all give the
  // empty text.
  for (Arg owner : {H(ctrl_), Arg::Handle(0x7FFFFFF1u), Arg("nobody")})
    EXPECT_EQ(Expand(L"Expand.MacroName", {"Absent", owner}), "");
  // The macro does exist on the caller, but a bad owner handle does not fall back to it.
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Compute", Arg::Handle(0x7FFFFFF1u)}), "");

  // The `:u` puts the macro's name in capitals, so Compute becomes COMPUTE, while $(cmpnt) keeps
  // the component's own spelling.
  ctrl_->SetMacroNameTemplate(L"M_$(cmpnt)_$(macro:u)");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Compute", H(ctrl_)}), "M_ctrl_COMPUTE");
  // A malformed pattern: what came before it, then the default name.
  ctrl_->SetMacroNameTemplate(L"$( x)");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Compute", H(ctrl_)}), "QVD_" + ident_ + "__Compute");
  // "pre_" and "Compute" have already been written when `$( x)` fails, and the default name is
  // then added behind them.
  ctrl_->SetMacroNameTemplate(L"pre_$(macro)$( x)");
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Compute", H(ctrl_)}), "pre_ComputeQVD_" + ident_ + "__Compute");
  // An API entry that gives an alternative name.
  BvCmpntApi* api = ctrl_->FindApi(L"Listed");
  ASSERT_NE(api, nullptr);
  // With type 5 the entry's `alt` is used in place of the owner's pattern, which is still the
  // malformed one from above.
  api->type = 5;
  api->alt = L"ALT_$(macro)";
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Listed", H(ctrl_)}), "ALT_Listed");
  // `alt` is still filled in, but with type 1 it is not used, and the owner's pattern counts
  // again.
  api->type = 1;
  EXPECT_EQ(Expand(L"Expand.MacroName", {"Listed", H(ctrl_)}), "pre_ListedQVD_" + ident_ + "__Listed");
}

TEST_F(ExpandCalls, AskingForAMacroNameLeavesTheMacroAsItWas) {
  const BvCmpntMacro* main = panel_->FindMacro(L"Main");
  const BvCmpntMacro* helper = panel_->FindMacro(L"Helper");
  ASSERT_TRUE(main && helper);
  // Asked twice, so that a first call which renamed the macro or left a mark on it could show in
  // the second answer.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Expand(L"Expand.MacroName", {"Helper", H(panel_)}), "QVM_Helper");
    EXPECT_EQ(Expand(L"Expand.MacroHead", {"Helper", "", H(panel_), 1u, 1u}), "\n{\n");
  }
  EXPECT_EQ(helper->GetName(), L"Helper");
  EXPECT_EQ(helper->included, 1);
  // The same object must still be found under its old name, not a copy or a renamed one.
  EXPECT_EQ(panel_->FindMacro(L"Helper"), helper);
  EXPECT_EQ(main->GetName(), L"Main");
}

TEST_F(ExpandCalls, VariableNamesAndDeclarations) {
  const std::string module = ident_;
  // Without the full line the name is built from the text alone, so even "nowhere" gets one. A
  // full line needs the variable itself and is empty when there is none.
  struct Case {
    const char* source;
    unsigned sizeName, fullLine;
    std::string expected;
  } cases[] = {
      {"level", 0, 0, "QVV_" + module + "__LEVEL"},
      {"LEVEL", 0, 0, "QVV_" + module + "__LEVEL"},
      {"nowhere", 0, 0, "QVV_" + module + "__NOWHERE"},
      {"nowhere", 0, 1, ""},
      {"nowhere", 1, 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Expand(L"Expand.VarName", {c.source, H(ctrl_), c.sizeName, c.fullLine}), c.expected) << c.source;
  const std::string declaration = Expand(L"Expand.VarName", {"level", H(ctrl_), 0u, 1u});
  // Only the name is looked for, so the check does not depend on how the rest of the declaration
  // is written.
  EXPECT_NE(declaration.find("QVV_" + module + "__LEVEL"), std::string::npos) << declaration;
  // `name` is an array of 8 characters; asking for its size with the full line gives a #define.
  const std::string size = Expand(L"Expand.VarName", {"name", H(ctrl_), 1u, 1u});
  EXPECT_NE(size.find("#define"), std::string::npos) << size;
  EXPECT_EQ(Expand(L"Expand.VarName", {"level", Arg::Handle(0x7FFFFFF1u), 0u, 0u}), "");

  // A custom pattern names the variable; the size name ignores it.
  ctrl_->SetVarNameTemplate(L"V_$(cmpnt)_$(variable)");
  // The pattern inserts the variable as declared, "level", where the default name has it in
  // capitals.
  EXPECT_EQ(Expand(L"Expand.VarName", {"level", H(ctrl_), 0u, 0u}), "V_ctrl_level");
  const std::string sized = Expand(L"Expand.VarName", {"name", H(ctrl_), 1u, 0u});
  EXPECT_EQ(sized.find("V_ctrl"), std::string::npos) << sized;
  EXPECT_NE(sized.find(module + "__NAME"), std::string::npos) << sized;
}

TEST_F(ExpandCalls, FixedPiecesAroundAMacrosBody) {
  struct Case {
    const wchar_t* call;
    std::vector<Arg> args;
    std::string expected;
  };
  // Expected in the head of Compute, which returns a value, and not in that of Plain, which
  // returns none.
  const std::string locals = "\t// Local variables\n";
  // In a head, the last number must be 1 for any text to appear, and the one before it adds the
  // opening brace: Compute with 0 and 1 gives the comment line alone. In a body, the number is the
  // count of tabs, and only the numeric result of Compute gets a return line. In a tail, the first
  // number adds a leading line break and the second must be 1 for the brace to appear.
  const std::vector<Case> cases = {
      {L"Expand.MacroHead", {"Plain", "", H(ctrl_), 1u, 0u}, ""},
      {L"Expand.MacroHead", {"Plain", "", H(ctrl_), 1u, 1u}, "\n{\n"},
      {L"Expand.MacroHead", {"Plain", "", H(ctrl_), 0u, 1u}, ""},
      {L"Expand.MacroHead", {"Compute", "", H(ctrl_), 1u, 1u}, "\n{\n" + locals},
      {L"Expand.MacroHead", {"Compute", "QVD_x", H(ctrl_), 0u, 1u}, locals},
      {L"Expand.MacroHead", {"Absent", "", H(ctrl_), 1u, 1u}, ""},
      {L"Expand.MacroBody", {"Compute", H(ctrl_), 2u}, "\t\treturn (QVR_RETVAL);\n"},
      {L"Expand.MacroBody", {"Compute", H(ctrl_), 0u}, "return (QVR_RETVAL);\n"},
      {L"Expand.MacroBody", {"Word", H(ctrl_), 1u}, ""},
      {L"Expand.MacroBody", {"Plain", H(ctrl_), 1u}, ""},
      {L"Expand.MacroBody", {"Absent", H(ctrl_), 1u}, ""},
      {L"Expand.MacroTail", {"Plain", H(ctrl_), 0u, 1u}, "}\n"},
      {L"Expand.MacroTail", {"Plain", H(ctrl_), 1u, 1u}, "\n}\n"},
      {L"Expand.MacroTail", {"Plain", H(ctrl_), 1u, 0u}, ""},
      {L"Expand.MacroTail", {"Absent", H(ctrl_), 1u, 1u}, ""},
      {L"Expand.MacroTail", {"Plain", Arg::Handle(0x7FFFFFF1u), 1u, 1u}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Expand(c.call, c.args), c.expected)
        << testing::PrintToString(std::wstring(c.call)) << " " << c.args[0].var.ToString();
}

// A project whose path variables are fixed texts, so the expected paths are the same on every
// machine. Two of the variables are defined but empty.
class PathDocument : public DeviceDocument {
 public:
  void AddPathVariables(BvExpanderStd& expander) const override {
    expander.DefineAt(L"appdir", std::wstring(L"/app/"));
    expander.DefineAt(L"target", std::wstring());
    expander.DefineAt(L"shorttarget", std::wstring());
    expander.DefineAt(L"srcdir", std::wstring(L"/projects/tank/"));
  }
};

TEST_F(ExpandCalls, PathNamesWithAndWithoutAProject) {
  // Without a project the path variables vanish from the text, except `appdir`, which then gives
  // the program's own folder. A malformed `$` ends the text where it stands: "a$b" gives "a" both
  // times.
  struct Case {
    const char* source;
    std::string withProject, without;
  } cases[] = {
      {"plain text", "plain text", "plain text"},
      {"$(srcdir)data.txt", "/projects/tank/data.txt", "data.txt"},
      {"$(SRCDIR)x", "/projects/tank/x", "x"},
      {"$(target)$(shorttarget)t", "t", "t"},
      {"$(appdir)", "/app/", Utf16ToUtf8(GetAppDir())},
      {"keep$(bad", "keep", "keep"},
      {"a$b", "a", "a"},
  };
  PathDocument project;
  for (bool open : {true, false}) {
    // Installing null stands for no open project. The installation lasts for one round of the
    // loop.
    testsupport::ScopedInstall installed{bvflow::GetModelServices().document,
                                         open ? static_cast<bvflow::ProjectDocument*>(&project) : nullptr};
    for (const Case& c : cases)
      EXPECT_EQ(Expand(L"Expand.PathName", {c.source}), open ? c.withProject : c.without) << c.source << open;
  }
}

// A macro writes the pieces of its own generated code where the test reads
// them: as overrides of the open device's items.
TEST_F(PanelCalls, AMacroExpandsItsOwnGeneratedCode) {
  OpenDevice open;
  CmpntText gen{"gen"};
  gen.events = {"System/Timer=OnTimer"};
  // The macro returns a u32, so its head has the comment line and its body a return line, indented
  // by the one tab asked for.
  gen.macros = {Macro("OnTimer", {{"v", "u32"}}, "u32",
                      Calc("::QVD.SetItemValue(\"code\", \"name\", ::Expand.MacroName(\"OnTimer\", this))") +
                          Calc("::QVD.SetItemValue(\"code\", \"head\", ::Expand.MacroHead(\"OnTimer\", \"\", this, 1, "
                               "1))") +
                          Calc("::QVD.SetItemValue(\"code\", \"body\", ::Expand.MacroBody(\"OnTimer\", this, 1))") +
                          Calc("::QVD.SetItemValue(\"code\", \"tail\", ::Expand.MacroTail(\"OnTimer\", this, 1, 1))") +
                          Note("expanded"))};
  Load({gen});
  BvCmpnt* c = Find("panel.gen");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Dispatcher().StartTimer(0, c, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  ASSERT_TRUE(signals.WaitFor("expanded"));
  // The default "unset" tells an item that was never written from one written with an empty text.
  auto item = [&](const wchar_t* name) { return open.device.GetItemValue(L"code", name, L"unset"); };
  EXPECT_EQ(item(L"name"), L"QVD_" + c->GetCodeIdent() + L"__OnTimer");
  EXPECT_EQ(item(L"head"), L"\n{\n\t// Local variables\n");
  EXPECT_EQ(item(L"body"), L"\treturn (QVR_RETVAL);\n");
  EXPECT_EQ(item(L"tail"), L"\n}\n");
}

}  // namespace
}  // namespace apitest

namespace apitest {
namespace {

class ExpandProperty : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText tank{"tank"};
    tank.properties = {"Level=42", "Plain=7"};
    Load({tank});
    tank_ = Find("panel.tank");
    ASSERT_NE(tank_, nullptr);
    // The test gives the property the generator's texts.
    auto* level = const_cast<BvCmpntProperty*>(tank_->FindProperty(L"Level"));
    ASSERT_NE(level, nullptr);
    // $(module) becomes the component's code identifier and `:u` turns Level into LEVEL. Only
    // Level gets these texts; Plain keeps what it was loaded with and serves as the case without
    // an expansion.
    level->expansion = L"QVX_$(module)_$(variable:u)";
    level->initialiser = L"= $(value);";
    ident_ = Utf16ToUtf8(tank_->GetCodeIdent());
  }
  // The two switches choose the halves of the text: the name, the initialiser, or both with a
  // space between them.
  std::string Property(const char* name, unsigned addName, unsigned addValue) {
    return Call(L"Expand.Property", tank_, {name, H(tank_), addName, addValue}).ToString();
  }
  BvCmpnt* tank_ = nullptr;
  std::string ident_;
};

TEST_F(ExpandProperty, NameAndInitialiserOfAnExpandedProperty) {
  // The property is asked for the code form of 42, so the test does not fix how a value is
  // written.
  const std::string value = Utf16ToUtf8(tank_->FindProperty(L"Level")->ValueToCode(L"42"));
  EXPECT_EQ(Property("Level", 1, 0), "QVX_" + ident_ + "_LEVEL");
  EXPECT_EQ(Property("level", 0, 1), "= " + value + ";");
  EXPECT_EQ(Property("Level", 1, 1), "QVX_" + ident_ + "_LEVEL = " + value + ";");
  EXPECT_EQ(Property("Level", 0, 0), "");
  // No expansion, no such property, no owner.
  EXPECT_EQ(Property("Plain", 1, 1), "");
  EXPECT_EQ(Property("Missing", 1, 1), "");
  EXPECT_EQ(Call(L"Expand.Property", tank_, {"Level", Arg::Handle(0x7FFFFFF1u), 1u, 1u}).ToString(), "");
}

// The stored value is evaluated on a machine of the owner's, its macros
// compiled into it: the initialiser gets the value the expression gives.
TEST_F(ExpandProperty, TheValueIsEvaluatedWithTheOwnersMacros) {
  CmpntText pump{"pump"};
  // Rate needs operator precedence to give 14, Twice needs the component's own macro to give 42,
  // and Broken stops in the middle of an expression.
  pump.properties = {"Rate=2+3*4", "Twice=Double(21)", "Broken=1+", "Name=\"ab\""};
  pump.macros = {Macro("Double", {{"x", "s32"}}, "s32", Calc(".return = .x * 2"))};
  Load({pump});
  BvCmpnt* owner = Find("panel.pump");
  ASSERT_NE(owner, nullptr);
  for (const wchar_t* name : {L"Rate", L"Twice", L"Broken", L"Name"}) {
    auto* p = const_cast<BvCmpntProperty*>(owner->FindProperty(name));
    ASSERT_NE(p, nullptr);
    p->expansion = L"QVX_$(variable:u)";
    p->initialiser = L"= $(value);";
  }
  const auto value = [&](const char* name) {
    return Call(L"Expand.Property", owner, {name, H(owner), 0u, 1u}).ToString();
  };
  EXPECT_EQ(value("Rate"), "= 14;");
  EXPECT_EQ(value("Twice"), "= 42;");
  // A value that cannot be evaluated drops the whole initialiser, not just the number in it.
  EXPECT_EQ(value("Broken"), "");
  EXPECT_EQ(value("Name"), "= \"ab\";");
}

}  // namespace
}  // namespace apitest
