// kx_admin's window as the program makes it, against the real kx_server: a server administrator
// finds every command with its dialog in place, and the dashboard follows the console's own
// changes (a new password of the built-in administrator, a new database, a new user) without a
// refresh of its own.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "console/accounts/user_properties.h"
#include "console/accounts/users_page.h"
#include "console/app/main_commands.h"
#include "console/base/console_utilities.h"
#include "console/databases/add_database.h"
#include "console/databases/databases_page.h"
#include "console/main/console_window.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/model/user.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/server_process.h"

namespace kx {

// One server process serves both tests, while each test makes its own ConsoleState and window.
// What a test changes on the server stays for the next one: the second test's starting counts hold
// because the first only looks and adds nothing.
class ConsoleWindowE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Held by pointer, so that the process starts in initTestCase and ends in cleanupTestCase
  // instead of living as long as the test object.
  std::unique_ptr<test::ServerProcess> server_;

  static QString DeployedAdminPassword() {
    return QString::fromStdString(std::string(Deployment().initial_admin_password));
  }

  // The dashboard's status tree: "key|value" for the children of the root row named root.
  static QStringList StatusChildren(const MainForm& form, const QString& root) {
    // Read from the model afresh on every call, so two calls around a command show what it
    // changed. A root that is absent gives an empty list, just like a root without children.
    QStringList children;
    const QAbstractItemModel* model = form.findChild<QTreeView*>("vtStatus")->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      const QModelIndex parent = model->index(r, 0);
      if (parent.data().toString() != root) continue;
      for (int c = 0; c < model->rowCount(parent); ++c) {
        // Column 0 is the key and column 1 the value: a count of no databases comes out as
        // "Installed databases:|0".
        children << model->index(c, 0, parent).data().toString() + "|" + model->index(c, 1, parent).data().toString();
      }
    }
    return children;
  }

  // The window as kx_admin shows it, logged in as the built-in administrator through the card.
  std::unique_ptr<MainForm> LoggedInWindow(ConsoleState& state, const QString& password) {
    // The settings file lies in the temporary directory, and both tests use the same path.
    auto form = MakeConsoleWindow(state, home_.filePath("user.ini"));
    form->show();
    // QVERIFY leaves its function with a plain return, which a function returning a pointer can't
    // compile; the lambda gives it a void one. A failure is recorded but ends only the lambda, so
    // the login below is still tried.
    [&] { QVERIFY(QTest::qWaitForWindowExposed(form.get())); }();
    for (const auto& [name, text] :
         {std::pair{"edServer", QString("127.0.0.1")}, std::pair{"edPort", QString::number(server_->Port())},
          std::pair{"edLogin", QString("admin")}}) {
      auto* box = form->findChild<QLineEdit*>(name);
      // keyClicks adds to what the box already holds, so a prefilled server, port or login has to
      // go first.
      box->clear();
      QTest::keyClicks(box, text);
    }
    QTest::keyClicks(form->findChild<QLineEdit*>("edPassword"), password);
    // The tests check state.LoggedIn right after this function returns, without waiting, so the
    // login has to be finished within the click.
    QTest::mouseClick(form->findChild<QPushButton*>("btnLogin"), Qt::LeftButton);
    return form;
  }

private slots:
  void initTestCase() {
    // Set before the server starts and before the first window is made, so both find the temporary
    // folder in place.
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    // The process ends while home_ still exists; the directory goes later, with the test object.
    server_.reset();
    g_AppDataFolder.clear();
  }

  // What the scenes lacked: each section shows its page and each command of a server
  // administrator has its dialog, so none of them stays disabled.
  void EveryPageAndDialogIsInPlace() {
    test::UiRecorder ui;
    // Declared before the window, which holds a reference to it: locals are destroyed in reverse
    // order, so the window goes first.
    ConsoleState state;
    const std::unique_ptr<MainForm> form = LoggedInWindow(state, DeployedAdminPassword());
    QVERIFY(state.LoggedIn);
    form->UpdateActions();
    // Names are collected rather than checked one by one, so a failure shows every disabled
    // command at once.
    QStringList disabled;
    for (QAction* action :
         {form->acServerOptions, form->acServerPolicies, form->acLocalPolicy, form->acMirrorSettings,
          form->acCertificateTools, form->acFileReport, form->acUserReport, form->acImportADs, form->acImportAzure}) {
      if (!action->isEnabled()) disabled << action->objectName();
    }
    QCOMPARE(disabled, QStringList());
    QStringList pages;
    for (const int section : {MainForm::secRoot, MainForm::secDatabases, MainForm::secUsers, MainForm::secGroups,
                              MainForm::secNotifications, MainForm::secLog}) {
      form->OpenSection(section);
      pages << form->ActivePage()->objectName();
    }
    // The order follows the sections opened above; a section added there needs its page's name at
    // the same position here.
    QCOMPARE(pages, (QStringList{"frmDashboard", "frmDatabases", "frmUsers", "frmGroups", "frmAlerts", "frmLog"}));
    auto* users = qobject_cast<TfrmUsers*>(form->Page(MainForm::secUsers));
    QVERIFY(users != nullptr);
    users->UpdateActions();
    QVERIFY(users->acUserAdd->isEnabled());
    QCOMPARE(ui.warnings, QStringList());
    form->Session().ForceDisconnect();
  }

  // The built-in administrator's new password ends the weak-password warning; a new database and
  // a new user are counted, each as soon as the console's own command is done.
  void TheDashboardFollowsTheConsolesOwnChanges() {
    test::UiRecorder ui;
    ConsoleState state;
    const std::unique_ptr<MainForm> form = LoggedInWindow(state, DeployedAdminPassword());
    QVERIFY(state.LoggedIn);
    const QStringList information = StatusChildren(*form, "Information");
    QVERIFY2(information.contains("Installed databases:|0"), qPrintable(information.join('\n')));
    QVERIFY2(information.contains("Registered users:|1"), qPrintable(information.join('\n')));
    // The counts above must match a whole entry; filter matches part of one, so the warning is
    // found whatever its value column says. Seeing it here first gives its absence after the
    // password change a meaning.
    QVERIFY(!StatusChildren(*form, "Warnings").filter("Weak server password!|").isEmpty());

    const std::shared_ptr<TKVLUserObject> admin = state.Users.SharedOf(state.Users.FindByName("admin"));
    QVERIFY(admin != nullptr);
    // The first lambda runs the command, the second works the dialog it brings up. The dialog type
    // given to ThroughDialog has to be the one that this command opens.
    QVERIFY(test::ThroughDialog<TfrmUserProps>([&] { form->Commands().acUserEditExecute({admin}); },
                                               [](TfrmUserProps& dialog) {
                                                 dialog.edClientPassword->SetText("Tr0ub4dor&3-horse");
                                                 dialog.OkButton()->click();
                                               }));
    QCOMPARE(ui.warnings, QStringList());
    // Read straight after the command, with no refresh and no wait: the dashboard must have been
    // updated by the time the command returns.
    QVERIFY2(StatusChildren(*form, "Warnings").filter("Weak server password!|").isEmpty(),
             qPrintable(StatusChildren(*form, "Warnings").join('\n')));

    QVERIFY(test::ThroughDialog<TfrmAddFile>([&] { form->Commands().acFileAddExecute(); },
                                             [](TfrmAddFile& dialog) {
                                               dialog.pcPages->setCurrentWidget(dialog.tsNew);
                                               dialog.edtFileNameNew->setText("Fresh");
                                               dialog.btOK->click();
                                             }));
    QCOMPARE(ui.warnings, QStringList());
    // From 0 to 1: the database just added is the server's first.
    QVERIFY2(StatusChildren(*form, "Information").contains("Installed databases:|1"),
             qPrintable(StatusChildren(*form, "Information").join('\n')));

    QVERIFY(test::ThroughDialog<TfrmUserProps>([&] { form->Commands().acUserAddExecute(); },
                                               [](TfrmUserProps& dialog) {
                                                 dialog.rbKXServer->click();
                                                 // Sent as key events, the way a person types, while
                                                 // the password is set directly.
                                                 QTest::keyClicks(dialog.edClientLogin, "carol");
                                                 dialog.edClientPassword->SetText("c4rol-Secret!");
                                                 dialog.OkButton()->click();
                                               }));
    QCOMPARE(ui.warnings, QStringList());
    // The built-in administrator counts too, so carol makes it 2; editing the administrator
    // earlier added nobody.
    QVERIFY2(StatusChildren(*form, "Information").contains("Registered users:|2"),
             qPrintable(StatusChildren(*form, "Information").join('\n')));
    // The session is ended while the window and its state still exist. A failed check returns
    // earlier and skips this line.
    form->Session().ForceDisconnect();
  }
};

// Q_OBJECT in a .cpp file needs the generated moc code included below, after the complete class.
KX_QTEST(ConsoleWindowE2ETest);

}  // namespace kx

#include "console_window_e2e_test.moc"
