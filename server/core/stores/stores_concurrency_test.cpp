#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/storage/document/access_rights.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "server/core/base/server_options.h"
#include "server/core/base/server_texts.h"
#include "server/core/stores/stores.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// A settings file whose users and databases all carry the tag in their names.
void WriteSettings(const fs::path& file, const std::string& tag, int users, int databases) {
  TKVLServerSettingsStorage settings;
  settings.InitializeSettings();
  for (int i = 0; i < users; ++i) settings.Users.Add().SetName(tag + " user " + std::to_string(i));
  for (int i = 0; i < databases; ++i) {
    auto& database = settings.FileObjects.Add();
    database.SetName(tag + " database " + std::to_string(i));
    auto& rights = database.AccessUsers.Add();
    rights.UserID = settings.Users.Items(static_cast<std::size_t>(i % users)).ID();
    rights.Attr = 0x2001;
  }
  settings.SaveToFile(file);
}

// Eight threads read users and databases under the shared hold while the stores are reloaded
// again and again from two alternating files. Every reader must see one whole storage, never a
// mix of two and never a freed one (the sanitizers watch the latter).
TEST(StoresConcurrency, AReloadWhileEightThreadsReadUsersAndDatabases) {
  test::TempDir home;
  fs::create_directories(home / "Data");
  const fs::path variants[] = {home / "a.cfg", home / "b.cfg"};
  WriteSettings(variants[0], "alpha", 60, 20);
  WriteSettings(variants[1], "beta", 90, 30);
  fs::copy_file(variants[0], home / "Data" / "kvl_srv.cfg");

  MemoryEventLog events;
  DebugLog debug;
  ServerEventLog log(events, debug);
  ServerOptionsStore options(DefaultServerOptions(home.Path()));
  ServerTranslator translator;
  ServerStores stores(home.Path(), options, translator, log);
  stores.LoadInfo();
  ASSERT_FALSE(stores.Failed());

  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        StoresReadLock hold(stores);
        TKVLServerSettingsStorage& settings = stores.ServerSettingsStorage();
        MonitorGuard guard(settings.Monitor());
        const std::string tag = settings.Users.Count() == 61 ? "alpha" : "beta";
        const std::size_t databases = tag == "alpha" ? 20 : 30;
        if (settings.FileObjects.Count() != databases) ++mixed;
        for (const auto& user : settings.Users) {
          if (user.ID() != kAdminUserID && !user.Name().starts_with(tag)) ++mixed;
        }
        for (const auto& database : settings.FileObjects) {
          if (!database.Name().starts_with(tag) || database.AccessUsers.Count() != 1) ++mixed;
          if (settings.Users.FindByID(database.AccessUsers.Items(0).UserID) == nullptr) ++mixed;
        }
        ++reads;
      }
    });
  }
  for (int i = 1; i <= 12; ++i) {
    fs::copy_file(variants[i % 2], home / "Data" / "kvl_srv.cfg", fs::copy_options::overwrite_existing);
    ASSERT_NO_THROW(stores.ReloadStores());
  }
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(reads.load(), 8);
  StoresReadLock hold(stores);
  EXPECT_EQ(stores.ServerSettingsStorage().Users.Count(), 61u);  // the last reload read alpha
}

}  // namespace
}  // namespace kx
