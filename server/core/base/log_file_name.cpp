/*
 * Turns a naming mode and a date into a log file name, and picks the file to write at start. The
 * names built here and the masks in ServerLogFileMasks must stay in step, or pruning would miss
 * old logs.
 */
#include "server/core/base/log_file_name.h"

#include <cstdio>
#include <system_error>

namespace kx {

namespace fs = std::filesystem;

int IsoWeekNumber(TDateTime date) {
  // The week of a date is the week of its Thursday; week 1 holds the year's first Thursday.
  const DateParts p = DecodeDateTime(date);
  const double day = EncodeDate(p.year, p.month, p.day);
  // Monday counts as 1 and Sunday as 7, so this moves to the Thursday of the same week. Friday 1
  // January 2027 gives 31 December 2026, day offset 364, and 364 / 7 + 1 = week 53.
  const double thursday = day + 4 - DayOfTheWeek(day);
  const int thursday_year = DecodeDateTime(thursday).year;
  return int((thursday - EncodeDate(thursday_year, 1, 1)) / 7) + 1;
}

bool LogFileFollowsDate(int mode) { return mode >= 2 && mode <= 4; }

std::string LogFileNameForDate(int mode, TDateTime date) {
  const DateParts p = DecodeDateTime(date);
  char name[32];
  switch (mode) {
    case 1:
    case 2:
      std::snprintf(name, sizeof name, "%04d%02d%02d.log", p.year, p.month, p.day);
      return name;
    case 3:
      std::snprintf(name, sizeof name, "%04dW%02d.log", p.year, IsoWeekNumber(date));
      return name;
    case 4:
      std::snprintf(name, sizeof name, "%04dM%02d.log", p.year, p.month);
      return name;
    default:
      return std::string(kDefaultLogFileName);
  }
}

fs::path ChooseLogFileAtStart(const fs::path& folder, int mode, int max_log_size_kib, TDateTime now) {
  if (mode >= 1 && mode <= 4) return folder / LogFileNameForDate(mode, now);
  const fs::path main = folder / kDefaultLogFileName;
  std::error_code ec;
  const auto size = fs::file_size(main, ec);
  // A missing or unreadable size selects the main file, as does a size exactly at the limit. The
  // product is computed in uintmax_t so that a large KiB value does not overflow int.
  if (ec || size <= std::uintmax_t(std::max(max_log_size_kib, 0)) * 1024) return main;
  // Numbering starts at 2, the main file counting as the first.
  for (int n = 2;; ++n) {
    const fs::path overflow = folder / ("kvlne_srv(" + std::to_string(n) + ").logx");
    if (!fs::exists(overflow)) return overflow;
  }
}

const std::vector<std::string>& ServerLogFileMasks() {
  static const std::vector<std::string> masks = {
      std::string(kDefaultLogFileName),
      "[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9].log",
      "[0-9][0-9][0-9][0-9][Ww][0-9][0-9].log",
      "[0-9][0-9][0-9][0-9][Mm][0-9][0-9].log",
  };
  return masks;
}

}  // namespace kx
