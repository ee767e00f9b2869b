// The crash path: a fault or an exception that leaves a task body is
// recorded, handed to the reporter thread made ready in advance, and the
// process ends. Also the installation of the handlers.
#include "crash/crashreport.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "crash/internal/reporting.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/process.h"
#include "platform/sys/signals.h"
#include "platform/sys/stack.h"
#include "platform/sys/thread.h"

namespace {

// The thread that reports a crash in progress; 0 while there is none.
std::atomic<uint32_t> g_crashing{0};

struct CrashRecord {
  uint32_t thread_id;
  uint32_t code;
  uint64_t address;
  uint64_t data;
  bool has_context;
  const char* what;  // static text or null
  char what_copy[256];
  char task_name[16];
  bool has_task_name;
  void* pcs[bvsys::kMaxStackFrames];
  int pc_count;
};

CrashRecord g_crash;
std::atomic<uint32_t> g_reporter_tid{0};
std::atomic<bool> g_reporter_ready{false};
// Made once at installation and never destroyed: the reporter waits on them
// until the process ends.
bvsys::SignalSemaphore* g_request = nullptr;
bvsys::SignalSemaphore* g_done = nullptr;
std::atomic<bool> g_installed{false};
std::mutex g_install_mutex;
// How long a faulting thread waits for its report before it ends the process.
constexpr int kReportWaitLimitMs = 300000;

void WriteHex(uint64_t v) {
  char buf[19] = "0x";
  for (int i = 0; i < 16; ++i) buf[2 + i] = bvsys::AsciiDigit((v >> (60 - 4 * i)) & 0xF);
  buf[18] = 0;
  bvsys::WriteToStandardError(buf);
}

// When no reporter thread is available: what can be said without allocating.
void WriteEmergencyReport() {
  bvsys::WriteToStandardError("Fatal error: code ");
  WriteHex(g_crash.code);
  bvsys::WriteToStandardError(" at ");
  WriteHex(g_crash.address);
  bvsys::WriteToStandardError("\nStack:\n");
  for (int i = 0; i < g_crash.pc_count; ++i) {
    bvsys::WriteToStandardError("  ");
    WriteHex(reinterpret_cast<uintptr_t>(g_crash.pcs[i]));
    bvsys::WriteToStandardError("\n");
  }
}

void CopyName(char (&dst)[16], const char* src) {
  size_t n = src ? strnlen(src, 15) : 0;
  std::memcpy(dst, src ? src : "", n);
  dst[n] = 0;
}

// Runs in the reporter thread while the faulting thread waits.
void BuildAndSendCrash() {
  CrashReport report;
  report.summary = "Crash report";
  report.replication = "Unknown procedure";
  report.has_context = g_crash.has_context;
  report.thread_id = g_crash.thread_id;
  report.code = g_crash.code;
  report.address = g_crash.address;
  report.data = g_crash.data;
  if (g_crash.what) report.what = g_crash.what;
  if (g_crash.has_task_name) {
    report.has_task_name = true;
    report.task_name = g_crash.task_name;
  } else {
    // A signal names no task: find the faulting thread in the task list.
    for (const TaskListEntry& e : TaskListSnapshotNoLock()) {
      if (e.thread_id == g_crash.thread_id) {
        report.has_task_name = true;
        report.task_name = std::string(e.name, strnlen(e.name, sizeof e.name));
        break;
      }
    }
  }
  SEH_Stack stack;
  std::vector<uintptr_t> pcs;
  for (int i = 0; i < g_crash.pc_count; ++i) pcs.push_back(reinterpret_cast<uintptr_t>(g_crash.pcs[i]));
  DumpStackFrames(stack, pcs.data(), static_cast<int>(pcs.size()));
  report.stack = stack.text;
  SuspendOtherThreads(g_crash.thread_id);
  std::string reply;
  SendCrashReport(report, true, reply);
}

void ReporterMain() {
  g_reporter_tid = bvsys::GetCurrentThreadId();
  g_reporter_ready = true;
  for (;;) {
    g_request->Wait();
    BuildAndSendCrash();
    g_done->Post();
  }
}

// Hands the recorded crash to the reporter and waits for it, bounded.
void RunReport() {
  if (!g_reporter_ready.load()) {
    WriteEmergencyReport();
    return;
  }
  g_request->Post();
  for (int waited = 0; waited < kReportWaitLimitMs; waited += 10) {
    if (g_done->TryWait()) return;
    bvsys::Sleep(10);
  }
  bvsys::WriteToStandardError("The crash report did not complete in time\n");
}

// True when this thread may report; otherwise it never returns (another
// thread reports) or ends the process at once (a fault while reporting).
bool ClaimCrash() {
  const uint32_t me = bvsys::GetCurrentThreadId();
  uint32_t expected = 0;
  if (g_crashing.compare_exchange_strong(expected, me)) return true;
  if (expected == me || me == g_reporter_tid.load()) bvsys::ExitNow(BvTask::kCrashExitCode);
  bvsys::ParkForever();
}

uint32_t CodeForFault(bvsys::FaultKind kind) {
  switch (kind) {
    case bvsys::FaultKind::kAccess: return kCodeAccessViolation;
    case bvsys::FaultKind::kBus: return kCodeInPageError;
    case bvsys::FaultKind::kIllegalInstruction: return kCodeIllegalInstruction;
    case bvsys::FaultKind::kIntDivideByZero: return kCodeIntDivideByZero;
    case bvsys::FaultKind::kIntOverflow: return kCodeIntOverflow;
    case bvsys::FaultKind::kFloat: return kCodeFloatInvalid;
    case bvsys::FaultKind::kAbort: return kCodeAbort;
  }
  return kCodeAbort;
}

void OnFault(const bvsys::Fault& fault) {
  ClaimCrash();
  const uint32_t me = bvsys::GetCurrentThreadId();
  g_crash.thread_id = me;
  g_crash.code = CodeForFault(fault.kind);
  g_crash.address = fault.pc;
  g_crash.data = fault.address;
  g_crash.has_context = true;
  g_crash.what = nullptr;
  g_crash.has_task_name = false;
  int n = bvsys::CaptureStack(g_crash.pcs, bvsys::kMaxStackFrames);
  g_crash.pc_count = bvsys::TrimToSignalPc(g_crash.pcs, n, static_cast<uintptr_t>(g_crash.address));
  TraceFreeze(me);
  RunReport();
  bvsys::ExitNow(BvTask::kCrashExitCode);
}

// Exceptions that leave a task body arrive here from BvTask::ExceptionFilter,
// which has frozen the ring and ends the process when this returns.
void OnTaskException(BvTask* task, const char* name, uint32_t code, const char* what) {
  ClaimCrash();
  g_crash.thread_id = task ? task->ThreadId() : bvsys::GetCurrentThreadId();
  g_crash.code = code;
  g_crash.address = 0;
  g_crash.data = 0;
  g_crash.has_context = false;
  CopyName(g_crash.task_name, name);
  g_crash.has_task_name = name != nullptr;
  size_t n = what ? strnlen(what, sizeof g_crash.what_copy - 1) : 0;
  std::memcpy(g_crash.what_copy, what ? what : "", n);
  g_crash.what_copy[n] = 0;
  g_crash.what = what ? g_crash.what_copy : nullptr;
  g_crash.pc_count = bvsys::CaptureStack(g_crash.pcs, bvsys::kMaxStackFrames);
  RunReport();
}

}  // namespace

bool bvcrash::CrashInProgress() { return g_crashing.load() != 0; }

bool PrepareThreadForCrashes() { return bvsys::PrepareSignalStack(); }

bool InstallCrashHandlers() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  bool ok = PrepareThreadForCrashes();
  auto setTaskHooks = [] {
    BvTask::SetExceptionHook(&OnTaskException);
    BvTask::SetThreadStartHook([] { PrepareThreadForCrashes(); });
  };
  if (g_installed) {
    // A later call sets the tasks' hooks again and nothing else.
    setTaskHooks();
    return ok;
  }
  bvsys::PrepareStackCapture();
  g_request = new bvsys::SignalSemaphore();
  g_done = new bvsys::SignalSemaphore();
  try {
    std::thread(&ReporterMain).detach();
  } catch (...) {
    ok = false;  // crashes are then reported on standard error only
  }
  if (!bvsys::InstallParkSignal()) ok = false;
  if (!bvsys::InstallFaultHandler(&OnFault)) ok = false;
  setTaskHooks();
  g_installed = true;
  // The reporter records its id before it is needed.
  for (int i = 0; i < 500 && !g_reporter_ready.load(); ++i) bvsys::Sleep(1);
  return ok;
}
