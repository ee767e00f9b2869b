// belvor-scada: opens a project package and runs it as a live control panel.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "base/folders/directoryman.h"
#include "base/folders/version.h"
#include "base/text/convert.h"
#include "settings/profile/profilepaths.h"
#include "settings/profile/profilestore.h"
#include "tasks/taskman.h"
#include "ui/win/app.h"

namespace {

// Lists only the options that main() reads.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: belvor-scada [options] [project.bscada]\n"
               "\n"
               "Opens a project package and runs it as a live control panel.\n"
               "\n"
               "Options:\n"
               "  --help           show this text\n"
               "  --version        show the version\n"
               "\n"
               "Opening packages is not available in this build yet.\n");
}

// The exit code of a program that is not wired completely.
constexpr int kExitNotWired = 70;
// The exit code of a start-up that could not load the interface's texts.
constexpr int kExitNoLanguage = 1;

// True when every hook of the stage is filled; else names each empty one.
bool CheckWired(const std::vector<std::string>& missing) {
  for (const std::string& name : missing)
    std::fprintf(stderr, "belvor-scada: nothing is installed in %s\n", name.c_str());
  return missing.empty();
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMainThread();
  bvapp::InstallProgramServices();
  if (!CheckWired(bvapp::MissingHooks())) return kExitNotWired;
  const std::string version = Utf16ToUtf8(BuildVersionText());
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s\n", version.c_str());
      return 0;
    }
    if (std::strcmp(arg, "--help") == 0) {
      PrintUsage(stdout);
      return 0;
    }
    if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "belvor-scada: unknown option \"%s\"\n\n", arg);
      PrintUsage(stderr);
      return 2;
    }
  }
  // The interface: the user's profile, the interface application on this
  // thread, and its stage of the wiring.
  bvprofile::SelectApplicationProfile(bvprofile::ApplicationProfileKey());
  bvui::InterfaceApp app(argc, argv);
  bvapp::InterfaceWiring interface_stage(app, GetAppDir());
  if (!interface_stage.LanguageInstalled()) return kExitNoLanguage;
  if (!CheckWired(bvapp::MissingHooks(bvapp::InterfaceHooks()))) return kExitNotWired;

  std::printf("%s\n\n", version.c_str());
  PrintUsage(stdout);
  return 0;
}
