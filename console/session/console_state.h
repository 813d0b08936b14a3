#pragma once
// The console's shared state, read by the main window and every page: whether a session is up,
// the logged-in user's roles, and what the server last told about itself. One object, passed by
// reference, so that a test builds a window on a fresh state. Later parts of the session client
// add the caches here.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

#include "console/session/server_options.h"
#include "core/base/date_time.h"
#include "core/base/secure_string.h"
#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/item_collection.h"
#include "core/model/local_policy.h"
#include "core/model/policy.h"
#include "core/model/user.h"

namespace kx {

class ConsoleState : public QObject {
  Q_OBJECT

public:
  explicit ConsoleState(QObject* parent = nullptr);

  // The session.
  bool LoggedIn = false;
  // The roles of the logged-in user; a server administrator holds the other four too.
  bool RoleServerAdmin = false;
  bool RoleDBAdmin = false;
  bool RoleUserAdmin = false;
  bool RoleADOperator = false;
  bool RoleLogReader = false;

  // The server's information.
  QString FServerVersion;  // "Not available" until the server sent one
  int FActiveUsers = 0;
  int FTotalUsers = 0;
  QString FServerID;
  QString FServerAddress;
  int FServerPort = 0;
  bool FPaused = false;
  int FFilesCount = 0;
  TDateTime FStartedAt = 0;
  QStringList FWarningsList;  // name=value lines
  QString FMyName;            // the logged-in user's name, protected (MyName() gives it)
  QString FMyID;              // the logged-in user's id, from the log-in answer

  // The code dialog may offer "Trust this computer" (the server's last status-21 answer).
  bool TrustAllowed = false;
  // The server's current log file.
  QString LogFileName;
  // The server's mirror settings as last received (the server's own default ports until then).
  static constexpr int kDefaultMirrorPort = 25016;
  QString MirrorStatus;
  int MirrorRole = 0;
  QString PrincipalAddress;
  int PrincipalPort = kDefaultMirrorPort;
  QString MirrorAddress;
  int MirrorPort = kDefaultMirrorPort;
  // The server's users as last listed (empty for a user the server lists none to). The collection
  // holds them by shared ownership, so a page or dialog that keeps one outlives a reload.
  TKVLItemCollection<TKVLUserObject> Users;
  // The other administered objects as last listed, held the same way.
  TKVLGroupObjects Groups;
  TKVLFileObjects Databases;
  TKVLAlertObjects Alerts;
  TKVLPolicyObjects Policies;  // the server's default policy, item 0
  TAzureTenants AzureTenants;
  // The tenant tokens this console got from the identity platform during the session (the server
  // sends placeholders only), by tenant id in upper case; wiped when dropped.
  struct TenantTokens {
    SecureString access, refresh;
  };
  std::map<std::string, TenantTokens> FTenantTokens;
  // The client policy the server last sent for this computer's user; a fresh one per session.
  std::unique_ptr<TPolicyContainer> PolicyContainer;
  // The server's options as last fetched (the defaults until then), for the server-settings
  // dialog and the documents sent back.
  ServerOptionsCopy Options;

  // The first cached object whose id equals id ignoring case, else nullptr.
  TKVLUserObject* FindUserByID(const QString& id) const;
  TKVLGroupObject* FindGroupByID(const QString& id) const;
  TKVLFileObject* FindDatabaseByID(const QString& id) const;
  // The users first, then the groups.
  TKVLItem* FindUserOrGroupByID(const QString& id) const;
  // The name of that user or group, or "<Undefined>".
  QString UserOrGroupName(const QString& id) const;

  // The keys of the databases that have their own password, by database id (ignoring case): the
  // upper-case hex text of the derived key, empty when none is known. Keys are wiped when dropped.
  QString OpenDatabaseKey(const QString& id) const;
  void SetOpenDatabaseKey(const QString& id, const QString& key_hex);
  void ForgetOpenDatabaseKey(const QString& id);
  void ForgetOpenDatabaseKeys() { FOpenDatabases.clear(); }
  std::size_t OpenDatabaseKeyCount() const { return FOpenDatabases.size(); }

  // What the last update check found, for the dashboard.
  QString UpdateStatusText;

  // The dashboard's log-in card: the last server address and port typed there. The port is the
  // card's own, never the server option that "Server settings" sends.
  QString LoginServer;
  int LoginPort = 25016;

  // The logged-in user's name, kept protected in memory.
  void SetMyName(const QString& name);
  QString MyName() const;

  // Sets the role flags; a server administrator implies the others.
  void SetRoles(bool server_admin, bool db_admin, bool user_admin, bool ad_operator, bool log_reader);
  // Ends the session's state: logged out, no roles, the server information, every cache, the
  // database keys, the log file and the mirror settings forgotten, the options back to their
  // defaults.
  void ClearSession();
  // The server version while logged in, else empty (the About box shows nothing then).
  QString SessionServerVersion() const { return LoggedIn ? FServerVersion : QString(); }

  // Tells the listeners (the main window's enabling, the navigation) that something changed.
  void NotifyChanged() { emit Changed(); }

signals:
  void Changed();

private:
  std::map<std::string, SecureString> FOpenDatabases;  // key: the id in upper case
};

}  // namespace kx
