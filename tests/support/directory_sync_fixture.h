#pragma once
// What the fixtures of both directory synchronisations share: real stores in a temporary home
// folder and the hooks, each recorded (server-log events, debug lines, private databases created
// and deleted, sessions closed), from whichever thread the synchronisation calls them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "server/core/stores/stores.h"
#include "server/core/sync/directory_sync_base.h"
#include "tests/support/server_core_parts.h"

namespace kx::test {

// The stores are opened by the fixture of each synchronisation (and reopened by some tests).
class DirectorySyncFixture : public ::testing::Test, public ServerCoreBasics {
protected:

  // The shared hooks, recording; set_modified sets the stores' modified flag.
  void RecordHooks(DirectorySyncHooks& hooks) {
    hooks.object_event = [this](std::uint16_t id, const TKVLItem& object) {
      std::lock_guard lock(record_mutex_);
      object_events_.push_back({id, object.Name()});
    };
    hooks.debug = [this](const std::string& line) {
      std::lock_guard lock(record_mutex_);
      debug_lines_.push_back(line);
    };
    hooks.create_private_db = [this](TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      created_dbs_.push_back(user.Name());
    };
    hooks.delete_private_db = [this](TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      deleted_dbs_.push_back(user.Name());
    };
    hooks.close_sessions = [this](const TKVLUserObject& user) {
      std::lock_guard lock(record_mutex_);
      closed_sessions_.push_back(user.Name());
    };
    hooks.set_modified = [this] { stores_->SetModified(); };
  }

  TKVLServerSettingsStorage& Storage() { return stores_->ServerSettingsStorage(); }
  std::string Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }
  std::size_t Events(std::uint16_t id) const {
    std::size_t n = 0;
    for (const auto& event : object_events_) n += event.first == id ? 1 : 0;
    return n;
  }

  std::unique_ptr<ServerStores> stores_;
  // The hooks record from the synchronisation's threads.
  std::mutex record_mutex_;
  std::vector<std::pair<std::uint16_t, std::string>> object_events_;
  std::vector<std::string> debug_lines_;
  std::vector<std::string> created_dbs_;
  std::vector<std::string> deleted_dbs_;
  std::vector<std::string> closed_sessions_;
};

}  // namespace kx::test
