/*
 * Sets up an Azure AD synchronisation whose connector comes from the test. OpenStores does the
 * wiring: it loads the stores, takes the base class's recording hooks, adds the connector hook and
 * builds the synchronisation last. The constructor calls it once, and a test can call it again to
 * see what survived in the home folder. Tests set make_connector_, add tenants, users and groups
 * to the storage, run sync_ and read the events back through Logged.
 */
#pragma once
// A synchronisation with Azure AD over real stores in a temporary home folder, with every hook
// recorded (directory_sync_fixture.h). The connector is whatever make_connector_ gives.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"
#include "server/core/sync/ad_sync.h"
#include "server/core/sync/azure_sync.h"
#include "tests/support/directory_sync_fixture.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

class AzureSyncFixture : public DirectorySyncFixture {
protected:
  AzureSyncFixture() { OpenStores(); }
  ~AzureSyncFixture() override { sync_.reset(); }

  // (Re)opens the stores from the home folder, as a server start does.
  void OpenStores() {
    // The synchronisation was built on *stores_, so it has to go before the stores are replaced
    // below.
    sync_.reset();
    stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
    stores_->LoadInfo();
    AzureSyncHooks hooks;
    RecordHooks(hooks);
    // make_connector_ is looked up at each call, so a test may set or change it after
    // construction. There is no default: calling the hook while it is empty throws
    // std::bad_function_call.
    hooks.make_connector = [this]() -> std::unique_ptr<TKXGraphConnector> { return make_connector_(); };
    sync_ = std::make_unique<TAzureSynchronization>(*stores_, options_, translator_, log_, std::move(hooks));
  }

  // ClientId is the same for each tenant added here, so tests tell tenants apart by id. Without
  // the last argument the tenant has an empty client secret.
  TAzureTenant& AddTenant(const std::string& id, const std::string& refresh, const std::string& secret = {}) {
    TAzureTenant& tenant = Storage().AzureTenants.Add();
    tenant.TenantId = id;
    tenant.ClientId = "app-1";
    tenant.RefreshToken = refresh;
    tenant.ClientSecret = secret;
    return tenant;
  }
  std::shared_ptr<TKVLUserObject> AddAzureUser(const std::string& name, const std::string& azure_id,
                                               const std::string& tenant) {
    auto user = std::make_shared<TKVLUserObject>();
    user->SetName(name);
    user->SetAuthMode(kAuthModeAzure);
    user->SetAzureId(azure_id);
    user->SetTenantId(tenant);
    // Added last, so the user enters the storage with its Azure and tenant ids already set.
    Storage().Users.Add(user);
    return user;
  }
  std::shared_ptr<TKVLGroupObject> AddAzureGroup(const std::string& name, const std::string& azure_id,
                                                 const std::string& tenant) {
    auto group = std::make_shared<TKVLGroupObject>();
    group->SetName(name);
    group->SetAuthMode(kAuthModeAzure);
    group->SetAzureId(azure_id);
    group->SetTenantId(tenant);
    Storage().Groups.Add(group);
    return group;
  }

  std::vector<EventLogEntry> Logged(const std::string& prefix) const {
    std::vector<EventLogEntry> found;
    for (const auto& entry : events_.Entries()) {
      // Copies are returned, in log order, so a test can check the fields of an entry and not only
      // how many matched.
      if (entry.message.rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }

  std::function<std::unique_ptr<TKXGraphConnector>()> make_connector_;
  std::unique_ptr<TAzureSynchronization> sync_;
};

}  // namespace kx::test
