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

void ConvertSettingsFromOld(TKVLServerSettingsStorage& storage);
void InitializeServerSettings(TKVLServerSettingsStorage& storage, const std::function<std::string()>& domain_of_machine);

}  // namespace kx
