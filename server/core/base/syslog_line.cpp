#include "server/core/base/syslog_line.h"

#include "core/base/number_text.h"
#include "platform/log_timestamp.h"

namespace kx {

std::string EscapeSyslogValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (const char c : value) {
    if (c == '"' || c == '\\' || c == ']') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 32) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatStructuredData(const SyslogEvent& e, std::string_view event_text) {
  std::string out = "[kx@2020 user=\"";
  out += EscapeSyslogValue(e.user);
  out += "\" ip=\"";
  out += EscapeSyslogValue(e.address);
  out += "\" event=\"";
  out += EscapeSyslogValue(event_text);
  out += "\" db=\"";
  out += EscapeSyslogValue(e.database);
  out += "\" objectID=\"";
  out += EscapeSyslogValue(e.object_id);
  out += "\" objectName=\"";
  out += EscapeSyslogValue(e.object_name);
  out += "\" newObject=\"";
  out += EscapeSyslogValue(e.new_object);
  out += "\" reason=\"";
  out += EscapeSyslogValue(e.reason);
  out += "\"]";
  return out;
}

std::string FormatSyslogLine(const SyslogEvent& e, std::string_view event_text, TDateTime local_time,
                             std::string_view host, std::uint64_t process_id) {
  std::string line = "<" + IntToText(std::int64_t(e.facility) * 8 + e.severity) + ">1 ";
  line += FormatLogTimestamp(local_time);
  line += ' ';
  line += host;
  line += " vadora15 ";
  line += IntToText(std::int64_t(process_id));
  line += ' ';
  line += IntToText(e.event_id);
  line += ' ';
  line += FormatStructuredData(e, event_text);
  return line;
}

}  // namespace kx
