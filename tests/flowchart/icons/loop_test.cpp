/*
 * Tests the loop icon from its stored element to a finished run. Most tests put macro text
 * together with Loop and the fixture's helpers, load it, make a run and compare the panel
 * variables afterwards; two give the run to a simulation task and one steps it while halted. The
 * others mainly build PMLoopCmd objects directly and compare their instruction lists, generated C
 * and pseudo code, counter declarations, loop ids and validation records. A program has to be
 * loaded before NewRun, and the names its expressions use have to be on the panel by then. The
 * installed text lookup and the loop id counter are shared beyond a single icon, so tests that
 * depend on them set them first or read them back.
 */
#include "flowchart/icons/loop.h"

#include <gtest/gtest.h>

#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "flowchart/sim/simtask.h"
#include "field_checks.h"
#include "icon_fixture.h"
#include "uiseam/texts.h"

namespace runtest {
namespace {

// A loop element: `attrs` holds type, exp or count, forvar, start.
std::string Loop(const std::string& title, const std::string& attrs, const std::string& body) {
  // The attributes go into the tag as they stand, so a comparison in them has to be written
  // escaped, as in exp='x &lt; 3'. An empty body still gives a flowline element, which is how the
  // endless loop test gets its empty branch.
  return "<command class_type='loop' title='" + title + "' " + attrs + "><flowline>" + body +
         "</flowline></command>";
}

// The count's template reads "%1 times"; other texts are "#<id>".
std::wstring LoopTexts(uint32_t id) {
  // Only the count's text needs a placeholder, because the label puts the count expression into
  // it: with n as the count, "%1 times" becomes "n times". Showing the other texts as their ids
  // keeps the expected strings independent of any language.
  return id == txt::kLoopCountDetail ? L"%1 times" : L"#" + std::to_wstring(id);
}

// Fixture for all the loop tests. It adds the variables i, n, passes and depth; x and y, which the
// tests use as well, are not added here and have to come from the base fixture.
class LoopTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    SetStringLookup(&LoopTexts);
    // An expression with an unknown name does not compile, so these have to be on the panel before
    // a test loads or compiles anything.
    for (const wchar_t* name : {L"i", L"n", L"passes", L"depth"}) panel.AddVar(name);
  }
  // Loads Main (and more macros), runs it to its end and answers the run.
  std::unique_ptr<PMExecContext> RunToEnd(const std::string& macros) {
    // A test may call this several times; without the clearing, the Main of the call before would
    // still be on the panel beside the new one.
    panel.macros.clear();
    LoadProgram("<root>" + macros + "</root>");
    auto run = NewRun();
    // An ASSERT cannot stand here, since its plain return does not fit a function that answers a
    // value. A refused run is therefore reported and the code goes on.
    EXPECT_FALSE(run->Refused()) << FirstError();
    run->SetRunning(true);
    bool hit = false;
    // The number of slices is bounded, so a loop that never ends fails the frame count check below
    // instead of hanging the test. No frames left means that Main has returned.
    for (int i = 0; i < 100 && run->Engine().FrameCount() > 0; ++i) run->Step(100000, hit);
    EXPECT_EQ(run->Engine().FrameCount(), 0u) << "the program ran to its end";
    return run;
  }
  // The cast gives null when the icon of that title is not a loop, so callers assert the result
  // before they use it.
  PMLoopCmd* LoopIcon(const wchar_t* title) { return dynamic_cast<PMLoopCmd*>(Icon(title)); }
};

TEST_F(LoopTest, KindsRunTheirBodyTheRightNumberOfTimes) {
  struct Case {
    const char* what;
    std::string attrs;
    int64_t passes;  // body runs
    int64_t i;       // the loop variable afterwards (counted loops)
  };
  // Type 0 goes on while its expression is true, type 1 until it is true, and type 2 counts. With
  // start='0' the test comes after the body, so the body runs at least once: "until passes >= 2"
  // runs it with passes at 0 and at 1, then stops at 2. A negative count ends at once because the
  // counter's first value, 0, is already not below -2.
  const Case cases[] = {
      {"count 3 runs 0,1,2 and ends at 3", "type='2' count='3' forvar='i'", 3, 3},
      {"count 0 never runs", "type='2' count='0' forvar='i'", 0, 0},
      {"negative count never runs", "type='2' exp='0 - 2' forvar='i'", 0, 0},
      {"hidden counter", "type='2' exp='4'", 4, 0},
      {"hex kind reads as counted", "type='0x2' count='2' forvar='i'", 2, 2},
      {"while at start", "type='0' exp='passes &lt; 3'", 3, 0},
      {"while at start, false at once", "type='0' exp='0'", 0, 0},
      {"until at start", "type='1' exp='passes &gt;= 3'", 3, 0},
      {"until at start, true at once", "type='1' exp='1'", 0, 0},
      {"while at end, false at once, runs once", "type='0' exp='0' start='0'", 1, 0},
      {"while at end", "type='0' exp='passes &lt; 3' start='0'", 3, 0},
      {"until at end", "type='1' exp='passes &gt;= 2' start='0'", 2, 0},
      {"unknown kind is a while loop", "type='7' exp='passes &lt; 2'", 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pass appends the counter's digit to y: 0,1,2 gives 12 (0 then 1 then 2).
    auto run = RunToEnd(Macro(
        "Main", Loop("L", c.attrs, Calc("pass", "passes = passes + 1") + Calc("digit", "y = y * 10 + i"))));
    EXPECT_EQ(Value(*run, L"passes"), c.passes);
    // Only a loop with forvar='i' writes to i; with a hidden counter or a plain condition it has
    // to keep its initial 0.
    EXPECT_EQ(Value(*run, L"i"), c.i);
  }
  // Counts alone would not show which values the body sees. The digits do: 0, 1, 2 give 0, then 1,
  // then 12, while a counter raised before the body would give 123.
  auto run =
      RunToEnd(Macro("Main", Loop("L", "type='2' count='3' forvar='i'", Calc("digit", "y = y * 10 + i"))));
  EXPECT_EQ(Value(*run, L"y"), 12) << "the body sees 0, 1 and 2";
}

TEST_F(LoopTest, CountIsEvaluatedBeforeEveryPassAndLoopsNest) {
  // The body lowers the count: 5 at the start, but only 3 passes.
  auto run = RunToEnd(Macro("Main", Calc("init", "n = 5") + Loop("L", "type='2' exp='n'",
                                                                 Calc("lower", "n = n - 1") +
                                                                     Calc("pass", "passes = passes + 1"))));
  // The tests are 0 < 5, 1 < 4, 2 < 3 and then 3 < 2, which fails, with n lowered once in each
  // pass. A count read only once at the start would give 5 passes and leave n at 0.
  EXPECT_EQ(Value(*run, L"passes"), 3);
  EXPECT_EQ(Value(*run, L"n"), 2);

  // Two hidden counters in one macro, one inside the other, and a while loop
  // around both.
  run = RunToEnd(
      Macro("Main", Loop("outer", "type='0' exp='x &lt; 2'",
                         Calc("step", "x = x + 1") +
                             Loop("rows", "type='2' exp='3'",
                                  Loop("cols", "type='2' exp='4'", Calc("pass", "passes = passes + 1"))))));
  // 2 outer passes times 3 rows times 4 columns. The product holds only if the two hidden counters
  // are separate and each starts again from 0 whenever its loop is entered; a rows counter left at
  // 3 would skip the whole second outer pass.
  EXPECT_EQ(Value(*run, L"passes"), 24);
  EXPECT_EQ(Value(*run, L"x"), 2);
}

TEST_F(LoopTest, EachCallOfAMacroCountsOnItsOwn) {
  // Sub counts to 3 and, on its first pass at depth 0, calls itself (from a
  // calculation line or through a call icon); the inner call's 3 passes must
  // not end the outer count early.
  const std::string callers[] = {
      Calc("call", "Sub()"),
      "<command class_type='call' title='call' macro='Sub'></command>",
  };
  for (const std::string& call : callers) {
    SCOPED_TRACE(call);
    // The decision raises depth before the call, so the inner Sub finds depth at 1 and does not
    // call itself again; the other order would recurse without end. The outer call makes pass 1,
    // the inner call passes 2 to 4, and the outer call then makes 5 and 6. If both calls shared
    // one counter, the inner would leave it at 3 and the total would stop at 4.
    const std::string sub =
        Macro("Sub", Loop("L", "type='2' count='3'",
                          Calc("pass", "passes = passes + 1") +
                              "<command class_type='decision' title='deeper' exp='depth &lt; 1'><flowline>" +
                              Calc("down", "depth = depth + 1") + call + "</flowline><flowline/></command>"));
    auto run = RunToEnd(Macro("Main", Calc("call main", "Sub()")) + sub);
    EXPECT_EQ(Value(*run, L"passes"), 6);
    EXPECT_EQ(Value(*run, L"depth"), 1);
  }
}

TEST_F(LoopTest, SwitchInsideACountedLoopTakesOneBranchAPass) {
  // i runs 0..3: case 0 adds 1, case 2 adds 10, the default adds 100.
  const std::string body =
      "<command class_type='switch' title='sw' exp='i'><case><flowline>" +
      Calc("other", "passes = passes + 100") + "</flowline></case><case exp='0'><flowline>" +
      Calc("zero", "passes = passes + 1") + "</flowline></case><case exp='2'><flowline>" +
      Calc("two", "passes = passes + 10") + "</flowline></case></command>" + Calc("after", "n = n + 1");
  auto run = RunToEnd(Macro("Main", Loop("L", "type='2' count='4' forvar='i'", body)));
  // The passes add 1, 100, 10 and 100. The case without an expression is stored first but is taken
  // only for 1 and 3, which match no other case. The calculation after the switch runs in every
  // pass whichever branch was taken, so n reaches 4.
  EXPECT_EQ(Value(*run, L"passes"), 211);
  EXPECT_EQ(Value(*run, L"n"), 4);
  EXPECT_EQ(Value(*run, L"i"), 4);
}

TEST_F(LoopTest, SimulationTaskRunsNestedLoopsToTheEnd) {
  LoadProgram(
      "<root>" +
      Macro("Main", Loop("outer", "type='2' count='10' forvar='i'",
                         Loop("inner", "type='1' exp='x &gt;= 5' start='0'", Calc("up", "x = x + 1")) +
                             Calc("reset", "x = 0") + Calc("pass", "passes = passes + 1"))) +
      "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  std::vector<uint32_t> seen;
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeEnded, 5000, &seen));
  // The program advances while the test waits for the notice, so the task is stopped before the
  // variables are read.
  task.StopRun();
  EXPECT_EQ(Value(*run, L"passes"), 10);
  EXPECT_EQ(Value(*run, L"i"), 10);
  // In each outer pass the inner loop raises x from 0 to 5 and the reset follows it, so the last
  // pass leaves 0 and not 5.
  EXPECT_EQ(Value(*run, L"x"), 0);
}

TEST_F(LoopTest, EndlessLoopWithAnEmptyBodyRunsInSlicesUntilPaused) {
  LoadProgram("<root>" + Macro("Main", Loop("L", "type='0' exp='1'", "")) + "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  // Waits for the step count to reach 2, but only for a limited number of sleeps, so a task that
  // stops after one slice fails the check below instead of blocking.
  for (int i = 0; i < 3000 && run->StepCount() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(run->StepCount(), 2u) << "the task goes on slice after slice";
  run->Halt();
  EXPECT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  task.StopRun();
  // Brings the current icon up to date with the place where the run halted, so it comes before
  // CurrentIcon is read. The body is empty, which leaves the loop itself as the icon to be marked.
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), Icon(L"L"));
}

// A loop is two stops for stepping, its start and its end, each with its own current mark and
// breakpoint. With count 2 the steps go body, end, start (1 < 2), body, end, start (2 < 2 fails)
// and then to the icon after the loop, so the start is visited once more than the body.
TEST_F(LoopTest, StepsStopAtTheStartAndTheEndWithTheirOwnBreakpoints) {
  LoadProgram("<root>" +
              Macro("Main", Loop("L", "type='2' count='2' forvar='i'", Calc("body", "y = y + 1")) +
                                Calc("after", "x = 1")) +
              "</root>");
  PMLoopCmd* loop = LoopIcon(L"L");
  ASSERT_NE(loop, nullptr);
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->Halt();
  run->UpdateCurrentIcon(true);
  // Each step names the icon marked, the loop's end as "L end".
  auto step = [&] {
    std::wstring title = StepHalted(*run);
    if (run->CurrentIcon() == loop) {
      // Index 0 of the flag is the start and index 1 the end; while the run stands on the loop
      // exactly one of them may be marked.
      EXPECT_EQ(loop->GetFlag(kFlagCurrent, 0), !run->CurrentAtEnd());
      EXPECT_EQ(loop->GetFlag(kFlagCurrent, 1), run->CurrentAtEnd());
      if (run->CurrentAtEnd()) title += L" end";
    }
    return title;
  };
  // The run stands at the loop's start; the test runs there on every pass.
  for (const wchar_t* want : {L"body", L"L end", L"L", L"body", L"L end", L"L", L"after"})
    EXPECT_EQ(step(), want);
  run.reset();

  // A breakpoint at the end only: the run halts at the tail each pass.
  loop->SetBreakpoint(true, nullptr);
  loop->SetBreakpoint(false, nullptr);
  // The second value of the item picks the part, 1 for the end. Without an item the calls mean the
  // start, so the pair above has set and cleared part 0, and the call below must set part 1
  // without bringing part 0 back.
  bvflow::TraceItem end{loop, 1};
  loop->SetBreakpoint(true, &end);
  EXPECT_TRUE(loop->GetFlag(kFlagBreakpoint, 1));
  EXPECT_FALSE(loop->GetFlag(kFlagBreakpoint, 0));
  EXPECT_TRUE(loop->GetBreakpoint(0, &end));
  EXPECT_FALSE(loop->GetBreakpoint(0, nullptr));
  // Stored in the icon, it does not stop a run that starts.
  run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->SetRunning(true);
  bool hit = false;
  EXPECT_FALSE(run->Step(100000, hit)) << "the program ran to its end";
  EXPECT_FALSE(hit);
  // Set during the run, it does.
  run = NewRun();
  ASSERT_FALSE(run->Refused());
  run->SetBreakpoint(loop, true, true);
  run->SetRunning(true);
  run->Step(100000, hit);
  EXPECT_TRUE(hit);
  run->UpdateCurrentIcon(true);
  EXPECT_EQ(run->CurrentIcon(), loop);
  EXPECT_TRUE(run->CurrentAtEnd());
  // The body has run once when the tail is reached. The value 1 also shows that this run began
  // with y at 0, although the run before it had raised y to 2.
  EXPECT_EQ(Value(*run, L"y"), 1);
  loop->ClearBreakpoint();
  EXPECT_FALSE(loop->GetFlag(kFlagBreakpoint, 1));
}

TEST_F(LoopTest, CompileBuildsHeadAndTailAndRefusesBadExpressions) {
  BVE_Core engine;
  engine.Reset(&panel, true);
  // CompileCode is not given an engine, so one that knows the panel's variables is put in place
  // for this thread. The scope must last as long as anything is compiled below.
  ThreadEngineScope scope(&engine);
  // The instructions' kinds, with a constant's value and a conditional
  // jump's test (their targets are resolved only in the macro's list).
  auto listing = [](const BVE_InstrList& l) {
    std::string s;
    for (uint32_t p = 0; p < l.GetLength(); ++p) {
      const BVE_Instr* instr = l.Get(p);
      s += bve::OpcodeName(instr->Opcode());
      // The opcode tells which class the instruction is, which is what allows the static casts
      // here and below.
      if (instr->Opcode() == bve::Opcode::Cell)
        s += " " +
             std::to_string(static_cast<const BVE_Instr_Cell*>(instr)->Value().GetSigned(0, false, false));
      if (instr->Opcode() == bve::Opcode::GotoCond) {
        const auto* jump = static_cast<const BVE_Instr_GotoCond*>(instr);
        s += (jump->OnEqual() ? "(==" : "(!=") + std::to_string(jump->Constant()) + ")";
      }
      s += "; ";
    }
    return s;
  };
  struct Case {
    int32_t kind;
    bool start;
    const wchar_t* loopVar;
    const char* head;
    const char* tail;
  };
  // A test at the start jumps out of the loop, so a while loop jumps when the value equals 0. A
  // test at the end jumps back, so the sense turns round: a while loop jumps when the value is not
  // 0. A counted loop tests in its head even with start false: it sets the counter to 0, then
  // leaves when counter >= 7 holds. Its tail adds 1 and jumps back, and has to land behind the
  // setting to 0 or the counter would never advance.
  const Case cases[] = {
      {0, true, L"", "Cell 7; GotoCond(==0); Pop; ", "Goto; "},
      {1, true, L"", "Cell 7; GotoCond(!=0); Pop; ", "Goto; "},
      {0, false, L"", "Nop; ", "Cell 7; GotoCond(!=0); Pop; "},
      {1, false, L"", "Nop; ", "Cell 7; GotoCond(==0); Pop; "},
      {2, false, L"", "FrameVar; Cell 0; Assign; Cell 7; Ge<int64_t, int64_t, int64_t>; GotoCond(!=0); Pop; ",
       "FrameVar; Copy; Cell 1; Add<int64_t, int64_t, int64_t>; Assign; Goto; "},
  };
  for (const Case& c : cases) {
    // Kind and start in one number: 20 is the counted loop with start false, 11 the until loop
    // tested at the start.
    SCOPED_TRACE(c.kind * 10 + c.start);
    PMLoopCmd loop(L"7", c.loopVar, c.start, c.kind, L"Main");
    std::wstring error;
    ASSERT_TRUE(loop.CompileCode(nullptr, error)) << error;
    EXPECT_EQ(listing(loop.HeadCode()), c.head);
    EXPECT_EQ(listing(loop.TailCode()), c.tail);
  }
  PMLoopCmd withVar(L"7", L"x", true, 2, L"Main");
  std::wstring error;
  ASSERT_TRUE(withVar.CompileCode(nullptr, error)) << error;
  EXPECT_EQ(listing(withVar.HeadCode()).find("FrameVar"), std::string::npos) << "the variable counts";

  struct Bad {
    const wchar_t* expression;
    const wchar_t* loopVar;
  };
  for (const Bad& b : {Bad{L"", L""}, Bad{L"nosuchname + 1", L""}, Bad{L"3", L"nosuchname"}}) {
    PMLoopCmd loop(b.expression, b.loopVar, true, 2, L"Main");
    // Emptied so that the text checked below must come from this compile and not from the case
    // before.
    error.clear();
    EXPECT_FALSE(loop.CompileCode(nullptr, error)) << b.expression << " " << b.loopVar;
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(LoopTest, GeneratedTexts) {
  struct Case {
    int32_t kind;
    bool start;
    const wchar_t* loopVar;
    const wchar_t* c;
    const wchar_t* pseudo;
    const wchar_t* label;
  };
  // A loop tested at its end becomes an endless loop with a break as its last line, and the break
  // has the opposite sense of the loop: a while loop breaks when the value equals 0. Counted loops
  // give a for loop whatever start says, with either the hidden counter or the variable named in
  // the icon. The body holds nothing but its hidden icon, which the pseudo code shows as NOTHING.
  const Case cases[] = {
      {0, true, L"", L"[0/8/1]\twhile (QVV_N)\n\t{\n[sub PMHiddenCmd 0]\n[1/-8/1]\n\t}\n\n",
       L"[0/8/1]\tDO WHILE (n)\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\tEND\n", L"#20100n"},
      {1, true, L"", L"[0/8/1]\twhile (!(QVV_N))\n\t{\n[sub PMHiddenCmd 0]\n[1/-8/1]\n\t}\n\n",
       L"[0/8/1]\tDO UNTIL (n)\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\tEND\n", L"#20219n"},
      {0, false, L"",
       L"[0/8/1]\twhile (1)\n\t{\n[sub PMHiddenCmd 0]\n[1/-8/1]\n\t\tif ((QVV_N) == 0) break;\n\t}\n\n",
       L"[0/8/1]\tDO FOREVER\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\t\tBREAK IF NOT (n)\n\tEND\n",
       L"#20100n"},
      {1, false, L"",
       L"[0/8/1]\twhile (1)\n\t{\n[sub PMHiddenCmd 0]\n[1/-8/1]\n\t\tif ((QVV_N) != 0) break;\n\t}\n\n",
       L"[0/8/1]\tDO FOREVER\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\t\tBREAK IF (n)\n\tEND\n",
       L"#20219n"},
      {2, false, L"",
       L"[0/8/1]\tfor (QVLV_LOOP0=0; (QVLV_LOOP0)<(QVV_N); (QVLV_LOOP0)++)\n\t{\n[sub PMHiddenCmd "
       L"0]\n[1/-8/1]\n\t}\n\n",
       L"[0/8/1]\tDO FOR temp0 = 0 to ((n) - 1)\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\tEND\n",
       L"#20134 n times"},
      {2, true, L"i",
       L"[0/8/1]\tfor (QVV_I=0; (QVV_I)<(QVV_N); (QVV_I)++)\n\t{\n[sub PMHiddenCmd 0]\n[1/-8/1]\n\t}\n\n",
       L"[0/8/1]\tDO FOR i = 0 to ((n) - 1)\n[sub PMHiddenCmd 0]\n\t\tNOTHING\n\n[1/-8/1]\tEND\n",
       L"#20134 i: n times"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PMLoopCmd loop(L"n", c.loopVar, c.start, c.kind, L"Main");
    TextLog code, pseudo;
    loop.WriteCCode(nullptr, code, 1, 0);
    loop.WritePseudoCode(nullptr, pseudo, 1, 0);
    EXPECT_EQ(code.log, c.c);
    EXPECT_EQ(pseudo.log, c.pseudo);
    EXPECT_EQ(loop.GetLabelText(), c.label);
    // The tooltip of the end is the tail, of anything else the header.
    bvflow::TraceItem end{&loop, 1}, start{&loop, 0};
    // The first argument chooses the text: 0 the C code, 2 the pseudo code, and 1, checked further
    // down, the loop's name with its count.
    EXPECT_EQ(loop.GetTooltip(0, &end), loop.GetCEnd(0));
    EXPECT_EQ(loop.GetTooltip(0, &start), loop.GetCHeader(0));
    EXPECT_EQ(loop.GetTooltip(2, &end), loop.GetPseudoEnd(0));
  }
  PMLoopCmd loop(L"n", L"", true, 2, L"Main");
  EXPECT_EQ(loop.GetTooltip(1, nullptr), L"#20099:\n\n n times");
  std::wstring captions;
  loop.GetBranchCaptions(nullptr, captions, 1, 5);
  loop.GetBranchCaptions(&loop, captions, 0, 0);
  EXPECT_EQ(captions, L"\t<LOOP>\n\n\t</LOOP>\n");

  // Plug-in texts go between the header and the tail with the loop's ids.
  struct Plugins : bvflow::PluginTexts {
    std::string AddCommandText(int32_t id, int32_t part, int32_t kind) override {
      return "hook " + std::to_string(id) + " " + std::to_string(part) + " " + std::to_string(kind) + "\n";
    }
  } plugins;
  // The services hold a plain pointer to an object local to this test, so it may stay installed
  // only while that object lives.
  testsupport::ScopedInstall installed(bvflow::GetModelServices().plugins, &plugins);
  int32_t number = 4;
  // The loop takes the number it is handed and raises it for the next one: 4 becomes the counter's
  // index, giving QVLV_LOOP4 below, and 5 comes back.
  loop.NumberLoopCounters(number);
  EXPECT_EQ(number, 5);
  loop.AssignLoopIds(9);
  TextLog code;
  loop.WriteCCode(nullptr, code, 1, 0);
  // The id of the start comes from a counter shared by all loops, so its value depends on what ran
  // before and is read back. The id of the end is the 9 passed in above.
  const std::wstring start = std::to_wstring(loop.GetLoopId(false));
  EXPECT_EQ(code.log,
            L"[0/8/1]\tfor (QVLV_LOOP4=0; (QVLV_LOOP4)<(QVV_N); (QVLV_LOOP4)++)\n\t{\n[sub PMHiddenCmd "
            L"0]\n\thook " +
                start + L" 0 1\n\thook 9 1 -1\n[1/-8/1]\n\t}\n\n");
}

TEST_F(LoopTest, ArchiveAttributes) {
  struct Case {
    const char* attrs;
    int32_t kind;
    const wchar_t* expression;
    bool start;
    bool endBreakpoint;
  };
  // A stored count is an unsigned 32 bit number read as signed: 4294967295 is 2^32 - 1 and becomes
  // -1, and 2147483648 becomes -2147483648. For a counted loop the count wins over exp, so 12 is
  // kept and 99 dropped. A kind that is not known or not a number falls back to 0.
  const Case cases[] = {
      {"type='2' count='4294967295'", 2, L"-1", true, false},  // stored from -1: never runs
      {"type='2' count='2147483648'", 2, L"-2147483648", true, false},
      {"type='0x2' count='12' exp='99'", 2, L"12", true, false},
      {"type='0' count='12' exp='x &lt; 3'", 0, L"x < 3", true, false},  // "count" only for counted loops
      {"type='1' exp='x' start='0' breakend='1'", 1, L"x", false, true},
      {"type='9' exp='x'", 0, L"x", true, false},
      {"type='abc' exp='x'", 0, L"x", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    panel.macros.clear();
    LoadProgram("<root>" + Macro("Main", Loop("L", c.attrs, Calc("body", "y = 1"))) + "</root>");
    PMLoopCmd* loop = LoopIcon(L"L");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetLoopKind(), c.kind);
    EXPECT_EQ(loop->GetExpressionText(), c.expression);
    EXPECT_EQ(loop->GetTestAtStart(), c.start);
    EXPECT_EQ(loop->GetFlag(kFlagBreakpoint, 1), c.endBreakpoint);
    EXPECT_EQ(loop->GetBranch(0)->GetParent(), loop);
    EXPECT_EQ(loop->GetBranch(0)->GetName(), L"Main") << "the body is named after its macro";
    EXPECT_EQ(loop->GetBranchCount(), 1);
    // Flag 10 marks a loop that is tested at its end. Counted loops are left out of the condition
    // because their test is always in the head.
    EXPECT_EQ(loop->GetFlag(10, 0), !c.start && c.kind != 2);
    EXPECT_NE(Icon(L"body"), nullptr);
  }
}

TEST_F(LoopTest, CounterDeclarationsNumbersAndLoopIds) {
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  struct Case {
    const wchar_t* count;
    const wchar_t* declaration;
  };
  // The counter finishes equal to the count, so its type has to hold the count itself: 255 still
  // fits 8 bits and 256 does not. The step to 32 bits comes at 32768, not at 65536. An expression
  // that is not a single constant gets 32 bits.
  const Case cases[] = {
      {L"255", L"BV_UINT8 QVLV_LOOP0;\n"},    {L"256", L"BV_UINT16 QVLV_LOOP0;\n"},
      {L"32767", L"BV_UINT16 QVLV_LOOP0;\n"}, {L"32768", L"BV_UINT32 QVLV_LOOP0;\n"},
      // Known only at run time: either may pass 255.
      {L"x", L"BV_UINT32 QVLV_LOOP0;\n"},    {L"200 + 100", L"BV_UINT32 QVLV_LOOP0;\n"},
  };
  for (const Case& c : cases) {
    PMLoopCmd loop(c.count, L"", true, 2, L"Main");
    std::wstring error;
    ASSERT_TRUE(loop.CompileCode(nullptr, error)) << error;
    std::wstring text;
    loop.DeclareLoopCounters(text);
    EXPECT_EQ(text, c.declaration) << c.count;
  }
  std::wstring none;
  PMLoopCmd(L"3", L"x", true, 2, L"Main").DeclareLoopCounters(none);
  PMLoopCmd(L"3", L"", true, 0, L"Main").DeclareLoopCounters(none);
  EXPECT_EQ(none, L"") << "only a hidden counter is declared";

  // Counted loops without a variable are numbered depth first.
  PMLoopCmd outer(L"3", L"", true, 2, L"Main");
  // The tree is outer with named and next in its body, and inner inside named. Numbering goes into
  // named before it reaches next, so inner gets 1 and next 2; named has its own variable, takes no
  // number and keeps -1.
  auto* named = new PMLoopCmd(L"3", L"x", true, 2, L"Main");
  auto* inner = new PMLoopCmd(L"3", L"", true, 2, L"Main");
  auto* next = new PMLoopCmd(L"3", L"", true, 2, L"Main");
  // A new body already has a first icon, the hidden one, and icons are inserted behind it.
  named->Body().InsertAfter(named->Body().GetFirst(), inner);
  outer.Body().InsertAfter(outer.Body().GetFirst(), named);
  outer.Body().InsertAfter(named, next);
  int32_t number = 0;
  outer.NumberLoopCounters(number);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(outer.GetCounterIndex(), 0);
  EXPECT_EQ(named->GetCounterIndex(), -1);
  EXPECT_EQ(inner->GetCounterIndex(), 1);
  EXPECT_EQ(next->GetCounterIndex(), 2);

  // The counter is shared with loops made in other tests, so it is set to a known value before ids
  // are checked.
  bvflow::SetNextLoopId(0);
  PMLoopCmd fresh(L"1", L"", true, 0, L"Main");
  EXPECT_EQ(fresh.GetLoopId(false), -1);
  // The start takes the counter's value 0 and the counter moves on to 1; the end takes the 7
  // passed in and uses up no value of the counter.
  EXPECT_EQ(fresh.AssignLoopIds(7), 1) << "the counter's new value";
  EXPECT_EQ(fresh.GetLoopId(false), 0);
  EXPECT_EQ(fresh.GetLoopId(true), 7);
  EXPECT_EQ(bvflow::NextLoopId(), 1);
  PMCommand* found = nullptr;
  EXPECT_TRUE(fresh.FindByLoopId(7, found));
  EXPECT_EQ(found, &fresh);
  EXPECT_FALSE(fresh.FindByLoopId(3, found));
}

// One record per expression, each with the mode it compiles in and no
// requirement; the checked texts come back in the same order.
TEST_F(LoopTest, ValidationTakesOneRecordPerExpression) {
  struct Case {
    const wchar_t* loopVar;
    std::vector<bvflow::ExpressionCheck> records;  // after the title and comment
    std::vector<std::pair<std::wstring, bool>> answers;
    const wchar_t* expression;
    const wchar_t* loopVarAfter;
    size_t taken;
  };
  // In the first case there is no variable to check, so only three answers are taken and the
  // fourth, "i", must not end up as the loop variable. In the second, the refused "4" leaves the
  // count at 3, but its answer is still used up; otherwise "j" would not reach the variable.
  const Case cases[] = {
      {L"", {{L"3", bve::ExprMode::kExpression}}, {{L"t", true}, {L"c", true}, {L"5", true}, {L"i", true}}, L"5",
       L"", 3},
      {L"i",
       {{L"3", bve::ExprMode::kExpression}, {L"i", bve::ExprMode::kTarget}},
       {{L"t", false}, {L"c", false}, {L"4", false}, {L"j", true}},
       L"3",
       L"j",
       4},
  };
  for (const Case& c : cases) {
    PMLoopCmd loop(L"3", c.loopVar, true, 2, L"Main");
    RecordingChecks checks;
    loop.GetValidatorData(checks);
    // The title and the comment come before the expressions, which is why the expression records
    // are looked up from index 2.
    ASSERT_EQ(checks.entries.size(), 2 + c.records.size());
    EXPECT_EQ(checks.entries[0].text, L"#20099");
    for (size_t k = 0; k < c.records.size(); ++k) {
      const bvflow::ExpressionCheck& e = checks.entries[2 + k];
      EXPECT_EQ(e.text, c.records[k].text) << k;
      EXPECT_EQ(e.mode, c.records[k].mode) << k;
      EXPECT_EQ(e.options, 0u) << k;
      EXPECT_EQ(e.valueType, 0u) << k;
    }
    checks.answers = c.answers;
    loop.ApplyValidatorData(checks);
    EXPECT_EQ(loop.GetExpressionText(), c.expression);
    EXPECT_EQ(loop.GetLoopVarText(), c.loopVarAfter);
    EXPECT_EQ(checks.next, c.taken);
  }
}

}  // namespace
}  // namespace runtest
