#include "console/session/console_state.h"

#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ConsoleStateTest : public QObject {
  Q_OBJECT

private slots:
  void ServerAdministratorHoldsEveryRole_data() {
    QTest::addColumn<QList<bool>>("given");     // server, db, user, ad, log
    QTest::addColumn<QList<bool>>("expected");  // db, user, ad, log
    QTest::newRow("server administrator")
        << QList<bool>{true, false, false, false, false} << QList<bool>{true, true, true, true};
    QTest::newRow("user administrator only")
        << QList<bool>{false, false, true, false, false} << QList<bool>{false, true, false, false};
    QTest::newRow("log reader and AD operator")
        << QList<bool>{false, false, false, true, true} << QList<bool>{false, false, true, true};
  }
  void ServerAdministratorHoldsEveryRole() {
    QFETCH(QList<bool>, given);
    QFETCH(QList<bool>, expected);
    ConsoleState state;
    state.SetRoles(given[0], given[1], given[2], given[3], given[4]);
    QCOMPARE((QList<bool>{state.RoleDBAdmin, state.RoleUserAdmin, state.RoleADOperator, state.RoleLogReader}),
             expected);
  }

  void ClearSessionForgetsTheServerAndItsVersion() {
    ConsoleState state;
    QCOMPARE(state.FServerVersion, QString("Not available"));
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
    state.FServerVersion = "16.0.3";
    state.FPaused = true;
    state.FWarningsList = {"Licence=expires"};
    QCOMPARE(state.SessionServerVersion(), QString("16.0.3"));
    state.ClearSession();
    QVERIFY(!state.LoggedIn);
    QVERIFY(!state.RoleServerAdmin && !state.RoleLogReader);
    QVERIFY(!state.FPaused);
    QVERIFY(state.FWarningsList.isEmpty());
    QCOMPARE(state.FServerVersion, QString("Not available"));
    QCOMPARE(state.SessionServerVersion(), QString());
  }
};

KX_QTEST(ConsoleStateTest);

}  // namespace kx

#include "console_state_test.moc"
