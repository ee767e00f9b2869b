/*
 * Keeps the automation log, stamping each line with the local time and sending it to the open log
 * file or else to a text in memory. One mutex guards both destinations, so lines from several
 * threads do not mix. Opening or closing a file leaves the text gathered in memory as it is.
 */
#include "uiseam/scriptlog.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/text/convert.h"

std::atomic<BV_ATE_Exe*> ActiveAteEngine{nullptr};

namespace {

struct AteLog {
  std::mutex mutex;
  std::FILE* file = nullptr;
  std::wstring text;
  ~AteLog() {
    if (file) std::fclose(file);
  }
};

AteLog& Log() {
  static AteLog log;
  return log;
}

// "dd-mm-yy[HH:MM:SS] " in local time, written without the locale.
std::wstring TimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  // tm_mon counts from 0 and tm_year from 1900: 5 March 2024 arrives as 2 and 124 and prints as
  // "05-03-24". The result is plain ASCII, so widening it char by char is enough.
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d[%02d:%02d:%02d] ", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::wstring(buf, buf + std::char_traits<char>::length(buf));
}

}  // namespace

void AteWriteLog(const std::wstring& text, wchar_t marker) {
  std::wstring line = TimeStamp();
  line += marker;
  line += L' ';
  line += text;
  line += L'\n';
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  if (log.file) {
    const std::string utf8 = Utf16ToUtf8(line);
    // A short write falls through, so the whole line is also kept in memory.
    if (std::fwrite(utf8.data(), 1, utf8.size(), log.file) == utf8.size()) {
      std::fflush(log.file);
      return;
    }
  }
  log.text += line;
}

bool AteOpenLogFile(const std::string& path) {
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  // The new file is opened before the old one is closed, so a failure leaves the current log in
  // use.
  std::FILE* f = std::fopen(path.c_str(), "abe");
  if (!f) return false;
  if (log.file) std::fclose(log.file);
  log.file = f;
  return true;
}

void AteCloseLogFile() {
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  if (log.file) std::fclose(log.file);
  // Null sends later lines to memory and keeps the destructor from closing the file twice.
  log.file = nullptr;
}

bool AteLogFileOpen() {
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  return log.file != nullptr;
}

std::wstring AteLogText() {
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  return log.text;
}

void AteClearLogText() {
  AteLog& log = Log();
  std::lock_guard lock(log.mutex);
  log.text.clear();
}
