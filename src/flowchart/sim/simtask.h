// The simulation task "SimTask": the one thread that executes the running
// program. It steps the run in budgets scaled to the processor's clock, one
// step per pass with a millisecond's sleep between passes, suspends itself
// when the run halts and reports through the notice queue. While the
// program waits (a delay icon), the step ends at the wait and the task
// sleeps until the wait's end instead of a millisecond: the wait costs no
// processor time, and anything the run must see meanwhile (a halt, an end,
// a change of a device table it watches) wakes the task at once. A run ended by
// EndRun leaves the thread waiting for the next run, so that starting and
// stopping a run is a handshake with it rather than a thread made and
// joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "flowchart/sim/waitwake.h"
#include "platform/sys/clock.h"
#include "platform/sys/host.h"
#include "tasks/taskman.h"

class PMExecCore;

namespace bvsim {

class NoticeQueue;

// The run as the task drives it. The run context implements it.
class RunContext {
 public:
  virtual ~RunContext() = default;
  virtual PMExecCore& Engine() = 0;
  // One step of the run in budgets of `budget` instructions (a freely
  // running step goes on for its time slice); false ends the run.
  virtual bool Step(uint32_t budget, bool& breakpointHit) = 0;
  // At most `budget` instructions, however much of the time slice is left:
  // for running on to a statement's end. By default the same as Step.
  virtual bool StepExactly(uint32_t budget, bool& breakpointHit) { return Step(budget, breakpointHit); }
  // The halted state bit; read by the task without a lock, so it must be
  // safe to read from any thread.
  virtual bool IsHalted() const = 0;
  // Whether a free step ends where the program begins to wait, so that the
  // task sleeps through the wait (off: the step goes on through it, for its
  // time slice). By default a run has no waits to end at.
  virtual void SetWaitsEndSteps(bool) {}
  // The end of the wait the last step ended at, in counts of the
  // performance counter; false when it ended for another reason.
  virtual bool TakeWaitEnd(int64_t&) { return false; }
  // Who the run wakes when something it must see at once happens while the
  // task sleeps through a wait (null: nobody).
  virtual void SetWaitWake(WaitWake*) {}
};

// The time as the task keeps it: the performance counter that paces its
// slices, the tick count that spaces delays and refresh notices, and its
// sleeps between slices. This is the system's clock; a test's clock derives
// from it.
class TaskClock {
 public:
  virtual ~TaskClock() = default;
  // bvsys::kPerfFrequency counts a second.
  virtual int64_t Counter();
  // Milliseconds, wrapping at 2^32.
  virtual uint32_t Ticks();
  virtual void Sleep(uint32_t ms);
  // Sleeps until the system's performance counter reaches `until` or
  // `wake` is woken.
  virtual void SleepUntil(int64_t until, WaitWake& wake);
};

// The document's flags that the task sets and reads.
struct RunFlags {
  std::atomic<bool> inRun{false};           // the task is inside its stepping loop
  std::atomic<bool> refreshPending{false};  // a refresh notice waits to be handled
};

// The processor clock in MHz (bvsys::ProcessorMhz, reading through `read`);
// 600 when the host does not tell.
uint32_t CpuMhzFrom(const bvsys::HostFileReader& read);
// Instructions per budget unit for a clock: max(MHz, 500) x 30000 / 2900.
uint32_t SpeedForMhz(uint32_t mhz);

}  // namespace bvsim

uint32_t GetCpuMhz();

class BvSimulationTask : public BvTask {
 public:
  static constexpr uint32_t kFineFactor = 64, kFineSliceMs = 10;
  static constexpr uint32_t kCoarseFactor = 1024, kCoarseSliceMs = 20;
  static constexpr uint32_t kMaxDelayMs = 4000;
  static constexpr uint32_t kRefreshSpacingMs = 100;
  // Instructions that a slice runs at most past its budget to end a statement.
  static constexpr uint32_t kMaxStatementTail = 1000;

  explicit BvSimulationTask(bvsim::NoticeQueue* notices, uint32_t clockMhz = GetCpuMhz());
  ~BvSimulationTask() override;

  // The document's start of a run: hands the run and the document's flags
  // (the task keeps its own when none are given) to a thread that waits for
  // it, or closes the previous thread and starts a new one (suspended)
  // named "SimTask". Either way the run begins at the run command.
  bool StartRun(bvsim::RunContext* run, bvsim::RunFlags* flags);
  // Starts the thread ahead of the first run, waiting for a run as it does
  // between runs, so that the first start only hands its run over. True
  // when the thread waits (also when it was there already).
  bool Park();
  // The document's run command: wakes a task that suspended itself, or lets
  // a new thread begin. A call that lands while the task is about to
  // suspend itself is not lost.
  void ResumeRun();
  // The same for a caller that continued the run before waking the task:
  // the task may already have left the suspension it was in (a continued
  // run ends the wait by itself) and stopped again, at a breakpoint, say.
  // The wake-up is for the suspension counted in `seenSuspensions` only,
  // never for a later one.
  void ResumeRun(uint64_t seenSuspensions);
  // How many times the task has suspended itself in this run.
  uint64_t Suspensions() const;
  // The document's stop: asks the loop to end and waits for the thread.
  bool StopRun(uint32_t timeout_ms = 1000);
  // Asks the loop to end without waiting for it: the task ends at its next
  // look (between steps, or while suspended) and posts its ended notice.
  // A new run clears the request.
  void RequestEnd();
  // Ends the run (a run never begun posts its ended notice too) and waits
  // up to `timeout_ms` for the thread to be back waiting for the next run.
  // A thread that does not come back in time is closed with that time-out,
  // and false is returned.
  bool EndRun(uint32_t timeout_ms);

  uint32_t Run() override;

  uint32_t GetSpeed() const { return m_speed; }
  uint32_t GetClock() const { return m_clock; }
  // The current budget (speed x factor / 256) and slice length.
  uint32_t Budget() const {
    return uint32_t(m_speed * (m_fineSlicing || m_delay ? kFineFactor : kCoarseFactor)) >> 8;
  }
  uint32_t SliceMs() const { return m_fineSlicing || m_delay ? kFineSliceMs : kCoarseSliceMs; }
  bool IsActive() const { return m_active; }
  bool IsSelfSuspended() const;
  // No run is handed over or running: the task has no thread, or its thread
  // waits for the next run.
  bool IsBetweenRuns() const;

  void SetDelay(uint32_t ms) { m_delay = ms; }
  uint32_t GetDelay() const { return m_delay; }
  void SetFineSlicing(bool on) { m_fineSlicing = on; }
  // The clock the task paces and sleeps by (null: the system's); set before
  // the run starts, and it outlives the run.
  void SetClock(bvsim::TaskClock* clock);
  bool GetFineSlicing() const { return m_fineSlicing; }
  // How many times the suspended task has woken and looked at its run again
  // (a resume, a stop, or its periodic look): waiting for it to grow shows
  // that the task stays suspended while its run is halted.
  uint32_t SuspendedChecks() const;

 private:
  // Suspends the task until a resume, the end of the halt or a stop.
  void SuspendSelf();
  // One run, from the run command to its ended notice.
  void RunOnce();
  // Waits between runs for the next run's command; false when the thread
  // is to end instead.
  bool AwaitNextRun();
  // Whether the run's program (not a component macro it called) is running.
  bool InProgramScope();
  // A step whose budget ran out inside a statement runs on, one instruction
  // at a time, to the statement's end: the run pauses between statements, so
  // that a value assigned by an immediate run while the task sleeps is not
  // overwritten by one the program computed before it. False ends the run.
  // Called with the run lock held since the step.
  bool FinishStatement();
  // A breakpoint at the instruction where the run paused does not stop the
  // run again as it resumes.
  void StampResumePoint();
  // Sleeps through the wait the run's last step ended at, when it did;
  // else nothing. True when it did.
  bool SleepThroughWait();
  // A stop of the base task ends a sleep through a wait at once.
  void OnStopRequest() override { m_waitWake.Wake(); }
  // The base task's stop or close, or an end requested by the document.
  bool Ending() const { return m_endRequested.load() || ShouldStop(); }
  bvsim::NoticeQueue* m_notices;
  std::atomic<bool> m_active{false};
  std::atomic<bool> m_endRequested{false};
  std::atomic<uint32_t> m_delay{0};
  std::atomic<bool> m_fineSlicing{false};
  bvsim::RunContext* m_run = nullptr;
  bvsim::RunFlags* m_flags = &m_ownFlags;
  bvsim::RunFlags m_ownFlags;  // for a run handed over without the document's flags
  uint32_t m_speed;
  uint32_t m_clock;
  bvsim::TaskClock* m_time;  // the clock the task paces and sleeps by
  bvsim::WaitWake m_waitWake;  // wakes the task from a sleep through a wait

  mutable std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_selfSuspended = true;
  bool m_resumeToken = false;
  uint64_t m_suspensions = 0;
  uint32_t m_suspendedChecks = 0;
  bool m_between = false;   // the thread waits for the next run
  bool m_handedOver = false;  // a run is handed to that thread, not yet begun
  bool m_begin = false;     // ... and its run command has come
  bool m_parked = false;    // the thread was started by Park: it waits first
};
