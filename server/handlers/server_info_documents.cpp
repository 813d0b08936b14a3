/*
 * Builds the XML sections that describe the server: its state and counts, its options, and its
 * default policy. Each Build function adds one section of its own under the root it is given.
 * Values come from three sources: the current options object, the settings storage, read under its
 * monitor, and the certificate container, read under its own lock. The options document takes
 * these two locks one after the other and never holds both. Stored passwords pass through
 * SecretShown before they reach an attribute.
 */
#include "server/handlers/server_info_documents.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/number_text.h"
#include "core/model/policy.h"
#include "core/model/secret_placeholder.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "platform/machine_serial.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_utils.h"
#include "server/core/handler_services.h"
#include "server/core/net/kx_context.h"
#include "server/core/stores/cert_storage.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

// The mail password and both key file passwords go through here, so SecretForDocument alone
// decides what the document shows for a stored secret.
std::string SecretShown(std::string_view stored) { return SecretForDocument(std::string(stored)); }

// Users with a live client session; a user with several sessions counts once.
int ActiveUsers(HandlerServices& server) {
  std::vector<const TKVLUserObject*> seen;
  // Owns the users whose addresses are in seen. Without it a user object could be freed during the
  // loop and another be created at the same address, which would then be taken for one already
  // counted.
  std::vector<std::shared_ptr<TKVLUserObject>> held;
  for (const auto& session : server.SessionSnapshot()) {
    if (!session->Connection().Connected()) continue;
    auto user = session->Client();
    // Sessions without a user and console sessions are left out. Two sessions of one user, one of
    // a second user and one console give 2.
    if (!user || user->ControlPanel()) continue;
    if (std::find(seen.begin(), seen.end(), user.get()) != seen.end()) continue;
    seen.push_back(user.get());
    // The move empties user, so the raw pointer has to be stored on the line before.
    held.push_back(std::move(user));
  }
  return static_cast<int>(seen.size());
}

}  // namespace

void BuildServerInfoXML(HandlerServices& server, XmlNode root) {
  // Warnings, active users, options and status are all fetched before the storage monitor is
  // taken, so walking the sessions does not lengthen the time it is held.
  const std::vector<std::string> warnings = server.UpdateWarnings();
  const int active = ActiveUsers(server);
  const auto options = server.CurrentOptions();
  const HandlerServices::ServerStatus status = server.GetServerStatus();

  XmlNode section = root.AddChild("ServerInfo");
  // The node is added even when there are no warnings, so a reader finds an empty element rather
  // than a missing one.
  XmlNode warnings_node = section.AddChild("Warnings");
  for (const std::string& line : warnings) warnings_node.AddChild("warning").SetText(line);

  XmlNode users = section.AddChild("Users");
  {
    TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
    // Held to the end of the block because the counts of users and file objects belong to the
    // shared storage.
    MonitorGuard guard(storage.Monitor());
    users.SetAttributeInt("Active", active);
    users.SetAttributeInt("Known", static_cast<std::int64_t>(storage.Users.Count()));
    XmlNode node = section.AddChild("Server");
    node.SetAttribute("Version", GetExeVersion());
    node.SetAttributeBool("Paused", server.Paused());
    // Locale-free: the console reads the day number with '.' whatever the server's region.
    node.SetAttribute("StartedAt", FloatToText(status.started_at, '.'));
    node.SetAttribute("CompID", GetDriveCSerial());
    node.SetAttribute("LogFileName", server.LogFilePath().string());
    // Port and address come from the server's status; the configured port is PortNumber in the
    // options document.
    node.SetAttributeInt("Port", status.port);
    node.SetAttribute("Address", status.address);
    node.SetAttributeInt("MirrorRole", options->MirrorRole);
    node.SetAttribute("MirrorStatus", server.MirrorStatusText());
    section.AddChild("Files").SetAttributeInt("Total", static_cast<std::int64_t>(storage.FileObjects.Count()));
  }
}

void BuildServerOptionsXML(HandlerServices& server, XmlNode root) {
  // One options object serves the whole document, so the sections do not mix values from separate
  // calls.
  const auto o = server.CurrentOptions();
  XmlNode section = root.AddChild("ServerOptions");
  // All six nodes are created up front, which keeps their order apart from the order of filling:
  // SMTP is filled before LogFile because it needs the monitor.
  XmlNode s = section.AddChild("Server");
  XmlNode log = section.AddChild("LogFile");
  XmlNode backup = section.AddChild("Backup");
  XmlNode smtp = section.AddChild("SMTP");
  XmlNode ssl = section.AddChild("SSL");
  XmlNode rest = section.AddChild("REST");
  {
    TKVLServerSettingsStorage& st = server.Stores().ServerSettingsStorage();
    // This section mixes two sources: fields of st are shared settings and need the monitor, while
    // those of o come from the options object fetched above.
    MonitorGuard guard(st.Monitor());
    s.SetAttributeInt("Language", o->Language);
    s.SetAttributeInt("PortNumber", o->PortNumber);
    s.SetAttributeInt("IPv", o->IPv);
    s.SetAttribute("StorageDir", o->StorageDir);
    s.SetAttributeInt("DisconnectMode", o->DisconnectMode);
    s.SetAttributeInt("FailedLogins", st.FailedLogins);
    s.SetAttributeBool("AutoSyncAD", o->AutoSyncAD);
    // The attribute is called AutoSyncIntervalAD but the option is AutoSyncInterval; the Azure
    // pair below has the same name on both sides.
    s.SetAttributeInt("AutoSyncIntervalAD", o->AutoSyncInterval);
    s.SetAttributeInt("ADSyncAction", st.ADSyncAction);
    s.SetAttributeBool("AutoSyncAzure", o->AutoSyncAzure);
    s.SetAttributeInt("AutoSyncIntervalAzure", o->AutoSyncIntervalAzure);
    s.SetAttributeInt("AzureSyncAction", st.AzureSyncAction);
    s.SetAttributeBool("UseSSLforLDAP", o->UseSSLforLDAP);
    s.SetAttributeBool("AutoDisconnectClients", o->AutoDisconnectClients);
    s.SetAttributeBool("CloseDBbyDisconnect", o->CloseDBbyDisconnect);
    // Written as the raw number, not in seconds: 1 stands for 86.4 seconds, a thousandth of a day.
    s.SetAttributeInt("AutoDisconnectClientsInterval", o->AutoDisconnectClientsInterval);
    s.SetAttributeBool("UseCredentials", st.UseCredentials);
    s.SetAttributeBool("UseSingleSignOn", st.UseSingleSignOn);
    s.SetAttributeBool("UseAzureTokens", st.UseAzureTokens);
    s.SetAttributeBool("TwoFactorEnabled", st.TwoFactorEnabled);
    s.SetAttributeInt("TwoFactorMode", st.TwoFactorMode);
    s.SetAttributeInt("TwoFactorTokenExpiry", st.TwoFactorTokenExpiry);
    s.SetAttributeInt("TwoFactorCodeExpiry", st.TwoFactorCodeExpiry);
    s.SetAttributeBool("SupportWindows", st.SupportWindows);
    s.SetAttributeBool("SupportWindowsQE", st.SupportWindowsQE);
    s.SetAttributeBool("SupportMobile", st.SupportMobile);
    s.SetAttributeBool("SupportAndroid", st.SupportAndroid);
    s.SetAttributeBool("SupportIOS", st.SupportIOS);
    s.SetAttributeBool("SupportMacOS", st.SupportMacOS);
    s.SetAttributeBool("SupportWebClient", st.SupportWebClient);
    s.SetAttributeInt("LockEntryTimeout", st.LockEntryTimeout);
    s.SetAttributeBool("KeepAlive", o->KeepAlive);
    s.SetAttributeInt("KeepAliveTime", o->KeepAliveTime);
    s.SetAttributeInt("KeepAliveInterval", o->KeepAliveInterval);
    s.SetAttributeBool("AutoCreatePrivateDB", st.AutoCreatePrivateDB);
    s.SetAttributeBool("AutoDeletePrivateDB", st.AutoDeletePrivateDB);
    s.SetAttributeInt("WebSocketDefPort", o->WebSocketDefPort);
    s.SetAttributeInt("WebSocketDefMode", o->WebSocketDefMode);

    // A reference into the storage, not a copy, so it may be read only while the guard of this
    // block lives.
    const TSMTPSettings& m = st.SMTPSettings;
    smtp.SetAttribute("SMTPServer", m.SMTPServer);
    smtp.SetAttributeInt("SMTPPort", m.SMTPPort);
    smtp.SetAttribute("SMTPAccount", m.SMTPAccount);
    smtp.SetAttribute("SMTPPassword", SecretShown(m.SMTPPassword));
    smtp.SetAttribute("SenderEMail", m.SenderEMail);
    smtp.SetAttribute("SenderName", m.SenderName);
    smtp.SetAttributeInt("AuthenticationType", m.AuthenticationType);
    smtp.SetAttributeBool("UseSSL", m.UseSSL);
    smtp.SetAttributeInt("UseTLS", m.UseTLS);
    smtp.SetAttributeInt("SSLVersion", m.SSLVersion);
  }
  // From here on the log and backup values come from the options object alone, so the monitor has
  // already been released.
  log.SetAttribute("LogFileFolder", o->LogFileFolder);
  log.SetAttributeInt("UseNewLogFile", o->UseNewLogFile);
  log.SetAttributeInt("MaxLogSize", o->MaxLogSize);
  log.SetAttributeInt("LogKeepLast", o->LogKeepLast);
  log.SetAttributeBool("SysLog", o->SysLog);
  log.SetAttributeInt("SysLogProtocol", o->SysLogProtocol);
  log.SetAttributeInt("SysLogFormat", o->SysLogFormat);
  log.SetAttribute("SysLogAddress", o->SysLogAddress);
  log.SetAttributeInt("SysLogPort", o->SysLogPort);

  backup.SetAttribute("BackupsFolder", o->BackupsFolder);
  backup.SetAttributeBool("AutoBackup", o->AutoBackup);
  backup.SetAttributeBool("BackupRegular", o->BackupRegular);
  backup.SetAttributeInt("BackupHours", o->BackupHours);
  backup.SetAttribute("BackupLog", o->BackupLog);
  backup.SetAttributeInt("DeleteOldBackups", o->DeleteOldBackups);

  // Declared outside the block so that the certificate lock covers just the reading of the two
  // passwords and not the writing of the attributes.
  std::string key_password;
  std::string key_password_rest;
  {
    std::lock_guard lock(server.Stores().CertStorageLock());
    const TCertStorageContainer& certs = server.Stores().CertStorageContainer();
    key_password = SecretShown(certs.SSLKeyFilePassword);
    key_password_rest = SecretShown(certs.SSLKeyFilePasswordREST);
  }
  // The SSL and REST sections each carry their own certificate, key and CA file names and their
  // own key password, so a change to one set does not show in the other.
  ssl.SetAttributeBool("UseServerSSL", o->UseServerSSL);
  ssl.SetAttribute("SSLCertFile", o->SSLCertFile);
  ssl.SetAttribute("SSLKeyFile", o->SSLKeyFile);
  ssl.SetAttribute("SSLCAFile", o->SSLCAFile);
  ssl.SetAttribute("SSLKeyFilePassword", key_password);

  rest.SetAttribute("AccessOrigin", o->AccessOrigin);
  rest.SetAttributeBool("UseSSLforREST", o->UseSSLforREST);
  rest.SetAttribute("SSLCertFileREST", o->SSLCertFileREST);
  rest.SetAttribute("SSLKeyFileREST", o->SSLKeyFileREST);
  rest.SetAttribute("SSLCAFileREST", o->SSLCAFileREST);
  rest.SetAttribute("SSLKeyFilePasswordREST", key_password_rest);
}

void BuildPoliciesXML(HandlerServices& server, XmlNode root) {
  XmlNode section = root.AddChild("Policies");
  TKVLServerSettingsStorage& storage = server.Stores().ServerSettingsStorage();
  // The guard lives to the end of the function, so the policy cannot be changed by another holder
  // of the monitor while it is being written out.
  MonitorGuard guard(storage.Monitor());
  storage.DefaultPolicy().SaveToXML(section.AddChild("Policy"));
}

}  // namespace kx
