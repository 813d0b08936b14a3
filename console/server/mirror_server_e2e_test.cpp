// The server dialogs on a built kx_server that runs as a mirror: the mirror settings stay
// editable and are stored (they are how a mirror changes its role), while the certificate
// wizard offers no installation, as a mirror takes no options.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <fstream>
#include <memory>

#include "console/server/certificate_tools.h"
#include "console/server/mirror_settings_dialog.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/ini_file.h"
#include "core/model/mirror_settings.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

// A console session without a main window. The members are built in declaration order: the client
// needs the state and host, and the recorder needs the client, so their order must stay.
struct Console {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  test::RequestRecorder recorder{client};

  bool LogIn(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    // The outcome is read from the state, which the client was built on, not from the login call
    // itself.
    return state.LoggedIn;
  }
  // Sends one request and takes its response before returning, so a test can check the console
  // state on the next line.
  void Request(std::uint32_t code, const std::string& data = {}) {
    TCSDataPacket packet;
    packet.dwRequestType = code;
    if (!data.empty()) packet.SetData(data);
    client.SendDataPacket(packet);
    client.GetServerResponse();
  }
};

// Presses the wizard's Next button as a user could. The buttons are refreshed first so that the
// enabled state reflects fields the test has just set; false means the current page does not let
// the user go on.
bool ClickNext(KxWizard& wizard) {
  wizard.RefreshButtons();
  if (!wizard.NextButton()->isEnabled()) return false;
  wizard.NextButton()->click();
  return true;
}

}  // namespace

class MirrorServerE2ETest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ServerProcess> mirror_;
  // Shared by the tests: written into the server's settings at start, and used later to pick a
  // port that differs from it.
  std::uint16_t principal_port_ = 0;

private slots:
  void initTestCase() {
    // The order matters: the user and the mirror role are put into the server's home before Start,
    // so the server comes up with both. The inner block closes the ini stream, which flushes it to
    // disk before the process reads it.
    mirror_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(mirror_->Home(), test::AddOneUserPerRole);
    principal_port_ = test::FreeLoopbackPort();
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror_->Home() / "kxserver.ini", std::ios::app);
      // The file is opened for appending, so this section is added after whatever seeding wrote
      // there.
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << principal_port_ << "\r\n";
    }
    QVERIFY2(mirror_->Start(), mirror_->Output().c_str());
  }
  void cleanupTestCase() { mirror_.reset(); }

  // The dialog shows the mirror's settings with the addresses enabled, and its OK is stored.
  void TheMirrorSettingsAreStoredOnAMirror() {
    Console console;
    QVERIFY(console.LogIn(mirror_->Port()));
    test::UiRecorder ui;
    // The dialog only shows the console's copy of the settings, so they are fetched before it
    // opens.
    console.Request(kRequestGetMirrorSettings);
    QCOMPARE(console.state.MirrorRole, 2);
    test::ModalDriver driver;
    QString shown_role;
    // Starts as false so that the check below fails if the handler never runs.
    bool enabled = false;
    // The new port must differ from the configured one, or the stored value would prove nothing:
    // 40000 normally, 40001 when the free port happened to be 40000.
    const int new_port = principal_port_ == 40000 ? 40001 : 40000;
    // The handler is set up before the dialog is shown, because ShowMirrorSettings returns only
    // once the dialog is closed, and it is this handler that closes it.
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmMirrorSettings*>(modal);
      shown_role = dialog->cbMirrorStatus->currentText();
      enabled = dialog->edtPrincipalAddress->isEnabled() && dialog->sePrincipalPort->isEnabled();
      dialog->sePrincipalPort->setValue(new_port);
      dialog->OkButton()->click();
    });
    QVERIFY(ShowMirrorSettings(nullptr, console.client));
    QVERIFY(driver.Done());
    QCOMPARE(shown_role, QString("Mirror"));
    QVERIFY(enabled);
    // The dialog's OK changes the console's copy alone. The test therefore builds the store
    // request from that copy, as the main window's command would.
    TMirrorSettings settings;
    settings.MirrorRole = console.state.MirrorRole;
    settings.PrincipalAddress = console.state.PrincipalAddress.toStdString();
    settings.PrincipalPort = console.state.PrincipalPort;
    settings.MirrorAddress = console.state.MirrorAddress.toStdString();
    settings.MirrorPort = console.state.MirrorPort;
    console.Request(kRequestSetMirrorSettings, MirrorSettingsJSON(settings));
    QCOMPARE(ui.warnings, QStringList());
    // Reads the settings file itself, so the check covers what the server wrote and not just what
    // the console remembers.
    const IniFile ini = IniFile::Load(mirror_->Home() / "kxserver.ini");
    QCOMPARE(ini.Get("Mirror", "MirrorRole"), std::optional<std::string>("2"));
    QCOMPARE(ini.Get("Mirror", "PrincipalPort"), std::optional<std::string>(std::to_string(new_port)));
    console.client.ForceDisconnect();
  }

  // The certificate is made, but the install boxes stay off: Finish returns True without a
  // restart and leaves the options as they were.
  void TheWizardInstallsNothingOnAMirror() {
    Console console;
    QVERIFY(console.LogIn(mirror_->Port()));
    QCOMPARE(console.state.MirrorRole, 2);
    // Taken as text before the wizard opens, so that one comparison at the end covers whatever the
    // generated options contain.
    const std::string options_before = GenerateServerOptions(console.state.Options);
    test::UiRecorder ui;
    test::ModalDriver driver;
    // Both flags start as true, the opposite of what is expected, so a handler that never ran
    // cannot pass.
    bool main_enabled = true;
    bool rest_enabled = true;
    int finished_on = -1;
    driver.OnNextModal([&](QWidget* modal) {
      auto* wizard = qobject_cast<TfrmCertificateTools*>(modal);
      main_enabled = wizard->chkInstallAsMain->isEnabled();
      rest_enabled = wizard->chkInstallAsREST->isEnabled();
      wizard->memAddresses->setPlainText("127.0.0.1");
      wizard->rbNewCA->setChecked(true);
      // The results of these four steps are not checked here. A page that refused to go on would
      // leave the wizard short of kCompleted, which the finished_on check catches.
      for (int step = 0; step < 4; ++step) ClickNext(*wizard);
      finished_on = wizard->CurrentPage();
      // A click on a disabled box does nothing in Qt, so these two lines try to turn installation
      // on and must have no effect.
      wizard->chkInstallAsMain->click();
      wizard->chkInstallAsREST->click();
      // On the last page this same button finishes the wizard and ends the modal call.
      ClickNext(*wizard);
    });
    // Starts as true, so the check below passes only if the call itself sets it to false.
    bool restart = true;
    QVERIFY(ShowCertificateTools(nullptr, console.client, restart));
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(finished_on, int(TfrmCertificateTools::kCompleted));
    QVERIFY(!main_enabled && !rest_enabled);
    QVERIFY(!restart);
    QCOMPARE(GenerateServerOptions(console.state.Options), options_before);
    console.client.ForceDisconnect();
  }
};

KX_QTEST(MirrorServerE2ETest);

}  // namespace kx

#include "mirror_server_e2e_test.moc"
