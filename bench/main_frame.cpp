// The main frame with the example project, in one process on the offscreen
// platform: the time from the open command to the main window showing the
// project's panes (the package read, the panes made, the panel hosted), and
// the interface thread's processor time per second of wall time while the
// project's simulation runs and nobody touches the program.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/text/convert.h"
#include "document/engineservices.h"
#include "document/pellmarkdoc.h"
#include "settings/profile/profilestore.h"
#include "ui/language/library.h"
#include "ui/shell/mainframe.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/app.h"
#include "uiseam/appmessagebox.h"

namespace {

class EnglishOnly : public bvshell::StartupEnvironment {
 public:
  bool InstallLanguage() override {
    const bvui::ResourceModule* module =
        bvui::LoadResourceModule(std::string(BELVOR_LANGUAGES_DIR) + "/QuorENGB.res");
    bvui::SetResourceModule(module);
    return module != nullptr;
  }
  void ApplyTheme() override {}
  void LanguageSettings() override {}
};

// One interface application, a profile and the shell, for the whole run.
struct Shell {
  // The engine's services the program fills at start-up: the example's
  // program compiles its API calls.
  bvdoc::ScopedEngineServices engine;
  Shell() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char pattern[] = "/tmp/belvor-bench-frame-XXXXXX";
    folder = mkdtemp(pattern) ? pattern : "/tmp";
    bvprofile::SelectProfile(
        bvprofile::ProfileStore::Open(folder + "/registry.xml", bvprofile::ProfileStore::Access::ReadWrite));
    static int argc = 1;
    static char name[] = "bench_main_frame";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<bvui::InterfaceApp>(argc, argv);
    SetMessageBoxBackend(&boxes);
    bvshell::CPellmarkApp::Setup setup;
    setup.showSplash = false;
    setup.dataFolder = folder;
    setup.deviceRoot = folder;
    shell = std::make_unique<bvshell::CPellmarkApp>(*app, environment, std::move(setup));
    ready = shell->InitInstance({});
  }
  ~Shell() {
    shell.reset();
    bvprofile::SelectProfile(nullptr);
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  HeadlessMessageBox boxes;
  EnglishOnly environment;
  std::unique_ptr<bvui::InterfaceApp> app;
  std::unique_ptr<bvshell::CPellmarkApp> shell;
  bool ready = false;
};

Shell& TheShell() {
  static Shell* shell = new Shell();
  return *shell;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_OpenToPanesShown(benchmark::State& state) {
  Shell& shell = TheShell();
  if (!shell.ready) {
    state.SkipWithError("the shell did not start");
    return;
  }
  const std::wstring tank = Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    shell.shell->OpenDocumentFile(tank);
    bvshell::CMainFrame& frame = *shell.shell->GetMainWnd();
    QCoreApplication::processEvents();
    if (!frame.PanelHost() || !frame.PanelHost()->IsWindowVisible()) {
      state.SkipWithError("the project's panel is not shown");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_OpenToPanesShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_IdleCostWhileRunning(benchmark::State& state) {
  Shell& shell = TheShell();
  if (!shell.ready || !shell.shell->OpenDocumentFile(Utf8ToUtf16(BELVOR_EXAMPLE_PACKAGE))) {
    state.SkipWithError("the example did not open");
    return;
  }
  CPellmarkDoc* doc = shell.shell->GetProjectDoc();
  shell.shell->GetMainWnd()->SendMessage(WM_COMMAND, 9679);
  QElapsedTimer wait;
  wait.start();
  while (!doc->IsRunning() && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!doc->IsRunning()) {
    state.SkipWithError("the simulation did not start");
    return;
  }
  double share = 0;
  for (auto _ : state) {
    const double cpu = ThreadSeconds();
    QElapsedTimer wall;
    wall.start();
    // A second of the real event loop: it blocks while there is nothing to
    // do, as the program's own loop does. (processEvents with a time limit
    // returns at once when no event is pending, so looping on it would
    // measure the loop itself.)
    QEventLoop second;
    QTimer::singleShot(1000, &second, &QEventLoop::quit);
    second.exec();
    const double spent = ThreadSeconds() - cpu;
    share = spent / (wall.nsecsElapsed() / 1e9);
    state.SetIterationTime(spent);
  }
  state.counters["core_percent"] = share * 100;
  doc->StopSimulation();
  shell.shell->GetMainWnd()->WaitForSimulationStop();
}
BENCHMARK(BM_IdleCostWhileRunning)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
