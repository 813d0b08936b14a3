// The synchronisation with Azure AD driven through the real connector against the local stand-in
// of the identity platform and Graph.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graph/graph_http_connector.h"
#include "server/core/sync/azure_sync.h"
#include "tests/support/azure_sync_fixture.h"
#include "tests/support/graph_peer.h"

namespace kx {
namespace {

using test::GraphPeer;
using test::PeerRoute;

// Each test scripts the answers of a local peer, runs the synchronisation through a real
// GraphHttpConnector, then checks the stored objects, what the fixture recorded and the requests
// the peer received. One peer serves the whole suite, so its routes and request log are shared
// state that is cleared before each test. Tenants, objects and routes have to be in place before
// the run starts. A second run in the same test needs a token route for the refresh token the
// first run was given.
constexpr const char* kTenant1 = "10000000-0000-0000-0000-000000000001";
constexpr const char* kTenant2 = "20000000-0000-0000-0000-000000000002";
constexpr const char* kAnn = "a0000000-0000-0000-0000-000000000001";
constexpr const char* kBob = "b0000000-0000-0000-0000-000000000002";
constexpr const char* kCid = "c0000000-0000-0000-0000-000000000003";
constexpr const char* kSales = "50000000-0000-0000-0000-000000000005";
const std::string kUserFields(kGraphUserFields);
const std::string kGroupFields(kGraphGroupFields);

class AzureSyncGraphTest : public test::AzureSyncFixture {
protected:
  static void SetUpTestSuite() {
    peer_ = new GraphPeer();
    peer_->Start();
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  // gtest builds a new fixture for each test, so this drops the routes and requests the previous
  // test left on the shared peer. The lambda needs no capture because peer_ is static; it reads
  // the peer's addresses when a connector is made.
  AzureSyncGraphTest() {
    peer_->SetRoutes({});
    peer_->ClearRequests();
    make_connector_ = [] {
      GraphEndpoints endpoints;
      endpoints.IdentityRoot = peer_->Root() + "/id";
      endpoints.GraphRoot = peer_->Root();
      endpoints.CAFile = peer_->CaFile().string();
      return std::make_unique<GraphHttpConnector>(endpoints);
    };
  }

  // Two tenants post to the same token path, so the route is tied to the old token in the body.
  // The closing & ends the value: "refresh_token=rt-2&" does not occur in a body that carries
  // rt-2b.
  static void Refresh(const std::string& old_token, const std::string& answer) {
    peer_->AddRoute({"POST", "/id/common/oauth2/v2.0/token", 200, answer, "", {}, "refresh_token=" + old_token + "&"});
  }
  static void NothingDeleted() {
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200, R"({"value":[]})"});
    peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200, R"({"value":[]})"});
  }
  // groups is the text of a JSON array and goes into the answer as it stands, so ids need their
  // own quotes and brackets. The default "[]" makes the user a member of no group.
  static void User(const std::string& id, const std::string& json, const std::string& groups = "[]") {
    peer_->AddRoute({"GET", "/v1.0/users/" + id + "?" + kUserFields, 200, json});
    peer_->AddRoute({"POST", "/v1.0/users/" + id + "/getMemberGroups", 200, R"({"value":)" + groups + "}"});
  }
  // The path filter takes in both the common token endpoint and a tenant's own one. Tests read the
  // order of the bodies as the order in which tenants were handled.
  std::vector<std::string> TokenBodies() const {
    std::vector<std::string> bodies;
    for (const auto& r : peer_->Requests()) {
      if (r.path.find("/oauth2/") != std::string::npos) bodies.push_back(r.body);
    }
    return bodies;
  }

  static GraphPeer* peer_;
};

GraphPeer* AzureSyncGraphTest::peer_ = nullptr;

TEST_F(AzureSyncGraphTest, TenantsRunLastToFirstAndOtherTenantsObjectsStayUntouched) {
  AddTenant(kTenant1, "rt-1");
  AddTenant(kTenant2, "rt-2");
  Refresh("rt-1", R"({"access_token":"at-1b","refresh_token":"rt-1b"})");
  Refresh("rt-2", R"({"access_token":"at-2b","refresh_token":"rt-2b"})");
  NothingDeleted();
  // The stranger's tenant is not among the two added above, so no run may ask for it or change it.
  auto stranger = AddAzureUser("stranger", kCid, "99999999-0000-0000-0000-000000000009");
  stranger->FullName = "kept";

  sync_->SynchronizeAzure();

  const auto bodies = TokenBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_NE(bodies[0].find("refresh_token=rt-2&"), std::string::npos);
  EXPECT_NE(bodies[1].find("refresh_token=rt-1&"), std::string::npos);
  EXPECT_NE(bodies[0].find("&scope=Directory.Read.All%20offline_access%20User.Read"), std::string::npos);
  // Unchanged fields alone would not show that the stranger was left out; this also proves that no
  // request path named its id.
  for (const auto& r : peer_->Requests()) EXPECT_EQ(r.path.find(kCid), std::string::npos) << r.path;
  EXPECT_EQ(stranger->FullName, "kept");
  EXPECT_EQ(Logged(Text("IDS_277")).size(), 1u);
  EXPECT_TRUE(Logged(Text("IDS_278")).empty());
}

TEST_F(AzureSyncGraphTest, AttributesMembershipsAndNewMembersFollowTheDirectory) {
  AddTenant(kTenant2, "rt-2");
  Refresh("rt-2", R"({"access_token":"at-2b","refresh_token":"rt-2b"})");
  NothingDeleted();
  auto sales = AddAzureGroup("old name", kSales, kTenant2);
  auto ann = AddAzureUser("ann-old", kAnn, kTenant2);
  peer_->AddRoute({"GET", std::string("/v1.0/groups/") + kSales + "?" + kGroupFields, 200,
                   std::string(R"({"id":")") + kSales + R"(","displayName":"Sales","description":"All sales"})"});
  // The member list brings two users unknown to the storage, Bob enabled and Cid disabled. Ann is
  // not in it: her membership comes from her own getMemberGroups answer.
  peer_->AddRoute({"GET", std::string("/v1.0/groups/") + kSales + "/members/microsoft.graph.user?" + kUserFields, 200,
                   std::string(R"({"value":[{"id":")") + kBob +
                       R"(","accountEnabled":true,"userPrincipalName":"bob@contoso.example","displayName":"Bob B"},)" +
                       R"({"id":")" + kCid + R"(","accountEnabled":false,"userPrincipalName":"cid@contoso.example"}]})"});
  // Ann has both an on-premises name and a UPN; the expectations below want the former as her name
  // and the latter in AzureUPN.
  const std::string ann_json = std::string(R"({"id":")") + kAnn +
                               R"(","accountEnabled":false,"onPremisesSamAccountName":"ann","userPrincipalName":)"
                               R"("ann@contoso.example","displayName":"Ann A","mail":"ann@contoso.example",)"
                               R"("mobilePhone":"+49 1","department":"Sales","userType":"Member"})";
  User(kAnn, ann_json, std::string(R"([")") + kSales + R"("])");
  User(kBob, std::string(R"({"id":")") + kBob + R"(","accountEnabled":true,"userPrincipalName":"bob@contoso.example"})",
       std::string(R"([")") + kSales + R"("])");

  sync_->SynchronizeAzure();

  EXPECT_EQ(sales->Name(), "Sales");
  EXPECT_EQ(sales->Description(), "All sales");
  EXPECT_EQ(ann->Name(), "ann");
  EXPECT_TRUE(ann->Disabled());
  EXPECT_EQ(ann->FullName, "Ann A");
  EXPECT_EQ(ann->EMail, "ann@contoso.example");
  EXPECT_EQ(ann->TelephoneMobile, "+49 1");
  EXPECT_EQ(ann->AzureUPN, "ann@contoso.example");
  EXPECT_EQ(ann->AzureType, "Member");
  EXPECT_TRUE(ann->MemberOfGroups.IndexOf(sales->ID()) >= 0);
  // The enabled member without an on-premises name joins under its UPN; the disabled one does not.
  const TKVLUserObject* bob = Storage().Users.FindByAzureId(kBob);
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->Name(), "bob@contoso.example");
  EXPECT_EQ(bob->AuthMode(), kAuthModeAzure);
  EXPECT_EQ(bob->TenantId(), kTenant2);
  EXPECT_TRUE(bob->CannotChangePass);
  EXPECT_TRUE(bob->MemberOfGroups.IndexOf(sales->ID()) >= 0);
  EXPECT_EQ(Storage().Users.FindByAzureId(kCid), nullptr);
  // Only Bob gets a database: Ann was there before the run, and Cid was not taken in.
  EXPECT_EQ(created_dbs_, std::vector<std::string>{"bob@contoso.example"});
  EXPECT_EQ(Events(kEventADObjectAdded), 1u);

  // Enabled again in the directory: enabled here at the next run.
  peer_->SetRoutes({});
  // The second run must present rt-2b, the token the first answer handed out, so this route also
  // depends on the first run having kept it.
  Refresh("rt-2b", R"({"access_token":"at-2c","refresh_token":"rt-2c"})");
  NothingDeleted();
  std::string enabled = ann_json;
  // accountEnabled holds the only "false" in Ann's JSON, so replacing the first match, five
  // characters long, changes nothing else.
  enabled.replace(enabled.find("false"), 5, "true");
  User(kAnn, enabled);
  sync_->SynchronizeAzure();
  EXPECT_FALSE(ann->Disabled());
  // No longer in the group in the directory: no longer in it here.
  EXPECT_LT(ann->MemberOfGroups.IndexOf(sales->ID()), 0);
}

TEST_F(AzureSyncGraphTest, DeletedUserWithActionDeleteLosesItsDatabaseAndSessions) {
  AddTenant(kTenant2, "rt-2");
  Storage().AzureSyncAction = 2;
  Refresh("rt-2", R"({"access_token":"at-2b","refresh_token":"rt-2b"})");
  peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.group?", 200, R"({"value":[]})"});
  // Ann is listed as deleted, so NothingDeleted, which answers with an empty user list, cannot be
  // used here.
  peer_->AddRoute({"GET", "/v1.0//directory/deletedItems/microsoft.graph.user?", 200,
                   std::string(R"({"value":[{"id":")") + kAnn + R"("}]})"});
  auto ann = AddAzureUser("ann", kAnn, kTenant2);

  sync_->SynchronizeAzure();

  // ann still holds the object after the storage has let it go, so its address can be looked up; a
  // negative index means it is gone.
  EXPECT_LT(Storage().Users.IndexOf(ann.get()), 0);
  EXPECT_EQ(deleted_dbs_, std::vector<std::string>{"ann"});
  EXPECT_EQ(closed_sessions_, std::vector<std::string>{"ann"});
  EXPECT_EQ(Events(kEventADObjectDeleted), 1u);
}

TEST_F(AzureSyncGraphTest, RotatedTokensAreStoredAndSurviveARestart) {
  AddTenant(kTenant2, "rt-2");
  Refresh("rt-2", R"({"access_token":"at-2b","refresh_token":"rt-2b"})");
  NothingDeleted();
  sync_->SynchronizeAzure();
  ASSERT_TRUE(stores_->Modified());
  stores_->SaveInfo();

  OpenStores();
  // The tenant is looked up only after the stores are reopened, so the values checked come from
  // what SaveInfo wrote and not from the objects of the run.
  const TAzureTenant* tenant = Storage().AzureTenants.FindByTenantId(kTenant2);
  ASSERT_NE(tenant, nullptr);
  EXPECT_EQ(tenant->RefreshToken, "rt-2b");
  EXPECT_EQ(tenant->AccessToken, "at-2b");
  EXPECT_GT(tenant->LastAccessed, 1.0);
}

TEST_F(AzureSyncGraphTest, AFailedRefreshIsLoggedAndTheSecretOnlyTenantUsesClientCredentials) {
  // This tenant has a secret but no refresh token, which leads it to the token endpoint under its
  // own id instead of the common one.
  AddTenant(kTenant1, "", "s3cret");
  AddTenant(kTenant2, "rt-bad");
  // This route names no token, so it answers the refresh of kTenant2 whatever the body holds.
  peer_->AddRoute({"POST", "/id/common/oauth2/v2.0/token", 400,
                   R"({"error":"invalid_grant","error_description":"AADSTS70008: The refresh token has expired."})"});
  peer_->AddRoute({"POST", std::string("/id/") + kTenant1 + "/oauth2/v2.0/token", 200, R"({"access_token":"app-at"})"});
  NothingDeleted();

  sync_->SynchronizeAzure();

  const auto errors = Logged(Text("IDS_278"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].message.find(kTenant2), std::string::npos);
  EXPECT_NE(errors[0].message.find("AADSTS70008: The refresh token has expired."), std::string::npos);
  EXPECT_EQ(errors[0].message.find("rt-bad"), std::string::npos);
  const auto bodies = TokenBodies();
  // Tenants run last to first: body 0 is the failed refresh of kTenant2 and body 1 the request of
  // kTenant1, which shows that one tenant's failure does not end the run.
  ASSERT_EQ(bodies.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks how the body begins and
  // leaves the scope's value open.
  EXPECT_EQ(bodies[1].rfind("client_id=app-1&client_secret=s3cret&grant_type=client_credentials&scope=", 0), 0u);
  const TAzureTenant* tenant = Storage().AzureTenants.FindByTenantId(kTenant1);
  EXPECT_EQ(tenant->AccessToken, "app-at");
  bool read_with_app_token = false;
  for (const auto& r : peer_->Requests()) {
    // Storing the token is not enough: at least one deletedItems request must have carried it as
    // its bearer token.
    read_with_app_token |= r.path.find("deletedItems") != std::string::npos && r.Header("Authorization") == "Bearer app-at";
  }
  EXPECT_TRUE(read_with_app_token);
}

TEST_F(AzureSyncGraphTest, SynchronisingAnObjectOfAnotherTenantRaises) {
  const TAzureTenant& tenant = AddTenant(kTenant2, "rt-2");
  Refresh("rt-2", R"({"access_token":"at-2b","refresh_token":"rt-2b"})");
  auto other = AddAzureUser("other", kAnn, kTenant1);
  auto other_group = AddAzureGroup("other group", kSales, kTenant1);
  sync_->WithConnector([&](TKXGraphConnector& connector) {
    // The token is fetched first, so that a failed sign-in is not mistaken for the refusal tested
    // below. A failing ASSERT here leaves only the lambda, not the test.
    ASSERT_TRUE(sync_->RefreshTenantToken(connector, tenant));
    // The inner catch compares the message and throws again, because EXPECT_THROW has to see the
    // exception leave the statement.
    EXPECT_THROW(
        try { sync_->SyncUserObjectAzure(connector, other); } catch (const std::exception& e) {
          EXPECT_EQ(std::string(e.what()), Text("IDS_275"));
          throw;
        },
        std::exception);
    EXPECT_THROW(sync_->SyncGroupObjectAzure(connector, other_group), std::exception);
  });
}

}  // namespace
}  // namespace kx
