/*
 * Checks the comparison on given pairs of texts, then the overload that takes the console state
 * against the serial this machine really reports.
 */
#include "console/session/server_location.h"

#include <QtTest>

#include "console/base/machine_identity.h"
#include "console/session/console_state.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ServerLocationTest : public QObject {
  Q_OBJECT

private slots:
  void TheServerIsLocalExactlyWhenItsIdIsThisMachinesSerial_data() {
    QTest::addColumn<QString>("server_id");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("local");
    QTest::newRow("the same serial") << "3F2A9C01" << "3F2A9C01" << true;
    QTest::newRow("another machine") << "3F2A9C01" << "3F2A9C02" << false;
    QTest::newRow("no id from the server") << "" << "3F2A9C01" << false;
    // Two empty texts are equal, so only the check for an empty id makes this row false.
    QTest::newRow("neither known") << "" << "" << false;
    QTest::newRow("this machine's serial unknown") << "3F2A9C01" << "" << false;
  }
  void TheServerIsLocalExactlyWhenItsIdIsThisMachinesSerial() {
    QFETCH(QString, server_id);
    QFETCH(QString, serial);
    QFETCH(bool, local);
    QCOMPARE(ServerOnThisMachine(server_id, serial), local);
  }

  // The state's server id against the serial this machine reports (and the server would send).
  void TheStateAsksThisMachine() {
    const QString serial = GetVolumeSerialStr();
    // With an empty serial the positive check below could not hold, since an empty id never
    // matches.
    if (serial.isEmpty()) QSKIP("this machine has no readable machine id");
    ConsoleState state;
    // A state that no log-in has filled must not count as local.
    QVERIFY(!ServerOnThisMachine(state));
    state.FServerID = serial;
    QVERIFY(ServerOnThisMachine(state));
    // Picks an id that surely differs: 00000000, or 00000001 if the serial happens to be 00000000.
    state.FServerID = serial == "00000000" ? "00000001" : "00000000";
    QVERIFY(!ServerOnThisMachine(state));
  }
};

KX_QTEST(ServerLocationTest);

}  // namespace kx

#include "server_location_test.moc"
