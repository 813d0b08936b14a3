#pragma once
// The dialogs that the main window's commands open. Each lives in a library above this one, so the
// console's program puts them in place when it builds the window (each library has a function
// that fills its own); tests put doubles in their place. A command whose dialog is missing stays
// disabled. Every dialog edits what it is given and sends nothing unless its own text says so;
// True means OK.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/secure_string.h"

class QWidget;

namespace kx {

class SessionClient;
class TKVLAlertObject;
class TKVLFileObject;
class TKVLFileObjects;
class TKVLGroupObject;
class TKVLItem;
class TKVLPolicyObject;
class TKVLUserObject;
class TPolicyContainer;

// What the add-database dialog returns. The password matters only for an existing file, the
// comments only for a new database.
struct AddFileChoice {
  bool create_new = false;
  QString file_name;  // the existing file's path as typed, or the new name trimmed
  SecureString password;
  QString comments;
};

// The collection a report is made of.
enum class ReportSource { Databases, Users };

struct ConsoleDialogs {
  // Databases.
  std::function<bool(QWidget* parent, const TKVLFileObjects& databases, AddFileChoice& choice)> ShowAddFile;
  // Edits the database in place (its copy); the command sends it.
  std::function<bool(QWidget* parent, SessionClient& session, std::shared_ptr<TKVLFileObject>& database)>
      ShowFileProps;

  // Users and groups. A new object when adding_new. members_changed: the group's member list was
  // edited (then it is sent).
  std::function<bool(QWidget* parent, SessionClient& session, TKVLUserObject& user, bool adding_new)>
      ShowUserProps;
  std::function<bool(QWidget* parent, SessionClient& session,
                     const std::vector<std::shared_ptr<TKVLUserObject>>& users)>
      ShowUserPropsMultiple;
  std::function<bool(QWidget* parent, SessionClient& session, TKVLGroupObject& group, bool adding_new,
                     bool& members_changed)>
      ShowGroupProps;
  // Sends its own requests and fetches the databases list again after its run, whatever its
  // result; True: every request was answered OK.
  std::function<bool(QWidget* parent, SessionClient& session,
                     const std::vector<std::shared_ptr<TKVLItem>>& users_or_groups)>
      ShowAssignFile;

  // Notifications.
  std::function<bool(QWidget* parent, SessionClient& session, TKVLAlertObject& alert, bool adding_new)>
      ShowAlertProps;

  // The server. Server settings and the certificate wizard edit the session state's options copy;
  // restart / new_settings tell whether the change needs a restart or made new certificate
  // settings. The mirror dialog edits the state's mirror settings.
  std::function<bool(QWidget* parent, SessionClient& session, bool& restart)> ShowServerOptions;
  std::function<bool(QWidget* parent, SessionClient& session, bool& new_settings)> ShowCertificateTools;
  std::function<bool(QWidget* parent, SessionClient& session, TKVLPolicyObject& policy)> ShowPolicy;
  std::function<bool(QWidget* parent, SessionClient& session, TPolicyContainer& container)> ShowLocalPolicy;
  std::function<bool(QWidget* parent, SessionClient& session)> ShowMirrorSettings;

  // Directory imports: True after a synchronisation ran (the lists are then reloaded).
  std::function<bool(QWidget* parent, SessionClient& session)> ShowImportAD;
  std::function<bool(QWidget* parent, SessionClient& session)> ShowImportAzure;

  // Reports on the cached collection.
  std::function<void(QWidget* parent, SessionClient& session, ReportSource source)> ShowReport;
};

}  // namespace kx
