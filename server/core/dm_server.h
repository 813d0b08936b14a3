#pragma once
// TdmServer: the server's data module and its composition root. It reads the options, keeps the
// logs, owns the stores (stores/stores.h) and the services that do the work, wires them to each
// other, and runs the life cycle (dm_server_life_cycle.cpp): creation, start and stop of the TCP
// listener, the REST module and UDP discovery, pause and continue, the maintenance thread with the
// server's timers. Handlers see it only as HandlerServices, whose functions forward to the services.
//
// The services, each with its own state, locks and tests; its header says which lock guards what
// and which thread runs what:
//   SessionOperations   sessions/session_operations.h   the reply sender, drops, session and key
//                                                       checks, the idle check, re-binding after a reload
//   NotificationCenter  mail/notification_center.h     raises, the notification worker, the expiry
//                                                       walk, the e-mail sender thread
//   LoginService        login/login_service.h           authentication, the address, duplicate-log-in
//                                                       and console guards, the second factor, blocked
//                                                       addresses, the completion of a log-in
//   DatabaseStore       databases/database_store.h      the databases folder, opening, saving, the save
//                                                       pass, the start-up scan, private databases, key
//                                                       changes, effective rights, a client's copy
//   TlsSetup            upkeep/tls_setup.h              the listener's TLS files, the mirror link's TLS
//   BackupScheduler     upkeep/backup_scheduler.h       backups and health warnings
//   TADSynchronization, TAzureSynchronization   sync/   the directory synchronisations
//   TMirrorLink         mirror/mirror_link.h            the principal's link to its mirror
//
// Threads. Start, stop and restart run on the program's control loop (one thread); a request
// that asks for them posts them there (PostStopServer) and returns, because the stop waits for
// the listener's requests. The timers' handlers run on the maintenance thread.
//
// Locks across the services: the stores' lock (ServerStores), then the settings storage's monitor,
// then a database's monitor; a service's own mutex comes last and is not held while it calls
// another service. TdmServer's own: control_mutex_ (start, stop and restart one at a time),
// settings_file_mutex_ (one kxserver.ini save at a time), hooks_mutex_ (the syslog sink),
// state_mutex_ (the failure texts and the control worker).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/base/stream.h"
#include "core/client/protocol_client.h"
#include "core/model/alert_type.h"
#include "core/storage/container/document_reencryption.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/busy_flag.h"
#include "server/core/base/debug_log_routines.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/session_log_event.h"
#include "server/core/base/syslog_sender.h"
#include "server/core/databases/database_store.h"
#include "server/core/handler_services.h"
#include "server/core/login/login_name.h"
#include "server/core/login/login_service.h"
#include "server/core/mail/notification_center.h"
#include "server/core/mirror/mirror_link.h"
#include "server/core/neighbour_services.h"
#include "server/core/net/blocked_ips.h"
#include "server/core/net/packet_dispatcher.h"
#include "server/core/net/session_list.h"
#include "server/core/net/tcp_listener.h"
#include "server/core/net/udp_discovery.h"
#include "server/core/sessions/session_operations.h"
#include "server/core/stores/stores.h"
#include "server/core/sync/ad_sync.h"
#include "server/core/sync/azure_sync.h"
#include "server/core/sync/directory_resync.h"
#include "server/core/upkeep/backup_scheduler.h"
#include "server/core/upkeep/maintenance_thread.h"
#include "server/core/upkeep/tls_setup.h"

namespace kx {

class Registry;
class SerialWorker;
class TAzureTenant;
class TInfo2Item;
class TKXGraphConnector;
class TPassFile;
struct TCSDataPacket;

// Interval of the idle-session check.
inline constexpr std::chrono::milliseconds kAutoDisconnectTimerInterval{60000};

class TdmServer final : public ConnectionEvents, public HandlerServices {
public:
  TdmServer(std::filesystem::path home, EventLog& event_log, DebugLog& debug_log);
  ~TdmServer() override;
  TdmServer(const TdmServer&) = delete;
  TdmServer& operator=(const TdmServer&) = delete;

  // Reads kxserver.ini and ActiveLanguage and applies them, then opens the logs: the debug log
  // ("debug.log" in the home folder) when DebugMode is on, and the server log.
  void LoadOptions(const Registry& machine);
  // Opens the server log (and the debug log in debug mode) with the options in force. Until
  // then the session layer's events reach only the sink of SetSysLogSink.
  void OpenLogs();
  ServerOptionsStore& Options() { return options_; }
  // Applies the options in force (language, syslog receiver).
  void ApplyOptions();
  // Writes the options in force to kxserver.ini; false when the file could not be written. The
  // file is also the administrator's: when it changed on disk since the server last read or wrote
  // it, the settings the console does not hold (PortREST ...) are first taken from it, so that a
  // hand edit of them is never overwritten; the console's own settings are written from memory.
  bool SaveOptions() noexcept;
  // Before a start writes kxserver.ini: a file changed on disk since the server last read or
  // wrote it is read again whole and takes force (with an information line in the event log),
  // so that a hand edit made while the server was stopped counts. An unchanged file is not read.
  void ReloadChangedOptions();
  const std::filesystem::path& Home() const override { return home_; }
  ServerEventLog& Log() override { return log_; }
  ServerLog& Logger() { return server_log_; }
  DebugLog& Debug() { return debug_; }
  int Language() const override { return translator_.ActiveLanguage(); }
  // A translated text in the active language.
  std::string Text(std::string_view id) const override;

  // The four stores (settings, certificates, default client policy, synchronisation list).
  ServerStores& Stores() override { return stores_; }
  // Loads them in the order of creation: LoadInfo, LoadDefaultPolicy, LoadSyncContainer.
  void LoadStores();
  void SetModified() noexcept override { stores_.SetModified(); }

  // Must be set before StartServer.
  void SetDispatcher(std::shared_ptr<PacketDispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }
  // The REST module, Negotiate, the account check and the Graph connector. Until this is
  // called the server holds the stand-ins of UnavailableServices. Must be set before StartServer.
  void SetNeighbourServices(NeighbourServices services);
  // The notifications and the e-mail: DataModuleCreate makes its e-mail sender (set its
  // EmailTuning before), DataModuleDestroy ends it.
  NotificationCenter& Notifications() { return notifications_; }
  // Also receives the session layer's server-log events (tests collect them here).
  void SetSysLogSink(std::function<void(const SessionLogEvent&)> sink);
  // Listener tuning that is not an option: threads, queue bounds, loopback-only binding. The
  // port and IP version come from the options at each start.
  ListenerSettings& ListenerTuning() { return listener_tuning_; }

  // ---- life cycle (dm_server_life_cycle.cpp); none of these raises ----
  // Everything that makes the server ready to start, in order: the event-log entry "Server
  // initialization", the Cert and CA folders (0700), the options and the logs, the settings
  // storage and the certificate store, the default client policy, the databases folder, the
  // e-mail sender thread and the synchronisation list. A failure is written to the event log
  // ("Server initialization:" and the message), the server is stopped, and False comes back with
  // CreationFailure saying why.
  // Stores that failed to load are no creation failure: Stores().Failed() tells.
  bool DataModuleCreate(const Registry& machine) noexcept;
  std::string CreationFailure() const;
  // Clears the pause flag, restarts the auto-save and on-disk timers and the mirror failure
  // count; when the listener is not active: prepares TLS (falling back to plain TCP, without the
  // REST module, when OpenSSL refuses the files), binds PortNumber with the IPv bindings, starts
  // the REST module, saves the options and starts UDP discovery. A failure is written to the
  // event log ("Failed attempt to start server." and the message); LastStartFailure keeps it.
  void StartServer();
  // Stops the timers of saving and idle sessions and the REST module; when the listener is
  // active: closes every session, stops the listener, waits for a save pass or backup under way,
  // then saves the settings (when changed) and the synchronisation list. UDP discovery stops in
  // either case.
  void StopServer();
  void PauseServer() { paused_ = true; }
  void ContinueServer() { paused_ = false; }
  // The restart request's work: stop, the log file set up again, start.
  void RestartServer();
  // The end: StopServer, the e-mail sender ended (after the notifications raised so far were
  // processed), the logs closed, the options saved. The destructor runs it after a creation.
  void DataModuleDestroy() noexcept;
  std::string LastStartFailure() const;

  // Where start, stop and restart requests go: the program's control loop. Without one they run
  // on a thread of the server's own, one at a time.
  using ControlPoster = std::function<void(std::function<void()>)>;
  void SetControlPoster(ControlPoster poster);
  void PostStopServer() override;
  void PostRestartServer() override;

  bool Active() const;
  // The bound port of the running listener.
  std::uint16_t Port() const;
  // TLS is what the listener speaks now (after a fallback it is off while UseServerSSL stays on).
  bool TlsInUse() const { return tls_in_use_; }
  // When the listener last became active (local time).
  TDateTime StartedAt() const { return FStartedAt; }
  UdpDiscovery& Discovery() { return discovery_; }
  // The timers; each part of the server registers its handler.
  MaintenanceThread& Timers() { return timers_; }
  // ---- the database store (databases/database_store.h) ----
  DatabaseStore& Databases() { return databases_; }
  std::filesystem::path StorageDir() const override { return databases_.StorageDir(); }
  void OpenFileObject(TKVLFileObject& file) override { databases_.OpenFileObject(file); }
  void SaveFileObject(TKVLFileObject& file) override { databases_.SaveFileObject(file); }
  // ---- the server's timers (dm_server_life_cycle.cpp) ----
  // Sets up the data module's timers from the options in force (at creation, after a restart
  // and after the options changed).
  void ApplyTimerSettings() noexcept;
  // At each start: the directory synchronisations whose kxserver.ini section sets FirstSyncDelay
  // run that many seconds later instead of one interval after the timers were set. Counted from
  // the start, not from the creation, because the services a run uses are attached in between.
  void ScheduleFirstSyncs(const ServerOptions& options);
  // ---- the database store, continued ----
  void CreatePrivateDB(TKVLUserObject& user) override { databases_.CreatePrivateDB(user); }
  void DeletePrivateDB(TKVLUserObject& user) noexcept override { databases_.DeletePrivateDB(user); }
  void ChangeDatabaseKey(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type) override {
    databases_.ChangeDatabaseKey(file, new_key, key_type);
  }
  void ChangeAdminPassword(std::string_view client_name, std::string_view client_ip, const TKey256& old_key,
                           const TKey256& new_key) noexcept override {
    databases_.ChangeAdminPassword(client_name, client_ip, old_key, new_key);
  }

  void CreateDatabaseFile(TKVLFileObject& file) override { databases_.CreateDatabaseFile(file); }
  std::uint32_t GetEffectiveRights(const TKVLUserObject* user, const TKVLFileObject& file,
                                   const TInfo2Item* entry) override {
    return databases_.GetEffectiveRights(user, file, entry);
  }
  TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file) override {
    return databases_.CopyRightsInputs(user, file);
  }
  MemoryStream GetPasswordFile(TKXContext& context, TKVLFileObject& file) override {
    return databases_.GetPasswordFile(context, file);
  }

  // ---- backups and health warnings (backup_scheduler.h) ----
  BackupScheduler& Backups() { return backups_; }
  std::vector<std::string> UpdateWarnings() noexcept override { return backups_.UpdateWarnings(); }

  // The listener's TLS files and the mirror link's client settings (upkeep/tls_setup.h).
  TlsSetup& Tls() { return tls_; }

  // ---- mirroring (mirror_link.h) ----
  // The link to the mirror on a principal; its tuning (interval, time-outs) is set before the
  // creation.
  TMirrorLink& MirrorLink() { return *mirror_link_; }
  void InitMirror() noexcept { mirror_link_->InitMirror(); }
  std::string MirrorStatusText() const override { return mirror_link_->StatusText(); }
  void SetMirrorSettings(const TMirrorSettings& settings) override;

  SessionList& Sessions() { return sessions_; }
  bool Paused() const override { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }
  bool SwapPaused(bool paused) noexcept override { return paused_.exchange(paused); }

  // ---- the server information and options requests ----
  std::filesystem::path LogFilePath() const override;
  ServerStatus GetServerStatus() const override;
  bool IsFolderWritable(std::string_view folder) noexcept override;
  void CommitServerOptions(ServerOptions options, CertificateUpdates certificates) override;

  // The operations on sessions (sessions/session_operations.h).
  SessionOperations& SessionOps() { return session_ops_; }
  void DropConnection(TKXContext& context, bool close_db) noexcept override {
    session_ops_.DropConnection(context, close_db);
  }
  bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept override {
    return session_ops_.CheckSession(context, packet);
  }
  void CheckTransportKey(TKXContext& context) const override { session_ops_.CheckTransportKey(context); }
  void SendDataPacket(TKXContext& context, TCSDataPacket& packet) override {
    session_ops_.SendDataPacket(context, packet);
  }
  // Hands one e-mail to the sender's queue; False (and an event-log entry) on failure.
  bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) noexcept override {
    return notifications_.QueueEmail(address, subject, body);
  }
  void SysLog(const SessionLogEvent& event) noexcept override;
  std::vector<std::shared_ptr<TKXContext>> SessionSnapshot() const override { return sessions_.Snapshot(); }
  // ---- notifications (notification_center.h) ----
  void EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message,
                  const TKVLFileObject* file, std::string_view entry_id, std::string_view params) noexcept override {
    notifications_.EnumAlerts(client, type, message, file, entry_id, params);
  }
  void SMTPSettingsChanged() noexcept override { notifications_.SMTPSettingsChanged(); }
  std::shared_ptr<const ServerOptions> CurrentOptions() const override { return options_.Current(); }

  // ---- log-ins (login/login_service.h) ----
  LoginService& Login() { return login_; }
  void CheckServerManagerAccess(TKXContext& context) override { login_.CheckServerManagerAccess(context); }
  std::shared_ptr<TKVLUserObject> AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                   const SecureString& password) override {
    return login_.AuthenticateUser(context, user_name, password);
  }
  TLoginName SplitLoginName(std::string_view login) override { return login_.SplitLoginName(login); }
  void CheckClientAddress(TKXContext& context, const TKVLUserObject& user) override {
    login_.CheckClientAddress(context, user);
  }
  std::vector<std::shared_ptr<TKXContext>> CheckDuplicateLogin(TKXContext& context, const TKVLUserObject& user,
                                                               bool control_panel) override {
    return login_.CheckDuplicateLogin(context, user, control_panel);
  }
  void CheckTwoFARequest(TKXContext& context, TKVLUserObject& user, const TCSDataPacket& packet) override {
    login_.CheckTwoFARequest(context, user, packet);
  }
  void CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user,
                     TLoginCompletion completion) override {
    login_.CompleteLogin(context, user, std::move(completion));
  }
  // The factories of the neighbours' services (SetNeighbourServices).
  std::unique_ptr<TSSPIAuthenticator> NewSSPIAuthenticator() override;
  std::unique_ptr<TKXGraphConnector> NewGraphConnector() override;
  // ---- the synchronisation with Active Directory (ad_sync.h) ----
  // The ADSync timer's handler: a full run on a worker thread unless one is under way.
  void TimerADSyncTimer() noexcept { ad_sync_->TimerADSyncTimer(); }
  // One full run on the calling thread.
  void SynchronizeAD() noexcept { ad_sync_->SynchronizeAD(); }
  bool ADSyncRunning() const { return ad_sync_->Running(); }
  // One object now (the console's request); the caller holds no settings storage monitor. Raise.
  void SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user) { ad_sync_->SyncUserObjectAD(user); }
  void SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group) { ad_sync_->SyncGroupObjectAD(group); }
  TADSynchronization& ADSync() { return *ad_sync_; }
  // ---- the synchronisation with Azure AD (azure_sync.h) ----
  void TimerAzureSyncTimer() noexcept { azure_sync_->TimerAzureSyncTimer(); }
  void SynchronizeAzure() noexcept { azure_sync_->SynchronizeAzure(); }
  bool AzureSyncRunning() const { return azure_sync_->Running(); }
  // The connector (KXAzureConnector), its lock, the token refresh and the per-object steps for
  // the synchronise-now requests.
  TAzureSynchronization& AzureSync() { return *azure_sync_; }
  // The synchronise-now steps the user and group requests use: the two synchronisations above,
  // unless a test put others in their place.
  DirectoryResync& Resync() override { return *resync_; }
  void SetDirectoryResync(std::unique_ptr<DirectoryResync> resync);

  // Connection events of the TCP listener.
  void ContextCreated(TKXContext& context) override;
  void Connect(TKXContext& context) override;
  void Execute(TKXContext& context, MemoryStream& body) override;
  void FrameRefused(TKXContext& context, FrameStatus status, std::uint32_t length) override;
  void Exception(TKXContext& context, const std::string& message) override;
  void Disconnect(TKXContext& context) override;
  void ListenException(const std::string& message) override;
  void StopWaitExpired(std::size_t open_sessions) override;

private:
  // kxserver.ini as IniFile reads it; nothing when it cannot be read.
  std::optional<std::string> OptionsFileText() const noexcept;
  // The file no longer holds what the server last read or wrote. The caller holds
  // settings_file_mutex_.
  bool OptionsFileChanged() const noexcept;
  // SaveOptions; with keep_edited_file a file changed on disk is left as it stands (the end of
  // the program: the console's changes were written when they were made, and a hand edit of any
  // setting waits for the next start).
  bool WriteOptionsFile(bool keep_edited_file) noexcept;
  // The users' WebSocket ports after a change of the default port or mode.
  void ApplyWebSocketDefaults();
  // The intervals of the data module's timers and the handlers of this part (idle sessions).
  void InitTimers();
  // The database store's timers, whose handlers call the store.
  void InitDatabaseTimers();
  void ReportUnavailableServices();
  void PostControl(std::function<void()> task);
  void StartDiscovery(std::uint16_t port, const ServerOptions& options);
  std::string DiscoveryText() const;

  std::filesystem::path home_;
  DebugLog& debug_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  SyslogSender syslog_sender_;
  ServerLog server_log_;
  std::atomic<bool> server_log_open_{false};
  DebugLogRoutines debug_routines_;
  ServerStores stores_;
  TlsSetup tls_;
  ListenerSettings listener_tuning_;
  // After the stores and logs it uses; the members after it, whose threads raise, end first. Its
  // worker processes what is still raised when it goes.
  NotificationCenter notifications_;
  SessionList sessions_;
  std::unique_ptr<TcpListener> listener_;
  std::shared_ptr<PacketDispatcher> dispatcher_;
  NeighbourServices neighbours_;
  std::atomic<bool> paused_{false};
  SessionOperations session_ops_;
  // After the stores, the options, the sessions and the notifications it uses.
  LoginService login_;
  // After the stores, logs and notifications it uses; the timers, whose auto-save runs its save
  // pass, are stopped and a pass of the stop has ended before it goes.
  DatabaseStore databases_;

  mutable std::mutex hooks_mutex_;
  std::function<void(const SessionLogEvent&)> syslog_sink_;

  // Start, stop and restart one at a time, whichever thread runs them.
  std::mutex control_mutex_;
  std::atomic<bool> active_{false};
  std::atomic<std::uint16_t> port_{0};
  std::atomic<bool> tls_in_use_{false};
  std::atomic<TDateTime> FStartedAt{0};
  bool created_ = false;
  std::atomic<bool> destroyed_{false};  // read by the auto-save timer's handler
  UdpDiscovery discovery_;

  // One kxserver.ini save at a time, each of the options current when it runs: a save of an older
  // snapshot never lands after a newer one.
  std::mutex settings_file_mutex_;
  // kxserver.ini as the server last read or wrote it (nothing before the first read, or when it
  // could not be read), guarded by settings_file_mutex_; and the default of Language read with it.
  std::optional<std::string> options_file_text_;
  int default_language_ = 1;

  mutable std::mutex state_mutex_;
  std::string creation_failure_;
  std::string last_start_failure_;
  ControlPoster control_poster_;
  std::unique_ptr<SerialWorker> control_worker_;

  // Uses the stores, the logs, the notifications and the timers; the destructor waits for a run
  // under way before the notifications go.
  BackupScheduler backups_;

  // Its worker uses the stores, the logs and the sessions: it ends before they do.
  std::unique_ptr<TADSynchronization> ad_sync_;
  std::unique_ptr<TAzureSynchronization> azure_sync_;
  std::unique_ptr<DirectoryResync> resync_;  // uses the two above

  // Uses the stores, the logs and the timers; the destructor ends its pass after the timers.
  std::unique_ptr<TMirrorLink> mirror_link_;

  // Last: its thread calls into the members above until the destructor stops it.
  MaintenanceThread timers_;
};

}  // namespace kx
