/*
 * Checks the debug log against real files in a temporary folder, and the CPU usage arithmetic and
 * text without starting the measuring thread.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "platform/cpu_measure_thread.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using ::testing::MatchesRegex;

TEST(DebugLogTest, AppendsTimestampedLinesAndIgnoresWritesWhenClosed) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "debug.log", "old\n");
  DebugLog log;
  log.Write("before open");
  log.Open(dir / "debug.log");
  EXPECT_TRUE(log.IsOpen());
  log.Write("TdmServer.StopServer: 1");
  log.Close();
  log.Write("after close");
  EXPECT_THAT(test::ReadFileBytes(dir / "debug.log"),
              MatchesRegex("old\n[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z "
                           "TdmServer\\.StopServer: 1\n"));
}

TEST(DebugLogTest, OpenFailureRaises) {
  test::TempDir dir;
  DebugLog log;
  // Open creates a missing file but not a missing parent folder, which makes this path fail.
  EXPECT_ANY_THROW(log.Open(dir / "missing" / "debug.log"));
  EXPECT_FALSE(log.IsOpen());
}

// The threshold applies before rounding: 50.4 passes and prints as 50, while exactly 50 gives no
// text. 1596 ms of CPU over 800 ms is 199.5, rounded to 200. Zero elapsed time counts as no usage.
TEST(CpuMeasureTest, OnlyUsageAboveHalfAProcessorIsReported) {
  EXPECT_DOUBLE_EQ(CpuUsagePercent(400, 800), 50);
  EXPECT_EQ(CpuUsageText(CpuUsagePercent(400, 800)), "");
  EXPECT_EQ(CpuUsageText(50.4), "CPU: 50 %");
  EXPECT_EQ(CpuUsageText(CpuUsagePercent(1596, 800)), "CPU: 200 %");
  EXPECT_EQ(CpuUsageText(CpuUsagePercent(10, 0)), "");
}

}  // namespace
}  // namespace kx
