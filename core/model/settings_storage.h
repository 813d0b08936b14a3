#pragma once
// TKVLServerSettingsStorage: everything the server administers (databases, users, groups,
// policies, notification rules, Azure AD tenants, the mail server and the server-wide switches)
// and its file "Data\kvl_srv.cfg": the 48-byte settings header followed by the enciphered
// component stream of the object.
//
// Locking: the storage's monitor (Lock/Unlock or MonitorGuard(storage.Monitor())) guards every
// property and collection. Threads that share the storage hold it while they read or change
// anything in it; a string read while another thread assigns it is a crash, not a stale value.
// SaveToFile and LoadFromFile take it themselves.
//
// A settings file that exists but cannot be loaded is never overwritten: it is copied aside
// (".bad" and the time), the fault is reported, and every later save of this storage raises
// until the process starts again with a file that loads (or with none).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/base/damaged_file.h"
#include "core/base/key_types.h"
#include "core/base/secure_string.h"
#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/settings_stream.h"
#include "core/model/smtp_settings.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/classlib/property_descriptors.h"
#include "core/storage/crypto/encrypt_header.h"

namespace kx {

class Stream;

// A settings save refused because the file on disk could not be loaded.
class ESettingsSaveRefused : public EFileSaveRefused {
public:
  using EFileSaveRefused::EFileSaveRefused;
};

// Fixed identifier of the built-in backup account (the administrator's, kAdminUserID, is in
// access_rights.h).
inline constexpr std::string_view kBackupUserID = "DA76FAC7-6B32-487F-B7A5-CC24BA61AD02";
inline constexpr std::int32_t kCurrentSettingsVersion = 16;
inline constexpr std::int32_t kDefaultWebSocketMode = 0;

// The scalar published properties, in their published order, with their initial values.
struct TKVLServerSettingsFields {
  std::string AdminLogin;     // read from older settings only
  std::string AdminPassword;  // read from older settings only; held protected
  std::int32_t AlertCount = 0;
  std::string ADServer;
  std::string ADUserName;
  SecureString ADPassword;
  std::int32_t ADSyncAction = 0;
  std::int32_t AzureSyncAction = 0;
  SecureString SSLKeyFilePassword;
  SecureString SSLKeyFilePasswordREST;
  bool UseCredentials = true;
  bool UseSingleSignOn = false;
  std::int32_t FailedLogins = 3;
  bool TwoFactorEnabled = false;
  std::int32_t TwoFactorMode = 0;
  std::int32_t TwoFactorTokenExpiry = 30;
  std::int32_t TwoFactorCodeExpiry = 10;
  bool SupportWindows = true;
  bool SupportWindowsQE = true;
  bool SupportMobile = true;
  bool SupportAndroid = true;
  bool SupportIOS = true;
  bool SupportMacOS = true;
  bool SupportWebClient = false;
  std::int32_t LockEntryTimeout = 5;
  std::int32_t Version = 0;
  bool AutoCreatePrivateDB = false;
  bool AutoDeletePrivateDB = false;
  std::string JWTSecret;  // a new fingerprint in a new storage
  TDateTime LastModified = 0;
  bool UseAzureTokens = true;

  bool operator==(const TKVLServerSettingsFields&) const = default;
};

// Reports faults and warnings the server logs (a file that could not be loaded, an old
// administrator password that was not converted, no free WebSocket port).
using TSettingsReport = std::function<void(const std::string& message)>;

class TKVLServerSettingsStorage : public TComponent, public TKVLServerSettingsFields {
public:
  TKVLServerSettingsStorage();
  ~TKVLServerSettingsStorage() override;
  TKVLServerSettingsStorage(const TKVLServerSettingsStorage&) = delete;
  TKVLServerSettingsStorage& operator=(const TKVLServerSettingsStorage&) = delete;

  static const TClassInfo& StaticClassInfo();
  const TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

  TKVLFileObjects FileObjects;
  TKVLUserObjects Users;
  TKVLGroupObjects Groups;
  TKVLPolicyObjects Policies;  // item 0 is the default policy
  TSMTPSettings SMTPSettings;
  TKVLAlertObjects Alerts;
  TAzureTenants AzureTenants;

  // Not stored: the built-in administrator's key and hash, copied at load; the backup account.
  TKey256 AdminKey{};
  std::string AdminHash;
  const TKVLUserObject& BackupClient() const { return *backup_client_; }
  TKVLUserObject& BackupClient() { return *backup_client_; }
  // The backup account's shared owner, for a session that logs in with it.
  std::shared_ptr<TKVLUserObject> SharedBackupClient() const { return backup_client_; }

  // Users with a client session (Connected and not a console session).
  std::int32_t ConnectedCount() const;
  TKVLPolicyObject& DefaultPolicy() { return Policies.DefaultPolicy(); }

  // The administrator password of older settings, in clear ("" when none).
  SecureString GetAdminPassword() const;
  void SetAdminPassword(const SecureString& value);

  // Where faults and warnings go; none: they are dropped (a failed load then raises).
  void SetReport(TSettingsReport report) { report_ = std::move(report); }
  void Report(const std::string& message) const;

  // Reads the file into a fresh storage and takes its content over. A missing file leaves the
  // storage as constructed and gives true. A file that cannot be loaded is copied aside
  // ("<name>.bad<yyyymmddhhnnss>"), reported, and makes every later save raise; the storage
  // stays as constructed and the result is false (without a report callback the error is
  // raised instead, after the copy).
  bool LoadFromFile(const std::filesystem::path& file_name);
  // Deciphers and reads the stream into this storage; on failure the properties read so far
  // stay, the collections (taken over only at the end) stay as they were, and the header and
  // key change only once the body has deciphered.
  void LoadFromStream(Stream& stream);
  // Sets LastModified to now and writes header and enciphered stream.
  void SaveToStream(Stream& stream);
  // Atomic replacement (temporary file, flush, rename, flush of the folder), the file with
  // mode 0600 and a folder it creates with 0700. Raises ESettingsSaveRefused after a failed load.
  void SaveToFile(const std::filesystem::path& file_name);
  bool SavesRefused() const { return saves_refused_; }
  // The stream views hold the stream's copies of lists, keys and device tokens only while a
  // save or a load runs; true outside them, whether the last one succeeded or failed.
  bool StreamViewsEmpty() const;
  const std::filesystem::path& FileName() const { return file_name_; }
  const TEncryptHeader& Header() const { return header_; }

  [[nodiscard]] bool Lock() { return monitor_.TryEnter(); }
  void Unlock() { monitor_.Leave(); }
  TimedMonitor& Monitor() { return monitor_; }

  // The load-time conversion and completion (settings_conversion.cpp).
  void ConvertFromOld();
  // domain_of_machine: the machine's directory domain for an empty ADServer; it may raise or
  // give "", and then ADServer stays empty.
  void InitializeSettings(const std::function<std::string()>& domain_of_machine = {});

  // Removes every remembered device older than TwoFactorTokenExpiry days.
  void DeleteOldTokens();
  // Assigns WebSocket ports to the users (default_port and default_mode are server options).
  // A user that needs a unique port when none is left up to 65535 keeps its port; that is
  // reported. Never raises.
  void LoadWebSocketPorts(std::int32_t default_port = kDefaultWebSocketPort,
                          std::int32_t default_mode = kDefaultWebSocketMode);
  // Port -> user ID ("" for the server's default port), as LoadWebSocketPorts made it.
  const std::map<std::int32_t, std::string>& WebSocketPorts() const { return ports_; }

private:
  void TakeOver(TKVLServerSettingsStorage& loaded);
  // Empties every collection view when the save or load that made it ends.
  TStreamViewsGuard GuardStreamViews();
  void DecryptStream(Stream& source, Stream& plain);
  void EncryptStream(Stream& plain, Stream& dest);

  friend class TSettingsStreamAccess;
  TFileObjectStreamItems stream_files_;
  TUserStreamItems stream_users_;
  TGroupStreamItems stream_groups_;
  TPolicyStreamItems stream_policies_;
  TSMTPSettingsStreamObject stream_smtp_;
  TAlertStreamItems stream_alerts_;
  TAzureTenantStreamItems stream_tenants_;

  std::shared_ptr<TKVLUserObject> backup_client_;
  std::filesystem::path file_name_;
  TEncryptHeader header_{};
  TKey256 file_key_{};
  std::map<std::int32_t, std::string> ports_;
  TimedMonitor monitor_;
  TSettingsReport report_;
  bool saves_refused_ = false;
};

}  // namespace kx
