// Programs loaded from the archive, compiled and run by the run context:
// step by step, at breakpoints, to the next icon, with runtime errors, and
// by the simulation task.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "expression/compiler/threadengine.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/icons/startstop.h"
#include "flowchart/model/group.h"
#include "flowchart/sim/simtask.h"
#include "run_fixture.h"

namespace runtest {
namespace {

std::string Program(const std::string& macros) { return "<root>" + macros + "</root>"; }

// A counter step that reports itself as a macro call.
class CallingAddIcon : public AddIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(CallingAddIcon);
  const char* GetArchiveClass() const override { return "t_call"; }
  void GetCallKind(bool& first, bool& second) const override {
    first = true;
    second = false;
  }
};
BV_IMPLEMENT_ARCHIVE_CLASS(CallingAddIcon, "flowline", "t_call");

// A counter step that writes down when it is compiled and when its code is
// appended to its macro's list.
std::vector<std::wstring>& CompileLog() {
  static std::vector<std::wstring> log;
  return log;
}
class LoggingAddIcon : public AddIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(LoggingAddIcon);
  const char* GetArchiveClass() const override { return "t_log"; }
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override {
    CompileLog().push_back(L"compile " + GetTitle());
    return AddIcon::CompileCode(context, error);
  }
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override {
    CompileLog().push_back(L"append " + GetTitle());
    return AddIcon::AppendCode(context, list);
  }
  void ReleaseCode(bvflow::CompileContext* context) override {
    CompileLog().push_back(L"release " + GetTitle());
    AddIcon::ReleaseCode(context);
  }
};
BV_IMPLEMENT_ARCHIVE_CLASS(LoggingAddIcon, "flowline", "t_log");

class ExecContextTest : public RunTest {
 protected:
  // The first instruction of the icon's code in its macro's list.
  static BVE_Instr* FirstOf(PMExecContext& run, PMCommand* icon) {
    BVE_ObjPtrs<BVE_Macro>& records = run.Engine().OwnGlobals().macros;
    const BVE_InstrList& list = records.Get(size_t(records.FindName(icon->GetMacro()->GetName())))->list;
    const BVE_InstrRange r = list.GetCommandRange(icon, 0);
    return r.start < 0 ? nullptr : list.Get(uint32_t(r.start));
  }
  // One step while halted; the title of the icon then marked.
  std::wstring StepHalted(PMExecContext& run) {
    bool hit = false;
    EXPECT_TRUE(run.Step(100000, hit));
    EXPECT_FALSE(hit);
    run.UpdateCurrentIcon(true);
    return run.CurrentIcon() ? run.CurrentIcon()->PMCommand::GetTitle() : L"(none)";
  }
  // Runs an accepted program to its end, which no breakpoint stops.
  static void RunToEnd(PMExecContext& run) {
    bool hit = false;
    run.SetRunning(true);
    while (run.Step(100000, hit)) ASSERT_FALSE(hit);
  }
};

TEST_F(ExecContextTest, FailingIconsRefuseTheRunAndAreListed) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_add' title='ok'/>"
                            "<command class_type='t_bad' title='first'/>"
                            "<command class_type='group' title='g' disable='1'><flowline>"
                            "<command class_type='t_bad' title='in disabled group'/></flowline></command>"
                            "<command class_type='group' title='g2'><flowline>"
                            "<command class_type='t_bad' title='second'/></flowline></command>")));
  auto run = NewRun();
  EXPECT_TRUE(run->Refused());
  EXPECT_EQ(run->FailureCount(), 2u) << "the disabled group's icons are not compiled";
  EXPECT_EQ(run->FirstFailingIcon(), Icon(L"first"));
  const auto entries = document.errors.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].icon, static_cast<bve::CountedCommand*>(Icon(L"first")));
  EXPECT_EQ(entries[0].text, L"cannot compile first");
  EXPECT_EQ(entries[1].text, L"cannot compile second");
  EXPECT_EQ(run->Engine().FrameCount(), 0u) << "a refused run pushes no frame";
}

// A macro is compiled, appended and linked before the next one is
// compiled, and each icon of a macro's own flowline has its code appended
// as soon as it and its branches are compiled, so that a large program's
// icons and code are visited while they are still in the cache; the code
// each macro gets is the same.
TEST_F(ExecContextTest, EachIconIsAppendedOnceItAndItsBranchesAreCompiled) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_log' title='a1' var='x'/>"
                            "<command class_type='group' title='g'><flowline>"
                            "<command class_type='t_log' title='a2' var='x'/>"
                            "<command class_type='t_log' title='a3' var='x'/></flowline></command>"
                            "<command class_type='t_log' title='a4' var='x'/>") +
                      Macro("Other", "<command class_type='t_log' title='b1' var='x'/>")));
  CompileLog().clear();
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  const std::vector<std::wstring> expected = {L"compile a1", L"append a1", L"compile a2", L"compile a3",
                                              L"append a2",  L"append a3", L"compile a4", L"append a4",
                                              L"compile b1", L"append b1"};
  EXPECT_EQ(CompileLog(), expected);
  const std::pair<const wchar_t*, size_t> icons[] = {
      {L"a1", 0}, {L"a2", 0}, {L"a3", 0}, {L"a4", 0}, {L"b1", 1}};
  for (const auto& [title, macro] : icons) {
    PMCommand* icon = Icon(title, macro);
    ASSERT_NE(icon, nullptr) << title;
    EXPECT_NE(FirstOf(*run, icon), nullptr) << title << ": every icon's code is in its macro's list";
  }
  run.reset();
  CompileLog().clear();
}

// A macro's list as the compile leaves it: the ranges of the commands (and
// kinds) given, in that order, cover the list from its start to its end,
// one after the other, and every instruction is attributed to its own.
void ExpectRangesInOrder(const BVE_InstrList& list,
                         const std::vector<std::pair<PMCommand*, int32_t>>& ranges) {
  uint32_t position = 0;
  for (const auto& [command, kind] : ranges) {
    ASSERT_NE(command, nullptr);
    const BVE_InstrRange r = list.GetCommandRange(command, kind);
    ASSERT_EQ(r.start, int32_t(position)) << command->PMCommand::GetTitle() << " " << kind << "\n"
                                          << list.Listing();
    const uint32_t end = position + std::max<uint32_t>(r.length, 1);
    ASSERT_LE(end, list.GetLength());
    for (; position < end; ++position) {
      bool second = false;
      EXPECT_EQ(list.FindCommandAt(position, &second), command) << position;
      EXPECT_EQ(second, kind != 0) << position;
    }
  }
  EXPECT_EQ(position, list.GetLength()) << "the ranges cover the whole list:\n" << list.Listing();
}

BVE_InstrList* MacroList(BVE_Core& engine, const wchar_t* name) {
  BVE_ObjPtrs<BVE_Macro>& records = engine.OwnGlobals().macros;
  const int32_t i = records.FindName(name);
  return i < 0 ? nullptr : &records.Get(size_t(i))->list;
}

// Every icon's code lies in its macro's list in the order of the icons,
// whichever icons fail to compile among them; the failures are listed in
// that order, and a program that compiles runs to the values it computes.
TEST_F(ExecContextTest, MacroListHoldsEachIconsCodeInOrder) {
  const std::string group = "<command class_type='group' title='g'><flowline>" + Calc("a2", "x = x + 2") +
                            Calc("a3", "y = x * 3") + "</flowline></command>";
  const struct Case {
    const char* name;
    std::string icons;
    // Titles of the ranges in order; "g" and "g end" are the group's two.
    std::vector<const wchar_t*> ranges;
    std::vector<std::wstring> errors;  // texts that contain these, in order
    int64_t x, y;                      // after the run, when it compiles
  } cases[] = {
      {"no icon", "", {}, {}, 0, 0},
      {"one icon", Calc("a1", "x = x + 1"), {L"a1"}, {}, 1, 0},
      {"a failing icon between good ones",
       Calc("a1", "x = x + 1") + "<command class_type='t_bad' title='b'/>" + Calc("a2", "x = x + 2"),
       {L"a1", L"b", L"a2"},
       {L"cannot compile b"},
       0,
       0},
      {"failing lines between good ones",
       Calc("a1", "x = x + 1") + Calc("bad1", "x = = 1") + Calc("a2", "x = x + 2") + Calc("bad2", "y = )") +
           Calc("a3", "y = x"),
       {L"a1", L"bad1", L"a2", L"bad2", L"a3"},
       {L"", L""},
       0,
       0},
      {"a group among icons",
       Calc("a1", "x = x + 1") + group + Calc("a4", "x = x + 4"),
       {L"a1", L"g", L"a2", L"a3", L"g end", L"a4"},
       {},
       7,
       9},
      {"a disabled icon",
       Calc("a1", "x = x + 1") +
           "<command class_type='calculation' title='off' disable='1'><exp exp='x = x + 100'/></command>" +
           Calc("a2", "x = x + 2"),
       {L"a1", L"a2"},
       {},
       3,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uninstall();
    Install();
    LoadProgram(Program(Macro("Main", c.icons)));
    auto run = NewRun();
    EXPECT_EQ(run->Refused(), !c.errors.empty());
    EXPECT_EQ(run->FailureCount(), c.errors.size());
    const auto entries = document.errors.Entries();
    ASSERT_EQ(entries.size(), c.errors.size());
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_NE(entries[i].text.find(c.errors[i]), std::wstring::npos) << i;
    std::vector<std::pair<PMCommand*, int32_t>> ranges;
    for (const wchar_t* title : c.ranges)
      ranges.emplace_back(std::wstring(title) == L"g end" ? Icon(L"g") : Icon(title),
                          std::wstring(title) == L"g end" ? 1 : 0);
    ranges.emplace_back(panel.macros.at(0)->GetLast(), 0);  // the macro's END
    BVE_InstrList* list = MacroList(run->Engine(), L"Main");
    ASSERT_NE(list, nullptr);
    ExpectRangesInOrder(*list, ranges);
    if (!run->Refused()) {
      ASSERT_NO_FATAL_FAILURE(RunToEnd(*run));
      EXPECT_EQ(Value(*run, L"x"), c.x);
      EXPECT_EQ(Value(*run, L"y"), c.y);
    }
    run.reset();
  }
}

// Each macro's code goes to the record its name finds in the engine's
// table, the same whether the names are all different or two macros share
// one (written in another case): the later of the two then compiles into
// the first one's record, and the other record holds no code.
TEST_F(ExecContextTest, EachMacroCompilesIntoTheRecordItsNameFinds) {
  const struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> macros;  // name, title of its one icon
    // Titles of the icons whose code a record holds, by the record's
    // position in the table of records made from the macros; "" for none.
    std::vector<std::string> held;
  } cases[] = {
      {"distinct names", {{"Main", "m"}, {"A", "a"}, {"B", "b"}}, {"m", "a", "b"}},
      {"a name twice", {{"Main", "m"}, {"Twin", "t1"}, {"B", "b"}, {"TWIN", "t2"}}, {"m", "t2", "b", ""}},
      {"the first name twice", {{"Main", "m1"}, {"main", "m2"}, {"A", "a"}}, {"m2", "", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uninstall();
    Install();
    std::string text;
    for (const auto& [name, title] : c.macros) text += Macro(name, Calc(title, "x = x + 1"));
    LoadProgram(Program(text));
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    // The records made from the macros, in their order.
    std::vector<BVE_Macro*> records;
    BVE_ObjPtrs<BVE_Macro>& table = run->Engine().OwnGlobals().macros;
    for (size_t i = 0; i < table.GetCount(); ++i)
      if (table.Get(i)->owner) records.push_back(table.Get(i));
    ASSERT_EQ(records.size(), c.macros.size());
    for (size_t r = 0; r < records.size(); ++r) {
      SCOPED_TRACE(r);
      const BVE_InstrList& list = records[r]->list;
      for (size_t m = 0; m < c.macros.size(); ++m) {
        const std::string& title = c.macros[m].second;
        const BVE_InstrRange range =
            list.GetCommandRange(Icon(std::wstring(title.begin(), title.end()), m), 0);
        EXPECT_EQ(range.start >= 0, title == c.held[r]) << title;
      }
      EXPECT_EQ(list.GetLength() == 0, c.held[r].empty());
    }
  }
}

// A statement that names a parameter of a macro, with or without the
// macro's name, compiles to the member of the record the macro's name
// finds, and one naming another macro's member is refused, alike whether
// the names of the macros are all different or two share one.
TEST_F(ExecContextTest, MembersNamedInAMacroAreThoseOfTheRecordItsNameFinds) {
  const auto param = [](const std::string& name) {
    return "<param name='" + name +
           "' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
  };
  const auto call = [](const std::string& macro, const std::string& argument) {
    return "<command class_type='call' title='call " + macro + "' macro='" + macro + "'><argument exp='" +
           argument + "'/></command>";
  };
  const auto macro = [](const std::string& name, const std::string& body) {
    return "<flowline class_type='flowline' name='" + name + "' description=''>" + body + "</flowline>";
  };
  const struct Case {
    const char* name;
    std::string program;
    bool refused;
    int64_t x;  // after the run, when it is not refused
  } cases[] = {
      {"its own parameter",
       macro("Main", call("Step", "5")) + macro("Step", param("n") + Calc("s", "x = x + .n")), false, 5},
      {"its own parameter with its name",
       macro("Main", call("Step", "5")) + macro("Step", param("n") + Calc("s", "x = x + Step.n")), false, 5},
      {"its own parameter with its name in another case",
       macro("Main", call("Step", "5")) + macro("Step", param("n") + Calc("s", "x = x + sTEP.n")), false, 5},
      {"a parameter of another macro",
       macro("Main", call("Step", "5")) + macro("Step", param("n") + Calc("s", "x = x + Main.n")), true, 0},
      {"a parameter it does not have",
       macro("Main", call("Step", "5")) + macro("Step", param("n") + Calc("s", "x = x + .k")), true, 0},
      {"parameters of several macros",
       macro("Main", call("A", "2")) +
           macro("A", param("a") + Calc("a", "x = x + .a") + call("B", ".a * 10")) +
           macro("B", param("b") + Calc("b", "x = x + .b")),
       false, 22},
      {"a name twice, the later macro's own parameter",
       macro("Main", call("Twin", "3")) + macro("Twin", param("n") + Calc("t1", "x = x + .n")) +
           macro("TWIN", param("k") + Calc("t2", "y = .k")),
       true, 0},
      {"a name twice, the first macro's parameter in the later one",
       macro("Main", call("Twin", "3")) + macro("Twin", param("n") + Calc("t1", "x = x + .n")) +
           macro("TWIN", param("k") + Calc("t2", "x = x + .n")),
       false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uninstall();
    Install();
    LoadProgram(Program(c.program));
    auto run = NewRun();
    EXPECT_EQ(run->Refused(), c.refused);
    if (!run->Refused()) {
      ASSERT_NO_FATAL_FAILURE(RunToEnd(*run));
      EXPECT_EQ(Value(*run, L"x"), c.x);
    }
    run.reset();
  }
}

// A macro compiled again after its icons changed holds the new code
// alone, in order; compiling it again unchanged gives the same list.
TEST_F(ExecContextTest, MacroCompiledAgainAfterAChangeHoldsTheNewCode) {
  LoadProgram(Program(Macro("Main", Calc("a1", "x = x + 1") + Calc("a2", "x = x + 2"))));
  PMFlowline* macro = panel.macros.at(0).get();
  BVE_Core engine;
  engine.Reset(&panel, true);
  const auto compile = [&] {
    PMExeFlowCompile walk;
    EXPECT_TRUE(walk.CompileMacro(&engine, macro));
    EXPECT_EQ(walk.FailureCount(), 0u);
  };
  compile();
  BVE_InstrList* list = MacroList(engine, L"Main");
  ASSERT_NE(list, nullptr);
  PMCommand* end = macro->GetLast();
  ExpectRangesInOrder(*list, {{Icon(L"a1"), 0}, {Icon(L"a2"), 0}, {end, 0}});
  const std::wstring first = list->Listing();

  compile();
  EXPECT_EQ(list->Listing(), first);
  ExpectRangesInOrder(*list, {{Icon(L"a1"), 0}, {Icon(L"a2"), 0}, {end, 0}});

  // A line changed, an icon added after the first and one after the last.
  dynamic_cast<PMCalculationCmd*>(Icon(L"a2"))->SetText(L"x = x * 5", true);
  auto* middle = new PMCalculationCmd(L"y = 7");
  middle->SetTitle(L"m");
  macro->InsertAfter(Icon(L"a1"), middle);
  auto* last = new PMCalculationCmd(std::vector<std::wstring>{L"y = y + 1", L"x = y"});
  last->SetTitle(L"z");
  macro->InsertAfter(Icon(L"a2"), last);
  compile();
  EXPECT_NE(list->Listing(), first);
  ExpectRangesInOrder(*list,
                      {{Icon(L"a1"), 0}, {Icon(L"m"), 0}, {Icon(L"a2"), 0}, {Icon(L"z"), 0}, {end, 0}});

  PMExeFlowCompile release;
  release.ReleaseMacro(&engine, macro);
}

// Failing icons of several macros are listed macro by macro, in the order
// of the macros, and the first failing icon is the first macro's.
TEST_F(ExecContextTest, FailingIconsOfSeveralMacrosAreListedInTheirOrder) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_add' title='ok'/>"
                            "<command class_type='t_bad' title='main bad'/>") +
                      Macro("Second", "<command class_type='t_bad' title='second bad'/>") +
                      Macro("Third",
                            "<command class_type='group' title='g'><flowline>"
                            "<command class_type='t_bad' title='third bad'/></flowline></command>"
                            "<command class_type='t_bad' title='third last'/>")));
  auto run = NewRun();
  EXPECT_TRUE(run->Refused());
  EXPECT_EQ(run->FailureCount(), 4u);
  EXPECT_EQ(run->FirstFailingIcon(), Icon(L"main bad"));
  std::vector<std::wstring> texts;
  for (const auto& entry : document.errors.Entries()) texts.push_back(entry.text);
  const std::vector<std::wstring> expected = {L"cannot compile main bad", L"cannot compile second bad",
                                              L"cannot compile third bad", L"cannot compile third last"};
  EXPECT_EQ(texts, expected);
}

// Closing a run releases the code of every icon of every macro once,
// inside groups and disabled ones too.
TEST_F(ExecContextTest, ClosingARunReleasesEveryIconOfEveryMacroOnce) {
  LoadProgram(
      Program(Macro("Main",
                    "<command class_type='t_log' title='a1' var='x'/>"
                    "<command class_type='t_log' title='a2' var='x'/>") +
              Macro("Other",
                    "<command class_type='group' title='g'><flowline>"
                    "<command class_type='t_log' title='b1' var='x'/></flowline></command>"
                    "<command class_type='t_log' title='b2' var='x' disable='1'/>") +
              Macro("Last",
                    "<command class_type='t_log' title='c1' var='x'/>"
                    "<command class_type='calculation' title='calc'><exp exp='x = x + 1'/></command>")));
  // The release entries of the log, in the order of the titles.
  const auto released = [] {
    std::vector<std::wstring> out;
    for (const std::wstring& entry : CompileLog())
      if (entry.rfind(L"release ", 0) == 0) out.push_back(entry);
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::wstring> expected = {L"release a1", L"release a2", L"release b1", L"release b2",
                                              L"release c1"};
  // A second run of the same program compiles and closes as the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CompileLog().clear();
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    EXPECT_TRUE(released().empty());
    EXPECT_NE(FirstOf(*run, Icon(L"c1", 2)), nullptr);
    auto* calc = dynamic_cast<PMCalculationCmd*>(Icon(L"calc", 2));
    ASSERT_NE(calc, nullptr);
    run.reset();
    EXPECT_EQ(released(), expected);
    EXPECT_EQ(calc->OwnCode().GetLength(), 0u)
        << "the calculation's own list is empty once the run is closed";
  }
  CompileLog().clear();
}

// A closed run leaves no icon holding code and gives back every block of
// instructions it made, whether its release walks a macro or leaves it out
// (one whose icons all handed their code on): programs of calculations and
// calls only, with an icon that releases its own way, with a disabled group
// (which the compile does not enter), and one refused with some macros
// compiled. Each is run and closed twice in the same document.
TEST_F(ExecContextTest, ClosedRunLeavesNoIconHoldingCodeAndNoInstructionBlock) {
  const std::string call = "<command class_type='call' title='call' macro='Sub'><argument exp='2'/></command>";
  const std::string sub = "<flowline class_type='flowline' name='Sub' description=''>"
                          "<param name='n' type='s32' description='' isconst='0' isinit='0' usrinit='' "
                          "setinit=''/>" +
                          Calc("in sub", "x = x + .n") + "</flowline>";
  struct Case {
    const char* name;
    std::string program;
    bool refused;
  } cases[] = {
      {"calculations and calls", Program(Macro("Main", Calc("c1", "x = x + 1") + call) + sub), false},
      {"an icon releasing its own way",
       Program(Macro("Main", Calc("c1", "x = x + 1") + "<command class_type='t_add' title='add' var='x'/>") + sub),
       false},
      {"a disabled group",
       Program(Macro("Main", Calc("c1", "x = x + 1") +
                                 "<command class_type='group' title='g' disable='1'><flowline>" +
                                 Calc("in group", "y = 2") + "</flowline></command>" + call) +
               sub),
       false},
      {"refused after some macros compiled",
       Program(Macro("Main", Calc("c1", "x = x + 1") + call) + sub +
               Macro("Last", Calc("c2", "y = 1") + "<command class_type='t_bad' title='bad'/>" + Calc("c3", "y = 3"))),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel.macros.clear();
    LoadProgram(c.program);
    std::vector<PMCalculationCmd*> calcs;
    for (size_t m = 0; m < panel.macros.size(); ++m)
      for (const wchar_t* title : {L"c1", L"c2", L"c3", L"in sub", L"in group"})
        if (auto* calc = dynamic_cast<PMCalculationCmd*>(Icon(title, m))) calcs.push_back(calc);
    ASSERT_GE(calcs.size(), 2u);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      BVE_InstrStorage::ReleaseCurrent();
      const size_t before = BVE_InstrStorage::BlocksInUse();
      auto run = NewRun();
      EXPECT_EQ(run->Refused(), c.refused);
      if (!c.refused) RunToEnd(*run);
      run.reset();
      for (PMCalculationCmd* calc : calcs) EXPECT_EQ(calc->OwnCode().GetLength(), 0u) << calc->GetTitle();
      BVE_InstrStorage::ReleaseCurrent();
      EXPECT_EQ(BVE_InstrStorage::BlocksInUse(), before);
    }
  }
}

// The macros a closing run leaves out of its release are known by their
// place in the project's list of macros as the run compiled it: once that
// list has changed, every macro is walked, and code an icon came to hold
// after the compile is released with the rest.
TEST_F(ExecContextTest, ClosingAfterTheMacrosChangedReleasesEveryMacro) {
  LoadProgram(Program(Macro("Main", Calc("c1", "x = x + 1")) + Macro("Other", Calc("c2", "y = 2"))));
  auto* calc = dynamic_cast<PMCalculationCmd*>(Icon(L"c2", 1));
  ASSERT_NE(calc, nullptr);
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  // Code the icon holds that the run did not see it hand on.
  {
    ThreadEngineScope scope(&run->Engine());
    std::wstring error;
    ASSERT_TRUE(calc->CompileCode(nullptr, error)) << error;
  }
  ASSERT_NE(calc->OwnCode().GetLength(), 0u);
  LoadProgram(Program(Macro("Added", Calc("c3", "y = 3"))));
  run.reset();
  EXPECT_EQ(calc->OwnCode().GetLength(), 0u);
}

// Every instruction of a macro's list has as its source the list of the
// command its range belongs to.
void ExpectSourcesOfTheirRanges(const BVE_InstrList& list) {
  for (uint32_t p = 0; p < list.GetLength(); ++p) {
    bool second = false, sourceSecond = false;
    const bve::CountedCommand* command = list.FindCommandAt(p, &second);
    const BVE_InstrList* source = list.Get(p)->sourceList;
    if (!command) continue;
    ASSERT_NE(source, nullptr) << p;
    EXPECT_EQ(source->GetCommand(&sourceSecond), command) << p;
    EXPECT_EQ(sourceSecond, second) << p;
  }
}

// A macro of many icons (more code than the compile keeps at hand until it
// links) compiles, fails, runs and attributes its code as a short one does:
// a failing icon among good ones, a jump back across the whole macro and
// one forward, icons in groups one after the other, and the macro compiled
// again after a change; and so do a macro of one icon and one of none.
TEST_F(ExecContextTest, LongMacroCompilesAndRunsAsAShortOne) {
  constexpr int kIcons = 1500;
  const auto calcs = [](const char* prefix, int count) {
    std::string icons;
    for (int i = 0; i < count; ++i) icons += Calc(prefix + std::to_string(i), "x = x + 1");
    return icons;
  };
  const auto label = [](int id) {
    return "<command class_type='label' title='l" + std::to_string(id) + "' labelid='" + std::to_string(id) +
           "' labelname=''/>";
  };
  const auto jumpIf = [](const char* title, const char* exp, int id) {
    return "<command class_type='decision' title='" + std::string(title) + "' exp='" + exp +
           "' swap='0'><flowline><command class_type='goto' title='g" + std::to_string(id) + "' labelid='" +
           std::to_string(id) + "' labelname=''/></flowline><flowline></flowline></command>";
  };
  // Calculations in group icons of four, every third group holding one
  // more group of two: ranges nested in the ranges of their groups, one
  // after the other over the whole macro.
  const auto grouped = [](int count) {
    std::string icons;
    for (int i = 0; i < count; i += 4) {
      const std::string at = std::to_string(i);
      std::string body;
      if (i / 4 % 3 == 2 && i + 4 <= count) {
        body = Calc("g" + at, "x = x + 1") + "<command class_type='group' title='n" + at + "'><flowline>" +
               Calc("h" + at, "x = x + 1") + Calc("k" + at, "x = x + 1") + "</flowline></command>" +
               Calc("m" + at, "x = x + 1");
      } else {
        for (int k = i; k < std::min(i + 4, count); ++k) body += Calc("g" + std::to_string(k), "x = x + 1");
      }
      icons += "<command class_type='group' title='o" + at + "'><flowline>" + body + "</flowline></command>";
    }
    return icons;
  };
  const struct Case {
    const char* name;
    std::string icons;
    size_t errors;
    int64_t x;  // after the run, when it compiles
  } cases[] = {
      {"calculations", calcs("c", kIcons), 0, kIcons},
      {"a failing icon between good ones",
       calcs("a", kIcons / 2) + Calc("bad", "x = = 1") + calcs("b", kIcons / 2) +
           "<command class_type='t_bad' title='worse'/>" + calcs("c", 10),
       2, 0},
      {"a jump back across the macro and one forward",
       label(0) + jumpIf("ahead", "x &gt; 100000", 1) + calcs("c", kIcons) +
           jumpIf("back", "x &lt; 4500", 0) + label(1),
       0, 3 * kIcons},
      {"calculations in groups, some nested", grouped(kIcons), 0, kIcons},
      {"one calculation", calcs("c", 1), 0, 1},
      {"no icon", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Uninstall();
    Install();
    LoadProgram(Program(Macro("Main", c.icons)));
    auto run = NewRun();
    EXPECT_EQ(run->Refused(), c.errors != 0);
    EXPECT_EQ(run->FailureCount(), c.errors);
    ASSERT_EQ(document.errors.Entries().size(), c.errors);
    if (c.errors) {
      EXPECT_EQ(document.errors.Entries()[0].icon, static_cast<bve::CountedCommand*>(Icon(L"bad")));
    }
    BVE_InstrList* list = MacroList(run->Engine(), L"Main");
    ASSERT_NE(list, nullptr);
    ExpectSourcesOfTheirRanges(*list);
    if (!run->Refused()) {
      ASSERT_NO_FATAL_FAILURE(RunToEnd(*run));
      EXPECT_EQ(Value(*run, L"x"), c.x);
    }
    run.reset();
  }

  // Compiled again, unchanged and after a change of the first and the last
  // icon's lines.
  Uninstall();
  Install();
  LoadProgram(Program(Macro("Main", calcs("c", kIcons))));
  PMFlowline* macro = panel.macros.at(0).get();
  BVE_Core engine;
  engine.Reset(&panel, true);
  const auto compile = [&] {
    PMExeFlowCompile walk;
    EXPECT_TRUE(walk.CompileMacro(&engine, macro));
    EXPECT_EQ(walk.FailureCount(), 0u);
  };
  std::vector<std::pair<PMCommand*, int32_t>> ranges;
  for (int i = 0; i < kIcons; ++i) ranges.emplace_back(Icon(L"c" + std::to_wstring(i)), 0);
  ranges.emplace_back(macro->GetLast(), 0);  // the macro's END
  compile();
  BVE_InstrList* list = MacroList(engine, L"Main");
  ASSERT_NE(list, nullptr);
  const std::wstring first = list->Listing();
  ExpectRangesInOrder(*list, ranges);
  compile();
  EXPECT_EQ(list->Listing(), first);
  ExpectRangesInOrder(*list, ranges);
  dynamic_cast<PMCalculationCmd*>(Icon(L"c0"))->SetText(L"x = x * 5", true);
  dynamic_cast<PMCalculationCmd*>(Icon(L"c" + std::to_wstring(kIcons - 1)))->SetText(L"y = 2", false);
  compile();
  EXPECT_NE(list->Listing(), first);
  ExpectRangesInOrder(*list, ranges);
  ExpectSourcesOfTheirRanges(*list);
  PMExeFlowCompile release;
  release.ReleaseMacro(&engine, macro);
}

TEST_F(ExecContextTest, ProgramWithoutMainIsRefusedWithAnEntry) {
  LoadProgram(Program(Macro("Other", "<command class_type='t_add' title='a'/>")));
  document.errors.AddEntry(nullptr, L"left from before");
  auto run = NewRun();
  EXPECT_TRUE(run->Refused());
  EXPECT_EQ(run->FirstFailingIcon(), nullptr);
  EXPECT_EQ(run->Engine().FrameCount(), 0u);
  const auto entries = document.errors.Entries();
  ASSERT_EQ(entries.size(), 1u) << "the compile clears the list first";
  EXPECT_EQ(entries[0].icon, nullptr);
  EXPECT_EQ(entries[0].text, bvsim::kNoMainMacroText);
}

TEST_F(ExecContextTest, HaltedStepsRunOneIconAtATime) {
  LoadProgram(ReadData("counter.xml"));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  run->UpdateCurrentIcon(true);
  ASSERT_EQ(run->CurrentIcon(), Icon(L"count x"));
  EXPECT_TRUE(Icon(L"count x")->GetFlag(kFlagCurrent, 0));

  // "count y" lies in a collapsed group: the group carries the mark, at its
  // start, while "count y" runs, and at its end.
  struct Stop {
    const wchar_t* title;
    int64_t x, y;
    bool atEnd;
  };
  const Stop stops[] = {
      {L"steps", 1, 0, false}, {L"steps", 1, 0, false},   {L"steps", 1, 2, true},
      {L"again", 1, 2, false}, {L"count x", 1, 2, false}, {L"steps", 2, 2, false},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(run->StepCount());
    EXPECT_EQ(StepHalted(*run), s.title);
    EXPECT_EQ(run->CurrentAtEnd(), s.atEnd);
    EXPECT_EQ(Value(*run, L"x"), s.x);
    EXPECT_EQ(Value(*run, L"y"), s.y);
  }
  EXPECT_FALSE(Icon(L"count x")->GetFlag(kFlagCurrent, 0)) << "the old mark goes";
  EXPECT_EQ(run->StepCount(), 6u);
  EXPECT_EQ(document.stepRecord.stepCount.load(), run->Engine().StepCount());

  // Halting in the middle of an icon: the next step finishes it and stops
  // before the next icon. From the group's start: its Nop, "count y", its
  // end, the jump back, then two instructions of "count x".
  ASSERT_EQ(run->Engine().Run(10, 0, nullptr), BVE_RUN_MORE);
  run->UpdateCurrentIcon(true);
  ASSERT_EQ(run->CurrentIcon(), Icon(L"count x"));
  EXPECT_EQ(Value(*run, L"x"), 2) << "stopped inside the icon";
  EXPECT_EQ(StepHalted(*run), L"steps");
  EXPECT_EQ(Value(*run, L"x"), 3);
  EXPECT_EQ(Value(*run, L"y"), 4);
}

TEST_F(ExecContextTest, MarkStaysWhileRunningUnlessForced) {
  LoadProgram(ReadData("counter.xml"));
  auto run = NewRun();
  run->Halt();
  run->UpdateCurrentIcon(true);
  PMCommand* marked = run->CurrentIcon();
  ASSERT_NE(marked, nullptr);
  run->Continue();
  run->SetRunning(true);
  bool hit = false;
  ASSERT_TRUE(run->Step(1001, hit));
  run->UpdateCurrentIcon(false);
  EXPECT_EQ(run->CurrentIcon(), marked) << "nothing changes while running freely";
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), nullptr);
  EXPECT_FALSE(marked->GetFlag(kFlagCurrent, 0));
}

// Breakpoints stored in the icons do not stop a run that starts; those set
// during the run do, by the icon's range or by the key of its code.
TEST_F(ExecContextTest, BreakpointsSetDuringTheRunStopIt) {
  LoadProgram(ReadData("counter.xml"));
  Icon(L"again")->SetBreakpoint(true);
  auto run = NewRun();
  BVE_Instr* first = FirstOf(*run, Icon(L"again"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->breakFlags, 0u) << "a stored breakpoint marks nothing";
  run->SetRunning(true);
  bool hit = false;
  ASSERT_TRUE(run->Step(1000, hit));
  EXPECT_FALSE(hit);
  EXPECT_GT(Value(*run, L"x"), 50);

  struct Case {
    const char* how;
    bool byKey;
  };
  for (const Case c : {Case{"by range", false}, Case{"by key", true}}) {
    SCOPED_TRACE(c.how);
    auto* again = dynamic_cast<CodeIcon*>(Icon(L"again"));
    ASSERT_NE(again, nullptr);
    auto mark = [&](bool on) {
      if (c.byKey)
        run->SetBreakpointByKey(again, &again->code, on);
      else
        run->SetBreakpoint(again, false, on);
    };
    mark(true);
    EXPECT_EQ(first->breakFlags, 2u);
    EXPECT_EQ(first->stopStamp, -1);
    run->Continue();
    run->SetRunning(true);
    ASSERT_TRUE(run->Step(100000, hit));
    ASSERT_TRUE(hit);
    EXPECT_TRUE(run->IsHalted());
    EXPECT_EQ(Value(*run, L"x") * 2, Value(*run, L"y"));
    // Resuming passes the instruction it stopped at once, and stops there on
    // the next round.
    const int64_t x = Value(*run, L"x");
    run->Continue();
    run->SetRunning(true);
    ASSERT_TRUE(run->Step(100000, hit));
    ASSERT_TRUE(hit);
    EXPECT_EQ(Value(*run, L"x"), x + 1);

    // Removed: mark 0, stamp -1, and the run goes on.
    mark(false);
    EXPECT_EQ(first->breakFlags, 0u);
    EXPECT_EQ(first->stopStamp, -1);
    run->Continue();
    run->SetRunning(true);
    ASSERT_TRUE(run->Step(1000, hit));
    EXPECT_FALSE(hit);
    EXPECT_GT(Value(*run, L"x"), x + 50);
  }
  // A key that is no code of the macro marks nothing.
  BVE_InstrList stranger;
  run->SetBreakpointByKey(Icon(L"again"), &stranger, true);
  EXPECT_EQ(first->breakFlags, 0u);
}

// A freely running step runs budget after budget until its time slice is
// used up, not one budget only; an exact step (the task's run on to a
// statement's end) runs its budget and no more, or stopping a run would wait
// a slice for every instruction left in the statement.
TEST_F(ExecContextTest, FreeStepRunsForItsTimeSliceAnExactStepItsBudget) {
  LoadProgram(ReadData("counter.xml"));
  auto run = NewRun();
  run->SetRunning(true);
  bool hit = false;
  // One budget of one instruction takes far less than the slice; a step
  // that a busy machine suspends for the whole slice is tried again.
  uint32_t most = 0;
  for (int attempt = 0; attempt < 5 && most <= 1; ++attempt) {
    const uint32_t before = run->Engine().StepCount();
    ASSERT_TRUE(run->Step(1, hit));
    most = std::max(most, run->Engine().StepCount() - before);
  }
  EXPECT_GT(most, 1u);
  EXPECT_FALSE(hit);
  for (uint32_t budget : {1u, 3u}) {
    const uint32_t before = run->Engine().StepCount();
    ASSERT_TRUE(run->StepExactly(budget, hit));
    EXPECT_EQ(run->Engine().StepCount() - before, budget);
    EXPECT_FALSE(hit);
  }
}

// The event dispatcher's lock and then the component tree's are held around
// the collection root's registration and its removal.
TEST_F(ExecContextTest, CollectionRootChangesUnderTheTreeLocks) {
  LoadProgram(ReadData("counter.xml"));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  EXPECT_EQ(document.treeCalls, (std::vector<std::string>{"lock dispatcher", "lock tree", "add root 1",
                                                          "unlock tree", "unlock dispatcher"}));
  document.treeCalls.clear();
  run.reset();
  EXPECT_EQ(document.treeCalls, (std::vector<std::string>{"lock dispatcher", "lock tree", "remove root",
                                                          "unlock tree", "unlock dispatcher"}));
}

TEST_F(ExecContextTest, StepToNextRunsToTheNextIcon) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_add' title='a' var='x'/>"
                            "<command class_type='t_add' title='b' var='y'/>")));
  auto run = NewRun();
  run->Halt();
  run->StepToNext();
  EXPECT_EQ(run->StateBits(), PMExecContext::kRunningToTarget);
  EXPECT_EQ(run->Engine().GetRunTo(), static_cast<bve::CountedCommand*>(Icon(L"b")));
  bool hit = false;
  ASSERT_TRUE(run->Step(1000, hit));
  EXPECT_TRUE(run->IsHalted());
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(Value(*run, L"y"), 0);

  // From the last icon the next stop is the macro's END; after the END there
  // is none and the run halts where it is.
  run->StepToNext();
  ASSERT_TRUE(run->Step(1000, hit));
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(dynamic_cast<PMStartStopCmd*>(run->CurrentIcon()), panel.macros[0]->GetLast());
  run->StepToNext();
  EXPECT_EQ(run->StateBits(), PMExecContext::kHalted);
  EXPECT_EQ(run->Engine().GetRunTo(), nullptr);
  EXPECT_FALSE(run->Step(1000, hit)) << "the END returns: the run ends";
}

// Stepping over an icon that calls a macro runs to the next icon; over any
// other icon, with a stop requested, or with no icon, it halts.
TEST_F(ExecContextTest, StepOverRunsOnlyPastCalls) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_call' title='a' var='x'/>"
                            "<command class_type='t_add' title='b' var='x'/>"
                            "<command class_type='t_call' title='c' var='x'/>"
                            "<command class_type='t_add' title='d' var='x'/>")));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  struct Case {
    const wchar_t* at;
    bool abort;
    const wchar_t* runTo;  // null: halts
  };
  const Case cases[] = {
      {L"a", false, L"b"},
      {L"b", false, nullptr},
      {L"c", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.at, c.at + 1));
    run->UpdateCurrentIcon(true);
    ASSERT_EQ(run->CurrentIcon(), Icon(c.at));
    if (c.abort) run->Engine().RequestAbort();
    run->StepOver();
    if (c.runTo) {
      EXPECT_EQ(run->StateBits(), PMExecContext::kRunningToTarget);
      EXPECT_EQ(run->Engine().GetRunTo(), static_cast<bve::CountedCommand*>(Icon(c.runTo)));
    } else {
      EXPECT_EQ(run->StateBits(), PMExecContext::kHalted);
      EXPECT_EQ(run->Engine().GetRunTo(), nullptr);
    }
    // On to the next icon.
    run->Halt();
    bool hit = false;
    ASSERT_TRUE(run->Step(1000, hit));
  }
  // The program has ended: no icon, and the step over halts.
  run->Continue();
  run->SetRunning(true);
  bool hit = false;
  EXPECT_FALSE(run->Step(1000, hit));
  run->StepOver();
  EXPECT_EQ(run->StateBits(), PMExecContext::kHalted | PMExecContext::kRunning);
}

TEST_F(ExecContextTest, FindNextStopLeavesBranchesAtTheirOwnerIcon) {
  LoadProgram(ReadData("counter.xml"));
  PMCommand* group = Icon(L"steps");
  PMFlowline* body = group->GetBranch(0);
  PMFlowline* main = panel.macros[0].get();
  struct Case {
    PMFlowline* flowline;
    PMCommand* from;
    bool atEnd;
    PMCommand* expected;
    const char* what;
  };
  const Case cases[] = {
      {main, Icon(L"count x"), false, Icon(L"count x"), "an icon is its own next stop"},
      {main, main->GetFirst(), false, main->GetFirst(), "a macro's BEGIN is a step target"},
      {body, body->GetLast(), false, group, "a hidden END is passed; then the group's end"},
      {body, nullptr, false, group, "no icon: the owner at its end"},
      {main, Icon(L"again")->GetPrev(), true, group, "at the end of an icon"},
      {main, main->GetLast(), true, main->GetLast(), "a macro's END"},
      {main, nullptr, false, nullptr, "a macro has no owner"},
  };
  for (const Case& c : cases) {
    bool atEnd = c.atEnd;
    EXPECT_EQ(FindNextStop(c.flowline, c.from, atEnd), c.expected) << c.what;
  }
}

TEST_F(ExecContextTest, RuntimeErrorMakesOneEntryAndOneNotice) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_div' title='divide' target='x' a='y' b='zero'/>"
                            "<command class_type='t_back' title='again'/>")));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->SetRunning(true);
  bool hit = false;
  run->Step(5000, hit);
  const auto entries = document.errors.Entries();
  ASSERT_EQ(entries.size(), 1u) << "one entry per icon however often it fails";
  EXPECT_EQ(entries[0].icon, static_cast<bve::CountedCommand*>(Icon(L"divide")));
  EXPECT_EQ(entries[0].text, L"#20460");
  EXPECT_EQ(document.notices.Drain(), std::vector<uint32_t>{bvsim::kNoticeRuntimeError});
}

// The document's part: start, run command, pause and stop with the task.
class SimRunTest : public ExecContextTest {
 protected:
  void TearDown() override {
    task.StopRun();
    run.reset();
    ExecContextTest::TearDown();
  }
  // The start of a run, halted until the run command.
  void Begin() {
    run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Halt();
    run->UpdateCurrentIcon(true);
    task.SetFineSlicing(true);
    ASSERT_TRUE(task.StartRun(run.get(), &flags));
  }
  void Start() {
    Begin();
    Go();
  }
  void Go() {
    run->Continue();
    run->SetRunning(true);
    task.ResumeRun();
  }
  template <class F>
  bool WaitUntil(F done, int ms = 3000) {
    for (int i = 0; i < ms && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }

  bvsim::RunFlags flags;
  BvSimulationTask task{&document.notices, 600};
  std::unique_ptr<PMExecContext> run;
};

TEST_F(SimRunTest, CounterStopsAtItsBreakpointAndResumes) {
  LoadProgram(ReadData("counter.xml"));
  Begin();
  run->SetBreakpoint(Icon(L"again"), false, true);
  Go();
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  ASSERT_TRUE(WaitUntil([&] { return task.IsSelfSuspended(); }));
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"again"));
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(Value(*run, L"y"), 2);

  Go();
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  EXPECT_EQ(Value(*run, L"x"), 2);
  EXPECT_EQ(Value(*run, L"y"), 4);

  // Without the breakpoint it counts on until stopped.
  ASSERT_TRUE(WaitUntil([&] { return task.IsSelfSuspended(); }));
  run->SetBreakpoint(Icon(L"again"), false, false);
  Go();
  ASSERT_TRUE(WaitUntil([&] { return Value(*run, L"x") > 1000; }));
  run->SetRunning(false);
  run->Halt();
  EXPECT_TRUE(task.StopRun());
  std::vector<uint32_t> seen;
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeEnded, 1000, &seen));
  const int64_t x = Value(*run, L"x"), y = Value(*run, L"y");
  EXPECT_TRUE(y == 2 * x || y == 2 * (x - 1)) << "stopped between icons: " << x << " " << y;
}

TEST_F(SimRunTest, PauseFinishesTheIconAndMarksWhereTheRunStands) {
  LoadProgram(ReadData("counter.xml"));
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Value(*run, L"x") > 100; }));
  // The pause command, from the interface thread while the task runs.
  run->Halt();
  run->UpdateCurrentIcon(true);
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  ASSERT_TRUE(WaitUntil([&] { return task.IsSelfSuspended(); }));
  run->UpdateCurrentIcon(true);
  ASSERT_NE(run->CurrentIcon(), nullptr);
  EXPECT_TRUE(run->CurrentIcon()->GetFlag(kFlagCurrent, 0));
  const int64_t x = Value(*run, L"x");
  // The task wakes and looks at the paused run again, and stays suspended.
  const uint32_t checks = task.SuspendedChecks();
  ASSERT_TRUE(WaitUntil([&] { return task.SuspendedChecks() >= checks + 2; }));
  EXPECT_TRUE(task.IsSelfSuspended());
  EXPECT_EQ(Value(*run, L"x"), x) << "a paused run stands still";
  Go();
  ASSERT_TRUE(WaitUntil([&] { return Value(*run, L"x") > x + 100; }));
  run->UpdateCurrentIcon(false);
}

TEST_F(SimRunTest, ProgramThatReturnsEndsTheTaskAfterItsErrors) {
  LoadProgram(Program(Macro("Main",
                            "<command class_type='t_add' title='a' var='x' k='3'/>"
                            "<command class_type='t_div' title='divide' target='y' a='x' b='zero'/>"
                            "<command class_type='t_add' title='b' var='x' k='4'/>")));
  Start();
  std::vector<uint32_t> seen;
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeEnded, 3000, &seen));
  EXPECT_EQ(seen, (std::vector<uint32_t>{bvsim::kNoticeRuntimeError, bvsim::kNoticeEnded}));
  EXPECT_EQ(Value(*run, L"x"), 7) << "a runtime error does not end the run";
  ASSERT_EQ(document.errors.Count(), 1u);
  EXPECT_EQ(document.errors.Entries()[0].text, L"#20460");
  EXPECT_EQ(document.stepRecord.stepCount.load(), run->Engine().StepCount());
}

}  // namespace
}  // namespace runtest
