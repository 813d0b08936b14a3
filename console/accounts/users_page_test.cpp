// The Users page on a window whose session is pretended: cell texts and colours, the status
// line, the filter, which commands a caller may run (roles, mirror, selection, rows beyond the
// caller's roles), the recent e-mail list, and the reselection after a refill.

#include "console/accounts/users_page.h"

#include <QAction>
#include <QColor>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "console/widgets/filter_edit.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// The values are passed as column numbers to the model's index(), so they must keep the order of
// the page's columns. A column added in the middle of the page shifts the later ones, and the
// checks would then read the wrong cells.
enum : int { colAccount, colAuthentication, colUPN, colState, colRoles, colAddress, colFullName, colEmail };

// Tests fill this by position and leave out trailing fields, so the order of the fields is part of
// every test table. In {"{5}", "off", 0, kAuthModeOwn, true} the last value is disabled; a new
// field belongs at the end.
struct Row {
  const char* id;
  const char* name;
  std::uint32_t roles = 0;
  std::uint32_t auth = kAuthModeOwn;
  bool disabled = false;
  bool connected = false;
  // Texts default to "" and not null, because the constructor below hands these pointers to the
  // user object without checking them.
  const char* ads_path = "";
  const char* email = "";
  const char* department = "";
};

// A window logged in as the first row's user, the users cached, and the page on it.
struct PageOnWindow {
  // The order matters for destruction, which runs backwards: the page goes before the window it
  // refers to, the window before the state it was built on, and the temporary folder with the
  // settings path last.
  QTemporaryDir home;
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<TfrmUsers> page;

  // Needs at least one row, since the first one becomes the logged-in user. The login, roles and
  // users are put in place before the navigation and the page are built.
  explicit PageOnWindow(const std::vector<Row>& rows, int mirror_role = 0) {
    form = std::make_unique<MainForm>(state, home.filePath("user.ini"));
    form->OnCheckConnection = [] { return true; };
    // These doubles never show anything and report false. Their presence is what counts: New,
    // Properties and Assign database stay disabled while their dialog is unset, which would spoil
    // the flags in EnablingTable.
    form->Dialogs.ShowUserProps = [](QWidget*, SessionClient&, TKVLUserObject&, bool) { return false; };
    form->Dialogs.ShowUserPropsMultiple = [](QWidget*, SessionClient&,
                                             const std::vector<std::shared_ptr<TKVLUserObject>>&) { return false; };
    form->Dialogs.ShowAssignFile = [](QWidget*, SessionClient&, const std::vector<std::shared_ptr<TKVLItem>>&) {
      return false;
    };
    state.LoggedIn = true;
    state.MirrorRole = mirror_role;
    for (const Row& row : rows) {
      TKVLUserObject& user = state.Users.Add();
      user.SetID(row.id);
      user.SetName(row.name);
      user.ServerRoles = row.roles;
      user.SetAuthMode(row.auth);
      user.SetDisabled(row.disabled);
      user.SetConnected(row.connected);
      user.SetAdsPath(row.ads_path);
      user.EMail = row.email;
      user.SetDepartment(row.department);
    }
    // The session gets its ID and its role flags from the same entry of the list, so a check by
    // that entry and a check by the session's flags start from the same roles.
    const TKVLUserObject& me = *state.Users.Shared(0);
    state.FMyID = QString::fromStdString(me.ID());
    state.SetRoles(me.RoleServerAdmin(), me.RoleDBAdmin(), me.RoleUserAdmin(), me.RoleADOperator(), me.RoleLogReader());
    form->BuildNavigation();
    page = std::make_unique<TfrmUsers>(*form);
    page->PopulateList();
  }

  // Searches the view's model, so the row is a position after sorting and filtering, and -1 means
  // the name is not displayed, even if the user is still in the state.
  int RowOf(const QString& name) const {
    const QAbstractItemModel& model = *page->vtUsers->model();
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row, colAccount).data().toString() == name) return row;
    }
    return -1;
  }
  // A name that is not displayed gives row -1, hence an invalid index and an invalid QVariant,
  // which reads as an empty string.
  QVariant Cell(const QString& name, int column, int role = Qt::DisplayRole) const {
    return page->vtUsers->model()->index(RowOf(name), column).data(role);
  }
  QStringList Names() const {
    QStringList names;
    for (int row = 0; row < page->vtUsers->model()->rowCount(); ++row) {
      names << page->vtUsers->model()->index(row, colAccount).data().toString();
    }
    return names;
  }
  // Makes exactly these rows the selection.
  void Select(const QStringList& names) {
    QItemSelectionModel& selection = *page->vtUsers->selectionModel();
    selection.clearSelection();
    for (const QString& name : names) {
      // Column 0 stands for the user, and the Rows flag extends the selection across the row.
      // Select without Clear adds to what the earlier names selected.
      selection.select(page->vtUsers->model()->index(RowOf(name), 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Brings the actions up to date with the finished selection, also when names is empty, so that
    // Enabled() can be read straight afterwards.
    page->ArrangeButtons();
  }
  // One digit per action, in the order of the fields of UserCommands. "000001100" means that
  // Assign database and Select all are enabled and the other seven are not.
  QString Enabled() const {
    QString flags;
    for (const QAction* action :
         {page->acUserAdd, page->acUserEdit, page->acUserDelete, page->acUserDuplicate, page->acUserDisconnect,
          page->acUserAssign, page->acUserSelectAll, page->acUserReset2FA, page->acUserSynchronize}) {
      flags += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return flags;
  }
};

}  // namespace

// Each test builds its own window, so the tests share nothing but the global list of recent
// addresses. Qt Test calls the private slots by itself and runs EnablingTable once for each row
// from EnablingTable_data.
class UsersPageTest : public QObject {
  Q_OBJECT

private slots:
  // Filling the page can add to this global list, so it is emptied around each test and each data
  // row; otherwise addresses from one test would show up in the next.
  void init() { g_RecentEMails.clear(); }
  void cleanup() { g_RecentEMails.clear(); }

  // The first rule that applies gives the colour: disabled before connected before a WinNT path.
  void ColoursAndStateFollowTheirPrecedence() {
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin},
                         {"{1}", "both", 0, kAuthModeOwn, true, true, "WinNT://CORP/both"},
                         {"{2}", "online", 0, kAuthModeOwn, false, true, "WinNT://CORP/online"},
                         {"{3}", "winnt", 0, kAuthModeWindowsAccount, false, false, "winnt://CORP/winnt"},
                         {"{4}", "ldap", 0, kAuthModeWindowsAccount, false, false, "LDAP://dc/CN=ldap"},
                         {"{5}", "off", 0, kAuthModeOwn, true}});
    // State and colour rank differently: "both" is disabled and connected, gets the gray of a
    // disabled user, yet its state reads Connected.
    QCOMPARE(window.Cell("both", colAccount, Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
    QCOMPARE(window.Cell("both", colState).toString(), QString("Connected"));
    QCOMPARE(window.Cell("online", colEmail, Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 128));
    QCOMPARE(window.Cell("winnt", colRoles, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    // An LDAP path sets no colour; the invalid value leaves the view to its default text colour.
    QVERIFY(!window.Cell("ldap", colAccount, Qt::ForegroundRole).isValid());
    QCOMPARE(window.Cell("off", colState).toString(), QString("Disabled"));
    QCOMPARE(window.Cell("ldap", colState).toString(), QString("Enabled"));
  }

  void AuthenticationAndPrincipalNameTexts() {
    // Three bits are set but two names are expected: the single sign-on bit adds nothing to
    // "Standard, AD DS".
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin},
                         {"{1}", "mixed", 0, kAuthModeOwn | kAuthModeWindowsAccount | kAuthModeSingleSignOn},
                         {"{2}", "cloud", 0, kAuthModeAzure}});
    // "cloud" gets both principal names, so the check shows that the Azure one is displayed. The
    // fields change after the page was filled, hence the second PopulateList.
    window.state.Users.FindByName("cloud")->UPN = "old@corp.local";
    window.state.Users.FindByName("cloud")->AzureUPN = "cloud@corp.onmicrosoft.com";
    window.state.Users.FindByName("mixed")->UPN = "mixed@corp.local";
    window.page->PopulateList();
    QCOMPARE(window.Cell("mixed", colAuthentication).toString(), QString("Standard, AD DS"));
    QCOMPARE(window.Cell("cloud", colAuthentication).toString(), QString("Azure AD"));
    QCOMPARE(window.Cell("cloud", colUPN).toString(), QString("cloud@corp.onmicrosoft.com"));
    QCOMPARE(window.Cell("mixed", colUPN).toString(), QString("mixed@corp.local"));
    QCOMPARE(window.Cell("admin", colRoles).toString(), QString("Super Administrator"));
  }

  // The filter looks at the name, the full name and the e-mail address, not the department.
  void FilterAndStatusLine() {
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin},
                         {"{1}", "ann", 0, kAuthModeOwn, false, false, "", "ann@finance.example"},
                         {"{2}", "bob", 0, kAuthModeOwn, false, false, "", "bob@example.org", "Finance"}});
    QCOMPARE(window.page->lblStatus->toolTip(), QString("All users | 3 total"));
    window.page->edtSearch->setText("FINANCE");
    window.page->edtSearch->Flush();
    QCOMPARE(window.Names(), QStringList{"ann"});
    QCOMPARE(window.page->lblStatus->toolTip(), QString("Filtered users | 1 of 3 total"));
    // No match is not the same as no users: the line still counts 0 of 3 and does not say "No
    // registered users".
    window.page->edtSearch->setText("nobody");
    window.page->edtSearch->Flush();
    QCOMPARE(window.Names(), QStringList());
    QCOMPARE(window.page->lblStatus->toolTip(), QString("Filtered users | 0 of 3 total"));
  }

  void AnEmptyListSaysSo() {
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin}});
    window.state.Users.Clear();
    window.page->PopulateList();
    QCOMPARE(window.page->lblStatus->toolTip(), QString("No registered users"));
    QVERIFY(!window.page->acUserSelectAll->isEnabled());
  }

  // Flags in the order New, Properties, Delete, Duplicate, Disconnect, Assign, Select all,
  // Reset 2FA, Synchronize.
  void EnablingTable_data() {
    // Names and types must agree with the QFETCH lines in EnablingTable. Qt Test turns the string
    // literals of the last column into QString.
    QTest::addColumn<std::uint32_t>("roles");
    QTest::addColumn<int>("mirror");
    QTest::addColumn<QStringList>("selection");
    QTest::addColumn<QString>("enabled");
    const std::uint32_t sa = kRoleServerAdmin, ua = kRoleUserAdmin, ad = kRoleADOperator, da = kRoleDBAdmin;
    QTest::newRow("SA, nothing selected") << sa << 0 << QStringList{} << "100000100";
    QTest::newRow("SA, one") << sa << 0 << QStringList{"plain"} << "111111111";
    // Differs from the row above in the fourth digit: Duplicate takes exactly one user.
    QTest::newRow("SA, two") << sa << 0 << QStringList{"plain", "dba"} << "111011111";
    // Delete and Reset 2FA go off because a server administrator may not manage a super
    // administrator; the other commands do not depend on that.
    QTest::newRow("SA, the super administrator") << sa << 0 << QStringList{"super"} << "110111101";
    QTest::newRow("SA, mirror") << sa << 2 << QStringList{"plain"} << "010010100";
    QTest::newRow("UA, one") << ua << 0 << QStringList{"plain"} << "111010110";
    QTest::newRow("UA, beyond its roles") << ua << 0 << QStringList{"dba"} << "110010100";
    // One user beyond the caller's roles is enough to block Delete and Reset 2FA for the whole
    // selection, although "plain" alone would allow them.
    QTest::newRow("UA, one of two beyond") << ua << 0 << QStringList{"plain", "dba"} << "110010100";
    QTest::newRow("UA, mirror") << ua << 2 << QStringList{"plain"} << "010010100";
    // The operator role adds the last digit, Synchronize, to what a user administrator has.
    QTest::newRow("UA+AD, one") << (ua | ad) << 0 << QStringList{"plain"} << "111010111";
    QTest::newRow("UA+AD, mirror") << (ua | ad) << 2 << QStringList{"plain"} << "010010100";
    QTest::newRow("DA, one") << da << 0 << QStringList{"plain"} << "000001100";
    QTest::newRow("AD, one") << ad << 0 << QStringList{"plain"} << "000000101";
  }
  void EnablingTable() {
    QFETCH(std::uint32_t, roles);
    QFETCH(int, mirror);
    QFETCH(QStringList, selection);
    QFETCH(QString, enabled);
    // "plain" holds no roles, "dba" is beyond a user administrator but not a server administrator,
    // and "super" is beyond both.
    PageOnWindow window(
        {{"{me}", "me", roles}, {"{1}", "plain"}, {"{2}", "dba", kRoleDBAdmin}, {"{3}", "super", kRoleSuperAdmin}},
        mirror);
    window.Select(selection);
    QCOMPARE(window.Enabled(), enabled);
  }

  // Without the properties dialog New and Properties stay off.
  void DialogCommandsNeedTheirDialogs() {
    PageOnWindow window({{"{me}", "admin", kRoleServerAdmin}, {"{1}", "plain"}});
    // The page already exists, so clearing the dialogs alone changes no action; the ArrangeButtons
    // call inside Select makes it look again.
    window.form->Dialogs.ShowUserProps = nullptr;
    window.form->Dialogs.ShowUserPropsMultiple = nullptr;
    window.form->Dialogs.ShowAssignFile = nullptr;
    window.Select({"plain"});
    QVERIFY(!window.page->acUserAdd->isEnabled());
    QVERIFY(!window.page->acUserEdit->isEnabled());
    QVERIFY(!window.page->acUserAssign->isEnabled());
    QVERIFY(window.page->acUserDelete->isEnabled());
  }

  // The pop-up menu: enabled commands only, Duplicate among them, three groups.
  void PopupMenuShowsTheEnabledCommandsInGroups() {
    PageOnWindow window({{"{me}", "admin", kRoleServerAdmin}, {"{1}", "plain"}});
    window.Select({"plain"});
    QMenu menu;
    window.page->FillUsersMenu(menu);
    QStringList texts;
    // Separators become "-", so one list checks the commands, their order and the groups. The
    // menu's order is its own: Synchronize stands before Assign database, unlike in Enabled().
    for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? "-" : action->text());
    QCOMPARE(texts, (QStringList{"New user", "Properties", "Delete", "Duplicate", "-", "Disconnect", "Synchronize",
                                 "Assign database", "Reset 2FA", "-", "Select all"}));
  }

  // Administrators' valid addresses join the recent list once; others' and bad ones do not.
  void AdministratorsEMailsJoinTheRecentList() {
    g_RecentEMails = {"Known@example.org"};
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin, kAuthModeOwn, false, false, "", "root@example.org"},
                         {"{1}", "sa", kRoleServerAdmin, kAuthModeOwn, false, false, "", "known@example.org"},
                         {"{2}", "sa2", kRoleServerAdmin, kAuthModeOwn, false, false, "", "not an address"},
                         {"{3}", "ua", kRoleUserAdmin, kAuthModeOwn, false, false, "", "ua@example.org"},
                         {"{4}", "sa3", kRoleServerAdmin, kAuthModeOwn, false, false, "", "sa3@example.org"}});
    window.page->PopulateList();
    QCOMPARE(g_RecentEMails, (QStringList{"Known@example.org", "root@example.org", "sa3@example.org"}));
  }

  // A refill selects the remembered user again, or the first row when it is gone.
  void ARefillReselectsTheLastUser() {
    PageOnWindow window({{"{me}", "admin", kRoleSuperAdmin}, {"{1}", "bob"}, {"{2}", "carol"}});
    // Making carol current is what the page remembers; the refill then has to find her again by
    // user, not by row.
    window.page->vtUsers->setCurrentIndex(window.page->vtUsers->model()->index(window.RowOf("carol"), 0));
    window.page->PopulateList();
    QCOMPARE(window.page->SelectedUsers().size(), std::size_t(1));
    QCOMPARE(window.page->SelectedUsers().front()->Name(), std::string("carol"));
    // With carol deleted, the remembered user cannot be found, and the selection falls back to the
    // first displayed row, "admin".
    window.state.Users.Delete(window.state.Users.IndexOf(window.state.Users.FindByName("carol")));
    window.page->PopulateList();
    QCOMPARE(window.page->SelectedUsers().front()->Name(), std::string("admin"));
  }
};

KX_QTEST(UsersPageTest);

}  // namespace kx

#include "users_page_test.moc"
