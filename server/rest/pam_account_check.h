#pragma once
// The Windows account check through PAM: pam_authenticate, then pam_acct_mgmt, on the service
// named by PamService. The stack must hold a module that can check other accounts while the
// server runs as its own account (pam_sss, pam_winbind); pam_unix cannot.
//
// Many PAM modules keep state of their own between calls, so the calls of every instance are
// serialised by one lock of the process. Safe for concurrent calls.

#include <memory>
#include <string>

#include "server/core/windows_account_check.h"

namespace kx {

struct KerberosOptions;

class PamAccountCheck final : public TkxNTLMAuthenticator {
public:
  explicit PamAccountCheck(std::shared_ptr<const KerberosOptions> options) : options_(std::move(options)) {}

  // False without starting PAM for an empty password or user, and for a text with a NUL
  // character. The account is the bare user name for an empty domain, else user@REALM with
  // the realm the domain maps to.
  bool checkWindowsAccount(std::string_view domain, std::string_view user, std::string_view password) noexcept override;

  // The account name handed to PAM.
  std::string AccountName(std::string_view domain, std::string_view user) const;

private:
  std::shared_ptr<const KerberosOptions> options_;
};

}  // namespace kx
