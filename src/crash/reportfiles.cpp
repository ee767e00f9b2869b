// Where reports are written: the report folder and the report files.
#include <ctime>
#include <mutex>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "crash/crashreport.h"
#include "crash/internal/reporting.h"
#include "platform/sys/folders.h"
#include "platform/sys/host.h"

namespace {

// Picks the folder for report files and creates each report there under a name that is not yet
// taken. A folder set by the caller wins; while that is empty, the default is worked out anew on
// each request. Setter and getter share one mutex, and the writer works on its own copy of the
// path, so no lock is held during file access.
std::mutex g_folder_mutex;
std::string g_folder;

std::string DefaultDataFolder() {
  const std::wstring data = CDirectoryMan::Instance().GetDataFolder();
  if (!data.empty()) return Utf16ToUtf8(data);
  return UserApplicationFolderOrTemporary(bvsys::UserFolderKind::kData);
}

}  // namespace

void SetCrashReportFolder(const std::string& data_folder) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_folder = data_folder;
}

std::string CrashReportFolder() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  return g_folder.empty() ? DefaultDataFolder() : g_folder;
}

// Writes the report to a new file; returns its path, empty on failure.
std::string bvcrash::WriteReportFile(const std::string& text, const char* kind) {
  const std::string folder = CrashReportFolder() + "/reports";
  if (!bvsys::MakeFolders(folder, 0700)) return {};
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  // The stamp counts whole seconds, so a second report of the same kind in one second finds its
  // name taken and moves on to "-1", then "-2", up to "-999". When all are taken, the result is
  // empty.
  for (int n = 0; n < 1000; ++n) {
    std::string path = folder + "/" + kind + "-" + stamp + "-" + std::to_string(bvsys::ProcessId());
    if (n) path += "-" + std::to_string(n);
    path += ".txt";
    switch (bvsys::WriteNewFile(path, text, 0600)) {
      case bvsys::NewFile::kWritten: return path;
      case bvsys::NewFile::kExists: continue;
      case bvsys::NewFile::kFailed: return {};
    }
  }
  return {};
}
