#pragma once
// For tests and benchmarks (header only): a database store with the few parts it uses over a
// temporary home (or a given one): the default options, the stores loaded, the databases folder
// set up, the notifications (no e-mail sender), the event log in memory, and the server-log events
// and notifications collected. Deleting a database removes it from the collection and its files;
// there are no sessions here. Helpers put databases into the databases folder.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/key_types.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/database_admin.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "server/core/mail/notification_center.h"
#include "server/core/stores/stores.h"
#include "tests/support/event_messages.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// A key of 32 equal bytes: tests tell keys apart by that byte.
inline TKey256 KeyOf(Byte value) {
  TKey256 key;
  key.fill(value);
  return key;
}

// True when the document holds an entry of that ID.
inline bool HasEntry(const TPassFile& document, const std::string& id) {
  for (std::size_t i = 0; i < document.Passwords.Count(); ++i) {
    if (document.Passwords.Items(i).ID == id) return true;
  }
  return false;
}

// A document with count entries at the root, each with a fresh fingerprint, its index built.
inline std::unique_ptr<TPassFile> DocumentWithEntries(int count) {
  auto document = std::make_unique<TPassFile>();
  document->EncType = TEncryptionType::etAES_CBC;
  for (int i = 0; i < count; ++i) document->Passwords.Add().ID = "entry " + std::to_string(i);
  document->Loaded();
  return document;
}

// Writes the document as the folder form of database name in the databases folder, under key.
inline void WriteDatabaseFolder(const std::filesystem::path& storage_dir, const std::string& name,
                                TPassFile& document, const TKey256& key) {
  const auto folder = DatabaseFolder(storage_dir, name);
  std::filesystem::create_directories(folder);
  SavePassFileToFile(DatabaseDocument(folder), key, document);
}

// The server-log events and the notifications a helper collects, from whichever thread raises them.
struct CollectedRaises {
  std::mutex mutex;
  std::vector<TRaisedAlert> alerts;
  std::vector<SessionLogEvent> syslog;

  void Add(const TRaisedAlert& alert) {
    std::lock_guard lock(mutex);
    alerts.push_back(alert);
  }
  void Add(const SessionLogEvent& event) {
    std::lock_guard lock(mutex);
    syslog.push_back(event);
  }
};

// What the database helpers share: the event log in memory, the collected raises, and the steps
// that put databases into the databases folder, over Owner's Settings() and StorageDir().
template <class Owner>
class DatabaseSteps {
public:
  TKey256 AdminKey() {
    MonitorGuard guard(Self().Settings().Monitor());
    return Self().Settings().AdminKey;
  }

  static std::unique_ptr<TPassFile> Document(int count = 3) { return DocumentWithEntries(count); }

  // Writes the document as the folder form of the database name, under key.
  void WriteDatabase(const std::string& name, TPassFile& document, const TKey256& key) {
    WriteDatabaseFolder(Self().StorageDir(), name, document, key);
  }

  // A database object of that name (admin key unless given), and its folder with the document
  // when one is given.
  std::shared_ptr<TKVLFileObject> AddDatabase(const std::string& name, TPassFile* document = nullptr,
                                              const TKey256* key = nullptr) {
    const TKey256 file_key = key != nullptr ? *key : AdminKey();
    if (document != nullptr) WriteDatabase(name, *document, file_key);
    auto file = std::make_shared<TKVLFileObject>();
    file->SetName(name);
    file->SetKey(file_key);
    MonitorGuard guard(Self().Settings().Monitor());
    Self().Settings().FileObjects.Add(file);
    return file;
  }

  // A database of that name with a document of three entries, opened as a first request opens it.
  std::shared_ptr<TKVLFileObject> OpenedDatabase(const std::string& name) {
    auto document = Document();
    auto file = AddDatabase(name, document.get());
    Self().OpenFileObject(*file);
    return file;
  }

  // The document in the folder of database name, read under key.
  std::unique_ptr<TPassFile> OnDisk(const std::string& name, const TKey256& key) {
    return LoadPassFileFromFile(DatabaseDocument(DatabaseFolder(Self().StorageDir(), name)), key);
  }

  // True while the database's document is in memory.
  static bool IsOpen(TKVLFileObject& file) {
    MonitorGuard guard(file.Monitor());
    return file.FileData != nullptr;
  }

  // The name of the user's private database; empty when there is none.
  std::string PrivateName(const TKVLUserObject& user) {
    MonitorGuard guard(Self().Settings().Monitor());
    const TKVLFileObject* file = Self().Settings().FileObjects.FindByID(user.PrivateDB);
    return file == nullptr ? "" : file->Name();
  }

  std::shared_ptr<TKVLFileObject> FindDatabase(const std::string& name) {
    MonitorGuard guard(Self().Settings().Monitor());
    return Self().Settings().FileObjects.SharedOf(Self().Settings().FileObjects.FindByName(name));
  }

  // A change as a handler makes it: under the database's lock.
  static void Touch(TKVLFileObject& file, const std::string& entry_id = "changed") {
    MonitorGuard guard(file.Monitor());
    file.FileData->Passwords.Add().ID = entry_id;
    file.SetDataModified();
  }

  std::vector<TRaisedAlert> Alerts() {
    std::lock_guard lock(raises_->mutex);
    return raises_->alerts;
  }
  std::vector<SessionLogEvent> SysLogEvents() {
    std::lock_guard lock(raises_->mutex);
    return raises_->syslog;
  }
  std::vector<std::string> EventMessages() const { return MessagesOf(events_); }

protected:
  MemoryEventLog events_;
  DebugLog debug_;
  std::shared_ptr<CollectedRaises> raises_ = std::make_shared<CollectedRaises>();

private:
  Owner& Self() { return static_cast<Owner&>(*this); }
};

class DatabaseStoreParts : public DatabaseSteps<DatabaseStoreParts> {
public:
  // home: the home folder; a temporary one when empty.
  explicit DatabaseStoreParts(const std::filesystem::path& home = {})
      : own_home_(home.empty() ? std::make_unique<TempDir>() : nullptr),
        home_(home.empty() ? own_home_->Path() : home),
        log_(events_, debug_),
        options_(DefaultServerOptions(home_)),
        stores_(home_, options_, translator_, log_),
        notifications_(stores_, translator_, log_, debug_),
        store_(
            home_, stores_, options_, translator_, log_, debug_, notifications_,
            [raises = raises_](const SessionLogEvent& event) { raises->Add(event); },
            [this](const std::shared_ptr<TKVLFileObject>& file, const std::string& name) {
              return RemoveDatabase(file, name);
            }) {
    stores_.LoadInfo();
    stores_.LoadDefaultPolicy();
    store_.InitStorageDir();
    stores_.LoadSyncContainer();
    notifications_.SetAlertSink([raises = raises_](const TRaisedAlert& alert) { raises->Add(alert); });
  }
  ~DatabaseStoreParts() {
    store_.SetTestHook({});
    notifications_.SetAlertSink({});
  }
  DatabaseStoreParts(const DatabaseStoreParts&) = delete;
  DatabaseStoreParts& operator=(const DatabaseStoreParts&) = delete;

  DatabaseStore& Store() { return store_; }
  void OpenFileObject(TKVLFileObject& file) { store_.OpenFileObject(file); }
  ServerStores& Stores() { return stores_; }
  ServerOptionsStore& Options() { return options_; }
  NotificationCenter& Notifications() { return notifications_; }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path StorageDir() { return store_.StorageDir(); }
  TKVLServerSettingsStorage& Settings() { return stores_.ServerSettingsStorage(); }
private:
  // The collection and the files only: no session holds a database here.
  std::string RemoveDatabase(const std::shared_ptr<TKVLFileObject>& file, const std::string& name) {
    RemoveFromCollection(Settings(), *file);
    std::error_code ec;
    std::filesystem::remove_all(DatabaseFolder(StorageDir(), name), ec);
    return ec ? ec.message() : std::string();
  }

  std::unique_ptr<TempDir> own_home_;
  std::filesystem::path home_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  ServerStores stores_;
  // Its worker processes what is still raised when it goes, before the stores.
  NotificationCenter notifications_;
  DatabaseStore store_;
};

// A save pass of the store on a thread of its own, held where it has serialised its first database
// (the document in hand, no lock held) until Finish lets it write; the pass stops there once only.
class HeldSavePass {
public:
  explicit HeldSavePass(DatabaseStore& store) : store_(store) {
    store_.SetTestHook([this](DatabaseStore::TestPoint point, TKVLFileObject&) {
      if (point != DatabaseStore::TestPoint::Serialised || !once_.exchange(false)) return;
      paused_.set_value();
      resumed_.wait();
    });
    pass_ = std::thread([this] { store_.SaveFileObjects(); });
    paused_.get_future().wait();
  }
  ~HeldSavePass() {
    if (pass_.joinable()) Finish();
    store_.SetTestHook({});
  }
  HeldSavePass(const HeldSavePass&) = delete;
  HeldSavePass& operator=(const HeldSavePass&) = delete;

  // Lets the pass write and waits for its end.
  void Finish() {
    resume_.set_value();
    pass_.join();
  }

private:
  DatabaseStore& store_;
  std::atomic<bool> once_{true};
  std::promise<void> paused_;
  std::promise<void> resume_;
  std::future<void> resumed_ = resume_.get_future();
  std::thread pass_;
};

}  // namespace kx::test
