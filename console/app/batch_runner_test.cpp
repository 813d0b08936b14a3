/*
 * Runs RunBatch over three named items whose senders play the user or the server: they click
 * Cancel, refuse, or lose the connection on a chosen item. Each sender records its name and the
 * wait window's text, so a row can state exactly how far the loop came. The refresh callback
 * counts its calls and notes whether the wait window was already gone.
 */
#include "console/app/batch_runner.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "console/base/ui.h"
#include "console/base/wait_window.h"
#include "core/base/exceptions.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

class BatchRunnerTest : public QObject {
  Q_OBJECT

private slots:
  // Removes a wait window that a failed test may have left, so that the next row starts without
  // one.
  void cleanup() { CloseProgress(); }

  // Three items; the sender records what it sent and the wait text it was sent under, and acts
  // as the user or the server on one of them.
  void StopsAtCancelOrFirstRefusalAndAlwaysRefreshes_data() {
    QTest::addColumn<QString>("during");  // what happens while the item of that name is sent
    QTest::addColumn<QString>("on");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("all sent") << "" << "" << QStringList{"Team", "Budget", "Plans"}
                              << int(BatchOutcome::Completed) << QStringList();
    // Cancel does not undo the running request: Team still counts as sent, and the loop stops
    // before Budget.
    QTest::newRow("cancel during the first") << "cancel" << "Team" << QStringList{"Team"}
                                             << int(BatchOutcome::Cancelled) << QStringList();
    // The warning joins the item's name and the error's text with a colon; Plans is never sent.
    QTest::newRow("second refused") << "refuse" << "Budget" << QStringList{"Team", "Budget"}
                                    << int(BatchOutcome::Failed) << QStringList{"Budget: Access denied."};
    QTest::newRow("connection lost on the second") << "abort" << "Budget" << QStringList{"Team", "Budget"}
                                                   << int(BatchOutcome::Cancelled) << QStringList();
  }
  void StopsAtCancelOrFirstRefusalAndAlwaysRefreshes() {
    QFETCH(QString, during);
    QFETCH(QString, on);
    QFETCH(QStringList, sent);
    QFETCH(int, outcome);
    QFETCH(QStringList, warnings);
    test::UiRecorder ui;
    QStringList recorded;
    QStringList wait_texts;
    std::vector<BatchItem> items;
    for (const char* name : {"Team", "Budget", "Plans"}) {
      const QString item_name = name;
      // item_name is copied because it ends with each loop round, while the sender runs later; the
      // rest is captured by reference and lives until RunBatch has returned.
      items.push_back({item_name, "Deleting " + item_name, [&, item_name] {
                         recorded << item_name;
                         TfrmProgress* wait = ProgressWindow();
                         // On failure this returns from the sender, not from the test: the failure
                         // is recorded and the batch goes on.
                         QVERIFY(wait != nullptr);
                         wait_texts << wait->Label2->text();
                         if (item_name != on) return;
                         // The click leaves the sender to return normally; RunBatch notices the
                         // cancel when it turns to the next item.
                         if (during == "cancel") QTest::mouseClick(wait->btnCancel, Qt::LeftButton);
                         if (during == "refuse") throw EKXException("Access denied.");
                         if (during == "abort") throw EAbort();
                       }});
    }
    int refreshes = 0;
    bool wait_closed_at_refresh = false;
    const BatchOutcome result = RunBatch(items, [&] {
      ++refreshes;
      // The wait window belongs to the sending loop's scope, so it must be closed before the
      // refresh starts, after a stop as well.
      wait_closed_at_refresh = ProgressWindow() == nullptr;
    });
    QCOMPARE(int(result), outcome);
    QCOMPARE(recorded, sent);
    QCOMPARE(ui.warnings, warnings);
    QCOMPARE(refreshes, 1);
    QVERIFY(wait_closed_at_refresh);
    QStringList expected_texts;
    // Each sender must have seen its own text, which holds only if the window is updated before
    // the request is sent.
    for (const QString& name : sent) expected_texts << "Deleting " + name;
    QCOMPARE(wait_texts, expected_texts);
  }

  void ALostConnectionWhileRefreshingIsSilent() {
    test::UiRecorder ui;
    const std::vector<BatchItem> items{{"Team", {}, [] {}}};
    // The refresh comes after the outcome is settled, so its EAbort is swallowed and Completed
    // stands.
    QCOMPARE(int(RunBatch(items, [] { throw EAbort(); })), int(BatchOutcome::Completed));
    QCOMPARE(ui.warnings, QStringList());
  }
};

KX_QTEST(BatchRunnerTest);

}  // namespace kx

#include "batch_runner_test.moc"
