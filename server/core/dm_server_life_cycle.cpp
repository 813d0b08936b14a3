// TdmServer's life cycle: creation, start, stop, pause, restart and the end, the control
// thread they run on, UDP discovery and the timers.

#include "server/core/dm_server.h"

#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "platform/os_error_text.h"
#include "platform/registry.h"
#include "server/core/base/serial_worker.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/net/tls_server_context.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// The data module's timer intervals, before any option applies.
constexpr std::chrono::milliseconds kSynchronizeInterval{100};
constexpr std::chrono::milliseconds kFirstBackupInterval{5000};
constexpr std::chrono::milliseconds kDirectorySyncInterval{600000};

}  // namespace

void TdmServer::InitTimers() {
  const auto options = options_.Current();
  timers_.SetInterval(ServerTimer::AutoSave, std::chrono::seconds(options->AutoSaveInterval));
  timers_.SetInterval(ServerTimer::Synchronize, kSynchronizeInterval);
  timers_.SetInterval(ServerTimer::Backup, kFirstBackupInterval);
  timers_.SetInterval(ServerTimer::AutoDisconnect, kAutoDisconnectTimerInterval);
  timers_.SetInterval(ServerTimer::ADSync, kDirectorySyncInterval);
  timers_.SetInterval(ServerTimer::AzureSync, kDirectorySyncInterval);
  mirror_link_->Attach();
  timers_.SetHandler(ServerTimer::ADSync, [this] { TimerADSyncTimer(); });
  timers_.SetHandler(ServerTimer::AzureSync, [this] { TimerAzureSyncTimer(); });
  timers_.SetHandler(ServerTimer::Backup, [this] { backups_.TimerBackupTimer(); });
  timers_.SetHandler(ServerTimer::AutoDisconnect, [this] {
    session_ops_.TimerAutoDisconnectTimer();
    // The timer stays on only while the option is.
    if (!options_.Current()->AutoDisconnectClients) timers_.Disable(ServerTimer::AutoDisconnect);
  });
  InitDatabaseTimers();
}

void TdmServer::InitDatabaseTimers() {
  timers_.SetHandler(ServerTimer::AutoSave, [this] {
    if (destroyed_) return;
    timers_.Disable(ServerTimer::AutoSave);
    databases_.TimerAutoSaveTimer();
    if (active_) {
      timers_.Enable(ServerTimer::AutoSave);
    } else {
      timers_.Disable(ServerTimer::AutoSave);
    }
  });
  timers_.SetHandler(ServerTimer::Synchronize, [this] {
    timers_.Disable(ServerTimer::Synchronize);
    databases_.TimerSynchronizeTimer();
  });
}

void TdmServer::ApplyTimerSettings() noexcept {
  try {
    stores_.ClearStopping();
    options_.Update([](ServerOptions& o) {
      // The two directory synchronisations never start in the same minute.
      if (o.AutoSyncIntervalAzure == o.AutoSyncInterval) o.AutoSyncIntervalAzure += 30;
    });
    const auto options = options_.Current();
    timers_.SetInterval(ServerTimer::AutoSave, std::chrono::seconds(options->AutoSaveInterval));
    timers_.Restart(ServerTimer::AutoSave);
    timers_.SetInterval(ServerTimer::ADSync, std::chrono::minutes(options->AutoSyncInterval));
    if (options->AutoSyncAD) {
      timers_.Enable(ServerTimer::ADSync);
    } else {
      timers_.Disable(ServerTimer::ADSync);
    }
    timers_.SetInterval(ServerTimer::AzureSync, std::chrono::minutes(options->AutoSyncIntervalAzure));
    if (options->AutoSyncAzure) {
      timers_.Enable(ServerTimer::AzureSync);
    } else {
      timers_.Disable(ServerTimer::AzureSync);
    }
    if (options->AutoDisconnectClients) {
      timers_.Enable(ServerTimer::AutoDisconnect);
    } else {
      timers_.Disable(ServerTimer::AutoDisconnect);
    }
    timers_.Disable(ServerTimer::Backup);
    timers_.Enable(ServerTimer::Backup);
    timers_.Tag(ServerTimer::BackupClient) = 0;
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.ApplyTimerSettings: ") + e.what());
  }
}

// ---- creation and the end ---------------------------------------------------------------------

bool TdmServer::DataModuleCreate(const Registry& machine) noexcept {
  try {
    log_.Information(Text("IDS_155"), kCategoryConfiguration);
    // Paths resolve against the home folder; the process's working folder stays as it is.
    CreatePrivateFolder(home_ / "Cert");
    CreatePrivateFolder(home_ / "CA");
    LoadOptions(machine);
    stores_.LoadInfo();
    stores_.LoadDefaultPolicy();
    // The databases folder (scanned when the server starts), then the timers.
    if (!stores_.Failed()) databases_.InitStorageDir();
    ApplyTimerSettings();
    // The e-mail sender thread, with the SMTP settings of the storage just loaded; its log lies
    // in the log folder, so a log folder that cannot be used fails the creation.
    notifications_.CreateEmailSender(server_log_.Folder());
    stores_.LoadSyncContainer();
    // On a principal the link to the mirror; its failures go to the event log.
    InitMirror();
    created_ = true;
    return true;
  } catch (const std::exception& e) {
    const std::string failure = Text("IDS_158") + " " + e.what();
    {
      std::lock_guard lock(state_mutex_);
      creation_failure_ = failure;
    }
    log_.Error(failure, kCategoryConfiguration);
    StopServer();
    return false;
  }
}

std::string TdmServer::CreationFailure() const {
  std::lock_guard lock(state_mutex_);
  return creation_failure_;
}

void TdmServer::DataModuleDestroy() noexcept {
  if (destroyed_) return;
  destroyed_ = true;
  mirror_link_->Shutdown();
  StopServer();
  try {
    backups_.WaitForBackup();
  } catch (...) {
  }
  notifications_.DestroyEmailSender();
  try {
    server_log_open_ = false;
    server_log_.CloseLogFile();
    debug_routines_.CloseDebugLog();
    if (!WriteOptionsFile(true)) debug_.Write("TdmServer.DataModuleDestroy: options not saved");
  } catch (...) {
    // The end swallows every failure.
  }
}

// ---- start ----------------------------------------------------------------------------------

void TdmServer::StartServer() {
  std::lock_guard control(control_mutex_);
  paused_ = false;
  timers_.Restart(ServerTimer::AutoSave);
  timers_.Restart(ServerTimer::Synchronize);
  timers_.Tag(ServerTimer::BackupClient) = 0;
  // The start writes kxserver.ini below: a hand edit made since the server last wrote it (while
  // it was stopped, or before a restart) takes force first instead of being overwritten.
  if (!active_) ReloadChangedOptions();
  const auto options = options_.Current();
  // On a principal the mirror push runs again; the pass itself belongs to the mirror link.
  if (options->MirrorRole == 1) timers_.Enable(ServerTimer::BackupClient);
  if (active_) return;
  auto fail = [this](const std::string& reason) {
    const std::string failure = Text("IDS_37") + " " + reason;
    {
      std::lock_guard lock(state_mutex_);
      last_start_failure_ = failure;
    }
    log_.Error(failure, kCategoryLinks);
  };
  if (stores_.Failed()) {
    // The settings on disk did not load: no service on an empty or partial storage.
    fail(stores_.FailureReason());
    return;
  }
  std::uint16_t port = 0;
  try {
    ListenerSettings settings = listener_tuning_;
    settings.port = static_cast<std::uint16_t>(options->PortNumber);
    settings.ip_version = options->IPv;
    settings.keep_alive = options->KeepAlive;
    tls_.InitSSL();
    settings.tls = tls_.ActivateTls();
    const bool tls_refused = options->UseServerSSL && !settings.tls;
    // Saved before the listener accepts anyone: a client's change of the options must not be
    // followed by this start's save.
    if (!SaveOptions()) debug_.Write("TdmServer.StartServer: the options could not be saved");
    auto listener = std::make_unique<TcpListener>(settings, *this, sessions_);
    listener->Start();
    port = listener->Port();
    tls_in_use_ = listener->Tls();
    listener_ = std::move(listener);
    port_ = port;
    active_ = true;
    // After an OpenSSL failure the REST listener stays down: its TLS would fail the same way.
    if (neighbours_.rest && !tls_refused) neighbours_.rest->StartServer();
    FStartedAt = LocalFromSystem(std::chrono::system_clock::now());
    log_.Information(FormatText(Text("IDS_3"), {IntToText(port)}), kCategoryLinks);
    ReportUnavailableServices();
    const auto current = options_.Current();  // with the TLS files InitSSL named
    ScheduleFirstSyncs(*current);
    if (current->AutoDisconnectClients) timers_.Enable(ServerTimer::AutoDisconnect);
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  {
    std::lock_guard lock(state_mutex_);
    last_start_failure_.clear();
  }
  StartDiscovery(port, *options);
}

void TdmServer::ScheduleFirstSyncs(const ServerOptions& options) {
  if (options.AutoSyncAD && options.Directory.FirstSyncDelay > 0) {
    timers_.Enable(ServerTimer::ADSync, std::chrono::seconds(options.Directory.FirstSyncDelay));
  }
  if (options.AutoSyncAzure && options.Graph.FirstSyncDelay > 0) {
    timers_.Enable(ServerTimer::AzureSync, std::chrono::seconds(options.Graph.FirstSyncDelay));
  }
}

void TdmServer::StartDiscovery(std::uint16_t port, const ServerOptions& options) {
  if (discovery_.Active()) return;
  try {
    discovery_.Start(port, options.IPv, listener_tuning_.loopback_only, [this] { return DiscoveryText(); });
  } catch (const std::exception& e) {
    log_.Warning(std::string("Error starting UDP Server. ") + e.what(), kCategoryLinks);
  }
}

std::string TdmServer::DiscoveryText() const {
  const auto options = options_.Current();
  DiscoveryInfo info;
  info.server_version = GetExeVersion();
  info.use_ssl = tls_in_use_;
  info.ipv = options->IPv;
  info.mirror_role = options->MirrorRole;
  info.mirror_address = options->MirrorAddress;
  info.mirror_port = options->MirrorPort;
  return DiscoveryAnswer(info);
}

std::string TdmServer::LastStartFailure() const {
  std::lock_guard lock(state_mutex_);
  return last_start_failure_;
}

bool TdmServer::Active() const { return active_; }

std::uint16_t TdmServer::Port() const { return port_; }

// ---- stop -----------------------------------------------------------------------------------

void TdmServer::StopServer() {
  std::lock_guard control(control_mutex_);
  debug_.Write("TdmServer.StopServer: 1");
  try {
    timers_.Disable(ServerTimer::AutoSave);
    timers_.Disable(ServerTimer::AutoDisconnect);
    if (neighbours_.rest) neighbours_.rest->StopServer();
    if (listener_) {
      bool stopped = true;
      try {
        listener_->Stop();
      } catch (const std::exception& e) {
        stopped = false;
        log_.Error(Text("IDS_162") + " " + e.what(), kCategoryLinks);
      }
      if (stopped) {
        listener_.reset();
        active_ = false;
        port_ = 0;
        tls_in_use_ = false;
      }
      try {
        // A save pass, backup or scan of the databases folder under way ends first: what it
        // writes or adopts must not be saved or freed under it. Their timers are off, so none
        // starts again.
        timers_.Disable(ServerTimer::Synchronize);
        timers_.WaitIdle(ServerTimer::Synchronize);
        databases_.FSavingFiles.WaitIdle();
        backups_.FRunningBackup.WaitIdle();
        // A mirror saves neither databases nor settings (both know); the list is saved on both.
        databases_.SaveFileObjects();
        // A backup that the pass found due ends before the databases close.
        backups_.WaitForBackup();
        if (stores_.Modified()) stores_.SaveInfo();
        stores_.SaveSyncContainer();
        databases_.CloseFileObjects();
      } catch (const std::exception& e) {
        log_.Error(e.what(), kCategoryLinks);
      }
      log_.Information(Text("IDS_38"), kCategoryLinks);
    }
    discovery_.Stop();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.StopServer: ") + e.what());
  }
}

void TdmServer::RestartServer() {
  StopServer();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The log file, the databases folder and the timers anew, from the options in force.
  server_log_.InitLogFile();
  databases_.InitStorageDir();
  // As after a start of the program: the start-up backup is due again, and the regular ones
  // count from it.
  backups_.ForgetLastBackup();
  ApplyTimerSettings();
  StartServer();
}

// ---- the control thread ---------------------------------------------------------------------

void TdmServer::SetControlPoster(ControlPoster poster) {
  std::lock_guard lock(state_mutex_);
  control_poster_ = std::move(poster);
}

void TdmServer::PostControl(std::function<void()> task) {
  std::lock_guard lock(state_mutex_);
  if (control_poster_) {
    control_poster_(std::move(task));
    return;
  }
  if (!control_worker_) control_worker_ = std::make_unique<SerialWorker>();
  control_worker_->Post(std::move(task));
}

void TdmServer::PostStopServer() {
  PostControl([this] { StopServer(); });
}

void TdmServer::PostRestartServer() {
  PostControl([this] { RestartServer(); });
}

}  // namespace kx
