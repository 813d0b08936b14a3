// The permission dialog's storing and enabling, the seal's rules, and the Permissions page's
// colours and rights, on a console state filled by hand (what the server sent is not the point
// here: the e2e tests show it).

#include "console/permissions/permission_props.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/permissions/permission_values.h"
#include "console/permissions/permissions_page.h"
#include "console/permissions/seal_tab.h"
#include "console/session/console_state.h"
#include "console/widgets/check_matrix.h"
#include "console/widgets/entry_tree_model.h"
#include "console/widgets/filter_edit.h"
#include "console/widgets/rights_tables.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "core/model/variant.h"
#include "core/storage/document/entry_item.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/ui_recorder.h"

namespace kx {

namespace {

// Index of the matrix row for kRightRead: ticking its Allow box below adds exactly that bit to the
// stored mask.
constexpr int kRowRead = 1;
constexpr int kRowPrint = 8;
// Bits without a row in the matrix. The tests put them into stored masks to show that OK hands
// them back unchanged, in Attr and in AttrDeny.
constexpr std::uint32_t kOutsideTable = kRightDictionaryCheck | kRightPolicy | 0x100000u | 0x80000000u;

// Cuts off the time of day, so that Today() + 1 is a whole day number like the dates a permission
// stores.
TDateTime Today() { return std::trunc(Now()); }

// Users ann (with an e-mail address), bob and cid (without), a disabled dan, group Ops; the
// database Team with one folder and an entry in it, the policy switching Print off.
struct Fixture {
  ConsoleState state;
  std::shared_ptr<TKVLFileObject> team;
  // These pointers refer to objects owned by the lists in state, and have no value until Fill has
  // run. With Fixture(false), call Fill before using them or Grant.
  TKVLUserObject* ann;
  TKVLUserObject* bob;
  TKVLUserObject* cid;
  TKVLUserObject* dan;
  TKVLGroupObject* ops;

  // Filled at once, or later (a main window empties the state it is made with).
  explicit Fixture(bool fill = true) {
    if (fill) Fill();
  }
  void Fill() {
    state.LoggedIn = true;
    // The first two flags are server administrator and database administrator. A test that needs a
    // lesser role calls SetRoles again before it makes the dialog.
    state.SetRoles(true, true, false, false, false);
    const auto user = [this](const char* name) -> TKVLUserObject& {
      TKVLUserObject& u = state.Users.Add();
      u.SetName(name);
      return u;
    };
    // The address is kept while more users are added, so this relies on the list leaving its
    // existing objects where they are.
    ann = &user("ann");
    ann->EMail = "ann@example.com";
    bob = &user("bob");
    cid = &user("cid");
    dan = &user("dan");
    dan->SetDisabled(true);
    ops = &state.Groups.Add();
    ops->SetName("Ops");
    // Makes ann the console user. The seal tests depend on it: a permission she issued or approves
    // is one whose seal she may change.
    state.FMyID = QString::fromStdString(ann->ID());
    state.Policies.DefaultPolicy().SetField(pfAllowPrint, Variant(false));
    TKVLFileObject& db = state.Databases.Add();
    db.SetID("{T}");
    db.SetName("Team.kvbe");
    // Shares the object held in the state's list instead of copying it, so permissions granted
    // through team also appear in a page that finds the database by its ID.
    team = state.Databases.SharedOf(&db);
    auto outline = std::make_shared<TPassFile>();
    TInfo2Item& folder = outline->Passwords.Add();
    folder.ID = "Mail";
    folder.IsGroup = true;
    folder.FingerPrint = "F0000000-0000-0000-0000-000000000000";
    TInfo2Item& entry = folder.SubItems().Add();
    entry.ID = "smtp";
    entry.FingerPrint = "E0000000-0000-0000-0000-000000000000";
    outline->Loaded();
    team->FileData = outline;
  }
  // Appends a permission to the database's own list and returns a reference into it, because the
  // dialog expects its permission to be a member of that list. principal is an ID, not a name, and
  // need not belong to a cached user or group.
  TKVLAccessRights& Grant(const std::string& principal, std::uint32_t attr, std::uint32_t deny = 0) {
    TKVLAccessRights& permission = team->AccessUsers.Add();
    permission.UserID = principal;
    permission.Attr = attr;
    permission.AttrDeny = deny;
    return permission;
  }
};

}  // namespace

// Qt Test runs each private slot as a test of its own. Those that need users and a database build
// a fresh Fixture, so no state passes from one to the next.
class PermissionPropsTest : public QObject {
  Q_OBJECT

private slots:
  // OK stores what the dialog lets the administrator change, and nothing else: a right the
  // policy switches off and the bits outside the table keep their stored values.
  void StoreKeepsWhatTheDialogCannotChange() {
    const std::uint32_t editable = kRightAccess | kRightRead | kRightModify;
    // Read is editable but not ticked, so it goes; Access is ticked, so it comes in; Print and the
    // outside bits are not editable, so they stay.
    QCOMPARE(StoredRightsMask(kOutsideTable | kRightPrint | kRightRead, kRightAccess, editable),
             kOutsideTable | kRightPrint | kRightAccess);
    // The reverse case: Print is ticked but not editable, and as the stored mask lacks it, it must
    // not get in. Only Read is stored.
    QCOMPARE(StoredRightsMask(0, kRightPrint | kRightRead, editable), kRightRead);

    Fixture f;
    TKVLAccessRights& stored = f.Grant(f.bob->ID(), kRightAccess | kRightPrint | kOutsideTable, kOutsideTable);
    TfrmPermissionProps dialog(f.state, *f.team, stored, false);
    // The policy's Print: unticked and closed although granted.
    QVERIFY(!dialog.cmRights->Model().Row(kRowPrint).allow);
    QVERIFY(!dialog.cmRights->Model().Row(kRowPrint).allow_enabled);
    // The one change made by hand. The expected mask below is therefore the stored one plus Read,
    // with Print still in it although its box shows unticked.
    dialog.cmRights->AllowBox(kRowRead)->click();
    dialog.OkButton()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.Permission().Attr, kRightAccess | kRightRead | kRightPrint | kOutsideTable);
    QCOMPARE(dialog.Permission().AttrDeny, kOutsideTable);
    // The dialog works on its own copy of the database's permissions.
    QCOMPARE(stored.Attr, kRightAccess | kRightPrint | kOutsideTable);
  }

  // The built-in administrator's permission is recognised by its ID, and its matrix stays closed
  // even to a server administrator, which the fixture's console user is.
  void BuiltInAdminOpensWithTheMatrixClosed() {
    Fixture f;
    TKVLAccessRights& admin = f.Grant(std::string(kAdminUserID), 0xFFFFFFFFu);
    TfrmPermissionProps dialog(f.state, *f.team, admin, false);
    QVERIFY(!dialog.cmRights->isEnabled());
    QVERIFY(!dialog.cmRights->Model().AllowUsable(0));
  }

  // A database administrator sees the admin row's stored state but cannot change either box.
  void AdminRowOnlyForServerAdministrators() {
    Fixture f;
    // Takes away the server administrator role and leaves the database administrator role, before
    // the dialog reads them to enable its rows.
    f.state.SetRoles(false, true, false, false, false);
    TKVLAccessRights& stored = f.Grant(f.bob->ID(), kRightAccess | kRightGrant);
    TfrmPermissionProps dialog(f.state, *f.team, stored, false);
    // Row 15 belongs to kRightGrant, the bit granted above. Its box must show the stored tick even
    // though neither box can be changed.
    const CheckMatrixRow& row = dialog.cmRights->Model().Row(15);
    QVERIFY(row.allow);
    QVERIFY(!row.allow_enabled);
    QVERIFY(!row.deny_enabled);
  }

  // OK checks the order of the two dates before it accepts. Here the start is five days ahead and
  // the end two, so the dialog warns and stays unaccepted.
  void ValidToBeforeValidFromIsRefused() {
    Fixture f;
    test::UiRecorder ui;
    TKVLAccessRights& stored = f.Grant(f.bob->ID(), kRightAccess);
    stored.ValidFrom = Today() + 5;
    stored.ExpiryDate = Today() + 2;
    TfrmPermissionProps dialog(f.state, *f.team, stored, false);
    dialog.OkButton()->click();
    QCOMPARE(ui.warnings, QStringList{"'Valid to' lies before 'Valid from'."});
    QVERIFY(dialog.result() != int(QDialog::Accepted));
  }

  // The rows' captions show the effective rights by colour, the own boxes in bold.
  void CaptionsFollowTheEffectiveRights() {
    Fixture f;
    // Access and Read only, so that row 1 is granted and effective while row 2 is neither; the
    // checks below compare the two.
    TKVLAccessRights& stored = f.Grant(f.bob->ID(), kRightAccess | kRightRead);
    TfrmPermissionProps dialog(f.state, *f.team, stored, false);
    const QColor green(0x00, 0x80, 0x00), red(0xC0, 0x00, 0x00);
    QCOMPARE(dialog.RowColour(kRowRead), green);
    QVERIFY(dialog.cmRights->Label(kRowRead)->styleSheet().contains("bold"));
    QCOMPARE(dialog.RowColour(2), red);
    QVERIFY(!dialog.cmRights->Label(2)->styleSheet().contains("bold"));
    // The policy's withdrawn Print shows as not effective.
    QCOMPARE(dialog.RowColour(kRowPrint), red);
    // Denying row 0, Access, turns Read red although its own Allow box is still ticked: without
    // access no other right is effective. The colours follow the click itself, with no OK in
    // between.
    dialog.cmRights->DenyBox(0)->click();
    QCOMPARE(dialog.RowColour(kRowRead), red);
  }

  // A new permission: the principal list filters and searches as typed; choosing a row opens OK
  // and names the permission's principal.
  void NewPermissionPicksItsPrincipal() {
    Fixture f;
    // Added to the list with no UserID, as the caller does for a new permission. Until a principal
    // is chosen, there is nothing to store or to compute rights for, so both buttons are closed.
    TKVLAccessRights& fresh = f.team->AccessUsers.Add();
    TfrmPermissionProps dialog(f.state, *f.team, fresh, true);
    QVERIFY(!dialog.OkButton()->isEnabled());
    QVERIFY(!dialog.btnViewEffectiveRights->isEnabled());
    // The keys go to the list, not to the search field. They arrive one by one and have to add up
    // to the prefix "da", which only dan has; a disabled user can still be picked.
    QTest::keyClicks(dialog.vtUsers, "da");
    QVERIFY(dialog.vtUsers->currentItem() != nullptr);
    QCOMPARE(dialog.vtUsers->currentItem()->text(0), QString("dan"));
    QCOMPARE(dialog.Permission().UserID, f.dan->ID());
    QVERIFY(dialog.OkButton()->isEnabled());
    QCOMPARE(dialog.Caption(), QString("Team.kvbe - Permissions for dan"));
    dialog.edtSearch->setText("o");
    dialog.edtSearch->Flush();
    // The filter hides rows and leaves them in the tree, so the visible ones have to be collected.
    // "o" finds bob and Ops, which shows that it matches inside a name and ignores letter case.
    QStringList shown;
    for (int i = 0; i < dialog.vtUsers->topLevelItemCount(); ++i) {
      if (!dialog.vtUsers->topLevelItem(i)->isHidden()) shown << dialog.vtUsers->topLevelItem(i)->text(0);
    }
    // The default sort is case-sensitive and puts capitals first, hence "Ops" before "bob".
    shown.sort();
    QCOMPARE(shown, (QStringList{"Ops", "bob"}));
  }

  // "Grant admin rights" ticks every usable right and tells about it once per dialog.
  void AdminRightsNoticeOnce() {
    Fixture f;
    test::UiRecorder ui;
    TKVLAccessRights& stored = f.Grant(f.bob->ID(), kRightAccess);
    TfrmPermissionProps dialog(f.state, *f.team, stored, false);
    // Three clicks tick, untick and tick again. The box is switched on twice, yet only one notice
    // may be recorded, and the last click leaves the rights ticked for the checks below.
    dialog.cmRights->AllowBox(15)->click();
    dialog.cmRights->AllowBox(15)->click();
    dialog.cmRights->AllowBox(15)->click();
    QCOMPARE(ui.informations.size(), 1);
    QVERIFY(dialog.cmRights->Model().Row(kRowRead).allow);
    QVERIFY(!dialog.cmRights->Model().Row(kRowPrint).allow);  // the policy's
  }

  // Deleting approvers asks first; an unknown approver stays in the permission, unshown.
  void DeleteApprovers() {
    Fixture f;
    test::UiRecorder ui;
    const std::string unknown = "0DEAD000-0000-0000-0000-000000000001";
    TKVLAccessRights permission;
    permission.Issuer = f.ann->ID();
    permission.Approvers.Lines = {f.bob->ID(), unknown, f.cid->ID()};
    SealTab tab(f.state);
    // The tab edits this permission in place, so it must outlive the tab. It is open because the
    // principal is a user and the issuer is the console user.
    tab.SetPermission(&permission, f.state.Users.SharedOf(f.dan));
    QVERIFY(tab.TabEnabled());
    QCOMPARE(tab.lvSealApprovers->topLevelItemCount(), 2);
    tab.lvSealApprovers->selectAll();
    // Answers are used in order: the first click is refused and leaves all three lines, the second
    // is confirmed. The selection survives the refusal, so it is not made again.
    ui.confirm_answers = {false, true};
    tab.btnDeleteApprover->click();
    QCOMPARE(permission.Approvers.Lines.size(), std::size_t{3});
    tab.btnDeleteApprover->click();
    QCOMPARE(ui.confirmations.size(), 2);
    QCOMPARE(ui.confirmations.front(), QString("Are you sure you want to delete the selected users?"));
    QCOMPARE(permission.Approvers.Lines, TStringLines{unknown});
    QCOMPARE(tab.lvSealApprovers->topLevelItemCount(), 0);
  }

  // The seal can be changed when the principal is a user and the console user is the permission's
  // issuer or one of its approvers. Each of the two is enough alone; a foreign issuer without
  // approval is not.
  void CanChangeSealTable() {
    Fixture f;
    const QString me = QString::fromStdString(f.ann->ID());
    TKVLAccessRights issued;
    issued.Issuer = f.ann->ID();
    TKVLAccessRights approved;
    approved.Approvers.Add(f.ann->ID());
    TKVLAccessRights foreign;
    foreign.Issuer = f.bob->ID();
    QVERIFY(CanChangeSeal(f.bob, issued, me));
    QVERIFY(CanChangeSeal(f.bob, approved, me));
    QVERIFY(!CanChangeSeal(f.bob, foreign, me));
    QVERIFY(!CanChangeSeal(f.ops, issued, me));    // a group's permission
    QVERIFY(!CanChangeSeal(nullptr, issued, me));  // a new permission before its principal
  }

  // The ID is compared without regard to letter case: the last call passes "me", finds "ME" and
  // adds nothing. The spelling first stored stays.
  void SealedMakesTheConsoleUserAnApproverOnce() {
    TKVLAccessRights permission;
    SetSealStatus(permission, 1, "ME");
    SetSealStatus(permission, 3, "ME");
    SetSealStatus(permission, 1, "me");
    QCOMPARE(permission.Approvers.Lines, TStringLines{"ME"});
    QCOMPARE(int(permission.SealStatus), 1);
  }

  // Users without an e-mail address are asked about; answers in the order given.
  void ApproverAnswers() {
    Fixture f;
    const auto shared = [&f](TKVLUserObject* user) { return std::shared_ptr<TKVLItem>(f.state.Users.SharedOf(user)); };
    // bob and cid have no address and ann, between them, has one. A full run thus asks twice, and
    // ann shows what happens to a user who needs no question.
    const TUsersArray several = {shared(f.bob), shared(f.ann), shared(f.cid)};
    // answers are given from the front, one per question; asked is the number of questions
    // expected. In "No keeps the others" bob gets No, ann is added unasked and cid gets Yes, which
    // makes two questions and stores ann and cid.
    const struct {
      const char* name;
      TUsersArray chosen;
      std::deque<int> answers;
      TStringLines want;
      int asked;
    } cases[] = {
        {"one user, No", {shared(f.bob)}, {aaNo}, {}, 1},
        {"one user, Yes", {shared(f.bob)}, {aaYes}, {f.bob->ID()}, 1},
        {"No keeps the others", several, {aaNo, aaYes}, {f.ann->ID(), f.cid->ID()}, 2},
        {"No to All asks no more", several, {aaNoToAll}, {f.ann->ID()}, 1},
        {"Yes to All asks no more", several, {aaYesToAll}, {f.bob->ID(), f.ann->ID(), f.cid->ID()}, 1},
        {"Cancel midway keeps earlier adds", several, {aaYes, aaCancel}, {f.bob->ID(), f.ann->ID()}, 2},
        {"present approvers are skipped", {shared(f.ann), shared(f.ann)}, {}, {f.ann->ID()}, 0},
    };
    for (const auto& c : cases) {
      // A new recorder for each case, so that the questions counted and the answers left over
      // belong to that case alone.
      test::UiRecorder ui;
      ui.task_answers = c.answers;
      TKVLAccessRights permission;
      AddApprovers(c.chosen, permission);
      QVERIFY2(permission.Approvers.Lines == c.want, c.name);
      QVERIFY2(ui.task_dialogs.size() == c.asked, c.name);
      if (c.asked > 0) {
        // "To all" only when several users were chosen.
        QVERIFY2((ui.task_requests.front().buttons.size() == 5) == (c.chosen.size() > 1), c.name);
        QVERIFY2(ui.task_dialogs.front().startsWith("bob has no Email address"), c.name);
      }
    }
  }

  // A date of 0 means unset, and the text names only the dates that are set. The expected texts
  // are built with DayText, so the test holds under any locale's short date format.
  void TimeSpanTable() {
    const TDateTime from = EncodeDate(2026, 3, 1), to = EncodeDate(2026, 4, 30);
    const QString from_text = DayText(from), to_text = DayText(to);
    const struct {
      TDateTime valid_from, expiry;
      QString want;
    } cases[] = {
        {0, 0, QString()},
        {from, 0, "Valid from " + from_text},
        {0, to, "Valid to " + to_text},
        {from, to, "Valid from " + from_text + " to " + to_text},
    };
    for (const auto& c : cases) {
      TKVLAccessRights permission;
      permission.ValidFrom = c.valid_from;
      permission.ExpiryDate = c.expiry;
      QCOMPARE(SealTimeSpan(permission), c.want);
    }
  }

  // The page's colours and rights, read through the details tree's model: the database row's
  // colour and Access tick, the entry row's colour, for each kind of permission.
  void PageColoursTable() {
    Fixture f(false);
    // Declared before the main window, whose user.ini lies in it, so that the directory is removed
    // only after the window is gone.
    QTemporaryDir home;
    MainForm main(f.state, home.filePath("user.ini"));
    f.Fill();
    const std::string missing = "0DEAD000-0000-0000-0000-000000000000";
    f.Grant(f.bob->ID(), kRightAccess | kRightRead).ExpiryDate = Today() - 1;  // expired
    f.Grant(f.cid->ID(), kRightAccess | kRightRead).ValidFrom = Today() + 1;   // starts tomorrow
    f.Grant(f.ann->ID(), kRightAccess | kRightRead).ExpiryDate = Today();      // ends today
    f.Grant(f.dan->ID(), kRightAccess | kRightRead);                           // disabled principal
    f.Grant(f.ops->ID(), kRightAccess | kRightRead);                           // a group's
    // No user or group has this ID, yet the permission still gets its row, listed as "<Not found>"
    // and counted among the six.
    f.Grant(missing, kRightAccess | kRightRead);                               // principal gone
    TfrmPermissions page(main);
    page.SetDatabaseID(QString::fromStdString(f.team->ID()));
    QCOMPARE(page.vtPermissions->model()->rowCount(), 6);
    const QColor green(0x00, 0x80, 0x00), red(0xC0, 0x00, 0x00);
    // access is whether the permission is effective today. ann's is: her expiry date is today, and
    // the last day counts in full. bob's ended yesterday and cid's starts tomorrow, so both show
    // red.
    const struct {
      QString name;
      bool access;
      bool grey;
    } cases[] = {{"bob", false, false}, {"cid", false, false}, {"ann", true, false},
                 {"dan", false, false}, {"Ops", true, false},  {"<Not found>", false, true}};
    QAbstractItemModel& list = *page.vtPermissions->model();
    const QAbstractItemModel& tree = *page.vtPasswords->model();
    // The tree nests the database, then the folder, then the entry. All three must take the same
    // colour, as no right is set on the folder or the entry.
    const QModelIndex top = tree.index(0, 0);
    const QModelIndex folder = tree.index(0, 0, top);
    const QModelIndex entry = tree.index(0, 0, folder);
    QVERIFY(entry.isValid());
    for (const auto& c : cases) {
      page.vtPermissions->clearSelection();
      // The row is looked up by its caption, so the test does not depend on how the page orders
      // the list.
      for (int row = 0; row < list.rowCount(); ++row) {
        if (list.index(row, 0).data().toString() == c.name) page.vtPermissions->setCurrentIndex(list.index(row, 0));
      }
      QVERIFY2(page.pcDetails->tabText(0) == (c.grey ? QString("Effective rights") : "Effective rights for " + c.name),
               qPrintable(c.name));
      const QColor want = c.access ? green : red;
      for (const QModelIndex& index : {top, folder, entry}) {
        // Without a principal the exact shade is left open: anything but the two effective-rights
        // colours passes.
        const QColor shown = index.data(Qt::ForegroundRole).value<QBrush>().color();
        QVERIFY2(c.grey ? (shown != green && shown != red) : shown == want, qPrintable(c.name));
      }
      // Column 4 of the database row holds the Access tick. The text must be non-empty exactly
      // when access is expected, so it is empty for the missing principal too.
      const QString access_tick = tree.index(0, 4, {}).data().toString();
      QVERIFY2(access_tick.isEmpty() != c.access, qPrintable(c.name));
    }
    // A search on the principal's name, with both counts.
    page.FSearchTerm = "o";
    // Setting the term alone does not change the list; it has to be filled again.
    page.PopulateList();
    // "<Not found>" contains an "o" as well but is left out: the search looks at real names, not
    // at the placeholder.
    QCOMPARE(list.rowCount(), 2);  // bob, Ops
    QCOMPARE(page.lblStatus->toolTip(), QString("Filtered permissions | 2 of 6 total"));
  }

  // Which commands are open for a given login, role, mirror role, selection and row count. In
  // these cases the fourth flag is true exactly where rows is above 0, even when logged out, while
  // the first three need a login.
  void CommandsTable() {
    ConsoleState state;
    const struct {
      const char* name;
      bool logged_in, server_admin, db_admin;
      int mirror, selected, rows;
      PermissionCommands want;
    } cases[] = {
        {"logged out", false, true, true, 0, 1, 1, {false, false, false, true}},
        {"server administrator", true, true, false, 0, 2, 3, {true, true, true, true}},
        {"database administrator", true, false, true, 0, 1, 1, {true, true, false, true}},
        {"nothing selected", true, true, false, 0, 0, 1, {true, false, false, true}},
        {"mirror", true, true, false, 2, 1, 1, {false, true, false, true}},
        {"no role", true, false, false, 0, 1, 0, {false, false, false, false}},
    };
    // One state serves all the cases, so each sets the login, both roles and the mirror role anew;
    // a value left out would carry over from the case before.
    for (const auto& c : cases) {
      state.LoggedIn = c.logged_in;
      state.SetRoles(c.server_admin, c.db_admin, false, false, false);
      state.MirrorRole = c.mirror;
      QVERIFY2(EnabledPermissionCommands(state, c.selected, c.rows) == c.want, c.name);
    }
  }
};

KX_QTEST(PermissionPropsTest);

}  // namespace kx

#include "permission_props_test.moc"
