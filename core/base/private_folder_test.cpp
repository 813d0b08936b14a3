/*
 * Checks on real folders under a temporary parent that two with the same prefix differ, that only
 * the owner has access, that destruction removes the contents, and that a missing parent raises
 * EFileError.
 */
#include "core/base/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/base/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

TEST(PrivateFolder, IsOwnedByItsWorkAloneAndGoesWithEverythingInIt) {
  test::TempDir parent;
  fs::path kept;
  {
    PrivateFolder a(parent.Path(), "work-");
    PrivateFolder b(parent.Path(), "work-");
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(a.Path().parent_path(), parent.Path());
    EXPECT_EQ(a.Path().filename().string().rfind("work-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::create_directories(a.Path() / "sub");
    std::ofstream(a.Path() / "sub" / "file") << "left by the work";
    // Copied, because a no longer exists when the path is checked below.
    kept = a.Path();
  }
  EXPECT_FALSE(fs::exists(kept));
  // An empty parent shows that b's folder went as well.
  EXPECT_TRUE(fs::is_empty(parent.Path()));
}

TEST(PrivateFolder, AMissingParentRaisesAFileErrorNamingIt) {
  test::TempDir parent;
  try {
    PrivateFolder folder(parent.Path() / "missing", "work-");
    FAIL() << "no folder can be made there";
  } catch (const EFileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kx
