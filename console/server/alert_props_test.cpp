// The notification rule dialog on its own: what each event offers on the Advanced page, the
// threshold row and what it stores, the selections a hidden group drops, the recipients'
// buttons, Cancel leaving everything as it was, and a mirror's read-only view.

#include "console/server/alert_props.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>
#include <map>
#include <memory>
#include <set>

#include "console/base/program_options.h"
#include "console/base/registry_ini.h"
#include "console/server/alert_events.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/property_grid.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"

namespace kx {

namespace {

struct Console {
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};
  Console() {
    state.LoggedIn = true;
    state.SetRoles(true, false, false, false, false);
  }
};

// The dialog opened on the rule, as ShowAlertProps opens it.
struct Dialog {
  explicit Dialog(Console& console, const TKVLAlertObject& alert, bool adding = false) : form(console.client) {
    form.LoadAlert(alert, adding);
    form.show();
  }
  PropertyRow* Param() const { return form.vtGeneral->Rows()->FindRow(1); }
  TfrmAlertProps form;
};

std::unique_ptr<TKVLAlertObject> Rule(int type, const std::string& params = {}) {
  auto alert = std::make_unique<TKVLAlertObject>();
  alert->AlertType = type;
  alert->Params = params;
  alert->Recipients = {"ops@x.test"};
  return alert;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

}  // namespace

class AlertPropsTest : public QObject {
  Q_OBJECT

private slots:
  // The event captions are the console's shared texts (the main window loads them).
  void initTestCase() { LoadTranslatedStrings(); }

  // Every event: which groups show, whether single entries may be chosen, the threshold row.
  void EventsShowTheirSettings_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("objects");
    QTest::addColumn<bool>("entries");
    QTest::addColumn<bool>("users");
    QTest::addColumn<int>("min");  // -1: no threshold row
    QTest::addColumn<int>("max");
    const std::set<int> objects = {5, 6, 18, 19, 20, 21, 22, 23, 24, 26, 28, 29, 30};
    const std::set<int> entries = {19, 20, 21, 22, 23, 24, 26, 28};
    const std::set<int> users = {1, 6, 17, 18, 19, 20, 21, 22, 23, 24, 26, 29};
    const std::map<int, std::pair<int, int>> bounds = {{28, {0, 60}}, {29, {10, 1000}}, {30, {1, 100}}};
    for (int type = 0; type < kAlertEventCount; ++type) {
      const auto bound = bounds.find(type);
      QTest::addRow("%d", type) << type << objects.contains(type) << entries.contains(type) << users.contains(type)
                                << (bound != bounds.end() ? bound->second.first : -1)
                                << (bound != bounds.end() ? bound->second.second : -1);
    }
  }
  void EventsShowTheirSettings() {
    QFETCH(int, type);
    QFETCH(bool, objects);
    QFETCH(bool, entries);
    QFETCH(bool, users);
    QFETCH(int, min);
    QFETCH(int, max);
    Console console;
    Dialog dialog(console, *Rule(0));
    dialog.form.cbEventType->setCurrentIndex(type);
    TfrmAlertProps& f = dialog.form;
    QVERIFY(!f.cbEventType->itemText(type).isEmpty());
    QCOMPARE(!f.grFiles->isHidden(), objects);
    QCOMPARE(!f.grUsers->isHidden(), users);
    QCOMPARE(!f.lblNoSettings->isHidden(), !objects && !users);
    QCOMPARE(f.rbSelectedEntries->isEnabled(), entries);
    QCOMPARE(!f.grParams->isHidden(), min >= 0);
    const PropertyRow* row = dialog.Param();
    QCOMPARE(row != nullptr, min >= 0);
    if (row != nullptr) {
      QCOMPARE(row->Kind, int(pkNumber));
      QCOMPARE(row->Min.toInt(), min);
      QCOMPARE(row->Max.toInt(), max);
      QCOMPARE(row->Value.toInt(), 10);  // no stored number
      QVERIFY(!row->Caption.isEmpty());
    }
  }

  // A new rule: event 0, nothing to set, OK waits for a recipient.
  void ANewRuleStartsAtTheFirstEvent() {
    Console console;
    Dialog dialog(console, TKVLAlertObject(), true);
    TfrmAlertProps& f = dialog.form;
    QCOMPARE(f.cbEventType->currentIndex(), 0);
    QCOMPARE(f.cbEventType->currentText(), QString("A failed login attempt by an administrator"));
    QVERIFY(!f.lblNoSettings->isHidden());
    QCOMPARE(f.windowTitle(), QString("New notification"));
    QCOMPARE(f.property("kxHelpContext").toInt(), 25);
    f.RefreshButtons();
    QVERIFY(!f.OkButton()->isEnabled());
  }

  // Entries chosen for event 21, then event 29 (no entries there): All databases.
  void AnEventWithoutEntriesFallsBackToAllDatabases() {
    Console console;
    const auto alert = Rule(21);
    alert->UseSelEntries = true;
    alert->SelectedEntries.Add({"E1", "Bank", false, "F1"});
    Dialog dialog(console, *alert);
    QVERIFY(dialog.form.rbSelectedEntries->isChecked());
    QVERIFY(!dialog.form.pnlEntries->isHidden());
    dialog.form.cbEventType->setCurrentIndex(29);
    QVERIFY(dialog.form.rbAllFiles->isChecked());
    QVERIFY(dialog.form.pnlEntries->isHidden());
    QVERIFY(!dialog.form.pnlDatabases->isHidden());
  }

  // The threshold: a stored 5 is shown as it is, a typed 5 is clamped to the minimum 10 and
  // stored; another event's threshold shows the stored value again, not the one typed.
  void TheThresholdShowsTheStoredValueAndClampsTheTypedOne() {
    Console console;
    Dialog dialog(console, *Rule(29, "5"));
    TfrmAlertProps& f = dialog.form;
    QCOMPARE(dialog.Param()->Value.toInt(), 5);
    QCOMPARE(PropertyGridModel::ValueText(*dialog.Param()), QString("5"));
    f.Pages()->setCurrentIndex(1);
    const QModelIndex value = f.vtGeneral->Rows()->IndexOf(dialog.Param(), PropertyGridModel::colValue);
    f.vtGeneral->StartEdit(value);
    QCoreApplication::processEvents();
    auto* spin = qobject_cast<QSpinBox*>(f.vtGeneral->Editor());
    QVERIFY(spin != nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "5");
    QTest::keyClick(spin, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.Param()->Value.toInt(), 10);
    f.OkButton()->click();
    QCOMPARE(f.result(), int(QDialog::Accepted));
    TKVLAlertObject stored;
    f.StoreAlert(stored);
    QCOMPARE(stored.Params, std::string("10"));

    Dialog other(console, *Rule(28, "7"));
    TfrmAlertProps& g = other.form;
    g.vtGeneral->Rows()->Commit(g.vtGeneral->Rows()->IndexOf(other.Param(), PropertyGridModel::colValue), 40);
    QCOMPARE(other.Param()->Value.toInt(), 40);
    g.cbEventType->setCurrentIndex(30);
    QCOMPARE(other.Param()->Value.toInt(), 7);
    QCOMPARE(other.Param()->Max.toInt(), 100);
    g.cbEventType->setCurrentIndex(28);
    QCOMPARE(other.Param()->Value.toInt(), 7);

    // OK while the editor is open takes the typed value (clamped).
    Dialog open(console, *Rule(30));
    open.form.Pages()->setCurrentIndex(1);
    open.form.vtGeneral->StartEdit(open.form.vtGeneral->Rows()->IndexOf(open.Param(), PropertyGridModel::colValue));
    QCoreApplication::processEvents();
    auto* typed = qobject_cast<QSpinBox*>(open.form.vtGeneral->Editor());
    QVERIFY(typed != nullptr);
    typed->selectAll();
    QTest::keyClicks(typed, "250");
    open.form.OkButton()->click();
    TKVLAlertObject committed;
    open.form.StoreAlert(committed);
    QCOMPARE(committed.Params, std::string("100"));

    // Another event's Params is left as it was.
    Dialog plain(console, *Rule(7, "abc"));
    plain.form.OkButton()->click();
    TKVLAlertObject kept;
    plain.form.StoreAlert(kept);
    QCOMPARE(kept.Params, std::string("abc"));
  }

  // Event 5 hides the users: their choice is not stored, the list is emptied; ids the console does
  // not know stay in the lists that are used, and the journal flag goes through.
  void HiddenAndUnusedSelectionsAreCleared() {
    Console console;
    const auto alert = Rule(6);
    alert->UseSelUsers = true;
    alert->SelectedUsers = {"U-unknown"};
    alert->UseSelFiles = true;
    alert->SelectedFiles = {"F-unknown"};
    alert->SelectedEntries.Add({"E1", "Bank", false, "F-unknown"});
    alert->WriteJournal = true;
    Dialog dialog(console, *alert);
    QCOMPARE(dialog.form.vtDatabases->topLevelItemCount(), 0);  // unknown: not shown
    dialog.form.cbEventType->setCurrentIndex(5);
    QVERIFY(dialog.form.rbSelectedUsers->isChecked());
    dialog.form.OkButton()->click();
    TKVLAlertObject stored;
    alert->AssignTo(stored);
    dialog.form.StoreAlert(stored);
    QCOMPARE(stored.AlertType, 5);
    QVERIFY(!stored.UseSelUsers);
    QVERIFY(stored.SelectedUsers.empty());
    QVERIFY(stored.UseSelFiles);
    QCOMPARE(stored.SelectedFiles, std::vector<std::string>{"F-unknown"});
    QCOMPARE(stored.SelectedEntries.Count(), std::size_t(0));
    QVERIFY(stored.WriteJournal);
  }

  // An entry whose database the console does not know names "Unknown database".
  void AnEntryOfAnUnknownDatabaseSaysSo() {
    Console console;
    TKVLFileObject& known = console.state.Databases.Add();
    known.SetID("F1");
    known.SetName("Finance.kvbe");
    const auto alert = Rule(21);
    alert->UseSelEntries = true;
    alert->SelectedEntries.Add({"E1", "Bank", false, "f1"});
    alert->SelectedEntries.Add({"E2", "Old", true, "F9"});
    Dialog dialog(console, *alert);
    QCOMPARE(dialog.form.vtPasswords->topLevelItem(0)->text(1), QString("Finance.kvbe"));
    QCOMPARE(dialog.form.vtPasswords->topLevelItem(1)->text(1), QString("Unknown database"));
  }

  // Remove takes the selected rows out of the rule; groups are listed before users.
  void RemoveDeletesTheSelectedRows() {
    Console console;
    for (const char* id : {"U1", "U2"}) {
      TKVLUserObject& user = console.state.Users.Add();
      user.SetID(id);
      user.SetName(std::string("user ") + id);
    }
    TKVLGroupObject& group = console.state.Groups.Add();
    group.SetID("G1");
    group.SetName("zeta group");
    for (const char* id : {"F1", "F2"}) {
      TKVLFileObject& database = console.state.Databases.Add();
      database.SetID(id);
      database.SetName(std::string(id) + ".kvbe");
    }
    const auto alert = Rule(21);
    alert->UseSelUsers = true;
    alert->SelectedUsers = {"U2", "G1", "U1"};
    alert->UseSelFiles = true;
    alert->SelectedFiles = {"F2", "F1"};
    alert->SelectedEntries.Add({"E1", "Bank", false, "F1"});
    alert->SelectedEntries.Add({"E2", "Mail", false, "F1"});
    alert->SelectedEntries.Add({"E3", "Wiki", true, "F2"});
    Dialog dialog(console, *alert);
    TfrmAlertProps& f = dialog.form;
    QCOMPARE(f.vtUsers->topLevelItemCount(), 3);
    QCOMPARE(f.vtDatabases->topLevelItem(0)->text(0), QString("F2.kvbe"));
    f.vtUsers->findItems("user U2", Qt::MatchExactly).first()->setSelected(true);
    f.vtUsers->findItems("zeta group", Qt::MatchExactly).first()->setSelected(true);
    f.RefreshButtons();
    QVERIFY(f.acRemoveUser->isEnabled());
    f.acRemoveUser->trigger();
    QCOMPARE(f.Alert().SelectedUsers, std::vector<std::string>{"U1"});
    f.vtDatabases->topLevelItem(0)->setSelected(true);
    f.RefreshButtons();
    f.acRemoveDatabase->trigger();
    QCOMPARE(f.Alert().SelectedFiles, std::vector<std::string>{"F1"});
    f.rbSelectedEntries->setChecked(true);
    f.vtPasswords->topLevelItem(0)->setSelected(true);
    f.vtPasswords->topLevelItem(2)->setSelected(true);
    f.RefreshButtons();
    QVERIFY(f.acRemoveEntry->isEnabled());
    f.acRemoveEntry->trigger();
    QCOMPARE(f.Alert().SelectedEntries.Count(), std::size_t(1));
    QCOMPARE(f.Alert().SelectedEntries.Items(0).ID, std::string("E2"));
    QCOMPARE(f.vtPasswords->topLevelItemCount(), 1);
  }

  // Add, Replace and Delete of recipients: only valid addresses not listed yet (case ignored);
  // the combo gets new ones on top; OK puts the first recipient first among the recent ones.
  void RecipientsAreCheckedAndRemembered() {
    Console console;
    g_RecentEMails = {"old@x.test"};
    Dialog dialog(console, TKVLAlertObject(), true);
    TfrmAlertProps& f = dialog.form;
    const auto type = [&f](const QString& text) {
      f.cbRecipient->setEditText(text);
      f.RefreshButtons();
    };
    struct Case {
      const char* text;
      bool add;
    };
    for (const Case c : {Case{"", false}, Case{"not an address", false}, Case{"a@", false}, Case{"a@x.test", true}}) {
      type(c.text);
      QVERIFY2(f.btnAdd->isEnabled() == c.add, c.text);
    }
    f.btnAdd->click();
    type("B@x.test");
    f.btnAdd->click();
    type("b@X.TEST");
    QVERIFY(!f.btnAdd->isEnabled());
    QCOMPARE(f.cbRecipient->itemText(0), QString("B@x.test"));
    QCOMPARE(f.cbRecipient->itemText(1), QString("a@x.test"));
    // Clicking the first copies it into the combo; Replace puts a new text in its place.
    QTest::mouseClick(f.lbRecipients->viewport(), Qt::LeftButton, {},
                      f.lbRecipients->visualItemRect(f.lbRecipients->item(0)).center());
    QCOMPARE(f.cbRecipient->currentText(), QString("a@x.test"));
    type("c@x.test");
    QVERIFY(f.btnReplace->isEnabled());
    f.btnReplace->click();
    QCOMPARE(f.lbRecipients->item(0)->text(), QString("c@x.test"));
    f.lbRecipients->setCurrentRow(1);
    f.RefreshButtons();
    f.btnDelete->click();
    type("d@x.test");
    f.btnAdd->click();
    f.RefreshButtons();
    QVERIFY(f.OkButton()->isEnabled());
    f.OkButton()->click();
    TKVLAlertObject stored;
    f.StoreAlert(stored);
    QCOMPARE(stored.Recipients, (std::vector<std::string>{"c@x.test", "d@x.test"}));
    QCOMPARE(g_RecentEMails, QStringList({"c@x.test", "d@x.test", "old@x.test"}));
    g_RecentEMails.clear();
  }

  // Cancel: the rule, the recent addresses and the settings file stay as they were.
  void CancelLeavesEverythingAsItWas() {
    Console console;
    g_RecentEMails = {"old@x.test"};
    const QByteArray settings = FileBytes(RegistryIni::UserFile());
    const auto rule = Rule(21);
    TKVLAlertObject& alert = *rule;
    alert.SetName("4");
    alert.SetDescription("notes");
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* f = qobject_cast<TfrmAlertProps*>(modal);
      f->cbEventType->setCurrentIndex(3);
      f->reNotes->setPlainText("changed");
      f->cbRecipient->setEditText("new@x.test");
      f->RefreshButtons();
      f->btnAdd->click();
      QCOMPARE(f->lbRecipients->count(), 2);
      f->CancelButton()->click();
    });
    QVERIFY(!ShowAlertProps(nullptr, console.client, alert, false));
    QVERIFY(driver.Done());
    QCOMPARE(alert.AlertType, 21);
    QCOMPARE(alert.Description(), std::string("notes"));
    QCOMPARE(alert.Recipients, std::vector<std::string>{"ops@x.test"});
    QCOMPARE(g_RecentEMails, QStringList{"old@x.test"});
    QCOMPARE(FileBytes(RegistryIni::UserFile()), settings);
    g_RecentEMails.clear();
  }

  // Against a mirror the rule is shown read-only and OK changes nothing.
  void AMirrorShowsTheRuleReadOnly() {
    Console console;
    console.state.MirrorRole = 2;
    const auto rule = Rule(21);
    TKVLAlertObject& alert = *rule;
    test::ModalDriver driver;
    driver.OnNextModal([](QWidget* modal) {
      auto* f = qobject_cast<TfrmAlertProps*>(modal);
      QVERIFY(f->windowTitle().endsWith(" - [Read-Only]"));
      QVERIFY(!f->cbEventType->isEnabled());
      QVERIFY(!f->btnAdd->isEnabled());
      f->OkButton()->click();
    });
    QVERIFY(!ShowAlertProps(nullptr, console.client, alert, false));
    QVERIFY(driver.Done());
    QCOMPARE(alert.AlertType, 21);
  }
};

KX_QTEST(AlertPropsTest);

}  // namespace kx

#include "alert_props_test.moc"
