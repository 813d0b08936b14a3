// The server options dialog on a console copy of the options: each rule of the binding table
// (loaded state and stored value), the restart rule, the mirror's view-only dialog, the
// certificate installation dialog, and the test e-mail against a local aiosmtpd.

#include "console/server/server_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>

#include "console/base/program_options.h"
#include "console/server/install_certificate_dialog.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/session/two_factor_prompts.h"
#include "console/widgets/password_edit_xp.h"
#include "core/model/secret_placeholder.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/scripted_sign_in_form.h"
#include "tests/support/smtp_peer.h"

namespace kx {

namespace {

// Members are constructed in the order they are declared, so state and host must stay above
// client, which is built from both. The destructor runs the other way round, so client goes first.
struct OptionsConsole {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  OptionsConsole() {
    // The fixture's numbers are starting points that the cases rely on: a case that expects an
    // option to be kept compares against the value given here, such as 10 for TwoFactorCodeExpiry
    // or 120 for AutoSyncIntervalAD. Changing one means changing those cases too.
    state.LoggedIn = true;
    state.FServerAddress = "vault.example.org";
    ServerOptionsCopy& o = state.Options;
    o.Valid = true;
    o.Language = 1;
    o.PortNumber = 25016;
    o.IPv = 1;
    o.StorageDir = "/srv/kx/Data";
    o.LockEntryTimeout = 5;
    o.MaxLogSize = 2048;
    o.BackupHours = 24;
    // 600 differs from 514, the port stored for unreadable text, so a test can tell a kept port
    // from the fallback.
    o.SysLogPort = 600;
    o.WebSocketDefPort = 26000;
    o.TwoFactorCodeExpiry = 10;
    o.AutoSyncIntervalAD = 120;
    o.AutoSyncIntervalAzure = 180;
    o.AutoDisconnectClientsInterval = 30;
    o.UseCredentials = true;
    // This equals the fallback for unreadable SMTP port text, so the case that tests the fallback
    // first sets another port.
    o.SMTPPort = 25;
    // Stands for a password the server holds but does not show; the dialog's field then reads
    // "********".
    o.SMTPPassword = std::string(kSecretPlaceholder);
  }
};

// Opens the dialog, lets act change it, presses OK: the copy the console then holds.
ServerOptionsCopy Edited(OptionsConsole& console, const std::function<void(TfrmServerOptions&)>& act,
                         bool* restart = nullptr) {
  // The dialog takes its copy of the options when it is constructed, so a test must set up
  // console.state.Options before calling this. The dialog is never shown or executed; act works on
  // its controls directly.
  TfrmServerOptions dialog(console.client);
  act(dialog);
  dialog.OkButton()->click();
  // Read after the click, because the flag is set by OK, and before the return, because the dialog
  // dies with this function.
  if (restart != nullptr) *restart = dialog.FRestartRequired;
  return console.state.Options;
}

}  // namespace

// Q_OBJECT stands in a .cpp file here, so the moc output has to be included at the end of the
// file. Each private slot is a test, apart from init and the _data functions, which feed the test
// of the same name.
class ServerOptionsDialogTest : public QObject {
  Q_OBJECT

private slots:
  // Qt Test calls this before each test function and each data row. The two recipient variables
  // are global and the dialog writes to them, so without the reset one test's addresses would
  // appear in the next one's list.
  void init() {
    g_RecentEMails.clear();
    g_EmailTestRecipient.clear();
  }

  // Each rule of the binding table: the options before, what the user does (after checking what
  // the dialog loaded), and what OK stores.
  void TheBindingTableLoadsAndStoresEachRule() {
    // A case runs in the order of its members: before changes the console's options, act works on
    // the open dialog, and stored judges the copy after OK. The name is reported on failure, as
    // the cases share one test function.
    struct Case {
      const char* name;
      std::function<void(ServerOptionsCopy&)> before;
      std::function<void(TfrmServerOptions&)> act;  // may QVERIFY the loaded state
      std::function<bool(const ServerOptionsCopy&)> stored;
    };
    const Case cases[] = {
        {"keep-alive in minutes and seconds",
         [](ServerOptionsCopy& o) {
           // The options hold milliseconds while the fields show minutes and seconds: 120000 loads
           // as 2 and 3000 as 3. On the way back 5 minutes become 300000 and 10 seconds become
           // 10000.
           o.KeepAlive = true;
           o.KeepAliveTime = 120000;
           o.KeepAliveInterval = 3000;
         },
         [](TfrmServerOptions& d) {
           QCOMPARE(d.seKeepAliveTime->value(), 2);
           QCOMPARE(d.seKeepAliveInterval->value(), 3);
           d.seKeepAliveTime->setValue(5);
           d.seKeepAliveInterval->setValue(10);
         },
         [](const ServerOptionsCopy& o) { return o.KeepAliveTime == 300000 && o.KeepAliveInterval == 10000; }},
        {"keep-alive off keeps the stored times",
         [](ServerOptionsCopy& o) {
           // While keep-alive is off the fields show 60 and 1 instead of the stored 2 minutes and
           // 3 seconds. Storing them regardless would overwrite the times with 3600000 and 1000,
           // so they are written only while the box is ticked.
           o.KeepAlive = false;
           o.KeepAliveTime = 120000;
           o.KeepAliveInterval = 3000;
         },
         [](TfrmServerOptions& d) {
           QCOMPARE(d.seKeepAliveTime->value(), 60);
           QCOMPARE(d.seKeepAliveInterval->value(), 1);
           QVERIFY(!d.seKeepAliveTime->isEnabled());
         },
         [](const ServerOptionsCopy& o) {
           return !o.KeepAlive && o.KeepAliveTime == 120000 && o.KeepAliveInterval == 3000;
         }},
        {"letters in the SysLog port while ticked: 514", [](ServerOptionsCopy& o) { o.SysLog = true; },
         [](TfrmServerOptions& d) { d.edtSysLogPort->setText("abc"); },
         [](const ServerOptionsCopy& o) { return o.SysLogPort == 514; }},
        {"letters in the SysLog port while not ticked: the old port", [](ServerOptionsCopy& o) { o.SysLog = false; },
         [](TfrmServerOptions& d) {
           // Disabling a field stops the user but not setText, so the text below does get into the
           // fields. This shows that the store step itself checks the tick and does not rely on
           // the enabling.
           QVERIFY(!d.edtSysLogPort->isEnabled());
           d.edtSysLogPort->setText("abc");
           d.edtSysLogAddress->setText("syslog.example.org");
         },
         [](const ServerOptionsCopy& o) { return o.SysLogPort == 600 && o.SysLogAddress != "syslog.example.org"; }},
        {"no way to log in: the credentials stay on", [](ServerOptionsCopy& o) { o.UseSingleSignOn = true; },
         [](TfrmServerOptions& d) {
           // With both ways to log in cleared, OK turns UseCredentials back on rather than storing
           // options nobody could log in with.
           d.chkUseCredentials->setChecked(false);
           d.chkUseSingleSignOn->setChecked(false);
         },
         [](const ServerOptionsCopy& o) { return o.UseCredentials && !o.UseSingleSignOn; }},
        {"single sign-on alone", [](ServerOptionsCopy&) {},
         [](TfrmServerOptions& d) {
           // The counterpart of the case before: another way to log in is ticked, so the
           // credentials may really go off.
           d.chkUseCredentials->setChecked(false);
           d.chkUseSingleSignOn->setChecked(true);
         },
         [](const ServerOptionsCopy& o) { return !o.UseCredentials && o.UseSingleSignOn; }},
        {"two-factor off keeps mode and expiries",
         [](ServerOptionsCopy& o) {
           // The mode still loads while two-factor is off, so the e-mail button is checked inside
           // a disabled group. The changes made in act must then be dropped: mode 1 and 7 stay
           // from here, and the code expiry stays at the fixture's 10, not 50.
           o.TwoFactorEnabled = false;
           o.TwoFactorMode = 1;
           o.TwoFactorTokenExpiry = 7;
         },
         [](TfrmServerOptions& d) {
           QVERIFY(d.chkTwoFactorEmailMode->isChecked());
           QVERIFY(!d.gbTwoFactorMode->isEnabled());
           d.chkTwoFactorTOTPMode->setChecked(true);
           d.chkTwoFactorTokenExpiry->setChecked(false);
           d.seTwoFactorCodeExpiry->setValue(50);
         },
         [](const ServerOptionsCopy& o) {
           return o.TwoFactorMode == 1 && o.TwoFactorTokenExpiry == 7 && o.TwoFactorCodeExpiry == 10;
         }},
        {"two-factor on: TOTP, no remembered devices",
         [](ServerOptionsCopy& o) {
           // Same stored values as in the case before but switched on, so here the unticked token
           // expiry is written as 0 instead of leaving 7 in place.
           o.TwoFactorEnabled = true;
           o.TwoFactorMode = 1;
           o.TwoFactorTokenExpiry = 7;
         },
         [](TfrmServerOptions& d) {
           // The code expiry belongs to the e-mail mode: it is enabled while that mode is loaded
           // and goes grey as soon as TOTP is chosen.
           QVERIFY(d.seTwoFactorCodeExpiry->isEnabled());
           d.chkTwoFactorTOTPMode->setChecked(true);
           QVERIFY(!d.seTwoFactorCodeExpiry->isEnabled());
           d.chkTwoFactorTokenExpiry->setChecked(false);
         },
         [](const ServerOptionsCopy& o) { return o.TwoFactorMode == 0 && o.TwoFactorTokenExpiry == 0; }},
        {"failed log-ins: unticked 0 shows the design value, ticked stores it",
         [](ServerOptionsCopy& o) { o.FailedLogins = 0; },
         [](TfrmServerOptions& d) {
           // 0 means off in the stored option. The field shows 10 instead of 0, so a user who only
           // ticks the box stores 10 as the limit.
           QVERIFY(!d.chkFailedLogins->isChecked());
           QCOMPARE(d.seFailedLogins->value(), 10);
           d.chkFailedLogins->setChecked(true);
         },
         [](const ServerOptionsCopy& o) { return o.FailedLogins == 10; }},
        {"failed log-ins unticked: 0", [](ServerOptionsCopy& o) { o.FailedLogins = 5; },
         [](TfrmServerOptions& d) { d.chkFailedLogins->setChecked(false); },
         [](const ServerOptionsCopy& o) { return o.FailedLogins == 0; }},
        {"logs kept: Never is 0, a count is itself", [](ServerOptionsCopy& o) { o.LogKeepLast = 0; },
         [](TfrmServerOptions& d) {
           // One number carries both the choice and the count: 0 selects Never, and with the other
           // button chosen the count in the field is stored, here 20.
           QVERIFY(d.rbLogNeverDelete->isChecked());
           d.rbLogKeepLast->setChecked(true);
           d.seLogKeepLast->setValue(20);
         },
         [](const ServerOptionsCopy& o) { return o.LogKeepLast == 20; }},
        {"no disconnect mode selected keeps the value", [](ServerOptionsCopy& o) { o.DisconnectMode = 7; },
         [](TfrmServerOptions& d) { QCOMPARE(d.rgDisconnectMode->checkedId(), -1); },
         [](const ServerOptionsCopy& o) { return o.DisconnectMode == 7; }},
        {"disconnect mode by its button", [](ServerOptionsCopy&) {},
         [](TfrmServerOptions& d) { d.rbDisconnectAllow->setChecked(true); },
         [](const ServerOptionsCopy& o) { return o.DisconnectMode == 2; }},
        {"automatic WebSocket ports keep the default port", [](ServerOptionsCopy& o) { o.WebSocketDefMode = 0; },
         [](TfrmServerOptions& d) {
           // The port is typed while the default mode is still selected and the mode is switched
           // afterwards. What counts is the mode at OK, so 30000 is dropped and 26000 stays.
           d.seWebSocketPort->setValue(30000);
           d.rbWebSocketAuto->setChecked(true);
         },
         [](const ServerOptionsCopy& o) { return o.WebSocketDefMode == 1 && o.WebSocketDefPort == 26000; }},
        {"the default WebSocket port", [](ServerOptionsCopy& o) { o.WebSocketDefMode = 1; },
         [](TfrmServerOptions& d) {
           // The reverse of the case before: with the default mode selected at OK, the port in the
           // field is stored along with mode 0.
           d.rbWebSocketDefault->setChecked(true);
           d.seWebSocketPort->setValue(30000);
         },
         [](const ServerOptionsCopy& o) { return o.WebSocketDefMode == 0 && o.WebSocketDefPort == 30000; }},
        {"language as index + 1", [](ServerOptionsCopy& o) { o.Language = 2; },
         [](TfrmServerOptions& d) {
           // Languages are numbered from 1 and combo box entries from 0: the stored 2 selects
           // entry 1, and choosing entry 0 stores 1.
           QCOMPARE(d.siLangCombo1->currentIndex(), 1);
           d.siLangCombo1->setCurrentIndex(0);
         },
         [](const ServerOptionsCopy& o) { return o.Language == 1; }},
        {"backup hours always, old backups 0 when unticked",
         [](ServerOptionsCopy& o) {
           // Two different rules sit side by side. The hours are stored even though regular
           // backups are off, so 48 arrives; the age of old backups has no switch of its own in
           // the options, so unticking it stores 0 and the 6 is lost.
           o.BackupRegular = false;
           o.DeleteOldBackups = 6;
         },
         [](TfrmServerOptions& d) {
           QCOMPARE(d.seDeleteOldBackup->value(), 6);
           d.seBackupHours->setValue(48);
           d.chkDeleteOldBackup->setChecked(false);
         },
         [](const ServerOptionsCopy& o) { return o.BackupHours == 48 && o.DeleteOldBackups == 0 && !o.BackupRegular; }},
        {"auto-disconnect off keeps interval and closing",
         [](ServerOptionsCopy& o) {
           // Both dependent options must survive the edits made in act: the interval keeps the
           // fixture's 30 instead of 500, and closing stays true although its box was cleared.
           o.AutoDisconnectClients = false;
           o.CloseDBbyDisconnect = true;
         },
         [](TfrmServerOptions& d) {
           QVERIFY(!d.chkCloseDBbyDisconnect->isEnabled());
           d.seAutoDisconnectClientsInterval->setValue(500);
           d.chkCloseDBbyDisconnect->setChecked(false);
         },
         [](const ServerOptionsCopy& o) { return o.AutoDisconnectClientsInterval == 30 && o.CloseDBbyDisconnect; }},
        {"synchronisation intervals only while ticked",
         [](ServerOptionsCopy& o) {
           // One directory is off and the other on, so a single pass shows both outcomes: 600 is
           // dropped and 120 kept for the first, while 900 is stored for the second.
           o.AutoSyncAD = false;
           o.AutoSyncAzure = true;
         },
         [](TfrmServerOptions& d) {
           d.seAutoSyncIntervalAD->setValue(600);
           d.seAutoSyncIntervalAzure->setValue(900);
           d.cbAzureSyncAction->setCurrentIndex(2);
         },
         [](const ServerOptionsCopy& o) {
           return o.AutoSyncIntervalAD == 120 && o.AutoSyncIntervalAzure == 900 && o.AzureSyncAction == 2;
         }},
        {"SMTP port letters: 25; authentication as 1/0",
         [](ServerOptionsCopy& o) {
           // The port starts at 587 so that a stored 25 can only come from the fallback for
           // unreadable text, not from the fixture's own 25.
           o.SMTPPort = 587;
           // The option is a number but the dialog offers a tick: 5 loads as ticked and is stored
           // as 1, so the original number does not survive OK.
           o.AuthenticationType = 5;
         },
         [](TfrmServerOptions& d) {
           QVERIFY(d.chkSMTP->isChecked());
           d.edtSMTPPort->setText("smtp");
         },
         [](const ServerOptionsCopy& o) { return o.SMTPPort == 25 && o.AuthenticationType == 1; }},
        {"an untouched placeholder goes back as it is", [](ServerOptionsCopy& o) { o.AuthenticationType = 1; },
         [](TfrmServerOptions& d) { QCOMPARE(d.edtSMTPPassword->Text(), QString("********")); },
         [](const ServerOptionsCopy& o) { return o.SMTPPassword == "********"; }},
        {"ports held to 1..65535", [](ServerOptionsCopy&) {}, [](TfrmServerOptions& d) { d.sePort->setValue(0); },
         [](const ServerOptionsCopy& o) { return o.PortNumber == 1; }},
        {"options without a field are carried through",
         [](ServerOptionsCopy& o) {
           // No control shows these values. They survive because the dialog edits a full copy of
           // the options and writes that copy back; building a new copy from the controls alone
           // would lose them.
           o.UseSSLforLDAP = true;
           o.SupportMobile = true;
           o.SSLCertFile = "/etc/kx/server.crt";
         },
         [](TfrmServerOptions&) {},
         [](const ServerOptionsCopy& o) {
           return o.UseSSLforLDAP && o.SupportMobile && o.SSLCertFile == "/etc/kx/server.crt";
         }},
    };
    for (const Case& c : cases) {
      // A new console for each case keeps one case's edits from becoming the next one's starting
      // values.
      OptionsConsole console;
      c.before(console.state.Options);
      const ServerOptionsCopy stored = Edited(console, c.act);
      // A failing QCOMPARE inside act leaves only the lambda, so Edited still presses OK and
      // returns normally. This check stops the loop there and adds the name of the case to the
      // report.
      if (QTest::currentTestFailed()) QFAIL(c.name);
      QVERIFY2(c.stored(stored), c.name);
    }
  }

  // Page Up and Page Down move the log size by 1000 and the synchronisation interval by 60,
  // within their bounds.
  void LargeStepsMoveByTheirOwnAmount() {
    OptionsConsole console;
    TfrmServerOptions dialog(console.client);
    dialog.seMaxLogSize->setValue(2048);
    QTest::keyClick(dialog.seMaxLogSize, Qt::Key_PageUp);
    QCOMPARE(dialog.seMaxLogSize->value(), 3048);
    // 65000 + 1000 would pass the maximum, so the step stops at 65535 instead of being refused.
    dialog.seMaxLogSize->setValue(65000);
    QTest::keyClick(dialog.seMaxLogSize, Qt::Key_PageUp);
    QCOMPARE(dialog.seMaxLogSize->value(), 65535);
    // The interval only counts while synchronisation is ticked, and a disabled Qt widget ignores
    // key presses, so the box is ticked before keys are sent.
    dialog.chkAutoSyncAD->setChecked(true);
    dialog.seAutoSyncIntervalAD->setValue(120);
    QTest::keyClick(dialog.seAutoSyncIntervalAD, Qt::Key_PageDown);
    QCOMPARE(dialog.seAutoSyncIntervalAD->value(), 60);
    // The arrow keys keep a smaller step than the page keys: 10 here, taking 60 to 70.
    QTest::keyClick(dialog.seAutoSyncIntervalAD, Qt::Key_Up);
    QCOMPARE(dialog.seAutoSyncIntervalAD->value(), 70);
  }

  // Untouched, OK writes back exactly what was loaded.
  void AnUntouchedDialogStoresTheSameOptions() {
    OptionsConsole console;
    // These values are whole minutes and seconds, 10 and 5, so converting to the fields' units and
    // back is exact. Keep-alive is on because its times are written only then.
    console.state.Options.KeepAlive = true;
    console.state.Options.KeepAliveTime = 600000;
    console.state.Options.KeepAliveInterval = 5000;
    // Ticked so that the SysLog fields are stored again as well, instead of merely being left
    // alone.
    console.state.Options.SysLog = true;
    // Comparing the generated text covers the options it contains in one step, with no list of
    // members to keep up to date here.
    const std::string before = GenerateServerOptions(console.state.Options);
    // Starts as true so that the false checked below must have been written by the call.
    bool restart = true;
    const ServerOptionsCopy after = Edited(
        console, [](TfrmServerOptions&) {}, &restart);
    QCOMPARE(GenerateServerOptions(after), before);
    QVERIFY(!restart);
  }

  // The field column is a key that the test body matches against its if lines; a new row needs a
  // matching line there, or it changes nothing. The last two rows both press the certificate
  // button and differ only in whether a value changed.
  void TheRestartFollowsTheOptionsTakenAtStart_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("restart");
    QTest::newRow("storage folder") << "storage" << false;
    QTest::newRow("log size") << "logsize" << false;
    QTest::newRow("port") << "port" << true;
    QTest::newRow("IP version") << "ipv" << true;
    QTest::newRow("TCP TLS") << "tls" << true;
    QTest::newRow("REST TLS") << "resttls" << true;
    QTest::newRow("certificate changed") << "certificate" << true;
    QTest::newRow("certificate dialog unchanged") << "samecertificate" << false;
  }
  void TheRestartFollowsTheOptionsTakenAtStart() {
    QFETCH(QString, field);
    QFETCH(bool, restart);
    OptionsConsole console;
    bool asked = false;
    Edited(
        console,
        [&](TfrmServerOptions& d) {
          // Takes the place of the certificate dialog, so no modal window opens. The return value
          // is what the options dialog goes by: true with a new path must ask for a restart, while
          // false after the same click must not.
          d.InstallCertificate = [&](QWidget*, ServerOptionsCopy& options, bool server, bool) {
            if (field == "samecertificate") return false;
            (server ? options.SSLCertFile : options.SSLCertFileREST) = "/etc/kx/new.pem";
            return true;
          };
          if (field == "storage") d.edtStorageFolder->setText("/srv/other");
          if (field == "logsize") d.seMaxLogSize->setValue(4096);
          if (field == "port") d.sePort->setValue(25099);
          if (field == "ipv") d.cbServerIPV->setCurrentIndex(2);
          if (field == "tls") d.chkUseServerSSL->setChecked(true);
          if (field == "resttls") d.chkUseSSLforREST->setChecked(true);
          // The REST button is used, so server arrives as false and the new path goes into
          // SSLCertFileREST, which is checked after OK.
          if (field == "certificate" || field == "samecertificate") d.btnInstallCertificateREST->click();
        },
        &asked);
    QCOMPARE(asked, restart);
    if (field == "certificate") QCOMPARE(console.state.Options.SSLCertFileREST, std::string("/etc/kx/new.pem"));
  }

  // Cancel leaves the console's copy as it was, the certificate's change included.
  void CancelKeepsTheCopy() {
    OptionsConsole console;
    const std::string before = GenerateServerOptions(console.state.Options);
    TfrmServerOptions dialog(console.client);
    // The options passed in are the dialog's working copy, not the console's, so this change must
    // vanish with Cancel just like the port typed below.
    dialog.InstallCertificate = [](QWidget*, ServerOptionsCopy& options, bool, bool) {
      options.SSLCertFile = "/etc/kx/new.pem";
      return true;
    };
    dialog.btnInstallCertificate->click();
    dialog.sePort->setValue(26000);
    dialog.CancelButton()->click();
    QCOMPARE(GenerateServerOptions(console.state.Options), before);
  }

  // On a mirror: the address and " - [Read-Only]" in the caption, every input locked, and OK
  // reports nothing to send.
  void AMirrorShowsTheOptionsReadOnly() {
    test::UiRecorder ui;
    OptionsConsole console;
    // Role 2 makes this console one on a mirror, which is what turns the dialog view-only.
    console.state.MirrorRole = 2;
    TAzureTenant& tenant = console.state.AzureTenants.Add();
    tenant.TenantId = "tenant-1";
    tenant.DisplayName = "Contoso";
    test::ModalDriver driver;
    QString title;
    bool inputs_locked = false;
    // The handler must be in place before ShowServerOptions is called, because that call blocks
    // until the modal dialog closes and nothing after it could press a button.
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmServerOptions*>(modal);
      title = dialog->windowTitle();
      // Text fields count as locked when they are read-only, buttons and boxes when they are
      // disabled. The port box is accepted either way.
      inputs_locked = dialog->edtStorageFolder->isReadOnly() &&
                      (dialog->sePort->isReadOnly() || !dialog->sePort->isEnabled());
      inputs_locked = inputs_locked && !dialog->chkUseServerSSL->isEnabled() && !dialog->btnTestSMTP->isEnabled() &&
                      !dialog->btnDeleteTenant->isEnabled() && !dialog->btnInstallCertificate->isEnabled() &&
                      !dialog->cbServerIPV->isEnabled() && dialog->edtSMTPServer->isReadOnly();
      // Selecting a tenant normally enables Delete, so the button is checked again with a tenant
      // selected: the selection must not undo the lock.
      dialog->lvAzureTenants->setCurrentItem(dialog->lvAzureTenants->topLevelItem(0));
      inputs_locked = inputs_locked && !dialog->btnDeleteTenant->isEnabled();
      // OK still closes a view-only dialog; the result has to be false all the same, so that the
      // caller sends nothing.
      dialog->OkButton()->click();
    });
    // Set to true beforehand to prove that the call itself clears it.
    bool restart = true;
    QVERIFY(!ShowServerOptions(nullptr, console.client, restart));
    QVERIFY(driver.Done());
    QVERIFY(!restart);
    QCOMPARE(title, QString("Server options (vault.example.org) - [Read-Only]"));
    QVERIFY(inputs_locked);
  }

  // The tenant list: the server's tenants with their validation date or "Never"; "Update..." and
  // "Delete" need a selected tenant, "New..." none.
  void TheTenantListShowsTheCachedTenants() {
    OptionsConsole console;
    // The tenants are added before the dialog is constructed, since the list is already filled by
    // then and the test does not call FillTenants.
    TAzureTenant& first = console.state.AzureTenants.Add();
    first.TenantId = "11111111-aaaa";
    first.DisplayName = "Contoso";
    // 0 means not yet validated and is shown as "Never".
    first.LastAccessed = 0;
    TAzureTenant& second = console.state.AzureTenants.Add();
    second.TenantId = "22222222-bbbb";
    second.DisplayName = "Fabrikam";
    // The whole part counts days and the fraction is the time of day, so .5 is noon.
    second.LastAccessed = 46373.5;  // 2026-12-17 12:00
    TfrmServerOptions dialog(console.client);
    QCOMPARE(dialog.lvAzureTenants->topLevelItemCount(), 2);
    QCOMPARE(dialog.lvAzureTenants->topLevelItem(0)->text(0), QString("Contoso"));
    QCOMPARE(dialog.lvAzureTenants->topLevelItem(0)->text(1), QString("11111111-aaaa"));
    QCOMPARE(dialog.lvAzureTenants->topLevelItem(0)->text(2), QString("Never"));
    // Only checks that some date is shown, which leaves its format open.
    QVERIFY(dialog.lvAzureTenants->topLevelItem(1)->text(2) != QString("Never"));
    // A new dialog has no tenant selected, so the two buttons that work on a selection start
    // disabled.
    QVERIFY(!dialog.btnDeleteTenant->isEnabled());
    QVERIFY(!dialog.btnUpdateTenant->isEnabled());
    QVERIFY(dialog.btnNewTenant->isEnabled());
    dialog.lvAzureTenants->setCurrentItem(dialog.lvAzureTenants->topLevelItem(1));
    QVERIFY(dialog.btnDeleteTenant->isEnabled());
    QVERIFY(dialog.btnUpdateTenant->isEnabled());
  }

  // Without a configured sign-in application "New..." says so and opens no sign-in.
  void NewWithoutASignInApplicationSaysSo() {
    test::UiRecorder ui;
    OptionsConsole console;
    TfrmServerOptions dialog(console.client);
    test::SignInScript script;
    // Emptied explicitly, so the result does not depend on where the setting otherwise comes from.
    dialog.SignInSettings.ClientId.clear();
    dialog.SignInForms = test::ScriptedSignInForm::Factory(script);
    dialog.btnNewTenant->click();
    QCOMPARE(ui.warnings.size(), 1);
    // The warning names the missing setting, so whoever reads it knows what to fill in.
    QVERIFY(ui.warnings.front().contains("AzureSignInClientId"));
    // No form was made, so the check for the application comes before the sign-in starts, and no
    // half-made tenant is left in the list.
    QCOMPARE(script.forms_made, 0);
    QCOMPARE(int(console.state.AzureTenants.Count()), 0);
  }

  // The recipients: the recent list and the last one shown; OK writes them back.
  void TheRecipientListIsWrittenBackOnOk() {
    OptionsConsole console;
    // Both variables are set before the dialog is constructed, because it loads them into the
    // recipient box at that point.
    g_RecentEMails = QStringList{"a@example.org", "b@example.org"};
    g_EmailTestRecipient = "b@example.org";
    Edited(console, [](TfrmServerOptions& d) {
      QCOMPARE(d.cbRecipient->count(), 2);
      QCOMPARE(d.cbRecipient->currentText(), QString("b@example.org"));
      d.cbRecipient->setCurrentText("c@example.org");
    });
    // A recipient that was only typed is remembered as the last one but does not join the recent
    // list; that takes a test e-mail sent to it.
    QCOMPARE(g_RecentEMails, (QStringList{"a@example.org", "b@example.org"}));
    QCOMPARE(g_EmailTestRecipient, QString("c@example.org"));
  }

  // An invalid recipient is refused before anything is sent.
  void AnInvalidRecipientIsRefused() {
    test::UiRecorder ui;
    OptionsConsole console;
    TfrmServerOptions dialog(console.client);
    // The click below returns only when the attempt is over, so the recorded messages can be read
    // straight after it.
    dialog.cbRecipient->setCurrentText("not an address");
    dialog.btnTestSMTP->click();
    QCOMPARE(ui.warnings, QStringList{"Please enter a valid email address."});
    QVERIFY(ui.informations.isEmpty());
  }

  // The test e-mail against aiosmtpd: plain, STARTTLS with AUTH, TLS from the start. Subject,
  // body, sender and recipient arrive; the new recipient goes first in the list.
  void TheTestMailReachesTheMailServer_data() {
    // tls is how the peer behaves and use_tls the entry picked in cbUseTLS. The rows pair them up:
    // entry 1 is TLS from the start and entry 2 is STARTTLS, while 0 goes with an unticked
    // chkUseSSL.
    QTest::addColumn<int>("tls");  // SmtpPeerTls
    QTest::addColumn<int>("use_tls");
    QTest::addColumn<bool>("auth");
    QTest::newRow("plain") << int(test::SmtpPeerTls::None) << 0 << false;
    QTest::newRow("STARTTLS with AUTH") << int(test::SmtpPeerTls::StartTls) << 2 << true;
    QTest::newRow("TLS from the start") << int(test::SmtpPeerTls::Implicit) << 1 << false;
  }
  void TheTestMailReachesTheMailServer() {
    QFETCH(int, tls);
    QFETCH(int, use_tls);
    QFETCH(bool, auth);
    test::SmtpPeerOptions peer_options;
    peer_options.tls = static_cast<test::SmtpPeerTls>(tls);
    // Only the AUTH row gives the peer an account; the other rows leave its credentials unset.
    if (auth) {
      peer_options.account = "mailer";
      peer_options.password = "mail secret";
    }
    test::SmtpPeer peer(peer_options);
    peer.Start();
    test::UiRecorder ui;
    OptionsConsole console;
    // One earlier address makes the final order visible: the new recipient comes first and the
    // list then holds two.
    g_RecentEMails = QStringList{"old@example.org"};
    TfrmServerOptions dialog(console.client);
    // The peer's certificate is verified against this file, which the two TLS rows need for the
    // connection to succeed.
    dialog.MailOptions.ca_file = peer.CaFile();
    dialog.edtSMTPServer->setText("127.0.0.1");
    dialog.edtSMTPPort->setText(QString::number(peer.Port()));
    dialog.edtSenderEmail->setText("kx@example.org");
    dialog.edtSenderName->setText("Password Server");
    dialog.chkUseSSL->setChecked(use_tls != 0);
    dialog.cbUseTLS->setCurrentIndex(use_tls);
    dialog.cbUseTLS2->setCurrentIndex(4);
    dialog.chkSMTP->setChecked(auth);
    // Account and password are filled in on each row, so the rows without AUTH also show that
    // leftover credentials do not get in the way while chkSMTP is unticked.
    dialog.edtSMTPAccount->setText("mailer");
    dialog.edtSMTPPassword->SetText("mail secret");
    dialog.cbRecipient->setCurrentText("admin@example.org");
    dialog.btnTestSMTP->click();
    // Warnings are compared first, so a failed transfer prints its error text rather than just a
    // missing success message.
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.informations, QStringList{"Test email has been sent to \"admin@example.org\". Please check your inbox "
                                          "in a few minutes."});
    QVERIFY(dialog.btnTestSMTP->isEnabled());
    // The peer may record the message slightly after the client is done, so the test waits before
    // front() is called; on an empty list that call would be undefined.
    QVERIFY(peer.WaitForMessages(1));
    const test::PeerMessage message = peer.Messages().front();
    QCOMPARE(message.subject, std::string("Kelvane Enterprise Server Test Email"));
    QVERIFY2(message.body.find("This email was sent by Kelvane Enterprise Server to test the connection settings.") !=
                 std::string::npos,
             message.body.c_str());
    QCOMPARE(message.mail_from, std::string("kx@example.org"));
    QCOMPARE(message.rcpt_to, std::vector<std::string>{"admin@example.org"});
    QCOMPARE(message.Header("X-Mailer"), std::string("Kelvane Enterprise Server"));
    QCOMPARE(dialog.cbRecipient->itemText(0), QString("admin@example.org"));
    QCOMPARE(dialog.cbRecipient->count(), 2);
  }

  // A mail server that is not there: the failure text with the transfer's error.
  void ARefusedConnectionGivesTheFailureText() {
    test::SmtpPeer peer;  // its port, never started
    test::UiRecorder ui;
    OptionsConsole console;
    TfrmServerOptions dialog(console.client);
    // Puts a limit on how long the test can hang if the connection is neither accepted nor
    // refused.
    dialog.MailOptions.connect_timeout = std::chrono::seconds(5);
    dialog.edtSMTPServer->setText("127.0.0.1");
    dialog.edtSMTPPort->setText(QString::number(peer.Port()));
    dialog.edtSenderEmail->setText("kx@example.org");
    dialog.cbRecipient->setCurrentText("admin@example.org");
    dialog.btnTestSMTP->click();
    QCOMPARE(ui.warnings.size(), 1);
    // The longer-than-the-prefix check makes sure that the cause of the failure really follows the
    // fixed text.
    QVERIFY2(ui.warnings.front().startsWith("Error connecting to the server. ") &&
                 ui.warnings.front().size() > QString("Error connecting to the server. ").size(),
             qPrintable(ui.warnings.front()));
    QVERIFY(ui.informations.isEmpty());
    // An address joins the recent list only after a successful send, so the list, emptied by init,
    // stays empty.
    QCOMPARE(dialog.cbRecipient->count(), 0);
    // The button has to come back after a failure too, so that the user can correct the values and
    // try again.
    QVERIFY(dialog.btnTestSMTP->isEnabled());
  }

  // The password held as the server's placeholder is asked for, for this mail only.
  void ThePlaceholderPasswordIsAskedFor() {
    test::SmtpPeerOptions peer_options;
    peer_options.tls = test::SmtpPeerTls::StartTls;
    peer_options.account = "mailer";
    peer_options.password = "mail secret";
    test::SmtpPeer peer(peer_options);
    peer.Start();
    test::UiRecorder ui;
    OptionsConsole console;
    // Authentication is on and the password is still the fixture's placeholder, which together
    // cause the question. Without a real password the mail could not be sent with AUTH.
    console.state.Options.AuthenticationType = 1;
    console.state.Options.SMTPAccount = "mailer";
    TfrmServerOptions dialog(console.client);
    dialog.MailOptions.ca_file = peer.CaFile();
    dialog.edtSMTPServer->setText("127.0.0.1");
    dialog.edtSMTPPort->setText(QString::number(peer.Port()));
    dialog.edtSenderEmail->setText("kx@example.org");
    dialog.chkUseSSL->setChecked(true);
    dialog.cbUseTLS->setCurrentIndex(2);
    dialog.cbRecipient->setCurrentText("admin@example.org");
    test::ModalDriver driver;
    QString prompt;
    // Registered before the click, because the password prompt is modal and blocks inside that
    // click until it is answered.
    driver.OnNextModal([&](QWidget* modal) {
      auto* ask = qobject_cast<TfrmAskPassword*>(modal);
      prompt = ask->Label1->text();
      ask->edtPassword->SetText("mail secret");
      ask->btOK->click();
    });
    dialog.btnTestSMTP->click();
    QVERIFY(driver.Done());
    QCOMPARE(prompt, QString("Password of the mail account mailer:"));
    QCOMPARE(ui.warnings, QStringList());
    // The peer was set up with the password typed into the prompt, so an arriving message shows
    // that this one was used and not the asterisks.
    QVERIFY(peer.WaitForMessages(1));
    // The field still holds the placeholder: OK sends it back and the server keeps its secret.
    QCOMPARE(dialog.edtSMTPPassword->Text(), QString("********"));
  }

  // The certificate dialog: what OK reports and stores for each listener.
  void TheCertificateDialogReportsAChange_data() {
    // Each row types both values. The first repeats what is loaded and must report no change; the
    // second differs only in the password and the third only in the path, so either one alone
    // counts as a change.
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("changed");
    QTest::newRow("no change") << true << "/etc/kx/server.pem"
                               << "key pass" << false;
    QTest::newRow("password only") << true << "/etc/kx/server.pem"
                                   << "new pass" << true;
    QTest::newRow("REST certificate") << false << "/etc/kx/rest.pfx"
                                      << "rest pass" << true;
  }
  void TheCertificateDialogReportsAChange() {
    QFETCH(bool, server);
    QFETCH(QString, certificate);
    QFETCH(QString, password);
    QFETCH(bool, changed);
    // Both listeners get different values, so a mix-up between their fields would show in the
    // comparisons below.
    ServerOptionsCopy options;
    options.SSLCertFile = "/etc/kx/server.pem";
    options.SSLKeyFile = "/etc/kx/server.key";
    options.SSLKeyFilePassword = "key pass";
    options.SSLCertFileREST = "/etc/kx/rest.pem";
    options.SSLKeyFilePasswordREST = "rest pass";
    // Kept to check at the end that the listener not being edited still has its old certificate
    // path.
    const ServerOptionsCopy before = options;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmInstallCertificate*>(modal);
      dialog->edtCertificate->setText(certificate);
      dialog->edtPassword->SetText(password);
      dialog->btnOK->click();
    });
    QCOMPARE(ShowInstallCertificate(nullptr, options, server, false), changed);
    QVERIFY(driver.Done());
    // The same flag that chose the listener for the dialog picks the fields to compare, so one
    // body serves both.
    const std::string& stored_certificate = server ? options.SSLCertFile : options.SSLCertFileREST;
    const std::string& stored_password = server ? options.SSLKeyFilePassword : options.SSLKeyFilePasswordREST;
    QCOMPARE(QString::fromStdString(stored_certificate), certificate);
    QCOMPARE(QString::fromStdString(stored_password), password);
    // The other listener is untouched.
    QCOMPARE(server ? options.SSLCertFileREST : options.SSLCertFile,
             server ? before.SSLCertFileREST : before.SSLCertFile);
  }

  // OK needs a certificate path; the key file and password may stay empty. Cancel stores nothing.
  void TheCertificatePathIsRequired() {
    // Starts without any path, so OK has to begin disabled.
    ServerOptionsCopy options;
    TfrmInstallCertificate dialog(options, true, false);
    QCOMPARE(dialog.windowTitle(), QString("Install Certificate"));
    QVERIFY(!dialog.btnOK->isEnabled());
    dialog.edtCertificate->setText("/etc/kx/server.pfx");
    QVERIFY(dialog.btnOK->isEnabled());
    // OK follows the text both ways: clearing the path disables it again instead of leaving it
    // enabled from before.
    dialog.edtCertificate->clear();
    QVERIFY(!dialog.btnOK->isEnabled());
    // Browsing names the server's files: off unless it runs here.
    QVERIFY(!dialog.acBrowseCertificate->isEnabled());

    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* shown = qobject_cast<TfrmInstallCertificate*>(modal);
      shown->edtCertificate->setText("/etc/kx/other.pem");
      shown->btnCancel->click();
    });
    // A path was typed before Cancel, yet the result is false and the options still hold no
    // certificate, so nothing is written before OK.
    QVERIFY(!ShowInstallCertificate(nullptr, options, true, true));
    QVERIFY(options.SSLCertFile.empty());
  }

  // Browsing: PEM preselected, a path that exists here proposed, one that does not proposed as
  // nothing; the pick replaces the text.
  void BrowsingProposesOnlyAFileThatExistsHere() {
    QTemporaryDir dir;
    const QString here = dir.filePath("server.pem");
    QFile file(here);
    // Opening for writing creates the file. It can stay empty, as only its existence matters for
    // the proposal.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString& current : {here, QString("/nowhere/on/this/machine.pem")}) {
      ServerOptionsCopy options;
      options.SSLCertFile = current.toStdString();
      TfrmInstallCertificate dialog(options, true, true);
      // A starting text that is neither a path nor empty tells "called with no proposal" apart
      // from "not called at all".
      QString proposed = "unset", filters, selected;
      // Replaces the file picker: it records what would have been proposed and returns a fixed
      // pick, so no window opens.
      dialog.SetOpenFile(
          [&](QWidget*, const QString&, const QString& preset, const QString& all, const QString& chosen) {
            proposed = preset;
            filters = all;
            selected = chosen;
            // This file is never created; the picked path goes into the field as it is.
            return dir.filePath("picked.crt");
          });
      QVERIFY(dialog.acBrowseCertificate->isEnabled());
      dialog.acBrowseCertificate->trigger();
      QCOMPARE(proposed, current == here ? here : QString());
      QCOMPARE(filters, QString("PFX Format (*.pfx *.p12);;PEM Format (*.crt *.pem *.key);;All files (*)"));
      // The preselected filter has to match one entry of the ;; separated list above exactly, so
      // the two texts must be changed together.
      QCOMPARE(selected, QString("PEM Format (*.crt *.pem *.key)"));
      QCOMPARE(dialog.edtCertificate->text(), dir.filePath("picked.crt"));
    }
  }

  // The fallback is 25 throughout. "0" and "70000" are valid numbers but lie outside 1..65535, so
  // they end up like letters or empty text; 65535 itself is still accepted.
  void APortTextIsANumberInRangeOrTheFallback_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("number") << "587" << 587;
    QTest::newRow("letters") << "smtp" << 25;
    QTest::newRow("empty") << "" << 25;
    QTest::newRow("zero") << "0" << 25;
    QTest::newRow("too large") << "70000" << 25;
    QTest::newRow("highest") << "65535" << 65535;
  }
  void APortTextIsANumberInRangeOrTheFallback() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(PortFromText(text, 25), port);
  }
};

KX_QTEST(ServerOptionsDialogTest);

}  // namespace kx

#include "server_options_dialog_test.moc"
