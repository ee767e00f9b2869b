// belvor-scada: opens a project package and runs it as a live control panel.
#include <cstdio>
#include <cstring>

#include "base/folders/version.h"
#include "tasks/taskman.h"
#include "base/text/convert.h"

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "Usage: belvor-scada [options] [project.bscada]\n"
               "\n"
               "Opens a project package and runs it as a live control panel.\n"
               "\n"
               "Options:\n"
               "  -ate FILE        run the test script FILE\n"
               "  -atearg TEXT     add TEXT to the test script's arguments\n"
               "  -atevar NAME=V   define a test script variable\n"
               "  --help           show this text\n"
               "  --version        show the version\n"
               "\n"
               "Opening packages is not available in this build yet.\n");
}

}  // namespace

int main(int argc, char** argv) {
  RegisterMainThread();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", Utf16ToUtf8(BuildVersionText()).c_str());
      return 0;
    }
  }
  std::printf("%s\n\n", Utf16ToUtf8(BuildVersionText()).c_str());
  PrintUsage(stdout);
  return 0;
}
