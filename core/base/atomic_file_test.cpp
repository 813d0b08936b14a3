#include "core/base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

// A process killed in the middle of saving leaves the old or the new file, never a mix.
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
}

}  // namespace
}  // namespace kx
