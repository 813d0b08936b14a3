#include "console/session/connection_errors.h"

#include <QScopeGuard>
#include <QtTest>

#include "console/base/language_switch.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/server_process.h"

namespace kx {

// A log-in that cannot connect says why in the console's language, the system's reason too.
class ConnectionErrorsTest : public QObject {
  Q_OBJECT

private slots:
  void AFailedConnectionSpeaksTheConsolesLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("shown");
    // Nobody listens on the port: the server's address, then the refusal.
    QTest::newRow("refused, English") << 1 << "127.0.0.1" << "Cannot connect to 127.0.0.1: Connection refused";
    QTest::newRow("refused, German") << 2 << "127.0.0.1"
                                     << "Verbindung zu 127.0.0.1 nicht möglich: Verbindung abgelehnt";
    QTest::newRow("no address, German") << 2 << "1::2::3" << "Ungültige Serveradresse: 1::2::3";
  }
  void AFailedConnectionSpeaksTheConsolesLanguage() {
    QFETCH(int, language);
    QFETCH(QString, server);
    LanguageSwitch::Instance().Apply(language);
    const auto english = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    test::UiRecorder ui;
    QString password = QStringLiteral("secret");
    client.ProcessLogin(server, QString::number(test::FreeLoopbackPort()), "admin", password);
    QVERIFY(!state.LoggedIn);
    QTEST(ui.warnings.value(0), "shown");
    QCOMPARE(ui.warnings.size(), 1);
  }

  // A text that follows none of the protocol client's forms is shown as it came.
  void OtherTextsStayAsTheyCame() {
    LanguageSwitch::Instance().Apply(2);
    const auto english = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    QCOMPARE(ConnectionErrorText("The server answered: busy"), QString("The server answered: busy"));
    // A name holding a placeholder of the form is taken as it is.
    QCOMPARE(ConnectionErrorText("Cannot connect to a%2b: No route to host"),
             QString("Verbindung zu a%2b nicht möglich: Keine Route zum Zielrechner"));
  }
};

KX_QTEST(ConnectionErrorsTest);

}  // namespace kx

#include "connection_errors_test.moc"
