#pragma once
// The server's options: kxserver.ini in the home folder (sections Settings and Mirror, and Linux,
// Azure, Kerberos and Directory for the settings only this build has) and the registry value ActiveLanguage,
// which gives the default language. Threads never share mutable option variables: they read an
// immutable snapshot, and a change publishes a new one whole.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/core/base/snapshot_slot.h"

namespace kx {

class Registry;
class ServerEventLog;

inline constexpr std::string_view kServerIniName = "kxserver.ini";

// MirrorRole: 0 none, 1 principal, 2 mirror.
inline constexpr int kMirrorRolePrincipal = 1;
inline constexpr int kMirrorRoleMirror = 2;

// Section Kerberos: how Windows accounts are checked on Linux (the integrated log-in and the
// password check). The server reads it at start and never writes it.
struct KerberosOptions {
  // "kerberos" or "pam", the back end of the password check (letter case ignored).
  std::string Backend = "kerberos";
  // The PAM service whose stack checks the passwords with the pam back end.
  std::string PamService = "kxserver";
  // The service keytab, absolute; a relative value lies below the home folder.
  std::string Keytab;
  // The acceptor's principal, for example kxserver/host.example.com; empty accepts any key of
  // the keytab. Without a realm it is in DefaultRealm.
  std::string ServiceName;
  // The realm of an empty domain; empty: the default realm of krb5.conf.
  std::string DefaultRealm;
  // Domain (upper case) to realm, from "Realms=CORP=CORP.EXAMPLE.COM,SALES=SALES.EXAMPLE.COM".
  // A domain without an entry is its own name in upper case.
  std::map<std::string, std::string> Realms;

  bool operator==(const KerberosOptions&) const = default;
};

inline constexpr std::string_view kDefaultKeytabName = "kxserver.keytab";

// Section Directory: the connection of the Active Directory synchronisation, in place of the
// account the server runs under. The server reads it at start and never writes it.
// Section Azure beside ClientId, read only: where the identity platform and Microsoft Graph are.
struct GraphOptions {
  std::string IdentityRoot = "https://login.microsoftonline.com";
  std::string GraphRoot = "https://graph.microsoft.com";
  // The certificate authorities both must chain to; empty: the system's trusted roots.
  // Absolute, a relative value lies below the home folder.
  std::string CAFile;
  // Seconds from each start of the server to the first timed Azure AD synchronisation; 0: one
  // full AutoSyncIntervalAzure after the timers were set, as without the key.
  int FirstSyncDelay = 0;

  bool operator==(const GraphOptions&) const = default;
};

struct DirectoryOptions {
  // host or host:port of the directory server; empty: ADServer of the settings storage.
  std::string Server;
  // The server's directory account: a distinguished name or a user principal name.
  std::string BindUser;
  // The file that holds the account's password (refused when group or others may read it);
  // absolute, a relative value lies below the home folder.
  std::string BindPasswordFile;
  // The certificate authorities the directory's certificate must chain to; empty: the system's
  // trusted roots. Absolute, a relative value lies below the home folder.
  std::string CAFile;
  // Seconds from each start of the server to the first timed Active Directory synchronisation;
  // 0: one full AutoSyncInterval after the timers were set, as without the key.
  int FirstSyncDelay = 0;

  bool operator==(const DirectoryOptions&) const = default;
};

// One field per key, named like the key. Paths are native, absolute and, for folders, end in
// a separator; the ini file holds them relative to the home folder where they lie below it.
struct ServerOptions {
  int Language = 1;
  int PortNumber = 25016;
  int PortREST = 8714;
  int IPv = 0;
  bool UseServerSSL = false;
  std::string SSLKeyFile;
  std::string SSLCertFile;
  std::string SSLCAFile;
  bool UseSSLforREST = false;
  std::string SSLKeyFileREST;
  std::string SSLCertFileREST;
  std::string SSLCAFileREST;
  int SSLMinVersionREST = 4;
  int SSLMaxVersionREST = 4;
  std::string AccessOrigin = "*";
  bool UseSSLforLDAP = false;
  int AutoSaveInterval = 10;
  int UseNewLogFile = 0;
  bool AutoBackup = true;
  std::string StorageDir;
  std::string LogFileFolder;
  int MaxLogSize = 20480;
  int LogKeepLast = 0;
  bool SysLog = false;
  int SysLogProtocol = 0;
  int SysLogFormat = 0;
  std::string SysLogAddress = "127.0.0.1";
  int SysLogPort = 514;
  int SysLogIPV = 0;
  std::string BackupsFolder;
  bool BackupRegular = true;
  int BackupHours = 24;
  std::string BackupLog = "backup.log";
  int DeleteOldBackups = 0;
  int DisconnectMode = 1;
  bool AutoSyncAD = false;
  int AutoSyncInterval = 240;
  bool AutoSyncAzure = false;
  int AutoSyncIntervalAzure = 240;
  bool AutoDisconnectClients = false;
  int AutoDisconnectClientsInterval = 60;
  bool CloseDBbyDisconnect = false;
  bool KeepAlive = true;
  int KeepAliveTime = 3600000;
  int KeepAliveInterval = 1000;
  int WebSocketDefPort = 25109;
  int WebSocketDefMode = 0;
  // Section Mirror.
  int MirrorRole = 0;
  std::string PrincipalAddress;
  int PrincipalPort = 25016;
  std::string MirrorAddress;
  int MirrorPort = 25016;
  // Section Settings again.
  bool DebugMode = false;
  // Section Linux: settings only this build has.
  // The openssl command-line tool, by absolute path (relative values are refused).
  std::string OpenSSLTool = "/usr/bin/openssl";
  // Seconds one run of it may take for the certificate requests (1 to 3600; others give 120).
  int OpenSSLTimeout = 120;
  // Section Azure: the Azure AD application (client) id whose access tokens the Azure log-in
  // accepts; empty refuses every Azure log-in.
  std::string ClientId;
  // Section Azure again, read only.
  GraphOptions Graph;
  // Section Kerberos, read only.
  KerberosOptions Kerberos;
  // Section REST, read only: the web connections one client address may hold open at once
  // (0: no cap beside the listener's own).
  int MaxConnectionsPerAddress = 64;
  // Section Directory, read only.
  DirectoryOptions Directory;

  bool operator==(const ServerOptions&) const = default;
};

// The defaults for a home folder: StorageDir "Data\DB\", LogFileFolder "Logs", BackupsFolder
// "Backups", the Kerberos keytab "kxserver.keytab", all below the home folder, and the empty
// server paths as the home folder itself.
ServerOptions DefaultServerOptions(const std::filesystem::path& home);

// ActiveLanguage of the product key as a number; 1 when it is missing, not a number, or the
// hive cannot be read.
int ReadActiveLanguage(const Registry& machine) noexcept;

// LoadServerSettings: every key with its default and read rule. A failure stops the reading at
// that key (earlier keys keep what was read, later ones their defaults) and is reported to the
// event log. Entries of Realms that are not DOMAIN=REALM are skipped with a warning.
ServerOptions LoadServerSettings(const std::filesystem::path& home, const Registry& machine,
                                 ServerEventLog& log);
// The same with the default of Language given (ReadActiveLanguage of the machine, read before).
ServerOptions LoadServerSettings(const std::filesystem::path& home, int default_language, ServerEventLog& log);

// Copies into options the settings the console does not hold, as they stand in from_file: the
// ones a hand edit of kxserver.ini sets (PortREST, SSLMinVersionREST, SSLMaxVersionREST,
// SysLogIPV, DebugMode, the sections Linux and Azure, and the read-only sections). The console's
// options and mirror settings stay as they are.
void TakeSettingsTheConsoleDoesNotHold(ServerOptions& options, const ServerOptions& from_file);

// SaveServerSettings: rewrites kxserver.ini atomically with every key in the documented order;
// keys the server does not know survive, and so do the Kerberos and Directory sections. False on any failure.
bool SaveServerSettings(const ServerOptions& options, const std::filesystem::path& home) noexcept;

// The server-path read rule: empty gives the home folder; a relative value lies below it.
std::string ExpandServerPath(std::string_view value, const std::filesystem::path& home);
// The full-path read rule: the value expanded against the home folder (the current folder of
// the server process); an empty value stays empty.
std::string ExpandFullPath(std::string_view value, const std::filesystem::path& home);
// The write rule: a path below the home folder relative with '\', any other path as it is.
std::string StoredPath(std::string_view path, const std::filesystem::path& home);

// The options in force. Readers take a snapshot; writers publish a new one whole.
class ServerOptionsStore {
public:
  explicit ServerOptionsStore(ServerOptions initial = {})
      : current_(std::make_shared<const ServerOptions>(std::move(initial))) {}

  std::shared_ptr<const ServerOptions> Current() const { return current_.Load(); }
  void Replace(ServerOptions options);
  // Copies the snapshot, lets change edit the copy and publishes it. Writers are serialised so
  // that two changes never lose each other's fields.
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard lock(writer_);
    ServerOptions copy = *current_.Load();
    change(copy);
    current_.Store(std::make_shared<const ServerOptions>(std::move(copy)));
  }

private:
  std::mutex writer_;
  SnapshotSlot<ServerOptions> current_;
};

}  // namespace kx
