#pragma once
// The server log: one RFC 5424 line per audited event, written to the current log file and,
// when the option SysLog is on, sent as a datagram to the syslog receiver. One lock covers the
// whole of one call (the file switch, the write and the datagram), so lines never interleave
// and the file is never reopened while another thread writes to it. Logging never raises into
// its caller: a failure goes to the event log.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "server/core/base/syslog_line.h"

namespace kx {

class ServerEventLog;
class ServerOptionsStore;
class ServerTranslator;
class SyslogSender;

class ServerLog {
public:
  struct Identity {
    std::filesystem::path home;  // the folder "Logs" below it is the fallback log folder
    std::string local_ip;        // HOSTNAME of each line
    std::uint64_t process_id = 0;
  };

  ServerLog(Identity identity, const ServerOptionsStore& options, const ServerTranslator& translator,
            ServerEventLog& event_log, SyslogSender& syslog);
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  // InitLogFile: chooses the folder (LogFileFolder when it passes the folder test, else "Logs"
  // in the home folder) and the file by the naming mode, and opens it. Failures go to the event
  // log as IDS_531.
  void InitLogFile() noexcept;
  // OpenLogFile: (re)opens the current file for appending, then prunes old files when
  // LogKeepLast > 0. An open failure raises; a pruning failure goes to the event log (IDS_168).
  void OpenLogFile();
  void CloseLogFile() noexcept;
  // CheckLogFileDate: in modes 2-4, switches to today's file when its name differs.
  void CheckLogFileDate();

  // TdmServer.SysLog.
  void SysLog(std::string_view user, std::string_view address, int facility, int severity,
              std::uint16_t event_id, std::string_view database, std::string_view object_guid,
              std::string_view object_name, std::string_view new_object, std::string_view reason) noexcept;
  void SysLog(const SyslogEvent& event) noexcept;

  std::filesystem::path CurrentFileName() const;
  std::filesystem::path Folder() const;

private:
  void OpenLocked();
  void CheckLogFileDateLocked();
  void CloseLocked() noexcept;

  Identity identity_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  ServerEventLog& event_log_;
  SyslogSender& syslog_;

  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  std::filesystem::path current_;
  int fd_ = -1;
};

}  // namespace kx
