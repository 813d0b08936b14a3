// The two timed directory synchronisations of the built kx_server: Active Directory against a
// real slapd over ldaps, Azure AD against the local stand-in of the identity platform and Microsoft
// Graph over HTTPS. Each section's FirstSyncDelay brings the first timed run to a second after each
// start; the test waits for the run's closing line in the event log, stops the server and reads
// the settings storage it saved.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/model_utils.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "platform/graph/graph_http_connector.h"
#include "tests/support/build_paths.h"
#include "tests/support/graph_peer.h"
#include "tests/support/login_users.h"
#include "tests/support/server_process.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The closing lines of a run, as the event log shows them.
constexpr const char* kADSyncCompleted = "Synchronizing with Active Directory completed.";
constexpr const char* kAzureSyncCompleted = "Synchronization with Azure AD is complete.";

// True once the server's output holds text; false when the server ended or the deadline passed.
bool WaitForOutput(const test::ServerProcess& server, const std::string& text, std::chrono::seconds limit = 60s) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // The whole output is searched on each pass, so a line written between two polls is still
    // found on the next one.
    if (server.Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The settings file of the home, with the [Settings] keys given added to the port of the server.
void WriteIni(test::ServerProcess& server, const std::string& settings, const std::string& sections) {
  // The extra keys directly follow IPv, still under the [Settings] header, so they need no header
  // of their own. Sections come last because each opens with its own header, and a [Settings] key
  // placed after them would belong to the wrong section.
  test::WriteFileBytes(server.Home() / "kxserver.ini", "[Settings]\r\nPortNumber=" + std::to_string(server.Port()) +
                                                           "\r\nIPv=1\r\n" + settings + sections);
}

// Reads back what the server saved, so it is called after Stop. A failed load is recorded with
// EXPECT_TRUE, since a fatal assertion cannot be used in a function that returns a value; the
// caller then still gets a storage object, and its own null checks stop the test.
std::unique_ptr<TKVLServerSettingsStorage> SavedSettings(const test::ServerProcess& server) {
  auto saved = std::make_unique<TKVLServerSettingsStorage>();
  EXPECT_TRUE(saved->LoadFromFile(server.Home() / "Data" / "kvl_srv.cfg"));
  return saved;
}

// ---- Active Directory ---------------------------------------------------------------------------

const std::string kNC = test::kSlapdSuffix;
// GUIDs are raw 16-byte strings. Those of alice, bob and carol differ in the last byte only, so a
// lookup that compared just a part of the GUID would mix them up.
const std::string kStaff = std::string(16, '\x11');
const std::string kAlice = std::string(15, '\x12') + '\x01';
const std::string kBob = std::string(15, '\x12') + '\x02';
const std::string kCarol = std::string(15, '\x12') + '\x03';
const std::string kGone = std::string(15, '\x13') + '\x01';

// The settings hold a GUID as this hex text, while the directory gets the same bytes through
// LdifGuid. Both sides must start from the same constant, or the server cannot match its object
// with the directory entry.
std::string Hex(const std::string& bytes) {
  return OctetStringToHex(std::span(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}
std::string Dn(const std::string& cn) { return "cn=" + cn + "," + kNC; }
// Same cn as in Dn, but below the deleted objects container. Moving a name from one to the other
// is how these tests show a deletion.
std::string DeletedDn(const std::string& cn) { return "cn=" + cn + "," + test::kSlapdDeletedObjects; }
// Builds one LDIF record. The double colon marks a base64 value, which raw GUID bytes need. The
// text in more must end with its own newline, so that the last newline here forms the empty line
// that separates records.
std::string Entry(const std::string& dn, const std::string& cn, const std::string& guid, const std::string& more) {
  return "dn: " + dn + "\ncn: " + cn + "\nobjectGUID:: " + test::LdifGuid(guid) + "\n" + more + "\n";
}
// The account control value decides whether the user counts as enabled: 512 is a normal account,
// and 514 is 512 + 2, where the bit of value 2 marks it as disabled. The memberOf line repeats
// from the user's side what the group's member lines say.
std::string DirectoryUser(const std::string& cn, const std::string& guid, int account_control) {
  return Entry(Dn(cn), cn, guid,
               "objectClass: user\nsAMAccountName: " + cn + "\nuserPrincipalName: " + cn +
                   "@corp.test\nmail: " + cn + "@corp.test\nuserAccountControl: " + std::to_string(account_control) +
                   "\nmemberOf: " + Dn("staff") + "\n");
}

// staff with alice and bob (enabled) and carol (disabled); gone only among the deleted objects.
std::string DirectoryData() {
  // Membership is written on both sides, as member in staff and as memberOf in each user, so a
  // change to one side has to be matched on the other if the data is to stay consistent. The entry
  // for gone has no account name, which leaves its GUID as the link to the seeded user.
  return Entry(Dn("staff"), "staff", kStaff,
               "objectClass: group\nsAMAccountName: staff\ndescription: All staff\nmember: " + Dn("alice") +
                   "\nmember: " + Dn("bob") + "\nmember: " + Dn("carol") + "\n") +
         DirectoryUser("alice", kAlice, 512) + DirectoryUser("bob", kBob, 512) + DirectoryUser("carol", kCarol, 514) +
         Entry(DeletedDn("gone"), "gone", kGone, "objectClass: user\n");
}

// Joins a slapd filled with DirectoryData to a server whose ini file points at it. The constructor
// writes only files; a test seeds the settings first and then starts the server, because the
// server reads both at its start.
class DirectorySyncE2E : public testing::Test {
protected:
  // The body runs after both members have been built, so the port of slapd and the home of the
  // server are already known here.
  DirectorySyncE2E() : slapd_(DirectoryData()) {
    const fs::path password = server_.Home() / "directory.pass";
    // The ini file names this file without a folder, and it lies in the server's home. Its mode is
    // then narrowed to reading and writing by the owner.
    test::WriteFileBytes(password, std::string(test::kSlapdBindPassword) + "\n");
    ::chmod(password.c_str(), 0600);
    // CAFile names the authority from slapd's own key material, which lets the server verify the
    // ldaps certificate it is shown.
    WriteIni(server_, "AutoSyncAD=1\r\nUseSSLforLDAP=1\r\n",
             "[Directory]\r\nServer=127.0.0.1:" + std::to_string(slapd_.LdapsPort()) + "\r\nBindUser=" +
                 test::kSlapdBindDN + "\r\nBindPasswordFile=directory.pass\r\nCAFile=" +
                 slapd_.Pki().ca_certificate.string() + "\r\nFirstSyncDelay=1\r\n");
  }

  // One start of the server that lasts until its first timed run has ended.
  void RunOnce() {
    ASSERT_TRUE(server_.Start()) << server_.Output();
    // Not fatal, so that a run without its closing line still reaches Stop below and leaves no
    // server running.
    EXPECT_TRUE(WaitForOutput(server_, kADSyncCompleted)) << server_.Output();
    // The tests read the settings file next, so the process must have ended, and cleanly, before
    // RunOnce returns.
    ASSERT_EQ(server_.Stop(), 0) << server_.Output();
    // Looked for after the stop, which covers output written during shutdown too.
    EXPECT_EQ(server_.Output().find("error: Error accessing Active Directory."), std::string::npos) << server_.Output();
  }

  // Declared before server_, so the directory is there first and is destroyed last; a server still
  // running at the end of a test never outlives its directory by this order.
  test::SlapdServer slapd_;
  test::ServerProcess server_{test::ServerProgram()};
};

// Two runs over one home. The first starts from the seeded objects and must add alice and bob,
// skip carol and remove gone. The second starts from what the first saved, so bob and alice are by
// then existing users whose changes in the directory must be followed.
TEST_F(DirectorySyncE2E, TheTimedRunAddsGroupMembersAndFollowsDisabledAndDeletedAccounts) {
  test::SeedSettingsFile(server_.Home(), [](TKVLServerSettingsStorage& s) {
    s.ADSyncAction = 2;  // objects deleted in the directory are deleted here
    auto staff = std::make_shared<TKVLGroupObject>();
    // Deliberately unlike the directory's name, staff. The group can therefore be matched only by
    // its identity, and the new name after the run proves that the entry was read.
    staff->SetName("staff-old");
    staff->SetAuthMode(kAuthModeDirectory);
    staff->AdsSync = true;
    staff->SetGUID(Hex(kStaff));
    staff->SetAdsPath("LDAP://" + Dn("staff"));
    s.Groups.Add(staff);
    auto gone = std::make_shared<TKVLUserObject>();
    gone->SetName("gone");
    gone->SetAuthMode(kAuthModeDirectory);
    gone->WinAuth = true;
    gone->AdsSync = true;
    // This GUID is also that of the entry among the deleted objects, while no entry stands at the
    // path set below. The user must be recognised as deleted, not merely as missing.
    gone->SetGUID(Hex(kGone));
    gone->SetAdsPath("LDAP://" + Dn("gone"));
    s.Users.Add(gone);
  });

  RunOnce();
  {
    const auto saved_file = SavedSettings(server_);
    const TKVLServerSettingsStorage& saved = *saved_file;
    // Looked up by GUID because the name is one of the things the run changes.
    const auto* staff = saved.Groups.FindByGUID(Hex(kStaff));
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->Name(), "staff");
    EXPECT_EQ(staff->Description(), "All staff");
    for (const auto* name : {"alice", "bob"}) {
      SCOPED_TRACE(name);
      const auto* user = saved.Users.FindByName(name);
      ASSERT_NE(user, nullptr) << "an enabled member joins";
      EXPECT_EQ(user->AuthMode(), kAuthModeDirectory);
      EXPECT_EQ(user->UPN, std::string(name) + "@corp.test");
      EXPECT_EQ(user->AdsPath(), "LDAP://" + Dn(name));
      // Membership is kept by the group's ID within the settings, not by its GUID or directory
      // path.
      EXPECT_TRUE(user->MemberOfGroups.Contains(staff->ID()));
      EXPECT_FALSE(user->Disabled());
    }
    // Carol is listed as a member of staff like the other two; only her account control of 514
    // keeps her out.
    EXPECT_EQ(saved.Users.FindByGUID(Hex(kCarol)), nullptr) << "a disabled member does not join";
    EXPECT_EQ(saved.Users.FindByName("gone"), nullptr) << "deleted in the directory, deleted here";
  }

  // bob is disabled in the directory; alice is deleted (her object moves to the deleted objects).
  slapd_.Modify("dn: " + Dn("bob") + "\nchangetype: modify\nreplace: userAccountControl\nuserAccountControl: 514\n\n" +
                "dn: " + Dn("staff") + "\nchangetype: modify\ndelete: member\nmember: " + Dn("alice") + "\n\n" +
                "dn: " + Dn("alice") + "\nchangetype: delete\n\n" + "dn: " + DeletedDn("alice") +
                "\nchangetype: add\ncn: alice\nobjectClass: user\nobjectGUID:: " + test::LdifGuid(kAlice) + "\n");
  // The changes above were made while the server was stopped, so this run sees them all at once.
  // Alice leaves the group, her entry is deleted, and a new one with the same GUID appears among
  // the deleted objects.
  RunOnce();
  const auto saved_file = SavedSettings(server_);
    const TKVLServerSettingsStorage& saved = *saved_file;
  const auto* bob = saved.Users.FindByName("bob");
  ASSERT_NE(bob, nullptr);
  // An existing user who becomes disabled is kept and marked, whereas carol, disabled from the
  // start, was never added.
  EXPECT_TRUE(bob->Disabled());
  // With ADSyncAction 2 the user is removed. The search by GUID would find her under another name
  // too.
  EXPECT_EQ(saved.Users.FindByGUID(Hex(kAlice)), nullptr);
  EXPECT_EQ(saved.Users.FindByGUID(Hex(kCarol)), nullptr);
}

TEST_F(DirectorySyncE2E, ARefusedBindEndsTheRunWithAnErrorAndChangesNothing) {
  // Replaces the password the constructor wrote. The ini file stays as it is, so the wrong
  // password is the only difference in the connection.
  test::WriteFileBytes(server_.Home() / "directory.pass", "not the password\n");
  test::SeedSettingsFile(server_.Home(), [](TKVLServerSettingsStorage& s) {
    auto staff = std::make_shared<TKVLGroupObject>();
    staff->SetName("staff-old");
    staff->SetAuthMode(kAuthModeDirectory);
    staff->SetGUID(Hex(kStaff));
    staff->SetAdsPath("LDAP://" + Dn("staff"));
    s.Groups.Add(staff);
  });
  // RunOnce does not fit here: it waits for the completion line and rejects the very error this
  // test expects.
  ASSERT_TRUE(server_.Start()) << server_.Output();
  EXPECT_TRUE(WaitForOutput(server_, "error: Error accessing Active Directory.")) << server_.Output();
  ASSERT_EQ(server_.Stop(), 0) << server_.Output();
  // Checked after the stop, when no further output can come: a refused run must not report itself
  // as completed.
  EXPECT_EQ(server_.Output().find(kADSyncCompleted), std::string::npos);
  // The password that was tried must not show up in the output, not even as part of the error.
  EXPECT_EQ(server_.Output().find("not the password"), std::string::npos);
  const auto saved_file = SavedSettings(server_);
    const TKVLServerSettingsStorage& saved = *saved_file;
  EXPECT_EQ(saved.Users.FindByName("alice"), nullptr);
  ASSERT_NE(saved.Groups.FindByGUID(Hex(kStaff)), nullptr);
  // The directory calls this group staff, so the old name shows that the run did not touch it.
  EXPECT_EQ(saved.Groups.FindByGUID(Hex(kStaff))->Name(), "staff-old");
}

// ---- Azure AD -----------------------------------------------------------------------------------

constexpr const char* kTenant = "10000000-0000-0000-0000-000000000001";
constexpr const char* kSales = "50000000-0000-0000-0000-000000000005";
// The first digit of each user's id is the first letter of the name, which makes requests and
// failures easier to read.
constexpr const char* kAnn = "a0000000-0000-0000-0000-000000000001";
constexpr const char* kBen = "b0000000-0000-0000-0000-000000000002";
constexpr const char* kCid = "c0000000-0000-0000-0000-000000000003";
constexpr const char* kDan = "d0000000-0000-0000-0000-000000000004";

class AzureSyncE2E : public testing::Test {
protected:
  static void SetUpTestSuite() {
    peer_ = new test::GraphPeer();
    peer_->Start();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  AzureSyncE2E() {
    // Clears what an earlier test left in the shared peer, before this test's server can send
    // anything.
    peer_->SetRoutes({});
    peer_->ClearRequests();
    // The identity root gets the extra /id, the Graph root does not. Token requests thus have
    // paths under /id/ and Graph reads under /v1.0/, which the check of the Authorization header
    // relies on.
    WriteIni(server_, "AutoSyncAzure=1\r\n",
             "[Azure]\r\nIdentityRoot=" + peer_->Root() + "/id\r\nGraphRoot=" + peer_->Root() +
                 "\r\nCAFile=" + peer_->CaFile().string() + "\r\nFirstSyncDelay=1\r\n");
  }

  static std::string Json(const std::string& id, bool enabled, const std::string& upn) {
    return R"({"id":")" + id + R"(","accountEnabled":)" + (enabled ? "true" : "false") +
           R"(,"userPrincipalName":")" + upn + R"(","displayName":")" + upn + R"("})";
  }
  // Answers both questions about one user: the fields, and the groups the user belongs to, which
  // is always sales here. The query is built from kGraphUserFields, so the route follows that
  // constant when the list of fields changes.
  static void UserRoutes(const std::string& id, const std::string& json) {
    peer_->AddRoute({"GET", "/v1.0/users/" + id + "?" + std::string(kGraphUserFields), 200, json});
    peer_->AddRoute(
        {"POST", "/v1.0/users/" + id + "/getMemberGroups", 200, std::string(R"({"value":[")") + kSales + R"("]})"});
  }

  static test::GraphPeer* peer_;
  test::ServerProcess server_{test::ServerProgram()};
};

test::GraphPeer* AzureSyncE2E::peer_ = nullptr;

TEST_F(AzureSyncE2E, TheTimedRunRotatesTokensAddsMembersAndFollowsDisabledAndDeletedUsers) {
  test::SeedSettingsFile(server_.Home(), [](TKVLServerSettingsStorage& s) {
    s.AzureSyncAction = 1;  // users deleted in the tenant are disabled here
    TAzureTenant& tenant = s.AzureTenants.Add();
    tenant.TenantId = kTenant;
    tenant.ClientId = "app-1";
    tenant.RefreshToken = "rt-1";
    auto sales = std::make_shared<TKVLGroupObject>();
    sales->SetName("sales-old");
    sales->SetAuthMode(kAuthModeAzure);
    sales->SetAzureId(kSales);
    sales->SetTenantId(kTenant);
    s.Groups.Add(sales);
    // Neither user is given a group here, so any membership found after the run was added by it.
    for (const auto& [name, id] : {std::pair{"ann", kAnn}, std::pair{"dan", kDan}}) {
      auto user = std::make_shared<TKVLUserObject>();
      user->SetName(name);
      user->SetAuthMode(kAuthModeAzure);
      user->SetAzureId(id);
      user->SetTenantId(kTenant);
      s.Users.Add(user);
    }
  });
  // Trades the seeded rt-1 for a new pair, and both new tokens must end up in the saved tenant.
  peer_->AddRoute({"POST", "/id/common/oauth2/v2.0/token", 200, R"({"access_token":"at-2","refresh_token":"rt-2"})",
                   "", {}, "refresh_token=rt-1&"});
  peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200, R"({"value":[]})"});
  // Dan appears only in this list and has no route of his own.
  peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200,
                   std::string(R"({"value":[{"id":")") + kDan + R"("}]})"});
  peer_->AddRoute({"GET", std::string("/v1.0/groups/") + kSales + "?" + std::string(kGraphGroupFields), 200,
                   std::string(R"({"id":")") + kSales + R"(","displayName":"Sales","description":"All sales"})"});
  peer_->AddRoute({"GET",
                   std::string("/v1.0/groups/") + kSales + "/members/microsoft.graph.user?" +
                       std::string(kGraphUserFields),
                   200,
                   R"({"value":[)" + Json(kBen, true, "ben@contoso.example") + "," +
                       Json(kCid, false, "cid@contoso.example") + "]}"});
  // ann is disabled in the tenant; ben is read again once he has joined.
  UserRoutes(kAnn, Json(kAnn, false, "ann@contoso.example"));
  UserRoutes(kBen, Json(kBen, true, "ben@contoso.example"));

  ASSERT_TRUE(server_.Start()) << server_.Output();
  EXPECT_TRUE(WaitForOutput(server_, kAzureSyncCompleted)) << server_.Output();
  ASSERT_EQ(server_.Stop(), 0) << server_.Output();
  EXPECT_EQ(server_.Output().find("rt-2"), std::string::npos) << "no token in the log";
  // The server has stopped, so its complete output is attached to each failure below.
  SCOPED_TRACE(server_.Output());

  const auto saved_file = SavedSettings(server_);
    const TKVLServerSettingsStorage& saved = *saved_file;
  const TAzureTenant* tenant = saved.AzureTenants.FindByTenantId(kTenant);
  ASSERT_NE(tenant, nullptr);
  // The new refresh token must replace rt-1 in the file, because the next run starts from the
  // saved one.
  EXPECT_EQ(tenant->RefreshToken, "rt-2");
  EXPECT_EQ(tenant->AccessToken, "at-2");
  const auto* sales = saved.Groups.FindByAzureId(kSales);
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Name(), "Sales");
  EXPECT_EQ(sales->Description(), "All sales");
  const auto* ben = saved.Users.FindByAzureId(kBen);
  ASSERT_NE(ben, nullptr) << "an enabled member joins";
  EXPECT_EQ(ben->Name(), "ben@contoso.example");
  EXPECT_EQ(ben->TenantId(), kTenant);
  EXPECT_TRUE(ben->MemberOfGroups.Contains(sales->ID()));
  EXPECT_EQ(saved.Users.FindByAzureId(kCid), nullptr) << "a disabled member does not join";
  const auto* ann = saved.Users.FindByAzureId(kAnn);
  ASSERT_NE(ann, nullptr);
  EXPECT_TRUE(ann->Disabled());
  // The seeded user had no principal name, so a disabled account still has its details brought up
  // to date.
  EXPECT_EQ(ann->AzureUPN, "ann@contoso.example");
  // Ann is missing from the member list of sales; her membership comes from her own
  // getMemberGroups answer.
  EXPECT_TRUE(ann->MemberOfGroups.Contains(sales->ID()));
  const auto* dan = saved.Users.FindByAzureId(kDan);
  ASSERT_NE(dan, nullptr) << "AzureSyncAction 1 keeps a deleted user";
  EXPECT_TRUE(dan->Disabled());
  // Every Graph read carried the new access token.
  for (const auto& request : peer_->Requests()) {
    // Leaves out the token request, whose path starts with /id/ and which is sent before at-2
    // exists.
    if (request.path.starts_with("/v1.0/")) {
      EXPECT_EQ(request.Header("Authorization"), "Bearer at-2") << request.path;
    }
  }
}

}  // namespace
}  // namespace kx
