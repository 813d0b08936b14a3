#pragma once
// A stand-in for the server's two directory synchronisations in the synchronise-now requests:
// the running flags are set by the test, every step is recorded (the object's ID, and for Azure
// AD the tenant), and the token refresh answers what the test says. Header only.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/user.h"
#include "server/core/sync/directory_resync.h"

namespace kx::test {

class RecordingDirectoryResync final : public DirectoryResync {
public:
  struct Call {
    std::string step;       // "user AD", "group AD", "user Azure", "group Azure"
    std::string object_id;  // the object's ID
    std::string tenant_id;  // Azure AD only
    bool operator==(const Call&) const = default;
  };

  // What the test controls; shared so that a test keeps it after handing the fake to a server.
  struct Script {
    std::mutex mutex;
    bool ad_running = false;
    bool azure_running = false;
    bool token = true;  // the connector gets a token
    std::vector<Call> calls;
  };

  explicit RecordingDirectoryResync(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  bool ADSyncRunning() const override {
    std::lock_guard lock(script_->mutex);
    return script_->ad_running;
  }
  bool AzureSyncRunning() const override {
    std::lock_guard lock(script_->mutex);
    return script_->azure_running;
  }
  void SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user) override { Record({"user AD", user->ID(), ""}); }
  void SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group) override {
    Record({"group AD", group->ID(), ""});
  }
  bool SyncUserObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLUserObject>& user) override {
    return Azure({"user Azure", user->ID(), tenant.TenantId});
  }
  bool SyncGroupObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLGroupObject>& group) override {
    return Azure({"group Azure", group->ID(), tenant.TenantId});
  }

private:
  void Record(Call call) {
    std::lock_guard lock(script_->mutex);
    script_->calls.push_back(std::move(call));
  }
  // A refused token re-reads nothing, so it records nothing.
  bool Azure(Call call) {
    std::lock_guard lock(script_->mutex);
    if (!script_->token) return false;
    script_->calls.push_back(std::move(call));
    return true;
  }

  std::shared_ptr<Script> script_;
};

}  // namespace kx::test
