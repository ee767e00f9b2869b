/*
 * Keeps a stack of running operations for each thread that enters one, and has a background task
 * look for a top frame that has used up its time. Threads change their own stacks under
 * WatchdogLock(). WatchdogCheck() walks the same stacks, asks the user with the lock released,
 * then finds the operation again by its number. A second task, the killer, counts down polls and
 * ends the process unless it is closed first; a third waits on a descriptor and starts the killer.
 * Operations entered while g_watching is off are not recorded, so StartWatchdog() has to come
 * first.
 */
#include "tasks/watchdog.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/lock/timedlock.h"
#include "platform/sys/clock.h"
#include "platform/sys/msgbox.h"
#include "platform/sys/process.h"
#include "platform/sys/signals.h"
#include "platform/sys/thread.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"

namespace {

// One operation on a thread's stack. `start` is not simply the entry time: it is moved forward to
// leave out inner operations and pauses, so Now() - start is the time charged. The hooks are
// copied out of WatchdogHooks at entry.
struct WatchdogFrame {
  void (*describe)(std::wstring&, uint32_t, void*);
  void (*abort)(int, uint32_t, void*);
  uint32_t limit;
  uint32_t refusals;
  uint32_t start;
  uint32_t sequence;
  void* user;
};

// Made at a thread's first entry and kept when its stack runs empty. `pause_tick` has a meaning
// only while `pause_count` is above 0.
struct WatchdogThreadState {
  int32_t pause_count = 0;
  uint32_t pause_tick = 0;
  uint32_t thread_id = 0;
  // Innermost operation last; popped frames keep their storage for reuse.
  std::vector<WatchdogFrame> frames;
};

// Everything below is guarded by WatchdogLock().
std::list<WatchdogThreadState>& States() {
  static std::list<WatchdogThreadState> states;  // creation order
  return states;
}
// Points into the nodes of States(). A std::list never moves its nodes, so the pointers hold while
// other threads come and go; a node and its entry here must be removed under the same lock.
std::unordered_map<uint32_t, WatchdogThreadState*>& StateIndex() {
  static std::unordered_map<uint32_t, WatchdogThreadState*> index;
  return index;
}
uint32_t g_sequence = 0;
std::wstring& Title() {
  static std::wstring title;
  return title;
}

TimedLock& WatchdogLock() {
  static TimedLock lock;
  return lock;
}

// Tested before the lock is taken, so that an operation costs one atomic load while watching is
// off.
std::atomic<bool> g_watching{false};
std::atomic<uint32_t (*)()> g_tick_source{nullptr};
std::atomic<BvTask*> g_watchdog_task{nullptr};

uint32_t Now() {
  uint32_t (*tick)() = g_tick_source.load();
  return tick ? tick() : bvsys::GetTickCount();
}

WatchdogThreadState* FindState(uint32_t tid) {
  auto& index = StateIndex();
  auto it = index.find(tid);
  return it == index.end() ? nullptr : it->second;
}

void DropAllStates() {
  ScopedLock lock(WatchdogLock());
  StateIndex().clear();
  States().clear();
}

bool StopRequested() {
  BvTask* task = g_watchdog_task.load();
  return task && task->StopRequested();
}

// Sleeps `ms` in short steps so that a stop request is seen quickly.
void SleepUnlessStopped(BvTask* task, uint32_t ms) {
  while (ms > 0 && !task->StopRequested() && !task->IsClosing()) {
    // The last step is cut to what is left, which keeps the unsigned `ms` from passing below 0: 25
    // ms are slept as 10, 10 and 5.
    const uint32_t step = ms < 10 ? ms : 10;
    bvsys::Sleep(step);
    ms -= step;
  }
}

uint32_t WatchdogBody(BvTask* task, void*) {
  if (bvsys::Thread* self = bvsys::Thread::Current()) self->SetPriority(bvsys::kPriorityBelowNormal);
  // Operations are watched from the task's start (StartWatchdog): one that
  // begins while the program starts, a macro of a project that runs at
  // once, is asked about like any other. The first check waits.
  SleepUnlessStopped(task, kWatchdogStartDelayMs);
  while (!task->StopRequested() && !task->IsClosing()) {
    WatchdogCheck();
    if (task->StopRequested()) break;
    SleepUnlessStopped(task, kWatchdogPeriodMs);
  }
  // The flag goes off before the states are dropped, so that entries beginning after this point
  // return 0 instead of building new states.
  g_watching.exchange(false);
  DropAllStates();
  return 0;
}

BvTask& WatchdogTask() {
  static BvTask task;
  return task;
}

// ---- Killer -------------------------------------------------------------------

[[noreturn]] void TerminateProcess(int code) { bvsys::ExitNow(code); }

std::atomic<void (*)(int)> g_killer_exit{nullptr};
std::atomic<uint32_t> g_killer_polls{kKillerPolls};
std::atomic<uint32_t> g_killer_poll_ms{kKillerPollMs};
std::mutex g_killer_mutex;

// Polls for a stop before each sleep and once more after the last, so a stop during the final
// sleep still counts. With the default values it waits 2000 * 10 ms, at least 20 seconds. The
// timing is read once, so later changes do not reach a killer already counting.
uint32_t KillerBody(BvTask* task, void*) {
  const uint32_t polls = g_killer_polls.load();
  const uint32_t poll_ms = g_killer_poll_ms.load();
  for (uint32_t i = 0; i < polls; ++i) {
    if (task->StopRequested() || task->IsClosing()) return 0;
    bvsys::Sleep(poll_ms);
  }
  if (task->StopRequested() || task->IsClosing()) return 0;
  void (*exit_fn)(int) = g_killer_exit.load();
  if (exit_fn) {
    exit_fn(kKillerExitCode);
    return 0;
  }
  // Does not return, which is why no return value follows.
  TerminateProcess(kKillerExitCode);
}

BvTask& KillerTask() {
  static BvTask task;
  return task;
}

}  // namespace

// ---- Watched operations ------------------------------------------------------------

uint32_t WatchdogEnter(const WatchdogHooks* hooks, void* user) {
  if (!g_watching.load()) return 0;
  const uint32_t tid = bvsys::GetCurrentThreadId();
  ScopedLock lock(WatchdogLock());
  WatchdogThreadState* state = FindState(tid);
  if (!state) {
    state = &States().emplace_back();
    state->thread_id = tid;
    StateIndex()[tid] = state;
  }
  // 0 means "not watched" to callers and "nothing found" in WatchdogCheck(), so the counter steps
  // over it when it wraps: after 0xFFFFFFFF comes 1.
  if (++g_sequence == 0) ++g_sequence;
  state->frames.push_back({hooks ? hooks->describe : nullptr, hooks ? hooks->abort : nullptr,
                           kWatchdogFirstLimitMs, 0, Now(), g_sequence, user});
  return g_sequence;
}

void WatchdogLeave() {
  if (!g_watching.load()) return;
  ScopedLock lock(WatchdogLock());
  WatchdogThreadState* state = FindState(bvsys::GetCurrentThreadId());
  if (!state || state->frames.empty()) return;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms. For an outer operation begun at 0 with an inner one from 1000 to 4000, `elapsed` is 3000,
  // so at 4000 the outer one has used 1000 ms.
  const uint32_t elapsed = Now() - state->frames.back().start;
  state->frames.pop_back();
  // The outer operation is not charged for the inner one's time.
  if (!state->frames.empty()) state->frames.back().start += elapsed;
}

void WatchdogPause() {
  if (!g_watching.load()) return;
  ScopedLock lock(WatchdogLock());
  WatchdogThreadState* state = FindState(bvsys::GetCurrentThreadId());
  if (!state) return;
  // Only the outermost pause notes the time; nested ones just count.
  if (state->pause_count == 0) state->pause_tick = Now();
  ++state->pause_count;
}

void WatchdogResume() {
  if (!g_watching.load()) return;
  ScopedLock lock(WatchdogLock());
  WatchdogThreadState* state = FindState(bvsys::GetCurrentThreadId());
  if (!state) return;
  // Only the resume that ends the outermost pause moves the clock. Pauses at 100 and 200 with
  // resumes at 300 and 400 move `start` by 300 once, not by the inner 100 as well.
  if (state->pause_count == 1 && !state->frames.empty())
    state->frames.back().start += Now() - state->pause_tick;
  --state->pause_count;
}

void WatchdogRestart() {
  if (!g_watching.load()) return;
  ScopedLock lock(WatchdogLock());
  WatchdogThreadState* state = FindState(bvsys::GetCurrentThreadId());
  // Limit and refusals stay as they are, so an operation refused twice is still not asked about.
  if (state && !state->frames.empty()) state->frames.back().start = Now();
}

void WatchdogForgetThread() {
  if (!g_watching.load()) return;
  const uint32_t tid = bvsys::GetCurrentThreadId();
  ScopedLock lock(WatchdogLock());
  if (!StateIndex().erase(tid)) return;
  States().remove_if([tid](const WatchdogThreadState& s) { return s.thread_id == tid; });
}

void SetWatchdogTitle(const std::wstring& title) {
  ScopedLock lock(WatchdogLock());
  Title() = title;
}

bool WatchdogWatching() { return g_watching.load(); }

void WatchdogCheck() {
  try {
    const uint32_t now = Now();
    uint32_t thread_id = 0;
    uint32_t sequence = 0;
    uint32_t icon = 0;
    std::wstring prompt;
    {
      ScopedLock lock(WatchdogLock());
      for (WatchdogThreadState& state : States()) {
        if (StopRequested()) return;
        // Only the innermost operation is examined. While it is on top, the outer ones are not
        // asked about, however long they have run.
        if (state.frames.empty() || state.pause_count > 0) continue;
        WatchdogFrame& top = state.frames.back();
        if (top.refusals >= 2 || now - top.start <= top.limit) continue;

        // Restarted so that the next pass does not pick this operation again at once and can reach
        // threads later in the list.
        top.start = now;
        std::wstring describe;
        if (top.describe) top.describe(describe, state.thread_id, top.user);
        prompt = Title();
        if (!describe.empty()) prompt += L"\r\n\r\n" + describe;
        icon = top.refusals == 0 ? MB_ICONQUESTION : MB_ICONWARNING;
        thread_id = state.thread_id;
        sequence = top.sequence;
        break;
      }
    }
    // No operation was overdue.
    if (sequence == 0) return;

    // The box is shown by the interface thread, which may itself enter or
    // leave watched operations meanwhile: the lock is not held while the
    // user decides. The operation is looked up again by its sequence number
    // afterwards; one that has ended meanwhile is neither aborted nor
    // charged a refusal.
    const int answer = AppMessageBox(prompt, MB_YESNO | icon, 0);

    ScopedLock lock(WatchdogLock());
    // Looked up by id, not through a kept pointer: the thread may have dropped its state while the
    // box was open.
    if (WatchdogThreadState* state = FindState(thread_id)) {
      // The whole stack is searched, because the operation may have entered inner ones since and
      // no longer be on top.
      for (WatchdogFrame& frame : state->frames) {
        if (frame.sequence != sequence) continue;
        if (answer == IDYES) {
          if (frame.abort) frame.abort(1, thread_id, frame.user);
        } else {
          // Any answer but IDYES counts as a refusal. The first raises the limit from 5000 to
          // 15000 ms; the second makes `refusals` 2, at which the check passes the frame over.
          ++frame.refusals;
          frame.limit *= 3;
        }
        break;
      }
    }
    const uint32_t prompt_time = Now() - now;
    for (WatchdogThreadState& other : States())
      if (!other.frames.empty()) other.frames.back().start += prompt_time;
  } catch (...) {
    // A failing pass is dropped; the next one runs a period later.
  }
}

void StartWatchdog() {
  BvTask& task = WatchdogTask();
  task.stop_timeout_ms = 500;
  task.stop_on_destroy = true;
  // Stays off if the task cannot be started, so that operations are not recorded with nobody to
  // check them.
  g_watching.exchange(false);
  g_watchdog_task = &task;
  if (!task.Start("swwdt", WatchdogBody, nullptr)) return;
  task.stop_timeout_ms = 3500;
  // Set before Resume(), because the body clears the flag when it ends; setting it afterwards
  // could turn watching back on with no task behind it.
  g_watching.exchange(true);
  task.Resume();
}

void StopWatchdog() {
  BvTask& task = WatchdogTask();
  // The task is closed while g_watchdog_task still points to it, so that a pass under way can see
  // the stop request between two threads.
  task.Close(1000);
  g_watchdog_task = nullptr;
  g_watching.exchange(false);
}

// ---- Killer ----------------------------------------------------------------------------

void StartKiller() {
  // Keeps a start and a stop from working on the task at once; the end-request watch calls this
  // from its own thread.
  std::lock_guard guard(g_killer_mutex);
  BvTask& task = KillerTask();
  // A killer started a moment ago may not be running its body yet: its
  // thread tells that it is there (a second start would rename it under
  // its feet).
  if (task.IsRunning() || task.Handle()) return;
  bvsys::Thread* thread = task.Start("killer", KillerBody, nullptr);
  task.stop_on_destroy = true;
  if (thread) task.Resume();
}

void StopKiller() {
  std::lock_guard guard(g_killer_mutex);
  // KillerBody() does not take g_killer_mutex, so holding it here does not keep the body from
  // ending.
  KillerTask().Close(KillerTask().stop_timeout_ms);
}

bool KillerRunning() { return KillerTask().IsRunning(); }

// ---- Requests to end ---------------------------------------------------------------------

namespace {

constexpr uint32_t kEndWatchPollMs = 100;

BvTask& EndWatchTask() {
  static BvTask task;
  return task;
}

uint32_t EndWatchBody(BvTask* task, void* arg) {
  // The descriptor travels as the pointer's value; there is no memory behind `arg` to read or
  // free.
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  while (!task->StopRequested() && !task->IsClosing()) {
    // Waits 100 ms at a time, so that the loop gets back to its stop checks. The first request
    // ends the watch, as one killer is enough.
    if (bvsys::WaitForEndRequest(fd, kEndWatchPollMs)) {
      StartKiller();
      return 0;
    }
  }
  return 0;
}

}  // namespace

void StartEndRequestWatch(int fd) {
  if (fd < 0) return;
  BvTask& task = EndWatchTask();
  task.stop_on_destroy = true;
  if (task.IsRunning()) return;
  if (task.Start("endwatch", EndWatchBody, reinterpret_cast<void*>(static_cast<intptr_t>(fd)))) task.Resume();
}

void StopEndRequestWatch() { EndWatchTask().Close(EndWatchTask().stop_timeout_ms); }

// ---- Seams -------------------------------------------------------------------------------

namespace bvtasks::testing {

void SetTickSource(uint32_t (*tick)()) { g_tick_source = tick; }
void SetWatching(bool on) { g_watching.exchange(on); }
// Leaves the sequence counter, the title and the watching flag alone.
void Reset() { DropAllStates(); }
void SetKillerExit(void (*exit_fn)(int code)) { g_killer_exit = exit_fn; }
void SetKillerTiming(uint32_t polls, uint32_t poll_ms) {
  // Must be set before StartKiller() to have an effect on that run.
  g_killer_polls = polls;
  g_killer_poll_ms = poll_ms;
}

}  // namespace bvtasks::testing
