// The interrupt icon's archive form, its fitting to the device after a
// load, the instruction that arms the run's triggers, and interrupt macros
// running while the program runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/sixbit.h"
#include "base/text/convert.h"
#include "flowchart/icons/delay.h"
#include "flowchart/icons/interrupt.h"
#include "flowchart/sim/simtask.h"
#include "icon_fixture.h"
#include "open_device.h"
#include "platform/sys/clock.h"

namespace runtest {
namespace {

// The icons repeated for ever.
std::string Endless(const std::string& icons) {
  return "<command class_type='loop' title='forever' type='0' exp='1'><flowline>" + icons +
         "</flowline></command>";
}
std::string Interrupt(const std::string& title, const std::string& attrs, const std::string& inside = "") {
  return "<command class_type='interrupt' title='" + title + "' " + attrs + ">" + inside + "</command>";
}
std::string Settings(const std::string& attrs, const std::string& inside = "") {
  return "<settings " + attrs + ">" + inside + "</settings>";
}
std::string Bytes(const std::string& bytes) { return std::string(Utf16ToUtf8(Encode6Bit(bytes))); }

// The device's interrupts: a timer without an overflow of its own, a timer
// that overflows at 100, and a change interrupt of port B's pins 0-3 (both
// edges, pins selectable); port A's pins cannot interrupt.
const char* const kInterrupts =
    "<interrupt name='Timer 0' ident='TMR0'><timer/></interrupt>"
    "<interrupt name='Timer 2' ident='TMR2'><timer overflow='100'/></interrupt>"
    "<interrupt name='Port B change' ident='RBIF'><ioc config='15'>"
    "<rising port='1' mask='15'/><falling port='1' mask='15'/></ioc></interrupt>"
    "<interrupt name='External' ident='INT0'/>";

// Main enables a timer interrupt every 100 steps, then counts its loops
// for ever; the handler counts the interrupts.
const std::string kTimerProgram =
    "<root>" +
    Macro("Main", Interrupt("on", "enable='1' name='TMR0' call='isr'",
                            Settings("timer='1' prescale='4' rollover='100' postscale='2'")) +
                      Endless(Calc("spin", "loops = loops + 1"))) +
    Macro("isr", Calc("tick", "ticks = ticks + 1")) + "</root>";

class InterruptRunTest : public IconRunTest {
 protected:
  void SetUp() override {
    IconRunTest::SetUp();
    for (const wchar_t* name : {L"ticks", L"edges", L"loops"}) panel.AddVar(name);
    open = std::make_unique<OpenDevice>();
    open->Load(kInterrupts);
  }
  void TearDown() override {
    open.reset();
    IconRunTest::TearDown();
  }
  PMInterruptCmd* Irq(const std::wstring& title) { return dynamic_cast<PMInterruptCmd*>(Icon(title)); }
  // Waits up to 5 s for a global to reach a value; its last value.
  int64_t WaitFor(PMExecContext& run, const wchar_t* name, int64_t atLeast) {
    int64_t value = 0;
    for (int i = 0; i < 5000; ++i) {
      value = Value(run, name);
      if (value >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return value;
  }

  std::unique_ptr<OpenDevice> open;
};

TEST_F(InterruptRunTest, ElementsLoadTheirSettings) {
  const std::string hi = Bytes(std::string("\x0F\x01\x02", 3));
  const std::string lo = Bytes(std::string(200, '\x33'));  // longer than the map: the first 128 bytes
  LoadProgram(
      "<root>" +
      Macro("Main",
            Interrupt("dev", "enable='1' name='TMR0' call='isr'",
                      Settings("timer='1' prescale='0x10' postscale='-1' rollover='7' bitcount='8' "
                               "trigger='2' maskhi='" +
                                   hi + "' masklo='" + lo + "'",
                               "<option value='3'/><option value='-2'/>")) +
                Interrupt("off", "enable='0' name='TMR0' call='ignored'") +
                Interrupt("cust", "enable='1' name='' call='h'",
                          "<custom name='Mine' handler='H();' enable='E();' disable='D();'/>") +
                Interrupt("many", "enable='1' name='TMR0' call='isr'",
                          Settings("", std::string(10, ' ') +
                                           "<option value='1'/><option value='2'/><option value='3'/>"
                                           "<option value='4'/><option value='5'/><option value='6'/>"
                                           "<option value='7'/><option value='8'/><option value='9'/>"))) +
      "</root>");

  const PMInterruptCmd* dev = Irq(L"dev");
  ASSERT_NE(dev, nullptr);
  const CustomInterrupt& s = dev->GetSettings();
  EXPECT_TRUE(dev->IsEnabling());
  EXPECT_FALSE(s.custom);
  EXPECT_EQ(s.name, L"TMR0");
  EXPECT_EQ(s.call, L"isr");
  EXPECT_TRUE(s.timer);
  EXPECT_EQ(s.prescale, 16);
  EXPECT_EQ(s.postscale, -1);
  EXPECT_EQ(s.rollover, 7);
  EXPECT_EQ(s.bitcount, 8);
  EXPECT_EQ(s.trigger, 2);
  EXPECT_EQ(s.maskhi[0], 0x0F);
  EXPECT_EQ(s.maskhi[2], 0x02);
  EXPECT_EQ(s.maskhi[3], 0x00) << "a short map is filled with zeros";
  EXPECT_EQ(s.maskhi[127], 0x00);
  EXPECT_EQ(s.masklo[127], 0x33);
  EXPECT_EQ(s.options[0], 3);
  EXPECT_EQ(s.options[1], -2);
  EXPECT_EQ(s.options[2], 0);
  EXPECT_EQ(dev->GetTypeId(), kIconInterrupt);

  const PMInterruptCmd* off = Irq(L"off");
  EXPECT_FALSE(off->IsEnabling());
  EXPECT_EQ(off->GetSettings().call, L"") << "a disabling icon has no handler";

  const CustomInterrupt& c = Irq(L"cust")->GetSettings();
  EXPECT_TRUE(c.custom);
  EXPECT_EQ(c.customName, L"Mine");
  EXPECT_EQ(c.customHandler, L"H();");
  EXPECT_EQ(c.customEnable, L"E();");
  EXPECT_EQ(c.customDisable, L"D();");
  EXPECT_EQ(c.trigger, 3) << "a custom icon keeps the reset settings";
  EXPECT_EQ(c.maskhi[5], 0xFF);

  const CustomInterrupt& m = Irq(L"many")->GetSettings();
  EXPECT_EQ(m.options[7], 8) << "at most eight options";
}

TEST_F(InterruptRunTest, StoredFormLoadsBack) {
  LoadProgram("<root>" + Macro("Main", Interrupt("dev", "enable='1' name='RBIF' call='isr'")) + "</root>");
  PMInterruptCmd* dev = Irq(L"dev");
  ASSERT_NE(dev, nullptr);
  CustomInterrupt& edit = dev->Settings();
  edit.timer = true;
  edit.prescale = 4;
  edit.trigger = 1;
  edit.maskhi.fill(0);
  edit.maskhi[1] = 0x05;
  edit.masklo[127] = 0x80;
  edit.options = {1, 2, 3, 4, 5, 6, 7, -8};
  const CustomInterrupt s = edit;

  const auto path =
      std::filesystem::temp_directory_path() / ("bv_interrupt_store_" + std::to_string(::getpid()) + ".xml");
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
    {
      CBvArchiveBlock block(ar, "command", "interrupt");
      dev->Serialize(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  EXPECT_EQ(boxes.Boxes().back().text, L"Critical error");
  const size_t from = stored.find("<command"), to = stored.rfind("</command>");
  ASSERT_NE(from, std::string::npos) << stored;
  ASSERT_NE(to, std::string::npos) << stored;

  panel.macros.clear();
  LoadProgram("<root>" + Macro("Main", stored.substr(from, to + 10 - from)) + "</root>");
  const PMInterruptCmd* back = Irq(L"dev");
  ASSERT_NE(back, nullptr) << stored;
  const CustomInterrupt& b = back->GetSettings();
  EXPECT_EQ(b.name, L"RBIF");
  EXPECT_EQ(b.call, L"isr");
  EXPECT_TRUE(b.timer);
  EXPECT_EQ(b.prescale, 4);
  EXPECT_EQ(b.trigger, 1);
  EXPECT_EQ(b.maskhi, s.maskhi);
  EXPECT_EQ(b.masklo, s.masklo);
  EXPECT_EQ(b.options, s.options);
}

// A source the device does not have takes the first source of its kind, or
// the icon is disabled.
TEST_F(InterruptRunTest, LoadFitsTheSourceNameToTheDevice) {
  struct Case {
    const char* stored;
    const wchar_t* loaded;
    bool disabled;
  };
  const Case cases[] = {
      {"TMR1", L"TMR0", false}, {"tmr3", L"TMR0", false},  {"TMR2", L"TMR2", false}, {"INTF", L"INT0", false},
      {"RBIE", L"RBIF", false}, {"PORTB", L"PORTB", true}, {"ADIF", L"ADIF", true},  {"", L"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    panel.macros.clear();
    LoadProgram("<root>" +
                Macro("Main", Interrupt("i", std::string("enable='1' call='isr' name='") + c.stored + "'")) +
                "</root>");
    const PMInterruptCmd* icon = Irq(L"i");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->GetSettings().name, c.loaded);
    EXPECT_EQ(icon->GetFlag(kFlagDisabled, 0), c.disabled);
  }
  // A custom icon is never fitted.
  panel.macros.clear();
  LoadProgram("<root>" +
              Macro("Main", Interrupt("c", "enable='1' name='XYZ' call='h'", "<custom name='C'/>")) +
              "</root>");
  EXPECT_EQ(Irq(L"c")->GetSettings().name, L"XYZ");
  EXPECT_FALSE(Irq(L"c")->GetFlag(kFlagDisabled, 0));
}

TEST(InterruptTimer, PeriodInEngineSteps) {
  struct Case {
    int32_t prescale, rollover, postscale, overflow;
    int64_t frequency;
    uint32_t steps;
  };
  const Case cases[] = {
      {4, 100, 2, 256, 10'000'000, 100},
      {0, 0, 0, 0, 0, 256},          // no overflow given: 256
      {0, 0, 0, 0, 10'000'000, 50},  // 32 after scaling: the minimum
      {-1, -1, -1, 100, 0, 100},     // the device's overflow
      {4, 100, 2, 256, 0, 800},      // no counter frequency: unscaled
      {1, 20, 1, 256, 0, 50},
      {16, 256, 16, 256, 80'000'000, 65536},
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 10'000'000, 0xFFFFFFFFu},  // saturates
  };
  for (const Case& c : cases) {
    CustomInterrupt s;
    s.prescale = c.prescale;
    s.rollover = c.rollover;
    s.postscale = c.postscale;
    EXPECT_EQ(bvflow::InterruptTimerPeriod(s, c.overflow, c.frequency), c.steps)
        << c.prescale << " " << c.rollover << " " << c.postscale << " " << c.overflow;
  }
}

TEST(InterruptInstruction, ListingTextsAndClone) {
  CustomInterrupt s;
  s.name = L"TMR0";
  s.call = L"isr";
  BVE_Instr_Interrupt on(true, s), off(false, s);
  EXPECT_EQ(on.Text(0), L"IntEnTMR0 : isr()");
  EXPECT_EQ(off.Text(0), L"IntDisTMR0");
  std::unique_ptr<BVE_Instr> copy(on.Clone());
  EXPECT_EQ(copy->Text(0), L"IntEnTMR0 : isr()");
  ASSERT_EQ(copy->Opcode(), bve::Opcode::Interrupt);
  EXPECT_TRUE(static_cast<const BVE_Instr_Interrupt&>(*copy).Enables());
}

// Halted steps: enabling arms a trigger with the handler and the period,
// enabling again reuses it, disabling removes it; each costs its steps.
TEST_F(InterruptRunTest, InstructionArmsReusesAndRemovesTheTrigger) {
  LoadProgram(
      "<root>" +
      Macro("Main",
            Interrupt("on", "enable='1' name='TMR0' call='isr'",
                      Settings("timer='1' prescale='4' rollover='100' postscale='2' trigger='3'")) +
                Interrupt("again", "enable='1' name='TMR0' call='isr'",
                          Settings("timer='1' prescale='8' rollover='100' postscale='2' trigger='3'")) +
                Interrupt("other", "enable='1' name='TMR2' call='isr'") +
                Interrupt("off", "enable='0' name='TMR0'") + Calc("end", "loops = 1")) +
      Macro("isr", Calc("tick", "ticks = ticks + 1")) + "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  run->Halt();
  PMExecCore& engine = run->Engine();
  ASSERT_EQ(bvsys::QueryPerformanceFrequency(), 10'000'000);

  uint32_t before = engine.StepCount();
  EXPECT_EQ(StepHalted(*run), L"again");
  EXPECT_GE(engine.StepCount() - before, 10u) << "a timer interrupt costs 10 steps";
  ASSERT_EQ(engine.Triggers().size(), 1u);
  const InterruptTrigger* t = engine.Triggers().front().get();
  EXPECT_EQ(t->name, "TMR0");
  EXPECT_EQ(t->timerPeriod, 100u);
  EXPECT_EQ(t->nestingLimit, 1u);
  EXPECT_NE(t->macro, nullptr);
  EXPECT_EQ(t->portMask, 0u) << "a timer's pins cannot interrupt";

  EXPECT_EQ(StepHalted(*run), L"other");
  ASSERT_EQ(engine.Triggers().size(), 1u) << "the same source reuses its trigger";
  EXPECT_EQ(engine.Triggers().front().get(), t);
  EXPECT_EQ(t->timerPeriod, 200u);

  before = engine.StepCount();
  EXPECT_EQ(StepHalted(*run), L"off");
  EXPECT_EQ(engine.Triggers().size(), 2u);
  EXPECT_EQ(engine.Triggers().front()->timerPeriod, 0u) << "a source without a timer setting";

  EXPECT_EQ(StepHalted(*run), L"end");
  ASSERT_EQ(engine.Triggers().size(), 1u);
  EXPECT_EQ(engine.Triggers().front()->name, "TMR2");
  EXPECT_EQ(document.errors.Count(), 0u);
}

// Enabling what cannot be armed arms nothing, costs its steps and reports
// nothing.
TEST_F(InterruptRunTest, NothingArmedReportsNothing) {
  const std::string cases[] = {
      Interrupt("i", "enable='1' name='' call='isr'", "<custom name='Mine' handler='x'/>"),  // no source
      Interrupt("i", "enable='1' name='TMR0' call='nothere'"),                               // no macro
  };
  for (const std::string& icon : cases) {
    SCOPED_TRACE(icon);
    panel.macros.clear();
    document.errors.Clear();
    LoadProgram("<root>" + Macro("Main", icon + Calc("end", "loops = 1")) +
                Macro("isr", Calc("tick", "ticks = 1")) + "</root>");
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Halt();
    const uint32_t before = run->Engine().StepCount();
    EXPECT_EQ(StepHalted(*run), L"end");
    EXPECT_GE(run->Engine().StepCount() - before, 3u);
    EXPECT_TRUE(run->Engine().Triggers().empty());
    EXPECT_EQ(document.errors.Count(), 0u);
  }
}

// The pins a change interrupt watches: what the icon selects and the device
// can signal, for the edges chosen.
TEST_F(InterruptRunTest, PinMasksOfTheTrigger) {
  struct Case {
    int trigger;
    int maskhi, masklo;  // byte 1 (port B)
    uint32_t rising, falling;
  };
  const Case cases[] = {
      {3, 0xFF, 0xFF, 0x0F, 0x0F}, {1, 0x03, 0xFF, 0x03, 0x00}, {2, 0xFF, 0x30, 0x00, 0x00},
      {2, 0xFF, 0x0C, 0x00, 0x0C}, {0, 0xFF, 0xFF, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    std::string hi(128, '\xFF'), lo(128, '\xFF');
    hi[1] = char(c.maskhi);
    lo[1] = char(c.masklo);
    panel.macros.clear();
    LoadProgram("<root>" +
                Macro("Main", Interrupt("i", "enable='1' name='RBIF' call='isr'",
                                        Settings("trigger='" + std::to_string(c.trigger) + "' maskhi='" +
                                                 Bytes(hi) + "' masklo='" + Bytes(lo) + "'")) +
                                  Calc("end", "loops = 1")) +
                Macro("isr", Calc("tick", "ticks = 1")) + "</root>");
    auto run = NewRun();
    ASSERT_FALSE(run->Refused());
    run->Halt();
    StepHalted(*run);
    const auto& triggers = run->Engine().Triggers();
    ASSERT_EQ(triggers.size(), 1u);
    const InterruptTrigger& t = *triggers.front();
    EXPECT_EQ(t.rising[1], c.rising);
    EXPECT_EQ(t.falling[1], c.falling);
    EXPECT_EQ(t.rising[0] | t.falling[0], 0u) << "port A's pins cannot interrupt";
    EXPECT_EQ(t.portMask, c.rising | c.falling ? 2u : 0u);
    EXPECT_EQ(t.threshold, c.rising | c.falling ? 1u : 0u);
  }
}

// A timer interrupt counts in its macro while Main goes round its loop, in
// the simulation task.
TEST_F(InterruptRunTest, TimerInterruptRunsItsMacroWhileMainLoops) {
  LoadProgram(kTimerProgram);
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  EXPECT_GE(WaitFor(*run, L"ticks", 20), 20);
  run->Halt();
  EXPECT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  task.StopRun();
  const int64_t ticks = Value(*run, L"ticks"), loops = Value(*run, L"loops");
  EXPECT_GT(loops, ticks) << "Main went on between the interrupts";
  // Every 100 steps after the handler returned: the count follows the
  // steps the run made, each tick costing the handler's few steps on top.
  const uint32_t steps = run->Engine().StepCount();
  EXPECT_LE(ticks, int64_t(steps / 100) + 1);
  EXPECT_GE(ticks, int64_t(steps / 110) - 2);
}

// A change of port B's pin 2 in the device's port state table runs the
// handler once for the rising edge it asked for; a falling edge does not.
TEST_F(InterruptRunTest, PinChangeInThePortTableRunsTheHandler) {
  ChipStateTable& ports = *open->device->GetPortTable();
  document.device.ports = &ports;
  std::string hi(128, '\0'), lo(128, '\0');
  hi[1] = 0x04;
  LoadProgram(
      "<root>" +
      Macro("Main", Interrupt("on", "enable='1' name='RBIF' call='isr'",
                              Settings("trigger='1' maskhi='" + Bytes(hi) + "' masklo='" + Bytes(lo) + "'")) +
                        Endless(Calc("spin", "loops = loops + 1"))) +
      Macro("isr", Calc("edge", "edges = edges + 1")) + "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  ASSERT_GE(WaitFor(*run, L"loops", 10), 10) << "armed and looping";

  // Pins change one by one, as the panel's components set them.
  auto pin = [&](int bit, bool high) {
    ports.SetPortBits(0, PortRef::FromIndex(1), high ? ~0u : 0u, 1u << bit);
  };
  pin(2, true);  // rises
  EXPECT_EQ(WaitFor(*run, L"edges", 1), 1);
  const int64_t loops = Value(*run, L"loops");
  pin(2, false);  // falls: not asked for
  pin(0, true);   // rises, but pin 0 is not selected
  WaitFor(*run, L"loops", loops + 50);
  EXPECT_EQ(Value(*run, L"edges"), 1);
  pin(2, true);  // rises again
  EXPECT_EQ(WaitFor(*run, L"edges", 2), 2);
  run->Halt();
  EXPECT_TRUE(document.notices.WaitFor(bvsim::kNoticeHalted, 3000));
  task.StopRun();
}

// While Main waits in a long delay, which the task sleeps through, a pin
// change wakes the task: the handler runs at once, and the delay goes on.
TEST_F(InterruptRunTest, PinChangeDuringADelayRunsTheHandlerAtOnce) {
  ChipStateTable& ports = *open->device->GetPortTable();
  document.device.ports = &ports;
  std::string hi(128, '\0'), lo(128, '\0');
  hi[1] = 0x04;
  LoadProgram("<root>" +
              Macro("Main", Interrupt("on", "enable='1' name='RBIF' call='isr'",
                                      Settings("trigger='1' maskhi='" + Bytes(hi) + "' masklo='" + Bytes(lo) + "'")) +
                                "<command class_type='delay' title='wait' exp='20' type='2'/>" +
                                Calc("after", "loops = 1")) +
              Macro("isr", Calc("edge", "edges = edges + 1")) + "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  const DelayTiming& timing = dynamic_cast<PMDelayCmd*>(Icon(L"wait"))->Timing();
  for (int i = 0; i < 5000 && timing.state.load() != DelayTiming::kWaiting; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(timing.state.load(), DelayTiming::kWaiting);
  ports.SetPortBits(0, PortRef::FromIndex(1), ~0u, 1u << 2);
  EXPECT_EQ(WaitFor(*run, L"edges", 1), 1) << "the handler waited for the delay";
  EXPECT_EQ(timing.state.load(), DelayTiming::kWaiting);
  EXPECT_EQ(Value(*run, L"loops"), 0);
  EXPECT_TRUE(task.StopRun(5000));
  document.device.ports = nullptr;
}

// An interrupt timer counts the steps the program executes: while it is
// armed, a delay repeats its instruction as it always did, and the timer
// keeps firing through the wait.
TEST_F(InterruptRunTest, TimerInterruptKeepsFiringThroughADelay) {
  LoadProgram("<root>" +
              Macro("Main", Interrupt("on", "enable='1' name='TMR0' call='isr'",
                                      Settings("timer='1' prescale='4' rollover='100' postscale='2'")) +
                                "<command class_type='delay' title='wait' exp='20' type='2'/>") +
              Macro("isr", Calc("tick", "ticks = ticks + 1")) + "</root>");
  auto run = NewRun();
  ASSERT_FALSE(run->Refused()) << FirstError();
  BvSimulationTask task(&document.notices, 600);
  StartTask(task, *run);
  EXPECT_GE(WaitFor(*run, L"ticks", 1000), 1000);
  EXPECT_EQ(dynamic_cast<PMDelayCmd*>(Icon(L"wait"))->Timing().state.load(), DelayTiming::kWaiting);
  EXPECT_TRUE(task.StopRun(5000));
}

// A pin change the program makes itself runs the handler before the
// program's next instruction, inside the same run call: "seen" copies the
// count of handler runs just after the write.
TEST_F(InterruptRunTest, OwnPinChangeRunsTheHandlerBeforeTheNextInstruction) {
  struct Case {
    const char* write;
    int64_t seen;
  };
  const Case cases[] = {
      {"$PORTB = 4", 1},  // pin 2 rises
      {"$PORTB = 1", 0},  // pin 0 rises, but it is not selected
      {"$PORTB = 0", 0},  // nothing changes
  };
  std::string hi(128, '\0'), lo(128, '\0');
  hi[1] = 0x04;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    open->Load(kInterrupts);
    document.device.ports = open->device->GetPortTable();
    panel.macros.clear();
    LoadProgram("<root>" +
                Macro("Main", Interrupt("on", "enable='1' name='RBIF' call='isr'",
                                        Settings("trigger='1' maskhi='" + Bytes(hi) + "' masklo='" +
                                                 Bytes(lo) + "'")) +
                                  Calc("write", c.write) + Calc("seen", "loops = edges")) +
                Macro("isr", Calc("edge", "edges = edges + 1")) + "</root>");
    auto run = NewRun();
    ASSERT_FALSE(run->Refused()) << FirstError();
    run->Continue();
    run->SetRunning(true);
    bool breakpoint = false;
    EXPECT_FALSE(run->Step(1000000, breakpoint)) << "one run call to the end";
    EXPECT_EQ(Value(*run, L"loops"), c.seen);
    EXPECT_EQ(Value(*run, L"edges"), c.seen);
  }
  document.device.ports = nullptr;
}

// Instruction by instruction, so that the timer interrupts Main between
// any two of its instructions, in the middle of its loop's condition too:
// the handler's return leaves Main's values alone and Main goes on looping.
TEST_F(InterruptRunTest, InterruptBetweenAnyTwoInstructionsLeavesMainAlone) {
  LoadProgram(kTimerProgram);
  auto run = NewRun();
  ASSERT_FALSE(run->Refused());
  PMExecCore& engine = run->Engine();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(engine.Run(1, 0, nullptr), BVE_RUN_MORE) << "step " << i;
  EXPECT_GE(Value(*run, L"ticks"), 20);
  EXPECT_GE(Value(*run, L"loops"), 200);
  EXPECT_EQ(engine.FrameCount(), 1u);
  EXPECT_EQ(document.errors.Count(), 0u);
}

}  // namespace
}  // namespace runtest
