// The database store: opening on first use, saving (atomic, counted, notified), the save pass
// and its fatal end, crash safety, the start-up scan, private databases and the permission
// clean-up.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "core/base/date_time.h"
#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_container.h"
#include "core/storage/document/pass_file.h"
#include "platform/os_error_text.h"
#include "server/core/databases/database_files.h"
#include "server/core/databases/database_store.h"
#include "tests/support/child_process.h"
#include "tests/support/database_store_parts.h"
#include "tests/support/legacy_file_writer.h"

namespace kx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DatabaseStoreParts;
using test::HasEntry;
using test::KeyOf;

// The kx*.tmp files in a folder.
int SaveLeftovers(const fs::path& folder) {
  int count = 0;
  // Looks at the folder itself and not into its subfolders, so a count on the storage folder
  // leaves out files inside the .dbp folders.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    count += name.starts_with("kx") && name.ends_with(".tmp") ? 1 : 0;
  }
  return count;
}

// Holds a lock on a thread of its own, as another request would, from Hold until Release.
class LockHeldElsewhere {
public:
  LockHeldElsewhere() = default;
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;
  // A test that leaves early, through a failed ASSERT or an exception, still frees the lock here.
  // Destroying a std::thread that is still joinable would end the program.
  ~LockHeldElsewhere() {
    if (thread_.joinable()) Release();
  }

  // Returns once the other thread really has the lock, which held_ signals, so the caller can
  // count on finding it busy. The monitor must outlive the matching Release. Each promise can be
  // set once, so an object serves for one Hold and one Release.
  void Hold(TimedMonitor& monitor) {
    thread_ = std::thread([this, &monitor] {
      MonitorGuard guard(monitor);
      held_.set_value();
      release_.get_future().wait();
    });
    held_.get_future().wait();
  }
  void Release() {
    // The other thread's guard gives the lock back before that thread ends, so the lock is free
    // again once join returns.
    release_.set_value();
    thread_.join();
  }

private:
  std::promise<void> held_;
  std::promise<void> release_;
  std::thread thread_;
};

// The test framework makes a new fixture object for each test, and with it new store parts, so the
// counts of loads, events and messages start afresh.
class DatabaseStoreTest : public testing::Test {
protected:
  DatabaseStore& Store() { return t_.Store(); }
  // Reads the flag under the database's lock, as a save on another thread may be changing it.
  bool Modified(TKVLFileObject& file) {
    MonitorGuard guard(file.Monitor());
    return file.DataModified();
  }
  std::vector<SessionLogEvent> Events(std::uint16_t id) {
    std::vector<SessionLogEvent> events;
    for (const auto& e : t_.SysLogEvents()) {
      if (e.event_id == id) events.push_back(e);
    }
    return events;
  }
  // Matching by prefix lets a test check a message without its variable ending, such as the reason
  // for a failed save.
  int CountMessages(const std::string& prefix) const {
    int n = 0;
    for (const auto& m : t_.EventMessages()) n += m.starts_with(prefix) ? 1 : 0;
    return n;
  }

  DatabaseStoreParts t_;
};

// ---- opening ---------------------------------------------------------------------------------

TEST_F(DatabaseStoreTest, ADatabaseOpensOnFirstUseOnlyWithItsOwnKey) {
  const TKey256 own = KeyOf(7);
  auto document = DatabaseStoreParts::Document(3);
  auto file = t_.AddDatabase("Team.kvbe", document.get(), &own);
  Store().OpenFileObject(*file);
  // The second open finds the document in memory, so the load counter stays at 1.
  Store().OpenFileObject(*file);
  EXPECT_EQ(Store().DocumentsLoaded(), 1u);
  // The settings storage's lock is taken before the database's own. Keep this order wherever both
  // are held; two threads taking them in opposite orders would wait for each other until a
  // time-out.
  MonitorGuard settings(t_.Settings().Monitor());
  MonitorGuard guard(file->Monitor());
  ASSERT_TRUE(file->FileData);
  EXPECT_EQ(file->EntriesCount, 3);
  EXPECT_TRUE(file->Key() == own);
  EXPECT_EQ(file->FileInfo->LocalFileName, (t_.StorageDir() / "Team.dbp" / "_database.kvbd").string());
  EXPECT_TRUE(file->FileInfo->Key == own);
  EXPECT_FALSE(file->DataModified());
}

// The stored key KeyOf(9) does not fit a file written with the admin key, so the open falls back
// to the admin key. It also corrects the record: the key, the key type and the copy in FileInfo
// are all expected to change, so that later opens start with the key that fits.
TEST_F(DatabaseStoreTest, AStoredKeyThatNoLongerFitsGivesWayToTheAdminKeyForGood) {
  auto document = DatabaseStoreParts::Document();
  auto file = t_.AddDatabase("Team.kvbe", document.get());  // written with the admin key
  {
    MonitorGuard guard(t_.Settings().Monitor());
    file->SetKey(KeyOf(9));
    file->KeyType = kDatabaseKeyOwn;
  }
  Store().OpenFileObject(*file);
  MonitorGuard settings(t_.Settings().Monitor());
  MonitorGuard guard(file->Monitor());
  EXPECT_TRUE(file->Key() == t_.Settings().AdminKey);
  EXPECT_EQ(file->KeyType, kDatabaseKeyServer);
  EXPECT_TRUE(file->FileInfo->Key == t_.Settings().AdminKey);
}

TEST_F(DatabaseStoreTest, AFolderWithoutItsDocumentFailsWithError2AndEvent203) {
  // Without a document argument only the record is made here; the folder is created by hand and
  // left empty, so the open gets as far as looking for the document and fails there.
  auto file = t_.AddDatabase("Empty.kvbe");
  fs::create_directories(t_.StorageDir() / "Empty.dbp");
  try {
    Store().OpenFileObject(*file);
    // Reached when the open does not throw. FAIL returns from the test, so the checks below run
    // only after the expected exception.
    FAIL() << "opened without a document";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), SysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_FALSE(t_.IsOpen(*file));
  const auto events = Events(203);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].facility, 1);
  EXPECT_EQ(events[0].severity, 3);
  EXPECT_EQ(events[0].database, "Empty.kvbe");
  EXPECT_EQ(events[0].reason, SysErrorMessage(ERROR_FILE_NOT_FOUND));
}

// Three keys are in play: the file is written with KeyOf(5), the record holds KeyOf(6), and the
// admin key is the fallback. As neither of the last two fits, the open throws and leaves no
// document behind.
TEST_F(DatabaseStoreTest, ADocumentUnderNeitherKeyFailsAndStaysClosed) {
  const TKey256 other = KeyOf(5);
  auto document = DatabaseStoreParts::Document();
  t_.WriteDatabase("Lost.kvbe", *document, other);
  // The temporary key lives until the end of this full statement, so the pointer is good for the
  // AddDatabase call and no longer.
  auto file = t_.AddDatabase("Lost.kvbe", nullptr, &*std::make_unique<TKey256>(KeyOf(6)));
  EXPECT_ANY_THROW(Store().OpenFileObject(*file));
  EXPECT_FALSE(t_.IsOpen(*file));
  EXPECT_EQ(Events(203).size(), 1u);
}

// The name is refused before a path is made from it; joined as it stands, "../.." would lead out
// of the storage folder. The test looks for Escape.dbp on two levels above and still expects the
// failed open to be logged once.
TEST_F(DatabaseStoreTest, AStoredNameThatCannotBeAFileNameTouchesNoFile) {
  const fs::path outside = t_.StorageDir().parent_path().parent_path();
  auto file = t_.AddDatabase("../../Escape.kvbe");
  EXPECT_THROW(Store().OpenFileObject(*file), EInvalidDatabaseName);
  EXPECT_FALSE(fs::exists(outside / "Escape.dbp"));
  EXPECT_FALSE(fs::exists(t_.StorageDir().parent_path() / "Escape.dbp"));
  EXPECT_EQ(Events(203).size(), 1u);
}

// A failure after the load, in the clean-up: the settings storage stays busy past the wait.
struct CleanupCase {
  const char* name;
  // Whether the hook changes the document between its load and the clean-up that fails.
  bool changed_meanwhile;
  // Whether the document is expected in memory after the failed open.
  bool stays_open;
};

class CleanupFailure : public DatabaseStoreTest, public testing::WithParamInterface<CleanupCase> {};

// The hook runs after the load and has another thread take the settings storage's lock, so the
// clean-up times out and the open throws. An unchanged document can be dropped, since the file
// holds the same content. A changed one must stay, as dropping it would lose the change, and its
// modified flag must stay set for the next save.
TEST_P(CleanupFailure, DropsOnlyAnUnchangedDocumentThisOpenLoaded) {
  auto document = DatabaseStoreParts::Document();
  auto file = t_.AddDatabase("Team.kvbe", document.get());
  // Shortened so that the wait for the busy lock ends after 100 ms; the default is put back once
  // the lock is free, before the checks that need it.
  t_.Settings().Monitor().SetTimeout(100ms);
  LockHeldElsewhere holder;
  Store().SetTestHook([&](DatabaseStore::TestPoint point, TKVLFileObject& loaded) {
    // Other test points are passed over: a second Hold on the same holder would throw.
    if (point != DatabaseStore::TestPoint::Loaded) return;
    if (GetParam().changed_meanwhile) DatabaseStoreParts::Touch(loaded);
    holder.Hold(t_.Settings().Monitor());
  });
  EXPECT_THROW(Store().OpenFileObject(*file), EMonitorTimeout);
  holder.Release();
  t_.Settings().Monitor().SetTimeout(kDefaultMonitorTimeout);
  EXPECT_EQ(t_.IsOpen(*file), GetParam().stays_open);
  EXPECT_EQ(Modified(*file), GetParam().changed_meanwhile);
  EXPECT_EQ(Events(203).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanupFailure,
                         testing::Values(CleanupCase{"Unchanged", false, false}, CleanupCase{"Changed", true, true}),
                         [](const testing::TestParamInfo<CleanupCase>& p) { return std::string(p.param.name); });

// Here the document was in memory before the failing open, so that open did not load it and must
// not drop it. The unsaved change would go with it.
TEST_F(DatabaseStoreTest, AFailedOpenOfAnOpenChangedDatabaseKeepsItsDocument) {
  auto file = t_.OpenedDatabase("Team.kvbe");
  DatabaseStoreParts::Touch(*file);
  t_.Settings().Monitor().SetTimeout(50ms);
  LockHeldElsewhere holder;
  holder.Hold(t_.Settings().Monitor());
  EXPECT_THROW(Store().OpenFileObject(*file), EMonitorTimeout);
  holder.Release();
  t_.Settings().Monitor().SetTimeout(kDefaultMonitorTimeout);
  EXPECT_TRUE(t_.IsOpen(*file));
  EXPECT_TRUE(Modified(*file));
}

// ---- saving ----------------------------------------------------------------------------------

TEST_F(DatabaseStoreTest, TheSavePassWritesChangedDatabasesAtomicallyAndRecordsThem) {
  auto file = t_.OpenedDatabase("Team.kvbe");
  auto untouched = t_.OpenedDatabase("Other.kvbe");
  // Taken before the pass; the same time afterwards shows that the pass did not write the
  // unchanged database at all.
  const auto untouched_time = fs::last_write_time(t_.StorageDir() / "Other.dbp" / "_database.kvbd");
  DatabaseStoreParts::Touch(*file, "saved");
  Store().SaveFileObjects();
  EXPECT_FALSE(Modified(*file));
  EXPECT_TRUE(HasEntry(*t_.OnDisk("Team.kvbe", t_.AdminKey()), "saved"));
  EXPECT_EQ(fs::last_write_time(t_.StorageDir() / "Other.dbp" / "_database.kvbd"), untouched_time);
  EXPECT_EQ(SaveLeftovers(t_.StorageDir()), 0);
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // The recorded size covers the files in the database's folder together, and it is read under
    // the settings storage's lock.
    EXPECT_EQ(static_cast<std::uint64_t>(file->Size), FolderFilesSize(t_.StorageDir() / "Team.dbp"));
  }
  auto& sync = t_.Stores().SyncFileContainer();
  // The list names files relative to the storage folder with a backslash between folder and file,
  // on this platform too.
  const TSyncFileObject* item = sync.SyncFileObjects.Find("Team.dbp\\_database.kvbd");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Type_, kSyncTypeDatabaseFile);
  // The per-user working lists never reach the file.
  EXPECT_FALSE(t_.OnDisk("Team.kvbe", t_.AdminKey())->AccessPolicy);
}

// The size notification: the stored size before the save, against the size the save gives.
struct SizeCase {
  const char* name;
  double old_size_factor;  // old size = new size * factor; 0: no old size
  const char* message;     // "" when no notification
  const char* params;
};

class SizeNotification : public DatabaseStoreTest, public testing::WithParamInterface<SizeCase> {};

// The percentage is measured against the old size. With a new size S, an old size of 1.25 S gives
// (1.25 S - S) / 1.25 S = 20 % less, and an old size of S / 1.35 gives 35 % more. An equal size or
// an old size of 0 raises no notification.
TEST_P(SizeNotification, FollowsTheChangeInPercent) {
  auto file = t_.OpenedDatabase("Team.kvbe");
  // Added straight to the document, which does not mark the database as changed; the flag is set
  // by hand below.
  file->FileData->Passwords.Add().ID = "x";
  // A first save gives the size the second (of the same content) will give again.
  {
    MonitorGuard guard(file->Monitor());
    file->SetDataModified();
  }
  Store().SaveFileObject(*file);
  std::int64_t size = 0;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    size = file->Size;
    // For a size of 1000 the factor 1 / 1.35 gives 740.7, stored as 741. The growth is then 34.95
    // %, which the message is expected to show as 35.
    file->Size = static_cast<std::int64_t>(std::llround(double(size) * GetParam().old_size_factor));
  }
  // The first save may have raised a notification of its own, so the second is judged by the
  // difference.
  const auto before = t_.Alerts().size();
  // Nothing was marked as changed since the first save; SaveFileObject writes all the same, unlike
  // the save pass, which skips unchanged databases.
  Store().SaveFileObject(*file);
  const auto alerts = t_.Alerts();
  if (std::string(GetParam().message).empty()) {
    EXPECT_EQ(alerts.size(), before);
    return;
  }
  ASSERT_EQ(alerts.size(), before + 1);
  EXPECT_EQ(alerts.back().type, taDBSizeChanges);
  EXPECT_EQ(alerts.back().message, GetParam().message);
  EXPECT_EQ(alerts.back().params, GetParam().params);
  ASSERT_NE(alerts.back().file, nullptr);
  EXPECT_EQ(alerts.back().file->Name(), "Team.kvbe");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeNotification,
    testing::Values(SizeCase{"NoChange", 1.0, "", ""}, SizeCase{"NoOldSize", 0.0, "", ""},
                    SizeCase{"Shrunk20", 1.25, "The size of database \"Team.kvbe\" has been decreased by 20 %.", "20"},
                    SizeCase{"Grew35", 1.0 / 1.35, "The size of database \"Team.kvbe\" has been increased by 35 %.",
                             "35"}),
    [](const testing::TestParamInfo<SizeCase>& p) { return std::string(p.param.name); });

TEST_F(DatabaseStoreTest, TheSixthFailedSaveInARowIsFatal) {
  int fatal = 0;
  // The hook takes the place of stopping the server and counts its calls. It refers to a local
  // variable while the store belongs to the fixture and outlives this function, so it is cleared
  // at the end of the test.
  Store().SetDatabaseFatalHook([&] { ++fatal; });
  auto file = t_.OpenedDatabase("Team.kvbe");
  DatabaseStoreParts::Touch(*file);
  // A file where the database's folder belongs: every save of it fails.
  fs::remove_all(t_.StorageDir() / "Team.dbp");
  test::WriteFileBytes(t_.StorageDir() / "Team.dbp", "in the way");
  // Five failing passes each log one error, leave the database marked as changed and do not call
  // the hook. The sixth pass in a row calls it once and logs the critical error.
  for (int pass = 1; pass <= 5; ++pass) {
    Store().SaveFileObjects();
    EXPECT_EQ(fatal, 0) << pass;
    EXPECT_EQ(CountMessages("Error saving file \"Team.kvbe\" "), pass);
    EXPECT_TRUE(Modified(*file)) << "retried on the next pass";
  }
  EXPECT_EQ(CountMessages("Critical error: could not save databases. Stopping server..."), 0);
  Store().SaveFileObjects();
  EXPECT_EQ(fatal, 1);
  EXPECT_EQ(CountMessages("Critical error: could not save databases. Stopping server..."), 1);
  EXPECT_EQ(SaveLeftovers(t_.StorageDir()), 0);
  Store().SetDatabaseFatalHook({});
}

// The storage folder is set below a path that is a plain file, so it cannot be created. This is
// fatal on the first pass, with no count of failures and without an open database to save.
TEST_F(DatabaseStoreTest, ADatabasesFolderThatIsNotWritableIsFatal) {
  int fatal = 0;
  Store().SetDatabaseFatalHook([&] { ++fatal; });
  test::WriteFileBytes(t_.Home() / "blocked", "a file");
  t_.Options().Update([&](ServerOptions& o) { o.StorageDir = (t_.Home() / "blocked" / "DB").string() + "/"; });
  Store().SaveFileObjects();
  EXPECT_EQ(fatal, 1);
  EXPECT_EQ(CountMessages("Critical error: could not save databases. Stopping server..."), 1);
  Store().SetDatabaseFatalHook({});
}

// On a mirror the pass neither writes the file nor clears the modified flag, so the change stays
// in memory.
TEST_F(DatabaseStoreTest, OnAMirrorThePassDoesNothing) {
  auto file = t_.OpenedDatabase("Team.kvbe");
  DatabaseStoreParts::Touch(*file, "not saved");
  t_.Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });
  Store().SaveFileObjects();
  EXPECT_TRUE(Modified(*file));
  EXPECT_FALSE(HasEntry(*t_.OnDisk("Team.kvbe", t_.AdminKey()), "not saved"));
}

TEST_F(DatabaseStoreTest, AChangeMadeWhileASaveIsInFlightIsSavedByTheNextPass) {
  auto file = t_.OpenedDatabase("Team.kvbe");
  DatabaseStoreParts::Touch(*file, "first");
  // Keeps a save pass in flight until Finish, after the pass has taken the content it will write.
  // That is why "first" reaches the file and "second" does not.
  test::HeldSavePass pass(Store());
  // The database's lock is free while the save writes.
  DatabaseStoreParts::Touch(*file, "second");
  pass.Finish();
  // The flag must survive the end of the save. Cleared without regard to the later change, it
  // would make the next pass skip the database and "second" would not reach the disk.
  EXPECT_TRUE(Modified(*file));
  auto saved = t_.OnDisk("Team.kvbe", t_.AdminKey());
  EXPECT_TRUE(HasEntry(*saved, "first"));
  EXPECT_FALSE(HasEntry(*saved, "second"));
  Store().SaveFileObjects();
  EXPECT_FALSE(Modified(*file));
  EXPECT_TRUE(HasEntry(*t_.OnDisk("Team.kvbe", t_.AdminKey()), "second"));
}

// The killed saver runs in a program of its own (this test program, started again on the test
// below): a child forked from the threaded test process could inherit a lock another thread held.
constexpr const char* kSaverHome = "KX_KILLED_SAVER_HOME";

// The DISABLED_ prefix keeps this out of ordinary runs; the test below starts it by its full name.
// The loop has no exit of its own, so run by hand it goes on until it is killed.
TEST(DatabaseStoreChild, DISABLED_SavesUntilKilled) {
  const char* home = std::getenv(kSaverHome);
  ASSERT_NE(home, nullptr);
  const TKey256 key = KeyOf(3);
  DatabaseStoreParts server{fs::path(home)};
  // Registers the record alone: the parent has already written the document with the same key into
  // this home folder.
  auto file = server.AddDatabase("Crash.kvbe", nullptr, &key);
  server.Store().OpenFileObject(*file);
  // Written after the open, so the parent's kill falls among the saves and not into the start of
  // the program.
  std::ofstream(fs::path(home) / "saver-ready") << "open";
  for (int i = 0;; ++i) {
    DatabaseStoreParts::Touch(*file, "change " + std::to_string(i));
    server.Store().SaveFileObject(*file);
  }
}

// The twelve rounds share one folder, so each child opens what the last kill left there. After
// each kill the file must load with the right key, which a half-written document would not.
TEST_F(DatabaseStoreTest, ASaveKilledAtAnyPointLeavesADocumentThatOpens) {
  const TKey256 key = KeyOf(3);
  auto document = DatabaseStoreParts::Document(50);
  t_.WriteDatabase("Crash.kvbe", *document, key);
  const fs::path ready = t_.Home() / "saver-ready";
  // A fixed seed gives the same series of delays on each run, though the point a save has reached
  // when the kill comes still varies.
  std::mt19937 random(20261216);
  for (int round = 0; round < 12; ++round) {
    fs::remove(ready);
    const pid_t child = test::StartChild(
        {.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                  "--gtest_filter=DatabaseStoreChild.DISABLED_SavesUntilKilled"},
         .environment = {{kSaverHome, t_.Home().string()}},
         .die_with_parent = true});
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    if (!fs::exists(ready)) {
      // FAIL returns from the test, so the child is stopped first; otherwise it would go on saving
      // into a folder that is being torn down.
      test::StopChild(child);
      FAIL() << "the saver did not open the database in round " << round;
    }
    // A delay of 0 to 40 ms spreads the kills over different stages of a save.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random)));
    ::kill(child, SIGKILL);
    EXPECT_EQ(test::WaitChild(child), -1);
    auto loaded = LoadPassFileFromFile(t_.StorageDir() / "Crash.dbp" / "_database.kvbd", key);
    // The document starts with 50 entries and the saver only adds to it, so any complete save, old
    // or new, holds at least 50.
    EXPECT_GE(loaded->Passwords.Count(), 50u) << round;
    // A kill can leave a temporary file behind. Removing it here proves the clean-up and gives the
    // next round a folder without leftovers.
    RemoveKilledDatabaseSaves(t_.StorageDir());
    EXPECT_EQ(SaveLeftovers(t_.StorageDir()), 0);
  }
}

// ---- the start-up scan -----------------------------------------------------------------------

TEST_F(DatabaseStoreTest, TheScanTakesInWhatWasCopiedIntoTheFolderAndNothingElse) {
  // The folder gets one of each kind: a zipped database, a plain document, a legacy file, a folder
  // without a document, a folder differing from a known one in case alone, and a leftover of a
  // killed save. Two records exist beforehand, one of them with a name no file can have.
  const fs::path dir = t_.StorageDir();
  const TKey256 admin = t_.AdminKey();
  auto zipped = DatabaseStoreParts::Document(2);
  SaveToZip(*zipped, dir / "Zipped.kvbe", true, admin);
  auto plain = DatabaseStoreParts::Document(4);
  SavePassFileToFile(dir / "Plain.kvbd", admin, *plain);
  test::WriteFileBytes(dir / "Old.kvbe", test::LegacyFileHead({}) + std::string(64, '\0'));
  fs::create_directories(dir / "Empty.dbp");
  auto known = DatabaseStoreParts::Document();
  t_.AddDatabase("Team.kvbe", known.get());
  fs::create_directories(dir / "team.dbp");  // a case twin of Team's folder
  auto twin = DatabaseStoreParts::Document();
  SavePassFileToFile(dir / "team.dbp" / "_database.kvbd", admin, *twin);
  t_.AddDatabase("a\\b.kvbe");  // a stored name that cannot be a file name
  test::WriteFileBytes(dir / "kx1a2B3c.tmp", "a killed save");

  Store().SynchronizeOnDisk(dir);

  EXPECT_TRUE(fs::is_regular_file(dir / "Zipped.dbp" / "_database.kvbd"));
  EXPECT_FALSE(fs::exists(dir / "Zipped.kvbe"));
  EXPECT_TRUE(fs::is_regular_file(dir / "Plain.dbp" / "_database.kvbd"));
  EXPECT_FALSE(fs::exists(dir / "Plain.kvbd"));
  EXPECT_TRUE(fs::exists(dir / "Old.kvbe")) << "a legacy file stays where it is";
  EXPECT_FALSE(fs::exists(dir / "kx1a2B3c.tmp"));
  EXPECT_FALSE(t_.FindDatabase("Old.kvbe"));
  EXPECT_FALSE(t_.FindDatabase("Plain.kvbd"));
  {
    MonitorGuard guard(t_.Settings().Monitor());
    std::vector<std::string> names;
    for (const auto& f : t_.Settings().FileObjects) names.push_back(f.Name());
    // The two earlier records keep their places and the new ones follow in order of name.
    // Plain.kvbd is registered under the .kvbe ending, and neither the legacy file nor team.dbp
    // gets a record.
    EXPECT_EQ(names, (std::vector<std::string>{"Team.kvbe", "a\\b.kvbe", "Empty.kvbe", "Plain.kvbe", "Zipped.kvbe"}));
  }
  for (const char* name : {"Zipped.kvbe", "Plain.kvbe", "Team.kvbe"}) {
    auto file = t_.FindDatabase(name);
    ASSERT_TRUE(file) << name;
    EXPECT_NO_THROW(Store().OpenFileObject(*file)) << name;
  }
  // An empty folder does get a record, but opening it fails because there is no document to read.
  EXPECT_THROW(Store().OpenFileObject(*t_.FindDatabase("Empty.kvbe")), EOSError);
  EXPECT_EQ(CountMessages("Could not open file object \"Old.kvbe\". Unsupported data format."), 1);
  EXPECT_EQ(CountMessages("Could not open file object \"team.dbp\"."), 1);
  EXPECT_EQ(CountMessages("Could not open file object \"a\\b.kvbe\"."), 1);
  EXPECT_EQ(CountMessages("Could not open file object \"Empty.kvbe\"."), 1);
  EXPECT_EQ(CountMessages("Synchronizing the storage directory completed."), 1);
  auto& sync = t_.Stores().SyncFileContainer();
  EXPECT_NE(sync.SyncFileObjects.Find("Zipped.dbp"), nullptr);
  EXPECT_NE(sync.SyncFileObjects.Find("Plain.dbp\\_database.kvbd"), nullptr);
}

// The mirror's list follows its principal's: what a mirror finds on disk is served, never stamped
// newer than the principal's items (a deletion of the principal would never be sent then).
TEST_F(DatabaseStoreTest, OnAMirrorTheScanLeavesTheListAlone) {
  const fs::path dir = t_.StorageDir();
  auto document = DatabaseStoreParts::Document();
  fs::create_directories(dir / "Orphan.dbp");
  SavePassFileToFile(dir / "Orphan.dbp" / "_database.kvbd", t_.AdminKey(), *document);
  t_.Options().Update([](ServerOptions& o) { o.MirrorRole = kMirrorRoleMirror; });

  Store().SynchronizeOnDisk(dir);

  // The database is registered and can be served, while neither its folder nor its file enters the
  // list. On a server that is not a mirror the scan does enter them, as the test above checks for
  // Zipped and Plain.
  EXPECT_TRUE(t_.FindDatabase("Orphan.kvbe"));
  auto& sync = t_.Stores().SyncFileContainer();
  EXPECT_EQ(sync.SyncFileObjects.Find("Orphan.dbp"), nullptr);
  EXPECT_EQ(sync.SyncFileObjects.Find("Orphan.dbp\\_database.kvbd"), nullptr);
}

// ---- private databases -----------------------------------------------------------------------

class PrivateDatabases : public DatabaseStoreTest {
protected:
  // Both switches are turned on for these tests; a test about the switched-off state has to turn
  // creation off itself.
  void SetUp() override {
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().AutoCreatePrivateDB = true;
    t_.Settings().AutoDeletePrivateDB = true;
  }
  // The reference is used after the lock is released and after further users are added, so it
  // relies on Users keeping its objects in place and on no other thread removing them.
  TKVLUserObject& AddUser(const std::string& name) {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLUserObject& user = t_.Settings().Users.Add();
    user.SetName(name);
    return user;
  }
};

// A slash cannot stand in a file name and becomes an underscore, so "a/b" and "a_b" both lead to
// Private_DB_a_b. The second user gets the name with a 2 added, and each database carries one
// right, its own user's, with all 32 bits set. The description keeps the user's name as it was
// typed.
TEST_F(PrivateDatabases, TwoUsersWhoseNamesMakeOneNameGetTwoDatabases) {
  TKVLUserObject& first = AddUser("a/b");
  TKVLUserObject& second = AddUser("a_b");
  Store().CreatePrivateDB(first);
  Store().CreatePrivateDB(second);
  EXPECT_EQ(t_.PrivateName(first), "Private_DB_a_b.kvbe");
  EXPECT_EQ(t_.PrivateName(second), "Private_DB_a_b2.kvbe");
  EXPECT_TRUE(fs::is_regular_file(t_.StorageDir() / "Private_DB_a_b.dbp" / "_database.kvbd"));
  EXPECT_TRUE(fs::is_regular_file(t_.StorageDir() / "Private_DB_a_b2.dbp" / "_database.kvbd"));
  MonitorGuard guard(t_.Settings().Monitor());
  const TKVLFileObject* own = t_.Settings().FileObjects.FindByID(first.PrivateDB);
  ASSERT_EQ(own->AccessUsers.Count(), 1u);
  EXPECT_EQ(own->AccessUsers.Items(0).UserID, first.ID());
  EXPECT_EQ(own->AccessUsers.Items(0).Attr, 0xFFFFFFFFu);
  EXPECT_EQ(own->Description(), "Private DB for a/b");
  EXPECT_EQ(t_.Settings().FileObjects.FindByID(second.PrivateDB)->AccessUsers.Items(0).UserID, second.ID());
}

// Carol's database has no rights on it and is taken over, so her record gets the existing ID.
// Dave's name is taken by a database that someone else has a right on; he gets a new one with a 2
// added, and the other's right stays untouched.
TEST_F(PrivateDatabases, ADatabaseOfTheNameIsReusedOnlyWhenNobodyElseHasRightsOnIt) {
  TKVLUserObject& user = AddUser("carol");
  auto free_one = t_.AddDatabase("Private_DB_carol.kvbe");
  Store().CreatePrivateDB(user);
  EXPECT_EQ(user.PrivateDB, free_one->ID());

  TKVLUserObject& dave = AddUser("dave");
  auto taken = t_.AddDatabase("Private_DB_dave.kvbe");
  {
    MonitorGuard guard(t_.Settings().Monitor());
    taken->AccessUsers.Add().UserID = "SOMEONE-ELSE";
  }
  Store().CreatePrivateDB(dave);
  EXPECT_NE(dave.PrivateDB, taken->ID());
  EXPECT_EQ(t_.PrivateName(dave), "Private_DB_dave2.kvbe");
  MonitorGuard guard(t_.Settings().Monitor());
  EXPECT_EQ(taken->AccessUsers.Items(0).UserID, "SOMEONE-ELSE");
}

TEST_F(PrivateDatabases, NothingHappensWhileTheSwitchIsOff) {
  {
    MonitorGuard guard(t_.Settings().Monitor());
    t_.Settings().AutoCreatePrivateDB = false;
  }
  TKVLUserObject& user = AddUser("erin");
  Store().CreatePrivateDB(user);
  EXPECT_TRUE(user.PrivateDB.empty());
}

// ---- new databases and the permission clean-up -----------------------------------------------

TEST_F(DatabaseStoreTest, ANewDatabaseGetsItsFolderAndAnEmptyDocumentOnce) {
  auto file = t_.AddDatabase("Team.kvbe");
  {
    MonitorGuard guard(t_.Settings().Monitor());
    // Becomes the comment inside the new document, as checked below.
    file->SetDescription("the team's");
  }
  Store().CreateDatabaseFile(*file);
  auto document = t_.OnDisk("Team.kvbe", t_.AdminKey());
  EXPECT_EQ(document->Comments, "the team's");
  EXPECT_EQ(document->EncType, TEncryptionType::etAES_CBC);
  EXPECT_EQ(document->Categories.Lines, (std::vector<std::string>{"Banking", "Internet", "Windows"}));
  // The length of an identifier in text form: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(document->FingerPrint.size(), 36u);
  auto& sync = t_.Stores().SyncFileContainer();
  ASSERT_NE(sync.SyncFileObjects.Find("Team.dbp"), nullptr);
  EXPECT_EQ(sync.SyncFileObjects.Find("Team.dbp")->Type_, kSyncTypeDatabaseFolder);
  ASSERT_NE(sync.SyncFileObjects.Find("Team.dbp\\_database.kvbd"), nullptr);
  // A folder that holds a document keeps it.
  const std::string finger_print = document->FingerPrint;
  // A newly made document would carry another fingerprint, so an equal one shows that the second
  // call left the file alone.
  Store().CreateDatabaseFile(*file);
  EXPECT_EQ(t_.OnDisk("Team.kvbe", t_.AdminKey())->FingerPrint, finger_print);
}

TEST_F(DatabaseStoreTest, OpeningTidiesThePermissions) {
  // A TDateTime counts days, with the time of day as its fraction, so cutting the fraction off
  // gives midnight and today - 2 is exactly two days earlier.
  const TDateTime today = std::trunc(Now());
  auto document = DatabaseStoreParts::Document(1);
  const std::string entry = document->Passwords.Items(0).FingerPrint;
  auto file = t_.AddDatabase("Team.kvbe", document.get());
  std::string user_id;
  {
    MonitorGuard guard(t_.Settings().Monitor());
    TKVLUserObject& user = t_.Settings().Users.Add();
    user_id = user.ID();
    auto add = [&](const std::string& id, TDateTime expiry) -> TKVLAccessRights& {
      TKVLAccessRights& p = file->AccessUsers.Add();
      p.UserID = id;
      p.ExpiryDate = expiry;
      return p;
    };
    // No user or group has this ID, so the right goes. An expiry of 0 means none: the "lines"
    // right below has it too and stays.
    add("DELETED-GROUP", 0);
    add(user_id, today - 2).ID = "two days ago";
    // Expired rights are not removed at once: the one that ended two days ago is kept and the one
    // that ended four days ago is dropped.
    add(user_id, today - 4).ID = "four days ago";
    TKVLAccessRights& lines = add(user_id, 0);
    lines.ID = "lines";
    // Each line is an entry's fingerprint, an equals sign and a value. The second entry does not
    // exist in the document, so its line goes from both lists while the line of the real entry
    // stays.
    lines.ItemAllowRights.Lines = {entry + "=1", "AAAAAAAA-1111-1111-1111-111111111111=1"};
    lines.ItemDenyRights.Lines = {"AAAAAAAA-1111-1111-1111-111111111111=2"};
  }
  // Clears the stores' modified flag, so that finding it set after the open shows that the
  // clean-up asked for the settings to be saved.
  t_.Stores().SaveInfo();
  ASSERT_FALSE(t_.Stores().Modified());
  Store().OpenFileObject(*file);
  EXPECT_TRUE(t_.Stores().Modified());
  MonitorGuard guard(t_.Settings().Monitor());
  std::vector<std::string> kept;
  for (const TKVLAccessRights& p : file->AccessUsers) kept.push_back(p.ID);
  EXPECT_EQ(kept, (std::vector<std::string>{"two days ago", "lines"}));
  const TKVLAccessRights& lines = *file->AccessUsers.FindByFingerPrint("lines");
  EXPECT_EQ(lines.ItemAllowRights.Lines, std::vector<std::string>{entry + "=1"});
  EXPECT_TRUE(lines.ItemDenyRights.Lines.empty());
}

}  // namespace
}  // namespace kx
