// The program's command line: what --help lists is what it reads; a start
// on the example project passes the start-up checks, opens it, and ends by
// itself when asked to as a desktop session asks (SIGTERM closes the main
// window).
#include <gtest/gtest.h>
#include <signal.h>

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
// test's own of those names. Once the output holds `end_after` (when given),
// the program is asked to end.
ProgramRun RunProgram(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                      const std::string& end_after = {}) {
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
  bool asked = false;
  for (;;) {
    const auto state = process->ReadOutput(piece, 100);
    if (state == bvsys::Process::Output::kEnded) break;
    if (state == bvsys::Process::Output::kData) run.output += piece;
    if (!asked && !end_after.empty() && run.output.find(end_after) != std::string::npos) {
      asked = true;
      ::kill(process->Pid(), SIGTERM);
    }
  }
  process->WaitEnd(30000);
  run.exit_code = process->ExitCode();
  return run;
}

TEST(CommandLine, HelpListsOnlyTheOptionsThatAreRead) {
  const ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("--help"), std::string::npos);
  EXPECT_NE(help.output.find("--version"), std::string::npos);
  // Every option listed is one the program reads: none is refused. One that
  // takes a value ("<...>" after it) is given one, and the program asked
  // for its version after it.
  const std::string value = std::filesystem::temp_directory_path() / "belvor-help-option.txt";
  size_t at = 0;
  int listed = 0;
  while ((at = help.output.find("\n  -", at)) != std::string::npos) {
    const size_t begin = at + 3;
    const size_t end = help.output.find(' ', begin);
    const std::string option = help.output.substr(begin, end - begin);
    const bool takesValue = help.output.compare(end, 2, " <") == 0;
    const std::vector<std::string> args =
        takesValue ? std::vector<std::string>{option, value, "--version"} : std::vector<std::string>{option};
    EXPECT_EQ(RunProgram(args).exit_code, 0) << option;
    ++listed;
    at = begin;
  }
  std::filesystem::remove(value);
  EXPECT_EQ(listed, 3);
}

// A folder of the test's own for the program's profile, removed at the end.
struct ProfileFolder {
  ProfileFolder() { EXPECT_NE(mkdtemp(path), nullptr); }
  ~ProfileFolder() { std::filesystem::remove_all(path); }
  std::string Variable() const { return std::string("BELVOR_REGISTRY_DIR=") + path; }
  char path[32] = "/tmp/belvor-app-XXXXXX";
};

// The example project: the interface starts (offscreen), both start-up
// checks pass, the project opens through the template, and the program
// shuts down by itself with 0 when asked to end.
TEST(CommandLine, OpensTheExampleAndEndsWhenAsked) {
  ProfileFolder profile;
  const ProgramRun run =
      RunProgram({BELVOR_EXAMPLE_PACKAGE}, {profile.Variable(), "QT_QPA_PLATFORM=offscreen"}, "opened");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find("nothing is installed"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(std::string("opened ") + BELVOR_EXAMPLE_PACKAGE), std::string::npos) << run.output;
}

TEST(CommandLine, UnknownOptionsAreRefused) {
  const ProgramRun run = RunProgram({"-bogus", "script.txt"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("unknown option \"-bogus\""), std::string::npos);
}

}  // namespace
