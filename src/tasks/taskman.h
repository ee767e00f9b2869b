// Named tasks, the process-wide task list and the trace ring.
//
// Every long-lived worker thread is a BvTask: created suspended, listed by
// thread id and name, stopped through a flag that its body polls. The trace
// ring keeps the 1024 most recent trace entries for crash reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/lock/timedlock.h"
#include "platform/sys/thread.h"

class BvTask {
 public:
  // A thread function runs instead of Run(); its result is the exit code.
  using ThreadFunc = uint32_t (*)(BvTask* task, void* arg);

  BvTask();
  virtual ~BvTask();
  BvTask(const BvTask&) = delete;
  BvTask& operator=(const BvTask&) = delete;

  // Creates the thread suspended and lists it. `name` (at most 15
  // characters) may be null: the task is then named "task_?NNN". A task that
  // already has a thread keeps it; only its name changes. Returns the
  // thread, or null when it could not be created.
  bvsys::Thread* Start(const char* name = nullptr, ThreadFunc func = nullptr, void* arg = nullptr);
  // Asks the body to stop and waits for the thread to end. True when no body
  // was running or it ended within `timeout_ms`; the wait itself has no limit.
  bool Stop(uint32_t timeout_ms);
  // Stops, lets a never-resumed thread run its body once with the closing
  // flag set, waits for the end and releases the thread. Nonzero when a
  // thread was released, 0 when there was none.
  int Close(uint32_t timeout_ms);
  // First resume after Start: only while the body is not running.
  void Resume();
  // Only while the body is running; takes effect at the body's next poll.
  void Suspend();

  // The body. The base returns -1.
  virtual uint32_t Run();
  // Told on the stopping thread as soon as Stop has asked the body to
  // stop: a body that sleeps on a wake-up of its own wakes it here. The
  // base does nothing.
  virtual void OnStopRequest() {}

  // For bodies: parks while the task is suspended, then reports whether the
  // body should return (stop requested or closing).
  bool ShouldStop() const;
  bool StopRequested() const { return stop_request_.load(); }
  bool IsClosing() const { return closing_.load(); }
  bool IsRunning() const { return running_.load(); }
  const char* Name() const { return name_; }
  uint32_t ThreadId() const { return thread_id_; }
  bvsys::Thread* Handle() const { return thread_.get(); }

  uint32_t stop_timeout_ms = 500;
  bool stop_on_destroy = true;

  // Exception code reported for a C++ exception that leaves a task body.
  static constexpr uint32_t kCppExceptionCode = 0xE06D7363;
  // Exit code of a process ended by a crash in a task.
  static constexpr int kCrashExitCode = 3;

  // Receives an exception that left a task body (task may be null for a
  // thread that is not a task). Installed by the crash reporter.
  using ExceptionHook = void (*)(BvTask* task, const char* name, uint32_t code, const char* what);
  static void SetExceptionHook(ExceptionHook hook);
  static ExceptionHook GetExceptionHook();
  // Runs first thing on every task thread (the crash reporter gives each
  // thread its own signal stack there).
  using ThreadStartHook = void (*)();
  static void SetThreadStartHook(ThreadStartHook hook);
  // Freezes the trace ring, hands the exception to the hook and ends the
  // process with kCrashExitCode. Never returns.
  [[noreturn]] static void ExceptionFilter(BvTask* task, const char* name, uint32_t code, const char* what);

 private:
  static uint32_t ThreadMain(BvTask* task);

  char name_[16] = {};
  std::unique_ptr<bvsys::Thread> thread_;
  uint32_t thread_id_ = 0;
  ThreadFunc func_ = nullptr;
  void* arg_ = nullptr;
  std::atomic<bool> stop_request_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> closing_{false};
};

// Records the calling thread as "Main" in the task list.
void RegisterMainThread();

struct TaskListEntry {
  uint32_t thread_id;
  char name[16];
  BvTask* task;  // null for the main thread
  TaskListEntry* next;
};

// A copy of the task list, newest first.
std::vector<TaskListEntry> TaskListSnapshot();
// The same without taking the ring's lock, for the crash reporter: a halted
// or crashed thread may hold the lock. Entries are never removed, so the
// walk is safe while other threads stand still.
std::vector<TaskListEntry> TaskListSnapshotNoLock();

// ---- Trace ring -----------------------------------------------------------

inline constexpr int kTraceRingSize = 1024;
inline constexpr int kTraceMessageSize = 20;

struct TraceEntry {
  uint32_t thread_id;
  const char* function;  // static text, never copied
  int32_t line;
  char message[kTraceMessageSize];
  int64_t time;
  int32_t depth_change;
};

struct TraceRingState {
  std::vector<TraceEntry> entries;  // oldest first, `count` of them
  int write_index;
  int count;
  int32_t depth_total;
  uint32_t freeze_marker;
};

// Appends one entry (message may be null; longer than 19 characters is cut).
void TraceRecord(const char* function, int line, int depth_change, const char* message);
// The same with a printf-style message; `file` is accepted and not stored.
void TraceRecordF(const char* file, const char* function, int line, int depth_change, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The ring's lock, which also guards the task list.
TimedLock& TraceLock();
TraceRingState TraceRingSnapshot();
// The same without taking the lock (see TaskListSnapshotNoLock).
TraceRingState TraceRingSnapshotNoLock();
// Sets the freeze marker to `thread_id` and writes the crash handler's own
// entry without waiting for the ring's lock. Later TraceRecord calls write
// nothing.
void TraceFreeze(uint32_t thread_id);
// Tests only: empties the ring and clears the freeze marker.
void TraceResetForTest();

// Writes the leave record of a traced scope when it ends.
class BvTask_Untrace {
 public:
  BvTask_Untrace() = default;
  ~BvTask_Untrace();
  BvTask_Untrace(const BvTask_Untrace&) = delete;
  BvTask_Untrace& operator=(const BvTask_Untrace&) = delete;
};

// Enter record with a tag, and the guard that writes the leave record.
#define BV_TRACE_CAT2(a, b) a##b
#define BV_TRACE_CAT(a, b) BV_TRACE_CAT2(a, b)
#define BV_TRACE_SCOPE(tag)                             \
  TraceRecord(__PRETTY_FUNCTION__, __LINE__, 1, (tag)); \
  BvTask_Untrace BV_TRACE_CAT(bv_untrace_guard_, __LINE__)
#define BV_TRACE_POINT(tag) TraceRecord(__PRETTY_FUNCTION__, __LINE__, 0, (tag))
