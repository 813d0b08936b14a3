/*
 * Feeds the loaders small documents and compares the ConsoleState they leave behind. The documents
 * are either XML literals or built with the model classes' own SaveToXML, and broken entries are
 * made by giving an attribute a value that does not parse. Where a page is involved, a
 * RecordingSessionHost notes the calls, so the order of emptying and refilling is checked along
 * with the cache. A test makes its own state and host, so none depends on another having run. The
 * moc file is included at the end because the Q_OBJECT class is defined in this source file and
 * not in a header.
 */
#include "console/session/server_loaders.h"

#include <QtTest>
#include <clocale>
#include <string>

#include "console/session/console_state.h"
#include "core/base/date_time.h"
#include "core/base/stream.h"
#include "core/model/alert.h"
#include "core/model/azure_tenant.h"
#include "core/model/file_object.h"
#include "core/model/group.h"
#include "core/model/local_policy.h"
#include "core/model/policy.h"
#include "core/model/user.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"

namespace kx {

namespace {

XmlDocument Parse(const std::string& xml) {
  XmlDocument document;
  document.LoadFromString(xml);
  return document;
}

// A user entry as the server lists it.
void AddUser(XmlNode clients, const std::string& id, const std::string& name, std::uint32_t roles) {
  // Written by the model's own SaveToXML, so the loader reads the form the model writes and not
  // attributes typed by hand.
  TKVLUserObject user;
  user.SetID(id);
  user.SetName(name);
  user.ServerRoles = roles;
  user.SaveToXML(clients.AddChild("Client"), TUserXmlParts::WithoutPassword);
}

// A user in the given groups.
void AddMember(XmlNode clients, const std::string& id, std::initializer_list<const char*> groups) {
  // The id serves as the name too, since these tests compare ids alone.
  TKVLUserObject user;
  user.SetID(id);
  user.SetName(id);
  for (const char* group : groups) user.MemberOfGroups.Add(group);
  user.SaveToXML(clients.AddChild("Client"), TUserXmlParts::WithoutPassword);
}

void AddGroup(XmlNode groups, const std::string& id) {
  // Saved without members, so the user members a test finds later were put there by
  // RebuildGroupMembers.
  TKVLGroupObject group;
  group.SetID(id);
  group.SetName(id);
  group.SaveToXML(groups.AddChild("Group"));
}

// Keeps the order of the member list, so a comparison checks the sorting too. The group has to be
// in the cache, because the result of the lookup is used unchecked.
QStringList MemberIDs(const ConsoleState& state, const char* group_id) {
  QStringList ids;
  for (const std::string& id : state.FindGroupByID(group_id)->Members) ids << QString::fromStdString(id);
  return ids;
}

// Names in cache order, for a cache whose items have Name().
template <class Collection>
QStringList Names(const Collection& cache) {
  QStringList names;
  for (const auto& item : cache) names << QString::fromStdString(item.Name());
  return names;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table of rows for the slot of the same name, which then runs once per row.
class ServerLoadersTest : public QObject {
  Q_OBJECT

private slots:
  void ServerInfoFillsTheServerFieldsWhateverTheLocale() {
    ConsoleState state;
    const XmlDocument document = Parse(
        R"(<KXServerInfo><ServerInfo><Warnings><warning>Weak server password!=Change it</warning>)"
        R"(<warning>Backup=None yet</warning></Warnings><Users Active="2" Known="7"/>)"
        R"(<Server Version="16.0.3" Address="10.0.0.5" Port="25016" Paused="true" StartedAt="45000.25")"
        R"( CompID="SER-1" LogFileName="/var/log/kx/2026.log" MirrorRole="1" MirrorStatus="Connected"/>)"
        R"(<Files Total="4"/></ServerInfo></KXServerInfo>)");
    // A region whose decimal separator is ',' does not change how the day number reads.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // Where this locale is not installed, the call changes nothing and the load runs under the
    // locale already set.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    LoadServerInfo(document.DocumentElement(), state);
    // Restored before the first comparison, because a failing QCOMPARE returns from the function
    // and would leave the changed locale to later tests. The old name was copied into a string
    // since a further setlocale call may overwrite the text it returned.
    std::setlocale(LC_ALL, previous.c_str());

    // A line's text is taken whole: the '=' in "Weak server password!=Change it" does not split
    // it.
    QCOMPARE(state.FWarningsList, (QStringList{"Weak server password!=Change it", "Backup=None yet"}));
    QCOMPARE(state.FActiveUsers, 2);
    QCOMPARE(state.FTotalUsers, 7);
    QCOMPARE(state.FServerVersion, QString("16.0.3"));
    QCOMPARE(state.FServerAddress, QString("10.0.0.5"));
    QCOMPARE(state.FServerPort, 25016);
    QVERIFY(state.FPaused);
    // The fraction is what the locale could spoil: a parser expecting ',' would stop at the '.'
    // and give 45000.
    QCOMPARE(state.FStartedAt, 45000.25);
    QCOMPARE(state.FServerID, QString("SER-1"));
    QCOMPARE(state.LogFileName, QString("/var/log/kx/2026.log"));
    QCOMPARE(state.MirrorRole, 1);
    QCOMPARE(state.MirrorStatus, QString("Connected"));
    QCOMPARE(state.FFilesCount, 4);
  }

  void AbsentPartsKeepWhatTheConsoleKnew_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("started_now");  // else the earlier start time stays
    // The rows go one step further each time: the first ends at the missing ServerInfo, the second
    // skips the block of each child, and the third enters the Server block alone.
    QTest::newRow("no ServerInfo") << "<KXServerInfo/>" << false;
    QTest::newRow("no children") << "<KXServerInfo><ServerInfo/></KXServerInfo>" << false;
    QTest::newRow("Server without mirror or start")
        << R"(<KXServerInfo><ServerInfo><Server Version="16.1"/></ServerInfo></KXServerInfo>)" << true;
  }
  void AbsentPartsKeepWhatTheConsoleKnew() {
    QFETCH(QString, xml);
    QFETCH(bool, started_now);
    ConsoleState state;
    // Values that occur in none of the rows, so an overwrite by a default such as 0 or an empty
    // text would show.
    state.FWarningsList = {"Backup=None yet"};
    state.FActiveUsers = 3;
    state.FFilesCount = 9;
    state.MirrorRole = 2;
    state.MirrorStatus = "Synchronising";
    state.FStartedAt = 40000;
    const XmlDocument document = Parse(xml.toStdString());
    // The clock is read on both sides of the load, so the check below holds however long the load
    // takes.
    const TDateTime before = Now();
    LoadServerInfo(document.DocumentElement(), state);
    const TDateTime after = Now();

    QCOMPARE(state.FWarningsList, QStringList{"Backup=None yet"});
    QCOMPARE(state.FActiveUsers, 3);
    QCOMPARE(state.FFilesCount, 9);
    QCOMPARE(state.MirrorRole, 2);
    QCOMPARE(state.MirrorStatus, QString("Synchronising"));
    if (started_now) {
      // Server is present without StartedAt, so the earlier 40000 gives way to a time between the
      // two readings.
      QVERIFY(state.FStartedAt >= before && state.FStartedAt <= after);
      QCOMPARE(state.FServerVersion, QString("16.1"));
      // An absent Paused reads as false, while the absent mirror attributes above kept their
      // values.
      QCOMPARE(state.FPaused, false);
    } else {
      QCOMPARE(state.FStartedAt, 40000.0);
    }
  }

  void ClientsFillTheCacheAndTheRolesOfTheLoggedInUser_data() {
    // QFETCH needs the exact type of the column, hence the uint casts on the role constants in the
    // rows.
    QTest::addColumn<uint>("my_roles");
    QTest::addColumn<QList<bool>>("flags");  // server, db, user, ad, log
    // The server and super administrator roles turn on all five flags by themselves. The database
    // administrator role turns on its own flag alone, and the last row combines two roles and
    // expects just those two.
    QTest::newRow("server administrator") << uint(kRoleServerAdmin) << QList<bool>{true, true, true, true, true};
    QTest::newRow("super administrator") << uint(kRoleSuperAdmin) << QList<bool>{true, true, true, true, true};
    QTest::newRow("database administrator") << uint(kRoleDBAdmin) << QList<bool>{false, true, false, false, false};
    QTest::newRow("user administrator and log reader")
        << uint(kRoleUserAdmin | kRoleLogReader) << QList<bool>{false, false, true, false, true};
  }
  void ClientsFillTheCacheAndTheRolesOfTheLoggedInUser() {
    QFETCH(uint, my_roles);
    QFETCH(QList<bool>, flags);
    XmlDocument document;
    XmlNode clients = document.CreateDocumentElement("KXServerInfo").AddChild("Clients");
    // ann is a server administrator but not the logged-in user. If her entry set the flags, the
    // rows that expect false values would fail.
    AddUser(clients, "{AAA-1}", "ann", kRoleServerAdmin);
    // An entry that does not load is left out; the rest load.
    clients.AddChild("Client").SetAttribute("ServerRoles", "many");
    // Placed after the broken entry, so finding bob shows that the loop went on.
    AddUser(clients, "{BBB-2}", "bob", my_roles);
    ConsoleState state;
    state.FMyID = "{bbb-2}";  // the log-in answer's spelling may differ in case
    test::RecordingSessionHost host;

    LoadClientsList(document.DocumentElement(), state, host);

    // Page 1 is pgUsers. One clear followed by one populate is expected, whatever the number of
    // users.
    QCOMPARE(host.calls, (QStringList{"clear 1", "populate 1"}));
    QCOMPARE(state.Users.Count(), std::size_t{2});
    QCOMPARE(QString::fromStdString(state.Users.Items(0).Name()), QString("ann"));
    QCOMPARE(QString::fromStdString(state.Users.Items(1).Name()), QString("bob"));
    // Listed in the order of the flags column: server, database, user, AD, log.
    QCOMPARE((QList<bool>{state.RoleServerAdmin, state.RoleDBAdmin, state.RoleUserAdmin, state.RoleADOperator,
                          state.RoleLogReader}),
             flags);
  }

  void WithoutClientsTheCacheEmptiesAndTheRolesStay() {
    ConsoleState state;
    state.FMyID = "{AAA-1}";
    // An old entry, so that the count of 0 below shows the cache was really cleared.
    state.Users.Add().SetName("stale");
    const XmlDocument document = Parse("<KXServerInfo><ServerInfo/></KXServerInfo>");
    test::RecordingSessionHost host;
    LoadClientsList(document.DocumentElement(), state, host);
    QCOMPARE(state.Users.Count(), std::size_t{0});
    // The flags were unset at the start, so this shows that nothing turned them on, even with
    // FMyID filled in.
    QVERIFY(!state.RoleServerAdmin && !state.RoleLogReader);
    // The page is emptied and refilled even though the document has no Clients.
    QCOMPARE(host.calls, (QStringList{"clear 1", "populate 1"}));
  }

  void TheUserCacheKeepsAUserAliveForItsHolder() {
    XmlDocument document;
    AddUser(document.CreateDocumentElement("KXServerInfo").AddChild("Clients"), "{AAA-1}", "ann", 0);
    ConsoleState state;
    test::RecordingSessionHost host;
    LoadClientsList(document.DocumentElement(), state, host);
    // A second owner of the user object, next to the cache.
    const std::shared_ptr<TKVLUserObject> held = state.Users.Shared(0);
    // Drops the cache's share of the user. The object lives on through held, so its name can still
    // be read.
    state.ClearSession();
    QCOMPARE(state.Users.Count(), std::size_t{0});
    QCOMPARE(QString::fromStdString(held->Name()), QString("ann"));
  }

  void TheScratchDocumentIsFreshEachTime() {
    XmlDocument first = InitTempXML();
    // Changes the first document before the second is made; a shared root would pass this child
    // on.
    first.DocumentElement().AddChild("FileObject").SetAttribute("Name", "Team.kvbe");
    const XmlDocument second = InitTempXML();
    QCOMPARE(QString::fromStdString(second.DocumentElement().NodeName()), QString("KXServerInfo"));
    QVERIFY(!second.DocumentElement().HasChildNodes());
    // Making the second document must not have reset the first either.
    QVERIFY(first.DocumentElement().ChildNode("FileObject"));
  }

  // Each list: a good entry, one that does not load, another good one. The page's list is
  // emptied before the cache and refilled after it.
  void AListLoadSkipsABadEntry_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("page");
    // Page numbers are stored as int, which matches the column and goes straight into the expected
    // call text below.
    QTest::newRow("databases") << "PasswordFiles" << int(SessionHost::pgDatabases);
    QTest::newRow("groups") << "Groups" << int(SessionHost::pgGroups);
    QTest::newRow("notifications") << "Alerts" << int(SessionHost::pgNotifications);
  }
  void AListLoadSkipsABadEntry() {
    QFETCH(QString, list);
    QFETCH(int, page);
    XmlDocument document;
    XmlNode element = document.CreateDocumentElement("KXServerInfo").AddChild(list.toStdString());
    // Writes an entry of the type the list under test holds and returns its node, so the caller
    // can spoil it afterwards. The element is called Item for all three lists, which works because
    // the loaders walk the children without looking at their names.
    const auto add = [&](const std::string& name) {
      XmlNode child = element.AddChild("Item");
      if (list == "PasswordFiles") {
        TKVLFileObject file;
        file.SetName(name);
        file.SaveToXML(child);
      } else if (list == "Groups") {
        TKVLGroupObject group;
        group.SetName(name);
        group.SaveToXML(child);
      } else {
        TKVLAlertObject alert;
        alert.SetName(name);
        alert.SaveToXML(child);
      }
      return child;
    };
    add("first");
    // A complete entry with one value replaced by text that is not a number, so this attribute
    // alone stops it from loading.
    add("broken").SetAttribute("AuthMode", "many");
    add("third");
    ConsoleState state;
    // Old entries in all three caches; the one for the list under test must be gone from the names
    // afterwards.
    state.Databases.Add().SetName("stale");
    state.Groups.Add().SetName("stale");
    state.Alerts.Add().SetName("stale");
    test::RecordingSessionHost host;

    const XmlNode root = document.DocumentElement();
    QStringList names;
    if (list == "PasswordFiles") {
      LoadPasswordFilesList(root, state, host);
      names = Names(state.Databases);
    } else if (list == "Groups") {
      LoadGroupsList(root, state, host);
      names = Names(state.Groups);
    } else {
      LoadAlertsList(root, state, host);
      names = Names(state.Alerts);
    }
    // "third" comes after the broken entry, so its presence shows that the load did not stop
    // there.
    QCOMPARE(names, (QStringList{"first", "third"}));
    QCOMPARE(host.calls, (QStringList{QString("clear %1").arg(page), QString("populate %1").arg(page)}));
  }

  void ListsAbsentFromTheDocument() {
    ConsoleState state;
    state.Databases.Add().SetName("stale");
    state.Alerts.Add().SetName("kept");
    state.AzureTenants.Add().TenantId = "kept";
    test::RecordingSessionHost host;
    const XmlDocument document = Parse("<KXServerInfo/>");
    LoadPasswordFilesList(document.DocumentElement(), state, host);
    LoadAlertsList(document.DocumentElement(), state, host);
    LoadAzureTenants(document.DocumentElement(), state);
    // The databases page stays empty; notifications and tenants are left as they were.
    QCOMPARE(state.Databases.Count(), std::size_t{0});
    QCOMPARE(Names(state.Alerts), QStringList{"kept"});
    QCOMPARE(state.AzureTenants.Count(), std::size_t{1});
    // Both calls are for page 0, the databases. The alerts loader returned before touching its
    // page, and the tenants have no page to refill.
    QCOMPARE(host.calls, (QStringList{"clear 0", "populate 0"}));
  }

  void GroupMembersFollowTheUsers() {
    XmlDocument document;
    XmlNode root = document.CreateDocumentElement("KXServerInfo");
    XmlNode clients = root.AddChild("Clients");
    // {U-2} is listed before {U-1} on purpose: the expected member list is sorted, so plain list
    // order would fail.
    AddMember(clients, "{U-2}", {"{G-A}"});
    AddMember(clients, "{U-1}", {"{g-a}", "{G-B}"});  // the user's spelling of a group id may differ
    // This group is never added, so the membership has to be ignored without an error.
    AddMember(clients, "{U-3}", {"{G-GONE}"});
    XmlNode groups = root.AddChild("Groups");
    AddGroup(groups, "{G-A}");
    AddGroup(groups, "{G-B}");
    // A group no user belongs to; it later serves as the nested member of {G-A}.
    AddGroup(groups, "{G-C}");
    ConsoleState state;
    test::RecordingSessionHost host;
    // The users come first because LoadGroupsList builds the members from the user cache as it
    // stands.
    LoadClientsList(root, state, host);
    LoadGroupsList(root, state, host);
    // {U-2} and {U-1} are gathered in that order and then sorted. The lower-case "{g-a}" of {U-1}
    // finds {G-A} because the lookup ignores case.
    QCOMPARE(MemberIDs(state, "{G-A}"), (QStringList{"{U-1}", "{U-2}"}));
    QCOMPARE(MemberIDs(state, "{G-B}"), QStringList{"{U-1}"});
    QCOMPARE(MemberIDs(state, "{G-C}"), QStringList{});

    // A nested group stays a member when the users are listed again; user members follow the
    // new list (a user gone, a user moved).
    state.FindGroupByID("{G-A}")->Members.Add("{G-C}");
    XmlDocument users;
    XmlNode again = users.CreateDocumentElement("KXServerInfo").AddChild("Clients");
    // Against the first list, {U-2} is gone, {U-1} has left {G-A} and stays in {G-B}, and {U-3}
    // has joined {G-A}.
    AddMember(again, "{U-1}", {"{G-B}"});
    AddMember(again, "{U-3}", {"{G-A}"});
    LoadClientsList(users.DocumentElement(), state, host);
    // Loading the users does not touch the groups, so the members would still be those of the
    // first list without this call.
    RebuildGroupMembers(state);
    // {G-C} survives because it is the id of a cached group. {U-1} and {U-2} were dropped with the
    // old user members, and {U-3} was added from the new list.
    QCOMPARE(MemberIDs(state, "{G-A}"), (QStringList{"{G-C}", "{U-3}"}));
    QCOMPARE(MemberIDs(state, "{G-B}"), QStringList{"{U-1}"});
  }

  void TenantsLoadWholeOrRaise() {
    ConsoleState state;
    state.AzureTenants.Add().TenantId = "old";
    const XmlDocument good = Parse(R"(<KXServerInfo><AzureTenants><Tenant TenantId="t-1" DisplayName="Contoso"/>)"
                                   R"(<Tenant TenantId="t-2"/></AzureTenants></KXServerInfo>)");
    LoadAzureTenants(good.DocumentElement(), state);
    // Two and not three: the tenant "old" was cleared before the load.
    QCOMPARE(state.AzureTenants.Count(), std::size_t{2});
    QCOMPARE(QString::fromStdString(state.AzureTenants.Items(0).DisplayName), QString("Contoso"));

    const XmlDocument bad = Parse(
        R"(<KXServerInfo><AzureTenants><Tenant TenantId="t-1" LastAccessed="soon"/></AzureTenants></KXServerInfo>)");
    // "soon" is not a date. The error has to reach the caller here, where the other list loaders
    // would skip the entry.
    QVERIFY_THROWS_EXCEPTION(std::exception, LoadAzureTenants(bad.DocumentElement(), state));
  }

  void PoliciesTakeTheFirstChildAndIgnoreErrors() {
    TKVLPolicyObject sent;
    sent.SetName("Default");
    XmlDocument document;
    XmlNode policies = document.CreateDocumentElement("KXServerInfo").AddChild("Policies");
    sent.SaveToXML(policies.AddChild("Policy"));
    // A second child, which must not be read or added.
    policies.AddChild("Policy").SetAttribute("Name", "second");
    ConsoleState state;
    // Two old entries, so the single name expected below shows that the whole cache was cleared.
    state.Policies.Add().SetName("stale");
    state.Policies.Add().SetName("stale too");
    LoadPoliciesList(document.DocumentElement(), state);
    // The default policy is itself an item of the cache, and here the only one.
    QCOMPARE(Names(state.Policies), QStringList{"Default"});

    // A policy that does not load leaves the initial one; nothing raises.
    const XmlDocument bad = Parse(R"(<KXServerInfo><Policies><Policy Name="x"/></Policies></KXServerInfo>)");
    LoadPoliciesList(bad.DocumentElement(), state);
    // Accepts an empty cache as well as one holding just the default policy; what matters is that
    // no other entry is left.
    QVERIFY(state.Policies.Count() <= 1);
    // Compared with a newly made policy, so the test follows the class's initial name. The "x" of
    // the failed entry must not stick.
    QCOMPARE(QString::fromStdString(state.Policies.DefaultPolicy().Name()),
             QString::fromStdString(TKVLPolicyObject().Name()));
  }

  void TheClientPolicyLoadsFromItsStreamAndABadOneChangesNothing() {
    TPolicyContainer sent;
    sent.Token = "policy-token";
    // A value set on purpose, so that finding 14 again shows it travelled through the stream.
    sent.MasterPassword.MinLength = 14;
    MemoryStream stream;
    sent.SaveToStream(stream);
    ConsoleState state;
    // The bytes come from the container's own SaveToStream, so this is a round trip through writer
    // and reader.
    LoadClientPolicy(stream.ToString(), state);
    QCOMPARE(QString::fromStdString(state.PolicyContainer->Token), QString("policy-token"));
    QCOMPARE(state.PolicyContainer->MasterPassword.MinLength, 14);

    QVERIFY_THROWS_EXCEPTION(std::exception, LoadClientPolicy("not a policy", state));
    // The same state is used again: the 14 from the good load must still be there after the failed
    // one.
    QCOMPARE(state.PolicyContainer->MasterPassword.MinLength, 14);
  }
};

KX_QTEST(ServerLoadersTest);

}  // namespace kx

#include "server_loaders_test.moc"
