#pragma once
// The server log's line: an RFC 5424 header followed by one structured-data element and no
// message. The log file holds it in UTF-8 with a line feed; the syslog datagram without.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace kx {

// The audited event as TdmServer.SysLog receives it.
struct SyslogEvent {
  std::string_view user;
  std::string_view address;
  int facility = 1;
  int severity = 6;
  std::uint16_t event_id = 0;
  std::string_view database;
  std::string_view object_id;
  std::string_view object_name;
  std::string_view new_object;
  std::string_view reason;
};

// '"', '\' and ']' get a '\' in front; characters 0-31 become a blank; the rest is copied.
std::string EscapeSyslogValue(std::string_view value);

// [kx@2020 user="..." ip="..." event="..." db="..." objectID="..." objectName="..."
// newObject="..." reason="..."], every value escaped (the address too: it comes from the
// network and must not forge fields).
std::string FormatStructuredData(const SyslogEvent& event, std::string_view event_text);

// "<PRI>1 TIMESTAMP HOST vadora15 PROCID MSGID " followed by the structured data.
std::string FormatSyslogLine(const SyslogEvent& event, std::string_view event_text, TDateTime local_time,
                             std::string_view host, std::uint64_t process_id);

}  // namespace kx
