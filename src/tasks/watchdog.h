// The software watchdog "swwdt" and the exit watchdog "killer".
//
// Long operations register with the software watchdog. When one has run
// longer than its limit (5000 ms, tripled after each refusal) the watchdog
// asks the user whether to abort it; Yes calls the operation's abort hook, No
// gives it more time, and after two refusals it is not asked about again.
// Paused stretches, inner operations and time spent waiting for the user's
// answer do not count.
//
// The exit watchdog ends the process with exit code 75 when shut-down has not
// finished 2000 polls of 10 ms after it was started.
#pragma once

#include <cstdint>
#include <string>

// Supplied by the watcher; lives as long as its operations. Either hook may
// be null. Both are called on the watchdog thread under the watchdog lock, so
// they must not wait for the watched thread.
struct WatchdogHooks {
  // Fills `text` with a description of the operation.
  void (*describe)(std::wstring& text, uint32_t thread_id, void* user) = nullptr;
  // Asked to abort the operation; `code` is 1.
  void (*abort)(int code, uint32_t thread_id, void* user) = nullptr;
};

// Starts a watched operation on the calling thread. Returns its sequence
// number, or 0 when watching is off (the matching leave then does nothing).
uint32_t WatchdogEnter(const WatchdogHooks* hooks, void* user);
// Ends the calling thread's innermost operation.
void WatchdogLeave();
// Bracket a stretch of the calling thread that must not count; they nest.
void WatchdogPause();
void WatchdogResume();
// Restarts the clock of the calling thread's innermost operation.
void WatchdogRestart();
// Drops the calling thread's state with all its operations.
void WatchdogForgetThread();
// A watched operation for the life of a block. The leave happens only when
// the entry was watched, so an operation entered before watching began never
// ends another one.
class WatchdogScope {
 public:
  WatchdogScope(const WatchdogHooks* hooks, void* user) : sequence_(WatchdogEnter(hooks, user)) {}
  ~WatchdogScope() {
    if (sequence_) WatchdogLeave();
  }
  WatchdogScope(const WatchdogScope&) = delete;
  WatchdogScope& operator=(const WatchdogScope&) = delete;
  uint32_t Sequence() const { return sequence_; }

 private:
  uint32_t sequence_;
};

// A stretch that must not count, for the life of a block (a call into a
// library, a wait for a lock).
class WatchdogPauseScope {
 public:
  WatchdogPauseScope() { WatchdogPause(); }
  ~WatchdogPauseScope() { WatchdogResume(); }
  WatchdogPauseScope(const WatchdogPauseScope&) = delete;
  WatchdogPauseScope& operator=(const WatchdogPauseScope&) = delete;
};

// The prompt's title (the application sets it once at start-up).
void SetWatchdogTitle(const std::wstring& title);

// Starts the "swwdt" task. Called once, first thing at start-up. Watching
// begins with it; the first check comes 1000 ms later.
void StartWatchdog();
// Stops the "swwdt" task (at process exit); watching ends.
void StopWatchdog();
// Starts the "killer" task unless it is already running.
void StartKiller();
// Stops the "killer" task; the normal end of the process does this.
void StopKiller();
bool KillerRunning();

// Watches the descriptor of the process's requests to end
// (bvsys::OpenEndRequestDescriptor) on a task of its own, "endwatch": the
// first request starts the killer, so that the program ends within the
// killer's time even while the thread that handles the request (closing
// the main window) is held up. The descriptor is only watched, never read:
// the requests stay for that thread to take. Nothing for -1.
void StartEndRequestWatch(int fd);
// Stops the watch (at process exit).
void StopEndRequestWatch();

inline constexpr uint32_t kWatchdogFirstLimitMs = 5000;
inline constexpr uint32_t kWatchdogStartDelayMs = 1000;
inline constexpr uint32_t kWatchdogPeriodMs = 250;
inline constexpr uint32_t kKillerPolls = 2000;
inline constexpr uint32_t kKillerPollMs = 10;
inline constexpr int kKillerExitCode = 75;

// ---- Seams for tests and for the shell ------------------------------------------

// One check pass: prompts for at most one overdue operation. The watchdog
// task runs it every 250 ms.
void WatchdogCheck();
// Whether operations are being watched.
bool WatchdogWatching();

namespace bvtasks::testing {
// Replaces the millisecond tick source (null: the system tick count).
void SetTickSource(uint32_t (*tick)());
// Switches watching on or off without the watchdog task, so that a test can
// drive check passes itself.
void SetWatching(bool on);
// Drops every thread state.
void Reset();
// Replaces how the killer ends the process (null: _exit) and its poll count
// and period.
void SetKillerExit(void (*exit_fn)(int code));
void SetKillerTiming(uint32_t polls, uint32_t poll_ms);
}  // namespace bvtasks::testing
