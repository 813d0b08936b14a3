/*
 * Checks that the switch takes its size from the scale factor at construction and toggles once for
 * a click and once for the Space key.
 */
#include "console/widgets/toggle_switch.h"

#include <QtTest>

#include "console/base/console_utilities.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

class ToggleSwitchTest : public QObject {
  Q_OBJECT

private slots:
  void TheThumbScalesAndAClickToggles() {
    const double saved = g_ScaleFactor;
    // The global factor matters only while the constructor runs and is put back before any check
    // can leave the slot. 16 * 1.5 gives the 24 expected below.
    g_ScaleFactor = 1.5;
    ToggleSwitch toggle(nullptr, 16);
    g_ScaleFactor = saved;
    QCOMPARE(toggle.ThumbWidth(), 24);
    QVERIFY(toggle.sizeHint().width() > 2 * 24);
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &ToggleSwitch::toggled);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QVERIFY(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    QVERIFY(!toggle.isChecked());
    QCOMPARE(toggled.count(), 2);
  }
};

KX_QTEST(ToggleSwitchTest);

}  // namespace kx

#include "toggle_switch_test.moc"
