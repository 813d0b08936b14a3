/*
 * Checks the database picker without a server, on three databases placed directly in a console
 * state. One test reads the list through the view to see its sorting and search; the other runs
 * the modal dialog twice, ended by OK and by Cancel, and compares the ids handed back. The state
 * is filled once, and the tests do not change it.
 */
#include "console/databases/database_pickers.h"

#include <QPushButton>
#include <QTreeView>
#include <QtTest>

#include "console/session/console_state.h"
#include "console/widgets/filter_edit.h"
#include "core/model/file_object.h"
#include "core/storage/classlib/property_descriptors.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// Widened to 64 bits before shifting: three of these are 3221225472 bytes, more than a 32-bit int
// holds.
constexpr qint64 kGiB = qint64{1} << 30;

void AddDatabase(ConsoleState& state, const std::string& id, const std::string& name, qint64 size) {
  TKVLFileObject& database = state.Databases.Add();
  database.SetID(id);
  database.SetName(name);
  database.Size = size;
}

// Reads the view's own model, so the rows come in the order shown, after sorting and filtering.
QStringList Column(const QTreeView& view, int column) {
  QStringList texts;
  for (int row = 0; row < view.model()->rowCount(); ++row) texts << view.model()->index(row, column).data().toString();
  return texts;
}

}  // namespace

class DatabasePickersTest : public QObject {
  Q_OBJECT

  ConsoleState state_;

private slots:
  void initTestCase() {
    // Size texts depend on the default locale; a fixed one makes the decimal point in "1.5 KB"
    // certain (1536 / 1024 = 1.5).
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Added as Big, Small, Half, which is neither the order by name nor the ascending order by
    // size, so an unsorted list would fail.
    AddDatabase(state_, "{B}", "Big", 3 * kGiB);
    AddDatabase(state_, "{S}", "Small", kGiB);
    AddDatabase(state_, "{H}", "Half", 1536);
  }
  void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

  // Sizes sort by bytes; the filter keeps names containing the trimmed text, any letter case.
  void SizesSortByBytesAndTheFilterIgnoresCase() {
    TfrmSelectDatabase form(state_, nullptr);
    QCOMPARE(Column(*form.vtDatabases, 0), QStringList({"Big", "Half", "Small"}));
    form.vtDatabases->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(Column(*form.vtDatabases, 0), QStringList({"Half", "Small", "Big"}));
    QCOMPARE(Column(*form.vtDatabases, 1).first(), QString("1.5 KB"));
    // Trimmed, this is "AL", found in Half and Small but not in Big. Sorting by size still holds
    // after the search.
    form.edtSearch->setText("  AL ");
    form.edtSearch->Flush();
    QCOMPARE(Column(*form.vtDatabases, 0), QStringList({"Half", "Small"}));
  }

  // OK needs a selection; the result is the selected ids in list order; Cancel leaves the list.
  void SelectedIdsInListOrderAndCancelLeavesTheList() {
    for (const bool ok : {true, false}) {
      TStrings ids;
      // A value from before the call: OK must replace it, Cancel must leave it.
      ids.Add("{KEEP}");
      test::ModalDriver driver;
      driver.OnNextModal([ok](QWidget* widget) {
        auto* form = static_cast<TfrmSelectDatabase*>(widget);
        QVERIFY(!form->btnOk->isEnabled());
        form->vtDatabases->sortByColumn(1, Qt::DescendingOrder);  // Big, Small, Half
        auto* selection = form->vtDatabases->selectionModel();
        const auto rows = QItemSelectionModel::Select | QItemSelectionModel::Rows;
        // The last row is selected before the first, so a result in the order of selecting would
        // be {H}, {B}; the expected one is {B}, {H}.
        selection->select(form->vtDatabases->model()->index(2, 0), rows);
        selection->select(form->vtDatabases->model()->index(0, 0), rows);
        QCoreApplication::processEvents();
        QVERIFY(form->btnOk->isEnabled());
        QTest::mouseClick(ok ? form->btnOk : form->btnCancel, Qt::LeftButton);
      });
      QCOMPARE(ShowSelectDatabase(state_, ids, nullptr), ok);
      QVERIFY(driver.Done());
      const std::vector<std::string> expected =
          ok ? std::vector<std::string>{"{B}", "{H}"} : std::vector<std::string>{"{KEEP}"};
      QCOMPARE(ids.Lines, expected);
    }
  }
};

KX_QTEST(DatabasePickersTest);

}  // namespace kx

#include "database_pickers_test.moc"
