/*
 * Runs an entry function on a std::thread that first parks until its suspend count, 1 from the
 * start, falls to 0. One mutex guards the count and the parked, finished and exit-code fields, and
 * one condition variable announces the changes: id stored, count at 0, entry returned. Suspend
 * only raises the count; a running thread stops when it next calls CheckPoint itself.
 */
#include "platform/sys/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "platform/sys/sync.h"

namespace bvsys {

namespace {
thread_local Thread* t_current = nullptr;
}

uint32_t GetCurrentThreadId() {
  static thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
  return id;
}

void SetCurrentThreadName(const char* name) {
  if (name == nullptr) return;
  char shortName[16] = {};
  for (size_t i = 0; i + 1 < sizeof shortName && name[i] != '\0'; ++i) shortName[i] = name[i];
  ::pthread_setname_np(::pthread_self(), shortName);
}

std::unique_ptr<Thread> Thread::CreateSuspended(Entry entry) {
  std::unique_ptr<Thread> t(new Thread());
  try {
    t->thread_ = std::thread(&Thread::Main, t.get(), std::move(entry));
  } catch (const std::system_error&) {
    return nullptr;
  }
  // Waits until Main has stored the id, so that Id() and SetPriority can read it later without the
  // lock.
  std::unique_lock lock(t->mutex_);
  t->cv_.wait(lock, [&] { return t->has_id_; });
  return t;
}

Thread::~Thread() {
  if (!thread_.joinable()) return;
  if (Finished()) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void Thread::Main(Entry entry) {
  t_current = this;
  {
    std::unique_lock lock(mutex_);
    id_ = GetCurrentThreadId();
    has_id_ = true;
    cv_.notify_all();
    Park(lock);
  }
  uint32_t code = entry ? entry() : 0;
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  finished_ = true;
  cv_.notify_all();
}

// The caller holds the lock; the wait gives it up while asleep, so Resume can get in. At count 0
// the wait returns at once, which makes a check point cheap for a thread nobody has suspended.
void Thread::Park(std::unique_lock<std::mutex>& lock) {
  parked_ = true;
  cv_.wait(lock, [this] { return suspend_count_ == 0; });
  parked_ = false;
}

bool Thread::Parked() const {
  std::lock_guard lock(mutex_);
  return parked_;
}

uint32_t Thread::Suspend() {
  std::lock_guard lock(mutex_);
  return suspend_count_++;
}

uint32_t Thread::Resume() {
  std::lock_guard lock(mutex_);
  uint32_t previous = suspend_count_;
  // From a count of 2, the first Resume returns 2 and wakes nobody; the second returns 1 and
  // notifies.
  if (suspend_count_ > 0 && --suspend_count_ == 0) cv_.notify_all();
  return previous;
}

uint32_t Thread::SuspendCount() const {
  std::lock_guard lock(mutex_);
  return suspend_count_;
}

bool Thread::Wait(uint32_t ms) {
  std::unique_lock lock(mutex_);
  auto done = [this] { return finished_; };
  if (ms == kInfinite) {
    cv_.wait(lock, done);
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
}

bool Thread::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

uint32_t Thread::ExitCode() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void Thread::SetPriority(int priority) {
  // Niceness runs the other way round: higher priority, lower niceness.
  int nice = -priority * 2;
  // Priority 2 gives niceness -4; priority 15 gives -30, cut to -19.
  if (nice < -19) nice = -19;
  if (nice > 19) nice = 19;
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(id_), nice);
}

void Thread::CheckPoint() {
  Thread* self = t_current;
  if (!self) return;
  std::unique_lock lock(self->mutex_);
  self->Park(lock);
}

Thread* Thread::Current() { return t_current; }

}  // namespace bvsys
