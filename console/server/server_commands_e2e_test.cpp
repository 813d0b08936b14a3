// The server dialogs reached through the main window's commands, against the built kx_server:
// the mirror settings stored by "Server mirroring", and a certificate made by "Create server
// certificate" that the server takes for both listeners after the restart, so that the console
// logs in again over TLS trusting only the wizard's authority and the REST port answers HTTPS.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/server/certificate_tools.h"
#include "console/server/mirror_settings_dialog.h"
#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/ini_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

bool AdvanceWizard(KxWizard& wizard) {
  wizard.RefreshButtons();
  if (!wizard.NextButton()->isEnabled()) return false;
  wizard.NextButton()->click();
  return true;
}

// Through the self-signed path to the last card, with the given key passwords, naming this
// machine by "localhost" and 127.0.0.1.
void MakeCertificate(TfrmCertificateTools& wizard, const QString& ca_password, const QString& key_password) {
  wizard.memDomains->setPlainText("localhost");
  wizard.memAddresses->setPlainText("127.0.0.1");
  wizard.rbNewCA->setChecked(true);
  AdvanceWizard(wizard);
  wizard.edtPasswordCA->SetText(ca_password);
  AdvanceWizard(wizard);
  wizard.edtPassword->SetText(key_password);
  AdvanceWizard(wizard);
  AdvanceWizard(wizard);
}

}  // namespace

class ServerCommandsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::uint16_t rest_port_ = 0;

  std::unique_ptr<MainForm> Window(ConsoleState& state) {
    auto form = std::make_unique<MainForm>(state, home_.filePath("user.ini"));
    RegisterMirrorSettingsDialog(form->Dialogs);
    RegisterCertificateToolsDialog(form->Dialogs);
    form->show();
    return form;
  }
  bool LogIn(MainForm& form, ConsoleState& state) {
    QString password = "wendy-secret";
    form.OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "wendy", password);
    form.UpdateActions();
    return state.LoggedIn;
  }
  // curl's exit status for an HTTPS request to the REST port trusting only ca_file.
  int CurlRest(const std::string& ca_file) {
    test::ChildOptions options;
    options.argv = {"/usr/bin/curl", "-s",         "-o",
                    "/dev/null",     "--max-time", "30",
                    "--cacert",      ca_file,      "https://127.0.0.1:" + std::to_string(rest_port_) + "/"};
    return test::RunChild(options);
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    rest_port_ = test::FreeLoopbackPort();
    std::ofstream(server_->Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server_->Port() << "\r\nIPv=1\r\nPortREST=" << rest_port_ << "\r\n";
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& storage) {
      storage.SupportWebClient = true;
      test::AddOneUserPerRole(storage);
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }

  // "Server mirroring": fetched, edited, stored in the server's kxserver.ini.
  void MirroringStoresTheEditedSettings() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    QVERIFY(form->acMirrorSettings->isEnabled());
    test::RequestRecorder recorder(form->Session());
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmMirrorSettings*>(modal);
      dialog->edtMirrorAddress->setText("mirror.example.org");
      dialog->seMirrorPort->setValue(26100);
      dialog->OkButton()->click();
    });
    form->acMirrorSettings->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(recorder.Of(kRequestSetMirrorSettings).size(), std::size_t{1});
    const IniFile ini = IniFile::Load(server_->Home() / "kxserver.ini");
    QCOMPARE(ini.Get("Mirror", "MirrorAddress"), std::optional<std::string>("mirror.example.org"));
    QCOMPARE(ini.Get("Mirror", "MirrorPort"), std::optional<std::string>("26100"));
    form->Session().ForceDisconnect();
  }

  // Finish with no box: the command sends no options and asks nothing.
  void FinishWithoutABoxChangesNothing() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    const std::string before = GenerateServerOptions(state.Options);
    test::RequestRecorder recorder(form->Session());
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* wizard = qobject_cast<TfrmCertificateTools*>(modal);
      MakeCertificate(*wizard, "ca pass", "");
      AdvanceWizard(*wizard);
    });
    form->acCertificateTools->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.confirmations, QStringList());
    QVERIFY(!recorder.Of(kRequestCreateServerCertificate).empty());
    QVERIFY(recorder.Of(kRequestSetServerOptions).empty());
    QCOMPARE(GenerateServerOptions(state.Options), before);
    QVERIFY(state.LoggedIn);
    form->Session().ForceDisconnect();
  }

  // Both boxes: the options go to the server, the restart follows, and afterwards the console
  // logs in over TLS trusting only the new authority, and the REST port answers HTTPS with the
  // new certificate: the key password typed in the wizard reached the server.
  void BothBoxesSecureBothListenersAfterTheRestart() {
    test::UiRecorder ui;
    ui.confirm_answers = {true};
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    test::RequestRecorder recorder(form->Session());
    test::ModalDriver driver;
    QString ca_file;
    driver.OnNextModal([&](QWidget* modal) {
      auto* wizard = qobject_cast<TfrmCertificateTools*>(modal);
      MakeCertificate(*wizard, "authority pass", "listener key pass");
      ca_file = wizard->edtCertificate->text();
      wizard->chkInstallAsMain->setChecked(true);
      wizard->chkInstallAsREST->setChecked(true);
      AdvanceWizard(*wizard);
    });
    form->acCertificateTools->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!ca_file.isEmpty());
    QCOMPARE(ui.confirmations.size(), 1);
    QCOMPARE(recorder.Of(kRequestSetServerOptions).size(), std::size_t{1});
    QCOMPARE(recorder.Of(kRequestRestartServer).size(), std::size_t{1});
    QVERIFY(!state.LoggedIn);

    // From now on the console speaks TLS and trusts nothing but the wizard's authority.
    const bool use_ssl = g_UseSSL;
    const bool verify_peer = g_SSLVerifyPeer;
    const auto restore = qScopeGuard([&] {
      g_UseSSL = use_ssl;
      g_SSLVerifyPeer = verify_peer;
      unsetenv("SSL_CERT_FILE");
      unsetenv("SSL_CERT_DIR");
    });
    g_UseSSL = true;
    g_SSLVerifyPeer = true;
    setenv("SSL_CERT_FILE", ca_file.toLocal8Bit().constData(), 1);
    setenv("SSL_CERT_DIR", home_.filePath("no-certificates").toLocal8Bit().constData(), 1);
    const bool back = QTest::qWaitFor([&] { return LogIn(*form, state); }, 60'000);
    QVERIFY2(back, qPrintable(ui.warnings.join('\n')));
    form->Session().ForceDisconnect();
    const std::string ca = ca_file.toStdString();
    QVERIFY(QTest::qWaitFor([&] { return CurlRest(ca) == 0; }, 60'000));
  }
};

KX_QTEST(ServerCommandsE2ETest);

}  // namespace kx

#include "server_commands_e2e_test.moc"
