// The backup run, its worker thread and triggers, old backups, the backup log, and the health
// warnings (backup_scheduler.h).

#include "server/core/upkeep/backup_scheduler.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/settings_conversion.h"
#include "platform/debug_log.h"
#include "server/core/base/folder_writable.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/stores/stores.h"
#include "server/core/upkeep/maintenance_thread.h"
#include "server/core/upkeep/server_backup.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

std::int64_t MonotonicTicks() { return MonotonicNow().time_since_epoch().count(); }

bool HasWinNTPath(const TKVLUserObject& user) {
  return user.WinAuth && AsciiLower(user.AdsPath()).find("winnt://") != std::string::npos;
}

}  // namespace

BackupScheduler::BackupScheduler(fs::path home, const ServerOptionsStore& options, const ServerTranslator& translator,
                                 ServerStores& stores, ServerEventLog& log, const ServerLog& server_log,
                                 DebugLog& debug, MaintenanceThread& timers,
                                 std::function<void(std::string_view message)> notify)
    : home_(std::move(home)),
      options_(options),
      translator_(translator),
      stores_(stores),
      log_(log),
      server_log_(server_log),
      debug_(debug),
      timers_(timers),
      notify_(std::move(notify)) {}

BackupScheduler::~BackupScheduler() {
  try {
    WaitForBackup();
  } catch (...) {
  }
}

std::string BackupScheduler::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

// ---- the run ----------------------------------------------------------------------------------

void BackupScheduler::BackupPasswords() noexcept {
  BusyFlagGuard busy(FRunningBackup);
  if (!busy.Entered()) return;
  RunBackup();
}

void BackupScheduler::StartBackup() noexcept {
  if (!FRunningBackup.TryEnter()) return;
  try {
    // The run counts from now, so that the timer and the save pass do not start another.
    FLastBackup = Now();
    last_backup_monotonic_ = MonotonicTicks();
    std::lock_guard lock(backup_mutex_);
    // The previous run has left its flag: its thread is at its end.
    if (backup_thread_.joinable()) backup_thread_.join();
    backup_thread_ = std::thread([this] {
      RunBackup();
      FRunningBackup.Leave();
    });
  } catch (const std::exception& e) {
    FRunningBackup.Leave();
    debug_.Write(std::string("TdmServer.StartBackup: ") + e.what());
  }
}

void BackupScheduler::WaitForBackup() {
  FRunningBackup.WaitIdle();
  std::lock_guard lock(backup_mutex_);
  if (backup_thread_.joinable()) backup_thread_.join();
}

void BackupScheduler::TimerBackupTimer() noexcept {
  try {
    timers_.Disable(ServerTimer::Backup);
    const auto options = options_.Current();
    if ((options->AutoBackup || options->BackupRegular) && FLastBackup < 1.0 && !stores_.Failed()) StartBackup();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.TimerBackupTimer: ") + e.what());
  }
  timers_.Enable(ServerTimer::Backup);
}

void BackupScheduler::StartDueBackup() noexcept {
  const auto options = options_.Current();
  if (!options->BackupRegular) return;
  const std::int64_t last = last_backup_monotonic_;
  if (last != kNoBackupYet) {
    const auto since = std::chrono::steady_clock::duration(MonotonicTicks() - last);
    if (since < std::chrono::hours(std::max(options->BackupHours, 0))) return;
  }
  StartBackup();
}

void BackupScheduler::ForgetLastBackup() noexcept {
  FLastBackup = 0;
  last_backup_monotonic_ = kNoBackupYet;
}

fs::path BackupScheduler::BackupFolder() noexcept {
  const std::string configured = options_.Current()->BackupsFolder;
  fs::path folder = home_ / "Backups";
  try {
    try {
      // Made private before the folder test would make it with the default mode.
      if (!configured.empty()) CreatePrivateFolder(ExpandFullPath(configured, home_));
    } catch (const std::exception&) {
      // The test reports why.
    }
    if (kx::IsFolderWritable(configured, home_, *translator_.Current(), log_)) {
      folder = ExpandFullPath(configured, home_);
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.BackupFolder: ") + e.what());
  }
  return folder;
}

void BackupScheduler::RunBackup() noexcept {
  const auto options = options_.Current();
  FLastBackup = Now();
  last_backup_monotonic_ = MonotonicTicks();
  const std::string file_name = BackupFileName(FLastBackup);
  try {
    const fs::path folder = BackupFolder();
    CreatePrivateFolder(folder);
    RemoveUnfinishedBackups(folder);
    DeleteOldBackups(folder);
    log_.Information(Text("IDS_27a"), kCategoryConfiguration);

    // The database objects by folder name, copied under the settings storage's monitor; the
    // shared owners keep them alive through the run.
    std::map<std::string, std::shared_ptr<TKVLFileObject>> databases;
    {
      StoresReadLock stores(stores_);
      TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
      MonitorGuard guard(settings.Monitor());
      for (std::size_t i = 0; i < settings.FileObjects.Count(); ++i) {
        auto file = settings.FileObjects.Shared(i);
        databases.emplace(DatabaseFolderName(file->Name()), std::move(file));
      }
    }
    std::function<void(BackupPoint, const std::string&)> hook;
    {
      std::lock_guard lock(hooks_mutex_);
      hook = backup_hook_;
    }

    BackupSources sources;
    sources.storage_dir = fs::path(options_.Current()->StorageDir);
    sources.settings_file = home_ / "Data" / "kvl_srv.cfg";
    sources.log_file = server_log_.CurrentFileName();
    sources.under_database_lock = [&](const std::string& name, const std::function<void()>& copy) {
      const auto found = databases.find(name);
      if (found == databases.end()) {
        copy();
        return;
      }
      MonitorGuard guard(found->second->Monitor());
      if (hook) hook(BackupPoint::Locked, name);
      copy();
      if (hook) hook(BackupPoint::Copied, name);
    };
    sources.database_failed = [&](const std::string& name, const std::string& error) {
      log_.Error(FormatText(Text("IDS_328"), {name}) + " " + error, kCategoryConfiguration);
    };
    sources.before_compress = [&] {
      if (hook) hook(BackupPoint::Compressing, "");
    };
    const fs::path written = WriteBackupArchive(sources, folder, file_name);

    const std::string message = FormatText(Text("IDS_28a"), {written.string()});
    log_.Information(message, kCategoryConfiguration);
    AddBackupEvent(message, false);
    if (notify_) notify_(message);
  } catch (const std::exception& e) {
    const std::string message = FormatText(Text("IDS_28a"), {file_name}) + " " + e.what();
    log_.Error(message, kCategoryConfiguration);
    AddBackupEvent(message, true);
    if (notify_) notify_(message);
  }
}

void BackupScheduler::DeleteOldBackups(const fs::path& folder) {
  const int months = options_.Current()->DeleteOldBackups;
  DeleteOldBackupFiles(folder, months, CurrentClock().SystemNow(),
                       [this](const std::string& text, bool error) { AddBackupEvent(text, error); });
}

void BackupScheduler::AddBackupEvent(std::string_view event, bool error) noexcept {
  try {
    const auto options = options_.Current();
    if (options->BackupLog.empty()) return;
    // The server log's folder; before the log was opened, the configured one.
    fs::path folder = server_log_.Folder();
    if (folder.empty()) folder = ExpandFullPath(options->LogFileFolder, home_);
    const std::string line = BackupLogLine(error ? Text("IDS_46") : std::string(), Now(), event);
    // A file name, not a path: the option cannot point the log outside the log folder.
    const fs::path name = fs::path(options->BackupLog).filename();
    if (name.empty() || name == "." || name == "..") return;
    AppendBackupLogLine(folder / name, line);
    if (options->DebugMode) debug_.Write(line);
  } catch (...) {
    // The backup log is best effort.
  }
}

void BackupScheduler::SetBackupTestHook(std::function<void(BackupPoint, const std::string&)> hook) {
  std::lock_guard lock(hooks_mutex_);
  backup_hook_ = std::move(hook);
}

// ---- health warnings --------------------------------------------------------------------------

void BackupScheduler::SetHealthProbes(HealthProbes probes) {
  std::lock_guard lock(hooks_mutex_);
  health_probes_ = std::move(probes);
}

std::vector<std::string> BackupScheduler::UpdateWarnings() noexcept {
  try {
    HealthProbes probes;
    {
      std::lock_guard lock(hooks_mutex_);
      probes = health_probes_;
    }
    const HealthProbes system = SystemHealthProbes();
    if (!probes.can_create_file) probes.can_create_file = system.can_create_file;
    if (!probes.free_bytes) probes.free_bytes = system.free_bytes;
    if (!probes.available_memory) probes.available_memory = system.available_memory;
    if (!probes.folder_files) probes.folder_files = system.folder_files;

    const auto options = options_.Current();
    HealthInputs inputs;
    inputs.program_folder = home_;
    inputs.data_folder = home_ / "Data";
    inputs.backups_folder = ExpandFullPath(options->BackupsFolder, home_);
    inputs.logs_folder = server_log_.Folder();
    inputs.admin_password_unchanged = [this] {
      const std::string initial = PasswordHash(Deployment().initial_admin_password);
      StoresReadLock stores(stores_);
      TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
      MonitorGuard guard(settings.Monitor());
      return SameIdentifier(settings.AdminHash, initial);
    };
    inputs.winnt_paths_found = [this] {
      StoresReadLock stores(stores_);
      TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
      MonitorGuard guard(settings.Monitor());
      for (std::size_t i = settings.Users.Count(); i-- > 0;) {
        if (HasWinNTPath(settings.Users.Items(i))) return true;
      }
      return false;
    };
    return EvaluateHealthWarnings(inputs, probes, *translator_.Current());
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.UpdateWarnings: ") + e.what());
    return {};
  }
}

}  // namespace kx
