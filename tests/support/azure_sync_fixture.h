#pragma once
// A synchronisation with Azure AD over real stores in a temporary home folder, with every hook
// recorded: server-log events, debug lines, private databases created and deleted, sessions
// closed. The connector is whatever make_connector_ gives.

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
#include "server/core/ad_sync.h"
#include "server/core/azure_sync.h"
#include "server/core/server_event_log.h"
#include "server/core/server_options.h"
#include "server/core/server_texts.h"
#include "server/core/stores.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

class AzureSyncFixture : public ::testing::Test {
protected:
  AzureSyncFixture() : log_(events_, debug_), options_(DefaultServerOptions(home_.Path())) {
    OpenStores();
  }
  ~AzureSyncFixture() override { sync_.reset(); }

  // (Re)opens the stores from the home folder, as a server start does.
  void OpenStores() {
    sync_.reset();
    stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
    stores_->LoadInfo();
    AzureSyncHooks hooks;
    hooks.make_connector = [this]() -> std::unique_ptr<TKXGraphConnector> { return make_connector_(); };
    hooks.object_event = [this](std::uint16_t id, const TKVLItem& object) {
      std::lock_guard lock(record_mutex_);
      object_events_.push_back({id, object.Name()});
    };
    hooks.debug = [this](const std::string& line) {
      std::lock_guard lock(record_mutex_);
      debug_lines_.push_back(line);
    };
    hooks.create_private_db = [this](TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      created_dbs_.push_back(user.Name());
    };
    hooks.delete_private_db = [this](TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      deleted_dbs_.push_back(user.Name());
    };
    hooks.close_sessions = [this](const TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      closed_sessions_.push_back(user.Name());
    };
    hooks.set_modified = [this] { stores_->SetModified(); };
    sync_ = std::make_unique<TAzureSynchronization>(*stores_, options_, translator_, log_, std::move(hooks));
  }

  TKVLServerSettingsStorage& Storage() { return stores_->ServerSettingsStorage(); }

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
      if (entry.message.rfind(prefix, 0) == 0) found.push_back(entry);
    }
    return found;
  }
  std::string Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }
  std::size_t Events(std::uint16_t id) const {
    std::size_t n = 0;
    for (const auto& event : object_events_) n += event.first == id ? 1 : 0;
    return n;
  }

  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  std::unique_ptr<ServerStores> stores_;
  std::function<std::unique_ptr<TKXGraphConnector>()> make_connector_;
  std::mutex record_mutex_;
  std::vector<std::pair<std::uint16_t, std::string>> object_events_;
  std::vector<std::string> debug_lines_;
  std::vector<std::string> created_dbs_;
  std::vector<std::string> deleted_dbs_;
  std::vector<std::string> closed_sessions_;
  std::unique_ptr<TAzureSynchronization> sync_;
};

}  // namespace kx::test
