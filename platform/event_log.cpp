#include "platform/event_log.h"

#include <syslog.h>
// The entry's source line would be the same for every entry: leave it out.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>

namespace kx {

namespace {

int Priority(std::uint16_t type) {
  if (type == EVENTLOG_ERROR_TYPE) return LOG_ERR;
  if (type == EVENTLOG_WARNING_TYPE) return LOG_WARNING;
  return LOG_INFO;
}

}  // namespace

JournalEventLog::JournalEventLog(std::string ident) : ident_(std::move(ident)) {
  ::openlog(ident_.c_str(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

JournalEventLog::~JournalEventLog() { ::closelog(); }

void JournalEventLog::Report(const EventLogEntry& entry) {
  const int priority = Priority(entry.type);
  char event_id[16];
  std::snprintf(event_id, sizeof event_id, "0x%08X", static_cast<unsigned>(entry.event_id));
  // Every value goes through "%s"/"%d": the message is data, never a format. The journal answers
  // with a negative error when none runs (no socket), and then syslog(3) takes the line.
  const int sent = ::sd_journal_send("MESSAGE=%s", entry.message.c_str(), "PRIORITY=%d", priority,
                                     "SYSLOG_IDENTIFIER=%s", ident_.c_str(), "SYSLOG_FACILITY=%d", LOG_DAEMON >> 3,
                                     "SYSLOG_PID=%d", static_cast<int>(::getpid()), "KX_CATEGORY=%u",
                                     static_cast<unsigned>(entry.category), "KX_EVENT_ID=%s", event_id, nullptr);
  if (sent < 0) ::syslog(priority, "%s", entry.message.c_str());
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
