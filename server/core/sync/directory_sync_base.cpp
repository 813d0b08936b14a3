#include "server/core/sync/directory_sync_base.h"

#include <algorithm>
#include <type_traits>

#include "core/model/group.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"

namespace kx {

namespace {

TKVLUserObjects& CollectionOf(TKVLServerSettingsStorage& storage, const TKVLUserObject*) { return storage.Users; }
TKVLGroupObjects& CollectionOf(TKVLServerSettingsStorage& storage, const TKVLGroupObject*) { return storage.Groups; }

}  // namespace

void JoinGroup(TKVLUserObject& user, const TKVLGroupObject& group) {
  if (!IsReservedGroupID(group.ID())) user.MemberOfGroups.Add(group.ID());
}

SyncStorageLock::SyncStorageLock(ServerStores& stores)
    : stores_lock_(stores), storage_(stores.ServerSettingsStorage()), monitor_(storage_.Monitor()) {}

bool SyncStorageLock::Contains(const TKVLUserObject* user) const { return storage_.Users.IndexOf(user) >= 0; }
bool SyncStorageLock::Contains(const TKVLGroupObject* group) const { return storage_.Groups.IndexOf(group) >= 0; }

TDirectorySynchronization::TDirectorySynchronization(ServerStores& stores, const ServerOptionsStore& options,
                                                     const ServerTranslator& translator, ServerEventLog& log,
                                                     DirectorySyncHooks hooks)
    : stores_(stores), options_(options), translator_(translator), log_(log), hooks_(std::move(hooks)) {}

TDirectorySynchronization::~TDirectorySynchronization() { StopWorker(); }

void TDirectorySynchronization::StopWorker() {
  stopping_ = true;
  WaitForWorker();
}

void TDirectorySynchronization::WaitForWorker() {
  std::lock_guard lock(worker_mutex_);
  if (worker_.joinable()) worker_.join();
}

void TDirectorySynchronization::StartWorker(std::function<void()> run, std::string_view where) noexcept {
  if (running_.load()) return;
  try {
    std::lock_guard lock(worker_mutex_);
    // The last worker has ended its run (or is about to): its thread is collected first.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread(std::move(run));
  } catch (const std::exception& e) {
    Debug(std::string(where) + ": " + e.what());
  }
}

void TDirectorySynchronization::RunExclusive(const std::function<void()>& run) noexcept {
  if (options_.Current()->MirrorRole == kMirrorRoleMirror) return;
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return;
  struct Clear {
    std::atomic<bool>& flag;
    ~Clear() { flag = false; }
  } clear{running_};
  try {
    run();
  } catch (...) {
    // A run reports its own failures.
  }
}

std::string TDirectorySynchronization::Text(std::string_view id) const {
  return std::string(translator_.Current()->Text(id));
}

void TDirectorySynchronization::Debug(const std::string& line) const {
  if (hooks_.debug) hooks_.debug(line);
}

void TDirectorySynchronization::SetModified() const {
  if (hooks_.set_modified) hooks_.set_modified();
}

template <class T>
void TDirectorySynchronization::CheckObjects(const std::function<bool(const T& object)>& bound,
                                             const std::function<void(const std::shared_ptr<T>& object)>& step,
                                             std::string_view failure_prefix) {
  std::size_t index = 0;
  {
    SyncStorageLock lock(stores_);
    index = CollectionOf(lock.Storage(), static_cast<const T*>(nullptr)).Count();
  }
  while (!stopping_) {
    std::shared_ptr<T> object;
    {
      SyncStorageLock lock(stores_);
      auto& objects = CollectionOf(lock.Storage(), static_cast<const T*>(nullptr));
      // A step may have deleted objects: the index never passes the current count.
      index = std::min(index, objects.Count());
      if (index == 0) break;
      --index;
      object = objects.Shared(index);
      if (!bound(*object)) continue;
    }
    try {
      step(object);
    } catch (const std::exception& e) {
      if (!failure_prefix.empty()) Debug(std::string(failure_prefix) + ": " + e.what());
    }
  }
}

template <class T>
void TDirectorySynchronization::ApplyDeletedAction(const std::shared_ptr<T>& object,
                                                   std::int32_t TKVLServerSettingsStorage::*action_field) {
  int action = 0;
  {
    SyncStorageLock lock(stores_);
    if (!lock.Contains(object.get())) return;
    action = lock.Storage().*action_field;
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
      SyncStorageLock lock(stores_);
      if (!lock.Contains(object.get())) return;
      if constexpr (std::is_same_v<T, TKVLUserObject>) {
        if (hooks_.delete_private_db) hooks_.delete_private_db(*object);
      }
      CollectionOf(lock.Storage(), object.get()).Remove(object.get());
    }
    if (hooks_.object_event) hooks_.object_event(kEventADObjectDeleted, *object);
  } else {
    return;
  }
  SetModified();
}

void TDirectorySynchronization::AddMemberUser(
    const std::shared_ptr<TKVLGroupObject>& group,
    const std::function<std::shared_ptr<TKVLUserObject>(TKVLServerSettingsStorage& storage)>& make) {
  std::shared_ptr<TKVLUserObject> added;
  {
    SyncStorageLock lock(stores_);
    if (!lock.Contains(group.get())) return;
    added = make(lock.Storage());
    if (!added) return;
    JoinGroup(*added, *group);
    lock.Storage().Users.Add(added);
    if (hooks_.create_private_db) hooks_.create_private_db(*added);
  }
  if (hooks_.object_event) hooks_.object_event(kEventADObjectAdded, *added);
  SetModified();
}

template void TDirectorySynchronization::CheckObjects<TKVLUserObject>(
    const std::function<bool(const TKVLUserObject&)>&, const std::function<void(const std::shared_ptr<TKVLUserObject>&)>&,
    std::string_view);
template void TDirectorySynchronization::CheckObjects<TKVLGroupObject>(
    const std::function<bool(const TKVLGroupObject&)>&,
    const std::function<void(const std::shared_ptr<TKVLGroupObject>&)>&, std::string_view);
template void TDirectorySynchronization::ApplyDeletedAction<TKVLUserObject>(const std::shared_ptr<TKVLUserObject>&,
                                                                            std::int32_t TKVLServerSettingsStorage::*);
template void TDirectorySynchronization::ApplyDeletedAction<TKVLGroupObject>(const std::shared_ptr<TKVLGroupObject>&,
                                                                             std::int32_t TKVLServerSettingsStorage::*);

}  // namespace kx
