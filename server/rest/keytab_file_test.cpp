/*
 * Puts one file through a series of modes and checks which of them KeytabProblem accepts, then
 * tries a missing file, a directory and an empty path.
 */
#include "server/rest/keytab_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(KeytabFileTest, OnlyAFileItsOwnerAloneMayReadAndWriteIsUsed) {
  test::TempDir dir;
  const auto keytab = dir / "kx.keytab";
  // The content plays no part here, since KeytabProblem looks at the file's status alone.
  test::WriteFileBytes(keytab, std::string("\x05\x02", 2));
  const struct {
    mode_t mode;
    bool usable;
  } cases[] = {{0600, true},  {0400, true},  {0700, true},  {0640, false}, {0620, false},
               {0604, false}, {0602, false}, {0644, false}, {0610, true}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(keytab.c_str(), c.mode), 0);
    const std::string problem = KeytabProblem(keytab.string());
    EXPECT_EQ(problem.empty(), c.usable) << std::oct << c.mode << ": " << problem;
    if (!c.usable) {
      // A refusal has to name the file, so that the log entry can be acted on.
      EXPECT_NE(problem.find(keytab.string()), std::string::npos);
    }
  }
  EXPECT_FALSE(KeytabProblem((dir / "missing.keytab").string()).empty());
  EXPECT_FALSE(KeytabProblem(dir.Path().string()).empty());
  EXPECT_FALSE(KeytabProblem("").empty());
}

}  // namespace
}  // namespace kx
