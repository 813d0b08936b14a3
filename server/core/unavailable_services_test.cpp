// The stand-ins of the services this build does not provide refuse the way their callers treat
// as a failed log-in or a failed directory read.

#include "server/core/unavailable_services.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/stream.h"

namespace kx {
namespace {

TEST(UnavailableServicesTest, IntegratedLogInFailsAsAWrongCredential) {
  const NeighbourServices services = UnavailableServices();
  ASSERT_TRUE(services.sspi);
  auto sspi = services.sspi();
  MemoryStream request(std::string_view("client-token"));
  sspi->SetClientContext(request);
  EXPECT_EQ(request.Remaining(), 0u) << "the client's token is taken off the request";
  MemoryStream answer;
  EXPECT_FALSE(sspi->GetServerContext(answer));
  EXPECT_EQ(answer.Size(), 0u);
  for (const std::string_view name : {"alice", "", " Administrator "}) EXPECT_FALSE(sspi->CheckUserName(name, "CORP"));
}

TEST(UnavailableServicesTest, NoAccountAcceptsAPassword) {
  const NeighbourServices services = UnavailableServices();
  ASSERT_TRUE(services.account_check);
  EXPECT_FALSE(services.account_check->checkWindowsAccount("CORP", "alice", "S3cret"));
  EXPECT_FALSE(services.account_check->checkWindowsAccount("", "", ""));
}

TEST(UnavailableServicesTest, EveryGraphOperationFailsSayingTheServiceIsNotAvailable) {
  const NeighbourServices services = UnavailableServices();
  ASSERT_TRUE(services.graph);
  auto graph = services.graph();
  graph->tenant_id = "tenant";
  graph->access_token = "token";
  graph->refresh_token = "refresh";
  TAzureGroup group;
  TAzureUser user;
  const std::pair<const char*, std::function<bool()>> operations[] = {
      {"TestToken", [&] { return graph->TestToken(); }},
      {"RefreshToken", [&] { return graph->RefreshToken(); }},
      {"GetDeletedGroups", [&] { return graph->GetDeletedGroups(); }},
      {"GetDeletedUsers", [&] { return graph->GetDeletedUsers(); }},
      {"GetGroup", [&] { return graph->GetGroup("gggg-1"); }},
      {"GetMemberUsers", [&] { return graph->GetMemberUsers(group); }},
      {"GetUser", [&] { return graph->GetUser("aaaa-1"); }},
      {"GetMemberGroups", [&] { return graph->GetMemberGroups(user); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    graph->LastError.clear();
    EXPECT_FALSE(operation());
    EXPECT_EQ(graph->LastError, kGraphUnavailable);
  }
  EXPECT_EQ(graph->access_token, "token") << "no token is touched";
  EXPECT_TRUE(graph->FMe.FId.empty());
}

}  // namespace
}  // namespace kx
