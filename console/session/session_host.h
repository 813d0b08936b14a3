#pragma once
// What the session client needs of the main window: the pages' lists, the navigation, the
// status and the actions. The main window implements it; tests record the calls. The caches
// themselves are the session's (console_state.h), filled by its loaders.

#include <QString>
#include <string>

#include "core/base/xml_node.h"

class QWidget;

namespace kx {

class SessionHost {
public:
  // The pages by their navigation section (the main window's numbering).
  enum Page {
    pgDashboard = -1,
    pgDatabases = 0,
    pgUsers = 1,
    pgGroups = 2,
    pgLog = 3,
    pgNotifications = 4,
    pgPermissions = 6
  };

  virtual ~SessionHost() = default;

  // The window a request's wait gates and that the session's dialogs belong to.
  virtual QWidget* SessionWindow() = 0;
  // Every action's enabled state from the session and the roles.
  virtual void UpdateActions() = 0;
  // The Log In / Log Out button and the dashboard's status.
  virtual void RefreshStatus() = 0;
  // The navigation tree from the session and the roles.
  virtual void BuildNavigation() = 0;
  // The page of a section, when it exists, empties its list, or fills it from the caches.
  virtual void ClearPageList(int page) = 0;
  virtual void PopulatePageList(int page) = 0;
  // The dashboard, when it exists, shows the server information anew.
  virtual void UpdateDashboardStatus() = 0;
  // Not 0 while a run of commands (an import, a multiple delete) refreshes the lists itself.
  virtual int RefreshTag() const = 0;
  // The update check that follows a full fetch.
  virtual void StartUpdateTimer() {}

  // The database selected on the Databases page, whose entries the permissions page shows.
  virtual QString SelectedDatabaseID() const { return {}; }
};

}  // namespace kx
