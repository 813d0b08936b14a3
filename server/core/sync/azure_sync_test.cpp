/*
 * Checks tenant handling and whole Azure runs against a fake Graph directory. The fixture class
 * hands the synchronisation a factory for fake connectors, all backed by the same directory_, and
 * counts how often it is asked. Tests then add a tenant, run the synchronisation and read the
 * result from the stored tokens, the log and the group states.
 */
#include "server/core/sync/azure_sync.h"

#include <gtest/gtest.h>

#include "core/model/azure_tenant.h"

#include "tests/support/azure_sync_fixture.h"
#include "tests/support/fake_graph_connector.h"

namespace kx {
namespace {

constexpr const char* kTenant = "20000000-0000-0000-0000-000000000002";

class AzureSyncTest : public test::AzureSyncFixture {
protected:
  // The fake knows a single exchange, from rt-1 to at-2 and rt-2. A tenant added with rt-1
  // therefore gets through one run and holds rt-2 afterwards, for which no further exchange is set
  // up.
  AzureSyncTest() {
    directory_.refresh_tokens["rt-1"] = {"at-2", "rt-2"};
    directory_.access_tokens["at-2"] = "";
    make_connector_ = [this] {
      ++connectors_made_;
      return std::make_unique<FakeGraphConnector>(directory_);
    };
  }

  FakeGraphDirectory directory_;
  int connectors_made_ = 0;
};

TEST(TenantHelpers, TheConnectorTakesTheCredentialsOfTheTenantItIsGiven) {
  FakeGraphDirectory directory;
  FakeGraphConnector connector(directory);
  // Old values are put in first, so that the comparison proves they are replaced and not merely
  // filled where empty.
  connector.tenant_id = "previous tenant";
  connector.access_token = "previous token";
  TAzureTenant tenant;
  tenant.TenantId = "contoso.example";
  tenant.ClientId = "client 1";
  tenant.ClientSecret = "secret 1";
  tenant.AccessToken = "access 1";
  tenant.RefreshToken = "refresh 1";
  tenant.DisplayName = "Contoso";
  AssignAzureTenant(tenant, connector);
  EXPECT_EQ((std::vector<std::string>{connector.tenant_id, connector.client_id, connector.client_secret,
                                      connector.access_token, connector.refresh_token}),
            (std::vector<std::string>{"contoso.example", "client 1", "secret 1", "access 1", "refresh 1"}));
  // A second tenant replaces every credential, including empty ones.
  AssignAzureTenant(TAzureTenant(), connector);
  EXPECT_TRUE(connector.tenant_id.empty() && connector.client_secret.empty() && connector.refresh_token.empty());
}

TEST_F(AzureSyncTest, NothingRunsOnAMirror) {
  AddTenant(kTenant, "rt-1");
  options_.Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  sync_->SynchronizeAzure();
  // No connector, no log entry and an unchanged token together show that the run ended before its
  // first step.
  EXPECT_EQ(connectors_made_, 0);
  EXPECT_TRUE(events_.Entries().empty());
  EXPECT_EQ(Storage().AzureTenants.Items(0).RefreshToken, "rt-1");
}

TEST_F(AzureSyncTest, TheTimerRunsOnAWorkerWithOneConnectorForAllRuns) {
  AddTenant(kTenant, "rt-1");
  sync_->TimerAzureSyncTimer();
  sync_->WaitForWorker();
  EXPECT_FALSE(sync_->Running());
  EXPECT_EQ(Storage().AzureTenants.Items(0).RefreshToken, "rt-2");
  EXPECT_EQ(Logged(Text("IDS_276")).size(), 1u);
  EXPECT_EQ(Logged(Text("IDS_277")).size(), 1u);
  // The rotated token is gone from the fake: the next run logs the tenant and still completes.
  sync_->SynchronizeAzure();
  // Two runs and still one connector: the second run reuses the one made on first use.
  EXPECT_EQ(connectors_made_, 1);
  EXPECT_EQ(Logged(Text("IDS_278")).size(), 1u);
  EXPECT_EQ(Logged(Text("IDS_277")).size(), 2u);
}

TEST_F(AzureSyncTest, DeletedGroupFollowsAzureSyncAction) {
  const struct {
    int action;
    bool present;
    bool disabled;
  } cases[] = {{0, true, false}, {1, true, true}, {2, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The previous case left rt-2 in its tenant, so each case needs a new one with rt-1 or its
    // token request would fail before any group is looked at.
    Storage().AzureTenants.Clear();
    AddTenant(kTenant, "rt-1");
    TAzureGroup gone;
    gone.FId = "50000000-0000-0000-0000-000000000005";
    directory_.deleted_groups = {gone};
    auto group = AddAzureGroup("sales", gone.FId, kTenant);
    Storage().AzureSyncAction = c.action;
    sync_->SynchronizeAzure();
    EXPECT_EQ(Storage().Groups.IndexOf(group.get()) >= 0, c.present);
    // The deleted group is still readable through the test's own pointer, and action 2 expects it
    // to be disabled as well as removed.
    EXPECT_EQ(group->Disabled(), c.disabled);
    if (c.present) Storage().Groups.Remove(group.get());
  }
}

}  // namespace
}  // namespace kx
