// The directory "Time": calendar arithmetic on Modified Julian Dates and the
// clock calls on a clock the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/clock.h"
#include "direct_calls.h"
#include "support/scoped_install.h"

namespace apitest {
namespace {

// Day 0 is 17 November 1858. The year is signed, month and day are not, which matches how the
// values are passed to and read from the calls.
struct Ymd {
  int32_t year;
  uint32_t month, day;
  int32_t mjd;
};

int32_t DateToMjd(int32_t y, uint32_t m, uint32_t d) {
  return int32_t(SignedOf(Perform(L"Time.DateToMJD", {S32(y), U32(m), U32(d)})));
}

TEST(TimeCalls, DatesAndModifiedJulianDaysConvertBothWays) {
  // The rows cover both sides of day 0, a leap day, and year 1, whose -678575 comes from applying
  // the Gregorian rules to dates before they were introduced.
  const Ymd cases[] = {
      {1858, 11, 17, 0}, {2000, 1, 1, 51544}, {1999, 12, 1, 51513}, {2024, 2, 29, 60369},
      {1, 1, 1, -678575}, {2026, 12, 26, 61400}, {1858, 11, 16, -1},
  };
  for (const Ymd& c : cases) {
    EXPECT_EQ(DateToMjd(c.year, c.month, c.day), c.mjd) << c.year << "-" << c.month << "-" << c.day;
    std::vector<BVE_Var> args{S32(c.mjd), S32(0), U32(0), U32(0)};
    Perform(L"Time.MJDToDate", args);
    EXPECT_EQ(SignedOf(args[1]), c.year) << c.mjd;
    EXPECT_EQ(UnsignedOf(args[2]), c.month) << c.mjd;
    EXPECT_EQ(UnsignedOf(args[3]), c.day) << c.mjd;
    EXPECT_TRUE(args[1].Flags() & bve::kVarAssigned);
  }
  // Every day of four centuries (leap rules of 100 and 400 included) comes
  // back as the date it was made from.
  for (int32_t mjd = -100000; mjd < 100000; mjd += 7) {
    std::vector<BVE_Var> args{S32(mjd), S32(0), U32(0), U32(0)};
    Perform(L"Time.MJDToDate", args);
    // Stops at the first mismatch. The loop tries about 28,600 dates, so a broken rule would
    // otherwise report thousands of failures.
    ASSERT_EQ(DateToMjd(int32_t(SignedOf(args[1])), uint32_t(UnsignedOf(args[2])), uint32_t(UnsignedOf(args[3]))),
              mjd);
  }
}

TEST(TimeCalls, MonthsAndDaysOutOfRangeCarryOver) {
  EXPECT_EQ(DateToMjd(2000, 0, 1), DateToMjd(1999, 12, 1));
  EXPECT_EQ(DateToMjd(1999, 13, 1), DateToMjd(2000, 1, 1));
  EXPECT_EQ(DateToMjd(2000, 1, 32), DateToMjd(2000, 2, 1));
  EXPECT_EQ(DateToMjd(2000, 3, 0), DateToMjd(2000, 2, 29));
}

TEST(TimeCalls, WeekdaysAndLeapYears) {
  // Sunday counts as 0, so day 0, a Wednesday, is 3. Row -7 needs a remainder that stays
  // non-negative: (-7 + 3) % 7 is -4 in C++, where 3 is wanted.
  const struct {
    int32_t mjd;
    uint32_t weekday;
  } days[] = {{0, 3}, {51544, 6}, {-1, 2}, {-7, 3}, {60369, 4}};
  for (const auto& d : days)
    EXPECT_EQ(UnsignedOf(Perform(L"Time.MJDToWeekday", {S32(d.mjd)})), d.weekday) << d.mjd;

  const struct {
    int32_t year;
    uint32_t leap;
  } years[] = {{1900, 0}, {2000, 1}, {2024, 1}, {2023, 0}, {-4, 1}, {-100, 0}};
  for (const auto& y : years) {
    const BVE_Var r = Perform(L"Time.GetLeapYear", {S32(y.year)});
    EXPECT_EQ(UnsignedOf(r), y.leap) << y.year;
  }
}

TEST(TimeCalls, MonthDaysAndDaysBefore) {
  // The prior column counts the days of the year before the month: 31 + 29 = 60 for March 2024, 59
  // for March 2023. Month 13 answers as January, but month 0 gives 30 and 90, April's numbers in a
  // common year, not December's as in Time.DateToMJD.
  const struct {
    int32_t year;
    uint32_t month, days, prior;
  } cases[] = {
      {2024, 2, 29, 31}, {2024, 3, 31, 60}, {2023, 2, 28, 31}, {2023, 3, 31, 59}, {2024, 1, 31, 0},
      {2024, 12, 31, 335}, {2023, 13, 31, 0}, {2023, 0, 30, 90},
  };
  for (const auto& c : cases) {
    // 99 is no expected answer, so an output left unwritten fails even in the rows that want 0.
    std::vector<BVE_Var> args{S32(c.year), U32(c.month), U32(99)};
    const BVE_Var days = Perform(L"Time.GetMonthDays", args);
    EXPECT_EQ(UnsignedOf(days), c.days) << c.year << "/" << c.month;
    EXPECT_EQ(UnsignedOf(args[2]), c.prior) << c.year << "/" << c.month;
  }
}

TEST(TimeCalls, AddMjdKeepsMillisecondsWithinTheDay) {
  // The time of day has to end in 0 to 86399999, with whole days carried into the date. 86000000 +
  // 1000000 is 87000000, so one day is carried and 600000 remains; 1000 - 5000 is -4000, so a day
  // is borrowed and 86396000 remains.
  const struct {
    int32_t mjd;
    uint32_t ms;
    int32_t addDays, addMs;
    int32_t wantMjd;
    uint32_t wantMs;
  } cases[] = {
      {100, 86000000, 0, 1000000, 101, 600000},       // past midnight
      {100, 1000, 0, -5000, 99, 86396000},            // before midnight
      {100, 5000, 3, 0, 103, 5000},                   // days alone
      {100, 5000, -2, 0, 98, 5000},
      {100, 0, 0, -86400000, 99, 0},                  // exactly a day back
      {100, 0, 0, -172800000, 98, 0},
      {100, 43200000, 0, 86400000, 101, 43200000},
      {100, 86399999, 0, 1, 101, 0},
  };
  for (const auto& c : cases) {
    std::vector<BVE_Var> args{S32(c.mjd), U32(c.ms), S32(c.addDays), S32(c.addMs)};
    Perform(L"Time.AddMJD", args);
    EXPECT_EQ(SignedOf(args[0]), c.wantMjd) << c.ms << " + " << c.addMs;
    EXPECT_EQ(UnsignedOf(args[1]), c.wantMs) << c.ms << " + " << c.addMs;
  }
  // Outputs into constants are skipped; the other output is still written.
  std::vector<BVE_Var> args{Constant(S32(100)), U32(86000000), S32(0), S32(1000000)};
  Perform(L"Time.AddMJD", args);
  // The carry would have made this 101; the constant keeps 100 while the time of day still wraps.
  EXPECT_EQ(SignedOf(args[0]), 100);
  EXPECT_EQ(UnsignedOf(args[1]), 600000u);
}

TEST(TimeCalls, SecondsSinceAnEpochBothWays) {
  EXPECT_EQ(SignedOf(Perform(L"Time.MJDToSeconds", {S32(51544), S32(250), S32(51544), U32(250)})), 0);
  // One day is 86400 seconds, and 1750 - 250 milliseconds add one more.
  EXPECT_EQ(SignedOf(Perform(L"Time.MJDToSeconds", {S32(51545), S32(1750), S32(51544), U32(250)})), 86401);
  EXPECT_EQ(SignedOf(Perform(L"Time.MJDToSeconds", {S32(51543), S32(0), S32(51544), U32(0)})), -86400);

  for (int32_t seconds : {0, 1, 59, 86399, 86400, 86401, -1, -86400, -86401, 1000000000, -1000000000}) {
    // The epoch lies half a second past noon, so day borders of the epoch and of the calendar
    // differ. The -1 is outside the range checked below and shows an output that was never
    // written. A billion seconds is 10^12 milliseconds, more than 32 bits hold.
    std::vector<BVE_Var> args{S32(seconds), S32(51544), U32(43200500), S32(-1)};
    const int32_t mjd = int32_t(SignedOf(Perform(L"Time.SecondsToMJD", args)));
    const int64_t ms = SignedOf(args[3]);
    EXPECT_GE(ms, 0) << seconds;
    EXPECT_LT(ms, 86400000) << seconds;
    EXPECT_EQ(SignedOf(Perform(L"Time.MJDToSeconds", {S32(mjd), S32(int32_t(ms)), S32(51544), U32(43200500)})),
              seconds);
  }
}

// Both stamps are the same instant an hour apart on the wall, on either side of midnight after a
// leap day, so mixing up UTC and local time changes the date as well as the time.
class FixedClock : public bvapi::Clock {
 public:
  uint32_t Milliseconds() const override { return 123456789u; }
  bvapi::ClockStamp Utc() const override { return {2024, 2, 29, 23, 59, 59, 999}; }
  bvapi::ClockStamp Local() const override { return {2024, 3, 1, 0, 59, 59, 999}; }
};

TEST(TimeCalls, ClockCallsReadTheInstalledClock) {
  FixedClock clock;
  // Declared after the clock, so it is destroyed first, while the clock it refers to still exists.
  testsupport::ScopedInstall installed{bvapi::GetClockServices().clock, &clock};
  EXPECT_EQ(UnsignedOf(Perform(L"Time.GetMillisecs", {})), 123456789u);

  std::vector<BVE_Var> utc{U32(0)};
  EXPECT_EQ(SignedOf(Perform(L"Time.GetUTC", utc)), 60369);
  EXPECT_EQ(UnsignedOf(utc[0]), 86399999u);
  std::vector<BVE_Var> local{U32(0)};
  EXPECT_EQ(SignedOf(Perform(L"Time.GetLocal", local)), 60370);
  EXPECT_EQ(UnsignedOf(local[0]), 3599999u);
  // A constant in place of the output still gets the date.
  std::vector<BVE_Var> constant{Constant(U32(7))};
  EXPECT_EQ(SignedOf(Perform(L"Time.GetUTC", constant)), 60369);
  EXPECT_EQ(UnsignedOf(constant[0]), 7u);
}

TEST(TimeCalls, SystemClockGivesTodayAndATimeWithinTheDay) {
  std::vector<BVE_Var> utc{U32(0)};
  const int64_t mjd = SignedOf(Perform(L"Time.GetUTC", utc));
  EXPECT_GT(mjd, 60000);  // after 2023
  EXPECT_LT(UnsignedOf(utc[0]), 86400000u);
  const uint64_t a = UnsignedOf(Perform(L"Time.GetMillisecs", {}));
  const uint64_t b = UnsignedOf(Perform(L"Time.GetMillisecs", {}));
  // Two quick reads may give the same millisecond, so equality has to pass.
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace apitest
