/*
 * Checks the console's session state without a server: how roles follow from one another, what
 * ending a session resets, how objects are found by id, and how database keys are stored and
 * dropped. Each test builds its own ConsoleState, so nothing carries over between them.
 */
#include "console/session/console_state.h"

#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ConsoleStateTest : public QObject {
  Q_OBJECT

private slots:
  void ServerAdministratorHoldsEveryRole_data() {
    QTest::addColumn<QList<bool>>("given");     // server, db, user, ad, log
    // One entry shorter than "given": the server flag is passed straight through, so only the four
    // derived roles are compared.
    QTest::addColumn<QList<bool>>("expected");  // db, user, ad, log
    QTest::newRow("server administrator")
        << QList<bool>{true, false, false, false, false} << QList<bool>{true, true, true, true};
    // Guards against a single role spreading to the others.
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
    // The order must follow the "expected" column. The extra parentheses keep the commas inside
    // the braces from splitting the macro's arguments.
    QCOMPARE((QList<bool>{state.RoleDBAdmin, state.RoleUserAdmin, state.RoleADOperator, state.RoleLogReader}),
             expected);
  }

  void ClearSessionForgetsTheServerAndItsVersion() {
    ConsoleState state;
    // Holds before any call because the constructor already clears the session.
    QCOMPARE(state.FServerVersion, QString("Not available"));
    state.LoggedIn = true;
    // Turns on the log reader role as well, which is why checking that flag after the clear means
    // something.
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
    // Empty rather than "Not available", since the version is given out only while logged in.
    QCOMPARE(state.SessionServerVersion(), QString());
  }

  void LookupsFindTheFirstObjectByIdIgnoringCase() {
    ConsoleState state;
    TKVLUserObject& user = state.Users.Add();
    user.SetID("{AB-1}");
    user.SetName("alice");
    TKVLGroupObject& group = state.Groups.Add();
    group.SetID("{CD-2}");
    group.SetName("Finance");
    TKVLFileObject& first = state.Databases.Add();
    first.SetID("{EF-3}");
    // The same id in other case, added second: the lookup below must return the address of the
    // first object, not this one.
    state.Databases.Add().SetID("{ef-3}");
    QCOMPARE(state.FindUserByID("{ab-1}"), &user);
    QCOMPARE(state.FindGroupByID("{cd-2}"), &group);
    QCOMPARE(state.FindDatabaseByID("{ef-3}"), &first);
    // The group is reached only after the user search fails. The cast gives both sides of the
    // comparison the same pointer type.
    QCOMPARE(state.FindUserOrGroupByID("{CD-2}"), static_cast<TKVLItem*>(&group));
    QCOMPARE(state.UserOrGroupName("{ab-1}"), QString("alice"));
    QCOMPARE(state.UserOrGroupName("{00-0}"), QString("<Undefined>"));
  }

  void DatabaseKeysAreKeptByIdAndDroppedWithTheSession() {
    ConsoleState state;
    state.SetOpenDatabaseKey("{ab-1}", QString(64, 'A'));
    QCOMPARE(state.OpenDatabaseKey("{AB-1}"), QString(64, 'A'));
    // A third spelling of the id still has to reach the entry stored as "{ab-1}".
    state.ForgetOpenDatabaseKey("{Ab-1}");
    QCOMPARE(state.OpenDatabaseKey("{ab-1}"), QString());
    // Puts a key back after the removal, so that the zero count below is the work of ClearSession.
    state.SetOpenDatabaseKey("{ab-1}", QString(64, 'B'));
    state.Groups.Add();
    state.Databases.Add();
    state.AzureTenants.Add();
    state.ClearSession();
    QCOMPARE(state.OpenDatabaseKeyCount(), std::size_t{0});
    // One object was added to each of the three collections, so the sum would be 3 if none were
    // cleared.
    QCOMPARE(state.Groups.Count() + state.Databases.Count() + state.AzureTenants.Count(), std::size_t{0});
    // The container is replaced, not just dropped, so code may use it after a log-out.
    QVERIFY(state.PolicyContainer != nullptr);
  }
};

KX_QTEST(ConsoleStateTest);

}  // namespace kx

#include "console_state_test.moc"
