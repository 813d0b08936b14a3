#pragma once
// The synchronisation with Azure AD: at the server's interval every tenant is walked, from the
// last to the first. For each, the connector gets a token (refresh-token grant, or the
// client-credentials grant for a tenant that has only a client secret); the new tokens are stored
// in the tenant. Then every group and user bound to the tenant is read again from Microsoft Graph:
// attributes and memberships follow the directory, the enabled members of bound groups join as
// new users, and objects the tenant lists as deleted are disabled or deleted as AzureSyncAction
// says. The console's synchronise-now requests run the same per-object steps.
//
// A bound object has AuthMode bit 8, an AzureId and the tenant's TenantId (letter case ignored).
//
// Threads and locks. A full run happens on a worker thread of its own, never two at once. The
// one connector is used under its own lock for a whole call sequence (a tenant of a run, or one
// synchronise-now request), so no thread changes its tenant or the lists it read while another
// uses them. Graph requests happen outside the settings storage's monitor; each object's changes
// are made under the stores' shared lock and that monitor, after checking that the object is
// still in its collection. Lock order: connector, then stores and settings storage.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/graph/graph_connector.h"
#include "server/core/sync/directory_sync_base.h"

namespace kx {

class ServerEventLog;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;
class TAzureTenant;
class TKVLGroupObject;
class TKVLItem;
class TKVLUserObject;

// The Graph connector takes the tenant's credentials, every one, empty ones included. The caller
// holds the settings storage's lock while the tenant is read.
void AssignAzureTenant(const TAzureTenant& tenant, TKXGraphConnector& connector);

// What the synchronisation uses of the rest of the server: the shared hooks and the connector.
struct AzureSyncHooks : DirectorySyncHooks {
  // A fresh connector (the server's Graph connector factory); asked once, on first use.
  GraphConnectorFactory make_connector;
};

class TAzureSynchronization final : public TDirectorySynchronization {
public:
  TAzureSynchronization(ServerStores& stores, const ServerOptionsStore& options, const ServerTranslator& translator,
                        ServerEventLog& log, AzureSyncHooks hooks);
  // Waits for a run in progress; a run that is told to stop ends after its current object.
  ~TAzureSynchronization();

  // The timer's handler: unless a run is under way, starts one on a worker thread. Never raises.
  void TimerAzureSyncTimer() noexcept;
  // One full run over all tenants (nothing on a mirror or while another runs). Never raises.
  void SynchronizeAzure() noexcept;

  // Runs action with the connector (KXAzureConnector) under its lock. Raises what action raises.
  void WithConnector(const std::function<void(TKXGraphConnector& connector)>& action);

  // ---- steps; the caller holds the connector's lock (inside WithConnector) ----
  // Copies the tenant into the connector and gets a token: the refresh-token grant, or the
  // client-credentials grant when the tenant has no refresh token but a client secret. On
  // success stores the new tokens and LastAccessed in the tenant (and sets the modified flag).
  // False with the connector's LastError otherwise.
  bool RefreshTenantToken(TKXGraphConnector& connector, const TAzureTenant& tenant);
  // The connector's new tokens and now as LastAccessed, into the tenant of its tenant_id.
  void StoreTenantTokens(const TKXGraphConnector& connector);
  // The passes over the bound groups and users of the connector's tenant, last to first.
  void CheckGroupObjectsAzure(TKXGraphConnector& connector);
  void CheckUserObjectsAzure(TKXGraphConnector& connector);
  // One object of the connector's tenant, with the deleted lists the connector read last. Raise
  // IDS_275 for an object that is not bound to that tenant.
  void SyncGroupObjectAzure(TKXGraphConnector& connector, const std::shared_ptr<TKVLGroupObject>& group);
  void SyncUserObjectAzure(TKXGraphConnector& connector, const std::shared_ptr<TKVLUserObject>& user);

private:
  void SyncTenant(TKXGraphConnector& connector, const TAzureTenant& tenant);
  void AddGroupMembers(TKXGraphConnector& connector, const std::shared_ptr<TKVLGroupObject>& group);
  GraphConnectorFactory make_connector_;

  std::recursive_mutex connector_mutex_;
  std::unique_ptr<TKXGraphConnector> connector_;  // guarded by connector_mutex_; made on first use
};

}  // namespace kx
