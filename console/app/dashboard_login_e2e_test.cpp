/*
 * Runs the console's main window against a real server process and checks the log-in card, the
 * status tree and the navigation by reading their widgets. One server serves most tests, and the
 * test that stops its server starts another. Each test builds its own ConsoleState and MainForm,
 * types into the card through LogInThroughTheCard, then compares widgets and state. Dialogs open
 * inside the call that triggers them, so a ModalDriver handler must be set up beforehand. The data
 * folder, page factory and SSL flag are process-wide and are set around the tests.
 */
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/app/dashboard_page.h"
#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

QString DeployedAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// The type is part of the lookup. Two widgets are named btnLogin, the card's QPushButton and the
// title bar's QToolButton, and T decides which one is found.
template <typename T>
T* Find(const QWidget& form, const char* name) {
  T* found = form.findChild<T*>(QString::fromLatin1(name));
  // qFatal ends the program, so callers can use the result without a null check.
  if (found == nullptr) qFatal("no widget %s", name);
  return found;
}

// The navigation's nodes that show, root first.
QStringList Shown(const MainForm& form) {
  QStringList shown;
  // The iterator walks parents before their children and also enters collapsed nodes, so the list
  // follows the tree's order. The test looks at an item's own hidden flag, not at its parent's.
  for (QTreeWidgetItemIterator it(Find<QTreeWidget>(form, "vtNavigation")); *it != nullptr; ++it) {
    if (!(*it)->isHidden()) shown << (*it)->text(0);
  }
  return shown;
}

// A child row of the status tree: its key, value and whether it is drawn red.
struct StatusCell {
  QString value;
  bool red = false;
};
// The children of the status tree's root row named root, by key.
QMap<QString, StatusCell> StatusChildren(const MainForm& form, const QString& root) {
  // Stays empty when no root row has this text. Looking up a key with value() then gives a default
  // StatusCell, with an empty value and not red.
  QMap<QString, StatusCell> children;
  const QAbstractItemModel* model = Find<QTreeView>(form, "vtStatus")->model();
  for (int r = 0; r < model->rowCount(); ++r) {
    const QModelIndex parent = model->index(r, 0);
    if (parent.data().toString() != root) continue;
    for (int c = 0; c < model->rowCount(parent); ++c) {
      const QModelIndex key = model->index(c, 0, parent);
      // A row without a foreground of its own yields a default brush, whose colour is black, so it
      // counts as not red.
      const bool red = key.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red);
      // A key that occurs twice keeps its last row, since insert replaces the earlier one.
      children.insert(key.data().toString(), {model->index(c, 1, parent).data().toString(), red});
    }
  }
  return children;
}

QStringList StatusRoots(const MainForm& form) {
  QStringList roots;
  const QAbstractItemModel* model = Find<QTreeView>(form, "vtStatus")->model();
  for (int r = 0; r < model->rowCount(); ++r) roots << model->index(r, 0).data().toString();
  return roots;
}

QString CurrentCard(const MainForm& form) {
  // The dashboard page gives its two cards the object names CardLogin and CardDashboard, and these
  // are what the tests compare with.
  return Find<QStackedWidget>(form, "CardPanel1")->currentWidget()->objectName();
}

// What the message box of a failed log-in showed.
struct SeenBox {
  // Stays false when no dialog came and also when the dialog was no message box; in the second
  // case text says what it was.
  bool shown = false;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
};

}  // namespace

// The console as a user meets it: the main window with its dashboard, against the real server,
// driven through the log-in card's widgets only.
class DashboardLoginE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

  QString Settings() const { return home_.filePath("user.ini"); }

  std::unique_ptr<MainForm> Start(ConsoleState& state) {
    auto form = std::make_unique<MainForm>(state, Settings());
    form->show();
    // QVERIFY contains a bare return on failure, which does not compile in a function returning a
    // value, hence the void lambda. A failure is recorded, but Start still goes on and returns the
    // form.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(form.get())); }();
    return form;
  }

  // Types into the card and presses its button; returns when the log-in has ended.
  static void LogInThroughTheCard(MainForm& form, std::uint16_t port, const QString& user, const QString& password) {
    for (const auto& [name, text] : {std::pair{"edServer", QString("127.0.0.1")},
                                     std::pair{"edPort", QString::number(port)}, std::pair{"edLogin", user}}) {
      auto* box = Find<QLineEdit>(form, name);
      // Showing the page fills the boxes from the settings or the state, and keyClicks adds to
      // what is there. With 25015 left in edPort, its validator of at most five digits would
      // refuse any further digit.
      box->clear();
      QTest::keyClicks(box, text);
    }
    auto* password_box = Find<QLineEdit>(form, "edPassword");
    password_box->clear();
    QTest::keyClicks(password_box, password);
    // The click runs btnLoginClick, which calls the log-in directly, so a message box of a failed
    // log-in opens and must be closed within this line.
    QTest::mouseClick(Find<QPushButton>(form, "btnLogin"), Qt::LeftButton);
  }

  // The logged-out window: the log-in card, only the root in the navigation, Log In offered.
  static void VerifyLoggedOut(const MainForm& form, const ConsoleState& state) {
    // A failed check returns from this helper alone. Callers that go on afterwards have to ask
    // QTest::currentTestFailed().
    QVERIFY(!state.LoggedIn);
    QCOMPARE(CurrentCard(form), QString("CardLogin"));
    QCOMPARE(Find<QLabel>(form, "lblHeader")->text(), QString("LOG IN"));
    QCOMPARE(Shown(form), QStringList{GetComputerNameStr()});
    QCOMPARE(Find<QToolButton>(form, "btnLogin")->text().trimmed(), QString("Log In"));
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDashboardPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // Seeding needs the home folder of the constructed server object and is done before Start(),
    // so the users exist when the server comes up.
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    // The page factory and the data folder outlive this test object, so what initTestCase set is
    // cleared here.
    RegisterPageFactory(MainForm::secRoot, {});
    g_AppDataFolder.clear();
  }
  void init() {
    // Runs before every test and every data row. A page writes the card's values to this file when
    // it is hidden, so without the removal the next window would begin with the previous test's
    // server, port and user.
    QFile::remove(Settings());
    // The page ticks its SSL box from this flag when shown and copies the box back at log-in, so
    // false here makes the tests connect without SSL.
    g_UseSSL = false;
  }

  void TheCardLogsInAndTheWindowShowsWhatTheRoleMaySee_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("sections");  // below the root
    QTest::addColumn<bool>("warnings");
    // Concerns the user list in the state, not the navigation: the database administrator has the
    // list but no Users node.
    QTest::addColumn<bool>("users_listed");
    QTest::newRow("server administrator")
        << "admin" << DeployedAdminPassword() << QStringList{"Databases", "Users", "Groups", "Notifications", "Log"}
        << true << true;
    QTest::newRow("user administrator") << "ulla" << "ulla-secret" << QStringList{"Users", "Groups"} << false << true;
    QTest::newRow("database administrator") << "dana" << "dana-secret" << QStringList{"Databases"} << false << true;
    // The server lists no users to a log reader, so the console learns no role of it.
    QTest::newRow("log reader") << "lars" << "lars-secret" << QStringList{} << false << false;
  }
  void TheCardLogsInAndTheWindowShowsWhatTheRoleMaySee() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, sections);
    QFETCH(bool, warnings);
    QFETCH(bool, users_listed);
    ConsoleState state;
    const auto form = Start(state);
    QCOMPARE(CurrentCard(*form), QString("CardLogin"));

    test::ModalDriver unexpected;
    QString shown;
    // Closing the dialog lets the blocked log-in return. Its name and text are kept for the
    // comparison that follows.
    unexpected.OnNextModal([&shown](QWidget* modal) {
      shown = modal->objectName() + ": " + modal->property("text").toString();
      modal->close();
    });
    LogInThroughTheCard(*form, server_->Port(), user, password);
    // Checked ahead of LoggedIn, so that a failed log-in reports the text of its dialog and not
    // just a false flag.
    QCOMPARE(shown, QString());
    QVERIFY(state.LoggedIn);

    QCOMPARE(CurrentCard(*form), QString("CardDashboard"));
    QCOMPARE(Find<QLabel>(*form, "lblStatus")->text(), "Signed in as " + user);
    const QMap<QString, StatusCell> information = StatusChildren(*form, "Information");
    QCOMPARE(information.value("Status:").value, QString("Server is running"));
    QCOMPARE(information.value("Server port:").value, QString::number(server_->Port()));
    QVERIFY(information.value("Server version:").value != "Not available");
    QCOMPARE(StatusRoots(*form).contains("Warnings"), warnings);
    if (warnings) {
      // The initial administrator password is still in use.
      const StatusCell weak = StatusChildren(*form, "Warnings").value("Weak server password!");
      // StatusRows splits a warning line at its first equals sign: the part before it is the key
      // looked up here, the rest is this value.
      QVERIFY2(weak.value.startsWith("You are still using the default admin password"), qPrintable(weak.value));
      QVERIFY(weak.red);
    }
    // The order counts. For dana the list is the root with the address and her name, then
    // Databases; for lars it is the root alone.
    QCOMPARE(Shown(*form), QStringList{QString("%1 (%2)").arg(state.FServerAddress, user)} + sections);
    QCOMPARE(state.Users.Count() > 0, users_listed);
    if (users_listed) QVERIFY(state.Users.FindByName(user.toStdString()) != nullptr);
    auto* password_box = Find<PasswordEditXP>(*form, "edPassword");
    QVERIFY(password_box->text().isEmpty());
    // text() is the line edit's own content, while Text() is what the page reads the password
    // from. Both have to be empty once the log-in has ended.
    QVERIFY(password_box->Text().isEmpty());
    QCOMPARE(Find<QPushButton>(*form, "btnLogin")->text(), QString("LOG IN"));

    // The title bar's button now logs out.
    auto* title_button = Find<QToolButton>(*form, "btnLogin");
    QCOMPARE(title_button->text().trimmed(), QString("Log Out"));
    QTest::mouseClick(title_button, Qt::LeftButton);
    VerifyLoggedOut(*form, state);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!form->Session().Connected());
  }

  void APauseByAnotherAdministratorShowsAtTheNextServerInformation() {
    ConsoleState state;
    const auto form = Start(state);
    LogInThroughTheCard(*form, server_->Port(), "admin", DeployedAdminPassword());
    QVERIFY(state.LoggedIn);
    QCOMPARE(StatusChildren(*form, "Information").value("Status:").value, QString("Server is running"));

    ProtocolClient other(std::chrono::seconds(30));
    other.Connect("127.0.0.1", server_->Port());
    other.ExchangeKeys();
    // Another user: the same user logging in again would end the window's session.
    QCOMPARE(other.Request(MakePacket(kRequestServerManagerLogin, "{}", "wendy", "wendy-secret")).dwResult, kStatusOK);
    // The server goes on for the other tests whatever happens here.
    const auto resume = qScopeGuard([&other] {
      // This runs in the guard's destructor, where an escaping exception would terminate the
      // program, so a failure is only logged.
      try {
        other.Request(MakePacket(kRequestContinueServer));
      } catch (const std::exception& error) {
        qWarning("the server was not continued: %s", error.what());
      }
    });
    // The guard is already in place, so a check failing from here on still continues the server.
    // It is declared after the client it uses and therefore runs before that client is destroyed.
    QCOMPARE(other.Request(MakePacket(kRequestPauseServer)).dwResult, kStatusOK);

    // Nothing tells the console until it asks for the server's information again.
    QCOMPARE(StatusChildren(*form, "Information").value("Status:").value, QString("Server is running"));
    // The tree is read right afterwards without waiting, so the test relies on this call returning
    // after the answer has reached the status card.
    form->Session().SendRefresh(-1);
    QCOMPARE(StatusChildren(*form, "Information").value("Status:").value, QString("Server is paused"));
    QCOMPARE(CurrentCard(*form), QString("CardDashboard"));
    QVERIFY(state.LoggedIn);
    // Ends the session while the form and its state still exist.
    form->Session().ForceDisconnect();
  }

  void AStoppedServerEndsTheSessionAndClosesTheOpenDialog() {
    // A server of its own, because stopping the shared one would break the other tests. It is not
    // seeded, so the test logs in as the built-in administrator.
    test::ServerProcess server(test::ServerProgram());
    QVERIFY2(server.Start(), server.Output().c_str());
    ConsoleState state;
    const auto form = Start(state);
    LogInThroughTheCard(*form, server.Port(), "admin", DeployedAdminPassword());
    QVERIFY(state.LoggedIn);
    // Proves that there were nodes below the root, which gives the later check for the root alone
    // its meaning.
    QVERIFY(Shown(*form).size() > 1);

    // The About box is open (modal, in its own event loop) when the server goes.
    test::ModalDriver driver;
    QString dialog;
    // The starting values of stopped and result differ from the expected ones, both 0, so the
    // checks cannot pass if the handler did not run.
    int stopped = -2;
    bool closed_in_time = false;
    int result = -1;
    qint64 took = 0;
    driver.OnNextModal([&](QWidget* modal) {
      dialog = modal->objectName();
      // Becomes null if the dialog is deleted during the wait, which the code below counts as
      // closed.
      QPointer<QDialog> about(qobject_cast<QDialog*>(modal));
      stopped = server.Stop();
      QElapsedTimer clock;
      clock.start();
      // qWaitFor keeps processing events, which lets the console notice the lost connection and
      // close the dialog meanwhile. The clock starts after Stop() has returned, so the server's
      // shutdown does not count towards the 1500 ms.
      closed_in_time = QTest::qWaitFor([&about] { return about.isNull() || !about->isVisible(); }, 1500);
      took = clock.elapsed();
      if (about) {
        // Read before the fallback close below, so it shows how the dialog ended without the
        // test's help.
        result = about->result();
        // Not ended by the session: closed here, so that the test goes on to report it.
        if (!closed_in_time) about->close();
      }
    });
    QAction* about = form->findChild<QAction*>("acAbout");
    QVERIFY(about != nullptr);
    // Blocks until the About box is closed, so the handler above has finished when the checks
    // below read its results.
    about->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(stopped, 0);
    QCOMPARE(dialog, QString("frmAbout"));
    QVERIFY2(closed_in_time, qPrintable(QString("still open after %1 ms").arg(took)));
    QCOMPARE(result, int(QDialog::Rejected));
    VerifyLoggedOut(*form, state);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!form->Session().Connected());
    QCOMPARE(state.Users.Count(), std::size_t{0});
    QVERIFY(state.FWarningsList.isEmpty());
    QVERIFY(!form->TimerConnection->isActive());
  }

  void AFailedLogInShowsTheServersTextAndLeavesTheCardReady() {
    ConsoleState state;
    const auto form = Start(state);
    auto* button = Find<QPushButton>(*form, "btnLogin");
    test::ModalDriver driver;
    SeenBox seen;
    driver.OnNextModal([&seen](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) {
        seen.text = "not a message box: " + modal->objectName();
        // Any other dialog is closed too, as the log-in would otherwise keep waiting for it;
        // seen.shown stays false and fails the test.
        modal->close();
        return;
      }
      seen.shown = true;
      seen.icon = box->icon();
      seen.text = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    LogInThroughTheCard(*form, server_->Port(), "admin", "not-the-password");
    QVERIFY(seen.shown);
    QCOMPARE(seen.icon, QMessageBox::Warning);
    // The expected text is obtained from SysErrorMessage and not spelt out, so it follows that
    // function's wording.
    QCOMPARE(seen.text, QString::fromStdString(SysErrorMessage(ERROR_LOGON_FAILURE)));
    VerifyLoggedOut(*form, state);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!form->Session().Connected());
    // The scope guard in btnLoginClick empties the password and turns the caption from Cancel back
    // to LOG IN however the log-in ends.
    QVERIFY(Find<QLineEdit>(*form, "edPassword")->text().isEmpty());
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QString("LOG IN"));

    // The card is ready for the next try, which succeeds.
    LogInThroughTheCard(*form, server_->Port(), "admin", DeployedAdminPassword());
    QVERIFY(state.LoggedIn);
    QCOMPARE(CurrentCard(*form), QString("CardDashboard"));
    form->Session().ForceDisconnect();
  }
};

KX_QTEST(DashboardLoginE2ETest);

}  // namespace kx

#include "dashboard_login_e2e_test.moc"
