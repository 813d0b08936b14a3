// The group dialog's member list and the add-by-department dialog on pretended caches: which
// header each kind of member falls under, regrouping and sorting (shared by the run's dialogs),
// the department lists and their moves; and which group commands a caller may run.

#include "console/accounts/group_properties.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <map>

#include "console/accounts/groups_page.h"
#include "console/session/console_state.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"

namespace kx {

namespace {

// Literals for one user, turned into cache objects by Caches. roles is a bit mask, which is why
// the command test further down can combine such constants with |.
struct Member {
  const char* id;
  const char* name;
  std::uint32_t roles;
  // Spellings differ between rows: Sales and SALES, support and Support. The tests expect each
  // pair to fold into one department, shown as the table spells it first, so reordering kUsers can
  // change the expected headers.
  const char* department;
};

// sa, dba, plain and nodept are users; inner a group; ghost names nothing; audit is a user of
// another department who is no member.
const Member kUsers[] = {
    {"{U-SA}", "sa", kRoleServerAdmin, "Sales"},
    {"{U-SUPER}", "super", kRoleSuperAdmin, "support"},
    {"{U-DBA}", "dba", kRoleDBAdmin, "SALES"},
    {"{U-PLAIN}", "plain", kRoleLogReader, "Support"},
    {"{U-NODEPT}", "nodept", 0, ""},
    {"{U-AUDIT}", "audit", 0, "Audit"},
};

// Fixture for the dialog tests. TfrmGroupProps keeps a reference to the state and a pointer to the
// group, so a Caches is declared before its dialogs and outlives them.
struct Caches {
  ConsoleState state;
  TKVLGroupObject group;

  Caches() {
    for (const Member& member : kUsers) {
      TKVLUserObject& user = state.Users.Add();
      user.SetID(member.id);
      user.SetName(member.name);
      user.ServerRoles = member.roles;
      user.SetDepartment(member.department);
    }
    // Gets an id and a name only; having no department, it lands under "No Department" when the
    // list is grouped that way.
    TKVLGroupObject& inner = state.Groups.Add();
    inner.SetID("{G-INNER}");
    inner.SetName("inner");
    group.SetName("Team");
    // Seven ids, but the dialog shows six rows because {GHOST} resolves to neither a user nor a
    // group. The counts below start from six.
    for (const char* id : {"{U-SA}", "{U-SUPER}", "{U-DBA}", "{U-PLAIN}", "{U-NODEPT}", "{G-INNER}", "{GHOST}"}) {
      group.Members.Add(id);
    }
  }
};

// The three values are static members, so they survive the dialog that changed them. Tests count
// on this state: first column, ascending, grouped by department.
void ResetShared() {
  TfrmGroupProps::FSortColumn = 0;
  TfrmGroupProps::FSortDirection = 1;
  TfrmGroupProps::FGrouping = TfrmGroupProps::grDepartment;
}

// The header each row's id falls under.
std::map<QString, QString> HeaderOf(const TfrmGroupProps& dialog) {
  // Keyed by id, so an id listed under two headers would keep the later one. Looking up an absent
  // id with [] yields an empty string, which matches no expected header and fails the comparison.
  std::map<QString, QString> under;
  for (const auto& [header, ids] : dialog.GroupHeaders()) {
    for (const QString& id : ids) under[id] = header;
  }
  return under;
}

// Visible texts in row order, so comparing the result checks the sorting as well as the content.
QStringList Texts(const QListWidget& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  return texts;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. Since the Q_OBJECT class is defined in this source file, its moc output
// has to be included at the end.
class GroupPropertiesTest : public QObject {
  Q_OBJECT

private slots:
  // Qt Test calls init before each test function and again before each data row. Without it, the
  // first row of the header test would leave the grouping at grType, and the next row's department
  // headers would not match.
  void init() { ResetShared(); }

  void MembersFallUnderTheirHeader_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("by_type");
    QTest::addColumn<QString>("by_department");
    QTest::newRow("nested group") << "{G-INNER}"
                                  << "Group"
                                  << "No Department";
    QTest::newRow("server administrator") << "{U-SA}"
                                          << "Server Administrator"
                                          << "Sales";
    // By type, super and server administrators share one header.
    QTest::newRow("super administrator") << "{U-SUPER}"
                                         << "Server Administrator"
                                         << "support";
    QTest::newRow("database administrator") << "{U-DBA}"
                                            << "Database Administrator"
                                            << "Sales";
    // A role that is none of the administrator ones counts as restricted, just like the user
    // without roles in the next row.
    QTest::newRow("other user") << "{U-PLAIN}"
                                << "Restricted User"
                                << "support";
    QTest::newRow("no department") << "{U-NODEPT}"
                                   << "Restricted User"
                                   << "No Department";
  }
  void MembersFallUnderTheirHeader() {
    QFETCH(QString, id);
    QFETCH(QString, by_type);
    QFETCH(QString, by_department);
    Caches caches;
    TfrmGroupProps dialog(caches.state);
    dialog.LoadGroup(caches.group, false);
    // Departments of every user, distinct ignoring case, sorted; then the catch-all.
    QStringList headers;
    for (const auto& header : dialog.GroupHeaders()) headers << header.first;
    // "Audit" is present although its only user is not a member: headers come from the whole users
    // cache, so one can have no rows beneath it.
    QCOMPARE(headers, (QStringList{"Audit", "Sales", "support", "No Department"}));
    QCOMPARE(HeaderOf(dialog)[id], by_department);
    dialog.SetGrouping(TfrmGroupProps::grType);
    headers.clear();
    for (const auto& header : dialog.GroupHeaders()) headers << header.first;
    QCOMPARE(headers, (QStringList{"Group", "Server Administrator", "Database Administrator", "Restricted User"}));
    QCOMPARE(HeaderOf(dialog)[id], by_type);
    // An id naming nothing is dropped.
    QVERIFY(!dialog.MemberIds().empty());
    for (const QString& each : dialog.MemberIds()) QVERIFY(each != "{GHOST}");
  }

  // Regrouping keeps rows deleted but not saved; the current grouping changes nothing.
  void RegroupingKeepsUnsavedRows() {
    // Grouped by department at first, so the top-level items are headers and the members are their
    // children; the search for dba has to go one level down.
    Caches caches;
    TfrmGroupProps dialog(caches.state);
    dialog.LoadGroup(caches.group, false);
    for (int i = 0; i < dialog.lvUsers->topLevelItemCount(); ++i) {
      QTreeWidgetItem* header = dialog.lvUsers->topLevelItem(i);
      for (int j = 0; j < header->childCount(); ++j) {
        if (header->child(j)->text(0) == "dba") header->child(j)->setSelected(true);
      }
    }
    dialog.DeleteSelectedMembers();
    QVERIFY(dialog.MembersModified());
    const std::vector<QString> before = dialog.MemberIds();
    // Six rows were loaded and dba was removed, leaving five.
    QCOMPARE(before.size(), std::size_t{5});
    // Only the pointer's value is compared. Regrouping for real may destroy this item, so the
    // check comes before the switch to grType.
    QTreeWidgetItem* first = dialog.lvUsers->topLevelItem(0);
    dialog.SetGrouping(TfrmGroupProps::grDepartment);
    QCOMPARE(dialog.lvUsers->topLevelItem(0), first);  // not rebuilt
    dialog.SetGrouping(TfrmGroupProps::grType);
    // Grouping changes the order of the rows, so the ids are compared as sorted lists; a lost or
    // doubled id still shows. The parameter is a copy, which leaves before untouched.
    auto sorted = [](std::vector<QString> ids) {
      std::sort(ids.begin(), ids.end());
      return ids;
    };
    QCOMPARE(sorted(dialog.MemberIds()), sorted(before));
    dialog.SetGrouping(TfrmGroupProps::grNone);
    // Without grouping there are no headers, yet MemberIds must still find the rows.
    QCOMPARE(dialog.GroupHeaders().size(), std::size_t{0});
    QCOMPARE(sorted(dialog.MemberIds()), sorted(before));
  }

  // Groups sort before users ascending, after them descending; the column and direction chosen
  // hold for the next dialog, as does the grouping.
  void SortingIsSharedByTheRunsDialogs() {
    Caches caches;
    {
      TfrmGroupProps dialog(caches.state);
      dialog.LoadGroup(caches.group, false);
      dialog.SetGrouping(TfrmGroupProps::grNone);
      QCOMPARE(dialog.MemberIds().front(), QString("{G-INNER}"));
      dialog.SortBy(0);  // the sort column again: descending
      QCOMPARE(dialog.MemberIds().back(), QString("{G-INNER}"));
      // Descending by name gives super, sa, plain, nodept, dba, with the nested group last.
      QCOMPARE(dialog.MemberIds().front(), QString("{U-SUPER}"));
    }
    // The first dialog is already destroyed here, so the order seen below can come only from the
    // static members.
    TfrmGroupProps second(caches.state);
    second.LoadGroup(caches.group, false);
    QCOMPARE(TfrmGroupProps::FGrouping, int(TfrmGroupProps::grNone));
    QCOMPARE(second.MemberIds().front(), QString("{U-SUPER}"));
    second.SortBy(2);  // another column: ascending by full name (empty: the order of the ids)
    QCOMPARE(TfrmGroupProps::FSortDirection, 1);
    QCOMPARE(second.MemberIds().front(), QString("{G-INNER}"));
  }

  // Add users with nothing new still marks the members modified; unknown ids are not taken.
  void AddingUsersMarksTheMembers() {
    Caches caches;
    TfrmGroupProps dialog(caches.state);
    dialog.LoadGroup(caches.group, false);
    const std::size_t count = dialog.MemberIds().size();
    // Three ids that add no row: one is a member already, one is a group and so not in the users
    // cache, and one is unknown.
    dialog.AddUsers({"{U-SA}", "{G-INNER}", "{NOBODY}"});
    QVERIFY(dialog.MembersModified());
    QCOMPARE(dialog.MemberIds().size(), count);
    dialog.AddUsers({"{U-AUDIT}"});
    QCOMPARE(dialog.MemberIds().size(), count + 1);
  }

  // The departments, the lists of the chosen one, and the moves between them.
  void AddByDepartmentMovesUsers() {
    Caches caches;
    // The second name differs in case from the cached "plain", which the support department check
    // below relies on.
    const TMemberList members{{"sa", "{U-SA}"}, {"PLAIN", "{U-PLAIN}"}};
    TfrmAddByDepartment dialog(caches.state, "Edited name", members);
    // The title takes the name passed in, not the "Team" of the fixture's group.
    QCOMPARE(dialog.windowTitle(), QString("Add users to \"Edited name\" by Department"));
    QStringList departments;
    for (int i = 0; i < dialog.cbDepartment->count(); ++i) departments << dialog.cbDepartment->itemText(i);
    QCOMPARE(departments, (QStringList{"Audit", "Sales", "support"}));
    // Choosing a department is enough to refill both lists; the test does not call Rebuild itself.
    // The user stored under SALES shows up here too.
    dialog.cbDepartment->setCurrentText("Sales");
    QCOMPARE(Texts(*dialog.lvGroup), QStringList{"sa"});
    QCOMPARE(Texts(*dialog.lvDepartment), QStringList{"dba"});
    QVERIFY(!dialog.btnAdd->isEnabled());
    dialog.lvDepartment->item(0)->setSelected(true);
    QVERIFY(dialog.btnAdd->isEnabled());
    dialog.btnAdd->click();
    QCOMPARE(Texts(*dialog.lvGroup), (QStringList{"dba", "sa"}));
    QCOMPARE(Texts(*dialog.lvDepartment), QStringList());
    dialog.cbDepartment->setCurrentText("support");
    // The member's name matches ignoring case.
    QCOMPARE(Texts(*dialog.lvGroup), QStringList{"plain"});
    dialog.lvGroup->item(0)->setSelected(true);
    dialog.btnRemove->click();
    QCOMPARE(Texts(*dialog.lvDepartment), (QStringList{"plain", "super"}));
    QCOMPARE(dialog.Working().size(), std::size_t{2});
    // Additions go to the end and removals keep the order: sa, PLAIN becomes sa, PLAIN, dba, then
    // sa, dba, which puts dba at index 1.
    QCOMPARE(dialog.Working()[1].second, QString("{U-DBA}"));
  }

  // Without departments the box is empty and every user is in one of the lists.
  void WithoutDepartmentsEveryUserIsListed() {
    ConsoleState state;
    for (const char* name : {"Bea", "al", "cy"}) state.Users.Add().SetName(name);
    // The member's id "x" belongs to no user, so the match with "al" rests on the name alone,
    // ignoring case. The list shows the cached spelling.
    TfrmAddByDepartment dialog(state, "G", {{"AL", "x"}});
    QCOMPARE(dialog.cbDepartment->count(), 0);
    QCOMPARE(Texts(*dialog.lvGroup), QStringList{"al"});
    QCOMPARE(Texts(*dialog.lvDepartment), (QStringList{"Bea", "cy"}));
  }

  // The caller's list takes the working copy on OK only.
  void TheCopyComesBackOnOkOnly() {
    Caches caches;
    for (const bool ok : {false, true}) {
      TMemberList members{{"sa", "{U-SA}"}};
      test::ModalDriver driver;
      // Has to be set up before ShowAddByDepartment, which returns only after the modal dialog has
      // closed.
      driver.OnNextModal([ok](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmAddByDepartment*>(modal);
        if (dialog != nullptr) {
          dialog->cbDepartment->setCurrentText("Sales");
          // sa is already in the group, so only dba is left to select; that is why OK yields two
          // members and Cancel leaves one.
          dialog->lvDepartment->selectAll();
          dialog->AddSelected();
          (ok ? dialog->btnOk : dialog->btnCancel)->click();
        }
        // Closes whatever is still open, such as an unexpected window, so that the modal call
        // returns and the test fails instead of hanging.
        if (modal->isVisible()) modal->close();
      });
      QCOMPARE(ShowAddByDepartment(caches.state, "Team", members), ok);
      QVERIFY(driver.Done());
      QCOMPARE(members.size(), ok ? std::size_t{2} : std::size_t{1});
    }
  }

  void CommandsFollowRolesMirrorAndSelection_data() {
    // The column types must match the streamed values and the QFETCH types exactly, hence the
    // std::uint32_t casts in the rows.
    QTest::addColumn<std::uint32_t>("roles");
    QTest::addColumn<int>("mirror");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("enabled");  // add,properties,remove,duplicate,assign,select_all,synchronize
    QTest::newRow("SA one") << std::uint32_t(kRoleServerAdmin) << 0 << 1 << "1111111";
    // Two selected groups switch off duplicate alone; it needs exactly one.
    QTest::newRow("SA two") << std::uint32_t(kRoleServerAdmin) << 0 << 2 << "1110111";
    QTest::newRow("SA none") << std::uint32_t(kRoleServerAdmin) << 0 << 0 << "1000010";
    // On a mirror even a server administrator keeps only properties and select_all.
    QTest::newRow("SA mirror") << std::uint32_t(kRoleServerAdmin) << 2 << 1 << "0100010";
    QTest::newRow("UA one") << std::uint32_t(kRoleUserAdmin) << 0 << 1 << "1110010";
    // The added role turns on synchronize, which a user administrator alone lacks.
    QTest::newRow("UA+AD one") << std::uint32_t(kRoleUserAdmin | kRoleADOperator) << 0 << 1 << "1110011";
    QTest::newRow("UA+AD mirror") << std::uint32_t(kRoleUserAdmin | kRoleADOperator) << 2 << 1 << "0100010";
    QTest::newRow("DBA one") << std::uint32_t(kRoleDBAdmin) << 0 << 1 << "0000110";
    QTest::newRow("log reader") << std::uint32_t(kRoleLogReader) << 0 << 1 << "0000010";
  }
  void CommandsFollowRolesMirrorAndSelection() {
    QFETCH(std::uint32_t, roles);
    QFETCH(int, mirror);
    QFETCH(int, selected);
    QFETCH(QString, enabled);
    ConsoleState state;
    state.LoggedIn = true;
    state.MirrorRole = mirror;
    // The mask is unpacked into the state's separate flags. kRoleLogReader sets none of them, so
    // the log reader row stands for a logged-in user without any of these four roles.
    state.RoleServerAdmin = (roles & kRoleServerAdmin) != 0;
    state.RoleUserAdmin = (roles & kRoleUserAdmin) != 0;
    state.RoleDBAdmin = (roles & kRoleDBAdmin) != 0;
    state.RoleADOperator = (roles & kRoleADOperator) != 0;
    // The third argument stays 3 for all rows, and select_all is expected in each of them, even
    // with nothing selected.
    const GroupCommands c = EnabledGroupCommands(state, selected, 3);
    QString got;
    // Must follow the order given beside the enabled column, since each position in the string
    // stands for one command.
    for (bool b : {c.add, c.properties, c.remove, c.duplicate, c.assign, c.select_all, c.synchronize}) {
      got += b ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(got, enabled);
    // The role flags stay set, so this shows that roles alone enable nothing once the session is
    // logged out.
    state.LoggedIn = false;
    QCOMPARE(EnabledGroupCommands(state, selected, 0), GroupCommands{});
  }
};

KX_QTEST(GroupPropertiesTest);

}  // namespace kx

#include "group_properties_test.moc"
