/*
 * Brings local users and groups into line with Microsoft Graph, tenant by tenant. The timer starts
 * a worker thread on SynchronizeAzure, which refreshes a tenant's token, loads its deleted lists,
 * then walks the groups and after them the users. The connector carries state between steps: its
 * calls fill FGroup, FMe and the deleted lists, which the next step reads. The storage lock is
 * released around Graph calls, so code that takes it again first checks that the object is still
 * there. running_ admits one run at a time, and stopping_ ends the loops early.
 */
#include "server/core/azure_sync.h"

#include <algorithm>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "server/core/ad_sync.h"
#include "server/core/server_event_log.h"
#include "server/core/server_options.h"
#include "server/core/server_texts.h"
#include "server/core/stores.h"

namespace kx {

namespace {

// The stores shared and the settings storage's monitor, for one object's changes.
class StorageLock {
public:
  explicit StorageLock(ServerStores& stores)
      : stores_lock_(stores), storage_(stores.ServerSettingsStorage()), monitor_(storage_.Monitor()) {}
  TKVLServerSettingsStorage& Storage() { return storage_; }

private:
  // Members are built in this order and destroyed in reverse: the stores lock is taken before the
  // monitor and released after it. storage_ must stand before monitor_, which is initialised from
  // it.
  StoresReadLock stores_lock_;
  TKVLServerSettingsStorage& storage_;
  MonitorGuard monitor_;
};

// Repeated after the lock is retaken: a shared_ptr keeps a removed object alive, so holding one
// does not show that it is still in the storage.
bool Contains(TKVLServerSettingsStorage& storage, const TKVLUserObject* user) {
  return storage.Users.IndexOf(user) >= 0;
}
bool Contains(TKVLServerSettingsStorage& storage, const TKVLGroupObject* group) {
  return storage.Groups.IndexOf(group) >= 0;
}
void RemoveFrom(TKVLServerSettingsStorage& storage, const TKVLUserObject* user) { storage.Users.Remove(user); }
void RemoveFrom(TKVLServerSettingsStorage& storage, const TKVLGroupObject* group) { storage.Groups.Remove(group); }

// All three conditions must hold, so local objects and those of other tenants are passed over.
// Other authentication bits may be set beside the Azure one.
bool BoundTo(const TKVLItem& object, std::string_view tenant) {
  return (object.AuthMode() & kAuthModeAzure) != 0 && !object.AzureId().empty() &&
         SameIdentifier(object.TenantId(), tenant);
}

std::string NameOf(const TAzureUser& azure) {
  return azure.FOnPremisesSamAccountName.empty() ? azure.FUserPrincipalName : azure.FOnPremisesSamAccountName;
}

// The fields every read of an Azure user sets (Disabled is left to the caller).
void AssignAzureUser(TKVLUserObject& user, const TAzureUser& azure) {
  // An empty id must not overwrite the stored one, or BoundTo would fail and later runs would skip
  // the user. An empty name likewise keeps the old one.
  if (!azure.FId.empty()) user.SetAzureId(azure.FId);
  const std::string name = NameOf(azure);
  if (!name.empty()) user.SetName(name);
  // From here on empty values are copied too, so a field cleared in Azure is cleared here.
  user.SetDepartment(azure.FDepartment);
  user.FullName = azure.FDisplayName;
  user.EMail = azure.FMail;
  user.TelephoneMobile = azure.FMobilePhone;
  user.AzureUPN = azure.FUserPrincipalName;
  user.AzureType = azure.FUserType;
}

}  // namespace

TAzureSynchronization::TAzureSynchronization(ServerStores& stores, const ServerOptionsStore& options,
                                             const ServerTranslator& translator, ServerEventLog& log,
                                             AzureSyncHooks hooks)
    : stores_(stores), options_(options), translator_(translator), log_(log), hooks_(std::move(hooks)) {}

TAzureSynchronization::~TAzureSynchronization() {
  // Set before the join, so the worker leaves its loops at the next check instead of finishing the
  // run. The join must end before the members the thread uses are destroyed.
  stopping_ = true;
  WaitForWorker();
}

std::string TAzureSynchronization::Text(std::string_view id) const {
  return std::string(translator_.Current()->Text(id));
}

void TAzureSynchronization::Debug(const std::string& line) const {
  if (hooks_.debug) hooks_.debug(line);
}

void TAzureSynchronization::WaitForWorker() {
  std::lock_guard lock(worker_mutex_);
  if (worker_.joinable()) worker_.join();
}

void TAzureSynchronization::TimerAzureSyncTimer() noexcept {
  // Returns at once during a run, so the timer does not sit in the join below until that run ends.
  if (running_.load()) return;
  try {
    std::lock_guard lock(worker_mutex_);
    // A finished thread stays joinable until joined, and assigning to a joinable std::thread
    // terminates the program.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this] { SynchronizeAzure(); });
  } catch (const std::exception& e) {
    Debug(std::string("TdmServer.TimerAzureSyncTimer: ") + e.what());
  }
}

void TAzureSynchronization::WithConnector(const std::function<void(TKXGraphConnector& connector)>& action) {
  // Held for the whole action, because the connector's fields carry one tenant's data from call to
  // call and must not be mixed with another caller's.
  std::lock_guard lock(connector_mutex_);
  if (!connector_) {
    if (!hooks_.make_connector) throw Exception("No Microsoft Graph connector.");
    connector_ = hooks_.make_connector();
    if (!connector_) throw Exception("No Microsoft Graph connector.");
    // Directory reads need more than the defaults of a sign-in.
    for (const char* scope : {"Directory.Read.All", "offline_access"}) {
      // The connector is made once and kept, so the scopes are completed just here; one already
      // present is not listed twice.
      const bool present = std::any_of(connector_->Scopes.begin(), connector_->Scopes.end(),
                                       [&](const std::string& s) { return SameIdentifier(s, scope); });
      if (!present) connector_->Scopes.emplace_back(scope);
    }
  }
  action(*connector_);
}

void TAzureSynchronization::SynchronizeAzure() noexcept {
  if (options_.Current()->MirrorRole == kMirrorRoleMirror) return;
  bool expected = false;
  // Only the caller that turns the flag from false to true goes on; a second one returns without
  // waiting.
  if (!running_.compare_exchange_strong(expected, true)) return;
  // Resets the flag on every return from here on, including the path through the catch block;
  // otherwise no later run could start.
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{running_};

  log_.Information(Text("IDS_276"), kCategoryLinks);
  try {
    std::vector<std::shared_ptr<TAzureTenant>> tenants;
    {
      // Copying the shared pointers keeps the tenants alive and lets the list change while the run
      // works without the lock.
      StorageLock lock(stores_);
      const auto& list = lock.Storage().AzureTenants;
      for (std::size_t i = 0; i < list.Count(); ++i) tenants.push_back(list.Shared(i));
    }
    for (auto it = tenants.rbegin(); it != tenants.rend() && !stopping_; ++it) {
      // The connector is taken per tenant, so other callers get a turn in between. An exception
      // here ends the whole run, whereas a failed token or deleted list skips just that tenant.
      WithConnector([&](TKXGraphConnector& connector) { SyncTenant(connector, **it); });
    }
    if (hooks_.set_modified) hooks_.set_modified();
    log_.Information(Text("IDS_277"), kCategoryLinks);
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_278") + " " + e.what(), kCategoryLinks);
  }
}

void TAzureSynchronization::SyncTenant(TKXGraphConnector& connector, const TAzureTenant& tenant) {
  if (!RefreshTenantToken(connector, tenant)) {
    // The error texts only: LastError never carries a token.
    log_.Error(Text("IDS_278") + " " + connector.tenant_id + ": " + connector.LastError, kCategoryLinks);
    return;
  }
  // Without the deleted lists of this tenant nothing may be disabled or deleted.
  if (!connector.GetDeletedGroups() || !connector.GetDeletedUsers()) {
    log_.Error(Text("IDS_278") + " " + connector.tenant_id + ": " + connector.LastError, kCategoryLinks);
    return;
  }
  // Groups go first: members that AddGroupMembers creates are then already in the user list when
  // the user walk starts.
  CheckGroupObjectsAzure(connector);
  CheckUserObjectsAzure(connector);
}

bool TAzureSynchronization::RefreshTenantToken(TKXGraphConnector& connector, const TAzureTenant& tenant) {
  {
    // The credentials are copied under the lock because the token request below runs without it.
    StorageLock lock(stores_);
    connector.tenant_id = tenant.TenantId;
    connector.client_id = tenant.ClientId;
    connector.client_secret = tenant.ClientSecret;
    connector.access_token = tenant.AccessToken;
    connector.refresh_token = tenant.RefreshToken;
  }
  // An error left by the previous tenant would otherwise be reported for this one and would hide
  // the default text below.
  connector.LastError.clear();
  bool ok = false;
  // The application's own sign-in is used only when there is a secret and no refresh token; with
  // both, the refresh token wins.
  if (connector.refresh_token.empty() && !connector.client_secret.empty()) {
    ok = connector.GetApplicationToken();
  } else {
    ok = connector.RefreshToken();
    if (!ok && connector.LastError.empty()) connector.LastError = "The tenant has no refresh token.";
  }
  if (ok) StoreTenantTokens(connector);
  return ok;
}

void TAzureSynchronization::StoreTenantTokens(const TKXGraphConnector& connector) {
  {
    StorageLock lock(stores_);
    // Looked up again by id, since the tenant may have been removed during the token request; the
    // new tokens are then dropped.
    TAzureTenant* tenant = lock.Storage().AzureTenants.FindByTenantId(connector.tenant_id);
    if (tenant == nullptr) return;
    tenant->AccessToken = connector.access_token;
    tenant->RefreshToken = connector.refresh_token;
    tenant->LastAccessed = Now();
  }
  if (hooks_.set_modified) hooks_.set_modified();
}

template <class T>
void TAzureSynchronization::ApplyDeletedAction(const std::shared_ptr<T>& object) {
  // Action 1 disables the object; 2 disables it, closes a user's sessions and then deletes it.
  // Other values change nothing and raise no event.
  int action = 0;
  {
    StorageLock lock(stores_);
    if (!Contains(lock.Storage(), object.get())) return;
    action = lock.Storage().AzureSyncAction;
    // Deleting: no new log-in while its sessions are closed.
    if (action == 1 || action == 2) object->SetDisabled(true);
  }
  if (action == 1) {
    if (hooks_.object_event) hooks_.object_event(kEventADObjectDisabled, *object);
  } else if (action == 2) {
    if constexpr (std::is_same_v<T, TKVLUserObject>) {
      if (hooks_.close_sessions) hooks_.close_sessions(*object);
    }
    {
      StorageLock lock(stores_);
      // The lock was free while the sessions were closed, so the object may already have been
      // removed by someone else.
      if (!Contains(lock.Storage(), object.get())) return;
      if constexpr (std::is_same_v<T, TKVLUserObject>) {
        if (hooks_.delete_private_db) hooks_.delete_private_db(*object);
      }
      RemoveFrom(lock.Storage(), object.get());
    }
    // The caller's shared_ptr keeps the removed object valid for this event.
    if (hooks_.object_event) hooks_.object_event(kEventADObjectDeleted, *object);
  } else {
    return;
  }
  if (hooks_.set_modified) hooks_.set_modified();
}

void TAzureSynchronization::CheckGroupObjectsAzure(TKXGraphConnector& connector) {
  std::size_t index = 0;
  {
    StorageLock lock(stores_);
    index = lock.Storage().Groups.Count();
  }
  while (!stopping_) {
    std::shared_ptr<TKVLGroupObject> group;
    {
      StorageLock lock(stores_);
      auto& groups = lock.Storage().Groups;
      // The list can shrink while the lock is free between rounds, so the index is clamped first.
      // With index 3 and a list cut to 2 groups, it becomes 2 and then 1, the last group left.
      index = std::min(index, groups.Count());
      if (index == 0) break;
      --index;
      group = groups.Shared(index);
      // The index has already been lowered, so skipping a group still moves the walk on.
      if (!BoundTo(*group, connector.tenant_id)) continue;
    }
    try {
      SyncGroupObjectAzure(connector, group);
    } catch (const std::exception&) {
      // A group that cannot be synchronised keeps its state; the run goes on.
    }
  }
}

void TAzureSynchronization::CheckUserObjectsAzure(TKXGraphConnector& connector) {
  std::size_t index = 0;
  {
    StorageLock lock(stores_);
    index = lock.Storage().Users.Count();
  }
  while (!stopping_) {
    std::shared_ptr<TKVLUserObject> user;
    {
      StorageLock lock(stores_);
      auto& users = lock.Storage().Users;
      // The same downward walk as for groups. The index only falls, so the loop ends even if users
      // are added meanwhile.
      index = std::min(index, users.Count());
      if (index == 0) break;
      --index;
      user = users.Shared(index);
      if (!BoundTo(*user, connector.tenant_id)) continue;
    }
    try {
      SyncUserObjectAzure(connector, user);
    } catch (const std::exception& e) {
      Debug(std::string("TdmServer.CheckUserObjectsAzure: ") + e.what());
    }
  }
}

void TAzureSynchronization::SyncGroupObjectAzure(TKXGraphConnector& connector,
                                                 const std::shared_ptr<TKVLGroupObject>& group) {
  std::string azure_id;
  {
    StorageLock lock(stores_);
    // The binding was checked under an earlier lock and may have changed since, so it is tested
    // again together with reading the id.
    if (!BoundTo(*group, connector.tenant_id)) throw Exception(Text("IDS_275"));
    azure_id = group->AzureId();
  }
  if (connector.FDeletedGroups.FindByAzureId(azure_id) != nullptr) {
    ApplyDeletedAction(group);
    return;
  }
  // A failed read leaves the group as it is; just an entry in the deleted list triggers the
  // configured action.
  if (!connector.GetGroup(azure_id)) return;
  {
    StorageLock lock(stores_);
    if (!Contains(lock.Storage(), group.get())) return;
    const TAzureGroup& azure = connector.FGroup;
    if (!azure.FId.empty()) group->SetAzureId(azure.FId);
    const std::string name = azure.FOnPremisesSamAccountName.empty() ? azure.FDisplayName
                                                                     : azure.FOnPremisesSamAccountName;
    if (!name.empty()) group->SetName(name);
    group->SetDescription(azure.FDescription);
    group->SetAuthMode(group->AuthMode() | kAuthModeAzure);
  }
  if (hooks_.set_modified) hooks_.set_modified();
  // Relies on connector.FGroup still holding the group that GetGroup has just read.
  AddGroupMembers(connector, group);
}

void TAzureSynchronization::AddGroupMembers(TKXGraphConnector& connector,
                                            const std::shared_ptr<TKVLGroupObject>& group) {
  if (!connector.GetMemberUsers(connector.FGroup)) return;
  for (const TAzureUser& member : connector.FGroup.FMembers.Items) {
    if (stopping_) return;
    if (!member.FAccountEnabled || member.FId.empty()) continue;
    try {
      std::shared_ptr<TKVLUserObject> added;
      {
        StorageLock lock(stores_);
        auto& storage = lock.Storage();
        // A user already known by this Azure id is not created twice, even when not yet in this
        // group; SyncUserObjectAzure brings its memberships up to date.
        if (!Contains(storage, group.get()) || storage.Users.FindByAzureId(member.FId) != nullptr) continue;
        auto user = std::make_shared<TKVLUserObject>();
        user->SetAuthMode(kAuthModeAzure);
        user->SetTenantId(connector.tenant_id);
        user->CannotChangePass = true;
        AssignAzureUser(*user, member);
        user->MemberOfGroups.Add(group->ID());
        storage.Users.Add(user);
        added = user;
        if (hooks_.create_private_db) hooks_.create_private_db(*user);
      }
      // Raised after the lock is released; added keeps the new user alive until then.
      if (hooks_.object_event) hooks_.object_event(kEventADObjectAdded, *added);
      if (hooks_.set_modified) hooks_.set_modified();
    } catch (const std::exception& e) {
      // One member's failure is logged and the loop goes on with the next.
      log_.Error(Text("IDS_523") + "\n" + e.what(), kCategoryConfiguration);
    }
  }
}

void TAzureSynchronization::SyncUserObjectAzure(TKXGraphConnector& connector,
                                                const std::shared_ptr<TKVLUserObject>& user) {
  std::string azure_id;
  {
    StorageLock lock(stores_);
    if (!BoundTo(*user, connector.tenant_id)) throw Exception(Text("IDS_275"));
    azure_id = user->AzureId();
  }
  if (connector.FDeletedUsers.FindByAzureId(azure_id) != nullptr) {
    ApplyDeletedAction(user);
    return;
  }
  if (!connector.GetUser(azure_id)) return;
  {
    StorageLock lock(stores_);
    if (!Contains(lock.Storage(), user.get())) return;
    AssignAzureUser(*user, connector.FMe);
    // Follows Azure both ways: a user enabled there is enabled here again, even if disabled
    // locally.
    user->SetDisabled(!connector.FMe.FAccountEnabled);
    user->SetAuthMode(user->AuthMode() | kAuthModeAzure);
  }
  if (hooks_.set_modified) hooks_.set_modified();
  // When the groups cannot be read, the memberships stay as they were instead of being emptied.
  if (!connector.GetMemberGroups(connector.FMe)) return;
  {
    StorageLock lock(stores_);
    auto& storage = lock.Storage();
    if (!Contains(storage, user.get())) return;
    // Works on a copy, because the loop removes entries from the list itself.
    const std::vector<std::string> current = user->MemberOfGroups.Texts();
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
      const TKVLGroupObject* group = storage.Groups.FindByID(*it);
      // Drops groups that no longer exist and Azure groups of the user's tenant; local groups and
      // those of other tenants stay. The next loop adds back what Azure reports. A user in local
      // group L and Azure groups A and B, reported in B and C, is left with L and ends with L, B
      // and C, provided C is in the storage.
      if (group == nullptr || (!group->AzureId().empty() && SameIdentifier(group->TenantId(), user->TenantId()))) {
        user->MemberOfGroups.Remove(*it);
      }
    }
    for (const std::string& group_id : connector.FMe.FMemberGroups) {
      if (const TKVLGroupObject* group = storage.Groups.FindByAzureId(group_id)) user->MemberOfGroups.Add(group->ID());
    }
  }
  if (hooks_.set_modified) hooks_.set_modified();
}

}  // namespace kx
