/*
 * Runs task bodies on threads that start suspended, and keeps a shared list of those threads plus
 * a ring of recent trace entries. Start creates and lists a thread, Resume lets it go, and
 * ThreadMain runs the body, which ends early by polling ShouldStop. Close goes through Stop, then
 * resumes and joins whatever is left. The list and the ring share the lock from TraceLock. An
 * exception leaving a body freezes the ring, reaches the installed hook or stderr, and ends the
 * process.
 */
#include "tasks/taskman.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "platform/sys/clock.h"
#include "platform/sys/sync.h"

namespace {

// write_index is the next slot to fill, and count stops growing at kTraceRingSize. depth_total
// still includes entries since overwritten. A freeze_marker of 0 means recording is on.
struct TraceRing {
  TraceEntry entries[kTraceRingSize];
  int write_index;
  int count;
  int32_t depth_total;
  std::atomic<uint32_t> freeze_marker;
};

// Zero-initialised before any code runs. The task list and its lock live as
// long as the process: threads that outlive main (and the crash reporter)
// may still walk the list while the process exits.
TraceRing g_ring;
TaskListEntry* g_task_list = nullptr;
std::atomic<int> g_unnamed_counter{0};
std::atomic<BvTask::ExceptionHook> g_exception_hook{nullptr};
std::atomic<BvTask::ThreadStartHook> g_thread_start_hook{nullptr};

// Copies at most N-1 characters and terminates.
template <size_t N>
void CopyText(char (&dst)[N], const char* src) {
  size_t n = src ? strnlen(src, N - 1) : 0;
  std::memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
}

// The caller holds TraceLock. The name is copied, so renaming the task later does not change its
// entry.
void PushTaskEntry(uint32_t tid, const char* name, BvTask* task) {
  auto* e = new TaskListEntry{tid, {}, task, g_task_list};
  CopyText(e->name, name);
  g_task_list = e;
}

void FillSlot(TraceEntry& slot, const char* function, int line, int change, const char* message) {
  slot.thread_id = bvsys::GetCurrentThreadId();
  slot.function = function;
  slot.line = line;
  slot.depth_change = change;
  slot.time = bvsys::QueryPerformanceCounter();
  CopyText(slot.message, message);
}

// At index 1023 the next slot is 0. Once count reaches 1024, the slot at write_index holds the
// oldest entry.
void AdvanceRing() {
  g_ring.write_index = (g_ring.write_index + 1) % kTraceRingSize;
  if (g_ring.count < kTraceRingSize) ++g_ring.count;
}

}  // namespace

TimedLock& TraceLock() {
  static TimedLock& lock = *new TimedLock;  // never destroyed (see above)
  return lock;
}

// ---- BvTask ------------------------------------------------------------------

BvTask::BvTask() = default;

BvTask::~BvTask() {
  if (stop_on_destroy) Close(stop_timeout_ms);
}

uint32_t BvTask::Run() { return static_cast<uint32_t>(-1); }

bool BvTask::ShouldStop() const {
  bvsys::Thread::CheckPoint();
  // The flags are read after the checkpoint, so a stop requested while the thread was parked is
  // seen at once.
  return stop_request_.load() || closing_.load();
}

bvsys::Thread* BvTask::Start(const char* name, ThreadFunc func, void* arg) {
  if (name) {
    CopyText(name_, name);
  } else {
    std::snprintf(name_, sizeof name_, "task_?%.3d", g_unnamed_counter.fetch_add(1));
  }
  // With a thread already present, func and arg are ignored and no second list entry is made.
  if (thread_) return thread_.get();

  ScopedLock lock(TraceLock());
  func_ = func;
  arg_ = arg;
  thread_id_ = 0;
  stop_request_ = false;
  closing_ = false;
  // The thread starts suspended, so its id is stored and listed before the body can run. The
  // lambda holds this, so the task must outlive the thread.
  thread_ = bvsys::Thread::CreateSuspended([this] { return ThreadMain(this); });
  if (thread_) thread_id_ = thread_->Id();
  PushTaskEntry(thread_id_, name_, this);
  return thread_.get();
}

uint32_t BvTask::ThreadMain(BvTask* task) {
  if (ThreadStartHook hook = g_thread_start_hook.load()) hook();
  char name[16];
  // A private copy keeps the name steady for the exception report even if Start renames the task
  // meanwhile.
  std::memcpy(name, task->name_, sizeof name);
  // The system's tools show the task's name too.
  bvsys::SetCurrentThreadName(name);
  uint32_t result = static_cast<uint32_t>(-1);
  try {
    task->running_ = true;
    result = task->func_ ? task->func_(task, task->arg_) : task->Run();
    task->running_ = false;
  } catch (const std::exception& e) {
    ExceptionFilter(task, name, kCppExceptionCode, e.what());
  } catch (...) {
    ExceptionFilter(task, name, kCppExceptionCode, "unknown exception");
  }
  return result;
}

bool BvTask::Stop(uint32_t timeout_ms) {
  bool result = true;
  if (thread_ && running_) {
    // Used as a probe: 0 means the thread was not suspended, and the Resume below undoes it.
    if (thread_->Suspend() != 0) {
      // Already suspended: leave it one level deeper.
      result = true;
    } else {
      thread_->Resume();
      // Set before OnStopRequest, so a body woken by that call already finds the flag.
      stop_request_ = true;
      OnStopRequest();
      // Rounds up to 10 ms steps: 500 gives 50 polls, 501 gives 51, and 0 gives none.
      const uint32_t polls = (timeout_ms + 9) / 10;
      for (uint32_t i = 0; i < polls && running_; ++i) bvsys::Sleep(10);
      // Taken before the unlimited wait, so false means the body ended late, not that it still
      // runs.
      result = !running_;
      thread_->Wait(bvsys::kInfinite);
    }
  }
  running_ = false;
  return !thread_ || result;
}

int BvTask::Close(uint32_t timeout_ms) {
  Stop(timeout_ms);
  if (!thread_) return 0;
  // Must precede the resume: a thread that Stop left suspended or never started has no stop
  // request, and only this flag makes ShouldStop return true.
  closing_ = true;
  // Suspensions nest, so one Resume may not release the thread.
  while (thread_->Resume() > 1) {
  }
  thread_->Wait(bvsys::kInfinite);
  thread_.reset();
  return 1;
}

void BvTask::Resume() {
  if (thread_ && !running_) thread_->Resume();
}

void BvTask::Suspend() {
  if (thread_ && running_) thread_->Suspend();
}

void BvTask::SetExceptionHook(ExceptionHook hook) { g_exception_hook = hook; }
BvTask::ExceptionHook BvTask::GetExceptionHook() { return g_exception_hook.load(); }
void BvTask::SetThreadStartHook(ThreadStartHook hook) { g_thread_start_hook = hook; }

void BvTask::ExceptionFilter(BvTask* task, const char* name, uint32_t code, const char* what) {
  // Frozen first, so that other threads cannot overwrite the entries leading up to the crash.
  TraceFreeze(bvsys::GetCurrentThreadId());
  if (ExceptionHook hook = g_exception_hook.load()) {
    hook(task, name, code, what);
  } else {
    std::fprintf(stderr, "Unhandled exception 0x%08X in task \"%s\": %s\n", code, name ? name : "?",
                 what ? what : "");
  }
  // _Exit runs no destructors or exit handlers and may not flush streams, so buffered output is
  // written here.
  std::fflush(nullptr);
  std::_Exit(kCrashExitCode);
}

void RegisterMainThread() {
  ScopedLock lock(TraceLock());
  PushTaskEntry(bvsys::GetCurrentThreadId(), "Main", nullptr);
}

std::vector<TaskListEntry> TaskListSnapshot() {
  ScopedLock lock(TraceLock());
  return TaskListSnapshotNoLock();
}

std::vector<TaskListEntry> TaskListSnapshotNoLock() {
  std::vector<TaskListEntry> out;
  for (TaskListEntry* e = g_task_list; e; e = e->next) out.push_back(*e);
  return out;
}

// ---- Trace ring ----------------------------------------------------------------

void TraceRecord(const char* function, int line, int depth_change, const char* message) {
  ScopedLock lock(TraceLock());
  if (g_ring.freeze_marker.load() != 0) return;
  FillSlot(g_ring.entries[g_ring.write_index], function, line, depth_change, message);
  g_ring.depth_total += depth_change;
  AdvanceRing();
}

void TraceRecordF(const char* /*file*/, const char* function, int line, int depth_change, const char* format,
                  ...) {
  char message[kTraceMessageSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  TraceRecord(function, line, depth_change, message);
}

TraceRingState TraceRingSnapshot() {
  ScopedLock lock(TraceLock());
  return TraceRingSnapshotNoLock();
}

TraceRingState TraceRingSnapshotNoLock() {
  TraceRingState s{{}, g_ring.write_index, g_ring.count, g_ring.depth_total, g_ring.freeze_marker.load()};
  // With write_index 5 and count 5 this gives 0; with write_index 10 and a full ring it gives 10,
  // the oldest slot. Adding the size keeps the dividend from going negative.
  const int first = (g_ring.write_index - g_ring.count + kTraceRingSize) % kTraceRingSize;
  s.entries.reserve(g_ring.count);
  for (int i = 0; i < g_ring.count; ++i) s.entries.push_back(g_ring.entries[(first + i) % kTraceRingSize]);
  return s;
}

void TraceFreeze(uint32_t thread_id) {
  // thread_id must not be 0, since a zero marker means the ring is not frozen.
  uint32_t expected = 0;
  // Only the first crashing thread writes its entry; the ring stays frozen.
  if (!g_ring.freeze_marker.compare_exchange_strong(expected, thread_id)) return;
  FillSlot(g_ring.entries[g_ring.write_index], "BvTask::ExceptionFilter", 584, 0, nullptr);
  AdvanceRing();
}

void TraceResetForTest() {
  ScopedLock lock(TraceLock());
  std::memset(static_cast<void*>(g_ring.entries), 0, sizeof g_ring.entries);
  g_ring.write_index = 0;
  g_ring.count = 0;
  g_ring.depth_total = 0;
  g_ring.freeze_marker = 0;
}

// The -1 balances the +1 of BV_TRACE_SCOPE, so depth_total returns to its earlier value once
// nested scopes have ended.
BvTask_Untrace::~BvTask_Untrace() { TraceRecord(__PRETTY_FUNCTION__, 154, -1, nullptr); }
