/*
 * Turns the system's monotonic and wall clocks into the counter and calendar stamps that the Clock
 * interface promises. UTC and local time differ just in the breakdown call and share StampOf.
 */
#include "api/clock.h"

#include <ctime>

namespace bvapi {
namespace {

ClockStamp StampOf(const std::tm& tm, long nanoseconds) {
  ClockStamp s;
  // struct tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 gives year
  // 2024, month 1.
  s.year = int32_t(tm.tm_year) + 1900;
  s.month = uint32_t(tm.tm_mon + 1);
  s.day = uint32_t(tm.tm_mday);
  s.hour = uint32_t(tm.tm_hour);
  s.minute = uint32_t(tm.tm_min);
  // A leap second reads as the last second of its minute.
  s.second = uint32_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  s.millisecond = uint32_t(nanoseconds / 1000000);
  return s;
}

class RealClock final : public Clock {
 public:
  uint32_t Milliseconds() const override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
  }
  ClockStamp Utc() const override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    gmtime_r(&now.tv_sec, &tm);
    return StampOf(tm, now.tv_nsec);
  }
  ClockStamp Local() const override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm tm{};
    localtime_r(&now.tv_sec, &tm);
    return StampOf(tm, now.tv_nsec);
  }
};

}  // namespace

const Clock& SystemClock() {
  static const RealClock clock;
  return clock;
}

ClockServices& GetClockServices() {
  // Built on first use, so code running before main can already install a clock.
  static ClockServices services;
  return services;
}

}  // namespace bvapi
