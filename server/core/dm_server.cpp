/*
 * Builds the server's parts, wires them together through hooks and takes them down in a fixed
 * order. A connection gets its starting key in Connect; Execute then decodes each packet with the
 * session's key and passes it to the dispatcher, while events go through SysLog to an optional
 * sink and the server log. Options are read from the settings file, put into force and written
 * back, and settings_file_mutex_ guards both the file and the remembered text that reveals an edit
 * from outside. LoadOptions also opens the server log, and events before that reach the sink
 * alone.
 */
#include "server/core/dm_server.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "core/base/date_time.h"
#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/ini_file.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/storage/protocol/packet.h"
#include "platform/local_address.h"
#include "platform/os_error_text.h"
#include "server/core/base/apply_server_options.h"
#include "server/core/base/folder_writable.h"
#include "server/core/base/serial_worker.h"
#include "server/core/base/text_format.h"
#include "server/core/database_admin.h"
#include "server/core/sync/ad_connection.h"
#include "server/core/unavailable_services.h"

namespace kx {

namespace {

// The log-in service's view of the neighbours' account check: none when there is none.
WindowsAccountCheck AccountCheckOf(std::shared_ptr<TkxNTLMAuthenticator> check) {
  if (!check) return {};
  // The function shares ownership of the authenticator, so it stays usable even after the
  // neighbours have been replaced. Without an authenticator an empty function is returned, which
  // the log-in service can test for.
  return [check = std::move(check)](std::string_view domain, std::string_view user, std::string_view password) {
    return check->checkWindowsAccount(domain, user, password);
  };
}

}  // namespace

// The parts hold references to one another. Members are built in the order in which the class
// declares them, whatever the order of this list, so a part may keep a reference to one that is
// not built yet but must not use it in its constructor. The lambdas capture this for later calls.
TdmServer::TdmServer(std::filesystem::path home, EventLog& event_log, DebugLog& debug_log)
    : home_(std::move(home)),
      debug_(debug_log),
      log_(event_log, debug_log),
      options_(DefaultServerOptions(home_)),
      server_log_(ServerLog::Identity{home_, LocalIPAddress(), static_cast<std::uint64_t>(getpid())}, options_,
                  translator_, log_, syslog_sender_),
      debug_routines_(debug_log),
      stores_(home_, options_, translator_, log_),
      tls_(home_, options_, stores_, translator_, log_),
      notifications_(stores_, translator_, log_, debug_),
      neighbours_(UnavailableServices()),
      session_ops_(sessions_, stores_, options_, translator_, debug_log, paused_),
      login_(stores_, options_, translator_, sessions_, session_ops_, notifications_),
      databases_(home_, stores_, options_, translator_, log_, debug_, notifications_,
                 [this](const SessionLogEvent& event) { SysLog(event); },
                 [this](const std::shared_ptr<TKVLFileObject>& file, const std::string& name) {
                   // The database is detached from the server first and its files are removed
                   // after that; the result is that of the removal.
                   DetachDatabase(*this, file, name);
                   return RemoveDatabaseFiles(*this, name);
                 }),
      discovery_(debug_log),
      backups_(home_, options_, translator_, stores_, log_, server_log_, debug_log, timers_,
               [this](std::string_view message) { EnumAlerts(nullptr, taBackupCreated, message, nullptr, "", ""); }),
      timers_([this](const std::string& message) { debug_.Write("TdmServer timer: " + message); }) {
  login_.SetWindowsAccountCheck(AccountCheckOf(neighbours_.account_check));
  databases_.SetDueBackupHook([this] { backups_.StartDueBackup(); });
  stores_.SetReloadHook([this] {
    session_ops_.RebindSessionUsers();
    // The reloaded storage may name another mail server.
    SMTPSettingsChanged();
  });
  ADSyncHooks hooks;
  hooks.connect = [this]() -> std::unique_ptr<IDirectory> {
    // The name is copied under the locks, and the connection is made after they are released, so a
    // slow directory server does not hold up everyone who needs the settings.
    std::string ad_server;
    {
      StoresReadLock hold(stores_);
      MonitorGuard guard(stores_.ServerSettingsStorage().Monitor());
      ad_server = stores_.ServerSettingsStorage().ADServer;
    }
    return ConnectToDirectory(*options_.Current(), ad_server);
  };
  hooks.object_event = [this](std::uint16_t event_id, const TKVLItem& object) {
    // Until OpenLogs has run there is no log to write to, and the event is dropped.
    if (!server_log_open_) return;
    const char* text = event_id == kEventADObjectDisabled  ? "IDS_381"
                       : event_id == kEventADObjectDeleted ? "IDS_382"
                                                           : "IDS_522";
    const std::string reason = Text(text);
    SyslogEvent line;
    line.facility = 3;
    line.severity = kSeverityInformational;
    line.event_id = event_id;
    line.object_id = object.ID();
    line.object_name = object.Name();
    line.reason = reason;
    server_log_.SysLog(line);
  };
  hooks.debug = [this](const std::string& line) { debug_.Write(line); };
  hooks.close_sessions = [this](const TKVLUserObject& user) { session_ops_.CloseSessionsOfUser(user); };
  hooks.set_modified = [this] { stores_.SetModified(); };
  // The private databases of the users the synchronisation adds or deletes.
  hooks.create_private_db = [this](TKVLUserObject& user) { CreatePrivateDB(user); };
  hooks.delete_private_db = [this](TKVLUserObject& user) { DeletePrivateDB(user); };
  AzureSyncHooks azure_hooks;
  // Copies the shared hooks into the base part of the Azure hooks. This has to come before hooks
  // is moved into the first synchronisation below, which would leave it without usable functions.
  static_cast<DirectorySyncHooks&>(azure_hooks) = hooks;
  // The synchronisation's connector is made on first use, so it comes from the services in force.
  azure_hooks.make_connector = [this] { return NewGraphConnector(); };
  ad_sync_ = std::make_unique<TADSynchronization>(stores_, options_, translator_, log_, std::move(hooks));
  azure_sync_ = std::make_unique<TAzureSynchronization>(stores_, options_, translator_, log_, std::move(azure_hooks));
  // Works on the two synchronisation objects, so it is made after them and released before them in
  // the destructor.
  resync_ = DirectoryResyncOf(*ad_sync_, *azure_sync_);
  mirror_link_ = std::make_unique<TMirrorLink>(options_, stores_, log_, translator_, timers_,
                                               [this] { return tls_.InitMirrorSSL(); });
  InitTimers();
  // Started last, because a timer may fire at once and its work may use any of the parts made
  // above.
  timers_.Start();
}

// Takes the server down from the outside in: control requests, then the listener, then the timers
// that could start new work, then the work already under way. Moving a step up or down can leave a
// running task with a destroyed store or log.
TdmServer::~TdmServer() {
  // Requests posted to the server's own control thread run before the end.
  {
    // The worker is taken out under the mutex but destroyed outside it. Its destruction waits for
    // queued requests, and one that needs state_mutex_ would otherwise wait for this thread for
    // ever.
    std::unique_ptr<SerialWorker> worker;
    {
      std::lock_guard lock(state_mutex_);
      worker.swap(control_worker_);
    }
    worker.reset();
  }
  if (created_) {
    DataModuleDestroy();
  } else {
    StopServer();
  }
  timers_.Stop();
  // A backup under way ends before the stores, logs and notifications it uses.
  try {
    // A failed backup must not throw out of the destructor, which would end the program and skip
    // the steps below.
    backups_.WaitForBackup();
  } catch (...) {
  }
  // A mirror pass under way ends before the stores and the timers it uses.
  mirror_link_->Shutdown();
  mirror_link_.reset();
  // A synchronisation under way ends before the stores and sessions it uses.
  resync_.reset();
  ad_sync_.reset();
  azure_sync_.reset();
  // What is still raised is processed when notifications_ goes, before the members it uses.
}

// A null argument brings back the default, made from the server's own two synchronisation objects.
void TdmServer::SetDirectoryResync(std::unique_ptr<DirectoryResync> resync) {
  resync_ = resync ? std::move(resync) : DirectoryResyncOf(*ad_sync_, *azure_sync_);
}

void TdmServer::LoadOptions(const Registry& machine) {
  // Read first, because the settings are loaded with this language as their default.
  default_language_ = ReadActiveLanguage(machine);
  {
    // Taken before the read: an edit in between makes the next start read the file again.
    std::lock_guard lock(settings_file_mutex_);
    options_file_text_ = OptionsFileText();
  }
  options_.Replace(LoadServerSettings(home_, default_language_, log_));
  ApplyOptions();
  OpenLogs();
}

// An empty result means that the file could not be read, which the comparison below does not take
// for a change.
std::optional<std::string> TdmServer::OptionsFileText() const noexcept {
  try {
    return IniFile::Load(home_ / kServerIniName).Text();
  } catch (...) {
    return std::nullopt;
  }
}

// Compares the content and not the file's time, so a file saved again with the same text does not
// count as changed. If either text is unknown the answer is no. The caller holds
// settings_file_mutex_.
bool TdmServer::OptionsFileChanged() const noexcept {
  const auto now = OptionsFileText();
  return now && options_file_text_ && *now != *options_file_text_;
}

void TdmServer::ReloadChangedOptions() {
  std::shared_ptr<const ServerOptions> before;
  {
    std::lock_guard lock(settings_file_mutex_);
    if (!OptionsFileChanged()) return;
    // Keeps the old set alive after Replace, for the comparison of the mirror settings further
    // down.
    before = options_.Current();
    options_file_text_ = OptionsFileText();
    options_.Replace(LoadServerSettings(home_, default_language_, log_));
  }
  log_.Information(std::string(kServerIniName) + " was changed since the server last wrote it: its options are read again.",
                   kCategoryConfiguration);
  // From here on the mutex is free; putting the options into force does not need the file.
  ApplyOptions();
  ApplyTimerSettings();
  ApplyWebSocketDefaults();
  const auto after = options_.Current();
  if (after->MirrorRole != before->MirrorRole || after->MirrorAddress != before->MirrorAddress ||
      after->MirrorPort != before->MirrorPort) {
    InitMirror();
  }
}

void TdmServer::ApplyWebSocketDefaults() {
  const auto current = options_.Current();
  // The stores' read lock comes before the storage's monitor, the same order as in the directory
  // hook of the constructor.
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& storage = stores_.ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  storage.LoadWebSocketPorts(current->WebSocketDefPort, current->WebSocketDefMode);
}

void TdmServer::OpenLogs() {
  // The debug log is opened in debug mode alone and not a second time. If that fails, the error is
  // logged and the server goes on to open its own log.
  if (options_.Current()->DebugMode && !debug_.IsOpen()) {
    try {
      debug_routines_.InitDebugLog(home_);
    } catch (const std::exception& e) {
      log_.Error(e.what(), kCategoryConfiguration);
    }
  }
  server_log_.InitLogFile();
  server_log_open_ = true;
}

void TdmServer::LoadStores() {
  stores_.LoadInfo();
  stores_.LoadDefaultPolicy();
  stores_.LoadSyncContainer();
}

void TdmServer::ApplyOptions() { ApplyServerOptions(options_, translator_, syslog_sender_); }

bool TdmServer::SaveOptions() noexcept { return WriteOptionsFile(false); }

// When the file was edited from outside, keep_edited_file decides: true leaves the edit alone and
// reports success without writing; false takes the settings the console does not hold from the
// file into the current options and then writes the whole set. A failure to read or write gives
// false.
bool TdmServer::WriteOptionsFile(bool keep_edited_file) noexcept {
  std::lock_guard lock(settings_file_mutex_);
  try {
    if (OptionsFileChanged()) {
      if (keep_edited_file) return true;
      const ServerOptions from_file = LoadServerSettings(home_, default_language_, log_);
      options_.Update([&from_file](ServerOptions& o) { TakeSettingsTheConsoleDoesNotHold(o, from_file); });
    }
  } catch (...) {
    return false;
  }
  if (!SaveServerSettings(*options_.Current(), home_)) return false;
  // Remembers the server's own write; without this the next check would take it for an edit from
  // outside.
  options_file_text_ = OptionsFileText();
  return true;
}

// A changed set of options taking force (the options request), and the five mirror settings the
// console changes on their own.
void TdmServer::CommitServerOptions(ServerOptions options, CertificateUpdates certificates) {
  // The mirror settings are copied inside Update, so they come from the very set that is being
  // replaced and not from an earlier look at it.
  options_.Update([&options](ServerOptions& o) {
    // The mirror settings have their own request; a change of them meanwhile stays.
    options.MirrorRole = o.MirrorRole;
    options.PrincipalAddress = o.PrincipalAddress;
    options.PrincipalPort = o.PrincipalPort;
    options.MirrorAddress = o.MirrorAddress;
    options.MirrorPort = o.MirrorPort;
    o = options;
  });
  // A certificate that fails does not stop the other options from taking force and being saved;
  // its exception is kept and thrown at the end. If the file cannot be written either, that error
  // is thrown instead. A failure of the server's certificate also skips the REST service's.
  std::exception_ptr certificate_failure;
  try {
    if (certificates.server) tls_.UpdateLocalCertificate();
    if (certificates.rest && neighbours_.rest) neighbours_.rest->UpdateLocalCertificate();
  } catch (const std::exception&) {
    certificate_failure = std::current_exception();
  }
  ApplyOptions();
  ApplyTimerSettings();
  ApplyWebSocketDefaults();
  SMTPSettingsChanged();
  SetModified();
  if (!SaveOptions()) throw kx::Exception("kxserver.ini could not be written.");
  if (certificate_failure) std::rethrow_exception(certificate_failure);
}

void TdmServer::SetMirrorSettings(const TMirrorSettings& settings) {
  bool changed = false;
  options_.Update([&](ServerOptions& o) {
    // Assigns a value only where it differs and notes that something did. It is generic because
    // the roles, addresses and ports differ in type.
    auto take = [&changed](auto& option, const auto& value) {
      if (option == value) return;
      option = value;
      changed = true;
    };
    take(o.MirrorRole, settings.MirrorRole);
    take(o.PrincipalAddress, settings.PrincipalAddress);
    take(o.PrincipalPort, settings.PrincipalPort);
    take(o.MirrorAddress, settings.MirrorAddress);
    take(o.MirrorPort, settings.MirrorPort);
  });
  // The link is set up again after Update has returned, and only for a real change. The file is
  // written either way, so an earlier failed write can be made good by sending the same settings
  // again.
  if (changed) InitMirror();
  if (!SaveOptions()) throw kx::Exception("kxserver.ini could not be written.");
}

// ---- what the server information request shows --------------------------------------------

std::filesystem::path TdmServer::LogFilePath() const { return server_log_.CurrentFileName(); }

HandlerServices::ServerStatus TdmServer::GetServerStatus() const {
  ServerStatus status;
  status.started_at = FStartedAt;
  // While the listener is not running, 0 stands for no port.
  status.port = Active() ? Port() : 0;
  status.address = LocalIPAddress();
  return status;
}

bool TdmServer::IsFolderWritable(std::string_view folder) noexcept {
  return kx::IsFolderWritable(folder, home_, *translator_.Current(), log_);
}

std::string TdmServer::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

void TdmServer::SetNeighbourServices(NeighbourServices services) {
  neighbours_ = std::move(services);
  // The log-in service holds a function made from the previous neighbours, so it has to be given a
  // new one whenever they change.
  login_.SetWindowsAccountCheck(AccountCheckOf(neighbours_.account_check));
}

std::unique_ptr<TSSPIAuthenticator> TdmServer::NewSSPIAuthenticator() {
  // A missing factory and a factory that returns nothing end in the same exception, so callers do
  // not get a null pointer.
  auto authenticator = neighbours_.sspi ? neighbours_.sspi() : nullptr;
  if (!authenticator) throw kx::Exception("Integrated Windows Authentication is not available on this server.");
  return authenticator;
}

std::unique_ptr<TKXGraphConnector> TdmServer::NewGraphConnector() {
  auto connector = neighbours_.graph ? neighbours_.graph() : nullptr;
  if (!connector) throw kx::Exception("Microsoft Graph is not available on this server.");
  return connector;
}

void TdmServer::SetSysLogSink(std::function<void(const SessionLogEvent&)> sink) {
  std::lock_guard lock(hooks_mutex_);
  syslog_sink_ = std::move(sink);
}

void TdmServer::ReportUnavailableServices() {
  if (neighbours_.unavailable.empty()) return;
  std::string names;
  for (const auto& name : neighbours_.unavailable) names += (names.empty() ? "" : ", ") + name;
  log_.Warning("These services are not available on this server and refuse every request: " + names + ".",
               kCategoryLinks);
}

void TdmServer::SysLog(const SessionLogEvent& event) noexcept {
  // The sink is copied under the lock and called without it, so a slow sink does not block others
  // and one that calls SetSysLogSink does not lock itself out.
  std::function<void(const SessionLogEvent&)> sink;
  {
    std::lock_guard lock(hooks_mutex_);
    sink = syslog_sink_;
  }
  if (sink) {
    // An exception leaving this noexcept method would end the program; it goes to the debug log,
    // and the server log still gets the event.
    try {
      sink(event);
    } catch (const std::exception& e) {
      debug_.Write(std::string("TdmServer.SysLog: ") + e.what());
    }
  }
  if (server_log_open_) {
    SyslogEvent line;
    line.user = event.user;
    line.address = event.ip;
    line.facility = event.facility;
    line.severity = event.severity;
    line.event_id = event.event_id;
    line.reason = event.reason;
    line.database = event.database;
    line.object_id = event.object_id;
    line.object_name = event.object_name;
    line.new_object = event.new_object;
    server_log_.SysLog(line);
  }
}

void TdmServer::ContextCreated(TKXContext& context) {
  try {
    auto ecdh = std::make_unique<TECDH>();
    ecdh->Initialize();
    // Handed over after Initialize has succeeded, so a failed key exchange object does not reach
    // the context.
    context.SetECDH(std::move(ecdh));
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.IdTCPServer1ContextCreated: ") + e.what());
  }
}

void TdmServer::Connect(TKXContext& context) {
  try {
    // A new session begins without a user and with the deployment's starting key, which Execute
    // uses for the first packet unless the key has been changed by then.
    sessions_.SetClient(context, nullptr);
    context.SetTransportKey(Deployment().initial_transport_key, false);
    context.Touch();
    SysLog({kEventConnection, 1, kSeverityInformational, "", context.PeerAddress, ""});
  } catch (const std::exception& e) {
    SysLog({kEventConnection, 1, kSeverityError, "", context.PeerAddress, e.what()});
    // The answer is a courtesy to the client: if sending it fails too, that second error is
    // swallowed so that the first is the one reported.
    try {
      TCSDataPacket answer;
      answer.dwRequestType = kRequestClientLogin;
      answer.dwResult = kStatusFailed;
      answer.SetText(e.what());
      SendDataPacket(context, answer);
    } catch (...) {
    }
    // Rethrows the error that made the connection fail; the inner handler has ended by now.
    throw;
  }
}

void TdmServer::Execute(TKXContext& context, MemoryStream& body) {
  TCSDataPacket packet;
  try {
    // The limit on the unpacked size depends on the session's phase, so a small compressed body
    // cannot grow in memory beyond what that phase allows.
    packet.LoadFromStream(body, context.TransportKey(), LimitsFor(context.Phase()).inflated_payload);
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.IdTCPServer1Execute: ") + e.what());
    throw;
  }
  if (!dispatcher_) throw kx::Exception("No dispatcher.");
  dispatcher_->ProcessDataPacket(context, packet);
}

void TdmServer::FrameRefused(TKXContext& context, FrameStatus status, std::uint32_t length) {
  if (status == FrameStatus::BadMagic) {
    // A wrong magic ends the session with the silent abort: no answer, but the exception event
    // still records it, as it does every refused frame.
    const std::string message = EAbort().what();
    debug_.Write("TdmServer.IdTCPServer1Execute: " + message);
    Exception(context, message);
    return;
  }
  const std::string message = FormatText(Text("IDS_524"), {IntToText(length)});
  debug_.Write("TdmServer.IdTCPServer1Execute: " + message);
  Exception(context, message);
}

// Inside this class the plain name Exception means this method, which is why the exception type is
// written kx::Exception in the other members.
void TdmServer::Exception(TKXContext& context, const std::string& message) {
  try {
    SysLog({kEventConnection, 1, kSeverityError, context.UserName(), context.PeerAddress, message});
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.IdTCPServer1Exception: ") + e.what());
  }
}

void TdmServer::Disconnect(TKXContext& context) {
  try {
    context.FreeECDH();
    const std::string user = context.UserName();
    // The user's session count drops when the session leaves the list.
    SysLog({kEventDisconnect, 1, kSeverityInformational, user, context.PeerAddress, ""});
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.IdTCPServer1Disconnect: ") + e.what());
  }
}

void TdmServer::StopWaitExpired(std::size_t open_sessions) {
  log_.Warning(FormatText("Stopping the server: %d sessions were still open %d ms after they were closed; the stop "
                          "waits for their running requests to end.",
                          {IntToText(static_cast<std::int64_t>(open_sessions)),
                           IntToText(listener_tuning_.stop_wait.count())}),
               kCategoryConfiguration);
}

// No session is involved, so user and address stay empty. Nothing may leave this method, since it
// already reports an error of the listener.
void TdmServer::ListenException(const std::string& message) {
  try {
    SysLog({kEventConnection, 1, kSeverityError, "", "", message});
  } catch (...) {
  }
}

}  // namespace kx
