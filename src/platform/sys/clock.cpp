/*
 * Both counters read the steady clock, so setting the system's time does not move them.
 */
#include "platform/sys/clock.h"

#include <chrono>
#include <thread>

namespace bvsys {

uint32_t GetTickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits: 4294967301 ms becomes 5.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int64_t QueryPerformanceCounter() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // 100 ns units.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

void Sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace bvsys
