/*
 * Sends each message to the event log, with a copy to the debug log when that is open. Error,
 * Warning and Information fix the type and identifier and pass through LogMessage, where
 * exceptions stop.
 */
#include "server/core/base/server_event_log.h"

#include <exception>
#include <string>

namespace kx {

void ServerEventLog::LogMessage(std::string_view message, std::uint16_t type, std::uint16_t category,
                                std::uint32_t event_id) noexcept {
  try {
    // Written before the report, so the debug log already holds the message when the event log
    // then fails.
    if (debug_.IsOpen()) debug_.Write(message);
    sink_.Report({type, category, event_id, std::string(message)});
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.LogMessage: ") + e.what());
  } catch (...) {
    debug_.Write("TdmServer.LogMessage: unknown error");
  }
}

void ServerEventLog::Error(std::string_view message, std::uint16_t category) noexcept {
  LogMessage(message, EVENTLOG_ERROR_TYPE, category, kEventIdError);
}

void ServerEventLog::Warning(std::string_view message, std::uint16_t category) noexcept {
  LogMessage(message, EVENTLOG_WARNING_TYPE, category, kEventIdWarning);
}

void ServerEventLog::Information(std::string_view message, std::uint16_t category) noexcept {
  LogMessage(message, EVENTLOG_INFORMATION_TYPE, category, kEventIdInformation);
}

}  // namespace kx
