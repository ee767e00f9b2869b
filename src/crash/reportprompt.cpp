// Asking the user about a report and telling where it went: through an
// installed interface, else through the program's message boxes, which
// during a crash are waited for with a limit.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "base/text/convert.h"
#include "crash/crashreport.h"
#include "crash/internal/reporting.h"
#include "uiseam/appmessagebox.h"

using bvcrash::CrashInProgress;

namespace {

std::atomic<CrashReportUi*> g_ui{nullptr};
std::atomic<uint32_t> g_ask_limit_ms{120000};
std::atomic<uint32_t> g_inform_limit_ms{10000};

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
  bool AskYesNo(const std::wstring& prompt) override {
    const uint32_t type = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    if (CrashInProgress()) return BoxDuringCrash(prompt, type, g_ask_limit_ms.load(), IDNO) == IDYES;
    return AppMessageBox(prompt, type, -1) == IDYES;
  }
  void Inform(const std::wstring& text) override {
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(text).c_str());
    const uint32_t type = MB_OK | MB_ICONINFORMATION;
    if (CrashInProgress()) {
      BoxDuringCrash(text, type, g_inform_limit_ms.load(), IDOK);
    } else {
      AppMessageBox(text, type, -1);
    }
  }
};

}  // namespace

CrashReportUi& bvcrash::ReportUi() {
  static MessageBoxUi fallback;
  CrashReportUi* ui = g_ui.load();
  return ui ? *ui : fallback;
}

void SetCrashReportUi(CrashReportUi* ui) { g_ui = ui; }

CrashReportUi* CurrentCrashReportUi() { return g_ui.load(); }

void SetCrashPromptLimits(uint32_t ask_ms, uint32_t inform_ms) {
  g_ask_limit_ms = ask_ms;
  g_inform_limit_ms = inform_ms;
}
