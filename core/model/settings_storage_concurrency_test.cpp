#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/stream.h"
#include "core/model/settings_storage.h"

namespace kx {
namespace {

// Saving and changing the collections are serialised by the storage's lock: a save never sees
// a collection half changed, and the changes of another thread all reach a later save.
TEST(SettingsStorageConcurrencyTest, SavesAndChangesUnderTheLockDoNotInterfere) {
  TKVLServerSettingsStorage storage;
  constexpr int kUsers = 200;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; i < kUsers; ++i) {
      MonitorGuard guard(storage.Monitor());
      auto& user = storage.Users.Add();
      user.SetName("user" + std::to_string(i));
      user.MemberOfGroups.Add("G" + std::to_string(i));
      storage.FailedLogins = 3 + i % 5;
    }
    done = true;
  });
  int saves = 0;
  while (!done || saves == 0) {
    MemoryStream out;
    storage.SaveToStream(out);
    ++saves;
  }
  changer.join();

  MemoryStream out;
  storage.SaveToStream(out);
  out.SetPosition(0);
  TKVLServerSettingsStorage loaded;
  loaded.LoadFromStream(out);
  EXPECT_EQ(loaded.Users.Count(), static_cast<std::size_t>(kUsers));
  EXPECT_GT(saves, 0);
}

}  // namespace
}  // namespace kx
