#include "flowchart/sim/simtask.h"

#include <algorithm>

#include "flowchart/sim/execcore.h"
#include "flowchart/sim/notices.h"
#include "platform/sys/clock.h"
#include "platform/sys/host.h"

namespace bvsim {

namespace {

constexpr uint32_t kDefaultMhz = 600;

}  // namespace

uint32_t CpuMhzFrom(const bvsys::HostFileReader& read) {
  const uint32_t mhz = bvsys::ProcessorMhz(read);
  return mhz ? mhz : kDefaultMhz;
}

uint32_t SpeedForMhz(uint32_t mhz) {
  return uint32_t(double(std::max<uint32_t>(mhz, 500)) * 30000.0 / 2900.0);
}

int64_t TaskClock::Counter() { return bvsys::QueryPerformanceCounter(); }
uint32_t TaskClock::Ticks() { return bvsys::GetTickCount(); }
void TaskClock::Sleep(uint32_t ms) { bvsys::Sleep(ms); }

void TaskClock::SleepUntil(int64_t until, WaitWake& wake) {
  // The counter counts the steady clock in its units.
  static_assert(bvsys::kPerfFrequency == 10'000'000);
  wake.SleepUntil(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(until * 100)));
}

namespace {

TaskClock g_systemClock;

}  // namespace

}  // namespace bvsim

uint32_t GetCpuMhz() { return bvsim::CpuMhzFrom(bvsys::ReadHostFile); }

BvSimulationTask::BvSimulationTask(bvsim::NoticeQueue* notices, uint32_t clockMhz)
    : m_notices(notices),
      m_speed(bvsim::SpeedForMhz(clockMhz)),
      m_clock(clockMhz),
      m_time(&bvsim::g_systemClock) {}

BvSimulationTask::~BvSimulationTask() { Close(stop_timeout_ms); }

bool BvSimulationTask::StartRun(bvsim::RunContext* run, bvsim::RunFlags* flags) {
  {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    if (m_between && !m_handedOver && !StopRequested() && !IsClosing()) {
      m_selfSuspended = true;
      m_resumeToken = false;
      m_run = run;
      m_flags = flags ? flags : &m_ownFlags;
      m_endRequested = false;
      m_handedOver = true;
      m_begin = false;
      m_active = true;
      return true;
    }
  }
  Close(1000);
  {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_selfSuspended = true;
    m_resumeToken = false;
    m_between = false;
    m_handedOver = false;
    m_begin = false;
  }
  m_run = run;
  m_flags = flags ? flags : &m_ownFlags;
  m_endRequested = false;
  m_parked = false;
  if (!Start("SimTask")) return false;
  m_active = true;
  return true;
}

bool BvSimulationTask::Park() {
  if (Handle()) return IsBetweenRuns();
  {
    // Between runs from now on: a start that comes before the thread is at
    // its wait hands its run over all the same.
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_selfSuspended = true;
    m_resumeToken = false;
    m_between = true;
    m_handedOver = false;
    m_begin = false;
  }
  m_run = nullptr;
  m_parked = true;
  if (!Start("SimTask")) {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_between = false;
    m_parked = false;
    return false;
  }
  Resume();
  return true;
}

void BvSimulationTask::ResumeRun() { ResumeRun(Suspensions()); }

void BvSimulationTask::ResumeRun(uint64_t seenSuspensions) {
  {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    if (m_handedOver) {
      m_begin = true;
    } else if (m_selfSuspended && m_suspensions == seenSuspensions) {
      m_resumeToken = true;
    }
  }
  m_wake.notify_all();
  m_waitWake.Wake();
  if (!IsRunning()) Resume();
}

uint64_t BvSimulationTask::Suspensions() const {
  std::lock_guard<std::mutex> hold(m_wakeMutex);
  return m_suspensions;
}

bool BvSimulationTask::StopRun(uint32_t timeout_ms) {
  const bool ended = Stop(timeout_ms);
  Close(timeout_ms);
  return ended;
}

void BvSimulationTask::RequestEnd() {
  {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_endRequested = true;
  }
  m_wake.notify_all();
  m_waitWake.Wake();
}

bool BvSimulationTask::EndRun(uint32_t timeout_ms) {
  if (!Handle()) return true;
  {
    std::unique_lock<std::mutex> hold(m_wakeMutex);
    m_endRequested = true;
    // A run never begun still goes through the loop, which ends at once.
    if (m_handedOver) m_begin = true;
    m_wake.notify_all();
    m_waitWake.Wake();
    if (m_wake.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return m_between && !m_handedOver; }))
      return true;
  }
  Close(timeout_ms);
  return false;
}

void BvSimulationTask::SetClock(bvsim::TaskClock* clock) { m_time = clock ? clock : &bvsim::g_systemClock; }

bool BvSimulationTask::IsSelfSuspended() const {
  std::lock_guard<std::mutex> hold(m_wakeMutex);
  return m_selfSuspended;
}

bool BvSimulationTask::IsBetweenRuns() const {
  std::lock_guard<std::mutex> hold(m_wakeMutex);
  return !Handle() || (m_between && !m_handedOver);
}

uint32_t BvSimulationTask::SuspendedChecks() const {
  std::lock_guard<std::mutex> hold(m_wakeMutex);
  return m_suspendedChecks;
}

void BvSimulationTask::SuspendSelf() {
  std::unique_lock<std::mutex> hold(m_wakeMutex);
  // The flag is up before the notice goes out, so that a resume that the
  // notice provokes finds it and leaves its token.
  m_selfSuspended = true;
  ++m_suspensions;
  if (m_notices) m_notices->Post(bvsim::kNoticeHalted);
  // The stop request of the base task has no wake-up of its own: it is
  // looked at every 10 ms.
  while (!m_resumeToken && !StopRequested() && !IsClosing() && !m_endRequested &&
         (!m_run || m_run->IsHalted())) {
    m_wake.wait_for(hold, std::chrono::milliseconds(10));
    ++m_suspendedChecks;
  }
  m_resumeToken = false;
  m_selfSuspended = false;
}

bool BvSimulationTask::InProgramScope() {
  PMExecCore& engine = m_run->Engine();
  ScopedLock hold(engine.RunLock());
  return engine.InBaseScope();
}

bool BvSimulationTask::FinishStatement() {
  PMExecCore& engine = m_run->Engine();
  for (uint32_t n = 0; n < kMaxStatementTail && !m_run->IsHalted(); ++n) {
    // The running frame's value stack is empty between statements (read
    // under the run lock, which the caller holds).
    if (engine.StackDepth() == 0) break;
    bool breakpoint = false;
    if (!m_run->StepExactly(1, breakpoint)) return false;
    if (breakpoint) break;
  }
  return true;
}

bool BvSimulationTask::SleepThroughWait() {
  int64_t until = 0;
  if (!m_run->TakeWaitEnd(until)) return false;
  m_time->SleepUntil(until, m_waitWake);
  return true;
}

void BvSimulationTask::StampResumePoint() {
  PMExecCore& engine = m_run->Engine();
  BVE_ScopeLock hold(&engine);
  const BVE_VarBlock* top = engine.GetTopState();
  if (top && top->list && top->position < top->list->GetLength())
    top->list->Get(top->position)->stopStamp = int32_t(engine.StepCount());
}

uint32_t BvSimulationTask::Run() {
  if (m_parked && !AwaitNextRun()) return 0;
  do RunOnce();
  while (AwaitNextRun());
  return 0;
}

bool BvSimulationTask::AwaitNextRun() {
  std::unique_lock<std::mutex> hold(m_wakeMutex);
  m_between = true;
  m_wake.notify_all();
  // The stop of the base task has no wake-up of its own: it is looked at
  // every 10 ms.
  while (!(m_handedOver && m_begin)) {
    if (StopRequested() || IsClosing()) {
      m_between = false;
      m_handedOver = false;
      return false;
    }
    m_wake.wait_for(hold, std::chrono::milliseconds(10));
  }
  m_between = false;
  m_handedOver = false;
  m_begin = false;
  return true;
}

void BvSimulationTask::RunOnce() {
  constexpr int64_t kPerMs = bvsys::kPerfFrequency / 1000;
  {
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_resumeToken = false;
    m_selfSuspended = false;
  }
  if (m_run) {
    PMExecCore& engine = m_run->Engine();
    BVE_ScopeLock hold(&engine);
    engine.ForgetCountedIcon();
    m_run->SetWaitWake(&m_waitWake);
  }
  // The run's waits are slept through while the passes follow one another
  // without a delay of their own.
  const auto waitsEndSteps = [this] {
    if (m_run) m_run->SetWaitsEndSteps(m_delay == 0);
  };
  uint32_t lastNotice = m_time->Ticks();
  uint32_t lastPass = lastNotice;
  for (;;) {
    // A thread that is closed before it ever ran executes nothing.
    if (Ending()) break;
    int64_t sliceTicks = int64_t(SliceMs()) * kPerMs;
    int64_t sliceStart = m_time->Counter();
    if (m_run) {
      bool ok = true;
      m_flags->inRun = true;
      do {
        bool breakpoint = false;
        {
          // No immediate run lands between the step and the statement's end.
          ScopedLock hold(m_run->Engine().RunLock());
          // A wake-up from here on ends the sleep after the step; what came
          // before it the step sees.
          m_waitWake.Clear();
          waitsEndSteps();
          ok = m_run->Step(Budget(), breakpoint);
          if (ok && !breakpoint) ok = FinishStatement();
        }
        if (!ok || m_run->Engine().AbortRequested() || InProgramScope()) break;
        // A component macro that the program called runs on: it gets the
        // rest of the slice, then other threads get a millisecond; when it
        // waits, they get the whole wait.
        if (!Ending() && !m_run->IsHalted() && SleepThroughWait()) {
          sliceTicks = int64_t(SliceMs()) * kPerMs;
          sliceStart = m_time->Counter();
        } else if (m_time->Counter() - sliceStart >= sliceTicks) {
          m_time->Sleep(1);
          sliceTicks = int64_t(SliceMs()) * kPerMs;
          sliceStart = m_time->Counter();
        }
      } while (!Ending());
      m_flags->inRun = false;
      if (!ok) break;
    }
    if (Ending()) break;

    if (m_run && !m_run->IsHalted()) {
      uint32_t now = m_time->Ticks();
      const uint32_t delay = m_delay;
      if (delay == 0) {
        // One step per pass, then a millisecond for the other threads, or
        // the rest of the wait the program stands in.
        if (!SleepThroughWait()) m_time->Sleep(1);
        if (m_delay == 0) continue;
        now = m_time->Ticks();
      } else {
        // The delay spaces the passes themselves: an unhandled refresh does
        // not let the loop run on without pause.
        if (now - lastPass < delay) {
          m_time->Sleep(std::min(delay - (now - lastPass), kMaxDelayMs));
          now = m_time->Ticks();
        }
        lastPass = now;
      }
      if (m_flags->refreshPending || now - lastNotice <= kRefreshSpacingMs) continue;
      lastNotice = now;
      m_flags->refreshPending = true;
      if (m_notices) m_notices->Post(bvsim::kNoticeRefresh);
      continue;
    }

    // Halted, or no run to step: wait for the document.
    SuspendSelf();
    if (Ending()) break;
    if (m_run) StampResumePoint();
  }
  if (m_run) {
    m_run->SetWaitsEndSteps(false);
    m_run->SetWaitWake(nullptr);
  }
  m_active = false;
  if (m_notices) m_notices->Post(bvsim::kNoticeEnded);
}
