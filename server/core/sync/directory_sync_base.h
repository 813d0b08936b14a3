#pragma once
// What the synchronisations with Active Directory and with Azure AD share: the hooks into the
// rest of the server, one full run at a time on a worker thread of its own, the passes over the
// bound users and groups from the last to the first, the users that join from a bound group, and
// what happens to an object that the directory lists as deleted.
//
// Each object's changes are made under the stores' shared lock and the settings storage's monitor
// (SyncStorageLock), after checking that the object is still in its collection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/model/timed_monitor.h"
#include "server/core/stores/stores.h"

namespace kx {

class ServerEventLog;
class ServerOptionsStore;
class ServerTranslator;
class TKVLGroupObject;
class TKVLItem;
class TKVLServerSettingsStorage;
class TKVLUserObject;

// Server-log events of the synchronisations.
inline constexpr std::uint16_t kEventADObjectDisabled = 704;
inline constexpr std::uint16_t kEventADObjectDeleted = 705;
inline constexpr std::uint16_t kEventADObjectAdded = 706;

// What both synchronisations use of the rest of the server.
struct DirectorySyncHooks {
  // Writes a server-log event (704, 705, 706) about the object.
  std::function<void(std::uint16_t event_id, const TKVLItem& object)> object_event;
  // A line of the debug log.
  std::function<void(const std::string& line)> debug;
  // The user's private database, created for a user added from a directory group and deleted
  // with a user that synchronisation deletes. Called under the settings storage's monitor.
  std::function<void(TKVLUserObject& user)> create_private_db;
  std::function<void(TKVLUserObject& user)> delete_private_db;
  // Closes every session of the user (before the user is deleted). Called without the settings
  // storage's monitor.
  std::function<void(const TKVLUserObject& user)> close_sessions;
  // The server's modified flag: the settings storage is saved by the next auto-save.
  std::function<void()> set_modified;
};

// The stores shared and the settings storage's monitor, for one object's changes.
// Makes user a member of group, the one way the synchronisations write MemberOfGroups. A group
// whose identifier the server reserves (IsReservedGroupID) takes no members. The caller holds
// the settings storage's lock.
void JoinGroup(TKVLUserObject& user, const TKVLGroupObject& group);

class SyncStorageLock {
public:
  explicit SyncStorageLock(ServerStores& stores);
  TKVLServerSettingsStorage& Storage() { return storage_; }
  // The object is still in its collection.
  bool Contains(const TKVLUserObject* user) const;
  bool Contains(const TKVLGroupObject* group) const;

private:
  StoresReadLock stores_lock_;
  TKVLServerSettingsStorage& storage_;
  MonitorGuard monitor_;
};

class TDirectorySynchronization {
public:
  TDirectorySynchronization(const TDirectorySynchronization&) = delete;
  TDirectorySynchronization& operator=(const TDirectorySynchronization&) = delete;

  // A run is under way.
  bool Running() const { return running_.load(); }
  // Waits until the worker of the last timer run has ended.
  void WaitForWorker();

protected:
  TDirectorySynchronization(ServerStores& stores, const ServerOptionsStore& options, const ServerTranslator& translator,
                            ServerEventLog& log, DirectorySyncHooks hooks);
  ~TDirectorySynchronization();

  // Tells a run to end after its current object and waits for it. The derived class's destructor
  // calls it, while the run can still use all of the object.
  void StopWorker();
  // Unless a run is under way, starts run on a worker thread; a failure goes to the debug log
  // after where. Never raises.
  void StartWorker(std::function<void()> run, std::string_view where) noexcept;
  // Calls run unless the server is a mirror or another run is under way.
  void RunExclusive(const std::function<void()>& run) noexcept;
  bool Stopping() const { return stopping_.load(); }

  std::string Text(std::string_view id) const;
  void Debug(const std::string& line) const;
  void SetModified() const;

  // Calls step for each object of T's collection that bound accepts (under the storage's lock),
  // from the last to the first, until told to stop. The count is read again before each object,
  // as a step may delete some. An object's error goes to the debug log after failure_prefix, or
  // nowhere when it is empty.
  template <class T>
  void CheckObjects(const std::function<bool(const T& object)>& bound,
                    const std::function<void(const std::shared_ptr<T>& object)>& step, std::string_view failure_prefix);
  // The action (1 disable, 2 delete) of the storage's field for an object whose directory object
  // is gone: events 704 or 705; a user's sessions are closed and its private database deleted.
  template <class T>
  void ApplyDeletedAction(const std::shared_ptr<T>& object, std::int32_t TKVLServerSettingsStorage::*action_field);
  // Adds the user that make gives as a member of group (with its private database and event
  // 706), unless the group is gone or make gives nothing. make runs under the storage's lock.
  void AddMemberUser(const std::shared_ptr<TKVLGroupObject>& group,
                     const std::function<std::shared_ptr<TKVLUserObject>(TKVLServerSettingsStorage& storage)>& make);

  ServerStores& stores_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  ServerEventLog& log_;
  DirectorySyncHooks hooks_;

private:
  std::atomic<bool> running_{false};
  std::atomic<bool> stopping_{false};
  std::mutex worker_mutex_;
  std::thread worker_;  // guarded by worker_mutex_
};

}  // namespace kx
