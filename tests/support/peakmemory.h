// What a piece of code costs in memory at its peak: the growth of the
// process's resident memory from when a PeakMemory is made to its highest
// point since, read from Linux's counters (the high-water mark is reset
// through /proc/self/clear_refs). Memory that is allocated and freed again
// counts; memory reserved but never touched does not.
#pragma once

#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <string>

class PeakMemory {
 public:
  // Memory the process has freed goes back to the system first, so that
  // what the code under test allocates shows even where it reuses it.
  PeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    m_start = Read("VmRSS:");
  }

  // False where the counters are missing, and in builds under a sanitizer,
  // whose shadow memory and quarantine the counters would include.
  static bool Available() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#endif
#endif
    return Read("VmHWM:") > 0 && static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
  }

  // Bytes by which the peak lies above the resident memory at the start.
  uint64_t Growth() const {
    const uint64_t peak = Read("VmHWM:");
    return peak > m_start ? peak - m_start : 0;
  }

 private:
  // A field of /proc/self/status, in bytes (0 when absent).
  static uint64_t Read(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.compare(0, field.size(), field) == 0) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
  }

  uint64_t m_start = 0;
};
