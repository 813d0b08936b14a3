// The transport-mode and key-exchange handlers against the fake server: what they answer, under
// which key, when the session switches keys and when it is dropped.

#include "server/handlers/key_exchange_handlers.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/base/deployment.h"
#include "core/storage/crypto/ecdh.h"
#include "core/storage/protocol/packet.h"
#include "core/storage/protocol/request_codes.h"
#include "platform/os_error_text.h"
#include "server/core/net/kx_context.h"
#include "server/handlers/route_table.h"
#include "tests/support/fake_handler_services.h"
#include "tests/support/handler_answer.h"
#include "tests/support/session_test_doubles.h"

namespace kx {
namespace {

using KeyExchangeStep = std::function<bool(HandlerServices&, TKXContext&, TCSDataPacket&)>;

const KeyExchangeStep kTransportMode = HandleTransportMode;
const KeyExchangeStep kKeyExchange = HandleKeyExchange;

// Each test gets a real session with its own key pair and the initial transport key, in front of a
// fake server that records what is sent and dropped.
class KeyExchangeHandlers : public testing::Test {
protected:
  KeyExchangeHandlers() : context_(7, "10.0.0.7", 4000, std::make_shared<test::RecordingConnection>()) {
    auto ecdh = std::make_unique<TECDH>();
    ecdh->Initialize();
    context_.SetECDH(std::move(ecdh));
    // The false leaves TransportKeyUpdated() unset, which ExpectKeyUnchanged relies on;
    // HandleKeyExchange passes true when it switches.
    context_.SetTransportKey(Deployment().initial_transport_key, false);
  }

  // The packet dies with the call, so tests read the answer from server_.sent.
  bool Run(const KeyExchangeStep& handler, std::uint32_t code, std::string_view text, std::string_view data = "",
           std::string_view data2 = "") {
    TCSDataPacket packet = test::RequestPacket(code, text, data, data2);
    return handler(server_, context_, packet);
  }

  // The flag is checked beside the value, so even a switch to an identical key would be noticed.
  void ExpectKeyUnchanged() {
    EXPECT_EQ(context_.TransportKey(), Deployment().initial_transport_key);
    EXPECT_FALSE(context_.TransportKeyUpdated());
  }

  FakeHandlerServices server_;
  TKXContext context_;
};

TEST_F(KeyExchangeHandlers, TransportModeNamesTheCurveAndKeyOnlyWhenAskedForECDH) {
  // "07" is 7 and includes the ECDH bit; "1" does not, so only the first answer carries the curve
  // and key.
  ASSERT_TRUE(Run(kTransportMode, kRequestTransportMode, "07"));
  ASSERT_TRUE(Run(kTransportMode, kRequestTransportMode, "1"));
  ASSERT_EQ(server_.sent.size(), 2u);
  const auto& ecdh = server_.sent[0];
  EXPECT_EQ(ecdh.result, 0u);
  EXPECT_EQ(ecdh.text, "684");
  EXPECT_EQ(ecdh.data, context_.ECDH()->GetPublicKey());
  EXPECT_EQ(ecdh.data2, "");
  const auto& plain = server_.sent[1];
  EXPECT_EQ(plain.text, "1");
  EXPECT_EQ(plain.data, "");
  EXPECT_EQ(context_.FTransportMode, 1u);
  EXPECT_TRUE(server_.dropped.empty());
  ExpectKeyUnchanged();
}

// One refused request: key_exchange picks the handler, and the three parts are sent as they stand.
struct Refusal {
  const char* name;
  bool key_exchange;
  std::string text, data, data2;
  std::string expected;  // empty: any message
};

class RefusedKeyExchange : public KeyExchangeHandlers, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedKeyExchange, Status9UnderTheOldKeyThenDroppedWithoutNotice) {
  const Refusal& r = GetParam();
  const bool ok = r.key_exchange ? Run(kKeyExchange, kRequestKeyExchange, r.text, r.data, r.data2)
                                 : Run(kTransportMode, kRequestTransportMode, r.text, r.data, r.data2);
  EXPECT_FALSE(ok);
  ASSERT_EQ(server_.sent.size(), 1u);
  const auto& answer = server_.sent[0];
  EXPECT_EQ(answer.result, kStatusFailed);
  if (!r.expected.empty()) EXPECT_EQ(answer.text, r.expected);
  EXPECT_FALSE(answer.text.empty());
  EXPECT_EQ(answer.data, "");
  EXPECT_EQ(answer.data2, "");
  EXPECT_EQ(answer.key, Deployment().initial_transport_key);
  ASSERT_EQ(server_.dropped.size(), 1u);
  EXPECT_EQ(server_.dropped[0].session, context_.Id());
  EXPECT_FALSE(server_.dropped[0].close_db);
  ExpectKeyUnchanged();
}

// Built without naming a language, while the handlers build theirs in server.Language(), so the
// cases hold only while the fake's language gives the same text.
const std::string kBadLength = SysErrorMessage(ERROR_BAD_LENGTH);

// "abc", "0" and "4294967296" all end as mode 0 and share one message. The overlong parts, 256 and
// 65536 bytes, must stay above kMaxPreLoginTextSize and kMaxPeerKeySize if those grow. The "key"
// in ExchangeWithData2 is not parsed, because the size check comes first. An unreadable or empty
// peer key passes the size checks and fails in the key agreement itself, so its wording is left
// open.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedKeyExchange,
    testing::Values(Refusal{"ModeNotANumber", false, "abc", "", "", "Not supported transport protocol."},
                    Refusal{"ModeZero", false, "0", "", "", "Not supported transport protocol."},
                    Refusal{"ModeOutOfRange", false, "4294967296", "", "", "Not supported transport protocol."},
                    Refusal{"ModeWithData", false, "07", "x", "", kBadLength},
                    Refusal{"ModeWithData2", false, "07", "", "x", kBadLength},
                    Refusal{"ModeTextTooLong", false, std::string(256, '7'), "", "", kBadLength},
                    Refusal{"PeerKeyTooLong", true, "", std::string(65536, 'k'), "", kBadLength},
                    Refusal{"ExchangeWithData2", true, "", "key", "x", kBadLength},
                    Refusal{"ExchangeTextTooLong", true, std::string(256, 't'), "", "", kBadLength},
                    Refusal{"PeerKeyUnreadable", true, "", "not a key", "", ""},
                    Refusal{"PeerKeyEmpty", true, "", "", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// After FreeECDH, SessionECDH throws. Mode 1 does not call it and is served; the other two
// requests are refused, hence three answers but two drops.
TEST_F(KeyExchangeHandlers, SessionWithoutKeyAgreementRefusesECDHButServesPlainModes) {
  context_.FreeECDH();
  EXPECT_TRUE(Run(kTransportMode, kRequestTransportMode, "1"));
  EXPECT_FALSE(Run(kTransportMode, kRequestTransportMode, "07"));
  EXPECT_FALSE(Run(kKeyExchange, kRequestKeyExchange, "", "key"));
  ASSERT_EQ(server_.sent.size(), 3u);
  EXPECT_EQ(server_.sent[1].text, "Key agreement is not available on this connection.");
  EXPECT_EQ(server_.sent[2].result, kStatusFailed);
  EXPECT_EQ(server_.dropped.size(), 2u);
}

TEST_F(KeyExchangeHandlers, OkTravelsUnderTheOldKeyAndTheDerivedKeyRulesAfterwards) {
  TECDH client;
  client.Initialize();
  client.SetPeerKey(context_.ECDH()->GetPublicKey());
  // Worked out on the client's side before the exchange: its private key with the server's public
  // key must give the same secret the handler gets from the opposite halves.
  const TKey256 derived = TransportKeyFromSecret(client.GetCommonSecret());

  ASSERT_TRUE(Run(kKeyExchange, kRequestKeyExchange, "ignored", client.GetPublicKey()));
  ASSERT_EQ(server_.sent.size(), 1u);
  const auto& ok = server_.sent[0];
  EXPECT_EQ(ok.result, 0u);
  EXPECT_EQ(ok.text, "OK");
  EXPECT_EQ(ok.data, "");
  EXPECT_EQ(ok.key, Deployment().initial_transport_key);
  EXPECT_FALSE(ok.key_agreed);
  EXPECT_TRUE(server_.dropped.empty());
  EXPECT_EQ(context_.TransportKey(), derived);
  EXPECT_TRUE(context_.TransportKeyUpdated());

  // A second exchange answers under the agreed key and replaces it.
  TECDH second;
  // The handler keeps the session's own key pair between exchanges; the new secret comes from the
  // second client's fresh pair.
  second.Initialize();
  second.SetPeerKey(context_.ECDH()->GetPublicKey());
  ASSERT_TRUE(Run(kKeyExchange, kRequestKeyExchange, "", second.GetPublicKey()));
  EXPECT_EQ(server_.sent[1].key, derived);
  EXPECT_TRUE(server_.sent[1].key_agreed);
  EXPECT_EQ(context_.TransportKey(), TransportKeyFromSecret(second.GetCommonSecret()));
}

// FinishPreLogin runs outside the handler's try, so the send error reaches the caller, and
// SetTransportKey, which follows it, does not run. A valid exchange whose OK cannot be sent
// records no drop, while a refused one still records one.
TEST_F(KeyExchangeHandlers, AnswerThatCannotBeSentRaisesAndLeavesTheKey) {
  TECDH client;
  client.Initialize();
  server_.fail_sends = true;
  const struct {
    const char* name;
    std::string peer_key;
    std::size_t drops;
  } cases[] = {{"agreed", client.GetPublicKey(), 0}, {"refused", "not a key", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one server, so a drop from the earlier case must not count in the next.
    server_.dropped.clear();
    EXPECT_THROW(Run(kKeyExchange, kRequestKeyExchange, "", c.peer_key), Exception);
    EXPECT_EQ(server_.dropped.size(), c.drops);
    ExpectKeyUnchanged();
  }
}

TEST(KeyExchangeRoutes, BothRequestsArePreLoginOnTheFullCode) {
  FakeHandlerServices server;
  RouteTable routes;
  AddKeyExchangeRoutes(routes, server);
  // A code with kOfflineBit added must miss, which shows that the pre-login lookup does not mask
  // that bit off; the session lookup must not find either request.
  for (const std::uint32_t code : {kRequestTransportMode, kRequestKeyExchange}) {
    EXPECT_NE(routes.FindPreLogin(code), nullptr);
    EXPECT_EQ(routes.FindPreLogin(code | kOfflineBit), nullptr);
    EXPECT_EQ(routes.FindSession(code), nullptr);
  }
}

}  // namespace
}  // namespace kx
