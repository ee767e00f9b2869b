// The directory "Time": a millisecond counter, today's date and time, and
// calendar arithmetic on Modified Julian Dates (day 0 is 17 November 1858,
// Gregorian calendar for every year) with a count of milliseconds into the
// day. The calls keep no state and take no lock; the clock is the one
// installed in GetClockServices().
//
// Arithmetic is 32-bit with wrap-around unless a step says otherwise, as
// projects that count seconds across decades rely on. By-reference outputs
// are written only into variables that may change (Call::WriteBack); the
// rest of the call goes on without them.
#include <cstdint>

#include "api/call.h"
#include "api/clock.h"
#include "api/perform.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int32_t kSecondsPerDay = 86400;

constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint32_t kMonthPrior[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int32_t Wrap(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }
int32_t S32(const Call& call, int32_t i) { return Wrap(call.Signed(i)); }
uint32_t U32(const Call& call, int32_t i) { return uint32_t(call.Unsigned(i)); }

BVE_Var& ReturnS32(const Call& call, int32_t value) {
  call.Result() = BVE_Var(bve::kTypeS32, BVE_Value(value));
  return call.Result();
}

bool IsLeap(int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Months and days beyond their ranges carry into the next month or year.
int32_t DateToMjd(int32_t year, uint32_t month, uint32_t day) {
  uint32_t m = month;
  int32_t y = year;
  if (m <= 2) {
    m += 12;
    y = Wrap(int64_t(y) - 1);
  }
  const int32_t monthPart = Wrap((int64_t(153) * int64_t(int32_t(m)) - 2)) / 5;
  const int32_t yearPart = Wrap(int64_t(1461) * y) / 4;
  return Wrap(int64_t(int32_t(day)) + monthPart + yearPart + y / 400 - y / 100 - 678973);
}

struct Date {
  int32_t year;
  uint32_t month, day;
};

// The Julian day number algorithm of Fliegel and Van Flandern, in 64 bits.
Date MjdToDate(int32_t mjd) {
  int64_t l = Wrap(int64_t(mjd) + 2468570);
  const int64_t n = 4 * l / 146097;
  l -= (146097 * n + 3) / 4;
  const int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const int64_t j = 80 * l / 2447;
  const int64_t day = l - 2447 * j / 80;
  const int64_t k = j / 11;
  const int64_t month = j + 2 - 12 * k;
  const int64_t year = 100 * (n - 49) + i + k;
  return {Wrap(year), uint32_t(month), uint32_t(day)};
}

uint32_t MsOfDay(const ClockStamp& s) {
  return ((s.hour * 3600 + s.minute * 60 + s.second) * 1000 + s.millisecond);
}

BVE_Var& GetMillisecs(const Call& call) { return call.ReturnU32(GetClockServices().clock->Milliseconds()); }

template <ClockStamp (Clock::*Read)() const>
BVE_Var& GetNow(const Call& call) {
  const ClockStamp now = (GetClockServices().clock->*Read)();
  call.WriteBack(0, BVE_Value(MsOfDay(now)));
  return ReturnS32(call, DateToMjd(now.year, now.month, now.day));
}

// (MJD ref, Milliseconds ref, AddDays, AddMs): the milliseconds stay within
// the day (0 to 86399999), whole days carried into the date.
BVE_Var& AddMJD(const Call& call) {
  const int32_t mjd = S32(call, 0);
  const int64_t total = int64_t(U32(call, 1)) + int64_t(S32(call, 3));
  // Floor division: a total below zero borrows from the day count.
  int64_t carry = total / kMsPerDay;
  if (total % kMsPerDay < 0) --carry;
  const int64_t ms = total - carry * kMsPerDay;
  call.WriteBack(0, BVE_Value(Wrap(int64_t(mjd) + S32(call, 2) + carry)));
  call.WriteBack(1, BVE_Value(uint32_t(ms)));
  return call.ReturnVoid();
}

BVE_Var& MJDToDate(const Call& call) {
  const Date date = MjdToDate(S32(call, 0));
  call.WriteBack(1, BVE_Value(date.year));
  call.WriteBack(2, BVE_Value(date.month));
  call.WriteBack(3, BVE_Value(date.day));
  return call.ReturnVoid();
}

BVE_Var& DateToMJD(const Call& call) { return ReturnS32(call, DateToMjd(S32(call, 0), U32(call, 1), U32(call, 2))); }

// (MJD, Millisecs, EpochMJD, EpochMS): whole seconds since the epoch.
BVE_Var& MJDToSeconds(const Call& call) {
  const int64_t msDiff = int64_t(call.Unsigned(1) - call.Unsigned(3)) / 1000;
  const int64_t days = int64_t(S32(call, 0)) - int64_t(S32(call, 2));
  return ReturnS32(call, Wrap(days * kSecondsPerDay + msDiff));
}

// (Seconds, EpochMJD, EpochMS, Millisecs ref): the day the instant falls on
// and the milliseconds into it (0 to 86399999).
BVE_Var& SecondsToMJD(const Call& call) {
  const int64_t ms = int64_t(U32(call, 2)) + int64_t(S32(call, 0)) * 1000;
  int64_t days = ms / kMsPerDay;
  if (ms % kMsPerDay < 0) --days;
  call.WriteBack(3, BVE_Value(int32_t(ms - days * kMsPerDay)));
  return ReturnS32(call, Wrap(int64_t(S32(call, 1)) + days));
}

// 0 Sunday to 6 Saturday; day 0 was a Wednesday.
BVE_Var& MJDToWeekday(const Call& call) {
  int32_t w = int32_t((int64_t(S32(call, 0)) + 3) % 7);
  if (w < 0) w += 7;
  return call.ReturnU32(uint32_t(w));
}

// Declared bool; stored projects read the number.
BVE_Var& GetLeapYear(const Call& call) { return call.ReturnU32(IsLeap(S32(call, 0)) ? 1 : 0); }

// (Year, Month, Prior ref): the days of the month (declared bool, answered
// as a number); months past 12 and month 0 wrap round the year.
BVE_Var& GetMonthDays(const Call& call) {
  const int32_t year = S32(call, 0);
  const uint32_t i = (U32(call, 1) - 1u) % 12u;
  uint32_t days = kMonthDays[i];
  uint32_t prior = kMonthPrior[i];
  if (i >= 1 && IsLeap(year)) {
    if (i == 1)
      ++days;
    else
      ++prior;
  }
  call.WriteBack(2, BVE_Value(prior));
  return call.ReturnU32(days);
}

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Time_GetMillisecs", &GetMillisecs},
    {"Api_Time_GetUTC", &GetNow<&Clock::Utc>},
    {"Api_Time_GetLocal", &GetNow<&Clock::Local>},
    {"Api_Time_AddMJD", &AddMJD},
    {"Api_Time_MJDToDate", &MJDToDate},
    {"Api_Time_DateToMJD", &DateToMJD},
    {"Api_Time_MJDToSeconds", &MJDToSeconds},
    {"Api_Time_SecondsToMJD", &SecondsToMJD},
    {"Api_Time_MJDToWeekday", &MJDToWeekday},
    {"Api_Time_GetLeapYear", &GetLeapYear},
    {"Api_Time_GetMonthDays", &GetMonthDays},
}};

}  // namespace
}  // namespace bvapi
