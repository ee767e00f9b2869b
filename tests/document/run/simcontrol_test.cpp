/*
 * Drives a simulation control through its whole life with no window: start, run, pause, resume,
 * stop and close. The task works on its own and reports by notices, so a test gives a command,
 * waits for the notice and hands it over before it looks at the control's state. Time comes from a
 * clock double that the tests move themselves, which lets poll spacing and the closing wait be
 * checked without real delays. What the control tells its surroundings is read back from the host
 * double's counters and from a probe that records the broadcast events.
 */
#include "document/run/simcontrol.h"

#include <gtest/gtest.h>

#include "flowchart/sim/notices.h"
#include "platform/sys/msgbox.h"
#include "document/run/run_doubles.h"

namespace {

using cmd::kPause;
using cmd::kRun;
using cmd::kStop;
using runtest::RunControlTest;

class SimulationControlTest : public RunControlTest {
 protected:
  // The base fixture must come first: it creates the host that the probe is added to.
  void SetUp() override {
    RunControlTest::SetUp();
    probe = host->AddProbe("probe");
    for (const char* name : {"Start", "Pause", "Resume", "Stop"}) host->Bind(probe, "Simulation", name);
  }
  // The "Simulation" events the probe has had, once there are `n`.
  std::vector<std::string> Events(size_t n) {
    // Events may arrive after the call that caused them, so this waits until there are n. It then
    // returns the whole record, so an extra event that has already arrived also fails the caller's
    // exact comparison.
    EXPECT_TRUE(host->recorder.WaitFor(n));
    return host->recorder.Names();
  }

  cmpnttest::RecordingCmpnt* probe = nullptr;
};

TEST_F(SimulationControlTest, RunPauseResumeAndStopHeadless) {
  ASSERT_TRUE(control->StartSimulation());
  // Prepared: halted, the task created, the flag up without a frame.
  ASSERT_NE(control->Context(), nullptr);
  // StartSimulation only prepares: the context exists but stays halted until OnSimRun lets it go.
  EXPECT_TRUE(control->Context()->IsHalted());
  EXPECT_TRUE(control->IsRunning());
  EXPECT_EQ(control->PollInterval(), 0u);
  EXPECT_EQ(control->TimingLimit(), 3500u);
  EXPECT_EQ(host->highlightClears, 1);
  // Ends the prepared run before it ever ran. This gives the first Start and Stop pair in the
  // event list below.
  control->StopForClose();

  // With no prepared run left, OnSimRun builds one itself and starts it, and the poll interval
  // goes from 0 to 250.
  control->OnSimRun();
  EXPECT_EQ(control->PollInterval(), 250u);
  EXPECT_TRUE(control->Task().GetFineSlicing());
  EXPECT_EQ(host->instruments.speed, 1);
  control->PauseSimulation();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(control->IsPaused());
  PMExecContext* run = control->Context();

  // Resumed twice to the breakpoint: one more pass of the loop between.
  run->SetBreakpoint(Icon(L"again"), false, true);
  // The pause may have hit the loop at any place, so the first resume only brings the program to
  // "again", where x is read. The second resume makes one full pass from there, which is why x
  // grows by exactly 1.
  control->OnSimRun();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  const int64_t x = Global(L"x");
  control->OnSimRun();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  // A resume goes on with the same context; a rebuilt one would also have lost the breakpoint and
  // the counts.
  EXPECT_EQ(control->Context(), run);
  EXPECT_EQ(Global(L"x"), x + 1);

  control->StopForClose();
  EXPECT_FALSE(control->IsRunning());
  EXPECT_EQ(control->Context(), nullptr);
  EXPECT_TRUE(control->Task().IsBetweenRuns());
  // Two events come from the prepared run and seven from the second: Start, three pauses with a
  // resume between each two, and Stop.
  EXPECT_EQ(Events(9), (std::vector<std::string>{"probe.Simulation.Start", "probe.Simulation.Stop",
                                                 "probe.Simulation.Start", "probe.Simulation.Pause",
                                                 "probe.Simulation.Resume", "probe.Simulation.Pause",
                                                 "probe.Simulation.Resume", "probe.Simulation.Pause",
                                                 "probe.Simulation.Stop"}));
  // One true and one false for each of the two runs: pausing and resuming leave the link as it is.
  EXPECT_EQ(host->links, (std::vector<bool>{true, false, true, false}));
}

TEST_F(SimulationControlTest, EnabledCommandsFollowTheState) {
  struct Case {
    const char* state;
    bool run, pause, stop;
  };
  const Case cases[] = {
      {"edit", true, false, false},
      {"prepared", true, false, true},
      {"running", false, true, true},
      {"paused", true, false, true},
  };
  // The rows build on each other and must keep their order: "running" lets go what "prepared"
  // started, and "paused" halts that same run.
  for (const Case& c : cases) {
    const std::string state = c.state;
    if (state == "prepared") {
      ASSERT_TRUE(control->StartSimulation());
    }
    if (state == "running") control->OnSimRun();
    if (state == "paused") {
      control->PauseSimulation();
      ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
    }
    EXPECT_EQ(control->IsCommandEnabled(cmd::kRun), c.run) << c.state;
    EXPECT_EQ(control->IsCommandEnabled(cmd::kPause), c.pause) << c.state;
    EXPECT_EQ(control->IsCommandEnabled(cmd::kStop), c.stop) << c.state;
  }
}

// The playback value can switch off the pause command, the stop command or both, while the run
// command acts in all four cases. Value 1 refuses the stop, 2 the pause and 3 both.
TEST_F(SimulationControlTest, PlaybackModeDecidesWhichCommandsAct) {
  struct Case {
    int32_t playback;
    bool pauses, stops;
  };
  const Case cases[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}};
  for (const Case& c : cases) {
    host->playback = c.playback;
    control->OnCommand(cmd::kRun);
    ASSERT_TRUE(control->IsRunning());
    control->OnCommand(cmd::kPause);
    // The context shows the halt as soon as the command returns, so no notice has to be handled
    // before this check.
    EXPECT_EQ(control->Context()->IsHalted(), c.pauses) << c.playback;
    control->OnCommand(cmd::kStop);
    if (c.stops) {
      // A stop of a busy task is finished by the task's ended notice.
      if (control->IsRunning()) {
        ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
      }
      EXPECT_FALSE(control->IsRunning()) << c.playback;
    } else {
      EXPECT_TRUE(control->IsRunning()) << c.playback;
      // Closing ends the run whatever the playback value is, so that the next case begins without
      // one.
      control->StopForClose();
    }
    ASSERT_FALSE(control->IsRunning());
  }
}

TEST_F(SimulationControlTest, ChecksDecideWhetherARunIsBuilt) {
  // A failing macro check builds nothing and broadcasts nothing.
  checks.macrosPass = false;
  control->OnSimRun();
  EXPECT_FALSE(control->IsRunning());
  EXPECT_EQ(control->Context(), nullptr);
  EXPECT_TRUE(control->Task().IsBetweenRuns());
  // A refused connection is shown as a warning and the start goes on.
  checks.macrosPass = true;
  checks.connectionMessage = L"tank refuses";
  ASSERT_TRUE(control->StartSimulation());
  // The single box also shows that the failed macro check above put up none.
  const auto shown = boxes.Boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, L"tank refuses");
  // The icon is a value in a group of bits, not one flag. MB_ICONWARNING is 0x30, so an error
  // icon, 0x10, would leave 0x10 after the mask and fail.
  EXPECT_EQ(shown[0].type & MB_ICONWARNING, MB_ICONWARNING);
  EXPECT_NE(control->Context(), nullptr);
  // Only one Start: the refused run before it added no event.
  EXPECT_EQ(Events(1), (std::vector<std::string>{"probe.Simulation.Start"}));
}

TEST_F(SimulationControlTest, AProgramThatDoesNotCompileMakesNoRun) {
  std::string error;
  // Takes out the counter program, so that the broken "Main" is the only macro. Loading it
  // succeeds; the failure comes when the start compiles it.
  panel.macros.clear();
  ASSERT_TRUE(LoadMacros("<root><flowline class_type='flowline' name='Main' description=''>"
                         "<command class_type='t_bad' title='broken'/></flowline></root>",
                         error))
      << error;
  EXPECT_FALSE(control->StartSimulation());
  EXPECT_EQ(control->Context(), nullptr);
  EXPECT_FALSE(control->IsRunning());
}

TEST_F(SimulationControlTest, NoticesOfThePreviousRunDoNotReachTheNext) {
  // Left in the queue, these would look like a pause and an end of the run started next. The start
  // has to discard them before its own task can post.
  document.notices.Post(bvsim::kNoticeHalted);
  document.notices.Post(bvsim::kNoticeEnded);
  control->OnSimRun();
  control->PumpNotices();
  EXPECT_TRUE(control->IsRunning());
  EXPECT_FALSE(control->Context()->IsHalted());
  // The same after a run that ended: its ended notice is dropped.
  control->StopForClose();
  control->OnSimRun();
  control->PumpNotices();
  EXPECT_TRUE(control->IsRunning());
  EXPECT_FALSE(control->IsPaused());
}

TEST_F(SimulationControlTest, StopWhileBusyIsLeftToTheIdlePoll) {
  control->OnSimRun();
  control->PauseSimulation();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  // Marks the control as busy inside the run, the state in which a stop may not tear the context
  // down.
  control->Flags().inRun = true;
  control->StopSimulation();
  // Refused without waiting for the task, which was asked to end: it ends
  // on its own and says so, and the run stays until it is no longer busy.
  EXPECT_TRUE(control->IsRunning());
  EXPECT_NE(control->Context(), nullptr);
  ASSERT_TRUE(Handle(bvsim::kNoticeEnded));
  EXPECT_FALSE(control->Task().IsActive());
  // The task is gone, yet handling its ended notice did not remove the run, because the busy flag
  // is still up.
  EXPECT_TRUE(control->IsRunning());
  control->Flags().inRun = false;
  // Moves the clock well past the 250 ms between polls; without this OnIdle might skip the poll
  // that finishes the stop.
  clock.ticks += 1000;
  control->OnIdle();
  EXPECT_FALSE(control->IsRunning());
  EXPECT_EQ(control->Context(), nullptr);
}

TEST_F(SimulationControlTest, ClosingGivesUpOnABusyTaskAfterItsWait) {
  control->OnSimRun();
  control->PauseSimulation();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  control->Flags().inRun = true;
  // With a step set the clock advances while StopForClose waits, although the test does not touch
  // the ticks. Otherwise the wait for a flag that stays up could not run out.
  clock.step = 50;
  const uint32_t before = clock.ticks;
  control->StopForClose();
  EXPECT_GE(clock.ticks - before, bvdoc::SimulationControl::kCloseWaitMs);
  EXPECT_FALSE(control->IsRunning());
  EXPECT_EQ(control->Context(), nullptr);
}

TEST_F(SimulationControlTest, IdlePollSpacing) {
  // Before the first run the poll runs on every pass while the task is
  // active; after it, every 250 ms.
  ASSERT_TRUE(control->StartSimulation());
  control->OnIdle();
  control->OnIdle();
  // The clock has not moved between the two passes; with an interval of 0 both of them poll.
  EXPECT_EQ(host->pluginIdles, 2);
  control->OnSimRun();
  control->OnIdle();
  control->OnIdle();
  EXPECT_EQ(host->pluginIdles, 2);
  // One tick short of the interval, so there is still no poll. The next tick makes it 250, which
  // is enough.
  clock.ticks += 249;
  control->OnIdle();
  EXPECT_EQ(host->pluginIdles, 2);
  clock.ticks += 1;
  control->OnIdle();
  EXPECT_EQ(host->pluginIdles, 3);
  // The instruments are served on each of the six OnIdle calls, also on those that skip the poll.
  EXPECT_EQ(host->instruments.idles, 6);
  EXPECT_TRUE(control->IsRunning());
}

TEST_F(SimulationControlTest, FramePanesSwitchAndMarkTheirLayers) {
  host->withFrame = true;
  host->frame.layers = {1, 31};
  control->OnSimRun();
  // The mask is 4 + 1 = 5. Bit 2 lies one above layer 1, and one above layer 31 wraps round to bit
  // 0.
  EXPECT_EQ(host->manager->DirtyLayerMask(), (1u << 2) | 1u);
  EXPECT_TRUE(host->manager->RedrawNeeded());
  // Empties the mask, so that the same value after the stop can only come from the stop.
  host->manager->TakeDirtyLayers();
  control->StopForClose();
  EXPECT_EQ(host->frame.modes, (std::vector<bool>{true, false}));
  EXPECT_EQ(host->manager->DirtyLayerMask(), (1u << 2) | 1u);
}

TEST_F(SimulationControlTest, BreakpointsStopOnlyWhenSetDuringTheRun) {
  Icon(L"again")->SetBreakpoint(true);
  control->OnSimRun();
  // The program loops without end and would reach the icon well within this time, so silence means
  // that the stored breakpoint is ignored.
  EXPECT_FALSE(document.notices.WaitFor(bvsim::kNoticeHalted, 100));
  EXPECT_FALSE(control->IsPaused());
  // Set through the running context, the breakpoint on the same icon does halt the task.
  control->Context()->SetBreakpoint(Icon(L"again"), false, true);
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(control->IsPaused());
  EXPECT_EQ(control->Context()->CurrentIcon(), Icon(L"again"));
  EXPECT_TRUE(control->IsCommandEnabled(cmd::kRun));
}

TEST(RecorderSpeed, FromTheTimeScale) {
  struct Case {
    double scale;
    int32_t speed;
  };
  // A scale of zero or below has no meaning as a speed and gives the same answer as a scale of 1.
  const Case cases[] = {{1, 1}, {10, 0}, {0.1, 32768}, {0, 1}, {-3, 1}};
  for (const Case& c : cases) EXPECT_EQ(bvdoc::SimulationControl::RecorderSpeed(c.scale), c.speed) << c.scale;
}

}  // namespace
