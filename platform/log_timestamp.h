#pragma once
// The time text of the server log and the debug log: local wall-clock time with milliseconds,
// followed by "Z". The letter stays although the time is local: the console's log viewer reads
// the digits as local time and ignores it, and stored files hold local times.

#include <string>

#include "core/base/date_time.h"

namespace kx {

// "YYYY-MM-DDThh:mm:ss.zzzZ"
std::string FormatLogTimestamp(TDateTime local_time);

}  // namespace kx
