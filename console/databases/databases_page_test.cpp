// The Databases page on a window whose session is pretended: which commands a role may run on
// a server or a mirror, the list's order, filter and status line, and where a name can be edited.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

#include "console/app/main_form.h"
#include "console/databases/databases_page.h"
#include "console/session/console_state.h"
#include "console/widgets/filter_edit.h"
#include "core/model/file_object.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// One cached database as a test sets it up. The size counts bytes and is 64 bits wide, so that a
// row can lie beyond 2 GiB.
struct Database {
  const char* id;
  const char* name;
  qint64 size;
};

// A window logged in with the given roles, its databases cached, and the page on it.
struct PageOnWindow {
  // The members are destroyed from the last to the first: the page goes before the form it refers
  // to, the form before the state it was given, and the folder with the settings file last. Keep
  // this order when adding members.
  QTemporaryDir home;
  ConsoleState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<TfrmDatabases> page;

  // The session is pretended by filling the state directly, with no login. Roles, mirror role and
  // databases are in place before the navigation and the page are built, and PopulateList then
  // reads the cached databases.
  PageOnWindow(bool server_admin, bool db_admin, int mirror_role, const std::vector<Database>& databases) {
    form = std::make_unique<MainForm>(state, home.filePath("user.ini"));
    // No server stands behind this session, so the question whether the connection holds is
    // answered with yes.
    form->OnCheckConnection = [] { return true; };
    state.LoggedIn = true;
    state.FServerAddress = "10.0.0.5";
    state.SetMyName("anna");
    state.SetRoles(server_admin, db_admin, false, false, false);
    state.MirrorRole = mirror_role;
    for (const Database& row : databases) {
      TKVLFileObject& database = state.Databases.Add();
      database.SetID(row.id);
      database.SetName(row.name);
      database.Size = row.size;
    }
    form->BuildNavigation();
    // The page is built here directly on the form, not reached through the navigation, so the test
    // owns it and RegisterDatabasesPage is not needed.
    page = std::make_unique<TfrmDatabases>(*form);
    page->PopulateList();
  }

  // Selects the first count rows of the list.
  void Select(int count) {
    // The selection is set through the selection model, so several rows can be selected without a
    // key or mouse event. A count of 0 leaves the selection empty. A count above the number of
    // listed rows is not checked for.
    QItemSelectionModel& selection = *page->vtFiles->selectionModel();
    selection.clearSelection();
    for (int row = 0; row < count; ++row) {
      selection.select(page->vtFiles->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    page->UpdateActions();
  }

  // The names come in the fixed order of this list, whatever order the actions were enabled in.
  // Expected lists must follow it, with Delete before Rename.
  QStringList Enabled() const {
    QStringList enabled;
    for (QAction* action : {page->acFileAdd, page->acPermissions, page->acFileEdit, page->acFileDelete,
                            page->acFileRename, page->acFileSelectAll}) {
      if (action->isEnabled()) enabled << action->objectName();
    }
    return enabled;
  }

  // Reads column 0 through the view's own model, so the names come sorted and filtered as the list
  // shows them.
  QStringList Names() const {
    QStringList names;
    const QAbstractItemModel& model = *page->vtFiles->model();
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, 0).data().toString();
    return names;
  }
};

// Deliberately not in name order: the list shows Finance, HR, Team, so row 0 is {F} and row 2 is
// {T}, while the cache begins with {T}.
const std::vector<Database> kThree = {{"{T}", "Team.kvbe", 0}, {"{F}", "Finance.kvbe", 0}, {"{H}", "HR.kvbe", 0}};

}  // namespace

// Each test builds its own PageOnWindow, so no roles, selection or cached databases pass from one
// to the next. A slot ending in _data supplies the rows on which Qt Test runs the slot of the same
// name.
class DatabasesPageTest : public QObject {
  Q_OBJECT

private slots:
  void CommandsFollowRoleMirrorAndSelection_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::addColumn<int>("mirror_role");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("enabled");
    const QString add = "acFileAdd", perm = "acPermissions", props = "acFileEdit", del = "acFileDelete",
                  ren = "acFileRename", all = "acFileSelectAll";
    QTest::newRow("SA, none selected") << true << 0 << 0 << QStringList{add, all};
    QTest::newRow("SA, one") << true << 0 << 1 << QStringList{add, perm, props, del, ren, all};
    // With two rows selected the commands that take a single database drop out. Delete stays, as
    // it takes several.
    QTest::newRow("SA, two") << true << 0 << 2 << QStringList{add, del, all};
    // Mirror role 2 takes away New, Rename and Delete even from a server administrator.
    QTest::newRow("SA on a mirror, none") << true << 2 << 0 << QStringList{all};
    QTest::newRow("SA on a mirror, one") << true << 2 << 1 << QStringList{perm, props, all};
    QTest::newRow("SA on a mirror, two") << true << 2 << 2 << QStringList{all};
    // A principal (mirror role 1) takes changes.
    QTest::newRow("SA on a principal, one") << true << 1 << 1 << QStringList{add, perm, props, del, ren, all};
    QTest::newRow("DA, none") << false << 0 << 0 << QStringList{all};
    // A database administrator may rename a database but neither create nor delete one.
    QTest::newRow("DA, one") << false << 0 << 1 << QStringList{perm, props, ren, all};
    QTest::newRow("DA, two") << false << 0 << 2 << QStringList{all};
    QTest::newRow("DA on a mirror, none") << false << 2 << 0 << QStringList{all};
    QTest::newRow("DA on a mirror, one") << false << 2 << 1 << QStringList{perm, props, all};
    QTest::newRow("DA on a mirror, two") << false << 2 << 2 << QStringList{all};
  }
  void CommandsFollowRoleMirrorAndSelection() {
    QFETCH(bool, server_admin);
    QFETCH(int, mirror_role);
    QFETCH(int, selected);
    QFETCH(QStringList, enabled);
    // The second role is the opposite of the first, so every row tests exactly one of the two
    // roles and never a mix.
    PageOnWindow window(server_admin, !server_admin, mirror_role, kThree);
    window.Select(selected);
    QCOMPARE(window.Enabled(), enabled);
    // The side menu shows exactly the enabled commands.
    window.page->ArrangeButtons();
    for (QAction* action : {window.page->acFileAdd, window.page->acFileDelete, window.page->acFileRename}) {
      auto* button = window.page->findChild<QWidget*>("btn" + action->objectName());
      QVERIFY(button != nullptr);
      // The window is never shown here, so isVisible would be false for every button. isVisibleTo
      // tells whether the button would show if the page did.
      QCOMPARE(button->isVisibleTo(window.page.get()), action->isEnabled());
    }
  }

  // The pop-up menu lists the enabled commands in the side menu's order, Select all set apart.
  void ThePopupMenuSetsSelectAllApart() {
    // With only the database role, New and Delete are absent from the menu, which leaves three
    // commands before the separator.
    PageOnWindow window(false, true, 0, kThree);
    // A fresh menu for each call, since FillDatabasesMenu adds to the menu it is given. A
    // separator is written as "-" so that its place can be compared too.
    const auto captions = [&window] {
      QMenu menu;
      window.page->FillDatabasesMenu(menu);
      QStringList shown;
      for (QAction* item : menu.actions()) shown << (item->isSeparator() ? "-" : item->text());
      return shown;
    };
    window.Select(1);
    QCOMPARE(captions(), (QStringList{"Permissions", "Properties", "Rename", "-", "Select all"}));
    window.Select(0);
    // With no command before Select all there must be no separator either.
    QCOMPARE(captions(), QStringList{"Select all"});
  }

  void NoCommandButSelectAllWithoutASession() {
    PageOnWindow window(true, true, 0, kThree);
    window.Select(1);
    // The session ends while the list still has its rows and one is selected: only Select all,
    // which needs rows but no session, may remain.
    window.state.LoggedIn = false;
    window.page->UpdateActions();
    QCOMPARE(window.Enabled(), QStringList{"acFileSelectAll"});
    window.state.Databases.Clear();
    // UpdateActions is not called here on purpose: PopulateList itself has to bring the commands
    // in line with the empty list.
    window.page->PopulateList();
    QCOMPARE(window.Enabled(), QStringList());
  }

  // Sizes sort by their bytes, also beyond what 32 bits hold; the cells read in kilobytes.
  void SizeSortsOnBytesAcross2GiB() {
    // The cells are written in the default locale, so it is fixed before the window is built.
    // Otherwise "1.5 KB" could come with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 3'221'225'472 is 3 GiB and 2'147'483'649 is one more than 2 to the power of 31. Held in a
    // signed 32-bit number both would turn negative and sort before the empty database.
    PageOnWindow window(true, true, 0,
                        {{"{A}", "Archive.kvbe", 3'221'225'472}, {"{B}", "Big.kvbe", 2'147'483'649},
                         {"{E}", "Empty.kvbe", 0}, {"{H}", "Half.kvbe", 1'536}, {"{M}", "Mid.kvbe", 918'528}});
    window.page->vtFiles->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(window.Names(), (QStringList{"Empty.kvbe", "Half.kvbe", "Mid.kvbe", "Big.kvbe", "Archive.kvbe"}));
    const QAbstractItemModel& model = *window.page->vtFiles->model();
    QCOMPARE(model.index(0, 1).data().toString(), QString("0 KB"));
    QCOMPARE(model.index(1, 1).data().toString(), QString("1.5 KB"));
    // 3'221'225'472 / 1024 = 3145728, written without group separators. In the same way 1'536 /
    // 1024 gives the 1.5 above.
    QCOMPARE(model.index(4, 1).data().toString(), QString("3145728 KB"));
    window.page->vtFiles->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(window.Names(), (QStringList{"Archive.kvbe", "Big.kvbe", "Mid.kvbe", "Half.kvbe", "Empty.kvbe"}));
    QLocale::setDefault(QLocale::system());
  }

  // The column "cached" is how many databases of kThree, counted from its start, the window gets.
  void FilterAndStatusLine_data() {
    QTest::addColumn<int>("cached");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("status");
    QTest::newRow("none installed") << 0 << "" << QStringList() << "No databases installed";
    QTest::newRow("all") << 3 << "" << QStringList{"Finance.kvbe", "HR.kvbe", "Team.kvbe"} << "All databases | 3 total";
    QTest::newRow("filtered, letter case ignored")
        << 3 << "fIN" << QStringList{"Finance.kvbe"} << "Filtered databases | 1 of 3 total";
    QTest::newRow("filtered to nothing") << 3 << "zzz" << QStringList() << "Filtered databases | 0 of 3 total";
  }
  void FilterAndStatusLine() {
    QFETCH(int, cached);
    QFETCH(QString, term);
    QFETCH(QStringList, listed);
    QFETCH(QString, status);
    PageOnWindow window(true, true, 0, std::vector<Database>(kThree.begin(), kThree.begin() + cached));
    window.page->edtSearch->setText(term);
    // The names are read right after this, with no turn of the event loop in between, so the term
    // has to take effect here.
    window.page->edtSearch->Flush();
    QCOMPARE(window.Names(), listed);
    QCOMPARE(window.page->lblStatus->toolTip(), status);
  }

  // The database chosen last is chosen again after a refill; without it, the first row.
  void ARefillKeepsTheChosenDatabase() {
    PageOnWindow window(true, true, 0, kThree);
    QCOMPARE(window.page->SelectedFileObject()->ID(), std::string("{F}"));
    // Row 2 is Team in the sorted list. Making it current must also record its ID in FLastID,
    // which the refill below goes by.
    window.page->vtFiles->setCurrentIndex(window.page->vtFiles->model()->index(2, 0));
    QCOMPARE(window.page->FLastID, QString("{T}"));
    window.page->PopulateList();
    QCOMPARE(window.page->SelectedFileObject()->ID(), std::string("{T}"));
    // FLastID now names a database that is gone, so the refill has to fall back to row 0, Finance.
    window.state.Databases.Remove(window.state.Databases.FindByID("{T}"));
    window.page->PopulateList();
    QCOMPARE(window.page->SelectedFileObject()->ID(), std::string("{F}"));
  }

  // Rename opens the editor on the name of the selected row, whichever cell is current; no other
  // column edits.
  void OnlyTheNameIsEditedInPlace() {
    PageOnWindow window(true, true, 0, kThree);
    window.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    window.page->show();
    QTreeView& view = *window.page->vtFiles;
    // Column 0 is the name, so the loop starts at 1. An open editor would be a QLineEdit inside
    // the viewport, and finding none shows that the cell refused it.
    for (int column = 1; column < view.model()->columnCount(); ++column) {
      view.edit(view.model()->index(1, column));
      QVERIFY(view.viewport()->findChild<QLineEdit*>() == nullptr);
    }
    // The current cell is in column 2, yet Rename must open the editor in column 0 of the same
    // row. Row 1 is HR.
    view.setCurrentIndex(view.model()->index(1, 2));
    window.page->acFileRename->trigger();
    auto* editor = view.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), QString("HR.kvbe"));
  }

  // A selection that becomes empty hides the permissions node again.
  void AnEmptySelectionHidesThePermissionsNode() {
    PageOnWindow window(true, true, 0, kThree);
    QTreeWidgetItem* node = window.form->FindSection(MainForm::secPermissions);
    QVERIFY(node != nullptr);
    // A row must be selected first, or clearing the selection below would change nothing and send
    // no signal.
    window.Select(1);
    // Shown by hand in place of running the Permissions command, which would need a server.
    node->setHidden(false);
    QVERIFY(!node->isHidden());
    // No UpdateActions follows: the change of selection alone has to hide the node.
    window.page->vtFiles->selectionModel()->clearSelection();
    QVERIFY(node->isHidden());
  }
};

KX_QTEST(DatabasesPageTest);

}  // namespace kx

#include "databases_page_test.moc"
