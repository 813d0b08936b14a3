/*
 * Drives the edit with simulated keys and counts filterChanged through a signal spy. Flush stands
 * in for the timeout, so no test waits for real time to pass.
 */
#include "console/widgets/filter_edit.h"

#include <QAction>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class FilterEditTest : public QObject {
  Q_OBJECT

private slots:
  // The timer is fired by hand: what matters is that keystrokes only restart it.
  void KeystrokesWaitForThePauseAndATrailingBlankChangesNothing() {
    FilterEdit edit;
    QSignalSpy filtered(&edit, &FilterEdit::filterChanged);
    auto* timer = edit.findChild<QTimer*>("Timer1");
    QCOMPARE(timer->interval(), 200);
    QTest::keyClicks(&edit, "abc");
    QVERIFY(timer->isActive());
    QCOMPARE(filtered.count(), 0);
    edit.Flush();
    QCOMPARE(filtered.count(), 1);
    QCOMPARE(filtered.at(0).at(0).toString(), QString("abc"));
    // The text is now "abc ", which restarts the timer but trims to the "abc" in effect, so the
    // count stays at 1.
    QTest::keyClick(&edit, Qt::Key_Space);
    QVERIFY(timer->isActive());
    edit.Flush();
    QCOMPARE(filtered.count(), 1);
    QCOMPARE(edit.SearchTerm(), QString("abc"));
  }

  void TheButtonClearsAtOnceOnlyWhenThereIsText() {
    FilterEdit edit;
    QSignalSpy filtered(&edit, &FilterEdit::filterChanged);
    auto* button = edit.findChild<QAction*>("btnRight");
    // The property is not set before the first text change; an invalid QVariant reads as false.
    QVERIFY(!button->property("clears").toBool());
    button->trigger();
    QCOMPARE(filtered.count(), 0);
    QTest::keyClicks(&edit, "anna");
    edit.Flush();
    QVERIFY(button->property("clears").toBool());
    button->trigger();
    QCOMPARE(edit.text(), QString());
    // One signal for "anna", one for the empty term.
    QCOMPARE(filtered.count(), 2);
    QCOMPARE(filtered.at(1).at(0).toString(), QString());
    // Clearing the text had started the timer again; the button's Flush must have stopped it.
    QVERIFY(!edit.findChild<QTimer*>("Timer1")->isActive());
    QVERIFY(!button->property("clears").toBool());
  }
};

KX_QTEST(FilterEditTest);

}  // namespace kx

#include "filter_edit_test.moc"
