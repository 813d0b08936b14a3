// The fakes of the neighbouring services keep the contracts that the server core relies on.

#include <gtest/gtest.h>

#include "core/base/stream.h"
#include "tests/support/fake_graph_connector.h"
#include "tests/support/fake_rest_module.h"
#include "tests/support/fake_sspi_authenticator.h"
#include "tests/support/fake_windows_account_check.h"

namespace kx {
namespace {

// Builds the small tenant that the connector tests share. Ids are spelled in differing letter case
// between the records and the maps that refer to them, so a lookup that compares case exactly
// would miss entries.
FakeGraphDirectory Directory() {
  FakeGraphDirectory d;
  TAzureUser alice;
  alice.FId = "AAAA-1";
  alice.FUserPrincipalName = "alice@example.com";
  TAzureUser bob;
  bob.FId = "bbbb-2";
  d.users = {alice, bob};
  TAzureGroup sales;
  sales.FId = "GGGG-1";
  sales.FDisplayName = "Sales";
  d.groups = {sales};
  // Each pair is a group id and a user id. Both name the one group Sales, once as "gggg-1" and
  // once as "GGGG-1", so its two members are found only when case is ignored.
  d.members = {{"gggg-1", "aaaa-1"}, {"GGGG-1", "BBBB-2"}};
  TAzureGroup old;
  old.FId = "dead-1";
  d.deleted_groups = {old};
  d.access_tokens = {{"token-alice", "aaaa-1"}};
  // A refresh token leads to the access token it yields and the refresh token that replaces it:
  // "refresh-1" gives "token-alice" and "refresh-2".
  d.refresh_tokens = {{"refresh-1", {"token-alice", "refresh-2"}}};
  return d;
}

TEST(FakeGraphConnectorTest, TokensFollowTheConnectorContract) {
  const FakeGraphDirectory d = Directory();
  FakeGraphConnector graph(d);
  EXPECT_FALSE(graph.TestToken());  // empty token: false at once
  EXPECT_FALSE(graph.RefreshToken());
  // An unknown refresh token must fail and also leave a text in LastError.
  graph.refresh_token = "stale";
  EXPECT_FALSE(graph.RefreshToken());
  EXPECT_FALSE(graph.LastError.empty());
  graph.refresh_token = "refresh-1";
  ASSERT_TRUE(graph.RefreshToken());
  EXPECT_EQ(graph.access_token, "token-alice");
  EXPECT_EQ(graph.refresh_token, "refresh-2");
  // The token test also loads the signed-in user: "token-alice" maps to "aaaa-1", which is found
  // as the record "AAAA-1" and put in FMe.
  ASSERT_TRUE(graph.TestToken());
  EXPECT_EQ(graph.FMe.FUserPrincipalName, "alice@example.com");
}

TEST(FakeGraphConnectorTest, DirectoryReadsMatchIdsWithoutRegardToCase) {
  const FakeGraphDirectory d = Directory();
  FakeGraphConnector graph(d);
  // The group exists, so this failure comes from the access token alone.
  graph.access_token = "wrong";
  EXPECT_FALSE(graph.GetGroup("gggg-1"));
  graph.access_token = "token-alice";
  ASSERT_TRUE(graph.GetGroup("gggg-1"));
  EXPECT_EQ(graph.FGroup.FDisplayName, "Sales");
  // GetGroup gives the group without its members; GetMemberUsers has to be called on it to fill
  // them.
  EXPECT_TRUE(graph.FGroup.FMembers.Items.empty());
  ASSERT_TRUE(graph.GetMemberUsers(graph.FGroup));
  EXPECT_EQ(graph.FGroup.FMembers.Items.size(), 2u);
  EXPECT_NE(graph.FGroup.FMembers.FindByAzureId("BBBB-2"), nullptr);
  EXPECT_EQ(graph.FGroup.FMembers.FindByAzureId("cccc-3"), nullptr);
  // GetUser puts its result in FMe, which the next call takes as the user whose groups are wanted.
  ASSERT_TRUE(graph.GetUser("aaaa-1"));
  ASSERT_TRUE(graph.GetMemberGroups(graph.FMe));
  // The id comes back as the matching members entry spells it, "gggg-1", not as the group record
  // does, "GGGG-1".
  EXPECT_EQ(graph.FMe.FMemberGroups, std::vector<std::string>{"gggg-1"});
  ASSERT_TRUE(graph.GetDeletedGroups());
  EXPECT_NE(graph.FDeletedGroups.FindByAzureId("DEAD-1"), nullptr);
  EXPECT_FALSE(graph.GetUser("nobody"));
}

TEST(FakeSSPIAuthenticatorTest, OnlyTheScriptedTokenLogsIn) {
  const auto factory = MakeFakeSSPIFactory({"client-token", "server-token", "Alice", ""});
  auto sspi = factory();
  MemoryStream request(std::string_view("client-token"));
  sspi->SetClientContext(request);
  MemoryStream answer;
  ASSERT_TRUE(sspi->GetServerContext(answer));
  EXPECT_EQ(answer.ToString(), "server-token");
  // Spaces around the name and its letter case do not count: "  ALICE " matches the scripted
  // "Alice".
  EXPECT_TRUE(sspi->CheckUserName("  ALICE ", "corp.example"));
  EXPECT_FALSE(sspi->CheckUserName("bob", ""));

  // Each authenticator from the factory holds its own sign-in state, so the success of the first
  // one does not carry over.
  auto other = factory();
  EXPECT_FALSE(other->CheckUserName("alice", ""));  // nothing accepted yet
  MemoryStream bad(std::string_view("forged"));
  other->SetClientContext(bad);
  MemoryStream refused;
  EXPECT_FALSE(other->GetServerContext(refused));
  // A refused token leaves the authenticator without a user, so even the scripted name is
  // rejected.
  EXPECT_FALSE(other->CheckUserName("alice", ""));
}

TEST(FakeWindowsAccountCheckTest, NamesIgnoreCasePasswordsDoNot) {
  FakeWindowsAccountCheck check("CORP");
  check.AddAccount("corp", "Alice", "S3cret");
  EXPECT_TRUE(check.checkWindowsAccount("CORP", "alice", "S3cret"));
  EXPECT_TRUE(check.checkWindowsAccount("", "ALICE", "S3cret"));
  EXPECT_FALSE(check.checkWindowsAccount("corp", "alice", "s3cret"));
  EXPECT_FALSE(check.checkWindowsAccount("other", "alice", "S3cret"));
  // Refused checks are recorded as well: two accepted and two rejected calls make four.
  EXPECT_EQ(check.checked.size(), 4u);
}

TEST(FakeRestModuleTest, StartTakesThePortOfTheOptionsInForce) {
  ServerOptionsStore options;
  options.Update([](ServerOptions& o) { o.PortREST = 9443; });
  FakeRestModule rest(options);
  rest.StartServer();
  EXPECT_TRUE(rest.active);
  EXPECT_EQ(rest.port, 9443);
  rest.StopServer();
  EXPECT_FALSE(rest.active);
  rest.fail_certificate_update = true;
  // The call is recorded before the exception leaves, which is why it still appears in the list
  // below.
  EXPECT_THROW(rest.UpdateLocalCertificate(), Exception);
  EXPECT_EQ(rest.calls, (std::vector<std::string>{"StartServer", "StopServer", "UpdateLocalCertificate"}));
}

}  // namespace
}  // namespace kx
