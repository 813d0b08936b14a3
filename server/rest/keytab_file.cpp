/*
 * Decides whether a keytab is usable and words the reason when it is not. The cheap look at the
 * file's type and mode comes first; the Kerberos library is started only once that has passed.
 */
#include "server/rest/keytab_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "server/rest/krb5_handles.h"

namespace kx {

std::string KeytabProblem(const std::string& path) {
  const std::string named = "The Kerberos keytab \"" + path + "\"";
  if (path.empty()) return "No Kerberos keytab is set (Keytab in section Kerberos of kxserver.ini).";
  struct stat info {};
  // stat follows symbolic links, so the type and mode judged are those of the target.
  if (::stat(path.c_str(), &info) != 0) return named + " cannot be read: " + std::strerror(errno) + ".";
  if (!S_ISREG(info.st_mode)) return named + " is not a file.";
  // Execute bits are not in the mask: 0610 passes, while 0640 fails on the group's read bit.
  if ((info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0) {
    return named + " may be read or written by users other than its owner; it is not used until only its owner "
                   "may (chmod 600).";
  }
  return {};
}

std::string KeytabKeyProblem(const std::string& path, const std::string& service, const std::string& default_realm) {
  if (std::string problem = KeytabProblem(path); !problem.empty()) return problem;
  const std::string named = "The Kerberos keytab \"" + path + "\"";
  try {
    Krb5Context krb5;
    krb5_context context = krb5.get();
    krb5_keytab opened = nullptr;
    if (krb5_kt_resolve(context, KeytabName(path).c_str(), &opened) != 0) return named + " cannot be opened.";
    const Krb5Keytab keytab(opened, Krb5KeytabClose{context});
    if (service.empty()) {
      return krb5_kt_have_content(context, keytab.get()) == 0 ? "" : named + " holds no keys.";
    }
    const std::string qualified = QualifiedPrincipal(service, default_realm);
    krb5_principal parsed = nullptr;
    if (krb5_parse_name(context, qualified.c_str(), &parsed) != 0) {
      return "The Kerberos ServiceName \"" + service + "\" is not a principal name.";
    }
    const Krb5Principal principal(parsed, Krb5PrincipalFree{context});
    krb5_keytab_entry entry{};
    // The two zeros accept any key version and any encryption type.
    if (krb5_kt_get_entry(context, keytab.get(), principal.get(), 0, 0, &entry) != 0) {
      return named + " holds no key of \"" + qualified + "\".";
    }
    // The entry itself is on the stack, but the library allocated what it points to.
    krb5_free_keytab_entry_contents(context, &entry);
    return {};
  } catch (const std::exception& e) {
    return named + " cannot be read: " + e.what();
  }
}

}  // namespace kx
