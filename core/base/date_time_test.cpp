#include "core/base/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/fake_clock.h"

namespace kx {
namespace {

TEST(DateTime, DayNumbersFollowTheClassLibraryEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), std::exception);
}

TEST(DateTime, EncodeDecodeRoundTripKeepsMilliseconds) {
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
  EXPECT_EQ(DateTimeToText(EncodeDateTime({2026, 12, 16, 8, 30, 5, 999})), "2026-12-16 08:30:05");
  EXPECT_EQ(DateTimeToText(0), "1899-12-30 00:00:00");
}

TEST(DateTime, DayOfTheWeekIsIso) {
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2027, 1, 1)), 5);   // Friday
  EXPECT_EQ(DayOfTheWeek(EncodeDate(2026, 12, 13)), 7);  // Sunday
}

TEST(DateTime, NowUsesTheInjectedClockInLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2027-01-01 00:00:00.250 UTC
  const auto tp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1798761600250LL));
  const DateParts p = [&] {
    test::ScopedFakeClock clock;
    clock->Set(tp);
    return DecodeDateTime(Now());
  }();
  EXPECT_EQ(p.year, 2027);
  EXPECT_EQ(p.month, 1);
  EXPECT_EQ(p.day, 1);
  EXPECT_EQ(p.millisecond, 250);
  EXPECT_EQ(SystemFromLocal(EncodeDateTime({2027, 1, 1, 0, 0, 0, 250})), tp);
}

}  // namespace
}  // namespace kx
