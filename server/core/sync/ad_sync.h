#pragma once
// The synchronisation with Active Directory: at the server's interval every bound group and
// user is read again from the directory. Attributes and group memberships follow the directory,
// the enabled members of bound groups join as new users, and objects deleted in the directory
// are disabled or deleted as ADSyncAction says. The console's synchronise-now requests run the
// same per-object steps.
//
// A bound object has AuthMode bit 2 (a Windows account), a directory path (AdsPath) and the GUID
// of its directory object, stored as 32 hexadecimal digits. A stored GUID that is anything else
// never reaches the directory.
//
// Threads and locks. A full run happens on a worker thread of its own, never two at once (the
// running flag is tested and set in one step). Directory reads happen outside every lock; each
// object's changes are made afterwards under the stores' shared lock and the settings storage's
// monitor, one object at a time, after checking that the object is still in its collection.
// Callers of the per-object steps must not hold the settings storage's monitor.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory/directory.h"
#include "server/core/sync/directory_sync_base.h"

namespace kx {

class ServerEventLog;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;
class TKVLGroupObject;
class TKVLItem;
class TKVLUserObject;

// The well-known GUID of the deleted-objects container.
inline constexpr std::string_view kDeletedObjectsWellKnownGUID = "18E2EA80684F11D2B9AA00C04F79F805";

// What the synchronisation uses of the rest of the server: the shared hooks and the directory.
struct ADSyncHooks : DirectorySyncHooks {
  // A bound connection to the directory. Raises.
  std::function<std::unique_ptr<IDirectory>()> connect;
};

class TADSynchronization final : public TDirectorySynchronization {
public:
  TADSynchronization(ServerStores& stores, const ServerOptionsStore& options, const ServerTranslator& translator,
                     ServerEventLog& log, ADSyncHooks hooks);
  // Waits for a run in progress; a run that is told to stop ends after its current object.
  ~TADSynchronization();

  // The timer's handler: unless a run is under way, starts one on a worker thread. Never raises.
  void TimerADSyncTimer() noexcept;
  // One full run (nothing on a mirror or while another runs). Never raises.
  void SynchronizeAD() noexcept;

  // The console's synchronise-now: connects and runs the object's step, with the deleted
  // objects of the last full run. Raise (IDS_274 / IDS_283 for an object that is not bound).
  void SyncGroupObjectAD(const std::shared_ptr<TKVLGroupObject>& group);
  void SyncUserObjectAD(const std::shared_ptr<TKVLUserObject>& user);

  // ---- the steps, on a connection ----
  // Refills FDeletedObjectsList from the directory's deleted-objects container. Raises.
  void LoadDeletedObjectsAD(IDirectory& directory);
  // The passes over the bound groups and users, from the last to the first; an object's error
  // goes to the debug log.
  void CheckGroupObjectsAD(IDirectory& directory);
  void CheckUserObjectsAD(IDirectory& directory);
  void SyncGroupObjectAD(IDirectory& directory, const std::shared_ptr<TKVLGroupObject>& group);
  void SyncUserObjectAD(IDirectory& directory, const std::shared_ptr<TKVLUserObject>& user);
  // Adds the enabled directory users among the group's members that have no user yet.
  void AddGroupMembersAD(IDirectory& directory, const DirectoryEntry& ad_group,
                         const std::shared_ptr<TKVLGroupObject>& group);
  // The user's groups of the same domain follow the directory user's groups.
  void SyncGroupMembershipAD(IDirectory& directory, const DirectoryEntry& ad_user,
                             const std::shared_ptr<TKVLUserObject>& user);
  // Copies the directory user's attributes onto the user (caller holds the storage's monitor).
  static void AssignADAttributes(TKVLUserObject& user, const DirectoryEntry& ad_user);

  // The GUIDs of the directory's deleted objects (lower-case hexadecimal, sorted).
  std::vector<std::string> FDeletedObjectsList() const;

private:
  bool IsDeletedInDirectory(const std::string& guid) const;
  std::string NamingContext(IDirectory& directory);
  // The directory object of a stored GUID, or nothing when the directory has none.
  std::optional<DirectoryEntry> FindByGUID(IDirectory& directory, const std::string& guid,
                                           const std::vector<std::string>& attributes);
  // The GUIDs of the groups a directory user belongs to; nothing when they cannot be read.
  std::optional<std::vector<std::string>> ReadGroupGUIDs(IDirectory& directory, const DirectoryEntry& ad_user);
  std::function<std::unique_ptr<IDirectory>()> connect_;

  mutable std::mutex list_mutex_;
  std::vector<std::string> deleted_;  // guarded by list_mutex_
  std::string naming_context_;        // guarded by list_mutex_; of the last connection
};

}  // namespace kx
