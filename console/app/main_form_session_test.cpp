/*
 * Runs the main window's session hooks against a server process started once for the class. The
 * server's settings are seeded with one user administrator before it starts; the test then logs in
 * through OnProcessLogin, sends a request and logs out through the action. At each stage it
 * compares the session state with the tree and the connection timer.
 */
#include <QAction>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

// The main window as the session's host, against the real server.
class MainFormSessionTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

  static QStringList Shown(const MainForm& form) {
    QStringList shown;
    for (QTreeWidgetItemIterator it(form.vtNavigation); *it != nullptr; ++it) {
      if (!(*it)->isHidden()) shown << (*it)->text(0);
    }
    return shown;
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& s) {
      test::AddPasswordUser(s, "ulla", SecureString("ulla-secret"), kRoleUserAdmin);
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }

  void TheWindowLogsInAndOutThroughItsHooks() {
    test::UiRecorder ui;
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    QString password = "ulla-secret";
    form.OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "ulla", password);
    // Checked before the state, so that a failed log-in shows its warning text in the test's
    // output.
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(state.LoggedIn);
    QVERIFY(password.isEmpty());
    const QString root = QString("%1 (ulla)").arg(state.FServerAddress);
    // ulla has the user administrator role alone, which gives the Users and Groups nodes and no
    // others.
    QCOMPARE(Shown(form), (QStringList{root, "Users", "Groups"}));
    QVERIFY(form.TimerConnection->isActive());
    QVERIFY(form.OnCheckConnection());

    // A run of commands that refreshes by itself marks acRefresh; the session then sends no
    // refresh of its own.
    std::vector<std::uint32_t> sent;
    // Hooked up after the log-in, so the requests sent by the log-in are not in the list.
    form.Session().OnRequestSent = [&sent](std::uint32_t code) { sent.push_back(code); };
    form.acRefresh->setData(1);
    TCSDataPacket add;
    add.dwRequestType = kRequestAddUser;
    add.SetText("carla");
    add.SetData(test::NewUserXml("carla-secret"));
    form.Session().SendDataPacket(add);
    form.Session().GetServerResponse();
    // The whole list is compared: a refresh sent after the added user would appear as a second
    // code and fail here.
    QCOMPARE(sent, std::vector<std::uint32_t>{kRequestAddUser});

    form.acDisconnect->trigger();
    QVERIFY(!state.LoggedIn);
    QVERIFY(!form.Session().Connected());
    // Logging out has to rebuild the tree as well: the root's caption goes from address and user
    // back to the computer's name.
    QCOMPARE(Shown(form), QStringList{GetComputerNameStr()});
    QVERIFY(!form.TimerConnection->isActive());
  }
};

KX_QTEST(MainFormSessionTest);

}  // namespace kx

#include "main_form_session_test.moc"
