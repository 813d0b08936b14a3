/*
 * Runs LdapDirectory against a slapd server shared by the tests of the fixture, and checks LdapUri
 * without a server. The suite set-up starts the server once with generated LDIF data, and Settings
 * gives working connection data for ldaps or StartTLS, which the failure tests then spoil in
 * chosen places. The tests only search and never write, so they can share the data and run in any
 * order.
 */
#include "platform/directory/ldap_directory.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/server_process.h"
#include "tests/support/slapd_server.h"

namespace kx {
namespace {

using test::SlapdServer;

// Three users whose GUIDs hold the bytes of the filter grammar, and enough plain ones to need
// several pages.
const std::string kGuidParen = std::string("\x28\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
// The first byte is '*', which unescaped would act as a wildcard in a filter.
const std::string kGuidStar = std::string("\x2a\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f", 16);
// Starts with the escape character itself and a NUL, at which a C string would end; hence the
// explicit length of 16.
const std::string kGuidSlashNul = std::string("\x5c\x00\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f", 16);
constexpr int kPlainUsers = 25;

// The double colon marks a base64 value in LDIF, needed for binary bytes, and the blank line ends
// the record.
std::string UserLdif(const std::string& cn, const std::string& guid) {
  return "dn: cn=" + cn + ",dc=corp,dc=test\nobjectClass: user\ncn: " + cn + "\nobjectGUID:: " + test::LdifGuid(guid) +
         "\n\n";
}

std::string Data() {
  std::string ldif = UserLdif("paren", kGuidParen) + UserLdif("star", kGuidStar) + UserLdif("slash", kGuidSlashNul);
  for (int i = 0; i < kPlainUsers; ++i) {
    // Fifteen equal bytes and the index make 16-byte GUIDs that differ from each other and from
    // the three special ones.
    ldif += UserLdif("plain" + std::to_string(i), std::string(15, '\x77') + static_cast<char>(i));
  }
  return ldif;
}

class LdapDirectoryTest : public ::testing::Test {
protected:
  // Runs once, before any fixture object exists, which is why the server is a static member.
  static void SetUpTestSuite() { server_ = std::make_unique<SlapdServer>(Data()); }
  static void TearDownTestSuite() { server_.reset(); }

  static LdapConnectionSettings Settings(bool use_ssl) {
    LdapConnectionSettings settings;
    settings.server = "127.0.0.1:" + std::to_string(use_ssl ? server_->LdapsPort() : server_->LdapPort());
    settings.use_ssl = use_ssl;
    settings.bind_user = test::kSlapdBindDN;
    settings.bind_password = test::kSlapdBindPassword;
    // The authority that issued the server's certificate; without it the verification would fail
    // in every test that expects a connection.
    settings.ca_file = server_->Pki().ca_certificate;
    settings.timeout = std::chrono::seconds(10);
    return settings;
  }

  static std::unique_ptr<SlapdServer> server_;
};

std::unique_ptr<SlapdServer> LdapDirectoryTest::server_;

TEST_F(LdapDirectoryTest, BindsOverLdapsAndStartTlsAndReadsTheRootDse) {
  for (const bool use_ssl : {true, false}) {
    SCOPED_TRACE(use_ssl ? "ldaps" : "StartTLS");
    auto directory = LdapDirectory::Connect(Settings(use_ssl));
    EXPECT_EQ(ReadDefaultNamingContext(*directory), test::kSlapdSuffix);
  }
}

TEST_F(LdapDirectoryTest, RefusesWrongPasswordEmptyPasswordAndUnknownCA) {
  auto wrong = Settings(true);
  wrong.bind_password = "not the password";
  try {
    LdapDirectory::Connect(wrong);
    // FAIL returns from the test and does not throw, so the handler below sees only what Connect
    // raised.
    FAIL() << "a wrong password bound";
  } catch (const EDirectoryError& e) {
    EXPECT_EQ(e.ResultCode(), kLdapInvalidCredentials);
  }

  // Refused before any connection: the server is not even asked.
  auto empty = Settings(true);
  empty.bind_password = "";
  // An attempt to connect to this port would not end with the code for invalid credentials, so
  // that code shows the password was checked first.
  empty.server = "127.0.0.1:1";
  try {
    LdapDirectory::Connect(empty);
    FAIL() << "an empty password was accepted";
  } catch (const EDirectoryError& e) {
    EXPECT_EQ(e.ResultCode(), kLdapInvalidCredentials);
  }

  for (const bool use_ssl : {true, false}) {
    auto other_ca = Settings(use_ssl);
    other_ca.ca_file = server_->Pki().other_ca_certificate;
    // The more specific EDirectoryCertificateError also satisfies this, as it derives from
    // EDirectoryError.
    EXPECT_THROW(LdapDirectory::Connect(other_ca), EDirectoryError) << use_ssl;
  }
}

// A refused certificate is told apart from the other failures of a connection: the caller can
// point to the certificate authorities in use.
TEST_F(LdapDirectoryTest, ARefusedCertificateIsToldApart) {
  struct Case {
    const char* name;
    bool use_ssl;
    std::string server;  // empty: the server's own port for use_ssl
    bool other_ca;
    bool certificate;  // EDirectoryCertificateError expected
  };
  const std::string ldaps = "127.0.0.1:" + std::to_string(server_->LdapsPort());
  // The last two cases fail at different points. On the plain port TLS starts but the handshake
  // breaks, also for the unchecked probe; with nobody listening TLS never starts and there is no
  // probe. Both must give the plain error, even with the wrong authority set.
  const std::vector<Case> cases = {
      {"ldaps, another CA", true, "", true, true},
      {"StartTLS, another CA", false, "", true, true},
      // The certificate names 127.0.0.1 alone.
      {"ldaps, a name the certificate lacks", true, "localhost:" + std::to_string(server_->LdapsPort()), false, true},
      {"ldaps to the plain port", true, "127.0.0.1:" + std::to_string(server_->LdapPort()), true, false},
      {"nobody listening", true, "127.0.0.1:" + std::to_string(test::FreeLoopbackPort()), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = Settings(c.use_ssl);
    if (!c.server.empty()) settings.server = c.server;
    if (c.other_ca) settings.ca_file = server_->Pki().other_ca_certificate;
    // The derived exception has to be caught first, or the handler for the base class would take
    // both kinds.
    try {
      LdapDirectory::Connect(settings);
      // Unlike FAIL this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "connected";
    } catch (const EDirectoryCertificateError& e) {
      EXPECT_TRUE(c.certificate) << e.what();
      EXPECT_NE(std::string(e.what()).find("certificate is not trusted"), std::string::npos) << e.what();
    } catch (const EDirectoryError& e) {
      EXPECT_FALSE(c.certificate) << e.what();
    }
  }
}

TEST_F(LdapDirectoryTest, PagedSearchReadsEveryPage) {
  auto directory = LdapDirectory::Connect(Settings(true));
  DirectorySearch search;
  search.base = test::kSlapdSuffix;
  search.scope = DirectoryScope::OneLevel;
  search.filter = "(&(cn=*)(objectClass=user))";
  search.attributes = {"objectGUID"};
  search.page_size = 4;
  search.show_deleted = true;  // not critical: a server that does not know it ignores it
  // slapd hands out 4 entries per page: all of them arrive only when every page was asked for.
  const auto entries = directory->Search(search);
  // 25 plain users, 3 special ones and 1 account make 29 entries, or eight pages with a single
  // entry on the last.
  EXPECT_EQ(entries.size(), static_cast<std::size_t>(kPlainUsers + 3 + 1));  // and the service account
}

TEST_F(LdapDirectoryTest, PageCallbackSeesEachPageAndCanStop) {
  auto directory = LdapDirectory::Connect(Settings(true));
  DirectorySearch search;
  search.base = test::kSlapdSuffix;
  search.scope = DirectoryScope::OneLevel;
  search.filter = "(&(cn=*)(objectClass=user))";
  search.attributes = {"cn"};
  search.page_size = 4;
  std::vector<std::size_t> seen;
  search.on_page = [&](std::size_t so_far) {
    seen.push_back(so_far);
    return true;
  };
  const auto all = directory->Search(search);
  // With only one page, the first and last count would be the same call and prove little.
  ASSERT_GE(seen.size(), 2u);
  // The counts are running totals (4, 8, 12 and so on), so the last one equals the size of the
  // whole result.
  EXPECT_EQ(seen.front(), 4u);
  EXPECT_EQ(seen.back(), all.size());

  // Stopped after the first page: only that page's entries come back.
  search.on_page = [](std::size_t) { return false; };
  // The callback is asked after the page's entries were added, so stopping at once still returns
  // four.
  EXPECT_EQ(directory->Search(search).size(), 4u);
}

TEST_F(LdapDirectoryTest, EscapedGuidFiltersFindExactlyTheirObject) {
  auto directory = LdapDirectory::Connect(Settings(true));
  const struct {
    std::string guid;
    std::string cn;
  } cases[] = {{kGuidParen, "paren"}, {kGuidStar, "star"}, {kGuidSlashNul, "slash"}};
  for (const auto& c : cases) {
    DirectorySearch search;
    search.base = test::kSlapdSuffix;
    // For "star" the filter begins (objectGUID=\2a\11\12. The scope is left at its default, the
    // whole subtree.
    search.filter = "(objectGUID=" + EscapeFilterBytes(c.guid) + ")";
    search.attributes = {"cn", "objectGUID"};
    const auto entries = directory->Search(search);
    ASSERT_EQ(entries.size(), 1u) << c.cn;
    EXPECT_EQ(entries[0].First("cn"), c.cn);
    // Compares all 16 bytes; for "slash" this also shows that a value is not cut at its NUL.
    EXPECT_EQ(entries[0].First("objectGUID"), c.guid);
  }
}

TEST_F(LdapDirectoryTest, BaseReadsAndRefusedDNForms) {
  // Uses StartTLS, so that searches are covered on that kind of connection too.
  auto directory = LdapDirectory::Connect(Settings(false));
  const auto entry = ReadEntry(*directory, "cn=star,dc=corp,dc=test", {"cn"});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->First("cn"), "star");
  // A missing entry arrives as "nothing", not as an exception.
  EXPECT_FALSE(ReadEntry(*directory, "cn=nobody,dc=corp,dc=test", {"cn"}));

  DirectorySearch by_guid;
  // The form in which Active Directory accepts a GUID as a base, with 32 hex digits for 16 bytes;
  // slapd does not know it.
  by_guid.base = "<GUID=" + std::string(32, 'a') + ">";
  by_guid.scope = DirectoryScope::Base;
  try {
    directory->Search(by_guid);
    FAIL() << "slapd took the GUID form";
  } catch (const EDirectoryError& e) {
    // Either code will do, but another one, such as a lost connection, fails the test.
    EXPECT_TRUE(e.ResultCode() == kLdapInvalidDnSyntax || e.ResultCode() == kLdapNoSuchObject) << e.ResultCode();
  }
}

TEST(LdapUriTest, ServerTextGivesTheUri) {
  // A port in the text wins over the default that use_ssl selects, and the brackets of an IPv6
  // address stay in the URI.
  const struct {
    std::string server;
    bool use_ssl;
    std::string uri;
  } cases[] = {
      {"dc1.corp.test", true, "ldaps://dc1.corp.test:636"},
      {"dc1.corp.test", false, "ldap://dc1.corp.test:389"},
      {"127.0.0.1:3269", true, "ldaps://127.0.0.1:3269"},
      {"[::1]:1636", true, "ldaps://[::1]:1636"},
      {"[::1]", false, "ldap://[::1]:389"},
  };
  for (const auto& c : cases) {
    LdapConnectionSettings settings;
    settings.server = c.server;
    settings.use_ssl = c.use_ssl;
    EXPECT_EQ(LdapUri(settings), c.uri) << c.server;
  }
  // In order: no text, no host, port zero, port above 65535, port not a number, a URI character in
  // the host, and a bracket left open.
  for (const std::string bad : {"", ":389", "host:0", "host:99999", "host:x", "h/x", "[::1"}) {
    LdapConnectionSettings settings;
    settings.server = bad;
    EXPECT_THROW(LdapUri(settings), EDirectoryError) << bad;
  }
}

}  // namespace
}  // namespace kx
