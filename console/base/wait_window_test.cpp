/*
 * Drives the progress functions against real widgets and checks what a user would see. A table of
 * cases runs short sequences of calls against a fresh main window; Look then takes a snapshot that
 * is compared field by field with the expected one. The wait window and g_ProgressCancelled are
 * shared by the whole program, so init and cleanup close the window around each test to keep one
 * from leaking into the next.
 */
#include "console/base/wait_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "console/base/ui.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class WaitWindowTest : public QObject {
  Q_OBJECT

  struct Seen {
    bool exists = false;
    bool visible = false;
    QString text;
    int maximum = 0;  // 0: the moving bar
    int value = 0;
    bool main_enabled = true;
    bool cancelled = false;
  };

  // The two flags are read before the window is looked up, because they mean something without
  // one. When there is no window the other fields keep their defaults, which is what the rows
  // expecting {false, false, "", 0, 0, ...} compare against.
  static Seen Look(const QWidget& main) {
    Seen seen;
    seen.main_enabled = main.isEnabled();
    seen.cancelled = g_ProgressCancelled;
    TfrmProgress* window = ProgressWindow();
    if (window == nullptr) return seen;
    seen.exists = true;
    seen.visible = window->isVisible();
    seen.text = window->findChild<QLabel*>("Label2")->text();
    const auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
    seen.maximum = bar->maximum();
    // A moving bar has no position worth comparing, so it counts as 0: the row that updates to 4
    // with maximum 0 expects value 0.
    seen.value = bar->maximum() > 0 ? bar->value() : 0;
    return seen;
  }

  // Needs a window to exist, since the result of ProgressWindow is used unchecked. The click is
  // delivered before the call returns, so the next step already sees the cancel.
  static void Cancel() { QTest::mouseClick(ProgressWindow()->findChild<QPushButton*>("btnCancel"), Qt::LeftButton); }

private slots:
  void init() { CloseProgress(); }
  void cleanup() {
    CloseProgress();
    SetProgressOwner(nullptr);
  }

  void OperationsFromEachState() {
    struct Case {
      const char* name;
      std::function<void(QWidget& main)> steps;
      Seen expected;
    };
    const std::vector<Case> cases = {
        {"an update without a window makes none",
         [](QWidget&) { UpdateProgress("Uploading", 1, 2); },
         {false, false, "", 0, 0, true, false}},
        {"an empty text keeps the step, the bar shows 3 of 10",
         [](QWidget&) {
           ShowProgress("Sending the users...", 10);
           UpdateProgress(QString(), 3, 10);
         },
         {true, true, "Sending the users...", 10, 3, false, false}},
        {"maximum 0 moves the bar",
         [](QWidget&) {
           ShowProgress();
           UpdateProgress("Receiving", 4, 0);
         },
         {true, true, "Receiving", 0, 0, false, false}},
        {"cancel keeps the window up until the next update",
         [](QWidget&) {
           ShowProgress("Importing", 3);
           // Only the position is passed here; the text and the maximum of 3 stay as ShowProgress
           // set them.
           UpdateProgress(2);
           Cancel();
         },
         {true, true, "Importing", 3, 2, false, true}},
        {"the update after a cancel hides it, the main window stays disabled",
         [](QWidget&) {
           ShowProgress("Importing", 3);
           Cancel();
           // The window still exists afterwards but is no longer visible, and the bar has taken
           // the new position, 3 of 3.
           UpdateProgress(QString(), 3, 3);
         },
         {true, false, "Importing", 3, 3, false, true}},
        {"a second show reuses the window and clears the flag",
         [](QWidget&) {
           ShowProgress("First", 5);
           UpdateProgress(1);
           Cancel();
           // Without arguments the text, the maximum 5 and the position 1 of the first show are
           // expected to remain.
           ShowProgress();
         },
         {true, true, "First", 5, 1, false, false}},
        {"close without a window enables the main window and clears the flag",
         [](QWidget& main) {
           main.setEnabled(false);
           g_ProgressCancelled = true;
           CloseProgress();
         },
         {false, false, "", 0, 0, true, false}},
    };
    for (const Case& test : cases) {
      QWidget main;
      main.show();
      SetProgressOwner(&main);
      test.steps(main);
      const Seen seen = Look(main);
      const QByteArray where = test.name;
      QVERIFY2(seen.exists == test.expected.exists, where);
      QVERIFY2(seen.visible == test.expected.visible, where);
      QVERIFY2(seen.text == test.expected.text, where);
      QVERIFY2(seen.maximum == test.expected.maximum, where);
      QVERIFY2(seen.value == test.expected.value, where);
      QVERIFY2(seen.main_enabled == test.expected.main_enabled, where);
      QVERIFY2(seen.cancelled == test.expected.cancelled, where);
      // Closes while this row's main window is still alive, since it is a local of the loop body,
      // and lets the next row start without a window.
      CloseProgress();
      QVERIFY2(main.isEnabled(), where);
    }
  }

  void EscapeCancelsWithoutClosingAndTheWindowIsCentredOnTheMainWindow() {
    QWidget main;
    main.setGeometry(100, 80, 800, 600);
    main.show();
    SetProgressOwner(&main);
    ShowProgress("Working", 0);
    TfrmProgress* window = ProgressWindow();
    QCOMPARE(window->findChild<QLabel*>("Label2")->text(), QString("Working"));
    // The tolerance leaves room for rounding, for example one pixel off on both axes.
    QVERIFY((window->frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(g_ProgressCancelled);
    QVERIFY(window->isVisible());
    QVERIFY(!main.isEnabled());
  }

  void AScopeEnablesTheMainWindowWhenTheOperationFails() {
    QWidget main;
    main.show();
    SetProgressOwner(&main);
    try {
      ProgressScope scope("Uploading", 2);
      QVERIFY(!main.isEnabled());
      // Unwinding destroys the scope before the handler is entered, so the checks below see what
      // its destructor did.
      throw EAbort();
    } catch (const EAbort&) {
    }
    QVERIFY(main.isEnabled());
    QVERIFY(ProgressWindow() == nullptr);
  }
};

KX_QTEST(WaitWindowTest);

}  // namespace kx

#include "wait_window_test.moc"
