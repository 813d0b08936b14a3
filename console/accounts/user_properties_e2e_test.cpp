// The user properties dialog reached through the main window's user commands against the built
// kx_server: the console is the built-in administrator's window with the real dialogs; wendy's
// session (a second server administrator) shows what the server holds (its users list) and
// seeds users behind the console's back; client log-ins show which password the server keeps.

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "console/accounts/user_properties.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "console/session/server_loaders.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
#include "core/storage/document/pass_file.h"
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

using UserList = std::vector<std::shared_ptr<TKVLUserObject>>;

// The built-in administrator's password is taken from the deployment data instead of being written
// out here, so log-ins as admin follow whatever the build deploys.
QString DeployedAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// Whether a client logs in with that name and password.
bool LogsIn(std::uint16_t port, const std::string& name, const std::string& password) {
  // Each check opens a connection of its own, so the answer depends on what the server holds and
  // not on a session the console or the viewer already has.
  ProtocolClient client(std::chrono::seconds(30));
  client.Connect("127.0.0.1", port);
  client.ExchangeKeys();
  const TCSDataPacket answer = client.Request(MakePacket(kRequestClientLogin, "", name, password));
  // Every status but OK counts as a refusal, whatever its reason. A test that expects false
  // therefore also logs the same user in with the right password.
  return answer.dwResult == kStatusOK;
}

// A session of its own: the server's users list (the second session's view) and requests.
struct PropertiesViewer {
  // The client is built on references to state and host, so both are declared before it: they are
  // constructed first and destroyed last.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  // A refused log-in is not reported here; the code that creates a viewer has to check
  // state.LoggedIn.
  PropertiesViewer(std::uint16_t port, const QString& name, QString password) {
    client.ProcessLogin("127.0.0.1", QString::number(port), name, password);
  }
  ~PropertiesViewer() {
    if (state.LoggedIn) client.ForceDisconnect();
  }
  // Refreshes before it looks, so each call shows what the server holds now. The pointer leads
  // into state's own list and is null for an unknown name; read or copy what you need before the
  // next call refreshes that list again.
  TKVLUserObject* User(const std::string& name) {
    client.SendRefresh(1);
    return state.Users.FindByName(name);
  }
  // Adds a user made by edit (own credentials, the password "<name>-secret" unless edit changes
  // the method).
  void AddUser(const std::string& name, const std::function<void(TKVLUserObject&)>& edit = {}) {
    // The object never gets a name: the name travels in a packet field of its own, beside the XML
    // of the remaining properties.
    TKVLUserObject user;
    user.SetAuthMode(kAuthModeOwn);
    user.PassHash = PasswordHash(SecureString(name + "-secret"));
    // Runs after the defaults so that it can override them: a directory user switches the method
    // here and clears the hash set above.
    if (edit) edit(user);
    const XmlDocument document = InitTempXML();
    user.SaveToXML(document.DocumentElement());
    TCSDataPacket packet = MakePacket(kRequestAddUser, name, document.DocumentElement().Xml());
    client.SendDataPacket(packet);
    // The reply is read so that the next request does not meet it, but its status is not checked.
    // A user the server refused shows up later as a null from User.
    client.GetServerResponse();
  }
};

// The main window logged in, the user dialogs the real ones.
struct PropertiesConsole {
  // The form works on this state by reference and the recorder on the form's session, so the three
  // are declared in order of dependence.
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  PropertiesConsole(const QString& settings, std::uint16_t port, const QString& name, QString password) {
    form = std::make_unique<MainForm>(state, settings);
    // Has to come before any user command runs, since the commands open whatever dialogs stand in
    // form->Dialogs.
    RegisterUserDialogs(form->Dialogs);
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), name, password);
    form->Session().SendRefresh(2);
    // Created after the log-in and the first refresh, so it holds only requests that the test
    // itself causes.
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
  }
  ~PropertiesConsole() {
    // The recorder is dropped while the session it was built on still exists; only then does the
    // console disconnect.
    recorder.reset();
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  // Looks in the console's own list without refreshing it. After a change made elsewhere, or to
  // work on the server's copy of a user just added, call SendRefresh first.
  std::shared_ptr<TKVLUserObject> User(const std::string& name) {
    return state.Users.SharedOf(state.Users.FindByName(name));
  }
  // Runs command; the dialog it opens is handed to act, which clicks OK or not; a dialog still
  // open afterwards is cancelled. False when no dialog opened.
  bool Through(const std::function<void()>& command, const std::function<void(TfrmUserProps&)>& act) {
    return test::ThroughDialog<TfrmUserProps>(command, act);
  }
  bool Edit(const UserList& selection, const std::function<void(TfrmUserProps&)>& act) {
    return Through([&] { form->Commands().acUserEditExecute(selection); }, act);
  }
};

// What several-users editing may change, and what it must leave.
struct Options {
  // MustChangePass is not among these fields; the several-users test checks it separately at its
  // end.
  bool disabled;
  bool verify;
  std::string ip, low, high;
  std::uint32_t roles;
  std::uint32_t auth_mode;
  std::int32_t socket_mode;
  std::int32_t socket_port;
  bool cannot_change;
  // The defaulted comparison covers every field, so a field added here is compared as soon as
  // OptionsOf fills it.
  bool operator==(const Options&) const = default;
};

// The values are matched to the fields of Options by position. Neighbours such as the two range
// ends or the socket mode and port share a type, so swapping them would still compile.
Options OptionsOf(const TKVLUserObject& user) {
  return {user.Disabled(),    user.NeedVerifyIP,    user.IP,         user.IPRangeLow,
          user.IPRangeHigh,   user.ServerRoles,     user.AuthMode(), user.WebSocketMode,
          user.WebSocketPort, user.CannotChangePass};
}

using Act = std::function<void(TfrmUserProps&)>;
using Expect = std::function<void(Options&)>;

}  // namespace

// All tests share one server, and Qt Test runs them in the order they are declared, so users
// changed by one test stay changed for the next. The test that restarts the server comes last
// because it leaves the server stopped and viewer_ empty; a test added after it would have
// neither.
class UserPropertiesE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<PropertiesViewer> viewer_;
  // Copied while the settings are seeded, then compared with the stored key after the restart to
  // show that nothing was re-keyed.
  TKey256 admin_key_{};
  // Counts the data rows run so far. It goes into the user names, because the server keeps the
  // users of earlier rows.
  int batch_ = 0;

  QString Settings() const { return home_.filePath("user.ini"); }
  std::uint16_t Port() const { return server_->Port(); }

private slots:
  void initTestCase() {
    // Set before any form or session exists, so that application data goes into the temporary
    // folder; cleanupTestCase clears it again.
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The settings file has to be in place before Start, as the server is to come up with these
    // users and this database.
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& storage) {
      test::AddOneUserPerRole(storage);
      // This user has a description and a directory path for one test to empty, and a full name
      // that must survive that edit.
      TKVLUserObject& dirk = storage.Users.Add();
      dirk.SetName("dirk");
      dirk.SetAuthMode(kAuthModeDirectory);
      dirk.SetAdsPath("LDAP://dc1.corp.local/CN=dirk,DC=corp,DC=local");
      dirk.SetDescription("Warehouse");
      dirk.FullName = "Dirk Berg";
      TPassFile document;
      document.Passwords.Add().ID = "first";
      test::AddStoredDatabase(storage, test::DefaultStorageDir(server_->Home()), "Ledger.kvbe", document);
      // The storage is only lent to this callback, so the key is copied out here.
      admin_key_ = storage.AdminKey;
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<PropertiesViewer>(Port(), "wendy", "wendy-secret");
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    // The viewer goes first: its destructor disconnects, which needs a server that is still
    // running.
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // A new user with a password logs in; editing only its e-mail keeps the password; a typed one
  // replaces it.
  void PasswordsReachTheServerOnlyWhenTyped() {
    test::UiRecorder ui;
    PropertiesConsole console(Settings(), Port(), "admin", DeployedAdminPassword());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.Through([&] { console.form->Commands().acUserAddExecute(); },
                            [](TfrmUserProps& dialog) {
                              // A new user opens with no authentication method chosen, so the
                              // method is picked before the login name and password are entered.
                              dialog.rbKXServer->click();
                              QTest::keyClicks(dialog.edClientLogin, "carol");
                              // The "ö" makes the encoding matter: the hash is taken over UTF-8,
                              // and the log-in below succeeds only if the dialog and the client
                              // hash the same bytes.
                              dialog.edClientPassword->SetText(QString::fromUtf8("Pa$$wörd"));
                              dialog.edClientEmail->setText("carol@example.org");
                              dialog.OkButton()->click();
                            }));
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(LogsIn(Port(), "carol", "Pa$$wörd"));
    QVERIFY(!LogsIn(Port(), "carol", "wrong"));

    console.form->Session().SendRefresh(1);
    // Copied out inside the callback and compared afterwards, because the dialog must not be used
    // once Edit has returned.
    QString placeholder;
    QVERIFY(console.Edit({console.User("carol")}, [&](TfrmUserProps& dialog) {
      placeholder = dialog.edClientPassword->placeholderText();
      dialog.edClientEmail->setText("carol.jones@example.org");
      dialog.OkButton()->click();
    }));
    QCOMPARE(placeholder, QString("unchanged"));
    QCOMPARE(viewer_->User("carol")->EMail, std::string("carol.jones@example.org"));
    QVERIFY(LogsIn(Port(), "carol", "Pa$$wörd"));
    // The request carried no password material.
    const auto modify = console.recorder->Of(kRequestModifyUser);
    // The recorder has run since the console was opened, but adding carol was a different request.
    // Only the e-mail edit counts here, so this check has to stay ahead of the next edit.
    QCOMPARE(modify.size(), std::size_t(1));
    QVERIFY(modify.front().data.find("PassHash") == std::string::npos);

    console.form->Session().SendRefresh(1);
    QVERIFY(console.Edit({console.User("carol")}, [](TfrmUserProps& dialog) {
      dialog.edClientPassword->SetText("n3w-Secret");
      dialog.OkButton()->click();
    }));
    QVERIFY(LogsIn(Port(), "carol", "n3w-Secret"));
    // The old password must stop working too; the new one being accepted would not show that it
    // was replaced.
    QVERIFY(!LogsIn(Port(), "carol", "Pa$$wörd"));
    QCOMPARE(ui.warnings, QStringList());
  }

  // Emptied texts reach the server: a second session's users list shows them empty.
  void ClearedTextsAreStoredEmpty() {
    test::UiRecorder ui;
    PropertiesConsole console(Settings(), Port(), "admin", DeployedAdminPassword());
    QVERIFY(console.Edit({console.User("dirk")}, [](TfrmUserProps& dialog) {
      // A failed check in here leaves only the callback, not the test. OK is then never clicked,
      // and the dialog is cancelled.
      QCOMPARE(dialog.edtDescription->text(), QString("Warehouse"));
      dialog.edtDescription->clear();
      dialog.edtADsPath->clear();
      dialog.OkButton()->click();
    }));
    QCOMPARE(ui.warnings, QStringList());
    const TKVLUserObject* dirk = viewer_->User("dirk");
    QVERIFY(dirk != nullptr);
    QCOMPARE(dirk->Description(), std::string());
    QCOMPARE(dirk->AdsPath(), std::string());
    QCOMPARE(dirk->FullName, std::string("Dirk Berg"));
  }

  // Several users differing in every option; each row touches one control (or none) and says
  // what every user holds afterwards.
  void SeveralUsersChangeOnlyWhatWasTouched_data() {
    QTest::addColumn<Act>("act");
    QTest::addColumn<Expect>("expect");
    QTest::newRow("nothing touched") << Act([](TfrmUserProps&) {}) << Expect([](Options&) {});
    QTest::newRow("deactivated ticked") << Act([](TfrmUserProps& d) { d.chkDisabled->click(); })
                                        << Expect([](Options& o) { o.disabled = true; });
    // The first click ticks the box and the second clears it, which differs from leaving it alone:
    // the second user starts deactivated and has to end up active.
    QTest::newRow("deactivated cleared") << Act([](TfrmUserProps& d) {
      d.chkDisabled->click();
      d.chkDisabled->click();
    }) << Expect([](Options& o) { o.disabled = false; });
    QTest::newRow("Verify IP ticked") << Act([](TfrmUserProps& d) { d.ckbVerifyIP->click(); })
                                      << Expect([](Options& o) { o.verify = true; });
    QTest::newRow("fixed address typed") << Act([](TfrmUserProps& d) {
      d.rbtnFixed->click();
      QTest::keyClicks(d.edClientFixedIP, "10.9.9.9");
    }) << Expect([](Options& o) {
      o.ip = "10.9.9.9";
      o.low.clear();
      o.high.clear();
    });
    // Mode 2 goes with a port of the user's own. The second and third users move from 25300 to
    // 25400, and the first takes both the mode and the port.
    QTest::newRow("custom port chosen") << Act([](TfrmUserProps& d) {
      d.rbWebSocketCustom->click();
      d.seWebSocketCustom->setValue(25400);
    }) << Expect([](Options& o) {
      o.socket_mode = 2;
      o.socket_port = 25400;
    });
    // Options does not hold the must-change flag, so nothing in it may differ. In particular the
    // third user's CannotChangePass stays set, although ticking one box might be expected to clear
    // the other.
    QTest::newRow("must change ticked, may not change left")
        << Act([](TfrmUserProps& d) { d.chkMustChangePassword->click(); }) << Expect([](Options&) {});
  }
  void SeveralUsersChangeOnlyWhatWasTouched() {
    QFETCH(Act, act);
    QFETCH(Expect, expect);
    // The first row makes m1_1, m1_2 and m1_3, the second m2_1 and so on, so no row meets users
    // already edited by another.
    const std::string prefix = "m" + std::to_string(++batch_) + "_";
    const std::string names[] = {prefix + "1", prefix + "2", prefix + "3"};
    // The three users are seeded to disagree on the options compared, so a value copied from the
    // first user to the others shows up as a difference.
    viewer_->AddUser(names[0], [](TKVLUserObject& u) {
      u.NeedVerifyIP = true;
      u.IP = "10.0.0.5";
      u.ServerRoles = kRoleDBAdmin;
    });
    viewer_->AddUser(names[1], [](TKVLUserObject& u) {
      u.SetDisabled(true);
      u.IPRangeLow = "10.1.0.1";
      u.IPRangeHigh = "10.1.0.9";
      u.WebSocketMode = 2;
      u.WebSocketPort = 25300;
      u.MustChangePass = true;
    });
    viewer_->AddUser(names[2], [](TKVLUserObject& u) {
      u.SetAuthMode(kAuthModeDirectory);
      u.PassHash.clear();
      u.CannotChangePass = true;
      u.ServerRoles = kRoleUserAdmin;
      u.WebSocketMode = 2;
      u.WebSocketPort = 25300;
    });
    // The starting values are read back from the server, not taken from the seeding code, so
    // anything the server fills in itself belongs to the expectation.
    std::vector<Options> before;
    for (const std::string& name : names) {
      const TKVLUserObject* user = viewer_->User(name);
      QVERIFY2(user != nullptr, name.c_str());
      before.push_back(OptionsOf(*user));
    }
    test::UiRecorder ui;
    // Opened only after the users were added, so its first refresh already lists them.
    PropertiesConsole console(Settings(), Port(), "admin", DeployedAdminPassword());
    QVERIFY(console.Edit({console.User(names[0]), console.User(names[1]), console.User(names[2])},
                         [&act](TfrmUserProps& dialog) {
                           act(dialog);
                           dialog.OkButton()->click();
                         }));
    QCOMPARE(ui.warnings, QStringList());
    for (std::size_t index = 0; index < 3; ++index) {
      Options expected = before[index];
      expect(expected);
      const TKVLUserObject* user = viewer_->User(names[index]);
      QVERIFY(user != nullptr);
      const Options after = OptionsOf(*user);
      QVERIFY2(after == expected, names[index].c_str());
    }
    // The must-change box (enabled by the first user's own credentials) reaches every user, and
    // only in the row that ticked it.
    if (QByteArray(QTest::currentDataTag()).startsWith("must change")) {
      for (const std::string& name : names) QVERIFY(viewer_->User(name)->MustChangePass);
    } else {
      QCOMPARE(viewer_->User(names[0])->MustChangePass, false);
      QCOMPARE(viewer_->User(names[1])->MustChangePass, true);
    }
  }

  // A user beyond the caller's roles opens read-only, and OK sends nothing.
  void AUserBeyondTheCallersRolesIsReadOnly() {
    PropertiesConsole console(Settings(), Port(), "ulla", "ulla-secret");
    QVERIFY(console.state.LoggedIn);
    bool read_only = false;
    bool name_locked = false;
    QVERIFY(console.Edit({console.User("wendy")}, [&](TfrmUserProps& dialog) {
      read_only = dialog.ReadOnly();
      name_locked = dialog.edClientName->isReadOnly();
      dialog.OkButton()->click();
    }));
    QVERIFY(read_only);
    QVERIFY(name_locked);
    QVERIFY(console.recorder->Of(kRequestModifyUser).empty());
  }

  // The super administrator edits the built-in administrator's e-mail: no password goes with it,
  // so no database is re-keyed: after a restart the stored key is the old one and a database
  // under it still opens with it.
  void TheAdministratorsEMailReKeysNothing() {
    {
      // The inner block ends the console's session before the server is stopped further down.
      test::UiRecorder ui;
      PropertiesConsole console(Settings(), Port(), "admin", DeployedAdminPassword());
      QVERIFY(console.Edit({console.User("admin")}, [](TfrmUserProps& dialog) {
        QVERIFY(!dialog.rbWindows->isEnabled());
        dialog.edClientEmail->setText("root@example.org");
        dialog.OkButton()->click();
      }));
      QCOMPARE(ui.warnings, QStringList());
      QCOMPARE(viewer_->User("admin")->EMail, std::string("root@example.org"));
    }
    viewer_.reset();
    QCOMPARE(server_->Stop(), 0);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    // Logging in as admin with the deployed password also shows that the e-mail edit left the
    // password as it was.
    viewer_ = std::make_unique<PropertiesViewer>(Port(), "admin", DeployedAdminPassword());
    QVERIFY(viewer_->state.LoggedIn);
    QCOMPARE(viewer_->User("admin")->EMail, std::string("root@example.org"));
    viewer_.reset();
    QCOMPARE(server_->Stop(), 0);
    TKVLServerSettingsStorage stored;
    // Read only after the server has stopped, so the file is what it left behind at exit.
    QVERIFY(stored.LoadFromFile(server_->Home() / "Data" / "kvl_srv.cfg"));
    const TKVLUserObject* admin = stored.Users.FindByID(kAdminUserID);
    QVERIFY(admin != nullptr);
    QVERIFY(admin->Key() == admin_key_);
    QCOMPARE(admin->EMail, std::string("root@example.org"));
    const auto folder = DatabaseFolder(test::DefaultStorageDir(server_->Home()), "Ledger.kvbe");
    // The document is opened with the key from before the edit. Had the database been re-keyed,
    // this would yield no document; the count below then confirms that the one seeded entry is
    // there.
    const auto document = LoadPassFileFromFile(DatabaseDocument(folder), admin_key_);
    QVERIFY(document != nullptr);
    QCOMPARE(document->Passwords.Count(), std::size_t(1));
  }
};

// A mirror server takes no changes: the dialog opens read-only and OK sends nothing.
class UserPropertiesMirrorE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> mirror_;

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    mirror_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(mirror_->Home(), test::AddOneUserPerRole);
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror_->Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << test::FreeLoopbackPort()
          << "\r\n";
    }
    QVERIFY2(mirror_->Start(), mirror_->Output().c_str());
  }
  void cleanupTestCase() {
    mirror_.reset();
    g_AppDataFolder.clear();
  }

  void TheDialogIsReadOnlyOnAMirror() {
    PropertiesConsole console(home_.filePath("user.ini"), mirror_->Port(), "admin", DeployedAdminPassword());
    QVERIFY(console.state.LoggedIn);
    // The role is requested only if the log-in and refresh have not already brought it; the dialog
    // takes its read-only state from it.
    if (console.state.MirrorRole != 2) {
      TCSDataPacket packet = MakePacket(kRequestGetMirrorSettings);
      console.form->Session().SendDataPacket(packet);
      console.form->Session().GetServerResponse();
    }
    QCOMPARE(console.state.MirrorRole, 2);
    console.recorder->Clear();
    QString title;
    bool email_locked = false;
    QVERIFY(console.Edit({console.User("ulla")}, [&](TfrmUserProps& dialog) {
      title = dialog.windowTitle();
      email_locked = dialog.edClientEmail->isReadOnly();
      // QLineEdit::setText works on a read-only field as well, so the dialog really holds a
      // changed text when OK is clicked.
      dialog.edClientEmail->setText("changed@example.org");
      dialog.OkButton()->click();
    }));
    QCOMPARE(title, QString("Properties of ulla - [Read-Only]"));
    QVERIFY(email_locked);
    QVERIFY(console.recorder->Of(kRequestModifyUser).empty());
    // This is the console's own object, not refreshed since: the typed address must not have been
    // written to it either.
    QCOMPARE(console.User("ulla")->EMail, std::string());
  }
};

// Each class starts its own server in initTestCase, as one needs a normal server and the other a
// mirror.
KX_QTEST(UserPropertiesE2ETest);
KX_QTEST(UserPropertiesMirrorE2ETest);

}  // namespace kx

#include "user_properties_e2e_test.moc"
