#include "flowchart/icons/delay.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <thread>

#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_ctrl.h"
#include "flowchart/sim/simtask.h"
#include "field_checks.h"
#include "icon_fixture.h"
#include "reformer_rules.h"

namespace runtest {
namespace {

// The project settings the delay reads, as a test sets them.
struct Settings : bvflow::ProjectDocument {
  bool UseWatchdog() const override { return watchdog; }
  uint32_t TargetClockHz() const override { return clock; }
  bool watchdog = false;
  uint32_t clock = 0;
};

class DelayTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    installs.Add(bvflow::GetModelServices().document, &settings);
  }
  // A program "Main": x = 1, the delay, y = 2.
  static std::string DelayProgram(const std::string& exp, const std::string& type) {
    return "<root>" +
           Macro("Main", Calc("before", "x = 1") + "<command class_type='delay' title='wait' exp='" + exp +
                             "' type='" + type + "'/>" + Calc("after", "y = 2")) +
           "</root>";
  }
  PMDelayCmd* Wait() { return dynamic_cast<PMDelayCmd*>(Icon(L"wait")); }
  // Starts `run` in `task` with fine slicing and waits until the program
  // waits in the delay.
  template <class Run>
  void StartAndReachTheWait(BvSimulationTask& task, Run& run, bvsim::RunFlags& flags) {
    task.SetFineSlicing(true);
    ASSERT_TRUE(task.StartRun(run.get(), &flags));
    run->SetRunning(true);
    task.ResumeRun();
    const DelayTiming& timing = Wait()->Timing();
    for (int i = 0; i < 5000 && timing.state.load() != DelayTiming::kWaiting; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(timing.state.load(), DelayTiming::kWaiting);
  }

  Settings settings;
};

// Runs the start instruction (and the end instruction when asked) on the
// value, against a timing record of the test's own.
struct DirectRun {
  explicit DirectRun(double msPerUnit) { timing.msPerUnit = msPerUnit; }
  // The list: the value, start, end (when `withEnd`), then the marker 7.
  int64_t Run(int64_t value, bool withEnd) {
    BVE_InstrList list;
    list.Add(new BVE_Instr_Cell(value));
    list.Add(new BVE_Instr_Delay_Start(timing));
    if (withEnd) list.Add(new BVE_Instr_Delay_End(timing));
    list.Add(new BVE_Instr_Cell(int64_t(7)));
    list.Link();
    BVE_Var result;
    stepsBefore = engine.StepCount();
    EXPECT_EQ(RunInstructionsNow(engine, nullptr, list, result), 2);
    return result.GetSigned(0, false, false);
  }
  uint32_t Steps() const { return engine.StepCount() - stepsBefore; }

  DelayTiming timing;
  PMExecCore engine;
  uint32_t stepsBefore = 0;
};

TEST(DelayInstructionTest, LengthPicksTheCounterUpTo1000MsAndTheTickCountBeyond) {
  struct Case {
    double msPerUnit;
    int64_t value;
    uint32_t durationMs;
    uint32_t counterDuration;  // 10 MHz counter
    uint32_t state;
  };
  const Case cases[] = {
      {1.0, 1000, 1000, 10'000'000, DelayTiming::kWaiting},
      {1.0, 1001, 1001, 0, DelayTiming::kWaiting},
      {1000.0, 5, 5000, 0, DelayTiming::kWaiting},
      {0.001, 1500, 1, 10'000, DelayTiming::kWaiting},
      // Below a millisecond and below zero: nothing to wait.
      {0.001, 999, 0, 0, DelayTiming::kIdle},
      {1.0, -3, 0, 0, DelayTiming::kIdle},
      // Too long for 32 bits of milliseconds: as long as they hold, not a
      // wrapped, shorter time.
      {1000.0, int64_t(1) << 40, 0xFFFFFFFFu, 0, DelayTiming::kWaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DirectRun run(c.msPerUnit);
    EXPECT_EQ(run.Run(c.value, false), 7);
    EXPECT_EQ(run.timing.durationMs, c.durationMs);
    EXPECT_EQ(run.timing.state.load(), c.state);
    if (c.state == DelayTiming::kWaiting) {
      EXPECT_EQ(run.timing.counterDuration, c.counterDuration);
    }
    // One step per instruction (value, start, marker) and the start's own.
    EXPECT_EQ(run.Steps(), 4u);
  }
}

TEST(DelayInstructionTest, EndRepeatsUntilTheTimeHasPassed) {
  DirectRun run(1.0);
  EXPECT_EQ(run.Run(3, true), 7);
  EXPECT_EQ(run.timing.state.load(), DelayTiming::kIdle);
  EXPECT_GE(bvsys::QueryPerformanceCounter() - run.timing.counterStart, int64_t(run.timing.counterDuration));
  // Every repetition of the end instruction counts two steps.
  const uint32_t repeats = (run.Steps() - 5) / 2;
  EXPECT_GT(repeats, 0u);
  EXPECT_EQ(run.Steps(), 5 + 2 * repeats);

  // Tick-count timing: 1001 ms would be long; a release ends it at once.
  DirectRun released(1.0);
  released.Run(1001, false);
  ASSERT_EQ(released.timing.state.load(), DelayTiming::kWaiting);
  released.timing.state = DelayTiming::kReleased;
  BVE_InstrList end;
  end.Add(new BVE_Instr_Delay_End(released.timing));
  end.Link();
  BVE_Var result;
  EXPECT_EQ(RunInstructionsNow(released.engine, nullptr, end, result), 2);
  EXPECT_EQ(released.timing.state.load(), DelayTiming::kIdle);
}

TEST(DelayInstructionTest, EnteredAgainWhileWaitingPassesAtOnce) {
  // The state a wait in progress leaves: a second start pops its value and
  // skips its end instruction; the first wait stays.
  for (uint32_t state : {uint32_t(DelayTiming::kWaiting), uint32_t(DelayTiming::kReleased)}) {
    DirectRun run(1.0);
    run.timing.state = state;
    run.timing.durationMs = 60000;
    run.timing.startTick = bvsys::GetTickCount();
    EXPECT_EQ(run.Run(50, true), 7) << "the value stack stays balanced";
    EXPECT_EQ(run.timing.state.load(), state);
    EXPECT_EQ(run.timing.durationMs, 60000u);
    EXPECT_EQ(run.Steps(), 3u) << "value, start, marker: the end did not run";
    EXPECT_EQ(BVE_Instr_Delay_Start(run.timing).Text(0), L"DelayStart");
    EXPECT_EQ(BVE_Instr_Delay_End(run.timing).Text(0), L"DelayLoop");
  }
}

TEST_F(DelayTest, ArchiveFormUnitsAndTexts) {
  struct Case {
    const char* type;
    uint32_t unit;
    const wchar_t* unitText;
    double msPerUnit;
  };
  const Case cases[] = {
      {"0", 0, L"#20218", 0.001},
      {"1", 1, L"#20072", 1.0},
      {"0x2", 2, L"#20071", 1000.0},
      // An unknown unit is milliseconds everywhere.
      {"3", 3, L"#20072", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    panel.macros.clear();
    LoadProgram(DelayProgram("500", c.type));
    PMDelayCmd* wait = Wait();
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(wait->GetUnit(), c.unit);
    EXPECT_EQ(wait->GetUnitText(), c.unitText);
    EXPECT_EQ(wait->GetExpressionText(), L"500");
    EXPECT_EQ(wait->GetLabelText(), std::wstring(L"  500") + c.unitText + L"  ");
    EXPECT_EQ(wait->GetPseudoCodeFragment(1, 0), std::wstring(L"\tDELAY 500") + c.unitText);
    EXPECT_EQ(wait->GetTooltip(1, nullptr), std::wstring(L"wait:\n\n500") + c.unitText);
    EXPECT_EQ(wait->GetTooltip(2, nullptr), std::wstring(L"DELAY 500") + c.unitText);
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    EXPECT_EQ(wait->Timing().msPerUnit, c.msPerUnit);
  }
  // A new icon: one millisecond, the icon kind's title.
  PMDelayCmd fresh;
  EXPECT_EQ(fresh.GetTitle(), L"#20065");
  EXPECT_EQ(fresh.GetUnit(), 1u);
  EXPECT_EQ(fresh.GetExpressionText(), L"1");
  EXPECT_EQ(fresh.GetTypeId(), kIconDelay);
  EXPECT_EQ(fresh.GetClassName(), L"PMDelayCmd");
  fresh.SetTitle(L"");
  EXPECT_EQ(fresh.GetTooltip(1, nullptr), L"#20065:\n\n1#20072");

  // Storing writes the expression and the unit (after the refusal box).
  const auto path =
      std::filesystem::temp_directory_path() / ("bv_delay_store_" + std::to_string(::getpid()) + ".xml");
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
    {
      CBvArchiveBlock block(ar, "command");
      Wait()->Serialize(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  EXPECT_NE(stored.find("exp='500'"), std::string::npos) << stored;
  EXPECT_NE(stored.find("type='3'"), std::string::npos) << stored;
  EXPECT_EQ(boxes.Boxes().back().text, L"Critical error");
}

// The length's check record: a value expression that must not be empty,
// a 32-bit literal integer, and when constant within 0 to 2000 as written.
TEST_F(DelayTest, ValidationRecordCarriesModeRangeAndType) {
  PMDelayCmd wait(2, L"5");
  RecordingChecks checks;
  wait.GetValidatorData(checks);
  ASSERT_EQ(checks.entries.size(), 3u);
  const bvflow::ExpressionCheck& e = checks.entries[2];
  EXPECT_EQ(e.text, L"5");
  EXPECT_EQ(e.mode, bve::ExprMode::kExpression);
  EXPECT_EQ(e.options, 0x400004u);
  EXPECT_EQ(e.valueType, 0x120u);
  EXPECT_EQ(e.rangeMin, 0u);
  EXPECT_EQ(e.rangeMax, 2000u);

  struct Case {
    bool checked;
    const wchar_t* expression;
  };
  for (const Case c : {Case{false, L"5"}, Case{true, L"7 + 1"}}) {
    checks.answers = {{L"t", false}, {L"c", false}, {L"7 + 1", c.checked}};
    checks.next = 0;
    wait.ApplyValidatorData(checks);
    EXPECT_EQ(wait.GetExpressionText(), c.expression);
    EXPECT_EQ(checks.next, 3u);
  }
}

// With the program's resolver of a command's macro installed, icons compile
// against the macro that holds them, climbing out of compound icons: a
// parameter and a local of the macro are names like any other.
TEST_F(DelayTest, IconsUseTheParametersAndLocalsOfTheirMacro) {
  testsupport::ScopedInstall resolver(&bve::SetCommandMacroResolver, &bvflow::MacroOfCommand);
  struct Case {
    const char* what;
    std::string icons;  // of Sub(n) with the local k
  };
  const std::string delay = "<command class_type='delay' title='wait' exp='.n + .k' type='0'/>";
  const Case cases[] = {
      {"a calculation", Calc("set", ".k = .n + 1")},
      {"a delay", delay},
      {"a decision holding a delay",
       "<command class_type='decision' title='test' exp='.k &gt; .n' swap='0'><flowline>" + delay +
           "</flowline><flowline/></command>"},
  };
  const std::string variable = "type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.macros.clear();
    LoadProgram("<root>" + Macro("Main", Calc("start", "x = 1")) +
                "<flowline class_type='flowline' name='Sub' description=''><param name='n' " + variable +
                "/><local name='k' " + variable + "/>" + c.icons + "</flowline></root>");
    auto run = NewRun();
    EXPECT_FALSE(run->Refused()) << FirstError();
    EXPECT_EQ(document.errors.Count(), 0u);
  }
  // The delay's own expression finds its macro the same way.
  auto* wait = dynamic_cast<PMDelayCmd*>(Icon(L"wait", 1));
  ASSERT_NE(wait, nullptr);
  Calculation check;
  EXPECT_EQ(check.CompileIn(L".n + .k", bve::ExprMode::kExpression, wait, false), 0) << check.GetError();
}

TEST_F(DelayTest, CFormsFollowTheValueTheUnitAndTheWatchdog) {
  ReformerRules rules;
  panel.vars.push_back({});
  panel.vars.back().name = L"b8";
  panel.vars.back().type = bve::kTypeU8;
  panel.vars.push_back({});
  panel.vars.back().name = L"w16";
  panel.vars.back().type = bve::kTypeS16;
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);

  // Beyond the integer form the chunks of 255 run in a counted loop (a line
  // per chunk would make a text thousands of times the stored one).
  const auto loopOf = [](const wchar_t* count) {
    return std::wstring(L"{\n\tunsigned long QVLV_DELAY;\n\tfor (QVLV_DELAY=0; QVLV_DELAY<") + count +
           L"UL; QVLV_DELAY++)\n\t\tQVI_DELAYBYTE_MS(255);\n}";
  };
  struct Case {
    uint32_t unit;
    bool watchdog;
    const wchar_t* exp;
    std::wstring c;
  };
  const Case cases[] = {
      {1, false, L"100", L"QVI_DELAYBYTE_MS(100);"},
      {1, false, L"1000", L"QVI_DELAYINT_MS(1000);"},
      {1, false, L"32767", L"QVI_DELAYINT_MS(32767);"},
      {1, false, L"32768", loopOf(L"128") + L"\nQVI_DELAYBYTE_MS(128);"},
      {1, false, L"32895", loopOf(L"129")},
      // Read as a signed 32-bit number this is -5: a negative length waits
      // nothing, and the byte macro never gets it.
      {1, false, L"0xFFFFFFFB", L"QVI_DELAYBYTE_MS(0);"},
      {2, true, L"10", L"QVI_DELAYBYTEWDT_S(10);"},
      {2, true, L"300", L"QVI_DELAYINTWDT_S(300);"},
      {1, true, L"300", L"QVI_DELAYINTWDT_MS(300);"},
      {0, true, L"10", L"QVI_DELAYBYTE_US(10);"},
      {0, true, L"300", L"QVI_DELAYINT_US(300);"},
      {3, false, L"300", L"QVI_DELAYINT_MS(300);"},
      // Not constant: the width of the value picks the form.
      {1, false, L"b8", L"QVI_DELAYBYTE_MS(QVV_B8);"},
      {1, false, L"w16", L"QVI_DELAYINT_MS(QVV_W16);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exp);
    settings.watchdog = c.watchdog;
    PMDelayCmd icon(c.unit, c.exp);
    EXPECT_EQ(icon.GetCCodeFragment(0, 0), c.c);
  }

  // Every line carries the indent; no line break at the end; the writer
  // gets one item of the icon's kind.
  settings.watchdog = false;
  PMDelayCmd chunks(1, L"33000");
  const std::wstring indented = chunks.GetCCodeFragment(2, 0);
  EXPECT_EQ(
      indented,
      L"\t\t{\n\t\t\tunsigned long QVLV_DELAY;\n\t\t\tfor (QVLV_DELAY=0; QVLV_DELAY<129UL; QVLV_DELAY++)\n"
      L"\t\t\t\tQVI_DELAYBYTE_MS(255);\n\t\t}\n\t\tQVI_DELAYBYTE_MS(105);");
  TextLog log;
  PMDelayCmd(1, L"7").WriteCCode(nullptr, log, 1, 0);
  EXPECT_EQ(log.log, L"[0/3/1]\tQVI_DELAYBYTE_MS(7);\n");

  // No project open: no watchdog forms.
  testsupport::ScopedInstall noDocument(bvflow::GetModelServices().document, nullptr);
  EXPECT_EQ(PMDelayCmd(2, L"10").GetCCodeFragment(0, 0), L"QVI_DELAYBYTE_S(10);");
}

// Texts built from a stored length stay a few lines whatever the length: the
// chunks of 255 beyond the integer form are counted by a loop, and their sum
// with the rest is still the length.
TEST_F(DelayTest, TextsOfLongDelaysStayBounded) {
  ReformerRules rules;
  BVE_Core engine;
  engine.Reset(&panel, true);
  ThreadEngineScope scope(&engine);
  struct Case {
    uint32_t unit;
    const wchar_t* exp;
    int64_t length;
  };
  const Case cases[] = {
      {0, L"2147483647", 2147483647}, {1, L"0x7FFFFFFF", 2147483647}, {2, L"1000000", 1000000},
      {1, L"2000000", 2000000},       {1, L"32768", 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exp);
    PMDelayCmd icon(c.unit, c.exp);
    const std::wstring text = icon.GetCCodeFragment(3, 0);
    for (const std::wstring& t :
         {text, icon.GetTooltip(0, nullptr), icon.GetTooltip(1, nullptr), icon.GetTooltip(2, nullptr),
          icon.GetLabelText(), icon.GetPseudoCodeFragment(3, 0)})
      EXPECT_LE(t.size(), 200u) << t.substr(0, 200);
    // The loop's count of 255s and the rest add up to the length.
    const size_t countAt = text.find(L"QVLV_DELAY<");
    ASSERT_NE(countAt, std::wstring::npos) << text;
    const int64_t count = std::stoll(text.substr(countAt + 11));
    const size_t restAt = text.rfind(L"(");
    const int64_t rest = text.substr(restAt + 1, 3) == L"255" ? 0 : std::stoll(text.substr(restAt + 1));
    EXPECT_EQ(count * 255 + rest, c.length);
  }
}

TEST_F(DelayTest, SteppedRunPassesAtOnceAndCountsTheStepsOfTheClock) {
  struct Case {
    const char* exp;
    const char* type;
    uint32_t clock;
    uint32_t extraSteps;  // besides one per instruction
  };
  const Case cases[] = {
      {"10", "1", 0, 1 + 12500 * 10},  // no device: 20 MHz
      {"10", "1", 4'000'000, 1 + 4500 * 10},
      {"2", "2", 0, 1 + 12500 * 2000},
      {"999", "0", 0, 1},  // below a millisecond: nothing to count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exp);
    settings.clock = c.clock;
    panel.macros.clear();
    LoadProgram(DelayProgram(c.exp, c.type));
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Halt();
    run->UpdateCurrentIcon(true);
    EXPECT_EQ(StepHalted(*run), L"wait");
    const uint32_t before = run->Engine().StepCount();
    EXPECT_EQ(StepHalted(*run), L"after");
    // The value and the start instruction; the end instruction is passed
    // (or, for a zero length, ends at once).
    const uint32_t instructions = c.extraSteps == 1 ? 3 : 2;
    EXPECT_EQ(run->Engine().StepCount() - before, instructions + c.extraSteps);
    EXPECT_EQ(Wait()->Timing().state.load(), DelayTiming::kIdle);
    StepHalted(*run);
    EXPECT_EQ(Value(*run, L"y"), 2);
  }
}

TEST_F(DelayTest, EmptyOrBrokenLengthRefusesTheRun) {
  for (const char* exp : {"", "x +"}) {
    SCOPED_TRACE(exp);
    panel.macros.clear();
    LoadProgram(DelayProgram(exp, "1"));
    auto run = NewRun();
    EXPECT_TRUE(run->Refused());
    EXPECT_EQ(run->FirstFailingIcon(), Icon(L"wait"));
  }
}

// A free step that the task sleeps through waits with ends where the wait
// begins and notes when it ends; without that, and for waits that an
// interrupt timer counts in steps or that are shorter than a sleep, the
// instruction repeats through the step as before.
TEST_F(DelayTest, FreeStepsEndAtALongWaitAndNoteItsEnd) {
  struct Case {
    const char* what;
    const char* exp;
    const char* type;
    bool waitsEndSteps;
    bool timerArmed;
    bool notes;     // the step ends at the wait and notes its end
    bool finishes;  // the step runs the program to its end
  } cases[] = {
      {"300 ms on the counter", "300", "1", true, false, true, false},
      {"1500 ms on the tick count", "1500", "1", true, false, true, false},
      {"a task that does not sleep through waits", "300", "1", false, false, false, false},
      {"an interrupt timer counting the steps", "300", "1", true, true, false, false},
      {"100 us, shorter than a sleep", "100", "0", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.macros.clear();
    LoadProgram(DelayProgram(c.exp, c.type));
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Continue();
    run->SetRunning(true);
    run->SetWaitsEndSteps(c.waitsEndSteps);
    PMExecCore& engine = run->Engine();
    if (c.timerArmed) {
      // A timer far in the future: it never fires here, but it counts.
      InterruptTrigger* timer = engine.GetInterruptTrigger("timer", nullptr, nullptr);
      timer->nestingLimit = 1;
      timer->timerPeriod = 1u << 30;
      engine.ArmTrigger(timer);
    }
    bool breakpoint = false;
    const bool goesOn = run->Step(1551, breakpoint);
    const DelayTiming& timing = Wait()->Timing();
    int64_t until = 0;
    const bool noted = run->TakeWaitEnd(until);
    EXPECT_EQ(noted, c.notes);
    EXPECT_EQ(goesOn, !c.finishes);
    EXPECT_EQ(Value(*run, L"x"), 1);
    EXPECT_EQ(Value(*run, L"y"), c.finishes ? 2 : 0);
    if (c.finishes) continue;
    EXPECT_EQ(timing.state.load(), DelayTiming::kWaiting);
    if (c.notes) {
      if (timing.counterDuration != 0) {
        EXPECT_EQ(until, timing.counterStart + int64_t(timing.counterDuration));
      } else {
        // At the start of the millisecond in which the tick count reaches
        // the wait's end.
        const int64_t perMs = bvsys::kPerfFrequency / 1000;
        const int64_t left = until - bvsys::QueryPerformanceCounter();
        EXPECT_EQ(until % perMs, 0);
        EXPECT_GT(left, 1490 * perMs);
        EXPECT_LE(left, 1500 * perMs);
      }
      EXPECT_LT(engine.StepCount(), 50u) << "the wait was not repeated";
      // Taken once: the next step notes afresh.
      EXPECT_FALSE(run->TakeWaitEnd(until));
      EXPECT_TRUE(run->Step(1551, breakpoint));
      EXPECT_TRUE(run->TakeWaitEnd(until));
    } else {
      EXPECT_GT(engine.StepCount(), 1000u) << "the step repeated the wait for its slice";
    }
  }
}

// In the simulation task a long wait is slept through, and what the run must
// see meanwhile reaches it at once: a halt (the task suspends itself and
// tells the document), the run command again (the wait goes on) and the
// document's stop (the task ends within the stop's time-out).
TEST_F(DelayTest, TheTaskSleepsThroughAWaitAndWakesForAHaltAndAStop) {
  LoadProgram(DelayProgram("20", "2"));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  bvsim::RunFlags flags;
  BvSimulationTask task(&document.notices, 600);
  ASSERT_NO_FATAL_FAILURE(StartAndReachTheWait(task, run, flags));
  const DelayTiming& timing = Wait()->Timing();

  run->Halt();
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 5000)) << "the halt waited for the 20 s";
  ASSERT_TRUE(task.IsSelfSuspended());
  run->Continue();
  task.ResumeRun();
  for (int i = 0; i < 5000 && task.IsSelfSuspended(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(task.IsSelfSuspended());
  EXPECT_EQ(timing.state.load(), DelayTiming::kWaiting) << "the wait goes on";
  EXPECT_EQ(Value(*run, L"y"), 0);

  // The base task's stop, as the document's close asks for it.
  EXPECT_TRUE(task.StopRun(5000)) << "the stop waited for the 20 s";
  EXPECT_EQ(Value(*run, L"y"), 0);
}

// The whole program in the simulation task, timed by the 10 MHz counter:
// the icons after the delay run only once it has passed, and the task
// sleeps through the wait instead of repeating its instruction, as the step
// count shows.
TEST_F(DelayTest, RunsInTheSimulationTask) {
  LoadProgram(DelayProgram("300", "1"));
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  bvsim::RunFlags flags;
  BvSimulationTask task(&document.notices, 600);
  ASSERT_NO_FATAL_FAILURE(StartAndReachTheWait(task, run, flags));
  // While the wait lasts, the icon after it has not run. The wait happens
  // once, so a state still waiting after the read proves the order.
  const DelayTiming& timing = Wait()->Timing();
  const int64_t yWhileWaiting = Value(*run, L"y");
  if (timing.state.load() == DelayTiming::kWaiting) {
    EXPECT_EQ(Value(*run, L"x"), 1);
    EXPECT_EQ(yWhileWaiting, 0);
  }
  std::vector<uint32_t> seen;
  ASSERT_TRUE(document.notices.WaitFor(bvsim::kNoticeEnded, 5000, &seen));
  task.StopRun();
  EXPECT_EQ(Value(*run, L"x"), 1);
  EXPECT_EQ(Value(*run, L"y"), 2);
  EXPECT_EQ(timing.state.load(), DelayTiming::kIdle);
  EXPECT_EQ(timing.counterDuration, 3'000'000u) << "300 ms of the 10 MHz counter";
  // The program is a handful of instructions, and the wait adds two steps
  // for each step of the task that finds it still going: a few, where 300
  // ms of repeating the instruction would add millions.
  EXPECT_LT(run->Engine().StepCount(), 100u);
  EXPECT_EQ(document.errors.Count(), 0u);
}

}  // namespace
}  // namespace runtest
