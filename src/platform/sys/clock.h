// Millisecond tick count, high-resolution counter and sleeping.
#pragma once

#include <cstdint>

namespace bvsys {

// Frequency of the high-resolution counter. Fixed, so that delays and timer
// periods derived from it are the same on every machine.
inline constexpr int64_t kPerfFrequency = 10'000'000;

// Milliseconds since an arbitrary start; wraps at 2^32. Compare ticks by
// unsigned difference only.
uint32_t GetTickCount();

// Counter in units of 1 / kPerfFrequency seconds, monotonic.
int64_t QueryPerformanceCounter();
inline int64_t QueryPerformanceFrequency() { return kPerfFrequency; }

// Sleeps the calling thread for at least `ms` milliseconds (0 yields).
void Sleep(uint32_t ms);

}  // namespace bvsys
