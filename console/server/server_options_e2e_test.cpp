// The server options dialog reached through the main window's "Server settings" against the
// built kx_server: one field changed per page is stored (kxserver.ini and a second session's
// fetch), an unusable storage folder is refused with the old one kept, the secrets come back as
// placeholders and stay stored, a mirror sends nothing, a tenant deleted in the dialog is gone on the server,
// and tenants signed in through the identity platform's stand-in are added and updated there.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <fstream>
#include <functional>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/server/number_box.h"
#include "console/server/server_options_dialog.h"
#include "console/session/console_state.h"
#include "console/session/server_options.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/ini_file.h"
#include "core/model/settings_storage.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"
#include "tests/support/login_users.h"
#include "tests/support/scripted_sign_in_form.h"
#include "tests/support/server_process.h"

namespace kx {

class ServerOptionsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;

  std::unique_ptr<MainForm> Window(ConsoleState& state) {
    auto form = std::make_unique<MainForm>(state, home_.filePath("user.ini"));
    RegisterServerOptionsDialog(form->Dialogs);
    form->show();
    QString password = "wendy-secret";
    form->OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "wendy", password);
    form->UpdateActions();
    return form;
  }
  // The options (and the tenant ids, when asked) a session of its own fetches at its log-in.
  ServerOptionsCopy Fetched(ConsoleState& state, std::vector<std::string>* tenants = nullptr) {
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "wendy", password);
    ServerOptionsCopy options = state.Options;
    if (tenants != nullptr) {
      for (const TAzureTenant& tenant : state.AzureTenants) tenants->push_back(tenant.TenantId);
    }
    client.ForceDisconnect();
    return options;
  }
  // "Server settings" with the dialog driven by act.
  void Settings(MainForm& form, const std::function<void(TfrmServerOptions&)>& act) {
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmServerOptions*>(modal);
      act(*dialog);
      dialog->OkButton()->click();
    });
    QVERIFY(form.acServerOptions->isEnabled());
    form.acServerOptions->trigger();
    QVERIFY(driver.Done());
  }
  // The server options dialog opened from the main window, act run on it, closed with Cancel
  // (which undoes no tenant change).
  void OptionsThenCancel(MainForm& form, const std::function<void(TfrmServerOptions&)>& act) {
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmServerOptions*>(modal);
      act(*dialog);
      dialog->CancelButton()->click();
    });
    form.acServerOptions->trigger();
    QVERIFY(driver.Done());
  }
  // The tenant rows (organization and tenant id) of the dialog.
  static QStringList TenantRows(const TfrmServerOptions& d) {
    QStringList rows;
    for (int i = 0; i < d.lvAzureTenants->topLevelItemCount(); ++i) {
      rows << d.lvAzureTenants->topLevelItem(i)->text(0) + "|" + d.lvAzureTenants->topLevelItem(i)->text(1);
    }
    return rows;
  }
  std::optional<std::string> Ini(const char* key) {
    return IniFile::Load(server_->Home() / "kxserver.ini").Get("Settings", key);
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    std::ofstream(server_->Home() / "kxserver.ini", std::ios::trunc)
        << "[Settings]\r\nPortNumber=" << server_->Port() << "\r\nIPv=1\r\nPortREST=" << test::FreeLoopbackPort()
        << "\r\n";
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& storage) {
      test::AddOneUserPerRole(storage);
      storage.SMTPSettings.SMTPServer = "mail.example.org";
      storage.SMTPSettings.SMTPAccount = "mailer";
      storage.SMTPSettings.SMTPPassword = SecureString("stored mail secret");
      storage.SMTPSettings.AuthenticationType = 1;
      for (const char* id : {"11111111-aaaa", "22222222-bbbb"}) {
        TAzureTenant& tenant = storage.AzureTenants.Add();
        tenant.TenantId = id;
        tenant.ClientId = "app-1";
        tenant.DisplayName = std::string("Tenant ") + id;
      }
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    g_AppDataFolder.clear();
  }

  // One field per page, OK: one options request, no restart question, and the server holds the
  // values: in its kxserver.ini, and in what a second session fetches.
  void OneFieldPerPageIsStored() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    QCOMPARE(state.Options.SMTPPassword, std::string("********"));
    test::RequestRecorder recorder(form->Session());
    Settings(*form, [](TfrmServerOptions& d) {
      d.chkKeepAlive->setChecked(true);
      d.seKeepAliveTime->setValue(5);
      d.seKeepAliveInterval->setValue(10);
      d.rbDisconnectAllow->setChecked(true);
      d.seMaxLogSize->setValue(4321);
      d.seBackupHours->setValue(12);
      d.seLockEntryTimeout->setValue(7);
      d.edtSenderName->setText("Password Server");
      d.chkTwoFactorTokenExpiry->setChecked(true);  // two-factor is off: not written
      d.cbADSyncAction->setCurrentIndex(1);
      d.cbAzureSyncAction->setCurrentIndex(2);
    });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.confirmations, QStringList());
    QCOMPARE(recorder.Of(kRequestSetServerOptions).size(), std::size_t{1});
    QVERIFY(recorder.Of(kRequestRestartServer).empty());
    QCOMPARE(Ini("KeepAlive"), std::optional<std::string>("1"));
    QCOMPARE(Ini("KeepAliveTime"), std::optional<std::string>("300000"));
    QCOMPARE(Ini("KeepAliveInterval"), std::optional<std::string>("10000"));
    QCOMPARE(Ini("DisconnectMode"), std::optional<std::string>("2"));
    QCOMPARE(Ini("MaxLogSize"), std::optional<std::string>("4321"));
    QCOMPARE(Ini("BackupHours"), std::optional<std::string>("12"));

    // The second log-in as the same user from the same address ends the first session.
    const std::string sent = GenerateServerOptions(state.Options);
    const int token_expiry = state.Options.TwoFactorTokenExpiry;
    form->Session().ForceDisconnect();
    ConsoleState second;
    const ServerOptionsCopy fetched = Fetched(second);
    QCOMPARE(fetched.LockEntryTimeout, 7);
    QCOMPARE(fetched.SenderName, std::string("Password Server"));
    QCOMPARE(fetched.ADSyncAction, 1);
    QCOMPARE(fetched.AzureSyncAction, 2);
    QCOMPARE(fetched.TwoFactorTokenExpiry, token_expiry);
    // Everything else came back as it went, the secrets as placeholders.
    QCOMPARE(GenerateServerOptions(fetched), sent);
    QCOMPARE(fetched.SMTPPassword, std::string("********"));
  }

  // A port change asks for the restart; No sends none, and the new port is stored.
  void APortChangeAsksForTheRestart() {
    test::UiRecorder ui;
    ui.confirm_answers = {false};
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    test::RequestRecorder recorder(form->Session());
    const int other_port = test::FreeLoopbackPort();
    Settings(*form, [&](TfrmServerOptions& d) { d.sePort->setValue(other_port); });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(ui.confirmations.size(), 1);
    QVERIFY(recorder.Of(kRequestRestartServer).empty());
    QCOMPARE(Ini("PortNumber"), std::optional<std::string>(std::to_string(other_port)));
    // Back to the port the server listens on, for the next start.
    Settings(*form, [&](TfrmServerOptions& d) { d.sePort->setValue(server_->Port()); });
    QCOMPARE(Ini("PortNumber"), std::optional<std::string>(std::to_string(server_->Port())));
    form->Session().ForceDisconnect();
  }

  // A storage folder the server cannot use: its refusal is shown, nothing changed on the server,
  // and the console's copy holds the server's values again.
  void AnUnusableStorageFolderIsRefused() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    const std::string old_folder = state.Options.StorageDir;
    const std::optional<std::string> old_size = Ini("MaxLogSize");
    Settings(*form, [](TfrmServerOptions& d) {
      d.edtStorageFolder->setText("/proc/kx-no-such-folder");
      d.seMaxLogSize->setValue(9999);
    });
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY2(ui.warnings.front().contains("/proc/kx-no-such-folder"), qPrintable(ui.warnings.front()));
    QCOMPARE(state.Options.StorageDir, old_folder);
    QVERIFY(state.Options.MaxLogSize != 9999);
    QCOMPARE(Ini("MaxLogSize"), old_size);
    QVERIFY(state.LoggedIn);
    form->Session().ForceDisconnect();
  }

  // Connected to a mirror the dialog is view-only: OK sends nothing.
  void AMirrorSendsNothing() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    state.MirrorRole = 2;
    test::RequestRecorder recorder(form->Session());
    bool read_only = false;
    Settings(*form, [&](TfrmServerOptions& d) {
      read_only = d.ReadOnly() && d.windowTitle().endsWith(" - [Read-Only]") && d.edtStorageFolder->isReadOnly() &&
                  !d.btnNewTenant->isEnabled() && !d.btnUpdateTenant->isEnabled();
    });
    QVERIFY(read_only);
    QVERIFY(recorder.Of(kRequestSetServerOptions).empty());
    QCOMPARE(ui.confirmations, QStringList());
    form->Session().ForceDisconnect();
  }

  // Delete: the question, then the tenant is gone on the server and from the list.
  void ADeletedTenantIsGoneOnTheServer() {
    test::UiRecorder ui;
    ui.confirm_answers = {true};
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    QCOMPARE(int(state.AzureTenants.Count()), 2);
    test::RequestRecorder recorder(form->Session());
    int rows_after = -1;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* d = qobject_cast<TfrmServerOptions*>(modal);
      d->lvAzureTenants->setCurrentItem(d->lvAzureTenants->topLevelItem(0));
      d->btnDeleteTenant->click();
      rows_after = d->lvAzureTenants->topLevelItemCount();
      d->CancelButton()->click();
    });
    form->acServerOptions->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.confirmations, QStringList{"Do you really want to delete the selected items?"});
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(rows_after, 1);
    QCOMPARE(recorder.Of(kRequestDeleteTenant).size(), std::size_t{1});
    // Cancel does not undo it: the next session lists one tenant.
    form->Session().ForceDisconnect();
    ConsoleState second;
    std::vector<std::string> tenants;
    Fetched(second, &tenants);
    QCOMPARE(tenants, std::vector<std::string>{"22222222-bbbb"});
  }

  // "New..." signs in (the window once), adds the organization's tenant on the server with the
  // peer's tokens; "Update..." of it later in the session refreshes with the tokens the console
  // kept (the server's placeholders never reach the peer) and needs no window; "Update..." of a
  // tenant the sign-in does not lead to sends nothing; a cancelled "New..." sends nothing either.
  void TenantsSignInThroughTheIdentityPlatform() {
    test::UiRecorder ui;
    test::GraphPeer peer;
    peer.Start();
    const std::string organization = "33333333-3333-4333-8333-333333333333";
    const auto routes = [&](const std::string& org_id) {
      peer.SetRoutes({{"POST", "/common/oauth2/v2.0/token", 200,
                       R"({"access_token":"peer-access","refresh_token":"peer-refresh"})"},
                      {"GET", "/v1.0/organization", 200,
                       R"({"value":[{"id":")" + org_id + R"(","displayName":"Contoso Ltd"}]})"}});
    };
    routes(organization);
    AzureSignInSettings settings;
    settings.ClientId = "console-app";
    settings.Endpoints.IdentityRoot = peer.Root();
    settings.Endpoints.GraphRoot = peer.Root();
    settings.Endpoints.CAFile = peer.CaFile().string();
    test::SignInScript script;
    script.steps = {{peer.Root() + "/common/oauth2/nativeclient?code=c-1&state={state}"}};

    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(state.LoggedIn);
    test::RequestRecorder recorder(form->Session());
    QStringList rows;
    OptionsThenCancel(*form, [&](TfrmServerOptions& d) {
      d.SignInSettings = settings;
      d.SignInForms = test::ScriptedSignInForm::Factory(script);
      QVERIFY(d.btnNewTenant->isEnabled());
      d.btnNewTenant->click();
      rows = TenantRows(d);
    });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(script.forms_made, 1);
    QVERIFY(script.navigated.front().starts_with(peer.Root() +
                                                 "/organizations/oauth2/v2.0/authorize?client_id=console-app&"));
    QVERIFY(rows.contains(QString::fromStdString("Contoso Ltd|" + organization)));
    QCOMPARE(recorder.Of(kRequestModifyTenant).size(), std::size_t{1});
    const TAzureTenant* added = state.AzureTenants.FindByTenantId(organization);
    QVERIFY(added != nullptr);
    QVERIFY(added->LastAccessed > 1);
    QVERIFY(state.AzureTenants.FindByTenantId("organizations") == nullptr);
    // The console fetches the server's documents again: the tenant is listed, with placeholders
    // in place of its tokens.
    {
      TCSDataPacket packet;
      packet.dwRequestType = kRequestGetServerConfig;
      form->Session().SendDataPacket(packet);
      form->Session().GetServerResponse();
    }
    added = state.AzureTenants.FindByTenantId(organization);
    QVERIFY(added != nullptr);
    QCOMPARE(added->RefreshToken, std::string("********"));

    // Update of the same tenant: the refresh token the console kept, no window.
    peer.ClearRequests();
    recorder.Clear();
    script.forms_made = 0;
    OptionsThenCancel(*form, [&](TfrmServerOptions& d) {
      d.SignInSettings = settings;
      d.SignInForms = test::ScriptedSignInForm::Factory(script);
      const QList<QTreeWidgetItem*> found = d.lvAzureTenants->findItems(QString::fromStdString(organization),
                                                                        Qt::MatchExactly, 1);
      QCOMPARE(found.size(), 1);
      d.lvAzureTenants->setCurrentItem(found.front());
      QVERIFY(d.btnUpdateTenant->isEnabled());
      d.btnUpdateTenant->click();
    });
    QCOMPARE(script.forms_made, 0);
    QCOMPARE(recorder.Of(kRequestModifyTenant).size(), std::size_t{1});
    bool refreshed_with_kept_token = false;
    for (const auto& request : peer.Requests()) {
      QVERIFY(request.body.find("%2A%2A%2A%2A") == std::string::npos);
      refreshed_with_kept_token = refreshed_with_kept_token ||
                                  request.body.find("refresh_token=peer-refresh") != std::string::npos;
    }
    QVERIFY(refreshed_with_kept_token);

    // Update of a tenant whose sign-in leads to another organization: nothing sent. A cancelled
    // New: nothing sent, and the provisional tenant goes with the dialog.
    recorder.Clear();
    script.forms_made = 0;
    routes("44444444-4444-4444-8444-444444444444");
    test::SignInScript cancelled;
    OptionsThenCancel(*form, [&](TfrmServerOptions& d) {
      d.SignInSettings = settings;
      d.SignInForms = test::ScriptedSignInForm::Factory(script);
      const QList<QTreeWidgetItem*> found = d.lvAzureTenants->findItems("22222222-bbbb", Qt::MatchExactly, 1);
      QCOMPARE(found.size(), 1);
      d.lvAzureTenants->setCurrentItem(found.front());
      d.btnUpdateTenant->click();
    });
    OptionsThenCancel(*form, [&](TfrmServerOptions& d) {
      d.SignInSettings = settings;
      d.SignInForms = test::ScriptedSignInForm::Factory(cancelled);
      d.btnNewTenant->click();
    });
    QCOMPARE(script.forms_made, 1);
    QCOMPARE(cancelled.forms_made, 1);
    QVERIFY(recorder.Of(kRequestModifyTenant).empty());
    QVERIFY(state.AzureTenants.FindByTenantId("organizations") == nullptr);
    QCOMPARE(ui.warnings, QStringList());
    form->Session().ForceDisconnect();
    // Cancel undid nothing: another session lists the tenant.
    ConsoleState second;
    std::vector<std::string> tenants;
    Fetched(second, &tenants);
    QVERIFY(std::find(tenants.begin(), tenants.end(), organization) != tenants.end());
  }

  // Last, as it stops the server: every save above sent the mail password back as the
  // placeholder, and the server still holds the secret it was given.
  void TheStoredSecretStays() {
    QCOMPARE(server_->Stop(), 0);
    TKVLServerSettingsStorage settings;
    QVERIFY(settings.LoadFromFile(server_->Home() / "Data" / "kvl_srv.cfg"));
    QCOMPARE(std::string(settings.SMTPSettings.SMTPPassword.view()), std::string("stored mail secret"));
    QCOMPARE(settings.SMTPSettings.SenderName, std::string("Password Server"));
    // The tenant the sign-in added holds the identity platform's tokens.
    const TAzureTenant* tenant = settings.AzureTenants.FindByTenantId("33333333-3333-4333-8333-333333333333");
    QVERIFY(tenant != nullptr);
    QCOMPARE(tenant->RefreshToken, std::string("peer-refresh"));
    QCOMPARE(tenant->DisplayName, std::string("Contoso Ltd"));
  }
};

KX_QTEST(ServerOptionsE2ETest);

}  // namespace kx

#include "server_options_e2e_test.moc"
