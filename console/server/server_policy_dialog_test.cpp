// The server policies dialog on a policy object: the three settings loaded and saved, the rules
// switch, the symbol group rule and the entry types.

#include "console/server/server_policy_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "console/widgets/rights_tables.h"
#include "core/model/policy.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

Q_DECLARE_METATYPE(kx::Variant)

namespace kx {

class ServerPolicyDialogTest : public QObject {
  Q_OBJECT

private slots:
  // Each switch's value shows as its text, and each text picked is stored as its value; the
  // switch the dialog does not show stays as it was.
  void TheSettingsLoadAndSave_data() {
    QTest::addColumn<Variant>("loaded");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<Variant>("stored");
    const Variant null = Variant::Null();
    QTest::newRow("not defined kept") << null << "Not defined"
                                      << "Not defined" << null;
    QTest::newRow("not defined to enabled") << null << "Not defined"
                                            << "Enabled" << Variant(true);
    QTest::newRow("enabled to disabled") << Variant(true) << "Enabled"
                                         << "Disabled" << Variant(false);
    QTest::newRow("disabled to not defined") << Variant(false) << "Disabled"
                                             << "Not defined" << null;
    QTest::newRow("disabled kept") << Variant(false) << "Disabled"
                                   << "Disabled" << Variant(false);
    // As read from the server's document.
    QTest::newRow("text true") << Variant("true") << "Enabled"
                               << "Not defined" << null;
    QTest::newRow("text false") << Variant("false") << "Disabled"
                                << "Enabled" << Variant(true);
  }
  void TheSettingsLoadAndSave() {
    QFETCH(Variant, loaded);
    QFETCH(QString, shown);
    QFETCH(QString, picked);
    QFETCH(Variant, stored);
    for (const PolicyRightsRow& row : PolicyRightsTable()) {
      TKVLPolicyObject policy;
      policy.SetField(row.field, loaded);
      policy.SetField(pfAllowPolicy, Variant(false));
      TfrmPolicy dialog(policy);
      const int index = static_cast<int>(&row - PolicyRightsTable().data());
      QCOMPARE(dialog.SettingBox(index)->currentText(), shown);
      dialog.SettingBox(index)->setCurrentText(picked);
      dialog.OkButton()->click();
      QCOMPARE(policy.Field(row.field), stored);
      QCOMPARE(policy.Field(pfAllowPolicy), Variant(false));
    }
  }

  // The settings are only picked: the cells are fixed lists.
  void TheSettingsAreOnlyPicked() {
    TKVLPolicyObject policy;
    TfrmPolicy dialog(policy);
    for (int row = 0; row < static_cast<int>(PolicyRightsTable().size()); ++row) {
      QVERIFY(!dialog.SettingBox(row)->isEditable());
      QCOMPARE(dialog.SettingBox(row)->count(), 3);
    }
    QCOMPARE(dialog.Pages()->currentIndex(), 0);
  }

  // With the rules switch off, the rules are locked but their values stored on OK.
  void TheRulesSwitchLocksButKeepsTheRules() {
    TKVLPolicyObject policy;
    policy.SetField(pfPolicyMinLength, Variant(12));
    policy.SetField(pfPolicyIncludeAtLeast, Variant(false));
    policy.SetField(pfPolicySelectedGroups, Variant(5));
    policy.SetField(pfPolicyMinGroups, Variant(2));
    TfrmPolicy dialog(policy);
    QVERIFY(dialog.rbAllSymbolGroups->isChecked());
    QVERIFY(dialog.chkboxLowercase->isChecked() && !dialog.ChkBoxUppercase->isChecked());
    QVERIFY(dialog.chkBoxNumbers->isChecked() && !dialog.chkBoxSpecialChr->isChecked());
    QVERIFY(dialog.upMinPassLength->isEnabled());
    dialog.chkPolicyForce->click();
    for (QWidget* locked :
         std::initializer_list<QWidget*>{dialog.upMinPassLength, dialog.upMinNumberGroups, dialog.rbAtLeastSymbols,
                                         dialog.rbAllSymbolGroups, dialog.chkboxLowercase, dialog.lblNote}) {
      QVERIFY2(!locked->isEnabled(), qPrintable(locked->objectName()));
    }
    QVERIFY(dialog.chkDictionary->isEnabled());
    QVERIFY(dialog.chkPolicyForce->isEnabled());
    dialog.OkButton()->click();
    QCOMPARE(policy.Field(pfPolicyForce), Variant(false));
    QCOMPARE(policy.FieldAsInteger(pfPolicyMinLength), 12);
    QCOMPARE(policy.Field(pfPolicyIncludeAtLeast), Variant(false));
    QCOMPARE(policy.FieldAsInteger(pfPolicySelectedGroups), 5);
    QCOMPARE(policy.FieldAsInteger(pfPolicyMinGroups), 2);
  }

  // The last ticked group cannot be unticked; fewer ticked groups lower the count asked for, and
  // the count never exceeds the ticked groups.
  void TheGroupRule() {
    test::UiRecorder ui;
    TKVLPolicyObject policy;
    policy.SetField(pfPolicySelectedGroups, Variant(15));
    policy.SetField(pfPolicyMinGroups, Variant(3));
    TfrmPolicy dialog(policy);
    QCOMPARE(dialog.upMinNumberGroups->value(), 3);
    dialog.chkBoxSpecialChr->click();
    QCOMPARE(dialog.upMinNumberGroups->value(), 3);
    dialog.chkBoxNumbers->click();
    QCOMPARE(dialog.upMinNumberGroups->value(), 2);
    dialog.upMinNumberGroups->setValue(4);
    QCOMPARE(dialog.upMinNumberGroups->value(), 2);
    dialog.ChkBoxUppercase->click();
    QCOMPARE(ui.informations, QStringList());
    dialog.chkboxLowercase->click();
    QCOMPARE(ui.informations, QStringList{"You must select at least one symbol type! "});
    QVERIFY(dialog.chkboxLowercase->isChecked());
    QCOMPARE(dialog.upMinNumberGroups->value(), 1);
    dialog.chkBoxNumbers->click();
    dialog.upMinNumberGroups->setValue(2);
    dialog.OkButton()->click();
    QCOMPARE(policy.FieldAsInteger(pfPolicySelectedGroups), 5);
    QCOMPARE(policy.FieldAsInteger(pfPolicyMinGroups), 2);
  }

  // A stored count above the ticked groups is lowered on loading.
  void AnImpossibleCountIsLoweredOnLoading() {
    TKVLPolicyObject policy;
    policy.SetField(pfPolicySelectedGroups, Variant(3));
    policy.SetField(pfPolicyMinGroups, Variant(4));
    TfrmPolicy dialog(policy);
    QCOMPARE(dialog.upMinNumberGroups->value(), 2);
  }

  // Box n shows bit n; OK sets every bit above the twelve types.
  void TheEntryTypes() {
    TKVLPolicyObject policy;
    policy.SetInfoClasses(0x5);
    TfrmPolicy dialog(policy);
    QCOMPARE(dialog.chkEntryTypes[0]->text(), QString("Password"));
    QCOMPARE(dialog.chkEntryTypes[11]->text(), QString("Certificate"));
    for (int type = 0; type < TfrmPolicy::kEntryTypeCount; ++type) {
      QCOMPARE(dialog.chkEntryTypes[type]->isChecked(), type == 0 || type == 2);
    }
    dialog.chkEntryTypes[2]->click();
    dialog.chkEntryTypes[5]->click();
    dialog.OkButton()->click();
    QCOMPARE(policy.InfoClasses(), std::uint32_t{0x7FFFF021});
  }

  // Cancel leaves the policy as it was; the help context follows the page.
  void CancelKeepsThePolicy() {
    TKVLPolicyObject policy;
    policy.SetField(pfAllowPrint, Variant(false));
    const TKVLPolicyFields before = policy.PolicyFields();
    TfrmPolicy dialog(policy);
    dialog.btnRestoreDefault->click();
    QCOMPARE(dialog.SettingBox(7)->currentText(), QString("Enabled"));
    dialog.Pages()->setCurrentIndex(2);
    QCOMPARE(dialog.property("kxHelpContext").toInt(), 22);
    dialog.CancelButton()->click();
    QVERIFY(policy.PolicyFields() == before);
  }
};

KX_QTEST(ServerPolicyDialogTest);

}  // namespace kx

#include "server_policy_dialog_test.moc"
