#pragma once
// Names of the server log's files by naming mode (option UseNewLogFile):
//   0  "kvlne_srv.log"; when it is larger than MaxLogSize KiB at start, the first free
//      "kvlne_srv(2).logx", "kvlne_srv(3).logx", ...      (chosen at start only)
//   1  the start date "YYYYMMDD.log"                       (one file per run)
//   2  today "YYYYMMDD.log"                                (new file each day)
//   3  the calendar year, "W" and the ISO week "YYYYWww.log" (new file each week)
//   4  "YYYYMmm.log"                                       (new file each month)
// Any other mode behaves as 0. In mode 3 the year is today's calendar year even where the ISO
// week belongs to the neighbouring year: 1 January 2027 writes to "2027W53.log".

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"

namespace kx {

inline constexpr std::string_view kDefaultLogFileName = "kvlne_srv.log";

// ISO 8601 week number (1-53) of the date.
int IsoWeekNumber(TDateTime date);

// The name for the date in modes 1-4; "kvlne_srv.log" in every other mode.
std::string LogFileNameForDate(int mode, TDateTime date);

// True for modes whose file changes while the server runs (2, 3 and 4).
bool LogFileFollowsDate(int mode);

// The file to write at start: the table above, with the mode-0 size test on the existing
// "kvlne_srv.log" only.
std::filesystem::path ChooseLogFileAtStart(const std::filesystem::path& folder, int mode,
                                           int max_log_size_kib, TDateTime now);

// The masks of the server log's own files. Pruning matches only these, so the e-mail log and
// the backup log, which share the folder, are never taken for old server logs.
const std::vector<std::string>& ServerLogFileMasks();

}  // namespace kx
