/*
 * Drives the options dialog with real mouse clicks and then checks the globals, the saved file and
 * the visible texts. init() puts the globals and the file into a known state before each test,
 * because both outlive a single test. Tests that alter something beyond that, such as the settings
 * folder or the installed language, undo it with a scope guard, which also runs when a failed
 * check leaves the slot early.
 */
#include "console/base/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "console/base/language_switch.h"
#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

// The dialog as the user sees it, found by object names; the options save into the test
// program's private configuration folder.
class OptionsDialogTest : public QObject {
  Q_OBJECT

  template <typename T>
  static T* Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(name);
    // A renamed control stops the program with its name instead of a null pointer access further
    // on.
    if (child == nullptr) qFatal("no %s", name);
    return child;
  }

private slots:
  void init() {
    // With no file left over, a file found later proves that the test itself saved.
    QFile::remove(RegistryIni::UserFile());
    g_ActiveLanguage = 1;
    g_UseSSL = true;
    g_SSLVerifyPeer = true;
  }

  void UncheckingTlsDisablesVerificationKeepingItsValue() {
    TfrmOptions dialog;
    dialog.show();
    auto* use_ssl = Child<QCheckBox>(dialog, "chkUseSSL");
    auto* verify = Child<QCheckBox>(dialog, "chkSSLVerifyPeer");
    QVERIFY(verify->isEnabled());
    QTest::mouseClick(use_ssl, Qt::LeftButton);
    QVERIFY(!verify->isEnabled());
    // Disabled but still checked: the choice must survive turning TLS off and on again.
    QVERIFY(verify->isChecked());
    QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!g_UseSSL);
    QVERIFY(g_SSLVerifyPeer);
    const RegistryIni saved;
    // The empty default tells a missing entry from a stored "0".
    QCOMPARE(saved.readString("Settings", "UseSSL", ""), QString("0"));
    QCOMPARE(saved.readString("Settings", "SSLVerifyPeer", ""), QString("1"));
  }

  void TlsOffAtOpenDisablesVerification() {
    // Set before the dialog is built, so no click and no toggled signal is involved.
    g_UseSSL = false;
    TfrmOptions dialog;
    QVERIFY(!Child<QCheckBox>(dialog, "chkSSLVerifyPeer")->isEnabled());
  }

  void OkSavesTheLanguage() {
    TfrmOptions dialog;
    dialog.show();
    Child<QComboBox>(dialog, "siLangCombo1")->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    QCOMPARE(g_ActiveLanguage, 2);
    // The default 0 is no valid language, so a missing entry cannot pass for a saved one.
    QCOMPARE(RegistryIni().readInt("Settings", "g_ActiveLanguage", 0), 2);
  }

  void CancelChangesNothing() {
    TfrmOptions dialog;
    dialog.show();
    Child<QComboBox>(dialog, "siLangCombo1")->setCurrentIndex(1);
    QTest::mouseClick(Child<QCheckBox>(dialog, "chkUseSSL"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(dialog, "btCancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(g_ActiveLanguage, 1);
    QVERIFY(g_UseSSL);
    // init() removed the file, so its absence shows that Cancel did not save.
    QVERIFY(!QFile::exists(RegistryIni::UserFile()));
  }

  void AFailedSaveWarnsAndKeepsTheDialogOpen() {
    // A file where the settings folder should be: the save cannot succeed.
    const QString folder = QFileInfo(RegistryIni::UserFile()).absolutePath();
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Later tests need the folder's path free again for their own saves.
    const auto unblock = qScopeGuard([&folder] { QFile::remove(folder); });
    // Collects the warning that accept() raises through CurrentUi() when saving fails.
    test::UiRecorder ui;
    TfrmOptions dialog;
    dialog.show();
    QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY(dialog.isVisible());
  }

  void SwitchingToGermanRetranslatesAnOpenDialog() {
    TfrmOptions dialog;
    dialog.show();
    LanguageSwitch::Instance().Apply(2);
    // The translators belong to the whole application and would otherwise leak into the following
    // tests.
    const auto restore = qScopeGuard([] { LanguageSwitch::Instance().Apply(1); });
    // The application posts the change to its windows.
    QCoreApplication::processEvents();
    QCOMPARE(dialog.windowTitle(), QString("Programmoptionen"));
    QCOMPARE(Child<QCheckBox>(dialog, "chkSSLVerifyPeer")->text(), QString("Serverzertifikat prüfen"));
    QCOMPARE(Child<QPushButton>(dialog, "btCancel")->text(), QString("Abbrechen"));
    // A text only Qt translates comes from Qt's own German texts.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString("&Ja"));
    // The way back matters too: English has no translator of its own, so removing the German ones
    // must bring back the texts in the code.
    LanguageSwitch::Instance().Apply(1);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.windowTitle(), QString("Program Options"));
  }
};

KX_QTEST(OptionsDialogTest);

}  // namespace kx

#include "options_dialog_test.moc"
