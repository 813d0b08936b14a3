#pragma once
// The password checks that both back ends of the Windows account check must answer alike, for
// the tests of this folder.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/core/base/server_options.h"
#include "tests/support/pam_matrix_service.h"
#include "tests/support/shared_kerberos_realm.h"

namespace kx::account_check_test {

struct PasswordCase {
  const char* name;
  std::string domain, user, password;
  bool expected;
};

inline std::vector<PasswordCase> PasswordCases() {
  using namespace test;
  return {
      {"RightPassword", "", kRealmUser, kRealmUserPassword, true},
      {"RightPasswordOfTheSecondUser", "", kRealmSecondUser, kRealmSecondUserPassword, true},
      {"RightPasswordInAMappedDomain", "kx", kRealmUser, kRealmUserPassword, true},
      {"WrongPassword", "", kRealmUser, "Jdoe-Kerberos-2", false},
      {"AnotherUsersPassword", "", kRealmUser, kRealmSecondUserPassword, false},
      {"UnknownUser", "", "nobody", kRealmUserPassword, false},
      {"EmptyPassword", "", kRealmUser, "", false},
      {"DomainOfAnotherRealm", "OTHER", kRealmUser, kRealmUserPassword, false},
      {"NameThatWouldParseAsAnotherPrincipal", "", kRealmInstanceUser, kRealmUserPassword, false},
      {"PasswordCutShortByANul", "", kRealmUser, std::string(kRealmUserPassword) + std::string(1, '\0') + "x", false},
  };
}

// The [Kerberos] section of the tests: the shared realm's keytab and service, KX=KX.TEST.
inline std::shared_ptr<const KerberosOptions> RealmOptions() {
  auto options = std::make_shared<KerberosOptions>();
  options->Keytab = test::TheKerberosRealm().keytab.string();
  options->ServiceName = test::kRealmService;
  options->Realms = {{"KX", test::kRealmName}};
  return options;
}

inline const char kPamService[] = "kxserver-test";

// pam_matrix's accounts matching the realm's users; the mapped domain's user by its
// user@REALM name.
inline test::PamMatrixService RealmPamService() {
  using namespace test;
  const std::string service = kPamService;
  return PamMatrixService(service,
                          {std::string(kRealmUser) + ":" + kRealmUserPassword + ":" + service,
                           std::string(kRealmUser) + "@" + kRealmName + ":" + kRealmUserPassword + ":" + service,
                           std::string(kRealmSecondUser) + ":" + kRealmSecondUserPassword + ":" + service});
}

inline std::vector<test::PamCase> PamCases(const std::vector<PasswordCase>& cases) {
  std::vector<test::PamCase> pam;
  for (const auto& c : cases) pam.push_back({c.domain, c.user, c.password});
  return pam;
}

}  // namespace kx::account_check_test
