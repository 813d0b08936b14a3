#pragma once
// The console's copy of the server's options: what the last full fetch said, what the
// server-settings dialog changes, and what goes back to the server as the ServerOptions
// document. One table (section, attribute, type, default, member) drives the defaults, the
// writers and the reader, so the three cannot drift apart.
//
// Values travel as integers in decimal, Booleans as "true"/"false" and texts as they are; no
// process-wide number format is involved. Secrets arrive as the server's placeholder and go back
// unchanged unless somebody typed a new value.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/xml_node.h"

namespace kx {

struct ServerOptionsCopy {
  ServerOptionsCopy();
  // The texts (the passwords among them) are wiped.
  ~ServerOptionsCopy();
  ServerOptionsCopy(const ServerOptionsCopy&) = default;
  ServerOptionsCopy& operator=(const ServerOptionsCopy&) = default;

  // Back to the defaults, not valid.
  void Reset();

  // The copy holds the server's values: set by a load that read every value it met, cleared by
  // one that stopped at a bad value (a partial copy must not overwrite the server's options).
  bool Valid = false;

  // Server
  int Language = 0;
  int PortNumber = 0;
  int IPv = 0;
  std::string StorageDir;
  int DisconnectMode = 0;
  bool AutoDisconnectClients = false;
  int AutoDisconnectClientsInterval = 0;
  bool CloseDBbyDisconnect = false;
  int FailedLogins = 0;
  bool UseCredentials = false;
  bool UseSingleSignOn = false;
  bool UseAzureTokens = false;
  bool AutoSyncAD = false;
  int AutoSyncIntervalAD = 0;
  int ADSyncAction = 0;
  bool AutoSyncAzure = false;
  int AutoSyncIntervalAzure = 0;
  int AzureSyncAction = 0;
  bool UseSSLforLDAP = false;
  bool TwoFactorEnabled = false;
  int TwoFactorMode = 0;
  int TwoFactorTokenExpiry = 0;
  int TwoFactorCodeExpiry = 0;
  bool SupportWindows = false;
  bool SupportWindowsQE = false;
  bool SupportMobile = false;
  bool SupportAndroid = false;
  bool SupportIOS = false;
  bool SupportMacOS = false;
  bool SupportWebClient = false;
  int LockEntryTimeout = 0;
  bool KeepAlive = false;
  int KeepAliveTime = 0;
  int KeepAliveInterval = 0;
  bool AutoCreatePrivateDB = false;
  bool AutoDeletePrivateDB = false;
  int WebSocketDefPort = 0;
  int WebSocketDefMode = 0;
  // LogFile
  std::string LogFileFolder;
  int UseNewLogFile = 0;
  int MaxLogSize = 0;
  int LogKeepLast = 0;
  bool SysLog = false;
  int SysLogProtocol = 0;
  int SysLogFormat = 0;
  std::string SysLogAddress;
  int SysLogPort = 0;
  // Backup
  std::string BackupsFolder;
  bool AutoBackup = false;
  bool BackupRegular = false;
  int BackupHours = 0;
  std::string BackupLog;
  int DeleteOldBackups = 0;
  // SMTP
  std::string SMTPServer;
  int SMTPPort = 0;
  std::string SMTPAccount;
  std::string SMTPPassword;
  std::string SenderEMail;
  std::string SenderName;
  int AuthenticationType = 0;
  bool UseSSL = false;
  int UseTLS = 0;
  int SSLVersion = 0;
  // SSL
  bool UseServerSSL = false;
  std::string SSLCertFile;
  std::string SSLKeyFile;
  std::string SSLKeyFilePassword;
  // REST
  std::string AccessOrigin;
  bool UseSSLforREST = false;
  std::string SSLCertFileREST;
  std::string SSLKeyFileREST;
  std::string SSLKeyFilePasswordREST;
};

// One option: its section and attribute, its member (whose type is the option's type: integer,
// Boolean or text), its default, and for the Server section its place in the reading order
// (the other sections read in table order).
enum class OptionType { Integer, Boolean, Text };
using OptionMember =
    std::variant<int ServerOptionsCopy::*, bool ServerOptionsCopy::*, std::string ServerOptionsCopy::*>;
using OptionDefault = std::variant<int, bool, std::string_view>;

struct ServerOptionRow {
  std::string_view section;
  std::string_view attribute;
  OptionMember member;
  OptionDefault initial;
  int read_rank = 0;

  OptionType Type() const { return static_cast<OptionType>(member.index()); }
};

// Every option in the order the writer puts them (sections Server, LogFile, Backup, SMTP, SSL,
// REST).
std::span<const ServerOptionRow> ServerOptionTable();

// Reads ServerOptions under root into options: only the sections present, an absent attribute
// keeps its value, the first value that does not convert ends the load (what was read before
// it stays). Without ServerOptions nothing changes. Returns the Valid flag it leaves: set after a
// complete read, cleared after a stopped one.
bool LoadServerOptions(const XmlNode& root, ServerOptionsCopy& options);

// The options document, all six sections; empty text on any failure (never raises).
std::string GenerateServerOptions(const ServerOptionsCopy& options);
// The same document with only the SSL and REST sections.
std::string GenerateSSLOptions(const ServerOptionsCopy& options);

}  // namespace kx
