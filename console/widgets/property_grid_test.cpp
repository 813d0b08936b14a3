/*
 * Drives a shown PropertyGrid the way a user would, with real clicks and key presses, and checks
 * what ends up in the rows. Each test builds its own Grid, adds rows made by Row, and opens an
 * editor through Click, which returns null when no edit started. EditorText and Type then read and
 * fill whatever widget the row's kind produced. Edits start and finish through queued events, so
 * events must be processed between the input and the check that follows it.
 */
#include "console/widgets/property_grid.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>
#include <functional>

#include "core/base/date_time.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// The order of the lines carries the meaning: in the cases below index 1 stands for true, index 2
// stores false and index 0 stores a null value.
const QString kTriState = "(not set)\nYes\nNo";

// Min serves two purposes: a lower bound for number kinds, and the newline-separated option list
// for pkTriState and pkChoice. Bounds left out stay null, which means no clamping. The kind goes
// into the caption so that a failure message can tell the rows apart.
PropertyRow Row(int kind, QVariant value, QVariant min = {}, QVariant max = {}) {
  PropertyRow row;
  row.Caption = QStringLiteral("Setting %1").arg(kind);
  row.Kind = kind;
  row.Value = std::move(value);
  row.Min = std::move(min);
  row.Max = std::move(max);
  return row;
}

// A shown grid with the given rows; clicks reach its cells.
struct Grid {
  // The window must be exposed before any test clicks, because Click aims at on-screen rectangles
  // taken from the laid-out view.
  Grid() {
    grid.resize(400, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
  }
  // Returns the row as the grid holds it, so that tests see later changes of Value, Modified and
  // Disabled in it. Expanding after each addition gives child rows a rectangle that can be
  // clicked.
  PropertyRow* Add(PropertyRow row, PropertyRow* parent = nullptr) {
    PropertyRow* added = grid.Rows()->AddRow(std::move(row), parent);
    grid.expandAll();
    return added;
  }
  QModelIndex Cell(const PropertyRow* row, int column = PropertyGridModel::colValue) const {
    return grid.Rows()->IndexOf(row, column);
  }
  // A click on the cell, then the queued start of the edit.
  QWidget* Click(const PropertyRow* row, int column = PropertyGridModel::colValue) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(Cell(row, column)).center());
    QCoreApplication::processEvents();
    // Null here means that the click started no edit, which the tests for locked rows rely on.
    return grid.Editor();
  }
  QString Text(const PropertyRow* row) const { return Cell(row).data().toString(); }
  // When the model supplies no colour this yields an invalid QColor, which still compares equal to
  // another invalid one, so before and after can be compared either way.
  QColor Colour(const PropertyRow* row) const { return Cell(row).data(Qt::ForegroundRole).value<QColor>(); }

  PropertyGrid grid;
};

// Date editors are covered by the QAbstractSpinBox branch. A null or other widget gives an empty
// string.
QString EditorText(QWidget* editor) {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) return line->text();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) return spin->text();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->currentText();
  return {};
}

// Selecting first makes the keys replace the loaded text: typing 5 over 100 gives 5, not digits
// added to the 100.
void Type(QWidget* editor, const QString& text) {
  if (auto* line = qobject_cast<QLineEdit*>(editor)) line->selectAll();
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor)) spin->selectAll();
  QTest::keyClicks(editor, text);
}

}  // namespace

// Each private slot runs as a separate test, and no state passes between them since each creates
// its own grid.
class PropertyGridTest : public QObject {
  Q_OBJECT

private slots:
  // One edit per case: the editor shows the loaded value, the case works it, a key ends the edit;
  // then the row's value, its Modified flag and the value's colour.
  void EditsByKind() {
    // An empty loaded text skips the comparison of the editor's text; the cases that use it check
    // the date or the index inside work instead.
    struct Case {
      const char* name;
      PropertyRow row;
      QString loaded;  // the editor's text at the start
      std::function<void(QWidget*)> work;
      Qt::Key end;
      QVariant stored;
      bool modified;
    };
    const QVariant none;
    // With bounds 10 to 1000 the commit clamps: 5 is stored as 10, 2000 as 1000, and text without
    // digits ends at 10. Without bounds -7 is stored as typed. Return on an untouched editor
    // leaves Modified false when the value stays the same.
    const std::vector<Case> cases = {
        {"text", Row(pkText, "old"), "old", [](QWidget* e) { Type(e, "new"); }, Qt::Key_Return, "new", true},
        {"below the minimum", Row(pkNumber, 100, 10, 1000), "100", [](QWidget* e) { Type(e, "5"); }, Qt::Key_Return,
         10, true},
        {"above the maximum", Row(pkNumber, 100, 10, 1000), "100", [](QWidget* e) { Type(e, "2000"); },
         Qt::Key_Return, 1000, true},
        {"letters read as the minimum", Row(pkNumber, 100, 10, 1000), "100", [](QWidget* e) { Type(e, "abc"); },
         Qt::Key_Return, 10, true},
        {"unchanged", Row(pkNumber, 100, 10, 1000), "100", [](QWidget*) {}, Qt::Key_Return, 100, false},
        {"no bounds, no clamping", Row(pkNumber, 1), "1", [](QWidget* e) { Type(e, "-7"); }, Qt::Key_Return, -7, true},
        {"Escape keeps the old value", Row(pkNumber, 100, 10, 1000), "100", [](QWidget* e) { Type(e, "500"); },
         Qt::Key_Escape, 100, false},
        {"date", Row(pkDate, EncodeDate(2026, 1, 2)), QString(),
         [](QWidget* e) {
           // The date is compared as a value, since the editor's text depends on the display
           // format.
           QCOMPARE(static_cast<QDateEdit*>(e)->date(), QDate(2026, 1, 2));
           static_cast<QDateEdit*>(e)->setDate(QDate(2026, 3, 4));
         },
         Qt::Key_Return, EncodeDate(2026, 3, 4), true},
        {"yes to no", Row(pkTriState, true, kTriState), "Yes",
         [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(2); }, Qt::Key_Return, false, true},
        {"no to not set", Row(pkTriState, false, kTriState), "No",
         [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(0); }, Qt::Key_Return, none, true},
        {"not set stays not set", Row(pkTriState, none, kTriState), "(not set)", [](QWidget*) {}, Qt::Key_Return,
         none, false},
        {"choice from none", Row(pkChoice, none, "first\nsecond"), QString(),
         [](QWidget* e) {
           // A null value selects no entry, hence -1. A choice stores the index, so picking
           // "second" stores 1.
           QCOMPARE(static_cast<QComboBox*>(e)->currentIndex(), -1);
           static_cast<QComboBox*>(e)->setCurrentIndex(1);
         },
         Qt::Key_Return, 1, true},
        {"the default stands for no value", [] {
           // The row holds 0 but the editor offers the default 30. Return without any typing
           // therefore stores 30 and counts as a modification.
           PropertyRow row = Row(pkNumberDefault, 0, 1, 100);
           row.Default = 30;
           return row;
         }(),
         "30", [](QWidget*) {}, Qt::Key_Return, 30, true},
    };
    for (const Case& c : cases) {
      Grid grid;
      PropertyRow* row = grid.Add(c.row);
      // Taken before the edit, as the colour an unmodified row must still have afterwards.
      const QColor before = grid.Colour(row);
      QWidget* editor = grid.Click(row);
      // QFAIL leaves the whole function, so the first failing case ends the loop; its name in the
      // message tells which one it was.
      if (editor == nullptr) QFAIL(c.name);
      if (!c.loaded.isEmpty() && EditorText(editor) != c.loaded) {
        QFAIL(qPrintable(QString("%1: loaded %2").arg(c.name, EditorText(editor))));
      }
      c.work(editor);
      // A failed QCOMPARE inside work returns only from the lambda, so the failure has to be
      // picked up here.
      if (QTest::currentTestFailed()) QFAIL(c.name);
      QTest::keyClick(editor, c.end);
      QCoreApplication::processEvents();
      if (grid.grid.Editing()) QFAIL(qPrintable(QString("%1: still editing").arg(c.name)));
      // Nullness is compared separately, so that "not set" and a stored false or 0 cannot pass for
      // each other.
      if (row->Value != c.stored || row->Value.isNull() != c.stored.isNull()) {
        QFAIL(qPrintable(QString("%1: stored %2").arg(c.name, row->Value.toString())));
      }
      if (row->Modified != c.modified) QFAIL(qPrintable(QString("%1: Modified").arg(c.name)));
      const QColor expected = c.modified ? QApplication::palette().color(QPalette::Highlight) : before;
      if (grid.Colour(row) != expected) QFAIL(qPrintable(QString("%1: colour").arg(c.name)));
    }
  }

  // The cell and the editor show a stored value outside the bounds as it is.
  void AValueOutsideTheBoundsShowsUnclamped() {
    Grid grid;
    PropertyRow* row = grid.Add(Row(pkNumber, 5000, 10, 1000));
    QCOMPARE(grid.Text(row), QString("5000"));
    QWidget* editor = grid.Click(row);
    QVERIFY(editor != nullptr);
    // Clamping belongs to the commit, not to loading: a limit of 1000 must not disguise a stored
    // 5000.
    QCOMPARE(EditorText(editor), QString("5000"));
  }

  void NoEditWhereNoneMayStart() {
    Grid grid;
    PropertyRow* heading = grid.Add(Row(pkGroup, "shown?"));
    PropertyRow* read_only = grid.Add(Row(pkReadOnly, "fixed"));
    PropertyRow* nothing = grid.Add(Row(pkNone, "x"));
    PropertyRow disabled_row = Row(pkNumber, 3);
    disabled_row.Disabled = true;
    PropertyRow* disabled = grid.Add(disabled_row);
    PropertyRow* text = grid.Add(Row(pkText, "t"));
    // Headings and read-only rows keep their value in the row, yet their value cell shows no text.
    QCOMPARE(grid.Text(heading), QString());
    QCOMPARE(grid.Text(read_only), QString());
    QCOMPARE(grid.Colour(disabled), QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    for (PropertyRow* row : {heading, read_only, nothing, disabled}) {
      QVERIFY2(grid.Click(row) == nullptr, qPrintable(row->Caption));
    }
    // The row itself is editable; only a click on its value column opens the editor.
    QVERIFY(grid.Click(text, PropertyGridModel::colSetting) == nullptr);
    // Enter on the current row starts the edit of its value.
    grid.grid.setCurrentIndex(grid.Cell(text, PropertyGridModel::colSetting));
    QTest::keyClick(&grid.grid, Qt::Key_Return);
    QCoreApplication::processEvents();
    QVERIFY(grid.grid.Editor() != nullptr);
  }

  // Down with the list open moves within the list; without it the edit commits and the next row
  // becomes current.
  void DownMovesInAnOpenListElseToTheNextRow() {
    Grid grid;
    PropertyRow* choice = grid.Add(Row(pkChoice, 0, "first\nsecond\nthird"));
    PropertyRow* next = grid.Add(Row(pkText, "next"));
    auto* combo = qobject_cast<QComboBox*>(grid.Click(choice));
    QVERIFY(combo != nullptr);
    combo->showPopup();
    QVERIFY(combo->view()->isVisible());
    // The key goes to the combo box, not to its popup, so the grid's handling has to tell the two
    // states apart.
    QTest::keyClick(combo, Qt::Key_Down);
    QVERIFY(grid.grid.Editing());
    QCOMPARE(grid.grid.currentIndex(), grid.Cell(choice));
    combo->hidePopup();
    QCOMPARE(combo->currentIndex(), 1);
    // The same key with the list closed now commits index 1, the entry reached by the first press.
    QTest::keyClick(combo, Qt::Key_Down);
    QCoreApplication::processEvents();
    QVERIFY(!grid.grid.Editing());
    QCOMPARE(choice->Value, QVariant(1));
    QCOMPARE(grid.grid.currentIndex(), grid.Cell(next));
  }

  void ChecksEnableRows() {
    Grid grid;
    PropertyRow heading = Row(pkGroup, {});
    heading.HasCheck = true;
    PropertyRow* group = grid.Add(heading);
    PropertyRow* child = grid.Add(Row(pkText, "inside"), group);
    PropertyRow with_default = Row(pkNumberDefault, 0);
    with_default.HasCheck = true;
    with_default.Checked = true;
    PropertyRow* limit = grid.Add(with_default);
    PropertyGridModel& rows = *grid.grid.Rows();
    // The group's check starts off, and that alone locks the child although the child is not
    // disabled itself.
    QVERIFY(!rows.CanEdit(grid.Cell(child)));
    QVERIFY(rows.setData(grid.Cell(group, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(rows.CanEdit(grid.Cell(child)));
    QVERIFY(grid.Click(child) != nullptr);
    QTest::keyClick(grid.grid.Editor(), Qt::Key_Escape);
    // On a row with its own check, clearing the box disables that row; checking it again lifts
    // this.
    rows.setData(grid.Cell(limit, 0), Qt::Unchecked, Qt::CheckStateRole);
    QVERIFY(limit->Disabled);
    QVERIFY(grid.Click(limit) == nullptr);
    rows.setData(grid.Cell(limit, 0), Qt::Checked, Qt::CheckStateRole);
    QVERIFY(!limit->Disabled);
  }

  // An editor lower than its row is centred on it; one as high covers the cell.
  void TheEditorIsCentredOnATallRow() {
    Grid grid;
    PropertyRow* row = grid.Add(Row(pkText, "x"));
    QWidget* editor = grid.Click(row);
    QVERIFY(editor != nullptr);
    QStyleOptionViewItem option;
    const int height = editor->sizeHint().height();
    option.rect = QRect(100, 40, 150, height + 20);
    // The delegate is called directly with a made-up rectangle. With 20 spare pixels, 10 go above
    // the editor, so its top moves from 40 to 50.
    grid.grid.itemDelegate()->updateEditorGeometry(editor, option, grid.Cell(row));
    QCOMPARE(editor->geometry(), QRect(100, 50, 150, height));
    option.rect = QRect(100, 40, 150, height);
    grid.grid.itemDelegate()->updateEditorGeometry(editor, option, grid.Cell(row));
    QCOMPARE(editor->geometry(), option.rect);
  }
};

KX_QTEST(PropertyGridTest);

}  // namespace kx

#include "property_grid_test.moc"
