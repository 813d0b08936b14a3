#pragma once
// The server's backups and health warnings: the backup run, its worker thread, the start-up
// timer's handler and the save pass's trigger, the deletion of old backups and the backup log;
// the health warnings of the server-information document.
//
// A run copies each database under that database's lock into the run's own folder, then
// compresses without any lock (server_backup.h), so a request waits at most for one database's
// copy. Runs go to a worker thread of their own: a long backup holds back neither the auto-save
// nor the idle-session check on the maintenance thread.
//
// Owns: FRunningBackup (one run at a time, whichever thread asks), the start of the last run
// (FLastBackup as local time for the texts, last_backup_monotonic_ on the monotonic clock for
// the interval), the worker thread, the test hook and the health probes.
//
// Locks. backup_mutex_ guards backup_thread_ (its start and its join); hooks_mutex_ guards
// backup_hook_ and health_probes_. Neither is held while a run works. A run takes the stores'
// read lock and the settings storage's monitor only to copy the list of databases, then each
// database's monitor for its copy alone; UpdateWarnings takes the stores and the settings
// storage's monitor for its two reads of the settings.
//
// Threads. StartBackup (the start-up timer on the maintenance thread, the save pass) runs on its
// caller only up to the start of the worker, which runs the backup; BackupPasswords runs it on
// the caller. WaitForBackup (the stop, the end) waits for both. UpdateWarnings runs on a
// request's thread. The destructor waits for a run under way.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/date_time.h"
#include "server/core/base/busy_flag.h"
#include "server/core/upkeep/health_warnings.h"

namespace kx {

class DebugLog;
class MaintenanceThread;
class ServerEventLog;
class ServerLog;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;

class BackupScheduler {
public:
  // notify raises the notification of a finished or failed run with its message (the
  // taBackupCreated alert); it is called on the thread of the run and never raises.
  BackupScheduler(std::filesystem::path home, const ServerOptionsStore& options, const ServerTranslator& translator,
                  ServerStores& stores, ServerEventLog& log, const ServerLog& server_log, DebugLog& debug,
                  MaintenanceThread& timers, std::function<void(std::string_view message)> notify);
  // Waits for a run under way.
  ~BackupScheduler();
  BackupScheduler(const BackupScheduler&) = delete;
  BackupScheduler& operator=(const BackupScheduler&) = delete;

  // A backup run in progress; the stop waits for it.
  BusyFlag FRunningBackup;

  // One backup run on the calling thread; nothing while another run is under way. Never raises.
  void BackupPasswords() noexcept;
  // A backup run on the backup worker thread, unless one is under way; the save pass and the
  // start-up timer use it, so that the maintenance thread keeps its rhythm. Never raises.
  void StartBackup() noexcept;
  // Returns once no backup run is under way.
  void WaitForBackup();
  // The start-up backup: a run when AutoBackup or BackupRegular is on and none was made since
  // the start. Never raises.
  void TimerBackupTimer() noexcept;
  // Where the save pass starts a backup when regular backups are on and BackupHours have passed
  // since the last run (on the monotonic clock). Never raises.
  void StartDueBackup() noexcept;
  // As after a start of the program: the start-up backup is due again, and the regular ones
  // count from it (a restart).
  void ForgetLastBackup() noexcept;
  // Removes backup files of the folder that are DeleteOldBackups months old or older. Raises
  // only when the folder cannot be listed.
  void DeleteOldBackups(const std::filesystem::path& folder);
  // One line of the backup log (nothing when BackupLog is empty). Never raises.
  void AddBackupEvent(std::string_view event, bool error) noexcept;
  // The start of the last backup run (local time), 0 before the first.
  TDateTime LastBackup() const { return FLastBackup; }
  // The backup folder of a run: BackupsFolder when the folder test accepts it, else "Backups"
  // in the home folder. A folder the server creates is 0700.
  std::filesystem::path BackupFolder() noexcept;
  // Where tests and benchmarks step into a backup run: with a database's lock just taken and
  // after its copy (still held), and before the archive is compressed (no database lock held;
  // folder empty).
  enum class BackupPoint { Locked, Copied, Compressing };
  void SetBackupTestHook(std::function<void(BackupPoint, const std::string& folder)> hook);

  // The health warnings now, "title=text" lines (the server-information document shows them).
  // Never raises.
  std::vector<std::string> UpdateWarnings() noexcept;
  // Tests replace the system's probes.
  void SetHealthProbes(HealthProbes probes);

private:
  // The run itself; the caller holds FRunningBackup.
  void RunBackup() noexcept;
  std::string Text(std::string_view id) const;

  const std::filesystem::path home_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  ServerStores& stores_;
  ServerEventLog& log_;
  const ServerLog& server_log_;
  DebugLog& debug_;
  MaintenanceThread& timers_;
  const std::function<void(std::string_view)> notify_;

  // The start of the last run, as local time for the texts and on the monotonic clock for the
  // interval (nanoseconds; kNoBackupYet before the first run).
  static constexpr std::int64_t kNoBackupYet = INT64_MIN;
  std::atomic<TDateTime> FLastBackup{0};
  std::atomic<std::int64_t> last_backup_monotonic_{kNoBackupYet};
  std::mutex backup_mutex_;
  std::thread backup_thread_;  // guarded by backup_mutex_
  std::mutex hooks_mutex_;
  std::function<void(BackupPoint, const std::string&)> backup_hook_;  // guarded by hooks_mutex_
  HealthProbes health_probes_;                                        // guarded by hooks_mutex_
};

}  // namespace kx
