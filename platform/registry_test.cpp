/*
 * Exercises the registry layer on a hive file in a temporary folder, first through its own calls
 * and then by comparing the raw bytes.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(RegistryTest, KeysAreSectionsAndValuesSurviveOtherWrites) {
  test::TempDir dir;
  const Registry hive(dir / "hive.ini");
  EXPECT_FALSE(hive.KeyExists(kServerRegistryKey));
  EXPECT_FALSE(hive.ReadString(kServerRegistryKey, "ActiveLanguage").has_value());
  hive.WriteString(kServerRegistryKey, "ActiveLanguage", "2");
  hive.WriteString("\\Software\\Other", "X", "y");
  EXPECT_TRUE(hive.KeyExists("Software\\Morwick\\Kelvane Server 16"));
  // Lookups ignore case in both the key and the value name, while the file keeps the spelling that
  // was written.
  EXPECT_EQ(hive.ReadString("\\software\\morwick\\kelvane server 16", "activelanguage"), "2");
  EXPECT_EQ(test::ReadFileBytes(dir / "hive.ini"),
            "[Software\\Morwick\\Kelvane Server 16]\nActiveLanguage=2\n\n[Software\\Other]\nX=y\n");
}

}  // namespace
}  // namespace kx
