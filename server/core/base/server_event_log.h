#pragma once
// The server's event-log routine (LogMessage): one entry per call, mirrored to the debug log
// in debug mode. It never raises: a failing event log is reported to the debug log only.

#include <cstdint>
#include <string_view>

#include "platform/debug_log.h"
#include "platform/event_log.h"

namespace kx {

// Event-log categories of the server's entries.
inline constexpr std::uint16_t kCategoryLinks = 1;          // mirror link, TLS, REST, directory syncs
inline constexpr std::uint16_t kCategoryDatabases = 2;      // databases folder and its scan
inline constexpr std::uint16_t kCategoryConfiguration = 3;  // configuration, saving, logging, backups
inline constexpr std::uint16_t kCategoryEmail = 4;          // e-mail notifications

class ServerEventLog {
public:
  ServerEventLog(EventLog& sink, DebugLog& debug) : sink_(sink), debug_(debug) {}

  void LogMessage(std::string_view message, std::uint16_t type, std::uint16_t category,
                  std::uint32_t event_id) noexcept;

  // The type with its matching message identifier.
  void Error(std::string_view message, std::uint16_t category) noexcept;
  void Warning(std::string_view message, std::uint16_t category) noexcept;
  void Information(std::string_view message, std::uint16_t category) noexcept;

  DebugLog& Debug() { return debug_; }

private:
  EventLog& sink_;
  DebugLog& debug_;
};

}  // namespace kx
