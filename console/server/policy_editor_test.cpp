/*
 * Tests the policy editor through its public controls: a container gets a stored value, the dialog
 * is built on it, controls are changed, OK or Cancel is clicked, and the container is compared.
 * The Editor helper bundles a container with its dialog for this. Its dialogs are clicked without
 * being run modally; the read-only test goes through ShowPolicyEditor instead and needs a driver
 * for the blocking dialog. One data-driven test builds its rows from PolicyDefs(), so a policy
 * added to the table is covered without a new row here.
 */
#include "console/server/policy_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include "console/server/bounded_spin_edit.h"
#include "console/server/policy_table.h"
#include "console/session/display_texts.h"
#include "core/model/local_policy.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/policy_values.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// container is declared before dialog so that it is destroyed after it, because the dialog holds a
// reference to it. FindPolicy's result is dereferenced unchecked, so the helper takes just
// identifiers that are in the table.
struct Editor {
  TPolicyContainer container;
  std::unique_ptr<TfrmPolicyEditor> dialog;

  explicit Editor(std::uint32_t id, std::int64_t stored) {
    // Must come before Open: the dialog reads the container once, in its constructor.
    FindPolicy(id)->set(container, stored);
    Open(id);
  }
  explicit Editor(std::uint32_t id) { Open(id); }
  void Open(std::uint32_t id) {
    dialog = std::make_unique<TfrmPolicyEditor>(container, *FindPolicy(id), "Group", "Caption");
  }
  std::int64_t Ok(std::uint32_t id) {
    dialog->OkButton()->click();
    return FindPolicy(id)->get(container);
  }
};

// Replaces the spin's text as a user would type it.
void Type(BoundedSpinEdit* spin, const QString& text) {
  // The keys go to the spin's inner line edit. No Enter and no loss of focus follows, so the text
  // stays as typed until a test clicks a button or sends a focus event.
  QLineEdit* line = spin->findChild<QLineEdit*>();
  line->selectAll();
  line->del();
  QTest::keyClicks(line, text);
}

}  // namespace

class PolicyEditorTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { LoadTranslatedStrings(); }

  // Each policy with a stored value other than its default: its panel alone shows, and OK without
  // a change stores the same container.
  void OkUnchangedStoresTheSameValue_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QString>("panel");
    for (const PolicyDef& policy : PolicyDefs()) {
      const TPolicyContainer defaults;
      const std::int64_t initial = policy.get(defaults);
      const QString name = QString::number(policy.id, 16);
      switch (policy.kind) {
        case PolicyKind::Boolean:
          // The server location is always allowed (its own test below).
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64(policy.id == kPolicyKXServer ? 1 : !initial)
                                          << "pnlBoolean";
          break;
        case PolicyKind::Number:
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64(policy.maximum) << "pnlInteger";
          QTest::newRow(qPrintable(name + " zero")) << uint(policy.id) << qint64{0} << "pnlInteger";
          break;
        case PolicyKind::ThreeState:
          // Steps to the next of the three states, so the value differs from the default: 0 gives
          // 1 and 2 gives 0.
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64((initial + 1) % 3) << "pnlByte";
          break;
        case PolicyKind::Choice:
          // The last item and the undefined entry are the two ends of the list: for nine items the
          // values 8 and -1, at positions 9 and 0.
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64(policy.items.size() - 1) << "pnlByte";
          QTest::newRow(qPrintable(name + " undefined")) << uint(policy.id) << qint64{-1} << "pnlByte";
          break;
        case PolicyKind::Seconds:
          // Ten above the minimum, such as 70 for 60, lies within the bounds; 0 and -1 cover the
          // off and undefined states, where the number in the spin must not be stored.
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64(policy.minimum + 10) << "pnlCheckInteger";
          QTest::newRow(qPrintable(name + " off")) << uint(policy.id) << qint64{0} << "pnlCheckInteger";
          QTest::newRow(qPrintable(name + " undefined")) << uint(policy.id) << qint64{-1} << "pnlCheckInteger";
          break;
        case PolicyKind::Complexity:
          QTest::newRow(qPrintable(name)) << uint(policy.id) << qint64{!initial} << "pnlComplexity";
          break;
      }
    }
  }
  void OkUnchangedStoresTheSameValue() {
    QFETCH(uint, id);
    QFETCH(qint64, stored);
    QFETCH(QString, panel);
    Editor editor(id, stored);
    const QStringList before = test::PolicyValues(editor.container);
    for (const char* each : {"pnlBoolean", "pnlInteger", "pnlComplexity", "pnlByte", "pnlCheckInteger"}) {
      // isVisibleTo asks whether the panel would show if the dialog did; isVisible would be false
      // for all five, as the dialog is not on screen.
      QCOMPARE(editor.dialog->findChild<QWidget*>(each)->isVisibleTo(editor.dialog.get()), panel == each);
    }
    editor.dialog->OkButton()->click();
    QCOMPARE(test::PolicyValues(editor.container), before);
  }

  // The rule with groups and numbers of its own comes back whole.
  void ComplexityRuleRoundTrips() {
    TPolicyContainer container;
    // Set up on the container directly, because the policy's setter would reach MeetCompexity and
    // not these fields.
    TMasterPasswordPolicy& rule = container.MasterPassword;
    rule.IncludeAll = true;
    rule.IncludeAtLeast = false;
    // Three groups and a minimum of 2 differ from a new container's four groups and 3, so a field
    // that LoadData skipped would come back changed.
    rule.SelectedGroups = kGroupLowerCase | kGroupDigits | kGroupSpecial;
    rule.MinGroups = 2;
    const QStringList before = test::PolicyValues(container);
    TfrmPolicyEditor editor(container, *FindPolicy(kPolicyComplexity), "Password Policy", "Complexity");
    QVERIFY(editor.rbAllSymbolGroups->isChecked());
    QVERIFY(!editor.ChkBoxUppercase->isChecked());
    QCOMPARE(editor.upMinNumberGroups->value(), 2);
    editor.OkButton()->click();
    QCOMPARE(test::PolicyValues(container), before);
  }

  // The page is captioned with the group, the label with the policy; Cancel stores nothing.
  void CaptionsAndCancel() {
    Editor editor(0x30002, 100);
    editor.dialog->Pages()->setCurrentIndex(0);
    QCOMPARE(editor.dialog->Pages()->tabText(0), QString("Group"));
    QCOMPARE(editor.dialog->lblCaption->text(), QString("Caption"));
    QCOMPARE(editor.dialog->lblInteger->text(), QString("Password expires in:"));
    QCOMPARE(editor.dialog->lblInteger2->text(), QString("days"));
    Type(editor.dialog->seValue, "200");
    editor.dialog->CancelButton()->click();
    QCOMPARE(editor.container.MasterPassword.MaxAge, 100);
  }

  // A stored value outside the bounds shows unchanged; typed text is clamped on OK, and text that
  // is no number reads as the minimum.
  void SpinsClampOnOk_data() {
    QTest::addColumn<uint>("id");
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QString>("typed");  // empty: nothing typed
    QTest::addColumn<qint64>("expected");
    QTest::newRow("maximum age typed too high") << 0x30002u << qint64{42} << "1000" << qint64{730};
    QTest::newRow("history stored too high") << 0x30004u << qint64{30} << "" << qint64{24};
    QTest::newRow("length typed negative") << 0x30005u << qint64{8} << "-5" << qint64{0};
    QTest::newRow("backups cleared") << 0x50013u << qint64{4} << "-" << qint64{0};
    QTest::newRow("idle typed too low") << 0x50004u << qint64{300} << "5" << qint64{60};
    QTest::newRow("clipboard typed too high") << 0x50009u << qint64{60} << "9999" << qint64{600};
  }
  void SpinsClampOnOk() {
    QFETCH(uint, id);
    QFETCH(qint64, stored);
    QFETCH(QString, typed);
    QFETCH(qint64, expected);
    Editor editor(id, stored);
    BoundedSpinEdit* spin = FindPolicy(id)->kind == PolicyKind::Seconds ? editor.dialog->seCheck : editor.dialog->seValue;
    // Checked before typing: the out-of-range 30 of the history row must still show as 30, and OK
    // is what turns it into 24.
    QCOMPARE(spin->text(), QString::number(stored));
    if (!typed.isEmpty()) Type(spin, typed);
    QCOMPARE(editor.Ok(id), expected);
  }

  void LeavingTheFieldClamps() {
    Editor editor(0x30002, 42);
    Type(editor.dialog->seValue, "1000");
    QCOMPARE(editor.dialog->seValue->text(), QString("1000"));
    // A dialog that is not shown has no real focus to lose, so the event is made here; sendEvent
    // delivers it before returning, which lets the next line see the clamped text.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(editor.dialog->seValue, &out);
    QCOMPARE(editor.dialog->seValue->text(), QString("730"));
  }

  // Off opens unticked with the fallback greyed; ticking and OK stores the fallback. Undefined
  // opens indeterminate, the field greyed too.
  void SecondsFollowTheCheckBox() {
    Editor off(0x50004, 0);
    QCOMPARE(off.dialog->chkCheck->checkState(), Qt::Unchecked);
    QCOMPARE(off.dialog->seCheck->text(), QString("300"));
    QVERIFY(!off.dialog->seCheck->isEnabled());
    off.dialog->chkCheck->setCheckState(Qt::Checked);
    QVERIFY(off.dialog->seCheck->isEnabled());
    QVERIFY(off.dialog->lblCheck->isEnabled());
    // The field was not edited, so the stored 300 is the fallback that was shown while the box was
    // off.
    QCOMPARE(off.Ok(0x50004), 300);

    Editor undefined(0x50009, -1);
    QCOMPARE(undefined.dialog->chkCheck->text(), QString("Delete password from clipboard after:"));
    QCOMPARE(undefined.dialog->chkCheck->checkState(), Qt::PartiallyChecked);
    QCOMPARE(undefined.dialog->seCheck->text(), QString("60"));
    QVERIFY(!undefined.dialog->seCheck->isEnabled());
    undefined.dialog->chkCheck->setCheckState(Qt::Unchecked);
    QCOMPARE(undefined.Ok(0x50009), 0);
  }

  // item = value + 1; a value outside the list opens on "Undefined", which stores -1.
  void ChoiceListsMapItemsToValues() {
    Editor year(0x50016, 8);
    QCOMPARE(year.dialog->cbByte->currentText(), QString("1 Year"));
    QCOMPARE(year.dialog->cbByte->itemText(0), QString("Undefined (Client can use any value)"));
    year.dialog->cbByte->setCurrentIndex(0);
    QCOMPARE(year.Ok(0x50016), -1);

    // One past the last value: 9 + 1 = 10 is beyond the ten items, so item 0 is selected and OK
    // replaces the 9 with -1.
    Editor beyond(0x50016, 9);
    QCOMPARE(beyond.dialog->cbByte->currentIndex(), 0);
    QCOMPARE(beyond.Ok(0x50016), -1);

    Editor mode(0x50017, 0);
    QCOMPARE(mode.dialog->cbByte->currentText(), QString("Download updates and prompt to install"));
    mode.dialog->cbByte->setCurrentIndex(3);
    QCOMPARE(mode.Ok(0x50017), 2);

    // A three-state list has no shift: item 2 stores 2, and the stored 3 is outside its three
    // items.
    Editor byte(0x50022, 3);
    QCOMPARE(byte.dialog->cbByte->currentIndex(), 0);
    byte.dialog->cbByte->setCurrentIndex(2);
    QCOMPARE(byte.Ok(0x50022), 2);
  }

  // Databases on the server cannot be forbidden: "Enabled" whatever is stored, "Disabled" greyed.
  void TheServerLocationStaysEnabled() {
    Editor server(kPolicyKXServer, 0);
    QVERIFY(server.dialog->rbEnabled->isChecked());
    QVERIFY(!server.dialog->rbDisabled->isEnabled());
    QCOMPARE(server.Ok(kPolicyKXServer), 1);

    Editor usb(0x40004, 1);
    QVERIFY(usb.dialog->rbDisabled->isEnabled());
    usb.dialog->rbDisabled->click();
    QCOMPARE(usb.Ok(0x40004), 0);
  }

  // Unticking three groups lowers "At least" to 1; the last box cannot be unticked. The rule's
  // controls follow its check box.
  void TheLastGroupStaysAndAtLeastFollowsTheCount() {
    Editor editor(kPolicyComplexity);
    TfrmPolicyEditor& dialog = *editor.dialog;
    // Relies on a new container holding an active rule with four groups and a minimum of 3. The
    // counts then go 3, 2, 1: the first click changes nothing because 3 is not below 3, and the
    // next two lower the minimum to 2 and 1.
    QCOMPARE(dialog.upMinNumberGroups->value(), 3);
    dialog.chkboxLowercase->click();
    QCOMPARE(dialog.upMinNumberGroups->value(), 3);
    dialog.ChkBoxUppercase->click();
    QCOMPARE(dialog.upMinNumberGroups->value(), 2);
    dialog.chkBoxNumbers->click();
    QCOMPARE(dialog.upMinNumberGroups->value(), 1);
    // This click unticks the last box for a moment; GroupClicked ticks it again and counts one
    // group, so the minimum stays 1.
    dialog.chkBoxSpecialChr->click();
    QVERIFY(dialog.chkBoxSpecialChr->isChecked());
    QCOMPARE(dialog.upMinNumberGroups->value(), 1);

    for (QWidget* control : std::initializer_list<QWidget*>{dialog.lblMustInclude, dialog.rbAtLeastSymbols,
                                                            dialog.upMinNumberGroups, dialog.chkBoxNumbers}) {
      QVERIFY(control->isEnabled());
    }
    dialog.chkMasterPasswordMeetCompexity->click();
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.lblMustInclude, dialog.rbAtLeastSymbols,
                                                            dialog.upMinNumberGroups, dialog.chkBoxNumbers}) {
      QVERIFY(!control->isEnabled());
    }
    dialog.OkButton()->click();
    const TMasterPasswordPolicy& rule = editor.container.MasterPassword;
    QVERIFY(!rule.MeetCompexity);
    // Stored although the rule is off: the greyed controls still go into the container.
    QCOMPARE(rule.SelectedGroups, kGroupSpecial);
    QCOMPARE(rule.MinGroups, 1);
  }

  // A read-only editor (a mirror's) stores nothing, OK or not; an unknown identifier opens nothing.
  void ReadOnlyAndUnknownStoreNothing() {
    TPolicyContainer container;
    test::ModalDriver driver;
    QString title;
    // Registered first, because ShowPolicyEditor blocks until the dialog is closed.
    driver.OnNextModal([&](QWidget* modal) {
      auto* editor = qobject_cast<TfrmPolicyEditor*>(modal);
      title = editor->windowTitle();
      // Makes the editor differ from the container, whose export flag starts as false; without
      // this, the check below would pass even if OK had written the value.
      editor->rbEnabled->setChecked(true);
      editor->OkButton()->click();
    });
    QVERIFY(!ShowPolicyEditor(nullptr, container, 0x20002, "Action Policy", "Export", true));
    QVERIFY(driver.Done());
    QCOMPARE(title, QString("Policy Editor - [Read-Only]"));
    QVERIFY(!container.ActionPolicy.ExportEnabled);
    // FindPolicy has no entry for this identifier, so no dialog is built and no driver is needed.
    QVERIFY(!ShowPolicyEditor(nullptr, container, 0x99999, "Group", "Nothing"));
  }
};

KX_QTEST(PolicyEditorTest);

}  // namespace kx

#include "policy_editor_test.moc"
