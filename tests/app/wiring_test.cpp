// The composition root in the program's own link: after start-up every hook
// the program fills is filled, a hook left out is named by the start-up
// check, and what is installed is what the program uses. Both stages: the
// engine's, and the interface's on an interface application of its own.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expression/machine/services.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"
#include "ui/win/app.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"

namespace {

bvui::InterfaceApp& App() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  static bvui::InterfaceApp* app = new bvui::InterfaceApp(argc, argv);
  return *app;
}

// The folder of the linked program, which holds its language libraries.
std::wstring ProgramFolder() {
  const std::string program = BELVOR_PROGRAM_PATH;
  const std::string folder = program.substr(0, program.rfind('/') + 1);
  return std::wstring(folder.begin(), folder.end());
}

std::vector<std::string> NamesOf(const std::vector<bvapp::Hook>& hooks) {
  std::vector<std::string> names;
  for (const bvapp::Hook& hook : hooks) names.emplace_back(hook.name);
  return names;
}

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

TEST(InterfaceWiring, FillsEveryHookForItsLifetime) {
  ASSERT_EQ(bvapp::MissingHooks(bvapp::InterfaceHooks()), NamesOf(bvapp::InterfaceHooks()));
  {
    bvapp::InterfaceWiring wiring(App(), ProgramFolder());
    ASSERT_TRUE(wiring.LanguageInstalled());
    EXPECT_EQ(bvapp::MissingHooks(bvapp::InterfaceHooks()), std::vector<std::string>{});
    // Every text by id is the language library's.
    EXPECT_EQ(LoadStringText(txt::kBeginTitle), L"BEGIN");
    EXPECT_EQ(wiring.Languages().Code(), L"ENGB");
  }
  // What it replaced is back: here, nothing.
  EXPECT_EQ(bvapp::MissingHooks(bvapp::InterfaceHooks()), NamesOf(bvapp::InterfaceHooks()));
}

TEST(InterfaceWiring, AHookLeftOutIsNamed) {
  for (const bvapp::Hook& hook : bvapp::InterfaceHooks()) {
    bvapp::InterfaceWiring wiring(App(), ProgramFolder());
    ASSERT_TRUE(wiring.LanguageInstalled());
    hook.remove();
    EXPECT_EQ(bvapp::MissingHooks(bvapp::InterfaceHooks()), std::vector<std::string>{hook.name});
  }
}

}  // namespace
