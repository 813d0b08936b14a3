// What the wizard imports, the server's own timed synchronisation keeps: an OU imported through
// the wizard into the built kx_server, then the server restarted with its first timed run a
// second after the start against the same slapd, which must end without an error and leave every
// imported user and group bound and enabled.

#include <sys/stat.h>

#include <QtTest>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "console/directory/directory_data_test.h"
#include "console/directory/import_ad_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

// One server home serves two runs of the server: the first takes the wizard's import, the second
// starts from what the first one saved and runs the timed synchronisation over it.
class DirectoryImportTimedSyncE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::SlapdServer> slapd_;
  std::unique_ptr<test::ServerProcess> server_;

  // The server's own directory settings; first_delay 0: no timed run while the test imports.
  void WriteIni(int first_delay) const {
    // Uses the ports of both processes, so they have to be constructed, though the server need not
    // be started yet. The password file is named without a folder; initTestCase puts it into the
    // server's home, next to this file. The test rewrites the file while the server is stopped, so
    // the new delay applies from the next start.
    test::WriteFileBytes(server_->Home() / "kxserver.ini",
                         "[Settings]\r\nPortNumber=" + std::to_string(server_->Port()) +
                             "\r\nIPv=1\r\nAutoSyncAD=1\r\nUseSSLforLDAP=1\r\n[Directory]\r\nServer=127.0.0.1:" +
                             std::to_string(slapd_->LdapsPort()) + "\r\nBindUser=" + test::kSlapdBindDN +
                             "\r\nBindPasswordFile=directory.pass\r\nCAFile=" + slapd_->Pki().ca_certificate.string() +
                             "\r\nFirstSyncDelay=" + std::to_string(first_delay) + "\r\n");
  }

  // Looks through the server's whole output every 50 ms for up to 60 seconds and answers false
  // when the time is up. Text written before the call counts as well.
  bool WaitForOutput(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (server_->Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    slapd_ = std::make_unique<test::SlapdServer>(test::Data());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The seeding adds nothing, so every synchronised user and group found later was brought in by
    // the wizard.
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage&) {});
    const auto password = server_->Home() / "directory.pass";
    test::WriteFileBytes(password, std::string(test::kSlapdBindPassword) + "\n");
    ::chmod(password.c_str(), 0600);
    WriteIni(0);
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    server_.reset();
    slapd_.reset();
    g_AppDataFolder.clear();
  }

  // Remembers the names the wizard imported, restarts the server with a timed run, and then
  // compares the names with the settings file the server leaves behind.
  void TimedRunAfterTheImportKeepsTheImportedObjects() {
    // Names are copied out because the console's state ends with the block below, long before they
    // are compared.
    std::set<std::string> users;
    std::set<std::string> groups;
    {
      ConsoleState state;
      test::RecordingSessionHost host;
      SessionClient client(state, host);
      QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
      client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
      QVERIFY(state.LoggedIn);
      // Set up before the wizard, so that a warning shown at any step is recorded; the list has to
      // be empty after the import.
      test::UiRecorder ui;
      TfrmImportAD wizard(client, nullptr, home_.filePath("timed.ini"));
      wizard.show();
      test::WriteDirectorySettings(wizard.SettingsFile(), *slapd_);
      wizard.chkUseSSLforLDAP->setChecked(true);
      wizard.chkScanDeleted->setChecked(false);
      wizard.cbConnection->setEditText(QString::fromStdString(test::kNC));
      wizard.rbUseThisAccount->setChecked(true);
      wizard.edtUsername->setText(QString::fromUtf8(test::kSlapdBindDN));
      wizard.edtPassword->SetText(QString::fromUtf8(test::kSlapdBindPassword));
      QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
      // Reaching the explorer page shows that the connection and the sign-in worked; the tree
      // below is filled only then.
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsExplorer));
      // The OU with its users, and the container's groups that hold each other (a container
      // brings what it shows: it is expanded first).
      QTreeWidgetItem* root = wizard.vtDirectory->topLevelItem(0);
      for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem* item = root->child(i);
        // Has to come before the check mark on the next line. ou=Staff is checked without being
        // expanded, and the import still brings carol from the OU below it.
        if (item->text(0) == "cn=Groups") item->setExpanded(true);
        if (item->text(0) == "ou=Staff" || item->text(0) == "cn=Groups") item->setCheckState(0, Qt::Checked);
      }
      wizard.RefreshButtons();
      // A click on a disabled button does nothing in Qt, so without this check a missing selection
      // would show up only as a wrong page further down.
      QVERIFY(wizard.NextButton()->isEnabled());
      QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAD::tsProgress));
      QCOMPARE(ui.warnings, QStringList());
      // Collected from the console's own copies after the import. Objects that are not
      // synchronised, such as the administrator, are left out.
      for (const auto& user : state.Users) {
        if (user.AdsSync) users.insert(user.Name());
      }
      for (const auto& group : state.Groups) {
        if (group.AdsSync) groups.insert(group.Name());
      }
      client.ForceDisconnect();
    }
    // Guards the loops at the end: with empty sets they would pass without comparing anything.
    // carol stands for the nested OU, g1 and g2 for the expanded container.
    QVERIFY(users.count("alice") == 1 && users.count("carol") == 1);
    QVERIFY(groups.count("g1") == 1 && groups.count("g2") == 1);

    // The server has to be down before its settings are changed, and exit code 0 shows that it
    // ended in order.
    QCOMPARE(server_->Stop(), 0);
    WriteIni(1);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    // The first start ran with a delay of 0 and so without a timed run; this text can only come
    // from the second.
    QVERIFY2(WaitForOutput("Synchronizing with Active Directory completed."), server_->Output().c_str());
    // Stopped again before the output and the file are examined, so neither changes while it is
    // being read.
    QCOMPARE(server_->Stop(), 0);
    // Reaching the end of the run is not enough, since an error could have been reported on the
    // way; the whole output is searched for it.
    QVERIFY2(server_->Output().find("Error accessing Active Directory.") == std::string::npos,
             server_->Output().c_str());

    TKVLServerSettingsStorage saved;
    // Reads the file from disk, which shows what the server saved rather than what a console was
    // told.
    QVERIFY(saved.LoadFromFile(server_->Home() / "Data" / "kvl_srv.cfg"));
    for (const auto& name : users) {
      const TKVLUserObject* user = saved.Users.FindByName(name);
      QVERIFY2(user != nullptr, name.c_str());
      // Users have to be both still bound to the directory and enabled; for groups the binding
      // alone is checked.
      QVERIFY2(user->AdsSync && !user->Disabled(), name.c_str());
    }
    for (const auto& name : groups) {
      const TKVLGroupObject* group = saved.Groups.FindByName(name);
      QVERIFY2(group != nullptr, name.c_str());
      QVERIFY2(group->AdsSync, name.c_str());
    }
  }
};

KX_QTEST(DirectoryImportTimedSyncE2ETest);

}  // namespace kx

#include "directory_import_timed_sync_e2e_test.moc"
