/*
 * Keeps what the console knows of the current session and returns it to a blank state when the
 * session ends. ClearSession defines that blank state and the constructor runs it too, so a new
 * object and a logged-out one hold the same session values. The lookups search the cached
 * collections, while database keys sit in a map under upper-cased ids.
 */
#include "console/session/console_state.h"

#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/storage/crypto/protected_string.h"

namespace kx {

ConsoleState::ConsoleState(QObject* parent) : QObject(parent) { ClearSession(); }

// Replaces all five flags at once, so a role not passed here is lost even if it was held before.
void ConsoleState::SetRoles(bool server_admin, bool db_admin, bool user_admin, bool ad_operator, bool log_reader) {
  RoleServerAdmin = server_admin;
  RoleDBAdmin = server_admin || db_admin;
  RoleUserAdmin = server_admin || user_admin;
  RoleADOperator = server_admin || ad_operator;
  RoleLogReader = server_admin || log_reader;
}

void ConsoleState::SetMyName(const QString& name) {
  FMyName = QString::fromStdString(ProtectString(name.toStdString()));
}

QString ConsoleState::MyName() const { return QString::fromStdString(UnprotectString(FMyName.toStdString())); }

// Emits no signal, so listeners learn of the change only through NotifyChanged. The log-in card's
// server and port and the update status text are not session data and keep their values.
void ConsoleState::ClearSession() {
  LoggedIn = false;
  SetRoles(false, false, false, false, false);
  FServerVersion = tr("Not available");
  FActiveUsers = 0;
  FTotalUsers = 0;
  FServerID.clear();
  FServerAddress.clear();
  FServerPort = 0;
  FPaused = false;
  FFilesCount = 0;
  FStartedAt = 0;
  FWarningsList.clear();
  FMyName.clear();
  FMyID.clear();
  TrustAllowed = false;
  LogFileName.clear();
  MirrorStatus.clear();
  MirrorRole = 0;
  PrincipalAddress.clear();
  PrincipalPort = kDefaultMirrorPort;
  MirrorAddress.clear();
  MirrorPort = kDefaultMirrorPort;
  Users.Clear();
  Groups.Clear();
  Databases.Clear();
  Alerts.Clear();
  Policies.Clear();
  AzureTenants.Clear();
  FTenantTokens.clear();
  // Destroys the previous container, so a raw pointer to it must not be kept across this call.
  PolicyContainer = std::make_unique<TPolicyContainer>();
  PolicyContainer->Active = true;
  FOpenDatabases.clear();
  Options.Reset();
}

TKVLUserObject* ConsoleState::FindUserByID(const QString& id) const { return Users.FindByID(id.toStdString()); }

TKVLGroupObject* ConsoleState::FindGroupByID(const QString& id) const { return Groups.FindByID(id.toStdString()); }

TKVLFileObject* ConsoleState::FindDatabaseByID(const QString& id) const {
  return Databases.FindByID(id.toStdString());
}

TKVLItem* ConsoleState::FindUserOrGroupByID(const QString& id) const {
  if (TKVLItem* user = FindUserByID(id)) return user;
  return FindGroupByID(id);
}

QString ConsoleState::UserOrGroupName(const QString& id) const {
  // An item found with an empty name gives an empty text; the fallback is for unknown ids only.
  if (const TKVLItem* item = FindUserOrGroupByID(id)) return QString::fromStdString(item->Name());
  return tr("<Undefined>");
}

QString ConsoleState::OpenDatabaseKey(const QString& id) const {
  const auto it = FOpenDatabases.find(AsciiUpper(id.toStdString()));
  return it == FOpenDatabases.end() ? QString() : QString::fromUtf8(it->second.data(), it->second.size());
}

// Replaces any key already held for the id, whatever its case: "{ab-1}" and "{AB-1}" share one
// entry.
void ConsoleState::SetOpenDatabaseKey(const QString& id, const QString& key_hex) {
  QByteArray bytes = key_hex.toUtf8();
  FOpenDatabases[AsciiUpper(id.toStdString())] = SecureString(std::string_view(bytes.constData(), bytes.size()));
  // The view above points into this buffer, so it can be zeroed only after the SecureString is
  // built.
  SecureZero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void ConsoleState::ForgetOpenDatabaseKey(const QString& id) { FOpenDatabases.erase(AsciiUpper(id.toStdString())); }

}  // namespace kx
