/*
 * Brings loaded server settings to the current version and restores the accounts the server relies
 * on. ConvertSettingsFromOld works through users, groups and permissions, with the version steps
 * last. InitializeServerSettings runs it first, then repairs the administrator and copies that
 * account's key and hash to the storage, to keyless databases and to the backup account. Both work
 * directly on the storage and expect to run at each load, so a repeated run must do no harm.
 */
#include "core/model/settings_conversion.h"

#include <openssl/evp.h>

#include <array>

#include "core/base/deployment.h"
#include "core/base/exceptions.h"
#include "core/base/number_text.h"
#include "core/base/text_case.h"
#include "core/base/wipe.h"
#include "core/model/model_utils.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/key_derivation.h"
#include "core/storage/document/access_rights.h"

namespace kx {
namespace {

constexpr std::int32_t kPBKDF2DefaultIterations = 4096;
constexpr std::uint32_t kAccessGranted = 0x2000;
constexpr std::uint32_t kInfoClassCertificate = 0x800;

// Depends on the password alone, so equal passwords give equal keys; the tests repeat this call
// with the same arguments and compare.
TKey256 PasswordKey(const SecureString& password) {
  return DeriveFileKey(password, nullptr, kdfLMD, {}, kPBKDF2DefaultIterations);
}

// Lines name=value whose value has bit 0x2 gain 0x4 (modify now implies insert).
void WidenItemRights(TStrings& lines) {
  for (auto& line : lines.Lines) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A value that is not a number counts as 0 and its line stays as it is, like "E2=x". "E1=2"
    // becomes "E1=6", and "E1=6" would stay the same if widened again.
    const auto value = TextToInt(std::string_view(line).substr(eq + 1)).value_or(0);
    if ((value & 0x2) == 0) continue;
    line = line.substr(0, eq + 1) + IntToText(value | 0x4);
  }
}

}  // namespace

std::string PasswordHash(const SecureString& password) {
  std::array<Byte, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw Exception("SHA-256 failed");
  }
  std::string hex = OctetStringToHex(digest);
  SecureZero(digest.data(), digest.size());
  return hex;
}

bool IsReservedGroupID(std::string_view id) {
  return SameIdentifier(id, kOldAdminGroupID) || SameIdentifier(id, kAdminUserID) || SameIdentifier(id, kBackupUserID);
}

// Takes no lock itself; both callers in this file hold the storage's monitor around it.
void ConvertSettingsFromOld(TKVLServerSettingsStorage& storage) {
  // Taken before the version steps below raise it.
  const bool older_data = storage.Version < kCurrentSettingsVersion;
  for (auto& user : storage.Users) {
    // An existing hash wins over the old protected password. Hash and key are set together from
    // the same plaintext, so they cannot disagree.
    if (user.PassHash.empty() && !user.ProtectedPassword.empty()) {
      const SecureString password = user.Password();
      user.PassHash = PasswordHash(password);
      user.SetKey(PasswordKey(password));
    }
    if (user.CanAccessPanel) user.ServerRoles |= kRoleDBAdmin;
    // Remove has to stand first: it drops the membership whatever the version, and only then does
    // older_data decide on the role. With the operands swapped, current data would keep the
    // membership.
    if (user.MemberOfGroups.Remove(kOldAdminGroupID) && older_data) user.ServerRoles |= kRoleServerAdmin;
    // Mode 0 means not chosen yet, so WinAuth decides only once and a later choice is kept.
    if (user.AuthMode() == 0) user.SetAuthMode(user.WinAuth ? kAuthModeDirectory : kAuthModeOwn);
  }
  for (auto& group : storage.Groups) {
    if (group.AuthMode() == 0) group.SetAuthMode(group.AdsSync ? kAuthModeDirectory : kAuthModeOwn);
  }
  // Runs at every load: the default policy's set and cleared switches are written into the
  // stored permissions.
  const TKVLPolicyObject& policy = storage.DefaultPolicy();
  for (auto& file : storage.FileObjects) {
    for (auto& rights : file.AccessUsers) rights.Attr = policy.ModifyAttr(rights.Attr);
  }
  // Data below 14 passes through both steps, for example 13 to 15 to 16. The read bit is tested
  // after the policy was applied above, so a permission whose read right the policy cleared does
  // not gain 0x2000.
  if (storage.Version < 14) {
    storage.Version = 15;
    for (auto& file : storage.FileObjects) {
      for (auto& rights : file.AccessUsers) {
        if ((rights.Attr & 0x1) != 0) rights.Attr |= kAccessGranted;
        WidenItemRights(rights.ItemAllowRights);
        WidenItemRights(rights.ItemDenyRights);
      }
    }
  }
  if (storage.Version < kCurrentSettingsVersion) {
    storage.Version = kCurrentSettingsVersion;
    auto& default_policy = storage.DefaultPolicy();
    // Runs only on the way to the current version, so a later decision to switch this entry kind
    // off lasts. A mask of 0x7 becomes 0x807.
    default_policy.SetInfoClasses(default_policy.InfoClasses() | kInfoClassCertificate);
  }
}

void InitializeServerSettings(TKVLServerSettingsStorage& storage, const std::function<std::string()>& domain_of_machine) {
  MonitorGuard guard(storage.Monitor());
  // Comes before the administrator is read below, because it may fill that account's hash and key
  // from an old password.
  ConvertSettingsFromOld(storage);

  if (!storage.GetAdminPassword().empty()) {
    storage.Report("The administrator password of older settings was not converted; set the \"admin\" password again");
  }

  // The initial password applies only when the account is missing; an existing administrator keeps
  // its key and hash.
  TKVLUserObject* admin = storage.Users.FindByID(kAdminUserID);
  if (admin == nullptr) {
    admin = &storage.Users.Add();
    admin->SetID(std::string(kAdminUserID));
    admin->SetName("admin");
    const SecureString& password = Deployment().initial_admin_password;
    admin->SetKey(PasswordKey(password));
    admin->PassHash = PasswordHash(password);
    admin->FullName.clear();
    admin->SetAuthMode(kAuthModeOwn);
  }
  // The built-in administrator always comes back enabled with its own credentials.
  admin->SetDisabled(false);
  admin->WinAuth = false;
  admin->SetAuthMode(kAuthModeOwn);
  admin->ServerRoles |= kRoleSuperAdmin;

  storage.AdminKey = admin->Key();
  storage.AdminHash = admin->PassHash;

  for (auto& file : storage.FileObjects) {
    // Databases with a key of their own are left alone, as replacing it would lose the key they
    // had.
    if (!file.HasKey()) file.SetKey(admin->Key());
  }

  // Rewritten at each load, so the backup account follows a changed administrator password from
  // the next load on.
  TKVLUserObject& backup = storage.BackupClient();
  backup.SetName("BackupService");
  backup.SetID(std::string(kBackupUserID));
  backup.SetKey(admin->Key());
  backup.PassHash = admin->PassHash;
  backup.SetDisabled(false);

  if (TKVLGroupObject* old_group = storage.Groups.FindByID(kOldAdminGroupID)) storage.Groups.Remove(old_group);

  storage.DeleteOldTokens();

  // A configured domain is not overwritten. A failed lookup leaves the field empty and does not
  // stop the start, so the next load tries again.
  if (storage.ADServer.empty() && domain_of_machine) {
    try {
      storage.ADServer = domain_of_machine();
    } catch (...) {
      storage.ADServer.clear();
    }
  }
}

void TKVLServerSettingsStorage::ConvertFromOld() {
  MonitorGuard guard(monitor_);
  ConvertSettingsFromOld(*this);
}

// Locks nothing here, since InitializeServerSettings takes the monitor itself, unlike the function
// behind ConvertFromOld.
void TKVLServerSettingsStorage::InitializeSettings(const std::function<std::string()>& domain_of_machine) {
  InitializeServerSettings(*this, domain_of_machine);
}

}  // namespace kx
