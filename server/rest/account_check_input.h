#pragma once
// What both Windows account checks (Kerberos, PAM) refuse before asking anyone.

#include <string_view>

namespace kx {

// False for an empty password or user, and for a text with a NUL character: the libraries
// would read it cut short.
inline bool AccountCheckable(std::string_view domain, std::string_view user, std::string_view password) {
  const auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  return !password.empty() && !user.empty() && !has_nul(password) && !has_nul(user) && !has_nul(domain);
}

}  // namespace kx
