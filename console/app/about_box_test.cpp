/*
 * Checks the dialog's texts and its closing by a click, each test building its own state and
 * dialog. The language and the display name are application-wide, so the tests that change them
 * restore them through scope guards, and set them before the dialog is constructed because its
 * texts are filled in there.
 */
#include "console/app/about_box.h"

#include <QLabel>
#include <QScopeGuard>
#include <QtTest>

#include "console/base/console_utilities.h"
#include "console/base/language_switch.h"
#include "console/session/console_state.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class AboutBoxTest : public QObject {
  Q_OBJECT

private slots:
  // The version is set in every row and only the login flag differs, so an empty ending proves
  // that the flag hides it.
  void ShowsTheServerVersionOnlyWhileLoggedIn_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("logged_in");
    QTest::addColumn<QString>("server_line");
    QTest::newRow("logged out") << 1 << false << "Server Version: ";
    QTest::newRow("logged in") << 1 << true << "Server Version: 16.2.1";
    QTest::newRow("German, logged out") << 2 << false << "Server-Version: ";
  }
  void ShowsTheServerVersionOnlyWhileLoggedIn() {
    QFETCH(int, language);
    QFETCH(bool, logged_in);
    QFETCH(QString, server_line);
    LanguageSwitch::Instance().Apply(language);
    // A failed QCOMPARE returns from the function at once; the guard still resets the language for
    // the tests that follow.
    const auto restore = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    ConsoleState state;
    state.FServerVersion = "16.2.1";
    state.LoggedIn = logged_in;
    TfrmAbout about(state);
    QCOMPARE(about.findChild<QLabel*>("LabelRegistrierung")->text(), server_line);
  }

  void TitleInCapitalsAndTheProgramVersion() {
    const QString before = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName("Kelvane Server Manager 16");
    const auto restore = qScopeGuard([before] { QApplication::setApplicationDisplayName(before); });
    ConsoleState state;
    TfrmAbout about(state);
    QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QString("KELVANE SERVER MANAGER 16"));
    QCOMPARE(about.findChild<QLabel*>("VersionLabel")->text(), "Server Manager Version: " + GetExeVersionStr());
    QCOMPARE(about.windowTitle(), QString("About the program"));
  }

  void AClickOnTheBackgroundClosesWithOk() {
    ConsoleState state;
    TfrmAbout about(state);
    about.show();
    // Four pixels in from the top right corner, far from the button in the bottom row, so the
    // dialog itself gets the press.
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(about.width() - 4, 4));
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }
};

KX_QTEST(AboutBoxTest);

}  // namespace kx

#include "about_box_test.moc"
