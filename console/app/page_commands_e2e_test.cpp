// The users, groups and notifications commands of the main window against the built kx_server:
// the console is the window logged in as wendy (a server administrator beside the built-in one)
// with dialog doubles in place; the pages that will call these commands come later, so the
// selections are taken from the console's caches. A second administrator's session shows what
// the server holds.

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <memory>

#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/alert.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

using Users = std::vector<std::shared_ptr<TKVLUserObject>>;

const char kNoraPath[] = "LDAP://dc1.corp.local/CN=Nora,OU=Staff,DC=corp,DC=local";

// The home: the users of every role, Nora (a directory account with a private database and a
// password) beside Nora2, and the group Team with ulla and dana.
void SeedHome(const test::ServerProcess& server) {
  test::SeedSettingsFile(server.Home(), [](TKVLServerSettingsStorage& storage) {
    test::AddOneUserPerRole(storage);
    TKVLUserObject& nora = test::AddPasswordUser(storage, "Nora", SecureString("nora-secret"));
    nora.SetAdsPath(kNoraPath);
    nora.SetGUID("{5E1F0000-0000-0000-0000-000000000001}");
    nora.UPN = "nora@corp.local";
    nora.FullName = "Nora Jones";
    nora.PrivateDB = "{0D0D0D0D-0000-0000-0000-000000000001}";
    test::AddPasswordUser(storage, "Nora2", SecureString("nora2-secret"));
    TKVLGroupObject& team = storage.Groups.Add();
    team.SetName("Team");
    team.SetDescription("before");
    for (const char* name : {"ulla", "dana"}) storage.Users.FindByName(name)->MemberOfGroups.Add(team.ID());
  });
}

// A session of the built-in administrator: what the server holds, and changes behind the
// console's back.
struct Viewer {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit Viewer(std::uint16_t port) {
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    client.ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
  }
  ~Viewer() { client.ForceDisconnect(); }
  void Request(std::uint32_t code, const std::string& text, const std::string& data = {}) {
    TCSDataPacket packet = MakePacket(code, text, data);
    client.SendDataPacket(packet);
    client.GetServerResponse();
  }
  TKVLUserObject* User(const std::string& name) {
    client.SendRefresh(2);
    return state.Users.FindByName(name);
  }
  TKVLGroupObject* Group(const std::string& name) {
    client.SendRefresh(2);
    return state.Groups.FindByName(name);
  }
  std::string AddUser(const std::string& name) {
    Request(kRequestAddUser, name, test::NewUserXml(name + "-secret"));
    return User(name)->ID();
  }
};

// The main window logged in as wendy; its commands' dialogs are the test's.
struct Console {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  Console(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    QString password = "wendy-secret";
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
  }
  ~Console() {
    recorder.reset();
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  MainCommands& Commands() { return form->Commands(); }
  std::shared_ptr<TKVLUserObject> User(const std::string& name) {
    return state.Users.SharedOf(state.Users.FindByName(name));
  }
  std::shared_ptr<TKVLGroupObject> Group(const std::string& name) {
    return state.Groups.SharedOf(state.Groups.FindByName(name));
  }
  QStringList Texts(std::uint32_t code) const {
    QStringList texts;
    for (const test::RecordedRequest& request : recorder->Of(code)) texts << QString::fromStdString(request.text);
    return texts;
  }
  // Codes sent after the first request of code first.
  std::vector<std::uint32_t> CodesAfter(std::uint32_t first) const {
    std::vector<std::uint32_t> codes;
    bool seen = false;
    for (const test::RecordedRequest& request : recorder->requests) {
      if (seen) codes.push_back(request.code & kRequestCodeMask);
      if ((request.code & kRequestCodeMask) == first) seen = true;
    }
    return codes;
  }
};

bool Contains(const std::vector<std::uint32_t>& codes, std::uint32_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

class PageCommandsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<Viewer> viewer_;

  QString Settings() const { return home_.filePath("user.ini"); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    SeedHome(*server_);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<Viewer>(server_->Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // The built-in administrator in the selection is never sent; one box names it, and the others
  // are deleted.
  void DeletingSparesTheBuiltInAdministratorWithOneBox() {
    const std::string first = viewer_->AddUser("del1");
    const std::string second = viewer_->AddUser("del2");
    Console console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    test::UiRecorder ui;
    ui.confirm_answers = {true};
    console.Commands().acUserDeleteExecute({console.User("del1"), console.User("admin"), console.User("del2")});
    QCOMPARE(ui.confirmations, QStringList{"Are you sure you want to delete the selected user(s)?"});
    QCOMPARE(ui.warnings, QStringList{"Built-in object \"admin\" cannot be deleted."});
    QCOMPARE(console.Texts(kRequestDeleteUser), (QStringList{first.c_str(), second.c_str()}));
    QVERIFY(viewer_->User("del1") == nullptr);
    QVERIFY(viewer_->User("del2") == nullptr);
    QVERIFY(viewer_->User("admin") != nullptr);
    QVERIFY(console.User("del1") == nullptr);

    // No answers No: nothing is sent.
    console.recorder->Clear();
    console.Commands().acUserDeleteExecute({console.User("ulla")});
    QVERIFY(console.recorder->requests.empty());
  }

  // The second user was deleted by another administrator meanwhile: its refusal ends the loop,
  // the third stays, the refresh mark is clear and the lists were fetched again.
  void AUserDeletedMeanwhileEndsTheLoop() {
    viewer_->AddUser("gone1");
    const std::string gone2 = viewer_->AddUser("gone2");
    viewer_->AddUser("gone3");
    Console console(Settings(), server_->Port());
    const Users selection{console.User("gone1"), console.User("gone2"), console.User("gone3")};
    viewer_->Request(kRequestDeleteUser, gone2);
    test::UiRecorder ui;
    ui.confirm_answers = {true};
    console.Commands().acUserDeleteExecute(selection);
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.first().startsWith("gone2: "), qPrintable(ui.warnings.first()));
    QCOMPARE(console.Texts(kRequestDeleteUser).size(), 2);
    QVERIFY(viewer_->User("gone1") == nullptr);
    QVERIFY(viewer_->User("gone3") != nullptr);
    QCOMPARE(console.form->acRefresh->data().toInt(), 0);
    const std::vector<std::uint32_t> after = console.CodesAfter(kRequestDeleteUser);
    QVERIFY(Contains(after, kRequestGetClients));
    QVERIFY(Contains(after, kRequestGetServerInfo));
    QVERIFY(console.User("gone1") == nullptr);
    QVERIFY(console.User("gone3") != nullptr);
  }

  // The built-in administrator and wendy herself are skipped without a word; ulla's client is
  // told and dropped, and the console stays logged in.
  void DisconnectSkipsTheAdministratorAndTheConsolesOwnUser() {
    auto ulla = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    ulla->Connect("127.0.0.1", server_->Port());
    ulla->ExchangeKeys();
    QCOMPARE(ulla->Request(MakePacket(kRequestClientLogin, "{}", "ulla", "ulla-secret")).dwResult, kStatusOK);
    Console console(Settings(), server_->Port());
    test::UiRecorder ui;
    console.Commands().acUserDisconnectExecute({console.User("admin"), console.User("wendy"), console.User("ulla")});
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Texts(kRequestDisconnectUser), QStringList{QString::fromStdString(console.User("ulla")->ID())});
    TCSDataPacket notice;
    QCOMPARE(ulla->Read(notice), ProtocolClient::ReadResult::Packet);
    QCOMPARE(notice.dwRequestType & kRequestCodeMask, kRequestDisconnectUser);
    QVERIFY(ulla->WaitForClose(std::chrono::seconds(30)));
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.form->acRefresh->data().toInt(), 0);
  }

  // Nora beside Nora2: the copy is Nora3, its directory path names Nora3, and it has no GUID,
  // UPN, private database or password of Nora's.
  void DuplicateTakesTheNextFreeNameAndNoPersonalTies() {
    Console console(Settings(), server_->Port());
    test::UiRecorder ui;
    console.Commands().acUserDuplicateExecute(console.User("Nora"));
    QCOMPARE(ui.warnings, QStringList());
    viewer_->client.SendRefresh(2);
    const TKVLUserObject* copy = viewer_->state.Users.FindByName("Nora3");
    QVERIFY(copy != nullptr);
    const TKVLUserObject* nora = viewer_->state.Users.FindByName("Nora");
    QVERIFY(copy->ID() != nora->ID());
    QCOMPARE(copy->AdsPath(), std::string("LDAP://dc1.corp.local/CN=Nora3,OU=Staff,DC=corp,DC=local"));
    QCOMPARE(copy->FullName, std::string("Nora Jones"));
    QVERIFY(copy->GUID().empty());
    QVERIFY(copy->UPN.empty());
    QVERIFY(copy->PrivateDB.empty());
    QVERIFY(!nora->GUID().empty());
    // Nora's password does not open the copy.
    ProtocolClient client(std::chrono::seconds(30));
    client.Connect("127.0.0.1", server_->Port());
    client.ExchangeKeys();
    QVERIFY(client.Request(MakePacket(kRequestClientLogin, "{}", "Nora3", "nora-secret")).dwResult != kStatusOK);
  }

  // Members untouched: not sent, the server keeps them; edited down to none: one tab, none left.
  // An edit the server refuses (the group was deleted meanwhile) leaves the cached group as it was.
  void GroupMembersAreSentOnlyWhenEdited() {
    Console console(Settings(), server_->Port());
    test::UiRecorder ui;
    bool clear_members = false;
    console.form->Dialogs.ShowGroupProps = [&](QWidget*, SessionClient&, TKVLGroupObject& group, bool adding_new,
                                               bool& members_changed) {
      if (adding_new) group.SetName("Fresh");
      group.SetDescription(clear_members ? "emptied" : "renamed");
      if (clear_members) group.Members.Clear();
      members_changed = clear_members || adding_new;
      return true;
    };
    console.Commands().acGroupEditExecute(console.Group("Team"));
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.recorder->Of(kRequestModifyGroup).front().data2, std::string());
    QCOMPARE(viewer_->Group("Team")->Description(), std::string("renamed"));
    QCOMPARE(viewer_->Group("Team")->Members.Count(), std::size_t{2});

    clear_members = true;
    console.Commands().acGroupEditExecute(console.Group("Team"));
    QCOMPARE(console.recorder->Of(kRequestModifyGroup).back().data2, std::string("\t"));
    QCOMPARE(viewer_->Group("Team")->Description(), std::string("emptied"));
    QCOMPARE(viewer_->Group("Team")->Members.Count(), std::size_t{0});

    // A new group whose (empty) member list the dialog reports as edited.
    console.Commands().acGroupAddExecute();
    QCOMPARE(console.recorder->Of(kRequestAddGroup).back().data2, std::string("\t"));
    QVERIFY(viewer_->Group("Fresh") != nullptr);

    const std::shared_ptr<TKVLGroupObject> fresh = console.Group("Fresh");
    QVERIFY(fresh != nullptr);
    const std::string before = fresh->Description();
    viewer_->Request(kRequestDeleteGroup, fresh->ID());
    console.Commands().acGroupEditExecute(fresh);
    QCOMPARE(ui.warnings.size(), 1);
    QCOMPARE(fresh->Description(), before);
  }

  // The notification is saved either way; with any SMTP setting missing the note follows.
  void NotificationsAreSavedAndIncompleteMailSettingsNoted_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("noted");
    QTest::newRow("no SMTP server") << "" << true;
    QTest::newRow("complete") << "smtp.corp.local" << false;
  }
  void NotificationsAreSavedAndIncompleteMailSettingsNoted() {
    QFETCH(QString, server);
    QFETCH(bool, noted);
    Console console(Settings(), server_->Port());
    console.state.Options.SMTPServer = server.toStdString();
    console.state.Options.SMTPAccount = "mailer";
    console.state.Options.SenderEMail = "kx@corp.local";
    const std::string description = "Disk alarm " + server.toStdString();
    console.form->Dialogs.ShowAlertProps = [&](QWidget*, SessionClient&, TKVLAlertObject& alert, bool) {
      alert.SetDescription(description);
      return true;
    };
    test::UiRecorder ui;
    console.Commands().acAlertAddExecute();
    QCOMPARE(ui.warnings, QStringList());
    viewer_->client.SendRefresh(4);
    bool saved = false;
    for (const TKVLAlertObject& alert : viewer_->state.Alerts) saved = saved || alert.Description() == description;
    QVERIFY(saved);
    const QStringList expected = noted ? QStringList{"The server SMTP settings might be not complete. Please check "
                                                     "the Server Email settings to make sure you receive the "
                                                     "notification."}
                                       : QStringList();
    QCOMPARE(ui.informations, expected);
  }

  // Without the roles a command needs, it asks nothing, shows nothing and sends nothing.
  void FailedRoleChecksDoNothing() {
    Console console(Settings(), server_->Port());
    console.state.RoleServerAdmin = false;
    console.state.RoleUserAdmin = false;
    test::UiRecorder ui;
    ui.confirm_answers = {true, true, true};
    console.recorder->Clear();
    console.Commands().acUserDuplicateExecute(console.User("Nora"));
    console.Commands().acUserDeleteExecute({console.User("ulla")});
    console.Commands().acGroupDeleteExecute({console.Group("Team")});
    console.Commands().acAlertDeleteExecute({std::make_shared<TKVLAlertObject>()});
    console.Commands().acAlertEditExecute(std::make_shared<TKVLAlertObject>());
    QVERIFY(console.recorder->requests.empty());
    QCOMPARE(ui.confirmations, QStringList());
    QCOMPARE(ui.warnings, QStringList());
  }
};

KX_QTEST(PageCommandsE2ETest);

}  // namespace kx

#include "page_commands_e2e_test.moc"
