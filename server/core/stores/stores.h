#pragma once
// The server's four stores beside the databases, each in the "Data" folder of the home folder:
//
//   settings storage         Data/kvl_srv.cfg          TKVLServerSettingsStorage
//   certificate store        Data/certs.cfg            TCertStorageContainer
//   default client policy    Data/default.localpolicy  TPolicyContainer
//   synchronisation list     Data/sync_srv.cfg         TSyncFileContainer
//
// They are loaded at start, replaced whole when a mirror received new copies, and written back.
// Every file is written atomically (temporary file, flush, rename, flush of the folder) with
// mode 0600; a Data folder that does not exist is created with mode 0700.
//
// Locking. The four objects are guarded by one reader-writer lock: every request, timer and
// worker step that uses them holds it shared (StoresReadLock), and a reload holds it exclusively
// while it swaps the objects. A reference to a store object is valid only while its holder keeps
// the lock. Inside, the usual locks still apply: the settings storage's monitor, the
// synchronisation list's monitor, and a lock each for the certificate store and the policy.
// Order: stores (shared) -> settings storage -> certificate store or policy -> sync list.
//
// A settings file that exists but does not load makes the stores failed: the file is kept and
// copied aside, it is never saved over, and the server does not listen. A certificate store that
// does not load is kept the same way, while the server runs with an empty one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/damaged_file.h"
#include "core/model/local_policy.h"
#include "core/model/settings_storage.h"
#include "core/model/sync_list.h"
#include "server/core/stores/cert_storage.h"

namespace kx {

class MemoryStream;
class ServerEventLog;
class ServerOptionsStore;
class ServerTranslator;

// The stores' files, in the stored form (relative to the home folder, '\' separators).
inline constexpr std::string_view kSettingsStoreFile = kSyncSettingsFile;
inline constexpr std::string_view kCertificatesStoreFile = kSyncCertificatesFile;
inline constexpr std::string_view kLocalPolicyStoreFile = kSyncLocalPolicyFile;
inline constexpr std::string_view kSyncListStoreFile = "Data\\sync_srv.cfg";

// How long the last SaveInfo held the settings storage's monitor, against its whole run.
struct SaveInfoTimings {
  std::chrono::nanoseconds storage_lock_held{0};
  std::chrono::nanoseconds total{0};
};

class ServerStores {
public:
  ServerStores(std::filesystem::path home, const ServerOptionsStore& options, const ServerTranslator& translator,
               ServerEventLog& log);
  ~ServerStores();
  ServerStores(const ServerStores&) = delete;
  ServerStores& operator=(const ServerStores&) = delete;

  // ---- the objects: valid while the caller holds a StoresReadLock (or the reload's lock) ----
  TKVLServerSettingsStorage& ServerSettingsStorage() { return *settings_; }
  TCertStorageContainer& CertStorageContainer() { return *certs_; }
  std::mutex& CertStorageLock() { return certs_mutex_; }
  TPolicyContainer& DefaultLocalPolicy() { return *policy_; }
  std::mutex& DefaultLocalPolicyLock() { return policy_mutex_; }
  // Held while a database's files appear in or leave the databases folder on a request's behalf,
  // and by the scan that adopts what it finds there: the scan never takes a database a request is
  // still making, or one it is removing, for a copied-in one. Taken before the settings lock.
  std::mutex& DatabaseFolderLock() { return database_folder_mutex_; }
  TSyncFileContainer& SyncFileContainer() { return *sync_; }
  // Whether the settings storage may hold a notification rule, told without waiting for any
  // lock: true while a reload holds or awaits the stores, so that no rule is ever passed over.
  bool MayHoldAlertRules();

  // ---- loading at creation; each replaces its objects under the exclusive lock ----
  // The settings storage and the certificate store. A missing settings file gives the defaults,
  // completed with the built-in accounts, and marks the stores modified so that they are
  // written. A settings file that does not load marks the stores failed (IDS_295). First it
  // removes what saves killed mid-way left beside the four store files.
  void LoadInfo() noexcept;
  // Temporary files of interrupted saves of the four store files; never a live writer's.
  void RemoveLeftoverTemporaries() noexcept;
  // The default client policy; a refused or damaged file gives an active default policy.
  void LoadDefaultPolicy() noexcept;
  // The synchronisation list, brought in line with the files on disk.
  void LoadSyncContainer() noexcept;

  // After store files arrived over the mirror link: reads the settings storage, the certificate
  // store and the default policy into fresh objects and swaps them in only when the settings
  // loaded. On failure the stores in force stay, IDS_295 is logged and the error is raised to
  // the caller, who puts the previous file back. A certificate store that does not load keeps
  // the one in force; a refused policy gives the default policy, as at start. Raises at once on
  // a thread that holds the stores shared: it would wait for itself.
  void ReloadStores();

  // ---- saving; never raise, report to the event log ----
  // The settings storage and the certificate store (nothing on a mirror). The storage's monitor
  // is held only while it is written into memory; the file is written after, in order.
  void SaveInfo() noexcept;
  void SaveDefaultPolicy() noexcept;
  // Writes policy (under the administrator's token) to the policy file and only then makes it
  // the default; raises when the write fails, and the policy in force stays.
  void ReplaceDefaultPolicy(std::unique_ptr<TPolicyContainer> policy);
  // Also on a mirror.
  void SaveSyncContainer() noexcept;
  // On a mirror every item the principal sends changes the list. Rewriting the whole list after
  // each would cost more than the item itself, so it is saved once the items stop coming for
  // kSyncListQuietTime (the end of the principal's pass), and by the auto-save and the stop as
  // always. Each item's own file is durable before the mirror acknowledges it, and a start
  // brings the list in line with the files on disk. A pending save runs at the latest when the
  // stores go.
  void SaveSyncContainerSoon() noexcept;
  static constexpr std::chrono::milliseconds kSyncListQuietTime{100};

  // FModified: the settings storage has changes not yet written.
  void SetModified() noexcept { modified_ = true; }
  bool Modified() const noexcept { return modified_; }
  // FStopping: a fatal save error was reported and is not reported again until a save succeeds.
  bool Stopping() const noexcept { return stopping_; }
  void ClearStopping() noexcept { stopping_ = false; }
  // The settings file did not load at start: the server must not listen.
  bool Failed() const;
  std::string FailureReason() const;

  // Called once after IDS_227: the service host stops its service; the desktop host sets none.
  void SetFatalStopHook(std::function<void()> hook);
  // Called after a reload while the stores are held exclusively (sessions rebind their users).
  void SetReloadHook(std::function<void()> hook);

  SaveInfoTimings LastSaveInfoTimings() const;
  // The native path of a stored store file name.
  std::filesystem::path StorePath(std::string_view stored) const;

private:
  friend class StoresReadLock;

  std::unique_ptr<TKVLServerSettingsStorage> ReadSettings(bool start_up, bool& missing);
  std::unique_ptr<TCertStorageContainer> ReadCertificates(bool start_up, std::string& error);
  std::unique_ptr<TPolicyContainer> ReadPolicy(const std::string& admin_hash);
  void EnsureDataFolder() const;
  std::string Text(std::string_view id) const;
  bool HeldByThisThread() const;
  // The exclusive lock, refused on a thread that holds the stores.
  std::unique_lock<std::shared_mutex> LockExclusive();
  void WriteSettings(const MemoryStream& snapshot, std::uint64_t sequence);
  void ReportFatal(const std::string& error) noexcept;

  const std::filesystem::path home_;
  const ServerOptionsStore& options_;
  const ServerTranslator& translator_;
  ServerEventLog& log_;

  std::shared_mutex mutex_;
  // The platform's reader-writer lock lets readers in while a writer waits, so a steady stream
  // of requests would keep a reload out for ever. A reload announces itself here first, and new
  // holders (not those that hold the stores already) wait until it has the lock.
  std::mutex gate_mutex_;
  std::condition_variable gate_open_;
  std::atomic<int> reloads_waiting_{0};  // changed under gate_mutex_
  std::unique_ptr<TKVLServerSettingsStorage> settings_;
  std::unique_ptr<TCertStorageContainer> certs_;
  std::unique_ptr<TPolicyContainer> policy_;
  std::unique_ptr<TSyncFileContainer> sync_;
  std::mutex certs_mutex_;
  std::mutex policy_mutex_;
  std::mutex database_folder_mutex_;
  DamagedFileGuard certs_guard_;  // guarded by certs_mutex_

  std::atomic<bool> modified_{false};
  std::atomic<bool> stopping_{false};

  // Saves of the settings file: snapshots are numbered under the storage's monitor and written
  // in that order under save_mutex_; a snapshot older than the one on disk is not written.
  std::mutex save_mutex_;
  std::uint64_t snapshot_sequence_ = 0;  // guarded by the storage's monitor
  std::uint64_t written_sequence_ = 0;   // guarded by save_mutex_

  mutable std::mutex state_mutex_;
  bool failed_ = false;
  std::string failure_reason_;
  std::function<void()> fatal_stop_hook_;
  std::function<void()> reload_hook_;
  SaveInfoTimings last_save_;

  // The list's deferred save (SaveSyncContainerSoon): a thread started on first use, ended by
  // the destructor after running what is pending.
  void RunDeferredSyncSaves();
  std::mutex deferred_mutex_;
  std::condition_variable deferred_wake_;
  bool deferred_pending_ = false;
  bool deferred_stop_ = false;
  std::chrono::steady_clock::time_point deferred_last_{};
  std::thread deferred_thread_;
};

// Holds the stores shared for its scope. Re-entrant: a thread that holds them already (shared,
// or exclusively during a reload) does not take the lock again.
class StoresReadLock {
public:
  explicit StoresReadLock(ServerStores& stores);
  ~StoresReadLock();
  StoresReadLock(const StoresReadLock&) = delete;
  StoresReadLock& operator=(const StoresReadLock&) = delete;

private:
  ServerStores& stores_;
  bool locked_ = false;
};

}  // namespace kx
