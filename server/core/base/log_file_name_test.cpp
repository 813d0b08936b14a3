/*
 * Pins the file names at the moments where they change, and the choice of file at start. The table
 * runs through every naming mode plus values outside the range, with dates on either side of
 * midnight, week and year ends. The second test grows a real file past the size limit.
 */
#include "server/core/base/log_file_name.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct LogNameCase {
  int mode;
  DateParts when;
  const char* expected;
};

TEST(LogFileNameTest, NamesAcrossMidnightWeekAndYear) {
  const LogNameCase cases[] = {
      {0, {2026, 12, 31, 23, 59, 59, 999}, "kvlne_srv.log"},
      {5, {2026, 12, 31}, "kvlne_srv.log"},
      {-1, {2026, 12, 31}, "kvlne_srv.log"},
      {1, {2026, 12, 31, 23, 59, 59, 999}, "20261231.log"},
      {2, {2026, 12, 31, 23, 59, 59, 999}, "20261231.log"},
      {2, {2027, 1, 1, 0, 0, 0, 0}, "20270101.log"},
      {3, {2026, 12, 20, 23, 59, 59, 999}, "2026W51.log"},  // Sunday
      {3, {2026, 12, 21, 0, 0, 0, 0}, "2026W52.log"},       // Monday
      {3, {2026, 12, 31}, "2026W53.log"},
      {3, {2027, 1, 1}, "2027W53.log"},  // the ISO week of 2026, under the calendar year
      {3, {2027, 1, 3, 23, 59, 59, 999}, "2027W53.log"},
      {3, {2027, 1, 4}, "2027W01.log"},
      {3, {2025, 12, 29}, "2025W01.log"},  // already week 1 of 2026
      {3, {2026, 1, 1}, "2026W01.log"},
      {4, {2026, 12, 31, 23, 59, 59, 999}, "2026M12.log"},
      {4, {2027, 1, 1}, "2027M01.log"},
  };
  for (const auto& c : cases) {
    // The mode and date are streamed so that a failing row can be told from the others.
    EXPECT_EQ(LogFileNameForDate(c.mode, EncodeDateTime(c.when)), c.expected)
        << c.mode << " " << c.when.year << "-" << c.when.month << "-" << c.when.day;
  }
}

TEST(LogFileNameTest, ModeZeroOverflowsOnlyFromTheMainFile) {
  test::TempDir dir;
  const TDateTime now = EncodeDate(2026, 12, 16);
  // With no file in the folder yet, the main name is chosen.
  EXPECT_EQ(ChooseLogFileAtStart(dir.Path(), 0, 20480, now), dir / "kvlne_srv.log");
  test::WriteFileBytes(dir / "kvlne_srv.log", "");
  // Exactly 20480 KiB is still within the limit; the 30 MiB set below is over it.
  fs::resize_file(dir / "kvlne_srv.log", 20480 * 1024);
  EXPECT_EQ(ChooseLogFileAtStart(dir.Path(), 0, 20480, now), dir / "kvlne_srv.log");
  fs::resize_file(dir / "kvlne_srv.log", 30 * 1024 * 1024);
  EXPECT_EQ(ChooseLogFileAtStart(dir.Path(), 0, 20480, now), dir / "kvlne_srv(2).logx");
  test::WriteFileBytes(dir / "kvlne_srv(2).logx", "x");
  // Mode 7 is out of range and so takes the mode 0 path; with number 2 taken, the search goes on
  // to 3.
  EXPECT_EQ(ChooseLogFileAtStart(dir.Path(), 7, 20480, now), dir / "kvlne_srv(3).logx");
  // Mode 1 ignores the oversized main file, since its name comes from the date alone.
  EXPECT_EQ(ChooseLogFileAtStart(dir.Path(), 1, 20480, now), dir / "20261216.log");
}

}  // namespace
}  // namespace kx
