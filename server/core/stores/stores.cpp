/*
 * Reads store files into fresh objects, swaps them in under the exclusive lock and writes those in
 * force back under a shared hold. A per-thread list of holds lets StoresReadLock nest and lets
 * LockExclusive refuse a thread that would wait for itself. LoadInfo has to run before
 * LoadDefaultPolicy, because a policy file is checked against the administrator hash of the
 * settings in force. SaveInfo takes a numbered snapshot under the settings monitor and
 * WriteSettings puts it on disk, while a background thread merges bursts of requests to save the
 * synchronisation list.
 */
#include "server/core/stores/stores.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/atomic_file.h"
#include "core/base/stream.h"
#include "core/base/wipe.h"
#include "platform/home_folder.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"

namespace kx {

namespace fs = std::filesystem;

namespace {

// The stores this thread holds, once per hold (shared or exclusive).
thread_local std::vector<const ServerStores*> t_held_stores;

// Removes one entry, the latest, so outer holds of the same stores stay listed. With A, B, A in
// the list, releasing A finds the last element from the back; next(it).base() is the forward
// iterator to that same element, and A, B remain.
void ReleaseHold(const ServerStores* stores) {
  const auto it = std::find(t_held_stores.rbegin(), t_held_stores.rend(), stores);
  if (it != t_held_stores.rend()) t_held_stores.erase(std::next(it).base());
}

// Marks the stores held by this thread while it holds them exclusively.
class ExclusiveHold {
public:
  // Expects a lock that is already held. Once the entry is in the list, a StoresReadLock made
  // further down on this thread sees it and does not touch the mutex, which would otherwise block
  // on itself.
  ExclusiveHold(ServerStores& stores, std::unique_lock<std::shared_mutex> lock)
      : stores_(stores), lock_(std::move(lock)) {
    t_held_stores.push_back(&stores_);
  }
  // The entry goes first; the mutex is unlocked afterwards, when lock_ is destroyed.
  ~ExclusiveHold() { ReleaseHold(&stores_); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

private:
  ServerStores& stores_;
  std::unique_lock<std::shared_mutex> lock_;
};

// The pass phrases were kept in the settings storage by older versions; the certificate store
// takes them over where it has none.
void TakeOverPassPhrases(TCertStorageContainer& certs, const TKVLServerSettingsStorage& settings) {
  if (certs.SSLKeyFilePassword.empty()) certs.SSLKeyFilePassword = settings.SSLKeyFilePassword;
  if (certs.SSLKeyFilePasswordREST.empty()) certs.SSLKeyFilePasswordREST = settings.SSLKeyFilePasswordREST;
}

}  // namespace

// The four objects start empty but never null, so the accessors can be used before anything is
// loaded. sync_ is built from home_, not from the moved-from parameter, which works because home_
// is declared before it.
ServerStores::ServerStores(fs::path home, const ServerOptionsStore& options, const ServerTranslator& translator,
                           ServerEventLog& log)
    : home_(std::move(home)),
      options_(options),
      translator_(translator),
      log_(log),
      settings_(std::make_unique<TKVLServerSettingsStorage>()),
      certs_(std::make_unique<TCertStorageContainer>()),
      policy_(std::make_unique<TPolicyContainer>()),
      sync_(std::make_unique<TSyncFileContainer>(home_)) {}

// The flag is set under the mutex so that the thread cannot miss it between testing its condition
// and going to sleep. The join has to come before the members are destroyed, since a last pending
// save still uses them.
ServerStores::~ServerStores() {
  {
    std::lock_guard lock(deferred_mutex_);
    deferred_stop_ = true;
  }
  deferred_wake_.notify_all();
  if (deferred_thread_.joinable()) deferred_thread_.join();
}

fs::path ServerStores::StorePath(std::string_view stored) const { return home_ / StoredToNative(stored); }

std::string ServerStores::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

bool ServerStores::HeldByThisThread() const {
  return std::find(t_held_stores.begin(), t_held_stores.end(), this) != t_held_stores.end();
}

// A thread that holds the stores answers directly, because trying a shared_mutex it already owns
// is undefined. For the others a waiting reload or a failed try counts as "maybe", so the caller
// must treat true as a reason to look, not as proof of a rule.
bool ServerStores::MayHoldAlertRules() {
  const auto any_rule = [this] { return !settings_ || settings_->Alerts.CountWithoutLock() != 0; };
  if (HeldByThisThread()) return any_rule();
  if (reloads_waiting_.load() != 0 || !mutex_.try_lock_shared()) return true;
  // Takes over the shared lock that the successful try above acquired, so that it is released on
  // return.
  const std::shared_lock lock(mutex_, std::adopt_lock);
  return any_rule();
}

// Closes the gate to new readers, waits for the present ones to leave, then opens the gate with
// the mutex already held: readers let through now queue on the mutex until the swap is done. With
// two reloads waiting the count goes from 2 to 1 when the first gets the lock, and the gate stays
// closed for the second.
std::unique_lock<std::shared_mutex> ServerStores::LockExclusive() {
  if (HeldByThisThread()) {
    throw Exception("The stores cannot be replaced by a thread that holds them; the reload must run without them");
  }
  {
    std::lock_guard gate(gate_mutex_);
    ++reloads_waiting_;
  }
  std::unique_lock lock(mutex_);
  {
    // Changed under the gate's mutex, so that a reader which has just seen a non-zero count is
    // really waiting before the notification is sent.
    std::lock_guard gate(gate_mutex_);
    --reloads_waiting_;
  }
  gate_open_.notify_all();
  return lock;
}

// Only a folder created here gets its mode set; an existing one keeps its own. Failing to create
// it or to set the mode raises, and the save that called stops before it writes.
void ServerStores::EnsureDataFolder() const {
  const fs::path data = home_ / "Data";
  std::error_code ec;
  if (fs::is_directory(data, ec)) return;
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
}

bool ServerStores::Failed() const {
  std::lock_guard lock(state_mutex_);
  return failed_;
}

std::string ServerStores::FailureReason() const {
  std::lock_guard lock(state_mutex_);
  return failure_reason_;
}

// ReportFatal copies the hook under this mutex and calls the copy after releasing it, so a hook
// may itself call Failed() or FailureReason().
void ServerStores::SetFatalStopHook(std::function<void()> hook) {
  std::lock_guard lock(state_mutex_);
  fatal_stop_hook_ = std::move(hook);
}

void ServerStores::SetReloadHook(std::function<void()> hook) {
  std::lock_guard lock(state_mutex_);
  reload_hook_ = std::move(hook);
}

SaveInfoTimings ServerStores::LastSaveInfoTimings() const {
  std::lock_guard lock(state_mutex_);
  return last_save_;
}

// ---- loading ---------------------------------------------------------------------------------

std::unique_ptr<TKVLServerSettingsStorage> ServerStores::ReadSettings(bool start_up, bool& missing) {
  const fs::path file = StorePath(kSettingsStoreFile);
  std::error_code ec;
  // LoadInfo uses this to mark the stores modified; ReloadStores ignores it. A reload without a
  // file is no error and goes on with a default storage.
  missing = !fs::exists(file, ec);
  auto settings = std::make_unique<TKVLServerSettingsStorage>();
  if (start_up) {
    // Without a report callback a file that does not load is copied aside, refused for saves
    // and raised.
    settings->LoadFromFile(file);
  } else if (!missing) {
    // A reload keeps the file as it is whatever happens: the caller puts the previous one back.
    FileStream in(file, FileStream::Mode::OpenRead);
    settings->LoadFromStream(in);
  }
  // Has to follow the load, which at start relies on no callback being set.
  settings->SetReport([this](const std::string& message) { log_.Warning(message, kCategoryConfiguration); });
  settings->InitializeSettings();
  const auto options = options_.Current();
  settings->LoadWebSocketPorts(options->WebSocketDefPort, options->WebSocketDefMode);
  return settings;
}

// Has three outcomes: a store without an error text (loaded, or no file), a store with an error
// text (damaged at start), and null with an error text (damaged on a reload). Callers therefore
// test the text at start and the pointer on a reload.
std::unique_ptr<TCertStorageContainer> ServerStores::ReadCertificates(bool start_up, std::string& error) {
  const fs::path file = StorePath(kCertificatesStoreFile);
  auto certs = std::make_unique<TCertStorageContainer>();
  std::error_code ec;
  if (!fs::exists(file, ec)) return certs;
  try {
    FileStream in(file, FileStream::Mode::OpenRead);
    certs->LoadFromStream(in);
    return certs;
  } catch (const std::exception& e) {
    error = e.what();
    if (!start_up) return nullptr;
    // Kept and never saved over; the server runs with an empty store.
    std::lock_guard lock(certs_mutex_);
    // The guard remembers the refusal, and SaveInfo asks it through CheckSave before it writes the
    // certificate file.
    error = certs_guard_.Refuse("certificate store", file, e.what());
    return certs;
  }
}

// Does not return null. A missing file gives a plain new container without a log entry; a file
// that fails to load, or whose token does not match admin_hash, is logged and replaced by a new
// container with Active set.
std::unique_ptr<TPolicyContainer> ServerStores::ReadPolicy(const std::string& admin_hash) {
  auto policy = std::make_unique<TPolicyContainer>();
  const fs::path file = StorePath(kLocalPolicyStoreFile);
  std::error_code ec;
  if (!fs::exists(file, ec)) return policy;
  try {
    FileStream in(file, FileStream::Mode::OpenRead);
    policy->LoadFromStream(in);
    policy->TimeStamp = Now();
    // A policy file works only with the settings storage that wrote it.
    if (!policy->CheckToken(admin_hash)) throw Exception(Text("IDS_293"));
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_294") + " " + e.what(), kCategoryConfiguration);
    // A new object, so that nothing read before the failure stays in the policy.
    policy = std::make_unique<TPolicyContainer>();
    policy->Active = true;
  }
  return policy;
}

void ServerStores::RemoveLeftoverTemporaries() noexcept {
  for (const std::string_view file :
       {kSettingsStoreFile, kCertificatesStoreFile, kLocalPolicyStoreFile, kSyncListStoreFile}) {
    // Caught inside the loop, so that trouble with one store's leftovers does not keep the others
    // from being removed.
    try {
      RemoveStaleTemporaries(StorePath(file));
    } catch (const std::exception& e) {
      log_.Warning(e.what(), kCategoryConfiguration);
    }
  }
}

void ServerStores::LoadInfo() noexcept {
  RemoveLeftoverTemporaries();
  try {
    bool missing = false;
    bool failed = false;
    std::string reason;
    std::unique_ptr<TKVLServerSettingsStorage> settings;
    try {
      settings = ReadSettings(true, missing);
    } catch (const std::exception& e) {
      // Not completed with a fresh administrator: the file is kept for whoever repairs it, and
      // the server does not run on an empty storage.
      failed = true;
      reason = e.what();
      log_.Error(Text("IDS_295") + " " + reason, kCategoryConfiguration);
      // Keeps settings_ usable after the swap; failed_ then makes SaveInfo return before it could
      // write this empty storage over the kept file.
      settings = std::make_unique<TKVLServerSettingsStorage>();
    }

    {
      std::lock_guard lock(certs_mutex_);
      // Forgets a refusal from an earlier load before the file is judged again. The lock ends with
      // this block, because ReadCertificates takes the same non-recursive mutex when it refuses a
      // file.
      certs_guard_ = DamagedFileGuard();
    }
    std::string certs_error;
    auto certs = ReadCertificates(true, certs_error);
    if (!certs_error.empty()) log_.Error(Text("IDS_295") + " " + certs_error, kCategoryConfiguration);
    if (!failed) TakeOverPassPhrases(*certs, *settings);

    // Taken only after all reading is done, so requests wait just for the swaps. The replaced
    // objects end up in locals declared before the hold and are destroyed after it is released.
    ExclusiveHold hold(*this, LockExclusive());
    settings_.swap(settings);
    {
      std::lock_guard lock(certs_mutex_);
      certs_.swap(certs);
    }
    {
      std::lock_guard lock(state_mutex_);
      failed_ = failed;
      failure_reason_ = reason;
    }
    modified_ = !failed && missing;
    stopping_ = false;
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_295") + " " + e.what(), kCategoryConfiguration);
  }
}

void ServerStores::LoadDefaultPolicy() noexcept {
  try {
    std::string admin_hash;
    {
      // This hold has to end before LockExclusive below, which raises on a thread that still holds
      // the stores. The hash is copied out so that the policy file can be read without it.
      StoresReadLock stores(*this);
      MonitorGuard guard(settings_->Monitor());
      admin_hash = settings_->AdminHash;
    }
    auto policy = ReadPolicy(admin_hash);
    WipeString(admin_hash);
    ExclusiveHold hold(*this, LockExclusive());
    std::lock_guard lock(policy_mutex_);
    policy_.swap(policy);
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_294") + " " + e.what(), kCategoryConfiguration);
  }
}

void ServerStores::LoadSyncContainer() noexcept {
  try {
    const auto options = options_.Current();
    auto list = std::make_unique<TSyncFileContainer>(home_);
    {
      // Scoped so that the list's monitor is free again before the exclusive lock is requested,
      // which keeps the order of stores first, list last.
      MonitorGuard guard(list->Monitor());
      try {
        list->LoadFromFile(StorePath(kSyncListStoreFile));
      } catch (const std::exception& e) {
        // The list is rebuilt from the files on disk below.
        log_.Error(Text("IDS_295") + " " + e.what(), kCategoryConfiguration);
      }
      // A principal keeps its pending deletions: its mirror has yet to learn of them.
      list->SynchronizeLocal(options->StorageDir,
                             options->MirrorRole == kMirrorRolePrincipal ? TSyncRole::Principal : TSyncRole::Standalone);
    }
    ExclusiveHold hold(*this, LockExclusive());
    sync_.swap(list);
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_295") + " " + e.what(), kCategoryConfiguration);
  }
}

void ServerStores::ReloadStores() {
  // LockExclusive would refuse as well, but only after every file had been read.
  if (HeldByThisThread()) {
    throw Exception("The stores cannot be replaced by a thread that holds them; the reload must run without them");
  }
  // Everything is read before the lock is taken: the stores in force serve meanwhile.
  std::unique_ptr<TKVLServerSettingsStorage> settings;
  try {
    bool missing = false;
    settings = ReadSettings(false, missing);
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_295") + " " + e.what(), kCategoryConfiguration);
    throw;
  }
  std::string certs_error;
  auto certs = ReadCertificates(false, certs_error);
  if (!certs) log_.Error(Text("IDS_295") + " " + certs_error, kCategoryConfiguration);
  // Checked against the hash of the settings just read, not of those in force, because the two are
  // swapped in together.
  auto policy = ReadPolicy(settings->AdminHash);

  std::function<void()> hook;
  {
    ExclusiveHold hold(*this, LockExclusive());
    settings_.swap(settings);
    {
      std::lock_guard lock(certs_mutex_);
      // When the new file did not load, certs is null and the present store stays; the next line
      // still completes it from the new settings.
      if (certs) certs_.swap(certs);
      TakeOverPassPhrases(*certs_, *settings_);
    }
    {
      std::lock_guard lock(policy_mutex_);
      policy_.swap(policy);
    }
    {
      std::lock_guard lock(state_mutex_);
      // A successful reload ends the failed state, so SaveInfo writes again.
      failed_ = false;
      failure_reason_.clear();
      hook = reload_hook_;
    }
    // Changes not yet written belonged to the storage just swapped out.
    modified_ = false;
    try {
      // Runs on the thread that holds the stores exclusively, so a StoresReadLock inside the hook
      // nests. If it raises, the reload still stands and only the debug log tells.
      if (hook) hook();
    } catch (const std::exception& e) {
      log_.Debug().Write(std::string("TdmServer.ReloadStores: ") + e.what());
    }
  }
  // The replaced objects go here, after the lock: nobody can hold a reference to them.
}

// ---- saving ----------------------------------------------------------------------------------

void ServerStores::WriteSettings(const MemoryStream& snapshot, std::uint64_t sequence) {
  // Saves may arrive here out of order. If snapshot 6 is written first, the thread with snapshot 5
  // finds 5 < 6 and returns normally, which SaveInfo counts as a success.
  std::lock_guard save(save_mutex_);
  // A newer snapshot is on disk already and holds everything this one holds.
  if (sequence < written_sequence_) return;
  EnsureDataFolder();
  AtomicWriteFile(StorePath(kSettingsStoreFile), snapshot.Bytes(), 0600);
  // Moved on only after the write succeeded; a failed write must not make an older snapshot that
  // is still waiting look outdated.
  written_sequence_ = sequence;
  sync_->UpdateLocal(kSettingsStoreFile, kSyncTypeProgramFile);
}

void ServerStores::ReportFatal(const std::string& error) noexcept {
  // Test and set are one step, so of two saves failing at the same time only one logs and calls
  // the hook.
  if (stopping_.exchange(true)) return;  // reported once until a save succeeds
  log_.Error(Text("IDS_227") + " " + error, kCategoryConfiguration);
  std::function<void()> hook;
  {
    std::lock_guard lock(state_mutex_);
    hook = fatal_stop_hook_;
  }
  try {
    if (hook) hook();
  } catch (const std::exception& e) {
    log_.Debug().Write(std::string("TdmServer.SaveInfo: ") + e.what());
  }
}

void ServerStores::SaveInfo() noexcept {
  const auto options = options_.Current();
  // A mirror receives these files from its principal.
  if (options->MirrorRole == kMirrorRoleMirror) return;
  if (options->DebugMode) log_.Debug().Write("TdmServer.SaveInfo");
  const auto started = std::chrono::steady_clock::now();
  std::chrono::nanoseconds lock_held{0};
  std::string fatal;
  try {
    // Held until both files are written, so that a reload cannot swap the settings, certificates
    // or list in between.
    StoresReadLock stores(*this);
    if (Failed()) {
      log_.Debug().Write("TdmServer.SaveInfo: the settings did not load at start and are not saved");
      return;
    }
    MemoryStream snapshot;
    std::uint64_t sequence = 0;
    bool taken = false;
    try {
      TKVLServerSettingsStorage& settings = *settings_;
      MonitorGuard guard(settings.Monitor());
      const auto locked = std::chrono::steady_clock::now();
      // The handler below takes only timeouts, so this reaches the outer one: the stores stay
      // modified, the error is reported as fatal and the certificate store is not saved in this
      // pass.
      if (settings.SavesRefused()) {
        throw ESettingsSaveRefused("The settings file \"" + settings.FileName().string() +
                                   "\" could not be loaded and is kept as it is; it is not saved over");
      }
      settings.SaveToStream(snapshot);
      // Numbered while the monitor is still held, so a higher number always means later contents.
      sequence = ++snapshot_sequence_;
      // Changes made from here on are saved by the next pass.
      modified_ = false;
      taken = true;
      // Counts from the moment the monitor was obtained, without the wait for it; after a timeout
      // it stays zero.
      lock_held = std::chrono::steady_clock::now() - locked;
    } catch (const EMonitorTimeout&) {
      // Busy for the whole wait: nothing is lost, the next pass saves.
      log_.Debug().Write("TdmServer.SaveInfo: the settings storage is busy; not saved this time");
    }
    if (taken) {
      try {
        WriteSettings(snapshot, sequence);
        stopping_ = false;
      } catch (const std::exception& e) {
        // The flag was cleared with the snapshot, before the write; setting it again lets a later
        // pass retry.
        modified_ = true;
        fatal = e.what();
      }
    }
    // Tried even when the settings were busy or their write failed. A failure here goes to the
    // debug log only and does not count as fatal.
    try {
      std::lock_guard lock(certs_mutex_);
      certs_guard_.CheckSave();
      EnsureDataFolder();
      certs_->SaveToFile(StorePath(kCertificatesStoreFile));
    } catch (const std::exception& e) {
      log_.Debug().Write(std::string("g_CertStorageContainer.SaveToFile(): ") + e.what());
    }
  } catch (const std::exception& e) {
    modified_ = true;
    fatal = e.what();
  }
  {
    std::lock_guard lock(state_mutex_);
    last_save_ = {lock_held, std::chrono::steady_clock::now() - started};
  }
  // Comes after the try block has ended this method's own shared hold, so the hook does not run
  // under it.
  if (!fatal.empty()) ReportFatal(fatal);
}

void ServerStores::SaveDefaultPolicy() noexcept {
  try {
    StoresReadLock stores(*this);
    std::string admin_hash;
    {
      MonitorGuard guard(settings_->Monitor());
      admin_hash = settings_->AdminHash;
    }
    {
      std::lock_guard lock(policy_mutex_);
      // Ties the file to the present settings storage: ReadPolicy accepts it later only if this
      // token matches the administrator hash.
      policy_->Token = admin_hash;
      policy_->TimeStamp = Now();
      EnsureDataFolder();
      policy_->SaveToFile(StorePath(kLocalPolicyStoreFile));
    }
    WipeString(admin_hash);
    // Recorded like the settings, so that a policy change reaches a mirror.
    sync_->UpdateLocal(kLocalPolicyStoreFile, kSyncTypeProgramFile);
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_297") + " " + e.what(), kCategoryConfiguration);
  }
}

// The policy must not be null. It stays private to this call until it is on disk, so a failed
// write leaves policy_ untouched; the replaced one is destroyed with the parameter.
void ServerStores::ReplaceDefaultPolicy(std::unique_ptr<TPolicyContainer> policy) {
  StoresReadLock stores(*this);
  std::string admin_hash;
  {
    MonitorGuard guard(settings_->Monitor());
    admin_hash = settings_->AdminHash;
  }
  {
    std::lock_guard lock(policy_mutex_);
    policy->Token = admin_hash;
    policy->TimeStamp = Now();
    WipeString(admin_hash);
    EnsureDataFolder();
    policy->SaveToFile(StorePath(kLocalPolicyStoreFile));
    policy_.swap(policy);
  }
  sync_->UpdateLocal(kLocalPolicyStoreFile, kSyncTypeProgramFile);
}

void ServerStores::SaveSyncContainer() noexcept {
  try {
    StoresReadLock stores(*this);
    // Unlike in SaveInfo, the monitor is held during the file write too, so changes to the list
    // wait for the disk.
    MonitorGuard guard(sync_->Monitor());
    EnsureDataFolder();
    sync_->SaveToFile(StorePath(kSyncListStoreFile));
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_588"), kCategoryConfiguration);
    log_.Debug().Write(std::string("TdmServer.SaveSyncContainer: ") + e.what());
  }
}

void ServerStores::SaveSyncContainerSoon() noexcept {
  try {
    std::lock_guard lock(deferred_mutex_);
    deferred_pending_ = true;
    deferred_last_ = std::chrono::steady_clock::now();
    // Checked and started under the mutex, so concurrent callers create one thread between them.
    // It blocks on the same mutex until this call lets go.
    if (!deferred_thread_.joinable()) deferred_thread_ = std::thread([this] { RunDeferredSyncSaves(); });
  } catch (const std::exception& e) {
    // Without the thread the list is saved at once, as it would be without the deferral.
    log_.Debug().Write(std::string("TdmServer.SaveSyncContainer: ") + e.what());
    // The lock was released on leaving the try block, so the save does not run under
    // deferred_mutex_.
    SaveSyncContainer();
    return;
  }
  deferred_wake_.notify_all();
}

// Items at 0, 60 and 120 ms move the deadline from 100 to 160 to 220 ms, and one save at 220 ms
// covers all three. A stop cuts the wait short and saves at once if something is pending.
void ServerStores::RunDeferredSyncSaves() {
  std::unique_lock lock(deferred_mutex_);
  for (;;) {
    deferred_wake_.wait(lock, [this] { return deferred_stop_ || deferred_pending_; });
    // Each new item moves the save on, until the items pause or the stores go.
    while (deferred_pending_ && !deferred_stop_ &&
           deferred_wake_.wait_until(lock, deferred_last_ + kSyncListQuietTime) != std::cv_status::timeout) {
    }
    // The wait can time out just as a new item moves deferred_last_, so the clock is compared with
    // the current deadline; if that is not reached, the loop starts over and waits on.
    const bool quiet = std::chrono::steady_clock::now() >= deferred_last_ + kSyncListQuietTime;
    if (deferred_pending_ && !deferred_stop_ && !quiet) continue;
    const bool save = deferred_pending_;
    // Cleared before the mutex is released, so an item that arrives during the save sets it again
    // and gets a save of its own.
    deferred_pending_ = false;
    const bool stop = deferred_stop_;
    if (save) {
      // Callers of SaveSyncContainerSoon need this mutex and would otherwise wait for the disk.
      lock.unlock();
      SaveSyncContainer();
      lock.lock();
    }
    // Uses the stop seen before the save. One that came during it is picked up in the next round,
    // together with any item still pending.
    if (stop && !deferred_pending_) return;
  }
}

// ---- the shared hold -------------------------------------------------------------------------

StoresReadLock::StoresReadLock(ServerStores& stores) : stores_(stores) {
  // A nested hold must pass by the gate as well as the mutex: the waiting reload needs the outer
  // hold to end, and the two would wait for each other for ever.
  if (!stores_.HeldByThisThread()) {
    if (stores_.reloads_waiting_.load() != 0) {
      std::unique_lock gate(stores_.gate_mutex_);
      // The count is read again under the gate's mutex; the check above merely spares readers that
      // mutex when no reload is waiting.
      stores_.gate_open_.wait(gate, [this] { return stores_.reloads_waiting_.load() == 0; });
    }
    stores_.mutex_.lock_shared();
    locked_ = true;
  }
  t_held_stores.push_back(&stores_);
}

StoresReadLock::~StoresReadLock() {
  // Has to run on the thread that made the hold, as the list is per thread. A nested hold drops
  // only its entry; the one that set locked_ gives the mutex back.
  ReleaseHold(&stores_);
  if (locked_) stores_.mutex_.unlock_shared();
}

}  // namespace kx
