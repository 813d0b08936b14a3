/*
 * Checks the mirror synchronisation list from end to end: its component stream and file, the
 * recording of writes and deletions, the start-up scan and the JSON form of an item. Most tests
 * plant items straight into the public collection, run one operation, then read back items, times
 * and the Modified flag. Tests that compare with Now() run on a fake clock, and the scan tests add
 * a temporary home and databases folder. The refused JSON inputs run as one parameterised test
 * that also proves the item is left untouched.
 */
#include "core/model/sync_list.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "core/base/stream.h"
#include "core/storage/classlib/component_stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/german_locale.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Builds a length-prefixed string: one byte of length, then the text, so "Name" gives \x04Name and
// an empty text gives a single zero byte. The length must fit that one byte, so text is limited to
// 255 characters.
std::string Short(std::string_view text) { return std::string(1, static_cast<char>(text.size())) + std::string(text); }

// Writes the fields directly, past the lock, the name check and the clock that UpdateLocal goes
// through. Tests can so plant old times, deletions and invalid names, and Modified() stays false
// until the operation under test changes it.
TSyncFileObject& AddItem(TSyncFileContainer& list, std::string name, TDateTime modified, std::uint8_t action,
                         std::uint8_t type) {
  auto& item = list.SyncFileObjects.Add();
  item.Name = std::move(name);
  item.Modified = modified;
  item.Action = action;
  item.Type_ = type;
  return item;
}

// Takes the list by non-const reference because SaveToStream also clears its Modified flag.
std::string Saved(TSyncFileContainer& list) {
  MemoryStream stream;
  list.SaveToStream(stream);
  return stream.ToString();
}

// ---- the file -------------------------------------------------------------------------------

TEST(SyncFileContainer, GoldenBytesOfOneItemAndBack) {
  TSyncFileContainer list;
  AddItem(list, "Data\\kvl_srv.cfg", 45000.5, 0, 0);
  // The pieces with escapes need the s suffix: as plain C strings they would end at their first
  // zero byte. Action and Type_ are expected in the stream although both hold their default 0, so
  // default values are written out, not skipped.
  const std::string expected = "TPF0"s + Short("TSyncFileContainer") + Short("") + Short("SyncFileObjects") +
                               "\x0E\x01"s + Short("Name") + "\x06"s + Short("Data\\kvl_srv.cfg") +
                               Short("Modified") + "\x05\x00\x00\x00\x00\x00\x80\xC8\xAF\x0E\x40"s +
                               Short("Action") + "\x02\x00"s + Short("Type_") + "\x02\x00"s + "\x00\x00\x00\x00"s;
  const std::string bytes = Saved(list);
  // The sum is 40 bytes up to and including the SyncFileObjects name, 2 that open the collection
  // and its item, 23 for Name, 20 for Modified, 9 for Action, 8 for Type_ and 4 closing zeros:
  // 106.
  EXPECT_EQ(bytes.size(), 106u);
  EXPECT_EQ(bytes, expected);

  TSyncFileContainer back;
  AddItem(back, "old.dbp", 1, 0, 1);  // replaced by the stream's items
  MemoryStream in(bytes);
  back.LoadFromStream(in);
  ASSERT_EQ(back.SyncFileObjects.Count(), 1u);
  const auto& item = back.SyncFileObjects.Items(0);
  EXPECT_EQ(item.Name, "Data\\kvl_srv.cfg");
  // An exact comparison is fine here, because 45000.5 has an exact binary form and loses nothing
  // on the way through the stream.
  EXPECT_EQ(item.Modified, 45000.5);
  EXPECT_EQ(item.Action, 0);
  EXPECT_EQ(item.Type_, 0);
}

TEST(SyncFileContainer, SaveLeavesOnlyTheListFileAndLoadsBack) {
  test::TempDir dir;
  TSyncFileContainer list;
  AddItem(list, "a.dbp", 45000.25, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  // UpdateLocal is used for the second item because AddItem does not set Modified; without a set
  // flag the check after saving would prove nothing.
  list.UpdateLocal("a.dbp\\main.kvbd", kSyncTypeDatabaseFile);
  ASSERT_TRUE(list.Modified());
  const fs::path file = dir / "sync_srv.cfg";
  list.SaveToFile(file);
  list.SaveToFile(file);  // over an existing file
  EXPECT_FALSE(list.Modified());

  // Listing the whole folder shows that neither save left a temporary file beside the list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"sync_srv.cfg"});

  TSyncFileContainer back;
  back.LoadFromFile(file);
  ASSERT_EQ(back.SyncFileObjects.Count(), 2u);
  EXPECT_EQ(back.SyncFileObjects.Items(0).Name, "a.dbp");
  EXPECT_EQ(back.SyncFileObjects.Items(0).Action, kSyncActionDeleted);
  EXPECT_EQ(back.SyncFileObjects.Items(1).Name, "a.dbp\\main.kvbd");
  EXPECT_EQ(back.SyncFileObjects.Items(1).Type_, kSyncTypeDatabaseFile);
}

TEST(SyncFileContainer, MissingFileKeepsTheListAndDamagedFileRaisesAndKeepsIt) {
  test::TempDir dir;
  TSyncFileContainer list;
  AddItem(list, "keep.dbp", 1, 0, 1);
  list.LoadFromFile(dir / "missing.cfg");
  EXPECT_EQ(list.SyncFileObjects.Count(), 1u);

  TSyncFileContainer other;
  AddItem(other, "x.dbp", 2, 0, 1);
  std::string bytes = Saved(other);
  // The last six bytes are the two of the Type_ value and the four closing zeros, so the stream
  // breaks off right after the name Type_. Name, time and action of x.dbp are readable by then,
  // which would show up in the list if loading filled it directly.
  bytes.resize(bytes.size() - 6);  // truncated inside the item
  test::WriteFileBytes(dir / "damaged.cfg", bytes);
  EXPECT_THROW(list.LoadFromFile(dir / "damaged.cfg"), EComponentStreamError);
  ASSERT_EQ(list.SyncFileObjects.Count(), 1u);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Name, "keep.dbp");
}

// ---- recording changes ----------------------------------------------------------------------

class SyncListClock : public ::testing::Test {
protected:
  // Puts the clock at a fixed local time, so that the Now() taken inside the list equals the Now()
  // a test compares it with. The planted times, such as 100, are small day numbers that cannot be
  // mistaken for it.
  void SetUp() override { clock_->SetLocal({2024, 5, 6, 7, 8, 9, 0}); }
  test::ScopedFakeClock clock_;
};

TEST_F(SyncListClock, UpdateLocalOfANameInOtherCaseUpdatesThatItemAndKeepsItsType) {
  TSyncFileContainer list;
  AddItem(list, "Sales.dbp", 100, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  // The name is looked up before it is checked against the type. SALES.DBP would not do as a new
  // type 2 name, as it has no file part, but here it finds Sales.dbp, and the type argument is
  // then ignored.
  list.UpdateLocal("SALES.DBP", kSyncTypeDatabaseFile);
  ASSERT_EQ(list.SyncFileObjects.Count(), 1u);
  const auto& item = list.SyncFileObjects.Items(0);
  EXPECT_EQ(item.Name, "Sales.dbp");
  EXPECT_EQ(item.Type_, kSyncTypeDatabaseFolder);
  EXPECT_EQ(item.Action, kSyncActionPresent);
  EXPECT_EQ(item.Modified, Now());
  EXPECT_TRUE(list.Modified());

  // An unknown name is added with the type passed in. The certificate store is accepted here; it
  // is the start-up scan that takes it off the list.
  list.UpdateLocal("Data\\certs.cfg", kSyncTypeProgramFile);
  ASSERT_EQ(list.SyncFileObjects.Count(), 2u);
  EXPECT_EQ(list.SyncFileObjects.Items(1).Type_, kSyncTypeProgramFile);
}

TEST_F(SyncListClock, UpdateLocalRefusesANewNameThatDoesNotSuitItsType) {
  TSyncFileContainer list;
  EXPECT_THROW(list.UpdateLocal("..\\x.dbp", kSyncTypeDatabaseFolder), ESyncItemError);
  // This name has no parent parts and is relative, yet it is refused: type 0 is a fixed set of
  // three store files, not a whole folder.
  EXPECT_THROW(list.UpdateLocal("Data\\other.cfg", kSyncTypeProgramFile), ESyncItemError);
  // The check comes before the item is added, so a refusal leaves neither an empty item nor a set
  // Modified flag behind.
  EXPECT_EQ(list.SyncFileObjects.Count(), 0u);
  EXPECT_FALSE(list.Modified());
}

TEST_F(SyncListClock, DeleteLocalMarksAKnownNameAndIgnoresAnUnknownOne) {
  TSyncFileContainer list;
  AddItem(list, "a.dbp\\f.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  list.DeleteLocal("b.dbp\\f.kvbd");
  // An unknown name must not set the flag either, since nothing in the list differs from what was
  // saved.
  EXPECT_FALSE(list.Modified());
  EXPECT_EQ(list.SyncFileObjects.Items(0).Action, kSyncActionPresent);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Modified, 100);

  list.DeleteLocal("A.DBP\\F.KVBD");
  EXPECT_TRUE(list.Modified());
  EXPECT_EQ(list.SyncFileObjects.Items(0).Action, kSyncActionDeleted);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Modified, Now());
}

// The files of a folder are found by the prefix "a.dbp\" with letter case ignored. The separator
// belongs to the prefix: "a.dbp" alone would also catch a.dbpx\_database.kvbd. The item deleted
// earlier keeps time 50, because RemoveDeletion identifies a deletion by its time and a new stamp
// would make the pending answer for 50 miss.
TEST_F(SyncListClock, DeletingADatabaseFolderMakesItsFilesDeletionsToo) {
  TSyncFileContainer list;
  AddItem(list, "a.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  AddItem(list, "a.dbp\\_database.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  AddItem(list, "A.DBP\\other.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  AddItem(list, "a.dbp\\old.kvbd", 50, kSyncActionDeleted, kSyncTypeDatabaseFile);  // keeps its time
  AddItem(list, "a.dbpx\\_database.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  AddItem(list, "ab.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  list.DeleteLocal("a.dbp");
  const struct {
    const char* name;
    std::uint8_t action;
    TDateTime modified;
  } expected[] = {
      {"a.dbp", kSyncActionDeleted, Now()},
      {"a.dbp\\_database.kvbd", kSyncActionDeleted, Now()},
      {"A.DBP\\other.kvbd", kSyncActionDeleted, Now()},
      {"a.dbp\\old.kvbd", kSyncActionDeleted, 50},
      {"a.dbpx\\_database.kvbd", kSyncActionPresent, 100},
      {"ab.dbp", kSyncActionPresent, 100},
  };
  // Deleting marks items and removes none, so the six planted items must still be there, in their
  // old order.
  ASSERT_EQ(list.SyncFileObjects.Count(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TSyncFileObject& item = list.SyncFileObjects.Items(i);
    EXPECT_EQ(item.Name, expected[i].name);
    EXPECT_EQ(item.Action, expected[i].action) << item.Name;
    EXPECT_EQ(item.Modified, expected[i].modified) << item.Name;
  }
  // A file's deletion touches nothing else.
  AddItem(list, "b.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  // The link runs from folder to files and not back: b.dbp stays present when one of its files
  // goes.
  list.DeleteLocal("b.dbp\\_database.kvbd");
  EXPECT_EQ(list.SyncFileObjects.Find("b.dbp")->Action, kSyncActionPresent);
}

// An answer from the mirror can arrive after the item has changed again, so name, action and time
// must all agree. For again.dbp the answer is for the deletion at 100 while the list holds one at
// 200; dropping it would lose the newer deletion before the mirror has confirmed it.
TEST(SyncFileContainer, ADeletionLeavesOnlyWhenItIsStillThatDeletion) {
  TSyncFileContainer list;
  AddItem(list, "gone.dbp", 100, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  AddItem(list, "back.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  AddItem(list, "again.dbp", 200, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  EXPECT_FALSE(list.RemoveDeletion("back.dbp", 100));   // created again meanwhile
  EXPECT_FALSE(list.RemoveDeletion("again.dbp", 100));  // deleted again meanwhile
  EXPECT_FALSE(list.RemoveDeletion("other.dbp", 100));
  EXPECT_FALSE(list.Modified());
  // The name matches with letter case ignored, as in the other lookups, and action and time agree,
  // so this item leaves and the flag is set.
  EXPECT_TRUE(list.RemoveDeletion("GONE.dbp", 100));
  EXPECT_TRUE(list.Modified());
  ASSERT_EQ(list.SyncFileObjects.Count(), 2u);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Name, "back.dbp");
}

// Unlike UpdateLocal, Record reads no clock and keeps nothing of the old item: even the spelling
// of the name changes from a.dbp to A.dbp, and the time is the principal's 300.
TEST(SyncFileContainer, RecordTakesTheReceivedItemWhole) {
  TSyncFileContainer list;
  AddItem(list, "a.dbp\\_database.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  TSyncFileObject received;
  received.Name = "A.dbp\\_database.kvbd";
  received.Modified = 300;
  received.Action = kSyncActionDeleted;
  received.Type_ = kSyncTypeDatabaseFile;
  list.Record(received);
  // Reusing the same object shows that the list holds its own copy, as the first item must not
  // follow this change. The action is still a deletion, so b.dbp, unknown until now, enters the
  // list as one.
  received.Name = "b.dbp";
  received.Type_ = kSyncTypeDatabaseFolder;
  list.Record(received);
  ASSERT_EQ(list.SyncFileObjects.Count(), 2u);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Name, "A.dbp\\_database.kvbd");
  EXPECT_EQ(list.SyncFileObjects.Items(0).Modified, 300);
  EXPECT_EQ(list.SyncFileObjects.Items(0).Action, kSyncActionDeleted);
  EXPECT_EQ(list.SyncFileObjects.Items(1).Name, "b.dbp");
  EXPECT_TRUE(list.Modified());
}

TEST(SyncFileContainer, LockedByAnotherThreadTimesOut) {
  TSyncFileContainer list;
  // Shortens the wait from the default ten seconds, which the test would otherwise sit through.
  list.Monitor().SetTimeout(std::chrono::milliseconds(1));
  ASSERT_TRUE(list.Lock());
  // EXPECT_THROW has to stand inside the thread function, since an exception that leaves a
  // std::thread ends the process.
  std::thread other([&] { EXPECT_THROW(list.UpdateLocal("a.dbp", kSyncTypeDatabaseFolder), EMonitorTimeout); });
  // The join comes before Unlock, so that the lock is held for the whole attempt; released
  // earlier, it could let UpdateLocal through.
  other.join();
  list.Unlock();
  EXPECT_EQ(list.SyncFileObjects.Count(), 0u);
}

// ---- the start-up scan ----------------------------------------------------------------------

class SynchronizeLocalTest : public SyncListClock {
protected:
  void SetUp() override {
    // The override replaces the base SetUp, so it must be called by hand or the clock would not be
    // set.
    SyncListClock::SetUp();
    fs::create_directories(home_ / "Data");
    fs::create_directories(databases_ / "new.dbp");
    fs::create_directories(databases_ / "not-a-database");
    for (const char* name : {"Data/kvl_srv.cfg", "Data/default.localpolicy", "Data/certs.cfg"}) {
      test::WriteFileBytes(home_ / name, "x");
    }
    test::WriteFileBytes(databases_ / "new.dbp" / "main.kvbd", "x");
    // Carries the .dbp suffix but is a plain file, while not-a-database is a folder without the
    // suffix. Neither may be listed, so the scan has to test both the kind and the name.
    test::WriteFileBytes(databases_ / "file.dbp", "a file, not a database folder");
    fs::create_directories(databases_ / "new.dbp" / "sub");  // folders inside are not listed
  }

  // Returns nullptr for a name that is not listed, which the tests use to prove that an item was
  // dropped.
  const TSyncFileObject* Item(const TSyncFileContainer& list, std::string_view name) {
    return list.SyncFileObjects.Find(name);
  }

  // Must stay declared before the two paths: members are initialised in order of declaration, and
  // both paths are built from it.
  test::TempDir dir_;
  fs::path home_ = dir_.Path() / "home";
  fs::path databases_ = dir_.Path() / "databases";
};

TEST_F(SynchronizeLocalTest, AddsStoreFilesAndNewDatabasesWithTheirTimeStamps) {
  TSyncFileContainer list(home_);
  AddItem(list, "Data\\kvl_srv.cfg", 100, kSyncActionPresent, kSyncTypeProgramFile);
  // Listed by an older version: dropped, the certificate store stays on this server.
  AddItem(list, "Data\\certs.cfg", 100, kSyncActionPresent, kSyncTypeProgramFile);
  list.SynchronizeLocal(databases_);

  // Collects names and types in list order, so the comparison also fixes the order: store files
  // first, then the database folder ahead of its file. With a single database holding a single
  // file, the unspecified order of directory iteration cannot disturb it. Types are kept as int so
  // that a failure prints numbers, not characters.
  std::vector<std::pair<std::string, int>> listed;
  for (std::size_t i = 0; i < list.SyncFileObjects.Count(); ++i) {
    listed.emplace_back(list.SyncFileObjects.Items(i).Name, list.SyncFileObjects.Items(i).Type_);
  }
  // The settings file already listed does not keep the policy file out; the certificate store
  // is never listed.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, int>>{{"Data\\kvl_srv.cfg", 0},
                                                              {"Data\\default.localpolicy", 0},
                                                              {"new.dbp", 1},
                                                              {"new.dbp\\main.kvbd", 2}}));
  EXPECT_EQ(Item(list, "Data\\kvl_srv.cfg")->Modified, 100);  // listed items keep their time
  // Takes the file's time over to the system clock, cuts it to that clock's resolution and turns
  // it into local time. The comparison is exact, so the scan must arrive at the same value by an
  // equivalent conversion.
  const TDateTime stamp = LocalFromSystem(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::file_clock::to_sys(fs::last_write_time(databases_ / "new.dbp" / "main.kvbd"))));
  EXPECT_EQ(Item(list, "new.dbp\\main.kvbd")->Modified, stamp);
  EXPECT_TRUE(list.Modified());
  // Appending an empty part adds a trailing separator, and paths with and without one compare
  // unequal. The scan therefore keeps the databases folder in the form with the separator.
  EXPECT_EQ(list.StorageDir(), databases_ / "");
}

// With no mirror to inform, a pending deletion is as pointless as an item whose file is gone, so
// both kinds leave the list. The folder new.dbp exists on disk and is added in the same scan.
TEST_F(SynchronizeLocalTest, WhatVanishedWhileStoppedIsDroppedOnAServerThatIsNoPrincipal) {
  TSyncFileContainer list(home_);
  AddItem(list, "gone.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  AddItem(list, "gone.dbp\\main.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  AddItem(list, "new.dbp\\deleted.kvbd", 100, kSyncActionDeleted, kSyncTypeDatabaseFile);
  list.SynchronizeLocal(databases_, TSyncRole::Standalone);
  EXPECT_EQ(Item(list, "gone.dbp"), nullptr);
  EXPECT_EQ(Item(list, "gone.dbp\\main.kvbd"), nullptr);
  EXPECT_EQ(Item(list, "new.dbp\\deleted.kvbd"), nullptr);
  EXPECT_NE(Item(list, "new.dbp"), nullptr);
}

TEST_F(SynchronizeLocalTest, OnAPrincipalVanishedFilesBecomeDeletionsThatSurviveAReload) {
  TSyncFileContainer list(home_);
  AddItem(list, "gone.dbp", 100, kSyncActionPresent, kSyncTypeDatabaseFolder);
  AddItem(list, "gone.dbp\\main.kvbd", 100, kSyncActionPresent, kSyncTypeDatabaseFile);
  AddItem(list, "new.dbp\\deleted.kvbd", 200, kSyncActionDeleted, kSyncTypeDatabaseFile);
  list.SynchronizeLocal(databases_, TSyncRole::Principal);
  // Kept before the clock moves on: the second scan runs a day later and must leave this time
  // alone.
  const TDateTime first_scan = Now();
  for (const char* name : {"gone.dbp", "gone.dbp\\main.kvbd"}) {
    ASSERT_NE(Item(list, name), nullptr) << name;
    EXPECT_EQ(Item(list, name)->Action, kSyncActionDeleted) << name;
    EXPECT_EQ(Item(list, name)->Modified, first_scan) << name;
  }
  EXPECT_EQ(Item(list, "new.dbp\\deleted.kvbd")->Modified, 200);  // a pending deletion keeps its time

  const fs::path file = home_ / "Data" / "sync_srv.cfg";
  list.SaveToFile(file);
  clock_->Advance(std::chrono::hours(24));
  TSyncFileContainer reloaded(home_);
  reloaded.LoadFromFile(file);
  // The files are still missing, but the items are already deletions. Stamping them again at each
  // start would give the mirror a new deletion time after every restart.
  reloaded.SynchronizeLocal(databases_, TSyncRole::Principal);
  for (const char* name : {"gone.dbp", "gone.dbp\\main.kvbd"}) {
    ASSERT_NE(Item(reloaded, name), nullptr) << name;
    EXPECT_EQ(Item(reloaded, name)->Action, kSyncActionDeleted) << name;
    EXPECT_EQ(Item(reloaded, name)->Modified, first_scan) << name;
  }
  EXPECT_EQ(Item(reloaded, "sync_srv.cfg"), nullptr);  // the list does not list itself
}

TEST_F(SynchronizeLocalTest, ADeletionWhoseFileIsThereAgainBecomesPresent) {
  TSyncFileContainer list(home_);
  AddItem(list, "new.dbp\\main.kvbd", 100, kSyncActionDeleted, kSyncTypeDatabaseFile);
  list.SynchronizeLocal(databases_, TSyncRole::Principal);
  EXPECT_EQ(Item(list, "new.dbp\\main.kvbd")->Action, kSyncActionPresent);
  // The time of the old deletion goes too, so the item no longer carries the 100 under which it
  // was deleted.
  EXPECT_NE(Item(list, "new.dbp\\main.kvbd")->Modified, 100);
}

TEST_F(SynchronizeLocalTest, ItemsWithNamesThatCannotBeValidAreDropped) {
  // This file really exists one level above the databases folder, where "..\outside.dbp" would
  // lead. If the name were resolved before being checked, the scan could take the deletion for a
  // file that has come back.
  test::WriteFileBytes(dir_.Path() / "outside.dbp", "x");
  TSyncFileContainer list(home_);
  // The two bad names are planted as deletions on a principal, where pending deletions normally
  // stay, so it must be the name that gets them dropped.
  AddItem(list, "", 100, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  AddItem(list, "..\\outside.dbp", 100, kSyncActionDeleted, kSyncTypeDatabaseFolder);
  AddItem(list, "new.dbp", 100, kSyncActionPresent, kSyncTypeProgramFile);  // wrong type
  list.SynchronizeLocal(databases_, TSyncRole::Principal);
  EXPECT_EQ(Item(list, ""), nullptr);
  EXPECT_EQ(Item(list, "..\\outside.dbp"), nullptr);
  // The wrongly typed item has to go before the folders are scanned. Lookup is by name alone, so
  // an item still listed would count as known and keep type 0.
  ASSERT_NE(Item(list, "new.dbp"), nullptr);  // listed anew, with its right type
  EXPECT_EQ(Item(list, "new.dbp")->Type_, kSyncTypeDatabaseFolder);
  EXPECT_TRUE(fs::exists(dir_.Path() / "outside.dbp"));
}

TEST_F(SynchronizeLocalTest, AMissingDatabasesFolderListsTheStoreFilesOnly) {
  TSyncFileContainer list(home_);
  list.SynchronizeLocal(dir_.Path() / "absent");
  // A missing folder is no error. The certificate store exists on disk in this test as well and is
  // still left out of the count.
  EXPECT_EQ(list.SyncFileObjects.Count(), 2u);  // the settings and the policy
}

// ---- JSON -----------------------------------------------------------------------------------

class SyncItemJson : public test::GermanLocaleTest {};

TEST_F(SyncItemJson, WritesCommaDecimalsAndReadsThemBackWhateverTheLocale) {
  TSyncFileObject item;
  item.Name = "Data\\kvl_srv.cfg";
  item.Modified = 45000.25;
  item.Action = kSyncActionDeleted;
  item.Type_ = kSyncTypeProgramFile;
  const std::string json = item.GetAsJSON();
  // In the raw string the two backslashes are JSON's escape for one, whereas the ordinary literal
  // above already holds a single backslash.
  EXPECT_EQ(json, R"({"name":"Data\\kvl_srv.cfg","modified":"45000,25","action":"1","type":"0"})");

  TSyncFileObject back;
  back.SetAsJSON(json);
  EXPECT_EQ(back.Name, item.Name);
  EXPECT_EQ(back.Modified, 45000.25);
  EXPECT_EQ(back.Action, kSyncActionDeleted);
  EXPECT_EQ(back.Type_, kSyncTypeProgramFile);

  // The comma belongs to the format and not to the locale, so the text must come out the same
  // under a locale whose decimal separator is a point.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(item.GetAsJSON(), json);
}

TEST_F(SyncItemJson, AppliesOnlyTheMembersPresentAndTakesNumbers) {
  TSyncFileObject item;
  item.Name = "a.dbp";
  item.Type_ = kSyncTypeDatabaseFolder;
  item.Modified = 7;
  item.SetAsJSON(R"({"action":1})");
  EXPECT_EQ(item.Name, "a.dbp");
  EXPECT_EQ(item.Modified, 7);
  EXPECT_EQ(item.Action, kSyncActionDeleted);
  // The new name does not suit the item's present type 1, only the type 2 that follows it in the
  // object. The name is therefore checked after all members are read, whatever their order. A JSON
  // number is written with a point; only the string form needs the comma.
  item.SetAsJSON(R"({"name":"a.dbp\\x","type":2,"modified":45000.5})");
  EXPECT_EQ(item.Name, "a.dbp\\x");
  EXPECT_EQ(item.Type_, kSyncTypeDatabaseFile);
  EXPECT_EQ(item.Modified, 45000.5);
}

// The label becomes part of the test's name, so it must be unique and consist of letters, digits
// or underscores.
struct RefusedCase {
  const char* label;
  std::string json;
};

class SyncItemRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SyncItemRefused, LeavesTheItemUnchanged) {
  TSyncFileObject item;
  // Name, type and time start at values other than the defaults, so a reset of the item would be
  // noticed as well as a partial change.
  item.Name = "keep.dbp";
  item.Type_ = kSyncTypeDatabaseFolder;
  item.Modified = 3;
  EXPECT_THROW(item.SetAsJSON(GetParam().json), ESyncItemError);
  EXPECT_EQ(item.Name, "keep.dbp");
  EXPECT_EQ(item.Type_, kSyncTypeDatabaseFolder);
  EXPECT_EQ(item.Modified, 3);
  // The EmptyName case sends a valid action 1 beside its bad name, so this fails if members are
  // applied before the name is checked.
  EXPECT_EQ(item.Action, kSyncActionPresent);
}

// Several cases pass the shape test and fall to one rule alone: "a.dbp\.." has two parts and a
// .dbp folder but ends in a parent part, and "C:x.dbp" is a single part with the right suffix but
// holds a colon. OtherProgramFile keeps a peer from naming the list's own file. PointDecimal is
// refused because the string form takes a comma, and a boolean is neither a string nor a number.
INSTANTIATE_TEST_SUITE_P(
    Names, SyncItemRefused,
    ::testing::Values(
        RefusedCase{"NotJson", "not json"}, RefusedCase{"Array", R"([{"name":"a.dbp"}])"},
        RefusedCase{"String", R"("a.dbp")"},
        RefusedCase{"EmptyName", R"({"name":"","type":"1","action":"1"})"},
        RefusedCase{"ParentBackslash", R"({"name":"..\\x","type":"1"})"},
        RefusedCase{"ParentInFile", R"({"name":"a.dbp\\..","type":"2"})"},
        RefusedCase{"ParentSlash", R"({"name":"a.dbp/../../x","type":"2"})"},
        RefusedCase{"AbsoluteUnix", R"({"name":"/etc/passwd","type":"0"})"},
        RefusedCase{"AbsoluteUnixAsFile", R"({"name":"/etc/passwd","type":"2"})"},
        RefusedCase{"Drive", R"({"name":"C:\\x","type":"2"})"},
        RefusedCase{"DriveFolder", R"({"name":"C:x.dbp","type":"1"})"},
        RefusedCase{"OtherProgramFile", R"({"name":"Data\\sync_srv.cfg","type":"0"})"},
        RefusedCase{"FolderWithoutSuffix", R"({"name":"abc","type":"1"})"},
        RefusedCase{"FolderWithTwoParts", R"({"name":"a.dbp\\b.dbp","type":"1"})"},
        RefusedCase{"FileWithoutFolder", R"({"name":"a.kvbd","type":"2"})"},
        RefusedCase{"FileTooDeep", R"({"name":"a.dbp\\b\\c","type":"2"})"},
        RefusedCase{"FileInNonDatabase", R"({"name":"a\\b","type":"2"})"},
        RefusedCase{"FileEmpty", R"({"name":"a.dbp\\","type":"2"})"},
        RefusedCase{"UnknownType", R"({"type":"3"})"},
        RefusedCase{"UnknownAction", R"({"action":"2"})"},
        RefusedCase{"PointDecimal", R"({"modified":"45000.25"})"},
        RefusedCase{"NotANumber", R"({"modified":"soon"})"},
        RefusedCase{"BooleanValue", R"({"action":true})"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SyncNames, AcceptedShapes) {
  EXPECT_TRUE(IsValidSyncName("Data\\kvl_srv.cfg", kSyncTypeProgramFile));
  EXPECT_TRUE(IsValidSyncName("data\\DEFAULT.localpolicy", kSyncTypeProgramFile));
  // Valid as a name, although the scan drops it: keeping the certificate store off the mirror is a
  // rule of the scan, not of the name check.
  EXPECT_TRUE(IsValidSyncName("Data\\certs.cfg", kSyncTypeProgramFile));
  EXPECT_TRUE(IsValidSyncName("Sales 2024.DBP", kSyncTypeDatabaseFolder));
  EXPECT_TRUE(IsValidSyncName("Sales.dbp\\main.kvbd", kSyncTypeDatabaseFile));
  // Differs from the accepted name above only in its separator: item names are stored and sent
  // with a backslash, and a slash is not converted.
  EXPECT_FALSE(IsValidSyncName("Data/kvl_srv.cfg", kSyncTypeProgramFile));
}

}  // namespace
}  // namespace kx
