/*
 * Checks Kerberos sign-in to a directory against a real slapd and a test realm, on the plain port
 * and inside TLS. The suite setup registers the service principal and starts one slapd for all the
 * tests, and each test builds its connection from Settings. Tickets live in the shared realm,
 * outside the fixture, so each test begins signed out and signs in itself if it needs to.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/directory/ldap_directory.h"
#include "tests/support/shared_kerberos_realm.h"
#include "tests/support/slapd_server.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using test::TheKerberosRealm;

// jdoe of the test realm is a user of the directory too: slapd maps the Kerberos identity to it.
std::string KerberosUserData() {
  // The second newline leaves a blank line, which ends a record in LDIF.
  return std::string("dn: cn=John Doe,dc=corp,dc=test\nobjectClass: user\ncn: John Doe\nsAMAccountName: ") +
         test::kRealmUser + "\n\n";
}

class LdapKerberosTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    test::KerberosRealm& realm = TheKerberosRealm().realm;
    keys_ = std::make_unique<test::TempDir>();
    // The keytab has to be written before slapd starts, because the server is handed its path on
    // the next line.
    realm.AddService("ldap/127.0.0.1", keys_->Path() / "ldap.keytab");
    server_ = std::make_unique<test::SlapdServer>(KerberosUserData(),
                                                  test::SlapdKerberos{realm.Realm(), keys_->Path() / "ldap.keytab"});
  }
  // The server goes before the directory that holds its keytab.
  static void TearDownTestSuite() {
    TheKerberosRealm().realm.SignOut();
    server_.reset();
    keys_.reset();
  }
  // Tickets left by an earlier test would let WithoutTicketsTheSignInFails sign in, so the result
  // would depend on test order.
  void SetUp() override { TheKerberosRealm().realm.SignOut(); }

  // The service principal is ldap/<host as written>, which the certificate names too.
  static LdapConnectionSettings Settings(bool use_ssl) {
    LdapConnectionSettings settings;
    settings.server = "127.0.0.1:" + std::to_string(use_ssl ? server_->LdapsPort() : server_->LdapPort());
    settings.use_ssl = use_ssl;
    settings.kerberos = true;
    settings.ca_file = server_->Pki().ca_certificate;
    settings.timeout = std::chrono::seconds(10);
    return settings;
  }

  static std::unique_ptr<test::TempDir> keys_;
  static std::unique_ptr<test::SlapdServer> server_;
};

std::unique_ptr<test::TempDir> LdapKerberosTest::keys_;
std::unique_ptr<test::SlapdServer> LdapKerberosTest::server_;

TEST_F(LdapKerberosTest, CurrentUserTicketsSignInSealedOnThePlainPortAndInsideTls) {
  TheKerberosRealm().realm.SignIn(test::kRealmUser, test::kRealmUserPassword);
  for (const bool use_ssl : {false, true}) {
    SCOPED_TRACE(use_ssl ? "ldaps" : "plain port");
    auto directory = LdapDirectory::Connect(Settings(use_ssl));
    // Without TLS the Kerberos layer must encrypt; inside TLS it is not needed.
    if (!use_ssl) {
      // SASL states strength roughly in key bits: 0 is no protection and 1 is integrity only, so
      // 56 can only be met by encryption.
      EXPECT_GE(directory->SaslSecurityStrength(), 56);
    }
    // Only a signed-in user reads the entries (anonymous users see nothing below the suffix).
    const auto entry = ReadEntry(*directory, "cn=John Doe,dc=corp,dc=test", {"sAMAccountName"});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->First("sAMAccountName"), test::kRealmUser);
  }
}

TEST_F(LdapKerberosTest, WithoutTicketsTheSignInFails) {
  for (const bool use_ssl : {false, true}) {
    try {
      LdapDirectory::Connect(Settings(use_ssl));
      // FAIL records the failure and returns from the test, so the handler below sees only what
      // Connect raised.
      FAIL() << "signed in without Kerberos tickets";
    } catch (const EDirectoryError& e) {
      EXPECT_NE(e.ResultCode(), kLdapSuccess);
      // The text shows that the sign-in step failed, not the connection before it.
      EXPECT_NE(std::string(e.what()).find("Kerberos sign-in"), std::string::npos) << e.what();
    }
  }
}

TEST_F(LdapKerberosTest, RootDseReadsWithoutABindAndNothingElseDoes) {
  for (const bool use_ssl : {false, true}) {
    SCOPED_TRACE(use_ssl ? "ldaps" : "StartTLS");
    auto directory = LdapDirectory::ConnectAnonymous(Settings(use_ssl));
    EXPECT_EQ(ReadDefaultNamingContext(*directory), test::kSlapdSuffix);
    std::optional<DirectoryEntry> entry;
    // A refusal and an empty result are both accepted: either way entry stays empty.
    try {
      entry = ReadEntry(*directory, "cn=John Doe,dc=corp,dc=test", {"cn"});
    } catch (const EDirectoryError&) {
    }
    EXPECT_FALSE(entry);
  }
}

}  // namespace
}  // namespace kx
