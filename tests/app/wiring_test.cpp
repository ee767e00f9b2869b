// The composition root in the program's own link: after start-up every hook
// the program fills is filled, a hook left out is named by the start-up
// check, and what is installed is what the program uses. All three stages:
// the engine's, the interface's on an interface application of its own, and
// the open document's on the example project.
#include "app/wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/convert.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/loadhost.h"
#include "components/model/treehost.h"
#include "document/pellmarkdoc.h"
#include "expression/machine/services.h"
#include "flowchart/icons/calculation.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/flowlineservices.h"
#include "flowchart/model/modelservices.h"
#include "project/package/scadapackage.h"
#include "ui/shell/pellmarkapp.h"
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
    // Keys and window errors go to the application's handling.
    EXPECT_EQ(bvui::CurrentKeyFilter(), &bvshell::ApplicationKeyFilter);
    EXPECT_EQ(bvui::CurrentWindowErrorHandler(), &bvshell::ApplicationWindowError);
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

// The start-up order: the message hooks come once the application asks for
// them (its main window is up), and go when it says so.
TEST(InterfaceWiring, StepByStepInstallsTheMessageHooksWhenAsked) {
  bvapp::InterfaceWiring wiring(App(), ProgramFolder(), bvapp::InterfaceWiring::Steps::kStepByStep);
  EXPECT_EQ(bvui::CurrentKeyFilter(), nullptr);
  EXPECT_EQ(bvui::CurrentWindowErrorHandler(), nullptr);
  wiring.InstallMessageHooks();
  EXPECT_EQ(bvui::CurrentKeyFilter(), &bvshell::ApplicationKeyFilter);
  EXPECT_EQ(bvui::CurrentWindowErrorHandler(), &bvshell::ApplicationWindowError);
  wiring.RemoveMessageHooks();
  EXPECT_EQ(bvui::CurrentKeyFilter(), nullptr);
  EXPECT_EQ(bvui::CurrentWindowErrorHandler(), nullptr);
}

const std::vector<std::string> kPackageHooks = {"ScadaPackage::SetCurrent", "ScadaPackage::SetRegistered"};

// A document of the program on the example project.
class DocumentWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    bvapp::InstallProgramServices();
    ASSERT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), NamesOf(bvapp::DocumentHooks()));
  }
  static bool Open(CPellmarkDoc& doc) { return doc.OnOpenDocument(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE)); }
};

TEST_F(DocumentWiring, AnOpenProjectFillsEveryHookUntilTheDocumentEnds) {
  {
    CPellmarkDoc doc(bvdoc::DocumentParts{});
    // The package's hooks wait for a project.
    EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), kPackageHooks);
    ASSERT_TRUE(Open(doc));
    EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), std::vector<std::string>{});
    // What is installed is the document's: its manager everywhere, and a
    // component made now reaches that manager.
    BvCmpntMan* manager = GetCmpntMan();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(static_cast<bve::ComponentTree*>(manager), doc.GetComponentTree());
    EXPECT_EQ(bve::GetServices().components.Load(), doc.GetComponentTree());
    EXPECT_EQ(bvcmp::CurrentTreeHost(), manager);
    EXPECT_EQ(bvflow::GetModelServices().document.Load(), &doc);
    EXPECT_EQ(ScadaPackage::Current(), ScadaPackage::Registered());
    BvCmpnt made;
    EXPECT_EQ(made.Host(), manager);
    // Closed, the project's package goes; the document's hooks stay.
    doc.OnCloseDocument();
    EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), kPackageHooks);
  }
  // What it replaced is back: here, nothing.
  EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), NamesOf(bvapp::DocumentHooks()));
}

TEST_F(DocumentWiring, AHookLeftOutIsNamed) {
  for (const bvapp::Hook& hook : bvapp::DocumentHooks()) {
    SCOPED_TRACE(hook.name);
    CPellmarkDoc doc(bvdoc::DocumentParts{});
    ASSERT_TRUE(Open(doc));
    hook.remove();
    EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), std::vector<std::string>{hook.name});
  }
  EXPECT_EQ(bvapp::MissingHooks(bvapp::DocumentHooks()), NamesOf(bvapp::DocumentHooks()));
}

}  // namespace
