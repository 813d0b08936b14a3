#include "platform/event_log.h"

#include <syslog.h>

namespace kx {

SyslogEventLog::SyslogEventLog(std::string ident) : ident_(std::move(ident)) {
  ::openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

SyslogEventLog::~SyslogEventLog() { ::closelog(); }

void SyslogEventLog::Report(const EventLogEntry& entry) {
  int priority = LOG_INFO;
  if (entry.type == EVENTLOG_ERROR_TYPE) priority = LOG_ERR;
  if (entry.type == EVENTLOG_WARNING_TYPE) priority = LOG_WARNING;
  // The message is data, never a format.
  ::syslog(priority, "%s", entry.message.c_str());
}

void MemoryEventLog::Report(const EventLogEntry& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
}

std::vector<EventLogEntry> MemoryEventLog::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void MemoryEventLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace kx
