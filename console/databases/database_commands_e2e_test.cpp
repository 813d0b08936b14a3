// The main window's database commands with the real dialogs, reached from the Databases page's
// New and Properties against the built kx_server: the console is the built-in administrator's;
// wendy's session (a second server administrator) shows what the server holds and changes it
// behind the console's back; the home's files show the stored documents.

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/wait_window.h"
#include "console/databases/add_database.h"
#include "console/databases/database_dialogs.h"
#include "console/databases/databases_page.h"
#include "console/databases/file_properties.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/client/protocol_client.h"
#include "core/model/file_object.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/database_file_fixtures.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

// Both sides of a test share this: the helpers that write a file encrypt it with this password,
// and ChooseFile types it into the dialog, so the two always match.
const SecureString kFilePassword("correct horse");

// Where the server keeps a database of that name: a folder named by it without its extension.
std::filesystem::path StoredFolder(const test::ServerProcess& server, const std::string& stem) {
  // For the stem "Team Plans" this gives the folder "Team Plans.dbp" in the default storage
  // directory, while the database itself is listed as "Team Plans.kvbe".
  return test::DefaultStorageDir(server.Home()) / (stem + ".dbp");
}

// Wendy's session.
struct CommandsViewer {
  // Declaration order matters: client is built on state and host, so both must come before it, and
  // are destroyed after it.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  explicit CommandsViewer(std::uint16_t port) {
    QString password = "wendy-secret";
    client.ProcessLogin("127.0.0.1", QString::number(port), "wendy", password);
  }
  ~CommandsViewer() { client.ForceDisconnect(); }
  // Refreshes before each lookup, so the answer is what the server holds now and not what an
  // earlier call fetched; null means the server lists no such name. The object belongs to this
  // session's list, so copy what you need from it before the next refresh.
  TKVLFileObject* Database(const std::string& name) {
    client.SendRefresh(0);
    return state.Databases.FindByName(name);
  }
};

// A request the console sent, with what the wait window showed as it went.
struct Sent {
  // The two window fields stay empty when no wait window was up as the request went out.
  std::uint32_t code;
  std::string text;
  QString wait_text;
  QString bar;  // "position/maximum"
};

// The main window logged in as the built-in administrator, its database dialogs the real ones,
// the Databases page open.
struct CommandsConsole {
  ConsoleState state;
  // Comes after state, which the form works on, so that the form is destroyed first.
  std::unique_ptr<MainForm> form;
  std::vector<Sent> sent;

  CommandsConsole(const QString& settings, std::uint16_t port) {
    form = std::make_unique<MainForm>(state, settings);
    RegisterDatabaseDialogs(form->Dialogs);
    form->show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form->Session().ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    form->OpenSection(MainForm::secDatabases);
    // Hooked up only after the login and the opening of the page, so sent starts without the
    // requests those two made.
    form->Session().OnPacketSent = [this](const TCSDataPacket& packet) {
      // Only the code bits are kept, so that request.code can be compared directly with the
      // kRequest constants.
      Sent request{packet.dwRequestType & kRequestCodeMask, packet.GetText(), {}, {}};
      if (TfrmProgress* wait = ProgressWindow()) {
        request.wait_text = wait->Label2->text();
        request.bar = QString("%1/%2").arg(wait->ProgressBar1->value()).arg(wait->ProgressBar1->maximum());
      }
      sent.push_back(request);
    };
  }
  ~CommandsConsole() {
    // The callback writes to sent, which is declared after form and so is destroyed before it.
    // Detaching comes first also because the disconnect below still works on the session.
    form->Session().OnPacketSent = nullptr;
    if (state.LoggedIn) form->Session().ForceDisconnect();
  }
  // Null when the active page is some other section's.
  TfrmDatabases* Page() const { return qobject_cast<TfrmDatabases*>(form->ActivePage()); }
  std::vector<Sent> Of(std::uint32_t code) const {
    std::vector<Sent> found;
    for (const Sent& request : sent) {
      if (request.code == code) found.push_back(request);
    }
    return found;
  }
  // Looks the name up among the rows as the view shows them. A name that isn't there leaves the
  // current row as it was, so a wrong name shows up later, in what the action then works on.
  void Choose(const QString& name) const {
    QTreeView& view = *Page()->vtFiles;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
      if (view.model()->index(row, 0).data().toString() == name) view.setCurrentIndex(view.model()->index(row, 0));
    }
    Page()->UpdateActions();
  }
  // New on the page, the add dialog filled by fill and confirmed.
  void AddThroughTheDialog(const std::function<void(TfrmAddFile&)>& fill) {
    test::ModalDriver driver;
    // Queued before the action is triggered, because the dialog runs modally inside trigger(): the
    // handler has to fill and confirm it while that call is still waiting.
    driver.OnNextModal([&fill](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmAddFile*>(modal);
      // A failing QVERIFY returns only from the function it stands in, here the handler. The
      // failure is recorded, but the code around it goes on, and so does a test whose call to this
      // helper failed.
      QVERIFY(dialog != nullptr);
      fill(*dialog);
      QVERIFY(dialog->btOK->isEnabled());
      dialog->btOK->click();
    });
    Page()->UpdateActions();
    QVERIFY(Page()->acFileAdd->isEnabled());
    Page()->acFileAdd->trigger();
    QVERIFY(driver.Done());
  }
};

// Fills the dialog's page for an existing file. The path is set as text, while the password is
// typed as key presses, so the edit takes it through its own key handling as it would from a user.
// The length is passed explicitly because a string view need not end in a null.
void ChooseFile(TfrmAddFile& dialog, const std::filesystem::path& file) {
  dialog.pcPages->setCurrentWidget(dialog.tsExisting);
  dialog.edFileName->setText(QString::fromStdString(file.string()));
  QTest::keyClicks(dialog.edtPassword,
                   QString::fromUtf8(kFilePassword.view().data(), static_cast<qsizetype>(kFilePassword.view().size())));
}

}  // namespace

// All tests share one server and wendy's one session, while each builds its own console. Databases
// made by one test are still there for the next, and Qt Test runs the slots in the order of their
// declaration, so each test uses a database name of its own; only Ledger is seeded beforehand.
class DatabaseCommandsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  QTemporaryDir files_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<CommandsViewer> viewer_;

  QString Settings() const { return home_.filePath("user.ini"); }
  std::filesystem::path File(const char* name) const {
    return std::filesystem::path(files_.filePath(name).toStdString());
  }

private slots:
  void initTestCase() {
    g_AppDataFolder = home_.path();
    RegisterDatabasesPage();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    // The users and the Ledger database are written into the settings file before Start(), so the
    // server has them when the first login comes.
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& storage) {
      test::AddOneUserPerRole(storage);
      test::AddPasswordUser(storage, "sam", SecureString("sam-secret"), kRoleServerAdmin);
      TPassFile document;
      document.Passwords.Add().ID = "first";
      TKVLFileObject& ledger = test::AddStoredDatabase(storage, test::DefaultStorageDir(server_->Home()), "Ledger.kvbe",
                                                       document);
      // Switched on here so that the properties test can tell that saving the dialog leaves it on.
      ledger.LogAccess = true;
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
    viewer_ = std::make_unique<CommandsViewer>(server_->Port());
    QVERIFY(viewer_->state.LoggedIn);
  }
  void cleanupTestCase() {
    // The viewer goes first, as its destructor disconnects and the server should still be running
    // then.
    viewer_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  void NewDatabaseIsCreatedWithItsComments() {
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    console.AddThroughTheDialog([](TfrmAddFile& dialog) {
      dialog.pcPages->setCurrentWidget(dialog.tsNew);
      // Typed without an extension; the database is looked up below as "Fresh.kvbe".
      dialog.edtFileNameNew->setText("Fresh");
      dialog.memComments->setPlainText("For the new team");
    });
    QCOMPARE(ui.warnings, QStringList());
    const TKVLFileObject* fresh = viewer_->Database("Fresh.kvbe");
    QVERIFY(fresh != nullptr);
    QCOMPARE(fresh->Description(), std::string("For the new team"));
    // Looks in the console's own list by the ID the server gave, which shows that the console
    // learned of the new database without the test asking it to refresh.
    QVERIFY(console.state.FindDatabaseByID(QString::fromStdString(fresh->ID())) != nullptr);
  }

  // An XML file opened with its password is installed with its entries.
  void XmlFileIsInstalled() {
    TPassFile document;
    for (const char* id : {"Mail", "Bank", "Shop"}) document.Passwords.Add().ID = id;
    // The source file is a .kvbd; after the installation the database is expected under the same
    // stem as "Team Plans.kvbe".
    test::WriteXmlDatabase(File("Team Plans.kvbd"), document, kFilePassword);
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    console.AddThroughTheDialog([this](TfrmAddFile& dialog) { ChooseFile(dialog, File("Team Plans.kvbd")); });
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Of(kRequestInstallDatabase).size(), std::size_t{1});
    // The size check before this returns on failure, so front() is never called on an empty
    // vector.
    QCOMPARE(console.Of(kRequestInstallDatabase).front().wait_text, QString("Sending database to server..."));
    const TKVLFileObject* installed = viewer_->Database("Team Plans.kvbe");
    QVERIFY(installed != nullptr);
    QCOMPARE(installed->EntriesCount, 3);
    QVERIFY(std::filesystem::is_regular_file(StoredFolder(*server_, "Team Plans") / std::string(kDatabaseEntryName)));
  }

  // A container's three documents (one in a nested folder) follow the database, the wait
  // window counting them; the server stores each.
  void ContainerDocumentsFollowWithTheirCount() {
    // The tree has six items: contract, the folder Scans with scan and an inner folder holding
    // deep, and Mail. Just three carry a document, so a count of 3 shows that folders and plain
    // entries are left out and that nested folders are searched. The references kept here rely on
    // items staying in place while others are added.
    TPassFile document;
    TInfo2Item& contract = test::AddDocumentEntry(document.Passwords, "contract");
    TInfo2Item& folder = document.Passwords.Add();
    folder.IsGroup = true;
    folder.ID = "Scans";
    TInfo2Item& scan = test::AddDocumentEntry(folder.SubItems(), "scan");
    TInfo2Item& inner = folder.SubItems().Add();
    inner.IsGroup = true;
    TInfo2Item& deep = test::AddDocumentEntry(inner.SubItems(), "deep");
    document.Passwords.Add().ID = "Mail";
    // The names under which the documents are expected on the server's disk, taken from the items
    // while the document is at hand.
    const std::vector<std::string> names{contract.GetDocumentNameInDB(), scan.GetDocumentNameInDB(),
                                         deep.GetDocumentNameInDB()};
    test::WriteContainerDatabase(File("Archive.kvbe"), document, kFilePassword,
                                 {{&contract, "contract text"}, {&scan, std::string(5000, 's')}, {&deep, "deep"}});
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    console.AddThroughTheDialog([this](TfrmAddFile& dialog) { ChooseFile(dialog, File("Archive.kvbe")); });
    QCOMPARE(ui.warnings, QStringList());
    const std::vector<Sent> uploads = console.Of(kRequestUploadDocument);
    QCOMPARE(uploads.size(), std::size_t{3});
    QStringList bars;
    for (const Sent& upload : uploads) {
      bars << upload.bar;
      QCOMPARE(upload.text, std::string("Archive.kvbe"));
      QCOMPARE(upload.wait_text, QString("Sending documents to server..."));
    }
    // The position names the document now going out, not the number finished: the bar already
    // stands at 1 of 3 when the first request is sent, and reaches 3 of 3 with the last one.
    QCOMPARE(bars, (QStringList{"1/3", "2/3", "3/3"}));
    const std::filesystem::path folder_on_disk = StoredFolder(*server_, "Archive");
    for (const std::string& name : names) {
      // Checks that something was stored under each name, not that it equals the text put in.
      QVERIFY2(std::filesystem::file_size(folder_on_disk / name) > 0, name.c_str());
    }
    QVERIFY(viewer_->Database("Archive.kvbe") != nullptr);
  }

  // The database is deleted behind the console's back while its second document goes out: the
  // console says how far the upload got, and fetches the list again.
  void AnUploadStoppedPartWaySaysHowFarItGot() {
    TPassFile document;
    std::vector<std::pair<const TInfo2Item*, std::string>> contents;
    for (const char* name : {"one", "two", "three"}) {
      contents.push_back({&test::AddDocumentEntry(document.Passwords, name), name});
    }
    test::WriteContainerDatabase(File("Brittle.kvbe"), document, kFilePassword, contents);
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    // A copy of the console's own recorder, which the hook below calls first, so sent keeps
    // filling as in the other tests.
    const auto record = console.form->Session().OnPacketSent;
    int uploads = 0;
    console.form->Session().OnPacketSent = [&](const TCSDataPacket& packet) {
      record(packet);
      // The counter moves only for upload requests, since the || skips it for others. The first
      // upload makes it 1 and returns, the second makes it 2 and goes on to the deletion, and a
      // third would return again.
      if ((packet.dwRequestType & kRequestCodeMask) != kRequestUploadDocument || ++uploads != 2) return;
      const TKVLFileObject* brittle = viewer_->Database("Brittle.kvbe");
      if (brittle == nullptr) return;
      TCSDataPacket remove = MakePacket(kRequestDeleteDatabase, brittle->ID());
      viewer_->client.SendDataPacket(remove);
      // Waits for the answer, so the deletion is over before the hook returns and the console
      // carries on with its upload.
      viewer_->client.GetServerResponse();
    };
    console.AddThroughTheDialog([this](TfrmAddFile& dialog) { ChooseFile(dialog, File("Brittle.kvbe")); });
    // The hook refers to local variables of this test, so it is replaced before they go out of
    // scope; the console outlives some of them.
    console.form->Session().OnPacketSent = record;
    QCOMPARE(ui.warnings.size(), 1);
    // The first document was stored, the second met a deleted database and the third was not
    // tried. That gives "1 of 3" in the message, but two upload requests in the record.
    QVERIFY2(ui.warnings.first().startsWith("The database \"Brittle.kvbe\" was installed with 1 of 3 documents.\n\n"),
             qPrintable(ui.warnings.first()));
    QCOMPARE(console.Of(kRequestUploadDocument).size(), std::size_t{2});
    // The console itself had listed the database after installing it, so its absence here shows
    // the list was fetched again.
    QVERIFY(console.state.Databases.FindByName("Brittle.kvbe") == nullptr);
  }

  // A file whose name differs from a listed database's only in letter case: refused before
  // anything is sent.
  void ANameTakenInOtherLettersIsRefused() {
    TPassFile document;
    test::WriteXmlDatabase(File("LEDGER.kvbd"), document, kFilePassword);
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    // Leaves only what the dialog's confirmation causes in the record, so the two empty checks
    // below speak of nothing else.
    console.sent.clear();
    console.AddThroughTheDialog([this](TfrmAddFile& dialog) { ChooseFile(dialog, File("LEDGER.kvbd")); });
    // The message names the database as it would be stored, with .kvbe, not the chosen .kvbd file:
    // the clash with "Ledger.kvbe" is found on the converted name.
    QCOMPARE(ui.warnings, QStringList{"\"LEDGER.kvbe\" already exists."});
    QVERIFY(console.Of(kRequestInstallDatabase).empty());
    QVERIFY(console.Of(kRequestCreateDatabase).empty());
  }

  // Properties saved: the switches as edited, the access logging kept, and a permission another
  // administrator added while the dialog was open stays.
  void PropertiesKeepWhatTheServerGainedMeanwhile() {
    test::UiRecorder ui;
    CommandsConsole console(Settings(), server_->Port());
    console.Choose("Ledger.kvbe");
    const TKVLFileObject* listed = viewer_->Database("Ledger.kvbe");
    QVERIFY(listed != nullptr);
    QVERIFY(listed->LogAccess);
    // Copied, because the refreshes below may replace the object that listed points to.
    const std::string ledger_id = listed->ID();
    // Fetches the users, which the next line needs to find ulla; Database() asks for refresh 0
    // only.
    viewer_->client.SendRefresh(2);
    const std::string ulla_id = viewer_->state.Users.FindByName("ulla")->ID();
    std::string permission_answer;
    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmFileProps*>(modal);
      QVERIFY(dialog != nullptr);
      // Sam, a third administrator, adds a permission while the dialog is open.
      ProtocolClient other(std::chrono::seconds(30));
      other.Connect("127.0.0.1", server_->Port());
      other.ExchangeKeys();
      other.Request(MakePacket(kRequestServerManagerLogin, "{}", "sam", "sam-secret"));
      const TCSDataPacket added = other.Request(
          MakePacket(kRequestAddPermission, ledger_id, "", "{\"UserID\":\"" + ulla_id + "\",\"Attr\":\"8192\"}"));
      // Keeps the server's own text on a refusal, so that the check after the dialog can print why
      // the permission was not added.
      permission_answer = added.dwResult == kStatusOK ? "added" : added.GetText();
      // A click flips the box; the check on ReasonDelete below expects it to have been off when
      // the dialog opened.
      dialog->chkReasonDelete->click();
      dialog->OkButton()->click();
    });
    console.Page()->acFileEdit->trigger();
    QVERIFY(driver.Done());
    QVERIFY2(permission_answer == "added", permission_answer.c_str());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(console.Of(kRequestModifyDatabase).size(), std::size_t{1});
    // Read through wendy's session, so these checks see the server's copy and not what the console
    // believes it saved.
    const TKVLFileObject* saved = viewer_->Database("Ledger.kvbe");
    QVERIFY(saved->LogAccess);
    QVERIFY(saved->ReasonDelete);
    bool kept = false;
    // Searches the whole list for ulla: had the console sent back the permissions it read before
    // the dialog opened, hers would be gone.
    for (const TKVLAccessRights& rights : saved->AccessUsers) kept = kept || rights.UserID == ulla_id;
    QVERIFY(kept);
    // The list was fetched again afterwards.
    QVERIFY(!console.Of(kRequestGetDatabases).empty());
    // The console's own copy must show the edit too, and not just the server's.
    QVERIFY(console.state.FindDatabaseByID(QString::fromStdString(ledger_id))->ReasonDelete);
  }
};

KX_QTEST(DatabaseCommandsE2ETest);

}  // namespace kx

#include "database_commands_e2e_test.moc"
