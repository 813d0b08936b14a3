/*
 * Tests the date conversions where they are most delicate: around day 0, at the ends of the range,
 * at rounding limits, with values that are no number and beyond the system clock's reach. Most
 * tests pass constants straight to the conversions. The last one sets the time zone and a fake
 * clock, then follows a time from the clock to local fields and back.
 */
#include "core/base/date_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>

#include "core/base/exceptions.h"

#include "tests/support/fake_clock.h"

namespace kx {
namespace {

TEST(DateTime, DayNumbersFollowTheClassLibraryEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  // 2023 is not a leap year, so this day must be refused rather than rolled over to 1 March.
  EXPECT_THROW(EncodeDate(2023, 2, 29), std::exception);
}

TEST(DateTime, EncodeDecodeRoundTripKeepsMilliseconds) {
  // The last millisecond of a day shows errors both ways: truncating could lose it, and rounding
  // too far would move the date to the 17th.
  const DateParts p{2026, 12, 16, 23, 59, 59, 999};
  const DateParts q = DecodeDateTime(EncodeDateTime(p));
  EXPECT_EQ(q.year, 2026);
  EXPECT_EQ(q.month, 12);
  EXPECT_EQ(q.day, 16);
  EXPECT_EQ(q.hour, 23);
  EXPECT_EQ(q.minute, 59);
  EXPECT_EQ(q.second, 59);
  EXPECT_EQ(q.millisecond, 999);
}

TEST(DateTime, TextIsFixedAndRoundsToTheMillisecond) {
  // The 999 ms are cut off; the text must not move on to second 06.
  EXPECT_EQ(DateTimeToText(EncodeDateTime({2026, 12, 16, 8, 30, 5, 999})), "2026-12-16 08:30:05");
  EXPECT_EQ(DateTimeToText(0), "1899-12-30 00:00:00");
}

TEST(DateTime, DayOfTheWeekIsIso) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2027, 1, 1)), 5);   // Friday
  // Sunday is 7 here, not 0 as in the C library's tm_wday.
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);  // Sunday
}

// Values beyond years 1 to 9999, and values that are no number, are no date: every conversion
// refuses them instead of computing with an undefined cast.
TEST(DateTime, ValuesOutsideTheRangeAreRefused) {
  const double inf = std::numeric_limits<double>::infinity();
  // 2958466 and -693594 are the first values outside at each end. 1e19 is finite but already too
  // large for a 64-bit signed integer.
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300, 1e43, 1e19,
                             2958466.0, -693594.0, -693594.5}) {
    EXPECT_FALSE(IsValidDateTime(value)) << value;
    EXPECT_THROW(DecodeDateTime(value), EConvertError) << value;
    EXPECT_THROW(DayOfTheWeek(value), EConvertError) << value;
    EXPECT_THROW(DateTimeToText(value), EConvertError) << value;
    EXPECT_THROW(SystemFromLocal(value), EConvertError) << value;
  }
}

// The ends of the range decode to their dates, and rounding to the millisecond never carries a
// value past either end.
TEST(DateTime, EndsOfTheRangeDecode) {
  struct Case {
    double value;
    DateParts parts;
  };
  // The nextafter values are the last doubles inside the range; their fractions round to a full
  // 86400000 ms and must be held at 23:59:59.999. kMaxDateTime needs no such hold: it lies 0.864
  // ms short of midnight and rounds to 86399999.
  const Case cases[] = {
      {kMinDateTime, {1, 1, 1, 0, 0, 0, 0}},
      {std::nextafter(-693594.0, 0.0), {1, 1, 1, 23, 59, 59, 999}},
      {kMaxDateTime, {9999, 12, 31, 23, 59, 59, 999}},
      {std::nextafter(2958466.0, 0.0), {9999, 12, 31, 23, 59, 59, 999}},
  };
  for (const Case& c : cases) {
    const DateParts p = DecodeDateTime(c.value);
    EXPECT_EQ(std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond),
              std::tie(c.parts.year, c.parts.month, c.parts.day, c.parts.hour, c.parts.minute, c.parts.second,
                       c.parts.millisecond))
        << c.value;
  }
}

TEST(DateTime, NearestStorableValue) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(NearestStorableDateTime(45000.5), 45000.5);
  // Less than kMinDateTime and still valid: it is noon on the first day, so it must not be
  // clamped.
  EXPECT_EQ(NearestStorableDateTime(-693593.5), -693593.5);
  EXPECT_EQ(NearestStorableDateTime(1e300), kMaxDateTime);
  EXPECT_EQ(NearestStorableDateTime(inf), kMaxDateTime);
  EXPECT_EQ(NearestStorableDateTime(-inf), kMinDateTime);
  EXPECT_EQ(NearestStorableDateTime(std::numeric_limits<double>::quiet_NaN()), 0);
}

// The system clock counts nanoseconds and ends in 2262: later dates are valid but have no time
// point, and say so.
TEST(DateTime, SystemFromLocalBeyondTheClockIsRefused) {
  // These dates lie months or more from the clock's limits, so the machine's time zone cannot
  // change the outcome.
  EXPECT_NO_THROW(SystemFromLocal(EncodeDate(2200, 1, 1)));
  EXPECT_THROW(SystemFromLocal(EncodeDate(2263, 1, 1)), EConvertError);
  EXPECT_THROW(SystemFromLocal(EncodeDate(9999, 12, 31)), EConvertError);
  EXPECT_THROW(SystemFromLocal(EncodeDate(1600, 1, 1)), EConvertError);
}

// Now goes through localtime_r, so the zone is fixed to UTC first; another zone could move this
// midnight into the previous day.
TEST(DateTime, NowUsesTheInjectedClockInLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2027-01-01 00:00:00.250 UTC
  const auto tp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798761600250LL));
  // The lambda limits the fake clock's scope to the one reading of Now.
  const DateParts p = [&] {
    test::ScopedFakeClock clock;
    clock->Set(tp);
    return DecodeDateTime(Now());
  }();
  EXPECT_EQ(p.year, 2027);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.millisecond, 250);
  // With local time equal to UTC, encoding the same fields must lead back to the exact time point,
  // including its 250 ms.
  EXPECT_EQ(SystemFromLocal(EncodeDateTime({2027, 1, 1, 0, 0, 0, 250})), tp);
}

}  // namespace
}  // namespace kx
