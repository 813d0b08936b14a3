// The client security policies through the main window's command, against the built kx_server:
// the policy fetched under the console user's token, three policies edited in the dialog, the
// upload stored in the server's home and handed to a client under the client's own token; on a
// mirror the dialog only shows the policy and nothing is sent.

#include <QAction>
#include <QComboBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "console/app/console_dialogs.h"
#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/server/bounded_spin_edit.h"
#include "console/server/local_policy_dialog.h"
#include "console/server/policy_editor.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/toggle_switch.h"
#include "core/base/stream.h"
#include "core/client/protocol_client.h"
#include "core/model/local_policy.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

void SeedUsers(TKVLServerSettingsStorage& storage) {
  test::AddOneUserPerRole(storage);
  test::AddPasswordUser(storage, "ann", SecureString("ann-secret"));
}

// The console's main window with the dialog in place, logged in as wendy, a server administrator.
struct LocalPolicyConsole {
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<test::RequestRecorder> recorder;

  LocalPolicyConsole(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    RegisterLocalPolicyDialog(form->Dialogs);
    form->show();
    QString password = "wendy-secret";
    form->OnProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
    recorder = std::make_unique<test::RequestRecorder>(form->Session());
  }
};

int PolicyRowOf(const TfrmLocalPolicy& dialog, const QString& caption) {
  for (int row = 0; row < dialog.ListView->rowCount(); ++row) {
    if (dialog.ListView->item(row, 0)->text() == caption) return row;
  }
  return -1;
}

// Selects the group's node and opens the policy's editor, which edit changes before its OK.
void EditPolicy(TfrmLocalPolicy& dialog, const QString& group, const QString& caption,
                const std::function<void(TfrmPolicyEditor&)>& edit) {
  const QList<QTreeWidgetItem*> nodes = dialog.TreeView->findItems(group, Qt::MatchExactly | Qt::MatchRecursive);
  if (nodes.size() != 1) return;
  dialog.TreeView->setCurrentItem(nodes.front());
  test::ModalDriver driver;
  driver.OnNextModal([&](QWidget* modal) {
    auto* editor = qobject_cast<TfrmPolicyEditor*>(modal);
    edit(*editor);
    editor->OkButton()->click();
  });
  dialog.OpenRow(PolicyRowOf(dialog, caption));
}

std::unique_ptr<TPolicyContainer> PolicyFrom(const std::string& bytes) {
  auto policy = std::make_unique<TPolicyContainer>();
  MemoryStream stream{std::string_view(bytes)};
  policy->LoadFromStream(stream);
  return policy;
}

}  // namespace

class LocalPolicyE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

  QString Settings() const { return home_.filePath("user.ini"); }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    LoadTranslatedStrings();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), SeedUsers);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }

  // Fetched under the console user's token, edited, sent back: the server's file holds the edits
  // under the server's own token, and a client fetching the policy under its token gets them.
  void EditsReachTheServerAndItsClients() {
    test::UiRecorder ui;
    LocalPolicyConsole console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.form->acLocalPolicy->isEnabled());
    test::ModalDriver driver;
    bool enforced_before = true;
    driver.OnNextModal([&enforced_before](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmLocalPolicy*>(modal);
      // A new server's policy is not enforced; the administrator turns it on.
      enforced_before = dialog->chkActive->isChecked();
      dialog->chkActive->click();
      EditPolicy(*dialog, "Password Policy", "Maximum password age",
                 [](TfrmPolicyEditor& editor) { editor.seValue->setValue(90); });
      EditPolicy(*dialog, "Allowed Storage Policy", "USB Removeable Devices",
                 [](TfrmPolicyEditor& editor) { editor.rbEnabled->click(); });
      EditPolicy(*dialog, "Program Options", "Default expiration period for passwords",
                 [](TfrmPolicyEditor& editor) { editor.cbByte->setCurrentIndex(editor.cbByte->findText("1 Month")); });
      dialog->OkButton()->click();
    });
    console.form->acLocalPolicy->trigger();
    QVERIFY(driver.Done());
    QVERIFY(!enforced_before);
    QCOMPARE(ui.warnings, QStringList());

    const std::vector<test::RecordedRequest> fetched = console.recorder->Of(kRequestGetLocalPolicy2);
    QCOMPARE(fetched.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(fetched.front().text), QStringLiteral("S-1-22-1-%1").arg(::getuid()));
    QCOMPARE(console.recorder->Of(kRequestSetLocalPolicy).size(), std::size_t{1});

    std::ifstream file(server_->Home() / "Data" / "default.localpolicy", std::ios::binary);
    QVERIFY(file.good());
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::unique_ptr<TPolicyContainer> saved = PolicyFrom(stored);
    QCOMPARE(saved->MasterPassword.MaxAge, 90);
    QVERIFY(saved->AllowedLocations.USB);
    QCOMPARE(saved->OptionsPolicy.Expiration, 5);
    QVERIFY(saved->Active);
    QVERIFY(saved->Token != fetched.front().text);

    ProtocolClient client(std::chrono::seconds(30));
    client.Connect("127.0.0.1", server_->Port());
    client.ExchangeKeys();
    QCOMPARE(client.Request(MakePacket(kRequestClientLogin, "{}", "ann", "ann-secret")).dwResult, kStatusOK);
    const TCSDataPacket answer = client.Request(MakePacket(kRequestGetLocalPolicy, "ann-machine-token"));
    QCOMPARE(answer.dwResult, kStatusOK);
    const std::unique_ptr<TPolicyContainer> handed = PolicyFrom(answer.GetData());
    QCOMPARE(handed->Token, std::string("ann-machine-token"));
    QCOMPARE(handed->MasterPassword.MaxAge, 90);
    QVERIFY(handed->AllowedLocations.USB);
    QCOMPARE(handed->OptionsPolicy.Expiration, 5);
    QVERIFY(handed->Active);
  }

  // A mirror takes no policy: the dialog is view-only and its OK sends nothing.
  void OnAMirrorNothingIsSent() {
    test::ServerProcess mirror(test::ServerProgram());
    test::SeedSettingsFile(mirror.Home(), SeedUsers);
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror.Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort="
          << test::FreeLoopbackPort() << "\r\n";
    }
    QVERIFY2(mirror.Start(), mirror.Output().c_str());
    test::UiRecorder ui;
    LocalPolicyConsole console(Settings(), mirror.Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.MirrorRole, 2);
    test::ModalDriver driver;
    QString title;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmLocalPolicy*>(modal);
      title = dialog->windowTitle();
      dialog->OkButton()->click();
    });
    console.form->acLocalPolicy->trigger();
    QVERIFY(driver.Done());
    QVERIFY(title.endsWith(" - [Read-Only]"));
    QCOMPARE(console.recorder->Of(kRequestGetLocalPolicy2).size(), std::size_t{1});
    QVERIFY(console.recorder->Of(kRequestSetLocalPolicy).empty());
    QCOMPARE(ui.warnings, QStringList());
  }
};

KX_QTEST(LocalPolicyE2ETest);

}  // namespace kx

#include "local_policy_e2e_test.moc"
