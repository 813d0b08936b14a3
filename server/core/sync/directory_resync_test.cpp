// The synchronise-now steps as the user and group requests reach them: over Azure AD the tenant's
// token comes first, the object is re-read only with one, and the tenant keeps its new tokens.

#include "server/core/sync/directory_resync.h"

#include <gtest/gtest.h>

#include "tests/support/azure_sync_fixture.h"
#include "tests/support/fake_graph_connector.h"

namespace kx {
namespace {

constexpr const char* kResyncTenant = "30000000-0000-0000-0000-000000000003";

class DirectoryResyncTest : public test::AzureSyncFixture {
protected:
  DirectoryResyncTest() {
    directory_.refresh_tokens["rt-1"] = {"at-2", "rt-2"};
    directory_.access_tokens["at-2"] = "";
    make_connector_ = [this] { return std::make_unique<FakeGraphConnector>(directory_); };
    ad_ = std::make_unique<TADSynchronization>(*stores_, options_, translator_, log_, ADSyncHooks{});
    resync_ = DirectoryResyncOf(*ad_, *sync_);
  }
  ~DirectoryResyncTest() override {
    resync_.reset();
    ad_.reset();
  }

  FakeGraphDirectory directory_;
  std::unique_ptr<TADSynchronization> ad_;
  std::unique_ptr<DirectoryResync> resync_;
};

TEST_F(DirectoryResyncTest, AzureObjectIsReReadOnlyWithAToken) {
  AddTenant(kResyncTenant, "rt-1");
  const auto user = AddAzureUser("zoe", "u-1", kResyncTenant);
  TAzureUser zoe;
  zoe.FId = "u-1";
  zoe.FAccountEnabled = false;
  zoe.FUserPrincipalName = "zoe@example.com";
  directory_.users.push_back(zoe);
  EXPECT_FALSE(resync_->ADSyncRunning());
  EXPECT_FALSE(resync_->AzureSyncRunning());

  const TAzureTenant tenant = Storage().AzureTenants.Items(0);
  EXPECT_TRUE(resync_->SyncUserObjectAzure(tenant, user));
  EXPECT_TRUE(user->Disabled()) << "re-read: the account is disabled in the directory";
  EXPECT_EQ(Storage().AzureTenants.Items(0).RefreshToken, "rt-2");
  EXPECT_GT(Storage().AzureTenants.Items(0).LastAccessed, 1.0);

  // The tenant as stored now holds a refresh token the directory does not know: no token,
  // nothing re-read, no error.
  user->SetDisabled(false);
  EXPECT_FALSE(resync_->SyncUserObjectAzure(Storage().AzureTenants.Items(0), user));
  EXPECT_FALSE(user->Disabled());
}

TEST_F(DirectoryResyncTest, AnObjectOfAnotherTenantIsRefused) {
  AddTenant(kResyncTenant, "rt-1");
  const auto group = AddAzureGroup("staff", "g-1", "other-tenant");
  EXPECT_THROW(resync_->SyncGroupObjectAzure(Storage().AzureTenants.Items(0), group), Exception);
}

}  // namespace
}  // namespace kx
