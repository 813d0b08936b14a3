// The database assignment against the built kx_server, through the real dialog and the users'
// assign command of the main window: the console is the built-in administrator's; wendy's session
// (a second server administrator) shows what the server holds and changes it behind the
// console's back; the users log in as clients to fetch what they were given.
//
// The home: uma, ugo and ute, the user "a:b|c", the group Crew, the database Team.kvbe (under the
// server's key) on which uma holds a permission with entry lines, dates and an approver, and
// Private_DB_ute.kvbe, which takes ute's private name.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <map>
#include <memory>

#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/wait_window.h"
#include "console/databases/assign_database_dialog.h"
#include "console/databases/database_dialogs.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/check_matrix.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

using namespace std::chrono_literals;

// The fingerprint of the one entry in Team.kvbe. Rights lines on that entry take the form of this
// text, "=" and a number, so uma's held line ends in "=3" and the share given to ute ends in "=1".
constexpr char kEntry[] = "{E0000000-0000-0000-0000-00000000A001}";
// The matrix row whose bit is kRightExport; the existing-database test denies this row and then
// expects exactly that bit in AttrDeny.
constexpr int kExportRow = 9;

// Wendy's session.
struct Viewer {
  // The client keeps working with state and host, so both are declared before it: members are
  // built in this order and destroyed in reverse.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit Viewer(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
  }
  ~Viewer() { client.ForceDisconnect(); }
  // Refreshes first, so the answer is what the server holds now and not what this session saw
  // earlier. The pointer leads into state.Databases and is null when no database has the name.
  TKVLFileObject* Database(const std::string& name) {
    client.SendRefresh(0);
    return state.Databases.FindByName(name);
  }
  // Refresh 2 precedes lookups of users and groups, as refresh 0 does for databases. Users are
  // searched first, so a user hides a group of the same name; an unknown name gives an empty
  // string.
  std::string IdOf(const std::string& name) {
    client.SendRefresh(2);
    if (const TKVLItem* user = state.Users.FindByName(name)) return user->ID();
    if (const TKVLItem* group = state.Groups.FindByName(name)) return group->ID();
    return {};
  }
  // 0 for OK, else the server's status.
  std::uint32_t Request(std::uint32_t code, const std::string& text, const std::string& data = {},
                        const std::string& data2 = {}) {
    TCSDataPacket packet = MakePacket(code, text, data, data2);
    // Any standard exception, from sending or from reading the answer, becomes 1, so callers can
    // only tell 0 from not 0. Catching it here also lets Request run inside dialog and packet
    // callbacks without an exception passing through them.
    try {
      client.SendDataPacket(packet);
      client.GetServerResponse();
    } catch (const std::exception&) {
      return 1;
    }
    return 0;
  }
};

// The permissions of a database by holder.
std::map<std::string, TKVLAccessRights> PermissionsOf(const TKVLFileObject& database) {
  // Holds copies, so the result stays valid through later refreshes. If a holder has two
  // permissions the later one replaces the earlier, which is why a test for doubled permissions
  // has to count in AccessUsers itself.
  std::map<std::string, TKVLAccessRights> found;
  for (const TKVLAccessRights& rights : database.AccessUsers) found[rights.UserID] = rights;
  return found;
}

// Whether the user, logged in as a client, can open the database.
bool ClientOpens(std::uint16_t port, const std::string& user, const std::string& database) {
  ProtocolClient client(30s);
  client.Connect("127.0.0.1", port);
  client.ExchangeKeys();
  // Relies on the seeding convention that a user's password is the name followed by "-secret", for
  // example "uma-secret".
  const TCSDataPacket login = client.Request(MakePacket(kRequestClientLogin, "{}", user, user + "-secret"));
  // A refused log-in throws instead of returning false; false therefore means that the user got in
  // and the database was refused.
  if (login.dwResult != kStatusOK) throw Exception("log-in refused: " + login.GetText());
  return client.Request(MakePacket(kRequestGetDatabase, database)).dwResult == kStatusOK;
}

// The main window logged in as the built-in administrator, the database dialogs the real ones.
struct Console {
  // The form is built on a reference to this state, so the state is declared first and outlives
  // it.
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  Console(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    // Puts the real dialogs into form->Dialogs before any command runs; the role test later
    // replaces one of them with a counter.
    RegisterDatabaseDialogs(form->Dialogs);
    form->show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    form->Session().SendRefresh(2);
    // Attached only after log-in and the first refresh, so the recorded requests begin with what
    // the test itself causes.
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
  }
  ~Console() {
    // The recorder is tied to the form's session, so it goes first; the disconnect then runs
    // without it, and the form is destroyed after this body.
    recorder.reset();
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  // Shares the object the console's own list holds, just as a selection in the main window would.
  // The name must be one of the seeded users.
  std::shared_ptr<TKVLUserObject> User(const std::string& name) {
    return state.Users.SharedOf(state.Users.FindByName(name));
  }
  std::shared_ptr<TKVLGroupObject> Group(const std::string& name) {
    return state.Groups.SharedOf(state.Groups.FindByName(name));
  }
  std::vector<test::RecordedRequest> Of(std::uint32_t code) const { return recorder->Of(code); }
  QStringList Texts(std::uint32_t code) const {
    QStringList texts;
    for (const test::RecordedRequest& request : Of(code)) texts << QString::fromStdString(request.text);
    return texts;
  }
  // The codes sent after the last request of code.
  std::vector<std::uint32_t> CodesAfterLast(std::uint32_t code) const {
    // Each match empties the list, so only what follows the last one remains: for the sequence P,
    // A, P, B and code P the result is just B. If the code was never sent, all recorded codes are
    // returned.
    std::vector<std::uint32_t> after;
    for (const test::RecordedRequest& request : recorder->requests) {
      if ((request.code & kRequestCodeMask) == code) {
        after.clear();
      } else {
        after.push_back(request.code & kRequestCodeMask);
      }
    }
    return after;
  }
  // The users' assign command on the users, the dialog set up by fill and confirmed.
  void AssignToUsers(const std::vector<std::string>& names, const std::function<void(TfrmAssignFile&)>& fill) {
    std::vector<std::shared_ptr<TKVLUserObject>> users;
    for (const std::string& name : names) users.push_back(User(name));
    // The handler must be in place before the command runs, because the command returns only after
    // the modal dialog has closed. For the same reason fill may be captured by reference.
    test::ModalDriver driver;
    driver.OnNextModal([&fill](QWidget* modal) { Confirm(modal, fill); });
    form->Commands().acAssignFileExecute(users);
    QVERIFY(driver.Done());
  }
  // The registered dialog on any accounts (users and groups mixed).
  bool AssignTo(const std::vector<std::shared_ptr<TKVLItem>>& accounts,
                const std::function<void(TfrmAssignFile&)>& fill) {
    test::ModalDriver driver;
    driver.OnNextModal([&fill](QWidget* modal) { Confirm(modal, fill); });
    // Goes through the dialog table because acAssignFileExecute takes users only, while this path
    // accepts any items and also hands back the dialog's result.
    const bool result = form->Dialogs.ShowAssignFile(form.get(), form->Session(), accounts);
    // QVERIFY expands to a plain return, which a function returning bool cannot use, so a dialog
    // that never opened is reported by an exception.
    if (!driver.Done()) throw Exception("the dialog did not open");
    return result;
  }
  static void Confirm(QWidget* modal, const std::function<void(TfrmAssignFile&)>& fill) {
    auto* dialog = qobject_cast<TfrmAssignFile*>(modal);
    QVERIFY(dialog != nullptr);
    fill(*dialog);
    // A click on a disabled button does nothing and would leave the modal dialog open, so the
    // state is checked first. A failed QVERIFY leaves only this function; the test function itself
    // goes on.
    QVERIFY(dialog->btOK->isEnabled());
    dialog->btOK->click();
  }
};

// The private name is the prefix, "_" and the account's name, so the prefix "Stop" gives ugo
// "Stop_ugo.kvbe". Clicking the option first enables the prefix field, as it would for a user.
void ChoosePrivate(TfrmAssignFile& dialog, const QString& prefix = QStringLiteral("Private_DB")) {
  dialog.rbAutoFile->click();
  dialog.edtAutoName->setText(prefix);
}

}  // namespace

// All tests share one server and run in the order declared, so databases made by one are still
// there for the next. Each test therefore uses names of its own ("Crew Vault", "Private_DB",
// "Stop", "Halt"); a new test must do the same or expect numbered names.
class AssignDatabaseE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Declared after home_ and before viewer_, so even without cleanupTestCase the viewer would go
  // before the server and the folder last.
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<Viewer> viewer_;
  // The ID of uma's seeded permission on Team.kvbe, kept to prove that the console changes this
  // very permission.
  std::string uma_permission_;

  QString Settings() const { return home_.filePath("user.ini"); }
  std::uint16_t Port() const { return server_->Port(); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The settings are written before Start, so the server finds these accounts and databases when
    // it comes up.
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& storage) {
      test::AddOneUserPerRole(storage);
      TKVLUserObject& uma = test::AddPasswordUser(storage, "uma", SecureString("uma-secret"));
      TKVLUserObject& ugo = test::AddPasswordUser(storage, "ugo", SecureString("ugo-secret"));
      test::AddPasswordUser(storage, "ute", SecureString("ute-secret"));
      test::AddPasswordUser(storage, "a:b|c", SecureString("a:b|c-secret"));
      storage.Groups.Add().SetName("Crew");
      TPassFile document;
      TInfo2Item& entry = document.Passwords.Add();
      entry.ID = "Mail";
      entry.FingerPrint = kEntry;
      TKVLFileObject& team = test::AddStoredDatabase(storage, test::DefaultStorageDir(server_->Home()), "Team.kvbe",
                                                     document);
      TKVLAccessRights& held = team.AccessUsers.Add();
      held.UserID = uma.ID();
      // Narrower than the dialog's template, so the assignment makes a visible change. The entry
      // line, dates and approver that follow are fields the dialog does not offer; they are filled
      // so that losing any of them would show in the comparison.
      held.Attr = kRightAccess | kRightRead;
      held.ItemAllowRights.Lines = {std::string(kEntry) + "=3"};
      held.ValidFrom = 45000;
      held.ExpiryDate = 48000;
      held.Approvers.Lines = {ugo.ID()};
      uma_permission_ = held.ID;
      TPassFile empty;
      // Listed before any console logs in, so ute's private name is already taken and must become
      // "Private_DB_ute (2).kvbe".
      test::AddStoredDatabase(storage, test::DefaultStorageDir(server_->Home()), "Private_DB_ute.kvbe", empty);
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<Viewer>(Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    // The viewer disconnects in its destructor, so it must go while the server is still running.
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // One request makes the database, with a permission for each checked account and none for
  // the unchecked one; the holders can open it.
  void NewDatabaseForTheCheckedAccounts() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    const std::vector<std::shared_ptr<TKVLItem>> accounts{console.User("uma"), console.Group("Crew"),
                                                          console.User("ute")};
    const bool done = console.AssignTo(accounts, [](TfrmAssignFile& dialog) {
      QCOMPARE(dialog.windowTitle(), QString("Assign database to uma, Crew, ute"));
      dialog.rbNewFile->click();
      // The blanks are deliberate: the request must carry the trimmed name with its extension,
      // "Crew Vault.kvbe".
      dialog.edtNewFile->setText("  Crew Vault ");
      dialog.memComments->setPlainText("For the crew");
      // Rows follow the order of the accounts passed in, so row 2 is ute.
      dialog.lvItems->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    });
    QVERIFY(done);
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Texts(kRequestCreateDatabase), QStringList{"Crew Vault.kvbe"});
    QVERIFY(console.Of(kRequestCreatePrivateDatabase).empty());
    const TKVLFileObject* vault = viewer_->Database("Crew Vault.kvbe");
    QVERIFY(vault != nullptr);
    QCOMPARE(vault->Description(), std::string("For the crew"));
    const auto permissions = PermissionsOf(*vault);
    // Exactly two permissions: besides ute's missing one, this also rules out an extra one for the
    // administrator who created the database.
    QCOMPARE(permissions.size(), std::size_t{2});
    for (const char* holder : {"uma", "Crew"}) {
      const auto found = permissions.find(viewer_->IdOf(holder));
      QVERIFY2(found != permissions.end(), holder);
      // No matrix row was clicked, so the template must arrive unchanged, including the bits no
      // row shows.
      QCOMPARE(found->second.Attr, kAssignmentTemplateAttr);
      QCOMPARE(found->second.AttrDeny, 0u);
    }
    QVERIFY(ClientOpens(Port(), "uma", "Crew Vault.kvbe"));
    QVERIFY(!ClientOpens(Port(), "ute", "Crew Vault.kvbe"));
    // The console's list shows the new database.
    QVERIFY(console.state.Databases.FindByName("Crew Vault.kvbe") != nullptr);
  }

  // Through the users' command: one request per account, each name valid and its own; uma's
  // private database is hers.
  void PrivateDatabasesThroughTheUsersCommand() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    console.AssignToUsers({"uma", "a:b|c", "ute"}, [](TfrmAssignFile& dialog) { ChoosePrivate(dialog); });
    QCOMPARE(ui.warnings, QStringList());
    // ":" and "|" each become "_", and ute's name gets a number because the seeded database holds
    // it. The requests follow the order of the accounts.
    QCOMPARE(console.Texts(kRequestCreatePrivateDatabase),
             (QStringList{"Private_DB_uma.kvbe", "Private_DB_a_b_c.kvbe", "Private_DB_ute (2).kvbe"}));
    for (const char* name : {"Private_DB_uma.kvbe", "Private_DB_a_b_c.kvbe", "Private_DB_ute (2).kvbe"}) {
      QVERIFY2(viewer_->Database(name) != nullptr, name);
    }
    const TKVLFileObject* own = viewer_->Database("Private_DB_uma.kvbe");
    // Database() refreshes only with 0; the PrivateDB field belongs to the user, so the users are
    // fetched again before it is read.
    viewer_->client.SendRefresh(2);
    QCOMPARE(viewer_->state.Users.FindByName("uma")->PrivateDB, own->ID());
    QVERIFY(ClientOpens(Port(), "uma", "Private_DB_uma.kvbe"));
    // The list was fetched after the last request.
    const auto after = console.CodesAfterLast(kRequestCreatePrivateDatabase);
    QVERIFY(std::find(after.begin(), after.end(), kRequestGetDatabases) != after.end());
  }

  // An existing database: uma's permission changes only its rights, ugo gets a new one, and a
  // share wendy added while the dialog was open stays. A permission wendy gave "a:b|c" meanwhile
  // is the one changed (the database is fetched afresh), not doubled.
  void ExistingDatabaseChangesOnlyTheRights() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    const std::string ute = viewer_->IdOf("ute");
    const std::string abc = viewer_->IdOf("a:b|c");
    const std::string team_id = viewer_->Database("Team.kvbe")->ID();
    const TKVLAccessRights before = PermissionsOf(*viewer_->Database("Team.kvbe")).at(viewer_->IdOf("uma"));
    // Both start as failures, so the checks after the dialog also fail if the callback never
    // reached the requests.
    std::uint32_t share_status = 1;
    std::uint32_t abc_status = 1;
    console.AssignToUsers({"uma", "ugo", "a:b|c"}, [&](TfrmAssignFile& dialog) {
      dialog.cbExistingFile->setCurrentIndex(dialog.cbExistingFile->findText("Team.kvbe"));
      // Denying a row also withdraws its allowance: kRightExport leaves Attr and enters AttrDeny.
      dialog.cmRights->Model().ClickDeny(kExportRow);
      // Sent from the callback, when the dialog is open and OK not yet pressed. The console's list
      // is therefore out of date at the moment of the assignment, which is the situation under
      // test.
      share_status = viewer_->Request(kRequestAddPermission, team_id, {},
                                      "{\"UserID\":\"" + ute + "\",\"ItemAllowRights\":[\"" + kEntry + "=1\"]}");
      // An Attr unlike the template's, so it can be seen afterwards that this permission was
      // really rewritten.
      abc_status = viewer_->Request(kRequestAddPermission, team_id, {},
                                    "{\"UserID\":\"" + abc + "\",\"Attr\":\"8192\"}");
    });
    QCOMPARE(share_status, 0u);
    QCOMPARE(abc_status, 0u);
    QCOMPARE(ui.warnings, QStringList());
    // The database as a whole is never sent back; doing so from an outdated copy could wipe out
    // wendy's two additions.
    QVERIFY(console.Of(kRequestModifyDatabase).empty());
    // Two changes, for uma and for "a:b|c", whose permission is found only through the fresh
    // fetch; the single addition is ugo's. Working from the old list would give one change and two
    // additions.
    QCOMPARE(console.Of(kRequestModifyPermission).size(), std::size_t{2});
    QCOMPARE(console.Of(kRequestModifyPermission).front().data, uma_permission_);
    QCOMPARE(console.Of(kRequestAddPermission).size(), std::size_t{1});

    const TKVLFileObject* team = viewer_->Database("Team.kvbe");
    const auto permissions = PermissionsOf(*team);
    const std::uint32_t want_attr = kAssignmentTemplateAttr & ~kRightExport;
    const TKVLAccessRights& uma = permissions.at(viewer_->IdOf("uma"));
    // Starts from the permission as read before the dialog and replaces just the two masks, so the
    // comparison covers the entry line, dates and approver too.
    TKVLAccessRights expected = before;
    expected.Attr = want_attr;
    expected.AttrDeny = kRightExport;
    QVERIFY(uma == expected);
    // The mask is the complement of 0x000F37EF, the rights the matrix rows cover. It stands for
    // the bits no row shows, and these must survive although the matrix cannot express them.
    QCOMPARE(uma.Attr & 0xFFF0C810u, 0xFFF0C810u);
    for (const std::string& id : {viewer_->IdOf("ugo"), abc}) {
      const TKVLAccessRights& given = permissions.at(id);
      QCOMPARE(given.Attr, want_attr);
      QCOMPARE(given.AttrDeny, kRightExport);
      QVERIFY(given.ItemAllowRights.Lines.empty());
    }
    // Counted in the list itself, since the map keeps one permission per holder and would hide a
    // second.
    int abc_permissions = 0;
    for (const TKVLAccessRights& rights : team->AccessUsers) abc_permissions += rights.UserID == abc ? 1 : 0;
    QCOMPARE(abc_permissions, 1);
    QCOMPARE(permissions.at(ute).ItemAllowRights.Lines, (TStringLines{std::string(kEntry) + "=1"}));
    QVERIFY(ClientOpens(Port(), "ugo", "Team.kvbe"));
  }

  // Wendy takes ugo's private name while uma's request is on its way: the run stops at ugo with
  // the server's text, and the list shows both databases as the server holds them.
  void ARefusalStopsTheRunAndNamesTheAccount() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    std::uint32_t taken = 1;
    // Keeps the recorder's handler so that the replacement can call it first; without that call
    // Texts and Of would miss these requests.
    auto record = console.form->Session().OnPacketSent;
    console.form->Session().OnPacketSent = [&](const TCSDataPacket& packet) {
      record(packet);
      // Only uma's request triggers this, so the name is taken once, after the run has begun and
      // while the console's list does not yet show it. The console therefore still asks for
      // "Stop_ugo.kvbe" and leaves the refusal to the server.
      if ((packet.dwRequestType & kRequestCodeMask) == kRequestCreatePrivateDatabase &&
          packet.GetText() == "Stop_uma.kvbe") {
        taken = viewer_->Request(kRequestCreateDatabase, "Stop_ugo.kvbe");
      }
    };
    console.AssignToUsers({"uma", "ugo", "ute"}, [](TfrmAssignFile& dialog) { ChoosePrivate(dialog, "Stop"); });
    // The replacement refers to locals of this test, so the recorder's handler goes back before
    // they end and before the console disconnects.
    console.form->Session().OnPacketSent = record;
    QCOMPARE(taken, 0u);
    QCOMPARE(console.Texts(kRequestCreatePrivateDatabase), (QStringList{"Stop_uma.kvbe", "Stop_ugo.kvbe"}));
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.first().startsWith("ugo: "), qPrintable(ui.warnings.first()));
    QVERIFY(console.state.Databases.FindByName("Stop_uma.kvbe") != nullptr);
    QVERIFY(console.state.Databases.FindByName("Stop_ugo.kvbe") != nullptr);
    // The run ended at ugo, so ute's database was never requested; uma's, made earlier, is not
    // undone.
    QVERIFY(viewer_->Database("Stop_ute.kvbe") == nullptr);
  }

  // Cancel in the wait window while the first account's request runs: nothing for the second.
  void CancelStopsBeforeTheNextAccount() {
    test::UiRecorder ui;
    Console console(Settings(), Port());
    auto record = console.form->Session().OnPacketSent;
    QString wait_text;
    console.form->Session().OnPacketSent = [&](const TCSDataPacket& packet) {
      record(packet);
      // Other requests pass untouched, so the cancel falls exactly in the first account's
      // creation.
      if ((packet.dwRequestType & kRequestCodeMask) != kRequestCreatePrivateDatabase) return;
      if (TfrmProgress* wait = ProgressWindow()) {
        // The text is read before the click, since cancelling may take the window away.
        wait_text = wait->Label2->text();
        wait->btnCancel->click();
      }
    };
    console.AssignToUsers({"uma", "ugo"}, [](TfrmAssignFile& dialog) { ChoosePrivate(dialog, "Halt"); });
    console.form->Session().OnPacketSent = record;
    QCOMPARE(ui.warnings, QStringList());
    // Cancel does not call back a request already sent: uma's database is made and listed, and
    // only ugo's request is left out. It is not reported as a warning either.
    QCOMPARE(console.Texts(kRequestCreatePrivateDatabase), QStringList{"Halt_uma.kvbe"});
    QCOMPARE(wait_text, QString("uma - Halt_uma.kvbe"));
    QVERIFY(console.state.Databases.FindByName("Halt_uma.kvbe") != nullptr);
    QVERIFY(ProgressWindow() == nullptr);
    // The wait must end cleanly after a cancel too, with the main window usable again.
    QVERIFY(console.form->isEnabled());
  }

  // The command is the administrators' and never a mirror's.
  void TheCommandNeedsTheRoleAndNoMirror_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::addColumn<bool>("db_admin");
    QTest::addColumn<int>("mirror_role");
    QTest::addColumn<bool>("opens");
    QTest::newRow("server administrator") << true << false << 0 << true;
    QTest::newRow("database administrator") << false << true << 0 << true;
    // With both flags false the test gives the console the third role instead, so the refusal is
    // tested for someone who does have an administrator's role.
    QTest::newRow("user administrator") << false << false << 0 << false;
    QTest::newRow("on a mirror") << true << false << 2 << false;
    QTest::newRow("on a principal") << true << false << 1 << true;
  }
  void TheCommandNeedsTheRoleAndNoMirror() {
    QFETCH(bool, server_admin);
    QFETCH(bool, db_admin);
    QFETCH(int, mirror_role);
    QFETCH(bool, opens);
    Console console(Settings(), Port());
    // Changes only the console's view of its roles; the session itself is still the built-in
    // administrator's. What is tested is thus the command's own check, not a refusal by the
    // server.
    console.state.SetRoles(server_admin, db_admin, !server_admin && !db_admin, false, false);
    console.state.MirrorRole = mirror_role;
    int shown = 0;
    // Takes the place of the real dialog and counts calls, returning false as Cancel would, so no
    // window opens and nothing is assigned.
    console.form->Dialogs.ShowAssignFile = [&shown](QWidget*, SessionClient&,
                                                    const std::vector<std::shared_ptr<TKVLItem>>&) {
      ++shown;
      return false;
    };
    console.form->Commands().acAssignFileExecute({console.User("uma")});
    console.form->Commands().acAssignFile2GroupExecute({console.Group("Crew")});
    // Both commands, for users and for groups, have to agree: two openings when permitted,
    // otherwise none.
    QCOMPARE(shown, opens ? 2 : 0);
  }
};

KX_QTEST(AssignDatabaseE2ETest);

}  // namespace kx

#include "assign_database_e2e_test.moc"
