/*
 * Tests the rights matrix at three levels: the plain model's events and enabling, the rule
 * cascades that run on top of it, and the widget that draws it. The cascade test is driven by
 * data: a case names a rule set, start masks, disabled boxes and clicks, and the model's state
 * afterwards is read back as an allow mask and a deny mask. The widget test drives a shown
 * CheckMatrix with a mouse click, enabling and resizing, under a fixed global scale factor. The
 * model and cascade tests create no widget.
 */
#include "console/widgets/check_matrix.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

#include "console/base/console_utilities.h"
#include "console/widgets/rights_rules.h"
#include "console/widgets/rights_tables.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// The rule sets of the rights matrices. Each set names its rows' table and its rules; a set added
// later adds its rows to the cascade table below.
enum class RuleSet { Entry, Assignment, Permission };

// The span only views the rows, so the table behind it must outlive this struct.
struct RuleSetInfo {
  std::span<const RightsRow> table;
  CascadeRules rules;
};

// The switch has no default, so a compiler that checks enum switches can point out a RuleSet
// without a case. The throw is reached only by a value outside the three.
RuleSetInfo InfoOf(RuleSet set) {
  switch (set) {
    case RuleSet::Entry:
      return {EntryRightsTable(), EntryCascadeRules()};
    case RuleSet::Assignment:
      return {AssignmentRightsTable(), AssignmentCascadeRules()};
    case RuleSet::Permission:
      return {PermissionRightsTable(), PermissionCascadeRules()};
  }
  throw std::logic_error("unknown rule set");
}

// The row of a right in a table.
int RowOf(std::span<const RightsRow> table, std::uint32_t bit) {
  // Cases name a right by its bit and not by its row, so they still hold when a table's rows are
  // reordered. A bit that the table lacks throws instead of clicking some other row.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].bit == bit) return static_cast<int>(i);
  }
  throw std::logic_error("right not in table");
}

enum class Box { Allow, Deny };
// One step of a case. The right becomes a row only when the click is made, through the table of
// the case's own rule set.
struct Click {
  Box box;
  std::uint32_t right;
};

// Short aliases that keep a case readable on a line or two. Masks are built with |, and 0 means
// that no box is ticked or disabled.
constexpr std::uint32_t X = kRightAccess, R = kRightRead, M = kRightModify, I = kRightInsert, D = kRightDelete,
                        H = kRightShare, L = kRightSeal, N = kRightSecondPass;
// The deny mask that the Entry cases expect after a deny on access; kAllPermission builds on it
// too.
constexpr std::uint32_t kAllEntry = X | R | M | I | D | H | L | N;
// These three are not part of kAllEntry; only Assignment and Permission cases use them.
constexpr std::uint32_t G = kRightGrant, P = kRightPrint, C = kRightAutoComplete;
// Every right of the assignment dialog's 16 rows.
constexpr std::uint32_t kAllAssign = X | R | M | I | D | C | kRightAddonFill | kRightAddonSuggest | P | kRightExport |
                                     kRightSaveAs | kRightSynchronize | G | H | L | N;
// The permission dialog's database-level rights beyond the entry ones.
constexpr std::uint32_t kAllPermission = kAllEntry | 0x20 | 0x40 | 0x80 | P | 0x200 | 0x400 | 0x10000 | G;

}  // namespace

// QtTest runs each private slot as a test of its own. The class is defined in a .cpp file, so its
// moc output has to be included at the end of the file.
class CheckMatrixTest : public QObject {
  Q_OBJECT

private slots:
  // A change raises its event at once, for a user's click and for code alike, and only when the
  // value changes; a click on an unusable box changes nothing.
  void EventsFollowChangesOnly() {
    CheckMatrixModel model;
    model.SetRows({{"a"}, {"b"}, {"c"}});
    // One list for both columns, so that the order between allow and deny events is checked as
    // well.
    std::vector<std::pair<char, int>> events;
    model.OnAllowClick = [&](int index) { events.emplace_back('A', index); };
    model.OnDenyClick = [&](int index) { events.emplace_back('D', index); };
    QVERIFY(model.ClickDeny(2));
    model.SetAllow(1, true);
    model.SetAllow(1, true);  // unchanged: no event
    model.SetDeny(2, false);
    // Changing an enabled flag is not a change of value, so the expected list has no entry for it.
    model.SetAllowEnabled(0, false);
    QVERIFY(!model.ClickAllow(0));
    model.SetAllow(0, true);  // code may set a disabled box
    // Traced: the click ticks deny 2, code ticks allow 1, code unticks deny 2 and code ticks allow
    // 0. The repeated SetAllow, the flag change and the refused click add nothing.
    QCOMPARE(events, (std::vector<std::pair<char, int>>{{'D', 2}, {'A', 1}, {'D', 2}, {'A', 0}}));
    QVERIFY(model.Row(0).allow);
  }

  // The entry rule set, and the sets that join it later: start masks and enabled rows, clicks as
  // a user makes them, the masks afterwards.
  void CascadeTable() {
    // A case gives the state before, the clicks in order and the two masks expected after the last
    // click; the states between clicks are not checked. The allow and deny boxes are disabled
    // separately, since policy may close only one of a row's two boxes.
    struct Case {
      const char* name;
      RuleSet set;
      std::uint32_t allow, deny;
      std::uint32_t allow_disabled, deny_disabled;  // rights whose box is disabled
      std::vector<Click> clicks;
      std::uint32_t want_allow, want_deny;
    };
    // The sets differ on purpose, so a case cannot be copied from one to another unchanged. A
    // click on Allow M with nothing ticked ends as X in Entry, where modify needs read, but as X |
    // M in Assignment. Deny on X ends with deny kAllEntry in Entry, but with deny X alone in the
    // other two. Unticking R takes M along in Entry and leaves it in Assignment.
    const std::vector<Case> cases = {
        {"access off clears every allow", RuleSet::Entry, X | R | M | H, 0, 0, 0, {{Box::Allow, X}}, 0, 0},
        {"access off spares disabled rows", RuleSet::Entry, X | R | H, 0, H, H, {{Box::Allow, X}}, H, 0},
        {"add sets access", RuleSet::Entry, 0, 0, 0, 0, {{Box::Allow, I}}, X | I, 0},
        {"delete sets access", RuleSet::Entry, 0, 0, 0, 0, {{Box::Allow, D}}, X | D, 0},
        {"seal sets access", RuleSet::Entry, 0, 0, 0, 0, {{Box::Allow, L}}, X | L, 0},
        {"access disabled stays", RuleSet::Entry, 0, 0, X, X, {{Box::Allow, R}}, R, 0},
        {"modify without read unticks", RuleSet::Entry, 0, 0, 0, 0, {{Box::Allow, M}}, X, 0},
        {"modify with read stays", RuleSet::Entry, 0, 0, 0, 0, {{Box::Allow, R}, {Box::Allow, M}}, X | R | M, 0},
        {"read off takes modify", RuleSet::Entry, X | R | M, 0, 0, 0, {{Box::Allow, R}}, X, 0},
        {"modify stays when read is disabled", RuleSet::Entry, 0, 0, R, R, {{Box::Allow, M}}, X | M, 0},
        {"deny unticks allow without cascading", RuleSet::Entry, X | R | M, 0, 0, 0, {{Box::Deny, R}}, X | M, R},
        {"allow unticks deny", RuleSet::Entry, 0, R | M, 0, 0, {{Box::Allow, R}}, X | R, M},
        {"deny on access denies all", RuleSet::Entry, X | R | M | I, 0, 0, 0, {{Box::Deny, X}}, 0, kAllEntry},
        {"deny on access reaches disabled rows too", RuleSet::Entry, X | R | H, L, H, H, {{Box::Deny, X}}, 0,
         kAllEntry},
        {"deny off on access leaves the others", RuleSet::Entry, 0, kAllEntry, 0, 0, {{Box::Deny, X}}, 0,
         kAllEntry & ~X},
        {"disabled box ignores a click", RuleSet::Entry, 0, 0, I, I, {{Box::Allow, I}, {Box::Deny, I}}, 0, 0},
        {"assign: admin allows every row", RuleSet::Assignment, X, 0, 0, 0, {{Box::Allow, G}}, kAllAssign, 0},
        {"assign: admin leaves a policy-disabled row", RuleSet::Assignment, 0, H, P, 0, {{Box::Allow, G}},
         kAllAssign & ~P, 0},
        {"assign: admin unavailable changes nothing", RuleSet::Assignment, X, 0, G, G, {{Box::Allow, G}}, X, 0},
        {"assign: access off clears the enabled rows", RuleSet::Assignment, kAllAssign, 0, P, 0, {{Box::Allow, X}},
         P, 0},
        {"assign: read sets access", RuleSet::Assignment, 0, 0, 0, 0, {{Box::Allow, R}}, X | R, 0},
        {"assign: delete sets access", RuleSet::Assignment, 0, 0, 0, 0, {{Box::Allow, D}}, X | D, 0},
        {"assign: share does not set access", RuleSet::Assignment, 0, 0, 0, 0, {{Box::Allow, H}}, H, 0},
        {"assign: modify needs no read", RuleSet::Assignment, 0, 0, 0, 0, {{Box::Allow, M}}, X | M, 0},
        {"assign: read off keeps modify", RuleSet::Assignment, X | R | M, 0, 0, 0, {{Box::Allow, R}}, X | M, 0},
        {"assign: allow unticks deny", RuleSet::Assignment, 0, R | C, 0, 0, {{Box::Allow, C}}, C, R},
        {"assign: deny unticks allow", RuleSet::Assignment, X | R | M, 0, 0, 0, {{Box::Deny, M}}, X | R, M},
        {"assign: deny on access clears every allow", RuleSet::Assignment, X | R | M | C, 0, 0, 0,
         {{Box::Deny, X}}, 0, X},
        {"assign: deny on access keeps a policy-disabled allow", RuleSet::Assignment, X | R | P, 0, P, 0,
         {{Box::Deny, X}}, P, X},
        {"admin rights tick every allow", RuleSet::Permission, 0, 0, 0, 0, {{Box::Allow, G}}, kAllPermission, 0},
        {"admin rights spare policy-disabled rows", RuleSet::Permission, 0, 0, P, 0, {{Box::Allow, G}},
         kAllPermission & ~P, 0},
        {"database access off clears every allow", RuleSet::Permission, X | R | M | P | G, 0, 0, 0, {{Box::Allow, X}},
         0, 0},
        {"database access off spares disabled rows", RuleSet::Permission, X | R | P, 0, P, 0, {{Box::Allow, X}}, P, 0},
        {"read sets database access", RuleSet::Permission, 0, 0, 0, 0, {{Box::Allow, R}}, X | R, 0},
        {"delete sets database access", RuleSet::Permission, 0, 0, 0, 0, {{Box::Allow, D}}, X | D, 0},
        {"share does not set database access", RuleSet::Permission, 0, 0, 0, 0, {{Box::Allow, H}}, H, 0},
        {"database modify needs read", RuleSet::Permission, 0, 0, 0, 0, {{Box::Allow, M}}, X, 0},
        {"database allow unticks its deny", RuleSet::Permission, X, R, 0, 0, {{Box::Allow, R}}, X | R, 0},
        {"database deny unticks its allow", RuleSet::Permission, X | R | M, 0, 0, 0, {{Box::Deny, R}}, X, R},
        {"deny on database access cascades", RuleSet::Permission, X | R | M | P, 0, 0, 0, {{Box::Deny, X}}, 0, X},
        {"admin row for a server administrator", RuleSet::Permission, X, 0, 0, 0, {{Box::Deny, G}}, X, G},
        {"admin row closed to a database administrator", RuleSet::Permission, X | G, 0, G, G,
         {{Box::Allow, G}, {Box::Deny, G}}, X | G, 0},
    };
    // Each case gets its own model and cascade, so no state carries over to the next one.
    for (const Case& c : cases) {
      const RuleSetInfo info = InfoOf(c.set);
      CheckMatrixModel model;
      model.SetRows(MatrixRows(info.table));
      // Masks and flags are loaded before the cascade exists, so no rule can run on the start
      // state and alter it.
      LoadMasks(model, info.table, c.allow, c.deny);
      for (std::size_t i = 0; i < info.table.size(); ++i) {
        // A row's box is enabled when its bit is absent from the disabled mask: with
        // allow_disabled = H only the H row gets false, and every other row gets true.
        model.SetAllowEnabled(static_cast<int>(i), (c.allow_disabled & info.table[i].bit) == 0);
        model.SetDenyEnabled(static_cast<int>(i), (c.deny_disabled & info.table[i].bit) == 0);
      }
      // Declared after the model, so it is destroyed before the model it works on.
      MatrixCascade cascade(model, info.rules);
      int stores = 0;
      cascade.OnChanged = [&stores] { ++stores; };
      for (const Click& click : c.clicks) {
        const int row = RowOf(info.table, click.right);
        // Clicks go through ClickAllow and ClickDeny, not the setters, because only a click
        // respects the enabled flags; the disabled-box cases depend on that. A refused click shows
        // up as unchanged masks, so the return value is not needed here.
        if (click.box == Box::Allow) {
          model.ClickAllow(row);
        } else {
          model.ClickDeny(row);
        }
      }
      // QVERIFY2 leaves the test function at the first failure, so later cases do not run then.
      // The message gives the case's name and the actual mask in hexadecimal.
      QVERIFY2(AllowMask(model, info.table) == c.want_allow,
               qPrintable(QString("%1: allow %2").arg(c.name).arg(AllowMask(model, info.table), 0, 16)));
      QVERIFY2(DenyMask(model, info.table) == c.want_deny,
               qPrintable(QString("%1: deny %2").arg(c.name).arg(DenyMask(model, info.table), 0, 16)));
      // Every click that changed a box stored the matrix.
      QVERIFY2((stores > 0) == (c.want_allow != c.allow || c.want_deny != c.deny), c.name);
    }
  }

  // While loading, clicks change only the clicked box.
  void LoadingStopsTheRules() {
    CheckMatrixModel model;
    model.SetRows(MatrixRows(EntryRightsTable()));
    MatrixCascade cascade(model, EntryCascadeRules());
    cascade.Loading = true;
    model.SetAllow(RowOf(EntryRightsTable(), M), true);
    // The same change with the rules active ends as X alone (see "modify without read unticks").
    // Here M stays and access is not added.
    QCOMPARE(AllowMask(model, EntryRightsTable()), M);
  }

  // The widget: clicks reach the model with the row's index; the matrix's enabling covers every
  // box and gives back each row's own state; the columns keep their distance from the right.
  void TheWidgetClicksEnablesAndLaysOut() {
    // With a factor of 1.0 the scaled distances 100 and 40 equal plain pixels, which the layout
    // checks below compare directly. The old value is put back at the end because the factor is
    // global.
    const double saved = g_ScaleFactor;
    g_ScaleFactor = 1.0;
    CheckMatrix matrix;
    matrix.Model().SetRows({{"Access"}, {"Read"}, {"Modify"}});
    // Row 0 now has both boxes usable, row 1 only Deny and row 2 only Allow, so a mix-up of rows
    // or columns shows in the checks below.
    matrix.Model().SetAllowEnabled(1, false);
    matrix.Model().SetDenyEnabled(2, false);
    std::vector<int> denied;
    matrix.Model().OnDenyClick = [&](int index) { denied.push_back(index); };
    matrix.resize(400, 200);
    matrix.show();
    QVERIFY(QTest::qWaitForWindowExposed(&matrix));

    // Row 1's Allow box is disabled, so this also shows that the two boxes of a row are enabled
    // independently.
    QTest::mouseClick(matrix.DenyBox(1), Qt::LeftButton, {}, matrix.DenyBox(1)->rect().center());
    QCOMPARE(denied, std::vector<int>{1});
    QVERIFY(matrix.Model().Row(1).deny);
    QVERIFY(matrix.DenyBox(1)->isChecked());
    QCOMPARE(matrix.AllowBox(0)->focusPolicy(), Qt::NoFocus);

    // Disabling the widget must reach the model as well: row 0 has both flags set, yet its boxes
    // are unusable and ClickAllow(0) is refused.
    matrix.setEnabled(false);
    QVERIFY(!matrix.Model().Enabled());
    for (int i = 0; i < 3; ++i) {
      QVERIFY(!matrix.AllowBox(i)->isEnabled());
      QVERIFY(!matrix.DenyBox(i)->isEnabled());
      QVERIFY(!matrix.Label(i)->isEnabled());
    }
    QVERIFY(!matrix.Model().ClickAllow(0));
    matrix.setEnabled(true);
    QVERIFY(matrix.Model().Enabled());
    // Each box returns to its row's own flag, not simply to enabled: Allow 1 and Deny 2 stay
    // closed.
    QVERIFY(matrix.AllowBox(0)->isEnabled());
    QVERIFY(!matrix.AllowBox(1)->isEnabled());
    QVERIFY(matrix.DenyBox(1)->isEnabled());
    QVERIFY(!matrix.DenyBox(2)->isEnabled());
    QVERIFY(matrix.Model().Row(1).deny_enabled && !matrix.Model().Row(1).allow_enabled);

    // The model's enabling reaches the widget; a parent's does not change the model's.
    matrix.Model().SetEnabled(false);
    // Checked without running the event loop, so the widget has to follow the model synchronously.
    QVERIFY(!matrix.isEnabled() && !matrix.AllowBox(0)->isEnabled());
    matrix.Model().SetEnabled(true);
    QVERIFY(matrix.isEnabled() && matrix.AllowBox(0)->isEnabled() && !matrix.AllowBox(1)->isEnabled());
    QWidget page;
    matrix.setParent(&page);
    // A disabled parent makes the child's boxes unusable in Qt, but the model keeps its own state,
    // so a form's disabling is not mistaken for the matrix's own.
    page.setEnabled(false);
    QVERIFY(!matrix.AllowBox(0)->isEnabled());
    QVERIFY(matrix.Model().Enabled());
    page.setEnabled(true);
    // The matrix must leave the page before the scope ends: page is declared later and destroyed
    // first, and a QWidget deletes its children, which would hit a matrix that lives on the stack.
    // Reparenting also hides a widget, so it is shown again.
    matrix.setParent(nullptr);
    matrix.show();

    // A change made by code shows at once.
    matrix.Model().SetAllow(2, true);
    QVERIFY(matrix.AllowBox(2)->isChecked());

    // Three quarters of a wide matrix; a narrow one keeps its labels clear of the boxes.
    QCOMPARE(CheckMatrix::LabelWidth(800), 600);
    // Three quarters of 300 would be 225, past the Allow column at 300 - 100 = 200; a width of 188
    // ends before it.
    QCOMPARE(CheckMatrix::LabelWidth(300), 300 - 112);
    for (const int width : {300, 640}) {
      matrix.resize(width, 200);
      // The columns are measured from the viewport, which can be narrower than the widget because
      // of a frame or a scroll bar.
      const int client = matrix.viewport()->width();
      for (int i = 0; i < 3; ++i) {
        QCOMPARE(matrix.AllowBox(i)->x(), client - 100);
        QCOMPARE(matrix.DenyBox(i)->x(), client - 40);
        QCOMPARE(matrix.Label(i)->width(), CheckMatrix::LabelWidth(client));
        QVERIFY(matrix.Label(i)->geometry().right() < client - 100);
        QCOMPARE(matrix.AllowBox(i)->width(), matrix.AllowBox(i)->height());
      }
      // Strictly greater, so at least one pixel separates one label from the next.
      QVERIFY(matrix.Label(1)->y() > matrix.Label(0)->y() + matrix.Label(0)->height());
    }
    g_ScaleFactor = saved;
  }
};

KX_QTEST(CheckMatrixTest);

}  // namespace kx

#include "check_matrix_test.moc"
