#pragma once
// A synchronisation with Active Directory over real stores in a temporary home folder, with
// every hook recorded: server-log events, debug lines, private databases created and deleted,
// sessions closed. The directory is whatever connect gives (the in-memory one by default).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/model/group.h"
#include "core/model/model_utils.h"
#include "core/model/settings_storage.h"
#include "core/model/user.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/ad_sync.h"
#include "server/core/server_event_log.h"
#include "server/core/server_options.h"
#include "server/core/server_texts.h"
#include "server/core/stores.h"
#include "tests/support/fake_directory.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// Lends a directory that the test keeps.
class DirectoryRef final : public IDirectory {
public:
  explicit DirectoryRef(IDirectory& directory) : directory_(directory) {}
  std::vector<DirectoryEntry> Search(const DirectorySearch& search) override { return directory_.Search(search); }

private:
  IDirectory& directory_;
};

// 16 GUID bytes made from a number, and their stored form.
inline std::string GuidBytesOf(int n) {
  std::string bytes(16, '\x5a');
  bytes[0] = static_cast<char>(n);
  bytes[15] = static_cast<char>(n * 7);
  return bytes;
}
inline std::string HexGuid(const std::string& bytes) {
  return OctetStringToHex(std::span(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

class ADSyncFixture : public ::testing::Test {
protected:
  ADSyncFixture() : log_(events_, debug_), options_(DefaultServerOptions(home_.Path())) {
    stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
    stores_->LoadInfo();
    ADSyncHooks hooks;
    hooks.connect = [this]() -> std::unique_ptr<IDirectory> {
      std::lock_guard lock(record_mutex_);
      ++connects_;
      if (connect_) return connect_();
      return std::make_unique<DirectoryRef>(directory_);
    };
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
    sync_ = std::make_unique<TADSynchronization>(*stores_, options_, translator_, log_, std::move(hooks));
  }
  ~ADSyncFixture() override { sync_.reset(); }

  TKVLServerSettingsStorage& Storage() { return stores_->ServerSettingsStorage(); }

  std::shared_ptr<TKVLUserObject> AddBoundUser(const std::string& name, const std::string& guid_hex,
                                               const std::string& dn) {
    auto user = std::make_shared<TKVLUserObject>();
    user->SetName(name);
    user->SetAuthMode(kAuthModeDirectory);
    user->WinAuth = true;
    user->AdsSync = true;
    user->SetGUID(guid_hex);
    user->SetAdsPath("LDAP://" + dn);
    Storage().Users.Add(user);
    return user;
  }
  std::shared_ptr<TKVLGroupObject> AddGroup(const std::string& name, const std::string& guid_hex,
                                            const std::string& ads_path) {
    auto group = std::make_shared<TKVLGroupObject>();
    group->SetName(name);
    if (!guid_hex.empty()) group->SetAuthMode(kAuthModeDirectory);
    group->AdsSync = !guid_hex.empty();
    group->SetGUID(guid_hex);
    group->SetAdsPath(ads_path);
    Storage().Groups.Add(group);
    return group;
  }

  std::size_t Logged(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& entry : events_.Entries()) n += entry.message.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  std::string Text(std::string_view id) const { return std::string(translator_.Current()->Text(id)); }
  std::size_t Events(std::uint16_t id) const {
    std::size_t n = 0;
    for (const auto& event : object_events_) n += event.first == id ? 1 : 0;
    return n;
  }

  TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  ServerEventLog log_;
  ServerOptionsStore options_;
  ServerTranslator translator_;
  std::unique_ptr<ServerStores> stores_;
  FakeDirectory directory_;
  std::function<std::unique_ptr<IDirectory>()> connect_;
  // The hooks record from the synchronisation's threads.
  std::mutex record_mutex_;
  int connects_ = 0;
  std::vector<std::pair<std::uint16_t, std::string>> object_events_;
  std::vector<std::string> debug_lines_;
  std::vector<std::string> created_dbs_;
  std::vector<std::string> deleted_dbs_;
  std::vector<std::string> closed_sessions_;
  std::unique_ptr<TADSynchronization> sync_;
};

}  // namespace kx::test
