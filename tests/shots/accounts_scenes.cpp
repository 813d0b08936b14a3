// Scenes of console/accounts: the Users page of a server administrator with six kinds of account
// and its pop-up menu open on the chosen row.

#include <QMenu>
#include <QTreeView>

#include "console/accounts/users_page.h"
#include "console/app/main_form.h"
#include "console/main/console_window.h"
#include "console/session/console_state.h"
#include "core/model/user.h"
#include "tests/shots/scene.h"

namespace {

// Fills a console state from a table of six accounts, opens the Users section of a main window
// built on it, and pops up the menu on one user's row. UsersPage makes the window and
// OpenUsersMenu works on that same window, finding its row by the user name in the table. Both
// scenes use this pair of functions and differ in name and number.
struct Account {
  const char* id;
  const char* name;
  std::uint32_t auth;
  std::uint32_t roles;
  bool disabled;
  bool connected;
  const char* ads_path;
  const char* full_name;
  const char* email;
  const char* department;
};

std::unique_ptr<QWidget> UsersPage() {
  // Static, since the window built on it is returned and must not outlive it. A second call in the
  // same process meets the accounts of the first, which is why the user list is cleared before
  // filling.
  static kx::ConsoleState state;
  auto form = kx::MakeConsoleWindow(state);
  form->OnCheckConnection = [] { return true; };
  // A maximised or full-screen state would override the fixed size set next.
  form->setWindowState(Qt::WindowNoState);
  form->resize(1180, 640);
  state.LoggedIn = true;
  state.FServerAddress = "srv-vault.example.org";
  state.SetMyName("admin");
  state.FServerVersion = "16.0.7";
  state.Users.Clear();
  const Account accounts[] = {
      {"{A}", "admin", kx::kAuthModeOwn, kx::kRoleSuperAdmin, false, true, "", "Built-in administrator",
       "admin@example.org", "IT"},
      {"{B}", "bwalker", kx::kAuthModeOwn, kx::kRoleUserAdmin, false, true, "", "Barbara Walker",
       "b.walker@example.org", "Support"},
      {"{C}", "cmeyer", kx::kAuthModeOwn, 0, true, false, "", "Carl Meyer", "c.meyer@example.org", "Sales"},
      {"{D}", "dnovak", kx::kAuthModeWindowsAccount | kx::kAuthModeSingleSignOn, kx::kRoleDBAdmin, false, false,
       "LDAP://dc1.corp.example.org/CN=Dana Novak,OU=Staff,DC=corp,DC=example,DC=org", "Dana Novak",
       "d.novak@corp.example.org", "Finance"},
      {"{E}", "ewinter", kx::kAuthModeWindowsAccount, 0, false, false, "WinNT://WORKGROUP/ewinter", "Eva Winter", "",
       "Legal"},
      {"{F}", "fgarcia", kx::kAuthModeAzure, kx::kRoleLogReader, false, false, "", "Felix Garcia",
       "f.garcia@example.onmicrosoft.com", "IT"},
  };
  for (const Account& account : accounts) {
    kx::TKVLUserObject& user = state.Users.Add();
    user.SetID(account.id);
    user.SetName(account.name);
    user.SetAuthMode(account.auth);
    user.ServerRoles = account.roles;
    user.SetDisabled(account.disabled);
    user.SetAdsPath(account.ads_path);
    user.FullName = account.full_name;
    user.EMail = account.email;
    user.SetDepartment(account.department);
    // Separates the two Windows accounts by the start of their path: dnovak has an LDAP path and
    // gets a UPN, ewinter has a WinNT path and gets none. The method is tested as a bit because
    // dnovak combines two flags.
    if ((account.auth & kx::kAuthModeWindowsAccount) != 0 && account.ads_path[0] == 'L') {
      user.UPN = "dnovak@corp.example.org";
    }
    if ((account.auth & kx::kAuthModeAzure) != 0) user.AzureUPN = "f.garcia@example.onmicrosoft.com";
    if (account.connected) {
      // Reached for admin and bwalker only. The role comparison gives each its own address, and
      // only bwalker a database name.
      user.SetSession({true, account.roles == kx::kRoleSuperAdmin ? "10.0.4.21" : "10.0.7.113", true,
                       account.roles == kx::kRoleSuperAdmin ? "" : "Projects.kvbe"});
    }
  }
  state.FMyID = "{A}";
  state.SetRoles(true, true, true, true, true);
  // Accounts, own identifier and roles are all set before the navigation is built. The section
  // opened here becomes the active page that OpenUsersMenu looks for.
  form->BuildNavigation();
  form->OpenSection(kx::MainForm::secUsers);
  state.NotifyChanged();
  return form;
}

// The pop-up menu as a right click on the chosen row opens it.
void OpenUsersMenu(QWidget& window) {
  // The cast is unchecked, so this function may only be paired with a builder that returns a
  // MainForm, as UsersPage does.
  auto& form = static_cast<kx::MainForm&>(window);
  auto* page = qobject_cast<kx::TfrmUsers*>(form.ActivePage());
  if (page == nullptr) return;
  QTreeView& view = *page->vtUsers;
  // Column widths are settled first because the cell rectangle that places the menu depends on
  // them.
  for (int column = 0; column < view.model()->columnCount(); ++column) view.resizeColumnToContents(column);
  // bwalker: a user administrator, connected.
  QModelIndex chosen;
  for (int row = 0; row < view.model()->rowCount(); ++row) {
    if (view.model()->index(row, 0).data().toString() == "bwalker") chosen = view.model()->index(row, 0);
  }
  // Selects the whole row and makes it current before the menu is filled, as a click would.
  view.selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  page->FillUsersMenu(*page->pmUsers);
  // Clicked on the address, so that the menu leaves the names, methods, states and roles in sight.
  const QRect cell = view.visualRect(chosen.siblingAtColumn(5));
  // popup returns at once, where exec would wait until the menu closes. The rectangle is in
  // viewport coordinates, so the viewport does the mapping.
  page->pmUsers->popup(view.viewport()->mapToGlobal(cell.center()));
}

}  // namespace

KX_SCENE_SHOWN(users_page, 1, UsersPage, OpenUsersMenu);
KX_SCENE_SHOWN(users_page_de, 2, UsersPage, OpenUsersMenu);
