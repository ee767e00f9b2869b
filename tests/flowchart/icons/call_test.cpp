/*
 * Tests the call icon in its three kinds: calls of component macros, of the program's own macros
 * and of the simulation API. Texts, renames, references and check entries are mostly tested on
 * icons made in code, without a run, while the run tests load an XML program into the panel, make
 * a run from it and drive it with RunToEnd. CallTest installs one Api object for the compiler, so
 * a simulation call of Console.Add reaches AddNode, whose total is kept between calls and shows
 * that they took place. Tests that need another document, panel or icon editor install a local
 * object for their own scope.
 */
#include "flowchart/icons/call.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "expression/compiler/services.h"
#include "expression/compiler/threadengine.h"
#include "expression/compiler/varusage.h"
#include "flowchart/checks/usagesink.h"
#include "field_checks.h"
#include "flowchart/model/flowline.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

// "Console.Add(u32)": adds its argument to a total and returns the total.
class AddNode : public bve::ApiCallNode {
 public:
  std::wstring GetName() const override { return L"Add"; }
  uint32_t ParamCount() const override { return 1; }
  // The index is ignored, as ParamCount allows a single parameter.
  void GetParam(uint32_t, BVE_Var& out) const override { out = BVE_Var(bve::kTypeU32, 0); }
  void GetResult(BVE_Var& out) const override { out = BVE_Var(bve::kTypeU32, 0); }
  // The result is the total so far and not the argument: calls with 7 and then 5 return 7 and 12.
  // With a count other than 1 the total stays as it is.
  BVE_Var& Call(BVE_Var& result, BVE_Core&, int32_t count, BVE_Cell* args) override {
    if (count == 1) total += args[0].GetUnsigned();
    result = BVE_Var(bve::kTypeU32, BVE_Value(total));
    return result;
  }
  uint64_t total = 0;
};

class Api : public bve::SimulationApi {
 public:
  // Compares the whole path with its case. Any other path gives null, on which the test of calls
  // that do not compile relies for "Console.Missing". The node returned is a member and stays
  // owned by the Api.
  bve::ApiCallNode* FindByPath(const std::wstring& path) override {
    return path == L"Console.Add" ? &add : nullptr;
  }
  AddNode add;
};

// The title is fixed to "call", the name LoadCall looks up. Attributes and children are inserted
// as given, so the caller must already have escaped them for XML.
std::string CallElement(const std::string& tag, const std::string& attributes, const std::string& children) {
  return "<command class_type='" + tag + "' title='call' " + attributes + ">" + children + "</command>";
}

class CallTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    installs.Add(bve::GetCompilerServices().api, &api);
  }
  // Loads one call element as the only icon of "Main".
  PMPanelCmd* LoadCall(const std::string& element) {
    // Macros of an earlier load would otherwise still be in the panel, and a test may load several
    // elements in turn.
    panel.macros.clear();
    LoadProgram("<root><flowline class_type='flowline' name='Main' description=''>" + element +
                "</flowline></root>");
    // Null when the icon found is of another class.
    return dynamic_cast<PMPanelCmd*>(Icon(L"call"));
  }
  // Runs until "Main" returns; false when it does not within the budget.
  static bool RunToEnd(PMExecContext& run) {
    run.SetRunning(true);
    // Gives at most 1000 slices, so an endless program ends the loop with a frame still open and
    // the result false. A failing Step leaves at once, and the frame count decides in both cases.
    for (int i = 0; i < 1000 && run.Engine().FrameCount() > 0; ++i) {
      bool hit = false;
      if (!run.Step(100000, hit)) break;
    }
    return run.Engine().FrameCount() == 0;
  }

  // gtest makes a new fixture for each test, so the total starts at 0 every time.
  Api api;
};

TEST_F(CallTest, ArchiveElementsMakeEachKindOfCall) {
  struct Case {
    std::string element;
    int32_t type;
    const wchar_t* className;
    const char* archiveClass;
    const wchar_t* callText;
    const wchar_t* pseudo;
  };
  // The tag and the attributes decide the kind: "sim" and "panel" give a simulation call, "call"
  // with a component or device attribute a component call, even when that attribute is empty, and
  // "call" without one a macro call. A "panel" element reports "sim" as its archive class. The
  // call text joins arguments with a comma and a space, the keyword form with a comma alone.
  const Case cases[] = {
      {CallElement("call", "macro='SetOn' component='Lamp1'", "<return exp='x'/><argument exp='1'/>"),
       kIconComponentCall, L"PMComponentCmd", "call", L"x=Lamp1::SetOn(1)",
       L"\tSET x to COMPONENT MACRO SetOn(1) ON Lamp1"},
      {CallElement("call", "macro='Blink' device='Led'", ""), kIconComponentCall, L"PMComponentCmd", "call",
       L"Led::Blink()", L"\tCALL COMPONENT MACRO Blink ON Led"},
      {CallElement("call", "macro='Scale'", "<argument exp='a'/><argument exp='b'/><argument exp='c'/>"),
       kIconMacroCall, L"PMMacroCmd", "call", L"Scale(a, b, c)", L"\tCALL USER MACRO Scale(a,b,c)"},
      {CallElement("sim", "macro='Console.AddText'", "<argument exp='h'/><argument exp='s'/>"),
       kIconSimulationCall, L"PMPanelCmd", "sim", L"::Console.AddText(h, s)",
       L"\tCALL SIMULATION MACRO Console.AddText(h,s)"},
      // Texts longer than a word and texts of characters above Latin-1 are
      // kept as they are.
      {CallElement("call", "macro='ScaleTheSensorReading'",
                   "<argument exp='reading * 1000 + offset'/><argument exp='\xe4\xb8\xad'/><argument exp=''/>"),
       kIconMacroCall, L"PMMacroCmd", "call", L"ScaleTheSensorReading(reading * 1000 + offset, \u4e2d, )",
       L"\tCALL USER MACRO ScaleTheSensorReading(reading * 1000 + offset,\u4e2d,)"},
      {CallElement("call", "macro='\xe4\xb8\xad' component='Lamp1'", "<argument exp='x'/>"), kIconComponentCall,
       L"PMComponentCmd", "call", L"Lamp1::\u4e2d(x)", L"\tCALL COMPONENT MACRO \u4e2d(x) ON Lamp1"},
      {CallElement("panel", "", ""), kIconSimulationCall, L"PMPanelCmd", "sim", L"",
       L"\tCALL SIMULATION MACRO (N/A)"},
      {CallElement("call", "macro=''", ""), kIconMacroCall, L"PMMacroCmd", "call", L"",
       L"\tCALL USER MACRO (N/A)"},
      // A component call without a component has no call text.
      {CallElement("call", "macro='SetOn' component=''", ""), kIconComponentCall, L"PMComponentCmd", "call",
       L"", L"\tCALL COMPONENT MACRO SetOn ON "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    PMPanelCmd* icon = LoadCall(c.element);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetTypeId(), c.type);
    EXPECT_EQ(icon->GetClassName(), c.className);
    EXPECT_STREQ(icon->GetArchiveClass(), c.archiveClass);
    EXPECT_EQ(icon->GetLabelText(), c.callText);
    EXPECT_EQ(icon->GetPseudoCodeFragment(1, 0), c.pseudo);
    bool component = false, macro = false;
    icon->GetCallKind(component, macro);
    EXPECT_EQ(component, c.type == kIconComponentCall);
    // True for each kind, also when the macro has no name yet.
    EXPECT_TRUE(macro);
  }
}

// A call without a component or a return variable (as most are) carries no
// room for them: a program of such calls holds less per icon than one whose
// calls name a return variable, by at least the two texts' holders.
TEST_F(CallTest, PlainCallsCarryNoComponentOrReturnTexts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the checker's heap is not the one counted here";
#endif
  // Enough icons that the blocks the storage takes whole are a small share
  // of each measure.
  constexpr int kIcons = 20000;
  // Measures the heap in use before and after a load and divides the growth by the number of
  // icons. The program text is built before the first reading and so is not counted.
  const auto heapPerIcon = [&](const std::string& children) {
    std::string text = "<root><flowline class_type='flowline' name='Main' description=''>";
    // The calls name "Main" itself; that is harmless, since the program is loaded but not run.
    for (int i = 0; i < kIcons; ++i) text += CallElement("call", "macro='Main'", children);
    text += "</flowline></root>";
    // Loaded once unmeasured first, so that what the reader keeps of its
    // trees for the next one is there in both measures.
    panel.macros.clear();
    LoadProgram(text);
    // Removes the icons of the unmeasured load, so the growth measured next is that of one full
    // program.
    panel.macros.clear();
    const double before = double(mallinfo2().uordblks);
    LoadProgram(text);
    return (double(mallinfo2().uordblks) - before) / kIcons;
  };
  const double plain = heapPerIcon("<argument exp='1'/>");
  const double returning = heapPerIcon("<return exp='r'/><argument exp='1'/>");
  // The two programs differ in the return element alone. Where a std::wstring takes 32 bytes, an
  // icon with a return variable must need at least 64 bytes more than a plain one.
  EXPECT_GE(returning - plain, double(2 * sizeof(std::wstring))) << plain << " bytes per plain call";
  panel.macros.clear();
}

TEST_F(CallTest, NewIconsAndTheirTexts) {
  struct Case {
    bool simulation, component;
    const wchar_t* title;
  };
  for (const Case& c :
       {Case{false, false, L"#20070"}, Case{false, true, L"#20128"}, Case{true, false, L"#21005"}}) {
    PMPanelCmd icon(c.simulation, c.component);
    EXPECT_EQ(icon.GetTitle(), c.title);
    EXPECT_TRUE(icon.GetCustomCode().empty());
    EXPECT_FALSE(icon.GetFlag(kFlagModified, 0));
  }

  PMPanelCmd icon(false, false);
  icon.SetTarget(L"", L"Scale");
  icon.SetArguments({L"a", L"10"});
  icon.SetReturnVariable(L"x");
  EXPECT_EQ(icon.GetCallText(), L"x=Scale(a, 10)");
  // The reformer's text: a macro the program does not have is its error.
  EXPECT_EQ(icon.GetCCodeFragment(1, 0), L"\t/* Error: #20486 : Scale */;");
  // Mode 1 shows the title and the call text, mode 2 the pseudo-code without its leading tab.
  EXPECT_EQ(icon.GetTooltip(1, nullptr), L"#20070:\n\nx=Scale(a, 10)");
  EXPECT_EQ(icon.GetTooltip(2, nullptr), L"SET x to USER MACRO Scale(a,10)");
  icon.SetTitle(L"");
  // The same text as before: an empty title falls back to the default of the icon's kind.
  EXPECT_EQ(icon.GetTooltip(1, nullptr), L"#20070:\n\nx=Scale(a, 10)");
  TextLog w;
  icon.WritePseudoCode(nullptr, w, 0, 0);
  EXPECT_EQ(w.log, L"[0/9/0]SET x to USER MACRO Scale(a,10)\n");

  PMPanelCmd none(false, true);
  EXPECT_EQ(none.GetCCodeFragment(1, 0), L"\t//#20193") << "line breaks at the ends are trimmed";
}

// A call icon made in code: kind, target, return variable and arguments.
struct CallSetup {
  bool simulation = false, component = false;
  const wchar_t* componentName = L"";
  const wchar_t* macro = L"";
  const wchar_t* returnVariable = L"";
  std::vector<std::wstring> arguments;
};

// Sets everything through the icon's own setters, so it works without a loaded program.
std::unique_ptr<PMPanelCmd> MakeCall(const CallSetup& c) {
  auto icon = std::make_unique<PMPanelCmd>(c.simulation, c.component);
  icon->SetTarget(c.componentName, c.macro);
  icon->SetReturnVariable(c.returnVariable);
  icon->SetArguments(c.arguments);
  // Comes after the setters, so a flag found set later can only stem from what the test did to the
  // finished icon.
  icon->SetFlag(kFlagModified, false, false);
  return icon;
}

// Sets the program-wide pseudo-code style for one scope.
class ScopedProse {
 public:
  // The old style is read in the initializer, before the body changes it. The destructor puts it
  // back even when a failed ASSERT leaves the scope early.
  explicit ScopedProse(bool on) : m_was(bvflow::ProsePseudoCode()) { bvflow::SetProsePseudoCode(on); }
  ~ScopedProse() { bvflow::SetProsePseudoCode(m_was); }

 private:
  bool m_was;
};

TEST_F(CallTest, CodeAndPseudoCodeInBothStyles) {
  EXPECT_FALSE(bvflow::ProsePseudoCode()) << "the keyword forms are the default";
  struct Case {
    CallSetup call;
    const wchar_t* label;
    const wchar_t* cCode;  // null: not compared (the expression's own C text)
    const wchar_t* keywords;
    const wchar_t* prose;
  };
  // Prose says "argument" for one and "arguments" for more, with "and" before the last: "1 and x",
  // "a, b and c". While the macro is unset, the return variable and the arguments are left out of
  // every text, though the icon holds them.
  const Case cases[] = {
      {{false, true, L"lamp1", L"SetOn", L"r", {L"1", L"x"}},
       L"r=lamp1::SetOn(1, x)",
       nullptr,
       L"\tSET r to COMPONENT MACRO SetOn(1,x) ON lamp1",
       L"\tCall component macro SetOn on component lamp1 with arguments 1 and x and assign the return value "
       L"to r"},
      {{false, true, L"Led", L"Blink", L"", {}},
       L"Led::Blink()",
       nullptr,
       L"\tCALL COMPONENT MACRO Blink ON Led",
       L"\tCall component macro Blink on component Led"},
      {{true, false, L"", L"Name", L"", {L"2"}},
       L"::Name(2)",
       L"",
       L"\tCALL SIMULATION MACRO Name(2)",
       L"\tCall simulation macro Name with argument 2"},
      {{false, false, L"", L"M", L"", {L"a", L"b", L"c"}},
       L"M(a, b, c)",
       nullptr,
       L"\tCALL USER MACRO M(a,b,c)",
       L"\tCall user-defined macro M with arguments a, b and c"},
      {{false, false, L"", L"M", L"v", {L"a"}},
       L"v=M(a)",
       nullptr,
       L"\tSET v to USER MACRO M(a)",
       L"\tCall user-defined macro M with argument a and assign the return value to v"},
      {{false, false, L"", L"", L"v", {L"a"}},
       L"",
       L"\t//#20193",
       L"\tCALL USER MACRO (N/A)",
       L"\tCall user-defined macro (currently unset)"},
      {{false, true, L"Led", L"", L"", {}},
       L"",
       L"\t//#20193",
       L"\tCALL COMPONENT MACRO (N/A)",
       L"\tCall component macro (currently unset)"},
      {{true, false, L"", L"", L"", {}},
       L"",
       L"",
       L"\tCALL SIMULATION MACRO (N/A)",
       L"\tCall simulation macro (currently unset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto icon = MakeCall(c.call);
    EXPECT_EQ(icon->GetLabelText(), c.label);
    if (c.cCode) {
      EXPECT_EQ(icon->GetCCodeFragment(1, 0), c.cCode);
      // Mode 0 is the C text without its tab. A simulation call has no C text, and the test for an
      // empty string keeps the pointer from moving past its terminator.
      EXPECT_EQ(icon->GetTooltip(0, nullptr), c.cCode[0] ? std::wstring(c.cCode + 1) : L"");
    } else {
      // These calls have a macro, so their C text comes from the expression side; just the tab in
      // front and the semicolon at the end are fixed here.
      const std::wstring code = icon->GetCCodeFragment(1, 0);
      EXPECT_EQ(code.substr(0, 1), L"\t");
      EXPECT_EQ(code.back(), L';');
    }
    EXPECT_EQ(icon->GetPseudoCodeFragment(1, 0), c.keywords);
    {
      // The inner block ends the prose style before the keyword form is compared again.
      ScopedProse prose(true);
      EXPECT_EQ(icon->GetPseudoCodeFragment(1, 0), c.prose);
      EXPECT_EQ(icon->GetTooltip(2, nullptr), std::wstring(c.prose + 1));
    }
    EXPECT_EQ(icon->GetPseudoCodeFragment(1, 0), c.keywords) << "the style is read on each call";
  }
}

TEST_F(CallTest, WrittenCodeReplacesCharactersAboveLatin1) {
  auto icon = MakeCall({false, false, L"", L"Scale", L"\u00e9t\u00e9", {L"\u4e2d"}});
  TextLog pseudo;
  icon->WritePseudoCode(nullptr, pseudo, 0, 0);
  // U+00E9 lies within Latin-1 and stays, U+4E2D does not and becomes a question mark.
  EXPECT_EQ(pseudo.log, L"[0/9/0]SET \u00e9t\u00e9 to USER MACRO Scale(?)\n");
  auto none = MakeCall({false, true, L"\u4e2d", L"", L"", {}});
  TextLog code;
  none->WriteCCode(nullptr, code, 2, 0);
  // An indent of 2 gives two tabs. The component's name does not appear, because no macro is set.
  EXPECT_EQ(code.log, L"[0/10/2]\t\t//#20193\n");
}

TEST_F(CallTest, RenamesFollowTheirFlags) {
  // Names the component both as its target and inside an argument, so a case can tell a rename of
  // the target from one that reaches the expressions too.
  const CallSetup component{false, true, L"lamp1", L"SetOn", L"r", {L"lamp1::level + 1", L"x"}};
  const CallSetup simulation{true, false, L"", L"Console.Add", L"", {L"x"}};
  const CallSetup user{false, false, L"", L"Scale", L"", {L"x"}};
  struct Case {
    const char* what;
    CallSetup call;
    const wchar_t* oldName;
    const wchar_t* newName;
    uint32_t flags;
    const wchar_t* label;  // after the rename
  };
  // Names match whatever their case, but each flag reaches one kind of name. The component call
  // flag compares the whole "component::macro", so "SetOn" alone finds nothing, and a simulation
  // call answers to UsageInterface and not to the macro flag. A null label means that nothing may
  // change.
  const Case cases[] = {
      {"component, any case", component, L"LAMP1", L"lamp2", bve::kRenameComponent,
       L"r=lamp2::SetOn(lamp1::level + 1, x)"},
      // The expressions rename a component's references when the names are
      // split as well.
      {"component with its references", component, L"lamp1", L"lamp2",
       bve::kRenameComponent | bve::kRenameVariable, L"r=lamp2::SetOn(lamp2 :: level + 1, x)"},
      {"component call", component, L"Lamp1::seton", L"lamp9::SetOff", bve::kRenameComponentCall,
       L"r=lamp9::SetOff(lamp1::level + 1, x)"},
      {"component call of another macro", component, L"lamp1::Other", L"lamp9::SetOff",
       bve::kRenameComponentCall, nullptr},
      {"component call without a component part", component, L"SetOn", L"SetOff", bve::kRenameComponentCall,
       nullptr},
      {"a component's macro is no program macro", component, L"SetOn", L"SetOff", bve::kRenameMacro, nullptr},
      {"simulation call", simulation, L"console.add", L"Console.Sum", UsageInterface, L"::Console.Sum(x)"},
      {"simulation call under the macro flag", simulation, L"Console.Add", L"Console.Sum",
       bve::kRenameMacro, nullptr},
      {"program macro", user, L"scale", L"Zoom", bve::kRenameMacro, L"Zoom(x)"},
      {"program macro under the simulation flag", user, L"Scale", L"Zoom", UsageInterface, nullptr},
      {"a member of the same name", user, L"Scale", L"Zoom", bve::kRenameMember, nullptr},
      {"a variable in the arguments", user, L"x", L"y", bve::kRenameVariable, L"Scale(y)"},
      {"a variable in the return target", component, L"r", L"s", bve::kRenameVariable,
       L"s=lamp1::SetOn(lamp1::level + 1, x)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto icon = MakeCall(c.call);
    const std::wstring before = icon->GetLabelText();
    icon->RenameIdentifier(c.oldName, c.newName, c.flags);
    EXPECT_EQ(icon->GetLabelText(), c.label ? c.label : before);
    // A rename that does not match must leave the icon unmodified as well as its text.
    EXPECT_EQ(icon->GetFlag(kFlagModified, 0), c.label != nullptr);
  }
}

TEST_F(CallTest, ReferencesByCallKind) {
  using Entry = std::tuple<uint32_t, std::wstring, bool>;
  struct Case {
    CallSetup call;
    std::set<Entry> expected;
  };
  // The last member tells whether the name is written: true for the return variable, false for
  // targets and for names used in arguments. The kind of the macro entry depends on the kind of
  // call.
  const Case cases[] = {
      {{false, true, L"lamp1", L"SetOn", L"r", {L"x"}},
       {{UsageComponent, L"lamp1", false},
        {UsageComponentCall, L"lamp1::SetOn", false},
        {UsageVariable, L"r", true},
        {UsageVariable, L"x", false}}},
      {{true, false, L"", L"Console.Add", L"", {L"y"}},
       {{UsageInterface, L"Console.Add", false}, {UsageVariable, L"y", false}}},
      {{false, false, L"", L"Scale", L"z", {}}, {{UsageComponentMacro, L"Scale", false}, {UsageVariable, L"z", true}}},
  };
  for (const Case& c : cases) {
    auto icon = MakeCall(c.call);
    SCOPED_TRACE(icon->GetLabelText());
    bvflow::VarUsageSink sink;
    icon->CollectVarUsage(nullptr, false, &sink);
    // A set, so neither the order in which the icon reports its names nor a name reported twice
    // matters.
    std::set<Entry> got;
    for (const VarUsageEntry& e : sink) {
      EXPECT_EQ(e.command, icon.get());
      got.insert({e.kind, e.name, e.written});
    }
    EXPECT_EQ(got, c.expected);
    bvflow::VarUsageSink skipped;
    // With true as the second argument the icon reports nothing at all.
    icon->CollectVarUsage(nullptr, true, &skipped);
    EXPECT_TRUE(skipped.empty());
  }
}

TEST_F(CallTest, RecursiveMacroRunsThroughCallIcons) {
  // Sum(n) = n + Sum(n - 1), Sum(0) = 0; x counts the calls.
  LoadProgram("<root><flowline class_type='flowline' name='Main' description=''>" +
              CallElement("call", "macro='Sum'", "<return exp='y'/><argument exp='4'/>") +
              "</flowline>"
              "<flowline class_type='flowline' name='Sum' description=''>"
              "<return name='Return' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
              "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
              "<command class_type='calculation' title='count'><exp exp='x = x + 1'/></command>"
              "<command class_type='decision' title='more' exp='.n &gt; 0' swap='0'><flowline>" +
              CallElement("call", "macro='Sum'", "<return exp='.Return'/><argument exp='.n - 1'/>") +
              "<command class_type='calculation' title='add'><exp exp='.Return = .Return + .n'/></command>"
              "</flowline><flowline>"
              "<command class_type='calculation' title='stop'><exp exp='.Return = 0'/></command>"
              "</flowline></command>"
              "</flowline></root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  EXPECT_FALSE(run->Engine().OwnGlobals().resizableTemps) << "only a simulation call makes results grow";
  EXPECT_FALSE(run->Engine().OwnGlobals().callsApi);
  ASSERT_TRUE(RunToEnd(*run));
  // The calls get n from 4 down to 0, so the result is 4 + 3 + 2 + 1 + 0 = 10 over five calls. The
  // sum is right only if each call keeps its own n while the inner one runs.
  EXPECT_EQ(Value(*run, L"y"), 10);
  EXPECT_EQ(Value(*run, L"x"), 5);
  EXPECT_EQ(run->Engine().StackDepth(), 0u) << "each call's value is dropped";
  EXPECT_EQ(document.errors.Count(), 0u);

  // The call's value goes to the return variable: the block the call icon
  // appends ends with that assignment, which takes the value off the stack,
  // and no Pop follows that would take a cell the call never pushed.
  BVE_ObjPtrs<BVE_Macro>& records = run->Engine().OwnGlobals().macros;
  const BVE_InstrList& list = records.Get(size_t(records.FindName(L"Main")))->list;
  const BVE_InstrRange r = list.GetCommandRange(Icon(L"call"), 0);
  // A negative start would turn into a huge index in the cast below.
  ASSERT_GE(r.start, 0);
  EXPECT_EQ(list.Get(uint32_t(r.start) + r.length - 1)->Opcode(), bve::Opcode::Assign);
}

// Macros that call macros defined before and after them, each run made,
// closed and made again from the same icons, with and without fused
// groups: every run adds the same; a macro that does not compile between
// good ones refuses every run at its icon.
TEST_F(CallTest, ProgramsOfManyMacrosRunTheSameWhenMadeAgain) {
  // The callee of Step_i is (7i + 3) % 40, so the run goes from 0 to 3, 24, 11 and back to 0. That
  // holds calls of macros defined later, 0 to 3, as well as earlier ones, 24 to 11.
  constexpr int kMacros = 40;
  const auto program = [](int failing) {
    std::string text = "<root><flowline class_type='flowline' name='Main' description=''>" +
                       CallElement("call", "macro='Step_0'", "<argument exp='30'/>") + "</flowline>";
    for (int i = 0; i < kMacros; ++i) {
      const std::string callee = "Step_" + std::to_string((i * 7 + 3) % kMacros);
      text += "<flowline class_type='flowline' name='Step_" + std::to_string(i) +
              "' description=''>"
              "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>" +
              (i == failing ? Calc("bad", "x = x +") : Calc("add", "x = x + .n")) +
              "<command class_type='decision' title='more' exp='.n &gt; 0' swap='0'><flowline>" +
              CallElement("call", "macro='" + callee + "'", "<argument exp='.n - 1'/>") +
              "</flowline><flowline></flowline></command></flowline>";
    }
    return text + "</root>";
  };
  // No index equals -1, so every macro gets its good line.
  LoadProgram(program(-1));
  for (const bool fuse : {true, false}) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(fuse ? "fused" : "plain") + " run " + std::to_string(round));
      auto run = NewRun();
      ASSERT_FALSE(run->Refused()) << FirstError();
      // Fusion is switched on the finished run before its first step, so both settings start from
      // the same program.
      run->Engine().SetFusion(fuse);
      ASSERT_TRUE(RunToEnd(*run));
      // Each step adds its n and calls on with n - 1 until 0, so starting at 30 gives 30 + 29 +
      // ... + 0 = 465.
      EXPECT_EQ(Value(*run, L"x"), 30 * 31 / 2);
      EXPECT_EQ(document.errors.Count(), 0u);
    }
  }
  panel.macros.clear();
  // Step_20 is not on the path that starts at Step_0, yet its bad line must refuse the run: a
  // macro has to compile even when no call would reach it.
  LoadProgram(program(kMacros / 2));
  std::wstring first;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto run = NewRun();
    ASSERT_TRUE(run->Refused());
    ASSERT_NE(run->FirstFailingIcon(), nullptr);
    // The qualified name calls the version of PMCommand itself, past any override.
    EXPECT_EQ(run->FirstFailingIcon()->PMCommand::GetTitle(), L"bad");
    ASSERT_FALSE(FirstError().empty());
    // The first round's text is the measure for the later ones: making a run again must report the
    // same error.
    if (round == 0) first = FirstError();
    EXPECT_EQ(FirstError(), first);
  }
}

// A counted loop whose body calls a macro and adds what it returns, the
// loop's step then a group of its own with the jump back to the test:
// every icon counts as often with fused groups as without them, the
// call, the calculation after it and the callee's once a round.
TEST_F(CallTest, ALoopCallingAMacroCountsEachIconAsThePlainRun) {
  constexpr int kRounds = 12;
  // The loop counts in this variable, so it has to exist before the program is compiled.
  panel.AddVar(L"i");
  const std::string declarations =
      "<return name='Return' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
      "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
  LoadProgram("<root>" +
              Macro("Main", "<command class_type='loop' title='loop' type='2' count='" + std::to_string(kRounds) +
                                "' forvar='i'><flowline>" +
                                CallElement("call", "macro='Third'", "<return exp='y'/><argument exp='i'/>") +
                                Calc("add", "x = x + y") + "</flowline></command>") +
              Macro("Third", declarations + Calc("third", ".Return = .n % 3")) + "</root>");
  const PMCommand* const icons[] = {Icon(L"loop"), Icon(L"call"), Icon(L"add"), Icon(L"third", 1)};
  for (const PMCommand* icon : icons) ASSERT_NE(icon, nullptr);
  // Indexed by the fuse setting: 1 holds the counts with fused groups, 0 those without.
  std::vector<uint32_t> counts[2];
  for (const bool fuse : {true, false}) {
    SCOPED_TRACE(fuse ? "fused" : "plain");
    // The counts belong to the icons, which both runs share, so each run is measured as the
    // difference from the value before it.
    uint32_t before[std::size(icons)];
    for (size_t k = 0; k < std::size(icons); ++k) before[k] = icons[k]->GetCount(false);
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Engine().SetFusion(fuse);
    ASSERT_TRUE(RunToEnd(*run));
    // Twelve consecutive values hold four of each remainder by 3, so the sum is 4 * (0 + 1 + 2) =
    // 12.
    EXPECT_EQ(Value(*run, L"x"), (kRounds / 3) * 3);
    for (size_t k = 0; k < std::size(icons); ++k) counts[fuse].push_back(icons[k]->GetCount(false) - before[k]);
    // Starts at 1 because the loop icon need not count once a round; for it, just the equality of
    // the two runs is checked below.
    for (size_t k = 1; k < std::size(icons); ++k) EXPECT_EQ(counts[fuse][k], uint32_t(kRounds)) << k;
  }
  EXPECT_EQ(counts[1], counts[0]);
}

TEST_F(CallTest, SimulationCallRunsTheApiAndMarksTheProgram) {
  // Two elements go in as one text, so "Main" gets two icons: the first keeps its result in y, the
  // second has nowhere to put it.
  LoadCall(CallElement("sim", "macro='Console.Add'", "<return exp='y'/><argument exp='7'/>") +
           CallElement("sim", "macro='Console.Add'", "<argument exp='5'/>"));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  EXPECT_TRUE(run->Engine().OwnGlobals().callsApi);
  EXPECT_TRUE(run->Engine().OwnGlobals().resizableTemps) << "call results may grow";
  ASSERT_TRUE(RunToEnd(*run));
  EXPECT_EQ(Value(*run, L"y"), 7);
  // 7 + 5: both calls reached the node. y stays 7, since it was set by the first call, and the
  // unused result of the second must not remain on the stack.
  EXPECT_EQ(api.add.total, 12u);
  EXPECT_EQ(run->Engine().StackDepth(), 0u);
}

TEST_F(CallTest, SimulationCallRunsInThePanelScope) {
  // A panel that offers an engine of its own through GetRuntime, the scope on which the run is to
  // be based.
  struct RuntimePanel : Panel {
    BVE_Core* GetRuntime() override { return &runtime; }
    BVE_Core runtime;
  } withRuntime;
  withRuntime.vars = panel.vars;
  testsupport::ScopedInstall ownTree(bve::GetServices().components, &withRuntime);
  Document ownDocument;
  for (const char* tag : {"call", "sim"}) {
    SCOPED_TRACE(tag);
    panel.macros.clear();
    LoadProgram("<root><flowline class_type='flowline' name='Main' description=''>" +
                CallElement(tag, "macro='Console.Add'", "<argument exp='1'/>") + "</flowline></root>");
    // LoadProgram fills the fixture's panel, so the macros are moved to the panel installed here
    // before its engine is reset and a run is made.
    withRuntime.macros = std::move(panel.macros);
    withRuntime.runtime.Reset(&withRuntime, false);
    {
      // Lives in a block of its own, so the run is gone before the macros it was made from are
      // cleared. Its errors go to a separate document and not to the fixture's.
      PMExecContext run(&ownDocument);
      // A user macro call of an unknown macro fails; the API call compiles
      // and the run is based on the panel's scope.
      EXPECT_EQ(run.Refused(), tag[0] == 'c');
      if (!run.Refused()) {
        EXPECT_EQ(run.Engine().BaseScopeDepth(), 1u);
      }
    }
    withRuntime.macros.clear();
  }
}

TEST_F(CallTest, CallsThatDoNotCompileAreRefused) {
  // Four reasons to refuse: a component call without a component, a macro the program does not
  // have, an API path that FindByPath answers with null, and an argument that breaks off after its
  // operator.
  for (const std::string& element :
       {CallElement("call", "macro='SetOn' component=''", "<argument exp='1'/>"),
        CallElement("call", "macro='Nowhere'", ""), CallElement("sim", "macro='Console.Missing'", ""),
        CallElement("call", "macro='Main'", "<argument exp='1 +'/>")}) {
    SCOPED_TRACE(element);
    PMPanelCmd* icon = LoadCall(element);
    ASSERT_NE(icon, nullptr);
    auto run = NewRun();
    EXPECT_TRUE(run->Refused());
    EXPECT_EQ(run->FirstFailingIcon(), icon);
    // One entry in each round, so errors of the elements before must not pile up.
    ASSERT_EQ(document.errors.Count(), 1u);
    EXPECT_FALSE(document.errors.Entries()[0].text.empty());
  }
}

TEST_F(CallTest, OldSimulationCallNamesAreRenamedOnLoad) {
  // A rule holds the first and last version it applies to, the text to find and its replacement.
  const std::vector<bvflow::CallNameRule> rules = {
      {0, 9, L"Cons.", L"Console."},
      {5, 20, L"Text", L"Line"},
      {0, 20, L"Add", L"Sum"},
  };
  struct Case {
    uint32_t version;
    const wchar_t* name;
    const wchar_t* renamed;
  };
  // At version 3 the first rule gives "Console.AddText" and ends the search, or the third would go
  // on to turn "Add" into "Sum". At version 12 the first rule is out of range and the second
  // changes "Text" to "Line".
  const Case cases[] = {
      {3, L"Cons.AddText", L"Console.AddText"},  // the first rule that changes the name is the only one
      {12, L"Cons.AddText", L"Cons.AddLine"},
      {21, L"Cons.AddText", L"Cons.AddText"},  // outside every range
      {3, L"Other", L"Other"},
  };
  for (const Case& c : cases) EXPECT_EQ(bvflow::UpgradeCallName(rules, c.version, c.name), c.renamed);

  // Answers as a document of version 3, so all loads below fall under the first rule.
  struct Upgrades : bvflow::ProjectDocument {
    std::wstring UpgradeSimCallName(const std::wstring& name) override {
      return bvflow::UpgradeCallName(*rules, 3, name);
    }
    // Not owned and without a start value: it has to be set before a load asks for a name.
    const std::vector<bvflow::CallNameRule>* rules;
  } upgrades;
  upgrades.rules = &rules;
  testsupport::ScopedInstall installed(bvflow::GetModelServices().document, &upgrades);
  EXPECT_EQ(LoadCall(CallElement("sim", "macro='Cons.AddText'", ""))->GetMacroName(), L"Console.AddText");
  // A plain "call" without a component is upgraded like a "sim" element.
  EXPECT_EQ(LoadCall(CallElement("call", "macro='Cons.AddText'", ""))->GetMacroName(), L"Console.AddText");
  // A component's macro keeps its name.
  EXPECT_EQ(LoadCall(CallElement("call", "macro='Cons.AddText' component='c'", ""))->GetMacroName(),
            L"Cons.AddText");
}

TEST_F(CallTest, CheckEntriesAndTheirResults) {
  PMPanelCmd icon(false, true);
  icon.SetTarget(L"Lamp1", L"SetOn");
  icon.SetArguments({L"a", L"b"});
  icon.SetReturnVariable(L"x");
  RecordingChecks checks;
  EXPECT_TRUE(icon.GetValidatorData(checks));
  // Title, comment, two arguments, the return variable and the call target, in this order; the
  // answers below must keep it.
  ASSERT_EQ(checks.entries.size(), 6u);
  EXPECT_EQ(checks.entries[2].text, L"a");
  EXPECT_EQ(checks.entries[2].mode, bve::ExprMode::kExpression);
  EXPECT_EQ(checks.entries[4].text, L"x");
  // The return variable is checked as something that can be assigned to, the arguments as plain
  // expressions.
  EXPECT_EQ(checks.entries[4].mode, bve::ExprMode::kTarget);
  EXPECT_EQ(checks.entries[5].text, L"Lamp1::SetOn");

  checks.answers = {{L"T", false},    {L"C", false}, {L"a", false},
                    {L"b + 1", true}, {L"y", true},  {L"Lamp2::SetOff", true}};
  EXPECT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.GetCallText(), L"y=Lamp2::SetOff(a, b + 1)");

  // Swapping the arguments of every call of a component macro.
  EXPECT_FALSE(icon.SwapCallArguments(L"Other", false, 0, 1));
  // With true as the second argument a match is reported but nothing is swapped. The macro is
  // found by its name alone, without the component and whatever its case.
  EXPECT_TRUE(icon.SwapCallArguments(L"setoff", true, 0, 1));
  EXPECT_EQ(icon.GetArguments()[0], L"a");
  EXPECT_TRUE(icon.SwapCallArguments(L"SETOFF", false, 0, 1));
  EXPECT_EQ(icon.GetCallText(), L"y=Lamp2::SetOff(b + 1, a)");
  EXPECT_TRUE(icon.SwapCallArguments(L"SetOff", false, 0, 5)) << "out of range: counted, not swapped";
  EXPECT_EQ(icon.GetArguments()[0], L"b + 1");

  icon.RenameIdentifier(L"lamp2", L"Lamp3", bve::kRenameComponent);
  EXPECT_EQ(icon.GetCallText(), L"y=Lamp3::SetOff(b + 1, a)");
  EXPECT_TRUE(icon.GetFlag(kFlagModified, 0));
}

TEST_F(CallTest, PropertiesModelPagesAndTakeBack) {
  // Takes the place of the properties dialog: it notes the page and the call text the icon opens
  // with, lets the test change the model and answers OK or Cancel through ok.
  struct Runner : bvflow::IconEditors {
    bool PanelHasApiMacros() const override { return apiMacros; }
    bool EditCall(bvflow::CallPropertiesModel& model, void*) override {
      pages.push_back(model.InitialPage());
      texts.push_back(model.callText);
      // An empty function counts as false, so the first part of the test can leave it unset.
      if (edit) edit(model);
      return ok;
    }
    bool apiMacros = false;
    bool ok = true;
    std::function<void(bvflow::CallPropertiesModel&)> edit;
    std::vector<int32_t> pages;
    std::vector<std::wstring> texts;
  } runner;
  testsupport::ScopedInstall installed(bvflow::GetModelServices().editors, &runner);

  PMPanelCmd user(false, false), component(false, true), api(true, true), sim(true, false);
  component.SetTarget(L"Lamp1", L"SetOn");
  sim.SetTarget(L"", L"Console.Add");
  runner.ok = false;
  for (PMPanelCmd* icon : {&user, &component, &api, &sim}) EXPECT_FALSE(icon->EditProperties(nullptr, 0));
  // The two constructor flags pick the page, and both together give the component macros offered
  // to the API.
  EXPECT_EQ(runner.pages, (std::vector<int32_t>{bvflow::kCallPageUser, bvflow::kCallPageComponent,
                                                bvflow::kCallPageComponentApi, bvflow::kCallPageSimulation}));
  EXPECT_EQ(runner.texts, (std::vector<std::wstring>{L"", L"Lamp1::SetOn", L"", L"Console.Add"}));
  EXPECT_EQ(component.GetCallText(), L"Lamp1::SetOn()") << "Cancel changes nothing";
  // A new simulation call opens on the component macros offered to the API.
  runner.apiMacros = true;
  runner.pages.clear();
  // Needs a new icon without a target: with API macros present, it is no longer the plain
  // simulation page that opens.
  PMPanelCmd fresh(true, false);
  fresh.EditProperties(nullptr, 0);
  EXPECT_EQ(runner.pages.back(), bvflow::kCallPageComponentApi);

  struct Case {
    int32_t page;
    const wchar_t* callText;
    int32_t type;
    const wchar_t* result;
  };
  const Case cases[] = {
      {bvflow::kCallPageComponent, L"Lamp1::SetOn", kIconComponentCall, L"r=Lamp1::SetOn(1)"},
      {bvflow::kCallPageUser, L"Scale", kIconMacroCall, L"r=Scale(1)"},
      {bvflow::kCallPageSimulation, L"Console.Add", kIconSimulationCall, L"r=::Console.Add(1)"},
      {bvflow::kCallPageComponentApi, L"Pump::Start", kIconSimulationCall, L"r=Pump::Start(1)"},
      {bvflow::kCallPageComponent, L"", kIconComponentCall, L""},
  };
  runner.ok = true;
  // The same icon passes through all cases, so the page picked must change its kind each time,
  // whatever it was before.
  for (const Case& c : cases) {
    // Captures the case by reference and is replaced in each round, so it must not be called after
    // the loop.
    runner.edit = [&](bvflow::CallPropertiesModel& m) {
      m.page = c.page;
      m.callText = c.callText;
      m.returnText = L"r";
      m.arguments = {L"1"};
      m.title = L"T";
    };
    EXPECT_TRUE(user.EditProperties(nullptr, 0));
    EXPECT_EQ(user.GetTypeId(), c.type) << c.callText;
    // A call from the component API page is a simulation call, but its text keeps "Pump::Start"
    // without leading colons. With an empty target the text is empty although return variable and
    // arguments are set.
    EXPECT_EQ(user.GetCallText(), c.result);
    EXPECT_EQ(user.GetTitle(), L"T");
  }
}

}  // namespace
}  // namespace runtest
