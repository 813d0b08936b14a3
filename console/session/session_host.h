#pragma once
// What the session client needs of the main window: the pages' lists, the navigation, the
// status and the actions. The main window implements it; tests record the calls. The loaders of
// the caches that later parts of the console add are no-ops here until their pages exist.

#include <QString>
#include <string>

#include "core/base/xml_node.h"

class QWidget;

namespace kx {

struct TCSDataPacket;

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

  // The caches of the other administration areas; their pages fill them.
  virtual void LoadServerOptions(const XmlNode& /*root*/) {}
  virtual void LoadPasswordFilesList(const XmlNode& /*root*/) {}
  virtual void LoadGroupsList(const XmlNode& /*root*/) {}
  virtual void LoadAlertsList(const XmlNode& /*root*/) {}
  virtual void LoadAzureTenants(const XmlNode& /*root*/) {}
  virtual void LoadPoliciesList(const XmlNode& /*root*/) {}
  // The client policy's settings stream (not empty).
  virtual void LoadClientPolicy(const std::string& /*data*/) {}
  // The database selected on the Databases page, whose entries the permissions page shows.
  virtual QString SelectedDatabaseID() const { return {}; }
  // Empties the caches that the other areas hold.
  virtual void ClearCaches() {}
};

}  // namespace kx
