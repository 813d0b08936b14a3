#pragma once
// Users for log-in tests (header only): accounts with an own password, as the console creates
// them, added to a settings storage; the settings file of an end-to-end home seeded with them;
// and the XML of a new user as the console sends it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/base/xml_node.h"
#include "core/model/settings_conversion.h"
#include "core/model/settings_storage.h"
#include "core/storage/crypto/protected_string.h"

namespace kx::test {

// A user with an own password (SHA-256 hash, AuthMode 1) and the given server roles. The caller
// holds the storage's lock when the storage is shared.
inline TKVLUserObject& AddPasswordUser(TKVLServerSettingsStorage& storage, const std::string& name,
                                       const SecureString& password, std::uint32_t roles = 0) {
  TKVLUserObject& user = storage.Users.Add();
  user.SetName(name);
  user.PassHash = PasswordHash(password);
  user.SetAuthMode(kAuthModeOwn);
  user.ServerRoles = roles;
  return user;
}

// home/Data/kvl_srv.cfg as a server makes it at its first start (the built-in accounts, the
// initial administrator password), changed by edit.
inline void SeedSettingsFile(const std::filesystem::path& home,
                             const std::function<void(TKVLServerSettingsStorage&)>& edit) {
  TKVLServerSettingsStorage storage;
  storage.InitializeSettings();
  {
    MonitorGuard guard(storage.Monitor());
    if (edit) edit(storage);
  }
  storage.SaveToFile(home / "Data" / "kvl_srv.cfg");
}

// One user with an own password per server role, the password "<name>-secret": ulla the user
// administrator, dana the database administrator, lars the log reader, wendy a server
// administrator beside the built-in one.
inline void AddOneUserPerRole(TKVLServerSettingsStorage& storage) {
  AddPasswordUser(storage, "ulla", SecureString("ulla-secret"), kRoleUserAdmin);
  AddPasswordUser(storage, "dana", SecureString("dana-secret"), kRoleDBAdmin);
  AddPasswordUser(storage, "lars", SecureString("lars-secret"), kRoleLogReader);
  AddPasswordUser(storage, "wendy", SecureString("wendy-secret"), kRoleServerAdmin);
}

// A new user's XML as the console sends it (the add-user request's Data): own credentials and
// the password.
inline std::string NewUserXml(const std::string& password, const std::string& full_name = "Carol Jones") {
  XmlDocument document;
  XmlNode node = document.CreateDocumentElement("Client");
  node.SetAttribute("FullName", full_name);
  node.SetAttributeInt("AuthMode", kAuthModeOwn);
  node.SetAttribute("PassHash", PasswordHash(SecureString(password)));
  node.SetAttribute("Password", ProtectString(password));
  return node.Xml();
}

}  // namespace kx::test
