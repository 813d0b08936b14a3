/*
 * Runs UnzipChangedFiles and PackFolderToArchive on real files in temporary directories. Input
 * archives are mostly built with libzip directly, so that they can hold names and file types that
 * packing does not produce. Results are compared as whole trees of names and contents, which also
 * reveals stray files. A table holds the entries that must be refused; the other tests cover
 * folders, a round trip with time stamps, and an empty folder.
 */
#include "server/core/stores/folder_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <map>

#include "core/storage/container/zip_container.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

struct ZipEntry {
  std::string name;
  std::string content;
  mode_t unix_type = S_IFREG;
};

// An archive written as given, names unchecked, as a hostile peer could make it.
void WriteArchive(const fs::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // An ASSERT in this helper returns from the helper only; the calling test goes on.
  ASSERT_NE(archive, nullptr);
  for (const auto& e : entries) {
    // libzip does not copy the content, so entries must stay alive until zip_close has read it.
    zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << e.name;
    // The mode goes into the upper 16 bits, where the unpacking code looks for links and special
    // files.
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                               static_cast<zip_uint32_t>(e.unix_type | 0644) << 16),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Every file below the folder with its content.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  // A folder that does not exist gives the same empty tree as an empty one.
  if (!fs::exists(folder)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(item.path(), folder).string();
    tree[name] = item.is_regular_file() ? test::ReadFileBytes(item.path()) : "<folder>";
  }
  return tree;
}

class HostileArchive : public testing::TestWithParam<ZipEntry> {};

TEST_P(HostileArchive, IsRefusedWholeWithNothingWritten) {
  test::TempDir dir;
  const fs::path archive = dir / "in.zip";
  // The target lies two levels down so that an escaping entry lands where the test looks: ../x
  // would appear in db, and one level higher it would be dir/x.
  const fs::path target = dir / "db" / "inner";
  fs::create_directories(target);
  // A harmless entry first: it must not be written either.
  WriteArchive(archive, {{"good.txt", "fine"}, GetParam()});
  EXPECT_THROW(UnzipChangedFiles(archive, target), EInvalidFileFormat) << GetParam().name;
  // The single item allowed below db is the folder inner itself.
  EXPECT_TRUE(Tree(dir / "db").size() == 1 && Tree(target).empty()) << GetParam().name;
  EXPECT_FALSE(fs::exists(dir / "x"));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileArchive,
                         testing::Values(ZipEntry{"../x", "evil"}, ZipEntry{"/x", "evil"}, ZipEntry{"C:x", "evil"},
                                         ZipEntry{"\\x", "evil"}, ZipEntry{"a\\..\\..\\x", "evil"},
                                         ZipEntry{"sub/../../x", "evil"}, ZipEntry{"link", "/etc/passwd", S_IFLNK},
                                         ZipEntry{"fifo", "", S_IFIFO}));

TEST(FolderArchive, UnpacksFoldersAndBackslashNamesWithTheEntriesTimes) {
  test::TempDir dir;
  const fs::path archive = dir / "in.zip";
  // There is no entry for docs, so its folder must come from the file's path, while empty exists
  // only through its own entry.
  WriteArchive(archive, {{"main.kvbd", "main"}, {"docs\\a.kvbd", "a"}, {"empty/", ""}});
  const fs::path target = dir / "db.dbp";
  UnzipChangedFiles(archive, target);
  EXPECT_EQ(Tree(target), (std::map<std::string, std::string>{{"main.kvbd", "main"},
                                                              {"docs", "<folder>"},
                                                              {"docs/a.kvbd", "a"},
                                                              {"empty", "<folder>"}}));
  // The entries were stored with mode 0644; the unpacked file gets 0600 regardless of what the
  // archive says.
  EXPECT_EQ(fs::status(target / "main.kvbd").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(FolderArchive, PackThenUnpackSkipsWhatIsUnchangedAndRewritesWhatChanged) {
  test::TempDir dir;
  const fs::path folder = dir / "Data" / "DB" / "sales.dbp";
  fs::create_directories(folder / "sub");
  test::WriteFileBytes(folder / "main.kvbd", "main document");
  // 100000 bytes exceed the 64 KiB copy buffer, so extraction needs more than one read.
  test::WriteFileBytes(folder / "{0A}.kvbd", std::string(100000, 'x'));
  test::WriteFileBytes(folder / "sub" / "not-packed", "sub-folders stay out");
  // Whole seconds, even: DOS times have a resolution of two seconds.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(30);
  const auto even = std::chrono::floor<std::chrono::seconds>(stamp);
  // Subtracting the remainder gives an even count on either side of the clock's epoch: 1001
  // becomes 1000, and -1001, whose remainder is -1, becomes -1000.
  const fs::file_time_type time(even - std::chrono::seconds(even.time_since_epoch().count() % 2));
  fs::last_write_time(folder / "main.kvbd", time);
  fs::last_write_time(folder / "{0A}.kvbd", time);
  // The snapshot starts at Data, above the packed folder, so that a file left beside the folder
  // would show up too.
  const auto before = Tree(dir / "Data");

  const fs::path backup = dir / "Backups" / "sales.zip";
  fs::create_directories(backup.parent_path());
  test::WriteFileBytes(backup, "an older backup is replaced");
  PackFolderToArchive(folder, backup);

  EXPECT_EQ(Tree(dir / "Data"), before) << "the folder is unchanged, nothing beside it";
  EXPECT_EQ(Tree(dir / "Backups").size(), 1u) << "no temporary file left";
  {
    TZipContainer reader(backup, TZipContainer::Mode::Read);
    // The names come sorted, with m before the brace, and the file in sub is missing because only
    // direct files are packed.
    EXPECT_EQ(reader.Names(), (std::vector<std::string>{"main.kvbd", "{0A}.kvbd"}));
    EXPECT_EQ(reader.ReadEntry("main.kvbd").ToString(), "main document");
    EXPECT_EQ(reader.ReadEntry("{0A}.kvbd").Size(), 100000u);
  }

  const fs::path restored = dir / "restored";
  UnzipChangedFiles(backup, restored);
  EXPECT_EQ(test::ReadFileBytes(restored / "main.kvbd"), "main document");
  EXPECT_EQ(fs::last_write_time(restored / "main.kvbd"), time);

  // Same time: not extracted again, even though the content differs. Another time: rewritten.
  test::WriteFileBytes(restored / "main.kvbd", "local edit, same time");
  // Writing changed the modification time, so it is put back to make the edited file look
  // unchanged.
  fs::last_write_time(restored / "main.kvbd", time);
  // This edit keeps its present time, about 30 hours after the stored one, so the file must be
  // restored.
  test::WriteFileBytes(restored / "{0A}.kvbd", "local edit, new time");
  UnzipChangedFiles(backup, restored);
  EXPECT_EQ(test::ReadFileBytes(restored / "main.kvbd"), "local edit, same time");
  EXPECT_EQ(test::ReadFileBytes(restored / "{0A}.kvbd"), std::string(100000, 'x'));
}

TEST(FolderArchive, AnEmptyFolderGivesAnEmptyArchiveAndATargetInsideIsRefused) {
  test::TempDir dir;
  fs::create_directories(dir / "empty.dbp");
  PackFolderToArchive(dir / "empty.dbp", dir / "empty.zip");
  // Opening the archive with the reader proves that it is valid even without entries.
  EXPECT_TRUE(TZipContainer(dir / "empty.zip", TZipContainer::Mode::Read).Names().empty());
  EXPECT_THROW(PackFolderToArchive(dir / "empty.dbp", dir / "empty.dbp" / "self.zip"), EFileError);
  // The trailing separator must not hide that the target lies inside the folder.
  EXPECT_THROW(PackFolderToArchive(dir / "empty.dbp/", dir / "empty.dbp" / "self.zip"), EFileError);
  // The refusal comes before the temporary file is created, so nothing is left in the folder.
  EXPECT_TRUE(fs::is_empty(dir / "empty.dbp"));
}

}  // namespace
}  // namespace kx
