/*
 * Fills one Kerberos realm with the users and services the tests sign in with, and hands out the
 * same instance on every call.
 */
#include "tests/support/shared_kerberos_realm.h"

namespace kx::test {

// The keytab path is built from keys, so keys must stay declared before keytab.
SharedKerberosRealm::SharedKerberosRealm() : keytab(keys / "kxserver.keytab") {
  realm.AddUser(kRealmUser, kRealmUserPassword);
  realm.AddUser(kRealmSecondUser, kRealmSecondUserPassword);
  realm.AddUser(kRealmInstanceUser, kRealmUserPassword);
  realm.AddService(kRealmService, keytab);
  realm.Admin(std::string("addprinc -randkey ") + kRealmForeignService);
}

SharedKerberosRealm& TheKerberosRealm() {
  static SharedKerberosRealm shared;
  return shared;
}

}  // namespace kx::test
