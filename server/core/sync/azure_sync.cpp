/*
 * Brings the groups and users bound to Azure tenants in line with Microsoft Graph. A run copies
 * the tenant list and, for each tenant, gets a token, loads the lists of deleted objects and then
 * passes over groups and users. The single connector carries the state between these steps: its
 * tenant_id selects the objects, and its last read group or user is the source of the next write.
 * An object step therefore reads the id under the storage lock, asks Graph without it, and takes
 * the lock again to write.
 */
#include "server/core/sync/azure_sync.h"

#include <algorithm>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/text_case.h"
#include "core/model/azure_tenant.h"
#include "core/model/group.h"
#include "core/model/settings_storage.h"
#include "core/model/timed_monitor.h"
#include "core/model/user.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"

namespace kx {

namespace {

// AuthMode is a set of bits, so an object with further sign-in modes still counts as bound.
// Callers hold the storage lock, because three fields are read that must belong together.
bool BoundTo(const TKVLItem& object, std::string_view tenant) {
  return (object.AuthMode() & kAuthModeAzure) != 0 && !object.AzureId().empty() &&
         SameIdentifier(object.TenantId(), tenant);
}

// Accounts that come from an on-premises directory keep their short name there; the others are
// known by their principal name. The result is empty when Azure sent neither.
std::string NameOf(const TAzureUser& azure) {
  return azure.FOnPremisesSamAccountName.empty() ? azure.FUserPrincipalName : azure.FOnPremisesSamAccountName;
}

// The fields every read of an Azure user sets (Disabled is left to the caller).
void AssignAzureUser(TKVLUserObject& user, const TAzureUser& azure) {
  // An empty id or name is skipped, since the object would lose its binding or its name. The
  // remaining fields are overwritten even when empty, so a value cleared in Azure is cleared here
  // too.
  if (!azure.FId.empty()) user.SetAzureId(azure.FId);
  const std::string name = NameOf(azure);
  if (!name.empty()) user.SetName(name);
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
    : TDirectorySynchronization(stores, options, translator, log, hooks),
      make_connector_(std::move(hooks.make_connector)) {}

// The worker runs methods of this class and uses its connector and mutex. These members are gone
// by the time the base destructor runs, so the worker has to be stopped here.
TAzureSynchronization::~TAzureSynchronization() { StopWorker(); }

void TAzureSynchronization::TimerAzureSyncTimer() noexcept {
  StartWorker([this] { SynchronizeAzure(); }, "TdmServer.TimerAzureSyncTimer");
}

void TAzureSynchronization::WithConnector(const std::function<void(TKXGraphConnector& connector)>& action) {
  // The lock covers the creation as well as the whole action. It is recursive, so an action may
  // call WithConnector again on the same thread.
  std::lock_guard lock(connector_mutex_);
  if (!connector_) {
    if (!make_connector_) throw Exception("No Microsoft Graph connector.");
    connector_ = make_connector_();
    // After a failed creation connector_ stays empty, so the next call asks the factory again.
    if (!connector_) throw Exception("No Microsoft Graph connector.");
    // Directory reads need more than the defaults of a sign-in.
    for (const char* scope : {"Directory.Read.All", "offline_access"}) {
      // The scopes are completed once, when the connector is made; comparing without regard to
      // case avoids a second entry for one that the factory already set.
      const bool present = std::any_of(connector_->Scopes.begin(), connector_->Scopes.end(),
                                       [&](const std::string& s) { return SameIdentifier(s, scope); });
      if (!present) connector_->Scopes.emplace_back(scope);
    }
  }
  action(*connector_);
}

void TAzureSynchronization::SynchronizeAzure() noexcept {
  RunExclusive([this] {
    log_.Information(Text("IDS_276"), kCategoryLinks);
    try {
      std::vector<std::shared_ptr<TAzureTenant>> tenants;
      {
        // Only shared pointers are copied under the lock. They keep a tenant alive if it is
        // removed during the run, and the lock is free again before the first Graph request.
        SyncStorageLock lock(stores_);
        const auto& list = lock.Storage().AzureTenants;
        for (std::size_t i = 0; i < list.Count(); ++i) tenants.push_back(list.Shared(i));
      }
      for (auto it = tenants.rbegin(); it != tenants.rend() && !Stopping(); ++it) {
        // The connector is locked per tenant, not per run, so a synchronise-now request can get
        // its turn between two tenants.
        WithConnector([&](TKXGraphConnector& connector) { SyncTenant(connector, **it); });
      }
      SetModified();
      log_.Information(Text("IDS_277"), kCategoryLinks);
    } catch (const std::exception& e) {
      // Reached when something escapes a tenant's steps, such as a missing connector. It ends the
      // whole run, whereas a refused token or an unread deleted list is logged in SyncTenant and
      // the next tenant follows.
      log_.Error(Text("IDS_278") + " " + e.what(), kCategoryLinks);
    }
  });
}

void AssignAzureTenant(const TAzureTenant& tenant, TKXGraphConnector& connector) {
  connector.tenant_id = tenant.TenantId;
  connector.client_id = tenant.ClientId;
  connector.client_secret = tenant.ClientSecret;
  connector.access_token = tenant.AccessToken;
  connector.refresh_token = tenant.RefreshToken;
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
  // Groups go first, because they add their members as new users, and the user pass right after it
  // then reads those users and sets their memberships.
  CheckGroupObjectsAzure(connector);
  CheckUserObjectsAzure(connector);
}

bool TAzureSynchronization::RefreshTenantToken(TKXGraphConnector& connector, const TAzureTenant& tenant) {
  {
    SyncStorageLock lock(stores_);
    AssignAzureTenant(tenant, connector);
  }
  // Text left from an earlier tenant would otherwise be reported for this one, and the fallback
  // message below relies on an empty value.
  connector.LastError.clear();
  bool ok = false;
  // A stored refresh token wins even if there is also a client secret. With neither of them the
  // other branch is taken, and its failure is reported through LastError.
  if (connector.refresh_token.empty() && !connector.client_secret.empty()) {
    ok = connector.GetApplicationToken();
  } else {
    ok = connector.RefreshToken();
    if (!ok && connector.LastError.empty()) connector.LastError = "The tenant has no refresh token.";
  }
  // Stored at once and only on success: a refresh may replace the refresh token, and a failed
  // attempt must leave the stored one as it was.
  if (ok) StoreTenantTokens(connector);
  return ok;
}

void TAzureSynchronization::StoreTenantTokens(const TKXGraphConnector& connector) {
  {
    SyncStorageLock lock(stores_);
    // The tenant is looked up again by its id, because it may have been removed while the token
    // request was under way; the new tokens are then dropped.
    TAzureTenant* tenant = lock.Storage().AzureTenants.FindByTenantId(connector.tenant_id);
    if (tenant == nullptr) return;
    tenant->AccessToken = connector.access_token;
    tenant->RefreshToken = connector.refresh_token;
    tenant->LastAccessed = Now();
  }
  SetModified();
}

// The filter compares with the connector's current tenant_id, so the tenant must have been
// assigned to the connector before this pass.
void TAzureSynchronization::CheckGroupObjectsAzure(TKXGraphConnector& connector) {
  // A group that cannot be synchronised keeps its state; the run goes on.
  CheckObjects<TKVLGroupObject>(
      [&](const TKVLGroupObject& group) { return BoundTo(group, connector.tenant_id); },
      [&](const std::shared_ptr<TKVLGroupObject>& group) { SyncGroupObjectAzure(connector, group); }, "");
}

void TAzureSynchronization::CheckUserObjectsAzure(TKXGraphConnector& connector) {
  CheckObjects<TKVLUserObject>(
      [&](const TKVLUserObject& user) { return BoundTo(user, connector.tenant_id); },
      [&](const std::shared_ptr<TKVLUserObject>& user) { SyncUserObjectAzure(connector, user); },
      "TdmServer.CheckUserObjectsAzure");
}

void TAzureSynchronization::SyncGroupObjectAzure(TKXGraphConnector& connector,
                                                 const std::shared_ptr<TKVLGroupObject>& group) {
  std::string azure_id;
  {
    SyncStorageLock lock(stores_);
    // Checked again here although the pass already filtered, since the binding can change between
    // the selection and this step, and other callers come without any filter.
    if (!BoundTo(*group, connector.tenant_id)) throw Exception(Text("IDS_275"));
    azure_id = group->AzureId();
  }
  // The deleted list is consulted before Graph is asked for the group. A group that merely cannot
  // be read is not taken for deleted and keeps its state.
  if (connector.FDeletedGroups.FindByAzureId(azure_id) != nullptr) {
    ApplyDeletedAction(group, &TKVLServerSettingsStorage::AzureSyncAction);
    return;
  }
  if (!connector.GetGroup(azure_id)) return;
  {
    SyncStorageLock lock(stores_);
    // The group may have left the collection during the request; writing to it then would change
    // an object that no longer belongs to the storage.
    if (!lock.Contains(group.get())) return;
    const TAzureGroup& azure = connector.FGroup;
    if (!azure.FId.empty()) group->SetAzureId(azure.FId);
    const std::string name = azure.FOnPremisesSamAccountName.empty() ? azure.FDisplayName
                                                                     : azure.FOnPremisesSamAccountName;
    if (!name.empty()) group->SetName(name);
    group->SetDescription(azure.FDescription);
    // The bit is added rather than assigned, so other sign-in modes of the group are kept.
    group->SetAuthMode(group->AuthMode() | kAuthModeAzure);
  }
  SetModified();
  // Called after the storage lock is released, because reading the members is another Graph
  // request.
  AddGroupMembers(connector, group);
}

void TAzureSynchronization::AddGroupMembers(TKXGraphConnector& connector,
                                            const std::shared_ptr<TKVLGroupObject>& group) {
  if (!connector.GetMemberUsers(connector.FGroup)) return;
  for (const TAzureUser& member : connector.FGroup.FMembers.Items) {
    if (Stopping()) return;
    if (!member.FAccountEnabled || member.FId.empty()) continue;
    // The handler sits inside the loop, so one member that cannot be added is logged and the
    // others still join.
    try {
      AddMemberUser(group, [&](TKVLServerSettingsStorage& storage) -> std::shared_ptr<TKVLUserObject> {
        // A null result means there is nobody to create. A user who already exists gets his
        // memberships from the user pass instead.
        if (storage.Users.FindByAzureId(member.FId) != nullptr) return nullptr;
        auto user = std::make_shared<TKVLUserObject>();
        user->SetAuthMode(kAuthModeAzure);
        // Without the tenant id BoundTo would reject the new user and the user pass would skip
        // him.
        user->SetTenantId(connector.tenant_id);
        user->CannotChangePass = true;
        AssignAzureUser(*user, member);
        return user;
      });
    } catch (const std::exception& e) {
      log_.Error(Text("IDS_523") + "\n" + e.what(), kCategoryConfiguration);
    }
  }
}

void TAzureSynchronization::SyncUserObjectAzure(TKXGraphConnector& connector,
                                                const std::shared_ptr<TKVLUserObject>& user) {
  std::string azure_id;
  {
    SyncStorageLock lock(stores_);
    if (!BoundTo(*user, connector.tenant_id)) throw Exception(Text("IDS_275"));
    azure_id = user->AzureId();
  }
  if (connector.FDeletedUsers.FindByAzureId(azure_id) != nullptr) {
    ApplyDeletedAction(user, &TKVLServerSettingsStorage::AzureSyncAction);
    return;
  }
  if (!connector.GetUser(azure_id)) return;
  {
    SyncStorageLock lock(stores_);
    if (!lock.Contains(user.get())) return;
    AssignAzureUser(*user, connector.FMe);
    // Follows the account in both directions: one that is enabled again in Azure enables the user
    // here as well.
    user->SetDisabled(!connector.FMe.FAccountEnabled);
    user->SetAuthMode(user->AuthMode() | kAuthModeAzure);
  }
  SetModified();
  // If the memberships cannot be read, the attributes written above stay and the old memberships
  // are left alone, rather than being treated as an empty list.
  if (!connector.GetMemberGroups(connector.FMe)) return;
  {
    SyncStorageLock lock(stores_);
    auto& storage = lock.Storage();
    // The lock was free during the second request, so the earlier check no longer counts.
    if (!lock.Contains(user.get())) return;
    // A copy is walked because the loop removes entries from the list itself.
    const std::vector<std::string> current = user->MemberOfGroups.Texts();
    for (auto it = current.rbegin(); it != current.rend(); ++it) {
      const TKVLGroupObject* group = storage.Groups.FindByID(*it);
      // Drops ids without a group and every Azure group of the user's own tenant. Take a user in A
      // and B of this tenant and in a local group L: only L is left here, and if Azure still lists
      // B, the next loop joins B again. Both loops share one lock, so nobody sees the state in
      // between.
      if (group == nullptr || (!group->AzureId().empty() && SameIdentifier(group->TenantId(), user->TenantId()))) {
        user->MemberOfGroups.Remove(*it);
      }
    }
    for (const std::string& group_id : connector.FMe.FMemberGroups) {
      if (const TKVLGroupObject* group = storage.Groups.FindByAzureId(group_id)) JoinGroup(*user, *group);
    }
  }
  SetModified();
}

}  // namespace kx
