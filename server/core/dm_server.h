#pragma once
// TdmServer: the server's data module. For now it reads the options, keeps the logs, starts
// and stops the TCP listener (and the REST module with it), holds the neighbouring services,
// owns the stores (stores.h) and the operations on sessions: the connection events, the session
// checks, the reply sender, dropping a session, pushes to other sessions and the idle-session
// check; and the log-in services: authentication, the address and duplicate-log-in guards, the
// second factor and the completion of a log-in (dm_server_login.cpp). Handlers see it only as
// HandlerServices. TLS, timers and the service host join it later.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/model/alert_type.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/blocked_ips.h"
#include "server/core/debug_log_routines.h"
#include "server/core/email_queue.h"
#include "server/core/handler_services.h"
#include "server/core/login_name.h"
#include "server/core/neighbour_services.h"
#include "server/core/packet_dispatcher.h"
#include "server/core/server_event_log.h"
#include "server/core/server_log.h"
#include "server/core/server_options.h"
#include "server/core/server_texts.h"
#include "server/core/session_list.h"
#include "server/core/session_log_event.h"
#include "server/core/stores.h"
#include "server/core/syslog_sender.h"
#include "server/core/tcp_listener.h"

namespace kx {

class Registry;
struct TCSDataPacket;

// Interval of the idle-session check.
inline constexpr std::chrono::milliseconds kAutoDisconnectTimerInterval{60000};

// One raised notification, as EnumAlerts received it. Until notifications are matched and
// mailed, the server hands each to the sink of SetAlertSink (tests collect them there).
struct TRaisedAlert {
  std::string user_id;  // "" without a user
  std::string user_name;
  TAlertType type = taFailedConnectAdmin;
  std::string message;
  std::string database;
  std::string entry_id;
  std::string params;
};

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
  const std::filesystem::path& Home() const { return home_; }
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
  void SetModified() { stores_.SetModified(); }

  // Must be set before StartServer.
  void SetDispatcher(std::shared_ptr<PacketDispatcher> dispatcher) { dispatcher_ = std::move(dispatcher); }
  // The REST module, Negotiate, the account check and the Graph connector. Until this is
  // called the server holds the stand-ins of UnavailableServices. Must be set before StartServer.
  void SetNeighbourServices(NeighbourServices services) { neighbours_ = std::move(services); }
  void SetEmailQueue(std::shared_ptr<EmailQueue> queue);
  // The directory's principal-name translation; none by default.
  void SetUPNTranslator(std::shared_ptr<TUPNTranslator> translator);
  void SetAlertSink(std::function<void(const TRaisedAlert&)> sink);
  // Also receives the session layer's server-log events (tests collect them here).
  void SetSysLogSink(std::function<void(const SessionLogEvent&)> sink);
  // Listener tuning that is not an option: threads, queue bounds, loopback-only binding. The
  // port and IP version come from the options at each start.
  ListenerSettings& ListenerTuning() { return listener_tuning_; }

  // Binds the TCP listener on PortNumber with the IPv bindings, then starts the REST module and
  // names the neighbouring services that are not available in one warning. A failure is
  // written to the event log ("Failed attempt to start server.") and not raised; so are stores
  // that failed to load, with the reason.
  void StartServer();
  // Stops the REST module, then the TCP listener.
  void StopServer();
  bool Active() const;
  // The bound port of the running listener.
  std::uint16_t Port() const;

  SessionList& Sessions() { return sessions_; }
  bool Paused() const { return paused_; }
  void SetPaused(bool paused) { paused_ = paused; }

  // Ends one session, with the close-database notice first when close_db is set and the
  // session has a user. Never raises.
  void DropConnection(TKXContext& context, bool close_db) noexcept override;
  // Pushes the packet (its code masked) to every other session of a client that has database
  // open. The caller keeps the packet. Never raises.
  void UpdateConnectedClients(TKXContext* context, TCSDataPacket& packet, std::string_view database) noexcept;
  // The idle-session check: client sessions idle longer than AutoDisconnectClientsInterval
  // thousandths of a day are dropped. Never raises.
  void TimerAutoDisconnectTimer() noexcept;
  // True when the session has a usable user; otherwise answers status 1 (5 while paused),
  // closes the session and returns False. Never raises.
  bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept override;
  // Raises the message of code 1765 unless the session's key was agreed.
  void CheckTransportKey(TKXContext& context) const override;
  // Encodes the packet under the session's key (flags 4, or 6 above 1 MiB of data), finalizes
  // it and queues the frame. Raises when the connection is closed.
  void SendDataPacket(TKXContext& context, TCSDataPacket& packet) override;
  // Hands one e-mail to the sender's queue; False (and an event-log entry) on failure.
  bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) noexcept;
  void SysLog(const SessionLogEvent& event) noexcept override;
  void EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message,
                  const TKVLFileObject* file, std::string_view entry_id, std::string_view params) noexcept override;
  std::shared_ptr<const ServerOptions> CurrentOptions() const override { return options_.Current(); }

  // ---- log-ins (dm_server_login.cpp) ----
  void CheckServerManagerAccess(TKXContext& context) override;
  std::shared_ptr<TKVLUserObject> AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                   const SecureString& password) override;
  TLoginName SplitLoginName(std::string_view login) override;
  void CheckClientAddress(TKXContext& context, const TKVLUserObject& user) override;
  std::vector<std::shared_ptr<TKXContext>> CheckDuplicateLogin(TKXContext& context, const TKVLUserObject& user,
                                                               bool control_panel) override;
  void CheckTwoFARequest(TKXContext& context, TKVLUserObject& user, const TCSDataPacket& packet) override;
  // The second factor of a user (also the REST API's). Takes the settings storage's lock.
  void CheckTwoFA(TKVLUserObject& user, std::string_view token, std::string_view code, std::string_view description,
                  bool trust_device);
  void CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user,
                     TLoginCompletion completion) override;
  std::unique_ptr<TSSPIAuthenticator> NewSSPIAuthenticator() override;
  std::unique_ptr<TKXGraphConnector> NewGraphConnector() override;
  // FBlockedIPs: addresses refused to the super administrator for a while.
  TBlockedIPs& BlockedIPs() { return blocked_ips_; }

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
  class TwoFactorAdapter;
  // The Windows account check of AuthenticateUser: the stored account in the typed domain, the
  // typed user in each label of that domain, then the stored account in the default domain.
  bool CheckWindowsAccount(const TLoginName& login, const std::string& account, const SecureString& password);
  // Counts a wrong password; disables the user or blocks the address at the limit. Raises.
  [[noreturn]] void CountFailedLogin(TKXContext& context, TKVLUserObject& user);
  // After a reload: every session's user is replaced by the reloaded user of the same
  // identifier; a session whose user is gone is dropped without the close notice.
  void RebindSessionUsers() noexcept;
  void StartAutoDisconnectTimer();
  void StopAutoDisconnectTimer();
  void ReportUnavailableServices();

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
  ListenerSettings listener_tuning_;
  SessionList sessions_;
  std::unique_ptr<TcpListener> listener_;
  std::shared_ptr<PacketDispatcher> dispatcher_;
  NeighbourServices neighbours_;
  std::atomic<bool> paused_{false};
  TBlockedIPs blocked_ips_;

  mutable std::mutex hooks_mutex_;
  std::shared_ptr<EmailQueue> email_queue_;
  std::function<void(const SessionLogEvent&)> syslog_sink_;
  std::function<void(const TRaisedAlert&)> alert_sink_;
  std::shared_ptr<TUPNTranslator> upn_translator_;

  std::mutex timer_mutex_;
  std::condition_variable timer_wake_;
  bool timer_stop_ = false;
  std::thread timer_thread_;
};

}  // namespace kx
