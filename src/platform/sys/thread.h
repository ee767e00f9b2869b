// Threads that start suspended, with a suspend count and a timed wait for
// their end.
//
// Linux offers no safe way to stop another thread where it stands. A
// suspension asked for from outside therefore takes effect when the thread
// reaches its next check point (Thread::CheckPoint, called by the thread's
// own code); the suspend count itself behaves as a suspend count: Suspend and
// Resume return the previous count, and the thread runs only at count 0.
// A new thread is parked before its entry function until its first resume.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace bvsys {

// The 32-bit id of the calling thread (the kernel's thread id).
uint32_t GetCurrentThreadId();

// Names the calling thread for the system's tools (ps, top, a debugger, the
// process's task list): the first 15 bytes of `name`.
void SetCurrentThreadName(const char* name);

enum ThreadPriority : int {
  kPriorityIdle = -15,
  kPriorityLowest = -2,
  kPriorityBelowNormal = -1,
  kPriorityNormal = 0,
  kPriorityAboveNormal = 1,
  kPriorityHighest = 2,
  kPriorityTimeCritical = 15,
};

class Thread {
 public:
  using Entry = std::function<uint32_t()>;

  // Creates a thread parked before `entry` with suspend count 1. Returns null
  // when the system cannot create a thread.
  static std::unique_ptr<Thread> CreateSuspended(Entry entry);

  // Detaches a thread that is still running; joins one that has ended.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  uint32_t Id() const { return id_; }

  // Both return the suspend count before the call. Resume at count 0 does
  // nothing and returns 0.
  uint32_t Suspend();
  uint32_t Resume();
  uint32_t SuspendCount() const;
  // Whether the thread waits at a park point (before its entry function or
  // at a check point) for its suspend count to fall to 0. A parked thread
  // runs none of its own code until it is resumed.
  bool Parked() const;

  // Waits at most `ms` milliseconds (kInfinite from sync.h: without limit)
  // for the thread's entry function to return. True when it has.
  bool Wait(uint32_t ms);
  bool Finished() const;
  // The value the entry function returned; meaningful once Finished().
  uint32_t ExitCode() const;

  // Best effort: adjusts the thread's scheduling niceness.
  void SetPriority(int priority);

  // Called on a thread made by CreateSuspended: parks while its suspend count
  // is above 0. Does nothing on any other thread.
  static void CheckPoint();
  // The Thread object of the calling thread, or null.
  static Thread* Current();

 private:
  Thread() = default;
  void Main(Entry entry);
  void Park(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  uint32_t suspend_count_ = 1;
  bool parked_ = false;
  bool finished_ = false;
  bool has_id_ = false;
  uint32_t exit_code_ = 0;
  uint32_t id_ = 0;
  std::thread thread_;
};

}  // namespace bvsys
