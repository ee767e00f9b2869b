// The document's control of the simulation: a run of the open project is one
// PMExecContext executed by the task "SimTask". The control checks the
// project, prepares a halted run, lets it run, pauses, resumes and stops it,
// broadcasts the components' "Simulation" events, switches the frame's panes
// and handles the task's notices (paused, ended, refresh) from the notice
// queue. Every operation runs on the interface thread (or a test's thread
// standing in for it); the task talks back only through the notices and its
// flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flowchart/model/keymap.h"
#include "flowchart/sim/simtask.h"
#include "uiseam/commands.h"

class PMExecContext;

namespace bvdoc {

class RunHost;

// The checks a start makes before it builds the run.
class StartChecks {
 public:
  virtual ~StartChecks() = default;
  // False when a macro fails; the check has shown its message.
  virtual bool CheckMacros() = 0;
  // False with the message text when a component refuses to be unconnected.
  virtual bool CheckConnections(std::wstring& message) = 0;
};

class SimulationControl {
 public:
  // How long closing waits for a busy task to end before it closes it.
  static constexpr uint32_t kCloseWaitMs = 2000;
  // The task's own time-out when it is closed.
  static constexpr uint32_t kTaskCloseMs = 1000;
  // The idle poll's spacing once a run has been let go.
  static constexpr uint32_t kPollIntervalMs = 250;
  // How long a stop that closes the project waits for the run to end by
  // itself before it aborts the component macros that run: a macro holds
  // the component tree for as long as it runs, and the task, which waits
  // for the tree, cannot end meanwhile.
  static constexpr uint32_t kMacroGraceMs = 500;

  SimulationControl(RunHost& host, StartChecks& checks, uint32_t clockMhz = GetCpuMhz());
  ~SimulationControl();
  SimulationControl(const SimulationControl&) = delete;
  SimulationControl& operator=(const SimulationControl&) = delete;

  // Prepares a halted run; true when it was prepared.
  bool StartSimulation();
  // The run command: resumes a paused run, else starts one, and lets it run.
  void OnSimRun();
  void PauseSimulation();
  // A paused run goes on to the next icon at which a step stops and halts
  // there again (the halted notice follows); nothing while not paused.
  void StepToNext();
  // Ignored while the task is busy executing (the ended notice or the idle
  // poll stops later).
  void StopSimulation();
  // Stops the run for good, as closing the program does: waits at most
  // kCloseWaitMs for a busy task to end, then closes it with its time-out.
  void StopForClose();
  // Aborts every component macro that runs now, as the hang watchdog's Yes
  // does (BvCmpntMan::AbortRunningMacros).
  void AbortComponentMacros();

  // A notice of the task (paused, ended, refresh); others are ignored.
  void OnNotice(uint32_t code);
  // Takes every queued notice and handles it in order.
  void PumpNotices();
  // True once after a runtime error notice of a run that still runs: the
  // error list has news for the user.
  bool TakeErrorReport();
  // Each idle pass of the application.
  void OnIdle();
  // The recorder's idle work: its retired objects purged and, while the
  // project runs, a sampling cycle at the simulation time.
  void SampleRecorder();

  // The run commands: whether each is enabled, and running one.
  bool IsCommandEnabled(uint32_t command) const;
  bool OnCommand(uint32_t command);

  // ---- state ----------------------------------------------------------------------------
  bool IsRunning() const { return m_running; }
  bool IsPaused() const;
  PMExecContext* Context() const { return m_context.get(); }
  BvSimulationTask& Task() { return *m_task; }
  bvsim::RunFlags& Flags() { return m_flags; }
  uint32_t SimulationSpeed() const { return m_speed; }
  uint32_t PollInterval() const { return m_pollInterval; }
  // The run's start tick while it runs; after a stop the run time in ms.
  uint32_t StartTick() const { return m_startTick; }
  bool AutoStart() const { return m_autoStart; }
  void SetAutoStart(bool on) { m_autoStart = on; }
  // The timing fields that a start sets.
  uint32_t TimingLimit() const { return m_timing[0]; }
  uint32_t TimingCount() const { return m_timing[1]; }

  // The clock of the idle poll and of the run time (null: the system's).
  void SetClock(bvsim::TaskClock* clock);

  // The mapped keys whose down event went to a component, emptied at every
  // start.
  std::vector<PMKeyMap::MapKey>& PressedKeys() { return m_pressed; }
  // The key map's actions validated against the current run.
  bool IsValidated(const void* action) const;
  void MarkValidated(const void* action);

  // The recorder speed for a time-scale value x: n = int((log10(x) + 1) x 100),
  // 32768^((100 - n) / 100) rounded down after adding 0.5; 1 for x not above 0.
  static int32_t RecorderSpeed(double timeScale);

 private:
  void Broadcast(const char* name);
  // The frame's panes into run or edit mode, with the panels' layers marked.
  void SwitchPanes(bool run);
  void DeleteContext();

  RunHost& m_host;
  StartChecks& m_checks;
  std::unique_ptr<BvSimulationTask> m_task;
  std::unique_ptr<PMExecContext> m_context;
  bvsim::RunFlags m_flags;
  bvsim::TaskClock* m_clock;
  // Read by the task through the document (IsSimulating).
  std::atomic<bool> m_running{false};
  bool m_autoStart = false;
  bool m_errorsPending = false;
  uint32_t m_speed = 1;
  uint32_t m_pollInterval = 0;
  uint32_t m_pollStamp = 0;
  uint32_t m_startTick = 0;
  uint32_t m_timing[2] = {0, 0};
  std::vector<PMKeyMap::MapKey> m_pressed;
  std::vector<const void*> m_validated;
};

}  // namespace bvdoc
