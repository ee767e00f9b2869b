#include "document/run/simcontrol.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "components/events/dispatcher.h"
#include "components/events/events.h"
#include "components/manager/cmpntman.h"
#include "device/chipstate.h"
#include "device/picdevice.h"
#include "document/run/runhost.h"
#include "flowchart/icons/ccode.h"
#include "flowchart/model/modelservices.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "instruments/console/manager.h"
#include "instruments/scope/manager.h"
#include "platform/sys/msgbox.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"

namespace bvdoc {

namespace {

bvsim::TaskClock g_clock;

// The recorder's time base when the device does not give a clock.
constexpr double kDefaultClockHz = 4000000.0;

}  // namespace

SimulationControl::SimulationControl(RunHost& host, StartChecks& checks, uint32_t clockMhz)
    : m_host(host),
      m_checks(checks),
      m_task(std::make_unique<BvSimulationTask>(&host.Notices(), clockMhz)),
      m_clock(&g_clock) {
  // The task's thread waits from now on, so that a start hands it the run
  // rather than making the thread first.
  m_task->Park();
}

SimulationControl::~SimulationControl() {
  m_task->Close(kTaskCloseMs);
  DeleteContext();
}

void SimulationControl::SetClock(bvsim::TaskClock* clock) { m_clock = clock ? clock : &g_clock; }

bool SimulationControl::IsPaused() const { return m_running && m_context && m_context->IsHalted(); }

bool SimulationControl::IsValidated(const void* action) const {
  return std::find(m_validated.begin(), m_validated.end(), action) != m_validated.end();
}

void SimulationControl::MarkValidated(const void* action) { m_validated.push_back(action); }

int32_t SimulationControl::RecorderSpeed(double timeScale) {
  if (!(timeScale > 0) || !std::isfinite(timeScale)) return 1;
  const int32_t n = int32_t((std::log10(timeScale) - 1 + 2) * 100);
  return int32_t(std::pow(32768.0, (100 - n) / 100.0) + 0.5);
}

void SimulationControl::Broadcast(const char* name) {
  BvEventDispatcher* dispatcher = m_host.Dispatcher();
  BvEventObject* event = FindEvent("Simulation", name);
  if (dispatcher && event) dispatcher->Broadcast(0, nullptr, -1, event, "");
}

void SimulationControl::SwitchPanes(bool run) {
  DocumentFrame* frame = m_host.Frame();
  if (!frame) return;
  frame->SetRunMode(run);
  if (BvCmpntMan* manager = m_host.Manager())
    for (int32_t layer : frame->PanelLayers()) manager->MarkLayerDirty(layer);
}

void SimulationControl::DeleteContext() {
  if (!m_context) return;
  m_context->SetRunning(false);
  m_context->Halt();
  m_context.reset();
  m_validated.clear();
}

bool SimulationControl::StartSimulation() {
  BV_TRACE_SCOPE("Start simulation");
  m_autoStart = false;
  m_pressed.clear();
  // The task of an earlier run may still hold the context it steps.
  if (m_context) {
    m_task->EndRun(kTaskCloseMs);
    DeleteContext();
  }

  // Converted C code icons never outlive a run: they go back to their
  // stored form before the project is checked and compiled.
  bvflow::RevertCCodeIcons(bvflow::ProjectMacroFlowlines());
  if (!m_checks.CheckMacros()) return false;
  std::wstring message;
  if (!m_checks.CheckConnections(message)) AppMessageBox(message, MB_ICONWARNING);
  m_host.ClearHighlights();

  PMPICDevice* device = m_host.Device();
  if (device) {
    device->SetTimeStamp(0);
    if (ChipStateTable* adc = device->GetAdcTable()) adc->ResetAdc(0);
    if (ChipStateTable* ports = device->GetPortTable()) ports->ResetPorts(0);
  }
  const uint32_t hz = device ? device->GetClock().current : 0;
  const double tickHz = hz ? double(hz) : kDefaultClockHz;
  if (Instruments* instruments = m_host.GetInstruments()) instruments->SetRecorderTimeBase(1.0 / tickHz);
  if (bvscope::BvScopeManager* recorder = m_host.Recorder()) {
    recorder->Reset();
    recorder->SetTickPeriod(1.0 / tickHz);
    if (device)
      recorder->SetChip({uint32_t(device->GetPortCount()), uint32_t(device->GetAdcCount()),
                         uint32_t(device->GetDeviceInfo().registerBits > 0 ? device->GetDeviceInfo().registerBits : 8)});
  }

  m_context = std::make_unique<PMExecContext>(&m_host.Program());
  if (m_context->Refused() || m_context->FailureCount()) {
    m_context.reset();
    // The icons that did not compile are in the error list: the user is
    // told what they say, the run does not start.
    m_host.ReportRunErrors(false);
    return false;
  }
  m_context->Halt();
  m_context->UpdateCurrentIcon(true);

  // Notices of the previous run, its end among them, must not reach this
  // one: they are dropped once its run has ended.
  m_task->EndRun(kTaskCloseMs);
  m_host.Notices().Drain();
  m_flags.inRun = false;
  m_flags.refreshPending = false;
  if (!m_task->StartRun(m_context.get(), &m_flags)) {
    m_context.reset();
    return false;
  }

  m_startTick = m_clock->Ticks();
  // The simulation clock counts the target's ticks while the project runs.
  if (device) device->RunClock(tickHz);
  m_timing[0] = 3500;
  m_timing[1] = 0;
  m_host.LinkDeviceTables(m_context.get());
  if (bve::ComponentView* root = m_host.PanelRoot()) {
    std::wstring error;
    m_context->Engine().HookConnectionEvents(root, error);
  }
  Broadcast("Start");
  SwitchPanes(true);
  // The flag follows the run with or without a frame: a headless run stops
  // like any other.
  m_running = true;
  return true;
}

void SimulationControl::OnSimRun() {
  if (DocumentFrame* frame = m_host.Frame()) frame->CloseAlert();
  if (m_running && m_context)
    Broadcast("Resume");
  else if (!StartSimulation())
    return;
  // Continuing lets a suspended task go on by itself; the wake-up below is
  // for that suspension only, not for the next breakpoint the task may
  // already have reached.
  const uint64_t suspensions = m_task->Suspensions();
  m_context->Continue();
  m_speed = 1;
  m_context->SetRunning(true);
  m_task->SetDelay(0);
  m_task->SetFineSlicing(true);
  m_flags.refreshPending = false;
  m_task->ResumeRun(suspensions);
  m_pollInterval = kPollIntervalMs;
  m_context->UpdateCurrentIcon(false);
  Instruments* instruments = m_host.GetInstruments();
  if (instruments && instruments->HasRecorder())
    instruments->SetRecorderSpeed(RecorderSpeed(instruments->RecorderTimeScale()));
}

void SimulationControl::StepToNext() {
  if (!IsPaused()) return;
  const uint64_t suspensions = m_task->Suspensions();
  m_context->StepToNext();
  m_flags.refreshPending = false;
  m_task->ResumeRun(suspensions);
}

void SimulationControl::PauseSimulation() {
  BV_TRACE_SCOPE("Pause simulation");
  const int32_t playback = m_host.PlaybackMode();
  if (playback == kPlaybackNoPause || playback == kPlaybackNone || !m_context) return;
  m_context->Halt();
  m_context->UpdateCurrentIcon(true);
}

void SimulationControl::StopSimulation() {
  BV_TRACE_SCOPE("Stop simulation");
  // The task is asked to end; nobody waits for it here. A busy task ends at
  // its next look, and its ended notice (or the idle poll) stops the run.
  if (m_task->IsRunning()) m_task->RequestEnd();
  if (!m_running || m_flags.inRun) return;
  m_running = false;
  m_startTick = m_clock->Ticks() - m_startTick;
  if (PMPICDevice* device = m_host.Device()) device->HoldClock();
  Broadcast("Stop");
  SwitchPanes(false);
  m_host.LinkDeviceTables(nullptr);
  m_task->EndRun(kTaskCloseMs);
  DeleteContext();
  bvflow::RevertCCodeIcons(bvflow::ProjectMacroFlowlines());
}

void SimulationControl::StopForClose() {
  const uint32_t start = m_clock->Ticks();
  for (;;) {
    PumpNotices();
    StopSimulation();
    if (!m_running) break;
    const uint32_t spent = m_clock->Ticks() - start;
    if (spent >= kMacroGraceMs) AbortComponentMacros();
    if (spent >= kCloseWaitMs) {
      // The task is still busy: it is closed with its time-out and the run
      // stops without waiting for it any longer.
      m_task->Close(kTaskCloseMs);
      m_flags.inRun = false;
      StopSimulation();
      break;
    }
    uint32_t code = 0;
    if (m_host.Notices().WaitTake(code, std::min<uint32_t>(10, kCloseWaitMs - spent))) OnNotice(code);
  }
}

void SimulationControl::AbortComponentMacros() {
  if (BvCmpntMan* manager = m_host.Manager()) manager->AbortRunningMacros();
}

void SimulationControl::OnNotice(uint32_t code) {
  switch (code) {
    case bvsim::kNoticeHalted:
      Broadcast("Pause");
      if (m_context) {
        BVE_ScopeLock hold(&m_context->Engine());
        m_context->UpdateCurrentIcon(false);
        m_flags.refreshPending = false;
      }
      break;
    case bvsim::kNoticeEnded:
      if (m_context) StopSimulation();
      break;
    case bvsim::kNoticeRuntimeError:
      // A new entry in the error list: the run goes on; the user is told
      // once the notices of now are taken (TakeErrorReport).
      if (m_context) m_errorsPending = true;
      break;
    case bvsim::kNoticeRefresh:
      if (m_context && m_host.Frame()) {
        BVE_ScopeLock hold(&m_context->Engine());
        m_flags.refreshPending = false;
      }
      break;
    default:
      break;
  }
}

void SimulationControl::PumpNotices() {
  for (uint32_t code : m_host.Notices().Drain()) OnNotice(code);
}

void SimulationControl::SampleRecorder() {
  bvscope::BvScopeManager* recorder = m_host.Recorder();
  if (!recorder) return;
  recorder->PurgeRetired();
  PMPICDevice* device = m_host.Device();
  if (m_running && device) recorder->Sample(device->GetPortTable(), device->GetAdcTable(), device->GetTimeStamp());
}

bool SimulationControl::TakeErrorReport() { return std::exchange(m_errorsPending, false) && m_running; }

void SimulationControl::OnIdle() {
  if (BvCmpntMan* manager = m_host.Manager()) manager->GarbagePurge();
  if (Instruments* instruments = m_host.GetInstruments()) instruments->OnIdle();
  // The consoles whose script handles went.
  if (bvcon::BvConsoleManager* consoles = m_host.Consoles()) consoles->PurgeRetired();
  SampleRecorder();
  if (!m_running && !m_task->IsActive()) return;
  m_speed = 1;
  const uint32_t now = m_clock->Ticks();
  if (m_running && m_pollInterval && now - m_pollStamp < m_pollInterval) return;
  m_pollStamp = now;
  m_host.PluginIdle();
  if (!m_task->IsActive()) StopSimulation();
}

bool SimulationControl::IsCommandEnabled(uint32_t command) const {
  const bool halted = m_context && m_context->IsHalted();
  switch (command) {
    case cmd::kRun: return !m_running || halted;
    case cmd::kPause: return m_running && !halted;
    case cmd::kStop: return m_running;
    default:
      return false;
  }
}

bool SimulationControl::OnCommand(uint32_t command) {
  const int32_t playback = m_host.PlaybackMode();
  switch (command) {
    case cmd::kRun: OnSimRun(); return true;
    case cmd::kPause:
      if (playback != kPlaybackNoPause && playback != kPlaybackNone) PauseSimulation();
      return true;
    case cmd::kStop:
      if (playback != kPlaybackNoStop && playback != kPlaybackNone) StopSimulation();
      return true;
    default:
      return false;
  }
}

}  // namespace bvdoc
