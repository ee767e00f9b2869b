// The text of a report: its fields, the trace log, the task list, the
// prompt, the report file's layout, and the fields of info providers.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/text/convert.h"
#include "crash/crashreport.h"
#include "crash/internal/reporting.h"
#include "platform/sys/clock.h"
#include "platform/sys/host.h"
#include "uiseam/texts.h"

// Turns a CrashReport, the trace ring and the task list into two parallel lists of names and
// values, and those into the text of a report file. BuildReportFields formats the tasks and the
// log first, adds the fixed fields and then lets the registered providers append theirs. In a
// crash it takes both snapshots without their lock, since a halted thread may hold it. Providers
// sit in a linked list that grows at its head without a mutex and is freed at exit.
std::string bvcrash::Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // The first pass returned the full length without the terminator: for 600 characters, 601 bytes
  // are set aside and the last is dropped again. The arguments are started afresh because that
  // pass used them up.
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(static_cast<size_t>(n));
  return big;
}

using bvcrash::Format;

namespace {

struct ProviderEntry {
  ReportInfoProvider callback;
  void* user1;
  void* user2;
  ProviderEntry* next;
};

std::atomic<ProviderEntry*> g_providers{nullptr};

struct ProviderListOwner {
  ~ProviderListOwner() {
    // The list is detached before its entries are deleted, so a report built later during exit
    // finds no providers instead of freed ones.
    ProviderEntry* e = g_providers.exchange(nullptr);
    while (e) {
      ProviderEntry* next = e->next;
      delete e;
      e = next;
    }
  }
} g_provider_owner;

}  // namespace

void AddReportInfoProvider(ReportInfoProvider provider) {
  auto* e = new ProviderEntry{provider, nullptr, nullptr, g_providers.load()};
  // When another thread added an entry in between, the failed exchange stores the new head in
  // e->next, so an empty loop body is enough to retry. The provider added last is called first.
  while (!g_providers.compare_exchange_weak(e->next, e)) {
  }
}

// Lists the newest entry first and undoes each depth change on the way back. With changes +1, +1,
// -1 and a depth_total of 1, the width starts at 4: the last entry raises it to 8 and is shown
// there, the second is shown at 8 and lowers it to 4, the first is shown at 4. An entry and its
// matching exit thus line up.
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
    // Only the shown part is cut; width itself keeps the full sum, so older entries return to
    // their right level. A negative width gives no indentation.
    const int64_t shown = std::min<int64_t>(width, kMaxIndent);
    for (int64_t k = 0; k < shown; ++k) indent += kPattern[k % plen];
    // Unsigned 32-bit subtraction keeps the age right when the time wraps between two entries:
    // 0x00000005 minus 0xFFFFFFFB is 10.
    const unsigned elapsed = reference - static_cast<uint32_t>(e.time);
    const char* fn = e.function ? e.function : "";
    // The length is bounded by the array, as a message that fills it may have no terminator.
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
  std::wstring p = LoadStringText(txt::kCrashHeadline) + L"\r\n\r\n" +
                   LoadStringText(txt::kCrashSendQuestion) + L"\r\n\r\n";
  p += LoadStringText(txt::kCrashReferenceLabel) + Utf8ToUtf16(Format("%.8x\r\n", tick));
  p += LoadStringText(txt::kCrashFaultLabel);
  const std::wstring name =
      report.has_task_name ? Utf8ToUtf16(report.task_name) : LoadStringText(txt::kCrashOutsideNamedTask);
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
    // Takes the first three runs of digits and leaves missing ones at 0: "6.8.0-45-generic" gives
    // 6.8.0 and "5.15" gives 5.15.0.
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
  // The address of a known function in this run. Its distance to a stack address in the same
  // module stays the same wherever the program was loaded.
  add("base",
      Format("%.8llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&SendCrashReport))));
  // High half first, then the low half padded to eight digits, so 1000000000 is sent as
  // "03b9aca00".
  add("clkhz", Format("%x%.8x", static_cast<unsigned>(hz >> 32), static_cast<unsigned>(hz & 0xFFFFFFFFu)));
  add("osver", osver);
  // The field tells a 32-bit program on a 64-bit system; this build is native.
  add("os64", sizeof(void*) == 4 ? "1" : "0");
  add("stack", report.stack);
  add("log", log);
  add("tasks", tasks);
  if (!report.what.empty()) add("what", report.what);
  // Providers append to the lists directly and have to add one value for each name, since the two
  // are matched by position.
  for (ProviderEntry* e = g_providers.load(); e; e = e->next) e->callback(names, values, e->user1, e->user2);
}

std::string FormatReportFile(const std::vector<std::string>& names, const std::vector<std::string>& values) {
  std::string text = "Belvor SCADA report\n";
  // Should the lists differ in length, the surplus is left out rather than read past the end.
  const size_t n = std::min(names.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& v = values[i];
    if (v.find('\n') == std::string::npos) {
      text += names[i] + ": " + v + "\n";
    } else {
      // A value of several lines gets a heading of its own, and a closing line break where it
      // lacks one, so that the next field starts on a new line.
      text += "---- " + names[i] + " ----\n" + v;
      if (v.back() != '\n') text += "\n";
    }
  }
  return text;
}
