// The pickers against the built kx_server: a database with nested folders and one with a key of
// its own, fetched on demand through a logged-in session client.

#include <QComboBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

#include "console/databases/database_pickers.h"
#include "console/base/wait_window.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "core/base/deployment.h"
#include "core/model/alert.h"
#include "core/model/file_object.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

// The fingerprint of the Servers folder, named here because the picker's result is compared with
// it: a checked folder is reported by its fingerprint and not by its position.
const std::string kServers = "11111111-2222-3333-4444-555555555555";
const std::string kVaultPassword = "vault-pass";

// Appends one item and returns a reference to it, so that a folder can be filled through its
// SubItems. The name goes into ID; login and URL are set just when given, so an item without them
// keeps its defaults.
TInfo2Item& AddItem(TInfo2Items& items, const std::string& name, const std::string& fingerprint, bool folder,
                    const std::string& login = {}, const std::string& url = {}) {
  TInfo2Item& item = items.Add();
  item.ID = name;
  item.IsGroup = folder;
  item.FingerPrint = fingerprint;
  if (!login.empty()) item.SetLogin(login);
  if (!url.empty()) item.SetURL(url);
  return item;
}

// Servers (db01 root ssh://db01, Mail (smtp01 postmaster)), Webmail https://mail.example
std::unique_ptr<TPassFile> ProjectsDocument() {
  // The items are added in the order a walk from parent to child meets them: Servers, db01, Mail,
  // smtp01, Webmail. The test compares the picker's tree with this sequence. Loaded is called
  // last, when the whole tree is in place.
  auto document = std::make_unique<TPassFile>();
  document->EncType = TEncryptionType::etAES_CBC;
  TInfo2Item& servers = AddItem(document->Passwords, "Servers", kServers, true);
  AddItem(servers.SubItems(), "db01", "AAAAAAAA-2222-3333-4444-555555555555", false, "root", "ssh://db01");
  TInfo2Item& mail = AddItem(servers.SubItems(), "Mail", "22222222-2222-3333-4444-555555555555", true);
  AddItem(mail.SubItems(), "smtp01", "BBBBBBBB-2222-3333-4444-555555555555", false, "postmaster");
  AddItem(document->Passwords, "Webmail", "CCCCCCCC-2222-3333-4444-555555555555", false, {}, "https://mail.example");
  document->Loaded();
  return document;
}

// One entry with a name of its own, so that a tree left over from the other database could not
// pass for this one.
std::unique_ptr<TPassFile> VaultDocument() {
  auto document = std::make_unique<TPassFile>();
  document->EncType = TEncryptionType::etAES_CBC;
  AddItem(document->Passwords, "Bank", "DDDDDDDD-2222-3333-4444-555555555555", false, "teller");
  document->Loaded();
  return document;
}

QString InitialAdminPassword() { return QString::fromStdString(std::string(Deployment().initial_admin_password)); }

// A logged-in console whose requests are recorded.
struct PickersConsole {
  // The order of these members matters: the client takes references to state and host, and the
  // recorder one to the client, so each is built after what it refers to and destroyed before it.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  test::RequestRecorder recorder{client};

  // Success is read from the session state after the login has run, not from the call itself. The
  // password is a local variable because the call is given one it can refer to by name.
  bool LogIn(std::uint16_t port) {
    QString password = InitialAdminPassword();
    client.ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
    return state.LoggedIn;
  }
  // The database as the full fetch caches it (added here when the fetch did not).
  TKVLFileObject& Cached(const std::string& id, const std::string& name, std::int32_t key_type) {
    // A database already in the cache is returned as it is, so its name and key type are then not
    // overwritten by the arguments. Adding without this check could leave two combo box lines with
    // one id.
    if (TKVLFileObject* found = state.Databases.FindByID(id)) return *found;
    TKVLFileObject& database = state.Databases.Add();
    database.SetID(id);
    database.SetName(name);
    database.KeyType = key_type;
    return database;
  }
  // Counts the outline requests since this console was made. It is a running total, so the tests
  // compare it with 1, 2 and 3 rather than with the number since the last step.
  std::size_t Fetches() const { return recorder.Of(kRequestGetDatabaseXML2).size(); }
};

// The combo box keeps the database id as its item data. An unknown id gives -1, which is what
// findData returns when nothing matches.
int LineOf(const QComboBox& combo, const std::string& id) { return combo.findData(QString::fromStdString(id)); }

// Collects the first column in the order ForEach visits the nodes, nested ones included. The tests
// use it to see what a search leaves in the tree as well as the full tree.
QStringList ShownNames(const EntryTreeModel& model) {
  QStringList names;
  model.ForEach([&names](CheckTreeModel::Node& node) { names << node.cells[0].toString(); });
  return names;
}

// Goes through the whole tree without stopping, so the last of several equal names would win; the
// names in these documents are unique. Null when the name is not in the tree.
CheckTreeModel::Node* Find(const EntryTreeModel& model, const QString& name) {
  CheckTreeModel::Node* found = nullptr;
  model.ForEach([&](CheckTreeModel::Node& node) {
    if (node.cells[0].toString() == name) found = &node;
  });
  return found;
}

}  // namespace

class DatabasePickersE2ETest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::ServerProcess> server_;
  // Set while the settings file is seeded, since the ids exist once the databases have been
  // stored; the tests then find their combo box lines by them.
  std::string projects_id_, vault_id_;

private slots:
  void initTestCase() {
    // The process object comes first because it provides the home folder to seed. Both databases
    // are written there before Start, so the server comes up with them already in its storage.
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const auto storage_dir = test::DefaultStorageDir(server_->Home());
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& storage) {
      auto projects = ProjectsDocument();
      projects_id_ = test::AddStoredDatabase(storage, storage_dir, "Projects.kvbe", *projects).ID();
      auto vault = VaultDocument();
      TKVLFileObject& own = test::AddStoredDatabase(storage, storage_dir, "Vault.kvbe", *vault);
      // The vault is saved under a key derived from the password, and the same key and the own-key
      // type are set on its settings object. The three have to agree: otherwise the right password
      // in the prompt would not open the file.
      const TKey256 key = DeriveFileKey(SecureString(kVaultPassword), nullptr, kdfLMD, {}, 4096);
      SavePassFileToFile(DatabaseDocument(DatabaseFolder(storage_dir, "Vault.kvbe")), key, *vault);
      own.SetKey(key);
      own.KeyType = kDatabaseKeyOwn;
      vault_id_ = own.ID();
    });
    // A failed start prints the server's own output as the reason.
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    // The pointer is still null when setting up failed before the process object was made.
    if (server_) server_->Stop();
  }

  // One fetch per database, none when it is chosen again or chosen back; its own key asked once
  // per session; the search; a folder checked after two of its entries is the one result.
  void EntriesFetchedOnceFilteredAndChecked() {
    PickersConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    console.Cached(projects_id_, "Projects.kvbe", kDatabaseKeyServer);
    TKVLFileObject& vault = console.Cached(vault_id_, "Vault.kvbe", kDatabaseKeyOwn);
    test::UiRecorder ui;
    // Counted outside both pickers, so that the second one can show that no further prompt
    // appeared.
    int password_prompts = 0;
    // Arms the given driver for one password prompt. It has to be armed before the database is
    // chosen, because the prompt is modal and holds ChooseDatabase until it is closed. The prompt
    // is accepted even when no edit is found, so that it cannot stay open.
    const auto answer_password = [&password_prompts](test::ModalDriver& driver) {
      driver.OnNextModal([&password_prompts](QWidget* prompt) {
        ++password_prompts;
        auto* edit = prompt->findChild<QLineEdit*>();
        if (edit != nullptr) edit->setText(QString::fromStdString(kVaultPassword));
        static_cast<QDialog*>(prompt)->accept();
      });
    };

    TKVLAlertEntries entries;
    test::ModalDriver picker;
    // Registered before ShowSelectEntries is called below, which returns when the dialog closes;
    // all the steps inside run while that call is waiting.
    picker.OnNextModal([&](QWidget* widget) {
      auto* form = static_cast<TfrmSelectEntries*>(widget);
      EntryTreeModel& model = *form->Entries();
      QVERIFY(form->SelectedDatabase() == nullptr);
      QVERIFY(!form->btnOk->isEnabled());
      // The first choice has no outline yet, so it costs one request, whose text is the database
      // id.
      form->ChooseDatabase(LineOf(*form->cbDatabase, projects_id_));
      QCOMPARE(console.Fetches(), std::size_t(1));
      QCOMPARE(QString::fromStdString(console.recorder.Of(kRequestGetDatabaseXML2)[0].text),
               QString::fromStdString(projects_id_));
      QCOMPARE(ShownNames(model), QStringList({"Servers", "db01", "Mail", "smtp01", "Webmail"}));
      form->ChooseDatabase(LineOf(*form->cbDatabase, projects_id_));
      QCOMPARE(console.Fetches(), std::size_t(1));

      test::ModalDriver prompt;
      answer_password(prompt);
      form->ChooseDatabase(LineOf(*form->cbDatabase, vault_id_));
      QVERIFY(prompt.Done());
      QCOMPARE(console.Fetches(), std::size_t(2));
      // The request for a database with its own key carries data besides the id; the last part of
      // the test expects the same data again.
      QVERIFY(!console.recorder.Of(kRequestGetDatabaseXML2)[1].data.empty());
      QCOMPARE(ShownNames(model), QStringList({"Bank"}));
      // Three changes between loaded databases: the count stays at 2, and the tree must be that of
      // the last one chosen, with its five nodes.
      form->ChooseDatabase(LineOf(*form->cbDatabase, projects_id_));
      form->ChooseDatabase(LineOf(*form->cbDatabase, vault_id_));
      form->ChooseDatabase(LineOf(*form->cbDatabase, projects_id_));
      QCOMPARE(console.Fetches(), std::size_t(2));
      QCOMPARE(ShownNames(model).size(), 5);

      // This is the login of smtp01, not the name of any node. The list comes out empty, so the
      // search does not find an entry by its login. Flush applies the text before the next line
      // reads the model.
      form->edtSearch->setText("postmaster");
      form->edtSearch->Flush();
      QCOMPARE(ShownNames(model), QStringList());
      form->edtSearch->setText("");
      form->edtSearch->Flush();
      // Two entries at different depths are checked first, then the folder above both. Servers
      // covers db01 directly and smtp01 through Mail, so the three clicks come to one result.
      QVERIFY(model.Click(Find(model, "db01"), Qt::Checked));
      QVERIFY(model.Click(Find(model, "smtp01"), Qt::Checked));
      QVERIFY(model.Click(Find(model, "Servers"), Qt::Checked));
      // The OK button follows the check marks through the event loop, so pending events are
      // handled before its state is read.
      QCoreApplication::processEvents();
      QVERIFY(form->btnOk->isEnabled());
      QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    QVERIFY(ShowSelectEntries(console.client, entries));
    QVERIFY(picker.Done());
    QCOMPARE(password_prompts, 1);
    QCOMPARE(entries.Count(), std::size_t(1));
    // The fields are the folder's fingerprint, its name, the folder flag and the id of the
    // database it belongs to.
    QCOMPARE(entries.Items(0), (TKVLAlertEntry{kServers, "Servers", true, projects_id_}));
    QVERIFY(ui.warnings.isEmpty());

    // The outline is fetched again once dropped; the key of this session goes with it unasked.
    vault.FileData.reset();
    test::ModalDriver again;
    again.OnNextModal([&](QWidget* widget) {
      auto* form = static_cast<TfrmSelectEntries*>(widget);
      form->ChooseDatabase(LineOf(*form->cbDatabase, vault_id_));
      QCOMPARE(ShownNames(*form->Entries()), QStringList({"Bank"}));
      form->reject();
    });
    // A copy of the first picker's result, to compare with after Cancel.
    const TKVLAlertEntries before = entries;
    QVERIFY(!ShowSelectEntries(console.client, entries));
    QVERIFY(again.Done());
    QCOMPARE(password_prompts, 1);
    QCOMPARE(console.Fetches(), std::size_t(3));
    // Equal data in the second and third request shows that the remembered key was sent again, not
    // just that no prompt appeared.
    QCOMPARE(console.recorder.Of(kRequestGetDatabaseXML2)[2].data, console.recorder.Of(kRequestGetDatabaseXML2)[1].data);
    QVERIFY(entries == before);
  }

  // A wrong password: the server refuses, the wait window closes, a warning is shown, and the
  // picker stays open with no tree.
  void AWrongKeyLeavesThePickerOpenAndEmpty() {
    // A new console starts a new session, so the key accepted in the test before is not remembered
    // here and the prompt must appear.
    PickersConsole console;
    QVERIFY(console.LogIn(server_->Port()));
    console.Cached(vault_id_, "Vault.kvbe", kDatabaseKeyOwn);
    test::UiRecorder ui;
    test::ModalDriver picker;
    // Starts as false, so a handler that ends before the dialog is looked at makes the test fail.
    bool still_open = false;
    picker.OnNextModal([&](QWidget* widget) {
      auto* form = static_cast<TfrmSelectEntries*>(widget);
      test::ModalDriver prompt;
      prompt.OnNextModal([](QWidget* dialog) {
        if (auto* edit = dialog->findChild<QLineEdit*>()) edit->setText("not-the-password");
        static_cast<QDialog*>(dialog)->accept();
      });
      form->ChooseDatabase(LineOf(*form->cbDatabase, vault_id_));
      // Read before reject, which closes the picker; after that the value would say nothing about
      // the failed fetch.
      still_open = form->isVisible();
      QVERIFY(ProgressWindow() == nullptr);
      QCOMPARE(ShownNames(*form->Entries()), QStringList());
      QVERIFY(!form->btnOk->isEnabled());
      form->reject();
    });
    TKVLAlertEntries entries;
    QVERIFY(!ShowSelectEntries(console.client, entries));
    QVERIFY(still_open);
    QCOMPARE(ui.warnings.size(), 1);
  }
};

// The test class has Q_OBJECT and is declared in a .cpp, so its generated .moc is included at the
// end, after the class is complete.
KX_QTEST(DatabasePickersE2ETest);

}  // namespace kx

#include "database_pickers_e2e_test.moc"
