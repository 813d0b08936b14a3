#pragma once
// The connection of the Active Directory synchronisation: the directory server of the
// [Directory] section (or the settings storage's ADServer), TLS as UseSSLforLDAP says (ldaps, or
// StartTLS on the plain port), the server's own directory account with its password file.

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/base/secure_string.h"
#include "platform/directory/ldap_directory.h"

namespace kx {

struct ServerOptions;

// The password in the file: its first line. Raises kx::Exception when the file cannot be read,
// or when its group or others may read it (then it is not read at all).
SecureString ReadBindPasswordFile(const std::filesystem::path& file);

// The connection settings; ad_server stands in for an empty Server. Raises kx::Exception when
// no server or no account is configured, or the password file is refused.
LdapConnectionSettings ADConnectionSettings(const ServerOptions& options, std::string_view ad_server);

// Connects and binds. Raises.
std::unique_ptr<IDirectory> ConnectToDirectory(const ServerOptions& options, std::string_view ad_server);

}  // namespace kx
