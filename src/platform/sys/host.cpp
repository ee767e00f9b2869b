/*
 * Answers questions about the process and its host from system calls, the environment and the text
 * files of /proc and /sys. Unknown values come back as empty text or 0 rather than as errors.
 * ProcessorMhz gets its files through a reader, by default ReadHostFile, and picks the numbers out
 * itself. The last two functions change malloc settings for the whole process.
 */
#include "platform/sys/host.h"

#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace bvsys {

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

uint32_t UserId() { return static_cast<uint32_t>(::geteuid()); }

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink cuts a long path without saying so, so a completely filled buffer may hold only a
    // part. The buffer is then doubled and the link read again, up to 1 MiB.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no fixed limit; 16384 bytes serve then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

void SetEnvironmentDefault(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // An empty variable counts as unset, so setenv must be told to overwrite.
  if (!old || !*old) ::setenv(name, value.c_str(), 1);
}

std::string SystemRelease() {
  struct utsname u {};
  return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

namespace {

constexpr size_t kMaxHostFileText = 1 << 20;

// The first whole number after the ':' of the first line that starts with `key`.
int64_t FieldNumber(const std::string& text, const std::string& key) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (text.compare(pos, key.size(), key) == 0) {
      size_t colon = text.find(':', pos);
      // A colon beyond the line's end belongs to another field; the search stops with 0 and tries
      // no later line.
      if (colon == std::string::npos || colon > end) return 0;
      size_t i = colon + 1;
      while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
      int64_t v = 0;
      // Parsing stops at the first character that is not a digit, so "cpu MHz : 2400.123" gives
      // 2400. Without digits, v stays 0.
      std::from_chars(text.data() + i, text.data() + end, v);
      return v;
    }
    pos = end + 1;
  }
  return 0;
}

}  // namespace

bool ReadHostFile(const std::string& path, std::string& text) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  text.clear();
  char buf[4096];
  bool ok = true;
  // The length these files report says nothing: read until the end.
  while (text.size() < kMaxHostFileText) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // On a read error the text keeps what came before it, though the answer is false.
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

uint32_t ProcessorMhz(const HostFileReader& read) {
  std::string text;
  if (read("/proc/cpuinfo", text)) {
    const int64_t mhz = FieldNumber(text, "cpu MHz");
    if (mhz > 0 && mhz <= 0x7FFFFFFF) return uint32_t(mhz);
  }
  if (read("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", text)) {
    int64_t khz = 0;
    const char* start = text.data();
    while (start < text.data() + text.size() && *start == ' ') ++start;
    std::from_chars(start, text.data() + text.size(), khz);
    // sysfs gives kHz: 2400000 becomes 2400. Less than 1000 kHz divides to 0 and counts as no
    // answer.
    if (khz / 1000 > 0 && khz / 1000 <= 0x7FFFFFFF) return uint32_t(khz / 1000);
  }
  return 0;
}

void UseOneHeapArena() { mallopt(M_ARENA_MAX, 1); }

// Setting the threshold explicitly also turns off glibc's own adjustment of it.
void MapLargeBlocks() { mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

}  // namespace bvsys
