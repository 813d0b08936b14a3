/*
 * Checks a password in one pass through the Kerberos library, where any failing step answers
 * false. The domain becomes a realm, realm and user become a principal, the password fetches
 * credentials for it, and these are verified against the keytab. The handles are scoped objects,
 * so an early return releases what was acquired so far.
 */
#include "server/rest/kerberos_account_check.h"

#include "core/base/secure_string.h"
#include "server/core/base/server_options.h"
#include "server/rest/account_check_input.h"
#include "server/rest/kerberos_realms.h"
#include "server/rest/krb5_handles.h"

namespace kx {

bool KerberosAccountCheck::checkWindowsAccount(std::string_view domain, std::string_view user,
                                               std::string_view password) noexcept {
  if (!AccountCheckable(domain, user, password)) return false;
  try {
    const KerberosOptions& options = *options_;
    // Declared before the other handles and so destroyed after them; their deleters still need
    // this context.
    Krb5Context krb5;
    krb5_context context = krb5.get();
    // A ServiceName without a realm is parsed further down with this context, and this call
    // decides which realm it gets.
    if (!options.DefaultRealm.empty() && krb5_set_default_realm(context, options.DefaultRealm.c_str()) != 0) {
      return false;
    }
    const std::string realm = RealmOfDomain(options, domain);
    if (realm.empty()) return false;
    const std::string account(user);

    krb5_principal built = nullptr;
    // The realm is passed with its length, the components as a list that the final nullptr ends.
    if (krb5_build_principal(context, &built, static_cast<unsigned int>(realm.size()), realm.c_str(), account.c_str(),
                             nullptr) != 0) {
      return false;
    }
    const Krb5Principal client(built, Krb5PrincipalFree{context});

    krb5_get_init_creds_opt* allocated = nullptr;
    if (krb5_get_init_creds_opt_alloc(context, &allocated) != 0) return false;
    const Krb5InitCredsOptions init_options(allocated, Krb5InitCredsOptionsFree{context});
    krb5_get_init_creds_opt_set_forwardable(allocated, 0);
    krb5_get_init_creds_opt_set_proxiable(allocated, 0);
    // An expired password is a refused one; the server never changes it.
    krb5_get_init_creds_opt_set_change_password_prompt(allocated, 0);

    const SecureString secret(password);
    Krb5Creds creds(context);
    // No prompter is passed, so the library has no way to ask for further input.
    if (krb5_get_init_creds_password(context, creds.get(), client.get(), secret.c_str(), nullptr, nullptr, 0, nullptr,
                                     allocated) != 0) {
      return false;
    }
    // Set after success alone, because it makes the destructor free the contents.
    creds.SetFilled();

    krb5_keytab opened = nullptr;
    if (krb5_kt_resolve(context, KeytabName(options.Keytab).c_str(), &opened) != 0) return false;
    const Krb5Keytab keytab(opened, Krb5KeytabClose{context});
    // Left null for an empty ServiceName, which lets the library try the principals found in the
    // keytab.
    Krb5Principal server(nullptr, Krb5PrincipalFree{context});
    if (!options.ServiceName.empty()) {
      krb5_principal parsed = nullptr;
      if (krb5_parse_name(context, options.ServiceName.c_str(), &parsed) != 0) return false;
      server.reset(parsed);
    }
    krb5_verify_init_creds_opt verify_options;
    krb5_verify_init_creds_opt_init(&verify_options);
    // Without this a missing or unreadable keytab would skip the check and trust the KDC.
    krb5_verify_init_creds_opt_set_ap_req_nofail(&verify_options, 1);
    return krb5_verify_init_creds(context, creds.get(), server.get(), keytab.get(), nullptr, &verify_options) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace kx
