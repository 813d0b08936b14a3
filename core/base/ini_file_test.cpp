/*
 * Checks parsing, lookup and rewriting of ini text, mostly in memory, with one round trip through
 * a temporary folder.
 */
#include "core/base/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace kx {
namespace {

TEST(IniFileTest, ReadsCrlfFilesWithoutRegardToCase) {
  // Covers spaces around the equals sign, and a quoted value whose last backslash stays because
  // backslashes are not treated as escapes.
  const IniFile ini = IniFile::Parse("[Settings]\r\nPortNumber = 25017 \r\nStorageDir=\"D:\\Data\\\"\r\n");
  EXPECT_EQ(ini.Get("settings", "portnumber"), "25017");
  EXPECT_EQ(ini.Get("Settings", "StorageDir"), "D:\\Data\\");
  EXPECT_FALSE(ini.Get("Settings", "Missing").has_value());
  EXPECT_FALSE(ini.Get("Mirror", "PortNumber").has_value());
}

TEST(IniFileTest, FirstOfDuplicateKeysWins) {
  const IniFile ini = IniFile::Parse("[S]\nA=1\nA=2\n");
  EXPECT_EQ(ini.Get("S", "A"), "1");
}

TEST(IniFileTest, RewriteKeepsUnknownKeysCommentsAndOrder) {
  IniFile ini = IniFile::Parse("; admin note\r\n[Settings]\r\nCustom=x\r\nPortNumber=1\r\n\r\n[Other]\r\nK=v\r\n");
  // The three calls take different paths: replace a value in place, add a key to a section, and
  // add a section at the end with a blank line before it.
  ini.Set("SETTINGS", "PortNumber", "2");
  ini.Set("Settings", "New", "3");
  ini.Set("Mirror", "MirrorRole", "0");
  EXPECT_EQ(ini.Text(),
            "; admin note\n[Settings]\nCustom=x\nPortNumber=2\nNew=3\n\n[Other]\nK=v\n\n[Mirror]\nMirrorRole=0\n");
}

TEST(IniFileTest, MissingFileReadsEmptyAndSaveRoundTrips) {
  test::TempDir dir;
  IniFile ini = IniFile::Load(dir / "none.ini");
  // The nameless first section must not count as content, or Set would put a blank line before
  // [A].
  EXPECT_EQ(ini.Text(), "");
  ini.Set("A", "k", "v");
  ini.Save(dir / "a.ini");
  EXPECT_EQ(test::ReadFileBytes(dir / "a.ini"), "[A]\nk=v\n");
  EXPECT_EQ(IniFile::Load(dir / "a.ini").Get("a", "K"), "v");
}

}  // namespace
}  // namespace kx
