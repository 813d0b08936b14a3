#pragma once
// For tests (header only): the settings storage of a server's stores, read and changed as a request
// does it: under the stores' read lock and the storage's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/model/settings_storage.h"
#include "server/core/stores/stores.h"
#include "tests/support/login_users.h"

namespace kx::test {

// Runs use on the settings storage under both locks and returns what it returns.
template <class Use>
auto WithStoredSettings(ServerStores& stores, Use&& use) {
  StoresReadLock hold(stores);
  TKVLServerSettingsStorage& storage = stores.ServerSettingsStorage();
  MonitorGuard guard(storage.Monitor());
  return std::forward<Use>(use)(storage);
}

// Adds a user with an own password and the given server roles; edit changes it further under the
// storage's lock.
inline std::shared_ptr<TKVLUserObject> AddStoredUser(ServerStores& stores, const std::string& name,
                                                     const SecureString& password, std::uint32_t roles = 0,
                                                     const std::function<void(TKVLUserObject&)>& edit = {}) {
  return WithStoredSettings(stores, [&](TKVLServerSettingsStorage& storage) {
    TKVLUserObject& user = AddPasswordUser(storage, name, password, roles);
    if (edit) edit(user);
    return storage.Users.SharedOf(&user);
  });
}

}  // namespace kx::test
