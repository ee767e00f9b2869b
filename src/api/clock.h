// The clock that the Time calls read: a millisecond counter that never goes
// back, and the calendar date and time of day in UTC and in local time. The
// program reads the system's clock; tests install a clock of their own in
// GetClockServices().clock.
#pragma once

#include <cstdint>

namespace bvapi {

// A moment as the calendar shows it.
struct ClockStamp {
  int32_t year = 1858;
  uint32_t month = 11;  // 1 to 12
  uint32_t day = 17;    // 1 to 31
  uint32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the system started, wrapping after 2^32.
  virtual uint32_t Milliseconds() const = 0;
  virtual ClockStamp Utc() const = 0;
  virtual ClockStamp Local() const = 0;
};

// The system's clock: the monotonic clock and the wall clock with the
// machine's time zone.
const Clock& SystemClock();

struct ClockServices {
  const Clock* clock = &SystemClock();
};
ClockServices& GetClockServices();

}  // namespace bvapi
