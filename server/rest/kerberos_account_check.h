#pragma once
// The Windows account check through Kerberos: the password gets initial credentials for
// user@REALM from the realm's KDC, and those credentials must then open a ticket for the
// server's own principal with a key of the service keytab. The second step is what makes the
// answer trustworthy: a forged KDC that answers for the user cannot also know the server's key.
//
// Safe for concurrent calls: each call has its own Kerberos context; the options never change.

#include <memory>

#include "server/core/windows_account_check.h"

namespace kx {

struct KerberosOptions;

class KerberosAccountCheck final : public TkxNTLMAuthenticator {
public:
  explicit KerberosAccountCheck(std::shared_ptr<const KerberosOptions> options) : options_(std::move(options)) {}

  // False without asking anyone for an empty password or user, and for a text with a NUL
  // character (the library would read it cut short). The domain names the realm
  // (RealmOfDomain); the user is the principal's single component, never parsed, so a name
  // with '/' or '@' cannot name another principal.
  bool checkWindowsAccount(std::string_view domain, std::string_view user, std::string_view password) noexcept override;

private:
  std::shared_ptr<const KerberosOptions> options_;
};

}  // namespace kx
