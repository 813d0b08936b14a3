// Backups on their worker thread while requests change and save the databases, the save pass
// and the start-up timer ask for runs of their own: every run ends with a complete archive,
// no request waits for a lock past its time-out, and only one run is ever under way.

#include <zip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_store.h"
#include "server/core/mail/notification_center.h"
#include "server/core/upkeep/backup_scheduler.h"
#include "tests/support/backup_scheduler_parts.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using test::BackupSchedulerParts;

// The database store over the scheduler's parts: the requests' opens and saves are the server's.
class StoreOverSchedulerParts {
public:
  explicit StoreOverSchedulerParts(BackupSchedulerParts& t)
      : notifications_(t.Stores(), t.Translator(), t.Log(), t.Debug()),
        store_(t.Home(), t.Stores(), t.Options(), t.Translator(), t.Log(), t.Debug(), notifications_, {}, {}) {}
  DatabaseStore& Store() { return store_; }

private:
  NotificationCenter notifications_;
  DatabaseStore store_;
};

TEST(BackupConcurrency, RunsOverlapWithChangesAndSavesWithoutHarm) {
  BackupSchedulerParts t;
  t.Options().Update([](ServerOptions& o) {
    o.AutoBackup = false;
    o.BackupRegular = true;
    o.BackupHours = 0;  // every save pass asks for a run
    o.BackupLog.clear();
  });
  std::vector<std::shared_ptr<TKVLFileObject>> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(t.AddDatabase("DB" + std::to_string(i) + ".kvbe", BackupSchedulerParts::Document(50)));
  }
  StoreOverSchedulerParts saving(t);
  for (const auto& file : files) {
    // Loaded by the store, as a request's open leaves it.
    {
      MonitorGuard guard(file->Monitor());
      file->FileData.reset();
    }
    saving.Store().OpenFileObject(*file);
  }
  BackupScheduler& backups = t.Scheduler();
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  backups.SetBackupTestHook([&](BackupScheduler::BackupPoint point, const std::string&) {
    if (point != BackupScheduler::BackupPoint::Compressing) return;
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    running.fetch_sub(1);
  });

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < files.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        try {
          BackupSchedulerParts::Touch(*files[i], "round " + std::to_string(round));
          saving.Store().SaveFileObject(*files[i]);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < 10; ++round) {
      backups.StartDueBackup();
      backups.StartBackup();
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < 5; ++round) backups.BackupPasswords();
  });
  for (auto& thread : threads) thread.join();
  backups.WaitForBackup();
  backups.SetBackupTestHook({});

  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(overlapped);
  std::size_t archives = 0;
  for (const auto& item : fs::directory_iterator(t.Home() / "Backups")) {
    ASSERT_TRUE(item.path().filename().string().ends_with("_kvlne_srv.zip")) << item.path();
    int error = 0;
    zip_t* archive = zip_open(item.path().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << item.path();
    EXPECT_GE(zip_get_num_entries(archive, 0), 3);
    zip_discard(archive);
    ++archives;
  }
  EXPECT_GE(archives, 1u);
  for (const auto& item : fs::directory_iterator(t.StorageDir())) {
    EXPECT_FALSE(item.path().extension() == ".kvbe") << item.path();
  }
}

}  // namespace
}  // namespace kx
