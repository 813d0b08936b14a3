/*
 * Runs the deployment.ini reader against real files in a temporary folder. Write replaces the file
 * and sets its mode, and Read parses it while collecting warnings, so a test can go through
 * several files in turn. Warnings add up over all reads of one test.
 */
#include "core/base/deployment_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/base/exceptions.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

class DeploymentFileTest : public ::testing::Test {
protected:
  void Write(const std::string& text, unsigned mode = 0600) {
    test::WriteFileBytes(dir_ / "deployment.ini", text);
    ::chmod((dir_ / "deployment.ini").c_str(), mode);
  }
  DeploymentSettings Read() {
    // The file need not exist; a test that has not called Write yet gets the defaults.
    return ReadDeploymentSettings(dir_ / "deployment.ini",
                                  [this](std::string_view text) { warnings_.emplace_back(text); });
  }

  test::TempDir dir_;
  std::vector<std::string> warnings_;
};

TEST_F(DeploymentFileTest, MissingFileGivesTheBuiltInKeys) {
  const DeploymentSettings s = Read();
  EXPECT_EQ(s.string_key, deployment::kStringKey);
  EXPECT_EQ(s.initial_transport_key, deployment::kInitialTransportKey);
}

TEST_F(DeploymentFileTest, HexValuesOverrideOnlyTheKeysGiven) {
  // Mixes upper-case and lower-case digits with CRLF line ends. The pairs 00 to 0f make byte i
  // equal to i, and 64 times 'f' makes 32 bytes of 0xFF.
  Write("[Deployment]\r\nStringKey=000102030405060708090A0B0C0D0E0f\r\n"
        "InitialTransportKey=" + std::string(64, 'f') + "\r\n");
  const DeploymentSettings s = Read();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.string_key[i], i);
  TKey256 all_ones;
  all_ones.fill(0xFF);
  EXPECT_EQ(s.initial_transport_key, all_ones);
  EXPECT_EQ(s.empty_password_key, deployment::kEmptyPasswordKey);
  EXPECT_EQ(s.settings_legacy_key, deployment::kSettingsLegacyKey);
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(DeploymentFileTest, MalformedValuesAndUnsafeModesAreRefused) {
  // Four digits where a 16-byte key needs 32.
  Write("[Deployment]\nStringKey=0011\n");
  EXPECT_THROW(Read(), EKXException);
  // The length is right here, so only the digit check can refuse the final x.
  Write("[Deployment]\nStringKey=" + std::string(31, '0') + "x\n");
  EXPECT_THROW(Read(), EKXException);
  Write("[Deployment]\nStringKey=" + std::string(32, '0') + "\n", 0620);
  EXPECT_THROW(Read(), EKXException);
  Write("[Deployment]\nStringKey=" + std::string(32, '0') + "\n", 0644);
  EXPECT_EQ(Read().string_key, TKey128{});
  // Just the 0644 file warns: the first two have mode 0600, and the 0620 file is refused before
  // the check for readers.
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_NE(warnings_[0].find("0600"), std::string::npos);
}

TEST_F(DeploymentFileTest, TheInitialAdministratorPasswordIsTextAndMustNotBeEmpty) {
  EXPECT_EQ(Read().initial_admin_password, "zodid") << "the built-in default";
  // The value contains a space and an equals sign; the line is split at its first equals sign, so
  // both survive.
  Write("[Deployment]\nInitialAdminPassword=Ch4nge me=now\n");
  EXPECT_EQ(Read().initial_admin_password, "Ch4nge me=now");
  // A name with nothing after the equals sign counts as present, so it is an error and not a
  // fallback to the default.
  Write("[Deployment]\nInitialAdminPassword=\n");
  EXPECT_THROW(Read(), EKXException);
}

TEST_F(DeploymentFileTest, LoadSetsTheProcessSettings) {
  Write("[Deployment]\nSettingsLegacyKey=" + std::string(32, '1') + "\n");
  LoadDeploymentSettings(dir_.Path());
  TKey128 expected;
  // Each digit pair "11" is one byte, 0x11.
  expected.fill(0x11);
  EXPECT_EQ(Deployment().settings_legacy_key, expected);
  // The settings are shared by the whole process, so the defaults are put back for tests that run
  // later.
  SetDeployment(DeploymentSettings{});
}

}  // namespace
}  // namespace kx
