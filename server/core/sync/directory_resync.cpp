/*
 * Offers the per-object steps of both synchronisations behind one interface for single re-reads on
 * request. Directory calls are passed straight on, while Azure calls first obtain a token for the
 * given tenant and then run the step on the same locked connector.
 */
#include "server/core/sync/directory_resync.h"

#include "server/core/sync/ad_sync.h"
#include "server/core/sync/azure_sync.h"

namespace kx {

namespace {

class ServerDirectoryResync final : public DirectoryResync {
public:
  ServerDirectoryResync(TADSynchronization& ad, TAzureSynchronization& azure) : ad_(ad), azure_(azure) {}

  bool ADSyncRunning() const override { return ad_.Running(); }
  bool AzureSyncRunning() const override { return azure_.Running(); }

  void SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user) override { ad_.SyncUserObjectAD(user); }
  void SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group) override { ad_.SyncGroupObjectAD(group); }

  bool SyncUserObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLUserObject>& user) override {
    // The result tells only whether the tenant got a token. An error in the step itself, such as
    // an object bound to another tenant, leaves as an exception.
    return WithToken(tenant, [&](TKXGraphConnector& connector) { azure_.SyncUserObjectAzure(connector, user); });
  }
  bool SyncGroupObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLGroupObject>& group) override {
    return WithToken(tenant, [&](TKXGraphConnector& connector) { azure_.SyncGroupObjectAzure(connector, group); });
  }

private:
  // The connector stays locked from the tenant's credentials to the end of the re-read, so that
  // no full run changes its tenant in between.
  template <class Read>
  bool WithToken(const TAzureTenant& tenant, Read&& read) {
    bool refreshed = false;
    azure_.WithConnector([&](TKXGraphConnector& connector) {
      refreshed = azure_.RefreshTenantToken(connector, tenant);
      // Without a token the step is skipped and the object keeps its state.
      if (refreshed) read(connector);
    });
    return refreshed;
  }

  // Both are references and not owned, so the two synchronisations must outlive this object.
  TADSynchronization& ad_;
  TAzureSynchronization& azure_;
};

}  // namespace

std::unique_ptr<DirectoryResync> DirectoryResyncOf(TADSynchronization& ad, TAzureSynchronization& azure) {
  return std::make_unique<ServerDirectoryResync>(ad, azure);
}

}  // namespace kx
