/*
 * Checks the path building, the conversion of single-file databases and the temporary files of
 * saves. The name tests only compute paths and need no folder on disk, while the others work on
 * real files in a temporary folder. The conversion tests write a source file, convert it, then
 * look at both the folder's document and whether the source is gone.
 */
#include "server/core/databases/database_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/storage/container/cur_file.h"
#include "core/storage/container/document_container.h"
#include "core/storage/document/pass_file.h"
#include "tests/support/legacy_file_writer.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  std::string name;
  bool valid;
};

class DatabaseNames : public testing::TestWithParam<NameCase> {};

// Each accepted name must give a path directly in the storage folder, and each refused one must
// raise from both path builders.
TEST_P(DatabaseNames, AreCheckedBeforeAnyPathIsBuilt) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsValidDatabaseName(c.name), c.valid);
  if (c.valid) {
    EXPECT_EQ(DatabaseSingleFile("/srv/db", c.name).parent_path(), fs::path("/srv/db"));
    EXPECT_EQ(DatabaseFolder("/srv/db", c.name).parent_path(), fs::path("/srv/db"));
  } else {
    EXPECT_THROW(DatabaseFolder("/srv/db", c.name), EInvalidDatabaseName);
    EXPECT_THROW(DatabaseSingleFile("/srv/db", c.name), EInvalidDatabaseName);
  }
}

// The length limit lies between 255 and 256 characters. The NUL case passes its length of 3,
// because a plain literal would end at the NUL and test only "a".
INSTANTIATE_TEST_SUITE_P(
    Table, DatabaseNames,
    testing::Values(NameCase{"Team.kvbe", true}, NameCase{"Équipe 2.kvbe", true}, NameCase{"a b", true},
                    NameCase{std::string(255, 'n'), true}, NameCase{".hidden", true}, NameCase{"", false},
                    NameCase{".", false}, NameCase{"..", false}, NameCase{"a/b", false}, NameCase{"a\\b", false},
                    NameCase{"c:x", false}, NameCase{std::string(256, 'n'), false},
                    NameCase{std::string("a\0b", 3), false}, NameCase{"tab\there", false}, NameCase{"x.", false},
                    NameCase{"x ", false}, NameCase{"a<b", false}, NameCase{"a>b", false}, NameCase{"a\"b", false},
                    NameCase{"a|b", false}, NameCase{"a?b", false}, NameCase{"a*b", false}));

TEST(DatabaseFiles, TheFolderNameReplacesTheExtension) {
  EXPECT_EQ(DatabaseFolderName("Team.kvbe"), "Team.dbp");
  // Only the part after the last dot is replaced.
  EXPECT_EQ(DatabaseFolderName("Team.v2.kvbe"), "Team.v2.dbp");
  EXPECT_EQ(DatabaseFolderName("Team"), "Team.dbp");
  // The storage folder's trailing slash must not show in the result, and the separator becomes a
  // backslash.
  EXPECT_EQ(StoredRelativeName("/srv/db/", "/srv/db/Team.dbp/_database.kvbd"), "Team.dbp\\_database.kvbd");
  EXPECT_EQ(StoredRelativeName("/srv/db/", "/srv/db/Team.dbp"), "Team.dbp");
}

class SingleFiles : public testing::Test {
protected:
  TKey256 key_{};
  test::TempDir dir_;
};

TEST_F(SingleFiles, APlainDocumentBecomesTheFolderDocument) {
  TPassFile document;
  document.Passwords.Add().ID = "plain";
  SavePassFileToFile(dir_ / "Plain.kvbd", key_, document);
  ConvertSingleDatabaseFile(dir_ / "Plain.kvbd", dir_ / "Plain.dbp", "Unsupported data format.");
  EXPECT_FALSE(fs::exists(dir_ / "Plain.kvbd"));
  EXPECT_EQ(LoadPassFileFromFile(dir_ / "Plain.dbp" / "_database.kvbd", key_)->Passwords.Items(0).ID, "plain");
}

TEST_F(SingleFiles, AContainerIsUnpackedIntoTheFolder) {
  TPassFile document;
  document.Passwords.Add().ID = "zipped";
  // The container comes from SaveToZip, so unpacking has to bring out its document under the name
  // the folder expects.
  SaveToZip(document, dir_ / "Zipped.kvbe", true, key_);
  ConvertSingleDatabaseFile(dir_ / "Zipped.kvbe", dir_ / "Zipped.dbp", "Unsupported data format.");
  EXPECT_FALSE(fs::exists(dir_ / "Zipped.kvbe"));
  EXPECT_EQ(LoadPassFileFromFile(dir_ / "Zipped.dbp" / "_database.kvbd", key_)->Passwords.Items(0).ID, "zipped");
}

TEST_F(SingleFiles, ALegacyFileIsRefusedAndStays) {
  // The extension is the one a valid container has in the test above, so the refusal must come
  // from the content.
  test::WriteFileBytes(dir_ / "Old.kvbe", test::LegacyFileHead({}) + std::string(64, '\0'));
  try {
    ConvertSingleDatabaseFile(dir_ / "Old.kvbe", dir_ / "Old.dbp", "Unsupported data format.");
    // FAIL returns from the test and raises nothing, so the handler below sees only what the
    // conversion raised.
    FAIL() << "a legacy file was taken";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported data format.");
  }
  EXPECT_TRUE(fs::exists(dir_ / "Old.kvbe"));
  // Holds only while the kind is checked before the folder is created.
  EXPECT_FALSE(fs::exists(dir_ / "Old.dbp"));
}

TEST(DatabaseSaveFiles, OnlyTheSavesNobodyHoldsAreRemoved) {
  test::TempDir dir;
  // Stays alive across the clean-up. A flock belongs to the open file description, so this lock
  // also stops a second open in the same process.
  DatabaseSaveFile living(dir.Path());
  EXPECT_EQ(living.Path().parent_path(), dir.Path());
  const std::string name = living.Path().filename().string();
  EXPECT_TRUE(name.starts_with("kx") && name.ends_with(".tmp")) << name;
  // Only this one has the full pattern, is a regular file and is held by nobody. The next has five
  // characters where six are needed, the third lacks the prefix, and the last has a fitting name
  // but is a link.
  test::WriteFileBytes(dir / "kxAbC123.tmp", "killed save");
  test::WriteFileBytes(dir / "kxAbC12.tmp", "not ours");
  test::WriteFileBytes(dir / "other.tmp", "not ours");
  fs::create_symlink(dir / "other.tmp", dir / "kxLink00.tmp");
  EXPECT_EQ(RemoveKilledDatabaseSaves(dir.Path()), 1u);
  EXPECT_TRUE(fs::exists(living.Path()));
  EXPECT_FALSE(fs::exists(dir / "kxAbC123.tmp"));
  EXPECT_TRUE(fs::exists(dir / "kxAbC12.tmp"));
  // symlink_status looks at the link itself; a plain exists would follow it to other.tmp.
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "kxLink00.tmp")));
}

TEST(DatabaseSaveFiles, AnUncommittedSaveLeavesNothing) {
  test::TempDir dir;
  fs::path path;
  {
    DatabaseSaveFile save(dir.Path());
    path = save.Path();
  }
  EXPECT_FALSE(fs::exists(path));
  DatabaseSaveFile save(dir.Path());
  // Writing through the path works although the save holds its lock, because flock is advisory.
  test::WriteFileBytes(save.Path(), "content");
  save.CommitAs(dir / "target");
  EXPECT_EQ(test::ReadFileBytes(dir / "target"), "content");
  // The save object is still alive here, so it was the rename, not the destructor, that took the
  // temporary name away.
  EXPECT_FALSE(fs::exists(save.Path()));
}

}  // namespace
}  // namespace kx
