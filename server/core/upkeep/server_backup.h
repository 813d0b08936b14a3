#pragma once
// The backup file of the server and its helpers: writing one backup archive, the names of backup
// files, the deletion of old ones and the lines of the backup log. The backup run
// (backup_scheduler.h) puts them together.
//
// The backup archive, "YYYYMMDD_hhnnss_kvlne_srv.zip", holds in this order:
//   <base>.kvbe     per database folder "<base>.dbp" (by name), deflated: a container of the
//                   folder's files under their bare names, stored
//   kvl_srv.cfg     the settings storage, deflated, when it exists
//   <log>.~log      a copy of the current server log, deflated, when it exists
//
// Nothing is written into the databases folder. A run works in a private folder ".kvbackup-XXXXXX"
// (0700) inside the backup folder: the inner containers, the copies of the settings and the log,
// and the archive itself, which is renamed into the backup folder only when it is complete and
// flushed. A killed run leaves only that folder, which the next run removes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/date_time.h"

namespace kx {

inline constexpr std::string_view kBackupFileSuffix = "_kvlne_srv.zip";
inline constexpr std::string_view kSettingsEntryName = "kvl_srv.cfg";
inline constexpr std::string_view kBackupWorkFolderPrefix = ".kvbackup-";

// The file name of a backup started at start (local time): "20221124_130507_kvlne_srv.zip".
std::string BackupFileName(TDateTime start);
// True for names of exactly that form (other zip files in a shared folder are not backups).
bool IsBackupFileName(std::string_view name);

// What a backup reads, and how it reaches the server's databases.
struct BackupSources {
  std::filesystem::path storage_dir;    // the databases folder
  std::filesystem::path settings_file;  // the settings storage file (left out when missing)
  std::filesystem::path log_file;       // the current server log (left out when empty or missing)
  // Runs copy while the database whose folder is folder_name is locked; a folder without a
  // database object runs it without a lock. Unset: no locks.
  std::function<void(const std::string& folder_name, const std::function<void()>& copy)> under_database_lock;
  // A database folder that could not be packed; it is left out and the run goes on. Unset: the
  // failure ends the run.
  std::function<void(const std::string& folder_name, const std::string& error)> database_failed;
  // Called when every database is copied and no lock is held, before the archive is compressed.
  std::function<void()> before_compress;
};

// Writes the backup archive file_name into backup_folder (an existing file of that name is
// replaced) and returns its full path. Files are created 0600. Raises on any failure outside a
// database's packing; nothing then remains of the run.
std::filesystem::path WriteBackupArchive(const BackupSources& sources, const std::filesystem::path& backup_folder,
                                         const std::string& file_name);

// Removes the work folders of runs that were killed. Returns how many. Never raises.
std::size_t RemoveUnfinishedBackups(const std::filesystem::path& backup_folder) noexcept;

// Whole months of 30.4375 days from file_time to now (0 for a file from the future).
int BackupAgeMonths(std::chrono::system_clock::time_point file_time, std::chrono::system_clock::time_point now);

// One line of the backup log, or a failure's line; error texts are plain.
using BackupEventSink = std::function<void(const std::string& text, bool error)>;

// Deletes the backup files (IsBackupFileName) directly in folder whose age is at least months
// (nothing when months <= 0), each reported to add_event: success as "Deleting old backup file
// "<name>".", failure with " - " and the reason, as an error. Every file is tried. Raises only
// when the folder cannot be listed. remove deletes one file and returns 0 or an errno value
// (unset: unlink; tests make it fail).
using BackupFileRemover = std::function<int(const std::filesystem::path&)>;
void DeleteOldBackupFiles(const std::filesystem::path& folder, int months, std::chrono::system_clock::time_point now,
                          const BackupEventSink& add_event, const BackupFileRemover& remove = {});

// A line of the backup log without its line end: "[<error prefix> ]hh:nn:ss: text". error_prefix
// is the translated "Error" for failures and empty for success.
std::string BackupLogLine(std::string_view error_prefix, TDateTime now, std::string_view text);
// Appends the line and a line end to file (created 0600 when missing). False on failure.
bool AppendBackupLogLine(const std::filesystem::path& file, std::string_view line) noexcept;

}  // namespace kx
