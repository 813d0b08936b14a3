// The REST listener's TLS: certificates made by the openssl tool, converted from PKCS#12 with a
// pass phrase (current and legacy encryption) or taken as PEM, and the version range in force,
// checked with curl.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "server/rest/rest_module.h"
#include "tests/support/login_test_server.h"
#include "tests/support/test_certificates.h"

namespace kx {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RestTlsTest : public ::testing::Test {
protected:
  RestTlsTest() : pki_(test::MakeTestPki(work_.Path() / "pki")) {
    fs::create_directories(server_.Server().Home() / "Cert");
    server_.EditSettings([](TKVLServerSettingsStorage& s) { s.SupportWebClient = true; });
  }

  void Configure(const fs::path& key, const fs::path& certificate, const std::string& pass_phrase, int min, int max) {
    server_.Server().Options().Update([&](ServerOptions& o) {
      o.PortREST = 0;
      o.UseSSLforREST = true;
      o.SSLKeyFileREST = key.string();
      o.SSLCertFileREST = certificate.string();
      o.SSLMinVersionREST = min;
      o.SSLMaxVersionREST = max;
    });
    StoresReadLock stores(server_.Server().Stores());
    std::lock_guard lock(server_.Server().Stores().CertStorageLock());
    server_.Server().Stores().CertStorageContainer().SSLKeyFilePasswordREST = SecureString(pass_phrase);
  }

  // Whether curl fetches an icon over TLS with these options.
  bool Fetch(RestModule& module, const std::vector<std::string>& options) {
    const fs::path body = work_.Path() / "icon.png";
    fs::remove(body);
    std::vector<std::string> argv{"/usr/bin/curl", "-s", "-f", "--max-time", "20", "--cacert",
                                  pki_.ca_certificate.string(), "-o", body.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("https://127.0.0.1:" + std::to_string(module.Port()) + "/v1.0/file/ico0.png");
    return test::RunProgram(argv) == 0 && ReadAll(body).substr(1, 3) == "PNG";
  }

  test::TempDir work_;
  test::TestPki pki_;
  test::LoginTestServer server_;
};

TEST_F(RestTlsTest, FilesPassPhrasesAndVersions) {
  struct Case {
    const char* name;
    fs::path key, certificate;
    std::string pass_phrase;
    int min, max;
    std::vector<std::string> accepted, refused;  // curl options of a client the server takes, and refuses
  };
  const Case cases[] = {
      {"pkcs12", pki_.server_p12, pki_.server_p12, test::kTestPassPhrase, 4, 4, {"--tls-max", "1.2"}, {"--tlsv1.3"}},
      {"legacy pkcs12", pki_.legacy_p12, pki_.legacy_p12, test::kTestPassPhrase, 5, 5, {"--tlsv1.3"},
       {"--tls-max", "1.2"}},
      {"pem, minimum raised", pki_.server_key, pki_.server_certificate, "", 2, 5, {"--tls-max", "1.2"},
       {"--tls-max", "1.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(server_.Server().Home() / "Cert");
    fs::create_directories(server_.Server().Home() / "Cert");
    Configure(c.key, c.certificate, c.pass_phrase, c.min, c.max);
    RestModule module(server_.Server());
    module.StartServer();
    ASSERT_TRUE(module.Active());
    EXPECT_TRUE(Fetch(module, c.accepted));
    EXPECT_FALSE(Fetch(module, c.refused));
    // The options now name the prepared copies in the Cert folder; the key is private.
    const fs::path key = server_.Server().CurrentOptions()->SSLKeyFileREST;
    EXPECT_EQ(key.parent_path(), server_.Server().Home() / "Cert");
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::group_all, fs::perms::none);
    // A second preparation leaves the key as it is, and the listener starts on it again.
    const std::string before = ReadAll(key);
    module.UpdateLocalCertificate();
    EXPECT_EQ(ReadAll(key), before);
    module.StartServer();
    EXPECT_TRUE(Fetch(module, c.accepted));
  }
}

TEST_F(RestTlsTest, AWrongPassPhraseLeavesTheListenerOff) {
  Configure(pki_.server_p12, pki_.server_p12, "wrong pass phrase", 4, 4);
  RestModule module(server_.Server());
  module.StartServer();
  EXPECT_FALSE(module.Active());
  EXPECT_THROW(module.UpdateLocalCertificate(), std::exception);
}

}  // namespace
}  // namespace kx
