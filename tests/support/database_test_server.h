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

class DatabaseTestServer : public DatabaseSteps<DatabaseTestServer> {
public:
  // home: the server's home folder; a temporary one when empty.
  explicit DatabaseTestServer(const std::filesystem::path& home = {})
      : own_home_(home.empty() ? std::make_unique<TempDir>() : nullptr),
        home_(home.empty() ? own_home_->Path() : home),
        server_(home_, events_, debug_) {
    server_.DataModuleCreate(Registry(home_ / "machine.ini"));
    // A start listens on a port of its own, on loopback only.
    server_.Options().Update([](ServerOptions& o) {
      o.PortNumber = 0;
      o.IPv = 1;
    });
    server_.ListenerTuning().loopback_only = true;
    server_.Notifications().SetAlertSink([raises = raises_](const TRaisedAlert& alert) { raises->Add(alert); });
    server_.SetSysLogSink([raises = raises_](const SessionLogEvent& event) { raises->Add(event); });
  }
  ~DatabaseTestServer() {
    server_.Databases().SetTestHook({});
    server_.Notifications().SetAlertSink({});
    server_.SetSysLogSink({});
  }

  TdmServer& Server() { return server_; }
  void OpenFileObject(TKVLFileObject& file) { server_.OpenFileObject(file); }
  const std::filesystem::path& Home() const { return home_; }
  std::filesystem::path StorageDir() { return server_.StorageDir(); }
  TKVLServerSettingsStorage& Settings() { return server_.Stores().ServerSettingsStorage(); }
private:
  std::unique_ptr<TempDir> own_home_;
  std::filesystem::path home_;
  TdmServer server_;
};

}  // namespace kx::test
