/*
 * Answers the console's requests for server information, options and policies, and applies the
 * changes it sends. Each handler does its work in a lambda given to RunSessionHandler, uses the
 * one packet as request and answer, and refuses by throwing. An options change runs in steps:
 * StageOptions lays the document over a copy of the values in force, the TLS files and folders are
 * checked against that copy, and CommitOptions writes it back. This order matters, since a throw
 * before the commit leaves the old values in force. StageOptions and CommitOptions release the
 * settings storage's lock before they take the certificate store's.
 */
#include "server/handlers/server_options_handlers.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/secure_string.h"
#include "core/base/stream.h"
#include "core/base/xml_node.h"
#include "core/model/alert_type.h"
#include "core/model/local_policy.h"
#include "core/model/policy.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/base/server_options.h"
#include "server/core/base/text_format.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/cert_storage.h"
#include "server/core/stores/stores.h"
#include "server/core/upkeep/server_certificates.h"
#include "server/handlers/admin_documents.h"
#include "server/handlers/handler_frame.h"
#include "server/handlers/route_table.h"
#include "server/handlers/server_info_documents.h"

namespace kx {

namespace {

constexpr std::uint16_t kEventPolicyChanged = 604;
constexpr std::uint16_t kEventOptionsChanged = 617;
// Shared by the two handlers that send ServerInfo, the short one and the full fetch.
constexpr std::uint16_t kEventServerInfo = 627;
constexpr std::uint16_t kEventGetPolicies = 631;
// Upper limit handed to CheckPartSizes for the parts that carry a document or a stored policy;
// 0xFFFF is 65535.
constexpr std::uint32_t kMaxDocument = 0xFFFF;
constexpr std::uint32_t kMaxToken = 255;
// The two minimums are clamps and not checks: StageOptions raises a smaller value to them without
// refusing the document.
constexpr int kMinSyncInterval = 60;
constexpr int kMinDisconnectInterval = 10;

// ---- reading the options document -----------------------------------------------------------

// Reads the attributes of one section element; an absent attribute keeps the target's value.
class SectionReader {
public:
  explicit SectionReader(XmlNode node) : node_(node) {}

  // Text that is no integer throws out of ToInt before the assignment, so the target keeps its
  // value.
  void Int(std::string_view name, int& target) const {
    if (const auto text = node_.Attribute(name)) target = ToInt(*text);
  }
  // The range test comes before the assignment, so a refused port never reaches the target. "1"
  // and "65535" are taken; "0" and "65536" throw.
  void Port(std::string_view name, int& target) const {
    const auto text = node_.Attribute(name);
    if (!text) return;
    const int value = ToInt(*text);
    if (value < 1 || value > 65535) {
      throw EConvertError(std::string(name) + " " + *text + " is not a port number (1 to 65535).");
    }
    target = value;
  }
  // Only the exact lower-case words count. "True", "1" and an empty value throw instead of being
  // read as false, so a misspelt switch cannot quietly turn an option off.
  void Bool(std::string_view name, bool& target) const {
    const auto text = node_.Attribute(name);
    if (!text) return;
    if (*text == "true") {
      target = true;
    } else if (*text == "false") {
      target = false;
    } else {
      throw EConvertError("'" + *text + "' is not a valid boolean value");
    }
  }
  // An attribute that is present but empty clears the target; only an absent one keeps the old
  // text.
  void Text(std::string_view name, std::string& target) const {
    if (const auto text = node_.Attribute(name)) target = *text;
  }
  // The placeholder keeps the stored secret; any other value, the empty one too, replaces it.
  void Secret(std::string_view name, SecureString& target) const {
    // Not const, because the string is moved from below.
    auto text = node_.Attribute(name);
    if (!text) return;
    if (*text != kSecretPlaceholder) target = SecureString(std::move(*text));
  }
  bool Has(std::string_view name) const { return node_.HasAttribute(name); }

private:
  // Checks the 32-bit range before the cast, which would otherwise change the number: "2147483648"
  // is one above INT32_MAX and throws. Negative numbers pass here, so a caller that needs a lower
  // bound has to apply it itself.
  static int ToInt(const std::string& text) {
    const auto value = TextToInt(text);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
      throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return static_cast<int>(*value);
  }

  XmlNode node_;
};

// The values of the settings storage that the options document carries.
struct StorageOptions {
  int FailedLogins = 0, ADSyncAction = 0, AzureSyncAction = 0, TwoFactorMode = 0, TwoFactorTokenExpiry = 0,
      TwoFactorCodeExpiry = 0, LockEntryTimeout = 0;
  bool UseCredentials = false, UseSingleSignOn = false, UseAzureTokens = false, TwoFactorEnabled = false,
       SupportWindows = false, SupportWindowsQE = false, SupportMobile = false, SupportAndroid = false,
       SupportIOS = false, SupportMacOS = false, SupportWebClient = false, AutoCreatePrivateDB = false,
       AutoDeletePrivateDB = false;

  // Copies the fields between the storage and the staged values, either way.
  template <class From, class To>
  static void Copy(const From& f, To& t) {
    // A new option needs a line here as well as a field and a read in ReadServerSection. Without
    // this line the staged value starts at its default instead of the one in force, and a change
    // to it is lost at the commit.
    t.FailedLogins = f.FailedLogins;
    t.ADSyncAction = f.ADSyncAction;
    t.AzureSyncAction = f.AzureSyncAction;
    t.TwoFactorMode = f.TwoFactorMode;
    t.TwoFactorTokenExpiry = f.TwoFactorTokenExpiry;
    t.TwoFactorCodeExpiry = f.TwoFactorCodeExpiry;
    t.LockEntryTimeout = f.LockEntryTimeout;
    t.UseCredentials = f.UseCredentials;
    t.UseSingleSignOn = f.UseSingleSignOn;
    t.UseAzureTokens = f.UseAzureTokens;
    t.TwoFactorEnabled = f.TwoFactorEnabled;
    t.SupportWindows = f.SupportWindows;
    t.SupportWindowsQE = f.SupportWindowsQE;
    t.SupportMobile = f.SupportMobile;
    t.SupportAndroid = f.SupportAndroid;
    t.SupportIOS = f.SupportIOS;
    t.SupportMacOS = f.SupportMacOS;
    t.SupportWebClient = f.SupportWebClient;
    t.AutoCreatePrivateDB = f.AutoCreatePrivateDB;
    t.AutoDeletePrivateDB = f.AutoDeletePrivateDB;
  }
};

// A folder option that came: taken only when the folder test accepts it.
struct FolderChoice {
  // The text as it came in the document; TakeFolders expands it to a full path after the test.
  std::string value;
  std::string* target;
};

// Everything an options document can change, gathered so that it can be checked as a whole before
// any of it takes effect. The values belong to three places: the server options, the settings
// storage with its SMTP settings, and the certificate store with the two key passwords.
struct StagedOptions {
  ServerOptions ini;
  StorageOptions storage;
  TSMTPSettings smtp;
  SecureString key_password;
  SecureString key_password_rest;
  std::vector<FolderChoice> folders;
  // Set by the section readers when an SSL or REST element came; the certificate check and the
  // commit both go by these flags.
  HandlerServices::CertificateUpdates certificates;
};

// A folder that came waits for the folder test (TakeFolders) instead of being taken at once.
void StageFolder(const SectionReader& r, std::string_view name, std::string& target, StagedOptions& staged) {
  // Text alone could not tell an absent attribute from an empty one. An absent folder is not
  // queued and so is not tested again; an empty one is queued like any other value.
  if (!r.Has(name)) return;
  std::string dir;
  r.Text(name, dir);
  staged.folders.push_back({dir, &target});
}

// One element feeds two stores: what goes to o ends in the server options, what goes to st in the
// settings storage. A value read into the wrong one would be committed to the wrong place.
void ReadServerSection(const SectionReader& r, StagedOptions& staged) {
  ServerOptions& o = staged.ini;
  StorageOptions& st = staged.storage;
  r.Int("Language", o.Language);
  r.Port("PortNumber", o.PortNumber);
  r.Int("IPv", o.IPv);
  StageFolder(r, "StorageDir", o.StorageDir, staged);
  r.Int("DisconnectMode", o.DisconnectMode);
  r.Bool("AutoSyncAD", o.AutoSyncAD);
  // The attribute name and the field differ here: the AD interval is kept in the field without a
  // suffix, while the Azure one below has the suffix in both.
  r.Int("AutoSyncIntervalAD", o.AutoSyncInterval);
  r.Int("ADSyncAction", st.ADSyncAction);
  r.Bool("AutoSyncAzure", o.AutoSyncAzure);
  r.Int("AutoSyncIntervalAzure", o.AutoSyncIntervalAzure);
  r.Int("AzureSyncAction", st.AzureSyncAction);
  r.Bool("UseSSLforLDAP", o.UseSSLforLDAP);
  r.Bool("AutoDisconnectClients", o.AutoDisconnectClients);
  r.Bool("CloseDBbyDisconnect", o.CloseDBbyDisconnect);
  r.Int("AutoDisconnectClientsInterval", o.AutoDisconnectClientsInterval);
  r.Bool("UseCredentials", st.UseCredentials);
  r.Bool("UseSingleSignOn", st.UseSingleSignOn);
  r.Bool("UseAzureTokens", st.UseAzureTokens);
  r.Bool("TwoFactorEnabled", st.TwoFactorEnabled);
  r.Int("TwoFactorMode", st.TwoFactorMode);
  r.Int("TwoFactorTokenExpiry", st.TwoFactorTokenExpiry);
  r.Int("TwoFactorCodeExpiry", st.TwoFactorCodeExpiry);
  r.Bool("SupportWindows", st.SupportWindows);
  r.Bool("SupportWindowsQE", st.SupportWindowsQE);
  r.Bool("SupportMobile", st.SupportMobile);
  r.Bool("SupportAndroid", st.SupportAndroid);
  r.Bool("SupportIOS", st.SupportIOS);
  r.Bool("SupportMacOS", st.SupportMacOS);
  r.Bool("SupportWebClient", st.SupportWebClient);
  r.Int("LockEntryTimeout", st.LockEntryTimeout);
  r.Bool("KeepAlive", o.KeepAlive);
  r.Int("KeepAliveTime", o.KeepAliveTime);
  r.Int("KeepAliveInterval", o.KeepAliveInterval);
  r.Bool("AutoCreatePrivateDB", st.AutoCreatePrivateDB);
  r.Bool("AutoDeletePrivateDB", st.AutoDeletePrivateDB);
  r.Int("FailedLogins", st.FailedLogins);
  r.Port("WebSocketDefPort", o.WebSocketDefPort);
  r.Int("WebSocketDefMode", o.WebSocketDefMode);
}

void ReadLogFileSection(const SectionReader& r, StagedOptions& staged) {
  ServerOptions& o = staged.ini;
  StageFolder(r, "LogFileFolder", o.LogFileFolder, staged);
  r.Int("UseNewLogFile", o.UseNewLogFile);
  r.Int("MaxLogSize", o.MaxLogSize);
  r.Int("LogKeepLast", o.LogKeepLast);
  r.Bool("SysLog", o.SysLog);
  r.Int("SysLogProtocol", o.SysLogProtocol);
  r.Int("SysLogFormat", o.SysLogFormat);
  r.Text("SysLogAddress", o.SysLogAddress);
  r.Port("SysLogPort", o.SysLogPort);
}

void ReadBackupSection(const SectionReader& r, StagedOptions& staged) {
  ServerOptions& o = staged.ini;
  StageFolder(r, "BackupsFolder", o.BackupsFolder, staged);
  r.Bool("AutoBackup", o.AutoBackup);
  r.Bool("BackupRegular", o.BackupRegular);
  r.Int("BackupHours", o.BackupHours);
  r.Text("BackupLog", o.BackupLog);
  r.Int("DeleteOldBackups", o.DeleteOldBackups);
}

// Takes the SMTP settings alone because nothing in this section belongs to the server options.
void ReadSMTPSection(const SectionReader& r, TSMTPSettings& m) {
  r.Text("SMTPServer", m.SMTPServer);
  r.Port("SMTPPort", m.SMTPPort);
  r.Text("SMTPAccount", m.SMTPAccount);
  r.Secret("SMTPPassword", m.SMTPPassword);
  r.Text("SenderEMail", m.SenderEMail);
  r.Text("SenderName", m.SenderName);
  r.Int("AuthenticationType", m.AuthenticationType);
  r.Bool("UseSSL", m.UseSSL);
  r.Int("UseTLS", m.UseTLS);
  r.Int("SSLVersion", m.SSLVersion);
}

void ReadSSLSection(const SectionReader& r, StagedOptions& staged) {
  ServerOptions& o = staged.ini;
  r.Bool("UseServerSSL", o.UseServerSSL);
  r.Text("SSLCertFile", o.SSLCertFile);
  r.Text("SSLKeyFile", o.SSLKeyFile);
  r.Text("SSLCAFile", o.SSLCAFile);
  r.Secret("SSLKeyFilePassword", staged.key_password);
  // Set by the presence of the element, whatever attributes it has. An SSL element whose file
  // names are unchanged therefore still counts as a certificate update.
  staged.certificates.server = true;
}

void ReadRESTSection(const SectionReader& r, StagedOptions& staged) {
  ServerOptions& o = staged.ini;
  r.Text("AccessOrigin", o.AccessOrigin);
  r.Bool("UseSSLforREST", o.UseSSLforREST);
  r.Text("SSLCertFileREST", o.SSLCertFileREST);
  r.Text("SSLKeyFileREST", o.SSLKeyFileREST);
  r.Text("SSLCAFileREST", o.SSLCAFileREST);
  r.Secret("SSLKeyFilePasswordREST", staged.key_password_rest);
  // As with the SSL section, but for the REST listener; each flag is raised by its own element, so
  // one can be updated without the other.
  staged.certificates.rest = true;
}

// The whole element read into a copy of the values in force, and checked. Raises on the first
// value of the wrong form; nothing in force has changed then.
StagedOptions StageOptions(HandlerServices& server, const XmlNode& options) {
  StagedOptions staged;
  // Starting from the values in force is what lets a document leave out sections or attributes:
  // whatever is not named is written back as it was.
  staged.ini = *server.CurrentOptions();
  {
    // The block ends the guard before the certificate store is locked below, so the two are not
    // held together.
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    StorageOptions::Copy(storage, staged.storage);
    staged.smtp = storage.SMTPSettings;
  }
  {
    std::lock_guard lock(server.Stores().CertStorageLock());
    const TCertStorageContainer& certs = server.Stores().CertStorageContainer();
    // The stored passwords are staged first so that a placeholder in the document, which
    // SectionReader::Secret skips, leaves them in place.
    staged.key_password = certs.SSLKeyFilePassword;
    staged.key_password_rest = certs.SSLKeyFilePasswordREST;
  }
  if (const XmlNode n = options.ChildNode("Server")) {
    ReadServerSection(SectionReader(n), staged);
    // At least one of these two sign-in methods stays on. A document that sets both to "false"
    // ends with UseCredentials true; UseAzureTokens does not count as a way in. The rule runs
    // after the whole section is read, since either attribute alone says nothing, and it is
    // skipped when no Server element came.
    if (!staged.storage.UseCredentials && !staged.storage.UseSingleSignOn) staged.storage.UseCredentials = true;
  }
  if (const XmlNode n = options.ChildNode("LogFile")) ReadLogFileSection(SectionReader(n), staged);
  if (const XmlNode n = options.ChildNode("Backup")) ReadBackupSection(SectionReader(n), staged);
  if (const XmlNode n = options.ChildNode("SMTP")) ReadSMTPSection(SectionReader(n), staged.smtp);
  if (const XmlNode n = options.ChildNode("SSL")) ReadSSLSection(SectionReader(n), staged);
  if (const XmlNode n = options.ChildNode("REST")) ReadRESTSection(SectionReader(n), staged);
  ServerOptions& o = staged.ini;
  // The clamps run whether or not the Server section came, so a low value already in force is
  // raised too. AutoSyncIntervalAD="5" becomes 60 and AutoDisconnectClientsInterval="5" becomes
  // 10; zero and negative numbers are raised the same way.
  if (o.AutoSyncInterval < kMinSyncInterval) o.AutoSyncInterval = kMinSyncInterval;
  if (o.AutoSyncIntervalAzure < kMinSyncInterval) o.AutoSyncIntervalAzure = kMinSyncInterval;
  if (o.AutoDisconnectClientsInterval < kMinDisconnectInterval) {
    o.AutoDisconnectClientsInterval = kMinDisconnectInterval;
  }
  return staged;
}

// Why a folder failed the test, in the words of the answer (the test itself wrote its reason to
// the event log): a file where a folder should be, or one that cannot be written.
std::string FolderProblem(HandlerServices& server, const std::string& value) {
  if (value.empty()) return SysErrorMessage(ERROR_PATH_NOT_FOUND, server.Language());
  // Passing an error code keeps the filesystem calls from throwing; a path that cannot be examined
  // counts as not existing, and the walk goes up one level. The loop ends at the root, which has
  // no relative path.
  std::error_code ec;
  std::filesystem::path existing = ExpandFullPath(value, server.Home());
  while (existing.has_relative_path() && !std::filesystem::exists(existing, ec)) existing = existing.parent_path();
  if (!std::filesystem::is_directory(existing, ec)) return SysErrorMessage(ERROR_FILE_EXISTS, server.Language());
  return SysErrorMessage(ERROR_ACCESS_DENIED, server.Language());
}

// The folders as full paths ending in a separator. A folder the server cannot use refuses the
// whole document: keeping the old one would answer success for a change that did not happen.
void TakeFolders(HandlerServices& server, StagedOptions& staged) {
  for (const FolderChoice& choice : staged.folders) {
    if (!server.IsFolderWritable(choice.value)) {
      throw Exception(FormatText(server.Text("IDS_255"), {choice.value, FolderProblem(server, choice.value)}));
    }
    std::string full = ExpandFullPath(choice.value, server.Home());
    // "/srv/data" becomes "/srv/data/", while "/srv/data/" stays as it is.
    if (!full.empty() && full.back() != '/') full += '/';
    *choice.target = std::move(full);
  }
}

// Expects options that have passed every check. It writes the settings storage, then the key
// passwords, and calls CommitServerOptions last, so the passwords are in place when that call is
// given the certificate updates.
void CommitOptions(HandlerServices& server, StagedOptions& staged) {
  {
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    StorageOptions::Copy(staged.storage, storage);
    storage.SMTPSettings = staged.smtp;
  }
  {
    std::lock_guard lock(server.Stores().CertStorageLock());
    TCertStorageContainer& certs = server.Stores().CertStorageContainer();
    certs.SSLKeyFilePassword = staged.key_password;
    certs.SSLKeyFilePasswordREST = staged.key_password_rest;
  }
  // The options are moved out, so staged.ini must not be read after this call.
  server.CommitServerOptions(std::move(staged.ini), staged.certificates);
}

// Parse errors go through to the caller; HandleSetPolicies parses for itself because it answers
// them differently.
XmlDocument ParseDocument(std::string_view text) {
  XmlDocument document;
  document.LoadFromString(text);
  return document;
}

}  // namespace

bool HandleGetServerInfo(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventServerInfo, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    server.CheckServerManagerAccess(context);
    // The request is cleared out of the packet before the answer is put in, as both use the same
    // fields.
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    BuildServerInfoXML(server, document.DocumentElement());
    packet.SetData(document.SaveToString());
  });
}

// The sections follow from the roles. A server administrator gets all of them; a database
// administrator gets ServerInfo, databases, groups, clients and policies; a user administrator
// gets ServerInfo, groups and clients. A caller with none of the three roles who passes the access
// check gets ServerInfo alone.
bool HandleGetServerConfig(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventServerInfo, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    server.CheckServerManagerAccess(context);
    const auto user = SessionUser(server, context);
    struct Roles {
      bool sa, da, ua;
    };
    // The roles are copied out under the storage's lock and the lock is given up before building
    // starts, because the section builders take it themselves. All sections are thereby chosen
    // from one reading of the roles, even if these change meanwhile.
    const Roles roles = UnderStorage(server, [&](TKVLServerSettingsStorage&) {
      return Roles{user->RoleServerAdmin(), user->RoleDBAdmin(), user->RoleUserAdmin()};
    });
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    XmlNode root = document.DocumentElement();
    BuildServerInfoXML(server, root);
    if (roles.sa) BuildServerOptionsXML(server, root);
    if (roles.sa || roles.da) BuildDatabasesXML(server, root, user.get());
    if (roles.sa || roles.da || roles.ua) {
      BuildGroupsXML(server, root);
      BuildClientsXML(server, root);
    }
    // Database administrators read the policies too: the permissions they edit and the rights
    // they see depend on what a forcing policy says.
    if (roles.sa || roles.da) BuildPoliciesXML(server, root);
    if (roles.sa) {
      BuildAlertsXML(server, root);
      BuildTenantsXML(server, root);
    }
    packet.SetData(document.SaveToString());
  });
}

bool HandleSetServerOptions(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventOptionsChanged, kFacilityUser};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    // Only the document may come with this request; the other two parts are limited to 0.
    CheckPartSizes(server, packet, 0, kMaxDocument, 0);
    RefuseOnMirror(server);
    const XmlDocument document = ParseDocument(packet.GetData());
    const XmlNode root = document.DocumentElement();
    // A document without a root and one without a ServerOptions element both end as
    // ERROR_INVALID_DATA. An empty ServerOptions element is accepted, and apart from the clamps it
    // changes no value.
    const XmlNode options = root ? root.ChildNode("ServerOptions") : XmlNode();
    if (!options) throw EOSError(ERROR_INVALID_DATA, server.Language());
    // From here to CommitOptions all work is done on this copy, so any exception on the way leaves
    // the server as it was.
    StagedOptions staged = StageOptions(server, options);
    // A listener that could not start with its TLS files refuses the document before anything,
    // kxserver.ini and the Cert folder among it, changed: else the next start falls back to plain TCP.
    CheckListenerCertificates(staged.ini, staged.certificates.server, staged.certificates.rest, staged.key_password,
                              staged.key_password_rest, server.Home(), server.Language());
    TakeFolders(server, staged);
    CommitOptions(server, staged);
    ClearAll(packet);
    // Comes after the commit, so a refused document does not announce a change.
    NotifyOnSuccess(server, call, SessionUser(server, context), nullptr, taServerOptionsModified,
                    server.Text("strSServerOptionsModified"));
  });
}

bool HandleGetPolicies(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventGetPolicies, kFacilityUser, false, true};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    // Read-only for database administrators; only server administrators change the policies.
    ConsoleCaller(server, context, kRoleServerAdmin | kRoleDBAdmin);
    ClearAll(packet);
    XmlDocument document = NewServerInfoDocument();
    BuildPoliciesXML(server, document.DocumentElement());
    packet.SetData(document.SaveToString());
  });
}

bool HandleSetPolicies(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventPolicyChanged, kFacilityUser};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall& call) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxToken, kMaxDocument, 0xFFFFFFFF);
    RefuseOnMirror(server);
    // The text has to be copied out first, since ClearAll empties the packet it comes from.
    const std::string text = packet.GetData();
    ClearAll(packet);
    XmlDocument document;
    // A parse failure is swallowed here so that it meets the root test below and is answered with
    // ERROR_INVALID_DATA instead of the parser's own message.
    try {
      document.LoadFromString(text);
    } catch (const EXmlParseError&) {
      // No well-formed document has no root either.
    }
    const XmlNode root = document.DocumentElement();
    if (!root) throw EOSError(ERROR_INVALID_DATA, server.Language());
    // The root element itself is handed to the policy, unlike the options, which are looked up as
    // a child of the root.
    UnderStorage(server, [&](TKVLServerSettingsStorage& storage) { storage.DefaultPolicy().LoadFromXML(root); });
    server.SetModified();
    NotifyOnSuccess(server, call, SessionUser(server, context), nullptr, taServerPolicyModified,
                    server.Text("IDS_196"));
  });
}

bool HandleGetLocalPolicy(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{0, kFacilityUser, false, false};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    CheckPartSizes(server, packet, kMaxToken, kMaxToken, 0);
    const std::string token = packet.GetText();
    // Fetched before the policy's lock is taken, so the storage's lock and that one are not held
    // together. It is the value the shared policy's Token returns to.
    const std::string admin_hash = UnderStorage(server, [](TKVLServerSettingsStorage& s) { return s.AdminHash; });
    MemoryStream stream;
    {
      // Covers setting the token, saving and restoring it as one step. Without it two clients
      // fetching at once could each receive the other's token.
      std::lock_guard lock(server.Stores().DefaultLocalPolicyLock());
      TPolicyContainer& policy = server.Stores().DefaultLocalPolicy();
      policy.Token = token;
      try {
        policy.SaveToStream(stream);
      } catch (...) {
        // The policy is shared, so the caller's token must not stay in it when saving fails; the
        // exception goes on after the token is put back.
        policy.Token = admin_hash;
        throw;
      }
      policy.Token = admin_hash;
    }
    packet.ClearText();
    packet.SetData(stream.Bytes());
    packet.ClearData2();
    packet.dwResult = kStatusOK;
  });
}

bool HandleSetLocalPolicy(HandlerServices& server, TKXContext& context, TCSDataPacket& packet) {
  const HandlerLog log{kEventPolicyChanged, kFacilityUser};
  return RunSessionHandler(server, context, packet, log, [&](HandlerCall&) {
    ConsoleCaller(server, context, kRoleServerAdmin);
    CheckPartSizes(server, packet, kMaxToken, kMaxDocument, kMaxDocument);
    RefuseOnMirror(server);
    // A request without data leaves the current policy alone and still ends normally.
    if (!packet.lpData.empty()) {
      // The data is loaded into a new container, which replaces the current policy only once it
      // has loaded. If LoadFromStream throws, the new container is destroyed and the current
      // policy stays.
      auto policy = std::make_unique<TPolicyContainer>();
      MemoryStream in(std::span<const Byte>(packet.lpData.data(), packet.lpData.size()));
      policy->LoadFromStream(in);
      server.Stores().ReplaceDefaultPolicy(std::move(policy));
    }
    // Must follow the load, which reads its bytes from the packet.
    ClearAll(packet);
  });
}

void AddServerOptionsRoutes(RouteTable& routes, HandlerServices& server) {
  // Both codes for fetching the local policy lead to the same handler, which does not tell them
  // apart.
  const SessionHandlerRoute table[] = {
      {kRequestGetServerInfo, HandleGetServerInfo},       {kRequestGetServerConfig, HandleGetServerConfig},
      {kRequestSetServerOptions, HandleSetServerOptions}, {kRequestGetPolicies, HandleGetPolicies},
      {kRequestSetPolicies, HandleSetPolicies},           {kRequestGetLocalPolicy, HandleGetLocalPolicy},
      {kRequestGetLocalPolicy2, HandleGetLocalPolicy},    {kRequestSetLocalPolicy, HandleSetLocalPolicy},
  };
  AddSessionHandlers(routes, server, table);
}

}  // namespace kx
