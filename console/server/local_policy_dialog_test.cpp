/*
 * Drives the policy dialog through its public widgets and methods and checks three things: what
 * the table shows, what the working copy holds, and when the caller's container changes. Most
 * checks compare the working copy with the container before and after a button click, using the
 * text lists from test::PolicyValues. Nested modal windows are answered by a handler registered
 * beforehand, and confirmation questions by prepared answers. The sort state is shared by all
 * dialogs in the process, so it is reset before each test.
 */
#include "console/server/local_policy_dialog.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include "console/app/console_dialogs.h"
#include "console/server/policy_editor.h"
#include "console/server/policy_table.h"
#include "console/session/console_state.h"
#include "console/session/display_texts.h"
#include "console/session/session_client.h"
#include "console/widgets/toggle_switch.h"
#include "core/model/local_policy.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/policy_values.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

// Returns the cells in the order shown, that is, after sorting.
QStringList Column(const TfrmLocalPolicy& dialog, int column) {
  QStringList cells;
  for (int row = 0; row < dialog.ListView->rowCount(); ++row) cells << dialog.ListView->item(row, column)->text();
  return cells;
}

QStringList Headers(const TfrmLocalPolicy& dialog) {
  return {dialog.ListView->horizontalHeaderItem(0)->text(), dialog.ListView->horizontalHeaderItem(1)->text()};
}

// Gives -1 for a missing caption, for which the table has no item, so callers that read the cell
// need an exact caption. The row holds only until the list is refilled or sorted again.
int RowOf(const TfrmLocalPolicy& dialog, const QString& caption) {
  return static_cast<int>(Column(dialog, 0).indexOf(caption));
}

// The recursive flag is needed because the groups are children of the root, not top-level items.
// Setting the current item refills the list through the dialog's own signal. A failed QVERIFY
// leaves this helper, not the calling test.
void SelectGroup(TfrmLocalPolicy& dialog, const QString& name) {
  const QList<QTreeWidgetItem*> found = dialog.TreeView->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  QVERIFY(found.size() == 1);
  dialog.TreeView->setCurrentItem(found.front());
}

// These must equal the button results in the dialog's source file, where they are local: the
// recorder hands them back as the user's answer.
constexpr int kRestoreOk = 1;
constexpr int kRestoreCancel = 2;

}  // namespace

class LocalPolicyDialogTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { LoadTranslatedStrings(); }
  // Without this, the column and direction left by TheSortOutlivesTheDialog would change the row
  // order other tests see.
  void init() { LocalPolicySortState() = PolicySortState{}; }

  // The root lists the four groups; a group lists its policies with their value texts under its
  // own column headers.
  void TheTreeAndTheListsOfANewContainer() {
    TPolicyContainer container;
    TfrmLocalPolicy dialog(container);
    QTreeWidgetItem* root = dialog.TreeView->topLevelItem(0);
    QCOMPARE(root->text(0), QString("Client Security Policies"));
    QVERIFY(root->isExpanded());
    QCOMPARE(dialog.TreeView->currentItem(), root);
    QCOMPARE(Headers(dialog), (QStringList{"Name", "Description"}));
    // This compares the order as well as the names; it holds for the fresh sort state set in init.
    // The value checks below look rows up by caption and do not depend on it.
    QCOMPARE(Column(dialog, 0),
             (QStringList{"Action Policy", "Allowed Storage Policy", "Password Policy", "Program Options"}));
    QCOMPARE(dialog.ListView->item(RowOf(dialog, "Password Policy"), 1)->text(),
             QString("Security settings for database master passwords"));

    SelectGroup(dialog, "Password Policy");
    QCOMPARE(Headers(dialog), (QStringList{"Policy", "Security Setting"}));
    QCOMPARE(dialog.ListView->item(RowOf(dialog, "Enforce password history"), 1)->text(),
             QString("24 passwords remembered"));
    QCOMPARE(dialog.ListView->item(RowOf(dialog, "Password must meet complexity requirements"), 1)->text(),
             QString("Password must include 3 of 4 character types"));

    SelectGroup(dialog, "Program Options");
    QCOMPARE(Headers(dialog), (QStringList{"Option", "Predefined Value"}));
    QCOMPARE(dialog.ListView->item(RowOf(dialog, "Close database and lock program: When the computer is idle"), 1)
                 ->text(),
             QString("300 seconds"));
  }

  // A group row opens its node; a policy row opens the editor on the working copy and shows the
  // new value; the console's container changes only with the dialog's OK.
  void DoubleClickOpensTheGroupOrTheEditor() {
    TPolicyContainer container;
    TfrmLocalPolicy dialog(container);
    dialog.OpenRow(RowOf(dialog, "Allowed Storage Policy"));
    QCOMPARE(dialog.TreeView->currentItem()->text(0), QString("Allowed Storage Policy"));
    QCOMPARE(Headers(dialog), (QStringList{"Policy", "Security Setting"}));

    test::ModalDriver driver;
    QString page;
    // The handler must be in place before OpenRow, which does not return until the modal editor
    // has closed.
    driver.OnNextModal([&](QWidget* modal) {
      auto* editor = qobject_cast<TfrmPolicyEditor*>(modal);
      page = editor->Pages()->tabText(0);
      editor->rbEnabled->click();
      editor->OkButton()->click();
    });
    // The row number is reused after the edit. That works because OpenRow rewrites the cell
    // without sorting the list again.
    const int dropbox = RowOf(dialog, "Dropbox");
    dialog.OpenRow(dropbox);
    // Proves that the editor really opened; otherwise the handler's clicks would never have run.
    QVERIFY(driver.Done());
    QCOMPARE(page, QString("Allowed Storage Policy"));
    QCOMPARE(dialog.ListView->item(dropbox, 1)->text(), QString("Enabled"));
    // The edit is in the working copy while the container is still unchanged; the OK click below
    // copies it over.
    QVERIFY(dialog.FTempPolicy().AllowedLocations.Dropbox);
    QVERIFY(!container.AllowedLocations.Dropbox);
    dialog.OkButton()->click();
    QVERIFY(container.AllowedLocations.Dropbox);

    dialog.OpenRow(-1);  // no row selected: nothing opens
  }

  // Off: enforcement off and the views greyed; OK stores that and leaves every value.
  void SwitchOffAndOkStoresOnlyActive() {
    TPolicyContainer container;
    test::SetNoDefaults(container);
    // Sets a known start, so the single click below turns enforcement off and "Active=1" appears
    // in the snapshot.
    container.Active = true;
    TfrmLocalPolicy dialog(container);
    QVERIFY(dialog.chkActive->isChecked());
    QVERIFY(dialog.ListView->isEnabled());
    QStringList expected = test::PolicyValues(container);
    dialog.chkActive->click();
    QVERIFY(!dialog.TreeView->isEnabled());
    QVERIFY(!dialog.ListView->isEnabled());
    // ApplySwitch gives every colour group the same text colour, so it does not matter which group
    // this palette currently uses.
    QCOMPARE(dialog.ListView->palette().color(QPalette::Text),
             dialog.palette().color(QPalette::Disabled, QPalette::WindowText));
    dialog.OkButton()->click();
    // The expected list is the snapshot taken before the click with only this entry replaced, so a
    // change to any other value fails the comparison.
    expected.replaceInStrings("Active=1", "Active=0");
    QCOMPARE(test::PolicyValues(container), expected);
  }

  // Restore asks first; its OK brings a new container's values, no token or time stamp, and the
  // switch off; Cancel of the dialog then leaves the console's container, OK stores every value.
  void RestoreDefaultSettings() {
    TPolicyContainer container;
    test::SetNoDefaults(container);
    const QStringList edited = test::PolicyValues(container);
    TfrmLocalPolicy dialog(container);
    test::UiRecorder ui;
    // First the question is cancelled: it must be asked once, and the working copy must keep the
    // edited values.
    ui.task_answers = {kRestoreCancel};
    dialog.btnReset->click();
    QCOMPARE(ui.task_dialogs,
             QStringList{"This will revert all settings to their default values. Are you sure you want to continue?"});
    QCOMPARE(test::PolicyValues(dialog.FTempPolicy()), edited);

    ui.task_answers = {kRestoreOk};
    dialog.btnReset->click();
    QVERIFY(!dialog.chkActive->isChecked());
    QCOMPARE(test::PolicyValues(dialog.FTempPolicy()), test::PolicyValues(TPolicyContainer()));
    // The restored defaults sit only in the working copy, so cancelling the dialog drops them and
    // the container keeps its edited values.
    dialog.CancelButton()->click();
    QCOMPARE(test::PolicyValues(container), edited);

    // A second dialog starts from the still edited container, so restoring and pressing OK has
    // real differences to store.
    TfrmLocalPolicy again(container);
    ui.task_answers = {kRestoreOk};
    again.btnReset->click();
    again.OkButton()->click();
    QCOMPARE(test::PolicyValues(container), test::PolicyValues(TPolicyContainer()));
  }

  // Sorting by the setting twice reverses; the next opening sorts the same way.
  void TheSortOutlivesTheDialog() {
    TPolicyContainer container;
    {
      // The inner scope destroys this dialog before the next is built, so the order can survive
      // only in the shared state.
      TfrmLocalPolicy dialog(container);
      SelectGroup(dialog, "Action Policy");
      QHeaderView* header = dialog.ListView->horizontalHeader();
      // Emits the header's signal directly instead of simulating a mouse click. The first click on
      // the column sorts ascending, "Disabled" before "Enabled"; the second, below, reverses that.
      emit header->sectionClicked(1);
      QStringList settings = Column(dialog, 1);
      QCOMPARE(settings.first(), QString("Disabled"));
      QCOMPARE(settings.last(), QString("Enabled"));
      emit header->sectionClicked(1);
      settings = Column(dialog, 1);
      QCOMPARE(settings.first(), QString("Enabled"));
      QCOMPARE(settings.last(), QString("Disabled"));
      QCOMPARE(header->sortIndicatorSection(), 1);
      QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    }
    TfrmLocalPolicy next(container);
    SelectGroup(next, "Action Policy");
    QCOMPARE(Column(next, 1).first(), QString("Enabled"));
    QCOMPARE(next.ListView->horizontalHeader()->sortIndicatorSection(), 1);
    // The root's groups sort by the same column: their descriptions, descending.
    next.TreeView->setCurrentItem(next.TreeView->topLevelItem(0));
    QCOMPARE(Column(next, 1).first(), QString("Security settings for database master passwords"));
    QCOMPARE(Column(next, 1).last(), QString("Allowed client actions with data"));
  }

  // Connected to a mirror: view-only, nothing to switch or restore, OK leaves the container.
  void OnAMirrorTheDialogOnlyShows() {
    ConsoleState state;
    // Role 2 is the value for which the session overload opens the dialog view-only.
    state.MirrorRole = 2;
    test::RecordingSessionHost host;
    SessionClient session(state, host);
    ConsoleDialogs dialogs;
    RegisterLocalPolicyDialog(dialogs);
    QVERIFY(dialogs.ShowLocalPolicy);
    TPolicyContainer container;
    test::ModalDriver driver;
    // Both start as true, so the checks below fail if the handler never ran.
    bool reset_enabled = true, switch_enabled = true;
    QString title;
    driver.OnNextModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<TfrmLocalPolicy*>(modal);
      title = dialog->windowTitle();
      reset_enabled = dialog->btnReset->isEnabled();
      switch_enabled = dialog->chkActive->isEnabled();
      // A click on a disabled switch has no effect. It is followed by OK to show that neither
      // reaches the container.
      dialog->chkActive->click();
      dialog->OkButton()->click();
    });
    // The result is false although OK was clicked, so the caller sees the same outcome as after
    // Cancel.
    QVERIFY(!dialogs.ShowLocalPolicy(nullptr, session, container));
    QVERIFY(driver.Done());
    QVERIFY(title.endsWith(" - [Read-Only]"));
    QVERIFY(!reset_enabled);
    QVERIFY(!switch_enabled);
    QCOMPARE(test::PolicyValues(container), test::PolicyValues(TPolicyContainer()));
  }
};

// The test class declares Q_OBJECT in a .cpp file, so its moc output has to be included after the
// class, as done on the last line.
KX_QTEST(LocalPolicyDialogTest);

}  // namespace kx

#include "local_policy_dialog_test.moc"
