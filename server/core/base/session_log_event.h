#pragma once
// One server-log event: the event id, the syslog facility and severity, and the fields of the
// line. The server log writes it; tests collect it.

#include <cstdint>
#include <string>

namespace kx {

// Events of the session layer and the log-ins.
inline constexpr std::uint16_t kEventLogin = 101;
inline constexpr std::uint16_t kEventDisconnect = 102;
inline constexpr std::uint16_t kEventConnection = 105;
inline constexpr std::uint16_t kEventConsoleLogin = 601;
// Events of the database store.
inline constexpr std::uint16_t kEventDatabaseOpen = 203;
inline constexpr std::uint16_t kEventDatabaseDeleted = 609;
// Events of the database administration.
inline constexpr std::uint16_t kEventDatabaseAdded = 603;
inline constexpr std::uint16_t kEventDatabaseModified = 605;
inline constexpr std::uint16_t kEventAdminPasswordChange = 608;
inline constexpr std::uint16_t kEventDatabaseKeyChangeFailed = 624;
inline constexpr std::uint16_t kEventDatabasePropertiesChanged = 206;

inline constexpr int kFacilityUser = 1;
inline constexpr int kFacilitySecurity = 4;
inline constexpr int kFacilityNotice = 5;

inline constexpr int kSeverityError = 3;
inline constexpr int kSeverityNotice = 5;
inline constexpr int kSeverityInformational = 6;

struct SessionLogEvent {
  std::uint16_t event_id = 0;
  int facility = 1;
  int severity = kSeverityInformational;
  std::string user;
  std::string ip;
  std::string reason;
  std::string database;
  std::string object_id;
  std::string object_name;
  std::string new_object;
};

}  // namespace kx
