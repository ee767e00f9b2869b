// belvor-scada: opens a project package and runs it as a live control panel.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "base/folders/directoryman.h"
#include "base/folders/version.h"
#include "base/text/convert.h"
#include "components/model/treewait.h"
#include "document/pellmarkdoc.h"
#include "platform/sys/host.h"
#include "platform/sys/signals.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"
#include "tasks/taskman.h"
#include "tasks/watchdog.h"
#include "ui/shell/commandline.h"
#include "ui/shell/pellmarkapp.h"
#include "ui/win/app.h"
#include "uiseam/scriptlog.h"

namespace {

// Lists only the options that main() reads.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: belvor-scada [options] [project.bscada]\n"
               "\n"
               "Opens a project package and runs it as a live control panel; without a\n"
               "project it asks for one.\n"
               "\n"
               "Options:\n"
               "  --help           show this text\n"
               "  --version        show the version\n"
               "  --log <file>     append what the program tells the user (its message\n"
               "                   boxes, the run's state) to the file, one line each\n"
               "\n"
               "Switches of automated test runs are read and not used: -ate <script>,\n"
               "-atearg <text>, -atevar <name> <value>.\n");
}

// The exit code of a program that is not wired completely.
constexpr int kExitNotWired = 70;
// The exit code of a start-up that ended early (no language library, the
// named project did not open).
constexpr int kExitStartUpFailed = 1;
constexpr int kExitUsage = 2;

// True when every hook of the stage is filled; else names each empty one.
bool CheckWired(const std::vector<std::string>& missing) {
  for (const std::string& name : missing)
    std::fprintf(stderr, "belvor-scada: nothing is installed in %s\n", name.c_str());
  return missing.empty();
}

}  // namespace

int main(int argc, char** argv) {
  bvsys::UseOneHeapArena();
  bvsys::MapLargeBlocks();
  // The application's lines of a crash report, before anything can crash.
  bvshell::InstallAppCrashInfo();
  // Requests to end (SIGTERM, SIGINT, SIGHUP) close the main window; they
  // are blocked before any other thread starts.
  const int end_requests = bvsys::OpenEndRequestDescriptor();
  // The hang watchdog, and the watch that starts the exit watchdog on the
  // first request to end, whatever holds the interface thread up.
  StartWatchdog();
  StartEndRequestWatch(end_requests);
  struct StopWatches {
    ~StopWatches() {
      StopEndRequestWatch();
      StopWatchdog();
    }
  } stop_watches;
  RegisterMainThread();
  // This thread, the interface's, waits for the component tree within a
  // bound: a macro that runs long does not stop the window.
  bvcmp::TreeWaitBoundScope interface_waits(bvcmp::kInterfaceTreeWaitMs);
  bvapp::InstallProgramServices();
  if (!CheckWired(bvapp::MissingHooks())) return kExitNotWired;
  const std::string version = Utf16ToUtf8(BuildVersionText());
  std::vector<std::wstring> words;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", version.c_str());
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--log") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "belvor-scada: --log needs a file\n\n");
        PrintUsage(stderr);
        return kExitUsage;
      }
      if (!AteOpenLogFile(argv[++i])) {
        std::fprintf(stderr, "belvor-scada: cannot write the log \"%s\"\n", argv[i]);
        return kExitUsage;
      }
      continue;
    }
    words.push_back(Utf8ToUtf16(argv[i]));
  }
  bvshell::QuorvantCommands commands;
  commands.Parse(words);
  if (!commands.UnknownSwitches().empty()) {
    std::fprintf(stderr, "belvor-scada: unknown option \"-%s\"\n\n",
                 Utf16ToUtf8(commands.UnknownSwitches().front()).c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  // The interface: the user's profile, the interface application on this
  // thread, and its stage of the wiring, whose steps the application takes
  // in its order.
  bvprofile::SelectApplicationProfile(bvprofile::ApplicationProfileKey());
  bvui::InterfaceApp app(argc, argv);
  bvapp::InterfaceWiring interface_stage(app, GetAppDir(), bvapp::InterfaceWiring::Steps::kStepByStep);
  bvshell::CPellmarkApp::Setup setup;
  setup.executablePath = bvsys::ExecutablePath();
  setup.arguments.assign(argv, argv + argc);
  setup.deviceRoot = Utf16ToUtf8(CDirectoryMan::Instance().GetDataFolder());
  setup.options = &interface_stage.OptionsDialogs();
  int code = kExitStartUpFailed;
  {
    bvshell::CPellmarkApp shell(app, interface_stage, std::move(setup));
    shell.CloseOnEndRequest(end_requests);
    if (!shell.InitInstance(words)) {
      // The user saw why; a command line is told as well.
      if (!shell.StartupFailure().empty()) {
        std::wstring why = shell.StartupFailure();
        std::replace(why.begin(), why.end(), L'\r', L' ');
        std::replace(why.begin(), why.end(), L'\n', L' ');
        std::fprintf(stderr, "belvor-scada: cannot open %s\n", Utf16ToUtf8(why).c_str());
      }
      shell.ExitInstance();
      return kExitStartUpFailed;
    }
    if (!CheckWired(bvapp::MissingHooks(bvapp::InterfaceHooks()))) return kExitNotWired;
    // The open document's stage, once a project is open.
    if (const CPellmarkDoc* doc = shell.GetProjectDoc(); doc && !doc->GetPathName().empty()) {
      if (!CheckWired(bvapp::MissingHooks(bvapp::DocumentHooks()))) return kExitNotWired;
      std::printf("belvor-scada: opened %s\n", Utf16ToUtf8(doc->GetPathName()).c_str());
    }
    std::printf("belvor-scada: started\n");
    std::fflush(stdout);
    code = shell.Run();
    shell.ExitInstance();
  }
  return code;
}
