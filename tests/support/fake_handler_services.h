#pragma once
// The server as the request handlers see it, for handler tests: answers are recorded (with
// the session's key in force at the moment of sending) instead of encoded and queued, drops,
// session checks, log lines and notifications are recorded, texts come from the real English
// table and event-log entries go to a memory log. The log-in services are not faked: log-in
// handlers are tested against the real server (login_test_server.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/key_types.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/handler_services.h"
#include "server/core/stores/stores.h"
#include "tests/support/recording_directory_resync.h"
#include "tests/support/temp_dir.h"

namespace kx {

class FakeHandlerServices final : public HandlerServices {
public:
  struct SentAnswer {
    std::uint64_t session = 0;
    std::uint32_t request_type = 0;
    std::uint32_t result = 0;
    std::string text, data, data2;
    TKey256 key{};  // the session's key when the answer was sent
    bool key_agreed = false;
  };
  struct Drop {
    std::uint64_t session = 0;
    bool close_db = false;
  };

  // Records the answer and finalizes the packet, as the real sender does; raises instead
  // while fail_sends is set (a peer that has gone).
  void SendDataPacket(TKXContext& context, TCSDataPacket& packet) override;
  void DropConnection(TKXContext& context, bool close_db) noexcept override;
  // Answers session_valid; a refused check sends nothing here.
  bool CheckSession(TKXContext* context, TCSDataPacket& packet) noexcept override;
  // The real rule: raises the message of code 1765 unless the session's key was agreed.
  void CheckTransportKey(TKXContext& context) const override;
  // The real rule on the session's user, without the storage's lock.
  void CheckServerManagerAccess(TKXContext& context) override;

  // The log-in services raise: a handler test that needs them uses the real server.
  std::shared_ptr<TKVLUserObject> AuthenticateUser(TKXContext& context, std::string_view user_name,
                                                   const SecureString& password) override;
  TLoginName SplitLoginName(std::string_view login) override;
  void CheckClientAddress(TKXContext& context, const TKVLUserObject& user) override;
  std::vector<std::shared_ptr<TKXContext>> CheckDuplicateLogin(TKXContext& context, const TKVLUserObject& user,
                                                               bool control_panel) override;
  void CheckTwoFARequest(TKXContext& context, TKVLUserObject& user, const TCSDataPacket& packet) override;
  void CompleteLogin(TKXContext& context, const std::shared_ptr<TKVLUserObject>& user,
                     TLoginCompletion completion) override;
  std::unique_ptr<TSSPIAuthenticator> NewSSPIAuthenticator() override;
  std::unique_ptr<TKXGraphConnector> NewGraphConnector() override;

  // The sessions a test listed in sessions.
  std::vector<std::shared_ptr<TKXContext>> SessionSnapshot() const override { return sessions; }
  void SysLog(const SessionLogEvent& event) noexcept override { syslog.push_back(event); }
  void EnumAlerts(const TKVLUserObject* client, TAlertType type, std::string_view message, const TKVLFileObject* file,
                  std::string_view entry_id, std::string_view params) noexcept override;
  // Recorded; refused (False) while refuse_mail is set.
  bool QueueEmail(std::string_view address, std::string_view subject, std::string_view body) noexcept override {
    if (refuse_mail) return false;
    mails.push_back({std::string(address), std::string(subject), std::string(body)});
    return true;
  }
  void SMTPSettingsChanged() noexcept override { ++smtp_settings_changes; }
  std::shared_ptr<const ServerOptions> CurrentOptions() const override { return options_.Current(); }
  ServerOptionsStore& Options() { return options_; }
  std::string Text(std::string_view id) const override;
  int Language() const override { return language; }
  ServerEventLog& Log() override { return log_; }
  // Empty stores over a temporary home, made on first use (nothing is loaded).
  ServerStores& Stores() override;
  void SetModified() noexcept override { ++modified_marks; }

  // The database services raise: a handler test that needs them uses the real server
  // (StorageDir is "Data/DB" in the temporary home).
  std::filesystem::path StorageDir() const override;
  void OpenFileObject(TKVLFileObject& file) override;
  void SaveFileObject(TKVLFileObject& file) override;
  std::uint32_t GetEffectiveRights(const TKVLUserObject* user, const TKVLFileObject& file,
                                   const TInfo2Item* entry) override;
  TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file) override;
  MemoryStream GetPasswordFile(TKXContext& context, TKVLFileObject& file) override;
  void CreateDatabaseFile(TKVLFileObject& file) override;
  void CreatePrivateDB(TKVLUserObject& user) override;
  void DeletePrivateDB(TKVLUserObject& user) noexcept override;
  void ChangeDatabaseKey(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type) override;
  void ChangeAdminPassword(std::string_view client_name, std::string_view client_ip, const TKey256& old_key,
                           const TKey256& new_key) noexcept override;
  // Counted, not run.
  void PostStopServer() override { ++stops_posted; }
  void PostRestartServer() override { ++restarts_posted; }
  // The lines of health_warnings.
  std::vector<std::string> UpdateWarnings() noexcept override { return health_warnings; }
  // Recorded steps (tests/support/recording_directory_resync.h), nothing running, tokens given.
  DirectoryResync& Resync() override;
  // The temporary home.
  const std::filesystem::path& Home() const override { return home_.Path(); }
  std::string MirrorStatusText() const override { return mirror_status; }
  // The real rule on the fake's options, with mirror_inits counting the link's set-ups and
  // kxserver.ini written into the temporary home.
  void SetMirrorSettings(const TMirrorSettings& settings) override;

  bool Paused() const override { return paused; }
  bool SwapPaused(bool value) noexcept override { return paused.exchange(value); }
  // The temporary home's "Logs/kvlne_srv.log".
  std::filesystem::path LogFilePath() const override { return home_.Path() / "Logs" / "kvlne_srv.log"; }
  ServerStatus GetServerStatus() const override { return status; }
  // The real folder test, relative to the temporary home, with the fake's event log.
  bool IsFolderWritable(std::string_view folder) noexcept override;
  // Publishes the options and writes kxserver.ini into the temporary home; counts the commits
  // and the certificate updates, and raises certificate_failure (when set) after the write.
  void CommitServerOptions(ServerOptions options, CertificateUpdates certificates) override;

  // The event log's messages, oldest first.
  std::vector<std::string> EventMessages() const;

  struct Alert {
    std::string user_id;
    TAlertType type = taFailedConnectAdmin;
    std::string message;
  };

  struct Mail {
    std::string address, subject, body;
  };
  std::vector<Mail> mails;
  bool refuse_mail = false;
  // The calls of ChangeAdminPassword (recorded, nothing re-keyed).
  struct AdminRekey {
    std::string client_name, client_ip;
    TKey256 old_key{}, new_key{};
  };
  std::vector<AdminRekey> admin_rekeys;

  bool session_valid = true;
  std::vector<std::string> health_warnings;
  bool fail_sends = false;
  int language = 1;
  std::vector<SentAnswer> sent;
  std::vector<Drop> dropped;
  int session_checks = 0;
  int stops_posted = 0;
  int modified_marks = 0;
  int smtp_settings_changes = 0;
  int restarts_posted = 0;
  int mirror_inits = 0;
  std::atomic<bool> paused{false};
  ServerStatus status;
  int option_commits = 0;
  int certificate_updates = 0;
  int rest_certificate_updates = 0;
  std::string certificate_failure;
  std::string mirror_status = "The server has not been configured for mirroring.";
  std::vector<SessionLogEvent> syslog;
  std::vector<Alert> alerts;
  std::vector<std::shared_ptr<TKXContext>> sessions;
  std::shared_ptr<test::RecordingDirectoryResync::Script> resync_script =
      std::make_shared<test::RecordingDirectoryResync::Script>();
  MemoryEventLog events;
  DebugLog debug;

private:
  ServerEventLog log_{events, debug};
  test::TempDir home_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  std::unique_ptr<ServerStores> stores_;
  std::unique_ptr<DirectoryResync> resync_;
};

}  // namespace kx
