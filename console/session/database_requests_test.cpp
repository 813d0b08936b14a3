/*
 * Checks the database and tenant requests at two levels. The first test class works without a
 * server: it feeds hand-made answers into the session client, or makes calls that must end before
 * anything is sent, and reads the log of sent request codes to prove it. The second runs one
 * server process for all its tests, lets a console act on it, and uses a separately logged-in
 * protocol client to prepare data and to confirm what the server really holds. Warnings and
 * password prompts are captured by recorders, which must be set up before the call that triggers
 * them.
 */
#include "console/session/database_requests.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/password_edit_xp.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/storage/document/pass_file.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace kx {

namespace {

// Must match the text RenameDatabase throws, letter for letter. The comparison is with the
// untranslated source text, which Qt returns when no translation is installed.
const QString kNameTaken = "Another database with the same name already exists.";

// The recording main window, with a database selected on its Databases page.
struct SelectingHost : test::RecordingSessionHost {
  // Empty until a test sets it. The refresh of page 6 needs it to know which database's entries to
  // fetch.
  QString selected;
  QString SelectedDatabaseID() const override { return selected; }
};

// A console: its state, a recording main window and the session client, with the request log.
struct Console {
  ConsoleState state;
  SelectingHost host;
  // Declared after state and host because it is built from references to both. Members are
  // destroyed in reverse order, so the client also goes before the objects it refers to.
  SessionClient client{state, host};
  std::vector<std::uint32_t> sent;
  Console() {
    // The callback captures this, so a Console must stay at the address where it was constructed.
    // Moving or copying one would leave the callback writing to the old object's list.
    client.OnRequestSent = [this](std::uint32_t code) { sent.push_back(code); };
  }
  // The reference points at the cache's own object, so a test sees directly what a request changes
  // in it. Tests keep the reference while they add further databases.
  TKVLFileObject& AddDatabase(const std::string& id, const std::string& name, std::int32_t key_type) {
    TKVLFileObject& database = state.Databases.Add();
    database.SetID(id);
    database.SetName(name);
    database.KeyType = key_type;
    return database;
  }
};

// What a password prompt showed, and what the wait window said meanwhile.
struct Prompt {
  QString title;
  QString waiting;  // empty: no wait window
};

// Answers the next password prompt: types password and confirms, or cancels when it is empty.
void AnswerPrompt(test::ModalDriver& driver, Prompt& seen, const QString& password) {
  // Nothing runs yet: the handler is only registered here, before the call that opens the dialog.
  // It keeps seen by reference, so that object must outlive the dialog, while password is copied
  // and may be a temporary.
  driver.OnNextModal([&seen, password](QWidget* dialog) {
    seen.title = dialog->windowTitle();
    // Read while the dialog is still open, because the wait window is gone by the time the tested
    // call returns.
    if (const TfrmProgress* wait = ProgressWindow()) seen.waiting = wait->Label2->text();
    auto* edit = dialog->findChild<PasswordEditXP*>("edtPassword");
    // A dialog without the password field is cancelled as well, so that the modal loop ends and
    // the test can fail on its own checks instead of hanging.
    if (password.isEmpty() || edit == nullptr) {
      dialog->findChild<QPushButton*>("btCancel")->click();
      return;
    }
    QTest::keyClicks(edit, password);
    dialog->findChild<QPushButton*>("btOK")->click();
  });
}

// Builds a successful answer. Empty parts are left unset rather than set to an empty text, as
// Request does with its data.
TCSDataPacket Answer(std::uint32_t code, const std::string& text, const std::string& data, const std::string& data2) {
  TCSDataPacket packet;
  packet.dwRequestType = code;
  packet.dwResult = kStatusOK;
  packet.SetText(text);
  if (!data.empty()) packet.SetData(data);
  if (!data2.empty()) packet.SetData2(data2);
  return packet;
}

// Turns a thrown error into its text so that a test can compare it; an empty result means the
// answer was processed without an exception.
QString Process(Console& console, TCSDataPacket answer) {
  try {
    console.client.ProcessDataPacket(answer);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// The adjacent literals join into one XML text: a group with the item db01, and the item Mail
// beside that group.
constexpr const char* kOutline =
    R"(<?xml version="1.0" encoding="utf-8"?><passwordfile xmlns="urn:x"><data><passwords>)"
    R"(<group name="Servers" fingerprint=""><item><description>db01</description></item></group>)"
    R"(<item><description>Mail</description></item></passwords></data></passwordfile>)";

}  // namespace

// What the requests do before anything goes to a server, and how the answers with a database's
// entries are filed.
class DatabaseRequestsTest : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this before the test of the same name without _data, then runs that test once per
  // row. Column names and types must agree with the QFETCH lines there. In the first row "
  // Finance.txt " is trimmed to "Finance.txt", cut at the dot to "Finance", and given ".kvbe" from
  // the old name.
  void ARenameSendsTheTypedNameWithTheOldExtension_data() {
    QTest::addColumn<QString>("old_name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("typed extension replaced, blanks trimmed") << "Team.kvbe"
                                                              << "  Finance.txt "
                                                              << "Finance.kvbe";
    QTest::newRow("no extension typed") << "Team.kvbe"
                                        << "Finance"
                                        << "Finance.kvbe";
    // The search for the extension runs from the end, so only the last dot counts:
    // "Q1.Finance.old" is cut at index 10 and keeps "Q1.Finance".
    QTest::newRow("dots inside the name") << "Team.kvbe"
                                          << "Q1.Finance.old"
                                          << "Q1.Finance.kvbe";
    // The server stores every database under its own extension.
    QTest::newRow("old name of another extension") << "Team.dbp"
                                                   << "Finance.txt"
                                                   << "Finance.kvbe";
    // With no old extension to append, plain "Finance" reaches StoredDatabaseName, and the ".kvbe"
    // comes from there.
    QTest::newRow("old name without extension") << "Team"
                                                << "Finance.txt"
                                                << "Finance.kvbe";
    // The blank check comes before the old extension is added; otherwise the result would be
    // ".kvbe" instead of an empty name.
    QTest::newRow("only blanks") << "Team.kvbe"
                                 << "   "
                                 << "";
    // The server's rule refuses it; the name goes as built and the server says why.
    QTest::newRow("not a file name") << "Team.kvbe"
                                     << "a|b"
                                     << "a|b.kvbe";
  }
  void ARenameSendsTheTypedNameWithTheOldExtension() {
    QFETCH(QString, old_name);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(RenamedDatabaseName(old_name, typed), sent);
  }

  void ARenameToAnotherDatabasesNameInOtherCaseSendsNothing() {
    test::UiRecorder ui;
    Console console;
    TKVLFileObject& team = console.AddDatabase("{T}", "Team.kvbe", kDatabaseKeyServer);
    console.AddDatabase("{B}", "Budget.kvbe", kDatabaseKeyServer);
    // The typed name loses its blanks and ".txt" and gains ".kvbe". It differs from Team.kvbe, so
    // the search of the cache runs, and that search finds Budget.kvbe despite the different case.
    RenameDatabase(console.client, team, " BUDGET.txt");
    QCOMPARE(ui.warnings, QStringList{kNameTaken});
    // Its own name in other letters, or nothing typed: nothing at all.
    RenameDatabase(console.client, team, "team");
    RenameDatabase(console.client, team, "  ");
    // Still the one warning from the first call: the two later renames return silently, one
    // because "team" becomes the database's own name, the other because nothing is left after
    // trimming.
    QCOMPARE(ui.warnings.size(), 1);
    QVERIFY(console.sent.empty());
    QCOMPARE(team.Name(), std::string("Team.kvbe"));
  }

  void AnEntriesAnswerFillsTheCachedDatabase() {
    Console console;
    TKVLFileObject& team = console.AddDatabase("{T-1}", "Team.kvbe", kDatabaseKeyServer);
    // KeyType is 1 here while the cached database starts with the server's key, so the KeyType
    // check below proves that the record was really loaded.
    const std::string record = R"(<KXServerInfo ID="{T-1}" Name="Team.kvbe" EntriesCount="2" KeyType="1"/>)";
    // The id comes in lower case while the cache holds "{T-1}", so this also checks that the
    // lookup ignores case. This request code is not the permissions page's, hence no populate call
    // afterwards.
    QCOMPARE(Process(console, Answer(kRequestGetDatabaseXML2, "{t-1}", kOutline, record)), QString());
    QVERIFY(team.FileData != nullptr);
    QCOMPARE(team.FileData->Passwords.Count(), std::size_t{2});
    QCOMPARE(team.EntriesCount, 2);
    QCOMPARE(team.KeyType, kDatabaseKeyOwn);
    QVERIFY(console.host.CallsStarting("populate").isEmpty());

    // For the permissions page, which shows them even when they did not load; an outline that does
    // not read leaves no tree.
    const QString raised = Process(console, Answer(kRequestGetDatabaseXML, "{T-1}", "<nothing/>", "<KXServerInfo"));
    // The error comes from the record, whose tag is never closed. The unusable entry list raises
    // nothing, since LoadPasswordsTree swallows that failure and only drops the tree.
    QVERIFY(!raised.isEmpty());
    // The tree loaded by the first answer must be gone: it is reset before the new text is read,
    // so stale entries cannot survive a failed load.
    QVERIFY(team.FileData == nullptr);
    QCOMPARE(console.host.CallsStarting("populate"), QStringList{"populate 6"});

    // A database that is not cached: nothing.
    console.host.calls.clear();
    QCOMPARE(Process(console, Answer(kRequestGetDatabaseXML, "{OTHER}", kOutline, record)), QString());
    QVERIFY(console.host.CallsStarting("populate").isEmpty());
  }

  void MetadataOfADatabaseNotCachedIsAnError() {
    test::UiRecorder ui;
    Console console;
    // The null check throws inside Shown, which turns the exception into a warning and leaves the
    // result false.
    QVERIFY(!GetDatabaseMetadata(console.client, nullptr));
    QCOMPARE(ui.warnings, QStringList{"File object not found."});
    QVERIFY(console.sent.empty());
  }

  void ACancelledPasswordPromptSendsNothingAndClosesTheWaitWindow() {
    test::UiRecorder ui;
    Console console;
    TKVLFileObject& own = console.AddDatabase("{O}", "Own.kvbe", kDatabaseKeyOwn);
    test::ModalDriver driver;
    Prompt seen;
    AnswerPrompt(driver, seen, QString());
    // The cancelled prompt makes GetFileProperties return before it derives or remembers a key and
    // before it sends the request. A cancel is a plain false, not an exception, so no warning
    // appears either.
    QVERIFY(!GetDatabaseMetadata(console.client, &own));
    QVERIFY(driver.Done());
    QCOMPARE(seen.title, QString("Password required"));
    QCOMPARE(seen.waiting, QString("Receiving the database metadata..."));
    QVERIFY(ProgressWindow() == nullptr);
    QVERIFY(console.sent.empty());
    QVERIFY(ui.warnings.isEmpty());
    QCOMPARE(console.state.OpenDatabaseKey("{O}"), QString());
  }
};

// The requests against the real server; a second administrator's protocol client makes the
// changes the console did not and checks what the server holds.
class DatabaseRequestsE2ETest : public QObject {
  Q_OBJECT

  static TCSDataPacket Ok(ProtocolClient& client, std::uint32_t code, const std::string& text = {},
                          const std::string& data = {}, const std::string& data2 = {}) {
    // Sends one request as the second administrator and reports a refusal with its code in hex.
    // qFail records the failure but does not return from the calling test, so the refused answer
    // is still handed back and the caller goes on.
    TCSDataPacket answer = client.Request(MakePacket(code, text, data, data2));
    if (answer.dwResult != kStatusOK) {
      QTest::qFail(qPrintable(QString("request %1 refused: %2").arg(code, 0, 16).arg(answer.GetText().c_str())),
                   __FILE__, __LINE__);
    }
    return answer;
  }

  // The second administrator's view of one list: the children of a section of the full fetch.
  std::vector<XmlNode> Listed(const char* section) {
    const TCSDataPacket answer = Ok(*other_, kRequestGetServerConfig);
    // Loaded into a member rather than a local because nodes of this document are returned to the
    // caller. Each call loads it anew, so finish with one list before fetching the next.
    fetched_.LoadFromString(answer.GetData());
    std::vector<XmlNode> children;
    if (const XmlNode node = fetched_.DocumentElement().ChildNode(section)) {
      for (const XmlNode& child : node.ChildNodes()) children.push_back(child);
    }
    return children;
  }
  std::vector<std::string> ListedNames(const char* section, const char* attribute) {
    std::vector<std::string> names;
    for (const XmlNode& child : Listed(section)) names.push_back(child.Attribute(attribute).value_or(""));
    return names;
  }
  static bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // The database folder of a stored name anywhere below the server's home.
  bool FolderOnDisk(const std::string& folder) const {
    // Matches the exact folder name at any depth, so the tests need not know how the server lays
    // out its home folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(server_->Home())) {
      if (entry.is_directory() && entry.path().filename() == folder) return true;
    }
    return false;
  }

  // A console logged in as the built-in administrator.
  std::unique_ptr<Console> LoggedIn() {
    // Held by pointer because the request log's callback is bound to the object's address. Callers
    // check state.LoggedIn themselves before going on.
    auto console = std::make_unique<Console>();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    console->client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    return console;
  }
  // The database of that name as the console's refreshed list holds it; nullptr when not listed.
  static TKVLFileObject* Cached(Console& console, const std::string& name) {
    // The databases are created through the other client, so the list is refreshed before the
    // search. The pointer belongs to the console's cache, not to the caller.
    console.client.SendRefresh(0);
    return console.state.Databases.FindByName(name);
  }

private slots:
  // Runs once for the whole class. The settings with the extra users are written before the server
  // starts, and keys are exchanged before the login. The server is shared, so what one test
  // creates is still there for the next; that is why the tests use different database names.
  void initTestCase() {
    app_data_ = std::make_unique<test::TempDir>();
    g_AppDataFolder = QString::fromStdString(app_data_->Path().string());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), test::AddOneUserPerRole);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    other_ = std::make_unique<ProtocolClient>(std::chrono::seconds(30));
    other_->Connect("127.0.0.1", server_->Port());
    other_->ExchangeKeys();
    Ok(*other_, kRequestServerManagerLogin, "{}", "wendy", "wendy-secret");
  }
  // The client goes before the server it is connected to.
  void cleanupTestCase() {
    other_.reset();
    server_.reset();
    g_AppDataFolder.clear();
  }

  void ARenameMovesTheDatabaseOnTheServerAndOnDisk() {
    test::UiRecorder ui;
    Ok(*other_, kRequestCreateDatabase, "Team");
    Ok(*other_, kRequestCreateDatabase, "Budget");
    const auto console = LoggedIn();
    QVERIFY(console->state.LoggedIn);
    TKVLFileObject* cached = Cached(*console, "Team.kvbe");
    QVERIFY(cached != nullptr);
    TKVLFileObject& team = *cached;

    RenameDatabase(console->client, team, "  Finance.txt ");
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(team.Name(), std::string("Finance.kvbe"));
    const std::vector<std::string> names = ListedNames("PasswordFiles", "Name");
    QVERIFY(Contains(names, "Finance.kvbe"));
    QVERIFY(!Contains(names, "Team.kvbe"));
    // The folder on disk carries ".dbp" while the listed name ends in ".kvbe", so both forms are
    // checked.
    QVERIFY(FolderOnDisk("Finance.dbp"));
    QVERIFY(!FolderOnDisk("Team.dbp"));

    // Another database's name in other letters: refused before anything is sent.
    console->sent.clear();
    RenameDatabase(console->client, team, "bUDGET");
    QCOMPARE(ui.warnings, QStringList{kNameTaken});
    QVERIFY(console->sent.empty());
    QCOMPARE(team.Name(), std::string("Finance.kvbe"));
    console->client.ForceDisconnect();
  }

  void ARefusedRenameKeepsTheOldName() {
    test::UiRecorder ui;
    Ok(*other_, kRequestCreateDatabase, "Plans");
    const auto console = LoggedIn();
    QVERIFY(console->state.LoggedIn);
    TKVLFileObject* cached = Cached(*console, "Plans.kvbe");
    QVERIFY(cached != nullptr);
    TKVLFileObject& plans = *cached;
    // The second administrator deletes it meanwhile.
    Ok(*other_, kRequestDeleteDatabase, plans.ID());

    // The console's cache still lists Plans and knows no Archive, so the local checks pass and the
    // request really goes out. The server's refusal throws before SetName, which keeps the old
    // name.
    RenameDatabase(console->client, plans, "Archive");
    QCOMPARE(ui.warnings.size(), 1);
    QCOMPARE(ui.warnings.first(), console->client.FLastServerResponse);
    QVERIFY(!ui.warnings.first().isEmpty());
    QCOMPARE(plans.Name(), std::string("Plans.kvbe"));
    // A refused request must not be mistaken for a lost session.
    QVERIFY(console->state.LoggedIn);
    console->client.ForceDisconnect();
  }

  void AnOwnPasswordIsAskedOnceAndAgainAfterAWrongOne() {
    test::UiRecorder ui;
    Ok(*other_, kRequestCreateDatabase, "Vault");
    const auto console = LoggedIn();
    QVERIFY(console->state.LoggedIn);
    TKVLFileObject* cached = Cached(*console, "Vault.kvbe");
    QVERIFY(cached != nullptr);
    TKVLFileObject& vault = *cached;
    const QString id = QString::fromStdString(vault.ID());

    // The console gives it a password of its own.
    QVERIFY(ChangeDBPassword(console->client, vault, "", "vault-pass", 1));
    QCOMPARE(ui.informations.size(), 1);
    QVERIFY(!ui.informations.first().isEmpty());
    QCOMPARE(vault.KeyType, kDatabaseKeyOwn);

    // The first fetch asks, behind the wait window; the second does not.
    test::ModalDriver first;
    Prompt seen;
    AnswerPrompt(first, seen, "vault-pass");
    QVERIFY(GetDatabaseMetadata(console->client, &vault));
    QVERIFY(first.Done());
    QCOMPARE(seen.title, QString("Password required"));
    QCOMPARE(seen.waiting, QString("Receiving the database metadata..."));
    QVERIFY(ProgressWindow() == nullptr);
    QVERIFY(vault.FileData != nullptr);
    const QString key = console->state.OpenDatabaseKey(id);
    // The key has 256 bits, that is 32 bytes, written as two hex digits each: 64 characters.
    QCOMPARE(key.size(), 64);
    QCOMPARE(key, key.toUpper());
    {
      // Armed to cancel, so an unwanted prompt would both fail the fetch and mark the driver as
      // done. The block ends its life before the next driver is set up.
      test::ModalDriver unexpected;
      Prompt none;
      AnswerPrompt(unexpected, none, QString());
      QVERIFY(GetFileProperties(console->client, vault));
      QVERIFY(!unexpected.Done());
    }
    QCOMPARE(ui.warnings, QStringList());
    // The permissions page's entries of the selected database go with the key too.
    console->host.selected = id;
    console->host.calls.clear();
    console->client.SendRefresh(6);
    QCOMPARE(console->host.CallsStarting("populate"), QStringList{"populate 6"});

    // A wrong password: the server's word, the key forgotten, asked again next time.
    console->state.ForgetOpenDatabaseKey(id);
    QString refused;
    try {
      // Without a remembered key the server refuses. Unlike GetFileProperties, the refresh neither
      // asks for the password nor shows a warning; the exception reaches the caller.
      console->client.SendRefresh(6);
    } catch (const std::exception& error) {
      refused = QString::fromUtf8(error.what());
    }
    QCOMPARE(refused, QString("Invalid database password."));
    test::ModalDriver wrong;
    AnswerPrompt(wrong, seen, "not-the-pass");
    // The key of the wrong password is remembered before the request is sent, so the failure path
    // has to forget it. Otherwise the next call would send the same bad key without asking.
    QVERIFY(!GetFileProperties(console->client, vault));
    QVERIFY(wrong.Done());
    QCOMPARE(ui.warnings, QStringList{"Could not receive database tree.\nInvalid database password."});
    QCOMPARE(console->state.OpenDatabaseKey(id), QString());
    test::ModalDriver again;
    AnswerPrompt(again, seen, "vault-pass");
    QVERIFY(GetFileProperties(console->client, vault));
    QVERIFY(again.Done());

    // Back to the server's key: no password any more.
    QVERIFY(ChangeDBPassword(console->client, vault, "vault-pass", "", 0));
    QCOMPARE(ui.informations.size(), 2);
    QCOMPARE(vault.KeyType, kDatabaseKeyServer);
    QCOMPARE(console->state.OpenDatabaseKey(id), QString());
    test::ModalDriver none;
    Prompt nothing;
    // Again armed to cancel: a database on the server's key must be fetched without a prompt.
    AnswerPrompt(none, nothing, QString());
    QVERIFY(GetFileProperties(console->client, vault));
    QVERIFY(!none.Done());
    QCOMPARE(ui.warnings.size(), 1);
    console->client.ForceDisconnect();
  }

  void AWrongOldPasswordIsTheServersWarning() {
    test::UiRecorder ui;
    Ok(*other_, kRequestCreateDatabase, "Locked");
    const auto console = LoggedIn();
    QVERIFY(console->state.LoggedIn);
    TKVLFileObject* cached = Cached(*console, "Locked.kvbe");
    QVERIFY(cached != nullptr);
    TKVLFileObject& locked = *cached;
    QVERIFY(ChangeDBPassword(console->client, locked, "", "first", 1));
    // The refusal leaves ChangeDBPassword before it touches the cached key type or shows the
    // server's answer, so the single information below is from the first change.
    QVERIFY(!ChangeDBPassword(console->client, locked, "second", "third", 1));
    QCOMPARE(ui.warnings.size(), 1);
    QCOMPARE(ui.warnings.first(), console->client.FLastServerResponse);
    QCOMPARE(ui.informations.size(), 1);
    QCOMPARE(locked.KeyType, kDatabaseKeyOwn);
    console->client.ForceDisconnect();
  }

  void ATenantSavedIsListedAndADeletedOneIsGone() {
    test::UiRecorder ui;
    const auto console = LoggedIn();
    QVERIFY(console->state.LoggedIn);
    TAzureTenant tenant;
    tenant.TenantId = "4f1c-contoso";
    tenant.ClientId = "app-1";
    tenant.DisplayName = "Contoso";
    UpdateTenant(console->client, tenant);
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(Contains(ListedNames("AzureTenants", "TenantId"), "4f1c-contoso"));
    // Saved again under the same id: still one.
    tenant.DisplayName = "Contoso Ltd";
    UpdateTenant(console->client, tenant);
    const std::vector<XmlNode> tenants = Listed("AzureTenants");
    // Counts the server's whole tenant list, so no other test of this class may leave a tenant
    // behind.
    QCOMPARE(tenants.size(), std::size_t{1});
    QCOMPARE(tenants.front().Attribute("DisplayName").value_or(""), std::string("Contoso Ltd"));

    DeleteTenant(console->client, tenant);
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(!Contains(ListedNames("AzureTenants", "TenantId"), "4f1c-contoso"));
    // Deleting it again: the server's refusal.
    DeleteTenant(console->client, tenant);
    QCOMPARE(ui.warnings.size(), 1);
    QCOMPARE(ui.warnings.first(), console->client.FLastServerResponse);
    console->client.ForceDisconnect();
  }

private:
  std::unique_ptr<test::TempDir> app_data_;
  std::unique_ptr<test::ServerProcess> server_;
  std::unique_ptr<ProtocolClient> other_;
  XmlDocument fetched_;
};

KX_QTEST(DatabaseRequestsTest);
KX_QTEST(DatabaseRequestsE2ETest);

}  // namespace kx

#include "database_requests_test.moc"
