#include "console/session/server_loaders.h"

#include <QtTest>
#include <clocale>
#include <string>

#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"

namespace kx {

namespace {

XmlDocument Parse(const std::string& xml) {
  XmlDocument document;
  document.LoadFromString(xml);
  return document;
}

// A user entry as the server lists it.
void AddUser(XmlNode clients, const std::string& id, const std::string& name, std::uint32_t roles) {
  TKVLUserObject user;
  user.SetID(id);
  user.SetName(name);
  user.ServerRoles = roles;
  user.SaveToXML(clients.AddChild("Client"), TUserXmlParts::WithoutPassword);
}

}  // namespace

class ServerLoadersTest : public QObject {
  Q_OBJECT

private slots:
  void ServerInfoFillsTheServerFieldsWhateverTheLocale() {
    ConsoleState state;
    const XmlDocument document = Parse(
        R"(<KXServerInfo><ServerInfo><Warnings><warning>Weak server password!=Change it</warning>)"
        R"(<warning>Backup=None yet</warning></Warnings><Users Active="2" Known="7"/>)"
        R"(<Server Version="16.0.3" Address="10.0.0.5" Port="25016" Paused="true" StartedAt="45000.25")"
        R"( CompID="SER-1" LogFileName="/var/log/kx/2026.log" MirrorRole="1" MirrorStatus="Connected"/>)"
        R"(<Files Total="4"/></ServerInfo></KXServerInfo>)");
    // A region whose decimal separator is ',' does not change how the day number reads.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    LoadServerInfo(document.DocumentElement(), state);
    std::setlocale(LC_ALL, previous.c_str());

    QCOMPARE(state.FWarningsList, (QStringList{"Weak server password!=Change it", "Backup=None yet"}));
    QCOMPARE(state.FActiveUsers, 2);
    QCOMPARE(state.FTotalUsers, 7);
    QCOMPARE(state.FServerVersion, QString("16.0.3"));
    QCOMPARE(state.FServerAddress, QString("10.0.0.5"));
    QCOMPARE(state.FServerPort, 25016);
    QVERIFY(state.FPaused);
    QCOMPARE(state.FStartedAt, 45000.25);
    QCOMPARE(state.FServerID, QString("SER-1"));
    QCOMPARE(state.LogFileName, QString("/var/log/kx/2026.log"));
    QCOMPARE(state.MirrorRole, 1);
    QCOMPARE(state.MirrorStatus, QString("Connected"));
    QCOMPARE(state.FFilesCount, 4);
  }

  void AbsentPartsKeepWhatTheConsoleKnew_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("started_now");  // else the earlier start time stays
    QTest::newRow("no ServerInfo") << "<KXServerInfo/>" << false;
    QTest::newRow("no children") << "<KXServerInfo><ServerInfo/></KXServerInfo>" << false;
    QTest::newRow("Server without mirror or start")
        << R"(<KXServerInfo><ServerInfo><Server Version="16.1"/></ServerInfo></KXServerInfo>)" << true;
  }
  void AbsentPartsKeepWhatTheConsoleKnew() {
    QFETCH(QString, xml);
    QFETCH(bool, started_now);
    ConsoleState state;
    state.FWarningsList = {"Backup=None yet"};
    state.FActiveUsers = 3;
    state.FFilesCount = 9;
    state.MirrorRole = 2;
    state.MirrorStatus = "Synchronising";
    state.FStartedAt = 40000;
    const XmlDocument document = Parse(xml.toStdString());
    const TDateTime before = Now();
    LoadServerInfo(document.DocumentElement(), state);
    const TDateTime after = Now();

    QCOMPARE(state.FWarningsList, QStringList{"Backup=None yet"});
    QCOMPARE(state.FActiveUsers, 3);
    QCOMPARE(state.FFilesCount, 9);
    QCOMPARE(state.MirrorRole, 2);
    QCOMPARE(state.MirrorStatus, QString("Synchronising"));
    if (started_now) {
      QVERIFY(state.FStartedAt >= before && state.FStartedAt <= after);
      QCOMPARE(state.FServerVersion, QString("16.1"));
      QCOMPARE(state.FPaused, false);
    } else {
      QCOMPARE(state.FStartedAt, 40000.0);
    }
  }

  void ClientsFillTheCacheAndTheRolesOfTheLoggedInUser_data() {
    QTest::addColumn<uint>("my_roles");
    QTest::addColumn<QList<bool>>("flags");  // server, db, user, ad, log
    QTest::newRow("server administrator") << uint(kRoleServerAdmin) << QList<bool>{true, true, true, true, true};
    QTest::newRow("super administrator") << uint(kRoleSuperAdmin) << QList<bool>{true, true, true, true, true};
    QTest::newRow("database administrator") << uint(kRoleDBAdmin) << QList<bool>{false, true, false, false, false};
    QTest::newRow("user administrator and log reader")
        << uint(kRoleUserAdmin | kRoleLogReader) << QList<bool>{false, false, true, false, true};
  }
  void ClientsFillTheCacheAndTheRolesOfTheLoggedInUser() {
    QFETCH(uint, my_roles);
    QFETCH(QList<bool>, flags);
    XmlDocument document;
    XmlNode clients = document.CreateDocumentElement("KXServerInfo").AddChild("Clients");
    AddUser(clients, "{AAA-1}", "ann", kRoleServerAdmin);
    // An entry that does not load is left out; the rest load.
    clients.AddChild("Client").SetAttribute("ServerRoles", "many");
    AddUser(clients, "{BBB-2}", "bob", my_roles);
    ConsoleState state;
    state.FMyID = "{bbb-2}";  // the log-in answer's spelling may differ in case
    test::RecordingSessionHost host;

    LoadClientsList(document.DocumentElement(), state, host);

    QCOMPARE(host.calls, (QStringList{"clear 1", "populate 1"}));
    QCOMPARE(state.Users.Count(), std::size_t{2});
    QCOMPARE(QString::fromStdString(state.Users.Items(0).Name()), QString("ann"));
    QCOMPARE(QString::fromStdString(state.Users.Items(1).Name()), QString("bob"));
    QCOMPARE((QList<bool>{state.RoleServerAdmin, state.RoleDBAdmin, state.RoleUserAdmin, state.RoleADOperator,
                          state.RoleLogReader}),
             flags);
  }

  void WithoutClientsTheCacheEmptiesAndTheRolesStay() {
    ConsoleState state;
    state.FMyID = "{AAA-1}";
    state.Users.Add().SetName("stale");
    const XmlDocument document = Parse("<KXServerInfo><ServerInfo/></KXServerInfo>");
    test::RecordingSessionHost host;
    LoadClientsList(document.DocumentElement(), state, host);
    QCOMPARE(state.Users.Count(), std::size_t{0});
    QVERIFY(!state.RoleServerAdmin && !state.RoleLogReader);
    QCOMPARE(host.calls, (QStringList{"clear 1", "populate 1"}));
  }

  void TheUserCacheKeepsAUserAliveForItsHolder() {
    XmlDocument document;
    AddUser(document.CreateDocumentElement("KXServerInfo").AddChild("Clients"), "{AAA-1}", "ann", 0);
    ConsoleState state;
    test::RecordingSessionHost host;
    LoadClientsList(document.DocumentElement(), state, host);
    const std::shared_ptr<TKVLUserObject> held = state.Users.Shared(0);
    state.ClearSession();
    QCOMPARE(state.Users.Count(), std::size_t{0});
    QCOMPARE(QString::fromStdString(held->Name()), QString("ann"));
  }
};

KX_QTEST(ServerLoadersTest);

}  // namespace kx

#include "server_loaders_test.moc"
