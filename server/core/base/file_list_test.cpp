/*
 * Exercises listing and pruning on real files in a temporary folder. Make gives each file a chosen
 * age, so the expected order does not depend on how fast the test creates them. Names reads the
 * folder directly, independent of the class under test.
 */
#include "server/core/base/file_list.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/base/exceptions.h"
#include "server/core/base/log_file_name.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

class FileListTest : public ::testing::Test {
protected:
  // Creates a file whose time stamp is age_hours before a fixed point.
  void Make(const std::string& name, int age_hours) {
    test::WriteFileBytes(dir_ / name, name);
    // Set after the write, which would otherwise leave the current time on the file.
    fs::last_write_time(dir_ / name, base_ - std::chrono::hours(age_hours));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir_;
  fs::file_time_type base_ = fs::file_time_type::clock::now();
};

TEST_F(FileListTest, ListsMatchingFilesNewestFirst) {
  Make("a.log", 3);
  Make("b.LOG", 1);
  Make("c.logx", 0);
  fs::create_directory(dir_ / "d.log");
  const auto list = TFileListBuilder(dir_.Path(), "*.log").List();
  // "b.LOG" matches because case is ignored; "c.logx" fails since a mask must cover the whole
  // name, and "d.log" is a folder.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FName, "b.LOG");
  EXPECT_EQ(list[1].FName, "a.log");
}

TEST_F(FileListTest, KeepLastFilesDeletesTheOldestBeyondTheCount) {
  Make("1.log", 4);
  Make("2.log", 3);
  Make("3.log", 2);
  TFileListBuilder builder(dir_.Path(), "*.log");
  // A count above the number of files must delete nothing.
  builder.KeepLastFiles(5);
  EXPECT_EQ(Names().size(), 3u);
  builder.KeepLastFiles(2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"2.log", "3.log"}));
  builder.KeepLastFiles(0);
  EXPECT_TRUE(Names().empty());
}

TEST_F(FileListTest, ServerLogPruningSparesTheCurrentEmailBackupAndOverflowLogs) {
  Make("20261201.log", 300);
  Make("2026W48.log", 200);
  Make("2026M11.log", 100);
  Make("kvlne_srv.log", 50);
  Make("20261216.log", 400);  // the current file, although its time stamp is the oldest
  Make("email.log", 500);
  Make("backup.log", 500);
  Make("kvlne_srv(2).logx", 500);
  Make("notes.log", 500);
  // Five files match the masks. Newest first they are kvlne_srv.log, 2026M11.log, 2026W48.log,
  // 20261201.log and 20261216.log. Count 1 keeps the first, the keep set spares the last, and the
  // three between are deleted.
  TFileListBuilder(dir_.Path(), ServerLogFileMasks()).KeepLastFiles(1, {"20261216.log"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"20261216.log", "backup.log", "email.log", "kvlne_srv(2).logx",
                                               "kvlne_srv.log", "notes.log"}));
}

TEST_F(FileListTest, MissingFolderRaises) {
  EXPECT_ANY_THROW(TFileListBuilder(dir_ / "missing", "*").KeepLastFiles(0));
}

}  // namespace
}  // namespace kx
