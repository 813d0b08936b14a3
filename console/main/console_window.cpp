/*
 * Joins the console's parts into one window. Pages are registered without naming a window, while
 * dialogs go into the Dialogs member of one MainForm, so MakeConsoleWindow has to work in a fixed
 * order: pages, window, dialogs. The caller owns the window it gets back, and the ConsoleState it
 * passed in by reference has to outlive it.
 */
#include "console/main/console_window.h"

#include "console/accounts/group_properties.h"
#include "console/accounts/groups_page.h"
#include "console/accounts/user_properties.h"
#include "console/accounts/users_page.h"
#include "console/app/dashboard_page.h"
#include "console/databases/database_dialogs.h"
#include "console/databases/databases_page.h"
#include "console/directory/import_ad_wizard.h"
#include "console/directory/import_azure_wizard.h"
#include "console/permissions/permissions_page.h"
#include "console/server/alert_props.h"
#include "console/server/alerts_page.h"
#include "console/server/certificate_tools.h"
#include "console/server/local_policy_dialog.h"
#include "console/server/log_page.h"
#include "console/server/mirror_settings_dialog.h"
#include "console/server/report_dialog.h"
#include "console/server/server_options_dialog.h"
#include "console/server/server_policy_dialog.h"

namespace kx {

namespace {

// Runs on every MakeConsoleWindow call, so a second window in the same process registers the pages
// again.
void RegisterPages() {
  RegisterDashboardPage();
  RegisterDatabasesPage();
  RegisterPermissionsPage();
  RegisterUsersPage();
  RegisterGroupsPage();
  RegisterLogPage();
  RegisterAlertsPage();
}

// Fills the set of one window only; a further window needs its own call.
void RegisterDialogs(ConsoleDialogs& dialogs) {
  RegisterDatabaseDialogs(dialogs);
  RegisterLocalPolicyDialog(dialogs);
  RegisterPolicyDialog(dialogs);
  RegisterMirrorSettingsDialog(dialogs);
  RegisterCertificateToolsDialog(dialogs);
  RegisterUserDialogs(dialogs);
  RegisterGroupDialogs(dialogs);
  RegisterAlertDialogs(dialogs);
  RegisterServerOptionsDialog(dialogs);
  RegisterReportDialog(dialogs);
  RegisterImportADDialog(dialogs);
  RegisterImportAzureDialog(dialogs);
}

}  // namespace

std::unique_ptr<MainForm> MakeConsoleWindow(ConsoleState& state, const QString& settings_file) {
  // Before the window: it makes the root's page (the dashboard) while it is built.
  RegisterPages();
  // Dialogs belongs to the window, so it can be filled only once the window exists.
  auto form = std::make_unique<MainForm>(state, settings_file);
  RegisterDialogs(form->Dialogs);
  return form;
}

}  // namespace kx
