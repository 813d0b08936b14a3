#include "console/session/console_state.h"

#include "core/storage/crypto/protected_string.h"

namespace kx {

ConsoleState::ConsoleState(QObject* parent) : QObject(parent) { ClearSession(); }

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
  PrincipalPort = 0;
  MirrorAddress.clear();
  MirrorPort = 0;
  Users.Clear();
}

}  // namespace kx
