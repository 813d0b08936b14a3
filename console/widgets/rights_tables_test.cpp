/*
 * Holds the rights tables, the effective-rights dialog, the letter codes, the policy switches and
 * the entry tree's rights columns to one order and one set of bits. Dialogs are built from a mask
 * and their list is read back, one is run modally through a driver, and the tree model is filled
 * from an XML outline and sorted through SortProxy. In the tree test the model's callback reads a
 * local map, so new rights reach the cells by changing the map and then calling RefreshColumns.
 */
#include "console/widgets/rights_tables.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <map>

#include "console/widgets/effective_rights_dialog.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/sort_helpers.h"
#include "core/model/model_utils.h"
#include "core/model/variant.h"
#include "core/storage/document/access_rights.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// The granted rows of the dialog's list, by row number.
std::vector<int> GrantedRows(const EffectiveRightsDialog& dialog) {
  std::vector<int> rows;
  for (int i = 0; i < dialog.List()->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = dialog.List()->topLevelItem(i);
    const bool granted = !item->icon(1).isNull();
    // Column 1 carries the state twice, as an icon and as a bool under Qt::UserRole. The lone -1
    // equals no expected list, so a disagreement fails the caller's comparison instead of passing
    // as an empty result.
    if (granted != item->data(1, Qt::UserRole).toBool()) return {-1};  // icon and state disagree
    if (granted) rows.push_back(i);
  }
  return rows;
}

// The entries' fingerprints are the keys of the rights map in the tree test. The folder's own
// fingerprint is not in that map, so its rights come out as 0.
const char* kOutline = R"(<database><data><passwords>
  <folder name="Servers" fingerprint="11111111-2222-3333-4444-555555555555">
    <entry><description>db01</description><type>0</type>
      <fingerprint>AAAAAAAA-2222-3333-4444-555555555555</fingerprint></entry>
    <entry><description>db02</description><type>0</type>
      <fingerprint>BBBBBBBB-2222-3333-4444-555555555555</fingerprint></entry>
    <entry><description>db03</description><type>0</type>
      <fingerprint>CCCCCCCC-2222-3333-4444-555555555555</fingerprint></entry>
  </folder>
</passwords></data></database>)";

}  // namespace

class RightsTablesTest : public QObject {
  Q_OBJECT

private slots:
  // Rows in the permission matrix's order, the admin row last; only the table's bits count.
  void TheEffectiveRightsViewShowsTheTableBits() {
    struct Case {
      std::uint32_t rights;
      std::vector<int> granted;
    };
    // The second mask holds only bits that no row lists, so nothing is granted. 0xFFFFFFFF
    // contains such bits too and still gives exactly rows 0 to 15.
    const std::vector<Case> cases = {
        {0, {}},
        {kRightDictionaryCheck | kRightPolicy | 0x4000 | 0x100000, {}},
        {kRightGrant, {15}},
        {kRightAccess | kRightSecondPass | kRightRead, {0, 1, 14}},
        {0xFFFFFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
      EffectiveRightsDialog dialog(nullptr, false, "alice", "Finance", c.rights);
      QCOMPARE(dialog.List()->topLevelItemCount(), 16);
      QCOMPARE(GrantedRows(dialog), c.granted);
    }
    // The second argument picks the wording, false for a database and true for an entry. The mask
    // is 0 because only texts are compared from here on.
    EffectiveRightsDialog database(nullptr, false, "alice", "Finance", 0);
    EffectiveRightsDialog entry(nullptr, true, "alice", "Finance", 0);
    QCOMPARE(database.Heading()->text(),
             QString("\"alice\" has been granted the following rights on the object \"Finance\":"));
    QCOMPARE(database.List()->topLevelItem(15)->text(0),
             QString("Grant admin rights on this database to other users."));
    const QStringList entry_rows = {"Access to entries", "Read entries", "Modify entries", "Add entries",
                                    "Delete entries"};
    for (int i = 0; i < 16; ++i) {
      const QString database_text = database.List()->topLevelItem(i)->text(0);
      const QString entry_text = entry.List()->topLevelItem(i)->text(0);
      if (i < 5) {
        QCOMPARE(entry_text, entry_rows[i]);
        // Catches an entry text repeated as the database text, which the check against entry_rows
        // alone would let through.
        QVERIFY(database_text != entry_text);
      } else {
        QCOMPARE(entry_text, database_text);
      }
    }
    // The view lists the rights of the permission matrix, in its order.
    QCOMPARE(EffectiveRightsTable().size(), PermissionRightsTable().size());
    // The sizes were compared first and a failed QCOMPARE leaves the slot, so one counter can
    // index both tables.
    for (std::size_t i = 0; i < PermissionRightsTable().size(); ++i) {
      QCOMPARE(EffectiveRightsTable()[i].bit, PermissionRightsTable()[i].bit);
    }
  }

  // Shown modally with one button, which closes it.
  void TheViewClosesWithItsOneButton() {
    test::ModalDriver driver;
    // Starts at -1, a count no button box can have, so a handler that never ran is told apart from
    // an empty box.
    int buttons = -1;
    // Registered before the dialog is shown, because a modal dialog holds up its caller; the click
    // inside the handler is what lets the call below return.
    driver.OnNextModal([&buttons](QWidget* modal) {
      auto* box = modal->findChild<QDialogButtonBox*>();
      buttons = box->buttons().size();
      modal->findChild<QPushButton*>("btnOk")->click();
    });
    ShowEffectiveEntryRights(nullptr, "alice", "db01", kRightAccess);
    QVERIFY(driver.Done());
    QCOMPARE(buttons, 1);
  }

  void LettersAndPolicySwitches() {
    // Each letter keeps its own place and absent rights are not closed up: kRightInsert fills
    // place 3 and kRightSecondPass place 7, counted from 0, which gives "---I---N". Rights without
    // a letter, such as kRightGrant, leave the dashes alone.
    const std::vector<std::pair<std::uint32_t, QString>> letters = {
        {0, "--------"},
        {kRightAccess | kRightRead | kRightModify, "XRM-----"},
        {kRightAccess | kRightRead | kRightModify | kRightInsert | kRightDelete | kRightShare | kRightSeal |
             kRightSecondPass,
         "XRMIDHLN"},
        {kRightGrant | kRightPrint | kRightDictionaryCheck, "--------"},
        {kRightSecondPass | kRightInsert, "---I---N"},
    };
    for (const auto& [rights, text] : letters) QCOMPARE(RightsToLetters(rights), text);

    QVERIFY(policyAllows(Variant::Null()));
    QVERIFY(policyAllows(Variant(true)));
    QVERIFY(!policyAllows(Variant(false)));
    // The text form has to refuse like the boolean, not count as allowed merely because it is not
    // Null.
    QVERIFY(!policyAllows(Variant("False")));

    // The admin right needs the role and the policy; a withdrawn right disables only its Allow box.
    TKVLPolicyObject policy;
    // Print is switched off and grant is left not set, so one policy object shows a right
    // withdrawn by the policy beside one that depends on the role alone.
    policy.SetField(pfAllowPrint, Variant(false));
    policy.SetField(pfAllowGrant, Variant::Null());
    const auto table = PermissionRightsTable();
    const RightsRow& print = table[8];
    const RightsRow& admin = table[15];
    // Guards the literal index 8: after a reordering of the rows the checks below would speak
    // about another right.
    QCOMPARE(print.bit, kRightPrint);
    // Even the server administrator cannot allow what the policy withdraws, while Deny stays
    // usable without the role.
    QVERIFY(!AllowBoxEnabled(print, policy, true));
    QVERIFY(DenyBoxEnabled(print, false));
    QVERIFY(AllowBoxEnabled(admin, policy, true));
    QVERIFY(!AllowBoxEnabled(admin, policy, false));
    QVERIFY(!DenyBoxEnabled(admin, false));
    QVERIFY(AllowBoxEnabled(table[0], policy, false));
    // With the role held, the policy alone decides: Null allowed the box above, False now disables
    // it.
    policy.SetField(pfAllowGrant, Variant(false));
    QVERIFY(!AllowBoxEnabled(admin, policy, true));
  }

  // The "Rights" column follows the caller's rights on each repaint and sorts by the mask's value;
  // the tick columns mark only the rights an entry can carry.
  void TheRightsColumnsFollowTheRightsAndSortAsNumbers() {
    const auto outline = XMLToPassFile(kOutline);
    QVERIFY(outline != nullptr);
    std::map<std::string, std::uint32_t> rights = {
        {"AAAAAAAA-2222-3333-4444-555555555555", kRightSecondPass},                  // "-------N", 0x80000
        {"BBBBBBBB-2222-3333-4444-555555555555", kRightAccess | kRightRead},         // "XR------", 0x2001
        {"CCCCCCCC-2222-3333-4444-555555555555", kRightRead | kRightAutoComplete},   // "-R------", 0x21
    };
    // Captures the map by reference, so a later change is seen the next time a cell is asked for.
    // An item without an entry, such as the folder, gets 0, and find adds nothing to the map, as
    // operator[] would.
    const auto rights_of = [&rights](const TInfo2Item& item) {
      const auto found = rights.find(item.FingerPrint);
      return found == rights.end() ? 0u : found->second;
    };
    // The text column goes in first and the ticks follow. As the extra columns begin at 4, the
    // tick of table row r sits in column 5 + r: Read, row 1, in 6 and the admin right, row 15, in
    // 20.
    std::vector<EntryTreeModel::ExtraColumn> columns = {EntryTreeModel::RightsColumn(rights_of)};
    for (auto& tick : EntryTreeModel::RightsTickColumns(rights_of)) columns.push_back(std::move(tick));
    EntryTreeModel model(std::move(columns));
    model.SetCheckable(false);
    model.Build(&outline->Passwords, "");
    const QModelIndex servers = model.index(0, 0);
    // Both must be gone: the flag makes a box clickable, but a valid check state alone is enough
    // for a view to draw one.
    QVERIFY(!model.data(servers, Qt::CheckStateRole).isValid());
    QVERIFY(!(model.flags(servers) & Qt::ItemIsUserCheckable));
    QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Rights"));
    QCOMPARE(model.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Access"));
    QCOMPARE(model.headerData(20, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Admin rights"));

    SortProxy proxy;
    proxy.setSourceModel(&model);
    proxy.sort(4, Qt::AscendingOrder);
    // The entries are children of the folder, so they are read below proxy index (0, 0). The proxy
    // is asked anew on each call, which lets the same lambda serve after the rights change.
    const auto sorted = [&proxy] {
      QStringList names;
      const QModelIndex folder = proxy.index(0, 0);
      for (int i = 0; i < proxy.rowCount(folder); ++i) names << proxy.index(i, 0, folder).data().toString();
      return names;
    };
    // By value: 0x21 < 0x2001 < 0x80000, although the letters would sort otherwise.
    QCOMPARE(sorted(), (QStringList{"db03", "db02", "db01"}));
    // Taken from the source model, whose rows the proxy's sorting does not move, so row 2 stays
    // db03 throughout.
    const QModelIndex db03 = model.index(2, 0, servers);
    QCOMPARE(model.index(2, 4, servers).data().toString(), QString("-R------"));
    QCOMPARE(model.index(2, 6, servers).data().toString(), QString::fromUtf8("\u2713"));  // Read
    // Bit 0x20 is in db03's mask, so this cell is empty because an entry cannot carry the right;
    // the Access cell is empty because its bit is not set.
    QCOMPARE(model.index(2, 10, servers).data().toString(), QString());                   // Autocomplete
    QCOMPARE(model.index(2, 5, servers).data().toString(), QString());                    // Access

    // The caller's rights change: the next paint shows them, the order follows.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The new mask contains kRightSecondPass, which is all of db01's mask, and further bits, so
    // db03 has to move from first to last. kRightGrant has no letter and shows only as the tick in
    // column 20.
    rights["CCCCCCCC-2222-3333-4444-555555555555"] = kRightAccess | kRightRead | kRightGrant | kRightSecondPass;
    model.RefreshColumns();
    // The tree has four rows, the folder and its three entries. A lower bound also accepts a model
    // that signals in finer steps.
    QVERIFY(changed.count() >= 4);
    QCOMPARE(model.index(db03.row(), 4, servers).data().toString(), QString("XR-----N"));
    QCOMPARE(model.index(db03.row(), 20, servers).data().toString(), QString::fromUtf8("\u2713"));
    // A second sort by the same column and order can be taken as no change. Invalidating first
    // drops the old mapping, so the order is built from the new masks.
    proxy.invalidate();
    proxy.sort(4, Qt::AscendingOrder);
    QCOMPARE(sorted(), (QStringList{"db02", "db01", "db03"}));
  }
};

KX_QTEST(RightsTablesTest);

}  // namespace kx

#include "rights_tables_test.moc"
