/*
 * Exercises the property dialog through a small two-page subclass, by clicking its real OK button.
 * The data-driven test sets both texts, clicks OK and compares the recorded warnings, the current
 * page, the focus and the number of saves. The read-only test runs the dialog modally instead,
 * since the value returned by Execute() is part of what it verifies. Each test creates its
 * recorder before the dialog, so that it is in place when a check fails.
 */
#include "console/widgets/property_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {
namespace {

// Two pages, a name on the first and a folder (inside a group of its own) on the second; the
// working copy is the pair of texts.
class TwoPageDialog : public PropertyDialog {
public:
  // The pages are created without a parent because addTab() takes them over. The folder edit sits
  // in a group inside its page, not directly on it, so finding its tab needs a search through all
  // ancestors, not just a look at the immediate parent.
  TwoPageDialog() {
    auto* general = new QWidget;
    auto* general_layout = new QVBoxLayout(general);
    name = new QLineEdit(general);
    general_layout->addWidget(name);
    flag = new QCheckBox(QStringLiteral("Flag"), general);
    general_layout->addWidget(flag);
    Pages()->addTab(general, QStringLiteral("General"));
    auto* advanced = new QWidget;
    auto* advanced_layout = new QVBoxLayout(advanced);
    auto* group = new QWidget(advanced);
    advanced_layout->addWidget(group);
    folder = new QLineEdit(group);
    (new QVBoxLayout(group))->addWidget(folder);
    Pages()->addTab(advanced, QStringLiteral("Advanced"));
    // The order of these two calls decides which message appears when both fields are wrong.
    AddCheck(name, [this] { return !name->text().isEmpty(); }, [] { return QStringLiteral("name missing"); });
    AddCheck(folder, [this] { return folder->text().startsWith('/'); }, [] { return QStringLiteral("bad folder"); });
    SetCaption(QStringLiteral("Vault Properties"));
  }

  void SaveData() override {
    saved_name = name->text();
    saved_folder = folder->text();
    ++saves;
  }

  QLineEdit* name;
  QCheckBox* flag;
  QLineEdit* folder;
  QString saved_name, saved_folder;
  int saves = 0;
};

}  // namespace

class PropertyDialogTest : public QObject {
  Q_OBJECT

private slots:
  void OkStopsAtTheFirstFailingCheckOnItsPage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("warning");  // empty: saved and closed
    QTest::addColumn<int>("page");
    // Here the name is empty and "x" lacks the leading slash, so both checks would fail; only
    // "name missing" may appear, on page 0, with the dialog opened on page 1.
    QTest::newRow("both wrong: the first") << "" << "x" << "name missing" << 0;
    QTest::newRow("second page") << "vault" << "relative" << "bad folder" << 1;
    QTest::newRow("all pass") << "vault" << "/data" << "" << 1;
  }
  void OkStopsAtTheFirstFailingCheckOnItsPage() {
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, warning);
    QFETCH(int, page);
    test::UiRecorder ui;
    TwoPageDialog dialog;
    dialog.name->setText(name);
    dialog.folder->setText(folder);
    // Starts on the other page than the one expected, so the switch is seen.
    dialog.Pages()->setCurrentIndex(1 - page);
    dialog.show();
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    if (warning.isEmpty()) {
      QVERIFY(ui.warnings.isEmpty());
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      QCOMPARE(dialog.saves, 1);
      QCOMPARE(dialog.saved_folder, folder);
      return;
    }
    QCOMPARE(ui.warnings, QStringList{warning});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.saves, 0);
    QCOMPARE(dialog.Pages()->currentIndex(), page);
    QLineEdit* field = page == 0 ? dialog.name : dialog.folder;
    // Asks the dialog for its own focus widget, which is remembered even when the window is not
    // the active one, so the test does not depend on window activation.
    QCOMPARE(dialog.focusWidget(), field);
  }

  void ReadOnlyLocksTheControlsAndOkActsAsCancel() {
    test::UiRecorder ui;
    TwoPageDialog dialog;
    dialog.SetReadOnly();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Vault Properties - [Read-Only]"));
    QVERIFY(dialog.name->isReadOnly());
    QVERIFY(!dialog.flag->isEnabled());
    QVERIFY(dialog.OkButton()->isEnabled());
    // A failing check is not even asked: nothing is saved or shown.
    test::ModalDriver driver;
    // Has to be armed before Execute(), which blocks until the dialog closes. Both texts are still
    // empty, so a check run by mistake would show up in the warnings.
    driver.OnNextModal([&dialog](QWidget*) { QTest::mouseClick(dialog.OkButton(), Qt::LeftButton); });
    QVERIFY(!dialog.Execute());
    QVERIFY(driver.Done());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.saves, 0);
    QVERIFY(ui.warnings.isEmpty());
    // A caption set later keeps the mark.
    dialog.SetCaption(QStringLiteral("Other Properties"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Other Properties - [Read-Only]"));
  }
};

KX_QTEST(PropertyDialogTest);

}  // namespace kx

#include "property_dialog_test.moc"
