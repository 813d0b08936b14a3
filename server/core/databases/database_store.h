#pragma once
// The database store: the databases folder, opening a database's document on first use, saving it
// back, the save pass and its fatal end, the start-up scan of the folder and the private databases
// of users (database_store.cpp); the new database's folder and first document and the clean-up of
// permissions (database_helpers.cpp); the change of database keys (database_rekey.cpp); effective
// rights and the copy of a database a client receives (database_rights.cpp).
//
// Owns: FSavingFiles (one save pass, or the administrator's key change, at a time), the count of
// documents loaded, and the hooks: the fatal hook (IDS_502), the due-backup hook of the save pass,
// and the tests' hooks. The databases themselves are the settings storage's objects.
//
// Locks. Each database object has its own monitor, which guards its open document, the
// document's descriptor and modified state; the settings storage's monitor guards the object's
// stored fields (name, key, size, permissions) and the collection. Order: settings storage, then
// database; no thread waits for the settings storage while it holds a database's monitor. Walks
// over the databases copy the shared owners under the settings storage's monitor, then act.
// hooks_mutex_ guards the hooks only, and is never held while one runs.
//
// Threads. The save pass runs on the maintenance thread (the auto-save timer, whose registration
// is the server's) and on the stop; the scan on the maintenance thread (the synchronisation
// timer); opening, saving, key changes and exports on the requests' threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/key_types.h"
#include "core/base/stream.h"
#include "core/model/effective_rights.h"
#include "core/storage/container/document_reencryption.h"
#include "server/core/base/busy_flag.h"
#include "server/core/base/session_log_event.h"
#include "server/core/databases/reencryption_failed.h"

namespace kx {

class DebugLog;
class NotificationCenter;
class ServerEventLog;
class ServerOptionsStore;
class ServerStores;
class ServerTranslator;
class TInfo2Item;
class TKVLFileObject;
class TKVLUserObject;
class TKXContext;
class TPassFile;

class DatabaseStore {
public:
  // syslog writes one server-log event and never raises. remove_database takes a database out of
  // the collection and of the sessions that have it open and deletes its files; it returns the
  // message of the step that failed, empty when none did.
  using SysLogSink = std::function<void(const SessionLogEvent&)>;
  using RemoveDatabase = std::function<std::string(const std::shared_ptr<TKVLFileObject>&, const std::string&)>;
  DatabaseStore(std::filesystem::path home, ServerStores& stores, ServerOptionsStore& options,
                const ServerTranslator& translator, ServerEventLog& log, DebugLog& debug,
                NotificationCenter& notifications, SysLogSink syslog, RemoveDatabase remove_database);
  DatabaseStore(const DatabaseStore&) = delete;
  DatabaseStore& operator=(const DatabaseStore&) = delete;

  // Saving in progress; the stop waits for it and for a backup.
  BusyFlag FSavingFiles;

  // ---- the store (database_store.cpp) ----
  // The databases folder: StorageDir expanded to a full path when it is writable, otherwise
  // "Data/DB" in the home folder; created (0700) with its parents. A failure goes to the event
  // log (IDS_165). At creation and at a restart.
  void InitStorageDir() noexcept;
  std::filesystem::path StorageDir() const;
  // Loads the document under the database's monitor alone when it is not loaded (a single-file
  // database is converted to its folder first, an interrupted re-encryption finished, the
  // object's key tried before the admin key); then the expiry check and CheckAccessRights. A
  // failure drops only a document this call loaded and that has no changes, writes syslog event
  // 203 and raises.
  void OpenFileObject(TKVLFileObject& file);
  // Serialises the open document under the database's monitor into a "kx*.tmp" file of the
  // databases folder, then (without that monitor) flushes it and renames it over the document;
  // Modified is cleared only when the document did not change meanwhile. Records the file in the
  // synchronisation list, updates Size and raises the size notification. Raises.
  void SaveFileObject(TKVLFileObject& file);
  // The save pass: nothing on a mirror or while a pass runs; every modified open database, last
  // first; a database whose save failed is retried next time, the sixth failure in a row (or a
  // databases folder that is not writable) is fatal: IDS_502 and the fatal hook. Then the
  // due-backup hook. Never raises.
  void SaveFileObjects() noexcept;
  // The databases whose documents have no changes are closed (the stop). Never raises.
  void CloseFileObjects() noexcept;
  // The start-up scan of the databases folder. Never raises.
  void SynchronizeOnDisk(const std::filesystem::path& directory) noexcept;
  // The synchronisation timer's work (the timer is off already): the scan, unless the settings
  // did not load. Never raises.
  void TimerSynchronizeTimer() noexcept;
  // The auto-save timer's work (the timer is off already): the settings when changed, the save
  // pass, the synchronisation list. Never raises.
  void TimerAutoSaveTimer() noexcept;
  // The private database of a new user, reusing one of the name only when it has no permission
  // or only the user's. The caller may hold the settings storage's monitor. Raises.
  void CreatePrivateDB(TKVLUserObject& user);
  void DeletePrivateDB(TKVLUserObject& user) noexcept;
  // Called after IDS_502 (the databases cannot be saved): the service host stops its service,
  // the desktop host ends its program.
  void SetDatabaseFatalHook(std::function<void()> hook);
  // Called at the end of a save pass that was not fatal: the server starts a backup when one is
  // due.
  void SetDueBackupHook(std::function<void()> hook);
  // Where tests step into the store: right after a document was loaded (no lock held), and
  // between the serialisation of a document and its write (no lock held).
  enum class TestPoint { Loaded, Serialised };
  void SetTestHook(std::function<void(TestPoint, TKVLFileObject&)> hook);
  // Documents loaded from disk since the start of the process.
  std::uint64_t DocumentsLoaded() const { return documents_loaded_; }

  // ---- database keys (database_rekey.cpp) ----
  void ChangeDatabaseKey(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type);
  void ChangeAdminPassword(std::string_view client_name, std::string_view client_ip, const TKey256& old_key,
                           const TKey256& new_key) noexcept;
  // Where tests step into a re-encryption (with the database's name), with its locks held; an
  // exception before the plan makes the re-encryption fail.
  void SetReencryptTestHook(std::function<void(const std::string&, TReencryptStep, std::size_t)> hook);

  // ---- new databases and permissions (database_helpers.cpp) ----
  void CreateDatabaseFile(TKVLFileObject& file);
  // Drops the database's permissions whose user or group is gone or that expired more than 3
  // days ago, and the item lines of entries the loaded document no longer has. Takes the settings
  // storage's monitor, then the database's; a failure to take them raises, a failure of the walk
  // goes to the debug log. Marks the settings modified when it deleted anything.
  void CheckAccessRights(TKVLFileObject& file);

  // ---- effective rights (database_rights.cpp) ----
  std::uint32_t GetEffectiveRights(const TKVLUserObject* user, const TKVLFileObject& file, const TInfo2Item* entry);
  TRightsInputs CopyRightsInputs(const TKVLUserObject& user, const TKVLFileObject& file);
  MemoryStream GetPasswordFile(TKXContext& context, TKVLFileObject& file);
  // The export filter of GetPasswordFile (the document's OnExportItemEvent). Never raises: an
  // error leaves the item out.
  static void OnExportItemEvent(TPassFile& sender, const TInfo2Item& item, bool& allow) noexcept;

private:
  void SaveFileObjectAs(TKVLFileObject& file, const std::string& name);
  void SynchronizeOnDiskFile(TKVLFileObject& file, const std::string& name, const std::filesystem::path& single,
                             const std::filesystem::path& folder);
  void AdoptDatabase(const std::filesystem::path& directory, const std::string& entry_name, bool is_folder);
  void ReportDatabaseFatal(const std::string& error) noexcept;
  void RunTestHook(TestPoint point, TKVLFileObject& file);
  // The step of ChangeDatabaseKey and ChangeAdminPassword; admin_rekey also moves the document
  // and the attachments to AES-CBC. Returns the document's path. Raises.
  std::string ReencryptDatabase(TKVLFileObject& file, const TKey256& new_key, std::int32_t key_type, bool admin_rekey);
  std::string Text(std::string_view id) const;
  int Language() const;
  void SetModified() noexcept;
  void SysLog(const SessionLogEvent& event) noexcept;

  const std::filesystem::path home_;
  ServerStores& stores_;
  ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  ServerEventLog& log_;
  DebugLog& debug_;
  NotificationCenter& notifications_;
  const SysLogSink syslog_;
  const RemoveDatabase remove_database_;

  std::atomic<std::uint64_t> documents_loaded_{0};
  mutable std::mutex hooks_mutex_;
  std::function<void()> database_fatal_hook_;                                            // guarded by hooks_mutex_
  std::function<void()> due_backup_hook_;                                                // guarded by hooks_mutex_
  std::function<void(TestPoint, TKVLFileObject&)> test_hook_;                            // guarded by hooks_mutex_
  std::function<void(const std::string&, TReencryptStep, std::size_t)> reencrypt_hook_;  // guarded by hooks_mutex_
};

}  // namespace kx
