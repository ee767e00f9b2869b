// The composition root in the program's own link: after start-up every hook
// the program fills is filled, a hook left out is named by the start-up
// check, and what is installed is what the program uses.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"

namespace {

TEST(ProgramWiring, StartUpFillsEveryHook) {
  bvapp::InstallProgramServices();
  EXPECT_EQ(bvapp::MissingHooks(), std::vector<std::string>{});
  ASSERT_FALSE(bvapp::ProgramHooks().empty());
}

TEST(ProgramWiring, AHookLeftOutIsNamed) {
  for (const bvapp::Hook& hook : bvapp::ProgramHooks()) {
    bvapp::InstallProgramServices();
    hook.remove();
    EXPECT_EQ(bvapp::MissingHooks(), std::vector<std::string>{hook.name});
  }
  bvapp::InstallProgramServices();
  EXPECT_EQ(bvapp::MissingHooks(), std::vector<std::string>{});
}

// The name searches of a flowline go through the usage scans the program
// installs: without them they would find nothing.
TEST(ProgramWiring, FlowlineSearchesFindTheNamesIconsUse) {
  bvapp::InstallProgramServices();
  PMFlowline macro;
  auto* calculation = new PMCalculationCmd(L"count = level + 1");
  macro.Append(calculation);
  PMFlowline* where = nullptr;
  PMCommand* icon = nullptr;
  EXPECT_TRUE(macro.UsesName(L"level", nullptr, where, icon, {0, true, true}, false));
  EXPECT_EQ(icon, calculation);
  EXPECT_EQ(where, &macro);
  EXPECT_FALSE(macro.UsesName(L"speed", nullptr, where, icon, {0, true, true}, false));
}

}  // namespace
