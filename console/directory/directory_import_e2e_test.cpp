// The synchronisation with the built kx_server, its directory a throwaway slapd: the console
// logged in as a server administrator imports search results and a checked OU; a second session
// reads what the server holds. Memberships, known and new objects, disabled accounts, tombstones
// and a refused add.

#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>

#include "console/base/console_utilities.h"
#include "console/directory/directory_connection.h"
#include "console/directory/directory_data_test.h"
#include "console/directory/directory_import.h"
#include "console/directory/directory_objects.h"
#include "console/directory/directory_tree.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

using test::Guid;
using test::GuidHex;
using test::kGroups;
using test::kNC;
using test::kStaff;
using test::kSub;

// A logged-in session of the built-in administrator; the import's own refreshes held back.
struct Session {
  // The client is built from state and host, so both are declared before it: they exist when it is
  // constructed and are still there when it is destroyed.
  ConsoleState state;
  test::RecordingSessionHost host;
  SessionClient client{state, host};

  // A failed login is not reported from here; a test that depends on it checks state.LoggedIn
  // itself.
  explicit Session(std::uint16_t port) {
    host.refresh_tag = 1;
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    client.ProcessLogin("127.0.0.1", QString::number(port), "admin", password);
  }
  ~Session() { client.ForceDisconnect(); }
  void Reload() { client.SendRefresh(2); }
  // Looks in this session's own copy of the users, not on the server; null when the name is not
  // there.
  TKVLUserObject* User(const std::string& name) const { return state.Users.FindByName(name); }
  TKVLGroupObject* Group(const std::string& name) const { return state.Groups.FindByName(name); }
  std::string GroupID(const std::string& name) const { return Group(name) ? Group(name)->ID() : std::string("?"); }
};

// Turns the user's group IDs into names through the given session's groups. An ID that session
// does not know stays in the result as it is, so a membership left dangling makes a comparison
// fail instead of vanishing. Sorting makes the comparison independent of the order in which the
// memberships were added.
std::vector<std::string> Memberships(const TKVLUserObject& user, const Session& session) {
  std::vector<std::string> names;
  for (const auto& id : user.MemberOfGroups) {
    const TKVLGroupObject* group = session.state.Groups.FindByID(id);
    names.push_back(group ? group->Name() : id);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The tests share one slapd and one server and run in the order they are declared. What one of
// them imports is still on the server for the next: a*b is added by the first test and counts as
// known in the checked OU test.
class DirectoryImportE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  std::unique_ptr<test::SlapdServer> slapd_;
  std::unique_ptr<test::ServerProcess> server_;
  QString root_server_;

  // Signs in over LDAPS with the slapd's own CA certificate. The port and the certificate are read
  // from slapd_, so it has to be running before this is called.
  DirectorySignIn SignIn() const {
    DirectorySignIn sign_in;
    sign_in.path_text = QStringLiteral("127.0.0.1:%1/%2").arg(slapd_->LdapsPort()).arg(QString::fromStdString(kNC));
    sign_in.use_ssl = true;
    sign_in.user_name = QString::fromUtf8(test::kSlapdBindDN);
    sign_in.password = SecureString(test::kSlapdBindPassword);
    sign_in.ca_file = QString::fromStdString(slapd_->Pki().ca_certificate.string());
    return sign_in;
  }

private slots:
  // The order counts: the slapd's port goes into root_server_, that prefix goes into the seeded
  // path of g2, and the settings file has to be complete before the server starts and reads it.
  void initTestCase() {
    g_AppDataFolder = home_.path();  // the console's machine token goes there
    slapd_ = std::make_unique<test::SlapdServer>(test::Data());
    root_server_ = QStringLiteral("LDAP://127.0.0.1:%1/").arg(slapd_->LdapsPort());
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    const std::string root_server = root_server_.toStdString();
    test::SeedSettingsFile(server_->Home(), [&](TKVLServerSettingsStorage& storage) {
      // Neither synchronised nor given a GUID: a local group, whose memberships an import has to
      // leave alone.
      TKVLGroupObject& locals = storage.Groups.Add();
      locals.SetName("locals");
      TKVLGroupObject& left = storage.Groups.Add();
      // Synchronised, and alice is put into it below although the import is expected to find her
      // in g1 and g2 only. Her membership is what has to go; the group itself stays.
      left.SetName("left");
      left.AdsSync = true;
      left.SetGUID(GuidHex('\x09', 1).toStdString());
      // g2 exactly as the directory has it: an import finds nothing to change.
      TKVLGroupObject& g2 = storage.Groups.Add();
      g2.SetName("g2");
      g2.AdsSync = true;
      g2.SetGUID(GuidHex('\x02', 2).toStdString());
      g2.SetAdsPath(root_server + "cn=g2," + kGroups);
      g2.SetAuthMode(kAuthModeDirectory);
      // This group and the user "gone" carry GUIDs the directory lists among its deleted objects,
      // so both end up in the not-found list.
      TKVLGroupObject& gone_group = storage.Groups.Add();
      gone_group.SetName("gone group");
      gone_group.AdsSync = true;
      gone_group.SetGUID(GuidHex('\x04', 2).toStdString());

      TKVLUserObject& alice = storage.Users.Add();
      alice.SetName("alice");
      alice.AdsSync = true;
      alice.WinAuth = true;
      alice.SetAuthMode(kAuthModeDirectory);
      alice.SetGUID(GuidHex('\x03', 1).toStdString());
      // One local and one directory membership, so that a single update of alice shows which kind
      // is kept and which is dropped.
      alice.MemberOfGroups.Add(locals.ID());
      alice.MemberOfGroups.Add(left.ID());
      // Seeded enabled. After the import he has to be disabled, which shows that the account state
      // of a known user is taken over from the directory.
      TKVLUserObject& bob = storage.Users.Add();
      bob.SetName("bob");
      bob.AdsSync = true;
      bob.SetAuthMode(kAuthModeDirectory);
      bob.SetGUID(GuidHex('\x03', 2).toStdString());
      TKVLUserObject& gone = storage.Users.Add();
      gone.SetName("gone");
      gone.AdsSync = true;
      gone.SetAuthMode(kAuthModeDirectory);
      gone.SetGUID(GuidHex('\x04', 1).toStdString());
      test::AddPasswordUser(storage, "taken", SecureString("taken-secret"));
    });
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  // Stops in the reverse order of the start, so the server never runs without its directory.
  void cleanupTestCase() {
    server_.reset();
    slapd_.reset();
    g_AppDataFolder.clear();
  }

  // Runs first (QtTest keeps the order): the server's state is the seeded one.
  void SearchImportSendsEachObjectOnceAndAppliesTombstones() {
    Session console(server_->Port());
    QVERIFY(console.state.LoggedIn);
    // Created after the login, so the counts below cover the import's requests alone.
    test::RequestRecorder recorder(console.client);
    auto connection = ConnectToDirectory(SignIn());
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    DirectoryImport import(console.client, queries);

    // Only the DN is filled in. Class, GUID, names and account state therefore have to come from
    // the import's own reads of the directory.
    std::vector<DirectoryObject> checked;
    for (const std::string& dn : {"cn=g1," + kGroups, "cn=g2," + kGroups, "cn=alice," + kStaff, "cn=a*b," + kStaff,
                                 "cn=bob," + kStaff, "cn=dave," + kGroups}) {
      DirectoryObject result;
      result.DN = QString::fromStdString(dn);
      checked.push_back(result);
    }
    auto deleted = queries.ReadDeletedObjects(connection.naming_context).guids;
    deleted << GuidHex('\x03', 1);  // alice's too: imported in this run, she must stay enabled
    // Three entries come back: the group "gone group" first, then the users gone and alice. All
    // start as Disable, and the loop below turns the group's action into Delete.
    auto not_found = import.BuildNotFoundList(deleted, NotFoundAction::Disable);
    QCOMPARE(not_found.size(), std::size_t(3));
    for (auto& entry : not_found) {
      if (!entry.is_user) entry.action = NotFoundAction::Delete;
    }
    import.ImportSearchResults(checked, not_found);
    // The list is emptied completely, alice's entry included, although nothing was done for her:
    // she already has a row in this run.
    QVERIFY(not_found.empty());

    QStringList rows;
    for (const auto& row : import.Rows()) rows << row.Name + ": " + row.Status;
    // Six checked objects and two not-found ones give eight rows. alice stands second, not fourth,
    // because g1 brings her in as its member; her own place in the checked list then adds no
    // second row. The not-found list is worked from its end, so the user gone comes before the
    // group.
    QCOMPARE(rows, QStringList({"cn=g1: Successfully added.", "cn=alice: Successfully updated.",
                                "cn=g2: Successfully updated.", "cn=a*b: Successfully added.",
                                "cn=bob: Successfully updated.", "cn=dave: Skipped disabled account.",
                                "gone: User disabled.", "gone group: Group deleted."}));
    // g1 is the one new group and a*b the one new user. dave is new too, but his account is
    // disabled, so no request is sent for him.
    QCOMPARE(recorder.Of(kRequestAddGroup).size(), std::size_t(1));
    QCOMPARE(recorder.Of(kRequestModifyGroup).size(), std::size_t(0));  // g2 had nothing to change
    QCOMPARE(recorder.Of(kRequestAddUser).size(), std::size_t(1));
    QCOMPARE(recorder.Of(kRequestModifyUser).size(), std::size_t(3));  // alice once, bob, gone
    const auto deletions = recorder.Of(kRequestDeleteGroup);
    QCOMPARE(deletions.size(), std::size_t(1));
    // A group deletion is sent as text alone, with no data block.
    QVERIFY(deletions.front().data.empty());
    QVERIFY(!deletions.front().text.empty());

    // A second login made after the import reads what the server holds. The first console's cache
    // would show the changes even if the server had not kept them.
    Session viewer(server_->Port());
    const TKVLGroupObject* g1 = viewer.Group("g1");
    QVERIFY(g1 != nullptr);
    QVERIFY(g1->AdsSync);
    QCOMPARE(g1->GUID(), GuidHex('\x02', 1).toStdString());
    QCOMPARE(g1->Description(), std::string("first"));
    QCOMPARE(g1->AdsPath(), (root_server_ + "cn=g1,").toStdString() + kGroups);
    const TKVLUserObject* alice = viewer.User("alice");
    QVERIFY(alice != nullptr);
    // Her GUID was in the deleted list with the action Disable; having been imported in the same
    // run protects her.
    QVERIFY(!alice->Disabled());
    QCOMPARE(alice->Description(), std::string("Research"));
    // The local group stays, the left directory group goes, both directory groups are in.
    QCOMPARE(Memberships(*alice, viewer), (std::vector<std::string>{"g1", "g2", "locals"}));
    const TKVLUserObject* added = viewer.User("a*b");
    QVERIFY(added != nullptr);
    QVERIFY(added->AdsSync);
    QVERIFY(added->WinAuth);
    QCOMPARE(added->GUID(), GuidHex('\x03', 4).toStdString());
    // A disabled directory account has two outcomes: bob, known to the server, is updated and
    // becomes disabled, while dave, unknown to it, is not created at all.
    QVERIFY(viewer.User("bob")->Disabled());
    QVERIFY(viewer.User("dave") == nullptr);
    QVERIFY(viewer.User("gone")->Disabled());
    QVERIFY(viewer.Group("gone group") == nullptr);
    // Losing a member does not remove the group: left was not among the deleted objects.
    QVERIFY(viewer.Group("left") != nullptr);
  }

  // Legacy paths: a DNS host's account found by its account name (with the filter's specials);
  // an unknown account, a group of a host that is no domain and an NT4 host the directory does
  // not list keep their empty GUID.
  void LegacyPathsGetTheirGuid() {
    Session console(server_->Port());
    auto connection = ConnectToDirectory(SignIn());
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    DirectoryImport import(console.client, queries);
    // These users exist in this console's cache only; nothing is sent to the server. The
    // references are used again after later calls of Add, so the list has to keep its objects in
    // place.
    TKVLUserObject& smith = console.state.Users.Add();
    smith.WinAuth = true;
    smith.SetAdsPath("WinNT://corp.test/smith(it)");
    TKVLUserObject& nobody = console.state.Users.Add();
    nobody.WinAuth = true;
    // The asterisk belongs to the account name and has to be searched for literally, not as a
    // wildcard.
    nobody.SetAdsPath("WinNT://corp.test/nobody*");
    TKVLUserObject& nt4 = console.state.Users.Add();
    nt4.WinAuth = true;
    // The same account as smith's, but the host has no dot and is taken as an NT4 name. It needs a
    // match in the directory's partitions, and there is none.
    nt4.SetAdsPath("WinNT://CORP/smith(it)");
    TKVLUserObject& local = console.state.Users.Add();  // no Windows authentication: left alone
    local.SetAdsPath("WinNT://corp.test/smith(it)");
    // Of the four users only smith is converted. The last one has the same path as smith, so the
    // missing WinAuth alone keeps it out.
    QCOMPARE(import.ConvertLegacyObjects(connection.naming_context), 1);
    QCOMPARE(smith.GUID(), GuidHex('\x03', 3).toStdString());
    QVERIFY(nobody.GUID().empty());
    QVERIFY(nt4.GUID().empty());
    QVERIFY(local.GUID().empty());
  }

  void CheckedOUBringsEverythingBelow() {
    Session console(server_->Port());
    auto connection = ConnectToDirectory(SignIn());
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    DirectoryTree tree(queries, KnownObjectsOf(console.state));
    // The root object is dereferenced without a check: the test relies on the root DN being
    // readable with this sign-in.
    auto& root = tree.Build(*queries.ReadObject(connection.root_dn), false);
    DirectoryTreeNode* staff = nullptr;
    for (auto& child : root.children) {
      if (child->object.DN == QString::fromStdString(kStaff)) staff = child.get();
    }
    QVERIFY(staff != nullptr);
    tree.Expand(*staff, false);
    DirectoryTreeNode* sub = nullptr;
    for (auto& child : staff->children) {
      if (child->object.DN == QString::fromStdString(kSub)) sub = child.get();
    }
    QVERIFY(sub != nullptr);
    // The OU below Staff has not been loaded yet. Its check mark is all the import gets, so it has
    // to read the users below it itself.
    QVERIFY(sub->children.empty());
    DirectoryTree::SetChecked(*sub, true);
    std::vector<NotFoundEntry> none;
    DirectoryImport import(console.client, queries);
    import.ImportCheckedObjects(tree, none);
    // carol below the checked OU comes in; the users the server knows were pre-checked in the
    // expanded Staff and go as updates.
    QStringList rows;
    for (const auto& row : import.Rows()) rows << row.Name + ": " + row.Status;
    // The order in which the directory returns its entries is not part of the test, so the rows
    // are sorted before they are compared.
    rows.sort(Qt::CaseInsensitive);
    QCOMPARE(rows, QStringList({"cn=a*b: Successfully updated.", "cn=alice: Successfully updated.",
                                "cn=bob: Successfully updated.", "cn=carol: Successfully added."}));

    Session viewer(server_->Port());
    const TKVLUserObject* carol = viewer.User("carol");
    QVERIFY(carol != nullptr);
    QCOMPARE(carol->GUID(), GuidHex('\x03', 8).toStdString());
  }

  // dup is refused by the server and carol comes after it. One row in the results therefore shows
  // that the run stopped there instead of going on to the next object.
  void RefusedAddEndsTheRunAndLeavesTheCache() {
    Session console(server_->Port());
    auto connection = ConnectToDirectory(SignIn());
    DirectoryQueries queries(*connection.directory, connection.path.root_server);
    DirectoryImport import(console.client, queries);
    const std::size_t users_before = console.state.Users.Count();
    DirectoryObject dup;
    dup.DN = QString::fromStdString("cn=dup," + kGroups);
    DirectoryObject carol;
    carol.DN = QString::fromStdString("cn=carol," + kSub);
    std::vector<NotFoundEntry> none;
    QVERIFY_THROWS_EXCEPTION(std::exception, import.ImportSearchResults({dup, carol}, none));
    QCOMPARE(import.Rows().size(), std::size_t(1));  // the run ended at dup
    // The row shows the server's own text, so the test asks only that there is one and that it
    // does not report success.
    QVERIFY(!import.Rows().front().Status.isEmpty());
    QVERIFY(import.Rows().front().Status != "Successfully added.");
    // The new user was in the cache while its request was under way. The unchanged count and the
    // failed look-up by GUID show that it was taken out again.
    QCOMPARE(console.state.Users.Count(), users_before);
    QVERIFY(console.state.Users.FindByGUID(GuidHex('\x03', 10).toStdString()) == nullptr);
  }
};

KX_QTEST(DirectoryImportE2ETest);

}  // namespace kx

#include "directory_import_e2e_test.moc"
