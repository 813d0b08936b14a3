/*
 * Tests the message facade in two ways. The guardedSlot test puts a recorder in place and reads
 * the warnings it collected; the others use the real boxes and dialogs, with a ModalDriver
 * callback acting as the user. Such a callback is registered before the call that opens the
 * dialog, because that call blocks until the dialog closes.
 */
#include "console/base/ui.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

class UiTest : public QObject {
  Q_OBJECT

  static QPushButton* ButtonOf(QWidget* modal, QMessageBox::StandardButton which) {
    // button returns a QAbstractButton; a message box makes its standard buttons as push buttons,
    // so the cast holds. The modal must be a QMessageBox that has this button.
    return static_cast<QPushButton*>(qobject_cast<QMessageBox*>(modal)->button(which));
  }

private slots:
  void GuardedSlotShowsOneWarningAndNothingForAnAbort() {
    test::UiRecorder ui;
    guardedSlot([] { throw EAbort(); })();
    QVERIFY(ui.warnings.isEmpty());
    // The 7 passes through the wrapper to the slot, so the warning also proves that arguments are
    // forwarded.
    guardedSlot([](int value) { throw EFileError("cannot write " + std::to_string(value)); })(7);
    QCOMPARE(ui.warnings, QStringList{"cannot write 7"});
    int ran = 0;
    guardedSlot([&ran] { ++ran; })();
    QCOMPARE(ran, 1);
    // Still the one warning from before: a slot that succeeds adds none.
    QCOMPARE(ui.warnings.size(), 1);
  }

  void ConfirmProceedsOnlyOnYesAndShowsPlainText() {
    test::ModalDriver driver;
    QString shown_format;
    driver.OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      shown_format = box->textFormat() == Qt::PlainText ? "plain" : "rich";
      QTest::mouseClick(ButtonOf(modal, QMessageBox::No), Qt::LeftButton);
    });
    QVERIFY(!CurrentUi().confirm("Delete <b>everything</b>?"));
    QCOMPARE(shown_format, QString("plain"));
    // Closing without pressing a button must count as a refusal too.
    driver.OnNextModal([](QWidget* modal) { modal->close(); });
    QVERIFY(!CurrentUi().confirm("Delete?"));
    driver.OnNextModal([](QWidget* modal) { QTest::mouseClick(ButtonOf(modal, QMessageBox::Yes), Qt::LeftButton); });
    QVERIFY(CurrentUi().confirm("Delete?"));
  }

  void TaskDialogKeepsOpenForItsTestButtonAndReturnsTheClosingResult() {
    TaskDialogRequest request;
    request.instruction = "Send a test mail?";
    // The results also name the buttons, btResult10 and btResult11, by which the callback finds
    // them.
    request.buttons = {{"Test", 10, true}, {"Save", 11, false}};
    request.expanded_text = "The server sends it at once.";
    request.link_url = QUrl("https://example.com/help");
    QList<int> kept_open;
    request.on_keep_open = [&kept_open](int result) { kept_open << result; };
    test::ModalDriver driver;
    bool area_hidden_at_first = false;
    bool area_shown_after_toggle = false;
    driver.OnNextModal([&](QWidget* modal) {
      auto* area = modal->findChild<QWidget*>("expandedArea");
      area_hidden_at_first = !area->isVisible();
      QTest::mouseClick(modal->findChild<QToolButton*>("btDetails"), Qt::LeftButton);
      area_shown_after_toggle = area->isVisible();
      QTest::mouseClick(modal->findChild<QPushButton*>("btResult10"), Qt::LeftButton);
      // Test has keeps_open set, so its click must leave the dialog up; only the click on Save
      // ends exec, with 11.
      QVERIFY(modal->isVisible());
      QTest::mouseClick(modal->findChild<QPushButton*>("btResult11"), Qt::LeftButton);
    });
    QCOMPARE(CurrentUi().taskDialog(request), 11);
    QCOMPARE(kept_open, QList<int>{10});
    QVERIFY(area_hidden_at_first);
    QVERIFY(area_shown_after_toggle);
  }
};

KX_QTEST(UiTest);

}  // namespace kx

#include "ui_test.moc"
