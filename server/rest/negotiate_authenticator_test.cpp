/*
 * Drives the authenticator with tokens from a test client of a shared Kerberos realm, through
 * completed exchanges and refused ones. ServerStep performs one round and FullExchange chains the
 * rounds until both sides are done; the tests then ask CheckUserName or send further tokens.
 * Options supplies the settings as const, so a test that needs others copies them first.
 */
#include "server/rest/negotiate_authenticator.h"

#include <gtest/gtest.h>

#include "core/base/stream.h"
#include "server/core/base/server_options.h"
#include "tests/support/gss_client.h"
#include "tests/support/shared_kerberos_realm.h"

namespace kx {
namespace {

using test::TheKerberosRealm;

// With no default realm given, an empty domain still resolves to the test realm, as the first row
// of the name table expects. CORP is the one mapped domain.
std::shared_ptr<const KerberosOptions> Options(std::string default_realm = "") {
  auto options = std::make_shared<KerberosOptions>();
  options->Keytab = TheKerberosRealm().keytab.string();
  options->ServiceName = test::kRealmService;
  options->DefaultRealm = std::move(default_realm);
  options->Realms = {{"CORP", test::kRealmName}};
  return options;
}

// The full principal, service@REALM, used as the client's target and, in one test, as the
// acceptor's own name.
std::string Target(const std::string& service = test::kRealmService) { return service + "@" + test::kRealmName; }

// One server step with the token: whether it succeeded and what it wrote.
std::pair<bool, std::string> ServerStep(TSSPIAuthenticator& server, const std::string& token) {
  MemoryStream in(token);
  server.SetClientContext(in);
  MemoryStream out;
  const bool ok = server.GetServerContext(out);
  return {ok, out.ToString()};
}

// The exchange the two log-in requests carry: the client's first token, the server's answer,
// the client's next token (none for Kerberos) and the server's last step.
void FullExchange(NegotiateAuthenticator& server, test::GssClient& client) {
  // ASSERT macros need a function that returns void and leave only this helper, so the caller's
  // own checks still run after a failed exchange.
  const auto [first_ok, answer] = ServerStep(server, client.Step());
  ASSERT_TRUE(first_ok);
  ASSERT_FALSE(answer.empty());
  // The client checks the server's answer: only the holder of the keytab could have made it.
  const std::string next = client.Step(answer);
  EXPECT_TRUE(client.Complete());
  // With an empty next token, True is possible only if the server completed in its first round,
  // because an unfinished exchange refuses an empty token.
  const auto [last_ok, last_answer] = ServerStep(server, next);
  EXPECT_TRUE(last_ok);
  EXPECT_TRUE(last_answer.empty());
}

class NegotiateAuthenticatorTest : public testing::Test {
protected:
  // Asks for the shared realm before the suite's first test, so that its first use does not fall
  // inside a test body.
  static void SetUpTestSuite() { TheKerberosRealm(); }
};

struct NameCase {
  const char* name;
  const char* domain;
  bool expected;
};

TEST_F(NegotiateAuthenticatorTest, TheAuthenticatedPrincipalIsTheClaimedUserOfTheDomainsRealm) {
  NegotiateAuthenticator server(Options());
  test::GssClient client(std::string(test::kRealmUser) + "@" + test::kRealmName, test::kRealmUserPassword, Target());
  FullExchange(server, client);
  const NameCase cases[] = {
      {" JDoe ", "", true},                                     // trimmed, letter case ignored, the default realm
      {"jdoe", "corp", true},                                   // a domain mapped to this realm
      {"jdoe", "kx.test", true},                                // a domain that is the realm in upper case
      {"jdoe", " KX.TEST ", true}, {"OTHER\\jdoe", "", false},  // a name with a domain prefix is another name
      {"jdoe@KX.TEST", "", false}, {"jdoe", "SALES", false},    // the domain maps to another realm
      {"jdoe", "kx", false},       {"asmith", "", false},      {"jdoe/admin", "", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    // The message quotes both values so that leading and trailing blanks show in a failure.
    EXPECT_EQ(server.CheckUserName(c.name, c.domain), c.expected) << '"' << c.name << "\" of \"" << c.domain << '"';
  }
}

TEST_F(NegotiateAuthenticatorTest, AnEmptyDomainIsTheConfiguredDefaultRealm) {
  auto options = std::make_shared<KerberosOptions>(*Options("ELSEWHERE.TEST"));
  // The acceptor's name with its realm, else it would be in the default realm too.
  options->ServiceName = Target();
  NegotiateAuthenticator elsewhere(options);
  test::GssClient client(std::string(test::kRealmUser) + "@" + test::kRealmName, test::kRealmUserPassword, Target());
  FullExchange(elsewhere, client);
  // The same principal now fails for an empty domain, which means ELSEWHERE.TEST, and passes for
  // corp, which Realms still maps to the test realm.
  EXPECT_FALSE(elsewhere.CheckUserName("jdoe", ""));
  EXPECT_TRUE(elsewhere.CheckUserName("jdoe", "corp"));
}

TEST_F(NegotiateAuthenticatorTest, ACompleteContextAnswersAnEmptyTokenWithNothingAndAnotherTokenWithFalse) {
  NegotiateAuthenticator server(Options());
  test::GssClient client(std::string(test::kRealmUser) + "@" + test::kRealmName, test::kRealmUserPassword, Target());
  FullExchange(server, client);
  EXPECT_EQ(ServerStep(server, ""), std::make_pair(true, std::string()));
  // This token is turned away before it reaches the library, so the finished exchange is not
  // marked as failed.
  EXPECT_FALSE(ServerStep(server, "more").first);
  // The name stays the one the exchange authenticated.
  EXPECT_TRUE(server.CheckUserName("jdoe", ""));
}

// Without SetClientContext the token is empty, and the step returns before it looks for
// credentials.
TEST_F(NegotiateAuthenticatorTest, NothingIsAuthenticatedBeforeTheFirstToken) {
  NegotiateAuthenticator server(Options());
  MemoryStream out;
  EXPECT_FALSE(server.GetServerContext(out));
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_FALSE(server.CheckUserName("jdoe", ""));
}

// The token is a function because gtest builds the parameter values before any test runs; the
// Kerberos work happens only when a test calls it.
struct RefusedToken {
  const char* name;
  std::function<std::string()> token;
};

// Combines the realm set-up of the fixture with one bad token per test.
class RefusedTokens : public NegotiateAuthenticatorTest, public testing::WithParamInterface<RefusedToken> {};

TEST_P(RefusedTokens, GiveFalseAndNoName) {
  NegotiateAuthenticator server(Options());
  std::pair<bool, std::string> step;
  // The token is built inside the check as well, so an exception from the client also fails here.
  ASSERT_NO_THROW(step = ServerStep(server, GetParam().token()));
  EXPECT_FALSE(step.first);
  EXPECT_TRUE(step.second.empty());
  EXPECT_FALSE(server.CheckUserName("jdoe", ""));
  // A refused exchange stays refused.
  EXPECT_FALSE(ServerStep(server, "").first);
}

// A new client for each call, so each token opens an exchange of its own. The service chooses
// whose key the ticket is made for.
std::string FirstToken(const std::string& service = test::kRealmService) {
  test::GssClient client(std::string(test::kRealmUser) + "@" + test::kRealmName, test::kRealmUserPassword,
                         Target(service));
  return client.Step();
}

// The names become the suffixes of the generated tests, so they must be unique and free of blanks
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedTokens,
                         testing::Values(RefusedToken{"Garbage", [] { return std::string("not a token"); }},
                                         RefusedToken{"Corrupted",
                                                      [] {
                                                        std::string token = FirstToken();
                                                        // Changes 16 bytes from the middle on; an XOR with a
                                                        // non-zero value alters every one of them. In a
                                                        // token of 600 bytes these are bytes 300 to 315.
                                                        for (std::size_t i = token.size() / 2;
                                                             i < token.size() / 2 + 16; ++i)
                                                          token[i] ^= 0x5A;
                                                        return token;
                                                      }},
                                         RefusedToken{"Truncated",
                                                      [] {
                                                        // With 20 bytes cut off the end, the lengths encoded
                                                        // at the front announce more than arrives.
                                                        const std::string token = FirstToken();
                                                        return token.substr(0, token.size() - 20);
                                                      }},
                                         RefusedToken{"ForAServiceNotInTheKeytab",
                                                      [] { return FirstToken(test::kRealmForeignService); }},
                                         RefusedToken{"LongerThanARequestPart",
                                                      [] { return std::string(kMaxNegotiateTokenSize + 1, 'x'); }}),
                         [](const auto& p) { return std::string(p.param.name); });

// Both changes must already fail while the credentials are acquired: the token itself is one that
// the unchanged options accept. The first names a keytab that is missing, the second a service
// without a key in the existing one.
TEST_F(NegotiateAuthenticatorTest, WithoutKeysOfItsOwnTheAcceptorRefusesTheFirstToken) {
  const auto missing = [](KerberosOptions& o) { o.Keytab = (TheKerberosRealm().keys / "missing.keytab").string(); };
  const auto not_in_keytab = [](KerberosOptions& o) { o.ServiceName = test::kRealmForeignService; };
  for (const auto& change :
       {std::function<void(KerberosOptions&)>(missing), std::function<void(KerberosOptions&)>(not_in_keytab)}) {
    // A fresh copy for each change, so the missing keytab of the first round does not carry over
    // into the second.
    auto options = std::make_shared<KerberosOptions>(*Options());
    change(*options);
    NegotiateAuthenticator server(options);
    EXPECT_FALSE(ServerStep(server, FirstToken()).first);
  }
}

}  // namespace
}  // namespace kx
