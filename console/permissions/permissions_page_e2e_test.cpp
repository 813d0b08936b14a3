// The Permissions page and the permission dialog against the built kx_server: the console is the
// built-in administrator's, reaching the page from the Databases page; wendy's session (a second
// server administrator) fetches the database as the server holds it, and a client log-in shows
// the rights the server then grants.

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <cmath>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/databases/databases_page.h"
#include "console/permissions/entry_rights_tab.h"
#include "console/permissions/permission_props.h"
#include "console/permissions/permission_values.h"
#include "console/permissions/permissions_page.h"
#include "console/permissions/seal_tab.h"
#include "console/session/console_state.h"
#include "console/session/database_requests.h"
#include "console/session/session_client.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/entry_tree_model.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

using namespace std::chrono_literals;

// Fixed fingerprints let a test find the same entry again after the database has gone through the
// server and into the console. The search for the Mail folder and the expected deny line in the
// first test are both built from kMail. The F values belong to the folders and the E values to the
// entries.
const std::string kMail = "F1000000-0000-0000-0000-000000000000";
const std::string kWeb = "F2000000-0000-0000-0000-000000000000";
const std::string kSmtp = "E1000000-0000-0000-0000-000000000000";
const std::string kShop = "E2000000-0000-0000-0000-000000000000";
const std::string kWiki = "E3000000-0000-0000-0000-000000000000";

// The rows of the permission matrix.
constexpr int kRowDelete = 4;
// Both row numbers are passed to AllowBox and DenyBox of the dialog's matrix, so they must change
// whenever its row order does.
constexpr int kRowSeal = 13;

// Returns the item inside the list, not a copy, so that the caller can hang children under it.
// PageTeamDocument finishes with each folder's reference before it adds the next item at the top.
TInfo2Item& AddPageItem(TInfo2Items& items, const std::string& name, const std::string& fingerprint, bool folder) {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  item.FingerPrint = fingerprint;
  return item;
}

// Two folders with entries, and an entry at the top.
std::unique_ptr<TPassFile> PageTeamDocument() {
  auto document = std::make_unique<TPassFile>();
  document->EncType = TEncryptionType::etAES_CBC;
  TInfo2Item& mail = AddPageItem(document->Passwords, "Mail", kMail, true);
  AddPageItem(mail.SubItems(), "smtp", kSmtp, false);
  TInfo2Item& web = AddPageItem(document->Passwords, "Web", kWeb, true);
  AddPageItem(web.SubItems(), "shop", kShop, false);
  AddPageItem(document->Passwords, "wiki", kWiki, false);
  document->Loaded();
  return document;
}

// Fills the server's storage before its first start. Team.kvbe begins with two permissions, for u2
// and for the group G. u1 deliberately gets none, because the first test starts from an empty
// rights answer for that user.
void SeedPermissionsHome(TKVLServerSettingsStorage& storage, const std::filesystem::path& storage_dir) {
  auto document = PageTeamDocument();
  TKVLFileObject& team = test::AddStoredDatabase(storage, storage_dir, "Team.kvbe", *document);
  test::AddPasswordUser(storage, "wendy", SecureString("wendy-secret"), kRoleServerAdmin);
  TKVLUserObject& u1 = test::AddPasswordUser(storage, "u1", SecureString("u1-secret"));
  u1.EMail = "u1@example.com";
  TKVLUserObject& u2 = test::AddPasswordUser(storage, "u2", SecureString("u2-secret"));
  // G gets no members here, so its permission gives u1 nothing.
  TKVLGroupObject& g = storage.Groups.Add();
  g.SetName("G");
  TKVLAccessRights& for_u2 = team.AccessUsers.Add();
  for_u2.UserID = u2.ID();
  for_u2.Attr = kRightAccess | kRightRead;
  TKVLAccessRights& for_g = team.AccessUsers.Add();
  for_g.UserID = g.ID();
  for_g.Attr = kRightAccess | kRightRead | kRightModify;
}

// The seeding leaves the administrator's password alone, so the console logs in with the
// deployment's initial one.
QString AdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// Wendy's session: the database as the server holds it (its record, through 0x16116).
struct Viewer {
  // The client is built on references to state and host, so both must be declared before it.
  // Members are destroyed in reverse order, which keeps them alive until the client is gone.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit Viewer(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
  }
  ~Viewer() { client.ForceDisconnect(); }
  // Refreshes the list first and then loads the record, so each call shows what the server holds
  // at that moment. The result is null both when the database is not listed and when its
  // properties cannot be fetched. It points into this session's state, and the tests fetch it
  // again after every step instead of keeping an earlier pointer.
  TKVLFileObject* Team() {
    client.SendRefresh(0);
    TKVLFileObject* team = state.Databases.FindByName("Team.kvbe");
    if (team != nullptr && !GetFileProperties(client, *team)) return nullptr;
    return team;
  }
  // The name must be one that the seeding created, since the result of the lookup is used without
  // a check.
  std::string UserID(const char* name) { return state.Users.FindByName(name)->ID(); }
};

// The rights line the server sends u1's client for Team.kvbe; empty when it lists none.
std::string ClientRights(std::uint16_t port) {
  // Every call opens its own connection and logs in afresh, so the answer reflects the permissions
  // stored now and not those of an earlier session.
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", port);
  client.ExchangeKeys();
  const TCSDataPacket login = client.Request(MakePacket(kRequestClientLogin, "{}", "u1", "u1-secret"));
  // A refused log-in throws, because an empty result already means that the database is not listed
  // for u1.
  if (login.dwResult != kStatusOK) throw Exception("log-in refused: " + login.GetText());
  const TCSDataPacket rights = client.Request(MakePacket(kRequestGetDatabaseRights));
  const std::string data = rights.GetData();
  const std::string prefix = "Team.kvbe=";
  const auto at = data.find(prefix);
  if (at == std::string::npos) return {};
  // For "Team.kvbe=RM\r\n" the prefix has 10 characters, at is 0 and end is 12, so 12 - 0 - 10 = 2
  // characters, "RM", are returned. If no line break follows, end is npos, the length becomes huge
  // and substr stops at the end of the data.
  const auto end = data.find("\r\n", at);
  return data.substr(at + prefix.size(), end - at - prefix.size());
}

// A request the console sent.
struct Sent {
  // The request type without the bits outside kRequestCodeMask, so it compares directly with the
  // kRequest constants. For an added or changed permission data2 carries its JSON; for a deletion
  // data carries the IDs.
  std::uint32_t code;
  std::string text, data, data2;
};

// The main window logged in as the built-in administrator, on the Permissions page of Team.kvbe
// reached through the Databases page's Permissions command.
struct PermissionsConsole {
  ConsoleState state;
  // Declared after state, which the form refers to, so the form is destroyed first.
  std::unique_ptr<MainForm> form;
  std::vector<Sent> sent;

  // Takes the same way as a user: log in, open the Databases page, select the row of Team.kvbe and
  // run its Permissions command, after which the active page is the Permissions page. The
  // constructor checks nothing itself; a failure on the way shows up in the tests as a null
  // Page().
  PermissionsConsole(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    form->show();
    QString password = AdminPassword();
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    form->OpenSection(MainForm::secDatabases);
    auto* databases = qobject_cast<TfrmDatabases*>(form->ActivePage());
    QTreeView& view = *databases->vtFiles;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
      if (view.model()->index(row, 0).data().toString() == "Team.kvbe")
        view.setCurrentIndex(view.model()->index(row, 0));
    }
    // The action's state has to follow the new selection first, because triggering a disabled
    // QAction does nothing.
    databases->UpdateActions();
    databases->acPermissions->trigger();
    // Installed last, so the requests for the log-in and for opening the pages are not recorded.
    // The counts taken from Of() therefore cover only what a test does afterwards.
    form->Session().OnPacketSent = [this](const TCSDataPacket& packet) {
      sent.push_back({packet.dwRequestType & kRequestCodeMask, packet.GetText(), packet.GetData(), packet.GetData2()});
    };
  }
  ~PermissionsConsole() {
    // The hook writes to sent, which is destroyed before form, so it has to be removed first. The
    // disconnect that follows is then not recorded either.
    form->Session().OnPacketSent = nullptr;
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  // Null whenever another page is the active one.
  TfrmPermissions* Page() const { return qobject_cast<TfrmPermissions*>(form->ActivePage()); }
  // Returns copies in the order of sending, so a caller that needs one packet after the full
  // expression must copy it out of the temporary list.
  std::vector<Sent> Of(std::uint32_t code) const {
    std::vector<Sent> found;
    for (const Sent& packet : sent) {
      if (packet.code == code) found.push_back(packet);
    }
    return found;
  }
  // The listed rows' principal names, in the list's order.
  QStringList Names() const {
    QStringList names;
    const QAbstractItemModel& model = *Page()->vtPermissions->model();
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, 0).data().toString();
    return names;
  }
  // Replaces the selection with the named row and brings the actions up to date. A name that is
  // not listed leaves nothing selected, and WithDialog then fails if the action needs a selection.
  void Select(const QString& name) const {
    QTreeView& view = *Page()->vtPermissions;
    view.clearSelection();
    for (int row = 0; row < view.model()->rowCount(); ++row) {
      if (view.model()->index(row, 0).data().toString() == name) {
        view.selectionModel()->select(view.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.setCurrentIndex(view.model()->index(row, 0));
      }
    }
    Page()->UpdateActions();
  }
  // Runs the action with the permission dialog, which act fills and closes.
  void WithDialog(QAction* action, const std::function<void(TfrmPermissionProps&)>& act) {
    // The driver must be armed before the trigger, because the trigger returns only after the
    // modal dialog has closed. act therefore runs inside the dialog's own event loop, while
    // trigger is still on the stack.
    test::ModalDriver driver;
    driver.OnNextModal([&act](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmPermissionProps*>(modal);
      QVERIFY(dialog != nullptr);
      act(*dialog);
      // A failed QVERIFY in act leaves only act, with the dialog still open. Rejecting it here
      // lets the trigger return, so the test reports the failure instead of hanging.
      if (dialog->isVisible()) dialog->reject();
    });
    Page()->UpdateActions();
    QVERIFY(action->isEnabled());
    action->trigger();
    QVERIFY(driver.Done());
  }
};

// The permissions as the server holds them, by principal ID.
QStringList PrincipalIDs(const TKVLFileObject& team) {
  // Sorted, so that two copies of the list compare by content and not by order.
  QStringList ids;
  for (const TKVLAccessRights& permission : team.AccessUsers) ids << QString::fromStdString(permission.UserID);
  ids.sort();
  return ids;
}

// The permission the console sent, read back from its JSON.
TKVLAccessRights SentPermission(const Sent& packet) {
  TKVLAccessRights permission;
  permission.LoadFromJSON(nlohmann::ordered_json::parse(packet.data2));
  return permission;
}

void CheckPageShowsServer(PermissionsConsole& console, const TKVLFileObject& team) {
  // Compares the page's row count, then the principals in the console's own copy of the database,
  // with the server's record. Rights are not compared here; the tests check them on the stored
  // permission itself.
  QCOMPARE(console.Page()->vtPermissions->model()->rowCount(), static_cast<int>(team.AccessUsers.Count()));
  QStringList ids;
  const TKVLFileObject* cached = console.state.FindDatabaseByID(QString::fromStdString(team.ID()));
  QVERIFY(cached != nullptr);
  QCOMPARE(PrincipalIDs(*cached), PrincipalIDs(team));
}

}  // namespace

// Qt Test runs the slots in the order of declaration, and all of them share one server whose data
// carries over. The first test ends with an empty permission list, which the second and third rely
// on; the third leaves one permission for u1, and the fourth finds it listed. Moving a test or
// running one alone changes what it starts from.
class PermissionsPageE2ETest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<Viewer> viewer_;

  // All consoles share one settings file inside the temporary folder, so no test touches the
  // settings of the person running it.
  QString Settings() const { return QString::fromStdString((home_->Path() / "user.ini").string()); }

private slots:
  void initTestCase() {
    home_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(home_->Path().string());
    RegisterDatabasesPage();
    RegisterPermissionsPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const auto storage_dir = test::DefaultStorageDir(server_->Home());
    // The server reads this storage when it starts, so the seeding has to come before Start().
    test::SeedSettingsFile(server_->Home(),
                           [&storage_dir](TKVLServerSettingsStorage& storage) { SeedPermissionsHome(storage, storage_dir); });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<Viewer>(server_->Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    // The viewer disconnects in its destructor, which needs the server still running. Only then is
    // the server stopped, and its exit code must be 0.
    viewer_.reset();
    if (server_) QCOMPARE(server_->Stop(), 0);
    g_AppDataFolder.clear();
  }

  // New (cancelled, then taken), Properties and a Delete of three: after each step the server
  // holds exactly what the console sent, the client's rights follow, and the page lists what the
  // server holds.
  void AddChangeAndDeleteReachTheServer() {
    test::UiRecorder ui;
    PermissionsConsole console(Settings(), server_->Port());
    QVERIFY(console.Page() != nullptr);
    QCOMPARE(console.Page()->lblHeader->text(), QString("PERMISSIONS - Team.kvbe"));
    // The seeding added u2 before G, so this also shows that the page does not list the
    // permissions in stored order.
    QCOMPARE(console.Names(), (QStringList{"G", "u2"}));
    QCOMPARE(ClientRights(server_->Port()), std::string());

    // Cancel leaves nothing behind.
    console.WithDialog(console.Page()->acPermissionNew, [](TfrmPermissionProps& dialog) {
      QVERIFY(dialog.pnlNewUser->isVisibleTo(&dialog));
      // OK stays off until a principal is chosen; the next dialog checks that it comes on after
      // the choice.
      QVERIFY(!dialog.OkButton()->isEnabled());
      dialog.CancelButton()->click();
    });
    QVERIFY(console.Of(kRequestAddPermission).empty());
    TKVLFileObject* team = viewer_->Team();
    QVERIFY(team != nullptr);
    QCOMPARE(team->AccessUsers.Count(), std::size_t{2});
    CheckPageShowsServer(console, *team);

    // New for u1: Delete denied, valid for ten days.
    const QDate until = QDate::currentDate().addDays(10);
    console.WithDialog(console.Page()->acPermissionNew, [&until](TfrmPermissionProps& dialog) {
      QVERIFY(dialog.chkValidFrom->isChecked());
      QCOMPARE(dialog.dtValidFrom->date(), QDate::currentDate());
      QVERIFY(!dialog.chkExpiryDate->isChecked());
      const auto rows = dialog.vtUsers->findItems("u1", Qt::MatchExactly);
      // Checked before front() is used below, and it also shows that u1 is offered exactly once.
      QCOMPARE(rows.size(), 1);
      dialog.vtUsers->setCurrentItem(rows.front());
      QVERIFY(dialog.OkButton()->isEnabled());
      // One click on Deny sets the deny bit and clears the allow bit of the same right, which is
      // why the sent Attr is expected without kRightDelete and AttrDeny with it.
      dialog.cmRights->DenyBox(kRowDelete)->click();
      dialog.chkExpiryDate->click();
      dialog.dtExpiryDate->setDate(until);
      dialog.OkButton()->click();
    });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Of(kRequestAddPermission).size(), std::size_t{1});
    // Of() returns a temporary list, but SentPermission gives back a value of its own, so nothing
    // refers to the list after this line.
    const TKVLAccessRights added = SentPermission(console.Of(kRequestAddPermission).front());
    QCOMPARE(added.UserID, viewer_->UserID("u1"));
    // The bits outside the matrix keep the new permission's values.
    QCOMPARE(added.Attr, kNewPermissionAttr & ~kRightDelete);
    QCOMPARE(added.AttrDeny, kRightDelete);
    QCOMPARE(added.ExpiryDate, DateOfDay(until));
    team = viewer_->Team();
    QVERIFY(team != nullptr);
    // Looked up by the permission's own ID, which shows that the server kept the ID the console
    // had sent.
    const TKVLAccessRights* stored = team->AccessUsers.FindByFingerPrint(added.ID);
    QVERIFY(stored != nullptr);
    QCOMPARE(stored->Attr, added.Attr);
    QCOMPARE(stored->AttrDeny, added.AttrDeny);
    QCOMPARE(stored->ValidFrom, added.ValidFrom);
    QCOMPARE(stored->ExpiryDate, added.ExpiryDate);
    CheckPageShowsServer(console, *team);
    QCOMPARE(console.Names(), (QStringList{"G", "u1", "u2"}));
    const std::string granted = ClientRights(server_->Port());
    // The line must contain R, and D must be missing because Delete is denied. Once Properties has
    // allowed Delete again, the same line is expected to contain D.
    QVERIFY2(!granted.empty() && granted.find('R') != std::string::npos && granted.find('D') == std::string::npos,
             granted.c_str());

    // Properties: Delete allowed again, Seal allowed, and the Mail folder gets a line of its own.
    console.Select("u1");
    console.WithDialog(console.Page()->acPermissionEdit, [](TfrmPermissionProps& dialog) {
      QVERIFY(dialog.pnlUser->isVisibleTo(&dialog));
      QCOMPARE(dialog.edtUser->text(), QString("u1"));
      // Allowing Delete takes its deny away.
      dialog.cmRights->AllowBox(kRowDelete)->click();
      dialog.cmRights->AllowBox(kRowSeal)->click();
      dialog.Pages()->setCurrentWidget(dialog.cxTabSheet2);
      EntryRightsTab& entries = *dialog.cxTabSheet2;
      // Changing to the tab may already have loaded the tree; it is loaded here only if not, since
      // the search below needs its nodes.
      if (!entries.TreeLoaded()) entries.LoadEntriesTree();
      const TInfo2Item* mail = nullptr;
      // Some nodes may stand for no item, so ItemOf can give null and is checked before the
      // fingerprint is read.
      entries.Entries()->ForEach([&mail](CheckTreeModel::Node& node) {
        const TInfo2Item* item = EntryTreeModel::ItemOf(node);
        if (item != nullptr && item->FingerPrint == kMail) mail = item;
      });
      QVERIFY(mail != nullptr);
      entries.SelectItem(mail);
      entries.cmRightsPasswords->DenyBox(1)->click();  // Read denied on the folder
      dialog.OkButton()->click();
    });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Of(kRequestModifyPermission).size(), std::size_t{1});
    const TKVLAccessRights changed = SentPermission(console.Of(kRequestModifyPermission).front());
    QCOMPARE(changed.ID, added.ID);
    QCOMPARE(changed.AttrDeny, 0u);
    QCOMPARE(changed.Attr, kNewPermissionAttr | kRightSeal);
    // An entry's own rights are kept as one line each, the fingerprint, an equals sign and the
    // right bits as a decimal number.
    QCOMPARE(changed.ItemDenyRights.Lines, (TStringLines{kMail + "=" + std::to_string(kRightRead)}));
    team = viewer_->Team();
    QVERIFY(team != nullptr);
    stored = team->AccessUsers.FindByFingerPrint(added.ID);
    QVERIFY(stored != nullptr);
    QCOMPARE(stored->Attr, changed.Attr);
    QCOMPARE(stored->AttrDeny, changed.AttrDeny);
    QCOMPARE(stored->ItemAllowRights.Lines, changed.ItemAllowRights.Lines);
    QCOMPARE(stored->ItemDenyRights.Lines, changed.ItemDenyRights.Lines);
    CheckPageShowsServer(console, *team);
    QVERIFY(ClientRights(server_->Port()).find('D') != std::string::npos);

    // Delete all three at once: one request, one ID a line.
    console.Page()->acPermissionSelectAll->trigger();
    // Selecting all rows from code is followed by an explicit update, so that the Delete action
    // reflects the new selection.
    console.Page()->UpdateActions();
    QVERIFY(console.Page()->acPermissionDelete->isEnabled());
    // The answer must be queued before the trigger, because the question is asked while the
    // trigger runs.
    ui.confirm_answers = {true};
    console.Page()->acPermissionDelete->trigger();
    QCOMPARE(ui.confirmations, QStringList{"Are you sure you want to delete the selected permissions?"});
    QCOMPARE(console.Of(kRequestDeletePermissions).size(), std::size_t{1});
    const std::string lines = console.Of(kRequestDeletePermissions).front().data;
    // Each ID ends with a line break, so the permissions of G, u1 and u2 give three.
    QCOMPARE(std::count(lines.begin(), lines.end(), '\n'), 3L);
    team = viewer_->Team();
    QVERIFY(team != nullptr);
    QCOMPARE(team->AccessUsers.Count(), std::size_t{0});
    CheckPageShowsServer(console, *team);
    QCOMPARE(console.Page()->lblStatus->toolTip(), QString("No permissions granted"));
    QCOMPARE(ClientRights(server_->Port()), std::string());
  }

  // A permission another session deleted meanwhile: OK shows the server's refusal, and the page
  // then lists what the server holds.
  void PermissionDeletedMeanwhile() {
    test::UiRecorder ui;
    PermissionsConsole console(Settings(), server_->Port());
    // A permission of u2 for this test.
    console.WithDialog(console.Page()->acPermissionNew, [](TfrmPermissionProps& dialog) {
      dialog.vtUsers->setCurrentItem(dialog.vtUsers->findItems("u2", Qt::MatchExactly).front());
      dialog.OkButton()->click();
    });
    // Holds only because the first test deleted every permission, G's included.
    QCOMPARE(console.Names(), QStringList{"u2"});
    console.Select("u2");
    TKVLFileObject* team = viewer_->Team();
    QVERIFY(team != nullptr && team->AccessUsers.Count() == 1);
    // Sent through wendy's session after the console has selected the row, so the console still
    // lists a permission that the server no longer has.
    SendDeletePermissions(viewer_->client, QString::fromStdString(team->ID()),
                          {QString::fromStdString(team->AccessUsers.Items(0).ID)});
    console.WithDialog(console.Page()->acPermissionEdit, [](TfrmPermissionProps& dialog) {
      dialog.cmRights->AllowBox(kRowDelete)->click();
      dialog.OkButton()->click();
    });
    // The single warning is the server's refusal. The list is empty afterwards without the test
    // asking for a refresh, so the page updates itself after a refusal.
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(!ui.warnings.front().isEmpty(), qPrintable(ui.warnings.front()));
    QCOMPARE(console.Names(), QStringList());
  }

  // The seal: the issuer sets "Sealed" through the seal dialog, becoming an approver once; the
  // server holds both.
  void SealReachesTheServer() {
    test::UiRecorder ui;
    PermissionsConsole console(Settings(), server_->Port());
    console.WithDialog(console.Page()->acPermissionNew, [](TfrmPermissionProps& dialog) {
      // Decided at load: a new permission's seal tab stays closed.
      QVERIFY(!dialog.TabSheet4->TabEnabled());
      dialog.vtUsers->setCurrentItem(dialog.vtUsers->findItems("u1", Qt::MatchExactly).front());
      dialog.OkButton()->click();
    });
    console.Select("u1");
    console.WithDialog(console.Page()->acPermissionEdit, [](TfrmPermissionProps& dialog) {
      SealTab& seal = *dialog.TabSheet4;
      QVERIFY(seal.TabEnabled());
      dialog.Pages()->setCurrentWidget(&seal);
      // In the first round the current index is not 1, so 1 is chosen. In the second it is 1, so 3
      // is chosen. Two different values are needed because the dialog keeps OK off for the current
      // one.
      for (int round = 0; round < 2; ++round) {
        // The seal dialog opens on top of the permission dialog, whose own driver is still active
        // further up the stack. Each round arms a new driver for its one dialog.
        test::ModalDriver change;
        change.OnNextModal([](QWidget* modal) {
          auto* form = qobject_cast<TfrmChangeSeal*>(modal);
          QVERIFY(form != nullptr);
          QVERIFY(!form->btnOK->isEnabled());
          form->cbNewSealStatus->setCurrentIndex(form->cbNewSealStatus->currentIndex() == 1 ? 3 : 1);
          QVERIFY(form->btnOK->isEnabled());
          form->btnOK->click();
        });
        seal.btnChangeSealStatus->click();
        QVERIFY(change.Done());
      }
      // Sealed, then Approval granted; the console user was made an approver once.
      QCOMPARE(seal.lblSealStatus->text(), QString("Approval granted"));
      // Setting status 1 added the console user to the approvers, and the change to 3 left the
      // list as it was.
      QCOMPARE(dialog.Permission().Approvers.Lines, (TStringLines{std::string(kAdminUserID)}));
      QCOMPARE(seal.lvSealApprovers->topLevelItemCount(), 1);
      dialog.OkButton()->click();
    });
    QCOMPARE(ui.warnings, QStringList());
    TKVLFileObject* team = viewer_->Team();
    QVERIFY(team != nullptr);
    // Looked up with u1's user ID this time, since the permission's own ID was not kept from the
    // request.
    const TKVLAccessRights* stored = team->AccessUsers.FindByID(viewer_->UserID("u1"));
    QVERIFY(stored != nullptr);
    // Cast because the status is stored in a byte, and QCOMPARE needs both sides of the same type.
    QCOMPARE(int(stored->SealStatus), 3);
    QCOMPARE(stored->Approvers.Lines, (TStringLines{std::string(kAdminUserID)}));
    // Row 0 is u1's because the list held nothing else when this test began.
    QCOMPARE(console.Page()->vtPermissions->model()->index(0, 5).data().toString(), QString("Approval granted"));
  }

  // On a mirror New and Delete are off and the dialog only shows; the end of the session empties
  // the page.
  void MirrorAndSessionEnd() {
    test::UiRecorder ui;
    PermissionsConsole console(Settings(), server_->Port());
    QVERIFY(console.Page()->vtPermissions->model()->rowCount() > 0);
    // Set only in the console's state while the server stays an ordinary one, so this tests how
    // the console itself behaves. The Select call that follows updates the actions, which is when
    // the new role takes effect on them.
    console.state.MirrorRole = 2;
    console.Select(console.Names().front());
    QVERIFY(!console.Page()->acPermissionNew->isEnabled());
    QVERIFY(!console.Page()->acPermissionDelete->isEnabled());
    // WithDialog also checks that the action is enabled, so Properties must stay available on a
    // mirror. OK then closes the dialog, and the check after it shows that no request was sent.
    console.WithDialog(console.Page()->acPermissionEdit, [](TfrmPermissionProps& dialog) {
      QVERIFY(dialog.windowTitle().endsWith(" - [Read-Only]"));
      QVERIFY(!dialog.cmRights->isEnabled());
      dialog.OkButton()->click();
    });
    QVERIFY(console.Of(kRequestModifyPermission).empty());
    // Kept from before the session ends, to show that the form still holds the same page object
    // afterwards and has emptied it rather than built a new one.
    TfrmPermissions* page = console.Page();
    console.form->Session().ClearSession();
    QCOMPARE(console.form->Page(MainForm::secPermissions), page);
    QCOMPARE(page->vtPermissions->model()->rowCount(), 0);
    QCOMPARE(page->vtPasswords->model()->rowCount(), 0);
  }
};

KX_QTEST(PermissionsPageE2ETest);

}  // namespace kx

#include "permissions_page_e2e_test.moc"
