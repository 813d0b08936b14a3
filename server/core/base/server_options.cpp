/*
 * Converts between an ini file and a ServerOptions value, driven by a table that ties each key to
 * its section, field, kind and optional range rule. Loading starts from defaults for the home
 * folder, applies the table in its reading order and then runs separate readers for the Kerberos,
 * Directory, Graph and connection-limit settings. Saving walks the same table in writing order, so
 * settings outside it are left as the file has them. Paths become absolute on reading and relative
 * to the home folder again on writing. The options store's Replace shares its writer lock with
 * Update.
 */
#include "server/core/base/server_options.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <variant>

#include "core/base/ini_file.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "platform/home_folder.h"
#include "platform/registry.h"
#include "server/core/base/server_event_log.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// ServerPath and FullPath differ in what an empty value means: the home folder for the first,
// still empty for the second. AbsolutePath is never expanded.
enum class Kind { Integer, Boolean, Text, ServerPath, FullPath, AbsolutePath };

using Member = std::variant<int ServerOptions::*, bool ServerOptions::*, std::string ServerOptions::*>;

// One row serves both reading and writing. The kind must fit the member's type, int for Integer,
// bool for Boolean and string for the rest, or std::get throws in ReadKey and WrittenValue.
struct KeyDef {
  std::string_view section;
  std::string_view key;
  Kind kind;
  Member member;
  // Applied to Integer keys on reading only; null accepts every int.
  int (*rule)(int) = nullptr;
};

constexpr std::string_view S = "Settings";
constexpr std::string_view M = "Mirror";
constexpr std::string_view L = "Linux";
constexpr std::string_view A = "Azure";
constexpr std::string_view K = "Kerberos";
constexpr std::string_view D = "Directory";

int LanguageRule(int v) { return v == 1 || v == 2 ? v : 1; }
// Out of range gives 20, not the nearest bound: 9 and 61 both become 20, while 10 and 60 stay.
int AutoSaveRule(int v) { return v < 10 || v > 60 ? 20 : v; }
// Raises small values to the bound, 59 to 60, and sets no upper limit.
int AtLeast60(int v) { return v < 60 ? 60 : v; }
int AtLeast10(int v) { return v < 10 ? 10 : v; }
// 0 and 3601 both become 120; 1 and 3600 are kept.
int OpenSSLTimeoutRule(int v) { return v < 1 || v > 3600 ? 120 : v; }

using O = ServerOptions;

// In the order in which the keys are written.
const KeyDef kKeys[] = {
    {S, "Language", Kind::Integer, &O::Language, LanguageRule},
    {S, "PortNumber", Kind::Integer, &O::PortNumber},
    {S, "PortREST", Kind::Integer, &O::PortREST},
    {S, "IPv", Kind::Integer, &O::IPv},
    {S, "UseServerSSL", Kind::Boolean, &O::UseServerSSL},
    {S, "SSLKeyFile", Kind::ServerPath, &O::SSLKeyFile},
    {S, "SSLCertFile", Kind::ServerPath, &O::SSLCertFile},
    {S, "SSLCAFile", Kind::ServerPath, &O::SSLCAFile},
    {S, "UseSSLforREST", Kind::Boolean, &O::UseSSLforREST},
    {S, "SSLKeyFileREST", Kind::ServerPath, &O::SSLKeyFileREST},
    {S, "SSLCertFileREST", Kind::ServerPath, &O::SSLCertFileREST},
    {S, "SSLCAFileREST", Kind::ServerPath, &O::SSLCAFileREST},
    {S, "SSLMinVersionREST", Kind::Integer, &O::SSLMinVersionREST},
    {S, "SSLMaxVersionREST", Kind::Integer, &O::SSLMaxVersionREST},
    {S, "AccessOrigin", Kind::Text, &O::AccessOrigin},
    {S, "UseSSLforLDAP", Kind::Boolean, &O::UseSSLforLDAP},
    {S, "AutoSaveInterval", Kind::Integer, &O::AutoSaveInterval, AutoSaveRule},
    {S, "UseNewLogFile", Kind::Integer, &O::UseNewLogFile},
    {S, "AutoBackup", Kind::Boolean, &O::AutoBackup},
    {S, "StorageDir", Kind::ServerPath, &O::StorageDir},
    {S, "LogFileFolder", Kind::FullPath, &O::LogFileFolder},
    {S, "MaxLogSize", Kind::Integer, &O::MaxLogSize},
    {S, "LogKeepLast", Kind::Integer, &O::LogKeepLast},
    {S, "SysLog", Kind::Boolean, &O::SysLog},
    {S, "SysLogProtocol", Kind::Integer, &O::SysLogProtocol},
    {S, "SysLogFormat", Kind::Integer, &O::SysLogFormat},
    {S, "SysLogAddress", Kind::Text, &O::SysLogAddress},
    {S, "SysLogPort", Kind::Integer, &O::SysLogPort},
    {S, "SysLogIPV", Kind::Integer, &O::SysLogIPV},
    {S, "BackupsFolder", Kind::FullPath, &O::BackupsFolder},
    {S, "BackupRegular", Kind::Boolean, &O::BackupRegular},
    {S, "BackupHours", Kind::Integer, &O::BackupHours},
    {S, "BackupLog", Kind::Text, &O::BackupLog},
    {S, "DeleteOldBackups", Kind::Integer, &O::DeleteOldBackups},
    {S, "DisconnectMode", Kind::Integer, &O::DisconnectMode},
    {S, "AutoSyncAD", Kind::Boolean, &O::AutoSyncAD},
    {S, "AutoSyncInterval", Kind::Integer, &O::AutoSyncInterval, AtLeast60},
    {S, "AutoSyncAzure", Kind::Boolean, &O::AutoSyncAzure},
    {S, "AutoSyncIntervalAzure", Kind::Integer, &O::AutoSyncIntervalAzure, AtLeast60},
    {S, "AutoDisconnectClients", Kind::Boolean, &O::AutoDisconnectClients},
    {S, "AutoDisconnectClientsInterval", Kind::Integer, &O::AutoDisconnectClientsInterval, AtLeast10},
    {S, "CloseDBbyDisconnect", Kind::Boolean, &O::CloseDBbyDisconnect},
    {S, "KeepAlive", Kind::Boolean, &O::KeepAlive},
    {S, "KeepAliveTime", Kind::Integer, &O::KeepAliveTime},
    {S, "KeepAliveInterval", Kind::Integer, &O::KeepAliveInterval},
    {S, "WebSocketDefPort", Kind::Integer, &O::WebSocketDefPort},
    {S, "WebSocketDefMode", Kind::Integer, &O::WebSocketDefMode},
    {M, "MirrorRole", Kind::Integer, &O::MirrorRole},
    {M, "PrincipalAddress", Kind::Text, &O::PrincipalAddress},
    {M, "PrincipalPort", Kind::Integer, &O::PrincipalPort},
    {M, "MirrorAddress", Kind::Text, &O::MirrorAddress},
    {M, "MirrorPort", Kind::Integer, &O::MirrorPort},
    {S, "DebugMode", Kind::Boolean, &O::DebugMode},
    {L, "OpenSSLTool", Kind::AbsolutePath, &O::OpenSSLTool},
    {L, "OpenSSLTimeout", Kind::Integer, &O::OpenSSLTimeout, OpenSSLTimeoutRule},
    {A, "ClientId", Kind::Text, &O::ClientId},
};

// The reading order differs from the writing order only inside a few groups. It matters when
// a read fails part way: the keys before the failure keep what was read.
constexpr std::string_view kReadOrder[] = {
    "Language", "PortNumber", "PortREST", "IPv", "UseServerSSL", "SSLKeyFile", "SSLCertFile", "SSLCAFile",
    "UseSSLforREST", "SSLKeyFileREST", "SSLCertFileREST", "SSLCAFileREST", "AccessOrigin",
    "SSLMinVersionREST", "SSLMaxVersionREST", "UseSSLforLDAP", "AutoSaveInterval", "UseNewLogFile",
    "StorageDir", "MaxLogSize", "LogKeepLast", "LogFileFolder", "SysLog", "SysLogProtocol", "SysLogFormat",
    "SysLogAddress", "SysLogPort", "SysLogIPV", "AutoBackup", "BackupsFolder", "BackupRegular",
    "BackupHours", "BackupLog", "DeleteOldBackups", "DisconnectMode", "AutoSyncAD", "AutoSyncInterval",
    "AutoSyncAzure", "AutoSyncIntervalAzure", "AutoDisconnectClients", "CloseDBbyDisconnect",
    "AutoDisconnectClientsInterval", "KeepAlive", "KeepAliveTime", "KeepAliveInterval", "WebSocketDefPort",
    "WebSocketDefMode", "MirrorRole", "PrincipalAddress", "PrincipalPort", "MirrorAddress", "MirrorPort",
    "DebugMode", "OpenSSLTool", "OpenSSLTimeout", "ClientId",
};
// A new key must go into both tables. This compares the counts only: a name repeated in place of
// another would still compile and leave one key unread, and a misspelled name shows up when
// FindKey throws during loading.
static_assert(std::size(kReadOrder) == std::size(kKeys));

bool IsAbsoluteProgramPath(std::string_view value) { return !value.empty() && value.front() == '/'; }

// Compares the key without its section, so key names must stay unique across all sections of the
// table. The reference points into the static table and stays valid. The exception for an unknown
// key ends the loading in LoadServerSettings, which reports it.
const KeyDef& FindKey(std::string_view key) {
  for (const auto& def : kKeys) {
    if (def.key == key) return def;
  }
  throw std::logic_error("unknown option key");
}

// A decimal number that fits 32 bits; anything else reads as the default.
int ReadInteger(const std::optional<std::string>& text, int fallback) {
  if (!text) return fallback;
  const auto value = TextToInt(*text);
  // The range is checked before the cast narrows the number: 3000000000 exceeds 2147483647 and
  // gives the fallback rather than a wrapped value.
  if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) {
    return fallback;
  }
  return int(*value);
}

// On entry the field already holds its default, which doubles as the fallback. The caller must
// therefore fill o before the first call.
void ReadKey(const IniFile& ini, const KeyDef& def, ServerOptions& o, const fs::path& home) {
  const std::optional<std::string> text = ini.Get(def.section, def.key);
  switch (def.kind) {
    case Kind::Integer: {
      int& field = o.*std::get<int O::*>(def.member);
      field = ReadInteger(text, field);
      // The rule also runs on a fallback. With no Language key and a default language of 7, the
      // field ends up as 1.
      if (def.rule != nullptr) field = def.rule(field);
      break;
    }
    case Kind::Boolean: {
      bool& field = o.*std::get<bool O::*>(def.member);
      // Any number but 0 counts as true, so 2 switches the option on; text that is not a number
      // keeps the default.
      field = ReadInteger(text, field ? 1 : 0) != 0;
      break;
    }
    case Kind::Text: {
      std::string& field = o.*std::get<std::string O::*>(def.member);
      // Taken as it stands, without trimming; an empty text replaces the default too.
      if (text) field = *text;
      break;
    }
    case Kind::ServerPath:
    case Kind::FullPath: {
      std::string& field = o.*std::get<std::string O::*>(def.member);
      // A missing key sends the default through the same expansion. It is already absolute, so the
      // home folder is not put in front a second time.
      const std::string value = text ? *text : field;
      field = def.kind == Kind::ServerPath ? ExpandServerPath(value, home) : ExpandFullPath(value, home);
      break;
    }
    case Kind::AbsolutePath: {
      // A program the server starts: never looked up relative to any folder.
      std::string& field = o.*std::get<std::string O::*>(def.member);
      // A refused value leaves the default in place without a message here; LoadServerSettings
      // looks at the key again to give the warning.
      if (text && IsAbsoluteProgramPath(*text)) field = *text;
      break;
    }
  }
}

// The counterpart of ReadKey. Range rules are not applied, so a number goes out just as the struct
// holds it. A server path equal to the home folder is written as empty, which reads back as the
// home folder.
std::string WrittenValue(const KeyDef& def, const ServerOptions& o, const fs::path& home) {
  switch (def.kind) {
    case Kind::Integer:
      return IntToText(o.*std::get<int O::*>(def.member));
    case Kind::Boolean:
      return o.*std::get<bool O::*>(def.member) ? "1" : "0";
    case Kind::Text:
      return o.*std::get<std::string O::*>(def.member);
    case Kind::ServerPath:
    case Kind::FullPath:
      return StoredPath(o.*std::get<std::string O::*>(def.member), home);
    case Kind::AbsolutePath:
      return o.*std::get<std::string O::*>(def.member);
  }
  return {};
}

// "CORP=CORP.EXAMPLE.COM, SALES=SALES.EXAMPLE.COM": entries separated by ',' or ';', blanks
// around names ignored, domains kept in upper case.
std::map<std::string, std::string> ReadRealms(std::string_view text, ServerEventLog& log) {
  std::map<std::string, std::string> realms;
  std::size_t start = 0;
  // The last entry sets start to one past the size, which ends the loop: for a text of 3
  // characters without separators, end is 3 and start becomes 4. An empty text makes one pass and
  // yields nothing.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
    const std::string_view entry = TrimBlanksView(text.substr(start, end - start));
    start = end + 1;
    // Doubled or trailing separators leave empty entries, which are skipped without a warning.
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    // The split is at the first '=', so any further one belongs to the realm. Without an '=' both
    // parts are empty and the entry takes the same warning path as a half-filled one.
    const std::string domain = equals == std::string_view::npos ? "" : TrimBlanks(entry.substr(0, equals));
    const std::string realm = equals == std::string_view::npos ? "" : TrimBlanks(entry.substr(equals + 1));
    if (domain.empty() || realm.empty()) {
      log.Warning("kxserver.ini: the Kerberos realm mapping \"" + std::string(entry) +
                      "\" is not DOMAIN=REALM and is ignored",
                  kCategoryConfiguration);
      continue;
    }
    // Domains that differ only in letter case share one key, and the later entry wins. The realm
    // keeps its letter case.
    realms[AsciiUpper(domain)] = realm;
  }
  return realms;
}

void ReadKerberos(const IniFile& ini, KerberosOptions& k, const fs::path& home, ServerEventLog& log) {
  const auto text = [&](std::string_view key, std::string& field) {
    // A key that is present but blank clears the field, even one with a default such as Backend; a
    // missing key leaves it alone.
    if (const auto value = ini.Get(K, key)) field = TrimBlanks(*value);
  };
  text("Backend", k.Backend);
  text("PamService", k.PamService);
  // Unlike the text fields, a blank Keytab keeps the default path from DefaultServerOptions.
  if (const auto keytab = ini.Get(K, "Keytab"); keytab && !TrimBlanksView(*keytab).empty()) {
    k.Keytab = ExpandFullPath(TrimBlanksView(*keytab), home);
  }
  text("ServiceName", k.ServiceName);
  text("DefaultRealm", k.DefaultRealm);
  // The map is replaced whole, so it holds just the valid entries of this text.
  if (const auto realms = ini.Get(K, "Realms")) k.Realms = ReadRealms(*realms, log);
}

// A delay in seconds between 0 and a day; anything else is 0 (the full interval).
int FirstSyncDelayOf(const IniFile& ini, std::string_view section) {
  const auto text = ini.Get(section, "FirstSyncDelay");
  if (!text) return 0;
  const auto value = TextToInt(TrimBlanksView(*text));
  return value && *value > 0 && *value <= 86400 ? static_cast<int>(*value) : 0;
}

void ReadGraph(const IniFile& ini, GraphOptions& g, const fs::path& home, ServerEventLog& log) {
  const auto root = [&](std::string_view key, std::string& field) {
    const auto value = ini.Get(A, key);
    if (!value) return;
    // Trailing slashes are removed before the length test, so a bare scheme shrinks to six
    // characters and is refused. The stored root ends without a slash.
    std::string text = TrimBlanks(*value);
    while (!text.empty() && text.back() == '/') text.pop_back();
    // Tokens and secrets travel to these hosts: never in clear.
    if (text.size() <= 8 || !SameIdentifier(std::string_view(text).substr(0, 8), "https://")) {
      // The field has not been touched yet, so the warning names the value that stays in force.
      log.Warning("kxserver.ini: the Azure " + std::string(key) + " must be an https URL; \"" + field + "\" is used",
                  kCategoryConfiguration);
      return;
    }
    field = text;
  };
  root("IdentityRoot", g.IdentityRoot);
  root("GraphRoot", g.GraphRoot);
  if (const auto ca = ini.Get(A, "CAFile"); ca && !TrimBlanksView(*ca).empty()) {
    g.CAFile = ExpandFullPath(TrimBlanksView(*ca), home);
  }
  g.FirstSyncDelay = FirstSyncDelayOf(ini, A);
}

void ReadDirectory(const IniFile& ini, DirectoryOptions& d, const fs::path& home) {
  // A missing key gives an empty text, so these fields are overwritten in every case; their
  // defaults are empty as well.
  const auto text = [&](std::string_view key) { return TrimBlanks(ini.Get(D, key).value_or("")); };
  d.Server = text("Server");
  d.BindUser = text("BindUser");
  // The full-path rule keeps an unset file name empty. The server-path rule would turn it into the
  // home folder, and the setting would no longer look unset.
  d.BindPasswordFile = ExpandFullPath(text("BindPasswordFile"), home);
  d.CAFile = ExpandFullPath(text("CAFile"), home);
  d.FirstSyncDelay = FirstSyncDelayOf(ini, D);
}

// Connections per web client address: a count up to a million, 0 for none; anything else the default.
int MaxConnectionsPerAddressOf(const IniFile& ini) {
  // Read from a default-constructed struct, so the default number is kept in one place.
  // Out-of-range counts are not clamped: -1 and 1000001 both give this fallback, while 0 is a
  // valid value.
  const int fallback = ServerOptions{}.MaxConnectionsPerAddress;
  const auto text = ini.Get("REST", "MaxConnectionsPerAddress");
  if (!text) return fallback;
  const auto value = TextToInt(TrimBlanksView(*text));
  return value && *value >= 0 && *value <= 1'000'000 ? static_cast<int>(*value) : fallback;
}

std::string HomeText(const fs::path& home) { return WithTrailingSeparator(home).string(); }

// Expands a native or stored path against the home folder, keeping a trailing separator.
std::string Expand(std::string_view value, const fs::path& home) {
  // Stored separators are converted first, so that the test for an absolute path and the join see
  // a native path. With the home folder /srv/kx, "Logs\" becomes /srv/kx/Logs/.
  const fs::path native = StoredToNative(value);
  const fs::path full = native.is_absolute() ? native : fs::path(HomeText(home)) / native;
  // Normalising works on the text alone: the path need not exist, and symbolic links are not
  // followed.
  std::string text = full.lexically_normal().string();
  if (text.size() > 1 && text.ends_with("/.")) text.pop_back();
  return text;
}

}  // namespace

ServerOptions DefaultServerOptions(const fs::path& home) {
  ServerOptions o;
  // The home folder is also what an empty server path reads as, so these defaults are saved as
  // empty values and survive a save and a load.
  o.SSLKeyFile = o.SSLCertFile = o.SSLCAFile = HomeText(home);
  o.SSLKeyFileREST = o.SSLCertFileREST = o.SSLCAFileREST = HomeText(home);
  o.StorageDir = ExpandServerPath("Data\\DB\\", home);
  o.LogFileFolder = ExpandFullPath("Logs\\", home);
  o.BackupsFolder = ExpandFullPath("Backups\\", home);
  o.Kerberos.Keytab = ExpandFullPath(kDefaultKeytabName, home);
  return o;
}

// Any int is passed on, even one that is no known language; LanguageRule narrows it when the
// settings are loaded. The function is noexcept, so an exception escaping it would end the
// process, which is why everything is caught.
int ReadActiveLanguage(const Registry& machine) noexcept {
  try {
    const auto text = machine.ReadString(kServerRegistryKey, "ActiveLanguage");
    if (!text) return 1;
    const auto value = TextToInt(*text);
    return value && *value >= std::numeric_limits<int>::min() && *value <= std::numeric_limits<int>::max()
               ? int(*value)
               : 1;
  } catch (...) {
    return 1;
  }
}

ServerOptions LoadServerSettings(const fs::path& home, const Registry& machine, ServerEventLog& log) {
  return LoadServerSettings(home, ReadActiveLanguage(machine), log);
}

ServerOptions LoadServerSettings(const fs::path& home, int default_language, ServerEventLog& log) {
  ServerOptions o = DefaultServerOptions(home);
  // Must come before the keys are read, because ReadKey falls back on the field's present value.
  o.Language = default_language;
  try {
    // If this throws, no key has been read yet, and the caller gets the defaults together with the
    // given language.
    const IniFile ini = IniFile::Load(home / kServerIniName);
    for (const std::string_view key : kReadOrder) ReadKey(ini, FindKey(key), o, home);
    // ReadKey has no event log, so the refused path is reported from here. At this point the field
    // still holds the default that the message quotes.
    const auto tool = ini.Get(L, "OpenSSLTool");
    if (tool && !IsAbsoluteProgramPath(*tool)) {
      log.Warning("kxserver.ini: OpenSSLTool must be an absolute path; \"" + o.OpenSSLTool + "\" is used",
                  kCategoryConfiguration);
    }
    // These readers run after the whole table. An exception in the loop above skips them all, and
    // their settings keep the defaults; one thrown here leaves the table's values in place.
    ReadKerberos(ini, o.Kerberos, home, log);
    ReadDirectory(ini, o.Directory, home);
    ReadGraph(ini, o.Graph, home, log);
    o.MaxConnectionsPerAddress = MaxConnectionsPerAddressOf(ini);
  } catch (const std::exception& e) {
    log.Error(std::string("Error loading settings: ") + e.what(), kCategoryConfiguration);
  }
  return o;
}

// A field not listed here keeps what the console's options carry. A new setting that is edited
// only in the file therefore needs a line here, or the file's value does not reach the result.
void TakeSettingsTheConsoleDoesNotHold(ServerOptions& options, const ServerOptions& from_file) {
  options.PortREST = from_file.PortREST;
  options.SSLMinVersionREST = from_file.SSLMinVersionREST;
  options.SSLMaxVersionREST = from_file.SSLMaxVersionREST;
  options.SysLogIPV = from_file.SysLogIPV;
  options.DebugMode = from_file.DebugMode;
  options.OpenSSLTool = from_file.OpenSSLTool;
  options.OpenSSLTimeout = from_file.OpenSSLTimeout;
  options.ClientId = from_file.ClientId;
  options.Graph = from_file.Graph;
  options.Kerberos = from_file.Kerberos;
  options.MaxConnectionsPerAddress = from_file.MaxConnectionsPerAddress;
  options.Directory = from_file.Directory;
}

bool SaveServerSettings(const ServerOptions& options, const fs::path& home) noexcept {
  try {
    const fs::path path = home / kServerIniName;
    // The existing file is loaded first because Set touches only the table's keys; starting from
    // an empty one would drop all other entries.
    IniFile ini = IniFile::Load(path);
    for (const auto& def : kKeys) ini.Set(def.section, def.key, WrittenValue(def, options, home));
    // Mode 0600 lets only the file's owner read and write it.
    ini.Save(path, 0600);
    return true;
  } catch (...) {
    // Catches everything because the function is noexcept. The caller learns of the failure from
    // the result alone; nothing is logged here.
    return false;
  }
}

std::string ExpandServerPath(std::string_view value, const fs::path& home) {
  if (value.empty()) return HomeText(home);
  return Expand(value, home);
}

std::string ExpandFullPath(std::string_view value, const fs::path& home) {
  if (value.empty()) return {};
  return Expand(value, home);
}

std::string StoredPath(std::string_view path, const fs::path& home) {
  const std::string base = HomeText(home);
  // The home folder matches with or without its trailing separator, and both forms are stored as
  // empty.
  if (path == base || std::string(path) + "/" == base) return {};
  // The base ends in a separator, so the match stops at a folder border: with the home folder
  // /srv/kx, the path /srv/kx2/a is kept whole, while /srv/kx/Logs/ is cut to Logs/ and stored
  // with a backslash.
  if (path.starts_with(base)) return NativeToStored(fs::path(std::string(path.substr(base.size()))));
  return std::string(path);
}

void ServerOptionsStore::Replace(ServerOptions options) {
  // Update holds the same lock from its copy to its publishing. Without it, a Replace in between
  // would be overwritten by the older copy. Readers that already hold a snapshot keep it
  // unchanged.
  std::lock_guard lock(writer_);
  current_.Store(std::make_shared<const ServerOptions>(std::move(options)));
}

}  // namespace kx
