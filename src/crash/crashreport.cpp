#include "crash/crashreport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/folders.h"
#include "platform/sys/host.h"
#include "platform/sys/process.h"
#include "platform/sys/signals.h"
#include "platform/sys/stack.h"
#include "platform/sys/thread.h"
#include "base/folders/directoryman.h"
#include "services/net/webgrab.h"
#include "base/text/convert.h"
#include "uiseam/appmessagebox.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  return big;
}

// ---- Settings ------------------------------------------------------------------------

struct ProviderEntry {
  ReportInfoProvider callback;
  void* user1;
  void* user2;
  ProviderEntry* next;
};

std::mutex g_settings_mutex;
std::atomic<ProviderEntry*> g_providers{nullptr};
std::atomic<CrashReportUi*> g_ui{nullptr};
std::string g_folder;
// The thread that reports a crash in progress; 0 while there is none.
std::atomic<uint32_t> g_crashing{0};
std::atomic<uint32_t> g_ask_limit_ms{120000};
std::atomic<uint32_t> g_inform_limit_ms{10000};

struct ProviderListOwner {
  ~ProviderListOwner() {
    ProviderEntry* e = g_providers.exchange(nullptr);
    while (e) {
      ProviderEntry* next = e->next;
      delete e;
      e = next;
    }
  }
} g_provider_owner;

std::string DefaultDataFolder() {
  const std::wstring data = CDirectoryMan::Instance().GetDataFolder();
  if (!data.empty()) return Utf16ToUtf8(data);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/BelvorKDN/SCADA";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::string(home) + "/.local/share/BelvorKDN/SCADA";
  return "/tmp/belvor-" + std::to_string(bvsys::UserId()) + "/BelvorKDN/SCADA";
}

std::wstring DefaultText(uint32_t id) {
  switch (id) {
    case 21462: return L"The program has stopped because of an error.";
    case 21463: return L"Do you want to send a report of this error? It helps to find and remove the fault.";
    case 21464: return L"Reference: ";
    case 21465: return L"Fault:";
    case 21466: return L"outside a named task";
    default: return {};
  }
}

// A message box during a crash: the thread that would show it may be the
// crashed one or stand still, so the box is asked for from a helper thread
// and waited for at most `limit_ms`; `fallback` when it does not come back.
int BoxDuringCrash(const std::wstring& text, uint32_t type, uint32_t limit_ms, int fallback) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int result = 0;
  };
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([shared, text, type] {
      const int r = AppMessageBox(text, type, -1);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->done = true;
      shared->result = r;
      shared->done_cv.notify_all();
    }).detach();
  } catch (...) {
    return fallback;
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (!shared->done_cv.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return shared->done; }))
    return fallback;
  return shared->result;
}

// Without an installed interface: the program's message boxes. The question
// defaults to No, so that a box nobody answers sends nothing.
class MessageBoxUi : public CrashReportUi {
 public:
  std::wstring LoadString(uint32_t id) override {
    std::wstring text = LoadStringText(id);
    return text.empty() ? DefaultText(id) : text;
  }
  bool AskYesNo(const std::wstring& prompt) override {
    const uint32_t type = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    if (g_crashing.load() != 0) return BoxDuringCrash(prompt, type, g_ask_limit_ms.load(), IDNO) == IDYES;
    return AppMessageBox(prompt, type, -1) == IDYES;
  }
  void Inform(const std::wstring& text) override {
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(text).c_str());
    const uint32_t type = MB_OK | MB_ICONINFORMATION;
    if (g_crashing.load() != 0) {
      BoxDuringCrash(text, type, g_inform_limit_ms.load(), IDOK);
    } else {
      AppMessageBox(text, type, -1);
    }
  }
};

CrashReportUi& Ui() {
  static MessageBoxUi fallback;
  CrashReportUi* ui = g_ui.load();
  return ui ? *ui : fallback;
}

std::wstring LoadText(uint32_t id) { return Ui().LoadString(id); }

void Inform(const std::wstring& text) { Ui().Inform(text); }

// Writes the report to a new file; returns its path, empty on failure.
std::string WriteReportFile(const std::string& text, const char* kind) {
  const std::string folder = CrashReportFolder() + "/reports";
  if (!bvsys::MakeFolders(folder, 0700)) return {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  for (int n = 0; n < 1000; ++n) {
    std::string path = folder + "/" + kind + "-" + stamp + "-" + std::to_string(bvsys::ProcessId());
    if (n) path += "-" + std::to_string(n);
    path += ".txt";
    switch (bvsys::WriteNewFile(path, text, 0600)) {
      case bvsys::NewFile::kWritten:
        return path;
      case bvsys::NewFile::kExists:
        continue;
      case bvsys::NewFile::kFailed:
        return {};
    }
  }
  return {};
}

// ---- The crash in progress ------------------------------------------------------------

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
std::atomic<uint32_t> g_stack_wait_ms{10010};
// How long a faulting thread waits for its report before it ends the process.
constexpr int kReportWaitLimitMs = 300000;

void WriteHex(uint64_t v) {
  char buf[19] = "0x";
  for (int i = 0; i < 16; ++i) buf[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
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

// ---- Settings --------------------------------------------------------------------------

void AddReportInfoProvider(ReportInfoProvider provider) {
  auto* e = new ProviderEntry{provider, nullptr, nullptr, g_providers.load()};
  while (!g_providers.compare_exchange_weak(e->next, e)) {
  }
}

void SetCrashReportUi(CrashReportUi* ui) { g_ui = ui; }

void SetCrashReportFolder(const std::string& data_folder) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_folder = data_folder;
}

std::string CrashReportFolder() {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  return g_folder.empty() ? DefaultDataFolder() : g_folder;
}

// ---- Stack dumps ------------------------------------------------------------------------

void SEH_Stack::OnBegin() { text += "Begin stack dump\n"; }

void SEH_Stack::OnEntry(uint64_t address, const std::string& module, const std::string& symbol) {
  text += Format("@[%.8llx] : dll=%s : fn=%s\n", static_cast<unsigned long long>(address), module.c_str(),
                 symbol.c_str());
}

void SEH_Stack::OnError(const std::string& message) { text += "ERROR : " + message + "\n"; }

void SEH_Stack::OnEnd() { text += "End stack dump\n"; }

void DumpStackFrames(SEH_Stack& handler, const uintptr_t* pcs, int count) {
  handler.OnBegin();
  bvsys::Symbolizer symbols;
  for (int i = 0; i < count; ++i) {
    if (pcs[i] == 0) continue;
    bvsys::SymbolInfo s = symbols.Resolve(pcs[i], i > 0);
    std::string module = s.module.empty() ? "<no module>" : s.module;
    std::string symbol;
    if (s.symbol.empty()) {
      symbol = "<no symbol>";
    } else {
      symbol = s.symbol.size() > 1023 ? s.symbol.substr(0, 1023) : s.symbol;
      if (s.displacement != 0) symbol = Format("%s + %llu bytes", symbol.c_str(), static_cast<unsigned long long>(s.displacement));
    }
    handler.OnEntry(pcs[i], module, symbol);
  }
  handler.OnEnd();
}

int DumpStack(SEH_Stack& handler, uint32_t thread_id, bool* timed_out) {
  if (timed_out) *timed_out = false;
  std::vector<uintptr_t> pcs;
  if (thread_id == 0 || thread_id == bvsys::GetCurrentThreadId()) {
    void* raw[bvsys::kMaxStackFrames];
    const int n = bvsys::CaptureStack(raw, bvsys::kMaxStackFrames);
    // Leave out this function's own frame.
    for (int i = 1; i < n; ++i) pcs.push_back(reinterpret_cast<uintptr_t>(raw[i]));
  } else if (!bvsys::CaptureThreadStack(thread_id, &pcs, g_stack_wait_ms.load(), timed_out)) {
    return timed_out && *timed_out ? ETIMEDOUT : ESRCH;
  }
  DumpStackFrames(handler, pcs.data(), static_cast<int>(pcs.size()));
  return 0;
}

void SetThreadStackWaitLimit(uint32_t ms) { g_stack_wait_ms = ms; }

void DumpOtherThreads(std::string& text) {
  const uint32_t me = bvsys::GetCurrentThreadId();
  for (uint32_t tid : bvsys::ListProcessThreads()) {
    if (tid == me) continue;
    text += Format("----- Thread 0x%.8x -----\n", tid);
    SEH_Stack handler;
    bool timed_out = false;
    if (DumpStack(handler, tid, &timed_out) != 0) {
      if (timed_out) {
        text += "Timeout\n";
        return;
      }
      text += "Failed to read stack\n";
      continue;
    }
    text += handler.text;
  }
}

void SetCrashPromptLimits(uint32_t ask_ms, uint32_t inform_ms) {
  g_ask_limit_ms = ask_ms;
  g_inform_limit_ms = inform_ms;
}

void SuspendOtherThreads(uint32_t keep) {
  const uint32_t me = bvsys::GetCurrentThreadId();
  // The interface thread ("Main") keeps running: it shows the prompt.
  uint32_t interface_thread = 0;
  for (const TaskListEntry& e : TaskListSnapshotNoLock())
    if (!e.task && std::strcmp(e.name, "Main") == 0) interface_thread = e.thread_id;
  for (uint32_t tid : bvsys::ListProcessThreads()) {
    if (tid == me || tid == keep || tid == interface_thread) continue;
    bvsys::ParkThread(tid);
  }
}

// ---- Building and sending ---------------------------------------------------------------

std::string FormatTraceLog(const TraceRingState& ring) {
  static const char kPattern[] = "___.___.___.___.___.";
  const int plen = static_cast<int>(sizeof kPattern - 1);
  constexpr int64_t kMaxIndent = 400;
  std::string log;
  const int count = static_cast<int>(ring.entries.size());
  if (count == 0) return log;
  const uint32_t reference = static_cast<uint32_t>(ring.entries.back().time);
  int64_t width = 4 * static_cast<int64_t>(ring.depth_total);
  for (int i = count - 1; i >= 0; --i) {
    const TraceEntry& e = ring.entries[static_cast<size_t>(i)];
    if (e.depth_change < 0) width += 4 * static_cast<int64_t>(-e.depth_change);
    // Unbalanced trace points can make the depth absurd; the indentation is
    // cut so that a report never grows without bound.
    std::string indent;
    const int64_t shown = std::min<int64_t>(width, kMaxIndent);
    for (int64_t k = 0; k < shown; ++k) indent += kPattern[k % plen];
    const unsigned elapsed = reference - static_cast<uint32_t>(e.time);
    const char* fn = e.function ? e.function : "";
    const std::string message(e.message, strnlen(e.message, sizeof e.message));
    if (message.empty()) {
      log += Format("%.10u %s: [%.8x] : %s @%d\n", elapsed, indent.c_str(), e.thread_id, fn, e.line);
    } else {
      log += Format("%.10u %s: [%.8x] : %s @%d : '%s'\n", elapsed, indent.c_str(), e.thread_id, fn, e.line,
                    message.c_str());
    }
    if (e.depth_change > 0) width -= 4 * static_cast<int64_t>(e.depth_change);
  }
  return log;
}

std::string FormatTaskList(const std::vector<TaskListEntry>& tasks) {
  std::string text;
  for (const TaskListEntry& e : tasks)
    text += Format("[%.8x] = %s\n", e.thread_id, std::string(e.name, strnlen(e.name, sizeof e.name)).c_str());
  return text;
}

std::string BuildCrashPrompt(const CrashReport& report, uint32_t tick) {
  std::wstring p = LoadText(21462) + L"\r\n\r\n" + LoadText(21463) + L"\r\n\r\n";
  p += LoadText(21464) + Utf8ToUtf16(Format("%.8x\r\n", tick));
  p += LoadText(21465);
  const std::wstring name = report.has_task_name ? Utf8ToUtf16(report.task_name) : LoadText(21466);
  p += Utf8ToUtf16(Format(" %s: err %x @%.8llx", Utf16ToUtf8(name).c_str(), report.code,
                               static_cast<unsigned long long>(report.address)));
  return Utf16ToUtf8(p);
}

void BuildReportFields(const CrashReport& report, bool crashing, std::vector<std::string>& names,
                       std::vector<std::string>& values) {
  const std::string tasks = FormatTaskList(crashing ? TaskListSnapshotNoLock() : TaskListSnapshot());
  const std::string log = FormatTraceLog(crashing ? TraceRingSnapshotNoLock() : TraceRingSnapshot());

  std::string osver = "0.0.0";
  const std::string release = bvsys::SystemRelease();
  if (!release.empty()) {
    int v[3] = {0, 0, 0};
    const char* p = release.c_str();
    for (int k = 0; k < 3 && *p; ++k) {
      while (*p && (*p < '0' || *p > '9')) ++p;
      while (*p >= '0' && *p <= '9') v[k] = v[k] * 10 + (*p++ - '0');
    }
    osver = Format("%d.%d.%d", v[0], v[1], v[2]);
  }
  const uint64_t hz = static_cast<uint64_t>(bvsys::QueryPerformanceFrequency());
  auto add = [&](const char* name, std::string value) {
    names.emplace_back(name);
    values.push_back(std::move(value));
  };
  add("summary", report.summary);
  add("scada", "runtime");
  add("replication", report.replication);
  add("tid", Format("%.8x", report.thread_id));
  add("tname", report.has_task_name ? report.task_name : "No named task");
  add("code", Format("%.8x", report.code));
  add("addr", Format("%.8llx", static_cast<unsigned long long>(report.address)));
  add("data", Format("%.8llx", static_cast<unsigned long long>(report.data)));
  add("base", Format("%.8llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&SendCrashReport))));
  add("clkhz", Format("%x%.8x", static_cast<unsigned>(hz >> 32), static_cast<unsigned>(hz & 0xFFFFFFFFu)));
  add("osver", osver);
  // The field tells a 32-bit program on a 64-bit system; this build is native.
  add("os64", sizeof(void*) == 4 ? "1" : "0");
  add("stack", report.stack);
  add("log", log);
  add("tasks", tasks);
  if (!report.what.empty()) add("what", report.what);
  for (ProviderEntry* e = g_providers.load(); e; e = e->next) e->callback(names, values, e->user1, e->user2);
}

std::string FormatReportFile(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  std::string text = "Belvor SCADA report\n";
  const size_t n = std::min(names.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& v = values[i];
    if (v.find('\n') == std::string::npos) {
      text += names[i] + ": " + v + "\n";
    } else {
      text += "---- " + names[i] + " ----\n" + v;
      if (v.back() != '\n') text += "\n";
    }
  }
  return text;
}

void SendCrashReport(const CrashReport& report, bool ask, std::string& reply, std::string* written_path) {
  reply.clear();
  if (written_path) written_path->clear();
  const uint32_t tick = bvsys::GetTickCount();
  const bool crashing = report.has_context || g_crashing.load() != 0;
  std::vector<std::string> names, values;
  BuildReportFields(report, crashing, names, values);
  const char* kind = report.has_context || g_crashing.load() != 0 ? "crash" : "report";

  auto write_file = [&](const std::wstring& why) {
    const std::string path = WriteReportFile(FormatReportFile(names, values), kind);
    if (written_path) *written_path = path;
    if (path.empty()) {
      Inform(why + L"The report could not be written to " + Utf8ToUtf16(CrashReportFolder()) + L"/reports.");
    } else {
      Inform(why + L"The report was written to " + Utf8ToUtf16(path) + L".");
    }
  };

  if (CWebGrab::ReportUrl().empty()) {
    // No report server: nothing leaves the machine.
    write_file(L"");
    return;
  }
  if (ask && !Ui().AskYesNo(Utf8ToUtf16(BuildCrashPrompt(report, tick)))) return;
  CWebGrab grab;
  // A report must not hold a crashing process for long.
  grab.receive_timeout_ms = 30000;
  if (!grab.PostForm(reply, names, values)) {
    reply.clear();
    write_file(L"The report could not be sent. ");
  }
}

bool SendManualReport(uint32_t code, const char* summary, const char* replication, bool with_stacks,
                      std::string* written_path) {
  CrashReport report;
  report.summary = summary && *summary ? summary : "No summary";
  report.replication = replication && *replication ? replication : "Unknown procedure";
  report.thread_id = bvsys::GetCurrentThreadId();
  report.has_task_name = true;
  report.task_name = "Manual report";
  report.code = code;
  if (with_stacks) {
    DumpOtherThreads(report.stack);
  } else {
    report.stack = "No stack trace";
  }
  std::string reply;
  std::string path;
  SendCrashReport(report, false, reply, &path);
  if (written_path) *written_path = path;
  if (!path.empty()) return true;
  return reply.size() >= 4 && bvsys::AsciiEqualNoCase(std::string_view(reply).substr(0, 4), "sent");
}

// ---- Installation ------------------------------------------------------------------------

bool PrepareThreadForCrashes() { return bvsys::PrepareSignalStack(); }

bool InstallCrashHandlers() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  bool ok = PrepareThreadForCrashes();
  if (g_installed) return ok;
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
  BvTask::SetExceptionHook(&OnTaskException);
  BvTask::SetThreadStartHook([] { PrepareThreadForCrashes(); });
  g_installed = true;
  // The reporter records its id before it is needed.
  for (int i = 0; i < 500 && !g_reporter_ready.load(); ++i) bvsys::Sleep(1);
  return ok;
}
