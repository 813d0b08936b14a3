/*
 * The trimmed domain is put in upper case once, and that form serves both as the key into Realms
 * and, without a matching entry, as the realm itself.
 */
#include "server/rest/kerberos_realms.h"

#include "core/base/text_case.h"
#include "server/core/base/server_options.h"
#include "server/rest/krb5_handles.h"

namespace kx {

std::string RealmOfDomain(const KerberosOptions& options, std::string_view domain) {
  const std::string key = AsciiUpper(TrimBlanksView(domain));
  if (key.empty()) {
    if (!options.DefaultRealm.empty()) return options.DefaultRealm;
    return Krb5Context().DefaultRealm();
  }
  if (const auto it = options.Realms.find(key); it != options.Realms.end()) return it->second;
  return key;
}

}  // namespace kx
