#pragma once
// For tests and benchmarks (header only): a created server over a temporary home (stores loaded,
// databases folder set up, not listening) with its event log in memory, the server-log events
// and notifications collected, and helpers that put databases into its databases folder.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/key_types.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/document/pass_file.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "platform/registry.h"
#include "server/core/databases/database_files.h"
#include "server/core/dm_server.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

class DatabaseTestServer {
public:
  // home: the server's home folder; a temporary one when empty.
  explicit DatabaseTestServer(const std::filesystem::path& home = {})
      : own_home_(home.empty() ? std::make_unique<TempDir>() : nullptr),
        home_(home.empty() ? own_home_->Path() : home),
        state_(std::make_shared<State>()),
        server_(home_, events_, debug_) {
    server_.DataModuleCreate(Registry(home_ / "machine.ini"));
    // A start listens on a port of its own, on loopback only.
    server_.Options().Update([](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = 1;
    });
    server_.ListenerTuning().loopback_only = true;
    server_.Notifications().SetAlertSink([state = state_](const TRaisedAlert& alert) {
      std::lock_guard lock(state->mutex);
      state->alerts.push_back(alert);
    });
    server_.SetSysLogSink([state = state_](const SessionLogEvent& event) {
      std::lock_guard lock(state->mutex);
      state->syslog.push_back(event);
    });
  }
  ~DatabaseTestServer() {
    server_.Databases().SetTestHook({});
    server_.Notifications().SetAlertSink({});
    server_.SetSysLogSink({});
  }

  TdmServer& Server() { return server_; }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path StorageDir() { return server_.StorageDir(); }
  TKVLServerSettingsStorage& Settings() { return server_.Stores().ServerSettingsStorage(); }
  TKey256 AdminKey() {
    MonitorGuard guard(Settings().Monitor());
    return Settings().AdminKey;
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
    const auto folder = DatabaseFolder(StorageDir(), name);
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
    MonitorGuard guard(Settings().Monitor());
    Settings().FileObjects.Add(file);
    return file;
  }

  std::shared_ptr<TKVLFileObject> FindDatabase(const std::string& name) {
    MonitorGuard guard(Settings().Monitor());
    return Settings().FileObjects.SharedOf(Settings().FileObjects.FindByName(name));
  }

  // A change as a handler makes it: under the database's lock.
  static void Touch(TKVLFileObject& file, const std::string& entry_id = "changed") {
    MonitorGuard guard(file.Monitor());
    file.FileData->Passwords.Add().ID = entry_id;
    file.SetDataModified();
  }

  std::vector<TRaisedAlert> Alerts() {
    std::lock_guard lock(state_->mutex);
    return state_->alerts;
  }
  std::vector<SessionLogEvent> SysLogEvents() {
    std::lock_guard lock(state_->mutex);
    return state_->syslog;
  }
  std::vector<std::string> EventMessages() const {
    std::vector<std::string> messages;
    for (const auto& entry : events_.Entries()) messages.push_back(entry.message);
    return messages;
  }

private:
  struct State {
    std::mutex mutex;
    std::vector<TRaisedAlert> alerts;
    std::vector<SessionLogEvent> syslog;
  };

  std::unique_ptr<TempDir> own_home_;
  std::filesystem::path home_;
  MemoryEventLog events_;
  DebugLog debug_;
  std::shared_ptr<State> state_;
  TdmServer server_;
};

}  // namespace kx::test
