/*
 * Loads database documents into memory when they are asked for, writes changed ones back to the
 * databases folder, and enters databases found there in the settings. The auto-save timer drives
 * SaveFileObjects, which hands each changed document to SaveFileObjectAs; the start-up scan
 * refreshes known databases first and then adopts unknown ones. Names, stored keys and sizes are
 * guarded by the settings storage's monitor, documents and their descriptors by each database's
 * own. Code that holds both takes the settings monitor first. Slow disk work is kept outside the
 * settings monitor by copying what it needs beforehand, and the save order's sequence numbers
 * settle which of two overlapping writes may stay.
 */
#include "server/core/databases/database_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/base/date_time.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/model/file_object.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_container.h"
#include "core/storage/container/document_reencryption.h"
#include "core/storage/container/file_kind.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "platform/os_error_text.h"
#include "server/core/base/folder_writable.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/text_format.h"
#include "server/core/databases/database_files.h"
#include "server/core/mail/notification_center.h"
#include "server/core/stores/stores.h"
namespace kx {

namespace fs = std::filesystem;

namespace {

// Failed saves in a row that a database survives; one more is fatal.
constexpr int kMaxFailedSaves = 5;

// A database's shared owner and its name, copied under the settings storage's monitor.
struct FileRef {
  // Shared ownership keeps the object alive for the loop even if it is taken out of the settings
  // after the monitor is released.
  std::shared_ptr<TKVLFileObject> file;
  std::string name;
};

// Lets a caller walk the databases without holding the settings monitor through slow file work.
// The list is fixed at this moment: databases added later are not in it, and removed ones still
// are.
std::vector<FileRef> SnapshotFileObjects(TKVLServerSettingsStorage& settings) {
  MonitorGuard guard(settings.Monitor());
  std::vector<FileRef> files;
  files.reserve(settings.FileObjects.Count());
  for (std::size_t i = 0; i < settings.FileObjects.Count(); ++i) {
    auto file = settings.FileObjects.Shared(i);
    // Read before the push below, which moves the pointer away and leaves file empty.
    std::string name = file->Name();
    files.push_back({std::move(file), std::move(name)});
  }
  return files;
}

// Waiting for the settings storage while holding a database's monitor could deadlock against a
// thread that holds the former and waits for the latter; such a caller is refused at once.
void CheckLockOrder(const TKVLFileObject& file, TKVLServerSettingsStorage& settings) {
  // A thread that already owns the settings monitor passes, with or without the database's, since
  // it has nothing left to wait for. Holding the database's alone is the refused case.
  if (file.Monitor().HeldByThisThread() && !settings.Monitor().HeldByThisThread()) {
    throw kx::Exception("A database is locked by this thread, which must not wait for the settings storage now.");
  }
}

// The link itself is looked at, not its target, so a symbolic link does not count as a regular
// file. A missing path or a failed lookup gives false instead of an exception.
bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec));
}

// As with files, a link to a folder is not taken for a folder, and errors give false.
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// |new - old| * 100 / old, rounded half to even.
std::int64_t SizeChangePercent(std::uint64_t old_size, std::uint64_t new_size) {
  // The smaller size is taken from the larger because the unsigned difference would wrap round.
  // old_size must not be zero. From 200 to 201 is 0.5 percent and gives 0; from 200 to 203 is 1.5
  // and gives 2.
  const double difference = new_size > old_size ? double(new_size - old_size) : double(old_size - new_size);
  return static_cast<std::int64_t>(std::nearbyint(difference * 100.0 / double(old_size)));
}

}  // namespace

DatabaseStore::DatabaseStore(fs::path home, ServerStores& stores, ServerOptionsStore& options,
                             const ServerTranslator& translator, ServerEventLog& log, DebugLog& debug,
                             NotificationCenter& notifications, SysLogSink syslog, RemoveDatabase remove_database)
    : home_(std::move(home)),
      stores_(stores),
      options_(options),
      translator_(translator),
      log_(log),
      debug_(debug),
      notifications_(notifications),
      syslog_(std::move(syslog)),
      remove_database_(std::move(remove_database)) {}

// Returns a string of its own, so the result stays valid when the translator's current table is
// exchanged.
std::string DatabaseStore::Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }

int DatabaseStore::Language() const { return translator_.ActiveLanguage(); }

void DatabaseStore::SetModified() noexcept { stores_.SetModified(); }

// The sink must not throw: this function is noexcept, so an exception from it would end the
// process. Without a sink the event is dropped.
void DatabaseStore::SysLog(const SessionLogEvent& event) noexcept {
  if (syslog_) syslog_(event);
}

// ---- the databases folder --------------------------------------------------------------------

fs::path DatabaseStore::StorageDir() const { return fs::path(options_.Current()->StorageDir); }

// Settles which folder the databases live in and writes it back to the options, where StorageDir()
// reads it. It has to run before paths are built, or they would start from the folder as
// configured, perhaps relative or not writable.
void DatabaseStore::InitStorageDir() noexcept {
  std::string folder = options_.Current()->StorageDir;
  try {
    try {
      // Made private before the test below would make it with the default mode.
      if (!folder.empty()) CreatePrivateFolder(ExpandFullPath(folder, home_));
    } catch (const std::exception&) {
      // The test reports why.
    }
    if (kx::IsFolderWritable(folder, home_, *translator_.Current(), log_)) {
      folder = ExpandFullPath(folder, home_);
    } else {
      // The configured folder cannot be used, so the databases go under the server's home instead
      // of stopping the start-up.
      folder = (home_ / "Data" / "DB").string() + "/";
    }
    if (!folder.ends_with('/')) folder += '/';
    // Needed for the fallback folder, which the attempt above did not create.
    CreatePrivateFolder(folder);
    options_.Update([&folder](ServerOptions& o) { o.StorageDir = folder; });
  } catch (const std::exception& e) {
    log_.Error(Text("IDS_165") + " " + e.what() + "\n" + folder, kCategoryDatabases);
  }
}

// ---- opening ---------------------------------------------------------------------------------

void DatabaseStore::OpenFileObject(TKVLFileObject& file) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  std::string name;
  // Tells the error path whether the document came from this call. One that was open before may be
  // in use by others and must not be dropped.
  bool loaded_now = false;
  // The switch to the admin key is noted under the database's monitor but stored further down,
  // because the settings monitor may not be waited for while the database's is held.
  bool admin_key_used = false;
  std::int32_t entries = 0;
  try {
    CheckLockOrder(file, settings);
    TKey256 key;
    TKey256 admin_key;
    {
      // Copied and released before the load, so reading a large database does not hold up everyone
      // who needs the settings.
      MonitorGuard guard(settings.Monitor());
      name = file.Name();
      key = file.Key();
      admin_key = settings.AdminKey;
    }
    const fs::path folder = DatabaseFolder(StorageDir(), name);
    const fs::path single = DatabaseSingleFile(StorageDir(), name);
    {
      // One load however many ask: the test is made again under the monitor.
      MonitorGuard guard(file.Monitor());
      if (!file.FileData) {
        file.FileInfo = std::make_shared<TCurFile>();
        // A database still in the single-file form is first turned into a folder; the steps after
        // this one look for the document there.
        if (IsRegularFile(single)) ConvertSingleDatabaseFile(single, folder, Text("IDS_279"));
        // Completes a key change that was interrupted after its plan, before anything is read.
        // Otherwise the document and its attachments could be under different keys.
        if (IsFolder(folder)) FinishReencryption(folder);
        const fs::path document_file = DatabaseDocument(folder);
        if (!IsRegularFile(document_file)) throw EOSError(ERROR_FILE_NOT_FOUND, Language());
        // Built apart from file.FileInfo and put in place only with the document, so a failed load
        // leaves the empty descriptor set above and no half-filled one.
        auto info = std::make_shared<TCurFile>();
        info->LocalFileName = document_file.string();
        info->FileType = DetectFileTypeOfFile(document_file);
        info->GetInfoFromFile(document_file);
        info->Key = key;
        std::unique_ptr<TPassFile> document;
        try {
          document = LoadPassFileFromFile(document_file, key);
        } catch (const std::exception&) {
          // A database whose stored key no longer fits is opened with the admin key, and keeps
          // that key from now on; when that fails too, its error counts.
          if (key == admin_key) throw;
          document = LoadPassFileFromFile(document_file, admin_key);
          // The descriptor must carry the key that really opened the document, as later saves
          // encipher with it.
          info->Key = admin_key;
          admin_key_used = true;
        }
        entries = document->PasswordsCount();
        // Checked before the document is handed over: an exception here leaves FileData empty, and
        // the next call starts the load again.
        ValidateDatabaseOnDisk(*document, folder);
        file.FileData = std::move(document);
        file.FileInfo = std::move(info);
        file.ResetDataModified();
        file.FailCounter = 0;
        loaded_now = true;
        ++documents_loaded_;
      }
    }
    if (loaded_now) RunTestHook(TestPoint::Loaded, file);
    // Loaded now or before: the clean-up, with the settings storage taken before the database.
    notifications_.CheckExpiringEntries(file);
    CheckAccessRights(file);
    if (loaded_now) {
      // Second half of the load, under the settings monitor with the database's released. Setting
      // the type to kDatabaseKeyServer along with the key brings the database into the next change
      // of the administrator's key, which selects by that type.
      MonitorGuard guard(settings.Monitor());
      file.EntriesCount = entries;
      if (admin_key_used) {
        file.SetKey(admin_key);
        file.KeyType = kDatabaseKeyServer;
      }
    }
  } catch (const std::exception& e) {
    if (loaded_now) {
      // Only what this call loaded goes, and only while nobody changed it.
      try {
        MonitorGuard guard(file.Monitor());
        // A document somebody has changed since the load stays open even though this call fails,
        // as dropping it would lose the change.
        if (!file.DataModified()) {
          file.FileData.reset();
          file.FileInfo = std::make_shared<TCurFile>();
        }
      } catch (const std::exception& inner) {
        debug_.Write(std::string("TdmServer.OpenFileObject: ") + inner.what());
      }
    }
    SessionLogEvent event{kEventDatabaseOpen, kFacilityUser, kSeverityError, "", "", e.what()};
    // Empty when the lock check refused the call, because the name is read only after it.
    event.database = name;
    SysLog(event);
    // Passes on the error that made the open fail, even if the clean-up above caught one of its
    // own.
    throw;
  }
  SetModified();
}

// ---- saving ----------------------------------------------------------------------------------

void DatabaseStore::SaveFileObject(TKVLFileObject& file) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  // Tested before the settings monitor is waited for below, so a caller in the wrong order gets an
  // exception and not a deadlock.
  CheckLockOrder(file, settings);
  std::string name;
  {
    MonitorGuard guard(settings.Monitor());
    name = file.Name();
  }
  SaveFileObjectAs(file, name);
}

void DatabaseStore::SaveFileObjectAs(TKVLFileObject& file, const std::string& name) {
  StoresReadLock stores(stores_);
  // The save has three stages: serialise to a temporary file under the database's monitor, move
  // that file into place under the save order's mutex, then record the size and clear the modified
  // mark. Users can go on editing while the disk work runs.
  const fs::path storage = StorageDir();
  const fs::path folder = DatabaseFolder(storage, name);
  DatabaseSaveFile temp(storage);
  fs::path target;
  std::uint64_t change_count = 0;
  std::uint64_t sequence = 0;
  {
    MonitorGuard guard(file.Monitor());
    // A database that is not open has nothing in memory to write.
    if (!file.FileData) return;
    TPassFile& document = *file.FileData;
    // The working lists belong to the last user the document was prepared for; never stored.
    document.AccessPolicy = false;
    document.AccessInclude.Clear();
    document.AccessPermissions.Clear();
    document.AccessAllow.Clear();
    document.AccessDeny.Clear();
    if (!file.FileInfo) file.FileInfo = std::make_shared<TCurFile>();
    if (file.FileInfo->LocalFileName.empty()) file.FileInfo->LocalFileName = DatabaseDocument(folder).string();
    // A path already in the descriptor wins over the folder worked out from name, so the document
    // goes back to where it was read from.
    target = file.FileInfo->LocalFileName;
    {
      // The stream lives in a block of its own so that it is closed before the temporary file is
      // moved into place.
      FileStream out(temp.Path(), FileStream::Mode::OpenReadWrite);
      // The key the document was opened or last re-keyed with: the one its attachments use.
      SavePassFileToStream(out, document, file.FileInfo->Key);
    }
    // Taken in the same hold of the monitor as the snapshot. ClearDataModified is given this count
    // later, so that an edit made while the file was being written is not mistaken for a saved
    // one.
    change_count = file.ChangeCount();
    // Drawn under the monitor too, so the numbers follow the order of the snapshots: a higher one
    // holds everything a lower one does.
    sequence = ++file.SaveOrder().Taken;
  }

  // Runs with neither the monitor nor the order mutex held, so a test can stop a save here and
  // change the database meanwhile.
  RunTestHook(TestPoint::Serialised, file);

  {
    auto& order = file.SaveOrder();
    // Makes the comparison and the replacement one step. If save A drew 4 and save B drew 5 and B
    // finishes first, Written is 5 and A leaves at 4 < 5. Without the lock, both could pass the
    // test and A could land last.
    std::lock_guard lock(order.Mutex);
    // Deleted meanwhile, or a newer snapshot is on disk already (which holds all of this one).
    if (order.Removed || sequence < order.Written) return;
    fs::create_directories(target.parent_path());
    temp.CommitAs(target);
    // Set only once the file is in place. If the commit throws, Written and the modified mark stay
    // as they were and a later pass tries again.
    order.Written = sequence;
  }
  stores_.SyncFileContainer().UpdateLocal(StoredRelativeName(storage, target), kSyncTypeDatabaseFile);
  // The size of the files in the database's folder, not of the document alone.
  const std::uint64_t new_size = FolderFilesSize(target.parent_path());

  std::int64_t percent = 0;
  std::uint64_t old_size = 0;
  {
    TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
    MonitorGuard guard(settings.Monitor());
    // A recorded size of zero or less means there is nothing to compare with, and no size alert
    // follows.
    old_size = file.Size > 0 ? static_cast<std::uint64_t>(file.Size) : 0;
    file.Size = static_cast<std::int64_t>(new_size);
    MonitorGuard database(file.Monitor());
    file.ClearDataModified(change_count);
    // Starts the count afresh, so that kMaxFailedSaves measures failures in a row and not over the
    // server's lifetime.
    file.FailCounter = 0;
  }
  if (old_size > 0) percent = SizeChangePercent(old_size, new_size);
  // The percentage carries no sign, so the sizes choose the text: 1000 to 1200 gives 20 with
  // IDS_394, 1000 to 800 gives 20 with IDS_393. A change from 1000 to 1004 rounds to 0 and raises
  // no alert.
  if (percent > 0) {
    const std::string percent_text = IntToText(percent);
    const std::string message = FormatText(Text(new_size < old_size ? "IDS_393" : "IDS_394"), {name, percent_text});
    notifications_.EnumAlerts(nullptr, taDBSizeChanges, message, &file, "", percent_text);
  }
}

void DatabaseStore::SaveFileObjects() noexcept {
  const auto options = options_.Current();
  // A mirror does not write its documents from memory.
  if (options->MirrorRole == kMirrorRoleMirror) return;
  BusyFlagGuard busy(FSavingFiles);
  // Another pass, or a change of the administrator's key, holds the flag. This pass gives way at
  // once, and changed databases keep their mark for a later one.
  if (!busy.Entered()) return;
  std::string fatal;
  try {
    // An unusable folder would fail every database alike, so it ends the whole pass as fatal
    // without touching the single failure counters.
    if (!kx::IsFolderWritable(options->StorageDir, home_, *translator_.Current(), log_)) {
      throw EOSError(ERROR_ACCESS_DENIED, Language());
    }
    StoresReadLock stores(stores_);
    const auto files = SnapshotFileObjects(stores_.ServerSettingsStorage());
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
      TKVLFileObject& file = *it->file;
      try {
        {
          MonitorGuard guard(file.Monitor());
          // The monitor is let go again before the save, which takes the settings monitor later on
          // and must not find this one held.
          if (!file.DataModified() || !file.FileData) continue;
        }
        SaveFileObjectAs(file, it->name);
      } catch (const std::exception& e) {
        log_.Error(FormatText(Text("IDS_299"), {it->name}) + " " + e.what(), kCategoryConfiguration);
        int failures = kMaxFailedSaves + 1;
        try {
          MonitorGuard guard(file.Monitor());
          failures = ++file.FailCounter;
        } catch (const std::exception& inner) {
          debug_.Write(std::string("TdmServer.SaveFileObjects: ") + inner.what());
          failures = 0;  // not counted: the next pass tries again
        }
        // With the limit at 5, failures one to five let the pass go on to the next database. The
        // sixth in a row makes 6 > 5, ends the pass and is reported as fatal.
        if (failures > kMaxFailedSaves) {
          fatal = e.what();
          break;
        }
      }
    }
    // The backup hook is left out after a fatal save error, since the files on disk would then
    // lack changes that exist in memory.
    if (fatal.empty()) {
      std::function<void()> due_backup;
      {
        std::lock_guard lock(hooks_mutex_);
        due_backup = due_backup_hook_;
      }
      if (due_backup) due_backup();
    }
  } catch (const std::exception& e) {
    fatal = e.what();
  }
  // Reported after the try block has released the read lock on the stores, but while the saving
  // flag is still set, so no other pass starts during the report.
  if (!fatal.empty()) ReportDatabaseFatal(fatal);
}

// The error itself goes to the debug log, and the event log gets a general text. The hook runs
// last, so both entries are written before whatever it sets off.
void DatabaseStore::ReportDatabaseFatal(const std::string& error) noexcept {
  try {
    debug_.Write("TdmServer.SaveFileObjects: " + error);
    log_.Error(Text("IDS_502"), kCategoryConfiguration);
    std::function<void()> hook;
    {
      std::lock_guard lock(hooks_mutex_);
      // Copied under the mutex and called outside it, so the hook may itself set hooks without
      // deadlocking.
      hook = database_fatal_hook_;
    }
    if (hook) hook();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.SaveFileObjects: ") + e.what());
  }
}

// An empty function removes the hook. A call already under way goes on with the copy it took.
void DatabaseStore::SetDatabaseFatalHook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex_);
  database_fatal_hook_ = std::move(hook);
}

void DatabaseStore::SetDueBackupHook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex_);
  due_backup_hook_ = std::move(hook);
}

void DatabaseStore::SetTestHook(std::function<void(TestPoint, TKVLFileObject&)> hook) {
  std::lock_guard lock(hooks_mutex_);
  test_hook_ = std::move(hook);
}

void DatabaseStore::RunTestHook(TestPoint point, TKVLFileObject& file) {
  std::function<void(TestPoint, TKVLFileObject&)> hook;
  {
    std::lock_guard lock(hooks_mutex_);
    hook = test_hook_;
  }
  if (hook) hook(point, file);
}

// Frees the documents held in memory but leaves the database objects and their descriptors, so a
// later OpenFileObject can load them again.
void DatabaseStore::CloseFileObjects() noexcept {
  try {
    StoresReadLock stores(stores_);
    for (const FileRef& ref : SnapshotFileObjects(stores_.ServerSettingsStorage())) {
      // Caught for each database, so one that fails does not keep the rest from being closed.
      try {
        MonitorGuard guard(ref.file->Monitor());
        if (!ref.file->FileData) continue;
        // A document whose save failed stays in memory: a restart saves it, nothing drops it.
        if (ref.file->DataModified()) {
          debug_.Write("TdmServer.StopServer: \"" + ref.name + "\" has unsaved changes and stays open");
          continue;
        }
        ref.file->FileData.reset();
      } catch (const std::exception& e) {
        debug_.Write(std::string("TdmServer.StopServer: ") + e.what());
      }
    }
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.StopServer: ") + e.what());
  }
}

// ---- the timers' work --------------------------------------------------------------------------

void DatabaseStore::TimerSynchronizeTimer() noexcept {
  try {
    // Settings that did not load are never saved: nothing found on disk could be kept.
    if (stores_.Failed()) return;
    SynchronizeOnDisk(StorageDir());
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.TimerSynchronizeTimer: ") + e.what());
  }
}

void DatabaseStore::TimerAutoSaveTimer() noexcept {
  try {
    // The settings go first and the sync container last, because saving a database enters the
    // replaced file in that container. An exception from SaveInfo skips the other two until the
    // next tick.
    if (stores_.Modified()) stores_.SaveInfo();
    SaveFileObjects();
    stores_.SaveSyncContainer();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TimerAutoSaveTimer: ") + e.what());
  }
}

// ---- the start-up scan -----------------------------------------------------------------------

void DatabaseStore::SynchronizeOnDiskFile(TKVLFileObject& file, const std::string& name, const fs::path& single,
                                          const fs::path& folder) {
  try {
    // Brings the descriptor of a database in line with what is on disk without loading its
    // document. Errors are logged and not passed on, so the scan goes on with the next database.
    const fs::path document_file = DatabaseDocument(folder);
    {
      MonitorGuard guard(file.Monitor());
      if (IsRegularFile(single)) ConvertSingleDatabaseFile(single, folder, Text("IDS_279"));
      if (!IsRegularFile(document_file)) throw EOSError(ERROR_FILE_NOT_FOUND, Language());
      // While a document is open, the descriptor describes what was loaded, including the key that
      // opened it, and must not be replaced.
      if (!file.FileData) {
        // Filled as a new object and then exchanged, so whoever still holds the old descriptor
        // keeps a consistent one.
        auto info = std::make_shared<TCurFile>(file.FileInfo ? *file.FileInfo : TCurFile());
        info->FileType = DetectFileTypeOfFile(document_file);
        info->GetInfoFromFile(document_file);
        info->LocalFileName = document_file.string();
        info->Key = file.Key();
        file.FileInfo = std::move(info);
      }
    }
    fs::path with_extension(name);
    with_extension.replace_extension(kDatabaseExtension);
    // Only a name without the standard extension is changed: "Team" gets it appended, "Team.old"
    // has its ending replaced.
    if (with_extension.string() != name) {
      TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
      // Taken after the block above has released the database's monitor, which keeps to the lock
      // order.
      MonitorGuard guard(settings.Monitor());
      file.SetName(with_extension.string());
    }
  } catch (const std::exception& e) {
    log_.Error(FormatText(Text("IDS_142"), {name}) + " " + e.what(), kCategoryDatabases);
  }
}

void DatabaseStore::AdoptDatabase(const fs::path& directory, const std::string& entry_name, bool is_folder) {
  const fs::path entry = directory / entry_name;
  fs::path base(entry_name);
  // Called without an argument, this removes the extension, so the folder form and the file form
  // of one database lead to the same name.
  base.replace_extension();
  const std::string name = base.string() + std::string(kDatabaseExtension);
  if (!IsValidDatabaseName(name) || !IsValidDatabaseName(entry_name)) return;  // never a path from such a name
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  // A folder is looked up by the database name only. A single file is also looked up under its
  // full file name, which may differ from it in the extension.
  const auto known = [&]() -> const TKVLFileObject* {
    MonitorGuard guard(settings.Monitor());
    // A file is known by its own name too (a single ".kvbd" file of a database of that name).
    if (const TKVLFileObject* file = settings.FileObjects.FindByName(name)) return file;
    return is_folder ? nullptr : settings.FileObjects.FindByName(entry_name);
  };
  if (const TKVLFileObject* file = known()) {
    std::string known_name;
    {
      MonitorGuard guard(settings.Monitor());
      known_name = file->Name();
    }
    if (known_name != name && known_name != entry_name) {
      // The collection ignores letter case, the file system does not: neither is adopted.
      log_.Error(FormatText(Text("IDS_142"), {entry_name}) + " The database \"" + known_name +
                     "\" has a name that differs from it only in letter case.",
                 kCategoryDatabases);
    }
    // Known already, whether or not the spelling agreed: the scan has dealt with the object in its
    // first part.
    return;
  }
  const fs::path single = is_folder ? directory / name : entry;
  const fs::path folder = is_folder ? entry : DatabaseFolder(directory, name);
  auto file = std::make_shared<TKVLFileObject>();
  {
    MonitorGuard guard(settings.Monitor());
    // The key is assumed here and not tried on the document. If it does not fit, that shows when
    // the database is first opened.
    file->SetKey(settings.AdminKey);
    file->KeyType = kDatabaseKeyServer;
  }
  file->SetName(name);
  try {
    std::error_code ec;
    const auto stamp = fs::last_write_time(entry, ec);
    // A time that cannot be read is not a reason to refuse the database; the object simply keeps
    // its initial time.
    if (!ec) {
      // File times run on a clock of their own, so the stamp is converted to system time before it
      // becomes local time.
      const auto system = std::chrono::file_clock::to_sys(stamp);
      file->SetLastModified(LocalFromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
    }
    // The folder form first: an object is added only once it exists.
    if (!is_folder) ConvertSingleDatabaseFile(single, folder, Text("IDS_279"));
  } catch (const std::exception& e) {
    log_.Error(FormatText(Text("IDS_142"), {entry_name}) + " " + e.what(), kCategoryDatabases);
    return;
  }
  {
    MonitorGuard guard(settings.Monitor());
    // Asked a second time because the monitor was free during the conversion, when another thread
    // could have added the same name.
    if (settings.FileObjects.FindByName(name) != nullptr) return;
    settings.FileObjects.Add(file);
  }
  SynchronizeOnDiskFile(*file, name, single, folder);
  // A mirror's list follows its principal's. Stamped now, a folder the principal deleted while
  // the mirror was down (before its settings naming the database arrived) would look newer than
  // that deletion, which would then never be sent.
  if (options_.Current()->MirrorRole == kMirrorRoleMirror) return;
  try {
    auto& sync = stores_.SyncFileContainer();
    sync.UpdateLocal(StoredRelativeName(directory, folder), kSyncTypeDatabaseFolder);
    // The folder is entered even when its document is missing, but a file entry needs a file that
    // exists.
    if (IsRegularFile(DatabaseDocument(folder))) {
      sync.UpdateLocal(StoredRelativeName(directory, DatabaseDocument(folder)), kSyncTypeDatabaseFile);
    }
  } catch (const std::exception& e) {
    // By now the database is in the settings and stays there; only its entry for synchronisation
    // is missing.
    debug_.Write(std::string("TdmServer.SynchronizeOnDisk: ") + e.what());
  }
}

void DatabaseStore::SynchronizeOnDisk(const fs::path& directory) noexcept {
  try {
    log_.Information(FormatText(Text("IDS_140"), {directory.string()}), kCategoryDatabases);
    StoresReadLock stores(stores_);
    // Turns true only when the scan has run to its end, so a scan that broke off does not mark the
    // settings as modified here.
    bool listed = false;
    try {
      // Clears away temporary files of saves that were cut off before the folder is looked
      // through.
      RemoveKilledDatabaseSaves(directory);
      const auto files = SnapshotFileObjects(stores_.ServerSettingsStorage());
      for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!IsValidDatabaseName(it->name)) {
          // Reported, and the database stays closed: its name never becomes a path.
          log_.Error(FormatText(Text("IDS_142"), {it->name}) + " " + EInvalidDatabaseName(it->name).what(),
                     kCategoryDatabases);
          continue;
        }
        const fs::path single = directory / it->name;
        const fs::path folder = directory / DatabaseFolderName(it->name);
        SynchronizeOnDiskFile(*it->file, it->name, single, folder);
        ClearHiddenAttribute(folder);
      }
      // Held until adoption is over, so the listing and the entries made from it belong to the
      // same state of the folder.
      std::lock_guard folder(stores_.DatabaseFolderLock());
      // Collected before anything is adopted, because adoption can turn a single file into a
      // folder in this very directory, and whether a running directory iterator sees such changes
      // is not specified.
      std::vector<std::pair<std::string, bool>> entries;
      for (const auto& entry : fs::directory_iterator(directory)) {
        std::error_code ec;
        const std::string entry_name = entry.path().filename().string();
        // Links are passed over, so nothing outside the folder is adopted through one.
        if (entry.is_symlink(ec)) continue;
        // Compared in lower case, so an ending written in capitals is recognised too.
        const std::string extension = AsciiLower(entry.path().extension().string());
        if (entry.is_directory(ec) && extension == kDatabaseFolderExtension) {
          entries.emplace_back(entry_name, true);
        } else if (entry.is_regular_file(ec) && (extension == kDatabaseExtension || extension == kDocumentExtension)) {
          entries.emplace_back(entry_name, false);
        }
      }
      // In name order, so that of two names that differ only in letter case the same one wins.
      std::sort(entries.begin(), entries.end());
      for (const auto& [entry_name, is_folder] : entries) AdoptDatabase(directory, entry_name, is_folder);
      listed = true;
    } catch (const std::exception& e) {
      debug_.Write(std::string("TdmServer.SynchronizeOnDisk: ") + e.what());
    }
    log_.Information(Text("IDS_151"), kCategoryDatabases);
    if (listed) SetModified();
  } catch (const std::exception& e) {
    debug_.Write(std::string("TdmServer.SynchronizeOnDisk: ") + e.what());
  }
}

// ---- private databases -----------------------------------------------------------------------

void DatabaseStore::CreatePrivateDB(TKVLUserObject& user) {
  StoresReadLock stores(stores_);
  TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
  std::shared_ptr<TKVLFileObject> file;
  std::string name;
  {
    MonitorGuard guard(settings.Monitor());
    if (!settings.AutoCreatePrivateDB) return;
    const std::string base = MakeValidFileName(FormatText(Text("IDS_466"), {user.Name()}));
    // The user's name is part of this one, so the result is checked before it can become a path.
    CheckDatabaseName(base);
    const auto only_this_user = [&](const TKVLFileObject& candidate) {
      // An empty access list passes as well, so a database granted to nobody is taken over. One
      // entry for somebody else is enough to rule it out.
      for (const TKVLAccessRights& permission : candidate.AccessUsers) {
        if (!SameIdentifier(permission.UserID, user.ID())) return false;
      }
      return true;
    };
    TKVLFileObject* existing = settings.FileObjects.FindByName(base);
    name = base;
    if (existing != nullptr && only_this_user(*existing)) {
      // The user's own database from before is reused: no new object is made, and its key and key
      // type stay as they are.
      file = settings.FileObjects.SharedOf(existing);
    } else if (existing != nullptr) {
      // Another user's database of this name: a name of our own, the number before the
      // extension, so that the two never share a folder.
      fs::path stem(base);
      stem.replace_extension();
      // Counts from 2 until a name is free: if the plain name is taken, the next tries end in 2,
      // then 3, before the extension. A folder on disk counts as taken even when the settings do
      // not know it.
      for (int n = 2;; ++n) {
        name = stem.string() + IntToText(n) + std::string(kDatabaseExtension);
        CheckDatabaseName(name);
        if (settings.FileObjects.FindByName(name) == nullptr && !IsFolder(DatabaseFolder(StorageDir(), name))) {
          break;
        }
      }
    }
    const bool created = !file;
    if (created) {
      file = std::make_shared<TKVLFileObject>();
      file->SetKey(settings.AdminKey);
      file->KeyType = kDatabaseKeyServer;
    }
    // The list is replaced, not added to, so afterwards the user is the only one with rights here,
    // and has all of them.
    file->AccessUsers = TKVLAccessUsers();
    TKVLAccessRights& permission = file->AccessUsers.Add();
    permission.UserID = user.ID();
    permission.Attr = 0xFFFFFFFF;
    // The link by which DeletePrivateDB finds the database later, so a renamed one is still found.
    user.PrivateDB = file->ID();
    file->SetName(name);
    file->SetLastModified(Now());
    file->SetDescription(FormatText(Text("IDS_282"), {user.Name()}));
    if (created) {
      file->FileInfo = std::make_shared<TCurFile>();
      file->FileInfo->FileType = ftKVBE;
      settings.FileObjects.Add(file);
    }
    SetModified();
  }
  // The settings monitor has been released by now: creating and opening read and write files, and
  // opening takes the two monitors one after the other itself.
  CreateDatabaseFile(*file);
  OpenFileObject(*file);
  const std::uint64_t size = FileSizeByName(DatabaseSingleFile(StorageDir(), name));
  MonitorGuard guard(settings.Monitor());
  file->Size = static_cast<std::int64_t>(size);
}

void DatabaseStore::DeletePrivateDB(TKVLUserObject& user) noexcept {
  // Declared outside the try block so that the event in the catch can name the user and the
  // database as far as they were known.
  std::string user_name;
  std::string user_ip;
  std::string single_text;
  try {
    StoresReadLock stores(stores_);
    TKVLServerSettingsStorage& settings = stores_.ServerSettingsStorage();
    std::shared_ptr<TKVLFileObject> file;
    std::string name;
    {
      MonitorGuard guard(settings.Monitor());
      user_name = user.Name();
      user_ip = user.CurrentIP();
      // Nothing happens if the option is off or the user has no private database; neither case is
      // an error.
      if (!settings.AutoDeletePrivateDB || user.PrivateDB.empty()) return;
      // The shared owner keeps the object alive through the removal, as the alert below still
      // refers to it.
      file = settings.FileObjects.SharedOf(settings.FileObjects.FindByID(user.PrivateDB));
      if (!file) return;
      name = file->Name();
      single_text = (StorageDir() / name).string();
    }
    // Called without the settings monitor. An empty result means success, any other text is the
    // reason for the failure.
    const std::string error = remove_database_(file, name);
    const std::string outcome = error.empty() ? SysErrorMessage(ERROR_SUCCESS, Language()) : error;
    // Sent for both outcomes, with the system's success text or the error filled in.
    notifications_.EnumAlerts(nullptr, taFileDeleted, FormatText(Text("IDS_60"), {single_text, outcome}), file.get(),
                              "", "");
    // Turned into an exception so that a refused removal is logged by the same catch as the other
    // errors. The caller is not told, since this method is noexcept.
    if (!error.empty()) throw EFileError(error);
  } catch (const std::exception& e) {
    SessionLogEvent event{kEventDatabaseDeleted, kFacilityUser, kSeverityError, user_name, user_ip, e.what()};
    event.database = single_text;
    event.object_name = single_text;
    SysLog(event);
  }
}

}  // namespace kx
