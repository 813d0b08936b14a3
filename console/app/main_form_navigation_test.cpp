/*
 * Drives the navigation tree of a real MainForm without a server, by setting the session state and
 * the form's hooks by hand. LogIn fills in the state but leaves the tree alone, so a test calls
 * BuildNavigation afterwards when it needs the new nodes. The tests then compare the captions
 * shown, the current node and the active page.
 */
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include "console/app/main_form.h"
#include "console/app/page_host.h"
#include "console/base/console_utilities.h"
#include "console/session/console_state.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class NavigationTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  // The captions of the nodes shown, in tree order.
  static QStringList Shown(const MainForm& form) {
    QStringList shown;
    for (QTreeWidgetItemIterator it(form.vtNavigation); *it != nullptr; ++it) {
      if (!(*it)->isHidden()) shown << (*it)->text(0);
    }
    return shown;
  }

  // A session without a server: the form's connection check is told that the connection stands.
  static void LogIn(MainForm& form, ConsoleState& state, QList<bool> roles) {
    // Set before anything is selected, since NavigationChange asks this hook first and a false
    // answer would cancel the page change.
    form.OnCheckConnection = [] { return true; };
    state.LoggedIn = true;
    state.FServerAddress = "10.0.0.5";
    state.SetMyName("anna");
    // Expects four entries: server, database and user administrator, then log reader. The log
    // reader goes in as the fifth argument; the fourth stays false in these tests.
    state.SetRoles(roles[0], roles[1], roles[2], false, roles[3]);
  }

private slots:
  void TheTreeFollowsTheRoles_data() {
    QTest::addColumn<bool>("logged_in");
    QTest::addColumn<QList<bool>>("roles");  // server, database, user administrator, log reader
    QTest::addColumn<QStringList>("shown");
    const QString root = "10.0.0.5 (anna)";
    // The roles are all true here, to show that being logged out alone reduces the tree to its
    // root.
    QTest::newRow("logged out") << false << QList<bool>{true, true, true, true} << QStringList{GetComputerNameStr()};
    // One flag is given but the whole tree is expected. BuildNavigation tests each role flag
    // separately, so SetRoles has to derive the other roles from the server administrator's.
    QTest::newRow("server administrator") << true << QList<bool>{true, false, false, false}
                                          << QStringList{root, "Databases", "Users", "Groups", "Notifications", "Log"};
    QTest::newRow("user administrator") << true << QList<bool>{false, false, true, false}
                                        << QStringList{root, "Users", "Groups"};
    QTest::newRow("database administrator")
        << true << QList<bool>{false, true, false, false} << QStringList{root, "Databases"};
    QTest::newRow("log reader") << true << QList<bool>{false, false, false, true} << QStringList{root, "Log"};
    QTest::newRow("log reader and user administrator")
        << true << QList<bool>{false, false, true, true} << QStringList{root, "Users", "Groups", "Log"};
    QTest::newRow("no roles") << true << QList<bool>{false, false, false, false} << QStringList{root};
  }
  void TheTreeFollowsTheRoles() {
    QFETCH(bool, logged_in);
    QFETCH(QList<bool>, roles);
    QFETCH(QStringList, shown);
    // Declared before the form, which keeps a reference to it, so that it is destroyed after the
    // form.
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    LogIn(form, state, roles);
    // LogIn has just set this to true, so the row's own value has to come after it.
    state.LoggedIn = logged_in;
    form.BuildNavigation();
    QCOMPARE(Shown(form), shown);
    QCOMPARE(form.vtNavigation->currentItem(), form.FindSection(MainForm::secRoot));
    QCOMPARE(form.ActivePage(), form.Page(MainForm::secRoot));
  }

  void PermissionsShowsWhenOpenedAndMakesTheDatabasesPageFirst() {
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    LogIn(form, state, {false, true, false, false});
    form.BuildNavigation();
    // The rebuild has shown the root's page only; a page is not made merely because its node is in
    // the tree.
    QVERIFY(form.Page(MainForm::secDatabases) == nullptr);
    form.OpenSection(MainForm::secPermissions);
    QCOMPARE(Shown(form), (QStringList{"10.0.0.5 (anna)", "Databases", "Permissions"}));
    QVERIFY(form.Page(MainForm::secDatabases) != nullptr);
    QCOMPARE(form.ActivePage(), form.Page(MainForm::secPermissions));
    // The rebuild makes a new Permissions node, hidden again, although its page has already been
    // made.
    form.BuildNavigation();
    QCOMPARE(Shown(form), (QStringList{"10.0.0.5 (anna)", "Databases"}));
  }

  void ARegisteredPageIsMadeOnceAndADroppedConnectionCancelsTheChange() {
    int made = 0;
    RegisterPageFactory(MainForm::secUsers, [&made](MainForm&) {
      ++made;
      auto page = std::make_unique<QLabel>("users page");
      page->setObjectName("frmUsers");
      return page;
    });
    // The factory holds a reference to the local counter and stays registered beyond the form, so
    // it must go before the test ends. The guard is declared before the form and therefore runs
    // after the form is destroyed.
    const auto unregister = qScopeGuard([] { RegisterPageFactory(MainForm::secUsers, {}); });
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    LogIn(form, state, {false, false, true, false});
    form.BuildNavigation();
    form.OpenSection(MainForm::secUsers);
    // Moving to Groups makes the next call a real change back to Users; selecting the current node
    // again would change nothing.
    form.OpenSection(MainForm::secGroups);
    form.OpenSection(MainForm::secUsers);
    QCOMPARE(made, 1);
    QCOMPARE(form.ActivePage()->objectName(), QString("frmUsers"));
    // The check fails without ending the session, so the tree is not rebuilt and the Users node
    // can be selected again.
    form.OnCheckConnection = [] { return false; };
    form.OpenSection(MainForm::secGroups);
    QCOMPARE(form.vtNavigation->currentItem(), form.FindSection(MainForm::secUsers));
    QCOMPARE(form.ActivePage()->objectName(), QString("frmUsers"));
  }

  void ADoubleClickWhileLoggedOutConnects() {
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    int connects = 0;
    form.OnConnect = [&connects] { ++connects; };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeWidgetItem* root = form.FindSection(MainForm::secRoot);
    const QPoint at = form.vtNavigation->visualItemRect(root).center();
    // The item view accepts a double click only on the item that was pressed last, so a press
    // comes first.
    QTest::mousePress(form.vtNavigation->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.vtNavigation->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(connects, 1);
    // The tree is not rebuilt here, so the same point still lies on the root; the count staying at
    // 1 shows that a logged-in double click does not connect.
    LogIn(form, state, {true, false, false, false});
    QTest::mousePress(form.vtNavigation->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form.vtNavigation->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(connects, 1);
  }
};

KX_QTEST(NavigationTest);

}  // namespace kx

#include "main_form_navigation_test.moc"
