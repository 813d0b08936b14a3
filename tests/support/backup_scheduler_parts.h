#pragma once
// For tests (header only): a backup scheduler with the collaborators it uses, over a temporary
// home folder: the default options with a private databases folder, the stores loaded, the server
// log open, the event log in memory and the notifications of the runs collected. The maintenance
// thread is not started. Helpers put databases into the databases folder and the settings.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/key_types.h"
#include "core/model/settings_storage.h"
#include "core/storage/document/pass_file.h"
#include "server/core/base/server_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_utils.h"
#include "server/core/base/syslog_sender.h"
#include "server/core/stores/stores.h"
#include "server/core/upkeep/backup_scheduler.h"
#include "server/core/upkeep/maintenance_thread.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/server_core_parts.h"

namespace kx::test {

class BackupSchedulerParts : public ServerCoreParts {
public:
  BackupSchedulerParts()
      : server_log_(ServerLog::Identity{home_.Path(), "127.0.0.1", 1}, options_, translator_, log_, syslog_),
        scheduler_(home_.Path(), options_, translator_, stores_, log_, server_log_, debug_, timers_,
                   [this](std::string_view message) {
                     std::lock_guard lock(notices_mutex_);
                     notices_.emplace_back(message);
                   }) {
    const std::filesystem::path storage = home_.Path() / "Data" / "DB";
    CreatePrivateFolder(storage);
    options_.Update([&](ServerOptions& o) { o.StorageDir = storage.string() + "/"; });
    server_log_.InitLogFile();
    stores_.LoadInfo();
    stores_.LoadDefaultPolicy();
  }

  BackupScheduler& Scheduler() { return scheduler_; }
  ServerLog& Logger() { return server_log_; }
  std::filesystem::path StorageDir() const { return options_.Current()->StorageDir; }
  TKVLServerSettingsStorage& Settings() { return stores_.ServerSettingsStorage(); }
  TKey256 AdminKey() {
    MonitorGuard guard(Settings().Monitor());
    return Settings().AdminKey;
  }

  // A document with count entries at the root, its index built.
  static std::unique_ptr<TPassFile> Document(int count) { return DocumentWithEntries(count); }

  // A database object of that name under the admin key, with its folder and the document; the
  // object holds the document as open, as a request that opened the database leaves it.
  std::shared_ptr<TKVLFileObject> AddDatabase(const std::string& name, std::unique_ptr<TPassFile> document) {
    const TKey256 key = AdminKey();
    WriteDatabaseFolder(StorageDir(), name, *document, key);
    auto file = std::make_shared<TKVLFileObject>();
    file->SetName(name);
    file->SetKey(key);
    file->FileData = std::move(document);
    MonitorGuard guard(Settings().Monitor());
    Settings().FileObjects.Add(file);
    return file;
  }

  // A change as a handler makes it: under the database's lock.
  static void Touch(TKVLFileObject& file, const std::string& entry_id) {
    MonitorGuard guard(file.Monitor());
    file.FileData->Passwords.Add().ID = entry_id;
    file.SetDataModified();
  }

  // The messages of the runs' notifications, in order.
  std::vector<std::string> Notices() {
    std::lock_guard lock(notices_mutex_);
    return notices_;
  }

private:
  SyslogSender syslog_;
  ServerLog server_log_;
  MaintenanceThread timers_;
  std::mutex notices_mutex_;
  std::vector<std::string> notices_;
  // Last: it waits for a run under way before the members it uses go.
  BackupScheduler scheduler_;
};

}  // namespace kx::test
