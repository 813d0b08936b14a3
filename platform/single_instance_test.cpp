#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(SingleInstanceTest, LockFileIsNamedAfterTheMutex) {
  EXPECT_EQ(LockFileName(kServerMutexName), "Global_Kelvane_Server_16.lock");
  EXPECT_EQ(LockFileName("a/../b c"), "a_.._b_c.lock");
}

// A child process takes the lock; this process cannot take it while the child lives and gets
// it once the child has exited.
TEST(SingleInstanceTest, SecondProcessGetsTheLockOnlyAfterTheFirstExits) {
  test::TempDir dir;
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto attempt = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
    const char state = attempt.lock ? '1' : '0';
    (void)!::write(ready[1], &state, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, '1');
  const SingleInstanceAttempt while_held = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
  EXPECT_EQ(while_held.lock, nullptr);
  EXPECT_TRUE(while_held.held_elsewhere);
  EXPECT_EQ(while_held.error, "");
  EXPECT_EQ(SingleInstanceHolder(kServerMutexName, dir.Path()), child);
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto attempt = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
  ASSERT_NE(attempt.lock, nullptr) << attempt.error;
  EXPECT_EQ(attempt.lock->Path(), dir / "Global_Kelvane_Server_16.lock");
  struct stat file {};
  ASSERT_EQ(::stat(attempt.lock->Path().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(SingleInstanceHolder(kServerMutexName, dir.Path()), ::getpid());
  // Within one process a second holder is refused too.
  EXPECT_TRUE(SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path()).held_elsewhere);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Whatever stands in the lock file's place, the attempt is refused with a reason naming the
// file, never taken for a running server, and nothing behind a link is touched.
TEST(SingleInstanceTest, AFileThatIsNotTheServersOwnIsRefusedWithAReason) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lock, const std::filesystem::path& dir)> plant;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing folder", [](const auto&, const auto&) {}, "No such file or directory"},
      {"link to a file",
       [](const auto& lock, const auto& dir) {
         test::WriteFileBytes(dir / "target", "keep");
         std::filesystem::create_symlink(dir / "target", lock);
       },
       "symbolic link"},
      {"dangling link",
       [](const auto& lock, const auto& dir) { std::filesystem::create_symlink(dir / "absent", lock); },
       "symbolic link"},
      {"folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); }, "Is a directory"},
      {"fifo", [](const auto& lock, const auto&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }, "not a regular file"},
      // Root may open any file, so only the owner check keeps another account's file out; other
      // accounts are stopped by the file's mode first.
      {"another account's file",
       [](const auto& lock, const auto&) {
         test::WriteFileBytes(lock, "");
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       },
       "another account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name) == "another account's file" && !root) continue;  // chown needs root
    test::TempDir dir;
    const std::filesystem::path folder = std::string_view(c.name) == "missing folder" ? dir / "missing" : dir.Path();
    const std::filesystem::path lock = folder / LockFileName(kServerMutexName);
    c.plant(lock, dir.Path());
    const SingleInstanceAttempt attempt = SingleInstanceLock::TryAcquire(kServerMutexName, folder);
    EXPECT_EQ(attempt.lock, nullptr);
    EXPECT_FALSE(attempt.held_elsewhere);
    EXPECT_NE(attempt.error.find(lock.string()), std::string::npos) << attempt.error;
    EXPECT_NE(attempt.error.find(c.reason), std::string::npos) << attempt.error;
    if (std::filesystem::exists(dir / "target")) {
      EXPECT_EQ(test::ReadFileBytes(dir / "target"), "keep");
    }
  }
}

// A lock file of the server's own account that others could read (left by an older build) is
// taken and made private again.
TEST(SingleInstanceTest, AnOwnFileOpenToOthersIsTakenAndMadePrivate) {
  test::TempDir dir;
  const std::filesystem::path lock = dir / LockFileName(kServerMutexName);
  test::WriteFileBytes(lock, "");
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  const SingleInstanceAttempt attempt = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
  ASSERT_NE(attempt.lock, nullptr) << attempt.error;
  struct stat status {};
  ASSERT_EQ(::stat(lock.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace kx
