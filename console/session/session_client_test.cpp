/*
 * Exercises the session client from outside: a console made of state, recording host and client is
 * driven through log-ins, refreshes, refusals and session ends, and the tests then read what
 * landed in the state, the host's call list and the recorded warnings. Most cases talk to a real
 * server process; bare loopback listeners and a scripted server supply the peers that hang, close
 * or break the protocol, and the dispatcher cases feed hand-made answers with no connection. The
 * sockets made here are served by the same event loop that the client runs while it waits, so one
 * thread can play both ends. The server shared by one group of tests keeps its users and its pause
 * state from test to test, so order and undoing matter there.
 */
#include "console/session/session_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QtTest>
#include <fstream>
#include <memory>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "core/base/deployment.h"
#include "core/model/otp_authenticator.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/fake_kx_server.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

namespace kx {

namespace {

// Written out in full instead of taken from BadSSLText(), so a change of the client's wording
// makes the comparisons below fail.
const QString kBadSSL =
    "Please make sure that your firewall allows the connection to Kelvane Enterprise Server. Both the client and "
    "server should use the same SSL/TLS settings.";

QString DeployedAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// A console: its state, a recording main window and the session client.
struct ClientConsole {
  // The client keeps references to state and host, so both are declared before it: members are
  // built in this order and destroyed in reverse, and the client goes while the other two still
  // exist.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  // Request codes in sending order since construction or the last clear(). Tests clear it just
  // before the step they check, so the log-in's own codes do not count.
  std::vector<std::uint32_t> sent;
  ClientConsole() {
    // The callback holds this object's address. That stays valid because the client member is a
    // QObject, which makes the whole struct impossible to copy or move.
    client.OnRequestSent = [this](std::uint32_t code) { sent.push_back(code); };
  }
  // Logs in; the password box's text is handed over and comes back wiped.
  bool LogIn(std::uint16_t port, const QString& user, QString password) {
    // The client overwrites the string it is given, so it works on this function's own parameter
    // and callers may pass literals. The result is true only if the session is up and that string
    // came back empty; false alone does not tell which of the two failed.
    client.ProcessLogin("127.0.0.1", QString::number(port), user, password);
    return state.LoggedIn && password.isEmpty();
  }
};

// Accepts connections on a loopback port and closes them at once, counting them.
class ClosingListener {
public:
  // Takes a fixed port, which may already be in use. The constructor does not fail then; callers
  // must ask Bound() before relying on the listener.
  explicit ClosingListener(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the port be bound again while connections of an earlier run still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // listen() runs only after a successful bind(), so bound_ is true only when the port really
    // takes connections.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    // The notifier fires only while this thread's event loop runs. During a log-in that is the
    // client's waiting loop, so no extra thread is needed here.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      // Accepting and closing at once lets the console connect and then lose the connection before
      // any answer. Only connections really accepted are counted.
      const int peer = ::accept(fd_, nullptr, nullptr);
      if (peer >= 0) {
        ++accepted;
        ::close(peer);
      }
    });
  }
  ~ClosingListener() {
    // The notifier goes first, since it must not go on watching a descriptor number that is closed
    // and may be given out again.
    notifier_.reset();
    ::close(fd_);
  }
  bool Bound() const { return bound_; }
  int accepted = 0;

private:
  int fd_ = -1;
  bool bound_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Accepts connections on a free loopback port and holds them without a word.
class SilentListener {
public:
  // The address is zeroed and no port is set, so bind() gets port 0 and the system picks a free
  // one. getsockname() then reads the choice back in network byte order, and ntohs() turns it into
  // the number a console can dial.
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 4);
    // Goes in as the buffer's size and comes back as the length written, so it has to be set
    // before the call.
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      // The descriptor is kept open until the destructor. Closing it here would end the console's
      // wait with a lost connection instead of leaving it hanging.
      if (peer >= 0) held_.push_back(peer);
    });
  }
  ~SilentListener() {
    notifier_.reset();
    for (const int peer : held_) ::close(peer);
    ::close(fd_);
  }
  std::uint16_t port = 0;

private:
  int fd_ = -1;
  std::vector<int> held_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

// Log-ins, refreshes and session ends against a real server. One process serves most tests; those
// that stop the server or need other settings start their own, so that the shared one stays usable
// for the tests after them.
class SessionClientTest : public QObject {
  Q_OBJECT

private slots:
  // Qt runs this once before the first test. The application data folder points into a temporary
  // directory, so the console's files stay apart from the machine's, and the users the tests log
  // in with are written to the settings file before the server starts.
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }
  // Qt runs this after each test and each data row, also when a check has failed and left the test
  // early. Tests may therefore change the two TLS globals without restoring them.
  void cleanup() {
    g_UseSSL = false;
    g_SSLVerifyPeer = true;
  }

  void LogInFetchesWhatTheRoleMaySee_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QList<bool>>("flags");  // server, db, user, ad, log
    QTest::addColumn<bool>("users_listed");
    QTest::newRow("server administrator")
        << "admin" << DeployedAdminPassword() << QList<bool>{true, true, true, true, true} << true;
    QTest::newRow("user administrator")
        << "ulla" << "ulla-secret" << QList<bool>{false, false, true, false, false} << true;
    QTest::newRow("database administrator")
        << "dana" << "dana-secret" << QList<bool>{false, true, false, false, false} << true;
    // The server lists no users to a log reader, so nothing tells the console its roles.
    QTest::newRow("log reader") << "lars" << "lars-secret" << QList<bool>{false, false, false, false, false} << false;
  }
  // One log-in per role. The expected flags are compared as a whole list, so a role granted by
  // mistake fails the row just as a missing one does.
  void LogInFetchesWhatTheRoleMaySee() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QList<bool>, flags);
    QFETCH(bool, users_listed);
    test::UiRecorder ui;
    ClientConsole console;

    QVERIFY(console.LogIn(server_->Port(), user, password));
    QCOMPARE(ui.warnings, QStringList());
    const ConsoleState& state = console.state;
    QCOMPARE(state.MyName(), user);
    QVERIFY(!state.FMyID.isEmpty());
    QCOMPARE((QList<bool>{state.RoleServerAdmin, state.RoleDBAdmin, state.RoleUserAdmin, state.RoleADOperator,
                          state.RoleLogReader}),
             flags);
    QCOMPARE(state.Users.Count() > 0, users_listed);
    if (users_listed) QVERIFY(state.Users.FindByName(user.toStdString()) != nullptr);
    // The initial administrator password is still in use: the server warns about it.
    QVERIFY(!state.FWarningsList.filter("Weak server password!=").isEmpty());
    // "Not available" is the version's value without a session, so anything else shows that the
    // server information was filed.
    QVERIFY(state.FServerVersion != "Not available");
    QCOMPARE(state.FServerPort, int(server_->Port()));
    QVERIFY(console.host.calls.contains("navigation"));
    QVERIFY(console.client.TimerConnection->isActive());
    // The whole conversation is pinned: transport mode, key exchange, log-in, then a single full
    // fetch. An extra list request after the log-in would fail here, even if the state came out
    // right.
    QCOMPARE(console.sent, (std::vector<std::uint32_t>{kRequestTransportMode, kRequestKeyExchange,
                                                        kRequestServerManagerLogin, kRequestGetServerConfig}));

    console.client.ForceDisconnect();
    QVERIFY(!console.client.Connected());
    QVERIFY(!state.LoggedIn);
  }

  void AFailedLogInSaysWhyAndLeavesNoConnection_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("warning");
    // A wrong password and an unknown user expect the same text, so the warning does not give away
    // whether the name exists.
    const QString refused = QString::fromStdString(SysErrorMessage(ERROR_LOGON_FAILURE));
    QTest::newRow("wrong password") << "wendy" << "guess" << false << refused;
    QTest::newRow("unknown user") << "nobody" << "guess" << false << refused;
    QTest::newRow("TLS console, plain server") << "wendy" << "wendy-secret" << true << kBadSSL;
  }
  // The list of warnings is compared whole: one failure must give exactly one message. A second
  // one, say from the connection closing after the refusal, would fail the row too.
  void AFailedLogInSaysWhyAndLeavesNoConnection() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, tls);
    QFETCH(QString, warning);
    g_UseSSL = tls;
    g_SSLVerifyPeer = false;
    test::UiRecorder ui;
    ClientConsole console;
    console.state.TrustAllowed = true;

    QVERIFY(!console.LogIn(server_->Port(), user, password));
    QCOMPARE(ui.warnings, QStringList{warning});
    QVERIFY(!console.state.LoggedIn);
    QVERIFY(!console.client.Connected());
    QVERIFY(console.state.MyName().isEmpty());
    QVERIFY(!console.client.TimerConnection->isActive());
  }

  // Tries both sides of the mismatch rule against one TLS server: a plain console gets the hint
  // and no session, then a TLS console logs in.
  void TheConsolesTlsSettingMustMatchTheServers() {
    test::TempDir work;
    const test::TestPki pki = test::MakeTestPki(work.Path());
    test::ServerProcess server(test::ServerProgram());
    // Truncating replaces whatever the file held. The port written is the one the process object
    // reports, since the consoles below dial that same number.
    std::ofstream(server.Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server.Port() << "\r\nIPv=1\r\nUseServerSSL=1\r\nSSLKeyFile="
        << pki.server_key.string() << "\r\nSSLCertFile=" << pki.server_certificate.string() << "\r\n";
    QVERIFY2(server.Start(), server.Output().c_str());
    test::UiRecorder ui;
    {
      // The block destroys the plain console before the TLS global changes, so no single client
      // sees both settings.
      ClientConsole console;
      QVERIFY(!console.LogIn(server.Port(), "admin", DeployedAdminPassword()));
      QCOMPARE(ui.warnings, QStringList{kBadSSL});
      QVERIFY(!console.client.Connected());
    }
    // Emptied so that the second half can demand no warnings at all, without the hint from the
    // first half counting.
    ui.warnings.clear();
    g_UseSSL = true;
    // The certificate comes from a PKI made for this test. With verification on, the log-in would
    // also depend on whether the console trusts its issuer, which is not the point here.
    g_SSLVerifyPeer = false;
    ClientConsole console;
    QVERIFY(console.LogIn(server.Port(), "admin", DeployedAdminPassword()));
    QCOMPARE(ui.warnings, QStringList());
    console.client.ForceDisconnect();
  }

  // "abc" does not parse as a port, so the client has to dial 25015, where the listener waits. One
  // accepted connection proves both the number used and that the client does not try again; the
  // immediate close then produces the hint.
  void APortThatIsNoNumberTriesTheFallbackPort() {
    ClosingListener listener(SessionClient::kFallbackPort);
    // The port is fixed by the client and cannot be swapped for a free one, so a machine already
    // using it skips the test instead of failing it.
    if (!listener.Bound()) QSKIP("the fallback port is in use on this machine");
    test::UiRecorder ui;
    ClientConsole console;
    // ProcessLogin is called directly because the port must be a text here. The password therefore
    // has to be a named string, which is checked for wiping at the end.
    QString password = "secret";
    console.client.ProcessLogin("127.0.0.1", "abc", "wendy", password);
    QCOMPARE(listener.accepted, 1);
    QCOMPARE(ui.warnings, QStringList{kBadSSL});
    QVERIFY(!console.state.LoggedIn);
    QVERIFY(password.isEmpty());
  }

  // Nothing is being requested when the server stops, so the client must notice the lost
  // connection by itself. It then has to close the open dialog, empty state and pages, and show no
  // warning.
  void TheSessionEndsWhenTheServerStops() {
    test::ServerProcess server(test::ServerProgram());
    QVERIFY2(server.Start(), server.Output().c_str());
    test::UiRecorder ui;
    ClientConsole console;
    QVERIFY(console.LogIn(server.Port(), "admin", DeployedAdminPassword()));
    QDialog dialog(&console.host.window);
    dialog.setModal(true);
    dialog.show();
    // Drops what the log-in recorded, so the page and navigation calls checked below can only come
    // from the session's end.
    console.host.calls.clear();

    QCOMPARE(server.Stop(), 0);
    // The loss is noticed on the link's thread and reaches the console through its event loop.
    // This macro keeps the loop running and looks again until the state changes or 1500 ms have
    // passed; a plain check would come too early.
    QTRY_VERIFY_WITH_TIMEOUT(!console.state.LoggedIn, 1500);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!console.client.Connected());
    QVERIFY(console.state.FMyID.isEmpty());
    QVERIFY(console.state.MyName().isEmpty());
    QCOMPARE(console.state.Users.Count(), std::size_t{0});
    QVERIFY(!console.state.RoleServerAdmin);
    QVERIFY(console.state.FWarningsList.isEmpty());
    QVERIFY(console.state.LogFileName.isEmpty());
    // The numbers are SendRefresh's modes, with -1 for the server information. There is no 5,
    // because no list has that mode.
    for (const char* page : {"clear 0", "clear 1", "clear 2", "clear 3", "clear 4", "clear 6", "clear -1"}) {
      QVERIFY2(console.host.calls.contains(page), page);
    }
    QVERIFY(console.host.calls.contains("navigation"));
    QVERIFY(!console.client.TimerConnection->isActive());
  }

  // Follows the codes sent after a change. A new user makes the server information stale, and the
  // next list refresh must fetch it as well, unless the host reports a run that does its own
  // refreshing.
  void ListsAreRequestedAgainAfterAChangeUnlessARunRefreshesThemItself() {
    test::UiRecorder ui;
    ClientConsole console;
    QVERIFY(console.LogIn(server_->Port(), "admin", DeployedAdminPassword()));

    console.sent.clear();
    // Nothing has changed since the log-in, so mode 2 sends just its two list requests and no
    // request for the server information follows.
    console.client.SendRefresh(2);
    QCOMPARE(console.sent, (std::vector<std::uint32_t>{kRequestGetClients, kRequestGetGroups}));

    // Sends one add request and processes its answer. Any refresh that follows happens inside
    // GetServerResponse, so the sent list is complete when this returns.
    const auto add = [&](const std::string& name) {
      TCSDataPacket packet;
      packet.dwRequestType = kRequestAddUser;
      packet.SetText(name);
      packet.SetData(test::NewUserXml(name + "-secret"));
      console.client.SendDataPacket(packet);
      // SendDataPacket takes the contents over and leaves the record blank, so a packet has to be
      // filled anew for each request.
      QCOMPARE(packet.dwRequestType, 0u);
      QVERIFY(packet.lpData.empty());
      console.client.GetServerResponse();
    };
    console.sent.clear();
    // A tag other than 0 stands for a run that refreshes by itself: only the add goes out. The
    // server has carol now, while the console's list does not.
    console.host.refresh_tag = 1;
    add("carol");
    QCOMPARE(console.sent, std::vector<std::uint32_t>{kRequestAddUser});
    QVERIFY(console.state.Users.FindByName("carol") == nullptr);

    console.sent.clear();
    // With the tag back at 0, adding chris sends three codes: the add, the user list, the server
    // information. The list is fetched whole, so carol appears along with chris.
    console.host.refresh_tag = 0;
    add("chris");
    // The dashboard counts the users: the server's figures follow the list.
    QCOMPARE(console.sent, (std::vector<std::uint32_t>{kRequestAddUser, kRequestGetClients, kRequestGetServerInfo}));
    QVERIFY(console.state.Users.FindByName("carol") != nullptr);
    QVERIFY(console.state.Users.FindByName("chris") != nullptr);
    console.client.ForceDisconnect();
  }

  // The pause reaches the second console only when that console asks. Two different users are
  // logged in at once, because a second log-in by the same user from the same address would end
  // the first session.
  void APauseByAnotherAdministratorShowsAtTheNextRefresh() {
    test::UiRecorder ui;
    ClientConsole wendy;
    ClientConsole other;
    QVERIFY(wendy.LogIn(server_->Port(), "wendy", "wendy-secret"));
    QVERIFY(other.LogIn(server_->Port(), "admin", DeployedAdminPassword()));
    const auto send = [&other](std::uint32_t code) {
      TCSDataPacket packet;
      packet.dwRequestType = code;
      other.client.SendDataPacket(packet);
      other.client.GetServerResponse();
    };
    send(kRequestPauseServer);
    QVERIFY(other.state.FPaused);
    QVERIFY(!wendy.state.FPaused);
    // Mode -1 requests the server information, whose answer carries the paused flag. Until then
    // wendy's state keeps the old value.
    wendy.client.SendRefresh(-1);
    QVERIFY(wendy.state.FPaused);
    QVERIFY(wendy.host.calls.contains("dashboard"));
    // Besides checking the way back, this leaves the shared server running for the tests that
    // follow.
    send(kRequestContinueServer);
    QVERIFY(!other.state.FPaused);
    wendy.client.SendRefresh(-1);
    QVERIFY(!wendy.state.FPaused);
    QCOMPARE(ui.warnings, QStringList());
    wendy.client.ForceDisconnect();
    other.client.ForceDisconnect();
  }

  // Adds a user whose name is taken. The refusal must arrive as an ordinary exception with the
  // server's text, and unlike the silent abort it must leave session and connection standing.
  void AFailedRequestRaisesTheServersTextAndKeepsTheSession() {
    test::UiRecorder ui;
    ClientConsole console;
    QVERIFY(console.LogIn(server_->Port(), "admin", DeployedAdminPassword()));
    TCSDataPacket packet;
    packet.dwRequestType = kRequestAddUser;
    packet.SetText("admin");
    packet.SetData(test::NewUserXml("again"));
    console.client.SendDataPacket(packet);
    // The silent abort has its own handler ahead of the general one. Otherwise an abort could pass
    // for a refusal that carries the server's text.
    try {
      console.client.GetServerResponse();
      QFAIL("a second admin was accepted");
    } catch (const EAbort&) {
      QFAIL("a refusal is not silent");
    } catch (const std::exception& e) {
      QCOMPARE(QString::fromUtf8(e.what()), console.client.FLastServerResponse);
      QVERIFY(!console.client.FServerResult);
      QVERIFY(console.client.FLastServerResult != 0);
    }
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.client.Connected());
    console.client.ForceDisconnect();
  }

  // The listener never answers, so the log-in stays in its first wait. The zero timer fires inside
  // that wait, tries a second request and then cancels, which is what lets ProcessLogin return.
  void AHangingLogInIsCancelledAndRefusesASecondRequest() {
    SilentListener server;
    test::UiRecorder ui;
    ClientConsole console;
    bool refused = false;
    bool emptied = false;
    // While the log-in waits for its first answer: another request, then the Cancel button.
    QTimer::singleShot(0, [&] {
      TCSDataPacket other;
      other.dwRequestType = kRequestGetServerInfo;
      other.SetText("x");
      try {
        console.client.SendDataPacket(other);
      } catch (const EAbort&) {
        refused = true;
      }
      // A refused request is emptied too, just like one that was sent. Callers cannot send the
      // same record again after the abort.
      emptied = other.dwRequestType == 0 && other.lpText.empty();
      // The refusal must not disturb the first request: its wait is still running at this point.
      QVERIFY(console.client.Waiting());
      // Called from within the wait it ends. ProcessLogin then has to unwind without a warning,
      // since a cancelled log-in is no error to report.
      console.client.ForceDisconnect();
    });
    QString password = "secret";
    console.client.ProcessLogin("127.0.0.1", QString::number(server.port), "wendy", password);
    QVERIFY(refused);
    QVERIFY(emptied);
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!console.state.LoggedIn);
    QVERIFY(!console.client.Connected());
    QVERIFY(password.isEmpty());
  }

  void TheServerEndingTheSessionEndsItInTheConsole_data() {
    QTest::addColumn<bool>("same_user_again");
    QTest::newRow("another administrator's disconnect") << false;
    QTest::newRow("the same user again from the same address") << true;
  }
  // Both ways a server ends a session while the console is idle. The console must close its dialog
  // and forget the session silently, and the session that caused it must live on.
  void TheServerEndingTheSessionEndsItInTheConsole() {
    QFETCH(bool, same_user_again);
    test::UiRecorder ui;
    ClientConsole wendy;
    QVERIFY(wendy.LogIn(server_->Port(), "wendy", "wendy-secret"));
    QDialog dialog(&wendy.host.window);
    dialog.setModal(true);
    dialog.show();

    ClientConsole other;
    if (same_user_again) {
      QVERIFY(other.LogIn(server_->Port(), "wendy", "wendy-secret"));
    } else {
      QVERIFY(other.LogIn(server_->Port(), "admin", DeployedAdminPassword()));
      // The disconnect request names its target by ID, not by user name, so the ID is looked up in
      // the administrator's own fetched list.
      const TKVLUserObject* user = other.state.Users.FindByName("wendy");
      QVERIFY(user != nullptr);
      TCSDataPacket disconnect;
      disconnect.dwRequestType = kRequestDisconnectUser;
      disconnect.SetText(user->ID());
      other.client.SendDataPacket(disconnect);
      other.client.GetServerResponse();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!wendy.state.LoggedIn, 1500);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!wendy.client.Connected());
    QVERIFY(wendy.state.Users.Count() == 0);
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(other.state.LoggedIn, true);
    other.client.ForceDisconnect();
  }

private:
  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
};

// The dispatcher on answers made here: what it files, and what a failed answer raises.
class SessionDispatcherTest : public QObject {
  Q_OBJECT

  static TCSDataPacket Answer(std::uint32_t code, std::uint32_t status, const std::string& text = {},
                              const std::string& data = {}, const std::string& data2 = {}) {
    // An empty argument leaves its part untouched, so the "empty" rows stand for an answer that
    // came without that part.
    TCSDataPacket packet;
    packet.dwRequestType = code;
    packet.dwResult = status;
    if (!text.empty()) packet.SetText(text);
    if (!data.empty()) packet.SetData(data);
    if (!data2.empty()) packet.SetData2(data2);
    return packet;
  }
  // The message of what processing the answer raised; empty when it raised nothing.
  static QString Process(ClientConsole& console, TCSDataPacket answer) {
    // The answer is passed by value because the dispatcher frees its parts. An exception is
    // reduced to its text, so callers that expect success compare with an empty string.
    try {
      console.client.ProcessDataPacket(answer);
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return {};
  }

private slots:
  void ACodeAnswerSaysWhetherTheDeviceMayBeTrusted_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("not a Boolean") << "x" << true;
  }
  // Only "0" forbids trusting the device; a missing or unreadable value counts as allowed.
  void ACodeAnswerSaysWhetherTheDeviceMayBeTrusted() {
    QFETCH(QString, data);
    QFETCH(bool, allowed);
    ClientConsole console;
    // Preset to the opposite of what is expected, so the check passes only if the answer really
    // wrote the flag. For row "0" it goes from true to false, for row "x" from false to true.
    console.state.TrustAllowed = !allowed;
    const QString raised =
        Process(console, Answer(kRequestServerManagerLogin, kStatusTwoFactorCode, "Enter the code", data.toStdString()));
    QCOMPARE(raised, QString("Enter the code"));
    QCOMPARE(console.state.TrustAllowed, allowed);
    QCOMPARE(console.client.FLastServerResult, std::uint32_t{kStatusTwoFactorCode});
    QVERIFY(!console.client.FServerResult);
    QVERIFY(!console.state.LoggedIn);
  }

  // An activation answer raises its second data part, the secret, in place of its text. The first
  // data part is kept as raw bytes, since a picture is not text and would not survive a
  // conversion.
  void AnActivationAnswerKeepsThePictureAndTheSecret() {
    ClientConsole console;
    const QString raised = Process(console, Answer(kRequestServerManagerLogin, kStatusTwoFactorSetup,
                                                   "Set up the authenticator", "\x89PNG-bytes", "SECRET234"));
    QCOMPARE(raised, QString("SECRET234"));
    QCOMPARE(console.client.FLastServerData, QByteArray("\x89PNG-bytes"));
    QCOMPARE(console.client.FLastServerResponse, QString("SECRET234"));
  }

  // One console takes the answers in turn, so each check sees what the earlier ones left. The
  // pause is set, cleared and set again so that each change shows.
  void AnswersAreFiledByTheirRequest() {
    ClientConsole console;
    QCOMPARE(Process(console, Answer(kRequestServerManagerLogin, kStatusOK, "{ABC-1}")), QString());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.FMyID, QString("{ABC-1}"));
    Process(console, Answer(kRequestPauseServer, kStatusOK));
    QVERIFY(console.state.FPaused);
    Process(console, Answer(kRequestContinueServer, kStatusOK));
    QVERIFY(!console.state.FPaused);
    Process(console, Answer(kRequestGetLogFileName, kStatusOK, "/logs/today.log"));
    QCOMPARE(console.state.LogFileName, QString("/logs/today.log"));
    QVERIFY(console.host.calls.contains("populate 3"));
    // The server writes the mirror's numbers as texts; numbers are read too.
    Process(console, Answer(kRequestGetMirrorSettings, kStatusOK, "Connected",
                            R"({"mirror_role":"1","principal_address":"p.example","principal_port":"25016",)"
                            R"("mirror_address":"m.example","mirror_port":25017})"));
    QCOMPARE(console.state.MirrorStatus, QString("Connected"));
    QCOMPARE(console.state.MirrorRole, 1);
    QCOMPARE(console.state.PrincipalAddress, QString("p.example"));
    QCOMPARE(console.state.PrincipalPort, 25016);
    QCOMPARE(console.state.MirrorAddress, QString("m.example"));
    QCOMPARE(console.state.MirrorPort, 25017);
    // For this request the data part replaces the text as the last response: the certificate is
    // kept, and "done" is not.
    Process(console, Answer(kRequestCreateCACertificate, kStatusOK, "done", "-----BEGIN CERTIFICATE-----"));
    QCOMPARE(console.client.FLastServerResponse, QString("-----BEGIN CERTIFICATE-----"));
    // The continue answer above cleared the pause, so the true read below can only come from this
    // document's Paused attribute.
    Process(console, Answer(kRequestGetServerInfo, kStatusOK, {},
                            R"(<KXServerInfo><ServerInfo><Server Version="16.2" Paused="true"/></ServerInfo></KXServerInfo>)"));
    QCOMPARE(console.state.FServerVersion, QString("16.2"));
    QVERIFY(console.state.FPaused);
    QVERIFY(console.host.calls.contains("dashboard"));
    QVERIFY(console.host.calls.endsWith("status"));
  }

  // The document breaks off with its elements still open. The message must start with the fixed
  // line, and the length check makes sure that the parser's own reason follows it.
  void AListThatDoesNotLoadRaisesItsErrorText() {
    ClientConsole console;
    const QString raised = Process(console, Answer(kRequestGetClients, kStatusOK, {}, "<KXServerInfo><Clients>"));
    QVERIFY2(raised.startsWith("Error generating clients list.\r\n"), qPrintable(raised));
    QVERIFY(raised.size() > QString("Error generating clients list.\r\n").size());
  }

  // Fills the state first, because clearing an empty session would prove nothing. The fields are
  // set directly where no answer is needed to reach them.
  void ClearSessionForgetsTheSession() {
    ClientConsole console;
    Process(console, Answer(kRequestServerManagerLogin, kStatusOK, "{ABC-1}"));
    console.state.SetMyName("anna");
    console.state.SetRoles(true, false, false, false, false);
    console.state.TrustAllowed = true;
    console.state.FPaused = true;
    console.state.LogFileName = "/logs/today.log";
    console.state.MirrorRole = 1;
    console.state.Users.Add().SetName("bob");
    console.state.SetOpenDatabaseKey("{DB-1}", "00FF");
    // Processed for its side effects: it leaves a picture, a response text and a status behind for
    // ClearSession to remove. The exception's text is ignored on purpose.
    Process(console, Answer(kRequestServerManagerLogin, kStatusTwoFactorSetup, "x", "png", "secret"));
    console.host.calls.clear();

    console.client.ClearSession();
    const ConsoleState& state = console.state;
    QVERIFY(!state.LoggedIn && !state.RoleServerAdmin && !state.TrustAllowed && !state.FPaused);
    QVERIFY(state.FMyID.isEmpty() && state.MyName().isEmpty() && state.LogFileName.isEmpty());
    QCOMPARE(state.MirrorRole, 0);
    QCOMPARE(state.Users.Count(), std::size_t{0});
    QCOMPARE(console.state.OpenDatabaseKeyCount(), std::size_t{0});
    QVERIFY(console.client.FLastServerData.isEmpty() && console.client.FLastServerResponse.isEmpty());
    QCOMPARE(console.client.FLastServerResult, 0u);
    // The last two calls must be these, in this order: the navigation and the status are refreshed
    // once everything else is done.
    QCOMPARE(console.host.calls.mid(console.host.calls.size() - 2), (QStringList{"navigation", "status"}));
  }
};

// Two factors: the server asks for them only from another address than 127.0.0.1, so the
// console's end of the connection is 127.0.0.2.
class SessionTwoFactorTest : public QObject {
  Q_OBJECT

  struct Seen {
    // Stays empty when no dialog opened, which is how the third log-in below proves that nothing
    // was asked.
    QString dialog;
    bool trust_enabled = false;
    bool trust_checked = false;
    std::string secret;  // what the activation dialog showed
  };

  // Answers the next dialog: the activation with the code of the secret it shows, the code
  // dialog with the code of the secret the server holds.
  static void Answer(test::ModalDriver& driver, Seen& seen, const std::string& secret) {
    // The handler runs later, inside the log-in, so seen is held by reference and must outlive it,
    // while the secret is captured by value.
    driver.OnNextModal([&seen, secret](QWidget* modal) {
      seen.dialog = modal->objectName();
      std::string key = secret;
      // Only the activation dialog has this field. Its text replaces the secret passed in and is
      // also kept, because later log-ins must compute their codes from it.
      if (auto* shown = modal->findChild<QLineEdit*>("edtSecret")) key = seen.secret = shown->text().toStdString();
      const QString code = QString::fromStdString(TkxOTPAuthenticator::GetOTP(key, -1));
      if (auto* trust = modal->findChild<QCheckBox*>("chkTrustThisDevice")) {
        seen.trust_enabled = trust->isEnabled();
        seen.trust_checked = trust->isChecked();
      }
      // Filling in whatever is editable serves both dialogs without knowing their field names;
      // read-only fields such as a displayed secret are left alone.
      for (auto* edit : modal->findChildren<QLineEdit*>()) {
        if (!edit->isReadOnly()) edit->setText(code);
      }
      // Closes the modal dialog. Without this click the log-in would stay blocked in it.
      modal->findChild<QPushButton*>("btOK")->click();
    });
  }

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
  }
  void cleanupTestCase() { g_AppDataFolder.clear(); }

  void ActivationThenACodeThenATrustedDevice_data() {
    QTest::addColumn<int>("token_expiry");  // days a trusted device stays trusted; 0: never trusted
    QTest::newRow("devices may be trusted") << 30;
    QTest::newRow("no device is trusted") << 0;
  }
  // Three log-ins against one server, each building on the one before: the first activates and
  // yields the secret, the second is asked for a code, and the third shows whether the device was
  // remembered.
  void ActivationThenACodeThenATrustedDevice() {
    QFETCH(int, token_expiry);
    test::ServerProcess server(test::ServerProgram());
    test::SeedSettingsFile(server.Home(), [token_expiry](TKVLServerSettingsStorage& s) {
      s.TwoFactorEnabled = true;
      s.TwoFactorMode = 0;
      s.TwoFactorTokenExpiry = token_expiry;
      test::AddPasswordUser(s, "tina", SecureString("tina-secret"), kRoleUserAdmin);
    });
    QVERIFY2(server.Start(), server.Output().c_str());
    test::UiRecorder ui;
    ClientConsole console;
    console.client.LocalAddress = "127.0.0.2";
    // Each run uses a fresh password string, because the client wipes it. LoggedIn is read before
    // the disconnect, which resets it.
    const auto log_in = [&] {
      QString password = "tina-secret";
      console.client.ProcessLogin("127.0.0.1", QString::number(server.Port()), "tina", password);
      const bool in = console.state.LoggedIn;
      console.client.ForceDisconnect();
      return in;
    };

    std::string secret;
    {
      test::ModalDriver driver;
      Seen seen;
      // No secret exists yet, so an empty one is passed; the handler takes the real one from the
      // activation dialog.
      Answer(driver, seen, {});
      QVERIFY(log_in());
      QCOMPARE(seen.dialog, QString("frmTwoFactorActivate"));
      secret = seen.secret;
      QVERIFY(!secret.empty());
    }
    QCOMPARE(ui.warnings, QStringList());
    {
      test::ModalDriver driver;
      Seen seen;
      Answer(driver, seen, secret);
      QVERIFY(log_in());
      QCOMPARE(seen.dialog, QString("frmTwoFactorCode"));
      // With an expiry of 30 the box is enabled and already ticked, so clicking OK trusts the
      // device. With 0 it is neither, and the next log-in has to ask again.
      QCOMPARE(seen.trust_enabled, token_expiry > 0);
      QCOMPARE(seen.trust_checked, token_expiry > 0);
    }
    {
      test::ModalDriver driver;
      Seen seen;
      // An answer is prepared even where no dialog is expected. Should one open after all, it is
      // answered and recorded, and the check below fails instead of the test hanging.
      Answer(driver, seen, secret);
      QVERIFY(log_in());
      // A trusted device is asked nothing; otherwise the code again.
      QCOMPARE(seen.dialog, token_expiry > 0 ? QString() : QString("frmTwoFactorCode"));
    }
    QCOMPARE(ui.warnings, QStringList());
  }

private:
  std::unique_ptr<test::TempDir> app_data_;
};

// What only a scripted server can do: frames out of the protocol, an answer under another code.
class SessionFakeServerTest : public QObject {
  Q_OBJECT

  // The header of a frame: magic and total length, little-endian.
  static std::string Header(std::uint32_t magic, std::uint32_t length) {
    // Gives 16 bytes: two words, lowest byte first, then eight zeros. The magic 0xB7D50014 becomes
    // 14 00 D5 B7, and a length of 7 becomes 07 00 00 00.
    std::string bytes;
    for (const std::uint32_t word : {magic, length}) {
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((word >> shift) & 0xFF));
    }
    return bytes + std::string(8, '\0');
  }

  // A console logged in to the fake, which answers the log-in and the full fetch.
  static void LogIn(test::FakeKxServer& server, ClientConsole& console) {
    // Only the log-in and the full fetch are scripted here, and both before connecting, since the
    // client sends them one after the other without returning to the test.
    test::FakeAnswer login;
    login.text = "{FAKE-1}";
    server.Script(kRequestServerManagerLogin, login);
    test::FakeAnswer everything;
    everything.data = R"(<KXServerInfo><ServerInfo><Server Version="16.0"/></ServerInfo></KXServerInfo>)";
    server.Script(kRequestGetServerConfig, everything);
    QString password = "secret";
    console.client.ProcessLogin("127.0.0.1", QString::number(server.Port()), "ann", password);
    QVERIFY(console.state.LoggedIn);
  }

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
  }
  void cleanupTestCase() { g_AppDataFolder.clear(); }

  void AnAnswerOutOfTheProtocolEndsTheSessionSilently_data() {
    QTest::addColumn<QByteArray>("raw");  // empty: a good frame under another request's code
    // These frames are bare headers with no body after them, so the client has to reject them on
    // the header alone. Lengths 0 and 7 are shorter than the 16 bytes sent, 0x10000001 is one more
    // than 0x10000000, and the bad magic comes with a plausible length of 32.
    QTest::newRow("length 0") << QByteArray::fromStdString(Header(0xB7D50014, 0));
    QTest::newRow("length 7") << QByteArray::fromStdString(Header(0xB7D50014, 7));
    QTest::newRow("length 0x10000001") << QByteArray::fromStdString(Header(0xB7D50014, 0x10000001));
    QTest::newRow("bad magic") << QByteArray::fromStdString(Header(0xB7D50015, 32));
    QTest::newRow("another request's answer") << QByteArray();
  }
  // Each row answers a server information request with something unacceptable. The client must
  // raise the silent abort, close the connection and reset the state, all without a warning.
  void AnAnswerOutOfTheProtocolEndsTheSessionSilently() {
    QFETCH(QByteArray, raw);
    test::FakeKxServer server;
    test::UiRecorder ui;
    ClientConsole console;
    LogIn(server, console);
    test::FakeAnswer answer;
    if (raw.isEmpty()) {
      // The frame itself is well formed and only its code differs from the request's. This alone
      // has to end the session, or the client would file one request's data as another's.
      answer.code = kRequestGetClients;
      answer.data = "<KXServerInfo/>";
    } else {
      answer.raw = raw.toStdString();
    }
    server.Script(kRequestGetServerInfo, answer);

    bool silent = false;
    try {
      console.client.SendRefresh(-1);
    } catch (const EAbort&) {
      silent = true;
    }
    QVERIFY(silent);
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!console.state.LoggedIn);
    QVERIFY(!console.client.Connected());
    // Asks the server's side as well: the connection must really be closed, not just forgotten by
    // the console.
    QVERIFY(server.WaitForEnded(1));
    // The log-in had filed version 16.0, so this value shows that the state was reset and not
    // merely left unfilled.
    QCOMPARE(console.state.FServerVersion, QString("Not available"));
  }

  // Pins the limit for compression: 0x100000 bytes of data (1,048,576) still go out plain, and one
  // byte more is compressed.
  void LargeRequestsAreCompressed() {
    test::FakeKxServer server;
    test::UiRecorder ui;
    ClientConsole console;
    LogIn(server, console);
    test::FakeAnswer info;
    info.data = "<KXServerInfo/>";
    server.Script(kRequestGetServerInfo, info);
    for (const std::size_t size : {std::size_t{0x100000}, std::size_t{0x100001}}) {
      TCSDataPacket packet;
      packet.dwRequestType = kRequestGetServerInfo;
      packet.SetData(std::string(size, 'a'));
      console.client.SendDataPacket(packet);
      console.client.GetServerResponse();
    }
    const std::vector<test::FakeRequest> requests = server.Requests();
    QVERIFY(requests.size() >= 2);
    // The list also holds the log-in's requests, so the two sent here are counted from the end.
    QCOMPARE(requests[requests.size() - 2].flags, std::uint32_t{kPacketFlagCBC});
    QCOMPARE(requests.back().flags, std::uint32_t{kPacketFlagCBC | kPacketFlagCompressed});
    // The fake reports the data after unpacking, so the full length shows that compression lost
    // nothing.
    QCOMPARE(requests.back().data.size(), std::size_t{0x100001});
    console.client.ForceDisconnect();
  }

private:
  std::unique_ptr<test::TempDir> app_data_;
};

// The test classes declare Q_OBJECT in this source file, so moc's output is included at the very
// end, where their definitions are already known.
KX_QTEST(SessionClientTest);
KX_QTEST(SessionFakeServerTest);
KX_QTEST(SessionTwoFactorTest);
KX_QTEST(SessionDispatcherTest);

}  // namespace kx

#include "session_client_test.moc"
