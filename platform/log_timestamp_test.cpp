/*
 * Pins the text layout with three times: one-digit fields that need padding, an all-zero clock,
 * and the last millisecond of a year.
 */
#include "platform/log_timestamp.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(LogTimestampTest, LocalTimeWithMillisecondsAndZoneLetter) {
  EXPECT_EQ(FormatLogTimestamp(EncodeDateTime({2022, 11, 24, 13, 5, 7, 123})), "2022-11-24T13:05:07.123Z");
  EXPECT_EQ(FormatLogTimestamp(EncodeDateTime({2027, 1, 1, 0, 0, 0, 0})), "2027-01-01T00:00:00.000Z");
  EXPECT_EQ(FormatLogTimestamp(EncodeDateTime({2026, 12, 31, 23, 59, 59, 999})), "2026-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace kx
