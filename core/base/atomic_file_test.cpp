#include "core/base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/exceptions.h"
#include "core/base/stream.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(AtomicFile, ReplacesContentAndSetsPermissions) {
  test::TempDir dir;
  const auto path = dir / "kxserver.ini";
  AtomicWriteFile(path, std::string_view("old"));
  AtomicWriteFile(path, std::string_view("new"), 0640);
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AtomicFile, FailureInTheWriterKeepsTheOldFile) {
  test::TempDir dir;
  const auto path = dir / "data.cfg";
  AtomicWriteFile(path, std::string_view("old"));
  EXPECT_THROW(AtomicWriteFile(path, [](Stream& s) {
                 s.WriteBuffer("partial", 7);
                 throw EWriteError();
               }),
               EWriteError);
  EXPECT_EQ(test::ReadFileBytes(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A save removes what killed saves of the same file left, and nothing else: not another file's
// leftovers, not names that only look alike, not a link (nor what it points to), not a folder,
// and not the file of a save still under way.
TEST(AtomicFile, SaveRemovesOnlyTheLeftoversOfItsOwnFile) {
  test::TempDir dir;
  const auto path = dir / "store.cfg";
  for (const char* name : {"store.cfg.tmp-a1B2c3", "store.cfg.tmp-ZZZZZZ", "other.cfg.tmp-a1B2c3", "store.cfg.tmp-a1B2c",
                           "store.cfg.tmp-a1B2c3d", "store.cfg.tmp-a1B2c!", "store.cfg.temp", "xstore.cfg.tmp-a1B2c3"}) {
    test::WriteFileBytes(dir / name, "secret copy");
  }
  test::WriteFileBytes(dir / "outside", "keep");
  std::filesystem::create_symlink(dir / "outside", dir / "store.cfg.tmp-linked");
  std::filesystem::create_directory(dir / "store.cfg.tmp-folder");
  const TemporaryFile live(path, 0600);

  AtomicWriteFile(path, std::string_view("new"));
  EXPECT_EQ(test::ReadFileBytes(path), "new");
  std::vector<std::string> expected = {"other.cfg.tmp-a1B2c3", "outside", "store.cfg", "store.cfg.temp",
                                       "store.cfg.tmp-a1B2c", "store.cfg.tmp-a1B2c!", "store.cfg.tmp-a1B2c3d",
                                       "store.cfg.tmp-folder", "store.cfg.tmp-linked", "xstore.cfg.tmp-a1B2c3",
                                       live.Path().filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.Path()), expected);
  EXPECT_EQ(test::ReadFileBytes(dir / "outside"), "keep");
  EXPECT_EQ(RemoveStaleTemporaries(path), 0u);
}

TEST(AtomicFile, RemoveStaleTemporariesCountsWhatItRemoved) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "a.kvbe.tmp-000000", "x");
  test::WriteFileBytes(dir / "a.kvbe.tmp-zzzzzz", "x");
  EXPECT_EQ(RemoveStaleTemporaries(dir / "a.kvbe"), 2u);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "a.kvbe"), 0u);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "missing" / "a.kvbe"), 0u);
}

// A process killed in the middle of saving leaves the old or the new file, never a mix; what
// the killed saves leave behind goes with the next save.
TEST(AtomicFile, KilledWriterNeverLeavesATornFile) {
  test::TempDir dir;
  const auto path = dir / "store.cfg";
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  AtomicWriteFile(path, a);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) AtomicWriteFile(path, (i % 2) ? a : b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string content = test::ReadFileBytes(path);
    ASSERT_TRUE(content == a || content == b) << "torn file of " << content.size() << " bytes";
  }
  AtomicWriteFile(path, std::string_view("last"));
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"store.cfg"});
}

}  // namespace
}  // namespace kx
