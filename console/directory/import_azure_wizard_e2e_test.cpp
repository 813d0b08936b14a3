// The Azure AD wizard against the built kx_server and the local stand-in of the identity platform
// and Microsoft Graph over HTTPS, signing in through a scripted sign-in form: the search over
// several pages, the synchronisation's import rules as the server stores them, the deleted
// objects' actions, failures and Cancel, a cancelled sign-in to a new tenant, the main window's
// command, and the server's own timed synchronisation with the tokens the wizard stored.

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "console/app/main_form.h"
#include "console/base/console_utilities.h"
#include "console/base/registry_ini.h"
#include "console/base/ui.h"
#include "console/directory/azure_import.h"
#include "console/directory/import_azure_wizard.h"
#include "console/session/console_state.h"
#include "console/session/session_client.h"
#include "core/base/deployment.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/protocol/request_codes.h"
#include "tests/support/build_paths.h"
#include "tests/support/console/modal_driver.h"
#include "tests/support/console/qt_test_runner.h"
#include "tests/support/console/recording_session_host.h"
#include "tests/support/console/request_recorder.h"
#include "tests/support/console/ui_recorder.h"
#include "tests/support/graph_peer.h"
#include "tests/support/login_users.h"
#include "tests/support/scripted_sign_in_form.h"
#include "tests/support/server_process.h"

namespace kx {

namespace {

// The ids differ in their leading digits so that a wrong match shows up in a failed comparison.
// The tests meet ann, dan, Old and the three "gone" objects as records already seeded on the
// server, while Sales, ben, cid and eve are unknown to it at first.
constexpr const char* kAzTenant = "10000000-0000-0000-0000-0000000000aa";
constexpr const char* kAzSales = "50000000-0000-0000-0000-000000000005";
constexpr const char* kAzMail = "50000000-0000-0000-0000-000000000006";
constexpr const char* kAzOld = "50000000-0000-0000-0000-000000000007";
constexpr const char* kAzAnn = "a0000000-0000-0000-0000-000000000001";
constexpr const char* kAzBen = "b0000000-0000-0000-0000-000000000002";
constexpr const char* kAzCid = "c0000000-0000-0000-0000-000000000003";
constexpr const char* kAzDan = "d0000000-0000-0000-0000-000000000004";
constexpr const char* kAzEve = "e0000000-0000-0000-0000-000000000005";
// These three are the objects the peer reports as deleted in Azure. They are seeded on the server
// as Azure objects, so the wizard has something to find for each id.
constexpr const char* kAzGoneGroup = "f0000000-0000-0000-0000-000000000001";
constexpr const char* kAzGoneUser1 = "f0000000-0000-0000-0000-000000000002";
constexpr const char* kAzGoneUser2 = "f0000000-0000-0000-0000-000000000003";

std::string AzUserJson(const std::string& id, const std::string& upn, bool enabled = true) {
  return "{\"id\":\"" + id + "\",\"accountEnabled\":" + (enabled ? "true" : "false") + ",\"userPrincipalName\":\"" +
         upn + "\",\"displayName\":\"" + upn.substr(0, upn.find('@')) +
         "\",\"userType\":\"Member\",\"department\":\"Sales\"}";
}
// The description is derived from the name ("Sales" gives "All Sales"), which the import test
// later compares with the stored group. Passing false for security makes a group that the search
// has to leave out.
std::string AzGroupJson(const std::string& id, const std::string& name, bool security = true) {
  return "{\"id\":\"" + id + "\",\"displayName\":\"" + name + "\",\"description\":\"All " + name +
         "\",\"securityEnabled\":" + (security ? "true" : "false") + "}";
}
// The path of the membership query for one user. It is registered as a POST route and answered
// with a list of group ids.
std::string AzMemberOf(const std::string& id) {
  return "/v1.0/users/" + id + "/getMemberGroups";
}

const QString kAzAdmin = QStringLiteral("admin");

}  // namespace

// Qt Test runs the private slots in the order they are declared, and they share one server whose
// data carries over from test to test. The order therefore matters: ben is imported before the
// failing run expects no added user, eve is added by the cancel test before the timed run reads
// her, and the wizard must have stored its tokens before the server refreshes with them. Each test
// resets the peer's routes first and ends its console sessions last.
class ImportAzureWizardE2ETest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Must be running before the server's settings are written, because its address and certificate
  // file go into them.
  std::unique_ptr<test::GraphPeer> peer_;
  // One process for the whole class, restarted once, by the last test.
  std::unique_ptr<test::ServerProcess> server_;

  // One logged-in console session of its own.
  struct AzConsole {
    // The order of the members matters: the client is built from the state and the host, so both
    // must be constructed before it and destroyed after it.
    ConsoleState state;
    test::RecordingSessionHost host;
    SessionClient client{state, host};
  };
  // An empty password stands for the deployment's initial administrator password, so another user
  // such as "wendy" has to come with her own. The console is kept on the heap, so the state and
  // host the client was given stay at the same address when the pointer is returned.
  std::unique_ptr<AzConsole> LogIn(const QString& user = kAzAdmin, QString password = {}) {
    auto console = std::make_unique<AzConsole>();
    if (password.isEmpty()) password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    console->client.ProcessLogin("127.0.0.1", QString::number(server_->Port()), user, password);
    // As the main window's marker does during a synchronisation: no reload after each answer.
    console->host.refresh_tag = 1;
    return console;
  }

  // The identity root gets the extra "/id", so token requests arrive under "/id/common/..." while
  // Graph requests start at "/v1.0/...", and one peer can play both services. The script is
  // counted into through forms_made, so it must outlive the wizards that use the returned
  // settings.
  AzureImportSignIn SignInTo(test::SignInScript& script) const {
    AzureImportSignIn settings;
    settings.endpoints.IdentityRoot = peer_->Root() + "/id";
    settings.endpoints.GraphRoot = peer_->Root();
    // The peer is reached over HTTPS, so the connector needs the peer's own CA file to accept its
    // certificate.
    settings.endpoints.CAFile = peer_->CaFile().string();
    settings.client_id = QStringLiteral("console-app");
    settings.form_factory = test::ScriptedSignInForm::Factory(script);
    return settings;
  }
  // The identity platform: a code redirect signs in, both grants give the same tokens.
  static test::SignInScript CodeScript(const test::GraphPeer& peer) {
    // The script holds a single step, the redirect that carries the code. The code "c1" comes back
    // in the body of the token request, where the test of the listed tenant looks for it.
    test::SignInScript script;
    script.steps = {{peer.Root() + "/id/common/oauth2/nativeclient?code=c1&state={state}"}};
    return script;
  }
  // Call this before the other route helpers, because it drops all routes, including those just
  // added. Clearing the requests as well lets a test search the peer's log without meeting traffic
  // of the test before it.
  void BaseRoutes() {
    peer_->SetRoutes({});
    peer_->ClearRequests();
    // The route names no request body, so the code grant and the refresh grant get the same
    // answer. The "rt-2" given out here is the token the last test expects the server to present.
    peer_->AddRoute(
        {"POST", "/id/common/oauth2/v2.0/token", 200, "{\"access_token\":\"at-2\",\"refresh_token\":\"rt-2\"}"});
    // The organisation query names the seeded tenant whatever tenant the sign-in was started for.
    // That is how a sign-in through "common" turns out to belong to the Contoso record.
    peer_->AddRoute({"GET", "/v1.0/organization", 200,
                     std::string("{\"value\":[{\"id\":\"") + kAzTenant + "\",\"displayName\":\"Contoso\"}]}"});
  }
  // A sign-in is followed by the check for deleted objects, so a test that signs in needs these
  // answers even when it is about something else. The doubled slash belongs to the path the
  // connector asks for and has to be repeated here.
  void NoDeletedObjects() {
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200, "{\"value\":[]}"});
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200, "{\"value\":[]}"});
  }
  // Sales (security, with ben and ann), a mail list that is no security group; ann, ben, cid
  // (disabled), dan (disabled) over two pages each.
  void DirectoryRoutes() {
    // The page-two route is added before the general one. "/v1.0/groups?" is matched as a prefix
    // and also covers "/v1.0/groups?p=2"; if it answered the second page too, the next link would
    // lead back to itself.
    peer_->AddRoute({"GET", "/v1.0/groups?p=2", 200, "{\"value\":[" + AzGroupJson(kAzOld, "Old") + "]}"});
    // The last field makes the path a prefix, because the real request goes on with query
    // parameters after the "?". The next link sends the connector to the page-two route above.
    peer_->AddRoute({"GET",
                     "/v1.0/groups?",
                     200,
                     "{\"value\":[" + AzGroupJson(kAzSales, "Sales") + "," + AzGroupJson(kAzMail, "Mailing", false) +
                         "],\"@odata.nextLink\":\"{base}/v1.0/groups?p=2\"}",
                     "",
                     {},
                     "",
                     true});
    // Both users on this page are disabled, but dan is already on the server and cid is not. That
    // difference decides between an update and a skipped row. As with the groups, this route comes
    // before the prefix route for page one.
    peer_->AddRoute({"GET", "/v1.0/users?p=2", 200,
                     "{\"value\":[" + AzUserJson(kAzCid, "cid@contoso.example", false) + "," +
                         AzUserJson(kAzDan, "dan@contoso.example", false) + "]}"});
    peer_->AddRoute({"GET",
                     "/v1.0/users?",
                     200,
                     "{\"value\":[" + AzUserJson(kAzAnn, "ann@contoso.example") + "," +
                         AzUserJson(kAzBen, "ben@contoso.example") + "],\"@odata.nextLink\":\"{base}/v1.0/users?p=2\"}",
                     "",
                     {},
                     "",
                     true});
    // The members come as ben, then ann, against the alphabet. The results page keeps this order
    // below Sales, which shows that members are handled as Graph lists them.
    peer_->AddRoute({"GET",
                     std::string("/v1.0/groups/") + kAzSales + "/members/microsoft.graph.user?",
                     200,
                     "{\"value\":[" + AzUserJson(kAzBen, "ben@contoso.example") + "," +
                         AzUserJson(kAzAnn, "ann@contoso.example") + "]}",
                     "",
                     {},
                     "",
                     true});
    // cid gets no membership route: as a disabled account unknown to the server it is expected to
    // be skipped, so no answer is needed for it.
    for (const char* id : {kAzAnn, kAzBen, kAzDan}) {
      peer_->AddRoute({"POST", AzMemberOf(id), 200,
                       std::string("{\"value\":[\"") + (id == kAzDan ? kAzOld : kAzSales) + "\"]}"});
    }
  }

  // Signs in to the seeded tenant and stays on Search.
  static void SignInOnLogin(TfrmImportAzure& wizard) {
    // A check that fails in this helper marks the test as failed but returns from the helper
    // alone, so the calling test goes on with its next line.
    QCOMPARE(wizard.NextButton()->text(), QString("Sign In"));
    // The index is valid because initTestCase wrote the tenant's id into the wizard's settings
    // file, from which the selection is restored.
    QVERIFY(wizard.cbTenants->currentIndex() >= 0);
    // Brings the button's text and enabled state up to date at once. A simulated click on a
    // disabled button does nothing, and the wizard would stay on Login.
    wizard.RefreshButtons();
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsSearch));
  }
  // Searches the top-level rows by column 0 and gives the first match, or null. Several callers
  // use the result directly, so they rely on the row being there. In the columns the tests read, 1
  // is the object's kind, 3 the principal name and 4 the status or the chosen action.
  static QTreeWidgetItem* Row(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    }
    return nullptr;
  }
  // Keeps the tree's row order, so comparing the list checks the sorting or processing order as
  // well as the contents.
  static QStringList Names(const QTreeWidget* tree) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    return names;
  }
  // Lies in the temporary folder, so the wizard neither reads nor changes the settings of the user
  // who runs the tests.
  QString SettingsFile() const { return home_.filePath("azure.ini"); }

  // Rewrites the whole file. Both callers do this while the server is stopped and start it
  // afterwards, so the new values are there when it starts. Writing the same port again lets LogIn
  // reach the restarted server as before.
  void WriteServerIni(bool timed_sync) const {
    std::ofstream ini(server_->Home() / "kxserver.ini", std::ios::binary | std::ios::trunc);
    ini << "[Settings]\r\nPortNumber=" << server_->Port() << "\r\nIPv=1\r\n"
        << (timed_sync ? "AutoSyncAzure=1\r\n" : "AutoSyncAzure=0\r\n") << "[Azure]\r\nIdentityRoot=" << peer_->Root()
        << "/id\r\nGraphRoot=" << peer_->Root() << "\r\nCAFile=" << peer_->CaFile().string()
        << "\r\nFirstSyncDelay=1\r\n";
  }

private slots:
  // Runs once before the tests. The steps build on each other: the peer starts first because the
  // server's settings contain its address, and the server starts last because its storage and
  // settings file must be complete by then.
  void initTestCase() {
    // Points the console's data folder at the temporary directory before anything of the console
    // is created.
    g_AppDataFolder = home_.path();
    peer_ = std::make_unique<test::GraphPeer>();
    peer_->Start();
    server_ = std::make_unique<test::ServerProcess>(test::ServerProgram());
    test::SeedSettingsFile(server_->Home(), [](TKVLServerSettingsStorage& s) {
      // Reads what the server holds in a session of its own (a second log-in of the same
      // account would end the first).
      test::AddPasswordUser(s, "wendy", SecureString("wendy-secret"), kRoleServerAdmin);
      s.ADSyncAction = 2;
      // The application id "app-1" differs on purpose from the "console-app" the wizard signs in
      // with, so the test of a new sign-in can see the record change from one to the other.
      TAzureTenant& tenant = s.AzureTenants.Add();
      tenant.TenantId = kAzTenant;
      tenant.ClientId = "app-1";
      tenant.RefreshToken = "rt-seeded";
      tenant.DisplayName = "Contoso";
      // An ordinary group without Azure mode. ann is put into it to show that an import leaves
      // memberships outside Azure alone.
      auto local = std::make_shared<TKVLGroupObject>();
      local->SetName("local-team");
      s.Groups.Add(local);
      auto old = std::make_shared<TKVLGroupObject>();
      old->SetName("old-azure");
      old->SetAuthMode(kAuthModeAzure);
      // The Azure id links this record to the directory's "Old" although the names differ. The
      // same goes for "ann-old" and "dan": the import finds them by id, not by name.
      old->SetAzureId(kAzOld);
      old->SetTenantId(kAzTenant);
      s.Groups.Add(old);
      // Returns the user after adding it, so that the caller can still give it memberships. It is
      // used for ann, who needs two groups, while the other calls ignore the result.
      const auto azure_user = [&](const std::string& name, const std::string& id) {
        auto user = std::make_shared<TKVLUserObject>();
        user->SetName(name);
        user->SetAuthMode(kAuthModeAzure);
        user->SetAzureId(id);
        user->SetTenantId(kAzTenant);
        s.Users.Add(user);
        return user;
      };
      // ann starts with an outdated name and in both groups. Graph reports her in Sales, so one
      // import has to rename her, keep local-team, take her out of old-azure and add Sales.
      auto ann = azure_user("ann-old", kAzAnn);
      ann->MemberOfGroups.Add(local->ID());
      ann->MemberOfGroups.Add(old->ID());
      azure_user("dan", kAzDan);
      auto gone_group = std::make_shared<TKVLGroupObject>();
      gone_group->SetName("gone-group");
      gone_group->SetAuthMode(kAuthModeAzure);
      gone_group->SetAzureId(kAzGoneGroup);
      // The tenant id differs from that of the tenant signed in to, yet the test of deleted
      // objects expects this group in the list. A match there rests on the Azure id.
      gone_group->SetTenantId("another-tenant");
      s.Groups.Add(gone_group);
      azure_user("gone-1", kAzGoneUser1);
      azure_user("gone-2", kAzGoneUser2);
    });
    // The timed synchronisation stays off until the last test; otherwise the server could change
    // its objects while the wizard is being tested.
    WriteServerIni(false);
    RegistryIni(SettingsFile()).write("Azure", "tenant_id", QString::fromLatin1(kAzTenant));
    QVERIFY2(server_->Start(), server_->Output().c_str());
  }
  // The server goes first, because it is set up to call the peer. The folder name is cleared
  // because the temporary directory disappears with this object.
  void cleanupTestCase() {
    server_.reset();
    peer_.reset();
    g_AppDataFolder.clear();
  }

  // The search: every security group and user over both pages, never the mail list; the box's
  // quote and backslash reach Graph escaped inside the quoted phrase. The placeholder tokens
  // open the window once; the second sign-in of the session uses the tokens it got.
  void SearchListsSecurityGroupsAndUsersOfEveryPage() {
    BaseRoutes();
    NoDeletedObjects();
    DirectoryRoutes();
    auto console = LogIn();
    // Declared outside both inner scopes, because forms_made has to count the windows of two
    // wizards in one session.
    test::SignInScript script = CodeScript(*peer_);
    {
      TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
      wizard.show();
      QCOMPARE(wizard.cbTenants->currentText(), QString("Contoso (%1)").arg(kAzTenant));
      SignInOnLogin(wizard);
      QCOMPARE(script.forms_made, 1);
      QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
      // The groups come first, then the users, each sorted by name: "Old" arrives on the second
      // page and still stands before "Sales". "Mailing" is absent because it is not
      // security-enabled.
      QCOMPARE(Names(wizard.vtSearch), QStringList({"Old", "Sales", "ann", "ben", "cid", "dan"}));
      QCOMPARE(Row(wizard.vtSearch, "Sales")->text(1), QString("Security Group"));
      // A search row has no status yet; a group's description is none.
      QCOMPARE(Row(wizard.vtSearch, "Sales")->text(4), QString());
      QCOMPARE(Row(wizard.vtSearch, "ann")->text(3), QString("ann@contoso.example"));
      QCOMPARE(Row(wizard.vtSearch, "ann")->checkState(0), Qt::Unchecked);
      // Forgets the sign-in and the first search, so the loop below counts the requests of the
      // second search alone.
      peer_->ClearRequests();
      wizard.edtSearch->setText(QStringLiteral("a\"b\\c d"));
      QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
      int searched = 0;
      for (const auto& request : peer_->Requests()) {
        // Page-two requests follow the next link as the peer wrote it, without the search text, so
        // they are left out of the check.
        if (request.path.find("?p=2") != std::string::npos) continue;
        if (!request.path.starts_with("/v1.0/users?") && !request.path.starts_with("/v1.0/groups?")) continue;
        ++searched;
        QVERIFY2(request.path.ends_with("&$search=%22displayName%3Aa%5C%22b%5C%5Cc%20d%22"), request.path.c_str());
      }
      // One first-page request for groups and one for users.
      QCOMPARE(searched, 2);
      // The pop-up's "Invert selection" ticks the unticked rows.
      Row(wizard.vtSearch, "Sales")->setCheckState(0, Qt::Checked);
      wizard.InvertChecks();
      QCOMPARE(Row(wizard.vtSearch, "Sales")->checkState(0), Qt::Unchecked);
      QCOMPARE(Row(wizard.vtSearch, "ann")->checkState(0), Qt::Checked);
      // A refused query shows the connector's text and lists nothing.
      test::UiRecorder ui;
      peer_->SetRoutes(
          {{"GET", "/v1.0/groups?", 403, "{\"error\":{\"code\":\"Authorization_RequestDenied\"}}", "", {}, "", true}});
      QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
      // Both kinds are still ticked, but just one warning appears: the refused group query ends
      // the search, and the users add no second message.
      QCOMPARE(ui.warnings.size(), 1);
      QVERIFY(ui.warnings.front().contains("Authorization_RequestDenied"));
      QCOMPARE(wizard.vtSearch->topLevelItemCount(), 0);
      // Replaces the refusing route. The second wizard below needs these answers too, since its
      // sign-in is followed by the check for deleted objects.
      BaseRoutes();
      NoDeletedObjects();
      // "Clear" empties the box and the results.
      QTest::mouseClick(wizard.btnClear, Qt::LeftButton);
      QVERIFY(wizard.edtSearch->text().isEmpty());
      QCOMPARE(wizard.vtSearch->topLevelItemCount(), 0);
    }
    {
      TfrmImportAzure again(console->client, SignInTo(script), nullptr, SettingsFile());
      again.show();
      SignInOnLogin(again);
      // The count is still 1 after two sign-ins, so the second one got by without a window.
      QCOMPARE(script.forms_made, 1);
    }
    // Ends the administrator's session before the next test logs in with the same account.
    console->client.ForceDisconnect();
  }

  // The import's rules as the server stores them.
  void SynchronisingImportsTheTickedObjectsWithTheirMemberships() {
    BaseRoutes();
    NoDeletedObjects();
    DirectoryRoutes();
    auto console = LogIn();
    test::SignInScript script = CodeScript(*peer_);
    // Attached before the wizard exists, so it sees what the whole run sends.
    test::RequestRecorder recorder(console->client);
    TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
    wizard.show();
    SignInOnLogin(wizard);
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    wizard.RefreshButtons();
    QVERIFY(!wizard.NextButton()->isEnabled());  // nothing ticked, nothing deleted
    // The ticking order differs from both the tree's order and the expected rows. The tree has
    // ann, ben, cid, dan; Sales brings in ben and ann, which leaves cid and dan. The rows
    // therefore read Sales, ben, ann, cid, dan, however the boxes were ticked.
    for (const QString name : {"Sales", "ben", "cid", "dan", "ann"}) {
      Row(wizard.vtSearch, name)->setCheckState(0, Qt::Checked);
    }
    wizard.RefreshButtons();
    // With no deleted objects to decide on, the step from Search starts the run directly, and the
    // button says so.
    QCOMPARE(wizard.NextButton()->text(), QString("Synchronize"));
    QVERIFY(wizard.NextButton()->isEnabled());
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsProgress));
    QCOMPARE(wizard.CloseButton()->text(), QString("OK"));
    // Sales with its members, then the ticked users not handled yet, in the tree's order.
    QCOMPARE(Names(wizard.vtImport), QStringList({"Sales", "ben", "ann", "cid", "dan"}));
    QCOMPARE(Row(wizard.vtImport, "Sales")->text(4), QString("Successfully added."));
    QCOMPARE(Row(wizard.vtImport, "ben")->text(4), QString("Successfully added."));
    QCOMPARE(Row(wizard.vtImport, "ann")->text(4), QString("Successfully updated."));
    // cid and dan are both disabled in Azure. cid has no account on the server and is skipped; dan
    // has one, which is updated so that it becomes disabled as well.
    QCOMPARE(Row(wizard.vtImport, "cid")->text(4), QString("Skipped disabled account."));
    QCOMPARE(Row(wizard.vtImport, "dan")->text(4), QString("Successfully updated."));
    const auto adds = recorder.Of(kRequestAddUser);
    QCOMPARE(adds.size(), std::size_t(1));  // ben: ticked and a member of Sales, sent once
    QCOMPARE(adds.front().text, std::string("ben@contoso.example"));
    QCOMPARE(recorder.Of(kRequestAddGroup).size(), std::size_t(1));
    QCOMPARE(recorder.Of(kRequestModifyUser).size(), std::size_t(2));  // ann and dan

    // What the server holds, as another administrator's session reads it.
    auto reader = LogIn("wendy", "wendy-secret");
    // The objects looked up below belong to this state, so their pointers are good as long as the
    // reader is alive.
    const ConsoleState& saved = reader->state;
    const TKVLGroupObject* sales = saved.Groups.FindByAzureId(kAzSales);
    QVERIFY(sales != nullptr);
    QCOMPARE(sales->Name(), std::string("Sales"));
    QCOMPARE(sales->AuthMode(), kAuthModeAzure);
    QCOMPARE(sales->TenantId(), std::string(kAzTenant));
    QCOMPARE(sales->Description(), std::string("All Sales"));
    const TKVLUserObject* ben = saved.Users.FindByAzureId(kAzBen);
    QVERIFY(ben != nullptr);
    QCOMPARE(ben->Name(), std::string("ben@contoso.example"));
    // Tests the Azure bit instead of the whole value, because a user's mode may hold further bits.
    // The group above is compared with the exact mode.
    QVERIFY((ben->AuthMode() & kAuthModeAzure) != 0);
    QVERIFY(ben->CannotChangePass);
    QCOMPARE(ben->AzureUPN, std::string("ben@contoso.example"));
    QCOMPARE(ben->Department(), std::string("Sales"));
    QVERIFY(ben->MemberOfGroups.Contains(sales->ID()));
    const TKVLUserObject* ann = saved.Users.FindByAzureId(kAzAnn);
    QVERIFY(ann != nullptr);
    // The seeded name was "ann-old"; the update replaced it with the principal name.
    QCOMPARE(ann->Name(), std::string("ann@contoso.example"));
    const TKVLGroupObject* local = saved.Groups.FindByName("local-team");
    const TKVLGroupObject* old = saved.Groups.FindByAzureId(kAzOld);
    QVERIFY(local != nullptr && old != nullptr);
    QVERIFY(ann->MemberOfGroups.Contains(local->ID()));  // not an Azure group: kept
    QVERIFY(!ann->MemberOfGroups.Contains(old->ID()));   // left in Azure: removed
    QVERIFY(ann->MemberOfGroups.Contains(sales->ID()));
    // A skipped account leaves no trace on the server.
    QCOMPARE(saved.Users.FindByAzureId(kAzCid), nullptr);
    const TKVLUserObject* dan = saved.Users.FindByAzureId(kAzDan);
    QVERIFY(dan != nullptr && dan->Disabled());
    // dan was seeded without memberships, and Old was not ticked in this run. Its group already
    // exists on the server, so the membership Graph reports can be stored.
    QVERIFY(dan->MemberOfGroups.Contains(old->ID()));
    reader->client.ForceDisconnect();

    // Once more with Sales alone: the unchanged group sends nothing and reads as updated.
    wizard.RefreshButtons();
    QTest::mouseClick(wizard.BackButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsSearch));
    // Going back keeps the rows of the search and their ticks, so they have to be cleared before
    // Sales is ticked alone.
    wizard.CheckAll(Qt::Unchecked);
    Row(wizard.vtSearch, "Sales")->setCheckState(0, Qt::Checked);
    // Drops the requests of the first run; the two checks for empty lists below would otherwise
    // find the earlier additions.
    recorder.Clear();
    wizard.RefreshButtons();
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(Row(wizard.vtImport, "Sales")->text(4), QString("Successfully updated."));
    QVERIFY(recorder.Of(kRequestModifyGroup).empty());
    QVERIFY(recorder.Of(kRequestAddGroup).empty());
    console->client.ForceDisconnect();
  }

  // Deleted objects over two pages start as Delete (ADSyncAction 2), groups first; each action
  // reaches the server, a group's deletion as its ID alone.
  void DeletedObjectsAreListedAndTheirActionsReachTheServer() {
    BaseRoutes();
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200,
                     std::string("{\"value\":[{\"id\":\"") + kAzGoneGroup + "\"}]}"});
    // The id is sent in capitals ("F0000000-..." for "f0000000-..."), so finding gone-2 shows that
    // ids are compared without regard to case. It also stands on the second page, which shows that
    // the next link is followed.
    peer_->AddRoute({"GET", "/v1.0/deleted-users-2", 200,
                     std::string("{\"value\":[{\"id\":\"") + QString(kAzGoneUser2).toUpper().toStdString() + "\"}]}"});
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200,
                     std::string("{\"value\":[{\"id\":\"") + kAzGoneUser1 +
                         "\"}],\"@odata.nextLink\":\"{base}/v1.0/deleted-users-2\"}"});
    auto console = LogIn();
    test::SignInScript script = CodeScript(*peer_);
    test::RequestRecorder recorder(console->client);
    TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
    wizard.show();
    SignInOnLogin(wizard);
    QCOMPARE(Names(wizard.lvUsers), QStringList({"gone-group", "gone-1", "gone-2"}));
    for (int i = 0; i < wizard.lvUsers->topLevelItemCount(); ++i) {
      QCOMPARE(wizard.lvUsers->topLevelItem(i)->text(4), QString("Delete"));
    }
    wizard.RefreshButtons();
    // With deleted objects found, the button leads to the page for their actions first. The text
    // changes to "Synchronize" on that page.
    QCOMPARE(wizard.NextButton()->text(), QString("Next >"));
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsNotFound));
    // The action buttons work on selected rows, so they are disabled until one is selected.
    QVERIFY(!wizard.btnDisable->isEnabled());
    Row(wizard.lvUsers, "gone-2")->setSelected(true);
    QVERIFY(wizard.btnDisable->isEnabled());
    QTest::mouseClick(wizard.btnDisable, Qt::LeftButton);
    QCOMPARE(Row(wizard.lvUsers, "gone-2")->text(4), QString("Disable"));
    // The ids are copied as strings before the run, because the objects they come from are about
    // to be deleted.
    const std::string group_id = console->state.Groups.FindByAzureId(kAzGoneGroup)->ID();
    const std::string user_id = console->state.Users.FindByAzureId(kAzGoneUser1)->ID();
    wizard.RefreshButtons();
    QCOMPARE(wizard.NextButton()->text(), QString("Synchronize"));
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsProgress));
    const auto group_deletes = recorder.Of(kRequestDeleteGroup);
    QCOMPARE(group_deletes.size(), std::size_t(1));
    QCOMPARE(group_deletes.front().text, group_id);
    QVERIFY(group_deletes.front().data.empty());
    const auto user_deletes = recorder.Of(kRequestDeleteUser);
    // One deletion, not two: gone-2 was switched to Disable, so gone-1 is the only user deleted.
    QCOMPARE(user_deletes.size(), std::size_t(1));
    QCOMPARE(user_deletes.front().text, user_id);
    QCOMPARE(Row(wizard.vtImport, "gone-group")->text(4), QString("Group deleted."));
    QCOMPARE(Row(wizard.vtImport, "gone-2")->text(4), QString("User disabled."));
    // The list is emptied once its actions are carried out, so the same objects are not offered
    // again.
    QCOMPARE(wizard.lvUsers->topLevelItemCount(), 0);

    auto reader = LogIn("wendy", "wendy-secret");
    QCOMPARE(reader->state.Groups.FindByAzureId(kAzGoneGroup), nullptr);
    QCOMPARE(reader->state.Users.FindByAzureId(kAzGoneUser1), nullptr);
    const TKVLUserObject* kept = reader->state.Users.FindByAzureId(kAzGoneUser2);
    QVERIFY(kept != nullptr && kept->Disabled());
    reader->client.ForceDisconnect();
    console->client.ForceDisconnect();
  }

  // A failed membership query writes its row, ends the run on Progress and adds nothing.
  void AFailingMembershipQueryEndsTheRun() {
    BaseRoutes();
    NoDeletedObjects();
    peer_->AddRoute({"GET",
                     "/v1.0/users?",
                     200,
                     "{\"value\":[" + AzUserJson(kAzEve, "eve@contoso.example") + "," +
                         AzUserJson(kAzBen, "ben@contoso.example") + "]}",
                     "",
                     {},
                     "",
                     true});
    // An empty body leaves no error text from Graph, so the message falls back on the HTTP status,
    // which the check for "Service Unavailable" relies on.
    peer_->AddRoute({"POST", AzMemberOf(kAzEve), 503, ""});
    peer_->AddRoute({"POST", AzMemberOf(kAzBen), 200, "{\"value\":[]}"});
    auto console = LogIn();
    test::SignInScript script = CodeScript(*peer_);
    test::UiRecorder ui;
    test::RequestRecorder recorder(console->client);
    TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
    wizard.show();
    SignInOnLogin(wizard);
    // There is no route for groups in this test, so the search must ask for users alone.
    wizard.chkGroups->setChecked(false);
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    wizard.CheckAll(Qt::Checked);
    wizard.RefreshButtons();
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsProgress));
    // The tree sorts ben before eve although the peer lists eve first. ben is therefore handled
    // first and gets his row before eve's query fails and ends the run.
    QCOMPARE(Names(wizard.vtImport), QStringList({"ben", "eve"}));
    QCOMPARE(Row(wizard.vtImport, "eve")->text(4), ui.warnings.value(0));
    QVERIFY(ui.warnings.value(0).contains("Service Unavailable"));
    QCOMPARE(console->state.Users.FindByAzureId(kAzEve), nullptr);
    // ben's query succeeded, but an earlier test already imported him, so he is no addition. eve
    // would be one, but her query fails before anything about her is sent.
    QVERIFY(recorder.Of(kRequestAddUser).empty());
    console->client.ForceDisconnect();
  }

  // The wait window's Cancel during a run: the run ends at the next check between objects,
  // without a message, on Progress with the rows done so far.
  void TheWaitWindowsCancelEndsTheRunBetweenObjects() {
    BaseRoutes();
    NoDeletedObjects();
    DirectoryRoutes();
    auto console = LogIn();
    test::SignInScript script = CodeScript(*peer_);
    test::UiRecorder ui;
    TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
    wizard.show();
    SignInOnLogin(wizard);
    wizard.chkGroups->setChecked(false);
    QTest::mouseClick(wizard.btnSearch, Qt::LeftButton);
    for (const QString name : {"ann", "ben", "dan"}) Row(wizard.vtSearch, name)->setCheckState(0, Qt::Checked);
    int saves = 0;
    // The hook runs while ann's change is being sent. Raising the flag there lets her save finish,
    // and the check before the next object then ends the run, so ben and dan get no row.
    console->client.OnPacketSent = [&saves](const TCSDataPacket& packet) {
      if (packet.dwRequestType != kRequestModifyUser) return;
      ++saves;
      g_ProgressCancelled = true;  // the administrator presses Cancel while ann is saved
    };
    wizard.RefreshButtons();
    QTest::mouseClick(wizard.NextButton(), Qt::LeftButton);
    // The hook refers to the local counter, so it is removed before the client sends anything
    // else.
    console->client.OnPacketSent = nullptr;
    QCOMPARE(saves, 1);
    QCOMPARE(Names(wizard.vtImport), QStringList({"ann"}));
    QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsProgress));
    QVERIFY(ui.warnings.isEmpty());
    QVERIFY(!g_ProgressCancelled.load());  // the wait window is gone, its flag cleared
    console->client.ForceDisconnect();
  }

  // Cancel between objects: what was sent stays, nothing after it is sent.
  void CancelStopsBetweenObjects() {
    // Drives AzureImport without the wizard, so the cancel check can be a simple counter and the
    // moment of the abort is exact.
    BaseRoutes();
    for (const char* id : {kAzBen, kAzEve}) peer_->AddRoute({"POST", AzMemberOf(id), 200, "{\"value\":[]}"});
    auto console = LogIn();
    test::RequestRecorder recorder(console->client);
    GraphEndpoints endpoints{peer_->Root() + "/id", peer_->Root(), peer_->CaFile().string()};
    GraphHttpConnector connector(endpoints);
    // No sign-in takes place here, so the token is set by hand.
    connector.access_token = "at-2";
    int checks = 0;
    // The first check already answers yes (1 >= 1). Since eve is still added, the check does not
    // come before the first save, and the abort falls between eve and ben.
    AzureImport import(console->client, connector, kAzTenant, [&checks] { return ++checks >= 1; });
    TAzureUser eve;
    eve.FId = kAzEve;
    eve.FUserPrincipalName = "eve@contoso.example";
    TAzureUser ben;
    ben.FId = kAzBen;
    ben.FUserPrincipalName = "ben@contoso.example";
    bool aborted = false;
    try {
      import.ImportUser(eve);
      import.ImportUser(ben);
    } catch (const EAbort&) {
      aborted = true;
    }
    QVERIFY(aborted);
    // eve's row is kept although the run ended in an exception, so the caller can still show what
    // was done.
    QCOMPARE(import.Rows().size(), std::size_t(1));
    QCOMPARE(recorder.Of(kRequestAddUser).size(), std::size_t(1));
    auto reader = LogIn("wendy", "wendy-secret");
    QVERIFY(reader->state.Users.FindByAzureId(kAzEve) != nullptr);
    reader->client.ForceDisconnect();
    console->client.ForceDisconnect();
  }

  // "&New..." with a cancelled sign-in: "common" stays on Login until the wizard closes.
  void ANewTenantWithACancelledSignInIsGoneAtClose() {
    BaseRoutes();
    NoDeletedObjects();
    DirectoryRoutes();
    auto console = LogIn();
    test::SignInScript cancelled;  // no step: the window closed
    {
      TfrmImportAzure wizard(console->client, SignInTo(cancelled), nullptr, SettingsFile());
      wizard.show();
      QTest::mouseClick(wizard.btnNew, Qt::LeftButton);
      QCOMPARE(cancelled.forms_made, 1);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsLogin));
      const TAzureTenant* common = console->state.AzureTenants.FindByTenantId("common");
      // The record for the new tenant is added before the sign-in, under the application id from
      // the settings, and a cancelled window does not take it back at once.
      QVERIFY(common != nullptr);
      QCOMPARE(common->ClientId, std::string("console-app"));
      // The label is the display name followed by the id in brackets. The organisation's name is
      // not known yet, so the text starts with the space.
      QVERIFY(wizard.cbTenants->findText(" (common)", Qt::MatchEndsWith) >= 0);
    }
    // Checked after the inner scope, because the wizard removes the record when it goes away.
    QCOMPARE(console->state.AzureTenants.FindByTenantId("common"), nullptr);
    QCOMPARE(int(console->state.AzureTenants.Count()), 1);
    console->client.ForceDisconnect();
  }

  // The main window's command opens the wizard with the console's sign-in settings.
  void TheMainWindowCommandOpensTheWizard() {
    BaseRoutes();
    NoDeletedObjects();
    {
      // The settings are written in a scope of their own, which ends before the main form opens
      // the same file.
      const RegistryIni ini(home_.filePath("user.ini"));
      ini.write("Settings", "AzureIdentityRoot", QString::fromStdString(peer_->Root() + "/id"));
      ini.write("Settings", "AzureGraphRoot", QString::fromStdString(peer_->Root()));
      ini.write("Settings", "AzureCAFile", QString::fromStdString(peer_->CaFile().string()));
      ini.write("Azure", "tenant_id", QString::fromLatin1(kAzTenant));
    }
    ConsoleState state;
    MainForm form(state, home_.filePath("user.ini"));
    test::SignInScript script = CodeScript(*peer_);
    // The scripted factory takes the place of the console's own sign-in window, which would wait
    // for a person.
    RegisterImportAzureDialog(form.Dialogs, test::ScriptedSignInForm::Factory(script));
    form.show();
    QString password = QString::fromStdString(std::string(Deployment().initial_admin_password));
    form.Session().ProcessLogin("127.0.0.1", QString::number(server_->Port()), "admin", password);
    // The command depends on the session, so the actions are refreshed after the log-in and before
    // the check.
    form.UpdateActions();
    QVERIFY(form.acImportAzure->isEnabled());
    test::ModalDriver driver;
    QString title;
    // Has to be set up before the command is triggered: trigger() does not return until the modal
    // wizard closes, and it is this callback that closes it.
    driver.OnNextModal([&](QWidget* widget) {
      auto* wizard = qobject_cast<TfrmImportAzure*>(widget);
      QVERIFY(wizard != nullptr);
      title = wizard->windowTitle();
      SignInOnLogin(*wizard);
      QTest::mouseClick(wizard->CloseButton(), Qt::LeftButton);
    });
    form.acImportAzure->trigger();
    // Shows that the callback ran. Without a wizard the checks inside it would be skipped
    // unnoticed.
    QVERIFY(driver.Done());
    QCOMPARE(title, QString("Azure AD Synchronization"));
    QCOMPARE(script.forms_made, 1);
    form.Session().ForceDisconnect();
  }

  // "&New..." reaching an organisation already listed: its one record takes the application id
  // the tokens were obtained with (the server's refresh below sends them under it). Without an
  // application id the button says so and signs in nowhere.
  void ANewSignInToAListedTenantStoresTheTokensApplication() {
    BaseRoutes();
    NoDeletedObjects();
    auto console = LogIn();
    const TAzureTenant* listed = console->state.AzureTenants.FindByTenantId(kAzTenant);
    QVERIFY(listed != nullptr);
    // The earlier tests signed in to this record without touching its application id, so it still
    // holds the seeded value.
    QCOMPARE(listed->ClientId, std::string("app-1"));
    {
      test::SignInScript unused = CodeScript(*peer_);
      AzureImportSignIn without_app = SignInTo(unused);
      without_app.client_id.clear();
      test::UiRecorder ui;
      TfrmImportAzure wizard(console->client, std::move(without_app), nullptr, SettingsFile());
      wizard.show();
      QTest::mouseClick(wizard.btnNew, Qt::LeftButton);
      QCOMPARE(ui.warnings.size(), 1);
      QVERIFY(ui.warnings.front().contains("\"AzureSignInClientId\""));
      QCOMPARE(unused.forms_made, 0);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsLogin));
      // The refusal comes before the "common" record is added, so there is nothing to clean up.
      QCOMPARE(console->state.AzureTenants.FindByTenantId("common"), nullptr);
    }
    test::SignInScript script = CodeScript(*peer_);
    test::RequestRecorder recorder(console->client);
    {
      TfrmImportAzure wizard(console->client, SignInTo(script), nullptr, SettingsFile());
      wizard.show();
      QTest::mouseClick(wizard.btnNew, Qt::LeftButton);
      QCOMPARE(script.forms_made, 1);
      QCOMPARE(wizard.CurrentPage(), int(TfrmImportAzure::tsSearch));
      QCOMPARE(wizard.cbTenants->currentText(), QString("Contoso (%1)").arg(kAzTenant));
    }
    bool got_tokens_as_console = false;
    // The log starts at this test's BaseRoutes, so a match comes from the sign-in made here. The
    // body's beginning shows that the code "c1" was exchanged under the console's application id.
    for (const auto& request : peer_->Requests()) {
      got_tokens_as_console = got_tokens_as_console || (request.path == "/id/common/oauth2/v2.0/token" &&
                                                        request.body.starts_with("client_id=console-app&code=c1&"));
    }
    QVERIFY(got_tokens_as_console);
    // The temporary "common" record has gone: once the peer names the organisation, the listed
    // record takes its place instead of a second one being added.
    QCOMPARE(int(console->state.AzureTenants.Count()), 1);
    QCOMPARE(console->state.AzureTenants.FindByTenantId(kAzTenant)->ClientId, std::string("console-app"));
    // A single save is expected, and it is addressed by the tenant's id.
    const auto saved = recorder.Of(kRequestModifyTenant);
    QCOMPARE(saved.size(), std::size_t(1));
    QCOMPARE(saved.front().text, std::string(kAzTenant));
    auto reader = LogIn("wendy", "wendy-secret");
    QCOMPARE(int(reader->state.AzureTenants.Count()), 1);
    const TAzureTenant* stored = reader->state.AzureTenants.FindByTenantId(kAzTenant);
    QVERIFY(stored != nullptr);
    QCOMPARE(stored->ClientId, std::string("console-app"));
    reader->client.ForceDisconnect();
    console->client.ForceDisconnect();
  }

  // Afterwards the server's own timed run signs in with the refresh token and the application id
  // the wizard stored, and keeps the imported objects.
  void TheServersTimedRunUsesTheStoredTokens() {
    // BaseRoutes is not used here, because its token route would accept any grant. The route below
    // asks for a body that starts with "console-app" and "rt-2", so a refresh with other values
    // gets no token.
    peer_->SetRoutes({});
    peer_->ClearRequests();
    peer_->AddRoute({"POST",
                     "/id/common/oauth2/v2.0/token",
                     200,
                     "{\"access_token\":\"at-3\",\"refresh_token\":\"rt-3\"}",
                     "",
                     {},
                     "client_id=console-app&refresh_token=rt-2&"});
    NoDeletedObjects();
    // The two Azure groups the server holds by now. Their member lists are empty, while each
    // user's own membership query below names Sales.
    for (const auto& [id, name] : {std::pair{kAzSales, "Sales"}, std::pair{kAzOld, "Old"}}) {
      peer_->AddRoute({"GET", std::string("/v1.0/groups/") + id + "?", 200, AzGroupJson(id, name), "", {}, "", true});
      peer_->AddRoute({"GET",
                       std::string("/v1.0/groups/") + id + "/members/microsoft.graph.user?",
                       200,
                       "{\"value\":[]}",
                       "",
                       {},
                       "",
                       true});
    }
    // These are the Azure users the earlier tests left on the server. eve was added by the cancel
    // test, and gone-2 was disabled, not deleted; gone-1 was deleted and needs no answer.
    for (const auto& [id, upn] : {std::pair{kAzAnn, "ann@contoso.example"}, std::pair{kAzBen, "ben@contoso.example"},
                                  std::pair{kAzDan, "dan@contoso.example"}, std::pair{kAzEve, "eve@contoso.example"},
                                  std::pair{kAzGoneUser2, "gone-2@contoso.example"}}) {
      peer_->AddRoute({"GET", std::string("/v1.0/users/") + id + "?", 200, AzUserJson(id, upn), "", {}, "", true});
      peer_->AddRoute({"POST", AzMemberOf(id), 200, std::string("{\"value\":[\"") + kAzSales + "\"]}"});
    }
    // The server has to be down while its settings file is rewritten; exit code 0 confirms an
    // orderly stop.
    QCOMPARE(server_->Stop(), 0);
    WriteServerIni(true);
    QVERIFY2(server_->Start(), server_->Output().c_str());
    // Looks for the closing message every 50 ms for up to 60 seconds. The steady clock keeps the
    // limit right if the system time changes meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server_->Output().find("Synchronization with Azure AD is complete.") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop also ends at the deadline, so the message is looked for once more, with the
    // server's output shown on a failure.
    QVERIFY2(server_->Output().find("Synchronization with Azure AD is complete.") != std::string::npos,
             server_->Output().c_str());
    bool refreshed = false;
    for (const auto& request : peer_->Requests()) {
      refreshed = refreshed || (request.path == "/id/common/oauth2/v2.0/token" &&
                                request.body.starts_with("client_id=console-app&refresh_token=rt-2&"));
    }
    QVERIFY(refreshed);
    // The refresh succeeded: the tenant's objects were read with the token it gave.
    bool read_with_new_token = false;
    for (const auto& request : peer_->Requests()) {
      // "at-3" is given out by this test's token route alone, so a request carrying it must come
      // after a successful refresh.
      read_with_new_token = read_with_new_token || request.Header("Authorization") == "Bearer at-3";
    }
    QVERIFY(read_with_new_token);
    auto reader = LogIn("wendy", "wendy-secret");
    // The objects are still there after the run, which would not hold if the timed run treated
    // them as deleted.
    QVERIFY(reader->state.Users.FindByAzureId(kAzBen) != nullptr);
    QVERIFY(reader->state.Users.FindByAzureId(kAzAnn) != nullptr);
    QVERIFY(reader->state.Groups.FindByAzureId(kAzSales) != nullptr);
    reader->client.ForceDisconnect();
  }
};

// The class with Q_OBJECT is defined in a source file, not a header, so its generated meta-object
// code has to be included at the end, after the full class definition.
KX_QTEST(ImportAzureWizardE2ETest);

}  // namespace kx

#include "import_azure_wizard_e2e_test.moc"
