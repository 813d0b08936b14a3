/*
 * Drives the backup scheduler and its health warnings through a set of ready-made parts, with the
 * system-dependent side replaced. The backup tests set a fixed local time, so archive names, log
 * lines and messages can be compared as exact text; each starts its own runs and then reads the
 * folder, the log and the notices. The warning tests install probes that report a healthy system,
 * then spoil one input at a time and compare the resulting lines. Hooks and probes capture test
 * variables by reference, so those have to outlive their use.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <thread>

#include "core/storage/container/document_container.h"
#include "server/core/upkeep/backup_scheduler.h"
#include "server/core/upkeep/server_backup.h"
#include "tests/support/backup_scheduler_parts.h"
#include "tests/support/fake_clock.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

using test::SplitClock;

// The names come in archive order, which the tests compare as well. An archive that cannot be
// opened gives an empty list, so the caller's comparison fails instead of the helper.
std::vector<std::string> ZipNames(const fs::path& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  // Discarding closes the archive without writing anything back.
  zip_discard(archive);
  return names;
}

// Sorted, because a directory iterator gives no particular order. A missing folder gives an empty
// list rather than an exception; the start-up case that makes no backup relies on this if the
// folder was never created.
std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ServerBackup : public testing::Test {
protected:
  ServerBackup() {
    clock_ = std::make_shared<SplitClock>();
    clock_->SetLocal({2022, 11, 24, 13, 5, 7, 0});
    SetClockForTesting(clock_);
    // The test starts every run itself.
    Configure([](ServerOptions& o) {
      o.AutoBackup = false;
      o.BackupRegular = false;
    });
    team_ = t_.AddDatabase("Team.kvbe", test::BackupSchedulerParts::Document(4));
  }
  ~ServerBackup() override {
    // A worker may still be reading the clock, so the run has to end before the test clock is
    // taken away.
    t_.Scheduler().WaitForBackup();
    SetClockForTesting(nullptr);
  }
  void Configure(const std::function<void(ServerOptions&)>& change) { t_.Options().Update(change); }
  fs::path Backups() const { return t_.Home() / "Backups"; }
  // The messages of the taBackupCreated notifications.
  std::vector<std::string> BackupAlerts() { return t_.Notices(); }
  fs::path BackupLog() { return t_.Logger().Folder() / "backup.log"; }

  test::BackupSchedulerParts t_;
  std::shared_ptr<SplitClock> clock_;
  std::shared_ptr<TKVLFileObject> team_;
};

TEST_F(ServerBackup, ARunWritesTheArchiveTheLogsAndTheNotification) {
  t_.Stores().SaveInfo();
  // Listed after the save, so that files the save creates are not taken for leftovers of the run.
  // Equal lists afterwards mean the run left no working files in the storage folder.
  const auto storage_before = Files(t_.StorageDir());
  t_.Scheduler().BackupPasswords();

  const fs::path zip = Backups() / "20221124_130507_kvlne_srv.zip";
  EXPECT_EQ(Files(Backups()), std::vector<std::string>{zip.filename().string()});
  EXPECT_EQ(Files(t_.StorageDir()), storage_before);
  struct stat sb {};
  ASSERT_EQ(::stat(Backups().c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  const auto names = ZipNames(zip);
  const std::string log_copy = t_.Logger().CurrentFileName().stem().string() + ".~log";
  EXPECT_EQ(names, (std::vector<std::string>{"Team.kvbe", "kvl_srv.cfg", log_copy}));

  const std::string done = "Backup of databases completed. File name: " + zip.string();
  const auto messages = t_.EventMessages();
  const auto starting = std::find(messages.begin(), messages.end(), "Starting backup of databases...");
  EXPECT_NE(starting, messages.end());
  // The search begins at the starting message, so it also proves the order. If that message is
  // missing, the range is empty and this check fails too.
  EXPECT_NE(std::find(starting, messages.end(), done), messages.end());
  const auto alerts = BackupAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], done);
  // The whole file is compared, so a second line would fail the test.
  EXPECT_EQ(test::ReadFileBytes(BackupLog()), "13:05:07: " + done + "\n");
  EXPECT_DOUBLE_EQ(t_.Scheduler().LastBackup(), EncodeDateTime({2022, 11, 24, 13, 5, 7, 0}));
}

TEST_F(ServerBackup, AnEmptyBackupLogNameWritesNoLogButTheEventAndTheNotification) {
  Configure([](ServerOptions& o) { o.BackupLog.clear(); });
  t_.Scheduler().BackupPasswords();
  EXPECT_EQ(Files(Backups()).size(), 1u);
  EXPECT_FALSE(fs::exists(BackupLog()));
  EXPECT_EQ(BackupAlerts().size(), 1u);
}

TEST_F(ServerBackup, TheBackupLogStaysInTheLogFolder) {
  Configure([](ServerOptions& o) { o.BackupLog = "../../escaped.log"; });
  t_.Scheduler().BackupPasswords();
  EXPECT_TRUE(fs::exists(t_.Logger().Folder() / "escaped.log"));
  // The path is resolved first because the name climbs two folders; weakly_canonical accepts a
  // path whose last part does not exist.
  EXPECT_FALSE(fs::exists(fs::weakly_canonical(t_.Logger().Folder() / "../../escaped.log")));
}

// With no usable folder there is no full path to report, so the message carries the file name
// alone, followed by the error.
TEST_F(ServerBackup, AFailedRunIsLoggedWithTheBareFileNameAndTheError) {
  // Neither the configured folder nor the fallback can be a folder.
  test::WriteFileBytes(t_.Home() / "Backups", "a file");
  test::WriteFileBytes(t_.Home() / "blocked", "a file");
  // A folder below a regular file cannot be created, which rules out the configured path; the file
  // named Backups rules out the fallback.
  Configure([&](ServerOptions& o) { o.BackupsFolder = (t_.Home() / "blocked" / "sub").string(); });
  t_.Scheduler().BackupPasswords();

  const std::string prefix = "Error 13:05:07: Backup of databases completed. File name: 20221124_130507_kvlne_srv.zip ";
  const std::string log = test::ReadFileBytes(BackupLog());
  EXPECT_TRUE(log.starts_with(prefix)) << log;
  // The prefix already ends in a space, and the extra 1 stands for the line's newline, so anything
  // longer contains some error text.
  EXPECT_GT(log.size(), prefix.size() + 1) << "the error text follows";
  const auto alerts = BackupAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  // The first 16 characters, "Error 13:05:07: ", belong to the log line only; the notification
  // starts at "Backup of databases".
  EXPECT_TRUE(alerts[0].starts_with(prefix.substr(16))) << alerts[0];
}

TEST_F(ServerBackup, OldBackupsGoAtTheStartOfARun) {
  fs::create_directories(Backups());
  test::WriteFileBytes(Backups() / "20200101_000000_kvlne_srv.zip", "old");
  test::WriteFileBytes(Backups() / "notes.zip", "not ours");
  // 90 days is more than two months can ever have (62 days at most), so both files are past the
  // limit of 2 set below. Having the same age, they differ only by name, and notes.zip must
  // survive.
  const auto old = std::chrono::system_clock::to_time_t(clock_->SystemNow()) - 90 * 86400;
  const timespec times[2] = {{old, 0}, {old, 0}};
  for (const char* name : {"20200101_000000_kvlne_srv.zip", "notes.zip"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (Backups() / name).c_str(), times, 0), 0);
  }
  Configure([](ServerOptions& o) { o.DeleteOldBackups = 2; });
  t_.Scheduler().BackupPasswords();
  EXPECT_EQ(Files(Backups()), (std::vector<std::string>{"20221124_130507_kvlne_srv.zip", "notes.zip"}));
  // Only the start is compared, since the line about the finished run follows the deletion.
  EXPECT_TRUE(test::ReadFileBytes(BackupLog())
                  .starts_with("13:05:07: Deleting old backup file \"20200101_000000_kvlne_srv.zip\".\n"));
}

TEST_F(ServerBackup, TheStartUpTimerFollowsTheSwitchesAndRunsOnce) {
  struct Case {
    bool auto_backup, regular;
    std::size_t backups;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 1}}) {
    // Each case needs its own scheduler, because a scheduler remembers its last run and would
    // refuse the next start-up backup.
    test::BackupSchedulerParts t;
    t.Options().Update([&](ServerOptions& o) {
      o.AutoBackup = c.auto_backup;
      o.BackupRegular = c.regular;
    });
    t.Scheduler().TimerBackupTimer();
    // The timer's handler only starts the worker. Waiting here makes the second call meet a
    // finished run rather than one under way, which would be turned down for another reason.
    t.Scheduler().WaitForBackup();
    t.Scheduler().TimerBackupTimer();
    t.Scheduler().WaitForBackup();
    EXPECT_EQ(Files(t.Home() / "Backups").size(), c.backups) << c.auto_backup << c.regular;
  }
}

// BackupPasswords runs on this thread and so does the hook, which lets it ask whether this very
// thread holds the database's monitor.
TEST_F(ServerBackup, ADatabaseIsLockedOnlyForItsCopy) {
  bool held_at_copy = false;
  bool changed_while_compressing = false;
  t_.Scheduler().SetBackupTestHook([&](BackupScheduler::BackupPoint point, const std::string& folder) {
    if (point == BackupScheduler::BackupPoint::Locked) return;
    if (point == BackupScheduler::BackupPoint::Copied) {
      EXPECT_EQ(folder, "Team.dbp");
      held_at_copy = team_->Monitor().HeldByThisThread();
      return;
    }
    // A change request on another thread gets the lock at once while the archive is compressed.
    std::thread request([&] {
      test::BackupSchedulerParts::Touch(*team_, "during the backup");
      changed_while_compressing = true;
    });
    // The run stands still inside the hook until the change is made. Were the database still
    // locked by the run, the change could not get through while the hook waits for it.
    request.join();
  });
  t_.Scheduler().BackupPasswords();
  // The hook refers to local variables of this test, while the scheduler lives on in the fixture.
  t_.Scheduler().SetBackupTestHook({});
  EXPECT_TRUE(held_at_copy);
  EXPECT_TRUE(changed_while_compressing);

  // The copy is the document as it was on disk, readable with the database's key.
  test::TempDir dir;
  int error = 0;
  zip_t* archive = zip_open((Backups() / "20221124_130507_kvlne_srv.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(archive, "Team.kvbe", 0, &st), 0);
  // The stat call gives the uncompressed size, so one read fetches the whole entry. That entry is
  // itself a zip container, written to a file below because the loader takes a path.
  std::string inner(st.size, '\0');
  zip_file_t* file = zip_fopen(archive, "Team.kvbe", 0);
  ASSERT_EQ(zip_fread(file, inner.data(), inner.size()), static_cast<zip_int64_t>(inner.size()));
  zip_fclose(file);
  zip_discard(archive);
  test::WriteFileBytes(dir / "Team.kvbe", inner);
  // The count of 4 matches the document of 4 that the fixture added.
  EXPECT_EQ(LoadPassFileFromZip(dir / "Team.kvbe", t_.AdminKey())->Passwords.Count(), 4);
}

// ---- health warnings ----

class ServerWarnings : public testing::Test {
protected:
  ServerWarnings() {
    HealthProbes healthy;
    // The refused folder is read at each call, so a test may set it after the probes are
    // installed. While empty it matches no real folder. The other probes stay clear of the limits:
    // 1 TiB of disk, 64 GiB of memory and no files.
    healthy.can_create_file = [this](const fs::path& folder) { return folder != refused_; };
    healthy.free_bytes = [](const fs::path&) { return std::optional<std::uint64_t>(std::uint64_t(1) << 40); };
    healthy.available_memory = [] { return std::optional<std::uint64_t>(std::uint64_t(1) << 36); };
    healthy.folder_files = [](const fs::path&) { return std::optional<FolderFileStats>(FolderFileStats{}); };
    t_.Scheduler().SetHealthProbes(healthy);
  }
  void AddUser(const std::string& name, bool win_auth, const std::string& path) {
    // Held until all fields are set, so that no reader of the settings meets a half-filled user.
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLUserObject& user = t_.Settings().Users.Add();
    user.SetName(name);
    user.WinAuth = win_auth;
    user.SetAdsPath(path);
  }

  test::BackupSchedulerParts t_;
  fs::path refused_;
};

// Present in every test here until the administrator's hash changes, so the expected line counts
// below include it.
const std::string kWeak = "Weak server password!=You are still using the default admin password. Please set a new "
                          "strong password as soon as possible.";

TEST_F(ServerWarnings, TheInitialAdminPasswordWarnsUntilItChanges) {
  EXPECT_EQ(t_.Scheduler().UpdateWarnings(), std::vector<std::string>{kWeak});
  {
    // The inner block releases the monitor before the warnings are evaluated, which lock the
    // settings themselves.
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().AdminHash = std::string(64, 'a');
  }
  EXPECT_TRUE(t_.Scheduler().UpdateWarnings().empty());
}

// The prefix is matched without regard to case, as user "b" shows, and an LDAP path does not
// count. One line of the two is the password warning, which comes first.
TEST_F(ServerWarnings, WinNTPathsGiveOneLineHoweverManyUsersHaveThem) {
  AddUser("plain", false, "WinNT://DOMAIN/plain");
  EXPECT_EQ(t_.Scheduler().UpdateWarnings().size(), 1u) << "WinAuth off: no line";
  AddUser("a", true, "WinNT://DOMAIN/a");
  AddUser("b", true, "winnt://domain/b");
  AddUser("c", true, "LDAP://CN=c,DC=example,DC=com");
  const auto lines = t_.Scheduler().UpdateWarnings();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Synchronize with Active Directory (AD)=User objects with WinNT AD path found. Please "
                      "re-synchronize all users and groups with Active Directory.");
}

TEST_F(ServerWarnings, AFolderThatRefusesAFileComesFirst) {
  refused_ = t_.Home() / "Data";
  const auto lines = t_.Scheduler().UpdateWarnings();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unable to save data.=Server cannot write in the data directory. Make sure the server account "
                      "has full access rights on \"" + refused_.string() + "\".");
  EXPECT_EQ(lines[1], kWeak);
}

}  // namespace
}  // namespace kx
