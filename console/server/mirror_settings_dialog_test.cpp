// The mirror settings dialog against the built kx_server: the settings fetched, edited and stored
// the way the main window's command does it, then read back from the server's kxserver.ini and
// by a second session; the enabling rule; Cancel; ports held to their range; the dialog before
// any fetch.

#include "console/server/mirror_settings_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "console/server/number_box.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/base/ini_file.h"
#include "core/client/protocol_client.h"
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
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

// A console logged in as wendy, a server administrator beside the built-in one.
struct MirrorSettingsConsole {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  test::RequestRecorder recorder{client};

  bool LogIn(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    return state.LoggedIn;
  }
  void Request(std::uint32_t code, const std::string& data = {}) {
    TCSDataPacket packet;
    packet.dwRequestType = code;
    if (!data.empty()) packet.SetData(data);
    client.SendDataPacket(packet);
    client.GetServerResponse();
  }
  // The main window's exchange around the dialog: fetch, show, and store after OK.
  bool Command() {
    Request(kRequestGetMirrorSettings);
    if (!ShowMirrorSettings(nullptr, client)) return false;
    TMirrorSettings settings;
    settings.MirrorRole = state.MirrorRole;
    settings.PrincipalAddress = state.PrincipalAddress.toStdString();
    settings.PrincipalPort = state.PrincipalPort;
    settings.MirrorAddress = state.MirrorAddress.toStdString();
    settings.MirrorPort = state.MirrorPort;
    Request(kRequestSetMirrorSettings, MirrorSettingsJSON(settings));
    return true;
  }
};

TfrmMirrorSettings* AsDialog(QWidget* modal) { return qobject_cast<TfrmMirrorSettings*>(modal); }

// Types into a box as a user would, replacing what it shows.
void Type(QWidget* field, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(field)) {
    edit->clear();
  } else if (auto* box = qobject_cast<QAbstractSpinBox*>(field)) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
  }
  QTest::keyClicks(field, text);
}

}  // namespace

class MirrorSettingsDialogTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;

  // A second session's view of the settings: the fetch answer's members.
  TMirrorSettings FetchedByOther() {
    ProtocolClient other(std::chrono::seconds(30));
    other.Connect("127.0.0.1", server_->Port());
    other.ExchangeKeys();
    const TCSDataPacket login = other.Request(
        MakePacket(kRequestServerManagerLogin, "{}", "admin", std::string(Deployment().initial_admin_password)));
    if (login.dwResult != kStatusOK) throw Exception(login.GetText());
    const TCSDataPacket answer = other.Request(MakePacket(kRequestGetMirrorSettings));
    if (answer.dwResult != kStatusOK) throw Exception(answer.GetText());
    // The codec insists on every member as a string.
    return ParseMirrorSettings(answer.GetData());
  }
  std::optional<std::string> Stored(const char* key) {
    return IniFile::Load(server_->Home() / "kxserver.ini").Get("Mirror", key);
  }

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() { server_.reset(); }

  // Opened before any answer: the server's default ports, no addresses, and the role's rule.
  void BeforeAFetchThePortsAreTheDefaults() {
    ConsoleState state;
    TfrmMirrorSettings dialog(state);
    QCOMPARE(dialog.cbMirrorStatus->currentText(), QString("No mirroring"));
    QCOMPARE(dialog.sePrincipalPort->text(), QString("25016"));
    QCOMPARE(dialog.seMirrorPort->text(), QString("25016"));
    QVERIFY(dialog.edtPrincipalAddress->text().isEmpty() && dialog.edtMirrorAddress->text().isEmpty());
    QVERIFY(!dialog.edtPrincipalAddress->isEnabled());
    QVERIFY(!dialog.lblMirror->isEnabled());
  }

  // Each row edits the fetched settings and confirms: the request carries the five members as
  // strings in their order, the server's kxserver.ini holds them, and a second session reads
  // them back. "No mirroring" disables the addresses but keeps and sends them; ports typed out of
  // range are held to 1024-65535.
  void StoredSettingsReachTheServer_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("principal_port");
    QTest::addColumn<QString>("mirror");
    QTest::addColumn<QString>("mirror_port");
    QTest::addColumn<bool>("addresses_enabled");
    QTest::addColumn<int>("stored_principal_port");
    QTest::addColumn<int>("stored_mirror_port");
    QTest::newRow("principal") << 1 << "principal.example.org"
                               << "26001"
                               << "127.0.0.1" << QString::number(test::FreeLoopbackPort()) << true << 26001 << -1;
    QTest::newRow("none, ports out of range") << 0 << "10.1.2.3"
                                              << "80"
                                              << "mirror.example.org"
                                              << "99999" << false << 1024 << 65535;
  }
  void StoredSettingsReachTheServer() {
    QFETCH(int, role);
    QFETCH(QString, principal);
    QFETCH(QString, principal_port);
    QFETCH(QString, mirror);
    QFETCH(QString, mirror_port);
    QFETCH(bool, addresses_enabled);
    QFETCH(int, stored_principal_port);
    QFETCH(int, stored_mirror_port);
    if (stored_mirror_port < 0) stored_mirror_port = mirror_port.toInt();
    MirrorSettingsConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    test::UiRecorder ui;
    test::ModalDriver driver;
    bool enabled = !addresses_enabled;
    bool labels_enabled = !addresses_enabled;
    driver.OnNextModal([&](QWidget* modal) {
      TfrmMirrorSettings* dialog = AsDialog(modal);
      // The fields are typed while enabled; the role is chosen last.
      dialog->cbMirrorStatus->setCurrentIndex(1);
      Type(dialog->edtPrincipalAddress, principal);
      Type(dialog->sePrincipalPort, principal_port);
      Type(dialog->edtMirrorAddress, mirror);
      Type(dialog->seMirrorPort, mirror_port);
      dialog->cbMirrorStatus->setCurrentIndex(role);
      enabled = dialog->edtPrincipalAddress->isEnabled() && dialog->sePrincipalPort->isEnabled() &&
                dialog->edtMirrorAddress->isEnabled() && dialog->seMirrorPort->isEnabled();
      labels_enabled = dialog->lblPrincipal->isEnabled() && dialog->lblMirror->isEnabled();
      dialog->OkButton()->click();
    });
    QVERIFY(console.Command());
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(enabled, addresses_enabled);
    QCOMPARE(labels_enabled, addresses_enabled);

    const auto sent = console.recorder.Of(kRequestSetMirrorSettings);
    QCOMPARE(sent.size(), std::size_t{1});
    const std::string expected = "{\"mirror_role\":\"" + std::to_string(role) + "\",\"principal_address\":\"" +
                                 principal.toStdString() + "\",\"principal_port\":\"" +
                                 std::to_string(stored_principal_port) + "\",\"mirror_address\":\"" +
                                 mirror.toStdString() + "\",\"mirror_port\":\"" + std::to_string(stored_mirror_port) +
                                 "\"}";
    QCOMPARE(sent.front().data, expected);
    QVERIFY(sent.front().text.empty() && sent.front().data2.empty());

    QCOMPARE(Stored("MirrorRole"), std::optional<std::string>(std::to_string(role)));
    QCOMPARE(Stored("PrincipalAddress"), std::optional<std::string>(principal.toStdString()));
    QCOMPARE(Stored("PrincipalPort"), std::optional<std::string>(std::to_string(stored_principal_port)));
    QCOMPARE(Stored("MirrorAddress"), std::optional<std::string>(mirror.toStdString()));
    QCOMPARE(Stored("MirrorPort"), std::optional<std::string>(std::to_string(stored_mirror_port)));
    const TMirrorSettings fetched = FetchedByOther();
    QCOMPARE(fetched.MirrorRole, role);
    QCOMPARE(fetched.PrincipalAddress, principal.toStdString());
    QCOMPARE(fetched.PrincipalPort, stored_principal_port);
    QCOMPARE(fetched.MirrorAddress, mirror.toStdString());
    QCOMPARE(fetched.MirrorPort, stored_mirror_port);
    // The store's answer refilled the console's copy.
    QCOMPARE(console.state.MirrorRole, role);
    QCOMPARE(console.state.PrincipalPort, stored_principal_port);
    console.client.ForceDisconnect();
  }

  // Cancel after edits: nothing sent, the console's copy as fetched.
  void CancelSendsNothing() {
    MirrorSettingsConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    test::ModalDriver driver;
    QString status_shown;
    driver.OnNextModal([&](QWidget* modal) {
      TfrmMirrorSettings* dialog = AsDialog(modal);
      status_shown = dialog->memStatus->toPlainText();
      dialog->cbMirrorStatus->setCurrentIndex(2);
      Type(dialog->edtPrincipalAddress, "changed.example.org");
      dialog->CancelButton()->click();
    });
    QVERIFY(!console.Command());
    QVERIFY(driver.Done());
    QCOMPARE(status_shown, console.state.MirrorStatus);
    QCOMPARE(console.recorder.Of(kRequestGetMirrorSettings).size(), std::size_t{1});
    QVERIFY(console.recorder.Of(kRequestSetMirrorSettings).empty());
    QCOMPARE(console.state.MirrorRole, FetchedByOther().MirrorRole);
    QVERIFY(console.state.PrincipalAddress != "changed.example.org");
    console.client.ForceDisconnect();
  }
};

KX_QTEST(MirrorSettingsDialogTest);

}  // namespace kx

#include "mirror_settings_dialog_test.moc"
