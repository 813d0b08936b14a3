/*
 * Splits the time into fields with DecodeDateTime and prints them zero-padded to fixed widths: 9
 * ms becomes ".009".
 */
#include "platform/log_timestamp.h"

#include <cstdio>

namespace kx {

std::string FormatLogTimestamp(TDateTime local_time) {
  const DateParts p = DecodeDateTime(local_time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.year, p.month, p.day, p.hour,
                p.minute, p.second, p.millisecond);
  return text;
}

}  // namespace kx
