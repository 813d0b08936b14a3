/*
 * Drives the main window's commands by triggering their actions against a server process and
 * checks what comes of it: request codes sent, boxes shown, the console's cached state and the
 * files the server writes. One server is started and seeded for the whole class, so what a test
 * stores there stays for the tests after it. A typical test builds a form with LogIn, puts doubles
 * into form->Dialogs, calls UpdateActions so that the actions take notice of them, starts
 * RecordRequests and only then triggers. The UiRecorder answers and keeps the message boxes, while
 * LoggedIn opens sessions beside the console's to see the server from outside.
 */
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "console/app/dashboard_page.h"
#include "console/app/main_commands.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/app/system_log_viewer.h"
#include "console/app/update_checker.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "console/session/server_location.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/local_policy.h"
#include "core/model/policy.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// The value of the dashboard's "Information" row named key.
QString InformationRow(const MainForm& form, const QString& key) {
  // A missing tree or row comes back as text instead of stopping the test, so the caller's
  // QCOMPARE fails and prints what was not found.
  const auto* tree = form.findChild<QTreeView*>("vtStatus");
  if (tree == nullptr) return "no status tree";
  const QAbstractItemModel* model = tree->model();
  // The tree has two levels: a top row names a group, and its child rows hold the key in column 0
  // and the value in column 1.
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex parent = model->index(r, 0);
    if (parent.data().toString() != "Information") continue;
    for (int c = 0; c < model->rowCount(parent); ++c) {
      if (model->index(c, 0, parent).data().toString() == key) return model->index(c, 1, parent).data().toString();
    }
  }
  return "no row " + key;
}

// A file that cannot be opened gives an empty string, so a search in the result fails rather than
// the read. Binary mode keeps the line ends as the server wrote them.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Another program's session with the server: a client or a second administrator.
std::unique_ptr<ProtocolClient> LoggedIn(std::uint16_t port, const std::string& user, const std::string& password,
                                         std::uint32_t login = kRequestServerManagerLogin) {
  auto client = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
  client->Connect("127.0.0.1", port);
  // The keys are exchanged before the log-in, because the log-in packet carries the user's name
  // and password.
  client->ExchangeKeys();
  // The two kinds of log-in differ in their data: an administrator's sends an empty JSON object,
  // another code such as the client's sends no text at all.
  const TCSDataPacket answer = client->Request(
      MakePacket(login, login == kRequestServerManagerLogin ? "{}" : "", user, password));
  // Throws because the QVERIFY macros return without a value and cannot be used in a function that
  // returns one. A caller therefore gets either a client whose log-in was accepted or none.
  if (answer.dwResult != kStatusOK) throw std::runtime_error("log-in of " + user + " refused: " + answer.GetText());
  return client;
}

}  // namespace

// The main window's commands through its actions, against the real server, with doubles in the
// dialogs' places.
class MainCommandsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Shared by the whole class: made in initTestCase, stopped in cleanupTestCase. A test that
  // pauses or restarts it has to leave it running for the next one.
  std::unique_ptr<test::ServerProcess> server_;
  test::GraphPeer feed_;

  // The console's own settings file. It lies in the temporary directory, and init() removes it
  // before each test and each data row.
  QString Settings() const { return home_.filePath("user.ini"); }

  // Returns the form whether or not the log-in went through, so callers check state.LoggedIn
  // themselves. The form works on the caller's state, which is why the tests declare the state
  // first: it is then destroyed after the form.
  std::unique_ptr<MainForm> LogIn(ConsoleState& state) {
    auto form = std::make_unique<MainForm>(state, Settings());
    form->show();
    QString password = InitialAdminPassword();
    form->OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    return form;
  }

  // The codes the window's session sends from now on.
  static std::shared_ptr<std::vector<std::uint32_t>> RecordRequests(MainForm& form) {
    // The list is held by both the callback and the test, so it stays valid whichever goes first.
    // Requests sent before this call, those of the log-in included, are not in it, which lets
    // tests compare the whole list.
    auto sent = std::make_shared<std::vector<std::uint32_t>>();
    form.Session().OnRequestSent = [sent](std::uint32_t code) { sent->push_back(code); };
    return sent;
  }
  // Tells only whether the code was sent at all; tests to which order or number matter compare the
  // list itself.
  static bool Sent(const std::vector<std::uint32_t>& sent, std::uint32_t code) {
    return std::find(sent.begin(), sent.end(), code) != sent.end();
  }

private slots:
  // Qt Test runs this once before the first test. The data folder is set before anything else, so
  // that nothing here works with another one.
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDashboardPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The users are written before Start, so that the server finds them when it comes up. Carl is
    // the ordinary client whose session the pause test expects to lose.
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& storage) {
      test::AddOneUserPerRole(storage);
      test::AddPasswordUser(storage, "carl", SecureString("carl-secret"));
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    feed_.Start();
  }
  // Puts back the globals, which outlive this object. The data folder in particular must not keep
  // naming the temporary directory, which is deleted together with the object. An empty factory
  // takes the dashboard page out again.
  void cleanupTestCase() {
    feed_.Stop();
    g_LastCheck = 0;
    server_.reset();
    RegisterPageFactory(MainForm::secRoot, {});
    g_AppDataFolder.clear();
  }
  // Qt Test calls this before each data row too. Without it the addresses one row of the help page
  // test writes would still apply in the next row.
  void init() { QFile::remove(Settings()); }

  // Pause drops the clients and the dashboard says so; Continue undoes it. When another
  // administrator got there first the server answers that it is already so: no box then.
  void PauseAndContinueReachTheServerAndTheDashboard_data() {
    QTest::addColumn<bool>("paused_by_another");
    QTest::newRow("paused here") << false;
    QTest::newRow("paused by another administrator first") << true;
  }
  void PauseAndContinueReachTheServerAndTheDashboard() {
    QFETCH(bool, paused_by_another);
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    const auto other = LoggedIn(server_->Port(), "wendy", "wendy-secret");
    // Runs however the test ends, also when a failed check returns early, so that later tests do
    // not meet a paused server. It is declared after the session it uses and so runs before that
    // session is destroyed. After a full run the server is already going again, and the answer is
    // ignored.
    const auto resume = qScopeGuard([&other] { other->Request(MakePacket(kRequestContinueServer)); });
    const auto client = LoggedIn(server_->Port(), "carl", "carl-secret", kRequestClientLogin);
    QCOMPARE(InformationRow(*form, "Status:"), QString("Server is running"));
    // This pause goes past the console, whose state still says running. Its Pause action is
    // therefore still enabled below, and triggering it meets a server that is paused already.
    if (paused_by_another) QCOMPARE(other->Request(MakePacket(kRequestPauseServer)).dwResult, kStatusOK);

    QVERIFY(form->acServerStop->isEnabled());
    form->acServerStop->trigger();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.confirmations, QStringList());
    // Both rows expect the same from here on: whether the console's own request paused the server
    // or came too late, its state and the dashboard end up as paused, without a warning.
    QVERIFY(state.FPaused);
    QCOMPARE(InformationRow(*form, "Status:"), QString("Server is paused"));
    QVERIFY(!form->acServerStop->isEnabled());
    QVERIFY(form->acServerContinue->isEnabled());
    // The client's session is gone; the administrators' stay.
    QVERIFY(client->WaitForClose(std::chrono::seconds(30)));
    QVERIFY(state.LoggedIn);

    form->acServerContinue->trigger();
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!state.FPaused);
    QCOMPARE(InformationRow(*form, "Status:"), QString("Server is running"));
    // The other administrator sees it running: its Continue finds nothing to continue.
    QCOMPARE(other->Request(MakePacket(kRequestContinueServer)).dwResult, kStatusPaused);
    form->Session().ForceDisconnect();
  }

  // Restart asks first; No sends nothing, Yes ends the session at once and the server takes a
  // new log-in once it is back.
  void RestartAsksThenEndsTheSession_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
  }
  void RestartAsksThenEndsTheSession() {
    QFETCH(bool, answer);
    test::UiRecorder ui;
    // The answer has to be there before the trigger, because the question is asked and answered
    // inside trigger().
    ui.confirm_answers = {answer};
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    const auto sent = RecordRequests(*form);
    form->acServerRestart->trigger();
    QCOMPARE(ui.confirmations, QStringList{"During restart all the active users will be disconnected. Are you sure "
                                           "you want to continue?"});
    QCOMPARE(ui.warnings, QStringList());
    // The answer is also the expected result: Yes means the request was sent and the session is
    // gone, No means neither.
    QCOMPARE(Sent(*sent, kRequestRestartServer), answer);
    QCOMPARE(state.LoggedIn, !answer);
    QCOMPARE(form->Session().Connected(), !answer);
    if (!answer) {
      form->Session().ForceDisconnect();
      return;
    }
    QVERIFY(!form->TimerConnection->isActive());
    // The server comes back: a log-in goes through again.
    const bool back = QTest::qWaitFor(
        [&] {
          // Each poll is a whole log-in with a fresh copy of the password, repeated until one
          // succeeds or 60 seconds are over. Attempts made while the server is away may fail, so
          // the recorded warnings are not checked after this point.
          QString password = InitialAdminPassword();
          form->OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
          return state.LoggedIn;
        },
        60000);
    QVERIFY(back);
    form->Session().ForceDisconnect();
  }

  // What a settings dialog changed reaches the server's files; the restart question follows
  // where the change needs one, and No sends no restart.
  void SettingsReachTheServersFiles_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("asks_restart");
    QTest::addColumn<QString>("stored");  // a line of kxserver.ini
    // The expected lines repeat the values the dialog doubles in the test set, such as 4321 for
    // MaxLogSize, so both places have to change together.
    QTest::newRow("server settings") << "acServerOptions" << true << "MaxLogSize=4321";
    QTest::newRow("certificate wizard") << "acCertificateTools" << true << "AccessOrigin=https://console.example";
    QTest::newRow("mirroring") << "acMirrorSettings" << false << "MirrorAddress=mirror.example";
  }
  void SettingsReachTheServersFiles() {
    QFETCH(QString, action);
    QFETCH(bool, asks_restart);
    QFETCH(QString, stored);
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    int opened = 0;
    // The double does what the dialog would: it edits the session's copy of the options, asks for
    // the restart through its last parameter and returns true as if accepted. All three doubles
    // are installed for each row, and the counter shows that the command opened exactly one.
    form->Dialogs.ShowServerOptions = [&](QWidget*, SessionClient& session, bool& restart) {
      ++opened;
      session.State().Options.MaxLogSize = 4321;
      restart = true;
      return true;
    };
    form->Dialogs.ShowCertificateTools = [&](QWidget*, SessionClient& session, bool& new_settings) {
      ++opened;
      session.State().Options.AccessOrigin = "https://console.example";
      new_settings = true;
      return true;
    };
    form->Dialogs.ShowMirrorSettings = [&](QWidget*, SessionClient& session) {
      ++opened;
      // The mirror settings lie in the console's state itself, not in its Options, and this dialog
      // has no parameter to ask for a restart.
      ConsoleState& s = session.State();
      s.MirrorRole = 0;
      s.PrincipalAddress = "principal.example";
      s.PrincipalPort = 25016;
      s.MirrorAddress = "mirror.example";
      s.MirrorPort = 25099;
      return true;
    };
    // A copy of the options that did not read is fetched once more first.
    state.Options.Valid = false;
    // The doubles were installed after the form was built. The actions are worked out again here,
    // since one whose dialog was missing stays disabled until then.
    form->UpdateActions();
    const auto sent = RecordRequests(*form);
    auto* command = form->findChild<QAction*>(action);
    QVERIFY(command->isEnabled());
    command->trigger();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(opened, 1);
    // No answer was queued for the question. That no restart is sent below shows that the recorder
    // then counts as a No.
    QCOMPARE(ui.confirmations.size(), asks_restart ? 1 : 0);
    if (asks_restart) {
      QCOMPARE(ui.confirmations.front(), QString("Changes you made will be only applied after the server restart.\n"
                                                 "Do you want to restart the server now?"));
    }
    QVERIFY(!Sent(*sent, kRequestRestartServer));
    QVERIFY(state.LoggedIn);
    const std::string ini = ReadFile(server_->Home() / "kxserver.ini");
    // The line end is part of the search, so the value has to match to its last character: a
    // stored 43210 would not pass for 4321.
    QVERIFY2(ini.find(stored.toStdString() + "\n") != std::string::npos, ini.c_str());
    // Comes from the copy marked invalid above: the first request must be the fetch, made before
    // the dialog changes the options and they are sent.
    if (action == "acServerOptions") QCOMPARE(sent->front(), kRequestGetServerConfig);
    // The console keeps its own options with them.
    QVERIFY(QFile::exists(Settings()));
    form->Session().ForceDisconnect();
  }

  // Settings the server refuses (a TLS listener without its files): the console's copy is
  // fetched again, so that it holds what the server does, and no restart is offered.
  void ARefusedSettingsChangeLeavesTheServersCopy_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("server settings") << "acServerOptions";
    QTest::newRow("certificate wizard") << "acCertificateTools";
  }
  void ARefusedSettingsChangeLeavesTheServersCopy() {
    QFETCH(QString, action);
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    // The refused change turns this setting on, so it has to be off beforehand. Otherwise finding
    // it off at the end would not show that the copy was fetched again.
    QVERIFY(!state.Options.UseServerSSL);
    const std::string held_certificate = state.Options.SSLCertFile;
    // Writes straight into the console's copy, as the dialogs do. After the refusal these values
    // are still there until the new fetch overwrites them, which is what the last checks look for.
    const auto without_files = [](SessionClient& session) {
      ServerOptionsCopy& options = session.State().Options;
      options.UseServerSSL = true;
      options.SSLCertFile = "absent.crt";
      options.SSLKeyFile = "absent.key";
    };
    form->Dialogs.ShowServerOptions = [&](QWidget*, SessionClient& session, bool& restart) {
      without_files(session);
      restart = true;
      return true;
    };
    form->Dialogs.ShowCertificateTools = [&](QWidget*, SessionClient& session, bool& new_settings) {
      without_files(session);
      new_settings = true;
      return true;
    };
    form->UpdateActions();
    const auto sent = RecordRequests(*form);
    form->findChild<QAction*>(action)->trigger();
    QCOMPARE(ui.warnings.size(), 1);
    QCOMPARE(ui.confirmations, QStringList());
    // Only the last two codes are compared, the refused change and the fetch after it; what a
    // command sends ahead of them is left open. The range needs at least two recorded codes.
    const std::vector<std::uint32_t> tail(sent->end() - 2, sent->end());
    QCOMPARE(tail, (std::vector<std::uint32_t>{kRequestSetServerOptions, kRequestGetServerConfig}));
    QVERIFY(!state.Options.UseServerSSL);
    QCOMPARE(state.Options.SSLCertFile, held_certificate);
    QVERIFY(state.LoggedIn);
    form->Session().ForceDisconnect();
  }

  // Options beyond what one request may carry are refused before anything is sent; the session
  // goes on.
  void OversizedSettingsAreRefusedBeforeSending() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    form->Dialogs.ShowServerOptions = [](QWidget*, SessionClient& session, bool&) {
      // This one field already takes up the whole limit, so together with the other options the
      // request is bound to exceed it.
      session.State().Options.BackupLog.assign(kMaxDataSize, 'x');
      return true;
    };
    form->UpdateActions();
    const auto sent = RecordRequests(*form);
    form->acServerOptions->trigger();
    // Nothing was sent, so no fetch has replaced the huge text in the console's copy. It is
    // dropped here by hand; clear() alone would keep the memory.
    state.Options.BackupLog.clear();
    state.Options.BackupLog.shrink_to_fit();
    QCOMPARE(ui.warnings, QStringList{"The request is too large to be sent to the server."});
    QCOMPARE(*sent, std::vector<std::uint32_t>{});
    QVERIFY(state.LoggedIn);
    // Shows that the session still works, and also that the empty list above was not due to a
    // recorder that hears nothing.
    form->acRefresh->trigger();
    QCOMPARE(*sent, std::vector<std::uint32_t>{kRequestGetServerInfo});
    form->Session().ForceDisconnect();
  }

  // The server policy is sent from the dialog's copy; a second administrator reads it back.
  void TheServerPolicyIsStored() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    form->Dialogs.ShowPolicy = [](QWidget*, SessionClient&, TKVLPolicyObject& policy) {
      policy.SetField(pfPolicyMinLength, Variant(std::int32_t{14}));
      return true;
    };
    form->UpdateActions();
    form->acServerPolicies->trigger();
    QCOMPARE(ui.warnings, QStringList());
    // Checks the console's copy only. The second administrator's request below is what proves that
    // the server took the policy.
    QCOMPARE(state.Policies.DefaultPolicy().FieldAsInteger(pfPolicyMinLength), 14);

    const auto other = LoggedIn(server_->Port(), "wendy", "wendy-secret");
    const TCSDataPacket answer = other->Request(MakePacket(kRequestGetPolicies));
    QCOMPARE(answer.dwResult, kStatusOK);
    XmlDocument document;
    document.LoadFromString(answer.GetData());
    const XmlNode policies = document.DocumentElement().ChildNode("Policies");
    // Has to hold before the next lines, which take the first child of this node as the policy to
    // compare.
    QVERIFY(policies);
    TKVLPolicyObject stored;
    stored.LoadFromXML(policies.ChildNodes().front());
    QCOMPARE(stored.FieldAsInteger(pfPolicyMinLength), 14);
    form->Session().ForceDisconnect();
  }

  // The client policy goes to the server's own file.
  void TheClientPolicyIsStored() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    form->Dialogs.ShowLocalPolicy = [](QWidget*, SessionClient&, TPolicyContainer& container) {
      container.MasterPassword.MinLength = 17;
      return true;
    };
    form->UpdateActions();
    const auto sent = RecordRequests(*form);
    form->acLocalPolicy->trigger();
    QCOMPARE(ui.warnings, QStringList());
    // The order matters: the policy is fetched before the dialog opens, so that it edits what the
    // server holds, and is stored once the dialog returns true.
    QCOMPARE(*sent, (std::vector<std::uint32_t>{kRequestGetLocalPolicy2, kRequestSetLocalPolicy}));
    TPolicyContainer stored;
    QVERIFY(stored.LoadFromFile(server_->Home() / "Data" / "default.localpolicy"));
    QCOMPARE(stored.MasterPassword.MinLength, 17);
    form->Session().ForceDisconnect();
  }

  // On a mirror the dialogs open read-only: whatever they return, nothing is sent.
  void OnAMirrorTheSettingsDialogsSendNothing() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    // Returns true as if the user had accepted, so an empty request list can only come from the
    // mirror role and not from a cancelled dialog.
    form->Dialogs.ShowServerOptions = [](QWidget*, SessionClient&, bool&) { return true; };
    form->Dialogs.ShowPolicy = [](QWidget*, SessionClient&, TKVLPolicyObject&) { return true; };
    form->UpdateActions();
    // Changes the console's state only; the server itself is not turned into a mirror, so later
    // tests are not affected.
    state.MirrorRole = 2;
    const auto sent = RecordRequests(*form);
    form->acServerOptions->trigger();
    form->acServerPolicies->trigger();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(*sent, std::vector<std::uint32_t>{});
    form->Session().ForceDisconnect();
  }

  // Refresh (F5) asks for the list of the section selected in the navigation.
  void RefreshAsksForTheSelectedSectionsList_data() {
    QTest::addColumn<int>("section");
    QTest::addColumn<std::vector<std::uint32_t>>("sent");
    QTest::newRow("the server") << int(MainForm::secRoot) << std::vector<std::uint32_t>{kRequestGetServerInfo};
    QTest::newRow("databases") << int(MainForm::secDatabases) << std::vector<std::uint32_t>{kRequestGetDatabases};
    QTest::newRow("users") << int(MainForm::secUsers) << std::vector<std::uint32_t>{kRequestGetClients};
    // The lists are compared whole, so this row also fixes the order: the users are asked for
    // before the groups.
    QTest::newRow("groups") << int(MainForm::secGroups)
                            << std::vector<std::uint32_t>{kRequestGetClients, kRequestGetGroups};
    QTest::newRow("notifications") << int(MainForm::secNotifications) << std::vector<std::uint32_t>{kRequestGetAlerts};
    QTest::newRow("log") << int(MainForm::secLog) << std::vector<std::uint32_t>{kRequestGetLogFileName};
  }
  void RefreshAsksForTheSelectedSectionsList() {
    QFETCH(int, section);
    QFETCH(std::vector<std::uint32_t>, sent);
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    // The section is opened before recording starts, so that anything sent on opening it does not
    // count as part of the refresh.
    form->OpenSection(section);
    const auto recorded = RecordRequests(*form);
    form->acRefresh->trigger();
    QCOMPARE(*recorded, sent);
    QCOMPARE(ui.warnings, QStringList());
    form->Session().ForceDisconnect();
  }

  // The directory imports reload users and groups around a run that synchronised, the
  // databases too where the server makes private ones; their action is off while they run.
  void ImportsReloadTheListsAroundARun_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("synchronised");
    QTest::addColumn<bool>("private_databases");
    QTest::addColumn<std::vector<std::uint32_t>>("sent");
    // The users and groups are fetched once before the wizard and once more after a run that
    // synchronised. The cancelled row thus expects two codes although private databases are on, a
    // synchronised one four, and one with private databases five, the databases last.
    const std::vector<std::uint32_t> lists = {kRequestGetClients, kRequestGetGroups};
    const std::vector<std::uint32_t> twice = {kRequestGetClients, kRequestGetGroups, kRequestGetClients,
                                              kRequestGetGroups};
    std::vector<std::uint32_t> with_databases = twice;
    with_databases.push_back(kRequestGetDatabases);
    QTest::newRow("AD, cancelled") << "acImportADs" << false << true << lists;
    QTest::newRow("AD, synchronised") << "acImportADs" << true << false << twice;
    QTest::newRow("Azure, synchronised, private databases") << "acImportAzure" << true << true << with_databases;
  }
  void ImportsReloadTheListsAroundARun() {
    QFETCH(QString, action);
    QFETCH(bool, synchronised);
    QFETCH(bool, private_databases);
    QFETCH(std::vector<std::uint32_t>, sent);
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    auto* command = form->findChild<QAction*>(action);
    // Starts as true, so the check at the end also fails if the wizard was not run at all.
    bool enabled_while_running = true;
    const auto wizard = [&](QWidget*, SessionClient&) {
      // Runs in the middle of the command and works the actions out afresh, which would enable
      // this one again if the window did not take the running command into account.
      form->UpdateActions();
      enabled_while_running = command->isEnabled();
      return synchronised;
    };
    form->Dialogs.ShowImportAD = wizard;
    form->Dialogs.ShowImportAzure = wizard;
    state.Options.AutoCreatePrivateDB = private_databases;
    form->UpdateActions();
    QVERIFY(command->isEnabled());
    const auto recorded = RecordRequests(*form);
    command->trigger();
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(*recorded, sent);
    QVERIFY(!enabled_while_running);
    form->UpdateActions();
    QVERIFY(command->isEnabled());
    form->Session().ForceDisconnect();
  }

  // The reports are made of the cached collection their command names.
  void ReportsNameTheirCollection() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    std::vector<ReportSource> made;
    form->Dialogs.ShowReport = [&made](QWidget*, SessionClient&, ReportSource source) { made.push_back(source); };
    form->UpdateActions();
    form->acFileReport->trigger();
    form->acUserReport->trigger();
    // The list keeps the order of the two triggers, so it shows which command asked for which
    // collection, and that each made one report.
    QCOMPARE(made, (std::vector<ReportSource>{ReportSource::Databases, ReportSource::Users}));
    form->Session().ForceDisconnect();
  }

  // The Help menu's pages: German ones for German, an address the user's settings give instead,
  // and only https.
  void TheHelpPagesFollowLanguageAndSettings_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("settings");  // the user's file
    QTest::addColumn<QString>("opened");    // empty: refused with a warning
    QTest::newRow("home page") << "acHomePage" << 1 << QString() << "https://www.morwick.example/";
    QTest::newRow("home page in German") << "acHomePage" << 2 << QString() << "https://www.morwick.example/de/";
    QTest::newRow("support") << "acTechnicalSupport" << 1 << QString() << "https://www.morwick.example/support/";
    QTest::newRow("help in German") << "acHelpTopics" << 2 << QString() << "https://help.morwick.example/kelvane16/de/";
    QTest::newRow("support set by the user")
        << "acTechnicalSupport" << 1 << "[Settings]\nSupportURL=https://help.intra.example/vault\n"
        << "https://help.intra.example/vault";
    // Both addresses are given, so the row shows that German takes the German key rather than the
    // general one.
    QTest::newRow("German page set by the user")
        << "acHomePage" << 2 << "[Settings]\nHomePageURL=https://a.example/\nHomePageURLDE=https://b.example/de\n"
        << "https://b.example/de";
    QTest::newRow("not https") << "acHomePage" << 1 << "[Settings]\nHomePageURL=http://plain.example/\n" << QString();
  }
  void TheHelpPagesFollowLanguageAndSettings() {
    QFETCH(QString, action);
    QFETCH(int, language);
    QFETCH(QString, settings);
    QFETCH(QString, opened);
    if (!settings.isEmpty()) {
      // The file is closed at the end of this block, so its text is on disk before the form below
      // is given the path.
      QFile file(Settings());
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(settings.toUtf8());
    }
    const int kept = g_ActiveLanguage;
    // The language is a global, so it is restored on each way out, including a failed check.
    const auto restore = qScopeGuard([kept] { g_ActiveLanguage = kept; });
    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, Settings());
    // Set after the form is built: the page has to follow the language in force when the command
    // runs. No log-in is made, since the Help commands need no session.
    g_ActiveLanguage = language;
    form.findChild<QAction*>(action)->trigger();
    if (opened.isEmpty()) {
      QCOMPARE(ui.opened_urls, QStringList());
      // The text repeats the address of the single refused row; another refused row would need its
      // address passed in.
      QCOMPARE(ui.warnings, QStringList{"Not an https address: http://plain.example/"});
    } else {
      QCOMPARE(ui.opened_urls, QStringList{opened});
      QCOMPARE(ui.warnings, QStringList());
    }
  }

  // Without a browser the Help menu's pages say where they are.
  void WithoutABrowserTheAddressIsShown_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("address");
    QTest::newRow("help topics") << "acHelpTopics" << "https://help.morwick.example/kelvane16/en/";
    QTest::newRow("support") << "acTechnicalSupport" << "https://www.morwick.example/support/";
    QTest::newRow("home page") << "acHomePage" << "https://www.morwick.example/";
  }
  void WithoutABrowserTheAddressIsShown() {
    QFETCH(QString, action);
    QFETCH(QString, address);
    test::UiRecorder ui;
    // The recorder still notes the address but reports that it could not be opened, so the test
    // expects both the attempt and the warning.
    ui.opens_urls = false;
    ConsoleState state;
    MainForm form(state, Settings());
    form.findChild<QAction*>(action)->trigger();
    QCOMPARE(ui.opened_urls, QStringList{address});
    QCOMPARE(ui.warnings, QStringList{"No web browser to open the page was found. Its address is:\n" + address});
  }

  // Ctrl+F puts the cursor into the search box of the page shown.
  void SearchFocusesThePagesSearchBox() {
    RegisterPageFactory(MainForm::secUsers, [](MainForm&) {
      auto page = std::make_unique<QWidget>();
      auto* layout = new QVBoxLayout(page.get());
      // A line edit without a name comes first, so a command that just took the first one on the
      // page would fail the test. The object name edtSearch decides.
      layout->addWidget(new QLineEdit(page.get()));
      auto* search = new QLineEdit(page.get());
      search->setObjectName("edtSearch");
      layout->addWidget(search);
      return page;
    });
    // Takes the page out again however the test ends, so that other tests do not get it for the
    // users section.
    const auto unregister = qScopeGuard([] { RegisterPageFactory(MainForm::secUsers, {}); });
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = LogIn(state);
    QVERIFY(state.LoggedIn);
    form->activateWindow();
    // A widget has the focus only in an active window, so without this wait the focus checks would
    // depend on timing.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->OpenSection(MainForm::secUsers);
    auto* search = form->ActivePage()->findChild<QLineEdit*>("edtSearch");
    QVERIFY(search != nullptr);
    QVERIFY(!search->hasFocus());
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasFocus());
    form->Session().ForceDisconnect();
  }

  // "Search for updates" shows what the check found; a newer release comes with the installer's
  // link, opened in the dialog. A check that found nothing shows only its own error.
  void SearchForUpdatesShowsTheStatusAndTheLink_data() {
    const QStringList parts = GetExeVersionStr().split('.');
    // Builds a version one step above the running program's: for 16.2.5 it would be 16.3.0. A part
    // that is missing counts as 0.
    const QString newer = QString("%1.%2.0").arg(parts.value(0).toInt()).arg(parts.value(1).toInt() + 1);
    QTest::addColumn<int>("http_status");
    QTest::addColumn<QString>("releases");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("link");
    QTest::newRow("no list") << 404 << QString() << QStringList{"Could not get update information."} << QString()
                             << false;
    // A list that loads but names no release means up to date, whereas the 404 above is an error
    // with its own dialog. That row leaves its content empty, and the text is then not compared.
    QTest::newRow("up to date") << 200 << QString() << QStringList{"Search for updates"} << "Software is up to date"
                                << false;
    QTest::newRow("newer release") << 200 << QString("<release edition=\"STANDARD\" number=\"%1\"/>").arg(newer)
                                   << QStringList{"Search for updates"}
                                   << QString("Version %1 of the Enterprise Server is available.").arg(newer) << true;
  }
  void SearchForUpdatesShowsTheStatusAndTheLink() {
    QFETCH(int, http_status);
    QFETCH(QString, releases);
    QFETCH(QStringList, dialogs);
    QFETCH(QString, content);
    QFETCH(bool, link);
    feed_.SetRoutes(
        {{"GET", "/releases.xml", http_status,
          ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<releases>" + releases + "</releases>").toStdString()}});
    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, Settings());
    UpdateSettings& settings = form.Updates().Settings;
    // Points the check at the local peer, together with the CA file its certificate is verified
    // against. The installer's link is only shown, so its address need not exist.
    settings.update_info_url = QString::fromStdString(feed_.Root()) + "/releases.xml";
    settings.ca_file = QString::fromStdString(feed_.CaFile().string());
    settings.installer_url = "https://download.example/kelvane-server.deb";
    form.acCheckUpdates->trigger();
    QCOMPARE(ui.task_dialogs, dialogs);
    // Safe to take the last one, because the comparison before it has returned unless the expected
    // dialogs were shown, and each row expects one.
    const TaskDialogRequest& shown = ui.task_requests.back();
    if (!content.isEmpty()) QCOMPARE(shown.content, content);
    QCOMPARE(shown.link_url.isValid(), link);
    QCOMPARE(shown.expanded, link);
    if (link) {
      QCOMPARE(shown.link_url.toString(), QString("https://download.example/kelvane-server.deb"));
      QCOMPARE(shown.link_caption, QString("Download the installer"));
    }
  }

  // The system log is the server's journal, read on the server's own computer only.
  void TheSystemLogNeedsTheServersComputer() {
    test::UiRecorder ui;
    {
      // No log-in is made in this block, so the console has no server that could be on this
      // computer. The block ends the form and its state before the second part makes its own.
      ConsoleState state;
      MainForm form(state, Settings());
      form.acSystemLog->trigger();
      QCOMPARE(ui.informations, QStringList{"The system log can only be shown on the computer the server runs on."});
    }

    // Logged in to the server on this computer: the journal program runs with its arguments,
    // directly; a stand-in prints them.
    ConsoleState state;
    const auto local = LogIn(state);
    QVERIFY(state.LoggedIn);
    QVERIFY(ServerOnThisMachine(state));
    // The box from the first part is still recorded; without this the count below would be 2.
    ui.informations.clear();
    local->Commands().JournalProgram = home_.filePath("no-such-journalctl");
    local->acSystemLog->trigger();
    QCOMPARE(ui.informations.size(), 1);
    QVERIFY(ui.informations.front().contains("no-such-journalctl"));

    const QString stand_in = home_.filePath("journal-stand-in");
    {
      QFile script(stand_in);
      QVERIFY(script.open(QIODevice::WriteOnly));
      // Prints each argument in brackets on a line of its own. The name "Kelvane Server 16" must
      // come out as one line; had the command gone through a shell unquoted, it would appear as
      // three.
      script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n");
      // The owner's execute right is needed to start it as a program. The block then closes the
      // file, since Linux refuses to run one that is still open for writing.
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    local->Commands().JournalProgram = stand_in;
    test::ModalDriver driver;
    QString shown;
    bool read_only = false;
    // Registered before the trigger, because the viewer is modal and trigger() does not return
    // until it closes. The callback reads the text and closes it. If there is no memLog, the text
    // stays empty and the comparison below fails.
    driver.OnNextModal([&](QWidget* modal) {
      if (auto* lines = modal->findChild<QPlainTextEdit*>("memLog")) {
        shown = lines->toPlainText();
        read_only = lines->isReadOnly();
      }
      modal->close();
    });
    local->acSystemLog->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(shown, QString("[-t]\n[Kelvane Server 16]\n[-n]\n[1000]\n[--no-pager]\n[-o]\n[short-iso]\n"));
    QVERIFY(read_only);
    QCOMPARE(ui.warnings, QStringList());
    local->Session().ForceDisconnect();
  }
};

KX_QTEST(MainCommandsE2ETest);

}  // namespace kx

#include "main_commands_e2e_test.moc"
