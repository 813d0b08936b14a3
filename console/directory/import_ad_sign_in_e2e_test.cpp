// Signing in to a directory from the wizard beyond a typed account: as the console's user with
// Kerberos tickets (a throwaway realm and a slapd that takes SASL GSSAPI), the naming context the
// wizard offers from the root DSE of the configured server, and a mirror server, against which the
// wizard browses and searches and sends nothing.

#include <QtTest>
#include <fstream>
#include <memory>

#include "console/base/console_utilities.h"
#include "console/base/registry_ini.h"
#include "console/directory/directory_data_test.h"
#include "console/directory/directory_path.h"
#include "console/directory/import_ad_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/settings_storage.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/shared_kerberos_realm.h"

namespace kx {

// Tests the sign-in with Kerberos tickets and the suggested naming context. The realm is shared
// with other tests and the tickets are state outside the wizard, so each test begins signed out
// and gives its wizard a settings file of its own.
class ImportADCurrentUserE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Declared before slapd_, so the directory with the keytab is removed only after the server is
  // gone.
  test::TempDir keys_;
  std::unique_ptr<test::SlapdServer> slapd_;

  // The first page for "Sign in as current user"; the service is ldap/127.0.0.1.
  void FillLogin(TfrmImportAD& wizard, bool use_ssl) const {
    // The server address goes into the wizard's own settings file, so this has to happen before
    // Next is clicked.
    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_, use_ssl);
    wizard.chkUseSSLforLDAP->setChecked(use_ssl);
    wizard.chkScanDeleted->setChecked(false);
    wizard.cbConnection->setEditText(QString::fromStdString(test::kNC));
    wizard.rbCurrentUser->setChecked(true);
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    test::KerberosRealm& realm = test::TheKerberosRealm().realm;
    // The service key must exist before slapd starts, because slapd is given this keytab. The
    // principal names the host as the client addresses it, here 127.0.0.1.
    realm.AddService("ldap/127.0.0.1", keys_ / "ldap.keytab");
    slapd_ = std::make_unique<test::SlapdServer>(test::Data(),
                                                 test::SlapdKerberos{realm.Realm(), keys_ / "ldap.keytab"});
  }
  void cleanupTestCase() {
    // The realm outlives this class, so its tickets are dropped here and do not reach later tests.
    test::TheKerberosRealm().realm.SignOut();
    slapd_.reset();
    g_AppDataFolder.clear();
  }
  // Without this, the tickets from one test would still be there in the next, and the test without
  // tickets would sign in.
  void init() { test::TheKerberosRealm().realm.SignOut(); }

  void CurrentUserWithTicketsReachesTheExplorer_data() {
    QTest::addColumn<bool>("use_ssl");
    QTest::newRow("plain port, sealed by Kerberos") << false;
    QTest::newRow("ldaps") << true;
  }
  void CurrentUserWithTicketsReachesTheExplorer() {
    QFETCH(bool, use_ssl);
    test::TheKerberosRealm().realm.SignIn(test::kRealmUser, test::kRealmUserPassword);
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    // Set before the wizard is built, so that the wizard finds an administrator from the start.
    state.RoleServerAdmin = true;
    TfrmImportAD wizard(client, nullptr, home_.filePath("current_user.ini"));
    FillLogin(wizard, use_ssl);
    // The current user's tickets replace a typed password, so choosing that option must disable
    // the field.
    QVERIFY(!wizard.edtPassword->isEnabled());
    test::UiRecorder ui;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    // Checked before the page, so a failed sign-in shows the dialog's text in the test output and
    // not just a wrong page number.
    QCOMPARE(ui.task_dialogs, QStringList());
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    QTreeWidgetItem* root = wizard.vtDirectory->topLevelItem(0);
    QVERIFY(root != nullptr);
    // Below the suffix only a signed-in user reads anything: the OU proves the bind.
    bool staff = false;
    for (int i = 0; i < root->childCount(); ++i) staff = staff || root->child(i)->text(0) == "ou=Staff";
    QVERIFY(staff);
  }

  void CurrentUserWithoutTicketsStaysOnTheFirstPage() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    TfrmImportAD wizard(client, nullptr, home_.filePath("no_tickets.ini"));
    FillLogin(wizard, false);
    test::UiRecorder ui;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsLogin));
    // Exactly one dialog is expected, and the wizard stays on the first page so that the user can
    // choose another account.
    QCOMPARE(ui.task_dialogs, QStringList{"Error accessing Active Directory."});
  }

  // The configured server's root DSE, read without a bind, offers its naming context once.
  void NamingContextIsSuggestedFromTheRootDse_data() {
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    const QString nc = QString::fromStdString(test::kNC);
    // A new naming context goes to the end of the list and replaces the stored selection.
    QTest::newRow("added and selected") << QStringList{"OU=Old,DC=x"} << "directory" << QStringList{"OU=Old,DC=x", nc}
                                        << nc;
    // When the context is already listed, nothing is added and the stored selection stays, even
    // though it is a different entry.
    QTest::newRow("already listed") << QStringList{nc, "OU=Old,DC=x"} << "directory" << QStringList{nc, "OU=Old,DC=x"}
                                    << "OU=Old,DC=x";
    QTest::newRow("no server answers") << QStringList{"OU=Old,DC=x"} << "closed" << QStringList{"OU=Old,DC=x"}
                                       << "OU=Old,DC=x";
  }
  void NamingContextIsSuggestedFromTheRootDse() {
    QFETCH(QStringList, stored);
    QFETCH(QString, server);
    // The row's name is part of the file name, so no row sees the list that another one stored.
    const QString file = home_.filePath("suggest_%1.ini").arg(QTest::currentDataTag()).replace(' ', '_');
    {
      // The inner block ends this object before the wizard opens the same file.
      const RegistryIni ini(file);
      ini.write("ADs", "cbConnectionD", JoinDelimited(stored));
      ini.write("ADs", "cbConnection", QStringLiteral("OU=Old,DC=x"));
      // Any value other than "directory" gives a free port where nothing listens, so the
      // connection fails at once.
      ini.write(
          "Directory", "Server",
          QStringLiteral("127.0.0.1:%1").arg(server == "directory" ? slapd_->LdapsPort() : test::FreeLoopbackPort()));
      ini.write("Directory", "CAFile", QString::fromStdString(slapd_->Pki().ca_certificate.string()));
    }
    ConsoleState state;
    // The port stored above is the LDAPS one, so SSL has to be on before the wizard is built.
    state.Options.UseSSLforLDAP = true;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    // The suggestion is made during construction; the test clicks nothing before it reads the
    // list.
    TfrmImportAD wizard(client, nullptr, file);
    QStringList items;
    for (int i = 0; i < wizard.cbConnection->count(); ++i) items << wizard.cbConnection->itemText(i);
    QTEST(items, "items");
    QTEST(wizard.cbConnection->currentText(), "text");
  }
};

// Uses two servers: a slapd to browse and a kxserver process in the mirror role. It checks that an
// administrator can read the directory there but cannot start an import, and that directory calls
// do not block the GUI.
class ImportADMirrorE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::SlapdServer> slapd_;
  std::unique_ptr<test::ServerProcess> mirror_;

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    slapd_ = std::make_unique<test::SlapdServer>(test::Data());
    mirror_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(mirror_->Home(), [](TKVLServerSettingsStorage&) {});
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror_->Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort=" << test::FreeLoopbackPort()
          << "\r\n";
    }
    // The server's output becomes the failure message, since a process that did not start leaves
    // no other trace here.
    QVERIFY2(mirror_->Start(), mirror_->Output().c_str());
  }
  void cleanupTestCase() {
    mirror_.reset();
    slapd_.reset();
    g_AppDataFolder.clear();
  }

  // An administrator on a mirror browses and searches; Synchronize stays disabled, and the wizard
  // sends the server nothing.
  void OnAMirrorTheWizardBrowsesAndSendsNothing() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    client.ProcessLogin("127.0.0.1", QString::number(mirror_->Port()), "admin", password);
    QVERIFY(state.LoggedIn);
    // If the login has not brought the mirror role, it is requested explicitly. The value 2 is the
    // MirrorRole written to the ini file above.
    if (state.MirrorRole != 2) {
      TCSDataPacket packet = MakePacket(kRequestGetMirrorSettings);
      client.SendDataPacket(packet);
      client.GetServerResponse();
    }
    QCOMPARE(state.MirrorRole, 2);
    // The user has full rights, so the disabled button further down comes from the mirror role and
    // not from a missing permission.
    QVERIFY(state.RoleServerAdmin);
    // Created only after the login and the mirror request, so the count of zero at the end covers
    // the wizard's work alone.
    test::RequestRecorder recorder(client);
    test::UiRecorder ui;

    TfrmImportAD wizard(client, nullptr, home_.filePath("mirror.ini"));
    wizard.show();
    QVERIFY(!wizard.CanSynchronize());
    QVERIFY(!wizard.lblReadOnly->isHidden());
    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_);
    wizard.chkUseSSLforLDAP->setChecked(true);
    wizard.cbConnection->setEditText(QString::fromStdString(test::kNC));
    wizard.rbUseThisAccount->setChecked(true);
    wizard.edtUsername->setText(QString::fromUtf8(test::kSlapdBindDN));
    wizard.edtPassword->SetText(QString::fromUtf8(test::kSlapdBindPassword));
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
    QTreeWidgetItem* root = wizard.vtDirectory->topLevelItem(0);
    QVERIFY(root != nullptr);
    QTreeWidgetItem* staff = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
      if (root->child(i)->text(0) == "ou=Staff") staff = root->child(i);
    }
    QVERIFY(staff != nullptr);
    // Children are loaded one level at a time, so the OU has to be opened before it has any.
    staff->setExpanded(true);
    QVERIFY(staff->childCount() > 0);
    // Something is selected now, so an empty selection cannot be the reason why Next is disabled.
    staff->setCheckState(0, Qt::Checked);
    wizard.RefreshButtons();
    QVERIFY(!wizard.NextButton()->isEnabled());
    wizard.RunImport();  // refused as well when called directly
    // The direct call must leave the import page empty as well.
    QCOMPARE(wizard.vtImport->topLevelItemCount(), 0);

    // Going back to the first page allows the same wizard to take the search route, where the
    // block has to hold too.
    QTest::mouseClick(wizard.BackButton(), Qt::LeftButton);
    wizard.rbSearch->setChecked(true);
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    wizard.edtName->setText("Smith (IT)");
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    QCOMPARE(ui.warnings, QStringList());
    // The parentheses are taken literally, so exactly one user matches.
    QCOMPARE(wizard.vtSearch->topLevelItemCount(), 1);
    wizard.vtSearch->topLevelItem(0)->setCheckState(0, Qt::Checked);
    wizard.RefreshButtons();
    QVERIFY(!wizard.NextButton()->isEnabled());
    QCOMPARE(ui.task_dialogs, QStringList());
    QCOMPARE(recorder.requests.size(), std::size_t{0});
    client.ForceDisconnect();
  }

  // The sign-in, the tree's build and a search run off the GUI thread: its timers keep firing
  // while the directory answers, and the results arrive when the click returns.
  void DirectoryCallsLeaveTheGuiThreadServingEvents() {
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client(state, host);
    TfrmImportAD wizard(client, nullptr, home_.filePath("events.ini"));
    wizard.show();
    test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_);
    wizard.chkUseSSLforLDAP->setChecked(true);
    wizard.cbConnection->setEditText(QString::fromStdString(test::kNC));
    wizard.rbUseThisAccount->setChecked(true);
    wizard.edtUsername->setText(QString::fromUtf8(test::kSlapdBindDN));
    wizard.edtPassword->SetText(QString::fromUtf8(test::kSlapdBindPassword));
    wizard.rbSearch->setChecked(true);
    int ticks = 0;
    QTimer timer;
    // An interval of zero fires whenever the event loop is free. The ticks can grow during a click
    // only if events are still being handled while the directory call runs.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    // The page has already changed when mouseClick returns, so the click waits for the sign-in to
    // finish although the GUI stays alive.
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsSearch));
    QVERIFY(ticks > 0);
    // Reset so that ticks from the sign-in cannot hide a search that blocks the GUI thread.
    ticks = 0;
    wizard.chkGroups->setChecked(true);
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    timer.stop();
    QVERIFY(ticks > 0);
    // The rows are there as soon as the click returns, with no further waiting.
    QVERIFY(wizard.vtSearch->topLevelItemCount() > 2);
    // The wizard must accept input again once the search is over.
    QVERIFY(wizard.isEnabled());
  }
};

KX_QTEST(ImportADCurrentUserE2ETest);
KX_QTEST(ImportADMirrorE2ETest);

}  // namespace kx

#include "import_ad_sign_in_e2e_test.moc"
