/*
 * Tests the backup code on real files in temporary folders: archives are written by
 * WriteBackupArchive, read back through libzip, and folder trees are compared before and after.
 * The BackupArchive fixture prepares two small databases, a settings file and a log, and its tests
 * change the hooks in sources_ to play locks, failures or a killed process. The OldBackups fixture
 * gives files set modification times and counts from a fixed "now", so results do not depend on
 * the clock. Plain tests cover file names, month counting and log lines.
 */
#include "server/core/upkeep/server_backup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <vector>

#include "core/storage/container/document_container.h"
#include "core/storage/document/pass_file.h"
#include "server/core/databases/database_files.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;
  std::int32_t method = 0;
  std::string content;
};

// Lists the entries in archive order, which the tests rely on when they check positions. An
// archive that does not open records a failure and gives an empty list.
std::vector<ZipEntry> ReadZip(const fs::path& path) {
  std::vector<ZipEntry> entries;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (archive == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return entries;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    // st.size is the uncompressed size, so the buffer holds the whole content and a single
    // zip_fread is expected to fill it.
    ZipEntry entry{st.name, st.comp_method, std::string(st.size, '\0')};
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, entry.content.data(), entry.content.size()), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
    entries.push_back(std::move(entry));
  }
  // Nothing was changed, so the handle is dropped without writing.
  zip_discard(archive);
  return entries;
}

// Every path below the folder with its content (folders marked).
std::map<std::string, std::string> Tree(const fs::path& folder) {
  // Keyed by relative path, so two snapshots compare equal regardless of the order in which the
  // folder is walked.
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    tree[fs::relative(item.path(), folder).string()] =
        item.is_regular_file() ? test::ReadFileBytes(item.path()) : std::string("<folder>");
  }
  return tree;
}

// Not recursive, but it includes hidden names, so a work folder left behind shows up here.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class BackupArchive : public testing::Test {
protected:
  BackupArchive() {
    storage_ = dir_ / "DB";
    backups_ = dir_ / "Backups";
    fs::create_directories(storage_);
    fs::create_directories(backups_);
    // AddDatabase writes the documents with this key, and the first test opens the backed-up
    // copies with it again.
    key_.fill(0x5a);
    // Beta is created before Alpha, so an order by creation would fail where the tests expect
    // Alpha first.
    AddDatabase("Beta", 2);
    AddDatabase("Alpha", 3);
    // Gives Alpha a second file, so its container has to hold two entries and Beta's one.
    test::WriteFileBytes(storage_ / "Alpha.dbp" / "doc_1.bin", "a document's content");
    // Neither a database folder nor part of a backup.
    test::WriteFileBytes(storage_ / "notes.txt", "not a database");
    fs::create_directories(storage_ / "Other");
    test::WriteFileBytes(dir_ / "kvl_srv.cfg", "settings storage bytes");
    test::WriteFileBytes(dir_ / "server.log", "line 1\nline 2\n");
    sources_.storage_dir = storage_;
    sources_.settings_file = dir_ / "kvl_srv.cfg";
    sources_.log_file = dir_ / "server.log";
  }

  // The entry count is what the first test finds again through Passwords.Count() after unpacking.
  void AddDatabase(const std::string& base, int entries) {
    TPassFile document;
    for (int i = 0; i < entries; ++i) document.Passwords.Add().ID = base + " " + std::to_string(i);
    fs::create_directories(storage_ / (base + ".dbp"));
    SavePassFileToFile(DatabaseDocument(storage_ / (base + ".dbp")), key_, document);
  }

  test::TempDir dir_;
  fs::path storage_, backups_;
  TKey256 key_{};
  // The hooks are unset by default: no locks are taken and a database failure ends the run.
  BackupSources sources_;
};

TEST_F(BackupArchive, HoldsEveryDatabaseAsAStoredContainerThenTheSettingsAndTheLog) {
  // Compared inside the lock hook and again after the run, so even a temporary file left beside
  // the databases by the copy would be noticed.
  const auto before = Tree(storage_);
  std::vector<std::string> locked;
  sources_.under_database_lock = [&](const std::string& folder, const std::function<void()>& copy) {
    locked.push_back(folder);
    copy();
    // The copy goes to the backup's own folder, never beside the databases.
    EXPECT_EQ(Tree(storage_), before);
  };
  const fs::path written = WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip");

  EXPECT_EQ(written, fs::absolute(backups_ / "20221124_130507_kvlne_srv.zip"));
  EXPECT_EQ(locked, (std::vector<std::string>{"Alpha.dbp", "Beta.dbp"}));
  EXPECT_EQ(Tree(storage_), before);
  // The zip is the only name left, so the work folder has gone as well.
  EXPECT_EQ(Names(backups_), std::vector<std::string>{"20221124_130507_kvlne_srv.zip"});
  struct stat sb {};
  ASSERT_EQ(::stat(written.c_str(), &sb), 0);
  // The mask keeps the permission bits and drops the file type.
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  const auto entries = ReadZip(written);
  // ASSERT rather than EXPECT, because the lines below index the entries.
  ASSERT_EQ(entries.size(), 4u);
  const std::vector<std::string> expected = {"Alpha.kvbe", "Beta.kvbe", "kvl_srv.cfg", "server.~log"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i]);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << entries[i].name;
  }
  EXPECT_EQ(entries[2].content, "settings storage bytes");
  EXPECT_EQ(entries[3].content, "line 1\nline 2\n");

  // For each container: the file names expected inside, in order, and the number of passwords in
  // its document.
  const std::map<std::string, std::pair<std::vector<std::string>, int>> databases = {
      {"Alpha.kvbe", {{"_database.kvbd", "doc_1.bin"}, 3}}, {"Beta.kvbe", {{"_database.kvbd"}, 2}}};
  // Only the first two entries are containers. Each is written out as a file of its own so that it
  // can be opened as a zip; inside, the files must be stored, since the outer archive already
  // deflates them.
  for (std::size_t i = 0; i < 2; ++i) {
    const fs::path inner = dir_ / entries[i].name;
    test::WriteFileBytes(inner, entries[i].content);
    const auto inner_entries = ReadZip(inner);
    std::vector<std::string> names;
    for (const auto& e : inner_entries) {
      names.push_back(e.name);
      EXPECT_EQ(e.method, ZIP_CM_STORE) << e.name;
    }
    EXPECT_EQ(names, databases.at(entries[i].name).first);
    EXPECT_EQ(LoadPassFileFromZip(inner, key_)->Passwords.Count(), databases.at(entries[i].name).second);
  }
}

TEST_F(BackupArchive, LocksAreReleasedBeforeTheArchiveIsCompressed) {
  bool held = false;
  // Starts as true, so the test also fails when before_compress is never called.
  bool compressed_while_held = true;
  sources_.under_database_lock = [&](const std::string&, const std::function<void()>& copy) {
    held = true;
    copy();
    held = false;
  };
  sources_.before_compress = [&] { compressed_while_held = held; };
  WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip");
  EXPECT_FALSE(compressed_while_held);
}

TEST_F(BackupArchive, ADatabaseThatFailsIsLeftOutAndTheRunGoesOn) {
  std::vector<std::string> failed;
  // Throws before copy runs, as a lock that cannot be had would; Beta is still packed.
  sources_.under_database_lock = [](const std::string& folder, const std::function<void()>& copy) {
    if (folder == "Alpha.dbp") throw std::runtime_error("lock time-out");
    copy();
  };
  sources_.database_failed = [&](const std::string& folder, const std::string& error) {
    failed.push_back(folder + ": " + error);
  };
  const auto entries = ReadZip(WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip"));
  EXPECT_EQ(failed, std::vector<std::string>{"Alpha.dbp: lock time-out"});
  // Beta, the settings and the log remain.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Beta.kvbe");
}

TEST_F(BackupArchive, MissingSettingsAndLogAreLeftOut) {
  // Two different ways of being absent: the settings path names a file that does not exist, while
  // the log path is empty.
  sources_.settings_file = dir_ / "missing.cfg";
  sources_.log_file.clear();
  const auto entries = ReadZip(WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "Beta.kvbe");
}

TEST_F(BackupArchive, AFailureLeavesNoFileOfTheRun) {
  // database_failed is unset here, so the exception leaves WriteBackupArchive with its type
  // unchanged, and the work folder has to go during unwinding.
  sources_.under_database_lock = [](const std::string&, const std::function<void()>&) {
    throw std::runtime_error("no way");
  };
  EXPECT_THROW(WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip"), std::runtime_error);
  EXPECT_TRUE(Names(backups_).empty());
}

TEST_F(BackupArchive, ARunKilledMidwayLeavesNoZipAndTheDatabasesAsTheyWere) {
  const auto before = Tree(storage_);
  // The backup runs in a child process because SIGKILL ends it without running destructors, which
  // is the state the cleanup has to cope with.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sources_.under_database_lock = [](const std::string& folder, const std::function<void()>& copy) {
      copy();
      // Beta comes second by name, so both containers are already written when the process dies.
      if (folder == "Beta.dbp") ::raise(SIGKILL);
    };
    // No exception may escape into the child's copy of the test framework. If the signal did not
    // strike, the child exits normally and the WIFSIGNALED check in the parent fails.
    try {
      WriteBackupArchive(sources_, backups_, "20221124_130507_kvlne_srv.zip");
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  EXPECT_EQ(Tree(storage_), before);
  for (const auto& name : Names(backups_)) EXPECT_FALSE(name.ends_with(".zip")) << name;
  // Exactly one work folder was left behind; removing it empties the backup folder.
  EXPECT_EQ(RemoveUnfinishedBackups(backups_), 1u);
  EXPECT_TRUE(Names(backups_).empty());
}

TEST(BackupFileNames, AreTheStartTimeAndTheFixedSuffix) {
  EXPECT_EQ(BackupFileName(EncodeDateTime({2022, 11, 24, 13, 5, 7, 0})), "20221124_130507_kvlne_srv.zip");
  // 999 milliseconds are cut off, not rounded up to second 6.
  EXPECT_EQ(BackupFileName(EncodeDateTime({2023, 1, 2, 3, 4, 5, 999})), "20230102_030405_kvlne_srv.zip");
  // The rejected names each break one rule: another name altogether, a date of seven digits, "-"
  // in place of "_", a letter in the date, text after the suffix, text before the date.
  const std::pair<std::string, bool> cases[] = {
      {"20221124_130507_kvlne_srv.zip", true}, {"notes.zip", false},
      {"2022112_130507_kvlne_srv.zip", false}, {"20221124-130507_kvlne_srv.zip", false},
      {"2022112a_130507_kvlne_srv.zip", false}, {"20221124_130507_kvlne_srv.zip.tmp", false},
      {"x20221124_130507_kvlne_srv.zip", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(IsBackupFileName(name), expected) << name;
}

TEST(BackupAges, CountWholeMonthsOfThirtyAndAQuarterDays) {
  using std::chrono::hours;
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  // The pairs sit on both sides of a limit: 30 days are 0.99 months and 31 are 1.02; 60 are 1.97
  // and 61 are 2.004. The negative age is a file one day in the future.
  const std::pair<hours, int> cases[] = {
      {hours(0), 0}, {hours(24 * 30), 0}, {hours(24 * 31), 1}, {hours(24 * 60), 1}, {hours(24 * 61), 2},
      {hours(-24), 0},
  };
  for (const auto& [age, months] : cases) EXPECT_EQ(BackupAgeMonths(now - age, now), months) << age.count();
}

class OldBackups : public testing::Test {
protected:
  void Add(const std::string& name, int days_old) {
    test::WriteFileBytes(dir_ / name, "zip");
    // Access and modification time get the same value; deletion looks at the latter. For 61 days
    // it is 1700000000 - 5270400 = 1694729600.
    const timespec times[2] = {{now_s_ - days_old * 86400L, 0}, {now_s_ - days_old * 86400L, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
  }
  // The same instant from which Add counts back, so a file's age is exactly days_old.
  std::chrono::system_clock::time_point Now() const {
    return std::chrono::system_clock::time_point(std::chrono::seconds(now_s_));
  }

  test::TempDir dir_;
  long now_s_ = 1700000000;
  std::vector<std::pair<std::string, bool>> events_;
  // Records each event with its error flag, in the order in which they are reported.
  BackupEventSink sink_ = [this](const std::string& text, bool error) { events_.emplace_back(text, error); };
};

TEST_F(OldBackups, TwoMonthsKeepSixtyDaysAndDeleteSixtyOne) {
  // The name with the earlier date belongs to the younger file, so this passes only if the
  // modification time decides. The old notes.zip stays because its name is not a backup's.
  Add("20230101_000000_kvlne_srv.zip", 60);
  Add("20230102_000000_kvlne_srv.zip", 61);
  Add("notes.zip", 400);
  DeleteOldBackupFiles(dir_.Path(), 2, Now(), sink_);
  EXPECT_EQ(Names(dir_.Path()), (std::vector<std::string>{"20230101_000000_kvlne_srv.zip", "notes.zip"}));
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, bool>>{
                         {"Deleting old backup file \"20230102_000000_kvlne_srv.zip\".", false}}));
}

TEST_F(OldBackups, NothingIsDeletedWhenTheSettingIsZero) {
  Add("20230102_000000_kvlne_srv.zip", 4000);
  // A file of 4000 days would go under any small positive limit; with 0 there must not even be an
  // event.
  DeleteOldBackupFiles(dir_.Path(), 0, Now(), sink_);
  EXPECT_EQ(Names(dir_.Path()).size(), 1u);
  EXPECT_TRUE(events_.empty());
}

TEST_F(OldBackups, AFailedDeletionIsReportedAndTheOthersAreStillTried) {
  Add("20230101_000000_kvlne_srv.zip", 100);
  Add("20230102_000000_kvlne_srv.zip", 100);
  // Plays a deletion that is refused for the first file and really unlinks the second. Files are
  // handled in name order, so the failure is event 0.
  DeleteOldBackupFiles(dir_.Path(), 1, Now(), sink_, [](const fs::path& file) {
    if (file.filename() == "20230101_000000_kvlne_srv.zip") return EACCES;
    return ::unlink(file.c_str()) == 0 ? 0 : errno;
  });
  EXPECT_EQ(Names(dir_.Path()), std::vector<std::string>{"20230101_000000_kvlne_srv.zip"});
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_TRUE(events_[0].second);
  EXPECT_TRUE(events_[0].first.starts_with("Deleting old backup file \"20230101_000000_kvlne_srv.zip\". - "))
      << events_[0].first;
  // Only checks that some reason follows the dash, since its wording depends on the system.
  EXPECT_GT(events_[0].first.size(), std::string("Deleting old backup file \"20230101_000000_kvlne_srv.zip\". - ").size());
  EXPECT_EQ(events_[1], std::make_pair(std::string("Deleting old backup file \"20230102_000000_kvlne_srv.zip\"."), false));
}

TEST(BackupLog, LinesHaveThePrefixTheTimeAndTheText) {
  // Hour, minute and second all have one digit, which shows the padding to "09:05:07".
  const TDateTime at = EncodeDateTime({2022, 11, 24, 9, 5, 7, 0});
  EXPECT_EQ(BackupLogLine("", at, "Backup done."), "09:05:07: Backup done.");
  EXPECT_EQ(BackupLogLine("Fehler", at, "Sicherung"), "Fehler 09:05:07: Sicherung");

  test::TempDir dir;
  EXPECT_TRUE(AppendBackupLogLine(dir / "backup.log", "one"));
  // The second call has to append to the file made by the first, and the two-byte UTF-8 character
  // must arrive unchanged.
  EXPECT_TRUE(AppendBackupLogLine(dir / "backup.log", "two \xc3\xa4"));
  EXPECT_EQ(test::ReadFileBytes(dir / "backup.log"), "one\ntwo \xc3\xa4\n");
  // Opening creates a missing file but not a missing folder, so this has to return false rather
  // than throw.
  EXPECT_FALSE(AppendBackupLogLine(dir / "missing" / "backup.log", "three"));
}

}  // namespace
}  // namespace kx
