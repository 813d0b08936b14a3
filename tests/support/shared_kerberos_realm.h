#pragma once
// The realm that the tests of one test program share: made on first use, stopped when the
// program ends. It holds the users below and two services, kxserver/localhost with its keys in
// a keytab (mode 0600) and other/localhost, which the keytab does not hold.

#include <filesystem>
#include <string>

#include "tests/support/kerberos_realm.h"

namespace kx::test {

inline constexpr char kRealmName[] = "KX.TEST";
inline constexpr char kRealmUser[] = "jdoe";
inline constexpr char kRealmUserPassword[] = "Jdoe-Kerberos-1";
inline constexpr char kRealmSecondUser[] = "asmith";
inline constexpr char kRealmSecondUserPassword[] = "Asmith-Kerberos-2";
// A principal of two components with jdoe's password: a user name "jdoe/admin" must never
// reach it.
inline constexpr char kRealmInstanceUser[] = "jdoe/admin";
inline constexpr char kRealmService[] = "kxserver/localhost";
inline constexpr char kRealmForeignService[] = "other/localhost";

struct SharedKerberosRealm {
  SharedKerberosRealm();

  KerberosRealm realm{kRealmName};
  TempDir keys;
  std::filesystem::path keytab;  // kRealmService's keys
};

// Make it before the test starts any thread of its own.
SharedKerberosRealm& TheKerberosRealm();

}  // namespace kx::test
