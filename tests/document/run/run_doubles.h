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
  // Waits for the task's notice and handles everything queued up to it, as
  // the interface thread's pump does.
  bool Handle(uint32_t code) {
    std::vector<uint32_t> taken;
    if (!document.notices.WaitFor(code, 5000, &taken)) return false;
    for (uint32_t c : taken) control->OnNotice(c);
    return true;
  }
  int64_t Global(const wchar_t* name) {
    int64_t value = 0;
    EXPECT_TRUE(ReadGlobal(*control->Context(), name, value)) << name;
    return value;
  }

  ChecksDouble checks;
  ClockDouble clock;
  std::unique_ptr<RunHostDouble> host;
  std::unique_ptr<bvdoc::SimulationControl> control;
};

}  // namespace runtest
