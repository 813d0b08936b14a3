// kx_admin: the administration console. One runs per user; a second start ends at once, silently.

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "console/accounts/group_properties.h"
#include "console/accounts/groups_page.h"
#include "console/accounts/user_properties.h"
#include "console/accounts/users_page.h"
#include "console/app/console_instance.h"
#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/base/console_deployment.h"
#include "console/base/console_utilities.h"
#include "console/base/language_switch.h"
#include "console/base/program_options.h"
#include "console/base/shortcut_names.h"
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
#include "console/session/console_state.h"

// Sets the console up in a fixed order: the single-instance check, the application object, options
// and keys, the language, the pages, the main window with its dialogs and then the event loop.
// Returns 0 for a second start, 1 when the server's keys cannot be loaded and otherwise the event
// loop's result.
int main(int argc, char** argv) {
  // Held until main returns. It is taken before the application object exists, so a second start
  // ends without any window.
  const auto instance = kx::AcquireConsoleInstance();
  if (!instance) return 0;
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setApplicationName(QStringLiteral("kx_admin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kelvane Server Manager 16"));
  kx::LoadProgramOptions();
  // The server's keys, when its administrator changed them: without them no connection works.
  try {
    // Comes after the QApplication, as the message box for a failure needs one.
    kx::LoadConsoleDeployment();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(e.what()));
    return 1;
  }
  kx::GetAppDataFolder();
  // Before the first window, so that its menus name their keys in the console's language.
  const kx::ShortcutNames shortcut_names;
  kx::LanguageSwitch::Instance().Apply(kx::g_ActiveLanguage);
  // The pages are registered before the main window is built, the dialogs after it, as they are
  // filled into its Dialogs.
  kx::RegisterDashboardPage();
  kx::RegisterDatabasesPage();
  kx::RegisterPermissionsPage();
  kx::RegisterUsersPage();
  kx::RegisterGroupsPage();
  kx::RegisterLogPage();
  kx::RegisterAlertsPage();
  // Declared before the form, which works on it, so the state is destroyed after the form.
  kx::ConsoleState state;
  kx::MainForm form(state);
  // MainCommands tests a dialog's function before calling it, so a dialog left out here makes its
  // command there do nothing.
  kx::RegisterDatabaseDialogs(form.Dialogs);
  kx::RegisterLocalPolicyDialog(form.Dialogs);
  kx::RegisterPolicyDialog(form.Dialogs);
  kx::RegisterMirrorSettingsDialog(form.Dialogs);
  kx::RegisterCertificateToolsDialog(form.Dialogs);
  kx::RegisterUserDialogs(form.Dialogs);
  kx::RegisterGroupDialogs(form.Dialogs);
  kx::RegisterAlertDialogs(form.Dialogs);
  kx::RegisterServerOptionsDialog(form.Dialogs);
  kx::RegisterReportDialog(form.Dialogs);
  kx::RegisterImportADDialog(form.Dialogs);
  kx::RegisterImportAzureDialog(form.Dialogs);
  form.show();
  return QApplication::exec();
}
