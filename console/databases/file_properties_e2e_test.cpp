// The database properties dialog against the built kx_server: the edited switches handed back on
// the object the cache holds, a database deleted meanwhile, the read-only dialog of a mirror and
// the disconnection of connected users. A second session (the built-in administrator's protocol
// client) changes the server behind the console's back; a client session stands for a user who
// has the database open.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/base/console_utilities.h"
#include "console/databases/file_properties.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/model/user.h"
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

const QString kGone = "Could not access the file object.";

std::string InitialAdminPassword() { return std::string(Deployment().initial_admin_password); }

// A console logged in as wendy, a server administrator beside the built-in one.
struct PropertiesConsole {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  test::RequestRecorder recorder{client};

  bool LogIn(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    return state.LoggedIn;
  }
  // The database of that name as the refreshed list holds it.
  std::shared_ptr<TKVLFileObject> Listed(const std::string& name) {
    client.SendRefresh(0);
    return state.Databases.SharedOf(state.Databases.FindByName(name));
  }
};

TfrmFileProps* AsDialog(QWidget* modal) { return qobject_cast<TfrmFileProps*>(modal); }

}  // namespace

class FilePropertiesE2ETest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<ProtocolClient> other_;

  TCSDataPacket Ok(ProtocolClient& client, std::uint32_t code, const std::string& text = {},
                   const std::string& data = {}, const std::string& data2 = {}) {
    TCSDataPacket answer = client.Request(MakePacket(code, text, data, data2));
    if (answer.dwResult != kStatusOK) {
      QTest::qFail(qPrintable(QString("request %1 refused: %2").arg(code, 0, 16).arg(answer.GetText().c_str())),
                   __FILE__, __LINE__);
    }
    return answer;
  }
  std::unique_ptr<ProtocolClient> Connected() {
    auto client = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    client->Connect("127.0.0.1", server_->Port());
    client->ExchangeKeys();
    return client;
  }

private slots:
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    other_ = Connected();
    Ok(*other_, kRequestServerManagerLogin, "{}", "admin", InitialAdminPassword());
  }
  void cleanupTestCase() {
    other_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // The switches edited, a refresh that replaced the cache's objects in between: OK hands back the
  // object the cache holds now, carrying both switches. Checking the logging asks first; No
  // leaves it unchecked.
  void OkHandsBackTheCurrentDatabaseWithTheEditedSwitches() {
    Ok(*other_, kRequestCreateDatabase, "Ledger");
    PropertiesConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    std::shared_ptr<TKVLFileObject> database = console.Listed("Ledger.kvbe");
    QVERIFY(database != nullptr);
    const std::shared_ptr<TKVLFileObject> opened = database;
    test::UiRecorder ui;
    ui.confirm_answers = {false, true};
    test::ModalDriver driver;
    bool checked_after_no = true;
    QString caption, size;
    driver.OnNextModal([&](QWidget* modal) {
      TfrmFileProps* dialog = AsDialog(modal);
      caption = dialog->windowTitle();
      size = dialog->lblSizeValue->text();
      // The refresh reloads the dialog from the server and keeps the caption of the first load.
      dialog->btnRefresh->click();
      QCOMPARE(dialog->windowTitle(), caption);
      dialog->chkLogAccess->click();
      checked_after_no = dialog->chkLogAccess->isChecked();
      dialog->chkLogAccess->click();
      dialog->chkReasonDelete->click();
      dialog->OkButton()->click();
    });
    QVERIFY(ShowFileProps(nullptr, console.client, database));
    QVERIFY(driver.Done());
    QCOMPARE(caption, QString("Ledger.kvbe Properties"));
    QCOMPARE(size, QString("%1 Bytes").arg(opened->Size));
    QVERIFY(!checked_after_no);
    QCOMPARE(ui.confirmations.size(), 2);
    QVERIFY(ui.confirmations.first().startsWith("Activating this feature"));
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(database != opened);
    QCOMPARE(database.get(), console.state.FindDatabaseByID(QString::fromStdString(opened->ID())));
    QVERIFY(database->LogAccess);
    QVERIFY(database->ReasonDelete);
    QCOMPARE(console.recorder.Of(kRequestGetDatabaseXML2).size(), std::size_t{1});
    console.client.ForceDisconnect();
  }

  // Deleted by the second session while the dialog is open: Refresh says so, OK stays disabled
  // and the dialog ends with False, the caller's object untouched.
  void ADatabaseDeletedMeanwhileDisablesOk() {
    Ok(*other_, kRequestCreateDatabase, "Scratch");
    PropertiesConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    std::shared_ptr<TKVLFileObject> database = console.Listed("Scratch.kvbe");
    QVERIFY(database != nullptr);
    const std::shared_ptr<TKVLFileObject> opened = database;
    test::UiRecorder ui;
    test::ModalDriver driver;
    bool ok_enabled = true;
    driver.OnNextModal([&](QWidget* modal) {
      TfrmFileProps* dialog = AsDialog(modal);
      Ok(*other_, kRequestDeleteDatabase, opened->ID());
      dialog->chkReasonDelete->click();
      dialog->btnRefresh->click();
      ok_enabled = dialog->OkButton()->isEnabled();
      dialog->OkButton()->click();  // disabled: nothing
      QVERIFY(dialog->isVisible());
      dialog->CancelButton()->click();
    });
    QVERIFY(!ShowFileProps(nullptr, console.client, database));
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList{kGone});
    QVERIFY(!ok_enabled);
    QCOMPARE(database, opened);
    QVERIFY(!database->ReasonDelete);
    console.client.ForceDisconnect();
  }

  // On a mirror the dialog only shows: OK changes nothing and returns False.
  void AMirrorShowsItReadOnly() {
    Ok(*other_, kRequestCreateDatabase, "Mirrored");
    PropertiesConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    std::shared_ptr<TKVLFileObject> database = console.Listed("Mirrored.kvbe");
    QVERIFY(database != nullptr);
    console.state.MirrorRole = 2;
    test::ModalDriver driver;
    QString caption;
    bool check_enabled = true;
    driver.OnNextModal([&](QWidget* modal) {
      TfrmFileProps* dialog = AsDialog(modal);
      caption = dialog->windowTitle();
      check_enabled = dialog->chkReasonDelete->isEnabled();
      dialog->OkButton()->click();
    });
    console.recorder.Clear();
    QVERIFY(!ShowFileProps(nullptr, console.client, database));
    QVERIFY(driver.Done());
    QCOMPARE(caption, QString("Mirrored.kvbe Properties - [Read-Only]"));
    QVERIFY(!check_enabled);
    QVERIFY(!database->ReasonDelete);
    QVERIFY(console.recorder.requests.empty());
    console.client.ForceDisconnect();
  }

  // Rows of ulla (a client session), the built-in administrator and the console's own user, all
  // selected: one disconnect, for ulla, whose session gets the notice and is closed.
  void DisconnectEndsOnlyOtherUsersSessions() {
    auto ulla = Connected();
    Ok(*ulla, kRequestClientLogin, "{}", "ulla", "ulla-secret");
    PropertiesConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    console.client.SendRefresh(2);
    const TKVLUserObject* ulla_user = console.state.Users.FindByName("ulla");
    QVERIFY(ulla_user != nullptr);
    QVERIFY(!console.state.FMyID.isEmpty());
    std::shared_ptr<TKVLFileObject> database = console.Listed("Ledger.kvbe");
    QVERIFY(database != nullptr);
    // The connected users as the server lists them.
    database->RWUsers.Lines = {ulla_user->ID() + "=2026-12-16 09:30:05",
                               std::string(kBuiltInAdministratorID) + "=2026-12-16 09:31:00",
                               console.state.FMyID.toStdString() + "=2026-12-16 09:32:00"};
    test::UiRecorder ui;
    TfrmFileProps dialog(console.client, *database);
    QCOMPARE(dialog.lvWriteBy->topLevelItemCount(), 3);
    dialog.lvWriteBy->selectAll();
    QVERIFY(dialog.btnDisconnect->isEnabled());
    console.recorder.Clear();
    dialog.btnDisconnect->click();
    QCOMPARE(ui.warnings, QStringList());
    const auto sent = console.recorder.Of(kRequestDisconnectUser);
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent.front().text, ulla_user->ID());
    TCSDataPacket notice;
    QCOMPARE(ulla->Read(notice), ProtocolClient::ReadResult::Packet);
    QCOMPARE(notice.dwRequestType & kRequestCodeMask, kRequestDisconnectUser);
    QVERIFY(ulla->WaitForClose(std::chrono::seconds(30)));
    QVERIFY(console.state.LoggedIn);

    // Only the built-in administrator's and the console's own rows selected: nothing to act on.
    dialog.lvWriteBy->clearSelection();
    for (int index = 0; index < dialog.lvWriteBy->topLevelItemCount(); ++index) {
      QTreeWidgetItem* row = dialog.lvWriteBy->topLevelItem(index);
      if (row->text(0) != "ulla") row->setSelected(true);
    }
    QVERIFY(!dialog.btnDisconnect->isEnabled());
    console.client.ForceDisconnect();
  }
};

KX_QTEST(FilePropertiesE2ETest);

}  // namespace kx

#include "file_properties_e2e_test.moc"
