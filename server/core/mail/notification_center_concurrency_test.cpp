// Notifications raised by threads that hold database locks, while another thread replaces the
// rules under the settings storage's lock and the daily expiry walk takes both locks in their
// order. Raising never waits for the settings storage's lock, so no lock times out.

#include "server/core/mail/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event_log.h"
#include "tests/support/alert_test_data.h"
#include "tests/support/notification_test_center.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::AddItem;
using test::AddOpenDatabase;
using test::AddRule;

// Counts what reaches the queue; keeps nothing.
class CountingQueue final : public EmailQueue {
public:
  void AddMessage(std::string_view, std::string_view, std::string_view) override { ++count; }
  std::atomic<std::size_t> count{0};
};

TEST(NotificationsConcurrency, RaisesUnderDatabaseLocksWhileRulesAreReplaced) {
  constexpr int kRaisers = 8;
  constexpr int kRaisesEach = 250;
  test::NotificationTestCenter parts;
  NotificationCenter& center = parts.Center();
  auto queue = std::make_shared<CountingQueue>();
  center.SetEmailQueue(queue);
  std::atomic<int> raised{0};
  center.SetAlertSink([&](const TRaisedAlert&) { ++raised; });

  struct Database {
    TKVLFileObject* object;
    std::vector<std::string> entries;  // fingerprints
    std::string folder;
  };
  std::vector<Database> databases;
  std::vector<TKVLUserObject*> users;
  {
    StoresReadLock stores(parts.Stores());
    TKVLServerSettingsStorage& storage = parts.Stores().ServerSettingsStorage();
    MonitorGuard guard(storage.Monitor());
    // A lock that someone does not get within this is reported as a failure.
    storage.Monitor().SetTimeout(5s);
    for (int d = 0; d < 4; ++d) {
      Database database;
      database.object = &AddOpenDatabase(storage, "db" + std::to_string(d));
      database.object->Monitor().SetTimeout(5s);
      TInfo2Items& root = database.object->FileData->Passwords;
      TInfo2Item& folder = AddItem(root, "folder", true);
      database.folder = folder.FingerPrint;
      for (int e = 0; e < 5; ++e) {
        database.entries.push_back(AddItem(folder.SubItems(), "entry", false, Now() + e).FingerPrint);
        database.entries.push_back(AddItem(root, "top", false, Now() + 10 + e).FingerPrint);
      }
      databases.push_back(database);
    }
    for (int u = 0; u < 4; ++u) {
      TKVLUserObject& user = storage.Users.Add();
      user.SetName("user" + std::to_string(u));
      users.push_back(&user);
    }
  }

  std::atomic<bool> done{false};
  std::atomic<int> replacements{0};
  std::thread replacer([&] {
    int round = 0;
    while (!done) {
      StoresReadLock stores(parts.Stores());
      TKVLServerSettingsStorage& storage = parts.Stores().ServerSettingsStorage();
      MonitorGuard guard(storage.Monitor());
      storage.Alerts.Clear();
      for (const auto& database : databases) {
        TKVLAlertObject& by_folder = AddRule(storage, taPasswordModified, {"a@x.test"});
        by_folder.UseSelEntries = true;
        by_folder.SelectedEntries.Add().ID = database.folder;
        AddRule(storage, taEntryExpires, {"b@x.test"}, std::to_string(round % 20));
      }
      AddRule(storage, taPasswordModified, {"c@x.test"}).UseSelUsers = true;
      ++round;
      ++replacements;
    }
  });
  std::thread expiry([&] {
    while (!done) {
      for (const auto& database : databases) {
        {
          // A new day for the walk, under the database's lock.
          MonitorGuard guard(database.object->Monitor());
          database.object->FileData->LastExpiryCheck = 0;
        }
        center.CheckExpiringEntries(*database.object);
      }
    }
  });
  std::vector<std::thread> raisers;
  for (int t = 0; t < kRaisers; ++t) {
    raisers.emplace_back([&, t] {
      for (int i = 0; i < kRaisesEach; ++i) {
        const Database& database = databases[static_cast<std::size_t>((t + i) % 4)];
        const std::string& entry = database.entries[static_cast<std::size_t>(i) % database.entries.size()];
        // As an entry handler does: the database's lock held while the change is announced.
        MonitorGuard guard(database.object->Monitor());
        center.EnumAlerts(users[static_cast<std::size_t>(t % 4)], taPasswordModified, "changed", database.object, entry,
                          "");
      }
    });
  }
  for (auto& thread : raisers) thread.join();
  while (replacements < 3) std::this_thread::sleep_for(1ms);
  done = true;
  replacer.join();
  expiry.join();
  center.FlushNotifications();

  EXPECT_EQ(raised, kRaisers * kRaisesEach);
  EXPECT_GT(queue->count, 0u);
  for (const auto& entry : parts.Events().Entries()) {
    EXPECT_NE(entry.type, EVENTLOG_ERROR_TYPE) << entry.message;
    EXPECT_EQ(entry.message.find("locked by another operation"), std::string::npos) << entry.message;
  }
}

}  // namespace
}  // namespace kx
