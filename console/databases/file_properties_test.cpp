/*
 * Unit tests for the connected-users part of the properties dialog and for the parsing of open
 * times, run on hand-filled caches with no login. A test puts "id=time" lines into the cached
 * database's RWUsers, builds the dialog from it and reads the tree rows and the Disconnect button
 * back. The lines have to be set before the dialog is constructed, because the tests never ask it
 * to refresh. Parsing and button state are table-driven: a _data slot supplies the rows and the
 * slot of the same name runs once for each.
 */
#include "console/databases/file_properties.h"

#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"

namespace kx {

namespace {

// A console whose caches hold two users, a group and a database they have open.
struct Cached {
  // The client is built from state and host, and members initialise in declaration order, so both
  // must stay above it.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  TKVLFileObject* database = nullptr;

  Cached() {
    // Added in the opposite order to the sorted one, so a list that merely followed the cache
    // would fail the ordering test.
    for (const char* name : {"zoe", "Adam"}) {
      TKVLUserObject& user = state.Users.Add();
      user.SetID(std::string("{") + name + "}");
      user.SetName(name);
    }
    TKVLGroupObject& group = state.Groups.Add();
    group.SetID("{G}");
    group.SetName("Tellers");
    database = &state.Databases.Add();
    database->SetID("{D}");
    database->SetName("Bank.kvbe");
  }
  QStringList Rows(const TfrmFileProps& dialog, int column) const {
    // Cells come back from the top row down, so a position in the result is also the row's
    // position in the tree.
    QStringList cells;
    for (int index = 0; index < dialog.lvWriteBy->topLevelItemCount(); ++index) {
      cells << dialog.lvWriteBy->topLevelItem(index)->text(column);
    }
    return cells;
  }
};

}  // namespace

class FilePropertiesTest : public QObject {
  Q_OBJECT

private slots:
  void OpenTimesParseTheServersFormFirst_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");  // invalid: the time of parsing
    QTest::newRow("server form") << "2026-12-16 09:30:05" << QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5));
    // No seconds here: the locale's short format may drop them, and the round trip through text
    // has to give the same value.
    const QDateTime local(QDate(2025, 3, 1), QTime(14, 5));
    QTest::newRow("locale form") << QLocale().toString(local, QLocale::ShortFormat) << local;
    QTest::newRow("garbage") << "yesterday" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
  }
  void OpenTimesParseTheServersFormFirst() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    // The second of slack admits a result cut to whole seconds: parsing at 12:00:00.700 may give
    // 12:00:00.000, still later than 11:59:59.700.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QDateTime parsed = ParseOpenTime(text);
    if (expected.isValid()) {
      QCOMPARE(parsed, expected);
    } else {
      QVERIFY(parsed >= before && parsed <= QDateTime::currentDateTime());
    }
  }

  // Groups before users, users by name; ids of nobody the console knows are left out; a user's
  // time is stored as its open time.
  void ConnectedUsersListGroupsFirstThenNames() {
    Cached cached;
    cached.database->RWUsers.Lines = {"{zoe}=2026-12-16 09:30:05", "{nobody}=2026-12-16 09:00:00", "{G}=",
                                      "{Adam}=2026-12-16 08:00:00"};
    TfrmFileProps dialog(cached.client, *cached.database);
    QCOMPARE(cached.Rows(dialog, 0), (QStringList{"Tellers", "Adam", "zoe"}));
    // Column 4 shows the open time. Row 0 is the group, whose line "{G}=" has nothing after the
    // sign, so the cell must stay empty instead of showing the current time.
    QCOMPARE(cached.Rows(dialog, 4)[0], QString());
    QCOMPARE(cached.Rows(dialog, 4)[2],
             QLocale().toString(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 5)), QLocale::ShortFormat));
    QVERIFY(cached.state.FindUserByID("{zoe}")->FileOpenTime != 0);
    QCOMPARE(dialog.windowTitle(), QString("Bank.kvbe Properties"));
  }

  // Disconnect acts only for a server administrator and a selection holding someone else.
  void DisconnectIsEnabledWhereItActs_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("server admin, another user") << true << QStringList{"zoe"} << true;
    QTest::newRow("database admin, another user") << false << QStringList{"zoe"} << false;
    QTest::newRow("server admin, nothing") << true << QStringList{} << false;
    QTest::newRow("own and built-in rows") << true << QStringList{"Adam", "admin"} << false;
    QTest::newRow("own row and another") << true << QStringList{"Adam", "zoe"} << true;
  }
  void DisconnectIsEnabledWhereItActs() {
    QFETCH(bool, server_admin);
    QFETCH(QStringList, selected);
    QFETCH(bool, enabled);
    Cached cached;
    TKVLUserObject& admin = cached.state.Users.Add();
    admin.SetID(kBuiltInAdministratorID);
    admin.SetName("admin");
    // Only the first role varies between the data rows; the second stays on, which makes the
    // refusal in the "database admin" row depend on the first alone.
    cached.state.SetRoles(server_admin, true, false, false, false);
    cached.state.FMyID = "{ADAM}";  // the console's own user, in other letters
    cached.database->RWUsers.Lines = {"{zoe}=2026-12-16 09:30:05", "{Adam}=2026-12-16 08:00:00",
                                      std::string(kBuiltInAdministratorID).append("=2026-12-16 07:00:00")};
    TfrmFileProps dialog(cached.client, *cached.database);
    for (int index = 0; index < dialog.lvWriteBy->topLevelItemCount(); ++index) {
      QTreeWidgetItem* row = dialog.lvWriteBy->topLevelItem(index);
      // Rows are picked by the name in column 0. The button is read only after the loop, when the
      // selection is complete.
      row->setSelected(selected.contains(row->text(0)));
    }
    QCOMPARE(dialog.btnDisconnect->isEnabled(), enabled);
  }
};

KX_QTEST(FilePropertiesTest);

}  // namespace kx

#include "file_properties_test.moc"
