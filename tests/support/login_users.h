#pragma once
// Users for log-in tests (header only): accounts with an own password, as the console creates
// them, added to a settings storage. Also used to seed the settings file of an end-to-end home.

#include <cstdint>
#include <string>

#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"

namespace kx::test {

// A user with an own password (SHA-256 hash, AuthMode 1) and the given server roles. The caller
// holds the storage's lock when the storage is shared.
inline TKVLUserObject& AddPasswordUser(TKVLServerSettingsStorage& storage, const std::string& name,
                                       const std::string& password, std::uint32_t roles = 0) {
  TKVLUserObject& user = storage.Users.Add();
  user.SetName(name);
  user.PassHash = PasswordHash(password);
  user.SetAuthMode(kAuthModeOwn);
  user.ServerRoles = roles;
  return user;
}

}  // namespace kx::test
