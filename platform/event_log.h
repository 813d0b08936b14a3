#pragma once
// The Windows event log's place on Linux: entries go to the systemd journal under the event
// source's name, with the category and event identifier as fields of their own (syslog(3) where
// no journal runs). An entry keeps the event log's shape (type, category, event identifier, one
// insertion string) so that callers state the same facts as on Windows; tests use the in-memory
// sink.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Event types.
inline constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 1;
inline constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 2;
inline constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 4;

// The three message identifiers of the server's entries.
inline constexpr std::uint32_t kEventIdInformation = 0x40000100;
inline constexpr std::uint32_t kEventIdWarning = 0x80000101;
inline constexpr std::uint32_t kEventIdError = 0xC0000102;

// The event source's name.
inline constexpr std::string_view kEventSourceName = "Kelvane Server 16";

struct EventLogEntry {
  std::uint16_t type = EVENTLOG_INFORMATION_TYPE;
  std::uint16_t category = 0;
  std::uint32_t event_id = kEventIdInformation;
  std::string message;

  bool operator==(const EventLogEntry&) const = default;
};

class EventLog {
public:
  virtual ~EventLog() = default;
  // Safe to call from any thread. May raise when the sink fails.
  virtual void Report(const EventLogEntry& entry) = 0;
};

// The journal's native interface (sd_journal_send) with the fields syslog(3) gives a line
// (SYSLOG_IDENTIFIER the ident, SYSLOG_FACILITY 3 for daemon, SYSLOG_PID, PRIORITY, MESSAGE),
// so that journalctl -t and forwarding to syslog see every line as before, plus KX_CATEGORY (the
// category, 0 to 4) and KX_EVENT_ID (the event identifier as the system names it, in
// hexadecimal: 0xC0000102), to filter on (journalctl KX_CATEGORY=3). Without a journal an entry
// goes to syslog(3) under the same ident, which is registered at construction and released at
// destruction (the event source's register and deregister). Only one instance should exist per
// process.
class JournalEventLog final : public EventLog {
public:
  explicit JournalEventLog(std::string ident);
  ~JournalEventLog() override;
  JournalEventLog(const JournalEventLog&) = delete;
  JournalEventLog& operator=(const JournalEventLog&) = delete;

  void Report(const EventLogEntry& entry) override;

private:
  std::string ident_;  // openlog keeps the pointer, so the text lives as long as this object
};

class MemoryEventLog final : public EventLog {
public:
  void Report(const EventLogEntry& entry) override;
  std::vector<EventLogEntry> Entries() const;
  void Clear();

private:
  mutable std::mutex mutex_;
  std::vector<EventLogEntry> entries_;
};

}  // namespace kx
