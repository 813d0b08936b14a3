#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    auto lock = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
    const char state = lock ? '1' : '0';
    (void)!::write(ready[1], &state, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, '1');
  EXPECT_EQ(SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path()), nullptr);
  (void)!::write(release[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  auto lock = SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path());
  EXPECT_NE(lock, nullptr);
  // Within one process a second holder is refused too.
  EXPECT_EQ(SingleInstanceLock::TryAcquire(kServerMutexName, dir.Path()), nullptr);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(SingleInstanceTest, UnusableFolderCountsAsNotFirst) {
  test::TempDir dir;
  EXPECT_EQ(SingleInstanceLock::TryAcquire(kServerMutexName, dir / "missing"), nullptr);
}

}  // namespace
}  // namespace kx
