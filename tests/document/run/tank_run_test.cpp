// The example project run headless from its package: the package is opened
// with the loader, its program (variables and macros of the project
// archive) becomes the run's program, and the run is started, stopped at a
// breakpoint set while it runs, resumed, paused and stopped, as a user runs
// it. The engine's services are the program's own; the panel is a double
// without the example's components, so the program's calls find no tank.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "archive/archive.h"
#include "document/engineservices.h"
#include "document/run/run_doubles.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "project/package/packageloader.h"
#include "project/package/scadapackage.h"
#include "services/dll/dllfiles.h"

namespace {

class TankRunTest : public ::testing::Test, public runtest::RunHarness {
 protected:
  void SetUp() override {
    Install();
    panel.vars.clear();
    folder = std::filesystem::temp_directory_path() / ("bvrun-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "libs");
    PrivateLibraryFolder::SetPath((folder / "libs").string());
    ScadaPackage::SetAppVersionNumber(65536);
    package = std::make_unique<ScadaPackage>();
    ScadaPackage::SetCurrent(package.get());
    ScadaPackageLoader loader(L"" BELVOR_EXAMPLE_PACKAGE);
    ASSERT_TRUE(loader.Run()) << loader.Error();
    ASSERT_NO_FATAL_FAILURE(ReadProgram());
    host = std::make_unique<runtest::RunHostDouble>(*this);
    probe = host->AddProbe("tank");
    for (const char* name : {"Start", "Pause", "Resume", "Stop"}) host->Bind(probe, "Simulation", name);
    control = std::make_unique<bvdoc::SimulationControl>(*host, checks);
  }
  void TearDown() override {
    control.reset();
    host.reset();
    ScadaPackage::SetCurrent(nullptr);
    package.reset();
    PrivateLibraryFolder::SetPath("");
    std::filesystem::remove_all(folder);
    Uninstall();
  }
  // The project's variables and macros, read from the package's project
  // archive.
  void ReadProgram() {
    CMemFile* file = nullptr;
    ASSERT_TRUE(package->GetProjectData(file));
    CBvArchive project(file);
    ASSERT_NE(project.GetXMLTree(), nullptr) << project.GetLoadError();
    CBvArchiveBlock document(project, "document");
    ASSERT_TRUE(document.IsOpen());
    {
      CBvArchiveBlock variables(project, "variables");
      while (project.HasBlock("def")) {
        CBvArchiveBlock def(project, "def");
        panel.AddVar(project.ReadAttributeText(L"name").c_str());
        panel.vars.back().initial.integer = std::stoll(project.ReadAttributeText(L"usrinit", "0"));
      }
    }
    while (project.HasBlock("flowline")) {
      CBvArchiveObj* obj = project.LoadObject(L"flowline", "flowline");
      auto* macro = dynamic_cast<PMFlowline*>(obj);
      ASSERT_NE(macro, nullptr);
      panel.macros.emplace_back(macro);
    }
    ASSERT_FALSE(panel.macros.empty());
  }
  bool Handle(uint32_t code) { return runtest::HandleNotices(*this, *control, code); }
  int64_t Global(const wchar_t* name) { return runtest::RunGlobal(*control, name); }

  bvdoc::ScopedEngineServices engine;
  std::filesystem::path folder;
  std::unique_ptr<ScadaPackage> package;
  runtest::ChecksDouble checks;
  std::unique_ptr<runtest::RunHostDouble> host;
  std::unique_ptr<bvdoc::SimulationControl> control;
  cmpnttest::RecordingCmpnt* probe = nullptr;
};

TEST_F(TankRunTest, RunsPausesResumesAndStops) {
  // A breakpoint stored in the project does not stop the starting run.
  Icon(L"Drain and count")->SetBreakpoint(true);
  control->OnSimRun();
  ASSERT_TRUE(control->IsRunning());
  // One set during the run stops it once the tank is full.
  control->Context()->SetBreakpoint(Icon(L"Drain and count"), false, true);
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_TRUE(control->IsPaused());
  EXPECT_EQ(control->Context()->CurrentIcon(), Icon(L"Drain and count"));
  EXPECT_EQ(Global(L"level"), 100);
  const int64_t cycles = Global(L"cycles");
  control->Context()->SetBreakpoint(Icon(L"Drain and count"), false, false);

  // Let go, then paused by the user: the program goes on from there.
  control->OnSimRun();
  control->PauseSimulation();
  ASSERT_TRUE(Handle(bvsim::kNoticeHalted));
  EXPECT_GE(Global(L"cycles"), cycles);
  EXPECT_EQ(Global(L"level") % 10, 0);

  control->StopForClose();
  EXPECT_FALSE(control->IsRunning());
  EXPECT_EQ(control->Context(), nullptr);
  EXPECT_TRUE(control->Task().IsBetweenRuns());
  ASSERT_TRUE(host->recorder.WaitFor(5));
  EXPECT_EQ(host->recorder.Names(),
            (std::vector<std::string>{"tank.Simulation.Start", "tank.Simulation.Pause", "tank.Simulation.Resume",
                                      "tank.Simulation.Pause", "tank.Simulation.Stop"}));
}

}  // namespace
