#include "core/base/fingerprint.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <string>

namespace kx {
namespace {

// Identifiers come from a pool of random bytes that is refilled many times over here: every one
// is a version-4 GUID and none repeats.
TEST(FingerPrint, ManyAreDistinctVersionFourGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = CreateFingerPrint();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_EQ(id[14], '4') << id;
    ASSERT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
    ASSERT_TRUE(seen.insert(id).second) << "repeated: " << id;
  }
}

// A forked child does not hand out the bytes its parent still holds.
TEST(FingerPrint, ForkedChildMakesOtherIdentifiersThanItsParent) {
  (void)CreateFingerPrint();  // the pool holds unused bytes now
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    const std::string id = CreateFingerPrint();
    const bool written = write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
    _exit(written ? 0 : 1);
  }
  close(fds[1]);
  std::array<char, 36> from_child{};
  ASSERT_EQ(read(fds[0], from_child.data(), from_child.size()), 36);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(std::string(from_child.data(), from_child.size()), CreateFingerPrint());
}

}  // namespace
}  // namespace kx
