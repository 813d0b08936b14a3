// How a session ends when its server goes away, with the main window against the real kx_server:
// a server that stops answering (SIGSTOP) while a refresh waits is left by the title bar's Log Out
// or by closing the window, and a server killed while the user changes pages ends the session
// without a crash.

#include <signal.h>

#include <QAction>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>
#include <chrono>
#include <memory>
#include <thread>

#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/server_process.h"

namespace kx {

class SessionEndE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  static QString DeployedAdminPassword() {
    return QString::fromStdString(std::string(Deployment().initial_admin_password));
  }

  // The navigation's nodes that show, root first.
  static QStringList Shown(const MainForm& form) {
    QStringList shown;
    for (QTreeWidgetItemIterator it(form.vtNavigation); *it != nullptr; ++it) {
      if (!(*it)->isHidden()) shown << (*it)->text(0);
    }
    return shown;
  }

  static QString CurrentCard(const MainForm& form) {
    return form.findChild<QStackedWidget*>("CardPanel1")->currentWidget()->objectName();
  }

  // The window after the session's end: the log-in card, the root alone, no connection.
  static void VerifyLoggedOut(MainForm& form, const ConsoleState& state) {
    QVERIFY(!state.LoggedIn);
    QVERIFY(!form.Session().Connected());
    QCOMPARE(form.ActivePage(), form.Page(MainForm::secRoot));
    QCOMPARE(CurrentCard(form), QString("CardLogin"));
    QCOMPARE(Shown(form), QStringList{GetComputerNameStr()});
  }

  // A server of the test's own (each test stops or kills it), and the window logged in to it as
  // the built-in administrator.
  struct Console {
    std::unique_ptr<test::ServerProcess> server;
    ConsoleState state;
    std::unique_ptr<MainForm> form;
  };
  bool Open(Console& console) {
    console.server = std::make_unique<test::ServerProcess>(test::ServerProgram());
    if (!console.server->Start()) {
      qWarning("%s", console.server->Output().c_str());
      return false;
    }
    console.form = std::make_unique<MainForm>(console.state, home_.filePath("user.ini"));
    console.form->show();
    if (!QTest::qWaitForWindowExposed(console.form.get())) return false;
    QString password = DeployedAdminPassword();
    console.form->OnProcessLogin("127.0.0.1", QString::number(console.server->Port()), "admin", password);
    return console.state.LoggedIn;
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDashboardPage();
  }
  void cleanupTestCase() {
    RegisterPageFactory(MainForm::secRoot, {});
    g_AppDataFolder.clear();
  }

  // The server stops answering without closing (as a hung server or a dead network path does)
  // while F5's refresh waits. The window's own Log Out button, clicked as the user would, or
  // closing the window, passes the wait's input gate: the wait ends at once, without the answer.
  void LeavingTheWindowEndsARefreshThatWaits_data() {
    QTest::addColumn<bool>("close_window");  // false: the title bar's Log Out
    QTest::newRow("Log Out") << false;
    QTest::newRow("window closed") << true;
  }
  void LeavingTheWindowEndsARefreshThatWaits() {
    QFETCH(bool, close_window);
    test::UiRecorder ui;
    Console console;
    QVERIFY(Open(console));

    QCOMPARE(::kill(console.server->Pid(), SIGSTOP), 0);
    const auto resume = qScopeGuard([&console] { ::kill(console.server->Pid(), SIGCONT); });
    bool waited = false;        // the refresh was waiting when the user acted
    bool left_at_once = false;  // the session was over right after the click or the close
    QTimer act;
    act.setInterval(20);
    connect(&act, &QTimer::timeout, this, [&] {
      if (!console.form->Session().Waiting()) return;
      act.stop();
      waited = true;
      if (close_window) {
        // As the window manager's close button does it.
        console.form->windowHandle()->close();
      } else {
        auto* logout = console.form->findChild<QToolButton*>("btnLogin");
        QCOMPARE(logout->text().trimmed(), QString("Log Out"));
        QTest::mouseClick(logout, Qt::LeftButton);
      }
      left_at_once = !console.state.LoggedIn && !console.form->Session().Connected();
    });
    // A gate that held the click would leave the refresh waiting for good: the server goes on
    // after a generous bound, so that the test fails instead of hanging.
    QTimer rescue;
    rescue.setSingleShot(true);
    connect(&rescue, &QTimer::timeout, this, [&console] { ::kill(console.server->Pid(), SIGCONT); });
    rescue.start(30000);
    act.start();
    console.form->acRefresh->trigger();

    QVERIFY(waited);
    QVERIFY(left_at_once);
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!console.form->Session().Waiting());
    if (!close_window) {
      VerifyLoggedOut(*console.form, console.state);
    } else {
      QVERIFY(!console.state.LoggedIn);
      QVERIFY(!console.form->Session().Connected());
      QVERIFY(!console.form->isVisible());
    }
    ::kill(console.server->Pid(), SIGCONT);
    QCOMPARE(console.server->Stop(), 0);
  }

  // The server is killed; before the connection's end reaches the window, the user picks another
  // section. The check that runs before the page changes ends the session, which rebuilds the
  // tree under the selection change: the window shows the log-in card, nothing reads the items
  // the rebuild freed.
  void AServerKilledWhilePagesChangeEndsTheSession() {
    test::UiRecorder ui;
    Console console;
    QVERIFY(Open(console));
    console.form->OpenSection(MainForm::secDatabases);
    QTreeWidgetItem* groups = console.form->FindSection(MainForm::secGroups);
    QVERIFY(groups != nullptr);
    const QPoint at = console.form->vtNavigation->visualItemRect(groups).center();

    QCOMPARE(::kill(console.server->Pid(), SIGKILL), 0);
    // The connection's thread sees the close first; its notice to the window waits in the event
    // queue, which nothing runs until the click.
    QElapsedTimer clock;
    clock.start();
    while (console.form->Session().Connected() && clock.elapsed() < 30000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QVERIFY(!console.form->Session().Connected());
    QVERIFY(console.state.LoggedIn);
    QTest::mouseClick(console.form->vtNavigation->viewport(), Qt::LeftButton, {}, at);

    VerifyLoggedOut(*console.form, console.state);
    QCOMPARE(ui.warnings, QStringList());
    QCoreApplication::processEvents();
    VerifyLoggedOut(*console.form, console.state);
    console.server->Stop();
  }
};

KX_QTEST(SessionEndE2ETest);

}  // namespace kx

#include "session_end_e2e_test.moc"
