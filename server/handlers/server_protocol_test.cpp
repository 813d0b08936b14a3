// The server end to end: the real listener, dispatcher and key exchange against the protocol
// client on loopback.

#include <gtest/gtest.h>

#include "core/base/deployment.h"
#include "core/storage/crypto/ecdh.h"
#include "platform/os_error_text.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/running_server_fixture.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using test::FrameHeaderBytes;
using test::Le32;
using test::RunningServer;

// An upper limit for the waits, so that a connection the server fails to close makes a test fail
// instead of hang.
constexpr auto kWait = 30s;

// An unencrypted frame (flags 0) of the request code with a data part of the given size.
std::string ClearFrame(std::uint32_t code, std::size_t data_size) { return test::ClearDataFrame(code, data_size, 'k'); }

// The text that goes with kStatusReconnect when a session request arrives on a connection without
// a user.
const std::string kNetworkError = "A network error occurred. Please reconnect and try again.";

// The test framework builds a new fixture object for each test, so each one runs against its own
// server and sees no sessions left by another.
class ServerProtocol : public testing::Test {
protected:
  RunningServer server_;
};

struct FrameEdge {
  // Becomes part of the test's name, so it must be unique in its list and made of letters and
  // digits.
  const char* name;
  std::string bytes;
};

class FrameEdges : public ServerProtocol, public testing::WithParamInterface<FrameEdge> {};

TEST_P(FrameEdges, ClosedWithoutAnAnswer) {
  auto client = server_.Connect();
  client->SendBytes(GetParam().bytes);
  // A 1 GiB header is refused at once: the server neither waits for nor allocates the body.
  EXPECT_TRUE(client->WaitForClose(kWait));
}

// The length field counts the 8 header bytes, so 0 and 7 are impossible while 8 is the smallest
// valid frame. The wrong-magic frame is complete, 8 + 24 = 32 bytes, so only its magic can be the
// reason for the refusal. The last one is complete too, 8 + 4 + 4 = 16, and fails in its body.
INSTANTIATE_TEST_SUITE_P(
    Edges, FrameEdges,
    testing::Values(FrameEdge{"ZeroLength", FrameHeaderBytes(kPacketMagic, 0)},
                    FrameEdge{"BelowTheHeader", FrameHeaderBytes(kPacketMagic, 7)},
                    FrameEdge{"OneOverTheLimit", FrameHeaderBytes(kPacketMagic, kMaxFrameLengthBeforeKey + 1)},
                    FrameEdge{"OneGiB", FrameHeaderBytes(kPacketMagic, 0x40000000)},
                    FrameEdge{"WrongMagic", FrameHeaderBytes(0xB7D50015, 32) + std::string(24, '\0')},
                    FrameEdge{"BodyThatDoesNotDecode", FrameHeaderBytes(kPacketMagic, 16) + Le32(4) + Le32(0)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerProtocol, EmptyBodyReadsAsRequestZeroAndGetsStatus1) {
  // A frame of exactly its header: the fields of the missing body read as zero, so it is a
  // session request (code 0) on a connection without a session.
  auto client = server_.Connect();
  // One byte more than the refused "BelowTheHeader" case, which together fix the lower edge of the
  // length check.
  client->SendBytes(FrameHeaderBytes(kPacketMagic, 8));
  const TCSDataPacket answer = client->ReadPacket();
  EXPECT_EQ(answer.dwRequestType, 0u);
  EXPECT_EQ(answer.dwResult, kStatusReconnect);
  EXPECT_EQ(answer.GetText(), kNetworkError);
  // The answer has already been read here, so the order is tested too: first the status, then the
  // close.
  EXPECT_TRUE(client->WaitForClose(kWait));
}

TEST_F(ServerProtocol, FrameAtTheLimitIsReadAndAnswered) {
  auto client = server_.Connect();
  // The 32 bytes are what the frame needs besides its data. The assertion on the size stops the
  // test if that ever changes, since a frame of another length would no longer touch the limit.
  const std::string frame = ClearFrame(kRequestTransportMode, kMaxFrameLengthBeforeKey - 32);
  ASSERT_EQ(frame.size(), kMaxFrameLengthBeforeKey);
  client->SendBytes(frame);
  // The request itself is refused (data not allowed), which proves the frame was read whole.
  const TCSDataPacket answer = client->ReadPacket();
  EXPECT_EQ(answer.dwResult, kStatusFailed);
  EXPECT_EQ(answer.GetText(), SysErrorMessage(ERROR_BAD_LENGTH));
  EXPECT_TRUE(client->WaitForClose(kWait));
}

TEST_F(ServerProtocol, TransportModeWithECDHNamesTheCurveAndKey) {
  auto client = server_.Connect();
  const TCSDataPacket answer = client->TransportMode("07");
  EXPECT_EQ(answer.dwResult, 0u);
  EXPECT_EQ(answer.GetText(), "684");
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the data
  // starts with this line.
  EXPECT_EQ(answer.GetData().rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
  EXPECT_EQ(answer.dwDataSize2, 0u);
  // Equality, not a bit test: this answer must not be marked as compressed.
  EXPECT_EQ(client->LastFlags(), kPacketFlagCBC);
}

TEST_F(ServerProtocol, TransportModeWithoutECDHEchoesAndKeepsTheConnection) {
  auto client = server_.Connect();
  const TCSDataPacket answer = client->TransportMode("1");
  EXPECT_EQ(answer.dwResult, 0u);
  EXPECT_EQ(answer.GetText(), "1");
  EXPECT_EQ(answer.dwDataSize, 0u);
  // A key exchange on the same connection can succeed only if the server left it open after the
  // echo.
  EXPECT_NO_THROW(client->ExchangeKeys());
}

struct RefusedCase {
  const char* name;
  std::uint32_t code;
  std::string text, data;
  // Left empty where the wording is not fixed by the test; then only a text of some kind is
  // required.
  std::string expected;
};

class RefusedOpening : public ServerProtocol, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOpening, Status9ThenClosed) {
  const RefusedCase& c = GetParam();
  auto client = server_.Connect();
  const TCSDataPacket answer = client->Request(MakePacket(c.code, c.text, c.data));
  EXPECT_EQ(answer.dwResult, kStatusFailed);
  if (!c.expected.empty()) EXPECT_EQ(answer.GetText(), c.expected);
  EXPECT_FALSE(answer.GetText().empty());
  EXPECT_EQ(answer.dwDataSize, 0u);
  EXPECT_TRUE(client->WaitForClose(kWait));
}

// The length cases show that size is tested before content: 256 sevens are answered with
// ERROR_BAD_LENGTH, not as an unsupported mode. "ModeWithData" uses the otherwise valid mode "07",
// so the extra data alone causes its refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOpening,
    testing::Values(RefusedCase{"ModeAbc", kRequestTransportMode, "abc", "", "Not supported transport protocol."},
                    RefusedCase{"ModeZero", kRequestTransportMode, "0", "", "Not supported transport protocol."},
                    RefusedCase{"ModeWithData", kRequestTransportMode, "07", "x", SysErrorMessage(ERROR_BAD_LENGTH)},
                    RefusedCase{"ModeTextTooLong", kRequestTransportMode, std::string(256, '7'), "",
                                SysErrorMessage(ERROR_BAD_LENGTH)},
                    RefusedCase{"PeerKeyTooLong", kRequestKeyExchange, "", std::string(65536, 'k'),
                                SysErrorMessage(ERROR_BAD_LENGTH)},
                    RefusedCase{"PeerKeyUnreadable", kRequestKeyExchange, "", "not a key", ""}),
    [](const auto& p) { return std::string(p.param.name); });

// Does the exchange by hand instead of through ExchangeKeys, so that the moment each side changes
// its key can be observed.
TEST_F(ServerProtocol, OkTravelsUnderTheInitialKeyThenTheDerivedKeyRules) {
  auto client = server_.Connect();
  const TCSDataPacket mode = client->TransportMode("07");
  TECDH ecdh;
  ecdh.Initialize();
  // The peer key comes from the transport-mode answer and has to be set before the common secret
  // can be computed.
  ecdh.SetPeerKey(mode.GetData());
  const TKey256 derived = TransportKeyFromSecret(ecdh.GetCommonSecret());

  // Still under the initial key: the client has not switched.
  const TCSDataPacket ok = client->Request(MakePacket(kRequestKeyExchange, "", ecdh.GetPublicKey()));
  EXPECT_EQ(ok.dwResult, 0u);
  EXPECT_EQ(ok.GetText(), "OK");
  EXPECT_EQ(ok.dwDataSize, 0u);

  // The client may switch only now: the "OK" was sent under the initial key and could not have
  // been read with the derived one.
  client->SetKey(derived, true);
  const TCSDataPacket mode_again = client->TransportMode("1");
  EXPECT_EQ(mode_again.GetText(), "1");
  // The switch follows the queued "OK"; after the next round trip it has certainly happened.
  auto session = server_.SessionOf(*client);
  // An assertion and not an expectation, because the next lines dereference the session.
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->TransportKeyUpdated());
  EXPECT_EQ(session->TransportKey(), derived);

  // A frame under the initial key no longer decodes: the connection ends without an answer.
  client->SetKey(Deployment().initial_transport_key, false);
  client->Send(MakePacket(kRequestTransportMode, "1"));
  EXPECT_TRUE(client->WaitForClose(kWait));
}

TEST_F(ServerProtocol, AnswerAfterTheExchangeDoesNotDecodeUnderTheInitialKey) {
  auto client = server_.Connect();
  client->ExchangeKeys();
  const TKey256 derived = client->Key();
  // Sent while the client still holds the derived key, so the server can read the request. Only
  // then does the client go back to the initial key, which makes its reading of the answer the
  // step that fails.
  client->Send(MakePacket(kRequestTransportMode, "1"));
  client->SetKey(Deployment().initial_transport_key, false);
  TCSDataPacket answer;
  EXPECT_ANY_THROW(client->Read(answer));
  // States the condition the test rests on: with equal keys a failed read would say nothing about
  // which key was used.
  EXPECT_NE(derived, Deployment().initial_transport_key);
}

TEST_F(ServerProtocol, SecondExchangeTravelsUnderTheAgreedKeyAndReplacesIt) {
  auto client = server_.Connect();
  client->ExchangeKeys();
  // Copied by value, as the second exchange replaces the client's key.
  const TKey256 first = client->Key();
  client->ExchangeKeys();
  EXPECT_NE(client->Key(), first);
  // The changed key on the client's side proves little alone; this round trip shows that the
  // server reads and answers under it as well.
  EXPECT_EQ(client->TransportMode("1").GetText(), "1");
  EXPECT_EQ(server_.SessionOf(*client)->TransportKey(), client->Key());
}

TEST_F(ServerProtocol, SessionRequestWithoutUserGetsStatus1AndIsClosed) {
  for (bool exchanged : {false, true}) {
    SCOPED_TRACE(exchanged ? "after the key exchange" : "before the key exchange");
    // A new connection for each pass, since the server closes it after the refusal.
    auto client = server_.Connect();
    if (exchanged) client->ExchangeKeys();
    const TCSDataPacket answer = client->Request(MakePacket(test::kEchoCode, "x", "data"));
    EXPECT_EQ(answer.dwRequestType, test::kEchoCode);
    EXPECT_EQ(answer.dwResult, kStatusReconnect);
    EXPECT_EQ(answer.GetText(), kNetworkError);
    EXPECT_EQ(answer.dwDataSize, 0u);
    EXPECT_TRUE(client->WaitForClose(kWait));
  }
}

// A request that gets no answer is followed by a transport-mode request "1": the first frame
// that comes back must be the answer to that one, and the connection is still open.
void ExpectNoAnswerThenServed(ProtocolClient& client, std::uint32_t code) {
  client.Send(MakePacket(code, "unanswered"));
  const TCSDataPacket next = client.Request(MakePacket(kRequestTransportMode, "1"));
  // Answers carry the code of their request, so a late or unexpected answer to the first request
  // would show up here under its own code. No timed wait is needed to prove the silence.
  EXPECT_EQ(next.dwRequestType, kRequestTransportMode);
  EXPECT_EQ(next.GetText(), "1");
}

// Puts a user on the session without any key exchange. Unlike a session without a user, which gets
// a status and is closed, this one gets silence and stays open; the reason is found only in the
// event log.
TEST_F(ServerProtocol, UserWithoutAgreedKeyGetsNoAnswerAndAnEventLogEntry) {
  auto client = server_.Connect();
  server_.StubLogin(*client, "nokey");
  ExpectNoAnswerThenServed(*client, test::kEchoCode);
  EXPECT_TRUE(server_.EventLogHas(SysErrorMessage(RPC_S_INVALID_STRING_BINDING)));
}

TEST_F(ServerProtocol, OfflineBitRoutesLikeThePlainCode) {
  auto client = server_.LoggedIn("offline");
  const TCSDataPacket answer = client->Request(MakePacket(test::kEchoCode | kOfflineBit, "x"));
  EXPECT_EQ(answer.dwResult, 0u);
  EXPECT_EQ(answer.GetText(), "echo:x");
  // The bit is ignored for finding the handler but comes back in the answer's code.
  EXPECT_EQ(answer.dwRequestType, test::kEchoCode | kOfflineBit);
}

struct UnknownCase {
  const char* name;
  std::uint32_t code;
};

// The three codes share one outcome. The last shows a limit of the offline bit: the echo code is
// still found with the bit set, while 0x16001 with it counts as unknown.
class UnknownCodes : public ServerProtocol, public testing::WithParamInterface<UnknownCase> {};

TEST_P(UnknownCodes, NoAnswerAndTheNextRequestIsServed) {
  auto client = server_.LoggedIn("unknown");
  ExpectNoAnswerThenServed(*client, GetParam().code);
  // Goes one step beyond the helper: a request that needs the logged-in session is still served,
  // so the unknown code did not cost the client its log-in.
  const TCSDataPacket echo = client->Request(MakePacket(test::kEchoCode, "after"));
  EXPECT_EQ(echo.GetText(), "echo:after");
  EXPECT_TRUE(server_.EventLogHas(SysErrorMessage(ERROR_INVALID_PARAMETER)));
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownCodes,
                         testing::Values(UnknownCase{"NoSuchCode", 0x0700FFFF},
                                         UnknownCase{"LoginAndGetDatabase", 0x16113},
                                         UnknownCase{"LoginCodeWithOfflineBit", 0x16001 | kOfflineBit}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ServerProtocol, RequestWithoutAnswerStaysUnansweredWhenItsHandlerFails) {
  auto client = server_.LoggedIn("quiet");
  ExpectNoAnswerThenServed(*client, test::kNoAnswerCode);
  // Repeated with the offline bit on the same connection, which shows that the bit does not bring
  // an answer about.
  ExpectNoAnswerThenServed(*client, test::kNoAnswerCode | kOfflineBit);
}

TEST_F(ServerProtocol, AnswerFlagsFollowTheDataSize) {
  auto client = server_.LoggedIn("sizes");
  const struct {
    const char* request;
    std::uint32_t flags;
    // The two data parts count together: 524288 + 524288 is 0x100000 and goes uncompressed, and
    // one byte more turns compression on. Neither part alone comes near that size, so a test of a
    // single part would miss the edge.
    std::uint32_t total;
  } cases[] = {{"524288 524288", kPacketFlagCBC, 0x100000},
               {"524288 524289", kPacketFlagCBC | kPacketFlagCompressed, 0x100001}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const TCSDataPacket answer = client->Request(MakePacket(test::kSizedAnswer, c.request));
    EXPECT_EQ(answer.dwResult, 0u);
    EXPECT_EQ(answer.dwDataSize + answer.dwDataSize2, c.total);
    EXPECT_EQ(client->LastFlags(), c.flags);
  }
}

TEST_F(ServerProtocol, LargestRequestSentCompressedPasses) {
  auto client = server_.LoggedIn("large");
  // 64 MiB of data sent with flags 0x6 after the key is agreed.
  TCSDataPacket request = MakePacket(test::kEchoCode, "big");
  // 64u << 20 is 67108864 bytes. One repeated letter compresses very well, so the size under test
  // is that of the unpacked data, not of the frame on the wire.
  request.SetData(std::string(64u << 20, 'z'));
  const TCSDataPacket answer = client->Request(request, kPacketFlagCBC | kPacketFlagCompressed);
  EXPECT_EQ(answer.GetText(), "echo:big");
  EXPECT_EQ(answer.dwDataSize, 64u << 20);
}

// Creates its own server, because the fixture's is built without arguments and this test needs
// other ones.
TEST(ServerListener, BothIPVersionsOnOnePortWithIPv6AddressesWrittenInFull) {
  RunningServer server({}, 0);
  if (!server.Server().Active()) GTEST_SKIP() << "no IPv6 loopback here";
  auto v4 = server.Connect("127.0.0.1");
  auto v6 = server.Connect("::1");
  // Raw pointers, since the owning pointers cannot be copied into the list. Both clients stay
  // connected, so the sessions can be looked up below.
  for (auto* client : {v4.get(), v6.get()}) EXPECT_EQ(client->TransportMode("1").GetText(), "1");
  EXPECT_EQ(server.SessionOf(*v4)->PeerAddress, "127.0.0.1");
  // The short form "::1" is expected back as all eight groups, without the "::" abbreviation.
  EXPECT_EQ(server.SessionOf(*v6)->PeerAddress, "0:0:0:0:0:0:0:1");
}

TEST_F(ServerProtocol, ConnectAndDisconnectAreLogged) {
  std::mutex mutex;
  std::vector<SessionLogEvent> events;
  server_.Server().SetSysLogSink([&](const SessionLogEvent& e) {
    // Guards the list against a sink call that arrives while the test reads it.
    std::lock_guard lock(mutex);
    events.push_back(e);
  });
  {
    // The client lives only to the end of this block; its destruction is what ends the connection
    // and brings the second event.
    auto client = server_.LoggedIn("logged");
  }
  // The disconnect is handled after the client is gone, so counting the events without this wait
  // could find only the first.
  ASSERT_TRUE(server_.Server().Sessions().WaitUntilEmpty(kWait));
  std::lock_guard lock(mutex);
  // Asserted before the list is indexed, which would be out of range with fewer events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event_id, kEventConnection);
  EXPECT_EQ(events[0].ip, "127.0.0.1");
  EXPECT_EQ(events[1].event_id, kEventDisconnect);
  EXPECT_EQ(events[1].user, "logged");
  EXPECT_FALSE(server_.Server().Sessions().IsConnected(*server_.User("logged")));
}

}  // namespace
}  // namespace kx
