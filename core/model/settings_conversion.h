#pragma once
// The load-time conversion of the settings storage: data of older versions brought to the
// current one, the built-in administrator and backup accounts, keys for keyless databases, the
// old administrators group removed, expired devices dropped, the directory domain filled in.
// TKVLServerSettingsStorage::ConvertFromOld and InitializeSettings call these.

#include <functional>
#include <string>
#include <string_view>

#include "core/base/secure_string.h"

namespace kx {

class TKVLServerSettingsStorage;

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of a password (a user's PassHash).
std::string PasswordHash(const SecureString& password);

// True for the identifiers the load gives a meaning of their own: the built-in administrator's,
// the backup account's and the old administrators group's (letter case ignored). No group may
// take one of them, nor a user name one of them among its groups: membership of the old
// administrators group is what older data turns into the server administrator role.
bool IsReservedGroupID(std::string_view id);

// Older data (Version below the current one) comes to the current version. Only there does
// membership of the old administrators group become the server administrator role: in current
// data nothing may have made that membership, so it is dropped and grants nothing.
void ConvertSettingsFromOld(TKVLServerSettingsStorage& storage);
void InitializeServerSettings(TKVLServerSettingsStorage& storage, const std::function<std::string()>& domain_of_machine);

}  // namespace kx
