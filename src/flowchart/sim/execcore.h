// The stack machine of one simulation run: a BVE_Core that locks with the
// run's own lock, turns runtime errors into entries of the document's error
// list, and polls the run's interrupt and connection triggers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/lock/timedlock.h"
#include "device/chipstate.h"
#include "expression/machine/core.h"
#include "flowchart/sim/links.h"
#include "flowchart/sim/waitwake.h"

class PMCommand;
class PMExecContext;
class PMExecCore;
class InterruptTrigger;

namespace bvsim {
class NoticeQueue;

// The run's answer when the program waits (a delay whose end lies ahead):
// the free step ends there and the simulation task sleeps until the wait is
// over. Even, as every status that ends a run, and unlike the engine's own
// answers (0 nothing to run, 2 ended, 16 breakpoint).
inline constexpr int32_t kRunWaits = 4;
static_assert(kRunWaits % 2 == 0 && kRunWaits != BVE_RUN_NONE && kRunWaits != BVE_RUN_ENDED &&
              kRunWaits != BVE_RUN_BREAK);

}  // namespace bvsim

// The tracker of an interrupt macro's frame: counts the trigger's running
// macros and re-plans the timer when one returns.
class PMInterruptTracker : public BVE_MacroTracker {
 public:
  explicit PMInterruptTracker(InterruptTrigger* trigger) : m_trigger(trigger) {}
  void OnEnter(BVE_Core* engine) override;
  void OnLeave(BVE_Core* engine) override;

 private:
  InterruptTrigger* m_trigger;
};

// What the engine's port and analogue tables held at one trigger check.
struct DeviceChanges {
  uint32_t changedPorts = 0;  // bit p: port p changed
  uint32_t changedBits[32] = {};
  uint32_t values[32] = {};
  uint32_t changedChannels[8] = {};  // bit n of word w: channel 32 w + n changed
};

// One interrupt or connection trigger of a run.
class InterruptTrigger {
 public:
  static constexpr uint32_t kMaxPorts = 32;
  static constexpr uint32_t kMaxChannels = 256;

  InterruptTrigger() : tracker(this) {}
  InterruptTrigger(const InterruptTrigger&) = delete;
  InterruptTrigger& operator=(const InterruptTrigger&) = delete;

  // Whether the trigger fires at this check (consumes a pending firing and
  // counts matches towards the threshold).
  bool Test(const DeviceChanges& changes, uint32_t stepCount);
  // Runs the interrupt macro on top of the program, or posts the
  // connection event.
  void Fire(PMExecCore& engine);

  void WatchPort(uint32_t port, uint32_t rising, uint32_t falling);
  void WatchChannel(uint32_t channel);

  std::string name;
  uint32_t nesting = 0;
  uint32_t nestingLimit = 0;
  uint32_t analogueMask[8] = {};
  uint32_t analogueWordMask = 0;
  uint32_t portMask = 0;
  uint32_t falling[32] = {};
  uint32_t rising[32] = {};
  uint32_t matchCounter = 0;
  uint32_t threshold = 0;
  uint32_t timerLast = 0;
  uint32_t timerPeriod = 0;
  uint32_t pendingFirings = 0;
  BVE_Core* owner = nullptr;
  BVE_Macro* macro = nullptr;
  uint32_t componentHandle = 0;
  uintptr_t event = 0;
  PMInterruptTracker tracker;
  // Removed from the run while its macro still ran: deleted once it returns.
  bool removed = false;

  bool Active() const { return nesting < nestingLimit; }
};

// What a run's engine is connected to. Every pointer may be null.
struct PMExecLinks {
  bvsim::RunErrorList* errors = nullptr;
  bvsim::NoticeQueue* notices = nullptr;
  bvsim::DeviceTables device;
  bve::ComponentTree* events = nullptr;  // the tree whose components the triggers post to
};

// The engine listens to the device's port and analogue tables: a change
// sets the pending bit of its kind (1 ports, 2 analogue) at once when the
// writer can take the run lock without waiting (the running program's own
// writes, or any writer while the run waits); a change made while another
// thread runs the engine is taken up at the engine's next lock.
class PMExecCore : public BVE_Core, private ChipStateTable::Listener {
 public:
  // `owner` is the run that holds the engine (none in tests).
  explicit PMExecCore(PMExecContext* owner = nullptr, const PMExecLinks& links = {});
  ~PMExecCore() override;

  PMExecContext* GetOwner() const { return m_owner; }
  const PMExecLinks& Links() const { return m_links; }
  void SetLinks(const PMExecLinks& links);
  TimedLock& RunLock() { return m_lock; }

  void Lock() override;
  void Unlock() override;
  bool OnRuntimeError(int32_t code, int32_t position, const BVE_Cell& cell) override;
  bool PollInterrupts(bool pending, bool timerDue) override;
  void OnInterruptDone() override;

  // The text of a runtime error as the error list shows it.
  static std::wstring RuntimeErrorText(int32_t code, const BVE_Cell& cell);

  // ---- triggers (the run's list, newest first) -------------------------------
  InterruptTrigger* GetInterruptTrigger(const std::string& name, BVE_Core* owner, BVE_Macro* macro);
  InterruptTrigger* GetConnectionTrigger(const std::string& name, uint32_t componentHandle);
  void ArmTrigger(InterruptTrigger* trigger);
  // Deletes the first trigger of that name (once its macro has returned, when
  // it still runs) and re-plans the timer from the rest.
  void RemoveTrigger(const std::string& name);
  bool CheckTriggers();
  void PushInterruptFrame(BVE_Core* owner, BVE_Macro* macro, BVE_MacroTracker* tracker);
  // Builds the connection triggers of the components that handle
  // "Connection"/"PinChange" or "AnChange". Ports and analogue channels
  // beyond what the triggers can watch (32 ports, 256 channels) are left
  // out: the answer is then false with `error` saying which, and the
  // triggers of the rest are built all the same.
  bool HookConnectionEvents(bve::ComponentView* root, std::wstring& error);
  const std::vector<std::unique_ptr<InterruptTrigger>>& Triggers() const { return m_triggers; }
  size_t RetiredTriggerCount() const { return m_retired.size(); }
  bve::ComponentTree::EventId ConnectionEvent(const std::string& name);

  // ---- for the simulation task ----------------------------------------------
  // Forgets the icon counted last, so that the first icon of a pass counts.
  void ForgetCountedIcon() {
    m_lastCounted = nullptr;
    m_lastSource = nullptr;
  }
  // Whether the innermost scope is the base scope (the program's own code
  // runs, not a component macro that it called).
  bool InBaseScope() const { return ScopeCount() <= size_t(m_viewScopeDepth) + 1; }
  int32_t BaseScopeDepth() const { return m_viewScopeDepth; }

  // ---- waits --------------------------------------------------------------------
  // While on (a free step of the simulation task), a wait of the program
  // whose end lies far enough ahead ends the run with bvsim::kRunWaits and
  // notes its end, instead of repeating its instruction until then. Never
  // while an interrupt timer is armed: its period is counted in executed
  // steps, which the repeated instruction goes on adding.
  void SetWaitsEndRun(bool on) { m_waitsEndRun = on; }
  bool WaitsEndRun() const {
    const uint32_t timer = PollInterval();
    return m_waitsEndRun && (timer == 0 || timer == 0xFFFFFFFFu);
  }
  // The wait's end, in counts of the performance counter.
  void NoteWaitEnd(int64_t until) {
    m_waitEnd = until;
    m_waitNoted = true;
  }
  // The end of the wait the last run ended at, forgotten as it is taken;
  // false when no run ended at a wait since.
  bool TakeWaitEnd(int64_t& until) {
    if (!m_waitNoted) return false;
    m_waitNoted = false;
    until = m_waitEnd;
    return true;
  }
  // Who sleeps through the run's waits (null: nobody); any thread may wake
  // it. The simulation task sets it for the length of a run.
  void SetWaitWake(bvsim::WaitWake* wake) { m_wake.store(wake); }
  void WakeWaiter() {
    if (bvsim::WaitWake* wake = m_wake.load()) wake->Wake();
  }

 private:
  // Steps from `now` to the next timer check of the active triggers (0: none).
  uint32_t NextTimerDelta(uint32_t now) const;
  bool HasPendingFirings() const;
  void OnTableChanged(int kind) override;
  // Installs (on) or removes this engine as the listener of the device tables.
  void ListenToTables(bool on);
  void PurgeRetired();

  PMExecContext* m_owner;
  PMExecLinks m_links;
  TimedLock m_lock;
  std::vector<std::unique_ptr<InterruptTrigger>> m_triggers;
  std::vector<std::unique_ptr<InterruptTrigger>> m_retired;
  bve::ComponentTree::EventId m_pinChangeEvent = 0;
  bve::ComponentTree::EventId m_anChangeEvent = 0;
  // The waits: read and written on the thread that runs the engine.
  bool m_waitsEndRun = false;
  bool m_waitNoted = false;
  int64_t m_waitEnd = 0;
  std::atomic<bvsim::WaitWake*> m_wake{nullptr};
};

// Runs an instruction list at once on the live engine: in a fresh call frame
// of `macro` (from the innermost scope) or, without one, in an empty frame.
// The result is the list's value (void unless the answer is 2). Answers the
// engine's run result: 2 finished, 0 failed.
int32_t RunInstructionsNow(BVE_Core& engine, bve::MacroDefinition* macro, BVE_InstrList& list,
                           BVE_Var& result);

// As RunInstructionsNow, in a fresh call frame of the macro that holds
// `icon` (without an icon, or for one outside any macro, in an empty frame).
int32_t RunInstructionsNowAt(BVE_Core& engine, PMCommand* icon, BVE_InstrList& list, BVE_Var& result);

// Runs an instruction list at once on the live engine in a copy of the frame
// of the macro that the program runs now, so that the list reads and assigns
// that macro's locals and arguments; when the list finishes, what it assigned
// is copied back into the running frame. Without a running macro the result
// is void and the answer 0. Otherwise as RunInstructionsNow.
int32_t RunExpressionNow(BVE_Core& engine, BVE_InstrList& list, BVE_Var& result);
