// Running the Lua 5.4 tools that benchmarks compare against: a script run by
// the lua5.4 interpreter, and luac5.4 -p (parse and compile without writing)
// on a file.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

extern char** environ;

namespace benchlua {

// A script written to a temporary file for the life of the object.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& body) {
    char path[] = "/tmp/belvor_bench_luaXXXXXX.lua";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return;
    close(fd);
    m_path = path;
    std::ofstream(m_path, std::ios::binary) << body;
  }
  ~ScriptFile() {
    if (!m_path.empty()) std::remove(m_path.c_str());
  }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// Runs the script with lua5.4 and returns the wall time in seconds, its
// process start-up included; `output` gets the start of what it printed.
// Negative when the interpreter cannot be run or fails.
inline double RunLuaScript(const ScriptFile& script, std::string& output) {
  if (script.Path().empty()) return -1;
  const std::string cmd = "lua5.4 " + script.Path();
  const auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char out[64] = {};
  const size_t n = fread(out, 1, sizeof(out) - 1, p);
  const int rc = pclose(p);
  const auto t1 = std::chrono::steady_clock::now();
  output.assign(out, n);
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// Runs luac5.4 -p on the file; true when it exits with 0.
inline bool RunLuacParse(const std::string& path) {
  char program[] = "luac5.4";
  char parseOnly[] = "-p";
  std::string file = path;
  char* argv[] = {program, parseOnly, file.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace benchlua
