#pragma once
// For tests and benchmarks (header only): a database store with the few parts it uses over a
// temporary home (or a given one): the default options, the stores loaded, the databases folder
// set up, the notifications (no e-mail sender), the event log in memory, and the server-log events
// and notifications collected. Deleting a database removes it from the collection and its files;
// there are no sessions here. Helpers put databases into the databases folder.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/key_types.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "server/core/mail/notification_center.h"
#include "server/core/stores/stores.h"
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

  // A document with count entries at the root, each with a fresh fingerprint, its index built.
  static std::unique_ptr<TPassFile> Document(int count = 3) {
    auto document = std::make_unique<TPassFile>();
    document->EncType = TEncryptionType::etAES_CBC;
    for (int i = 0; i < count; ++i) document->Passwords.Add().ID = "entry " + std::to_string(i);
    document->Loaded();
    return document;
  }

  // Writes the document as the folder form of the database name, under key.
  void WriteDatabase(const std::string& name, TPassFile& document, const TKey256& key) {
    const auto folder = DatabaseFolder(Self().StorageDir(), name);
    std::filesystem::create_directories(folder);
    SavePassFileToFile(DatabaseDocument(folder), key, document);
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
  std::vector<std::string> EventMessages() const {
    std::vector<std::string> messages;
    for (const auto& entry : events_.Entries()) messages.push_back(entry.message);
    return messages;
  }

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
  ServerStores& Stores() { return stores_; }
  ServerOptionsStore& Options() { return options_; }
  NotificationCenter& Notifications() { return notifications_; }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path StorageDir() { return store_.StorageDir(); }
  TKVLServerSettingsStorage& Settings() { return stores_.ServerSettingsStorage(); }
private:
  // The collection and the files only: no session holds a database here.
  std::string RemoveDatabase(const std::shared_ptr<TKVLFileObject>& file, const std::string& name) {
    {
      MonitorGuard guard(Settings().Monitor());
      Settings().FileObjects.Remove(file.get());
    }
    {
      MonitorGuard guard(file->Monitor());
      file->FileData.reset();
      file->ResetDataModified();
    }
    {
      auto& order = file->SaveOrder();
      std::lock_guard lock(order.Mutex);
      order.Removed = true;
    }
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

}  // namespace kx::test
