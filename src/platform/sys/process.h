// Child processes started from an argument vector, with optional pipes.
//
// A child is never started through a shell text: the program and each of its
// arguments are passed as they are. Its pipes are the only descriptors it
// inherits besides those it is given for standard input, output and error
// (every other descriptor is closed in the child), and the parent's ends of
// the pipes are close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bvsys {

struct SpawnOptions {
  // argv[0] is the program: a path, or a bare name looked up in PATH.
  std::vector<std::string> argv;
  // Working directory of the child; empty: the parent's.
  std::string working_dir;
  // The child's environment as "NAME=value" entries; with
  // `inherit_environment` the parent's is used instead.
  std::vector<std::string> environment;
  bool inherit_environment = true;
  // Standard input from a pipe the parent writes (else /dev/null).
  bool pipe_input = false;
  // Standard output and standard error into one pipe the parent reads
  // (else both are inherited from the parent).
  bool pipe_output = false;
};

// A pipe that cannot be made is left unconnected (the child's side then
// reads or writes /dev/null) and its errno is reported here.
struct SpawnPipeErrors {
  int input = 0;
  int output = 0;
};

class Process {
 public:
  // Starts the child in a process group of its own. Returns null and sets
  // `error` (an errno value) when it cannot be started.
  static std::unique_ptr<Process> Spawn(const SpawnOptions& options, int* error,
                                        SpawnPipeErrors* pipe_errors = nullptr);

  // Kills a child that is still running and closes the pipes.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // Parent ends of the pipes, -1 when there is none.
  int InputFd() const { return input_fd_; }
  int OutputFd() const { return output_fd_; }
  void CloseInput();
  void CloseOutput();

  // Takes what the child has written to its output pipe: waits at most
  // `wait_ms` milliseconds for something to arrive and reads up to
  // `max_bytes` of it into `out` (replacing its contents).
  enum class Output {
    kData,     // `out` holds the bytes read
    kNothing,  // nothing arrived in time
    kEnded,    // the pipe is closed, broken or was never made: no more output
  };
  Output ReadOutput(std::string& out, uint32_t wait_ms, size_t max_bytes = 65536);

  // True once the child has ended (collects its status without waiting).
  bool Ended();
  // Waits at most `ms` milliseconds for the end (0xFFFFFFFF: no limit).
  bool WaitEnd(uint32_t ms);
  // Kills the child and its process group when it is still running; its
  // exit code then reads 255.
  void Terminate();
  // Exit status of an ended child: its exit code, 255 when it was
  // terminated, 128 + the signal when a signal ended it; -1 while running.
  int ExitCode() const { return exit_code_; }
  // Lets the child run on by itself: the object forgets it (its end is
  // collected in the background) and closes the pipes.
  void Release();

 private:
  Process() = default;

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

// The text of an errno value, or "*Unknown error*" when the system has none.
std::string SystemErrorText(int error);

// This process's environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();

// The files that some process of this user has mapped into its memory (its
// program and the shared objects it loaded), as absolute paths.
std::vector<std::string> FilesMappedByProcesses();

// Ends this process at once with `code`: no exit handlers, no flushing.
[[noreturn]] void ExitNow(int code);

}  // namespace bvsys
