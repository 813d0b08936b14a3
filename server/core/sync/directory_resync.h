#pragma once
// The console's synchronise-now requests for one user or one group, as the request handlers see
// the two directory synchronisations: whether a full run is under way, and the per-object steps.
// TdmServer puts the real synchronisations behind it (DirectoryResyncOf); handler tests put a
// recording fake in its place (tests/support).
//
// Callers hold the stores shared but never the settings storage's monitor: the steps read the
// directory first and take the monitor themselves for their changes.

#include <memory>

namespace kx {

class TADSynchronization;
class TAzureSynchronization;
class TAzureTenant;
class TKVLGroupObject;
class TKVLUserObject;

class DirectoryResync {
public:
  virtual ~DirectoryResync() = default;

  // A full run of that synchronisation is under way.
  virtual bool ADSyncRunning() const = 0;
  virtual bool AzureSyncRunning() const = 0;

  // Re-reads the object from Active Directory. Raises.
  virtual void SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user) = 0;
  virtual void SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group) = 0;

  // Gives the server's Graph connector the tenant's credentials and asks for a token. With a
  // token (the tenant's new tokens and LastAccessed are stored) the object is re-read from
  // Azure AD and True returned; without one nothing is re-read and False returned. Raises what
  // the re-read raises.
  virtual bool SyncUserObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLUserObject>& user) = 0;
  virtual bool SyncGroupObjectAzure(const TAzureTenant& tenant, const std::shared_ptr<TKVLGroupObject>& group) = 0;

protected:
  DirectoryResync() = default;
  DirectoryResync(const DirectoryResync&) = default;
  DirectoryResync& operator=(const DirectoryResync&) = default;
};

// The real steps of the server's two synchronisations; both must outlive the result.
std::unique_ptr<DirectoryResync> DirectoryResyncOf(TADSynchronization& ad, TAzureSynchronization& azure);

}  // namespace kx
