/*
 * Runs PrepareServerStart on a temporary home folder and checks its result, the keys then in force
 * and the event-log entries. A test first writes deployment.ini with a chosen mode, or leaves it
 * out, and then makes the call with a log that keeps its entries in memory. The keys are read
 * through Deployment(), which is shared by the whole process, so state has to be reset between
 * tests and between the cases of a loop.
 */
#include "server/core/stores/server_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/base/deployment.h"
#include "core/storage/crypto/protected_string.h"
#include "platform/debug_log.h"
#include "platform/event_log.h"
#include "server/core/base/server_event_log.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

class ServerStartTest : public ::testing::Test {
protected:
  // The settings outlive the fixture object; without this reset the keys one test loaded would
  // still rule in the next.
  ~ServerStartTest() override { SetDeployment(DeploymentSettings{}); }

  // The mode is set after the write, because the umask could strip bits such as group write from a
  // mode given at creation.
  void Write(const std::string& text, unsigned mode) {
    test::WriteFileBytes(home_ / "deployment.ini", text);
    ::chmod((home_ / "deployment.ini").c_str(), mode);
  }

  test::TempDir home_;
  MemoryEventLog events_;
  DebugLog debug_;
  // Declared after the two logs it is built from, since members are constructed in declaration
  // order.
  ServerEventLog log_{events_, debug_};
};

TEST_F(ServerStartTest, WithoutTheFileTheBuiltInKeysRule) {
  EXPECT_TRUE(PrepareServerStart(home_.Path(), log_));
  EXPECT_EQ(Deployment().initial_transport_key, deployment::kInitialTransportKey);
  EXPECT_EQ(Deployment().string_key, deployment::kStringKey);
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(ServerStartTest, EveryKeyOfTheFileIsInForce) {
  // Made before the start, while the built-in key is still in force, so that it can be compared
  // with the configured key's results below.
  const std::string protected_builtin = ProtectString("secret");
  // Two hexadecimal digits make a byte: 32 times '1' is 16 bytes of 0x11, and 64 times '2' is 32
  // bytes of 0x22.
  Write("[Deployment]\nStringKey=" + std::string(32, '1') + "\nEmptyPasswordKey=" + std::string(64, '2') +
            "\nSettingsLegacyKey=" + std::string(32, '3') + "\nInitialTransportKey=" + std::string(64, '4') + "\n",
        0600);
  ASSERT_TRUE(PrepareServerStart(home_.Path(), log_));
  const auto filled = [](auto key, Byte value) {
    key.fill(value);
    return key;
  };
  EXPECT_EQ(Deployment().string_key, filled(TKey128{}, 0x11));
  EXPECT_EQ(Deployment().empty_password_key, filled(TKey256{}, 0x22));
  EXPECT_EQ(Deployment().settings_legacy_key, filled(TKey128{}, 0x33));
  EXPECT_EQ(Deployment().initial_transport_key, filled(TKey256{}, 0x44));
  // Protected strings now use the configured key: what the built-in key protected no longer
  // reads, and new values round-trip under the configured one.
  EXPECT_NE(UnprotectString(protected_builtin), "secret");
  EXPECT_NE(ProtectString("secret"), protected_builtin);
  EXPECT_EQ(UnprotectString(ProtectString("secret")), "secret");
  EXPECT_TRUE(events_.Entries().empty());
}

TEST_F(ServerStartTest, RefusedWhenOthersMayWriteWarnedWhenTheyMayRead) {
  const struct {
    unsigned mode;
    bool starts;
    std::uint16_t entry_type;
    const char* says;
  } cases[] = {
      {0620, false, EVENTLOG_ERROR_TYPE, "may be written by users other than its owner"},
      {0602, false, EVENTLOG_ERROR_TYPE, "may be written by users other than its owner"},
      {0640, true, EVENTLOG_WARNING_TYPE, "may be read by other users"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    events_.Clear();
    // Each case begins with the built-in keys, so the last check shows what this call alone
    // changed.
    SetDeployment(DeploymentSettings{});
    Write("[Deployment]\nInitialTransportKey=" + std::string(64, '4') + "\n", c.mode);
    EXPECT_EQ(PrepareServerStart(home_.Path(), log_), c.starts);
    ASSERT_EQ(events_.Entries().size(), 1u);
    EXPECT_EQ(events_.Entries()[0].type, c.entry_type);
    EXPECT_NE(events_.Entries()[0].message.find(c.says), std::string::npos) << events_.Entries()[0].message;
    // A refused file changes nothing.
    EXPECT_EQ(Deployment().initial_transport_key == deployment::kInitialTransportKey, !c.starts);
  }
}

TEST_F(ServerStartTest, AValueThatIsNotAKeyStopsTheStart) {
  // Four digits give only two bytes, where this key needs 64 digits.
  Write("[Deployment]\nInitialTransportKey=0011\n", 0600);
  EXPECT_FALSE(PrepareServerStart(home_.Path(), log_));
  ASSERT_EQ(events_.Entries().size(), 1u);
  EXPECT_NE(events_.Entries()[0].message.find("InitialTransportKey must be 64 hexadecimal digits"), std::string::npos);
}

}  // namespace
}  // namespace kx
