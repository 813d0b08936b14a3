#pragma once
// Which Kerberos realm a Windows domain stands for. The directory paths and log-in names of
// users carry Windows domains ("CORP", "corp.example.com"); Kerberos knows realms. The
// [Kerberos] section maps one to the other.

#include <string>
#include <string_view>

namespace kx {

struct KerberosOptions;

// The realm of a domain: its entry in Realms (letter case of the domain ignored), else the
// domain in upper case. An empty domain is DefaultRealm, else the default realm of krb5.conf;
// empty when neither names one. Blanks around the domain are ignored.
std::string RealmOfDomain(const KerberosOptions& options, std::string_view domain);

}  // namespace kx
