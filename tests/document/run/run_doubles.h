// The fixture of the run's tests: the counter program of the flowchart
// doubles loaded, the host of support/runhost_doubles.h and the run's
// control over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/runhost_doubles.h"

namespace runtest {

// The counter program of the flowchart doubles: "Main" counts x by 1 and y
// by 2 for ever.
inline std::string CounterProgram() {
  std::string text;
  EXPECT_TRUE(RunHarness::ReadDataFile("counter.xml", text));
  return text;
}

// Waits for the task's notice `code` and hands everything queued up to it
// to the control, as the interface thread's pump does.
inline bool HandleNotices(RunHarness& harness, bvdoc::SimulationControl& control, uint32_t code) {
  std::vector<uint32_t> taken;
  if (!harness.document.notices.WaitFor(code, 5000, &taken)) return false;
  for (uint32_t c : taken) control.OnNotice(c);
  return true;
}

// A global of the run's program.
inline int64_t RunGlobal(bvdoc::SimulationControl& control, const wchar_t* name) {
  int64_t value = 0;
  EXPECT_TRUE(RunHarness::ReadGlobal(*control.Context(), name, value)) << name;
  return value;
}

class RunControlTest : public ::testing::Test, public RunHarness {
 protected:
  void SetUp() override {
    Install();
    std::string error;
    ASSERT_TRUE(LoadMacros(CounterProgram(), error)) << error;
    host = std::make_unique<RunHostDouble>(*this);
    control = std::make_unique<bvdoc::SimulationControl>(*host, checks, 600);
    control->SetClock(&clock);
  }
  void TearDown() override {
    control.reset();
    host.reset();
    Uninstall();
  }
  bool Handle(uint32_t code) { return HandleNotices(*this, *control, code); }
  int64_t Global(const wchar_t* name) { return RunGlobal(*control, name); }

  ChecksDouble checks;
  ClockDouble clock;
  std::unique_ptr<RunHostDouble> host;
  std::unique_ptr<bvdoc::SimulationControl> control;
};

}  // namespace runtest
