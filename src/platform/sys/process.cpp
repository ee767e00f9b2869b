/*
 * Starts child processes, reads their output and makes sure their exit status is collected. Spawn
 * yields an object owning the child's pid and the parent's pipe ends; from then on Ended,
 * Terminate or Release decides who collects the status. A pid may be reused once its status has
 * been collected, so ended_ is checked before a signal is sent. The rest answers questions about
 * processes, the environment and error numbers through the C library and /proc.
 */
#include "platform/sys/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "platform/sys/clock.h"
#include "platform/sys/folders.h"

extern char** environ;

namespace bvsys {

namespace {

// Resets the caller's variable to -1, so a second call does nothing and cannot close an unrelated
// file that got the same number.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// Maps a wait status to one number: an exit with 3 gives 3, death by SIGTERM (15) gives 143.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::unique_ptr<Process> Process::Spawn(const SpawnOptions& options, int* error,
                                        SpawnPipeErrors* pipe_errors) {
  // Local targets replace null output pointers, so the code below can write to them without
  // testing.
  SpawnPipeErrors no_report;
  if (!pipe_errors) pipe_errors = &no_report;
  *pipe_errors = {};
  int unused;
  if (!error) error = &unused;
  *error = 0;
  if (options.argv.empty() || options.argv[0].empty()) {
    *error = ENOENT;
    return nullptr;
  }

  // Pipes: both ends close-on-exec; the child's ends become its standard
  // descriptors through dup2, which clears the flag on the copies only.
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  auto close_all = [&] {
    CloseFd(in_pipe[0]);
    CloseFd(in_pipe[1]);
    CloseFd(out_pipe[0]);
    CloseFd(out_pipe[1]);
  };
  // A failed pipe does not stop the start: its errno is reported, the ends stay -1, and the child
  // gets /dev/null below.
  if (options.pipe_input && ::pipe2(in_pipe, O_CLOEXEC) != 0) {
    pipe_errors->input = errno;
    in_pipe[0] = in_pipe[1] = -1;
  }
  if (options.pipe_output && ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    pipe_errors->output = errno;
    out_pipe[0] = out_pipe[1] = -1;
  }

  // The child runs these actions in the order they are added. The dup2 steps must precede the
  // close from 3 upwards, or the pipe ends would be gone before they were copied.
  FileActions fa;
  if (in_pipe[0] >= 0) {
    posix_spawn_file_actions_adddup2(&fa.actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_pipe[1] >= 0) {
    posix_spawn_file_actions_adddup2(&fa.actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa.actions, out_pipe[1], 2);
  } else if (options.pipe_output) {
    posix_spawn_file_actions_addopen(&fa.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa.actions, 1, 2);
  }
  // Nothing but the standard descriptors reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  // The directory changes before the program is executed, so a relative path such as "./tool" in
  // argv[0] is looked up from working_dir.
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&fa.actions, options.working_dir.c_str());

  SpawnAttr sa;
  // Blocked and ignored signals would otherwise carry over into the new program; the child starts
  // with none blocked and default handling.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigfillset(&default_signals);
  posix_spawnattr_setsigmask(&sa.attr, &no_signals);
  posix_spawnattr_setsigdefault(&sa.attr, &default_signals);
  // Group 0 means a new group whose id is the child's pid, which is what lets Terminate signal the
  // whole group.
  posix_spawnattr_setpgroup(&sa.attr, 0);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // The pointers refer to the strings in `options`, which outlive the spawn call.
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (!options.inherit_environment) {
    for (const std::string& e : options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  const bool search = options.argv[0].find('/') == std::string::npos;
  // These calls return the error number directly and do not report it through errno.
  const int rc = search ? ::posix_spawnp(&pid, argv[0], &fa.actions, &sa.attr, argv.data(), env)
                        : ::posix_spawn(&pid, argv[0], &fa.actions, &sa.attr, argv.data(), env);
  if (rc != 0) {
    *error = rc;
    close_all();
    return nullptr;
  }

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  // The parent must drop the child's ends: while it held the write end of the output pipe itself,
  // reading would never reach the end.
  CloseFd(in_pipe[0]);
  CloseFd(out_pipe[1]);
  p->input_fd_ = in_pipe[1];
  p->output_fd_ = out_pipe[0];
  return p;
}

Process::~Process() {
  Terminate();
  CloseInput();
  CloseOutput();
}

void Process::CloseInput() { CloseFd(input_fd_); }
void Process::CloseOutput() { CloseFd(output_fd_); }

Process::Output Process::ReadOutput(std::string& out, uint32_t wait_ms, size_t max_bytes) {
  out.clear();
  if (output_fd_ < 0) return Output::kEnded;
  pollfd pfd{output_fd_, POLLIN, 0};
  // The timeout is a signed int and a negative one means no limit, so larger values are capped at
  // 0x7FFFFFFF, about 24 days.
  const int ready = ::poll(&pfd, 1, static_cast<int>(wait_ms > 0x7FFFFFFF ? 0x7FFFFFFF : wait_ms));
  if (ready <= 0) return Output::kNothing;
  // At least one byte is requested, since a zero-length read returns 0 and would look like the end
  // of the output.
  out.resize(max_bytes ? max_bytes : 1);
  const ssize_t n = ::read(output_fd_, out.data(), out.size());
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    return Output::kData;
  }
  out.clear();
  return n < 0 && (errno == EINTR || errno == EAGAIN) ? Output::kNothing : Output::kEnded;
}

// A return of 0 from waitpid means still running. The status can be collected only once, so the
// result is remembered and later calls skip the system call.
bool Process::Ended() {
  if (ended_) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    ended_ = true;
    exit_code_ = DecodeStatus(status);
  } else if (r < 0 && errno != EINTR) {
    // Collected elsewhere: treat as ended with an unknown code.
    ended_ = true;
  }
  return ended_;
}

bool Process::WaitEnd(uint32_t ms) {
  const uint32_t start = GetTickCount();
  while (!Ended()) {
    // Tested after Ended, so a limit of 0 still checks the child once, without sleeping.
    if (ms != 0xFFFFFFFFu && GetTickCount() - start >= ms) return false;
    Sleep(1);
  }
  return true;
}

void Process::Terminate() {
  // Ended also collects a finished child here, which keeps its real exit code; its group is then
  // not signalled.
  if (pid_ <= 0 || Ended()) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  // Waits for the killed child so that it does not remain a zombie.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  exit_code_ = 255;
}

void Process::Release() {
  CloseInput();
  CloseOutput();
  if (pid_ <= 0 || Ended()) return;
  const pid_t pid = pid_;
  // Makes the destructor's Terminate skip this child. The thread has its own copy of the pid and
  // does not touch the object, which may be destroyed first.
  pid_ = -1;
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Reads /proc/<pid>/maps for each process owned by this user. The set drops duplicates and makes
// the result sorted. A process that vanishes midway adds nothing more.
std::vector<std::string> FilesMappedByProcesses() {
  std::set<std::string> files;
  const uid_t me = ::getuid();
  for (const std::string& entry : ListFolder("/proc")) {
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    if (::stat(("/proc/" + entry).c_str(), &info) != 0 || info.st_uid != me) continue;
    std::ifstream maps("/proc/" + entry + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
      // The path is the last column, so the rest of the line is taken and spaces in it survive.
      // Anonymous regions and entries like [heap] have no " /" and are skipped.
      const size_t slash = line.find(" /");
      if (slash == std::string::npos) continue;
      std::string path = line.substr(slash + 1);
      // The kernel adds this 10-character suffix when the mapped file has been unlinked.
      if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
      files.insert(path);
    }
  }
  return {files.begin(), files.end()};
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

void ExitNow(int code) { ::_exit(code); }

std::string SystemErrorText(int error) {
  char buf[256];
  // This variant returns the text, which may lie outside `buf`, so the returned pointer is used.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0) return "*Unknown error*";
  return text;
}

}  // namespace bvsys
