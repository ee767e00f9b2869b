// The program's command line: what --help lists is what it reads, and a start
// without options passes the start-up checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/process.h"

namespace {

struct ProgramRun {
  int exit_code;
  std::string output;
};

// `environment`: "NAME=value" entries the program gets in place of the
// test's own of those names.
ProgramRun RunProgram(std::vector<std::string> args, const std::vector<std::string>& environment = {}) {
  bvsys::SpawnOptions options;
  options.argv = {BELVOR_PROGRAM_PATH};
  if (!environment.empty()) {
    options.environment = environment;
    for (const std::string& entry : bvsys::CurrentEnvironment()) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& own : environment) replaced = replaced || own.starts_with(name);
      if (!replaced) options.environment.push_back(entry);
    }
    options.inherit_environment = false;
  }
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.pipe_output = true;
  int error = 0;
  auto process = bvsys::Process::Spawn(options, &error);
  EXPECT_TRUE(process) << error;
  if (!process) return {-1, {}};
  ProgramRun run{-1, {}};
  std::string piece;
  for (;;) {
    const auto state = process->ReadOutput(piece, 100);
    if (state == bvsys::Process::Output::kEnded) break;
    if (state == bvsys::Process::Output::kData) run.output += piece;
  }
  process->WaitEnd(10000);
  run.exit_code = process->ExitCode();
  return run;
}

TEST(CommandLine, HelpListsOnlyTheOptionsThatAreRead) {
  const ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--help"), std::string::npos);
  EXPECT_NE(help.output.find("--version"), std::string::npos);
  // Every option listed is one the program reads: none is refused.
  size_t at = 0;
  int listed = 0;
  while ((at = help.output.find("\n  -", at)) != std::string::npos) {
    const size_t begin = at + 3;
    const std::string option = help.output.substr(begin, help.output.find(' ', begin) - begin);
    EXPECT_EQ(RunProgram({option}).exit_code, 0) << option;
    ++listed;
    at = begin;
  }
  EXPECT_EQ(listed, 2);
}

// Without an option the program starts its interface (offscreen here, its
// profile in a folder of the test's own) and passes both start-up checks.
TEST(CommandLine, StartUpWiresTheProgram) {
  char folder[] = "/tmp/belvor-app-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const ProgramRun run =
      RunProgram({}, {std::string("BELVOR_REGISTRY_DIR=") + folder, "QT_QPA_PLATFORM=offscreen"});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("nothing is installed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Belvor SCADA"), std::string::npos) << run.output;
}

TEST(CommandLine, UnknownOptionsAreRefused) {
  const ProgramRun run = RunProgram({"-ate", "script.txt"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("unknown option \"-ate\""), std::string::npos);
}

}  // namespace
