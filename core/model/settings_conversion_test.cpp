/*
 * Runs the whole load-time initialisation on storages built in memory and checks what it leaves
 * behind. A typical test sets a version and some old-style data, calls InitializeSettings once and
 * reads the same objects again through references taken earlier. The default policy is applied to
 * permissions on each run, so tests about other rights changes neutralise it first. The last part
 * covers old passwords, including an initialisation that fails halfway.
 */
#include "core/model/settings_conversion.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "core/base/deployment.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/access_rights.h"
#include "tests/support/stream_doubles.h"

namespace kx {
namespace {

// A default policy that leaves every rights bit alone, so that a test sees only the conversion.
void NeutralPolicy(TKVLServerSettingsStorage& s) {
  // Fields with right 0 keep their initial values, as they cannot change a permission.
  for (const auto& info : PolicyFieldTable()) {
    if (info.right != 0) s.DefaultPolicy().SetField(info.field, Variant::Null());
  }
}

TEST(SettingsConversionTest, FreshInstallationHasTheBuiltInAccounts) {
  TKVLServerSettingsStorage s;
  s.InitializeSettings();
  // The count stays at 1 because the backup account is held apart from the Users collection.
  ASSERT_EQ(s.Users.Count(), 1u);
  const TKVLUserObject& admin = s.Users.Items(0);
  EXPECT_EQ(admin.ID(), kAdminUserID);
  EXPECT_EQ(admin.Name(), "admin");
  EXPECT_EQ(admin.ServerRoles & kRoleSuperAdmin, kRoleSuperAdmin);
  EXPECT_FALSE(admin.Disabled());
  EXPECT_EQ(admin.AuthMode(), kAuthModeOwn);
  EXPECT_EQ(admin.PassHash, PasswordHash(Deployment().initial_admin_password));
  EXPECT_EQ(admin.Key(), DeriveFileKey(Deployment().initial_admin_password, nullptr, kdfLMD, {}, 4096));
  EXPECT_EQ(s.Version, 16);
  // The version step adds 0x800 to the mask, but a new policy already has that bit, so 0x7FFFFFFF
  // is unchanged.
  EXPECT_EQ(s.DefaultPolicy().InfoClasses(), 0x7FFFFFFFu);
  EXPECT_EQ(s.AdminKey, admin.Key());
  EXPECT_EQ(s.AdminHash, admin.PassHash);
  EXPECT_EQ(s.BackupClient().Name(), "BackupService");
  EXPECT_EQ(s.BackupClient().ID(), kBackupUserID);
  EXPECT_EQ(s.BackupClient().Key(), admin.Key());
  EXPECT_EQ(s.BackupClient().PassHash, admin.PassHash);
}

TEST(SettingsConversionTest, PasswordHashIsLowerCaseSha256) {
  // The expected text is the well-known SHA-256 test value for "abc", so this check does not
  // depend on the code it tests.
  EXPECT_EQ(PasswordHash("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");
}

TEST(SettingsConversionTest, OldRightsGainTheGrantedBitAndModifyImpliesInsert) {
  struct Case {
    std::int32_t version;
    std::uint32_t attr;
    std::uint32_t expected_attr;
    std::string expected_line;
  };
  // At version 13, 0x1 gains 0x2000 and becomes 0x2001, while 0x0 has no read bit and stays 0. The
  // item line is widened in both rows, as it does not depend on Attr. Version 15 is past that
  // step, so neither value changes.
  const Case cases[] = {
      {13, 0x1, 0x2001, "E1=6"},
      {13, 0x0, 0x0, "E1=6"},
      {15, 0x1, 0x1, "E1=2"},
  };
  for (const auto& c : cases) {
    TKVLServerSettingsStorage s;
    // Without this, the initial policy would add 0x10FF0 to each Attr and hide the effect of the
    // conversion.
    NeutralPolicy(s);
    s.Version = c.version;
    auto& rights = s.FileObjects.Add().AccessUsers.Add();
    rights.Attr = c.attr;
    rights.ItemAllowRights.Add("E1=2");
    // The value is not a number, so the line must come through untouched instead of being
    // rewritten as a number.
    rights.ItemDenyRights.Add("E2=x");
    s.InitializeSettings();
    EXPECT_EQ(rights.Attr, c.expected_attr) << c.version;
    EXPECT_EQ(rights.ItemAllowRights.Lines.at(0), c.expected_line) << c.version;
    EXPECT_EQ(rights.ItemDenyRights.Lines.at(0), "E2=x") << c.version;
    EXPECT_EQ(s.Version, 16);
  }
}

TEST(SettingsConversionTest, DefaultPolicyIsWrittenIntoPermissionsAtEveryLoad) {
  TKVLServerSettingsStorage s;
  // Already the current version, so no version step runs and the changed bits can come only from
  // the policy.
  s.Version = 16;
  NeutralPolicy(s);
  s.DefaultPolicy().SetField(pfAllowDelete, Variant(false));
  auto& rights = s.FileObjects.Add().AccessUsers.Add();
  rights.Attr = 0x200F;
  s.InitializeSettings();
  // AllowDelete False clears 0x8: 0x200F becomes 0x2007. The other switches are Null and leave
  // their bits.
  EXPECT_EQ(rights.Attr, 0x2007u);

  // The initial policy sets its switched-on rights.
  TKVLServerSettingsStorage fresh;
  fresh.Version = 16;
  auto& granted = fresh.FileObjects.Add().AccessUsers.Add();
  granted.Attr = 0x2001;
  fresh.InitializeSettings();
  // 0x2001 | 0x10FF0 = 0x12FF1, the same sum as in the policy's own table.
  EXPECT_EQ(granted.Attr, 0x12FF1u);
}

TEST(SettingsConversionTest, OldAdministratorsGroupBecomesARole) {
  // No version is set here, and a new storage counts as older data, so the membership turns into
  // the role.
  TKVLServerSettingsStorage s;
  auto& group = s.Groups.Add();
  group.SetID(std::string(kOldAdminGroupID));
  auto& user = s.Users.Add();
  user.MemberOfGroups.Add("8085b0a7-c56d-46f9-83d7-b2ef5ea6f11a");
  user.MemberOfGroups.Add("G2");
  // Leads to kRoleDBAdmin by a separate rule that does not look at the version; the expected roles
  // therefore combine two sources.
  user.CanAccessPanel = true;
  user.WinAuth = true;
  s.InitializeSettings();
  EXPECT_EQ(user.ServerRoles, kRoleServerAdmin | kRoleDBAdmin);
  EXPECT_FALSE(user.MemberOfGroups.Contains(kOldAdminGroupID));
  EXPECT_TRUE(user.MemberOfGroups.Contains("G2"));
  // The user's mode was never set, so WinAuth chooses the directory mode.
  EXPECT_EQ(user.AuthMode(), kAuthModeDirectory);
  EXPECT_EQ(s.Groups.FindByID(kOldAdminGroupID), nullptr);
}

// Data of the current version cannot hold the old group's membership honestly: every build that
// writes this version drops it at the load before its first save. There it grants nothing.
TEST(SettingsConversionTest, OldAdministratorsGroupGrantsTheRoleOnlyInOlderData) {
  struct Case {
    std::int32_t version;
    std::uint32_t roles;
  };
  // Version 15 stands next to 13 because it skips the rights step yet still counts as older. In
  // the third case only the role the user already had remains.
  for (const Case c : {Case{13, kRoleServerAdmin | kRoleUserAdmin}, Case{15, kRoleServerAdmin | kRoleUserAdmin},
                       Case{kCurrentSettingsVersion, kRoleUserAdmin}}) {
    TKVLServerSettingsStorage s;
    s.Version = c.version;
    s.Groups.Add().SetID(std::string(kOldAdminGroupID));
    auto& user = s.Users.Add();
    user.ServerRoles = kRoleUserAdmin;
    user.MemberOfGroups.Add(kOldAdminGroupID);
    s.InitializeSettings();
    EXPECT_EQ(user.ServerRoles, c.roles) << c.version;
    // The membership and the group disappear in each case; only the role depends on the version.
    EXPECT_FALSE(user.MemberOfGroups.Contains(kOldAdminGroupID)) << c.version;
    EXPECT_EQ(s.Groups.FindByID(kOldAdminGroupID), nullptr) << c.version;
  }
}

TEST(SettingsConversionTest, AdministratorComesBackEnabledWithOwnCredentials) {
  TKVLServerSettingsStorage s;
  auto& admin = s.Users.Add();
  admin.SetID(std::string(kAdminUserID));
  admin.SetName("admin");
  admin.SetDisabled(true);
  admin.WinAuth = true;
  admin.SetAuthMode(kAuthModeDirectory);
  // Not a real hash, just a marker: if the initial password were applied to an existing
  // administrator, this text would be replaced.
  admin.PassHash = "keep";
  s.InitializeSettings();
  EXPECT_EQ(s.Users.Count(), 1u);
  EXPECT_FALSE(admin.Disabled());
  EXPECT_FALSE(admin.WinAuth);
  EXPECT_EQ(admin.AuthMode(), kAuthModeOwn);
  EXPECT_EQ(admin.PassHash, "keep");
  // The role was not given above, so it must come from the initialisation itself.
  EXPECT_TRUE(admin.IsSuperAdmin());
}

TEST(SettingsConversionTest, KeylessDatabaseGetsTheAdministratorsKey) {
  TKVLServerSettingsStorage s;
  auto& keyless = s.FileObjects.Add();
  auto& keyed = s.FileObjects.Add();
  // A recognisable key that differs from the administrator's, so an overwrite would be seen.
  TKey256 own{};
  own.fill(7);
  keyed.SetKey(own);
  s.InitializeSettings();
  EXPECT_EQ(keyless.Key(), s.AdminKey);
  EXPECT_EQ(keyed.Key(), own);
}

TEST(SettingsConversionTest, OldPasswordsAreHashedAndOldAdminPasswordIsReported) {
  TKVLServerSettingsStorage s;
  std::vector<std::string> reports;
  s.SetReport([&](const std::string& m) { reports.push_back(m); });
  // An old administrator password is not converted, only reported, which accounts for the single
  // message expected below. The user's password is converted without a report.
  s.SetAdminPassword("old");
  auto& user = s.Users.Add();
  user.SetPassword("secret");
  s.InitializeSettings([] { return std::string("corp.example"); });
  EXPECT_EQ(user.PassHash, PasswordHash("secret"));
  EXPECT_EQ(user.Key(), DeriveFileKey("secret", nullptr, kdfLMD, {}, 4096));
  EXPECT_EQ(user.AuthMode(), kAuthModeOwn);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(s.ADServer, "corp.example");

  TKVLServerSettingsStorage failing;
  // The lookup's exception must not leave InitializeSettings; the domain just stays empty.
  failing.InitializeSettings([]() -> std::string { throw std::runtime_error("no domain"); });
  EXPECT_EQ(failing.ADServer, "");
}

// The plaintext of an old password comes only as a SecureString, so that no path through the
// conversion, also not one an exception takes, leaves it behind.
static_assert(std::is_same_v<decltype(std::declval<const TKVLUserObject&>().Password()), SecureString>);
static_assert(std::is_same_v<decltype(std::declval<const TKVLServerSettingsStorage&>().GetAdminPassword()),
                             SecureString>);

// The report of the old administrator password goes to a log whose stream fails after so many
// bytes: the failure ends the initialisation, after the users' passwords were converted, and
// the old administrator password is still held only protected.
TEST(SettingsConversionTest, FailureWhileReportingKeepsPasswordsOutOfTheClear) {
  // With 0 the log refuses the first byte, with 10 it fails partway through the message, which is
  // longer than that.
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{10}}) {
    TKVLServerSettingsStorage s;
    MemoryStream log_file;
    test::FailingStream log(log_file, {.write = limit});
    s.SetReport([&log](const std::string& message) { log.WriteBuffer(message.data(), message.size()); });
    s.SetAdminPassword("old-admin");
    auto& user = s.Users.Add();
    user.SetPassword("secret");

    // Unlike a failing domain lookup, a failing report is not caught, so the stream's own
    // exception reaches the caller.
    EXPECT_THROW(s.InitializeSettings(), EWriteError) << limit;
    EXPECT_EQ(log.failures, 1) << limit;
    // Users are converted before the report is made, so hash and key are complete although the
    // initialisation stopped.
    EXPECT_EQ(user.PassHash, PasswordHash("secret")) << limit;
    EXPECT_EQ(user.Key(), DeriveFileKey("secret", nullptr, kdfLMD, {}, 4096)) << limit;
    // The field itself must not contain the plaintext, while GetAdminPassword can still recover
    // it, so the failure has not lost the old password.
    EXPECT_EQ(s.AdminPassword.find("old-admin"), std::string::npos) << limit;
    EXPECT_EQ(s.GetAdminPassword(), "old-admin") << limit;
  }
}

}  // namespace
}  // namespace kx
