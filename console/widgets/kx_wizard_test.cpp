/*
 * Walks one wizard through its whole life in a single test: three pages, a failing and a
 * succeeding step, the busy state and the finish. The page rules read local variables by
 * reference, so the test changes a page's state by assigning to them and then refreshes the
 * buttons.
 */
#include "console/widgets/kx_wizard.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "tests/support/console/qt_test_runner.h"

namespace kx {

class KxWizardTest : public QObject {
  Q_OBJECT

private slots:
  // Next follows the page's target and stays when it gives none; the page's caption and rules
  // show on the buttons; while busy nothing closes the dialog; finishing turns Close into OK.
  void PagesBusyAndFinish() {
    KxWizard wizard;
    bool connected = false;
    bool step_fails = true;
    wizard.AddPage({new QLabel("Server"), QString(), [&] { return connected; }, {}, {}, {}});
    bool more_pages = false;
    // Next stays here (-1) while step_fails is set and otherwise leads to page 2.
    wizard.AddPage({new QLabel("Import"),
                    "Import",
                    {},
                    {},
                    [&] { return step_fails ? -1 : 2; },
                    {},
                    [&] { return more_pages ? QString("Next >") : QString("Import"); }});
    wizard.AddPage({new QLabel("Done"), QString(), {}, [] { return false; }, {}, {}});
    wizard.show();
    wizard.GoTo(0);
    QVERIFY(!wizard.NextButton()->isEnabled());
    QVERIFY(!wizard.BackButton()->isEnabled());
    connected = true;
    // Assigning to connected notifies nobody; the armed refresh runs once events are processed.
    wizard.Refresher()->Arm();
    QCoreApplication::processEvents();
    QVERIFY(wizard.NextButton()->isEnabled());
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), 1);
    QCOMPARE(wizard.NextButton()->text(), QString("Import"));
    more_pages = true;  // a caption that follows the page's state
    wizard.RefreshButtons();
    QCOMPARE(wizard.NextButton()->text(), QString("Next >"));
    more_pages = false;
    // The button still reads "Next >" at this point. The step fails and the page stays, but Next
    // refreshes the buttons at its end, which brings "Import" back.
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), 1);
    QCOMPARE(wizard.NextButton()->text(), QString("Import"));
    step_fails = false;
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), 2);
    // The page's own can_back answers false and overrides the default, which would allow Back at
    // index 2.
    QVERIFY(!wizard.BackButton()->isEnabled());

    wizard.SetBusy(true);
    for (QPushButton* button : {wizard.BackButton(), wizard.NextButton(), wizard.CloseButton()}) {
      QVERIFY(!button->isEnabled());
    }
    // Three ways out are tried: reject() ends in done, close() in closeEvent, and Escape in
    // reject() again.
    wizard.reject();
    QVERIFY(wizard.isVisible());
    QVERIFY(!wizard.close());
    QVERIFY(wizard.isVisible());
    QTest::keyClick(&wizard, Qt::Key_Escape);
    QVERIFY(wizard.isVisible());

    wizard.SetBusy(false);
    wizard.FinishOk();
    QCOMPARE(wizard.CloseButton()->text(), QString("OK"));
    QTest::mouseClick(wizard.CloseButton(), Qt::LeftButton);
    QVERIFY(!wizard.isVisible());
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
  }
};

KX_QTEST(KxWizardTest);

}  // namespace kx

#include "kx_wizard_test.moc"
