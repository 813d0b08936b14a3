/*
 * Sets up an Active Directory synchronisation that a test can run without a real directory server.
 * The constructor loads the stores, lets the base class fill in its recording hooks, adds the
 * connect hook and only then builds the synchronisation on them. A test puts users and groups into
 * the storage, prepares the directory or its own connect_, runs sync_ and then looks at the
 * objects, the connection count and the logged events.
 */
#pragma once
// A synchronisation with Active Directory over real stores in a temporary home folder, with
// every hook recorded (directory_sync_fixture.h). The directory is whatever connect gives (the
// in-memory one by default).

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
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"
#include "server/core/sync/ad_sync.h"
#include "tests/support/directory_sync_fixture.h"
#include "tests/support/fake_directory.h"
#include "tests/support/temp_dir.h"

namespace kx::test {

// Lends a directory that the test keeps.
class DirectoryRef final : public IDirectory {
public:
  // The directory must outlive this object. A connection is handed over as a unique_ptr, so
  // destroying it ends only this wrapper and the test's directory keeps its entries for the next
  // connection.
  explicit DirectoryRef(IDirectory& directory) : directory_(directory) {}
  std::vector<DirectoryEntry> Search(const DirectorySearch& search) override { return directory_.Search(search); }

private:
  IDirectory& directory_;
};

// 16 GUID bytes made from a number, and their stored form.
inline std::string GuidBytesOf(int n) {
  // For n = 3 the bytes are 03, fourteen times 5a, then 15 (21 in hex). Values from 0 to 255 give
  // distinct results; 256 gives the same bytes as 0.
  std::string bytes(16, '\x5a');
  bytes[0] = static_cast<char>(n);
  bytes[15] = static_cast<char>(n * 7);
  return bytes;
}
inline std::string HexGuid(const std::string& bytes) {
  return OctetStringToHex(std::span(reinterpret_cast<const Byte*>(bytes.data()), bytes.size()));
}

class ADSyncFixture : public DirectorySyncFixture {
protected:
  ADSyncFixture() {
    stores_ = std::make_unique<ServerStores>(home_.Path(), options_, translator_, log_);
    stores_->LoadInfo();
    ADSyncHooks hooks;
    RecordHooks(hooks);
    hooks.connect = [this]() -> std::unique_ptr<IDirectory> {
      std::lock_guard lock(record_mutex_);
      // Counted before connect_ is called, so an attempt that throws or gives null counts too.
      // connect_ runs with record_mutex_ held.
      ++connects_;
      if (connect_) return connect_();
      return std::make_unique<DirectoryRef>(directory_);
    };
    sync_ = std::make_unique<TADSynchronization>(*stores_, options_, translator_, log_, std::move(hooks));
  }
  // The hooks capture this, so the synchronisation goes while the directory, connect_ and the
  // base's members still exist.
  ~ADSyncFixture() override { sync_.reset(); }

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
    // rfind with position 0 can match only at the start of the message, so this counts by prefix.
    for (const auto& entry : events_.Entries()) n += entry.message.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  FakeDirectory directory_;
  std::function<std::unique_ptr<IDirectory>()> connect_;
  int connects_ = 0;  // guarded by record_mutex_
  std::unique_ptr<TADSynchronization> sync_;
};

}  // namespace kx::test
