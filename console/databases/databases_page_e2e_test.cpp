// The Databases page as an administrator meets it: the main window logged in to the built
// kx_server, the page reached through the navigation, a name edited in place; a second
// administrator's protocol client changes what the console does not know yet and reads what the
// server holds. A server set up as a mirror takes no changes, and the page offers none.

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/databases/databases_page.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

// The error the server gives a name that another database has.
constexpr std::uint32_t kErrorFileExists = 80;

// A home whose settings hold the users of every role and the named databases.
void SeedHome(const test::ServerProcess& server, const std::vector<std::string>& databases) {
  test::SeedSettingsFile(server.Home(), [&](TKVLServerSettingsStorage& storage) {
    test::AddOneUserPerRole(storage);
    for (const std::string& name : databases) {
      TPassFile document;
      document.Passwords.Add().ID = "first";
      test::AddStoredDatabase(storage, test::DefaultStorageDir(server.Home()), name, document);
    }
  });
}

// The main window logged in as the built-in administrator, the Databases node chosen in its
// navigation.
struct PageConsole {
  ConsoleState state;
  std::unique_ptr<MainForm> form;

  PageConsole(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    form->show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    if (QTreeWidgetItem* node = form->FindSection(MainForm::secDatabases)) form->vtNavigation->setCurrentItem(node);
  }
  ~PageConsole() {
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  TfrmDatabases* Page() const { return qobject_cast<TfrmDatabases*>(form->ActivePage()); }
  QStringList Names() const {
    QStringList names;
    const QAbstractItemModel& model = *Page()->vtFiles->model();
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, 0).data().toString();
    return names;
  }
  // Makes the row of that name the only selected one.
  void Choose(const QString& name) const {
    QTreeView& view = *Page()->vtFiles;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
      if (view.model()->index(row, 0).data().toString() == name) view.setCurrentIndex(view.model()->index(row, 0));
    }
    Page()->UpdateActions();
  }
  // Rename on the chosen row, the text typed over the name and confirmed with Enter; returns once
  // the page has sent it and fetched the list again.
  void RenameTo(const QString& text) const {
    Page()->acFileRename->trigger();
    auto* editor = Page()->vtFiles->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Enter commits once the key's handling is over, and the page runs the confirmed name once
    // the editor has closed.
    QCoreApplication::sendPostedEvents(Page()->vtFiles->itemDelegate());
    QCoreApplication::sendPostedEvents(Page());
  }
};

}  // namespace

class DatabasesPageE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<ProtocolClient> other_;

  QString Settings() const { return home_.filePath("user.ini"); }

  // The names the second administrator's database list holds.
  QStringList ServerNames() {
    const TCSDataPacket answer = other_->Request(MakePacket(kRequestGetDatabases));
    XmlDocument document;
    document.LoadFromString(answer.GetData());
    QStringList names;
    if (const XmlNode list = document.DocumentElement().ChildNode("PasswordFiles")) {
      for (const XmlNode& child : list.ChildNodes()) names << QString::fromStdString(child.Attribute("Name").value_or(""));
    }
    names.sort();
    return names;
  }
  // The folder of a database's files anywhere below the server's home.
  bool FolderOnDisk(const std::string& folder) const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server_->Home())) {
      if (entry.is_directory() && entry.path().filename() == folder) return true;
    }
    return false;
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDatabasesPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    SeedHome(*server_, {"Team.kvbe", "Other.kvbe"});
    QVERIFY2(server_->Start(), server_->Output().c_str());
    other_ = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    other_->Connect("127.0.0.1", server_->Port());
    other_->ExchangeKeys();
    QCOMPARE(other_->Request(MakePacket(kRequestServerManagerLogin, "{}", "wendy", "wendy-secret")).dwResult,
             kStatusOK);
  }
  void cleanupTestCase() {
    other_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  // Reached through the navigation; Permissions fetches the database's entries and opens its
  // node; a name edited in place renames the database on the server and its folder on disk.
  void ThePageRenamesADatabaseInPlace() {
    test::UiRecorder ui;
    PageConsole console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    QVERIFY(console.Page() != nullptr);
    QCOMPARE(console.Names(), (QStringList{"Other.kvbe", "Team.kvbe"}));

    console.Choose("Team.kvbe");
    QVERIFY(console.Page()->acPermissions->isEnabled());
    console.Page()->acPermissions->trigger();
    QTreeWidgetItem* permissions = console.form->FindSection(MainForm::secPermissions);
    QVERIFY(permissions != nullptr && !permissions->isHidden());
    QCOMPARE(console.form->vtNavigation->currentItem(), permissions);
    QVERIFY(console.state.Databases.FindByName("Team.kvbe")->FileData != nullptr);
    QCOMPARE(ui.warnings, QStringList());

    console.form->vtNavigation->setCurrentItem(console.form->FindSection(MainForm::secDatabases));
    console.Choose("Team.kvbe");
    console.RenameTo("  Finance.txt");
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Names(), (QStringList{"Finance.kvbe", "Other.kvbe"}));
    QCOMPARE(ServerNames(), (QStringList{"Finance.kvbe", "Other.kvbe"}));
    QVERIFY(FolderOnDisk("Finance.dbp"));
    QVERIFY(!FolderOnDisk("Team.dbp"));
    // The renamed database stays the chosen one.
    QCOMPARE(console.Page()->SelectedFileObject()->Name(), std::string("Finance.kvbe"));
  }

  // A name that another administrator gave a database after this console's last fetch: the
  // server refuses it, its text is shown, and the row shows the name the server holds.
  void ANameTakenMeanwhileIsRefusedByTheServer() {
    test::UiRecorder ui;
    PageConsole console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.Names(), (QStringList{"Finance.kvbe", "Other.kvbe"}));
    QCOMPARE(other_->Request(MakePacket(kRequestCreateDatabase, "Taken")).dwResult, kStatusOK);

    console.Choose("Finance.kvbe");
    console.RenameTo("Taken");
    QCOMPARE(ui.warnings, QStringList{QString::fromStdString(SysErrorMessage(kErrorFileExists))});
    QCOMPARE(console.Names(), (QStringList{"Finance.kvbe", "Other.kvbe", "Taken.kvbe"}));
    QCOMPARE(ServerNames(), (QStringList{"Finance.kvbe", "Other.kvbe", "Taken.kvbe"}));
    QVERIFY(FolderOnDisk("Finance.dbp"));
  }

  // New, Properties and Delete hand the chosen databases to the window's commands; without a
  // properties command the page shows the dialog of the chosen database itself.
  void CommandsGoToTheWindowOrTheDialog() {
    test::UiRecorder ui;
    PageConsole console(Settings(), server_->Port());
    QVERIFY(console.state.LoggedIn);
    TfrmDatabases& page = *console.Page();
    console.Choose("Other.kvbe");
    test::ModalDriver driver;
    QString shown;
    driver.OnNextModal([&shown](QWidget* dialog) {
      shown = dialog->objectName() + " " + dialog->windowTitle();
      dialog->close();
    });
    page.acFileEdit->trigger();
    QVERIFY(driver.Done());
    QVERIFY2(shown.startsWith("frmFileProps ") && shown.contains("Other.kvbe"), qPrintable(shown));

    QStringList calls;
    page.OnAddDatabase = [&calls] { calls << "add"; };
    page.OnDatabaseProperties = [&calls](const std::shared_ptr<TKVLFileObject>& database) {
      calls << "properties " + QString::fromStdString(database->Name());
    };
    page.OnDeleteDatabases = [&calls](const std::vector<std::shared_ptr<TKVLFileObject>>& databases) {
      QString names;
      for (const auto& database : databases) names += " " + QString::fromStdString(database->Name());
      calls << "delete" + names;
    };
    page.acFileEdit->trigger();
    page.acFileSelectAll->trigger();
    page.UpdateActions();
    page.acFileDelete->trigger();
    page.acFileAdd->trigger();
    QCOMPARE(calls, (QStringList{"properties Other.kvbe", "delete Finance.kvbe Other.kvbe Taken.kvbe", "add"}));
    QCOMPARE(ui.warnings, QStringList());
  }

  // On a mirror the server administrator may look but not change: New, Rename and Delete stay
  // off, Properties and Permissions on.
  void AMirrorOffersNoChanges() {
    test::ServerProcess mirror(test::ServerProgram());
    SeedHome(mirror, {"Copy.kvbe"});
    {
      // The principal named is never reached; the mirror role alone matters here.
      std::ofstream ini(mirror.Home() / "kxserver.ini", std::ios::app);
      ini << "[Mirror]\r\nMirrorRole=2\r\nPrincipalAddress=127.0.0.1\r\nPrincipalPort="
          << test::FreeLoopbackPort() << "\r\n";
    }
    QVERIFY2(mirror.Start(), mirror.Output().c_str());
    PageConsole console(Settings(), mirror.Port());
    QVERIFY(console.state.LoggedIn);
    QCOMPARE(console.state.MirrorRole, 2);
    QCOMPARE(console.Names(), QStringList{"Copy.kvbe"});
    console.Choose("Copy.kvbe");
    QStringList enabled;
    for (QAction* action : console.Page()->actions()) {
      if (action->isEnabled()) enabled << action->objectName();
    }
    QCOMPARE(enabled, (QStringList{"acPermissions", "acFileEdit", "acFileSelectAll"}));
  }
};

KX_QTEST(DatabasesPageE2ETest);

}  // namespace kx

#include "databases_page_e2e_test.moc"
