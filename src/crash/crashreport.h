// Crash reports.
//
// A fault in any thread (a signal: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT)
// or an exception that leaves a task body freezes the trace ring, captures
// the faulting thread's stack, halts the other threads and hands the report
// to a reporter thread made ready in advance. The report carries the stack
// with symbol names, the trace ring and the task list, plus the fields of
// registered info providers. The process then ends with a non-zero exit
// code (BvTask::kCrashExitCode).
//
// Where the report goes: when a report server is configured
// (CWebGrab::SetReportServer), the user is asked and, on Yes, the report is
// posted there as a multipart form. Without a server nothing leaves the
// machine: the report is written to a file under the data folder's
// "reports" subfolder and the user is told where. An upload that fails is
// written to a file the same way.
//
// The same builder serves manual reports (SendManualReport), which may carry
// the stacks of all other threads; the program goes on after them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tasks/taskman.h"
#include "uiseam/crashprompt.h"

struct CrashReport {
  std::string summary;       // "Crash report", or the user's summary
  std::string replication;   // "Unknown procedure", or the user's steps
  bool has_context = false;  // a fault context (a crash), none for a manual report
  uint32_t thread_id = 0;
  bool has_task_name = false;
  std::string task_name;
  std::string stack;
  uint32_t code = 0;
  uint64_t address = 0;  // of the faulting instruction
  uint64_t data = 0;     // the inaccessible address of an access violation
  std::string what;      // the message of an exception, when there is one
};

// Exception codes reported for signals.
inline constexpr uint32_t kCodeAccessViolation = 0xC0000005;  // SIGSEGV
inline constexpr uint32_t kCodeInPageError = 0xC0000006;      // SIGBUS
inline constexpr uint32_t kCodeIllegalInstruction = 0xC000001D;
inline constexpr uint32_t kCodeFloatInvalid = 0xC0000090;
inline constexpr uint32_t kCodeIntDivideByZero = 0xC0000094;
inline constexpr uint32_t kCodeIntOverflow = 0xC0000095;
inline constexpr uint32_t kCodeAbort = 0x40000015;

// Adds name and value pairs to every report.
using ReportInfoProvider = void (*)(std::vector<std::string>& names, std::vector<std::string>& values,
                                    void* user1, void* user2);
void AddReportInfoProvider(ReportInfoProvider provider);

// Null restores the default: the program's message boxes (AppMessageBox),
// with the question defaulting to No, texts from the string lookup (built-in
// English ones where it has none), and notices echoed on standard error.
// During a crash those boxes are asked for from a helper thread and waited
// for with a limit, since the thread that shows them may be the crashed one.
void SetCrashReportUi(CrashReportUi* ui);
// The one installed; null while the default serves.
CrashReportUi* CurrentCrashReportUi();
// During a crash the default boxes are waited for at most this long (the
// question then counts as No); 120 s and 10 s unless changed.
void SetCrashPromptLimits(uint32_t ask_ms, uint32_t inform_ms);

// The data folder (by default CDirectoryMan's); report files go to its
// "reports" subfolder (the data folder's own files are deleted at start-up,
// its subfolders are not).
void SetCrashReportFolder(const std::string& data_folder);
std::string CrashReportFolder();

// Builds the text of a stack dump.
class SEH_Stack {
 public:
  SEH_Stack() = default;
  virtual ~SEH_Stack() = default;
  virtual void OnBegin();
  virtual void OnEntry(uint64_t address, const std::string& module, const std::string& symbol);
  virtual void OnError(const std::string& text);
  virtual void OnEnd();

  std::string text;
};

// Dumps a thread's stack (0: the calling thread) through `handler`. 0 on
// success, an errno value when the thread could not be read; `timed_out`
// tells a thread that did not answer in time.
int DumpStack(SEH_Stack& handler, uint32_t thread_id, bool* timed_out = nullptr);
// Dumps stack frames captured earlier, innermost first.
void DumpStackFrames(SEH_Stack& handler, const uintptr_t* pcs, int count);
// Appends the dumps of all other threads of the process. A thread that does
// not answer within the wait limit ends the dump with "Timeout".
void DumpOtherThreads(std::string& text);
// The wait for one thread's stack; about 10 s unless changed.
void SetThreadStackWaitLimit(uint32_t ms);
// Halts every other thread of the process for good, except `keep` (0:
// none) and the interface thread (the one registered as "Main"), which has
// to show the prompt. Only for the crash path: the process ends afterwards.
void SuspendOtherThreads(uint32_t keep = 0);

// Builds the report and sends or writes it (see above). `reply` gets the
// report server's reply, empty when nothing was posted; `written_path` the
// report file's path when one was written.
void SendCrashReport(const CrashReport& report, bool ask, std::string& reply,
                     std::string* written_path = nullptr);
// A report without a crash. True when the server's reply begins with
// "sent" (any case), or, without a server, when the report file was written.
bool SendManualReport(uint32_t code, const char* summary, const char* replication, bool with_stacks,
                      std::string* written_path = nullptr);

// Installs the signal handlers, the hook for exceptions leaving task bodies
// and the reporter thread, and gives the calling thread and every task thread
// started afterwards an alternate signal stack. Safe to call again: a later
// call sets the tasks' hooks again and installs nothing else twice.
bool InstallCrashHandlers();
// Gives the calling thread its own alternate signal stack, so that a stack
// overflow in it can still be reported. Task threads call it first thing.
bool PrepareThreadForCrashes();

// The pieces of a report, exposed for checking.
std::string FormatTraceLog(const TraceRingState& ring);
std::string FormatTaskList(const std::vector<TaskListEntry>& tasks);
std::string BuildCrashPrompt(const CrashReport& report, uint32_t tick);
// `crashing`: read the ring and the task list without their lock.
void BuildReportFields(const CrashReport& report, bool crashing, std::vector<std::string>& names,
                       std::vector<std::string>& values);
std::string FormatReportFile(const std::vector<std::string>& names, const std::vector<std::string>& values);
