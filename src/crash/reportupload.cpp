// Sending a report: to the report server after asking, else (or when the
// upload fails) into a report file.
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "crash/crashreport.h"
#include "crash/internal/reporting.h"
#include "platform/sys/ascii.h"
#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "services/net/webgrab.h"

using bvcrash::CrashInProgress;

namespace {

// Builds the fields once and either posts them to the report server or writes them to a file, so
// both ways carry the same data. A file is written when no server is set or the post fails; a user
// who answers No gets neither. SendManualReport never asks, and judges success by what is left
// behind: a file path, or else the server's reply.
void Inform(const std::wstring& text) { bvcrash::ReportUi().Inform(text); }

}  // namespace

void SendCrashReport(const CrashReport& report, bool ask, std::string& reply, std::string* written_path) {
  reply.clear();
  if (written_path) written_path->clear();
  const uint32_t tick = bvsys::GetTickCount();
  // An exception that leaves a task body has no fault context, so the crash state is asked as
  // well. Otherwise the snapshots would wait for locks that halted threads may hold.
  const bool crashing = report.has_context || CrashInProgress();
  std::vector<std::string> names, values;
  BuildReportFields(report, crashing, names, values);
  const char* kind = report.has_context || CrashInProgress() ? "crash" : "report";

  auto write_file = [&](const std::wstring& why) {
    const std::string path = bvcrash::WriteReportFile(FormatReportFile(names, values), kind);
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
  if (ask && !bvcrash::ReportUi().AskYesNo(Utf8ToUtf16(BuildCrashPrompt(report, tick)))) return;
  CWebGrab grab;
  // A report must not hold a crashing process for long.
  grab.receive_timeout_ms = 30000;
  if (!grab.PostForm(reply, names, values)) {
    // Drops whatever a failed post left, so that it cannot be taken for the server's answer.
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
  // A path is also set when the upload failed and the report was saved instead; that counts as
  // success too.
  if (!path.empty()) return true;
  return reply.size() >= 4 && bvsys::AsciiEqualNoCase(std::string_view(reply).substr(0, 4), "sent");
}
