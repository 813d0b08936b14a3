// The database assignment dialog without a server: when OK may close it, the suggested and the
// private names, the matrix as the policy and the console user's role leave it, and the admin
// notice. What it sends is proved against the real server (assign_database_e2e_test.cpp).

#include "console/databases/assign_database_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/rights_tables.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "core/model/variant.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

constexpr int kAdminRow = 12;

// Databases by name; a name starting with "*" has a password of its own.
void SetDatabases(ConsoleState& state, const QStringList& names) {
  state.Databases.Clear();
  for (QString name : names) {
    const bool own_key = name.startsWith('*');
    if (own_key) name.remove(0, 1);
    TKVLFileObject& database = state.Databases.Add();
    database.SetName(name.toStdString());
    database.KeyType = own_key ? 1 : 0;
  }
}

std::vector<std::shared_ptr<TKVLItem>> Accounts() {
  auto uma = std::make_shared<TKVLUserObject>();
  uma->SetName("uma");
  auto crew = std::make_shared<TKVLGroupObject>();
  crew->SetName("Crew");
  return {uma, crew};
}

}  // namespace

class AssignDatabaseDialogTest : public QObject {
  Q_OBJECT

private slots:
  void OkFollowsTheChosenOption_data() {
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<QString>("option");  // existing, new, private
    QTest::addColumn<QString>("new_name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("refusal");  // the warning OK shows, or empty: the dialog closes
    const QStringList team{"Team.kvbe"};
    QTest::newRow("existing chosen") << team << "existing"
                                     << "" << true << "";
    QTest::newRow("no database under the server's key") << QStringList{"*Own.kvbe"} << "existing"
                                                        << "" << false << "";
    QTest::newRow("no database at all") << QStringList{} << "existing"
                                        << "" << false << "";
    QTest::newRow("new name") << team << "new"
                              << "Plans" << true << "";
    QTest::newRow("new name padded") << team << "new"
                                     << "  Plans  " << true << "";
    QTest::newRow("new name empty") << team << "new"
                                    << "" << false << "";
    QTest::newRow("new name blanks") << team << "new"
                                     << "   " << false << "";
    QTest::newRow("new name the server refuses") << team << "new"
                                                 << "a|b" << false << "";
    QTest::newRow("listed name") << team << "new"
                                 << "Team" << true << "\"Team.kvbe\" already exists.";
    QTest::newRow("listed name, other letters and extension")
        << team << "new"
        << " team.txt " << true << "\"team.kvbe\" already exists.";
    QTest::newRow("private always") << QStringList{} << "private"
                                    << "" << true << "";
  }
  void OkFollowsTheChosenOption() {
    QFETCH(QStringList, databases);
    QFETCH(QString, option);
    QFETCH(QString, new_name);
    QFETCH(bool, ok);
    QFETCH(QString, refusal);
    ConsoleState state;
    state.SetRoles(true, false, false, false, false);
    SetDatabases(state, databases);
    test::UiRecorder ui;
    TfrmAssignFile dialog(state, Accounts(), nullptr);
    dialog.InitAssignment();
    QVERIFY(dialog.rbExistingFile->isChecked());
    if (option == "new") dialog.rbNewFile->click();
    if (option == "private") dialog.rbAutoFile->click();
    dialog.edtNewFile->setText(new_name);
    QCOMPARE(dialog.btOK->isEnabled(), ok);
    // Each option's controls follow its button.
    QCOMPARE(dialog.cbExistingFile->isEnabled(), option == "existing");
    QCOMPARE(dialog.memComments->isEnabled(), option == "new");
    QCOMPARE(dialog.edtAutoName->isEnabled(), option == "private");
    if (!ok) return;
    dialog.btOK->click();
    QCOMPARE(ui.warnings, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(dialog.result() == QDialog::Accepted, refusal.isEmpty());
  }

  // The caption names every account, the suggested name avoids the listed ones, the accounts
  // are listed checked, and only the databases under the server's key are offered, in order.
  void OpensWithTheAccountsAndAFreeName() {
    ConsoleState state;
    state.SetRoles(true, false, false, false, false);
    SetDatabases(state, {"Zeta.kvbe", "NEW DATABASE.kvbe", "*Own.kvbe", "New Database (2).kvbe", "Alpha.kvbe"});
    TfrmAssignFile dialog(state, Accounts(), nullptr);
    dialog.InitAssignment();
    QCOMPARE(dialog.windowTitle(), QString("Assign database to uma, Crew"));
    QCOMPARE(dialog.edtNewFile->text(), QString("New Database (3)"));
    QCOMPARE(dialog.edtAutoName->text(), QString("Private_DB"));
    QCOMPARE(dialog.lvItems->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) QCOMPARE(dialog.lvItems->topLevelItem(i)->checkState(0), Qt::Checked);
    QStringList offered;
    for (int i = 0; i < dialog.cbExistingFile->count(); ++i) offered << dialog.cbExistingFile->itemText(i);
    QCOMPARE(offered, (QStringList{"Zeta.kvbe", "NEW DATABASE.kvbe", "New Database (2).kvbe", "Alpha.kvbe"}));
    QCOMPARE(dialog.cbExistingFile->currentIndex(), 0);
  }

  // The template: rows 0-11 allowed, the rest unchecked; a right the policy withdraws keeps its
  // tick but cannot be changed; the admin row is the server administrator's only, and a
  // database administrator is offered only the existing databases.
  void TheMatrixFollowsPolicyAndRole_data() {
    QTest::addColumn<bool>("server_admin");
    QTest::newRow("server administrator") << true;
    QTest::newRow("database administrator") << false;
  }
  void TheMatrixFollowsPolicyAndRole() {
    QFETCH(bool, server_admin);
    ConsoleState state;
    state.SetRoles(server_admin, !server_admin, false, false, false);
    state.Policies.DefaultPolicy().SetField(pfAllowPrint, Variant(false));
    SetDatabases(state, {"Team.kvbe"});
    TfrmAssignFile dialog(state, Accounts(), nullptr);
    dialog.InitAssignment();
    const CheckMatrixModel& model = dialog.cmRights->Model();
    const auto table = AssignmentRightsTable();
    for (int row = 0; row < model.Count(); ++row) {
      QCOMPARE(model.Row(row).allow, row < kAdminRow);
      QVERIFY(!model.Row(row).deny);
      const bool print = table[static_cast<std::size_t>(row)].bit == kRightPrint;
      QCOMPARE(model.Row(row).allow_enabled, row == kAdminRow ? server_admin : !print);
      QCOMPARE(model.Row(row).deny_enabled, row == kAdminRow ? server_admin : true);
    }
    QCOMPARE(dialog.rbNewFile->isEnabled(), server_admin);
    QCOMPARE(dialog.rbAutoFile->isEnabled(), server_admin);
  }

  // Granting the admin right ticks every row the user may change and tells once what it means.
  void TheAdminNoticeShowsOnce() {
    ConsoleState state;
    state.SetRoles(true, false, false, false, false);
    state.Policies.DefaultPolicy().SetField(pfAllowSeal, Variant(false));
    test::UiRecorder ui;
    TfrmAssignFile dialog(state, Accounts(), nullptr);
    dialog.InitAssignment();
    CheckMatrixModel& model = dialog.cmRights->Model();
    QVERIFY(model.ClickAllow(kAdminRow));
    const auto table = AssignmentRightsTable();
    QCOMPARE(AllowMask(model, table), 0xF37EFu & ~kRightSeal);
    QCOMPARE(ui.informations.size(), 1);
    QVERIFY(ui.informations.first().startsWith("If you grant a user admin rights to a database"));
    QVERIFY(model.ClickAllow(kAdminRow));
    QVERIFY(model.ClickAllow(kAdminRow));
    QCOMPARE(ui.informations.size(), 1);
    QVERIFY(dialog.WarnShown());
  }

  // Private names: refused characters become "_", a listed or earlier name of the run gets a
  // number, letter case folded as the server folds it.
  void PrivateNames() {
    TKVLFileObjects databases;
    databases.Add().SetName("Private_DB_ute.kvbe");
    databases.Add().SetName("private_db_ann (2).KVBE");
    databases.Add().SetName("Private_DB_ann.kvbe");
    std::set<std::string> taken;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Private_DB_uma", "Private_DB_uma"},
        {"Private_DB_a:b|c", "Private_DB_a_b_c"},
        {"Private_DB_a\\b/c?d%e*f<g>h\"i\x01j", "Private_DB_a_b_c_d_e_f_g_h_i_j"},
        {"Private_DB_ute", "Private_DB_ute (2)"},
        {"Private_DB_ann", "Private_DB_ann (3)"},
        // Earlier names of the same run count too, also when they were made alike.
        {"Private_DB_UMA", "Private_DB_UMA (2)"},
        {"Private_DB_a|b:c", "Private_DB_a_b_c (2)"},
        {"Private_DB_john.doe", "Private_DB_john.doe"},
    };
    for (const auto& [base, want] : cases) {
      QCOMPARE(PrivateDatabaseName(databases, taken, base), want);
    }
  }
};

KX_QTEST(AssignDatabaseDialogTest);

}  // namespace kx

#include "assign_database_dialog_test.moc"
