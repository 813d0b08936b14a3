// The Users page as an administrator meets it: the main window logged in to the built kx_server
// as wendy (a server administrator), the page reached through the navigation. A client's session
// shows on its row; Reset 2FA and Synchronize send one request per chosen user with Cancel and the
// first refusal honoured; Properties and Delete reach the window's commands. The built-in
// administrator's own session reads what the server holds.

#include <QAction>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>

#include "console/accounts/users_page.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/ui.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/filter_edit.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/azure_tenant.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

enum : int { listAccount, listState = 3, listAddress = 5, listFullName = 6, listDatabase = 9 };

constexpr char kTenant[] = "11111111-2222-3333-4444-555555555555";

// The home: the users of every role; carl, a client with the right to open Team.kvbe; users whose
// second factor is set up; Azure AD users of a tenant without tokens (their synchronisation reads
// nothing and succeeds); fay and gus to filter by.
void SeedUsersHome(const test::ServerProcess& server) {
  test::SeedSettingsFile(server.Home(), [&server](TKVLServerSettingsStorage& storage) {
    test::AddOneUserPerRole(storage);
    TKVLUserObject& carl = test::AddPasswordUser(storage, "carl", SecureString("carl-secret"));
    TPassFile document;
    document.Passwords.Add().ID = "first";
    TKVLFileObject& team = test::AddStoredDatabase(storage, test::DefaultStorageDir(server.Home()), "Team.kvbe",
                                                   document);
    TKVLAccessRights& rights = team.AccessUsers.Add();
    rights.UserID = carl.ID();
    rights.Attr = kRightAccess | kRightRead;
    for (const char* name : {"tf1", "tf2", "tf3"}) {
      test::AddPasswordUser(storage, name, SecureString("x-secret")).TwoFactorSecretActivated = true;
    }
    storage.AzureTenants.Add().TenantId = kTenant;
    for (const char* name : {"az1", "az2", "az3", "zaz"}) {
      TKVLUserObject& user = storage.Users.Add();
      user.SetName(name);
      user.SetAuthMode(kAuthModeAzure);
      user.SetTenantId(kTenant);
      user.AzureUPN = std::string(name) + "@corp.onmicrosoft.com";
    }
    test::AddPasswordUser(storage, "fay", SecureString("fay-secret")).EMail = "fay@ledger.example";
    test::AddPasswordUser(storage, "gus", SecureString("gus-secret")).SetDepartment("Ledger");
  });
}

// The built-in administrator's session: what the server holds, and changes behind the console's
// back.
struct UsersViewer {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit UsersViewer(std::uint16_t port) {
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    client.ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
  }
  ~UsersViewer() { client.ForceDisconnect(); }
  void Request(std::uint32_t code, const std::string& text) {
    TCSDataPacket packet = MakePacket(code, text);
    client.SendDataPacket(packet);
    client.GetServerResponse();
  }
  TKVLUserObject* User(const std::string& name) {
    client.SendRefresh(2);
    return state.Users.FindByName(name);
  }
};

// A request the console sent.
struct Sent {
  std::uint32_t code;
  std::string text;
};

// The main window logged in as wendy, the Users node chosen in its navigation; every request it
// sends is recorded, and before_next (when set) runs after each.
struct UsersConsole {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::vector<Sent> sent;
  std::function<void(const Sent&)> after_sent;
  std::vector<std::shared_ptr<TKVLUserObject>> edited;

  UsersConsole(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    form->show();
    // The properties dialog's double: every user's full name becomes "Edited".
    form->Dialogs.ShowUserPropsMultiple = [this](QWidget*, SessionClient&,
                                                 const std::vector<std::shared_ptr<TKVLUserObject>>& users) {
      edited = users;
      for (const auto& user : users) user->FullName = "Edited";
      return true;
    };
    form->Dialogs.ShowUserProps = [](QWidget*, SessionClient&, TKVLUserObject&, bool) { return false; };
    QString password = "wendy-secret";
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    form->Session().OnPacketSent = [this](const TCSDataPacket& packet) {
      sent.push_back({packet.dwRequestType & kRequestCodeMask, packet.GetText()});
      if (after_sent) after_sent(sent.back());
    };
    if (QTreeWidgetItem* node = form->FindSection(MainForm::secUsers)) form->vtNavigation->setCurrentItem(node);
  }
  ~UsersConsole() {
    form->Session().OnPacketSent = nullptr;
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  TfrmUsers* Page() const { return qobject_cast<TfrmUsers*>(form->ActivePage()); }
  int RowOf(const QString& name) const {
    const QAbstractItemModel& model = *Page()->vtUsers->model();
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row, listAccount).data().toString() == name) return row;
    }
    return -1;
  }
  QString Cell(const QString& name, int column) const {
    return Page()->vtUsers->model()->index(RowOf(name), column).data().toString();
  }
  QStringList Names() const {
    QStringList names;
    const QAbstractItemModel& model = *Page()->vtUsers->model();
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, listAccount).data().toString();
    return names;
  }
  // Makes exactly these rows the selection, in this order of clicks.
  void Choose(const QStringList& names) const {
    QItemSelectionModel& selection = *Page()->vtUsers->selectionModel();
    selection.clearSelection();
    for (const QString& name : names) {
      const int row = RowOf(name);
      QVERIFY2(row >= 0, qPrintable(name));
      selection.select(Page()->vtUsers->model()->index(row, 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    Page()->ArrangeButtons();
  }
  QStringList Texts(std::uint32_t code) const {
    QStringList texts;
    for (const Sent& request : sent) {
      if (request.code == code) texts << QString::fromStdString(request.text);
    }
    return texts;
  }
  // Whether a request of code was sent after the last request of first.
  bool SentAfter(std::uint32_t first, std::uint32_t code) const {
    bool seen = false;
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->code == first) return seen;
      if (it->code == code) seen = true;
    }
    return false;
  }
  QString ID(const std::string& name) const { return QString::fromStdString(state.Users.FindByName(name)->ID()); }
};

}  // namespace

class UsersPageE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<UsersViewer> viewer_;

  QString Settings() const { return home_.filePath("user.ini"); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterUsersPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    SeedUsersHome(*server_);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<UsersViewer>(server_->Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // carl logged in from a client with Team.kvbe open: the page shows his session, its address and
  // the database; after he leaves, a refresh shows him enabled again.
  void AClientsSessionShowsOnItsRow() {
    auto carl = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    carl->Connect("127.0.0.1", server_->Port());
    carl->ExchangeKeys();
    QCOMPARE(carl->Request(MakePacket(kRequestClientLogin, "{}", "carl", "carl-secret")).dwResult, kStatusOK);
    QCOMPARE(carl->Request(MakePacket(kRequestGetDatabase, "Team.kvbe")).dwResult, kStatusOK);

    test::UiRecorder ui;
    UsersConsole console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.Page() != nullptr);
    QCOMPARE(console.Cell("carl", listState), QString("Connected"));
    QCOMPARE(console.Cell("carl", listAddress), QString("127.0.0.1"));
    QCOMPARE(console.Cell("carl", listDatabase), QString("Team.kvbe"));
    QCOMPARE(console.Cell("gus", listState), QString("Enabled"));
    QCOMPARE(console.Cell("gus", listDatabase), QString());

    carl.reset();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          console.form->Session().SendRefresh(1);
          return console.Cell("carl", listState) == "Enabled";
        }(),
        10000);
    QCOMPARE(ui.warnings, QStringList());
  }

  // The filter finds an e-mail address but not a department, and the status line counts.
  void TheFilterLooksAtNamesAndAddresses() {
    test::UiRecorder ui;
    UsersConsole console(Settings(), server_->Port());
    const int total = static_cast<int>(console.state.Users.Count());
    QCOMPARE(console.Page()->lblStatus->toolTip(), QString("All users | %1 total").arg(total));
    console.Page()->edtSearch->setText("LEDGER");
    console.Page()->edtSearch->Flush();
    QCOMPARE(console.Names(), QStringList{"fay"});
    QCOMPARE(console.Page()->lblStatus->toolTip(), QString("Filtered users | 1 of %1 total").arg(total));
  }

  // Cancel in the question sends nothing; Yes resets each chosen user until the first refusal:
  // tf2 was deleted meanwhile, so tf1 is reset, tf2's refusal names it, and tf3 is not sent.
  void Reset2FAStopsAtTheFirstRefusal() {
    // A server of its own: what the reset changed is read from its settings file after it stops.
    test::ServerProcess server(test::ServerProgram());
    SeedUsersHome(server);
    QVERIFY2(server.Start(), server.Output().c_str());
    auto viewer = std::make_unique<UsersViewer>(server.Port());
    test::UiRecorder ui;
    auto console = std::make_unique<UsersConsole>(Settings(), server.Port());
    console->Choose({"tf1", "tf2", "tf3"});
    QVERIFY(console->Page()->acUserReset2FA->isEnabled());
    ui.task_answers = {0};
    console->Page()->acUserReset2FA->trigger();
    QCOMPARE(ui.task_dialogs, QStringList{"Reset Two-Factor Authentication options"});
    QCOMPARE(ui.task_requests.front().content,
             QString("This will generate new secret key and delete all trusted devices for the selected users.\n"
                     "Are you sure you want to continue?"));
    QVERIFY(console->sent.empty());

    const QString tf1 = console->ID("tf1"), tf2 = console->ID("tf2");
    viewer->Request(kRequestDeleteUser, tf2.toStdString());
    ui.task_answers = {1};
    console->Page()->acUserReset2FA->trigger();
    QCOMPARE(console->Texts(kRequestResetTwoFactor), (QStringList{tf1, tf2}));
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.first().startsWith("tf2: "), qPrintable(ui.warnings.first()));
    // The list is not fetched again.
    QVERIFY(console->Texts(kRequestGetClients).isEmpty());
    QVERIFY(viewer->User("tf2") == nullptr);
    console.reset();
    viewer.reset();
    QCOMPARE(server.Stop(), 0);
    TKVLServerSettingsStorage stored;
    QVERIFY(stored.LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
    MonitorGuard guard(stored.Monitor());
    const TKVLUserObject* reset = stored.Users.FindByName("tf1");
    QVERIFY(reset != nullptr && !reset->TwoFactorSecretActivated && !reset->TwoFactorSecret.empty());
    const TKVLUserObject* untouched = stored.Users.FindByName("tf3");
    QVERIFY(untouched != nullptr && untouched->TwoFactorSecretActivated && untouched->TwoFactorSecret.empty());
  }

  // Synchronize: a Cancel during the first request stops before the second, and the users list is
  // fetched again; a refusal (an own-credentials user) names the user, and the list follows too.
  void SynchronizeHonoursCancelAndRefreshes() {
    test::UiRecorder ui;
    UsersConsole console(Settings(), server_->Port());
    console.Choose({"az1", "az2", "az3"});
    QVERIFY(console.Page()->acUserSynchronize->isEnabled());
    console.after_sent = [](const Sent& request) {
      if (request.code == kRequestSyncUser) g_ProgressCancelled = true;
    };
    console.Page()->acUserSynchronize->trigger();
    console.after_sent = nullptr;
    QCOMPARE(console.Texts(kRequestSyncUser).size(), 1);
    QVERIFY(console.SentAfter(kRequestSyncUser, kRequestGetClients));
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(console.Page() != nullptr && console.RowOf("az1") >= 0);

    console.sent.clear();
    console.Choose({"az1", "gus", "zaz"});
    console.Page()->acUserSynchronize->trigger();
    QCOMPARE(console.Texts(kRequestSyncUser), (QStringList{console.ID("az1"), console.ID("gus")}));
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.first().startsWith("gus: "), qPrintable(ui.warnings.first()));
    QVERIFY(console.SentAfter(kRequestSyncUser, kRequestGetClients));
  }

  // Properties hands the chosen users to the window's edit command, which sends them; Delete asks
  // and deletes on the server.
  void PropertiesAndDeleteReachTheWindowsCommands() {
    test::UiRecorder ui;
    UsersConsole console(Settings(), server_->Port());
    console.Choose({"fay", "gus"});
    QVERIFY(console.Page()->acUserEdit->isEnabled());
    console.Page()->acUserEdit->trigger();
    QCOMPARE(console.edited.size(), std::size_t(2));
    QCOMPARE(viewer_->User("fay")->FullName, std::string("Edited"));
    QCOMPARE(viewer_->User("gus")->FullName, std::string("Edited"));
    QCOMPARE(console.Cell("gus", listFullName), QString("Edited"));

    console.Choose({"tf3"});
    ui.confirm_answers = {true};
    console.Page()->acUserDelete->trigger();
    QCOMPARE(ui.confirmations.size(), 1);
    QVERIFY(viewer_->User("tf3") == nullptr);
    QCOMPARE(console.RowOf("tf3"), -1);
    QCOMPARE(ui.warnings, QStringList());
  }

  // On a mirror only Properties, Disconnect and Select all are offered.
  void AMirrorOffersNoChanges() {
    test::ServerProcess mirror(test::ServerProgram());
    SeedUsersHome(mirror);
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror.Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << test::FreeLoopbackPort()
          << "\r\n";
    }
    QVERIFY2(mirror.Start(), mirror.Output().c_str());
    UsersConsole console(Settings(), mirror.Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.MirrorRole, 2);
    console.Choose({"az1"});
    QStringList enabled;
    for (QAction* action : console.Page()->actions()) {
      if (action->isEnabled()) enabled << action->objectName();
    }
    enabled.sort();
    QCOMPARE(enabled, (QStringList{"acUserDisconnect", "acUserEdit", "acUserSelectAll"}));
  }
};

KX_QTEST(UsersPageE2ETest);

}  // namespace kx

#include "users_page_e2e_test.moc"
