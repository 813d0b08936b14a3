/*
 * Checks the precedence of the home folder's sources, the separator conversions and the trailing
 * separator. The fixture clears KX_HOME before a test and puts the old value back after it, so the
 * tests neither depend on the caller's environment nor change it for later ones.
 */
#include "platform/home_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kx {
namespace {

namespace fs = std::filesystem;

class HomeFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (const char* old = std::getenv("KX_HOME")) saved_ = old;
    ::unsetenv("KX_HOME");
  }
  void TearDown() override {
    // An empty old value is restored as unset; ResolveHomeFolder treats the two alike.
    if (saved_.empty()) ::unsetenv("KX_HOME");
    else ::setenv("KX_HOME", saved_.c_str(), 1);
  }
  std::string saved_;
};

TEST_F(HomeFolderTest, CommandLineWinsOverEnvironmentWhichWinsOverExecutable) {
  ::setenv("KX_HOME", "/srv/env-home", 1);
  const char* with_option[] = {"kx_server", "--home", "/srv/kx/../kx2"};
  EXPECT_EQ(ResolveHomeFolder(3, with_option), fs::path("/srv/kx2/"));
  const char* with_equals[] = {"kx_server", "--home=/srv/a/"};
  EXPECT_EQ(ResolveHomeFolder(2, with_equals), fs::path("/srv/a/"));
  const char* without[] = {"kx_server"};
  EXPECT_EQ(ResolveHomeFolder(1, without), fs::path("/srv/env-home/"));
  ::unsetenv("KX_HOME");
  EXPECT_EQ(ResolveHomeFolder(1, without), ExecutableFolder());
}

TEST_F(HomeFolderTest, StoredNamesConvertOnlyTheSeparators) {
  EXPECT_EQ(StoredToNative("Data\\DB\\a b.dbp"), fs::path("Data/DB/a b.dbp"));
  EXPECT_EQ(NativeToStored(fs::path("Data/DB/")), "Data\\DB\\");
}

TEST_F(HomeFolderTest, TrailingSeparatorIsExactlyOne) {
  EXPECT_EQ(WithTrailingSeparator("/a/b"), fs::path("/a/b/"));
  EXPECT_EQ(WithTrailingSeparator("/a/b//"), fs::path("/a/b/"));
  // The root is the edge case: stripping its only slash would leave an empty text.
  EXPECT_EQ(WithTrailingSeparator("/"), fs::path("/"));
}

}  // namespace
}  // namespace kx
