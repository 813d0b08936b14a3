/*
 * Writes audited events to a log file that can change with the date, and forwards them to syslog.
 * InitLogFile picks folder_ and current_; after that each SysLog call formats a line, switches or
 * reopens the file if needed, writes, and then sends. mutex_ guards folder_, current_ and fd_. The
 * methods ending in Locked expect the caller to hold it, and calling a public method from one of
 * them would lock the same mutex twice.
 */
#include "server/core/base/server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/ini_file.h"
#include "core/base/text_case.h"
#include "platform/home_folder.h"
#include "platform/os_error_text.h"
#include "server/core/base/file_list.h"
#include "server/core/base/folder_writable.h"
#include "server/core/base/log_file_name.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/syslog_sender.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take part of the data: if 60 of 100 bytes are accepted, the next round passes the
    // remaining 40. EINTR means a signal came before anything was written, so the same bytes are
    // tried again.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFileError(ErrnoText(errno));
    }
    bytes.remove_prefix(std::size_t(n));
  }
}

}  // namespace

ServerLog::ServerLog(Identity identity, const ServerOptionsStore& options, const ServerTranslator& translator,
                     ServerEventLog& event_log, SyslogSender& syslog)
    : identity_(std::move(identity)),
      options_(options),
      translator_(translator),
      event_log_(event_log),
      syslog_(syslog) {}

ServerLog::~ServerLog() { CloseLogFile(); }

void ServerLog::InitLogFile() noexcept {
  const auto options = options_.Current();
  const auto texts = translator_.Current();
  std::lock_guard lock(mutex_);
  try {
    if (IsFolderWritable(options->LogFileFolder, identity_.home, *texts, event_log_)) {
      folder_ = WithTrailingSeparator(ExpandFullPath(options->LogFileFolder, identity_.home));
    } else {
      folder_ = WithTrailingSeparator(identity_.home) / "Logs/";
    }
    // Needed for the fallback folder, which the folder test has not created.
    fs::create_directories(folder_);
    // current_ is set before the file is opened, so that after a failed open SysLog still has a
    // name to retry.
    current_ = ChooseLogFileAtStart(folder_, options->UseNewLogFile, options->MaxLogSize, Now());
    OpenLocked();
  } catch (const std::exception& e) {
    event_log_.Error(std::string(texts->Text("IDS_531")) + " " + e.what(), kCategoryConfiguration);
  }
}

// Needs the file chosen by InitLogFile; with current_ still empty the open fails and raises.
void ServerLog::OpenLogFile() {
  std::lock_guard lock(mutex_);
  OpenLocked();
}

void ServerLog::OpenLocked() {
  // Closing first leaves fd_ at -1 if the open below fails, which SysLog takes as the sign to try
  // again.
  CloseLocked();
  fd_ = ::open(current_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd_ < 0) throw EFileError("Cannot open \"" + current_.string() + "\": " + ErrnoText(errno));
  const int keep_last = options_.Current()->LogKeepLast;
  if (keep_last <= 0) return;
  try {
    // The current file is named as spared because opening it does not renew its time stamp, so a
    // reopened old file could otherwise be pruned while in use. A pruning failure is caught here
    // and leaves the new descriptor open.
    TFileListBuilder(folder_, ServerLogFileMasks()).KeepLastFiles(keep_last, {current_.filename().string()});
  } catch (const std::exception& e) {
    event_log_.Error(std::string(translator_.Current()->Text("IDS_168")) + " " + e.what(), kCategoryConfiguration);
  }
}

// current_ is kept, so a later SysLog call opens the file again.
void ServerLog::CloseLogFile() noexcept {
  std::lock_guard lock(mutex_);
  CloseLocked();
}

void ServerLog::CloseLocked() noexcept {
  if (fd_ >= 0) ::close(fd_);
  // The -1 makes a second close do nothing, as when the destructor follows CloseLogFile.
  fd_ = -1;
}

void ServerLog::CheckLogFileDate() {
  std::lock_guard lock(mutex_);
  CheckLogFileDateLocked();
}

void ServerLog::CheckLogFileDateLocked() {
  // The mode is read on each check, so a change from 2 to 3 takes effect at the next one:
  // "20261216.log" gives way to "2026W51.log".
  const int mode = options_.Current()->UseNewLogFile;
  // An empty folder_ means that no log folder has been chosen yet.
  if (!LogFileFollowsDate(mode) || folder_.empty()) return;
  const std::string name = LogFileNameForDate(mode, Now());
  if (SameTextAscii(name, current_.filename().string())) return;
  // Changed before the open: if that fails, the next check finds the names equal and does not
  // switch again, and the retry in SysLog opens the new file.
  current_ = folder_ / name;
  OpenLocked();
}

void ServerLog::SysLog(std::string_view user, std::string_view address, int facility, int severity,
                       std::uint16_t event_id, std::string_view database, std::string_view object_guid,
                       std::string_view object_name, std::string_view new_object, std::string_view reason) noexcept {
  SysLog(SyslogEvent{user, address, facility, severity, event_id, database, object_guid, object_name, new_object,
                     reason});
}

void ServerLog::SysLog(const SyslogEvent& event) noexcept {
  // Fetched outside the try block because the handlers below need the texts too.
  const auto texts = translator_.Current();
  try {
    const auto options = options_.Current();
    const std::string_view event_text = texts->EventText(event.event_id);
    std::lock_guard lock(mutex_);
    // The time is taken under the lock so that the file's lines stay in time order.
    std::string line = FormatSyslogLine(event, event_text, Now(), identity_.local_ip, identity_.process_id);
    CheckLogFileDateLocked();
    // A file that could not be opened is tried again with each line, so that a passing
    // failure (a full disk, a folder being restored) does not silence the log for good.
    if (fd_ < 0 && !current_.empty()) OpenLocked();
    // Reached when no file has been chosen, since a failed OpenLocked has already thrown.
    if (fd_ < 0) throw EFileError("The log file is not open.");
    line += '\n';
    // The line and its newline go out together. The file comes before the datagram and the debug
    // log, so a failed write throws and skips both.
    WriteAll(fd_, line);
    // The datagram carries the line without its newline.
    line.pop_back();
    if (options->SysLog) syslog_.Send(line);
    if (event_log_.Debug().IsOpen()) event_log_.Debug().Write(FormatStructuredData(event, event_text));
  } catch (const std::exception& e) {
    // The lock was released when the try block was left, so reporting does not hold up other
    // threads that are logging.
    event_log_.Error(std::string(texts->Text("IDS_253")) + e.what(), kCategoryConfiguration);
  } catch (...) {
    event_log_.Error(std::string(texts->Text("IDS_253")) + "unknown error", kCategoryConfiguration);
  }
}

fs::path ServerLog::CurrentFileName() const {
  // The path is copied under the lock, as another thread may be switching files.
  std::lock_guard lock(mutex_);
  return current_;
}

fs::path ServerLog::Folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

}  // namespace kx
