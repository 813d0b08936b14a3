// The database store as the server wires it: the expiry walk of the notifications on open, the
// stop waiting for a save pass, the timers' settings, a private database's deletion reaching the
// sessions, and the save pass starting a due backup.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include "server/core/dm_server.h"
#include "server/core/net/kx_context.h"
#include "tests/support/alert_test_data.h"
#include "tests/support/database_test_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DatabaseTestServer;
using test::HasEntry;

// gtest builds a new fixture object for each test, so options, users and open databases made
// through t_ belong to one test alone.
class DatabaseStoreWiring : public testing::Test {
protected:
  TdmServer& Server() { return t_.Server(); }
  // A user of the private databases, which are switched on.
  TKVLUserObject& AddUser(const std::string& name) {
    // One guard covers both switches and the new user, so a thread taking the settings' lock sees
    // all of the change or none. The reference is used after the guard is gone, when the server
    // calls that follow can take the lock themselves.
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().AutoCreatePrivateDB = true;
    t_.Settings().AutoDeletePrivateDB = true;
    TKVLUserObject& user = t_.Settings().Users.Add();
    user.SetName(name);
    return user;
  }

  DatabaseTestServer t_;
};

// The open hands the database to the notifications' daily expiry walk.
TEST_F(DatabaseStoreWiring, OpeningADatabaseRunsItsDailyExpiryWalk) {
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // The rule has to be stored before the open, since the walk under test happens during it.
    test::AddRule(t_.Settings(), taEntryExpires, {"a@x.test"}, "7");
  }
  const auto file = t_.OpenedDatabase("Team.kvbe");
  MonitorGuard guard(file->Monitor());
  ASSERT_TRUE(file->FileData);
  EXPECT_GT(file->FileData->LastExpiryCheck, 0);
  EXPECT_TRUE(file->DataModified());
}

TEST_F(DatabaseStoreWiring, AStopDuringARunningPassWaitsForItAndSavesWhatCameAfter) {
  Server().StartServer();
  ASSERT_TRUE(Server().Active());
  auto file = t_.OpenedDatabase("Team.kvbe");
  DatabaseTestServer::Touch(*file, "first");
  // The pass is held open from here until Finish(), so the stop below is certain to meet a running
  // one.
  test::HeldSavePass pass(Server().Databases());
  auto stop = std::async(std::launch::async, [&] { Server().StopServer(); });
  // The short wait cannot fail wrongly on a slow machine: a stop that waits for the pass cannot be
  // ready before Finish(). Leaving the test before Finish() would hang it, because the future of
  // std::async joins its thread on destruction and is destroyed before pass.
  EXPECT_EQ(stop.wait_for(200ms), std::future_status::timeout) << "the stop did not wait for the pass";
  DatabaseTestServer::Touch(*file, "second");
  pass.Finish();
  // get() also rethrows here whatever StopServer raised on its thread.
  stop.get();
  EXPECT_FALSE(t_.IsOpen(*file)) << "the stop frees what it saved";
  EXPECT_TRUE(HasEntry(*t_.OnDisk("Team.kvbe", t_.AdminKey()), "second"));
}

TEST_F(DatabaseStoreWiring, TheTimerSettingsKeepTheTwoDirectorySynchronisationsApart) {
  // Both directory intervals start equal at 60, and the Azure one is expected to move on to 90 in
  // the stored options as well as in its timer.
  Server().Options().Update([](ServerOptions& o) {
    o.AutoSaveInterval = 20;
    o.AutoSyncInterval = 60;
    o.AutoSyncIntervalAzure = 60;
    o.AutoSyncAD = true;
  });
  Server().ApplyTimerSettings();
  EXPECT_EQ(Server().Options().Current()->AutoSyncIntervalAzure, 90);
  // The save interval counts seconds and the synchronisation intervals minutes: 20 becomes 20s, 60
  // becomes 60min.
  EXPECT_EQ(Server().Timers().Interval(ServerTimer::AutoSave), 20s);
  EXPECT_EQ(Server().Timers().Interval(ServerTimer::ADSync), 60min);
  EXPECT_EQ(Server().Timers().Interval(ServerTimer::AzureSync), 90min);
  EXPECT_TRUE(Server().Timers().Enabled(ServerTimer::ADSync));
  EXPECT_FALSE(Server().Timers().Enabled(ServerTimer::AzureSync));
  // Now 60 and 90 differ, so a repeated call must leave them alone; moving by 30 again would give
  // 120.
  Server().ApplyTimerSettings();
  EXPECT_EQ(Server().Options().Current()->AutoSyncIntervalAzure, 90) << "only equal intervals move";
}

TEST_F(DatabaseStoreWiring, DeletingLeavesHoldersAValidClosedObjectAndForgetsTheOpenDatabase) {
  TKVLUserObject& user = AddUser("frank");
  Server().CreatePrivateDB(user);
  const std::string name = t_.PrivateName(user);
  // Stands for a request still holding the database: this pointer keeps the object alive after the
  // collection lets it go.
  auto held = t_.FindDatabase(name);
  ASSERT_TRUE(held);
  auto session_user = test::MakeSessionUser("reader");
  session_user->SetCurrentFile(name);
  auto context = std::make_shared<TKXContext>(1, "127.0.0.1", 1, std::make_shared<test::RecordingConnection>());
  Server().Sessions().Add(context);
  Server().Sessions().SetClient(*context, session_user);

  Server().DeletePrivateDB(user);

  EXPECT_FALSE(t_.FindDatabase(name));
  EXPECT_FALSE(fs::exists(t_.StorageDir() / "Private_DB_frank.dbp"));
  EXPECT_FALSE(t_.IsOpen(*held));
  EXPECT_EQ(session_user->CurrentFile(), "");
  const auto alerts = t_.Alerts();
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back().type, taFileDeleted);
  // The message names the storage folder plus the database name, not the .dbp folder checked
  // above.
  EXPECT_EQ(alerts.back().message, "Deleting Database \"" + (t_.StorageDir() / name).string() +
                                       "\" - The operation completed successfully.");
  // The removed folder must stay in the synchronisation list, marked as deleted, instead of
  // vanishing from it.
  const TSyncFileObject* item = Server().Stores().SyncFileContainer().SyncFileObjects.Find("Private_DB_frank.dbp");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Action, kSyncActionDeleted);
  // A save through the old object writes nothing back.
  EXPECT_NO_THROW(Server().SaveFileObject(*held));
  EXPECT_FALSE(fs::exists(t_.StorageDir() / "Private_DB_frank.dbp"));
  Server().Sessions().SetClient(*context, nullptr);
  Server().Sessions().Remove(*context);
}

// The save pass starts the regular backups (the scheduler's StartDueBackup).
class SavePassBackup : public testing::Test {
protected:
  SavePassBackup() {
    clock_->SetLocal({2022, 11, 24, 13, 5, 7, 0});
    SetClockForTesting(clock_);
    Configure([](ServerOptions& o) { o.AutoBackup = false; });
  }
  // This body runs before the members are destroyed, so the server is still there to finish its
  // backup under the test clock. The clock is global and has to be reset for the tests that
  // follow.
  ~SavePassBackup() override {
    t_.Server().Backups().WaitForBackup();
    SetClockForTesting(nullptr);
  }
  void Configure(const std::function<void(ServerOptions&)>& change) { t_.Server().Options().Update(change); }
  std::size_t BackupAlertCount() {
    std::size_t count = 0;
    for (const auto& alert : t_.Alerts()) count += alert.type == taBackupCreated ? 1 : 0;
    return count;
  }

  DatabaseTestServer t_;
  std::shared_ptr<test::SplitClock> clock_ = std::make_shared<test::SplitClock>();
};

TEST_F(SavePassBackup, TheSavePassCountsRealHoursAcrossAClockChange) {
  Configure([](ServerOptions& o) {
    o.BackupRegular = true;
    o.BackupHours = 24;
  });
  // Waiting before counting keeps the number steady. It is a running total, so an unchanged result
  // means that this pass started no backup.
  auto runs = [&] {
    t_.Server().Databases().SaveFileObjects();
    t_.Server().Backups().WaitForBackup();
    return BackupAlertCount();
  };
  EXPECT_EQ(runs(), 1u) << "no backup since the start: one is due";
  // Real time stands at 23 of the 24 hours while the wall clock shows 25, so a scheduler reading
  // the wall clock would start a backup too early.
  clock_->Advance(std::chrono::hours(23), std::chrono::hours(25));  // the wall clock went forward 2 hours more
  EXPECT_EQ(runs(), 1u);
  // Real time reaches 23 + 1 = 24 hours, which makes the second backup due although the wall clock
  // just went back.
  clock_->Advance(std::chrono::hours(1), std::chrono::hours(-1));  // and back again
  EXPECT_EQ(runs(), 2u);
  Configure([](ServerOptions& o) { o.BackupRegular = false; });
  // Far more than 24 hours pass on both clocks, so only the switched-off option can hold the total
  // at 2.
  clock_->Advance(std::chrono::hours(100), std::chrono::hours(100));
  EXPECT_EQ(runs(), 2u);
}

}  // namespace
}  // namespace kx
