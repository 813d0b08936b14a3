// The Notifications page and the rule dialog against the built kx_server. The page lists the
// server's rules (sorted by number, searched by event, the focused rule kept across a refresh,
// the commands by role and mirror state); rules are added, edited and deleted through the page's
// commands, the dialog and the real pickers, and a second protocol session sees exactly what was
// chosen; a rule for new users mails its notes to a local mail server when a user is added.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/program_options.h"
#include "console/databases/database_pickers.h"
#include "console/permissions/select_users.h"
#include "console/server/alert_props.h"
#include "console/server/alerts_page.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/sort_helpers.h"
#include "core/base/deployment.h"
#include "core/base/xml_node.h"
#include "core/client/protocol_client.h"
#include "core/model/alert.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/smtp_peer.h"
#include "tests/support/stored_databases.h"

namespace kx {

namespace {

using namespace std::chrono_literals;

// Fixed fingerprints of the two items seeded into Finance.kvbe. The rule that is made through the
// entry picker is compared with these literals, so they must stay the same in the seeding and in
// the expected fields.
const std::string kBank = "AAAAAAAA-1111-2222-3333-444444444444";
const std::string kPayroll = "BBBBBBBB-1111-2222-3333-444444444444";

// The second session is the built-in administrator's: a second log-in of the console's own user
// would end the console's session.
std::string AdminPassword() { return std::string(Deployment().initial_admin_password); }

using Rules = std::vector<std::shared_ptr<TKVLAlertObject>>;

// Fills the rule in place, since Add hands back a reference to the element in the storage's own
// list. The number is stored as text in the name, so sorting by value is left to the page.
void AddRule(TKVLServerSettingsStorage& storage, const std::string& number, int type, const std::string& notes,
             std::vector<std::string> recipients) {
  TKVLAlertObject& alert = storage.Alerts.Add();
  alert.SetName(number);
  alert.AlertType = type;
  alert.SetDescription(notes);
  alert.Recipients = std::move(recipients);
}

// The notes serve as the key of a rule, because a test does not choose the number or the id of a
// rule added through the dialog. The match is exact, the first one wins, and null means there is
// none.
std::shared_ptr<TKVLAlertObject> FindByNotes(const Rules& rules, const std::string& notes) {
  for (const auto& rule : rules) {
    if (rule->Description() == notes) return rule;
  }
  return nullptr;
}

// The picker's rows whose first column shows one of the names, selected.
void SelectNamed(QTreeView& view, const QStringList& names) {
  const QAbstractItemModel& model = *view.model();
  for (int row = 0; row < model.rowCount(); ++row) {
    if (names.contains(model.index(row, 0).data().toString())) {
      // Select without Clear adds to what is already selected, so several names build up one
      // selection; Rows extends each hit over the whole row.
      view.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  QCoreApplication::processEvents();
}

// Clicks OK when it is enabled, else Cancel, so that a failed step never leaves a modal open.
void Finish(QDialog& dialog, QPushButton& ok) {
  // Pending events run first, so that the button's state read below already reflects the latest
  // selection.
  QCoreApplication::processEvents();
  if (ok.isEnabled()) {
    ok.click();
  } else {
    dialog.reject();
  }
}

// Typed into the combo box, then Add once the dialog enabled it.
void AddRecipient(TfrmAlertProps& dialog, const QString& address) {
  dialog.cbRecipient->setEditText(address);
  QCoreApplication::processEvents();
  // QVERIFY returns from the function it stands in, here from this helper alone; the calling
  // dialog callback goes on with its next line.
  QVERIFY(dialog.btnAdd->isEnabled());
  dialog.btnAdd->click();
}

}  // namespace

// One server process and one mail peer serve the whole class. Qt Test runs the slots in the order
// they are declared, and they change the server's rules: the first one deletes rule 10. A later
// test therefore compares with the count it fetched at its own start and not with the three seeded
// rules.
class AlertsE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Declared before the server, so that destruction in reverse order also stops the server ahead
  // of the mail peer it sends to.
  std::unique_ptr<test::SmtpPeer> peer_;
  std::unique_ptr<test::ServerProcess> server_;
  // Ids taken while seeding, to be compared later with those a rule refers to.
  std::string finance_id_, projects_id_, carol_id_, auditors_id_;

  // The window works on the caller's state by reference, so each test declares the state first and
  // lets it outlive the form. The alert dialogs must be registered before a command opens one.
  std::unique_ptr<MainForm> Window(ConsoleState& state) {
    auto form = std::make_unique<MainForm>(state, home_.filePath("user.ini"));
    RegisterAlertDialogs(form->Dialogs);
    form->show();
    return form;
  }
  // The result is the state's own flag after the log-in, so a refused log-in shows up as false.
  // The tests need wendy to hold the server administrator's role, since the page enables its
  // commands for nobody else.
  bool LogIn(MainForm& form, ConsoleState& state) {
    QString password = "wendy-secret";
    form.OnProcessLogin("127.0.0.1", QString::number(server_->Port()), "wendy", password);
    form.UpdateActions();
    return state.LoggedIn;
  }
  // Through the navigation, as a user reaches it.
  TfrmAlerts* OpenPage(MainForm& form) {
    // A missing section and a page of another type both end in a null pointer, so the callers have
    // one thing to check.
    QTreeWidgetItem* node = form.FindSection(MainForm::secNotifications);
    if (node == nullptr) return nullptr;
    form.vtNavigation->setCurrentItem(node);
    return qobject_cast<TfrmAlerts*>(form.ActivePage());
  }
  // The rules as a second session fetches them.
  Rules Fetch() {
    // Each call opens a connection of its own and keeps to the order connect, exchange keys, log
    // in, ask. The result comes from the server's answer and owes nothing to the console's state.
    ProtocolClient client(30s);
    client.Connect("127.0.0.1", server_->Port());
    client.ExchangeKeys();
    const TCSDataPacket login = client.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", AdminPassword()));
    // A refused log-in gives an empty list, just like a server without rules; the callers notice
    // it by the count or by the rule they then fail to find.
    if (login.dwResult != kStatusOK) return {};
    const TCSDataPacket answer = client.Request(MakePacket(kRequestGetAlerts));
    XmlDocument document;
    document.LoadFromString(answer.GetData());
    Rules rules;
    const XmlNode alerts = document.DocumentElement().ChildNode("Alerts");
    if (!alerts) return rules;
    for (const XmlNode& node : alerts.ChildNodes()) {
      // Each node is read into an object of its own, so the rules stay valid after the document is
      // gone.
      auto rule = std::make_shared<TKVLAlertObject>();
      rule->LoadFromXML(node);
      rules.push_back(rule);
    }
    return rules;
  }
  // Reads the view's model, which is the sorting proxy, so the texts come in the order shown and
  // without the rows a search has filtered out.
  static QStringList Column(const TfrmAlerts& page, int column) {
    QStringList texts;
    const QAbstractItemModel& model = *page.vtAlerts->model();
    for (int row = 0; row < model.rowCount(); ++row) texts << model.index(row, column).data().toString();
    return texts;
  }
  static QStringList SelectedNumbers(const TfrmAlerts& page) {
    QStringList numbers;
    for (const auto& rule : page.SelectedAlerts()) numbers << QString::fromStdString(rule->Name());
    return numbers;
  }
  // Looks the rule up by id, because its row changes with sorting and filtering. Setting the
  // current index matters as well as the selection, since the page remembers the current row's id
  // for the next refill. An unknown id leaves the selection as it was.
  static void SelectRule(TfrmAlerts& page, const std::string& id) {
    const QAbstractItemModel& model = *page.vtAlerts->model();
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row, 0).data(ObjectIdRole).toString() == QString::fromStdString(id)) {
        page.vtAlerts->selectionModel()->setCurrentIndex(model.index(row, 0), QItemSelectionModel::ClearAndSelect |
                                                                                  QItemSelectionModel::Rows);
      }
    }
    // Brings the commands in line with the new selection before a test triggers one; a disabled
    // action ignores trigger.
    page.UpdateActions();
  }

private slots:
  void initTestCase() {
    // Set before the first window exists, so that the console's data goes to the temporary folder.
    g_AppDataFolder = home_.path();
    RegisterAlertsPage();
    peer_ = std::make_unique<test::SmtpPeer>();
    // The order of the set-up is fixed: the peer has to run before its port is known, the port
    // goes into the settings file, and that file has to be written before the server starts.
    peer_->Start();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const std::uint16_t smtp_port = peer_->Port();
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& s) {
      s.SMTPSettings.SMTPServer = "127.0.0.1";
      s.SMTPSettings.SMTPPort = smtp_port;
      s.SMTPSettings.SenderEMail = "server@kx.test";
      test::AddOneUserPerRole(s);
      TKVLUserObject& carol = test::AddPasswordUser(s, "carol", SecureString("carol-secret"));
      carol.FullName = "Carol Jones";
      carol_id_ = carol.ID();
      TKVLGroupObject& auditors = s.Groups.Add();
      auditors.SetName("Auditors");
      auditors.SetDescription("Internal audit");
      auditors_id_ = auditors.ID();
      const auto storage_dir = test::DefaultStorageDir(server_->Home());
      TPassFile finance;
      finance.EncType = TEncryptionType::etAES_CBC;
      TInfo2Item& bank = finance.Passwords.Add();
      bank.ID = "Bank";
      bank.FingerPrint = kBank;
      TInfo2Item& payroll = finance.Passwords.Add();
      payroll.ID = "Payroll";
      // Payroll is a group and Bank a plain entry, so a rule that selects both shows whether the
      // group flag survives the way to the server and back.
      payroll.IsGroup = true;
      payroll.FingerPrint = kPayroll;
      finance.Loaded();
      finance_id_ = test::AddStoredDatabase(s, storage_dir, "Finance.kvbe", finance).ID();
      TPassFile projects;
      projects.EncType = TEncryptionType::etAES_CBC;
      projects.Loaded();
      projects_id_ = test::AddStoredDatabase(s, storage_dir, "Projects.kvbe", projects).ID();
      // Seeded out of order: by value the numbers give 2, 9, 10, while sorting them as text would
      // give 10, 2, 9. Two rules share event 21 and one has 22, which lets a search by event tell
      // them apart.
      AddRule(s, "2", 21, "Bank entries", {"a@x.test", "b@x.test"});
      AddRule(s, "10", 21, "Payroll entries", {"c@x.test"});
      AddRule(s, "9", 22, "New folders", {"d@x.test"});
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  void cleanupTestCase() {
    // The server stops first, while the peer it may still be mailing to is there; then the global
    // settings the tests filled are emptied.
    server_.reset();
    peer_.reset();
    g_AppDataFolder.clear();
    g_RecentEMails.clear();
  }

  // Sorted by number, the recipients joined, a word of an event's caption finds its rules, the
  // focused rule is selected again after a refresh and the first row once it is gone.
  void ThePageListsSearchesAndKeepsTheFocus() {
    // Collects the warnings the console raises, so that the empty list checked at the end shows
    // that no step complained.
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    TfrmAlerts* page = OpenPage(*form);
    QVERIFY(page != nullptr);
    QCOMPARE(Column(*page, 0), QStringList({"2", "9", "10"}));
    QCOMPARE(Column(*page, 3).first(), QString("a@x.test; b@x.test"));
    QCOMPARE(Column(*page, 1).first(), QString("An entry in a database has been modified."));
    QCOMPARE(page->lblStatus->toolTip(), QString("All notifications | 3 total"));

    // Upper case on purpose, as the search ignores case. No seeded number or notes contain the
    // word, so rules 2 and 10 can be found by the caption of event 21 alone.
    page->edtSearch->setText("MODIFIED");
    page->edtSearch->Flush();
    QCOMPARE(Column(*page, 0), QStringList({"2", "10"}));
    QCOMPARE(page->lblStatus->toolTip(), QString("Filtered notifications | 2 of 3 total"));
    page->edtSearch->setText("");
    page->edtSearch->Flush();

    std::string ten_id;
    // The id was made while seeding; it is looked up by number because the delete request below
    // names the rule by id.
    for (const TKVLAlertObject& rule : state.Alerts) {
      if (rule.Name() == "10") ten_id = rule.ID();
    }
    QVERIFY(!ten_id.empty());
    SelectRule(*page, ten_id);
    form->Session().SendRefresh(4);
    // The refresh refills the list, which clears the selection; rule 10 is selected again by its
    // remembered id and not by its row.
    QCOMPARE(SelectedNumbers(*page), QStringList{"10"});

    // Another session deletes it; after the refresh the first row is selected.
    {
      ProtocolClient other(30s);
      other.Connect("127.0.0.1", server_->Port());
      other.ExchangeKeys();
      QVERIFY(other.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", AdminPassword())).dwResult ==
              kStatusOK);
      QVERIFY(other.Request(MakePacket(kRequestDeleteAlert, ten_id)).dwResult == kStatusOK);
    }
    form->Session().SendRefresh(4);
    QCOMPARE(Column(*page, 0), QStringList({"2", "9"}));
    // The remembered id is no longer in the list, so the choice falls back to the first row, which
    // is rule 2.
    QCOMPARE(SelectedNumbers(*page), QStringList{"2"});
    QCOMPARE(ui.warnings, QStringList());
    form->Session().ForceDisconnect();
  }

  // The commands by role and mirror state; a mirror shows Properties read-only and sends nothing.
  void CommandsFollowTheRoleAndTheMirror() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    TfrmAlerts* page = OpenPage(*form);
    QVERIFY(page != nullptr);
    // Nothing is selected by hand here: filling the page has selected the first row, and that is
    // enough to enable Properties and Delete.
    page->UpdateActions();
    QVERIFY(page->acAlertAdd->isEnabled());
    QVERIFY(page->acAlertEdit->isEnabled());
    QVERIFY(page->acAlertDelete->isEnabled());
    QVERIFY(page->acAlertSelectAll->isEnabled());

    // A user administrator without the server administrator's role.
    state.SetRoles(false, false, true, false, false);
    page->UpdateActions();
    QVERIFY(!page->acAlertAdd->isEnabled());
    QVERIFY(!page->acAlertEdit->isEnabled());
    QVERIFY(!page->acAlertDelete->isEnabled());
    // Select all needs a log-in and at least one row, but no administrator's role.
    QVERIFY(page->acAlertSelectAll->isEnabled());

    // With each role granted, the mirror state is the one reason left for a command to be
    // disabled. It is set in the console alone; the server itself stays an ordinary one, so
    // fetching its rules still works.
    state.SetRoles(true, true, true, true, true);
    state.MirrorRole = 2;
    page->UpdateActions();
    QVERIFY(!page->acAlertAdd->isEnabled());
    QVERIFY(page->acAlertEdit->isEnabled());
    QVERIFY(!page->acAlertDelete->isEnabled());
    test::RequestRecorder recorder(form->Session());
    test::ModalDriver driver;
    QString title;
    // The callback has to be in place before the trigger, because the dialog is modal and trigger
    // returns once it is closed. The title is copied out and compared afterwards, since a failed
    // check inside the callback would leave just the callback.
    driver.OnNextModal([&title](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmAlertProps*>(modal);
      title = dialog->windowTitle();
      dialog->reNotes->setPlainText("changed on a mirror");
      dialog->OkButton()->click();
    });
    page->acAlertEdit->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(title, QString("Notification properties - [Read-Only]"));
    // Checked from both ends: the console sent no change request, and the server holds no rule
    // with the typed notes.
    QVERIFY(recorder.Of(kRequestModifyAlert).empty());
    QVERIFY(!FindByNotes(Fetch(), "changed on a mirror"));
    state.MirrorRole = 0;
    form->Session().ForceDisconnect();
  }

  // Added through the page's New with the real pickers, edited through Properties (the id kept),
  // deleted through Delete; a second session sees each result.
  void ARuleIsAddedEditedAndDeleted() {
    test::UiRecorder ui;
    // One prepared answer, used up by the question that Delete asks at the end of this test.
    ui.confirm_answers = {true};
    ConsoleState state;
    state.Options.SMTPServer = "127.0.0.1";
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    TfrmAlerts* page = OpenPage(*form);
    QVERIFY(page != nullptr);
    const std::size_t before = Fetch().size();
    test::RequestRecorder recorder(form->Session());

    test::ModalDriver driver;
    driver.OnNextModal([&](QWidget* modal) {
      auto* f = qobject_cast<TfrmAlertProps*>(modal);
      // A failed check returns from this callback with the dialog still open, and the trigger
      // outside would then wait for good. The guard rejects the dialog on that way out; after a
      // successful OK it is no longer visible and the guard does nothing.
      const auto close = qScopeGuard([f] {
        if (f->isVisible()) f->reject();
      });
      QCOMPARE(f->windowTitle(), QString("New notification"));
      // The index in the combo box equals the event's number: row 21 here becomes AlertType 21 in
      // the expected fields.
      f->cbEventType->setCurrentIndex(21);
      f->reNotes->setPlainText("Finance entries changed");
      for (const char* address : {"audit@x.test", "cfo@x.test"}) AddRecipient(*f, address);
      f->Pages()->setCurrentIndex(1);
      f->rbSelectedUsers->setChecked(true);
      // Brings the dialog's commands up to date after the choice, so that the trigger below meets
      // an enabled action.
      f->RefreshButtons();
      // The picker opens on top of the dialog while the outer callback is still running, so it
      // gets a driver of its own, set up before the trigger.
      test::ModalDriver users;
      users.OnNextModal([](QWidget* picker) {
        auto* select = qobject_cast<TfrmSelectUsers*>(picker);
        // A user and a group are picked together; both land in the same list, hence the two rows
        // expected below.
        SelectNamed(*select->vtUsers, {"carol", "Auditors"});
        Finish(*select, *select->btnOk);
      });
      f->acAddUser->trigger();
      QVERIFY(users.Done());
      QCOMPARE(f->vtUsers->topLevelItemCount(), 2);
      f->rbSelectedEntries->setChecked(true);
      f->RefreshButtons();
      test::ModalDriver entries;
      entries.OnNextModal([&](QWidget* picker) {
        auto* select = qobject_cast<TfrmSelectEntries*>(picker);
        // The combo box holds the database's id as the data of its item, so the row is found by id
        // and does not depend on the order of the databases.
        select->ChooseDatabase(select->cbDatabase->findData(QString::fromStdString(finance_id_)));
        EntryTreeModel& model = *select->Entries();
        model.ForEach([&model](CheckTreeModel::Node& node) {
          const QString name = node.cells[0].toString();
          // Checks the nodes through the model's own click handling, as a mouse click would,
          // wherever they stand in the tree.
          if (name == "Bank" || name == "Payroll") model.Click(&node, Qt::Checked);
        });
        Finish(*select, *select->btnOk);
      });
      f->acAddEntry->trigger();
      QVERIFY(entries.Done());
      QCOMPARE(f->vtPasswords->topLevelItemCount(), 2);
      f->RefreshButtons();
      f->OkButton()->click();
    });
    page->acAlertAdd->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(recorder.Of(kRequestAddAlert).size(), std::size_t(1));
    // An add request names no id, as the rule does not exist yet; the modify request further down
    // carries the rule's id in the same place.
    QCOMPARE(recorder.Of(kRequestAddAlert)[0].text, std::string());

    Rules rules = Fetch();
    QCOMPARE(rules.size(), before + 1);
    std::shared_ptr<TKVLAlertObject> added = FindByNotes(rules, "Finance entries changed");
    QVERIFY(added);
    TKVLAlertFields expected;
    expected.AlertType = 21;
    expected.Recipients = {"audit@x.test", "cfo@x.test"};
    expected.UseSelUsers = true;
    expected.SelectedUsers = {carol_id_, auditors_id_};
    expected.UseSelEntries = true;
    // Each entry holds the fingerprint, the name, the group flag and the id of its database, so
    // the values trace back to the seeded Finance items.
    expected.SelectedEntries.Add({kBank, "Bank", false, finance_id_});
    expected.SelectedEntries.Add({kPayroll, "Payroll", true, finance_id_});
    // Copies just the TKVLAlertFields part of the rule, which keeps the id and the number that the
    // test cannot foresee out of the comparison.
    TKVLAlertFields got = *added;
    // The ids are generated, so their order says nothing; both sides are sorted to compare the
    // users as a set.
    std::sort(got.SelectedUsers.begin(), got.SelectedUsers.end());
    std::sort(expected.SelectedUsers.begin(), expected.SelectedUsers.end());
    QVERIFY(got == expected);
    QVERIFY(!added->Name().empty());
    // The page shows it (the add's answer refreshed the list) and the recent addresses hold both.
    QVERIFY(Column(*page, 0).contains(QString::fromStdString(added->Name())));
    // Only the first two addresses are compared, because the list is global to the process and may
    // hold others behind them.
    QCOMPARE(g_RecentEMails.mid(0, 2), QStringList({"audit@x.test", "cfo@x.test"}));

    // Properties: the databases instead of the entries; the id stays.
    SelectRule(*page, added->ID());
    test::ModalDriver edit;
    edit.OnNextModal([&](QWidget* modal) {
      auto* f = qobject_cast<TfrmAlertProps*>(modal);
      const auto close = qScopeGuard([f] {
        if (f->isVisible()) f->reject();
      });
      QCOMPARE(f->windowTitle(), QString("Notification properties"));
      QCOMPARE(f->vtPasswords->topLevelItemCount(), 2);
      // The second column names the database an entry belongs to, resolved from the id stored in
      // the rule.
      QCOMPARE(f->vtPasswords->topLevelItem(0)->text(1), QString("Finance.kvbe"));
      // Switches the same rule from chosen entries to chosen databases; the checks after the fetch
      // expect the two entries to be gone and the two users to be kept.
      f->rbSelectedFiles->setChecked(true);
      f->RefreshButtons();
      test::ModalDriver databases;
      databases.OnNextModal([](QWidget* picker) {
        auto* select = qobject_cast<TfrmSelectDatabase*>(picker);
        SelectNamed(*select->vtDatabases, {"Finance.kvbe", "Projects.kvbe"});
        Finish(*select, *select->btnOk);
      });
      f->acAddDatabase->trigger();
      QVERIFY(databases.Done());
      QCOMPARE(f->vtDatabases->topLevelItemCount(), 2);
      f->OkButton()->click();
    });
    page->acAlertEdit->trigger();
    QVERIFY(edit.Done());
    QCOMPARE(ui.warnings, QStringList());
    QCOMPARE(recorder.Of(kRequestModifyAlert).size(), std::size_t(1));
    QCOMPARE(recorder.Of(kRequestModifyAlert)[0].text, added->ID());
    rules = Fetch();
    QCOMPARE(rules.size(), before + 1);
    std::shared_ptr<TKVLAlertObject> edited = FindByNotes(rules, "Finance entries changed");
    QVERIFY(edited);
    // Editing must change the rule in place: with the same id, the same number and an unchanged
    // count, it cannot have been deleted and added anew.
    QCOMPARE(edited->ID(), added->ID());
    QCOMPARE(edited->Name(), added->Name());
    QVERIFY(edited->UseSelFiles);
    std::vector<std::string> files = edited->SelectedFiles;
    std::sort(files.begin(), files.end());
    std::vector<std::string> both = {finance_id_, projects_id_};
    std::sort(both.begin(), both.end());
    QCOMPARE(files, both);
    QVERIFY(!edited->UseSelEntries);
    QCOMPARE(edited->SelectedEntries.Count(), std::size_t(0));
    QCOMPARE(edited->SelectedUsers.size(), std::size_t(2));

    // Delete.
    SelectRule(*page, added->ID());
    page->acAlertDelete->trigger();
    // Exactly one question was asked, and the answer prepared at the top of the test confirmed it.
    QCOMPARE(ui.confirmations.size(), 1);
    rules = Fetch();
    QCOMPARE(rules.size(), before);
    QVERIFY(!FindByNotes(rules, "Finance entries changed"));
    QVERIFY(!Column(*page, 0).contains(QString::fromStdString(added->Name())));
    QCOMPARE(ui.warnings, QStringList());
    form->Session().ForceDisconnect();
  }

  // A rule for new users made in the dialog: another session adds a user, the mail carries the
  // rule's notes to its recipient.
  void ARuleForNewUsersMailsItsNotes() {
    test::UiRecorder ui;
    ConsoleState state;
    const auto form = Window(state);
    QVERIFY(LogIn(*form, state));
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* f = qobject_cast<TfrmAlertProps*>(modal);
      f->cbEventType->setCurrentIndex(7);
      f->reNotes->setPlainText("Welcome the new colleague");
      AddRecipient(*f, "hr@x.test");
      f->RefreshButtons();
      // Cancels when OK is disabled, so that a failed step ends in a failed check below and not in
      // a dialog that waits for input.
      if (f->OkButton()->isEnabled()) {
        f->OkButton()->click();
      } else {
        f->reject();
      }
    });
    TfrmAlerts* page = OpenPage(*form);
    QVERIFY(page != nullptr);
    page->acAlertAdd->trigger();
    QVERIFY(driver.Done());
    QCOMPARE(ui.warnings, QStringList());
    QVERIFY(FindByNotes(Fetch(), "Welcome the new colleague"));

    // The user is added by the administrator's session, so the mail has to come from the server's
    // own handling of the rule and not from the console that made it.
    ProtocolClient other(30s);
    other.Connect("127.0.0.1", server_->Port());
    other.ExchangeKeys();
    QVERIFY(other.Request(MakePacket(kRequestServerManagerLogin, "{}", "admin", AdminPassword())).dwResult ==
            kStatusOK);
    const TCSDataPacket added = other.Request(MakePacket(kRequestAddUser, "newbie", test::NewUserXml("newbie-secret")));
    QVERIFY2(added.dwResult == kStatusOK, added.GetText().c_str());
    // The mail may arrive after the answer to the add request, so the test waits for it; on a
    // timeout the server's output is shown.
    QVERIFY2(peer_->WaitForMessages(1), server_->Output().c_str());
    const auto messages = peer_->Messages();
    const auto mail = std::find_if(messages.begin(), messages.end(), [](const test::PeerMessage& m) {
      return m.rcpt_to == std::vector<std::string>{"hr@x.test"};
    });
    QVERIFY(mail != messages.end());
    QVERIFY2(mail->body.find("Welcome the new colleague") != std::string::npos, mail->body.c_str());
    form->Session().ForceDisconnect();
  }
};

KX_QTEST(AlertsE2ETest);

}  // namespace kx

#include "alerts_e2e_test.moc"
