// The Windows account check: one table of passwords over both back ends, Kerberos against the
// test realm's KDC and PAM through pam_matrix.

#include <gtest/gtest.h>

#include "server/rest/account_check_cases_test.h"
#include "server/rest/kerberos_account_check.h"
#include "server/rest/pam_account_check.h"
#include "tests/support/build_paths.h"

namespace kx {
namespace {

using namespace account_check_test;

class AccountCheckTest : public testing::Test {
protected:
  static void SetUpTestSuite() { test::TheKerberosRealm(); }
};

TEST_F(AccountCheckTest, KerberosBackEnd) {
  KerberosAccountCheck check(RealmOptions());
  for (const auto& c : PasswordCases()) {
    EXPECT_EQ(check.checkWindowsAccount(c.domain, c.user, c.password), c.expected) << c.name;
  }
}

TEST_F(AccountCheckTest, PamBackEnd) {
  const auto cases = PasswordCases();
  // The NUL case cannot travel on the child's input lines.
  std::vector<PasswordCase> lines;
  for (const auto& c : cases) {
    if (c.password.find('\0') == std::string::npos) lines.push_back(c);
  }
  const auto accepted = RealmPamService().Check(test::PamCheckProgram(), PamCases(lines), 1, {{"KX", test::kRealmName}});
  ASSERT_EQ(accepted.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(accepted[i], lines[i].expected ? 1 : 0) << lines[i].name;
}

TEST_F(AccountCheckTest, AnEmptyPasswordNeverReachesTheKdc) {
  auto& realm = test::TheKerberosRealm().realm;
  const std::string jdoe = std::string(test::kRealmUser) + "@" + test::kRealmName;
  const std::string asmith = std::string(test::kRealmSecondUser) + "@" + test::kRealmName;
  KerberosAccountCheck check(RealmOptions());
  const std::size_t before = realm.InitialTicketRequests(jdoe);
  const std::size_t marks = realm.InitialTicketRequests(asmith);
  EXPECT_FALSE(check.checkWindowsAccount("", test::kRealmUser, ""));
  // The KDC answers one request after the other: once a later request shows in its log, an
  // earlier one would have too.
  EXPECT_TRUE(check.checkWindowsAccount("", test::kRealmSecondUser, test::kRealmSecondUserPassword));
  EXPECT_GT(realm.InitialTicketRequests(asmith), marks);
  EXPECT_EQ(realm.InitialTicketRequests(jdoe), before);
}

TEST_F(AccountCheckTest, ACredentialFromAKdcWithoutTheServersKeyIsRefused) {
  // The KDC vouches for the password, but the keytab holds no key of the service the ticket is
  // for: a KDC that does not know the server's key proves nothing.
  auto options = std::make_shared<KerberosOptions>(*RealmOptions());
  options->ServiceName = std::string(test::kRealmForeignService);
  KerberosAccountCheck foreign(options);
  EXPECT_FALSE(foreign.checkWindowsAccount("", test::kRealmUser, test::kRealmUserPassword));
  // Nor does a keytab that cannot be read let the check pass unverified.
  auto missing = std::make_shared<KerberosOptions>(*RealmOptions());
  missing->Keytab = (test::TheKerberosRealm().keys / "missing.keytab").string();
  EXPECT_FALSE(KerberosAccountCheck(missing).checkWindowsAccount("", test::kRealmUser, test::kRealmUserPassword));
}

}  // namespace
}  // namespace kx
