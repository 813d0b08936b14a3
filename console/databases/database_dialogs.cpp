/*
 * Connects the main window's commands to the real dialogs by filling the callbacks in
 * ConsoleDialogs. Each lambda passes its arguments on unchanged and returns the dialog's own
 * result. They capture nothing, so the callbacks stay usable after the registration returns.
 */
#include "console/databases/database_dialogs.h"

#include "console/app/console_dialogs.h"
#include "console/databases/add_database.h"
#include "console/databases/assign_database_dialog.h"
#include "console/databases/file_properties.h"

namespace kx {

void RegisterDatabaseDialogs(ConsoleDialogs& dialogs) {
  dialogs.ShowAddFile = [](QWidget* parent, const TKVLFileObjects& databases, AddFileChoice& choice) {
    return ShowAddFile(parent, databases, choice);
  };
  dialogs.ShowFileProps = [](QWidget* parent, SessionClient& session, std::shared_ptr<TKVLFileObject>& database) {
    return ShowFileProps(parent, session, database);
  };
  dialogs.ShowAssignFile = [](QWidget* parent, SessionClient& session,
                              const std::vector<std::shared_ptr<TKVLItem>>& users_or_groups) {
    return ShowAssignFile(parent, session, users_or_groups);
  };
}

}  // namespace kx
