/*
 * Tests the treatment of unloadable store files on real files in a temporary directory. One test
 * takes a guard from its idle state through Refuse and then checks the original, the copy, the
 * report and the refused save; the other covers a copy that cannot be made.
 */
#include "core/base/damaged_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

// Finds copies by name prefix, since the time stamp at the end is not known beforehand.
std::vector<fs::path> CopiesOf(const fs::path& file) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(file.filename().string() + ".bad")) copies.push_back(entry.path());
  }
  return copies;
}

TEST(DamagedFile, TheGuardKeepsTheFileCopiesItAsideAndRefusesSaves) {
  test::TempDir dir;
  const fs::path file = dir / "store.cfg";
  // The length 17 takes in the literal's closing NUL, so the comparison also covers a zero byte.
  const std::string bytes("\x01\x02 not a store \xff", 17);
  test::WriteFileBytes(file, bytes);

  DamagedFileGuard guard;
  EXPECT_FALSE(guard.Refused());
  EXPECT_NO_THROW(guard.CheckSave());
  const std::string message = guard.Refuse("certificate store", file, "Invalid file format.");

  EXPECT_EQ(test::ReadFileBytes(file), bytes);
  const auto copies = CopiesOf(file);
  ASSERT_EQ(copies.size(), 1u);
  // The stamp has 14 digits: four for the year and two each for month, day, hour, minute and
  // second.
  EXPECT_EQ(copies[0].filename().string().size(), std::string("store.cfg.bad").size() + 14);
  EXPECT_EQ(test::ReadFileBytes(copies[0]), bytes);
  EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(message.find("certificate store file \"" + file.string() + "\""), std::string::npos) << message;
  EXPECT_NE(message.find("(Invalid file format.)"), std::string::npos) << message;
  EXPECT_NE(message.find(copies[0].string()), std::string::npos) << message;

  EXPECT_TRUE(guard.Refused());
  EXPECT_THROW(guard.CheckSave(), EFileSaveRefused);
}

TEST(DamagedFile, AFileThatCannotBeCopiedGivesNoCopyAndAReportWithoutOne) {
  test::TempDir dir;
  const fs::path missing = dir / "gone.cfg";
  // The missing source makes copy_file set its error code, which must come back as nullopt.
  EXPECT_EQ(CopyDamagedFileAside(missing), std::nullopt);
  const std::string message = DamagedFileMessage("settings", missing, "boom", std::nullopt);
  EXPECT_EQ(message, "The settings file \"" + missing.string() +
                         "\" could not be loaded (boom); it is left in place and will not be overwritten");
}

}  // namespace
}  // namespace kx
