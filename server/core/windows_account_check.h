#pragma once
// The Windows account check (TkxNTLMAuthenticator): whether a domain account accepts a
// password. On Linux the implementation asks Kerberos or PAM; the core only sees this interface.

#include <string_view>

namespace kx {

class TkxNTLMAuthenticator {
public:
  virtual ~TkxNTLMAuthenticator() = default;

  // True when the account AUser of ADomain (empty: the default domain) accepts APassword.
  // Never raises: every failure answers False.
  virtual bool checkWindowsAccount(std::string_view domain, std::string_view user,
                                   std::string_view password) noexcept = 0;
};

}  // namespace kx
