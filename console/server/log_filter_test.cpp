// The log's advanced filter: which rows a set of criteria shows, the page's status texts, and
// the dialog that edits the criteria (OK stores, Cancel keeps, dates only when ticked, the event
// id digits only).

#include "console/server/log_filter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "console/server/log_records.h"
#include "console/widgets/toggle_switch.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

// Lets QTest carry the criteria as a column type in the data table. The macro has to stand outside
// any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(kx::LogFilterCriteria)

namespace kx {

namespace {

// Sets only the fields the filter criteria look at; the object and reason texts stay empty until a
// test fills them.
TLogRecord Row(int severity, const char* user, const char* address, int event, const char* database, TDateTime time) {
  TLogRecord row;
  row.Severity = static_cast<std::uint16_t>(severity);
  row.User = QString::fromUtf8(user);
  row.Address = QString::fromUtf8(address);
  row.EventID = static_cast<std::uint16_t>(event);
  row.Database = QString::fromUtf8(database);
  row.Time = time;
  return row;
}

// All times fall in December 2026, so the day is the only part of the date a test chooses.
TDateTime At(int day, int hour, int minute, int second) {
  return EncodeDateTime({2026, 12, day, hour, minute, second, 0});
}

// Four rows: an error just before midnight, a notice at midnight, an alert, another error.
const std::vector<TLogRecord>& Rows() {
  // The expected results name rows by their index in this list, so reordering it or inserting a
  // row changes what the tables below must say.
  static const std::vector<TLogRecord> rows = {
      Row(3, "alice", "10.0.0.1", 101, "Finance", At(16, 23, 59, 59)),
      Row(6, "bob", "10.0.0.2", 601, "HR", At(17, 0, 0, 0)),
      Row(1, "Carol", "10.0.0.7", 105, "finance-archive", At(17, 8, 0, 0)),
      Row(3, "dave", "192.168.1.9", 101, "", At(18, 12, 0, 0)),
  };
  return rows;
}

// The switch has no influence on LogFilterMatches; it matters where whole criteria are compared
// with what the dialog stored.
LogFilterCriteria Active() {
  LogFilterCriteria criteria;
  criteria.Active = true;
  return criteria;
}

}  // namespace

class LogFilterTest : public QObject {
  Q_OBJECT

private slots:
  void CriteriaAreAlternatives_data() {
    QTest::addColumn<LogFilterCriteria>("criteria");
    QTest::addColumn<QString>("shown");  // the rows shown, by place
    LogFilterCriteria c = Active();
    // With the severity at 0 and nothing else set, no test in the matcher can succeed, so not one
    // row is expected.
    QTest::newRow("Any alone hides every row") << c << "";
    c = Active();
    c.Severity = 4;
    QTest::newRow("Error shows severity 3 only") << c << "0 3";
    c = Active();
    c.Severity = 2;
    QTest::newRow("Alert shows severity 1 only") << c << "2";
    c = Active();
    c.UserName = "ALI";
    // "ALI" is found in alice, row 0, and "hr" in HR, row 1. Neither row meets both, so requiring
    // both would show nothing.
    c.Database = "hr";
    QTest::newRow("user plus database: either") << c << "0 1";
    c = Active();
    c.Address = "0.0.7";
    QTest::newRow("address contained") << c << "2";
    c = Active();
    c.EventID = 101;
    QTest::newRow("event id equal") << c << "0 3";
    c = Active();
    // Finds Finance in row 0 and finance-archive in row 2; the empty database of row 3 does not
    // contain it.
    c.Database = "FINANCE";
    QTest::newRow("database contained, case ignored") << c << "0 2";
    c = Active();
    // Row 0 is one second before this midnight and row 1 exactly on it, which pins the comparison
    // as inclusive. Row 2, at 08:00 the same day, is already out.
    c.Before = EncodeDate(2026, 12, 17);
    QTest::newRow("Before a day stops at its 00:00") << c << "0 1";
    c = Active();
    // Row 1 at exactly 00:00 belongs to this result as well as to the one for Before.
    c.After = EncodeDate(2026, 12, 17);
    QTest::newRow("After a day starts at its 00:00") << c << "1 2 3";
    c = Active();
    // Index 8 stands for severity 7, which the rows lack, so row 3 can only come in through the
    // date.
    c.Severity = 8;
    c.After = EncodeDate(2026, 12, 18);
    QTest::newRow("a severity no row has, or a date") << c << "3";
  }
  // Joins the indices of the matching rows, so a failure prints which rows were shown. No match
  // gives an empty string.
  void CriteriaAreAlternatives() {
    QFETCH(LogFilterCriteria, criteria);
    QFETCH(QString, shown);
    QStringList matching;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
      if (LogFilterMatches(criteria, Rows()[i])) matching << QString::number(i);
    }
    QCOMPARE(matching.join(' '), shown);
  }

  // The search box's term, letter case ignored, in any of the six texts; never in the severity
  // or the event.
  void TheSearchTermLooksInTheTexts() {
    // Works on a copy, because the list is constant and shared by the tests.
    TLogRecord row = Rows()[0];
    row.ObjectName = "Mail servers";
    row.NewObject = "Mail hosts";
    row.Reason = "Wrong password";
    for (const char* term : {"", "ALICE", "10.0.0", "finance", "servers", "HOSTS", "wrong"}) {
      QVERIFY2(LogSearchMatches(QString::fromUtf8(term), row), term);
    }
    for (const char* term : {"Error", "101", "carol"}) QVERIFY2(!LogSearchMatches(QString::fromUtf8(term), row), term);
  }

  void StatusTexts_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("term");
    QTest::addColumn<int>("matching");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << false << "" << 20 << 20 << "All records | 20 total";
    QTest::newRow("none") << false << "" << 0 << 0 << "No log records";
    QTest::newRow("a term") << false << "bob" << 3 << 20 << "Filtered records | 3 of 20 total";
    // The term is empty here, so the active flag alone has to select the filtered wording.
    QTest::newRow("the advanced filter") << true << "" << 0 << 20 << "Filtered records | 0 of 20 total";
    // The total of 0 must not bring back the "No log records" text while the filter is on.
    QTest::newRow("the filter on an empty log") << true << "" << 0 << 0 << "Filtered records | 0 of 0 total";
  }
  void StatusTexts() {
    QFETCH(bool, active);
    QFETCH(QString, term);
    QFETCH(int, matching);
    QFETCH(int, total);
    QFETCH(QString, text);
    QCOMPARE(LogStatusText(active, term, matching, total), text);
  }

  // Nothing set: the switch off and everything below it disabled, "0" for the event, today and a
  // week before for the dates, unticked. Ticking a date and confirming stores that day only.
  void TheDialogShowsAndStoresTheCriteria() {
    TfrmLogFilter dialog;
    dialog.LoadCriteria(LogFilterCriteria{});
    QVERIFY(!dialog.chkActive->isChecked());
    QVERIFY(!dialog.cbType->isEnabled() && !dialog.edtUserName->isEnabled() && !dialog.dtBefore->isEnabled());
    QCOMPARE(dialog.edtEventID->text(), QString("0"));
    QCOMPARE(dialog.dtBefore->date(), QDate::currentDate());
    QCOMPARE(dialog.dtAfter->date(), QDate::currentDate().addDays(-7));
    QVERIFY(!dialog.chkBefore->isChecked() && !dialog.chkAfter->isChecked());
    QCOMPARE(dialog.chkActive->ThumbWidth(), 15);

    // The switch enables the tick boxes, but a picker still waits for its own tick.
    dialog.chkActive->click();
    QVERIFY(dialog.cbType->isEnabled() && dialog.edtEventID->isEnabled() && dialog.chkAfter->isEnabled());
    QVERIFY(!dialog.dtAfter->isEnabled());
    dialog.cbType->setCurrentIndex(4);
    // The field shows "0" after loading; without clearing it, the typed digits would be added to
    // that.
    dialog.edtEventID->clear();
    // Keys go through the validator one by one, so the letters are refused and the digits 1, 0 and
    // 1 remain. Setting the text from code would not test this.
    QTest::keyClicks(dialog.edtEventID, "a1b0c1");
    QCOMPARE(dialog.edtEventID->text(), QString("101"));
    dialog.chkAfter->click();
    dialog.dtAfter->setDate(QDate(2026, 12, 10));
    dialog.dtBefore->setDate(QDate(2026, 12, 20));  // not ticked: no date
    QTest::keyClicks(dialog.edtUserName, "bob");
    // Before keeps its default of 0 here, which is what the unticked picker must give although its
    // date was changed.
    LogFilterCriteria expected = Active();
    expected.Severity = 4;
    expected.EventID = 101;
    expected.UserName = "bob";
    expected.After = EncodeDate(2026, 12, 10);
    QCOMPARE(dialog.StoredCriteria(), expected);

    // An emptied field must be stored as 0, no event criterion, while the other values stay.
    dialog.edtEventID->clear();
    expected.EventID = 0;
    QCOMPARE(dialog.StoredCriteria(), expected);

    // Loaded again, the stored date shows ticked.
    dialog.LoadCriteria(expected);
    QVERIFY(dialog.chkAfter->isChecked() && dialog.dtAfter->isEnabled());
    QCOMPARE(dialog.dtAfter->date(), QDate(2026, 12, 10));
    // Loading and storing again must give equal criteria, so opening the dialog and pressing OK
    // changes nothing.
    QCOMPARE(dialog.StoredCriteria(), expected);
  }

  // OK stores the criteria for the process; Cancel keeps them, whatever was changed.
  void OkStoresAndCancelKeeps() {
    // The criteria are shared by the whole process, so the test starts from defaults and puts them
    // back at the end.
    LogFilter() = LogFilterCriteria{};
    test::ModalDriver ok;
    // The handler is registered first because ShowLogFilter blocks in exec until the dialog
    // closes. A failed QVERIFY inside it leaves only the handler, not the test function.
    ok.OnNextModal([](QWidget* widget) {
      auto* dialog = qobject_cast<TfrmLogFilter*>(widget);
      QVERIFY(dialog != nullptr);
      QCOMPARE(dialog->windowTitle(), QString("Filter"));
      dialog->chkActive->click();
      QTest::keyClicks(dialog->edtDatabase, "Finance");
      dialog->btOK->click();
    });
    QVERIFY(ShowLogFilter(nullptr));
    QVERIFY(ok.Done());
    LogFilterCriteria stored = Active();
    stored.Database = "Finance";
    // Comparing the whole object also shows that the untouched controls stored their unset values.
    QCOMPARE(LogFilter(), stored);

    test::ModalDriver cancel;
    cancel.OnNextModal([](QWidget* widget) {
      auto* dialog = qobject_cast<TfrmLogFilter*>(widget);
      QVERIFY(dialog != nullptr);
      // The second dialog is a new object, so this text can only come from the criteria stored by
      // the first.
      QCOMPARE(dialog->edtDatabase->text(), QString("Finance"));
      // This click turns the switch off, since the stored criteria had it on. Both this and the
      // user name must be dropped by Cancel.
      dialog->chkActive->click();
      dialog->edtUserName->setText("mallory");
      dialog->btCancel->click();
    });
    QVERIFY(!ShowLogFilter(nullptr));
    QVERIFY(cancel.Done());
    QCOMPARE(LogFilter(), stored);
    LogFilter() = LogFilterCriteria{};
  }
};

KX_QTEST(LogFilterTest);

}  // namespace kx

#include "log_filter_test.moc"
